#pragma once

#include "audio/plugins/PluginListEx.h"
#include "audio/plugins/plugin_scanner/IPCPluginScanner.h"
#include "audio/plugins/plugin_scanner/PluginsTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

//==============================================================================
/**
    What the scan thread needs of the scan protocol's host side. In the program it is
    IPCPluginScanner; tests put a stand-in in its place.

    Everything but requestStop, killHangingPlugin and killScanner is called on the
    scan thread; those three come from the message thread while a scan runs.
*/
class ScanProtocol
{
public:
    virtual ~ScanProtocol() = default;

    virtual void setListener (IPCPluginScanner::Listener* listener) = 0;

    virtual void masterStart (const juce::Array<juce::File>& folders, bool noVerify, bool popups, const juce::File& scannerProgram) = 0;
    virtual bool masterNext (juce::File& file, double& progress) = 0;
    virtual bool masterScan() = 0;
    virtual void masterFinish (bool canceled) = 0;

    virtual void killHangingPlugin() = 0;
    virtual void requestStop() = 0;
    virtual void killScanner() = 0;

    /** A new protocol object for each scan, so no stop or skip request outlives its scan. */
    using Factory = std::function<std::unique_ptr<ScanProtocol>()>;

    /** Makes IPCPluginScanner objects on the mailbox file. */
    static Factory ipcFactory (const juce::File& mailboxPath, ScanTimings timings = {});
};

//==============================================================================
/**
    Runs one scan at a time in the background: walks the plugin folders and has each
    candidate scanned through the protocol, whose listener hears the results on this
    thread.
*/
class ScanThread : public juce::Thread
{
public:
    ScanThread (const juce::File& scannerProgram, ScanProtocol::Factory makeProtocol);

    /** Kills the scanner program and waits a bounded time for the thread to end. */
    ~ScanThread() override;

    void setListener (IPCPluginScanner::Listener* newListener);

    /** Waits for a scan still running to end, then scans the folders. */
    void scan (const juce::Array<juce::File>& folders, bool noVerify, bool popups);

    /** Asks the scan to end soon, also while a plugin hangs, without waiting for it;
        the listener hears ipcPluginScannerFinished (true) when it has. */
    void requestStop();

    /** Gives up the plugin that does not respond (the Skip button). */
    void killHangingPlugin();

    /** How far the walk through the folders is, 0..1; 0 when no scan runs. Any thread. */
    double getProgress() const noexcept                     { return progress.load(); }

    void run() override;

private:
    void stopAndWait (int timeoutMilliseconds);

    const juce::File scannerProgram;
    const ScanProtocol::Factory makeProtocol;
    IPCPluginScanner::Listener* listener = nullptr;

    juce::Array<juce::File> folders;
    bool noVerify = false;
    bool popups = false;

    // Replaced only while the thread is not running; the message thread's stop and
    // skip requests reach the one the thread is using.
    std::unique_ptr<ScanProtocol> protocol;
    std::atomic<double> progress { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (ScanThread)
};

//==============================================================================
/** Covers the panel while a plugin does not respond, offering to skip it. */
class HangingPluginComponent : public juce::Component
{
public:
    HangingPluginComponent();

    juce::Button& getSkipButton() noexcept                  { return skipButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::TextButton skipButton { "Skip" };

    JUCE_DECLARE_NON_COPYABLE (HangingPluginComponent)
};

//==============================================================================
/** What the scan thread tells the panel, carried to the message thread. */
class ScanMessage : public juce::Message
{
public:
    enum Kind
    {
        scanningFile = 0,       // text: the candidate's path
        pluginDescription = 1,  // text: a "PLUGIN" XML document
        finished = 2,           // text: "canceled" or empty
        hanging = 3,            // text: "yes" or "no"
        failed = 4              // text: what keeps the scan from working
    };

    ScanMessage (int messageKind, const juce::String& messageText)
        : kind (messageKind), text (messageText)
    {
    }

    const int kind;
    const juce::String text;
};

//==============================================================================
/**
    Scans the plugin folders, with or without verification in the scanner program,
    and shows the known plugin types. A scan replaces the whole list.

    Idle, it offers "Scan & Verify" and "Scan (no verify)"; while scanning, a progress
    bar and Cancel take their place, and an overlay with a Skip button covers the panel
    while a plugin does not respond.
*/
class PluginScannerComponent : public juce::Component,
                               private juce::Button::Listener,
                               public IPCPluginScanner::Listener,
                               private juce::MessageListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A scan has ended (message thread). */
        virtual void pluginScannerFinished (bool canceled) = 0;
    };

    /** Scans through the scanner program over the mailbox file. */
    PluginScannerComponent (const juce::File& scannerProgram, PluginListEx& list,
                            const juce::File& mailboxPath, ScanTimings timings = {});

    /** Scans through the protocol objects the factory makes. */
    PluginScannerComponent (const juce::File& scannerProgram, PluginListEx& list, ScanProtocol::Factory makeProtocol);

    /** Kills a running scanner and ends the scan thread. */
    ~PluginScannerComponent() override;

    void setListener (Listener* newListener) noexcept       { listener = newListener; }

    /** Empties the list and scans the folders into it. */
    void scan (const juce::Array<juce::File>& folders, bool noVerify);

    /** What the progress bar says about the scan. */
    const juce::String& getProgressText() const noexcept    { return progressText; }

    PluginsTable& getPluginsTable() noexcept                { return pluginsTable; }

    void resized() override;

    //==============================================================================
    // The protocol's reports, on the scan thread: each is passed on as a ScanMessage.
    void ipcPluginScannerLog (const juce::String& text) override;
    void ipcPluginScannerScanningFile (const juce::String& path) override;
    void ipcPluginScannerPluginDescription (const juce::String& xml) override;
    void ipcPluginScannerFinished (bool canceled) override;
    void ipcPluginScannerPluginHanging (bool hanging) override;
    void ipcPluginScannerFailed (const juce::String& message) override;

private:
    void buttonClicked (juce::Button*) override;
    void handleMessage (const juce::Message&) override;

    void addScanResult (const juce::String& xml);
    void showScanning (bool scanning);
    void showHanging (bool hanging);

    double progress = 0.0;      // what the progress bar shows, copied from the scan thread's
    juce::String progressText;

    std::unique_ptr<ScanThread> scanThread;
    juce::ProgressBar progressBar { progress };
    juce::TextButton scanAndVerifyButton { "Scan & Verify" };
    juce::TextButton scanWithoutVerifyButton { "Scan (no verify)" };
    juce::TextButton cancelButton { "Cancel" };
    HangingPluginComponent hangingOverlay;

    // Nothing can be done yet to keep plugins from opening windows while they are
    // probed; the option is kept, hidden, and travels with every scan.
    juce::ToggleButton disablePopupsToggle { "Try to disable popups" };

    PluginsTable pluginsTable;
    PluginListEx& knownPlugins;
    Listener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerComponent)
};
