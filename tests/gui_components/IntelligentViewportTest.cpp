// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XTestInput.h"

#include "gui/IntelligentViewport/IntelligentViewport.h"


#include <optional>
#include <vector>

namespace
{
    /** A grid of boxes 100 pixels apart, each filled in a colour of its own and
        labelled with its row and column at the top. */
    class LabelledBoxes : public juce::Component
    {
    public:
        static constexpr int pitch = 100, gap = 5, labelHeight = 30;

        LabelledBoxes (int width, int height)  { setSize (width, height); setOpaque (true); }

        // Hue and brightness both depend on the box. Row 1, column 2 gives the hue (7 + 6) % 20 /
        // 20 = 0.65 and the brightness 0.55 + 0.02 x 3 = 0.61.
        static juce::Colour colourOf (int row, int column)
        {
            return juce::Colour::fromHSV ((float) ((row * 7 + column * 3) % 20) / 20.0f, 0.55f,
                                          0.55f + 0.02f * (float) ((row + column) % 10), 1.0f);
        }

        /** The fill colour at this point, when it lies on a box's fill below its label. */
        static std::optional<juce::Colour> fillAt (juce::Point<int> p)
        {
            // The point is in the view's coordinates and must not be negative. Inside a box, x
            // from 7 to 92 and y from 35 to 92 count as fill; the gap, the label band and 2 pixels
            // along the other edges give nothing. So (250, 150) is in row 1, column 2, while (250,
            // 130) falls on the label.
            const int x = p.x % pitch, y = p.y % pitch;

            if (x < gap + 2 || x >= pitch - gap - 2 || y < gap + labelHeight || y >= pitch - gap - 2)
                return {};

            return colourOf (p.y / pitch, p.x / pitch);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);

            const auto clip = g.getClipBounds();

            // Starts and ends at the boxes the clip touches, so a small repaint does not draw the
            // whole grid.
            for (int row = clip.getY() / pitch; row <= clip.getBottom() / pitch; ++row)
            {
                for (int column = clip.getX() / pitch; column <= clip.getRight() / pitch; ++column)
                {
                    const juce::Rectangle<int> box (column * pitch, row * pitch, pitch, pitch);
                    g.setColour (colourOf (row, column));
                    g.fillRect (box.reduced (gap));
                    g.setColour (juce::Colours::black);
                    g.drawText (juce::String (row) + ", " + juce::String (column), box.reduced (gap).withHeight (labelHeight),
                                juce::Justification::centred);
                }
            }
        }
    };

    /** Tells whether it was deleted. */
    struct WatchedComponent : juce::Component
    {
        // The flag belongs to the test and must outlive the component, whose destructor writes to
        // it. The constructor does not clear it, so a flag used again has to be reset first.
        WatchedComponent (bool& deletedFlag, int width, int height) : deleted (deletedFlag)   { setSize (width, height); }
        ~WatchedComponent() override                                                          { deleted = true; }

        bool& deleted;
    };

    /** Every position the viewed component is moved to. */
    struct MoveRecorder : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component& c, bool wasMoved, bool) override
        {
            // The framework reports moves and resizes through this one call; a mere resize is left
            // out.
            if (wasMoved)
                positions.push_back (c.getPosition());
        }

        std::vector<juce::Point<int>> positions;
    };

    // The bar class has a getCurrentRange of its own, which glides, so the cast picks the base
    // class's. That one holds the target at once, and a test can read it without waiting for the
    // glide.
    juce::Range<double> frameworkRange (ResizableScrollBar& bar)
    {
        return static_cast<juce::ScrollBar&> (bar).getCurrentRange();
    }

    /** A 500 x 400 viewport with bars 20 thick, as the graph editor makes it. */
    struct Viewport
    {
        Viewport()
        {
            viewport.setSize (500, 400);
        }

        ResizableScrollBar& horizontal()    { return *viewport.getHorizontalScrollBar(); }
        ResizableScrollBar& vertical()      { return *viewport.getVerticalScrollBar(); }

        /** Delivers the bars' pending notices from the framework, as the message loop would. */
        void deliverNotices()
        {
            // Runs a notice that is pending at once and does nothing when there is none, so a test
            // can go on without a message loop.
            horizontal().handleUpdateNowIfNeeded();
            vertical().handleUpdateNowIfNeeded();
        }

        IntelligentViewport viewport { nullptr, true, 20 };
    };

    using IntelligentViewportTest = testkit::BuiltBundleGuiTest;
}

