// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XTestInput.h"

#include "gui/components/SlateDocumentWindow.h"
#include "gui/look_and_feel/SMImages.h"

#include <vector>

namespace
{
    using testsupport::XTestInput;

    /** The main window's own colours and menu bar place. */
    const juce::Colour windowBackground (47, 50, 50);
    constexpr int mainMenuBarX = 30;

    /** Counts what its title-row buttons ask of it, then does what the window does. */
    class RecordingWindow : public SlateDocumentWindow
    {
    public:
        RecordingWindow() : SlateDocumentWindow ("Rackmere", windowBackground, mainMenuBarX) {}

        void closeButtonPressed() override      { ++closes; }
        void minimiseButtonPressed() override   { ++minimises; SlateDocumentWindow::minimiseButtonPressed(); }
        void maximiseButtonPressed() override   { ++maximises; SlateDocumentWindow::maximiseButtonPressed(); }

        int closes = 0, minimises = 0, maximises = 0;
    };

    struct ThreeMenus : juce::MenuBarModel
    {
        juce::StringArray getMenuBarNames() override                    { return { "File", "Edit", "View" }; }
        juce::PopupMenu getMenuForIndex (int, const juce::String&) override  { return {}; }
        void menuItemSelected (int, int) override                       {}
    };

    /** Menus 40, 50 and 60 pixels wide: 150 in all. */
    struct FixedMenuWidths : SlateLookAndFeel
    {
        int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String&) override
        {
            return 40 + 10 * itemIndex;
        }
    };

    /** Where the X server has the window's top-left corner. */
    juce::Point<int> serverPosition (juce::Component& window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        auto* display = XTestInput::display();
        x11->xSync (display, False);

        ::Window child = 0;
        int x = 0, y = 0;
        x11->xTranslateCoordinates (display, (::Window) (juce::pointer_sized_uint) window.getWindowHandle(),
                                    x11->xRootWindow (display, x11->xDefaultScreen (display)), 0, 0, &x, &y, &child);
        return { x, y };
    }

    /** Waits until the framework has handled every event the server has sent so far.
        (The framework's idea of the pointer's position is no help: it asks the server
        where the pointer is now, whatever events are still to be handled.) */
    bool everyEventHandled (juce::Component& window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        auto* display = XTestInput::display();

        // The round trip brings every event made so far; then the framework is woken
        // until it has read them all (syncing again in the loop would fetch the wake-up
        // messages themselves before the framework could).
        x11->xSync (display, False);
        return XTestInput::runUntil (window, [&] { return x11->xPending (display) == 0; });
    }

    /** The server's pointer button pressed or released, and the framework having seen it. */
    bool pressAndWait (juce::Component& window)
    {
        XTestInput::press();
        return XTestInput::runUntil (window, [] { return juce::Desktop::getInstance().getMainMouseSource().isDragging(); });
    }

    bool releaseAndWait (juce::Component& window)
    {
        XTestInput::release();
        return XTestInput::runUntil (window, [] { return ! juce::Desktop::getInstance().getMainMouseSource().isDragging(); });
    }

    /** A press of the server's pointer at this point of the component, a move by the
        offset in three steps and the release. The steps come quickly, as from a hand:
        the framework gets them together, before the window has moved for the first. */
    bool dragThroughTheServer (juce::Component& target, juce::Point<int> localPosition, juce::Point<int> offset)
    {
        auto& window = *target.getTopLevelComponent();

        if (! XTestInput::moveOnto (target, localPosition))
            return false;

        const auto start = target.localPointToGlobal (localPosition);

        if (! pressAndWait (window))
            return false;

        for (int step = 1; step <= 3; ++step)
            XTestInput::moveTo (start + juce::Point<int> (offset.x * step / 3, offset.y * step / 3));

        return everyEventHandled (window) && releaseAndWait (window);
    }

    bool clickThroughTheServer (juce::Component& target)
    {
        if (! XTestInput::moveOnto (target, target.getLocalBounds().getCentre()))
            return false;

        auto& window = *target.getTopLevelComponent();
        return pressAndWait (window) && releaseAndWait (window);
    }

    using SlateDocumentWindowTest = testkit::SlateGuiTest;
}

