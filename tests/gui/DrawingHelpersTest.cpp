#include "gui/look_and_feel/DrawingHelpers.h"
#include "gui/look_and_feel/VOLookAndFeel.h"
#include "tests/gui/TestFont.h"
#include "tests/support/PixelChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace
{
    const juce::Colour black (0xff000000);
    const juce::Colour white (0xffffffff);
    const juce::Colour red (0xffff0000);
    const juce::Colour green (0xff00ff00);
    const juce::Colour blue (0xff0000ff);

    /** An opaque canvas of one colour, drawn on with the framework's software renderer. */
    juce::Image canvas (int width, int height, juce::Colour background = black)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        image.clear (image.getBounds(), background);
        return image;
    }

    juce::Image drawn (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                       juce::Colour background = black)
    {
        auto image = canvas (width, height, background);
        juce::Graphics g (image);
        draw (g);
        return image;
    }

    /** Equal but for the renderer's rounding when it blends. */
    bool isNear (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
            && std::abs (a.getBlue() - b.getBlue()) <= 1 && a.getAlpha() == b.getAlpha();
    }

    /** The area as text, one string per row: each pixel is the character its colour
        maps to, '?' for any colour not in the map. */
    std::vector<std::string> picture (const juce::Image& image, juce::Rectangle<int> area,
                                      const std::vector<std::pair<juce::Colour, char>>& legend)
    {
        std::vector<std::string> rows;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            std::string row;

            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                char c = '?';

                for (auto& [colour, character] : legend)
                    if (isNear (image.getPixelAt (x, y), colour))
                        c = character;

                row += c;
            }

            rows.push_back (row);
        }

        return rows;
    }


    bool isAll (const juce::Image& image, juce::Colour colour)
    {
        return testsupport::samePixels (image, canvas (image.getWidth(), image.getHeight(), colour));
    }
}

//==============================================================================
TEST (DrawTriangle, ArrowsInAFiveByFiveBoxArePixelExact)
{
    struct Case
    {
        int direction;
        std::vector<std::string> expected;
    };

    // Up and down share rows y + 1 .. y + 3; the right arrow lies one column further
    // right than the left one, its mirror image.
    const Case cases[] =
    {
        { triangleUp,    { ".....", "..#..", ".###.", "#####", "....." } },
        { triangleDown,  { ".....", "#####", ".###.", "..#..", "....." } },
        { triangleRight, { "..#..", "..##.", "..###", "..##.", "..#.." } },
        { triangleLeft,  { "...#.", "..##.", ".###.", "..##.", "...#." } },
        { 7,             { "...#.", "..##.", ".###.", "..##.", "...#." } },   // any other value points left
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.direction);

        const auto image = drawn (11, 11, [&] (juce::Graphics& g)
        {
            g.setColour (white);
            drawTriangle (g, 3, 4, 5, 5, c.direction);
        });

        EXPECT_EQ (picture (image, { 3, 4, 5, 5 }, { { black, '.' }, { white, '#' } }), c.expected);

        // Nothing outside the box.
        auto outside = image;
        outside.clear ({ 3, 4, 5, 5 }, black);
        EXPECT_TRUE (isAll (outside, black));
    }
}

TEST (DrawTriangle, BoxesTooSmallForAnArrowDrawNothing)
{
    const juce::Rectangle<int> boxes[] = { { 4, 4, 1, 1 }, { 4, 4, 1, 9 }, { 4, 4, 0, 0 }, { 4, 4, -5, 5 } };

    for (auto box : boxes)
    {
        SCOPED_TRACE (box.toString());

        const auto image = drawn (12, 12, [&] (juce::Graphics& g)
        {
            g.setColour (white);

            for (int direction = 0; direction < 4; ++direction)
                drawTriangle (g, box.getX(), box.getY(), box.getWidth(), box.getHeight(), direction);
        });

        EXPECT_TRUE (isAll (image, black));
    }
}

TEST (DrawTriangle, TheBevelIsADarkArrowOnePixelAboveTheColouredOneWhoseColourStays)
{
    const auto dark = white.overlaidWith (black.withAlpha (0.8f));

    const auto image = drawn (9, 9, [&] (juce::Graphics& g)
    {
        drawTriangleBeveled (g, 2, 2, 5, 5, triangleUp, blue);

        // The colour given is the current colour afterwards.
        g.fillRect (0, 8, 1, 1);
    }, white);

    EXPECT_EQ (picture (image, { 2, 2, 5, 5 }, { { white, '.' }, { dark, 'd' }, { blue, 'c' } }),
               (std::vector<std::string> { ".....", "..d..", ".dcd.", "dcccd", "ccccc" }));
    EXPECT_EQ (image.getPixelAt (0, 8), blue);
}

