#include "gui/OxRenderer/Source/OxRenderer/AggGlyph.h"

#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"
#include "gui/OxRenderer/Source/OxRenderer/agg_faux_weight.h"

#include <agg_conv_curve.h>
#include <agg_conv_transform.h>
#include <agg_trans_affine.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using PathAdaptor = WexFontCache::FontEngine::path_adaptor_type;

    /** Sub-pixel coverage spread 1/3, 2/9, 1/9: a full coverage spreads 28, 56, 84,
        56, 28 over five sub-pixels. */
    const agg::lcd_distribution_lut glyphDistribution (0.33, 2.0 / 9.0, 1.0 / 9.0);

    /** The engine keeps the faces it loaded by name and reuses one whenever the name
        comes again. The name is therefore made to stand for the bytes too: two fonts
        under one name, or another font's bytes at a name seen before, must not share a
        face that reads other bytes. */
    std::string faceKey (const char* fontName, const juce::uint8* fontBytes, int byteCount)
    {
        return std::string (fontName) + '\x1f' + std::to_string ((std::uintptr_t) fontBytes)
             + ':' + std::to_string (byteCount);
    }

    /** The outline of a character at the engine's current settings. AGG's outline cache
        files characters under their low 16 bits only, so a character beyond U+FFFF
        would get the cached outline of the one it shares them with: those come from the
        engine directly, into the given storage. False when there is no glyph at all;
        path stays null for a glyph without an outline. */
    bool loadGlyphOutline (WexFontCache& cache, unsigned character, std::vector<agg::int8u>& storage,
                           PathAdaptor& storageAdaptor, PathAdaptor*& path, double& advance)
    {
        path = nullptr;

        if (character <= 0xffff)
        {
            auto& manager = cache.getFontCacheManager();
            const auto* glyph = manager.glyph (character);

            if (glyph == nullptr)
                return false;

            advance = glyph->advance_x;

            if (glyph->data_type == agg::glyph_data_outline)
            {
                manager.init_embedded_adaptors (glyph, 0.0, 0.0, 1.0);
                path = &manager.path_adaptor();
            }

            return true;
        }

        auto& engine = cache.getFontEngine();

        if (! engine.prepare_glyph (character))
            return false;

        advance = engine.advance_x();

        if (engine.data_type() == agg::glyph_data_outline)
        {
            storage.resize (engine.data_size());
            engine.write_glyph_to (storage.data());
            storageAdaptor.init (storage.data(), (unsigned) storage.size(), 0.0, 0.0, 1.0);
            path = &storageAdaptor;
        }

        return true;
    }
}

//==============================================================================
namespace
{
    /** blendPixelRGB, here where the per-pixel loop of blendImage can inline it. */
    forcedinline void blendCoverage (juce::uint8* dst, const juce::uint8* coverage,
                                     juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha) noexcept
    {
        dst[0] = (juce::uint8) (dst[0] + (((blue  - dst[0]) * coverage[2] * alpha) >> 16));
        dst[1] = (juce::uint8) (dst[1] + (((green - dst[1]) * coverage[1] * alpha) >> 16));
        dst[2] = (juce::uint8) (dst[2] + (((red   - dst[2]) * coverage[0] * alpha) >> 16));
    }
}

//==============================================================================
bool isDrawableGlyphPixelSize (double pixelSize) noexcept
{
    return std::isfinite (pixelSize) && pixelSize >= 1.0 && pixelSize <= (double) maxGlyphPixelSize;
}

double getFauxWeight (bool bold) noexcept     { return bold ? 0.8 : 0.0; }
double getFauxItalic (bool italic) noexcept   { return italic ? 0.4 : 0.0; }

