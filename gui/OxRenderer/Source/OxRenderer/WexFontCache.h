#pragma once

#include <juce_events/juce_events.h>

#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>

#include <array>
#include <memory>
#include <set>
#include <string>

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
    registered fonts' bytes outlive it: the framework deletes the cache first). Both
    keep at most 32 entries, faces and outline fonts (a face at one size and setting);
    once full, AGG would drop its oldest entry by copying the rest of its table over
    itself with memcpy, which is undefined for overlapping blocks. So they are never
    let fill up: before a 33rd face both start afresh, before a 33rd outline font the
    outline cache does. Outlines are only read while a glyph is made, so nothing
    drawn changes.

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

    /** Makes the engine's current face the font of these bytes, loading it under the
        key when it is new. False when FreeType cannot load the bytes. References to
        the engine or the outline cache taken before this call may be stale after it. */
    bool loadFace (const std::string& key, const char* fontBytes, int byteCount);

    /** The engine: its current face and settings decide which outlines it gives. */
    FontEngine& getFontEngine() noexcept                { return rasteriser->engine; }

    /** The outline cache, with room for the engine's current face and settings. */
    FontCacheManager& getFontCacheManager();

    static constexpr int maxFaces = 32;
    static constexpr int maxOutlineFonts = 32;

private:
    struct Rasteriser
    {
        FontEngine engine { maxFaces };
        std::unique_ptr<FontCacheManager> outlines = std::make_unique<FontCacheManager> (engine, maxOutlineFonts);

        // What AGG's tables hold, as they name it.
        std::set<std::string> faces, outlineFonts;
    };

    std::unique_ptr<Rasteriser> rasteriser = std::make_unique<Rasteriser>();

    juce::OwnedArray<WexCachedFont> fonts;

    JUCE_DECLARE_NON_COPYABLE (WexFontCache)
};
