// Scanling32: probes plugin files for the host in a process of its own, so that a plugin
// that crashes or hangs while it loads cannot take the host down.
//
// Inside a bundle whose name contains "Scanling" it answers the host's requests through
// the mailbox whose path the host gives as the first argument. Under any other bundle
// name it opens a test window holding the scanner panel, which starts the scanner bundle
// found next to it, as the host would.

#include "audio/plugins/PluginListEx.h"
#include "audio/plugins/plugin_scanner/IPCPluginScanner.h"
#include "audio/plugins/plugin_scanner/PluginScannerComponent.h"
#include "misc/utils.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    juce::File runningBundle()
    {
        return bundleFolderForExecutable (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    }

    /** The test window: the scanner panel over a list of its own. */
    class MainAppWindow : public juce::DocumentWindow
    {
    public:
        explicit MainAppWindow (const juce::String& name)
            : juce::DocumentWindow (name, juce::Colours::lightgrey, juce::DocumentWindow::allButtons)
        {
            // The scanner bundle the host uses sits beside this one in the host's resources.
            const auto scannerBundle = runningBundle().getSiblingFile ("Scanling32.app");

            setContentOwned (new PluginScannerComponent (getScannerProgram (scannerBundle), list, getDefaultScannerMailbox()), false);
            centreWithSize (1000, 600);
            setVisible (true);
            setUsingNativeTitleBar (true);
            setResizable (true, false);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

    private:
        PluginListEx list;
    };
}

class InterprocessPluginScanApplication : public juce::JUCEApplication,
                                          public juce::ChangeBroadcaster,
                                          public juce::ChangeListener
{
public:
    const juce::String getApplicationName() override       { return "InterprocessPluginScan"; }
    const juce::String getApplicationVersion() override    { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override             { return true; }
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override                    { quit(); }

    void initialise (const juce::String&) override
    {
        addChangeListener (this);

        // The arguments as given, so that a mailbox path with spaces arrives whole.
        const auto arguments = getCommandLineParameterArray();
        mailbox = arguments.isEmpty() ? getDefaultScannerMailbox() : juce::File (arguments[0]);
        scanner = std::make_unique<IPCPluginScanner> (mailbox);

        if (runningBundle().getFileName().containsIgnoreCase ("Scanling"))
        {
            // Answers until "close"; then the process idles until the host kills it.
            scanner->slaveStart (false);
            return;
        }

        testWindow = std::make_unique<MainAppWindow> (getApplicationName());
    }

    void shutdown() override
    {
        testWindow = nullptr;
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        scanner->slaveStart (true);
    }

private:
    juce::File mailbox;
    std::unique_ptr<IPCPluginScanner> scanner;
    std::unique_ptr<MainAppWindow> testWindow;
};

START_JUCE_APPLICATION (InterprocessPluginScanApplication)
