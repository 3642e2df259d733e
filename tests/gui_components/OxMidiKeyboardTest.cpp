// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/GeometryPrinting.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XScreenshot.h"

#include "gui/components/OxMidiKeyboardComponent.h"

namespace
{
    using OxMidiKeyboardTest = testkit::SlateGuiTest;
    using Orientation = juce::KeyboardComponentBase::Orientation;
    using Keyboard = OxMidiKeyboardComponent;

    /** The keyboard in a window of its own, as the screen shows it. */
    struct KeyboardOnScreen
    {
        // The range is set before the window exists, so the keyboard is never on screen with its
        // default range.
        KeyboardOnScreen (int lowest, int highest, juce::Rectangle<int> screenBounds)
        {
            keyboard.setAvailableRange (lowest, highest);
            window = std::make_unique<testkit::ScopedWindow> (keyboard, screenBounds);
        }

        /** Waits until the screen shows what the check wants (the keyboard repaints
            pressed keys from its own timer), and returns the last picture seen. */
        juce::Image shownWhen (const std::function<bool (const juce::Image&)>& check)
        {
            // Declared outside the lambda so that the last capture outlives a timeout. The
            // caller's own checks then report what was really on the screen. Only the keyboard's
            // area is captured, so pixel positions in the image are positions in the keyboard.
            juce::Image shown;
            testsupport::runMessageLoopUntil ([&]
            {
                shown = testsupport::captureScreenArea (keyboard.getScreenBounds());
                return shown.isValid() && check (shown);
            }, 5000);
            return shown;
        }

        // The keyboard keeps a reference to the state and the window shows the keyboard, so the
        // order of these members matters: they are destroyed from the last to the first, the
        // window before the keyboard and the keyboard before the state.
        juce::MidiKeyboardState state;
        Keyboard keyboard { state, Keyboard::horizontalKeyboard };
        std::unique_ptr<testkit::ScopedWindow> window;
    };

    juce::Colour at (const juce::Image& image, int x, int y)     { return image.getPixelAt (x, y); }
}

