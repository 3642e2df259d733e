#include "gui/OxRenderer/Source/OxRenderer/agg_pixfmt_rgb24_lcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
    const agg::lcd_distribution_lut glyphTable (0.33, 2.0 / 9.0, 1.0 / 9.0);
    constexpr int untouched = 40;
    constexpr int slackBytes = 2;
    constexpr int guardBytes = 16;

    /** One row of 3-byte pixels with the slack the spread needs after it and guard bytes
        after that, every byte untouched. */
    struct Row
    {
        explicit Row (int widthInPixels)
            : width (widthInPixels),
              bytes ((size_t) (3 * widthInPixels + slackBytes + guardBytes), (agg::int8u) untouched),
              rows (bytes.data(), (unsigned) widthInPixels, 1, 3 * widthInPixels),
              format (rows, glyphTable)
        {
        }

        int width;
        std::vector<agg::int8u> bytes;
        agg::row_accessor<agg::int8u> rows;
        agg::pixfmt_rgb24_lcd format;
    };

    /** What a span should leave on the row, sub-pixel by sub-pixel: sub-pixel x + i takes
        the primary share of cover i, the secondary of covers i +- 1 and the tertiary of
        covers i +- 2, blended towards its colour component. */
    std::vector<int> expectedRow (int subPixels, int x, const std::vector<agg::int8u>& covers, agg::rgba8 colour)
    {
        auto cover = [&] (int i) -> unsigned { return i >= 0 && i < (int) covers.size() ? covers[(size_t) i] : 0u; };

        std::vector<int> row ((size_t) subPixels, untouched);

        for (int p = std::max (0, x - 2); p <= x + (int) covers.size() + 1; ++p)
        {
            const int i = p - x;
            const unsigned spread = glyphTable.tertiary (cover (i - 2)) + glyphTable.secondary (cover (i - 1))
                                  + glyphTable.primary (cover (i))
                                  + glyphTable.secondary (cover (i + 1)) + glyphTable.tertiary (cover (i + 2));
            const int component = p % 3 == 0 ? colour.r : (p % 3 == 1 ? colour.g : colour.b);
            const int a = (int) spread * colour.a;

            if (a != 0)
                row[(size_t) p] = ((component - untouched) * a + (untouched << 16)) >> 16;
        }

        return row;
    }
}

TEST (LcdPixelFormat, TheGlyphTableSpreadsAFullCoverageOverFiveSubPixels)
{
    EXPECT_EQ (glyphTable.primary (255), 84u);
    EXPECT_EQ (glyphTable.secondary (255), 56u);
    EXPECT_EQ (glyphTable.tertiary (255), 28u);
    EXPECT_EQ (glyphTable.primary (0) + glyphTable.secondary (0) + glyphTable.tertiary (0), 0u);
}

TEST (LcdPixelFormat, SpansSpreadTwoSubPixelsBeyondEachEndAndNeverLeftOfTheRow)
{
    std::vector<agg::int8u> ramp;

    for (int i = 0; i < 10; ++i)
        ramp.push_back ((agg::int8u) (25 * i + 5));

    // Long enough that the spread is taken in pieces; covers that differ from one
    // sub-pixel to the next show a piece's seam.
    std::vector<agg::int8u> longSpan;

    for (int i = 0; i < 7000; ++i)
        longSpan.push_back ((agg::int8u) ((i * 37 + 11) % 256));

    struct Case
    {
        const char* label;
        int rowPixels, x;
        std::vector<agg::int8u> covers;
    };

    const Case cases[] =
    {
        { "starts at sub-pixel 0", 4, 0, { 255, 255, 255 } },
        { "starts at sub-pixel 1", 4, 1, { 255, 255, 255 } },
        { "starts at sub-pixel 2", 4, 2, { 255, 255, 255 } },
        { "one sub-pixel", 4, 7, { 200 } },
        { "varying covers", 8, 5, ramp },
        { "ends at the row's end, spreading into the slack", 4, 9, { 255, 128, 255 } },
        { "longer than the spread array", 2400, 10, longSpan },
    };

    const agg::rgba8 colour (200, 100, 50, 230);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        Row row (c.rowPixels);
        row.format.blend_solid_hspan (c.x, 0, (unsigned) c.covers.size(), colour, c.covers.data());

        const int subPixels = 3 * c.rowPixels + slackBytes;
        const auto expected = expectedRow (subPixels, c.x, c.covers, colour);

        for (int p = 0; p < subPixels; ++p)
            ASSERT_EQ ((int) row.bytes[(size_t) p], expected[(size_t) p]) << "sub-pixel " << p;

        for (size_t p = (size_t) subPixels; p < row.bytes.size(); ++p)
            ASSERT_EQ ((int) row.bytes[p], untouched) << "guard byte " << p;
    }
}

TEST (LcdPixelFormat, ARunOfOneCoverageBlendsItsOwnSubPixelsInTheirColourComponents)
{
    Row row (4);
    row.format.blend_hline (4, 0, 3, agg::rgba8 (200, 100, 50, 255), 255);

    // Sub-pixels 4, 5 and 6 are green, blue and red; a full cover copies the component.
    std::vector<int> expected (row.bytes.size(), untouched);
    expected[4] = 100;
    expected[5] = 50;
    expected[6] = 200;

    EXPECT_EQ (std::vector<int> (row.bytes.begin(), row.bytes.end()), expected);
}
