#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/graphics/ImageResampling.h"

#include <array>
#include <functional>

namespace
{
    /** Drawing goes through juce::Graphics and the default look-and-feel. */
    class ImageResamplingTest : public testsupport::GuiTest {};

    using Bytes = std::array<int, 3>;   // blue, green, red

    const juce::Colour untouched (0xffff00ff);

    juce::Image makeRGB32 (int width, int height, std::function<Bytes (int x, int y)> pixel)
    {
        juce::Image image (juce::Image::RGB, width, height, true, OxImageType());
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                auto* p = data.getPixelPointer (x, y);
                const auto bytes = pixel (x, y);

                for (int k = 0; k < 3; ++k)
                    p[k] = (juce::uint8) bytes[(size_t) k];
            }

        return image;
    }

    Bytes bytesAt (const juce::Image& image, int x, int y)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto* p = data.getPixelPointer (x, y);
        return { p[0], p[1], p[2] };
    }

    /** The source drawn resampled at (0, 0) of an RGB32 target of the given size filled
        with `untouched`. */
    juce::Image drawResampled (const juce::Image& source, int width, int height, int targetWidth, int targetHeight,
                               int sourceWidth = -1, int sourceHeight = -1)
    {
        juce::Image target (juce::Image::RGB, targetWidth, targetHeight, false, OxImageType());
        juce::Graphics g (target);
        g.fillAll (untouched);
        drawImageResampled (g, source, 0, 0, width, height, 0, 0,
                            sourceWidth < 0 ? source.getWidth() : sourceWidth,
                            sourceHeight < 0 ? source.getHeight() : sourceHeight);
        return target;
    }

    juce::Image drawResampled (const juce::Image& source, int width, int height)
    {
        return drawResampled (source, width, height, width, height);
    }

    /** A picture whose bytes differ from pixel to pixel and channel to channel. */
    Bytes pattern (int x, int y)
    {
        return { (x * 7 + y * 3) & 255, (x * y) & 255, (x * 5 + y * 11 + 40) & 255 };
    }
}

//==============================================================================
TEST_F (ImageResamplingTest, ShrinkingAveragesTheSourceCellsEachDestinationPixelCovers)
{
    const auto source = makeRGB32 (100, 60, pattern);
    const auto half = drawResampled (source, 50, 30);

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x)
            for (size_t k = 0; k < 3; ++k)
            {
                const auto sum = pattern (2 * x, 2 * y)[k] + pattern (2 * x + 1, 2 * y)[k]
                               + pattern (2 * x, 2 * y + 1)[k] + pattern (2 * x + 1, 2 * y + 1)[k];
                ASSERT_EQ (bytesAt (half, x, y)[k], sum / 4) << x << ", " << y << " byte " << k;
            }

    // Five columns into two: the ratio 2.5 gives the first column two source columns,
    // the second the other three. The means are truncated.
    const int blue[2][5] = { { 10, 20, 30, 40, 51 }, { 60, 70, 80, 91, 100 } };
    const auto uneven = drawResampled (makeRGB32 (5, 2, [&] (int x, int y) { return Bytes { blue[y][x], 0, 0 }; }), 2, 2);

    EXPECT_EQ (bytesAt (uneven, 0, 0)[0], 15);
    EXPECT_EQ (bytesAt (uneven, 1, 0)[0], 40);
    EXPECT_EQ (bytesAt (uneven, 0, 1)[0], 65);
    EXPECT_EQ (bytesAt (uneven, 1, 1)[0], 90);
}

TEST_F (ImageResamplingTest, ANarrowerButTallerDestinationAveragesToo_LeavingRowsThatCoverNoSourceRowBlack)
{
    const auto source = makeRGB32 (100, 60, pattern);
    const auto result = drawResampled (source, 50, 120);

    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 50; ++x)
            for (size_t k = 0; k < 3; ++k)
            {
                // Row ratio 0.5: even rows cover nothing, odd row 2r + 1 covers source row r.
                const auto expected = y % 2 == 0 ? 0 : (pattern (2 * x, y / 2)[k] + pattern (2 * x + 1, y / 2)[k]) / 2;
                ASSERT_EQ (bytesAt (result, x, y)[k], expected) << x << ", " << y << " byte " << k;
            }
}

