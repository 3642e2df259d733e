// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/XCursorProbe.h"
#include "tests/support/XTestInput.h"

#include "gui/components/ResizableScrollBar.h"


#include <functional>
#include <memory>
#include <vector>

namespace
{
    using Index = OxMouseCursors::MouseCursorIndex;

    /** Every notification of a bar's own listeners, with the start it carried and the
        range the bar displayed at that moment. */
    struct RecordingListener : juce::ScrollBar::Listener
    {
        // One start is kept for each call, and one range as well when the bar is a
        // ResizableScrollBar, so the two lists run in step.
        void scrollBarMoved (juce::ScrollBar* bar, double newStart) override
        {
            starts.push_back (newStart);

            // The cast is needed for more than the type: called through juce::ScrollBar,
            // getCurrentRange would give the framework's target instead of the range on display.
            if (auto* resizable = dynamic_cast<ResizableScrollBar*> (bar))
                ranges.push_back (resizable->getCurrentRange());
        }

        std::vector<double> starts;
        std::vector<juce::Range<double>> ranges;
    };

    /** The framework scroll bar's own range: the target the bar moves toward. */
    juce::Range<double> frameworkRange (ResizableScrollBar& bar)
    {
        // The bar has a getCurrentRange of its own that hides the framework's. The method is not
        // virtual, so the static type chooses between them.
        return static_cast<juce::ScrollBar&> (bar).getCurrentRange();
    }

    /** A bar in a window of its own, 300 pixels long and 20 thick, whose range limits
        are (0, 300): with the framework's default look-and-feel (no buttons) one unit
        is one pixel, and the range (40, 100) puts the thumb on pixels 40 to 100. */
    struct BarInWindow
    {
        BarInWindow (bool vertical, bool resizable, bool smooth)
            : bar (vertical, true, resizable, smooth),
              window (bar, vertical ? juce::Rectangle<int> (1100, 600, 20, 300) : juce::Rectangle<int> (1100, 600, 300, 20))
        {
            bar.setRangeLimits (0.0, 300.0, juce::dontSendNotification);
            // A start and a size, not a start and an end: 40 and 60 make the range (40, 100).
            bar.setCurrentRange (40.0, 60.0, false);
            bar.handleUpdateNowIfNeeded();   // the framework's notice of that range, before anyone listens
            bar.addListener (&listener);
        }

        // A point on the bar's centre line, 10 being half its thickness, so that one table of
        // positions serves both orientations.
        juce::Point<int> along (int position) const
        {
            return bar.isVertical() ? juce::Point<int> (10, position) : juce::Point<int> (position, 10);
        }

        // The bar comes first because the window and the mouse are both built on it.
        ResizableScrollBar bar;
        testkit::ScopedWindow window;
        RecordingListener listener;
        testsupport::PeerMouse mouse { bar };
    };

    using ResizableScrollBarTest = testkit::BuiltBundleGuiTest;
}

//==============================================================================
TEST_F (ResizableScrollBarTest, TheHitTestFindsTheThumbsEdgesItsBodyAndTheTrack)
{
    // The expected state and cursor for a pointer that rests at the position, with no button
    // pressed.
    struct Case
    {
        bool vertical, resizable;
        int position;
        ResizableScrollBar::DragState expectedState;
        Index expectedCursor;
    };

    // Each edge zone reaches seven pixels into the thumb: 40 + 7 = 47 is the last pixel of the
    // start edge and 100 - 7 = 93 the first of the end edge. Both ends of the thumb, 40 and 100,
    // count as track. A fixed bar has no edge zones, so 45 and 95 belong to its body.
    const Case cases[] =
    {
        { false, true,  45,  ResizableScrollBar::startEdgeState, OxMouseCursors::leftResize },
        { false, true,  47,  ResizableScrollBar::startEdgeState, OxMouseCursors::leftResize },
        { false, true,  48,  ResizableScrollBar::thumbState,     OxMouseCursors::handPoint },
        { false, true,  70,  ResizableScrollBar::thumbState,     OxMouseCursors::handPoint },
        { false, true,  92,  ResizableScrollBar::thumbState,     OxMouseCursors::handPoint },
        { false, true,  93,  ResizableScrollBar::endEdgeState,   OxMouseCursors::rightResize },
        { false, true,  95,  ResizableScrollBar::endEdgeState,   OxMouseCursors::rightResize },
        { false, true,  40,  ResizableScrollBar::elsewhereState, OxMouseCursors::normal },   // the thumb's first pixel
        { false, true,  100, ResizableScrollBar::elsewhereState, OxMouseCursors::normal },
        { false, true,  200, ResizableScrollBar::elsewhereState, OxMouseCursors::normal },
        { false, false, 45,  ResizableScrollBar::thumbState,     OxMouseCursors::handPoint },
        { false, false, 95,  ResizableScrollBar::thumbState,     OxMouseCursors::handPoint },
        { true,  true,  45,  ResizableScrollBar::startEdgeState, OxMouseCursors::upDownResize },
        { true,  true,  95,  ResizableScrollBar::endEdgeState,   OxMouseCursors::upDownResizeEnd },
        { true,  true,  70,  ResizableScrollBar::thumbState,     OxMouseCursors::handPoint },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.vertical ? "vertical" : "horizontal") + (c.resizable ? " resizable at " : " fixed at ")
                      + juce::String (c.position));

        BarInWindow b (c.vertical, c.resizable, false);
        // The pointer comes in over the track first, so the state has to change on the way to the
        // position for a case on the thumb.
        b.mouse.move (b.along (150));
        b.mouse.move (b.along (c.position));

        EXPECT_EQ (b.bar.getDragState(), c.expectedState);
        EXPECT_EQ (b.bar.getMouseCursor(), oxGetCursor (c.expectedCursor));
    }
}

