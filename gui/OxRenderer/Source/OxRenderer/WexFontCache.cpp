#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"

#include "gui/OxRenderer/Source/OxRenderer/AggGlyph.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr int numPhases = 6;

    /** A glyph is drawn two pixels (six sub-pixel bytes) in from the left edge of its
        scratch image, so that the spread left of its first column stays in the row. */
    constexpr size_t leftMarginBytes = 6;

    /** The spread right of a row's last sub-pixel reaches two bytes into the next row;
        after the last row those bytes are this slack, which the shift carries back. */
    constexpr size_t scratchSlackBytes = leftMarginBytes;
}

//==============================================================================
WexCachedFont::MyRGBImage::MyRGBImage (int widthInPixels, int heightInPixels)
    : width (widthInPixels), height (heightInPixels)
{
    pixels.calloc ((size_t) width * 3 * (size_t) height + scratchSlackBytes);
}

void WexCachedFont::MyRGBImage::shiftTwoPixelsLeft()
{
    // Rows are contiguous: the first six bytes of each row become the last six of the
    // row above, which is where the previous row's spill past its end belongs.
    const auto size = (size_t) width * 3 * (size_t) height;

    if (size > leftMarginBytes)
        std::memmove (pixels.get(), pixels.get() + leftMarginBytes, size + scratchSlackBytes - leftMarginBytes);
}

//==============================================================================
WexCachedFont::WexCachedFont (const juce::String& fontName, const juce::uint8* bytes, int numBytes,
                              int size, bool hint, double weight, double italic)
    : name (fontName), pixelSize (size), fauxWeight (weight), fauxItalic (italic), hinting (hint),
      fontBytes (bytes), byteCount (numBytes)
{
}

bool WexCachedFont::matches (const juce::String& otherName, int otherPixelSize, bool otherHinting,
                             double otherWeight, double otherItalic) const noexcept
{
    return pixelSize == otherPixelSize && hinting == otherHinting && name == otherName
        && fauxWeight == otherWeight && fauxItalic == otherItalic;
}

WexGlyph* WexCachedFont::getGlyphForCharacter (unsigned character)
{
    const int index = codes.indexOf ((juce::uint32) character);

    if (index >= 0)
        return glyphs.getUnchecked (index);

    codes.add ((juce::uint32) character);
    return glyphs.add (createGlyphForCharacter (character).release());
}

std::unique_ptr<WexGlyph> WexCachedFont::createGlyphForCharacter (unsigned character) const
{
    auto glyph = std::make_unique<WexGlyph>();

    // Scratch and images grow with the square of the size: beyond the cap (or below
    // one pixel) the glyph gets no images and draws nothing.
    if (! isDrawableGlyphPixelSize (pixelSize))
        return glyph;

    glyph->height = pixelSize;

    const unsigned code = character < 32 ? 32u : character;
    const int scratchWidth = 3 * pixelSize;
    juce::OwnedArray<MyRGBImage> scratch;

    for (int phase = 0; phase < numPhases; ++phase)
    {
        auto* image = scratch.add (new MyRGBImage (scratchWidth, pixelSize));

        const double advance = drawCharacterOnImage (image->pixels, scratchWidth, pixelSize, code, pixelSize,
                                                     phase / (double) numPhases + 2.0, name, fontBytes, byteCount,
                                                     false, hinting, fauxWeight, fauxItalic);
        image->shiftTwoPixelsLeft();

        if (std::isfinite (advance))
        {
            glyph->advance = juce::jmax (glyph->advance, advance);

            // A glyph wider than its scratch image is cropped to it.
            glyph->width = juce::jmax (glyph->width, (int) juce::jlimit (0.0, (double) scratchWidth, std::floor (advance + 2.0)));
        }
    }

    const auto imageBytes = (size_t) glyph->width * (size_t) glyph->height * 3;

    if (imageBytes == 0)
        return glyph;

    glyph->block.calloc (imageBytes * numPhases);

    for (int phase = 0; phase < numPhases; ++phase)
    {
        auto* image = glyph->block.get() + (size_t) phase * imageBytes;
        const auto* source = scratch.getUnchecked (phase)->pixels.get();
        glyph->images[(size_t) phase] = image;

        for (int row = 0; row < glyph->height; ++row)
            std::memcpy (image + (size_t) row * (size_t) glyph->width * 3,
                         source + (size_t) row * (size_t) scratchWidth * 3,
                         (size_t) glyph->width * 3);
    }

    return glyph;
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (WexFontCache)

WexFontCache::WexFontCache() = default;

WexFontCache::~WexFontCache()
{
    clearSingletonInstance();
}

bool WexFontCache::loadFace (const std::string& key, const char* fontBytes, int byteCount)
{
    if (rasteriser->faces.count (key) == 0 && (int) rasteriser->faces.size() >= maxFaces)
        rasteriser = std::make_unique<Rasteriser>();

    // A face that fails to load is not kept (but a full table would still drop one).
    if (! rasteriser->engine.load_font (key.c_str(), 0, agg::glyph_ren_outline, fontBytes, byteCount))
        return false;

    rasteriser->faces.insert (key);
    return true;
}

WexFontCache::FontCacheManager& WexFontCache::getFontCacheManager()
{
    auto& r = *rasteriser;
    const char* signature = r.engine.font_signature();
    const std::string outlineFont (signature != nullptr ? signature : "");

    if (r.outlineFonts.count (outlineFont) == 0)
    {
        if ((int) r.outlineFonts.size() >= maxOutlineFonts)
        {
            r.outlines = std::make_unique<FontCacheManager> (r.engine, maxOutlineFonts);
            r.outlineFonts.clear();
        }

        r.outlineFonts.insert (outlineFont);
    }

    return *r.outlines;
}

WexCachedFont* WexFontCache::getFontFromCache (const juce::String& name, const juce::uint8* fontBytes, int byteCount,
                                               int pixelSize, bool hinting, double weight, double italic)
{
    for (auto* font : fonts)
        if (font->matches (name, pixelSize, hinting, weight, italic))
            return font;

    auto* font = new WexCachedFont (name, fontBytes, byteCount, pixelSize, hinting, weight, italic);

    if (fonts.size() >= maxFonts)
        fonts.set (0, font, true);
    else
        fonts.add (font);

    return font;
}
