#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/*
    The sizes a window's OpenGL presentation works with, worked out from the window's
    size in points and the scale of its backing store. Kept apart from the drawing so
    that the arithmetic (powers of two, 64-bit byte counts, sub-pixel dirty areas) is
    plain to test.

    Sizes are 64-bit: a huge window's texture times four bytes overflows an int.
*/
namespace presentation
{
    /** The smallest power of two >= n; 1 for n <= 1. */
    std::int64_t nextPowerOfTwo (std::int64_t n) noexcept;

    struct Geometry
    {
        int scale = 1;                       // backing scale, rounded to an integer
        std::int64_t width = 0, height = 0;  // physical pixels: the viewport
        std::int64_t textureWidth = 0, textureHeight = 0;

        /** Bytes of a pixel buffer as large as the texture (4 per pixel). */
        std::int64_t bufferBytes() const noexcept  { return textureWidth * textureHeight * 4; }

        /** True when the texture can be made: not empty and no side above the limit. */
        bool fitsTexture (int maxTextureSize) const noexcept;

        bool operator== (const Geometry& other) const noexcept;
    };

    /** Viewport = the view's size in points (truncated) times the rounded backing scale;
        texture = the next powers of two covering the viewport. */
    Geometry computeGeometry (double viewWidth, double viewHeight, double backingScale) noexcept;

    /** The whole pixels a dirty area in points covers once scaled by (scaleX, scaleY) (rounded outwards),
        clipped to the viewport. An area narrower or lower than one point gives nothing:
        there is no whole pixel of it worth painting. */
    juce::Rectangle<int> dirtyPixels (juce::Rectangle<float> dirtyPoints, double scaleX, double scaleY, const Geometry&) noexcept;
}