TEST_F (IntelligentViewportTest, TheBarsRunAlongTheBottomAndRightAndShowAsMuchAsTheHolder)
{
    Viewport v;

    // Each bar stops short of the corner where they would meet: 500 - 20 = 480 across and 400 - 20
    // = 380 down, which is also the size left for the holder.
    EXPECT_EQ (v.horizontal().getBounds(), juce::Rectangle<int> (0, 380, 480, 20));
    EXPECT_EQ (v.vertical().getBounds(), juce::Rectangle<int> (480, 0, 20, 380));
    EXPECT_EQ (v.viewport.getHolderComponent()->getBounds(), juce::Rectangle<int> (0, 0, 480, 380));
    EXPECT_FALSE (v.horizontal().isResizable());
    EXPECT_TRUE (v.horizontal().isSmooth() && v.vertical().isSmooth());
    // With nothing to view yet, the bar stands at the placeholder range from 0 to 1.
    EXPECT_EQ (v.horizontal().getCurrentRange(), juce::Range<double> (0, 1));

    v.viewport.setViewedComponent (new LabelledBoxes (2000, 2000));

    // The length of a range is the holder's size along that axis; its limit is the size of the
    // view.
    EXPECT_EQ (v.horizontal().getCurrentRange(), juce::Range<double> (0, 480));
    EXPECT_EQ (v.vertical().getCurrentRange(), juce::Range<double> (0, 380));
    EXPECT_EQ (v.horizontal().getRangeLimit(), juce::Range<double> (0, 2000));
    EXPECT_EQ (v.vertical().getRangeLimit(), juce::Range<double> (0, 2000));
    EXPECT_EQ (v.viewport.getViewedComponent()->getParentComponent(), v.viewport.getHolderComponent());

    // A new size keeps each bar's start.
    v.horizontal().setCurrentRange (300.0, 480.0, false);
    v.viewport.setSize (600, 300);

    // The holder is now 600 - 20 = 580 wide and 300 - 20 = 280 high, so the horizontal range runs
    // from the kept 300 to 300 + 580 = 880.
    EXPECT_EQ (v.horizontal().getCurrentRange(), juce::Range<double> (300, 880));
    EXPECT_EQ (v.vertical().getCurrentRange(), juce::Range<double> (0, 280));
    EXPECT_EQ (v.viewport.getHolderComponent()->getBounds(), juce::Rectangle<int> (0, 0, 580, 280));
}

