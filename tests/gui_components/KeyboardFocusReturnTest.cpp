// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

// Then the X11 declarations, before the framework's GUI header.
#include "tests/support/GuiTest.h"

#include "gui/components/KeyboardFocusReturn.h"
#include "tests/support/MessageLoop.h"

#include <memory>

namespace
{

struct Focusable : juce::Component
{
    Focusable()     { setWantsKeyboardFocus (true); }
};

/** A window with two focusable parts, and a dialog window beside it. */
class KeyboardFocusReturnTest : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();

        if (IsSkipped())
            return;

        window.setBounds (1000, 100, 300, 200);
        window.addAndMakeVisible (stale);
        window.addAndMakeVisible (recent);
        stale.setBounds (0, 0, 150, 200);
        recent.setBounds (150, 0, 150, 200);
        window.addToDesktop (0);
        window.setVisible (true);
        testsupport::runMessageLoopUntil ([this] { return window.isShowing(); }, 3000);

        // The window loses the focus while the stale part has it, so its peer remembers
        // that part; later the focus moves on to the recent part.
        stale.grabKeyboardFocus();
        ASSERT_TRUE (stale.hasKeyboardFocus (false));
        window.getPeer()->handleFocusLoss();
        recent.grabKeyboardFocus();
        ASSERT_TRUE (recent.hasKeyboardFocus (false));
    }

    void TearDown() override
    {
        dialog.reset();
        window.removeFromDesktop();
    }

    /** A dialog opens, takes the focus and closes; then the focus is given back. */
    void openAndCloseADialog (const KeyboardFocusReturn& focusReturn)
    {
        dialog = std::make_unique<Focusable>();
        dialog->setBounds (1000, 400, 100, 100);
        dialog->addToDesktop (0);
        dialog->setVisible (true);
        dialog->grabKeyboardFocus();
        ASSERT_TRUE (dialog->hasKeyboardFocus (false));
        dialog.reset();

        focusReturn.restore();
        ASSERT_TRUE (recent.hasKeyboardFocus (false));
    }

    Focusable window, stale, recent;
    std::unique_ptr<Focusable> dialog;
};

// The window's peer hears that its window has the input focus again after the focus was
// given back (on a loaded machine the server's notice comes late), and hands the focus
// to the part it remembers: that is the part that had it before the dialog, not one
// focused long before.
TEST_F (KeyboardFocusReturnTest, TheFocusStaysWhereItWasGivenBackWhenTheWindowHearsOfItLate)
{
    const KeyboardFocusReturn focusReturn (window);
    openAndCloseADialog (focusReturn);

    // What the window system's notice of the input focus calls.
    window.getPeer()->handleFocusGain();
    EXPECT_TRUE (recent.hasKeyboardFocus (false));
}

} // namespace