TEST_F (ResizableScrollBarTest, EdgeDragsResizeTheRangeWithinTheirBounds)
{
    // A drag moves its edge by the distance from the press, and is then limited. From 45 to 25 is
    // -20, so the start goes from 40 to 20. From 45 to 200 would put it at 195, but it stops at
    // 100 - 10 = 90. The size 1e11 is far more than the limits allow, so there the maximum plays
    // no part.
    struct Case
    {
        const char* name;
        int pressAt, dragTo;
        double maximumSize;
        juce::Range<double> expected;
    };

    // The range is (40, 100) and the minimum size 10; one pixel is one unit.
    const Case cases[] =
    {
        { "start edge left",                       45, 25,  1e11, { 20, 100 } },
        { "start edge right",                      45, 65,  1e11, { 60, 100 } },
        { "start edge stops at end - minimum",     45, 200, 1e11, { 90, 100 } },
        { "start edge stops at the range limit",   45, -80, 1e11, { 0, 100 } },
        { "start edge stops at end - maximum",     45, 0,   70,   { 30, 100 } },
        { "end edge right",                        95, 125, 1e11, { 40, 130 } },
        { "end edge stops at the range limit",     95, 600, 1e11, { 40, 300 } },
        { "end edge stops at start + maximum",     95, 200, 100,  { 40, 140 } },
        { "end edge stops at start + minimum",     95, 0,   1e11, { 40, 50 } },
        { "the body drags the thumb",              70, 100, 1e11, { 70, 130 } },
        { "the track does nothing",                200, 150, 1e11, { 40, 100 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        BarInWindow b (false, true, false);
        // Setting these does not itself change the range: its size of 60 lies between the minimum
        // and even the smallest maximum used, 70.
        b.bar.setMinRangeSize (10.0);
        b.bar.setMaxRangeSize (c.maximumSize);

        // The move comes before the press because the hit test on a move sets the drag state.
        b.mouse.move (b.along (c.pressAt));
        b.mouse.down (b.along (c.pressAt));
        // A stop halfway, since the result may depend only on where the drag ends. From 45 to 200
        // the first step, to 122, already runs into the minimum size, and the second must neither
        // undo that nor add to it.
        b.mouse.drag (b.along ((c.pressAt + c.dragTo) / 2));
        b.mouse.drag (b.along (c.dragTo));
        b.mouse.up (b.along (c.dragTo));

        // A thumb drag reaches the bar through the framework's asynchronous notification.
        b.bar.handleUpdateNowIfNeeded();

        // One pixel is one unit and the values are whole numbers, so the ranges can be compared
        // exactly. The framework's range has to agree, or the bar would later move toward a stale
        // target.
        EXPECT_EQ (b.bar.getCurrentRange(), c.expected);
        EXPECT_EQ (frameworkRange (b.bar), c.expected);

        if (c.expected != juce::Range<double> (40, 100))
        {
            ASSERT_FALSE (b.listener.ranges.empty());
            EXPECT_EQ (b.listener.ranges.back(), c.expected);
        }
        else
        {
            // No change means no notice at all, not a notice with the old start.
            EXPECT_TRUE (b.listener.starts.empty());
        }
    }
}

TEST_F (ResizableScrollBarTest, AnEdgeDragOnABarThatLostItsTrackChangesNothing)
{
    BarInWindow b (false, true, false);

    b.mouse.move (b.along (45));
    b.mouse.down (b.along (45));
    // Without the edge state the drags below would not be resizes, and the test would pass without
    // testing anything.
    ASSERT_EQ (b.bar.getDragState(), ResizableScrollBar::startEdgeState);

    // Shrunk under the held mouse to a bar too short for a track: no scale for the drag.
    b.bar.setSize (50, 20);
    // On the bar's former scale these two would have moved the start to 25 and then to 5.
    b.mouse.drag (b.along (30));
    b.mouse.drag (b.along (10));
    b.mouse.up (b.along (10));

    EXPECT_EQ (b.bar.getCurrentRange(), juce::Range<double> (40, 100));
    // The listeners stay silent too: a drag without effect is not reported as a move.
    EXPECT_TRUE (b.listener.starts.empty());
}

TEST_F (ResizableScrollBarTest, ALowerMaximumSizeShrinksTheRangeFromItsStart)
{
    BarInWindow b (false, true, true);
    // The range is (20, 50) now, 30 long. The first maximum below is above that and the second
    // below it.
    b.bar.setCurrentRange (20.0, 30.0, false);

    b.bar.setMaxRangeSize (100.0);
    EXPECT_TRUE (b.listener.starts.empty());

    b.bar.setMaxRangeSize (10.0);
    // The end moves and the start stays. The bar is smooth, yet both ranges are at their new value
    // at once, without a tick.
    EXPECT_EQ (b.bar.getCurrentRange(), juce::Range<double> (20, 30));
    EXPECT_EQ (frameworkRange (b.bar), juce::Range<double> (20, 30));
    // Listeners are told although the start they receive, 20, is the one they knew: a change of
    // size alone counts.
    EXPECT_EQ (b.listener.starts, std::vector<double> { 20.0 });
}

//==============================================================================
TEST_F (ResizableScrollBarTest, ASmoothBarGlidesATenthOfTheWayPerTickAndSnaps)
{
    // The third argument makes the bar resizable and the fourth smooth. The bar has no window, and
    // no message loop runs in this test, so the only ticks are the direct calls to timerCallback.
    ResizableScrollBar bar (false, true, true, true);
    RecordingListener listener;
    bar.setBounds (0, 0, 300, 20);
    bar.setRangeLimits (0.0, 1000.0, juce::dontSendNotification);
    bar.setCurrentRange (0.0, 50.0, false);
    bar.addListener (&listener);

    // The framework's range jumps, as the wheel, the buttons or a thumb drag move it.
    static_cast<juce::ScrollBar&> (bar).setCurrentRangeStart (100.0);
    // The framework announces its new range asynchronously. Delivering that here lets the bar
    // learn its target before the first tick.
    bar.handleUpdateNowIfNeeded();

    EXPECT_EQ (bar.getCurrentRange(), juce::Range<double> (0, 50));   // nothing moves before a tick
    EXPECT_TRUE (listener.starts.empty());

    // Each tick covers a tenth of what is left to 100: 0 + 10 = 10, 10 + 9 = 19, 19 + 8.1 = 27.1,
    // 27.1 + 7.29 = 34.39.
    const double expectedStarts[] = { 10.0, 19.0, 27.1, 34.39 };

    for (double expected : expectedStarts)
    {
        bar.timerCallback();
        EXPECT_NEAR (bar.getCurrentRangeStart(), expected, 1e-9);
        EXPECT_NEAR (bar.getCurrentRangeSize(), 50.0, 1e-9);
    }

    // Then it creeps on, never resting within 0.005 (size 50 x 0.0001) short of the
    // target: the step that would bring it there snaps onto it exactly.
    int ticks = 4;
    double lastDistanceLeft = 0.0;

    // What is left is 100 x 0.9 to the power of the ticks, which first falls below 0.005 at tick
    // 94. The limit of 1000 only keeps a glide that never arrives from hanging the test.
    while (bar.getCurrentRange() != juce::Range<double> (100, 150) && ticks < 1000)
    {
        bar.timerCallback();
        ++ticks;

        const double left = 100.0 - bar.getCurrentRangeStart();
        EXPECT_TRUE (left == 0.0 || left >= 0.005) << left;

        if (left > 0.0)
            lastDistanceLeft = left;
    }

    EXPECT_EQ (bar.getCurrentRange(), juce::Range<double> (100, 150));
    // The snap must not come early either: one more ordinary step from the last resting place
    // would have ended within 0.005 of the target.
    EXPECT_LT (lastDistanceLeft * 0.9, 0.005);
    // Every tick of the glide, the snapping one included, told the listener exactly once.
    EXPECT_EQ ((int) listener.starts.size(), ticks);

    // At rest a tick tells nobody.
    bar.timerCallback();
    EXPECT_EQ ((int) listener.starts.size(), ticks);
}

TEST_F (ResizableScrollBarTest, UnsmoothStopsAGlideWhereItIs)
{
    ResizableScrollBar bar (false, true, true, true);
    RecordingListener listener;
    bar.setBounds (0, 0, 300, 20);
    bar.setRangeLimits (0.0, 1000.0, juce::dontSendNotification);
    bar.setCurrentRange (0.0, 50.0, false);
    bar.addListener (&listener);

    // At rest there is nothing to stop.
    bar.unsmooth (true);
    EXPECT_TRUE (listener.starts.empty());

    // A glide toward 100 begins and its first tick brings the start to 10.
    static_cast<juce::ScrollBar&> (bar).setCurrentRangeStart (100.0);
    bar.handleUpdateNowIfNeeded();
    bar.timerCallback();
    bar.unsmooth (true);

    // The first 10 is from the tick and the second from the stop, which tells the listeners where
    // the bar came to rest.
    EXPECT_EQ (listener.starts, (std::vector<double> { 10.0, 10.0 }));

    // The bar stays at 10 on a further tick, so stopping also gave up the old target of 100.
    bar.timerCallback();
    EXPECT_EQ (bar.getCurrentRange(), juce::Range<double> (10, 60));
    EXPECT_EQ (listener.starts.size(), 2u);
}

TEST_F (ResizableScrollBarTest, LinearModeMovesBySpeedThenJumpsTheRest)
{
    // One glide of the range's start, with every start the listener should hear on the way; the
    // size stays 20.
    struct Case
    {
        double from, to;
        std::vector<double> expectedStarts;
    };

    // At speed 1 the first case goes 0, 1, 2 and then has only 0.5 left, less than a step, so it
    // jumps to 2.5. The second shows the same going down, and the third has less than one step to
    // go from the beginning.
    const Case cases[] =
    {
        { 0.0, 2.5, { 1.0, 2.0, 2.5 } },
        { 10.0, 7.0, { 9.0, 8.0, 7.0 } },
        { 5.0, 5.5, { 5.5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.to);

        ResizableScrollBar bar (true, true, true, true);
        RecordingListener listener;
        bar.setBounds (0, 0, 20, 300);
        bar.setRangeLimits (0.0, 100.0, juce::dontSendNotification);
        bar.setScrollMode (ResizableScrollBar::linearScrollMode);
        bar.setLinearScrollModeSpeed (1.0);
        bar.setCurrentRange (c.from, 20.0, false);
        bar.addListener (&listener);

        static_cast<juce::ScrollBar&> (bar).setCurrentRangeStart (c.to);
        bar.handleUpdateNowIfNeeded();

        // The longest case needs three ticks. The others must add nothing to the list, since a bar
        // at its target stays quiet.
        for (int tick = 0; tick < 6; ++tick)
            bar.timerCallback();

        // Exact comparison works here: steps of 1 and 0.5 have no rounding error in a double.
        EXPECT_EQ (listener.starts, c.expectedStarts);
        EXPECT_EQ (bar.getCurrentRange(), juce::Range<double> (c.to, c.to + 20.0));
    }
}

TEST_F (ResizableScrollBarTest, SettingTheRangeJumpsAndOnlyAChangeNotifies)
{
    ResizableScrollBar bar (false, true, true, true);
    RecordingListener listener;
    bar.setBounds (0, 0, 300, 20);
    bar.setRangeLimits (0.0, 1000.0, juce::dontSendNotification);
    bar.addListener (&listener);

    // A smooth bar jumps too: the range is displayed at once.
    bar.setCurrentRange (200.0, 100.0, true);
    EXPECT_EQ (bar.getCurrentRange(), juce::Range<double> (200, 300));
    EXPECT_EQ (frameworkRange (bar), juce::Range<double> (200, 300));
    EXPECT_EQ (listener.starts, std::vector<double> { 200.0 });

    // The same range again through both overloads, the one with start and size and the one with a
    // Range. The latter returns whether anything changed.
    bar.setCurrentRange (200.0, 100.0, true);
    EXPECT_FALSE (bar.setCurrentRange (juce::Range<double> (200, 300), true));
    EXPECT_EQ (listener.starts.size(), 1u);

    // The result tells of the change even when the listeners are not told, so the count stays at
    // 1.
    EXPECT_TRUE (bar.setCurrentRange (juce::Range<double> (250, 300), false));
    EXPECT_EQ (bar.getCurrentRange(), juce::Range<double> (250, 300));
    EXPECT_EQ (listener.starts.size(), 1u);

    // The framework's notification of the jump is the target already: no glide follows.
    bar.handleUpdateNowIfNeeded();
    bar.timerCallback();
    EXPECT_EQ (listener.starts.size(), 1u);
}

TEST_F (ResizableScrollBarTest, ARangeBeyondTheLimitsIsLimitedAndTheSmoothBarGlidesThere)
{
    ResizableScrollBar bar (false, true, true, true);
    bar.setBounds (0, 0, 300, 20);
    bar.setRangeLimits (0.0, 100.0, juce::dontSendNotification);

    bar.setCurrentRange (90.0, 30.0, false);
    // The two ranges part here. The bar displays what it was given, past the limit of 100, while
    // the framework moves the range back into its limits and keeps the length of 30.
    EXPECT_EQ (bar.getCurrentRange(), juce::Range<double> (90, 120));
    EXPECT_EQ (frameworkRange (bar), juce::Range<double> (70, 100));

    bar.handleUpdateNowIfNeeded();
    bar.timerCallback();
    // One tick goes a tenth of the way from 90 to 70: 90 - 2 = 88. The size does not change, as
    // both ranges are 30 long.
    EXPECT_NEAR (bar.getCurrentRangeStart(), 88.0, 1e-9);
    EXPECT_NEAR (bar.getCurrentRangeSize(), 30.0, 1e-9);
}

TEST_F (ResizableScrollBarTest, ABarThatIsNotSmoothFollowsTheFrameworkAtOnce)
{
    BarInWindow b (true, false, false);
    b.bar.setSingleStepSize (20.0);

    // One notch down on the wheel, through the window.
    b.mouse.wheel (b.along (150), 0.0f, -50.0f / 256.0f);
    // The framework's notice is asynchronous, so the message loop has to run before the bar and
    // its listener hear of the wheel.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! b.listener.starts.empty(); }));

    EXPECT_NEAR (frameworkRange (b.bar).getStart(), 40.0 + 20.0 * 1.953125, 1e-9);
    // No tick is needed: once the notice has arrived, the displayed range is already the
    // framework's.
    EXPECT_EQ (b.bar.getCurrentRange(), frameworkRange (b.bar));
    EXPECT_EQ (b.listener.starts.back(), b.bar.getCurrentRangeStart());
}

TEST_F (ResizableScrollBarTest, ListenersAreToldOnceEachInOrderAndMayLeaveMidway)
{
    ResizableScrollBar bar (false, true, false, false);
    bar.setRangeLimits (0.0, 100.0, juce::dontSendNotification);

    std::vector<int> calls;

    struct Listener : juce::ScrollBar::Listener
    {
        Listener (int i, std::vector<int>& c) : id (i), calls (c) {}
        // The call is recorded before the hook runs, so a listener that removes itself still
        // counts as told this time.
        void scrollBarMoved (juce::ScrollBar*, double) override { calls.push_back (id); if (onMoved) onMoved(); }

        int id;
        std::vector<int>& calls;
        std::function<void()> onMoved;
    };

    Listener first (1, calls), second (2, calls), third (3, calls);
    bar.addListener (&first);
    bar.addListener (&second);
    // Adding a listener a second time has no effect: it is told once per change and keeps its
    // first place in the order.
    bar.addListener (&first);
    bar.addListener (&third);

    // The second leaves and takes the third with it while being told.
    second.onMoved = [&] { bar.removeListener (&second); bar.removeListener (&third); };

    // The first change reaches 1 and 2. The third listener was still registered when this notice
    // began, but is gone before its turn and is not called. The second change reaches only 1.
    bar.setCurrentRange (10.0, 10.0, true);
    bar.setCurrentRange (20.0, 10.0, true);

    EXPECT_EQ (calls, (std::vector<int> { 1, 2, 1 }));
}

//==============================================================================
TEST_F (ResizableScrollBarTest, ThroughTheXServerTheEdgeShowsItsCursorTheTrackDoesNotPageAndTheThumbDrags)
{
    if (! testsupport::XTestInput::isAvailable())
        GTEST_SKIP() << "the X server has no XTEST";

    using testsupport::XTestInput;
    BarInWindow b (false, true, false);

    // Over the start edge the server shows the left-resize picture.
    ASSERT_TRUE (XTestInput::moveOnto (b.bar, b.along (45)));
    EXPECT_EQ (b.bar.getDragState(), ResizableScrollBar::startEdgeState);

    testsupport::ShownCursor shownCursor;

    // A server that cannot report its cursor only loses this part; the clicks and drags below need
    // no more than XTEST.
    if (shownCursor.isAvailable())
    {
        const auto leftResize = loadImage ("LeftResize.png");
        // The server changes its cursor some time after the pointer arrives, so the check repeats
        // while events are handled. The picture's size and hot spot are enough to recognise it.
        ASSERT_TRUE (XTestInput::runUntil (b.bar, [&]
        {
            const auto shown = shownCursor.get();
            return shown.width == leftResize.getWidth() && shown.height == leftResize.getHeight()
                && shown.hotSpotX == 10 && shown.hotSpotY == 6;
        }, 5000));
    }

    // A click on the track, right of the thumb.
    ASSERT_TRUE (XTestInput::moveOnto (b.bar, b.along (200)));
    // A page is the size of the range, 60, so a paging click here would take the thumb to (100,
    // 160), and the press at 70 below would miss it.
    XTestInput::press();
    XTestInput::release();

    // Then the thumb's body dragged 30 pixels right: where it ends shows whether the
    // click had paged the range first.
    ASSERT_TRUE (XTestInput::moveOnto (b.bar, b.along (70)));
    XTestInput::press();
    // XTEST moves the pointer in screen coordinates, unlike the mouse of the other tests, which
    // takes the bar's own.
    XTestInput::moveTo (b.bar.localPointToGlobal (b.along (85)));
    XTestInput::moveTo (b.bar.localPointToGlobal (b.along (100)));
    XTestInput::release();

    // The input comes back from the server as events, so the range is reached only after the loop
    // has handled them: 40 + 30 = 70, with the size still 60.
    EXPECT_TRUE (XTestInput::runUntil (b.bar, [&] { return b.bar.getCurrentRange() == juce::Range<double> (70, 130); }));
    // Repeated as a comparison so that a failure prints the range that was reached.
    EXPECT_EQ (b.bar.getCurrentRange(), juce::Range<double> (70, 130));
}

TEST_F (ResizableScrollBarTest, AListenerThatDeletesTheBarEndsTheNotice)
{
    // Closing the editor that holds the bar, from the bar's own notice.
    struct DeletingListener : juce::ScrollBar::Listener
    {
        // The bar is destroyed while its own setCurrentRange is still on the stack. Once this
        // returns, the bar must not touch its members or go on through its listeners.
        void scrollBarMoved (juce::ScrollBar*, double) override   { bar.reset(); }
        std::unique_ptr<ResizableScrollBar> bar;
    };

    DeletingListener deleting;
    RecordingListener after;
    deleting.bar = std::make_unique<ResizableScrollBar> (false, true, true, true);
    deleting.bar->setBounds (0, 0, 300, 20);
    deleting.bar->setRangeLimits (0.0, 1000.0, juce::dontSendNotification);
    // The deleting listener is registered first, so the other one is still waiting for its turn
    // when the bar goes.
    deleting.bar->addListener (&deleting);
    deleting.bar->addListener (&after);

    // The notice is sent within this call, so the bar is already gone when it returns, and nothing
    // below may use it.
    deleting.bar->setCurrentRange (200.0, 100.0, true);
    EXPECT_EQ (deleting.bar, nullptr);
    EXPECT_TRUE (after.starts.empty());
}