TEST_F (IntelligentViewportTest, ScrollingGlidesTheViewThroughTheTruncatedOffsets)
{
    Viewport v;
    v.viewport.setViewedComponent (new LabelledBoxes (2000, 2000));
    // The viewport has to be on the desktop, since off it the view does not follow the bars.
    testkit::ScopedWindow window (v.viewport, { 1050, 560, 500, 400 });

    MoveRecorder recorder;
    v.viewport.getViewedComponent()->addComponentListener (&recorder);

    v.horizontal().setCurrentRangeStart (100.7);
    v.deliverNotices();

    // Calls the bar's tick directly, so the result depends on no clock. The limit of 200 ends the
    // loop should the glide not arrive, and the exact comparison asks it to finish on the target
    // itself.
    for (int tick = 0; tick < 200 && v.horizontal().getCurrentRangeStart() != 100.7; ++tick)
        v.horizontal().timerCallback();

    const auto& moves = recorder.positions;
    // Ends the test before the entries below are read if there are too few.
    ASSERT_GE (moves.size(), 3u);
    // The numbers fit a tenth of the remaining way per tick: 10.07, then 10.07 + 9.063 = 19.133,
    // then about 27.29. The view takes the whole pixels, negated, and ends at -100 for 100.7.
    EXPECT_EQ (moves[0], juce::Point<int> (-10, 0));
    EXPECT_EQ (moves[1], juce::Point<int> (-19, 0));
    EXPECT_EQ (moves[2], juce::Point<int> (-27, 0));
    EXPECT_EQ (moves.back(), juce::Point<int> (-100, 0));

    // One move per whole pixel crossed, never back.
    for (size_t i = 1; i < moves.size(); ++i)
        EXPECT_LT (moves[i].x, moves[i - 1].x);

    EXPECT_DOUBLE_EQ (v.horizontal().getCurrentRangeStart(), 100.7);
    // The recorder is destroyed before the viewport, so it has to be taken off the view first.
    v.viewport.getViewedComponent()->removeComponentListener (&recorder);
}

TEST_F (IntelligentViewportTest, OffTheDesktopTheViewWaitsForTheNextChange)
{
    Viewport v;
    v.viewport.setViewedComponent (new LabelledBoxes (2000, 2000));

    v.horizontal().setCurrentRange (50.0, 480.0, true);
    EXPECT_EQ (v.viewport.getViewedComponent()->getPosition(), juce::Point<int> (0, 0));

    testkit::ScopedWindow window (v.viewport, { 1050, 560, 500, 400 });
    v.vertical().setCurrentRange (30.0, 380.0, true);

    // The change on the vertical bar brings both axes up to date, so the 50 set earlier on the
    // other bar shows now as well.
    EXPECT_EQ (v.viewport.getViewedComponent()->getPosition(), juce::Point<int> (-50, -30));
}