TEST_F (SlateDocumentWindowTest, TheTitleRowHoldsTheLogoTheStripAndTheButtonsAboveTheContent)
{
    RecordingWindow window;

    // Placed as soon as the window exists, at its smallest size.
    ASSERT_NE (window.getCloseButton(), nullptr);
    EXPECT_EQ (window.getCloseButton()->getBounds(), juce::Rectangle<int> (105, 5, 18, 18));

    window.setSize (800, 600);

    ASSERT_NE (window.getMinimiseButton(), nullptr);
    ASSERT_NE (window.getMaximiseButton(), nullptr);
    ASSERT_NE (window.getCloseButton(), nullptr);

    EXPECT_EQ (window.getMinimiseButton()->getBounds(), juce::Rectangle<int> (737, 5, 18, 18));
    EXPECT_EQ (window.getMaximiseButton()->getBounds(), juce::Rectangle<int> (757, 5, 18, 18));
    EXPECT_EQ (window.getCloseButton()->getBounds(), juce::Rectangle<int> (777, 5, 18, 18));
    EXPECT_EQ (window.getDragStrip()->getBounds(), juce::Rectangle<int> (0, 5, 728, 18));
    EXPECT_EQ (window.getLogoComponent()->getBounds(), juce::Rectangle<int> (3, 3, 200, 19));

    // Made by the look-and-feel, so drawn with the song-manager faces.
    EXPECT_EQ (window.getMinimiseButton()->getName(), "sm_minimise");
    EXPECT_EQ (window.getMaximiseButton()->getName(), "sm_maximise");
    EXPECT_EQ (window.getCloseButton()->getName(), "sm_close");

    EXPECT_EQ (window.getBorderThickness(), juce::BorderSize<int> (3));
    EXPECT_EQ (window.getContentComponentBorder(), juce::BorderSize<int> (25, 3, 3, 3));

    auto* content = new juce::Component();
    window.setContentOwned (content, false);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (3, 25, 794, 572));

    // The controls follow the width.
    window.setSize (500, 300);
    EXPECT_EQ (window.getCloseButton()->getBounds(), juce::Rectangle<int> (477, 5, 18, 18));
    EXPECT_EQ (window.getDragStrip()->getBounds(), juce::Rectangle<int> (0, 5, 428, 18));

    // The logo picture is the window's to set; it does not move the logo.
    window.setLogoImage (juce::Image (juce::Image::ARGB, 60, 16, true));
    EXPECT_EQ (window.getLogoComponent()->getLogoImage().getWidth(), 60);
    EXPECT_EQ (window.getLogoComponent()->getBounds(), juce::Rectangle<int> (3, 3, 200, 19));
}

TEST_F (SlateDocumentWindowTest, TheMenuBarSitsInTheTitleRowAndTheStripStartsWhereItsMenusEnd)
{
    FixedMenuWidths menuWidths;
    install (&menuWidths);

    // The models outlive the window, as the application's do.
    ThreeMenus menus, otherMenus;
    RecordingWindow window;
    window.setSize (800, 600);

    window.setMenuBar (&menus);
    auto* bar = window.getMenuBarComponent();
    ASSERT_NE (bar, nullptr);
    EXPECT_EQ (bar->getModel(), &menus);
    EXPECT_EQ (bar->getParentComponent(), &window);
    EXPECT_TRUE (bar->isVisible());
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (30, 3, 200, 22));
    EXPECT_EQ (bar->findColour (SlateLookAndFeel::genericColour3, false), juce::Colour (0x00000000));

    EXPECT_EQ (SlateDocumentWindow::getVisibleMenuBarWidth (bar), 150);
    EXPECT_EQ (window.getDragStrip()->getBounds(), juce::Rectangle<int> (180, 5, 548, 18));
    EXPECT_EQ (window.getLogoComponent()->getBounds(), juce::Rectangle<int> (3, 3, 27, 22));
    EXPECT_EQ (window.getContentComponentBorder(), juce::BorderSize<int> (25, 3, 3, 3));

    // The same model again keeps the bar; another gets a new one.
    window.setMenuBar (&menus);
    EXPECT_EQ (window.getMenuBarComponent(), bar);

    juce::Component::SafePointer<juce::MenuBarComponent> first (bar);
    window.setMenuBar (&otherMenus);
    EXPECT_EQ (first, nullptr);
    ASSERT_NE (window.getMenuBarComponent(), nullptr);
    EXPECT_EQ (window.getMenuBarComponent()->getModel(), &otherMenus);

    // A bar handed over in place of another: the window owns both in turn.
    juce::Component::SafePointer<juce::MenuBarComponent> second (window.getMenuBarComponent());
    auto* handedOver = new juce::MenuBarComponent (&menus);
    window.setMenuBarComponent (handedOver);
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (window.getMenuBarComponent(), handedOver);
    EXPECT_EQ (handedOver->getBounds(), juce::Rectangle<int> (30, 3, 200, 22));

    // Cleared: the title row is as without a menu bar.
    juce::Component::SafePointer<juce::MenuBarComponent> third (handedOver);
    window.setMenuBar (nullptr);
    EXPECT_EQ (third, nullptr);
    EXPECT_EQ (window.getMenuBarComponent(), nullptr);
    EXPECT_EQ (window.getDragStrip()->getBounds(), juce::Rectangle<int> (0, 5, 728, 18));
    EXPECT_EQ (window.getLogoComponent()->getBounds(), juce::Rectangle<int> (3, 3, 200, 19));

    // Set once more, taken away directly, and set again: the same model brings a bar back.
    window.setMenuBar (&menus);
    EXPECT_NE (window.getMenuBarComponent(), nullptr);
    window.setMenuBarComponent (nullptr);
    EXPECT_EQ (window.getMenuBarComponent(), nullptr);

    // Left for the window to delete as it closes.
    window.setMenuBar (&menus);
    EXPECT_NE (window.getMenuBarComponent(), nullptr);

    juce::MenuBarComponent withoutModel;
    EXPECT_EQ (SlateDocumentWindow::getVisibleMenuBarWidth (&withoutModel), 0);
    EXPECT_EQ (SlateDocumentWindow::getVisibleMenuBarWidth (nullptr), 0);
}

