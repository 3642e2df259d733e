/*
 * Draws single spans on one row of a 4-byte BGRA LCD text format and compares the resulting bytes
 * with values the test works out itself. Positions and lengths count sub-pixels, three to a pixel,
 * so x = 7 is the green of pixel 2. A Row supplies the memory and the format over it. spreadAt
 * adds up the shares that reach one sub-pixel, and expectedSubPixels blends them without a buffer,
 * so it has no seams where the format splits a long span. Alpha and guard bytes hold known values
 * that reveal stray writes.
 */
#include "gui/OxRenderer/Source/OxRenderer/agg_pixfmt_rgba32_lcd.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // The vector facade's text table: a full coverage spreads 28, 56, 85, 56, 28.
    const agg::lcd_distribution_lut textTable (1.0 / 3.0, 2.0 / 9.0, 1.0 / 9.0);

    using Format = agg::pixfmt_rgba32_lcd<agg::order_bgra>;

    constexpr int untouched = 40;
    // Differs from the colour fill, so an alpha byte overwritten with 40 would show as well.
    constexpr int untouchedAlpha = 77;
    constexpr int guardBytes = 16;

    /** One row of BGRA pixels, colour bytes untouched, alpha bytes apart, and guard bytes
        after the row. */
    struct Row
    {
        // Members are initialised in the order they are declared, and that order matters: rows
        // takes the address of the storage in bytes, and format is built on rows. Resizing bytes
        // or copying a Row would leave rows pointing at storage that is not its own.
        explicit Row (int widthInPixels)
            : width (widthInPixels),
              bytes ((size_t) (4 * widthInPixels + guardBytes), (agg::int8u) untouched),
              rows (bytes.data(), (unsigned) widthInPixels, 1, 4 * widthInPixels),
              format (rows, textTable)
        {
            // The fill gave the alpha bytes 40 too. The loop stops at the row's end, so the guard
            // bytes keep 40.
            for (int x = 0; x < width; ++x)
                bytes[(size_t) (4 * x + 3)] = (agg::int8u) untouchedAlpha;
        }

        /** Sub-pixel s: red, green, blue of pixel s / 3 (bytes 2, 1, 0 of BGRA). */
        int subPixel (int s) const { return bytes[(size_t) (4 * (s / 3) + 2 - s % 3)]; }

        int width;
        std::vector<agg::int8u> bytes;
        agg::row_accessor<agg::int8u> rows;
        Format format;
    };

    // Looks back from the receiving sub-pixel p at the five covers that can reach it. With three
    // full covers at x = 1, sub-pixel 1 gets 85 + 56 + 28 = 169, and sub-pixel 0, left of the
    // span, gets 56 + 28 = 84.
    unsigned spreadAt (int p, int x, const std::vector<agg::int8u>& covers)
    {
        // Covers outside the span count as zero, so i may be negative or past the end.
        auto cover = [&] (int i) -> unsigned { return i >= 0 && i < (int) covers.size() ? covers[(size_t) i] : 0u; };
        const int i = p - x;
        return textTable.tertiary (cover (i - 2)) + textTable.secondary (cover (i - 1)) + textTable.primary (cover (i))
             + textTable.secondary (cover (i + 1)) + textTable.tertiary (cover (i + 2));
    }

    /** What a span leaves on each sub-pixel of the row. */
    std::vector<int> expectedSubPixels (int subPixels, int x, const std::vector<agg::int8u>& covers, agg::rgba8 colour)
    {
        std::vector<int> row ((size_t) subPixels, untouched);

        for (int p = 0; p < subPixels; ++p)
        {
            const int component = p % 3 == 0 ? colour.r : (p % 3 == 1 ? colour.g : colour.b);
            // For a spread of 169, alpha 230 and green 100, a is 38870 and the blend gives (60 *
            // 38870 + (40 << 16)) >> 16 = 75.
            const int a = (int) spreadAt (p, x, covers) * colour.a;

            // The shift divides by 65536, not by 65025, so blending at full strength falls short:
            // 255 over 40 would give 253. Hence the plain copy.
            if (a == 255 * 255)
                row[(size_t) p] = component;
            else if (a != 0)
                row[(size_t) p] = ((component - untouched) * a + (untouched << 16)) >> 16;
        }

        return row;
    }
}

TEST (LcdRgba32PixelFormat, TheTextTableSpreadsAFullCoverageOverFiveSubPixels)
{
    EXPECT_EQ (textTable.tertiary (255), 28u);
    EXPECT_EQ (textTable.secondary (255), 56u);
    EXPECT_EQ (textTable.primary (255), 85u);
}