//==============================================================================
TEST (DrawSelector, TheCornersMayComeInAnyOrder)
{
    const auto select = [] (float x1, float y1, float x2, float y2)
    {
        return drawn (50, 40, [&] (juce::Graphics& g)
        {
            VOLookAndFeel::drawSelector (g, x1, y1, x2, y2, blue.withAlpha (0.5f), white);
        });
    };

    const auto expected = select (10, 8, 40, 30);
    ASSERT_FALSE (isAll (expected, black));

    EXPECT_TRUE (testsupport::samePixels (select (40, 30, 10, 8), expected));
    EXPECT_TRUE (testsupport::samePixels (select (10, 30, 40, 8), expected));
    EXPECT_TRUE (testsupport::samePixels (select (40, 8, 10, 30), expected));
}

TEST (DrawSelector, ANarrowSelectionIsOutlinedNoThickerThanItIsWideAndLeavesTheOutlineColour)
{
    // Two pixels wide: a 2-pixel outline centred on its edges covers columns 19 .. 22
    // whole and nothing beside them (a 3-pixel one would spill into 18 and 23).
    const auto image = drawn (40, 60, [] (juce::Graphics& g)
    {
        VOLookAndFeel::drawSelector (g, 20, 10, 22, 50, blue, white);
        g.fillRect (0, 0, 1, 1);
    });

    for (int y = 20; y < 40; ++y)
    {
        SCOPED_TRACE (y);
        EXPECT_EQ (picture (image, { 17, y, 7, 1 }, { { black, '.' }, { white, '#' } }),
                   std::vector<std::string> { "..####." });
    }

    EXPECT_EQ (image.getPixelAt (0, 0), white);
}

//==============================================================================
namespace
{
    /** The grid's colour at x, read on every row; black for no line. */
    struct GridColumns
    {
        explicit GridColumns (const juce::Image& image) : grid (image) {}

        juce::Colour at (int x) const
        {
            const auto colour = grid.getPixelAt (x, 0);

            for (int y = 1; y < grid.getHeight(); ++y)
                if (grid.getPixelAt (x, y) != colour)
                    ADD_FAILURE() << "column " << x << " differs on row " << y;

            return colour;
        }

        const juce::Image& grid;
    };

    bool isQuarterLine (juce::Colour colour)
    {
        // The beat colour (red) at alpha 0.25 over black.
        return colour.getGreen() == 0 && colour.getBlue() == 0 && std::abs (colour.getRed() - 64) <= 1;
    }

    juce::Image grid (juce::Rectangle<int> clip, double startBeat = 0.0, double endBeat = 8.0)
    {
        return drawn (802, 3, [&] (juce::Graphics& g)
        {
            g.reduceClipRegion (clip);
            VOLookAndFeel::drawHorizontalGrid (g, startBeat, endBeat, 800, 3, red, green);
        });
    }
}

TEST (DrawHorizontalGrid, EightBeatsOverEightHundredPixels)
{
    // The clip reaches x 801, so the bar at beat 8 (x 800) shows too.
    const auto image = grid ({ 0, 0, 802, 3 });
    const GridColumns columns (image);

    for (int x = 0; x < 802; ++x)
    {
        SCOPED_TRACE (x);
        const auto colour = columns.at (x);

        if (x == 0 || x == 1 || x == 400 || x == 401 || x == 800 || x == 801)
            EXPECT_EQ (colour, green);
        else if (x % 100 == 0)
            EXPECT_EQ (colour, red);
        else if (x % 25 == 0)
            EXPECT_TRUE (isQuarterLine (colour)) << colour.toDisplayString (true);
        else
            EXPECT_EQ (colour, black);
    }
}

