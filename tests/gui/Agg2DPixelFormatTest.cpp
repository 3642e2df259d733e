/*
 * Holds the fast blender and pixel format to the exact bytes that AGG's own straight-alpha
 * versions produce. Both sides start from equal pixels, get the same colour, alpha and coverage,
 * and are compared without tolerance. The first test blends single pixels over a dense set of
 * values; the second blends a whole span through the pixel formats and compares the row, including
 * the pixels beside the span.
 */
#include "gui/OxRenderer/Source/OxRenderer/Agg2DPixelFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace
{
    using Order = agg::order_bgra;
    using AggBlender = agg::blender_rgba<agg::rgba8, Order>;
    using FastBlender = Agg2DStraightBlender<Order>;
    using Pixel = std::array<agg::int8u, 4>;

    using RenderingBuffer = agg::row_accessor<agg::int8u>;
    using AggFormat = agg::pixfmt_alpha_blend_rgba<AggBlender, RenderingBuffer>;
    using FastFormat = Agg2DPixelFormat<FastBlender, RenderingBuffer>;
}

// Four components share one word: any carry between them or any rounding unlike AGG's
// shows in some combination of pixel, colour and alpha.
TEST (Agg2DPixelFormat, TheBlenderMakesEveryPixelAsAggsStraightBlenderDoes)
{
    int mismatches = 0;

    for (unsigned alpha = 0; alpha < 256 && mismatches == 0; ++alpha)
        for (unsigned p = 0; p < 256; ++p)
            for (unsigned q = 0; q < 256; ++q)
            {
                // Each component meets a different pairing of pixel and colour value.
                const Pixel pixel { (agg::int8u) p, (agg::int8u) q, (agg::int8u) (255 - p), (agg::int8u) (p ^ q) };
                // In BGRA order blue q meets p, green p meets q, and red 255 - q meets 255 - p.
                // For p = 10 and q = 200 the pixel is 10, 200, 245, 194 and the colour has b =
                // 200, g = 10, r = 55.
                const agg::int8u r = (agg::int8u) (255 - q), g = (agg::int8u) p, b = (agg::int8u) q;

                Pixel expected = pixel, actual = pixel;
                AggBlender::blend_pix (expected.data(), r, g, b, (agg::int8u) alpha);
                FastBlender::blend_pix (actual.data(), r, g, b, (agg::int8u) alpha);

                // Counts each mismatch but reports just the first; the outer loop then stops
                // before the next alpha.
                if (expected != actual && ++mismatches == 1)
                    ADD_FAILURE() << "pixel " << p << ", " << q << " alpha " << alpha;
            }

    EXPECT_EQ (mismatches, 0);
}

TEST (Agg2DPixelFormat, SolidSpansMatchAggsPixelFormatForAnyColourAndCoverage)
{
    constexpr int width = 300;
    constexpr int x = 20, length = 256; // the span covers 20..275; the rest must stay

    std::vector<agg::int8u> covers (length);

    for (int i = 0; i < length; ++i)
        covers[(size_t) i] = (agg::int8u) (i % 3 == 0 ? 255 : (i * 97) % 256); // full, partial and none

    const agg::rgba8 colours[] = {
        { 200, 30, 90, 255 }, // opaque: fully covered pixels are copied
        { 200, 30, 90, 128 },
        { 10, 250, 0, 1 },
        { 10, 250, 0, 0 },    // transparent: nothing changes
    };

    for (const auto& colour : colours)
    {
        std::vector<agg::int8u> expected ((size_t) width * 4), actual;

        // Gives neighbouring bytes different values, starting 7, 38, 69, 100, so a swapped
        // component or a shifted pixel changes the result.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = (agg::int8u) ((i * 31 + 7) % 256);

        actual = expected;

        RenderingBuffer expectedRows (expected.data(), width, 1, width * 4);
        RenderingBuffer actualRows (actual.data(), width, 1, width * 4);
        AggFormat aggFormat (expectedRows);
        FastFormat fastFormat (actualRows);

        aggFormat.blend_solid_hspan (x, 0, length, colour, covers.data());
        fastFormat.blend_solid_hspan (x, 0, length, colour, covers.data());

        EXPECT_TRUE (expected == actual) << "colour alpha " << (int) colour.a;
    }
}