//==============================================================================
void aggDrawGlyph (juce::uint8* pixels, juce::Rectangle<int> clip,
                   const juce::String& fontName, const juce::uint8* fontBytes, int byteCount,
                   double pixelSize, bool hinting, bool bold, bool italic,
                   double x, double y, int lineStride, int pixelStride, unsigned character,
                   juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha)
{
    if (pixels == nullptr || ! isDrawableGlyphPixelSize (pixelSize) || ! std::isfinite (x) || ! std::isfinite (y))
        return;

    auto* font = WexFontCache::getInstance()->getFontFromCache (fontName, fontBytes, byteCount, (int) pixelSize,
                                                                  hinting, getFauxWeight (bold), getFauxItalic (italic));
    const auto* glyph = font->getGlyphForCharacter (character);

    const double left = std::floor (x);
    const double top = std::floor (y);

    // Just below a whole number, x - floor (x) can round up to 1.
    const int phase = juce::jmin (5, (int) ((x - left) * 6.0));
    const juce::uint8* image = glyph->images[(size_t) phase];

    if (image == nullptr)
        return;

    // Decided before the position becomes an integer, which it may not fit.
    if (left >= clip.getRight() || top >= clip.getBottom()
         || left + glyph->width <= clip.getX() || top + glyph->height <= clip.getY())
        return;

    int gx = (int) left, gy = (int) top;
    int w = glyph->width, h = glyph->height;
    int sx = 0, sy = 0;

    if (gx < clip.getX())
    {
        sx += clip.getX() - gx;
        w -= clip.getX() - gx;
        gx = clip.getX();
    }

    if (gx + w > clip.getRight())
        w -= gx + w - clip.getRight();

    if (gy < clip.getY())
    {
        sy += clip.getY() - gy;
        h -= clip.getY() - gy;
        gy = clip.getY();
    }

    if (gy + h > clip.getBottom())
        h -= gy + h - clip.getBottom();

    if (w > 0 && h > 0)
        blendImage (pixels, gx, gy, lineStride, pixelStride, image, sx, sy, glyph->width * 3, 3, w, h,
                    red, green, blue, alpha);
}

double aggGetGlyphWidth (unsigned character, const juce::String& fontName, const juce::uint8* fontBytes,
                         int byteCount, double pixelSize, bool hinting, bool bold, bool italic)
{
    if (! isDrawableGlyphPixelSize (pixelSize))
        return 0.0;

    auto* font = WexFontCache::getInstance()->getFontFromCache (fontName, fontBytes, byteCount, (int) pixelSize,
                                                                  hinting, getFauxWeight (bold), getFauxItalic (italic));
    return font->getGlyphForCharacter (character)->advance;
}

//==============================================================================
double drawCharacterOnImage (juce::uint8* buffer, int width, int height, unsigned character, int pixelSize,
                             double x, const juce::String& fontName, const juce::uint8* fontBytes, int byteCount,
                             bool invert, bool hinting, double weight, double italic)
{
    std::memset (buffer, invert ? 255 : 0, (size_t) width * (size_t) height * 3);

    agg::row_accessor<agg::int8u> rows (buffer, (unsigned) width, (unsigned) height, width * 3);

    GlyphRasterizer rasterizer;
    rasterizer.clip_box (0, 0, width * 3, height);
    agg::scanline_u8 scanline;

    agg::pixfmt_rgb24_lcd pixelFormat (rows, glyphDistribution);
    agg::renderer_base<agg::pixfmt_rgb24_lcd> base (pixelFormat);
    GlyphRenderer renderer (base);

    return draw_char (rasterizer, scanline, renderer, fontName.toRawUTF8(), fontBytes, byteCount, character,
                      x, 0.8 * pixelSize, pixelSize, 3, invert, hinting, weight, italic);
}

