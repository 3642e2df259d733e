// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/shell/PumpedMainComponentTest.h"

#include "Source/AudioBlockRenderer.h"
#include "audio/audiograph/VOXE/VOXE.h"
#include "gui/components/OxMidiKeyboardComponent.h"
#include "tests/support/GeometryPrinting.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"

namespace
{
    /** The main component with its keyboard strip shown, as the views with a keyboard
        show it. */
    class OnScreenKeyboard : public shelltest::PumpedMainComponentTest
    {
    protected:
        void SetUp() override
        {
            PumpedMainComponentTest::SetUp();
            // A skip or fatal failure in the base leaves only the base's own SetUp, so it has to
            // be checked here before main is used.
            if (IsSkipped() || HasFatalFailure())
                return;

            main->addAndMakeVisible (main->getKeyboardComponent());
        }

        void TearDown() override
        {
            // TearDown also runs after a skipped SetUp, when main may be null. A test that put
            // main on the desktop gets it taken off again before the base cleans up.
            if (main != nullptr && main->isOnDesktop())
                main->removeFromDesktop();
            PumpedMainComponentTest::TearDown();
        }

        OxMidiKeyboardComponent& keyboard() const   { return main->getKeyboardComponent(); }
    };
}

TEST_F (OnScreenKeyboard, TheStripIsAsWideAsAllKeysCentredOrScrollsWhenNarrower)
{
    // The 128 MIDI notes have 75 white keys: ten octaves of 7, then 5 more up to note 127. At 16
    // pixels each that makes a strip of 1200, the width on which the cases below turn.
    ASSERT_EQ (keyboard().getKeyWidth(), 16.0f);
    EXPECT_EQ (main->getKeyboardHeight(), 100);
    EXPECT_EQ (keyboard().getOctaveForMiddleC(), 5);
    EXPECT_FALSE (keyboard().keyPressed (juce::KeyPress ('a', 0, 'a'))) << "the keyboard's own computer keys are gone";

    struct Case { int width; juce::Rectangle<int> bounds; bool scrolls; };
    // The strip sits at the bottom, at 500 - 100 = 400. At width 1300 the spare 100 pixels are
    // split, so x is 50. At 1200 it fits exactly; one pixel less and it fills the width and shows
    // both scroll buttons.
    for (const auto& c : { Case { 1000, { 0, 400, 1000, 100 }, true },
                           Case { 1300, { 50, 400, 1200, 100 }, false },
                           Case { 1200, { 0, 400, 1200, 100 }, false },
                           Case { 1199, { 0, 400, 1199, 100 }, true } })
    {
        main->setSize (c.width, 500);

        EXPECT_EQ (keyboard().getBounds(), c.bounds) << c.width;
        EXPECT_EQ (keyboard().canScrollButtonsShow(), c.scrolls) << c.width;
        EXPECT_EQ (keyboard().getScrollButton (false).isVisible(), c.scrolls) << c.width;
        EXPECT_EQ (keyboard().getScrollButton (true).isVisible(), c.scrolls) << c.width;
    }

    // Without the strip (the plugin-only view) nothing places it.
    main->removeChildComponent (&keyboard());
    main->setSize (700, 300);
    // Still the bounds of the last case, width 1199, since the resize to 700 by 300 passed it by.
    EXPECT_EQ (keyboard().getBounds(), juce::Rectangle<int> (0, 400, 1199, 100));
}

TEST_F (OnScreenKeyboard, AClickedKeyPlaysIntoMidiRowZero)
{
    main->setBounds (200, 200, 1300, 500);
    main->addToDesktop (0);
    main->setVisible (true);

    // Note 64 at mid-depth of its white key: below the black keys.
    const auto key = keyboard().getRectangleForKey (64);
    // The point is found in the keyboard's coordinates, but the mouse works on main, so it is
    // converted.
    const auto onKey = main->getLocalPoint (&keyboard(), key.getCentre().withY (85.0f).toInt());
    testsupport::PeerMouse mouse (*main);

    device->pump (512);
    mouse.down (onKey);
    device->pump (512);

    const auto& row0 = main->getBlockRenderer().getInputEventList (0);
    ASSERT_EQ (row0.getNumEvents(), 1u);
    EXPECT_TRUE (row0.getEvent (0).isNoteOn());
    EXPECT_EQ (row0.getEvent (0).pitch, 64);
    EXPECT_EQ (row0.getEvent (0).channel, 0);

    mouse.up (onKey);
    device->pump (512);
    // The list holds the latest block alone: after the release there is again one event, the
    // note-off, and not two.
    ASSERT_EQ (row0.getNumEvents(), 1u);
    EXPECT_FALSE (row0.getEvent (0).isNoteOn());
    EXPECT_EQ (row0.getEvent (0).pitch, 64);

    for (int row = 1; row < MainComponent::numMidiRows; ++row)
        EXPECT_EQ (main->getBlockRenderer().getInputEventList (row).getNumEvents(), 0u) << row;
}

TEST_F (OnScreenKeyboard, ComputerKeysPlayThroughTheCollectorUnlessAModifierIsHeld)
{
    device->pump (512);
    // Code 16 plays note 60 at full velocity. Code 28 is turned down and adds nothing, which is
    // why the block below holds a single event.
    EXPECT_TRUE (main->handleVirtualKey (16, true));
    EXPECT_FALSE (main->handleVirtualKey (28, true));
    device->pump (512);

    const auto& row0 = main->getBlockRenderer().getInputEventList (0);
    ASSERT_EQ (row0.getNumEvents(), 1u);
    EXPECT_EQ (row0.getEvent (0).pitch, 60);
    EXPECT_FLOAT_EQ (row0.getEvent (0).onVelocity, 1.0f);

    // The current modifiers are global to the process, so they are put back before anything else
    // reads them.
    const auto saved = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    // With shift held even the release of a key is turned down, so the next block is empty.
    EXPECT_FALSE (main->handleVirtualKey (16, false));
    juce::ModifierKeys::currentModifiers = saved;
    device->pump (512);
    EXPECT_EQ (row0.getNumEvents(), 0u);
}
