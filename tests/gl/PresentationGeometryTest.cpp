/*
 * Checks the arithmetic that turns a size in points and a backing scale into a viewport, a
 * power-of-two texture and the pixel rectangle to redraw. The tests pass in plain numbers and
 * compare exact results, so they need no window or context. The dirty-area test builds on a
 * computed geometry and so relies on the sizes checked before it.
 */
#include <gtest/gtest.h>

#include "gui/opengl/PresentationGeometry.h"

using presentation::computeGeometry;
using presentation::dirtyPixels;

TEST (PresentationGeometry, TextureIsThePowerOfTwoCoveringThePhysicalSize)
{
    // Width and height are in points, the other sizes in pixels. In the 1.6 row the scale rounds
    // to 2, so 300 x 200 gives 600 x 400, and the sides go up to 1024 and 512.
    struct Case { double width, height, scale; std::int64_t viewportW, viewportH, textureW, textureH; };

    const Case cases[] =
    {
        { 1024.0, 512.0, 1.0, 1024, 512, 1024, 512 },      // exact powers of two stay
        { 1000.0, 700.0, 2.0, 2000, 1400, 2048, 2048 },    // a backing scale of 2
        { 1000.9, 700.2, 1.0, 1000, 700, 1024, 1024 },     // points truncated before scaling
        { 1025.0, 1.0, 1.4, 1025, 1, 2048, 1 },            // the scale is rounded
        { 300.0, 200.0, 1.6, 600, 400, 1024, 512 },
        { 20000.0, 100.0, 1.0, 20000, 100, 32768, 128 },   // beyond llvmpipe's 16384
        { 0.5, 10.0, 1.0, 0, 10, 0, 16 },                  // no whole point: no texture side
    };

    for (const auto& c : cases)
    {
        const auto g = computeGeometry (c.width, c.height, c.scale);
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " @ " + juce::String (c.scale));
        EXPECT_EQ (g.width, c.viewportW);
        EXPECT_EQ (g.height, c.viewportH);
        EXPECT_EQ (g.textureWidth, c.textureW);
        EXPECT_EQ (g.textureHeight, c.textureH);
    }
}

TEST (PresentationGeometry, SizesAreSixtyFourBitAndCheckedAgainstTheLimit)
{
    EXPECT_EQ (presentation::nextPowerOfTwo (1), 1);
    EXPECT_EQ (presentation::nextPowerOfTwo (3), 4);
    EXPECT_EQ (presentation::nextPowerOfTwo (16384), 16384);
    EXPECT_EQ (presentation::nextPowerOfTwo (16385), 32768);
    EXPECT_EQ (presentation::nextPowerOfTwo ((std::int64_t) 1 << 31), (std::int64_t) 1 << 31);
    // One past 2^31 goes up to 2^32, which no 32-bit integer holds.
    EXPECT_EQ (presentation::nextPowerOfTwo (((std::int64_t) 1 << 31) + 1), (std::int64_t) 1 << 32);

    const auto huge = computeGeometry (30000.0, 30000.0, 1.0);
    EXPECT_EQ (huge.bufferBytes(), (std::int64_t) 32768 * 32768 * 4);   // 4 GiB: past any int
    EXPECT_FALSE (huge.fitsTexture (16384));
    EXPECT_TRUE (computeGeometry (16384.0, 16384.0, 1.0).fitsTexture (16384));
    // A side of 0 is below the limit, yet it does not count as fitting.
    EXPECT_FALSE (computeGeometry (0.0, 100.0, 1.0).fitsTexture (16384));

    // Nonsense scales are 1, not a division by zero or an enormous texture.
    EXPECT_EQ (computeGeometry (100.0, 100.0, std::nan ("")).scale, 1);
    EXPECT_EQ (computeGeometry (100.0, 100.0, -3.0).scale, 1);
}

TEST (PresentationGeometry, DirtyAreasBelowAPointDrawNothingOthersCoverWholePixels)
{
    const auto g = computeGeometry (200.0, 100.0, 2.0);

    // Half a point is a whole pixel at scale 2, but the area is still empty.
    EXPECT_TRUE (dirtyPixels ({ 10.0f, 10.0f, 0.5f, 10.0f }, 2.0, 2.0, g).isEmpty());
    EXPECT_TRUE (dirtyPixels ({ 10.0f, 10.0f, 10.0f, 0.9f }, 2.0, 2.0, g).isEmpty());
    EXPECT_EQ (dirtyPixels ({ 10.0f, 10.0f, 16.0f, 16.0f }, 2.0, 2.0, g), juce::Rectangle<int> (20, 20, 32, 32));
    // 20.5 to 22.5 pixels widens outwards to 20 to 23, hence 3 wide.
    EXPECT_EQ (dirtyPixels ({ 10.25f, 0.0f, 1.0f, 1.0f }, 2.0, 2.0, g), juce::Rectangle<int> (20, 0, 3, 2));
    // The right edge would be pixel 480; cut at the viewport's 400 it leaves 20.
    EXPECT_EQ (dirtyPixels ({ 190.0f, 90.0f, 50.0f, 50.0f }, 2.0, 2.0, g), juce::Rectangle<int> (380, 180, 20, 20));
    EXPECT_TRUE (dirtyPixels ({ 300.0f, 0.0f, 10.0f, 10.0f }, 2.0, 2.0, g).isEmpty());
}
