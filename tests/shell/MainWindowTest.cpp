// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

// X error handling and screenshots are declared through the framework's X11 headers.
#include "tests/support/GuiTest.h"
#include "tests/support/XScreenshot.h"

#include "tests/shell/ShownMainWindow.h"

#include "Source/AudioBlockRenderer.h"
#include "Source/MainAppWindow.h"
#include "Source/RackmereApplication.h"
#include "Source/Resources.h"
#include "audio/devices/NoAudioHardwareDevice.h"
#include "gui/components/OxMidiKeyboardComponent.h"
#include "gui/opengl/OpenGLPresentation.h"
#include "gui/look_and_feel/SlateLookAndFeel.h"
#include "misc/utils.h"
#include "tests/support/DefaultLookAndFeel.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"

#include <set>

namespace
{
    using testsupport::runMessageLoopUntil;

    // Fixture around the shown main window. It records when the window asks to quit and when the
    // quit box was answered, so that tests can measure the time between the two, and it finds and
    // clicks the box as a user would.
    class MainWindow : public shelltest::ShownMainWindow
    {
    protected:
        void SetUp() override
        {
            ShownMainWindow::SetUp();
            // A skip or fatal failure in the base set-up only returns from that function, so it
            // has to be checked here before the window is used.
            if (IsSkipped() || HasFatalFailure())
                return;

            // Replaces the window's quit action with a time stamp, so confirming the box leaves
            // the test running.
            window->onQuit = [this] { quitAt = juce::Time::getMillisecondCounterHiRes(); };
        }

        /** Whether blocks keep coming while the loop runs. */
        bool audioRuns (int milliseconds = 300)
        {
            // Compares the renderer's block counter before and after. The loop runs for the full
            // time given, and a single new block is enough for true.
            auto& renderer = window->getMainComponent().getBlockRenderer();
            const auto before = renderer.getNumRenderedBlocks();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
            return renderer.getNumRenderedBlocks() > before;
        }

        // Searches the desktop's top-level components afresh on each call and returns null when no
        // box is open. The result should not be kept while the message loop runs, as the box may
        // close in the meantime.
        QuitConfirmationBox* findQuitBox() const
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* box = dynamic_cast<QuitConfirmationBox*> (juce::Desktop::getInstance().getComponent (i)))
                    return box;
            return nullptr;
        }

        // Looks at direct children only and needs the exact text; null if there is no such button.
        static juce::Button* findButton (juce::Component& parent, const juce::String& text)
        {
            for (auto* child : parent.getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                    if (button->getButtonText() == text)
                        return button;
            return nullptr;
        }

        /** Clicks the window's close button and answers the box that asks. */
        void answerQuitBox (const juce::String& answer)
        {
            click (*window->getCloseButton());
            // The box appears through the message loop, not within the click. Waiting until it is
            // showing, and not merely present, makes sure the next click has something to land on.
            ASSERT_TRUE (runMessageLoopUntil ([this] { auto* b = findQuitBox(); return b != nullptr && b->isShowing(); }));

            auto* box = findQuitBox();
            EXPECT_EQ (box->getName(), "Quit Rackmere");
            EXPECT_EQ (box->getMessage(), "Are you sure?");
            auto* button = findButton (*box, answer);
            ASSERT_NE (button, nullptr);
            // Both answers must be offered, whichever one is being clicked.
            ASSERT_NE (findButton (*box, answer == "Yes" ? "No" : "Yes"), nullptr);

            // Taken before the click, so the measured delay includes the time the click itself
            // needs.
            answeredAt = juce::Time::getMillisecondCounterHiRes();
            click (*button);
            ASSERT_TRUE (runMessageLoopUntil ([this] { return findQuitBox() == nullptr; }));
        }

        // Milliseconds from the high-resolution counter. A quitAt of 0 means that no quit has been
        // asked for.
        double quitAt = 0.0, answeredAt = 0.0;
    };
}

