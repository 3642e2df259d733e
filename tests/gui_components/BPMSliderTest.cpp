// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XTestInput.h"

#include "gui/components/BPMSlider.h"

#include <functional>

namespace
{
    using testsupport::XTestInput;

    // Both tests give the field these colours, and the second also paints its expected pictures
    // with them, so the pixel comparison holds just as long as the two uses agree.
    const juce::Colour fieldBackground (0xff202020);
    const juce::Colour fieldText (0xffd0d0d0);

    // The tests only ask whether the count is zero, so several changes merged into one
    // notification still pass.
    struct CountingListener : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override    { ++changes; }
        int changes = 0;
    };

    /** A tempo field 200 x 40 in a window of its own, set up as the main window sets up
        its own: tempos 30 to 300 in thousandths, the title row's colours, no text box. */
    struct FieldInWindow
    {
        // The range comes before the value, because a slider limits a new value to the range it
        // has at that moment. The value is set without notification, so the count is still 0 when
        // a gesture starts.
        explicit FieldInWindow (double tempo)
        {
            field.setColour (juce::Slider::textBoxTextColourId, fieldText);
            field.setColour (juce::Slider::backgroundColourId, fieldBackground);
            field.setRange (30.0, 300.0, 0.001);
            field.setValue (tempo, juce::dontSendNotification);
            field.setOpaque (true);
            field.addListener (&listener);
        }

        // The order matters: the field exists before the window puts it on the desktop, and the
        // window, destroyed first, takes it off again while it still exists.
        BPMSlider field { {}, juce::Justification::centred };
        testkit::ScopedWindow window { field, { 1100, 560, 200, 40 } };
        CountingListener listener;
        testsupport::PeerMouse mouse { field };
    };


    /** The popup menu on the screen, while it is open. */
    juce::Component* openMenu()
    {
        // An open popup menu is modal in the framework, so the current modal component is taken
        // for the menu; null means that none is open.
        return juce::Component::getCurrentlyModalComponent();
    }

    using BPMSliderTest = testkit::SlateGuiTest;
}

