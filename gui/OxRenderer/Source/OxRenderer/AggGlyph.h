#pragma once

#include "gui/OxRenderer/Source/OxRenderer/agg_pixfmt_rgb24_lcd.h"

#include <juce_graphics/juce_graphics.h>

#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_u.h>

/*
    LCD text: glyphs drawn from the glyph cache (WexFontCache.h) into 4-byte pixels
    laid out blue, green, red, fourth byte, and the rasterising of one glyph outline
    into an RGB sub-pixel coverage image that the cache keeps.

    Message thread only.
*/

/** The largest pixel size glyphs are made at: above any text of the interface, and
    small enough that a glyph's six scratch images (54 bytes per square pixel of the
    size) stay within tens of megabytes. Larger, smaller than 1 and non-finite sizes
    draw nothing and measure 0. */
constexpr int maxGlyphPixelSize = 1024;

bool isDrawableGlyphPixelSize (double pixelSize) noexcept;

/** The extra stroke width of bold (0.8 of a fifteenth of the pixel size on each glyph)
    and the slant of italic (0.4 radians); 0 for regular. */
double getFauxWeight (bool bold) noexcept;
double getFauxItalic (bool italic) noexcept;

/** Draws one character of the cached font into 4-byte pixels, with its image's top-left
    corner at (floor x, floor y) and the sub-pixel phase from x's fraction, blending
    only inside clip. The font is cached at the pixel size truncated to an integer. */
void aggDrawGlyph (juce::uint8* pixels, juce::Rectangle<int> clip,
                   const juce::String& fontName, const juce::uint8* fontBytes, int byteCount,
                   double pixelSize, bool hinting, bool bold, bool italic,
                   double x, double y, int lineStride, int pixelStride, unsigned character,
                   juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha);

/** The cached glyph's advance in pixels: 0 when the font bytes cannot be loaded, the
    font has no outline for the character, or the pixel size cannot be drawn. */
double aggGetGlyphWidth (unsigned character, const juce::String& fontName, const juce::uint8* fontBytes,
                         int byteCount, double pixelSize, bool hinting, bool bold, bool italic);

//==============================================================================
using GlyphRasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip<agg::ras_conv_int_sat>>;
using GlyphRenderer = agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_rgb24_lcd>>;

/** Renders one glyph into an RGB coverage buffer of width x height 3-byte pixels (the
    buffer needs two bytes of slack after its last row, see pixfmt_rgb24_lcd), with its
    origin x pixels from the left and its baseline 0.8 x pixelSize from the top, and
    returns the advance in pixels. */
double drawCharacterOnImage (juce::uint8* buffer, int width, int height, unsigned character, int pixelSize,
                             double x, const juce::String& fontName, const juce::uint8* fontBytes, int byteCount,
                             bool invert, bool hinting, double weight, double italic);

/** Renders one glyph outline, from the cache's FreeType engine, through the given
    rasterizer and renderer: x (in pixels) and the advance are scaled by subpixelScale,
    outlines come that many times as wide, italic slants and weight thickens them.
    Returns the advance in pixels, 0 when the font cannot be loaded or has no glyph. */
double draw_char (GlyphRasterizer& rasterizer, agg::scanline_u8& scanline, GlyphRenderer& renderer,
                  const char* fontName, const juce::uint8* fontBytes, int byteCount, unsigned character,
                  double x, double y, double height, unsigned subpixelScale,
                  bool invert, bool hinting, double weight, double italic);

//==============================================================================
/** Blends width x height coverage pixels of src (from srcX, srcY) into dst at (x, y)
    in the colour: the destination advances 4 bytes per pixel whatever its pixel stride
    says, and its fourth byte gains the largest of the three coverages times alpha / 255
    (the whole coverage at alpha 255), as an ARGB target's alpha must. */
void blendImage (juce::uint8* dst, int x, int y, int dstLineStride, int dstPixelStride,
                 const juce::uint8* src, int srcX, int srcY, int srcLineStride, int srcPixelStride,
                 int width, int height, juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha);

/** One destination pixel (blue, green, red) towards the colour by its coverage (red,
    green, blue) times alpha. */
void blendPixelRGB (juce::uint8* dst, const juce::uint8* coverage,
                    juce::uint8 red, juce::uint8 green, juce::uint8 blue, juce::uint8 alpha) noexcept;