TEST (TitleRow, KnobsAndLabelsLineUpLeftOfTheCpuMeter)
{
    // A window 865 wide puts the CPU meter at 700; with a 22-pixel title bar:
    const auto layout = TitleRowLayout::forWindow (865, 6, 22);
    // The meter starts 165 pixels from the right edge: 865 - 165 = 700. The tempo field follows 5
    // pixels after it: 700 + 40 + 5 = 745. Both are 6 pixels lower than the title bar: 22 - 6 =
    // 16.
    EXPECT_EQ (layout.cpuMeter, juce::Rectangle<int> (700, 6, 40, 16));
    EXPECT_EQ (layout.tempoField, juce::Rectangle<int> (745, 6, 50, 16));
    // From the meter the row is built leftwards. The knob is 22 wide and ends 10 before the meter:
    // 700 - 10 - 22 = 668. Its label starts 57 further left, at 611, and being 60 wide it reaches
    // 3 pixels into the knob's bounds. The swing pair repeats these steps from 611: 579 and 522.
    EXPECT_EQ (layout.metronomeKnob, juce::Rectangle<int> (668, 3, 22, 22));
    EXPECT_EQ (layout.metronomeLabel, juce::Rectangle<int> (611, 6, 60, 16));
    EXPECT_EQ (layout.swingKnob, juce::Rectangle<int> (579, 3, 22, 22));
    EXPECT_EQ (layout.swingLabel, juce::Rectangle<int> (522, 6, 60, 16));
}

TEST (StartupPlugins, QuotedPathsStayWholeAndThePropertyListEntryComesLast)
{
    // Spaces inside quotes do not split, and the quotes remain part of the entry. The double space
    // yields no empty entry. The second argument is added at the end as one entry.
    EXPECT_EQ (RackmereApplication::startupPluginList ("-NSDocumentRevisionsDebugMode YES \"/a b/c.vst\"  /d.vst3", "/e.vst"),
               juce::StringArray ({ "-NSDocumentRevisionsDebugMode", "YES", "\"/a b/c.vst\"", "/d.vst3", "/e.vst" }));
    EXPECT_TRUE (RackmereApplication::startupPluginList ({}, {}).isEmpty());

    // The remote-control switches are the program's, not plugins to load.
    EXPECT_EQ (RackmereApplication::startupPluginList ("--remote=loopback /d.vst3 --remote-bind=127.0.0.1:9100", {}),
               juce::StringArray ({ "/d.vst3" }));
}

// The application object as the program starts it: interface, window, start-up plugins.
class Application : public testsupport::GuiTest {};

TEST_F (Application, InitialiseOpensTheWindowWithThePluginsAndShutdownClosesIt)
{
    {
        // Declared before the application so that the settings folder outlives it and its window.
        shelltest::ScopedSettingsFolder settings;
        // The folder override and the resource archive belong to the process, not to the
        // application object. They are prepared before it starts and put back at the end of the
        // test, so that later tests do not inherit them.
        setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
        closeResourceArchiveForTests();

        RackmereApplication app;
        // Called directly, with the command line as one string, in place of JUCE's own start-up.
        app.initialise ("-psn_0_1 \"/plugins/My Synth.vst\" /plugins/fx.vst3");

        MainAppWindow* window = nullptr;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<MainAppWindow*> (juce::Desktop::getInstance().getComponent (i)))
                window = w;

        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isVisible());
        EXPECT_EQ (window->getName(), "Rackmere 32bit");
        EXPECT_EQ (getAppName ("fallback"), "Rackmere 32bit");
        // The list is split as in the test above, with the quotes kept. An argument that starts
        // with a dash but is no remote-control switch stays in it.
        EXPECT_EQ (window->getMainComponent().getPendingPlugins(),
                   juce::StringArray ({ "-psn_0_1", "\"/plugins/My Synth.vst\"", "/plugins/fx.vst3" }));
        EXPECT_NE (dynamic_cast<SlateLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        EXPECT_NE (OxRendererFontManager::getInstance()->findFont ("SV-Bold", false), nullptr);

        app.shutdown();
        // Counts all top-level components, so a box or tool window left behind would fail here as
        // well as the main window.
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);

        testsupport::forgetInterfaceFonts();
        closeResourceArchiveForTests();
        setBundleFolderOverride ({});
    }
}

