#pragma once

// The main window on the screen, for the tests that drive projects and start-up plugins
// through it. Include after tests/support/GuiTest.h.

#include "tests/support/GuiTest.h"

#include "tests/shell/ShownMainWindow.h"

#include "Source/AudioBlockRenderer.h"
#include "Source/MainComponent.h"
#include "Source/ModuleKinds.h"
#include "tests/support/ScriptedUser.h"

namespace shelltest
{

/** The shown main window, playing through the device that needs no hardware (which
    renders from a thread of its own), with every module kind a project may name. */
class AppWindowTest : public ShownMainWindow
{
protected:
    void SetUp() override
    {
        // Projects name their modules by kind, as the program registers them at start-up.
        registerModuleKinds();
        ShownMainWindow::SetUp();
    }

    void TearDown() override
    {
        // Whatever alert a failed test left open goes before the window.
        testsupport::dismissAlerts();
        ShownMainWindow::TearDown();
    }

    /** Whether blocks keep coming while the loop runs. */
    bool audioRuns (int milliseconds = 300)
    {
        auto& renderer = main().getBlockRenderer();
        const auto before = renderer.getNumRenderedBlocks();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        return renderer.getNumRenderedBlocks() > before;
    }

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
};

} // namespace shelltest