//==============================================================================
TEST_F (OxMidiKeyboardTest, ScrollButtonsAreWiderAndReachPastTheEndsWhileTheKeysDoNotFit)
{
    // lowestKey is the key asked for, not always the one that ends up first. The button bounds are
    // in the keyboard's coordinates and are left empty where no buttons show.
    struct Case
    {
        const char* name;
        Orientation orientation;
        int width, height;
        int lowestKey;
        bool shown;
        juce::Rectangle<int> down, up;
        float blackKeyLength;
    };

    const auto horizontal = Keyboard::horizontalKeyboard;
    // A button is 22 pixels long in the 300 pixel keyboard: from -1 to 21, and from 279 to 301,
    // one pixel past each end. At 30 pixels it is half the length plus that one pixel, 16. The
    // vertical ones are 21 long and stay inside, and facing right swaps their ends. Black keys
    // take 0.7 of the depth, rounded: 45 gives 31.5, so 32.
    const Case cases[] =
    {
        { "too narrow",                   horizontal, 300, 100, 48, true,  { -1, 0, 22, 100 }, { 279, 0, 22, 100 }, 70.0f },
        { "at the range start, both show", horizontal, 300, 100, 0,  true,  { -1, 0, 22, 100 }, { 279, 0, 22, 100 }, 70.0f },
        { "half the length is the limit", horizontal, 30,  45,  48, true,  { -1, 0, 16, 45 },  { 15, 0, 16, 45 },   32.0f },
        { "facing left",                  Keyboard::verticalKeyboardFacingLeft,  100, 300, 48, true, { 0, 0, 100, 21 },   { 0, 279, 100, 21 }, 70.0f },
        { "facing right",                 Keyboard::verticalKeyboardFacingRight, 100, 300, 48, true, { 0, 279, 100, 21 }, { 0, 0, 100, 21 },   70.0f },
        { "every key fits",               horizontal, 1200, 100, 60, false, {}, {}, 70.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A new state and keyboard for each case, so no scroll position carries over from the one
        // before.
        juce::MidiKeyboardState state;
        Keyboard keyboard (state, c.orientation);
        keyboard.setSize (c.width, c.height);
        keyboard.setLowestVisibleKey (c.lowestKey);

        EXPECT_EQ (keyboard.getBlackNoteLength(), c.blackKeyLength);
        EXPECT_EQ (keyboard.getScrollButton (false).isVisible(), c.shown);
        EXPECT_EQ (keyboard.getScrollButton (true).isVisible(), c.shown);

        if (c.shown)
        {
            EXPECT_EQ (keyboard.getScrollButton (false).getBounds(), c.down);
            EXPECT_EQ (keyboard.getScrollButton (true).getBounds(), c.up);
        }
        else
        {
            // The range 0 to 127 has 75 white keys, at 16 pixels exactly 1200, so this case is the
            // narrowest width at which all fit. The key 60 asked for above gives way to the first
            // one.
            EXPECT_EQ (keyboard.getLowestVisibleKey(), 0) << "the whole range from its first key";
        }
    }
}

TEST_F (OxMidiKeyboardTest, WideningShowsTheWholeRangeAndNoScrollingHidesTheButtons)
{
    juce::MidiKeyboardState state;
    Keyboard keyboard (state, Keyboard::horizontalKeyboard);
    // 300 pixels hold fewer than 19 of the 75 white keys, so key 60 can be the first visible one.
    keyboard.setSize (300, 100);
    keyboard.setLowestVisibleKey (60);
    ASSERT_EQ (keyboard.getLowestVisibleKey(), 60);

    keyboard.setSize (1200, 100);
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 0);
    EXPECT_FALSE (keyboard.getScrollButton (true).isVisible());

    // Narrow and scrolled again, so that what follows comes from switching the buttons off and not
    // from the width.
    keyboard.setSize (300, 100);
    keyboard.setLowestVisibleKey (60);
    keyboard.setScrollButtonsVisible (false);
    EXPECT_FALSE (keyboard.canScrollButtonsShow());
    EXPECT_FALSE (keyboard.getScrollButton (false).isVisible());
    EXPECT_FALSE (keyboard.getScrollButton (true).isVisible());
    EXPECT_EQ (keyboard.getLowestVisibleKey(), 0);

    // The width is still 300, so allowing the buttons is enough to bring them back without a
    // resize.
    keyboard.setScrollButtonsVisible (true);
    EXPECT_TRUE (keyboard.getScrollButton (false).isVisible());
    EXPECT_TRUE (keyboard.getScrollButton (true).isVisible());
}

