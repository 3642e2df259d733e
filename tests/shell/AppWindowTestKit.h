#pragma once

// The application's main window as the program shows it, for the tests that drive
// projects and start-up plugins through it.

#include "tests/support/GuiTest.h"

#include "tests/shell/ShellTestKit.h"

#include "Source/AudioBlockRenderer.h"
#include "Source/MainAppWindow.h"
#include "Source/MainComponent.h"
#include "Source/ModuleKinds.h"
#include "Source/RackmereApplication.h"
#include "Source/Resources.h"
#include "gui/look_and_feel/SlateLookAndFeel.h"
#include "misc/utils.h"
#include "tests/support/DefaultLookAndFeel.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedUser.h"

#include <memory>

namespace shelltest
{

/** A suite with the main window on the screen, in settings of its own, playing through
    the device that needs no hardware (which renders from a thread of its own). The
    window opens in SetUp unless the suite opens it itself (openWindow). */
class AppWindowTest : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        if (IsSkipped())
            return;

        // Projects name their modules by kind, as the program registers them at start-up.
        registerModuleKinds();

        setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
        closeResourceArchiveForTests();
        lookAndFeel = std::make_unique<SlateLookAndFeel>();
        RackmereApplication::installInterface (*lookAndFeel);

        if (opensWindowInSetUp)
            openWindow();
    }

    void TearDown() override
    {
        // Whatever alert a failed test left open goes before the window.
        testsupport::dismissAlerts();

        window.reset();
        testsupport::installDefaultLookAndFeel (nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        testsupport::forgetInterfaceFonts();
        closeResourceArchiveForTests();
        setBundleFolderOverride ({});
    }

    void openWindow()
    {
        window = std::make_unique<MainAppWindow>();
        window->onQuit = [] {};
        window->setVisible (true);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }));
    }

    MainComponent& main() const     { return window->getMainComponent(); }

    /** Whether blocks keep coming while the loop runs. */
    bool audioRuns (int milliseconds = 300)
    {
        auto& renderer = main().getBlockRenderer();
        const auto before = renderer.getNumRenderedBlocks();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        return renderer.getNumRenderedBlocks() > before;
    }

    static juce::Button* findButton (juce::Component& parent, const juce::String& text)    { return testsupport::findButton (parent, text); }
    static void click (juce::Component& target)                                           { testsupport::click (target); }

    static juce::AlertWindow* findAlert()    { return testsupport::findAlertWindow(); }

    /** Waits for an alert, keeps what it says ("title. message", as it tells
        accessibility), and closes it with its button. */
    static juce::String answerAlert (const juce::String& button = "OK")
    {
        if (! testsupport::runMessageLoopUntil ([] { return findAlert() != nullptr; }, 5000))
            return "(no alert)";

        auto* alert = findAlert();
        const auto said = alert->getDescription();

        if (auto* b = testsupport::findButton (*alert, button))
            testsupport::click (*b);

        testsupport::runMessageLoopUntil ([] { return findAlert() == nullptr; }, 5000);
        return said;
    }

    bool opensWindowInSetUp = true;
    ScopedSettingsFolder settings;
    std::unique_ptr<SlateLookAndFeel> lookAndFeel;
    std::unique_ptr<MainAppWindow> window;
};

} // namespace shelltest