TEST (LcdRgba32PixelFormat, ASpanAtSubPixelZeroWritesTwoValuesMoreThanItsCoversFromItsOwnFirstSubPixel)
{
    for (unsigned n : { 1u, 2u, 7u })
    {
        SCOPED_TRACE (n);

        Row row (8);
        const std::vector<agg::int8u> covers (n, 255);
        row.format.blend_solid_hspan (0, 0, n, agg::rgba8 (255, 255, 255, 255), covers.data());

        // Ends up one past the last changed sub-pixel. Even the smallest share, 28, lifts 40 to 63
        // and is noticed.
        int written = 0;

        for (int s = 0; s < 3 * row.width; ++s)
            if (row.subPixel (s) != untouched)
                written = s + 1;

        EXPECT_EQ (written, (int) n + 2);

        // Sub-pixel 0 takes the primary share of its own cover and the shares of the
        // covers to its right: nothing of the dropped values left of the row.
        const int first = (int) (textTable.primary (255) + (n > 1 ? textTable.secondary (255) : 0)
                                 + (n > 2 ? textTable.tertiary (255) : 0));
        // One cover gives a share of 85 and the value 111, two give 141 and 157, three or more
        // give 169 and 181.
        EXPECT_EQ (row.subPixel (0), ((255 - untouched) * first * 255 + (untouched << 16)) >> 16);
    }
}

TEST (LcdRgba32PixelFormat, SpansBlendTheirSpreadIntoColourBytesOnlyAndAreSplitWhenLong)
{
    std::vector<agg::int8u> ramp;

    for (int i = 0; i < 10; ++i)
        ramp.push_back ((agg::int8u) (25 * i + 5));

    // Covers that differ from one sub-pixel to the next show the seams of a split span.
    auto varying = [] (int n)
    {
        std::vector<agg::int8u> covers;

        for (int i = 0; i < n; ++i)
            covers.push_back ((agg::int8u) ((i * 37 + 11) % 256));

        return covers;
    };

    struct Case
    {
        const char* label;
        int rowPixels, x;
        std::vector<agg::int8u> covers;
        agg::rgba8 colour;
    };

    const agg::rgba8 translucent (200, 100, 50, 230);

    // A start at 1 spreads to sub-pixel -1, which has to be dropped, while a start at 2 reaches
    // exactly 0. With two values more at each end, 12284 covers touch 12288 sub-pixels. 7 + 26993
    // is 27000, all of the 9000 pixels, so the last two values have no pixel to go to.
    const Case cases[] =
    {
        { "starts at sub-pixel 1", 4, 1, { 255, 255, 255 }, translucent },
        { "starts at sub-pixel 2, opaque", 4, 2, { 255, 255, 255 }, agg::rgba8 (10, 20, 30, 255) },
        { "varying covers mid-row", 8, 5, ramp, translucent },
        { "ends at the row's last sub-pixel", 4, 9, { 255, 128, 255 }, translucent },
        { "fills the accumulation buffer exactly", 4200, 3, varying (12284), translucent },
        { "one cover longer than the buffer", 4200, 3, varying (12285), translucent },
        { "much longer than the buffer, to the row's end", 9000, 7, varying (26993), translucent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        Row row (c.rowPixels);
        row.format.blend_solid_hspan (c.x, 0, (unsigned) c.covers.size(), c.colour, c.covers.data());

        const auto expected = expectedSubPixels (3 * c.rowPixels, c.x, c.covers, c.colour);

        for (int s = 0; s < 3 * c.rowPixels; ++s)
            ASSERT_EQ (row.subPixel (s), expected[(size_t) s]) << "sub-pixel " << s;

        for (int x = 0; x < c.rowPixels; ++x)
            ASSERT_EQ ((int) row.bytes[(size_t) (4 * x + 3)], untouchedAlpha) << "alpha of pixel " << x;

        // Two values spread past the row's end would land here if they were not cut off.
        for (size_t b = (size_t) (4 * c.rowPixels); b < row.bytes.size(); ++b)
            ASSERT_EQ ((int) row.bytes[b], untouched) << "guard byte " << b;
    }
}

TEST (LcdRgba32PixelFormat, RunsAndColourSpansLeaveThePixels)
{
    Row row (4);
    const std::vector<agg::int8u> before = row.bytes;
    const agg::rgba8 colours[3] = { { 1, 2, 3, 255 }, { 4, 5, 6, 255 }, { 7, 8, 9, 255 } };

    // Both calls use opaque colours at full cover, so any blending would change the row. The
    // comparison takes in alpha and guard bytes too.
    row.format.blend_hline (0, 0, 6, agg::rgba8 (255, 0, 0, 255), 255);
    row.format.blend_color_hspan (0, 0, 3, colours, nullptr, 255);

    EXPECT_EQ (row.bytes, before);
}
