#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <functional>

namespace testsupport
{

/** Channels within a tolerance: blends round differently by a step here and there. */
inline ::testing::AssertionResult isColour (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    if (std::abs (actual.getRed() - expected.getRed()) <= tolerance
         && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
         && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (false) << ", expected "
                                         << expected.toDisplayString (false);
}

/** A translucent colour blended over an opaque one. */
inline juce::Colour over (juce::Colour top, juce::Colour bottom)
{
    return bottom.interpolatedWith (top.withAlpha (1.0f), top.getFloatAlpha());
}

/** How many pixels of the area pass the test. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;

    return count;
}

/** How many pixels of the area have this colour (within the tolerance). */
inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
{
    return countPixels (image, area, [&] (juce::Colour c) { return (bool) isColour (c, colour, tolerance); });
}

/** Two valid images of one size whose pixels are all the same colour (formats may differ). */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

} // namespace testsupport
