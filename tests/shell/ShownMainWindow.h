#pragma once

// Include after tests/support/GuiTest.h: it declares the framework's X11 error handling.

#include "tests/shell/ShellTestKit.h"

#include "Source/MainAppWindow.h"
#include "Source/RackmereApplication.h"
#include "Source/Resources.h"
#include "gui/look_and_feel/SlateLookAndFeel.h"
#include "misc/utils.h"
#include "tests/support/DefaultLookAndFeel.h"
#include "tests/support/BundleGuiTest.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/XScreenshot.h"

namespace shelltest
{

/** A suite whose tests each get the program's main window on screen, in a settings
    folder of their own, with the interface the application installs (look-and-feel,
    fonts, the built bundle's resource archive). */
class ShownMainWindow : public testsupport::BundleGuiTest
{
protected:
    void SetUp() override
    {
        BundleGuiTest::SetUp();
        if (IsSkipped())
            return;

        lookAndFeel = std::make_unique<SlateLookAndFeel>();
        RackmereApplication::installInterface (*lookAndFeel);
        openWindow();
    }

    void TearDown() override
    {
        window.reset();
        testsupport::installDefaultLookAndFeel (nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        testsupport::forgetInterfaceFonts();
        closeResourceArchiveForTests();
        setBundleFolderOverride ({});
    }

    /** A new main window, shown; the main component reads the settings folder afresh. */
    void openWindow()
    {
        window.reset();
        window = std::make_unique<MainAppWindow>();
        window->setVisible (true);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }));
    }

    /** A click in the middle of the component, through its window's peer. */
    static void click (juce::Component& target)
    {
        testsupport::PeerMouse mouse (target);
        const auto centre = target.getLocalBounds().getCentre();
        mouse.move (centre);
        mouse.down (centre);
        mouse.up (centre);
    }

    MainComponent& main() const     { return window->getMainComponent(); }

    /** A key as the window system hands it to the window; whether something took it. */
    bool press (const juce::KeyPress& key)
    {
        const bool taken = window->getPeer()->handleKeyPress (key);
        testsupport::runMessageLoopUntil ([] { return false; }, 50);
        return taken;
    }

    /** Keeps what the screen showed: in the test output folder under this name, and
        where RACKMERE_SCREENSHOT_DIR points. */
    static void keepScreenshot (const juce::Image& shot, const juce::String& name)
    {
        testsupport::keepScreenshot (shot, name);

        const auto file = juce::File (RACKMERE_TEST_OUTPUT_DIR).getChildFile (name + ".png");
        file.deleteFile();

        if (auto out = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (shot, *out);
    }

    ScopedSettingsFolder settings;
    std::unique_ptr<SlateLookAndFeel> lookAndFeel;
    std::unique_ptr<MainAppWindow> window;
};

} // namespace shelltest
