/*
 * Checks a blur that runs one set of weights over a picture in two passes, across and down. The
 * weights are tested by themselves first, then the blur on an opaque picture and on a single white
 * point, where the results can be worked out by hand. A kernel of size n reaches n - 1 pixels to
 * each side, so the full result is larger than its source by that margin all round, and the
 * same-size result is cut from its middle. Raw bytes are compared, since the truncation in each
 * pass matters.
 */
#include <gtest/gtest.h>

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/graphics/RadialImageConvolutionKernel.h"

namespace
{
    juce::Image makeOxImage (juce::Image::PixelFormat format, int width, int height)
    {
        return juce::Image (format, width, height, true, OxImageType());
    }

    void fill (juce::Image& image, juce::Colour colour)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                data.setPixelColour (x, y, colour);
    }

    // The offset counts bytes within a pixel and must stay below the format's pixel stride. In
    // ARGB, 0 to 3 are blue, green, red and alpha.
    int byteAt (const juce::Image& image, int x, int y, int offset)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return data.getPixelPointer (x, y)[offset];
    }
}

TEST (RadialBlur, TheGaussianOfSizeFiveSumsToOneOverItsWholeWindow)
{
    RadialImageConvolutionKernel kernel (5);

    // Weights from the centre outwards, one side only. The window is nine pixels wide and uses
    // every weight but the first twice: 0.2042 + 2 x (0.1802 + 0.1238 + 0.0663 + 0.0276) = 1.
    const float expected[] = { 0.2042f, 0.1802f, 0.1238f, 0.0663f, 0.0276f };

    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (kernel.getKernelValue (i), expected[i], 1e-4f) << i;

    kernel.setOverallSum (3.0f);
    auto total = kernel.getKernelValue (0);

    for (int i = 1; i < 5; ++i)
        total += 2.0f * kernel.getKernelValue (i);

    EXPECT_NEAR (total, 3.0f, 1e-5f);
    // Rescaling must keep the shape, so the ratio of the outermost weight to the centre stays near
    // 0.135. The tolerance is wider because the expected values are rounded to four places.
    EXPECT_NEAR (kernel.getKernelValue (4) / kernel.getKernelValue (0), expected[4] / expected[0], 1e-3f);

    // Nothing to scale: the weights stay rather than become NaN.
    kernel.rescaleAllValues (0.0f);
    // The sum is now zero, so dividing by it to find the scale would spoil every weight.
    kernel.setOverallSum (1.0f);
    EXPECT_EQ (kernel.getKernelValue (0), 0.0f);
}