TEST (DrawHorizontalGrid, ColumnsThatManyLinesShareAreDrawnOnceAsTheStrongest)
{
    // 2,000 beats over 800 pixels: ten lines to a column, a bar every 3.2 columns.
    const auto image = grid ({ 0, 0, 802, 3 }, 0.0, 2000.0);
    const GridColumns columns (image);

    for (int x = 0; x < 800; ++x)
    {
        SCOPED_TRACE (x);
        const auto colour = columns.at (x);

        // A bar's column or the one after it shows the bar; every other column a beat,
        // never the quarters blended over and over.
        EXPECT_TRUE (colour == green || colour == red) << colour.toDisplayString (true);
    }
}

TEST (DrawHorizontalGrid, OnlyLinesWhoseFirstColumnIsInTheClipAreDrawn)
{
    struct Case
    {
        int clipX;
        juce::Colour at400, at401;
    };

    // A bar at 400 whose first column is cut off loses its second column as well.
    const Case cases[] = { { 400, green, green }, { 401, black, black } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clipX);

        const auto image = grid ({ c.clipX, 0, 300, 3 });
        const GridColumns columns (image);

        EXPECT_EQ (columns.at (400), c.at400);
        EXPECT_EQ (columns.at (401), c.at401);
        EXPECT_TRUE (isQuarterLine (columns.at (425)));
        EXPECT_EQ (columns.at (500), red);
        EXPECT_EQ (columns.at (300), black);    // left of the clip
        EXPECT_EQ (columns.at (800), black);    // right of the clip
    }
}

TEST (DrawHorizontalGrid, ATimeRangeThatDoesNotRunForwardsDrawsNoGridAndNoRuler)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    const std::pair<double, double> ranges[] =
    {
        { 8.0, 8.0 }, { 8.0, 0.0 }, { nan, 8.0 }, { 0.0, nan }, { 0.0, infinity }, { -infinity, 8.0 }, { 0.0, 1.0e300 },
    };

    const auto font = juce::Font (juce::Typeface::createSystemTypefaceFor (testfont::bytes(), (size_t) testfont::byteCount()))
                          .withHeight (14.0f);

    for (const auto& range : ranges)
    {
        // Plain variables: lambdas cannot capture structured bindings in C++17.
        const double startBeat = range.first, endBeat = range.second;
        SCOPED_TRACE (juce::String (startBeat) + " .. " + juce::String (endBeat));

        EXPECT_TRUE (isAll (grid ({ 0, 0, 802, 3 }, startBeat, endBeat), black));

        const auto ruler = drawn (802, 20, [&] (juce::Graphics& g)
        {
            g.setColour (white);
            g.setFont (font);
            VOLookAndFeel::drawMeter (g, startBeat, endBeat, 800, 20, 1);
        });

        EXPECT_TRUE (isAll (ruler, black));
    }
}

//==============================================================================
TEST (DrawLoopLocator, FlagsCarryTheirLettersAndOtherKindsOnlyTheLine)
{
    struct GlyphRow
    {
        int row;
        std::vector<int> columns;
    };

    struct Case
    {
        int kind;
        int flagX;      // relative to the line; none for kinds without a flag
        std::vector<GlyphRow> glyph;
    };

    constexpr int noFlag = 1000;

    const Case cases[] =
    {
        { 0, 0,  { { 2, { 2 } }, { 3, { 2 } }, { 4, { 2 } }, { 5, { 2 } }, { 6, { 2, 3, 4, 5 } } } },
        { 1, -8, { { 2, { 2, 3, 4 } }, { 3, { 2, 5 } }, { 4, { 2, 4 } }, { 5, { 2, 5 } }, { 6, { 2, 5 } } } },
        { 2, 0,  { { 2, { 3, 4, 5 } }, { 3, { 2 } }, { 4, { 3, 4 } }, { 5, { 5 } }, { 6, { 2, 3, 4 } } } },
        { 3, noFlag, {} },
        { -1, noFlag, {} },
    };

    constexpr int lineX = 16, top = 4, height = 20;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);

        const auto image = drawn (40, 30, [&] (juce::Graphics& g)
        {
            VOLookAndFeel::drawLoopLocator (g, lineX, top, height, c.kind, green, red);
        });

        auto expected = canvas (40, 30);
        expected.clear ({ lineX, top, 1, height }, green);

        if (c.flagX != noFlag)
        {
            expected.clear ({ lineX + c.flagX, top, 8, 9 }, green);

            for (const auto& glyphRow : c.glyph)
                for (int column : glyphRow.columns)
                    expected.setPixelAt (lineX + c.flagX + column, top + glyphRow.row, red);
        }

        EXPECT_TRUE (testsupport::samePixels (image, expected));
    }
}