TEST_F (OxMidiKeyboardTest, APressedWhiteKeyTakesTheKeyDownColourABlackOneStaysAsItIs)
{
    // One octave, C to B, 16 pixels a white key and black keys 70 of the 100 long: room
    // after the last key for the blank one.
    KeyboardOnScreen screen (60, 71, { 1100, 600, 150, 100 });
    auto& keyboard = screen.keyboard;
    const auto keyDown = keyboard.findColour (juce::MidiKeyboardComponent::keyDownOverlayColourId);

    // The notes go into the state, not through the mouse; the keyboard picks them up from there.
    screen.state.noteOn (1, 64, 1.0f);     // E, x 32 .. 47
    screen.state.noteOn (1, 61, 1.0f);     // C sharp, x 9 .. 19

    // Row 85 lies below the black keys, which end at row 69, and column 40 is well inside the E,
    // so this pixel can only have the colour of that key's face.
    const auto shown = screen.shownWhen ([&] (const juce::Image& image) { return at (image, 40, 85) == keyDown; });
    testsupport::keepScreenshot (shown, "on_screen_keyboard_pressed");
    ASSERT_TRUE (shown.isValid());

    EXPECT_EQ (at (shown, 40, 85), keyDown) << "the pressed E";
    EXPECT_EQ (at (shown, 24, 85), Keyboard::whiteKeyFace) << "D, not pressed";

    // The edges of a white key: one pixel left, right and below, pressed or not.
    EXPECT_EQ (at (shown, 32, 85), Keyboard::whiteKeyEdge);
    EXPECT_EQ (at (shown, 47, 85), Keyboard::whiteKeyEdge);
    EXPECT_EQ (at (shown, 40, 99), Keyboard::whiteKeyEdge);

    // The pressed C sharp as the D sharp (x 28 .. 38) beside it: face, outline, rim.
    for (const auto x : { 14, 33 })
    {
        // Going down a black key: the face, then the outline in the last row but one, and the rim
        // in its last row, 69.
        EXPECT_EQ (at (shown, x, 30), Keyboard::blackKeyFace) << x;
        EXPECT_EQ (at (shown, x, 68), Keyboard::blackKeyOutline) << x;
        EXPECT_EQ (at (shown, x, 69), Keyboard::blackKeyRim) << x;
    }
    EXPECT_EQ (at (shown, 14, 70), Keyboard::whiteKeyFace) << "C below its black key";

    // After the B (x 96 .. 111), one more, blank, white key.
    EXPECT_EQ (at (shown, 112, 85), Keyboard::whiteKeyEdge);
    EXPECT_EQ (at (shown, 120, 85), Keyboard::whiteKeyFace);
    // Row 20 is where a black key would be: the blank key has none over it.
    EXPECT_EQ (at (shown, 120, 20), Keyboard::whiteKeyFace);
    EXPECT_EQ (at (shown, 127, 85), Keyboard::whiteKeyEdge);
    EXPECT_EQ (at (shown, 120, 99), Keyboard::whiteKeyEdge);
    EXPECT_NE (at (shown, 140, 50), Keyboard::whiteKeyFace) << "and no further";
}

TEST_F (OxMidiKeyboardTest, ScrollButtonsAreFlatWithFramedSidesAndAnArrow)
{
    KeyboardOnScreen screen (0, 127, { 1100, 600, 300, 100 });

    // Column 290 is the up button's local column 11, between its frame and clear of the arrow
    // rows, so the wait ends once that button is painted.
    const auto shown = screen.shownWhen ([&] (const juce::Image& image)
                                         { return at (image, 290, 20) == Keyboard::buttonBackground; });
    testsupport::keepScreenshot (shown, "on_screen_keyboard_scroll_buttons");
    ASSERT_TRUE (shown.isValid());

    // The down button starts one pixel outside: its second column is the keyboard's first.
    struct Button { int left; };
    // Both buttons are checked at the same local columns, 0 to 21. Column 21 of the up button
    // would be 300, outside the picture, so the checks stop at 20, its last visible one.
    for (const auto button : { Button { -1 }, Button { 279 } })
    {
        SCOPED_TRACE (button.left);
        const auto x = [&] (int local) { return button.left + local; };

        // The down button's column 0 is at -1, where the picture has no pixel to read.
        if (button.left >= 0)
        {
            EXPECT_EQ (at (shown, x (0), 50), Keyboard::buttonSideLines);
        }
        EXPECT_EQ (at (shown, x (1), 50), Keyboard::buttonSideLines);
        EXPECT_EQ (at (shown, x (2), 50), Keyboard::buttonInnerFrame);
        EXPECT_EQ (at (shown, x (8), 0), Keyboard::buttonInnerFrame);
        EXPECT_EQ (at (shown, x (11), 20), Keyboard::buttonBackground);
        EXPECT_EQ (at (shown, x (19), 50), Keyboard::buttonInnerFrame);
        EXPECT_EQ (at (shown, x (20), 50), Keyboard::buttonSideLines);

        // Only pixels of the exact arrow colour count, in a box of 10 by 11 around the middle. The
        // blended ones along its slopes do not, so the check asks for a good number of them and
        // not for a fixed shape.
        int arrowPixels = 0;
        for (int y = 45; y < 56; ++y)
            for (int local = 6; local < 16; ++local)
                arrowPixels += at (shown, x (local), y) == Keyboard::buttonArrow ? 1 : 0;
        EXPECT_GT (arrowPixels, 10);
    }
}
