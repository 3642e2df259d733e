// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XScreenshot.h"

#include "gui/components/CPUMeter.h"

#include <atomic>
#include <limits>

namespace
{
    // One orange, lighter above and darker below. The expected picture and the row checks at the
    // end both use these.
    const juce::Colour topBar = juce::Colours::orange.brighter (0.1f);
    const juce::Colour bottomBar = juce::Colours::orange.darker (0.1f);
    const juce::Colour text (0xffd0d0d0);

    constexpr int width = 200, height = 40;

    using CPUMeterTest = testkit::SlateGuiTest;
}

//==============================================================================
TEST_F (CPUMeterTest, ShowsTheLoadAsABarAndItsWholePercentRepaintingOnItsOwn)
{
    struct Case
    {
        const char* name;
        bool hasSource;
        float load;
        // Not a whole number, because a bar may end inside a pixel.
        float barWidth;         // pixels of the 200
        const char* shownText;
    };

    // The bar follows the exact load, 37.8 x 200 / 100 = 75.6 pixels, while the text is cut toward
    // zero: 37, and -20 for -20.5. The bar is held between 0 and 200 pixels but the text is not,
    // so 130 reads 130%. Without a source the 50 must have no effect.
    const Case cases[] =
    {
        { "no source",                 false, 50.0f,  0.0f,   "0%" },
        { "idle",                      true,  0.0f,   0.0f,   "0%" },
        { "a fraction is cut off",     true,  37.8f,  75.6f,  "37%" },
        { "a quarter",                 true,  25.0f,  50.0f,  "25%" },
        { "full",                      true,  100.0f, 200.0f, "100%" },
        { "above 100: full bar",       true,  130.0f, 200.0f, "130%" },
        { "negative: no bar",          true,  -20.5f, 0.0f,   "-20%" },
        { "not a number: nothing",     true,  std::numeric_limits<float>::quiet_NaN(), 0.0f, "0%" },
    };

    // The audio thread's value; the meter keeps reading it after it changes.
    std::atomic<float> load { 0.0f };

    // Declared after the load, so the meter is destroyed before the value it points to. One meter
    // serves the whole table, so a case also tests the change from the one before.
    CPUMeter meter;
    EXPECT_TRUE (meter.isOpaque());
    testkit::ScopedWindow window (meter, { 1100, 640, width, height });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Nothing asks for a repaint: the meter's own timer brings the new value.
        meter.setValue (c.hasSource ? &load : nullptr);
        // Stored after the pointer is handed over: a copy taken in setValue would still hold the
        // previous load.
        load = c.load;

        // Black, the bar's two halves, the text centred over everything.
        const auto expected = drawn (width, height, [&] (juce::Graphics& g)
        {
            // Rectangles in floats keep the fraction: a bar of 75.6 covers columns 0 to 74 whole
            // and column 75 in part.
            g.setColour (topBar);
            g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, c.barWidth, height / 2.0f));
            g.setColour (bottomBar);
            g.fillRect (juce::Rectangle<float> (0.0f, height / 2.0f, c.barWidth, height / 2.0f));
            g.setColour (text);
            g.drawText (c.shownText, 0, 0, width, height, juce::Justification::centred, false);
        }, juce::Colours::black);

        auto matches = [&] (const juce::Image& shown)
        {
            // A capture that failed counts as no match, so the wait goes on.
            if (! shown.isValid())
                return false;

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (shown.getPixelAt (x, y) != expected.getPixelAt (x, y))
                        return false;

            return true;
        };

        juce::Image shown;
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&]
        {
            // Captured anew on each pass; the last picture stays for the checks below.
            shown = testsupport::captureScreenArea (meter.getScreenBounds());
            return matches (shown);
        }, 5000));

        // The bar itself, along the top and bottom rows where no text reaches.
        for (int x = 0; x < width; ++x)
        {
            // The column where the bar ends is left out, as it may be partly covered. For 75.6,
            // columns 0 to 74 must show the bar and 76 to 199 black.
            if (x < (int) c.barWidth)
            {
                EXPECT_EQ (shown.getPixelAt (x, 0), topBar) << x;
                EXPECT_EQ (shown.getPixelAt (x, height - 1), bottomBar) << x;
            }
            else if (x > (int) c.barWidth)
            {
                EXPECT_EQ (shown.getPixelAt (x, 0), juce::Colours::black) << x;
                EXPECT_EQ (shown.getPixelAt (x, height - 1), juce::Colours::black) << x;
            }
        }

        testsupport::keepScreenshot (shown, juce::String ("cpu_meter_") + c.name);
    }
}
