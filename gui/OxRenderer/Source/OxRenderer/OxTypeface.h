#pragma once

#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"

#include <juce_graphics/juce_graphics.h>

/**
    The typeface the framework gets for every font: it measures text with the same
    cached glyphs the renderer draws (WexFontCache.h), from the registered font of the
    font's typeface name (or the first registered one).

    It has no glyph outlines: text reaches the screen only through the renderer's own
    glyph drawing. Glyph numbers are the characters' code points, and no kerning is
    applied.

    The framework caches typefaces by name and style, so one of these serves every
    height of a name: widths are in units of the font's height, measured at the pixel
    size of the height it was made for.
*/
class OxTypeface : public juce::CustomTypeface
{
public:
    /** The relation of a font's height to the pixel size its glyphs are made at. */
    static constexpr double heightToPixelSize = 0.854;

    /** The height measured at when the font's own is below one pixel. */
    static constexpr float fallbackHeight = 14.0f;

    explicit OxTypeface (const juce::Font& font);

    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;

    /** No outline and no edge table, for any glyph. The framework's custom typeface
        would borrow them from a platform font for every glyph it lacks, and text would
        then show in images that the framework draws itself. */
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;

    /** The character's advance in units of the font's height; 0 without a font. */
    float getWidthOfGlyph (juce::juce_wchar character) const;

    float getPixelSize() const noexcept                             { return size; }
    bool isBold() const noexcept                                    { return bold; }
    bool isItalic() const noexcept                                  { return italic; }
    const OxRendererFontManager::OxFont* getFont() const noexcept   { return font; }

private:
    const float size;
    const bool bold;
    const bool italic;
    const OxRendererFontManager::OxFont* const font;

    JUCE_DECLARE_NON_COPYABLE (OxTypeface)
};