TEST_F (SlateDocumentWindowTest, TheTitleBarIsPaintedUnderTheSlateLookOnlyWithADarkenedBorderAround)
{
    using namespace SMHeaderLayout;
    const auto header = sm_getHeaderImage();
    const auto border = windowBackground.overlaidWith (juce::Colour (0x80000000));
    constexpr int w = 400, h = 200;

    for (const bool slate : { true, false })
    {
        SCOPED_TRACE (slate ? "slate" : "song manager");

        SMLookAndFeel songManager;
        RecordingWindow window;
        window.setSize (w, h);

        if (! slate)
            window.setLookAndFeel (&songManager);

        const auto image = drawn (w, h, [&] (juce::Graphics& g) { window.paintEntireComponent (g, true); });

        // The title row over the strip: the header picture, or the plain background.
        int mismatches = 0;

        for (int y = 3; y < 25; ++y)
            for (int x = 250; x < w - 70; x += 3)
                if (image.getPixelAt (x, y) != (slate ? header.getPixelAt (x, y) : windowBackground))
                    ++mismatches;

        EXPECT_EQ (mismatches, 0);

        // The border, over the title bar too; the window's background inside.
        for (const auto& p : { juce::Point<int> (100, 0), juce::Point<int> (300, 2), juce::Point<int> (0, 100),
                               juce::Point<int> (w - 1, 100), juce::Point<int> (200, h - 1), juce::Point<int> (2, 10) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y), border) << p.toString();

        EXPECT_EQ (image.getPixelAt (200, 100), windowBackground);
        EXPECT_EQ (image.getPixelAt (3, 25), windowBackground);

        window.setLookAndFeel (nullptr);
    }
}

TEST_F (SlateDocumentWindowTest, TheWindowIsNoSmallerThan128PixelsEitherWay)
{
    RecordingWindow window;

    // Made at the smallest size.
    EXPECT_EQ (window.getWidth(), 128);
    EXPECT_EQ (window.getHeight(), 128);

    ASSERT_NE (window.getConstrainer(), nullptr);
    EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), 128);
    EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), 128);
    EXPECT_EQ (window.getConstrainer()->getMaximumWidth(), 32768);
    EXPECT_EQ (window.getConstrainer()->getMaximumHeight(), 32768);

    window.setBoundsConstrained ({ 1050, 560, 50, 300 });
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (1050, 560, 128, 300));

    if (! XTestInput::isAvailable())
        GTEST_SKIP() << "the X server has no XTEST";

    // A user's resize: the corner dragged far up and left stops at the limit.
    window.setBounds (1050, 560, 500, 400);
    window.setResizable (true, true);
    window.setVisible (true);

    juce::Component* corner = nullptr;

    for (auto* child : window.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            corner = child;

    ASSERT_NE (corner, nullptr);
    ASSERT_TRUE (dragThroughTheServer (*corner, corner->getLocalBounds().getCentre(), { -450, -360 }));

    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (1050, 560, 128, 128));
}