TEST (RadialBlur, AnOpaquePictureStaysOpaqueInsideWithItsColoursWhileAlphaFadesAcrossTheMargin)
{
    const RadialImageConvolutionKernel kernel (5);
    constexpr int margin = 4, width = 20, height = 12;

    auto source = makeOxImage (juce::Image::ARGB, width, height);
    fill (source, juce::Colour (0xff3080c0));

    const auto full = kernel.createConvolvedImageFull (source);
    ASSERT_EQ (full.getFormat(), juce::Image::ARGB);
    // 20 x 12 grows by 4 on each side to 28 x 20, with the picture at 4, 4.
    ASSERT_EQ (full.getBounds(), juce::Rectangle<int> (width + 2 * margin, height + 2 * margin));

    constexpr int alpha = 3;

    for (int y = 0; y < full.getHeight(); ++y)
        for (int x = 0; x < full.getWidth(); ++x)
        {
            // Colours repeat at the edges, so they stay (within the truncation of two passes).
            EXPECT_NEAR (byteAt (full, x, y, 0), 0xc0, 2) << x << ", " << y;
            EXPECT_NEAR (byteAt (full, x, y, 1), 0x80, 2) << x << ", " << y;
            EXPECT_NEAR (byteAt (full, x, y, 2), 0x30, 2) << x << ", " << y;

            // Windows that lie wholly over the picture are opaque.
            const bool inside = x >= 2 * margin && x < width && y >= 2 * margin && y < height;

            // In the full result the picture covers columns 4 to 23. A window reaching four each
            // way fits for x from 8 to 19, and likewise for y from 8 to 11. There alpha must be
            // exactly 255, with no allowance for truncation.
            if (inside)
            {
                EXPECT_EQ (byteAt (full, x, y, alpha), 255) << x << ", " << y;
            }
        }

    // Along the middle row and column alpha falls from the picture's edge to nearly
    // nothing at the outer ring, and to nothing in the corners.
    for (int x = 1; x <= 2 * margin; ++x)
        EXPECT_LT (byteAt (full, x - 1, height / 2 + margin, alpha), byteAt (full, x, height / 2 + margin, alpha)) << x;

    // Each step towards the picture brings one more weight over it, so alpha grows strictly until
    // row 8, the first whose window is wholly covered.
    for (int y = 1; y <= 2 * margin; ++y)
        EXPECT_LT (byteAt (full, width / 2 + margin, y - 1, alpha), byteAt (full, width / 2 + margin, y, alpha)) << y;

    // Only the outermost weight touches the picture here: 255 x 0.0276 is about 7.
    EXPECT_LE (byteAt (full, 0, height / 2 + margin, alpha), 8);
    // In a corner that weight applies in both passes: 7 x 0.0276 is below 1 and truncates to 0.
    EXPECT_EQ (byteAt (full, 0, 0, alpha), 0);
    EXPECT_EQ (byteAt (full, full.getWidth() - 1, full.getHeight() - 1, alpha), 0);

    // The same-size result is the full one's middle.
    const auto centred = kernel.createConvolvedImage (source);
    ASSERT_EQ (centred.getBounds(), source.getBounds());

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ (byteAt (centred, x, y, k), byteAt (full, x + margin, y + margin, k));
}

TEST (RadialBlur, APointSpreadsSymmetricallyAroundItsPlaceInEveryFormat)
{
    const RadialImageConvolutionKernel kernel (5);
    constexpr int margin = 4, size = 9, centre = size / 2 + margin;

    // The offset picks the byte to follow: green in RGB, alpha in ARGB and the only byte of a
    // single channel.
    struct Case { juce::Image::PixelFormat format; int offset; };

    for (auto c : { Case { juce::Image::RGB, 1 }, Case { juce::Image::ARGB, 3 }, Case { juce::Image::SingleChannel, 0 } })
    {
        SCOPED_TRACE ((int) c.format);

        auto source = makeOxImage (c.format, size, size);
        // White sets the followed byte to 255 in each format, and everything around it is zero.
        // The centre then becomes 52 after one pass (255 x 0.2042) and 10 after the second.
        source.setPixelAt (size / 2, size / 2, juce::Colours::white);

        const auto full = kernel.createConvolvedImageFull (source);
        ASSERT_EQ (full.getFormat(), c.format);

        // Two passes of 255 x weight 0, each truncated.
        EXPECT_EQ (byteAt (full, centre, centre, c.offset), (int) ((float) (int) (255 * kernel.getKernelValue (0)) * kernel.getKernelValue (0)));

        // Runs to 5, one step past the kernel's reach, so the symmetry also covers the first
        // untouched pixels.
        for (int d = 1; d < margin + 2; ++d)
        {
            SCOPED_TRACE (d);
            const auto right = byteAt (full, centre + d, centre, c.offset);
            EXPECT_EQ (byteAt (full, centre - d, centre, c.offset), right);
            EXPECT_EQ (byteAt (full, centre, centre + d, c.offset), right);
            EXPECT_EQ (byteAt (full, centre, centre - d, c.offset), right);
            // Equal neighbours are allowed, because truncation can level small values.
            EXPECT_LE (right, byteAt (full, centre + d - 1, centre, c.offset));
        }

        // Still inside the 17-pixel result, as centre + 5 is 13, so this zero is a real pixel.
        EXPECT_EQ (byteAt (full, centre + margin + 1, centre, c.offset), 0) << "beyond the window";
    }

    EXPECT_TRUE (kernel.createConvolvedImageFull ({}).isNull());
}