TEST_F (MainWindow, ShowsTheHostWithItsTitleRowAndArchiveFonts)
{
    EXPECT_EQ (window->getName(), "Rackmere 32bit");
    EXPECT_EQ (window->getWidth(), 870);
    EXPECT_EQ (window->getHeight(), 700);
    EXPECT_EQ (window->getContentComponent(), &window->getMainComponent());
    ASSERT_NE (window->getMenuBarComponent(), nullptr);
    // The main component plays two parts: it is the window's content and also supplies the menus.
    EXPECT_EQ (window->getMenuBarComponent()->getModel(), &window->getMainComponent());
    // With whole pixels, less than the top plus one means that the menu bar may touch the content
    // but not overlap it.
    EXPECT_LT (window->getMenuBarComponent()->getBottom(), window->getContentComponent()->getY() + 1)
        << "the menu bar sits in the title row";

    // The row's position depends on the window's border, so the expected layout is computed from
    // the live border and not written as fixed numbers.
    const auto expected = TitleRowLayout::forWindow (870, window->getBorderThickness().getTop() + 3,
                                                     SlateDocumentWindow::defaultTitleBarHeight);
    EXPECT_EQ (window->getCpuMeter().getBounds(), expected.cpuMeter);
    EXPECT_EQ (window->getTempoField().getBounds(), expected.tempoField);
    EXPECT_EQ (window->getMetronomeKnob().getBounds(), expected.metronomeKnob);
    EXPECT_EQ (window->getSwingLabel().getBounds(), expected.swingLabel);
    EXPECT_EQ (window->getSwingLabel().getText(), "SWING");
    EXPECT_EQ (window->getMetronomeLabel().getText(), "METRONOME");

    auto* fonts = OxRendererFontManager::getInstance();
    EXPECT_NE (fonts->findFont ("SV-Bold", false), nullptr);
    EXPECT_NE (fonts->findFont ("Icons", false), nullptr);

    window->repaint();
    // The condition is never true, so the loop runs the full 300 ms and gives the repaint time to
    // reach the screen before the capture reads it.
    runMessageLoopUntil ([] { return false; }, 300);
    const auto shot = testsupport::captureScreenArea (window->getScreenBounds());
    ASSERT_TRUE (shot.isValid());
    keepScreenshot (shot, "main_window");

    // The painted title row, the logo and the text make many colours; a blank or
    // unpainted window has a few.
    std::set<juce::uint32> colours;
    // Only the top 30 pixel rows are sampled, which keeps the content below from supplying the
    // colours.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            colours.insert (shot.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 20u);
}

TEST_F (MainWindow, TheTempoFieldSetsTheTransportAndFollowsIt)
{
    auto& main = window->getMainComponent();
    auto& field = window->getTempoField();
    EXPECT_EQ (field.getValue(), 125.0);
    EXPECT_EQ (field.getMinimum(), 30.0);
    EXPECT_EQ (field.getMaximum(), 300.0);

    // A project's tempo reaches the field within the window's 100 ms tick.
    main.setBPM (90.0);
    // Polls, because the field is updated by a timer and not by the call that sets the tempo.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return field.getValue() == 90.0; }));

    // Wheeled up on its left half: whole beats, and the transport follows.
    testsupport::PeerMouse mouse (field);
    // A quarter of the width lies well inside the left half, where one wheel step counts as a
    // whole beat.
    const juce::Point<int> leftHalf (field.getWidth() / 4, field.getHeight() / 2);
    mouse.move (leftHalf);
    mouse.wheel (leftHalf, 0.0f, 1.0f);
    // The window's tick may come before the field's change has reached the transport: the
    // edit on its way is kept.
    window->timerCallback();
    // 90 plus one step is 91. Had the tick put the transport's 90 back into the field, the edit
    // would be lost and this wait would run out.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return main.getBPM() == 91.0; })) << main.getBPM();
    EXPECT_EQ (field.getValue(), 91.0);

    // Beyond the field's range the transport still takes what it is given; the field
    // shows its limit and gives it back.
    main.setBPM (400.0);
    // The field cuts 400 down to its maximum of 300 and then sends that value on, so both sides
    // must settle on 300.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return field.getValue() == 300.0 && main.getBPM() == 300.0; }));
}