//==============================================================================
TEST_F (BPMSliderTest, DragsWheelsAndTheMenuSetTheTempoInWholeUnitsOnTheLeftAndThousandthsOnTheRight)
{
    if (! XTestInput::isAvailable())
        GTEST_SKIP() << "the popup menu follows the server's pointer: needs XTEST";

    enum Gesture { drag, wheel, menu, dismissedMenu };

    struct Case
    {
        const char* name;
        double start;
        Gesture gesture;
        // Position across the 200 pixel field: the cases expect whole units below 100 and
        // thousandths from 100 on.
        int x;
        int amount;         // drag: pixels upward; wheel: notches (negative: down); menu: the item's index
        double expected;
    };

    // The menu's items: 80, 90 ... 190 at 0 to 11, the separator at 12, "/2" and "*2".
    constexpr int tempo100 = 2, tempo190 = 11, halve = 13, twice = 14;

    // A drag counts one step per pixel: 125 + 10 x 1 = 135 on the left, 125 + 10 x 0.001 = 125.01
    // on the right. Positions 99 and 100 pin down the middle. The range cuts 200 + 150 to 300 and
    // 40 - 30 to 30, and for the menu 200 x 2 to 300 and 45 / 2 to 30.
    const Case cases[] =
    {
        { "10 pixels up on the left half",                 125.0,   drag,  50,  10,  135.0 },
        { "10 pixels up on the right half",                125.0,   drag,  150, 10,  125.01 },
        { "25 pixels down on the left half",               125.0,   drag,  99,  -25, 100.0 },
        { "just right of the middle is fine",              125.0,   drag,  100, -3,  124.997 },
        { "far up stops at the top of the range",          200.0,   drag,  10,  150, 300.0 },
        { "far down stops at the bottom of the range",     40.0,    drag,  10,  -30, 30.0 },
        { "a wheel notch down on the right half",          120.0,   wheel, 150, -1,  119.999 },
        { "a wheel notch up on the left half",             120.0,   wheel, 20,  1,   121.0 },
        { "two notches up on the right half",              120.0,   wheel, 180, 2,   120.002 },
        { "a notch up at the top of the range",            300.0,   wheel, 20,  1,   300.0 },
        { "a sideways wheel changes nothing",              120.0,   wheel, 20,  0,   120.0 },
        { "100 from the menu",                             125.0,   menu,  50,  tempo100, 100.0 },
        { "190 from the menu",                             125.0,   menu,  150, tempo190, 190.0 },
        { "halved",                                        125.0,   menu,  50,  halve, 62.5 },
        { "doubled",                                       125.0,   menu,  50,  twice, 250.0 },
        { "doubled beyond the range stops at its top",     200.0,   menu,  50,  twice, 300.0 },
        { "halved below the range stops at its bottom",    45.0,    menu,  50,  halve, 30.0 },
        { "a dismissed menu changes nothing",              125.0,   dismissedMenu, 50, 0, 125.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A fresh field for each case, so neither the value nor the listener's count carries over.
        FieldInWindow f (c.start);

        // A case that fails with its menu open closes it before the field goes.
        const juce::ScopeGuard closeMenus { [] { juce::PopupMenu::dismissAllActiveMenus(); } };
        const juce::Point<int> at (c.x, 20);

        switch (c.gesture)
        {
            case drag:
            {
                // One pixel at a time: each move counts from the one before.
                f.mouse.move (at);
                f.mouse.down (at);
                EXPECT_TRUE (juce::Desktop::getInstance().getMainMouseSource().isUnboundedMouseMovementEnabled())
                    << "the drag may go on past the screen's edge";

                // Screen y grows downward, so an upward drag steps by -1. An amount of 10 ends at
                // y 20 - 10 = 10, and -25 ends at 45, below the 40 pixel field.
                const int direction = c.amount > 0 ? -1 : 1;

                for (int i = 1; i <= std::abs (c.amount); ++i)
                    f.mouse.drag (at.translated (0, direction * i));

                // The release is at the place of the last drag event, so it adds no movement of
                // its own.
                f.mouse.up (at.translated (0, -c.amount));
                // The mode belongs to the desktop's main mouse source, not to the field, so one
                // left on would outlast this case.
                EXPECT_FALSE (juce::Desktop::getInstance().getMainMouseSource().isUnboundedMouseMovementEnabled());
                break;
            }

            case wheel:
            {
                f.mouse.move (at);

                // An amount of 0 stands for the sideways case: one event with a delta in x alone.
                // The loop below then does nothing.
                if (c.amount == 0)
                    f.mouse.wheel (at, 0.5f, 0.0f);

                // A notch is one event with a delta of 0.25 either way. Two of them on the right
                // half take 120 to 120.002, one step of 0.001 per event.
                for (int i = 0; i < std::abs (c.amount); ++i)
                    f.mouse.wheel (at, 0.0f, c.amount > 0 ? 0.25f : -0.25f);

                break;
            }

            case menu:
            case dismissedMenu:
            {
                // The framework's menus follow the server's pointer rather than the
                // events they are sent: this gesture is the user's, through XTEST.
                f.field.toFront (true);
                ASSERT_TRUE (testsupport::runMessageLoopUntil ([] { return juce::Process::isForegroundProcess(); }));
                ASSERT_TRUE (XTestInput::moveOnto (f.field, at));

                XTestInput::press (Button3);
                XTestInput::release (Button3);
                // The click comes back from the server as events, so the menu can open only while
                // the message loop runs.
                ASSERT_TRUE (XTestInput::runUntil (f.field, [] { return openMenu() != nullptr; }));

                auto* shown = openMenu();
                // Twelve tempos, the separator and the two factors make 15. The indices in the
                // table count children, the separator included.
                ASSERT_EQ (shown->getNumChildComponents(), 15);

                // A click on an item chooses it; one on the field, beside the menu, closes it.
                auto target = shown->getChildComponent (juce::jmax (0, c.amount))->getScreenBounds().getCentre();

                if (c.gesture == dismissedMenu)
                {
                    const auto field = f.field.getScreenBounds().reduced (2);
                    const auto menuArea = shown->getScreenBounds();
                    // The menu may open on either side of the pointer. If it begins right of the
                    // field's left edge, the top left corner is clear of it, otherwise the bottom
                    // right one is tried. The assertion stops the case if that corner is covered,
                    // as the click would then land on the menu.
                    target = menuArea.getX() > field.getX() ? field.getTopLeft() : field.getBottomRight();
                    ASSERT_FALSE (menuArea.contains (target)) << menuArea.toString();
                }

                XTestInput::moveTo (target);

                // The menu takes a release as a choice only a while after it opened.
                const auto settled = juce::Time::getMillisecondCounter() + 400;
                // The condition is just a clock, so its result is not checked. The loop has to
                // keep running meanwhile; a plain sleep would leave the menu's events and timers
                // unhandled.
                XTestInput::runUntil (f.field, [&] { return juce::Time::getMillisecondCounter() > settled; });

                XTestInput::press (Button1);
                // The button is held until the framework has seen it go down, so press and release
                // are not taken in together. A wait that gives up here is no failure yet: the
                // closing of the menu decides.
                XTestInput::runUntil (f.field, [] { return juce::ModifierKeys::currentModifiers.isLeftButtonDown(); }, 1000);
                XTestInput::release (Button1);
                ASSERT_TRUE (XTestInput::runUntil (f.field, [] { return openMenu() == nullptr; }));
                break;
            }
        }

        // The value changes at once; listeners hear of it later, from the message loop.
        if (c.gesture != menu)
        {
            // A chosen item is left out, because waiting for the menu to close has run the loop
            // and may have delivered the notice. A dismissed menu has run the loop too, but with
            // nothing to report.
            EXPECT_EQ (f.listener.changes, 0) << "notified synchronously";
        }

        // An expected change ends the wait as soon as it is reported. Where none is expected, the
        // loop runs its full 200 ms to give a wrong notice time to arrive.
        if (c.expected != c.start)
            testsupport::runMessageLoopUntil ([&] { return f.listener.changes > 0; });
        else
            testsupport::runMessageLoopUntil ([] { return false; }, 200);

        // The tolerance is far below the step of 0.001, so an error of a single step fails while
        // rounding in the sums passes.
        EXPECT_NEAR (f.field.getValue(), c.expected, 1.0e-9);
        // Notices must have come exactly when the value should differ from the start, so the notch
        // up at 300 must stay silent.
        EXPECT_EQ (f.listener.changes > 0, c.expected != c.start);
    }
}

TEST_F (BPMSliderTest, ShowsTheTempoWithThreeDecimalsInItsColoursAndFont)
{
    struct Case
    {
        double tempo;
        const char* text;
        juce::Justification justification;
    };

    const Case cases[] =
    {
        { 125.0,    "125.000", juce::Justification::centred },
        { 62.5,     "62.500",  juce::Justification::centred },
        { 119.999,  "119.999", juce::Justification::centredLeft },
        { 300.0,    "300.000", juce::Justification::centredRight },
    };

    // The fixture registers the archive's font under this name in its SetUp.
    const juce::Font font ("SV-Bold", 14.0f, juce::Font::plain);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);

        BPMSlider field ({}, c.justification);
        field.setColour (juce::Slider::textBoxTextColourId, fieldText);
        field.setColour (juce::Slider::backgroundColourId, fieldBackground);
        field.setRange (30.0, 300.0, 0.001);
        field.setValue (c.tempo, juce::dontSendNotification);
        field.setFont (font);
        field.setOpaque (true);
        testkit::ScopedWindow window (field, { 1100, 560, 120, 24 });

        // The size and background repeat those of the field, because whole pictures are compared.
        auto picture = [&] (const juce::String& text)
        {
            return drawn (120, 24, [&] (juce::Graphics& g)
            {
                g.setColour (fieldText);
                g.setFont (font);
                g.drawText (text, 0, 0, 120, 24, c.justification, false);
            }, fieldBackground);
        };

        const auto expected = picture (c.text);

        // A check of the test itself: where the number's default text differs from the one with
        // three decimals, the two pictures must differ as well, or a field showing the wrong text
        // would pass.
        if (juce::String (c.tempo) != c.text)
        {
            ASSERT_FALSE (testsupport::samePixels (expected, picture (juce::String (c.tempo)))) << "the test cannot tell the texts apart";
        }

        // Declared outside the wait, so the last capture can still be saved when no capture
        // matched.
        juce::Image shown;
        const bool matches = testsupport::runMessageLoopUntil ([&]
        {
            shown = testsupport::captureScreenArea (field.getScreenBounds());
            return testsupport::samePixels (shown, expected);
        }, 5000);

        EXPECT_TRUE (matches);
        testsupport::keepScreenshot (shown, juce::String ("tempo_field_") + c.text);
    }
}