//==============================================================================
TEST (DrawMeter, NumbersOnlyTheBeatsThatAreMultiplesOfEvery)
{
    ASSERT_GT (testfont::byteCount(), 0) << "needs fonts-dejavu-core";

    const auto font = juce::Font (juce::Typeface::createSystemTypefaceFor (testfont::bytes(), (size_t) testfont::byteCount()))
                          .withHeight (14.0f);

    const auto ruler = [&] (int every)
    {
        return drawn (760, 20, [&] (juce::Graphics& g)
        {
            g.setColour (white);
            g.setFont (font);
            VOLookAndFeel::drawMeter (g, 1.5, 9.0, 750, 20, every);
        });
    };

    // Beats 1 .. 9 over 750 pixels from beat 1.5: beat 4 lies at x 250, beat 8 at 650.
    const auto expected = drawn (760, 20, [&] (juce::Graphics& g)
    {
        g.setColour (white);
        g.setFont (font);
        g.drawText ("4", 230, 0, 40, 20, juce::Justification::centred, false);
        g.drawText ("8", 630, 0, 40, 20, juce::Justification::centred, false);
    });

    ASSERT_FALSE (isAll (expected, black));
    EXPECT_TRUE (testsupport::samePixels (ruler (4), expected));

    // A number every less than one beat is no ruler at all.
    EXPECT_TRUE (isAll (ruler (0), black));
    EXPECT_TRUE (isAll (ruler (-4), black));
}

//==============================================================================
namespace
{
    /** The framework's renderer, counting the boxes of text it is asked to lay out. */
    struct TextCountingContext : public juce::LowLevelGraphicsSoftwareRenderer
    {
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

        bool clipRegionIntersects (const juce::Rectangle<int>& area) override
        {
            ++textBoxes;
            return juce::LowLevelGraphicsSoftwareRenderer::clipRegionIntersects (area);
        }

        int textBoxes = 0;
    };
}

TEST (DrawMeter, AZoomedInRulerLaysOutOnlyTheNumbersReachingTheClip)
{
    ASSERT_GT (testfont::byteCount(), 0) << "needs fonts-dejavu-core";

    const auto font = juce::Font (juce::Typeface::createSystemTypefaceFor (testfont::bytes(), (size_t) testfont::byteCount()))
                          .withHeight (14.0f);

    // 80,000 beats at 100 pixels each; the image shows x 4,000,000 .. 4,000,200, where
    // only the number of beat 40,000 (at the image's left edge) reaches in.
    constexpr int width = 8000000, shownX = 4000000;
    constexpr double endBeat = 80000.0;

    auto ruler = canvas (200, 20);
    TextCountingContext context (ruler);

    {
        juce::Graphics g (context);
        g.setOrigin (-shownX, 0);
        g.setColour (white);
        g.setFont (font);
        VOLookAndFeel::drawMeter (g, 0.0, endBeat, width, 20, 4);
    }

    // Placed the same way, so that the text is rounded alike.
    const auto expected = drawn (200, 20, [&] (juce::Graphics& g)
    {
        g.setOrigin (-shownX, 0);
        g.setColour (white);
        g.setFont (font);
        g.drawText ("40000", shownX - 20, 0, 40, 20, juce::Justification::centred, false);
    });

    ASSERT_FALSE (isAll (expected, black));
    EXPECT_TRUE (testsupport::samePixels (ruler, expected));
    EXPECT_EQ (context.textBoxes, 1);

    // The grid of the same view: the bar at beat 40,000, its beats and quarters.
    const auto lines = drawn (200, 3, [&] (juce::Graphics& g)
    {
        g.setOrigin (-shownX, 0);
        VOLookAndFeel::drawHorizontalGrid (g, 0.0, endBeat, width, 3, red, green);
    });

    const GridColumns columns (lines);

    for (int x = 0; x < 200; ++x)
    {
        SCOPED_TRACE (x);
        const auto colour = columns.at (x);

        if (x <= 1)
            EXPECT_EQ (colour, green);
        else if (x == 100)
            EXPECT_EQ (colour, red);
        else if (x % 25 == 0)
            EXPECT_TRUE (isQuarterLine (colour)) << colour.toDisplayString (true);
        else
            EXPECT_EQ (colour, black);
    }
}
