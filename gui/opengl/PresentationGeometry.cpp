/*
 * Turns a window's size in points and its backing scale into viewport and texture sizes, and a
 * dirty area in points into whole pixels. computeGeometry builds the Geometry that fitsTexture
 * then tests and dirtyPixels clips against, so a dirty area has to be paired with the geometry of
 * the frame it belongs to. The functions share no state.
 */
#include "gui/opengl/PresentationGeometry.h"

#include <cmath>

namespace presentation
{
    // Copies the highest set bit of n - 1 into all lower bits, then adds one. Subtracting first
    // leaves exact powers alone: 1024 becomes 1023 and returns to 1024, while 1000 becomes 999,
    // fills up to 1023 and gives 1024.
    std::int64_t nextPowerOfTwo (std::int64_t n) noexcept
    {
        if (n <= 1)
            return 1;

        auto v = static_cast<std::uint64_t> (n - 1);
        v |= v >> 1;
        v |= v >> 2;
        v |= v >> 4;
        v |= v >> 8;
        v |= v >> 16;
        v |= v >> 32;
        return static_cast<std::int64_t> (v + 1);
    }

    bool Geometry::fitsTexture (int maxTextureSize) const noexcept
    {
        return width > 0 && height > 0
            && textureWidth <= maxTextureSize && textureHeight <= maxTextureSize;
    }

    bool Geometry::operator== (const Geometry& other) const noexcept
    {
        return scale == other.scale && width == other.width && height == other.height
            && textureWidth == other.textureWidth && textureHeight == other.textureHeight;
    }

    Geometry computeGeometry (double viewWidth, double viewHeight, double backingScale) noexcept
    {
        Geometry g;

        // A scale that is not a positive number (a display reporting nonsense) is 1.
        const auto rounded = std::isfinite (backingScale) ? std::llround (backingScale) : 1;
        // Halves round away from zero, so 1.5 gives 2; 0.4 rounds to 0 and is raised to 1.
        g.scale = static_cast<int> (juce::jlimit<long long> (1, 16, rounded));

        // Windows are at most 32767 points wide in X11; anything else is no window.
        auto points = [] (double size) -> std::int64_t
        {
            // The cap keeps a side within 16,000,000 pixels at scale 16, so its texture side is at
            // most 16,777,216.
            return std::isfinite (size) && size >= 1.0 ? static_cast<std::int64_t> (juce::jmin (size, 1.0e6)) : 0;
        };

        g.width = points (viewWidth) * g.scale;
        g.height = points (viewHeight) * g.scale;
        g.textureWidth = g.width > 0 ? nextPowerOfTwo (g.width) : 0;
        g.textureHeight = g.height > 0 ? nextPowerOfTwo (g.height) : 0;
        return g;
    }

    juce::Rectangle<int> dirtyPixels (juce::Rectangle<float> dirtyPoints, double scaleX, double scaleY, const Geometry& g) noexcept
    {
        // Written as a negated test so that a NaN size is refused as well.
        if (! (dirtyPoints.getWidth() >= 1.0f && dirtyPoints.getHeight() >= 1.0f))
            return {};

        const auto d = dirtyPoints.toDouble();
        const juce::Rectangle<double> scaled (d.getX() * scaleX, d.getY() * scaleY, d.getWidth() * scaleX, d.getHeight() * scaleY);
        const auto viewport = juce::Rectangle<double> (0.0, 0.0, (double) g.width, (double) g.height);
        // Clipped while still in doubles, so the rounding to int works on values already limited
        // to the viewport. At scale 2, an area from x 10.25 with width 5 spans 20.5 to 30.5 and
        // becomes pixels 20 to 31.
        const auto clipped = scaled.getIntersection (viewport).getSmallestIntegerContainer();
        return clipped.getIntersection ({ 0, 0, (int) juce::jmin<std::int64_t> (g.width, 0x7fffffff),
                                               (int) juce::jmin<std::int64_t> (g.height, 0x7fffffff) });
    }
}