TEST_F (IntelligentViewportTest, TheWheelScrollsOnlyTheAxesItTurns)
{
    struct Case
    {
        const char* name;
        float deltaX, deltaY;
        bool verticalBarVisible;
        bool horizontalMoves, verticalMoves;
    };

    // Negative deltas scroll away from the start, so a start above 0 proves a move. The first case
    // passes -0.0 across, which equals 0 and must leave that bar alone. A hidden bar must stay put
    // even though the wheel turns on its axis.
    const Case cases[] =
    {
        { "vertical only",                -0.0f, -0.5f, true,  false, true },
        { "horizontal only",              -0.5f, 0.0f,  true,  true,  false },
        { "both",                         -0.5f, -0.5f, true,  true,  true },
        { "vertical with its bar hidden", 0.0f,  -0.5f, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Viewport v;
        v.viewport.setViewedComponent (new LabelledBoxes (2000, 2000));
        v.horizontal().setSingleStepSize (20.0);
        v.vertical().setSingleStepSize (20.0);
        v.vertical().setVisible (c.verticalBarVisible);
        testkit::ScopedWindow window (v.viewport, { 1050, 560, 500, 400 });

        // Over the view, which leaves the wheel to the viewport.
        testsupport::PeerMouse (v.viewport).wheel ({ 200, 200 }, c.deltaX, c.deltaY);

        // Both outcomes are compared, so a bar that moves when it should not fails as well.
        EXPECT_EQ (frameworkRange (v.horizontal()).getStart() > 0.0, c.horizontalMoves);
        EXPECT_EQ (frameworkRange (v.vertical()).getStart() > 0.0, c.verticalMoves);
    }
}

TEST_F (IntelligentViewportTest, TheServersWheelScrollsTheViewDownAndLeavesTheHorizontalBar)
{
    if (! testsupport::XTestInput::isAvailable())
        GTEST_SKIP() << "the X server has no XTEST";

    Viewport v;
    v.viewport.setViewedComponent (new LabelledBoxes (2000, 2000));
    v.horizontal().setSingleStepSize (20.0);
    v.vertical().setSingleStepSize (20.0);
    testkit::ScopedWindow window (v.viewport, { 1050, 560, 500, 400 });

    auto* view = v.viewport.getViewedComponent();
    ASSERT_TRUE (testsupport::XTestInput::moveOnto (*view, { 200, 200 }));

    // X reports a wheel notch as a click of a button, and Button5 is a notch down.
    testsupport::XTestInput::turnWheel (Button5);
    testsupport::XTestInput::turnWheel (Button5);

    // Two notches of 20 x 1.953125 pixels each, glided to on the GUI tick.
    EXPECT_TRUE (testsupport::XTestInput::runUntil (*view, [&] { return view->getY() == -78; }));
    // The sum of 78.125 is cut to whole pixels. The whole position is compared to show that x
    // stayed at 0.
    EXPECT_EQ (view->getPosition(), juce::Point<int> (0, -78));
    EXPECT_EQ (v.horizontal().getCurrentRangeStart(), 0.0);
    // The target is checked besides the bar's own start, so the horizontal bar is not about to
    // glide either.
    EXPECT_EQ (frameworkRange (v.horizontal()).getStart(), 0.0);
}

TEST_F (IntelligentViewportTest, ResizingTheViewSetsTheRangeLimitsAndMovingItDoesNot)
{
    Viewport v;
    v.viewport.setViewedComponent (new LabelledBoxes (2000, 2000));
    auto* view = v.viewport.getViewedComponent();

    // The view is resized directly rather than through the viewport, which has to notice the
    // change by itself.
    view->setSize (3000, 2500);
    EXPECT_EQ (v.horizontal().getRangeLimit(), juce::Range<double> (0, 3000));
    EXPECT_EQ (v.vertical().getRangeLimit(), juce::Range<double> (0, 2500));

    // The limits depend on the view's size, so a new position must leave them as they are.
    view->setTopLeftPosition (-40, -60);
    EXPECT_EQ (v.horizontal().getRangeLimit(), juce::Range<double> (0, 3000));
    EXPECT_EQ (v.vertical().getRangeLimit(), juce::Range<double> (0, 2500));

    // Shrunk below the scrolled position: the bars are limited, and glide back inside.
    v.horizontal().setCurrentRange (2000.0, 480.0, false);
    // The limit is now 1000 and the bar shows 480, so the start can be 1000 - 480 = 520 at most,
    // and the 2000 is pulled back to that.
    view->setSize (1000, 1000);
    v.deliverNotices();
    EXPECT_EQ (frameworkRange (v.horizontal()), juce::Range<double> (520, 1000));
}

TEST_F (IntelligentViewportTest, TheViewportOwnsItsViewedComponent)
{
    // The flags live outside the block below, because the second is written when the viewport is
    // destroyed at its end.
    bool firstDeleted = false, secondDeleted = false;
    auto* first = new WatchedComponent (firstDeleted, 800, 600);
    auto* second = new WatchedComponent (secondDeleted, 900, 700);

    {
        Viewport v;
        v.viewport.setViewedComponent (first);

        // The same component again only lays out again.
        v.viewport.setViewedComponent (first);
        // Deleting the old component without comparing it to the new one would destroy the very
        // component being set.
        EXPECT_FALSE (firstDeleted);
        EXPECT_EQ (v.viewport.getViewedComponent(), first);
        EXPECT_EQ (first->getParentComponent(), v.viewport.getHolderComponent());

        v.viewport.setViewedComponent (second);
        // Replacing a component deletes the one before it, and the limits follow the new one, 900
        // wide.
        EXPECT_TRUE (firstDeleted);
        EXPECT_EQ (v.horizontal().getRangeLimit(), juce::Range<double> (0, 900));

        // Nothing to view: the bars show (0, 1).
        v.viewport.setViewedComponent (nullptr);
        EXPECT_TRUE (secondDeleted);
        EXPECT_EQ (v.viewport.getHolderComponent()->getNumChildComponents(), 0);
        EXPECT_EQ (v.horizontal().getCurrentRange(), juce::Range<double> (0, 1));
        EXPECT_EQ (v.vertical().getCurrentRange(), juce::Range<double> (0, 1));

        // The flag is reset for a new component, which is still being viewed when the block ends.
        // The last check therefore covers the viewport's destructor, the two above its setter.
        secondDeleted = false;
        second = new WatchedComponent (secondDeleted, 900, 700);
        v.viewport.setViewedComponent (second);
    }

    EXPECT_TRUE (secondDeleted);
}

TEST_F (IntelligentViewportTest, TheScreenShowsTheBoxesAtTheScrolledPosition)
{
    Viewport v;
    v.viewport.setViewedComponent (new LabelledBoxes (2000, 2000));
    const juce::Rectangle<int> screenBounds (1050, 560, 500, 400);
    testkit::ScopedWindow window (v.viewport, screenBounds);

    v.horizontal().setCurrentRangeStart (250.0);
    v.vertical().setCurrentRangeStart (130.0);

    auto* view = v.viewport.getViewedComponent();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return view->getPosition() == juce::Point<int> (-250, -130); }));

    // Every sampled point of the holder that falls on a box's fill shows that box's colour.
    const auto holder = v.viewport.getHolderComponent()->getBounds();
    const auto mismatches = [&] (const juce::Image& shown)
    {
        int wrong = 0, sampled = 0;

        // The step of 7 shares no factor with the pitch of 100, so the samples fall on varying
        // places within the boxes.
        for (int y = 0; y < holder.getHeight(); y += 7)
        {
            for (int x = 0; x < holder.getWidth(); x += 7)
            {
                // The scroll is added to get from the capture to the view's coordinates, as the
                // holder starts at the window's corner. Pixel (0, 20) is the view's (250, 150), on
                // the fill of row 1, column 2.
                if (const auto expected = LabelledBoxes::fillAt ({ x + 250, y + 130 }))
                {
                    ++sampled;
                    const auto pixel = shown.getPixelAt (x, y);

                    // Each channel may be off by 2, so slight rounding in drawing or capture does
                    // not count as a mismatch.
                    if (std::abs (pixel.getRed() - expected->getRed()) > 2 || std::abs (pixel.getGreen() - expected->getGreen()) > 2
                         || std::abs (pixel.getBlue() - expected->getBlue()) > 2)
                        ++wrong;
                }
            }
        }

        // With 1000 samples or fewer the answer is -1, which does not equal 0, so a comparison of
        // too few points can neither end the wait nor pass the check.
        return sampled > 1000 ? wrong : -1;
    };

    juce::Image shown;
    // The result is not used: after a wait that gave up, the last capture is saved first and then
    // fails the check below.
    testsupport::runMessageLoopUntil ([&]
    {
        shown = testsupport::captureScreenArea (screenBounds);
        return shown.isValid() && mismatches (shown) == 0;
    });

    testsupport::keepScreenshot (shown, "viewport_scrolled");
    ASSERT_TRUE (shown.isValid());
    EXPECT_EQ (mismatches (shown), 0);

    // The bars are drawn over their strips, not the view: the horizontal one differs
    // from the boxes along its length.
    int barPixelsLikeTheView = 0;

    for (int x = 5; x < 475; x += 5)
        if (LabelledBoxes::fillAt ({ x + 250, 390 + 130 }).has_value()
             && shown.getPixelAt (x, 390) == *LabelledBoxes::fillAt ({ x + 250, 390 + 130 }))
            ++barPixelsLikeTheView;

    EXPECT_EQ (barPixelsLikeTheView, 0);
}
