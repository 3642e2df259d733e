#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainAppWindow;
class USBDeviceAddOrRemoveWatcher;
class SlateLookAndFeel;

/**
    Starts and ends the program: installs the interface's look-and-feel and fonts,
    opens the one main window and hands it the plugins named at start-up.
*/
class RackmereApplication : public juce::JUCEApplication
{
public:
    RackmereApplication();
    ~RackmereApplication() override;

    const juce::String getApplicationName() override       { return "Rackmere 32bit"; }
    const juce::String getApplicationVersion() override    { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override                    { quit(); }

    /** Makes the look-and-feel the default and registers the interface fonts from the
        resource archive. */
    static void installInterface (SlateLookAndFeel& lookAndFeel);

    /** The command line split at white space, a double-quoted string (quotes kept)
        being one token, without the remote-control switches, then the bundle's
        "PluginToLoad" when it is set. */
    static juce::StringArray startupPluginList (const juce::String& commandLine, const juce::String& pluginToLoad);

    /** Where the remote-control server binds and announces, from the command line's
        switches and RACKMERE_REMOTE; switches it cannot read turn remote control off. */
    static void applyRemoteControlSwitches (const juce::String& commandLine);

private:
    std::unique_ptr<SlateLookAndFeel> lookAndFeel;
    std::unique_ptr<MainAppWindow> mainWindow;
    std::unique_ptr<USBDeviceAddOrRemoveWatcher> usbWatcher;
};
