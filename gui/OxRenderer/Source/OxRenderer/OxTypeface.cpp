/*
 * Measures text by adding up single glyph advances, using a font and pixel size fixed at
 * construction. Both text methods go through getWidthOfGlyph, so a string's width equals the last
 * offset of its glyph positions.
 */
#include "gui/OxRenderer/Source/OxRenderer/OxTypeface.h"

#include "gui/OxRenderer/Source/OxRenderer/AggGlyph.h"

namespace
{
    /** Written so that a height that is not a number falls back too. */
    float heightToMeasureAt (const juce::Font& f)
    {
        return f.getHeight() >= 1.0f ? f.getHeight() : OxTypeface::fallbackHeight;
    }
}

OxTypeface::OxTypeface (const juce::Font& f)
    : size ((float) (heightToMeasureAt (f) * heightToPixelSize)),
      bold (f.isBold()),
      italic (f.isItalic()),
      font (OxRendererFontManager::getInstance()->findFont (f.getTypefaceName(), true))
{
}

float OxTypeface::getWidthOfGlyph (juce::juce_wchar character) const
{
    // The pointer is set once, so a typeface made before any font was registered keeps measuring
    // 0.
    if (font == nullptr)
        return 0.0f;

    // The advance in pixels, back to units of the height: the size is the height x 0.854.
    const double advance = aggGetGlyphWidth ((unsigned) character, font->name, font->data, font->size,
                                             size, true, bold, italic);
    // Made for height 20, size is 17.08; an advance of 10 pixels gives 10 / 17.08 x 0.854 = 0.5 of
    // the height.
    return (float) (advance / size * heightToPixelSize);
}

float OxTypeface::getStringWidth (const juce::String& text)
{
    float width = 0.0f;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        width += getWidthOfGlyph (t.getAndAdvance());

    return width;
}

void OxTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    float x = 0.0f;
    // The leading 0 makes one more offset than glyphs: widths 0.5 and 0.25 add 0, 0.5 and 0.75.
    xOffsets.add (x);

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto character = t.getAndAdvance();
        glyphs.add ((int) character);
        x += getWidthOfGlyph (character);
        xOffsets.add (x);
    }
}

bool OxTypeface::getOutlineForGlyph (int, juce::Path& path)
{
    path.clear();
    return false;
}

juce::EdgeTable* OxTypeface::getEdgeTableForGlyph (int, const juce::AffineTransform&, float)
{
    return nullptr;
}
