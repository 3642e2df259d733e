// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/support/GuiTest.h"

#include "gui/components/ScrollBarThumbGeometry.h"


#include <optional>

namespace
{
    /** A look-and-feel with the scroll bar sizes a case asks for, which remembers
        what the framework's scroll bar hands drawScrollbar. */
    class RecordingLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        // Pixels relative to the bar. thumbStart runs along the bar's length from its own edge,
        // not from the track's start, so it includes a button before the track.
        struct Drawn
        {
            int x, y, width, height, thumbStart, thumbSize;
        };

        RecordingLookAndFeel (bool showButtons, int buttons, int minimumThumb)
            : buttonsVisible (showButtons), buttonSize (buttons), minimumThumbSize (minimumThumb) {}

        bool areScrollbarButtonsVisible() override                  { return buttonsVisible; }
        int getScrollbarButtonSize (juce::ScrollBar&) override      { return buttonSize; }
        int getMinimumScrollbarThumbSize (juce::ScrollBar&) override { return minimumThumbSize; }

        // Only stores the numbers and paints nothing, so the image in expectGeometryAsDrawn stays
        // blank.
        void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool,
                            int thumbStart, int thumbSize, bool, bool) override
        {
            drawn = Drawn { x, y, width, height, thumbStart, thumbSize };
        }

        // Empty until the first drawScrollbar call. Each case makes a new look-and-feel, so an
        // empty value after painting means that case had no track.
        std::optional<Drawn> drawn;

    private:
        const bool buttonsVisible;
        const int buttonSize, minimumThumbSize;
    };

    // An aggregate filled by position, so the field order must match the rows of the table and the
    // random layouts.
    struct Case
    {
        const char* name;
        bool vertical;
        // length runs in the scrolling direction and thickness across it, whichever way the bar is
        // turned.
        int length, thickness;
        bool buttonsVisible;
        int buttonSize, minimumThumbSize;
        juce::Range<double> limits, range;
    };

    /** Lays a framework scroll bar out as the case says, paints it, and checks the
        recomputed geometry against what drawScrollbar received (nothing is drawn on a
        bar without a track). */
    void expectGeometryAsDrawn (const Case& c)
    {
        SCOPED_TRACE (c.name);

        RecordingLookAndFeel lookAndFeel (c.buttonsVisible, c.buttonSize, c.minimumThumbSize);
        juce::ScrollBar bar (c.vertical);
        // An auto-hiding bar hides itself when the range covers the limits, as in "the whole range
        // in view".
        bar.setAutoHide (false);
        bar.setLookAndFeel (&lookAndFeel);
        bar.setSize (c.vertical ? c.thickness : c.length, c.vertical ? c.length : c.thickness);
        // Limits go first because setCurrentRange clips to those in force: a range of 250 to 400
        // would be cut to fit the new bar's initial limits.
        bar.setRangeLimits (c.limits, juce::dontSendNotification);
        bar.setCurrentRange (c.range, juce::dontSendNotification);

        juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
        juce::Graphics g (image);
        // Calls the bar's paint at once, with no window or message loop, so drawn is settled
        // before the comparison.
        bar.paintEntireComponent (g, false);

        const auto geometry = ScrollBarThumbGeometry::of (bar);

        if (! lookAndFeel.drawn.has_value())
        {
            EXPECT_EQ (geometry.trackSize, 0);
            EXPECT_EQ (geometry.thumbSize, 0);
        }
        else
        {
            const auto& drawn = *lookAndFeel.drawn;
            EXPECT_EQ (geometry.trackStart, c.vertical ? drawn.y : drawn.x);
            EXPECT_EQ (geometry.trackSize, c.vertical ? drawn.height : drawn.width);
            EXPECT_EQ (geometry.thumbStart, drawn.thumbStart);
            EXPECT_EQ (geometry.thumbSize, drawn.thumbSize);
        }

        // The bar does not own the look-and-feel, so it lets go before both locals are destroyed.
        bar.setLookAndFeel (nullptr);
    }

    using ScrollBarThumbGeometryTest = testsupport::GuiTest;
}

TEST_F (ScrollBarThumbGeometryTest, MatchesWhatTheFrameworkDrawsInTheCasesThatShapeIt)
{
    // Rows sit on the edges of the layout rules. With a minimum thumb of 36 a track needs 32 + 36
    // = 68 pixels, so 67 gives none and 68 does. Buttons of 60 on a 100 pixel bar are cut to 50
    // each, which leaves no track. At the far end the track is 500 - 2 * 20 = 460 long, the thumb
    // 480 / 3000 of it, rounded to 74, and it starts at 406 to end at 480, where the button
    // begins.
    const Case cases[] =
    {
        { "one pixel per unit, no buttons",           false, 300, 20, false, 0,  40, { 0, 300 },  { 40, 100 } },
        { "buttons at both ends",                     true,  200, 18, true,  18, 36, { 0, 1000 }, { 250, 400 } },
        { "buttons limited to half the length",       false, 100, 20, true,  60, 10, { 0, 10 },   { 2, 5 } },
        { "shorter than 32 + the minimum thumb",      true,  67, 20, false, 0,  36, { 0, 10 },   { 2, 5 } },
        { "just long enough for a track",             true,  68, 20, false, 0,  36, { 0, 10 },   { 2, 5 } },
        { "a small range gets the minimum thumb",     false, 400, 16, true,  16, 30, { 0, 1e6 },  { 5e5, 5e5 + 1 } },
        { "a track no longer than the minimum thumb", false, 100, 20, true,  20, 60, { 0, 10 },   { 2, 5 } },
        { "the whole range in view",                  true,  300, 20, true,  20, 40, { -50, 50 }, { -50, 50 } },
        { "empty range limits",                       false, 300, 20, false, 0,  40, { 5, 5 },    { 5, 5 } },
        { "fractions that round",                     false, 213, 17, true,  17, 34, { 0, 7 },    { 2.5, 4.0 } },
        { "at the far end",                           false, 500, 20, true,  20, 40, { 0, 3000 }, { 2520, 3000 } },
    };

    for (const auto& c : cases)
        expectGeometryAsDrawn (c);
}

TEST_F (ScrollBarThumbGeometryTest, MatchesWhatTheFrameworkDrawsOverManyLayouts)
{
    // The fixed seed gives the same 400 layouts on each run, so a failing index can be run again.
    juce::Random random (20240611);

    for (int i = 0; i < 400; ++i)
    {
        const double limitStart = random.nextInt ({ -500, 500 });
        // About one layout in six has empty limits, which also makes the range empty.
        const double limitLength = random.nextInt (6) == 0 ? 0.0 : random.nextDouble() * 5000.0;
        const double rangeStart = limitStart + random.nextDouble() * limitLength;
        // Keeps the range inside the limits: with limits 100 to 1100 and a start of 350, the
        // length stays below 750.
        const double rangeLength = random.nextDouble() * (limitStart + limitLength - rangeStart);

        // The upper ends are excluded, so lengths are 1 to 699 and thicknesses 1 to 39; at least
        // one pixel each way keeps the image valid.
        const Case c { "random layout", random.nextBool(), random.nextInt ({ 1, 700 }), random.nextInt ({ 1, 40 }),
                       random.nextBool(), random.nextInt (80), random.nextInt (80),
                       { limitStart, limitStart + limitLength }, { rangeStart, rangeStart + rangeLength } };

        // These layouts share one name, so the index tells them apart in a failure.
        SCOPED_TRACE (i);
        expectGeometryAsDrawn (c);
    }
}