TEST_F (ImageResamplingTest, EnlargingBlendsNeighboursWithWeightsThatSumTo255)
{
    const auto white = drawResampled (makeRGB32 (100, 60, [] (int, int) { return Bytes { 255, 255, 255 }; }), 200, 120);

    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (bytesAt (white, x, y), (Bytes { 254, 254, 254 })) << x << ", " << y;

    // Two columns, 0 and 200, over four: the position steps by a quarter and never
    // reaches the right-hand column.
    const auto ramp = drawResampled (makeRGB32 (2, 2, [] (int x, int) { return Bytes { x * 200, 0, 0 }; }), 4, 4);

    for (int y = 0; y < 4; ++y)
    {
        SCOPED_TRACE (y);
        EXPECT_EQ (bytesAt (ramp, 0, y)[0], 0);
        EXPECT_EQ (bytesAt (ramp, 1, y)[0], 50);
        EXPECT_EQ (bytesAt (ramp, 2, y)[0], 100);
        EXPECT_EQ (bytesAt (ramp, 3, y)[0], 150);
    }
}

TEST_F (ImageResamplingTest, SourcesOfThreeAndFourBytesAPixelResampleAlike)
{
    const auto rgb32 = makeRGB32 (37, 23, pattern);
    juce::Image rgb24 (juce::Image::RGB, 37, 23, true, juce::SoftwareImageType());
    ASSERT_EQ (juce::Image::BitmapData (rgb24, juce::Image::BitmapData::readOnly).pixelStride, 3);

    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
        {
            const auto bytes = pattern (x, y);
            rgb24.setPixelAt (x, y, juce::Colour ((juce::uint8) bytes[2], (juce::uint8) bytes[1], (juce::uint8) bytes[0]));
        }

    for (auto size : { juce::Point<int> (101, 67), juce::Point<int> (13, 9), juce::Point<int> (30, 50) })
    {
        SCOPED_TRACE (size.toString());
        const auto from32 = drawResampled (rgb32, size.x, size.y), from24 = drawResampled (rgb24, size.x, size.y);

        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                ASSERT_EQ (bytesAt (from32, x, y), bytesAt (from24, x, y)) << x << ", " << y;
    }
}

TEST_F (ImageResamplingTest, UnscaledCasesDrawTheSourceAsItIsAndEmptySizesDrawNothing)
{
    const auto source = makeRGB32 (100, 60, pattern);
    const auto line = makeRGB32 (100, 1, pattern);

    struct Case
    {
        const char* name;
        const juce::Image& source;
        int width, height, sourceWidth, sourceHeight;
        int drawnWidth, drawnHeight;   // the part of the source drawn unscaled at (0, 0)
    };

    const Case cases[] =
    {
        { "same size",                     source, 100, 60, 100, 60, 100, 60 },
        { "one pixel high, any size",      line,   50, 30, 100, 1,   100, 1 },
        { "one pixel wide, any size",      source, 50, 30, 1, 60,    1, 60 },
        { "same size as a smaller region", source, 40, 20, 40, 20,   40, 20 },
        { "source beyond the image",       source, 100, 60, 500, 500, 100, 60 },
        { "zero width",                    source, 0, 30, 100, 60,   0, 0 },
        { "negative height",               source, 50, -1, 100, 60,  0, 0 },
        { "empty source",                  source, 50, 30, 0, 60,    0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = drawResampled (c.source, c.width, c.height, 120, 80, c.sourceWidth, c.sourceHeight);

        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 120; ++x)
            {
                const bool drawn = x < c.drawnWidth && y < c.drawnHeight;
                const auto expected = drawn ? pattern (x, y) : Bytes { untouched.getBlue(), untouched.getGreen(), untouched.getRed() };
                ASSERT_EQ (bytesAt (result, x, y), expected) << x << ", " << y;
            }
    }
}

TEST_F (ImageResamplingTest, ReadsStayInsideTheSourceWhereTheFloatStepsDriftPastItsEnd)
{
    // 9000 columns over 9001: the position summed in float passes 8998, so the right
    // neighbour would be column 9000: the first pixel of the next row, and past the
    // end of the pixels in the last row. That first pixel stands out.
    const auto source = makeRGB32 (9000, 2, [] (int x, int y) { return x == 0 && y == 1 ? Bytes { 200, 200, 200 } : Bytes { 10, 10, 10 }; });
    const auto wider = drawResampled (source, 9001, 2);

    // The top row's fraction is 0: the bottom row weighs at most the 1 that truncation leaves.
    for (int x = 0; x < 9001; ++x)
        for (auto byte : bytesAt (wider, x, 0))
            ASSERT_TRUE (byte == 9 || byte == 10) << x << ": " << byte;
}