TEST_F (SlateDocumentWindowTest, AServerDragOnTheStripMovesTheWindowByTheDragButNotFromTheButtonsOrLogo)
{
    if (! XTestInput::isAvailable())
        GTEST_SKIP() << "the X server has no XTEST";

    struct Case
    {
        const char* name;
        juce::Component* (*part) (SlateDocumentWindow&);
        juce::Point<int> at;
        bool moves;
    };

    const Case cases[] =
    {
        { "strip",          [] (SlateDocumentWindow& w) { return w.getDragStrip(); },                   { 300, 9 }, true },
        { "close button",   [] (SlateDocumentWindow& w) -> juce::Component* { return w.getCloseButton(); }, { 9, 9 },   false },
        { "logo",           [] (SlateDocumentWindow& w) -> juce::Component* { return w.getLogoComponent(); }, { 100, 9 }, false },
    };

    const juce::Point<int> offset (36, 21);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        RecordingWindow window;
        window.setBounds (1050, 560, 500, 300);
        window.setVisible (true);

        const auto start = window.getScreenPosition();
        ASSERT_TRUE (dragThroughTheServer (*c.part (window), c.at, offset));

        const auto expected = c.moves ? start + offset : start;
        EXPECT_EQ (window.getScreenPosition(), expected);
        EXPECT_TRUE (XTestInput::runUntil (window, [&] { return serverPosition (window) == expected; }));
        EXPECT_EQ (serverPosition (window), expected);
        EXPECT_EQ (window.closes, 0) << "a press dragged off the button is no click";
    }
}

TEST_F (SlateDocumentWindowTest, TheButtonsCallTheirOperationsAndFullScreenTakesTheDisplayWhereTheStripDoesNotDrag)
{
    if (! XTestInput::isAvailable())
        GTEST_SKIP() << "the X server has no XTEST";

    RecordingWindow window;
    const juce::Rectangle<int> normalBounds (1050, 560, 500, 300);
    window.setBounds (normalBounds);

    auto* content = new juce::Component();
    content->setWantsKeyboardFocus (true);
    window.setContentOwned (content, false);
    window.setVisible (true);

    // Close goes to the owner's operation, and nothing else.
    ASSERT_TRUE (clickThroughTheServer (*window.getCloseButton()));
    EXPECT_EQ (window.closes, 1);
    EXPECT_EQ (window.minimises + window.maximises, 0);

    // Maximise: the display's whole area, with the content focused. The window covers
    // other programs' windows for a moment; the pointer stays along the top edge of the
    // screen, above all of theirs.
    const auto displayArea = juce::Desktop::getInstance().getDisplays().getDisplayForRect (normalBounds)->userArea;
    ASSERT_TRUE (clickThroughTheServer (*window.getMaximiseButton()));
    EXPECT_EQ (window.maximises, 1);
    EXPECT_TRUE (window.isFullScreen());
    EXPECT_TRUE (XTestInput::runUntil (window, [&] { return window.getBounds() == displayArea; }));
    EXPECT_EQ (window.getBounds(), displayArea);
    EXPECT_TRUE (XTestInput::runUntil (window, [&] { return content->hasKeyboardFocus (false); }));
    EXPECT_EQ (window.getCloseButton()->getBounds(), juce::Rectangle<int> (displayArea.getWidth() - 23, 5, 18, 18));

    // The strip runs along the top of the screen now, and does not drag.
    ASSERT_TRUE (dragThroughTheServer (*window.getDragStrip(), { 1200, 9 }, { 30, 20 }));
    EXPECT_EQ (window.getBounds(), displayArea);

    // Maximise again: back where it was.
    ASSERT_TRUE (clickThroughTheServer (*window.getMaximiseButton()));
    EXPECT_EQ (window.maximises, 2);
    EXPECT_FALSE (window.isFullScreen());
    EXPECT_TRUE (XTestInput::runUntil (window, [&] { return window.getBounds() == normalBounds; }));
    EXPECT_EQ (window.getBounds(), normalBounds);

    // Last, since what follows is the window manager's: a bare X server has none, and
    // the window stays as it is.
    ASSERT_TRUE (clickThroughTheServer (*window.getMinimiseButton()));
    EXPECT_EQ (window.minimises, 1);
    EXPECT_EQ (window.closes, 1);
}