double draw_char (GlyphRasterizer& rasterizer, agg::scanline_u8& scanline, GlyphRenderer& renderer,
                  const char* fontName, const juce::uint8* fontBytes, int byteCount, unsigned character,
                  double x, double y, double height, unsigned subpixelScale,
                  bool invert, bool hinting, double weight, double italic)
{
    x *= subpixelScale;
    double advance = 0.0;
    const auto colour = invert ? agg::rgba8 (0, 0, 0, 255) : agg::rgba8 (255, 255, 255, 255);

    // Without bytes the engine would open a file of the font's name instead.
    if (fontName == nullptr || fontBytes == nullptr || byteCount <= 0)
        return 0.0;

    // A non-finite slant or weight would reach the rasteriser as coordinates it cannot convert.
    if (! std::isfinite (weight))
        weight = 0.0;

    if (! std::isfinite (italic))
        italic = 0.0;

    auto& cache = *WexFontCache::getInstance();

    if (! cache.loadFace (faceKey (fontName, fontBytes, byteCount), (const char*) fontBytes, byteCount))
        return 0.0;

    auto& engine = cache.getFontEngine();

    // Outlines come three times as wide: one unit per sub-pixel.
    engine.height (height);
    engine.width (height * subpixelScale);
    engine.hinting (hinting);

    std::vector<agg::int8u> outlineStorage;
    PathAdaptor outlineStorageAdaptor;
    PathAdaptor* outline = nullptr;
    double glyphAdvance = 0.0;

    if (! loadGlyphOutline (cache, character, outlineStorage, outlineStorageAdaptor, outline, glyphAdvance))
        return 0.0;

    if (outline != nullptr)
    {
        if (hinting)
            y = std::floor (y + 0.5);

        rasterizer.reset();

        auto transform = agg::trans_affine_scaling (1.0, -1.0);
        transform *= agg::trans_affine_skewing (-italic * subpixelScale / 3.0, 0.0);
        transform *= agg::trans_affine_translation (x, y);

        agg::conv_curve<PathAdaptor> curves (*outline);
        agg::conv_transform<agg::conv_curve<PathAdaptor>> placed (curves, transform);

        if (std::abs (weight) < 0.05)
        {
            rasterizer.add_path (placed);
        }
        else
        {
            const double w = weight * height * subpixelScale / 15.0;
            advance += w;

            agg::faux_weight<decltype (placed)> bolder (placed);
            bolder.weight (w);
            rasterizer.add_path (bolder);
        }

        renderer.color (colour);
        agg::render_scanlines (rasterizer, scanline, renderer);
    }

    advance += glyphAdvance;
    return advance / subpixelScale;
}

//==============================================================================
void blendImage (juce::uint8* dst, int x, int y, int dstLineStride, int dstPixelStride,
                 const juce::uint8* src, int srcX, int srcY, int srcLineStride, int srcPixelStride,
                 int width, int height, juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha)
{
    auto* dstRow = dst + (std::ptrdiff_t) y * dstLineStride + (std::ptrdiff_t) x * dstPixelStride;
    auto* srcRow = src + (std::ptrdiff_t) srcY * srcLineStride + (std::ptrdiff_t) srcX * srcPixelStride;

    for (int row = 0; row < height; ++row)
    {
        auto* d = dstRow;
        auto* s = srcRow;

        for (int i = 0; i < width; ++i)
        {
            const int coverage = juce::jmax (s[0], s[1], s[2]);

            // Most of a glyph's box is empty; an empty pixel would change nothing.
            if (coverage != 0)
            {
                blendCoverage (d, s, red, green, blue, alpha);

                // In an ARGB target (a transparency layer) this is the pixel's alpha:
                // a translucent colour covers it only in part, as it does the colours.
                const int weight = coverage * alpha / 255;
                d[3] = (juce::uint8) (d[3] + ((weight * (255 - d[3])) >> 8));
            }

            d += 4;
            s += srcPixelStride;
        }

        dstRow += dstLineStride;
        srcRow += srcLineStride;
    }
}

void blendPixelRGB (juce::uint8* dst, const juce::uint8* coverage,
                    juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha) noexcept
{
    blendCoverage (dst, coverage, red, green, blue, alpha);
}