TEST_F (MainWindow, TheMainComponentTakesItsPeerAndGivesItsMinimumToASecondConstrainer)
{
    auto& main = window->getMainComponent();
    main.setViewMode (MainComponent::ModularViewAndMidiKeyboard, true);

    // Called by hand with the window's peer, to check what the component does on being attached:
    // it keeps the peer, switches the drawing and applies the view mode once more.
    main.wasAddedToPeer (window->getPeer());
    EXPECT_EQ (main.getOwnPeer(), window->getPeer());
    EXPECT_TRUE (isUsingOpenGLBlitting (*window));
    EXPECT_EQ (main.getKeyboardComponent().getParentComponent(), &main) << "the view mode applied again";

    juce::ComponentBoundsConstrainer pluginWindow;
    main.setPluginWindowConstrainer (&pluginWindow);
    main.setMinimumSize (556, 350);
    // The second window's minimum is larger than the one given: 556 + 6 = 562 wide and 350 + 30 =
    // 380 high.
    EXPECT_EQ (pluginWindow.getMinimumWidth(), 562);
    EXPECT_EQ (pluginWindow.getMinimumHeight(), 380);
    // Must happen before the local constrainer goes out of scope, as the component would otherwise
    // hold a pointer to a dead object.
    main.setPluginWindowConstrainer (nullptr);
}

TEST_F (MainWindow, KnobsDriveTheMainComponentAndFollowIt)
{
    auto& main = window->getMainComponent();
    auto& knob = window->getMetronomeKnob();

    // Dragged upwards with the mouse, as a user turns it.
    testsupport::PeerMouse mouse (knob);
    const auto centre = knob.getLocalBounds().getCentre();
    mouse.move (centre);
    mouse.down (centre);
    // Twelve steps of 5 pixels, like a real drag. The offset is negative because screen
    // coordinates grow downwards.
    for (int dy = 5; dy <= 60; dy += 5)
        mouse.drag (centre.translated (0, -dy));
    mouse.up (centre.translated (0, -60));

    // How far the knob turns for 60 pixels is not fixed here; only that it moved clearly, and that
    // its value arrives unchanged.
    EXPECT_GT (main.getMetronomeVolume(), 0.1);
    EXPECT_EQ (main.getMetronomeVolume(), knob.getValue());

    // A value set behind the knobs (a loaded project) reaches them from the timer.
    main.setShuffle (0.4);
    main.setMetronomeVolume (0.25);
    // Both knobs have to show the new values at the same moment, so neither may be set back while
    // the other catches up.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return window->getSwingKnob().getValue() == 0.4 && knob.getValue() == 0.25; }));
}

TEST_F (MainWindow, PlaysAndDecliningTheQuitBoxKeepsItPlaying)
{
    auto* device = window->getMainComponent().getAudioDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), juce::String (NoAudioHardwareDeviceType::typeName))
        << "no sound card on the test machine";
    // Audio must be running before the question is asked, or the check after the answer would say
    // nothing about declining.
    EXPECT_TRUE (audioRuns());

    answerQuitBox ("No");
    EXPECT_FALSE (window->isQuitting());
    EXPECT_TRUE (audioRuns());
    // Exactly 0 is right here: the value is only ever assigned by the quit callback.
    EXPECT_EQ (quitAt, 0.0);
}

TEST_F (MainWindow, ConfirmingStopsAudioAtOnceAndQuitsHalfASecondLater)
{
    ASSERT_TRUE (audioRuns());

    answerQuitBox ("Yes");
    EXPECT_TRUE (window->isQuitting());
    // A window of 100 ms is well short of the half second before quitting, so this shows the audio
    // stopping first and not as a result of the quit.
    EXPECT_FALSE (audioRuns (100));

    ASSERT_TRUE (runMessageLoopUntil ([this] { return quitAt > 0.0; }));
    // About half a second: the framework's timers may fire a few milliseconds early, and a
    // loaded machine fires them late.
    EXPECT_GE (quitAt - answeredAt, 400.0);
    EXPECT_LT (quitAt - answeredAt, 3000.0);
}
