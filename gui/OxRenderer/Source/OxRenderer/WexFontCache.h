#pragma once

#include <juce_events/juce_events.h>

#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>

#include <array>
#include <memory>

/*
    The process-wide cache of LCD glyph images: every glyph of every font, pixel size
    and style is rasterised once, at three times the horizontal resolution, into RGB
    coverage images for six sub-pixel positions. Drawing a character then only blends
    one of those images into the target (aggDrawGlyph, AggGlyph.h), and measuring it
    reads the same glyph's advance, so measured and drawn text agree.

    Message thread only: nothing here is locked.
*/

/** One character of one cached font: six coverage images of width x height pixels,
    3 bytes each (red, green and blue coverage 0..255, rows of width x 3 bytes), for
    the sub-pixel phases 0/6 .. 5/6 of a pixel, all in one block. A glyph whose font
    could not be loaded is blank; one asked for at a pixel size that cannot be drawn
    has no images at all. */
struct WexGlyph
{
    int width = 0;
    int height = 0;
    double advance = 0.0;
    std::array<juce::uint8*, 6> images {};
    juce::HeapBlock<juce::uint8> block;
};

//==============================================================================
/** One font at one pixel size and style, with the glyphs made for it so far. The
    font bytes are not owned: they are a registered font's, which live as long as the
    process (OxRendererFontManager). */
class WexCachedFont
{
public:
    WexCachedFont (const juce::String& name, const juce::uint8* fontBytes, int byteCount,
                   int pixelSize, bool hinting, double fauxWeight, double fauxItalic);

    /** The glyph of this character, made on first use. Characters below 32 are drawn
        and measured as a space but cached under their own code. */
    WexGlyph* getGlyphForCharacter (unsigned character);

    /** Rasterises a new glyph (the caller owns it); getGlyphForCharacter keeps it. */
    std::unique_ptr<WexGlyph> createGlyphForCharacter (unsigned character) const;

    bool matches (const juce::String& otherName, int otherPixelSize, bool otherHinting,
                  double otherWeight, double otherItalic) const noexcept;

    const juce::String name;
    const int pixelSize;
    const double fauxWeight;
    const double fauxItalic;
    const bool hinting;
    const juce::uint8* const fontBytes;
    const int byteCount;

    /** The character codes of the cached glyphs, parallel to glyphs, in creation order. */
    const juce::Array<juce::uint32>& getCachedCharacters() const noexcept  { return codes; }

private:
    /** Scratch coverage image of one phase while a glyph is made. */
    struct MyRGBImage
    {
        MyRGBImage (int widthInPixels, int heightInPixels);

        /** Moves every row two pixels left: the glyph was drawn two pixels in from the
            left edge so that its spread stays inside the row. */
        void shiftTwoPixelsLeft();

        juce::HeapBlock<juce::uint8> pixels;
        const int width;
        const int height;
    };

    juce::OwnedArray<WexGlyph> glyphs;
    juce::Array<juce::uint32> codes;

    JUCE_DECLARE_NON_COPYABLE (WexCachedFont)
};

//==============================================================================
/** The cached fonts, at most maxFonts of them. Once full, a new font replaces the
    one in slot 0, so slot 0 is the one entry that changes from then on; glyphs are
    never evicted from a font that stays.

    The cache also owns the AGG FreeType engine and outline cache that glyphs are
    rasterised with, so that no face the engine keeps outlives the cache (the
    registered fonts' bytes outlive it: the framework deletes the cache first).

    Made on first use, deleted at shutdown. */
class WexFontCache : public juce::DeletedAtShutdown
{
public:
    static constexpr int maxFonts = 30;

    using FontEngine = agg::font_engine_freetype_int32;
    using FontCacheManager = agg::font_cache_manager<FontEngine>;

    WexFontCache();
    ~WexFontCache() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (WexFontCache)

    /** The first cached font with exactly these settings, made when there is none. The
        bytes and their count are only used when the font is made. */
    WexCachedFont* getFontFromCache (const juce::String& name, const juce::uint8* fontBytes, int byteCount,
                                     int pixelSize, bool hinting, double weight, double italic);

    int getNumCachedFonts() const noexcept                    { return fonts.size(); }
    WexCachedFont* getCachedFont (int index) const noexcept   { return fonts[index]; }

    FontEngine& getFontEngine() noexcept                { return fontEngine; }
    FontCacheManager& getFontCacheManager() noexcept    { return fontCacheManager; }

private:
    // At most 32 faces and the outlines of at most 32 engine settings.
    FontEngine fontEngine { 32 };
    FontCacheManager fontCacheManager { fontEngine, 32 };

    juce::OwnedArray<WexCachedFont> fonts;

    JUCE_DECLARE_NON_COPYABLE (WexFontCache)
};
