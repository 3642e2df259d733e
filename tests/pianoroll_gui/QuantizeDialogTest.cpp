/*
 * Checks that the quantize dialog works straight on three variables of its caller: the grid, the
 * amount and the to-nearest flag. The first test opens a dialog on several grids and reads the
 * controls, the second operates the controls and reads the variables back. There is no confirming
 * step between a control and its variable.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "audio/pianoroll/gui/QuantizeComponent.h"
#include "tests/support/MessageLoop.h"

namespace
{

class QuantizeDialog : public testsupport::GuiTest {};

TEST_F (QuantizeDialog, OpensOnTheToggleOfTheCurrentGridAndNoneForAnOtherGrid)
{
    struct Case { Timestamp grid; const char* on; };
    const Case cases[] = { { Timestamp (4, 1), "Bar" }, { Timestamp (1, 1), "Beat" }, { Timestamp (1, 4), "1/16th" },
                           { Timestamp (1, 8), "1/32th" }, { Timestamp (1, 16), "1/64th" }, { Timestamp (3, 16), "" } };

    for (const auto& c : cases)
    {
        // A copy for each case, because the dialog may write into the grid it is given, while
        // c.grid stays as the value to compare with.
        auto grid = c.grid;
        double amount = 0.37;
        bool toNearest = true;
        QuantizeComponent dialog (grid, amount, toNearest);

        for (auto* text : { "Bar", "Beat", "1/16th", "1/32th", "1/64th" })
            EXPECT_EQ (dialog.getGridToggle (text)->getToggleState(), juce::String (text) == c.on) << c.on << " " << text;

        // The amount is a fraction outside and a percentage on the slider: 0.37 shows as 37.
        EXPECT_EQ (dialog.getAmountSlider().getValue(), 37.0);
        EXPECT_TRUE (dialog.getToNearestToggle().getToggleState());
        EXPECT_EQ (dialog.getWidth(), 240);
        EXPECT_EQ (dialog.getHeight(), 150);
        EXPECT_EQ (grid, c.grid) << "opening writes nothing";
    }
}

TEST_F (QuantizeDialog, EachControlWritesItsSettingAtOnce)
{
    auto grid = Timestamp (1, 4);
    double amount = 1.0;
    bool toNearest = false;
    QuantizeComponent dialog (grid, amount, toNearest);

    // The radio group also tells of the toggle it switches off: the clicked one wins.
    for (auto [text, expectedGrid] : { std::pair { "1/32th", Timestamp (1, 8) }, std::pair { "Bar", Timestamp (4, 1) },
                                       std::pair { "1/64th", Timestamp (1, 16) }, std::pair { "Beat", Timestamp (1, 1) } })
    {
        const auto expected = expectedGrid;     // a lambda cannot capture a structured binding in C++17
        dialog.getGridToggle (text)->triggerClick();
        // triggerClick only posts the click, so grid cannot change until the message loop has run.
        testsupport::runMessageLoopUntil ([&] { return grid == expected; }, 2000);
        EXPECT_EQ (grid, expected) << text;
    }

    // The synchronous notification makes amount readable on the next line: 42 on the slider is
    // stored as 0.42.
    dialog.getAmountSlider().setValue (42.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (amount, 0.42);

    dialog.getToNearestToggle().triggerClick();
    testsupport::runMessageLoopUntil ([&] { return toNearest; }, 2000);
    EXPECT_TRUE (toNearest);
}

} // namespace
