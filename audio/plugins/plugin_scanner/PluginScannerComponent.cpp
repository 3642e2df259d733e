/*
 * Runs a plugin scan on a thread of its own and shows its course and results in a panel. A button
 * click reaches the panel's scan(), which empties the list and starts the thread; the thread makes
 * a new protocol object for the scan and steps it from file to file. What the protocol reports
 * comes in on the scan thread and, apart from log text, is posted as a message, so the list, the
 * table and the buttons are changed on the message thread. Cancel and Skip go the other way, as
 * requests the scan thread picks up. The thread must end before the panel's other members go,
 * because the protocol reports to the panel.
 */
#include "audio/plugins/plugin_scanner/PluginScannerComponent.h"

#include "audio/plugins/AudioPluginToolBox.h"
#include "misc/utils.h"

namespace
{
    /** The protocol as the program has it: IPCPluginScanner's host side. */
    class IPCScanProtocol : public ScanProtocol
    {
    public:
        IPCScanProtocol (const juce::File& mailboxPath, ScanTimings timings)
            : scanner (mailboxPath, timings)
        {
        }

        void setListener (IPCPluginScanner::Listener* listener) override      { scanner.setListener (listener); }

        void masterStart (const juce::Array<juce::File>& folders, bool noVerify, bool popups, const juce::File& scannerProgram) override
        {
            scanner.masterStart (folders, noVerify, popups, scannerProgram);
        }

        bool masterNext (juce::File& file, double& progress) override          { return scanner.masterNext (file, progress); }
        bool masterScan() override                                              { return scanner.masterScan(); }
        void masterFinish (bool canceled) override                              { scanner.masterFinish (canceled); }

        // These three are called from the message thread while the scan thread may be inside
        // masterScan. The first two only set atomic flags; killScanner takes the scanner's lock.
        void killHangingPlugin() override                                       { scanner.killHangingPlugin(); }
        void requestStop() override                                             { scanner.requestStop(); }
        void killScanner() override                                             { scanner.killScanner(); }

    private:
        IPCPluginScanner scanner;
    };

    // A scan is background work: a little below the message thread.
    constexpr auto scanThreadPriority = juce::Thread::Priority::low;

    // Closing the panel kills the scanner first, so the scan ends at once; the bound
    // covers the protocol's goodbye to a scanner (a couple of seconds) with room to spare.
    constexpr int closingTimeoutMilliseconds = 5000;

    constexpr int buttonHeight = 20;
    constexpr int buttonWidth = 100;
    constexpr int margin = 4;
    constexpr int overlayHeight = 100;

    /** What a marked result is listed as: its file's name, without extension. */
    juce::String nameFromFile (const juce::String& path)
    {
        // The path is text out of a result, so it is taken as it stands; the usual File
        // constructor expects an absolute path. "/usr/lib/vst/Foo.so" gives "Foo".
        return juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension();
    }
}

//==============================================================================
ScanProtocol::Factory ScanProtocol::ipcFactory (const juce::File& mailboxPath, ScanTimings timings)
{
    // Both values are captured by copy, since the factory is called at the start of each scan,
    // long after this function has returned.
    return [mailboxPath, timings]
    {
        return std::unique_ptr<ScanProtocol> (std::make_unique<IPCScanProtocol> (mailboxPath, timings));
    };
}

//==============================================================================
ScanThread::ScanThread (const juce::File& program, ScanProtocol::Factory factory)
    : juce::Thread ("ScanThread"),
      scannerProgram (program),
      makeProtocol (std::move (factory))
{
}

ScanThread::~ScanThread()
{
    // Null until the first scan. With the scanner gone, masterScan notices at its next empty read;
    // a silent scanner would otherwise use up 500 reads 10 ms apart, about as long as the closing
    // timeout itself.
    if (protocol != nullptr)
        protocol->killScanner();

    stopAndWait (closingTimeoutMilliseconds);
}

void ScanThread::setListener (IPCPluginScanner::Listener* newListener)
{
    // Takes effect with the next scan.
    listener = newListener;
}

void ScanThread::scan (const juce::Array<juce::File>& foldersToScan, bool withoutVerification, bool tryToDisablePopups)
{
    // run() reads the folders, the flags and the protocol without a lock, so the previous run has
    // to be over before any of them changes. -1 waits without a limit.
    stopAndWait (-1);

    folders = foldersToScan;
    noVerify = withoutVerification;
    popups = tryToDisablePopups;

    // A new protocol for each scan, so no request or scanner of the last one carries over. The
    // listener has to be set on it before the thread starts.
    protocol = makeProtocol();
    protocol->setListener (listener);
    progress = 0.0;

    startThread (scanThreadPriority);
}

void ScanThread::requestStop()
{
    // The thread's flag first: once the protocol gives up the file it is in, the loop
    // must see the stop and not go on to the next file.
    signalThreadShouldExit();

    // The protocol watches its own request also while it waits for a plugin that
    // hangs, where the thread's flag is not looked at.
    if (protocol != nullptr && isThreadRunning())
        protocol->requestStop();
}

// Only leaves a request: the scan thread kills the scanner at a later ping, and only once the file
// has been reported as hanging. Without a running scan it does nothing.
void ScanThread::killHangingPlugin()
{
    if (protocol != nullptr && isThreadRunning())
        protocol->killHangingPlugin();
}

void ScanThread::stopAndWait (int timeoutMilliseconds)
{
    // stopThread sets the thread's flag too, but masterScan does not look at that flag; without
    // the protocol's own request the wait would last until the current file is done.
    requestStop();
    stopThread (timeoutMilliseconds);
}

void ScanThread::run()
{
    protocol->masterStart (folders, noVerify, popups, scannerProgram);

    juce::File candidate;
    double walked = 0.0;

    // masterStart clears the protocol's stop request, so a cancel that came before it survives
    // only in the thread's flag. Checking the flag first keeps such a scan from touching any file.
    while (! threadShouldExit() && protocol->masterNext (candidate, walked))
    {
        // Set before the file is probed, so a slow file shows the place where it began. With two
        // folders and half of the second one's entries done, the IPC protocol gives (1 + 0.5 *
        // 0.9999) / 2, about 0.75.
        progress = walked;

        // masterNext hands back a file that does not exist for entries to pass over;
        // masterScan fails only when a scanner never came up, and then nothing more can be scanned.
        if (candidate.exists() && ! protocol->masterScan())
            break;
    }

    // Reached however the loop ended, also after a failed scanner start, because the finished
    // report sent from here is what brings the panel's buttons back.
    protocol->masterFinish (threadShouldExit());
    progress = 0.0;
}

//==============================================================================
HangingPluginComponent::HangingPluginComponent()
{
    skipButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (skipButton);
}

void HangingPluginComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.85f));

    g.setColour (juce::Colour (0xffc0c0c0));
    g.drawText ("Some plugin appears to be not responding.. Press Skip Button to skip this plugin!",
                0, 0, getWidth(), 50, juce::Justification::centred, false);
}

void HangingPluginComponent::resized()
{
    // In an overlay 100 high the button covers 50 to 90, just below the 50 pixel band of the text.
    skipButton.setBounds (getWidth() / 2 - 50, getHeight() - 50, 100, 40);
}

//==============================================================================
PluginScannerComponent::PluginScannerComponent (const juce::File& scannerProgram, PluginListEx& list,
                                                const juce::File& mailboxPath, ScanTimings timings)
    : PluginScannerComponent (scannerProgram, list, ScanProtocol::ipcFactory (mailboxPath, timings))
{
}

// The other constructor comes through here with the IPC factory; another factory runs the panel
// over a different protocol. No protocol is made before the first scan.
PluginScannerComponent::PluginScannerComponent (const juce::File& scannerProgram, PluginListEx& list,
                                                ScanProtocol::Factory makeProtocol)
    : scanThread (std::make_unique<ScanThread> (scannerProgram, std::move (makeProtocol))),
      knownPlugins (list)
{
    scanThread->setListener (this);

    for (auto* button : { &scanAndVerifyButton, &scanWithoutVerifyButton, &cancelButton })
    {
        button->setWantsKeyboardFocus (false);
        button->addListener (this);
    }

    addAndMakeVisible (scanAndVerifyButton);
    addAndMakeVisible (scanWithoutVerifyButton);
    // Added hidden: the bar and Cancel appear only while a scan runs, see showScanning.
    addChildComponent (progressBar);
    addChildComponent (cancelButton);

    disablePopupsToggle.setWantsKeyboardFocus (false);
    disablePopupsToggle.setToggleState (true, juce::dontSendNotification);
    addChildComponent (disablePopupsToggle);

    hangingOverlay.getSkipButton().addListener (this);

    pluginsTable.setKnownPluginList (&knownPlugins);
    addAndMakeVisible (pluginsTable);
}

PluginScannerComponent::~PluginScannerComponent()
{
    // First, while everything the scan reports to is still here.
    scanThread.reset();

    hangingOverlay.getSkipButton().removeListener (this);
}

//==============================================================================
void PluginScannerComponent::resized()
{
    scanAndVerifyButton.setBounds (margin, margin, buttonWidth, buttonHeight);
    // 108 is margin + buttonWidth + margin, and 212 is one more button and margin along; these
    // numbers must follow when the constants change.
    scanWithoutVerifyButton.setBounds (108, margin, buttonWidth, buttonHeight);
    disablePopupsToggle.setBounds (212, margin, 150, buttonHeight);
    pluginsTable.setBounds (margin, 28, getWidth() - 2 * margin, getHeight() - 32);

    cancelButton.setBounds (getWidth() - buttonWidth - margin, margin, buttonWidth, buttonHeight);
    // Lies over the scan buttons, which are hidden while it shows. In a panel 600 wide Cancel
    // starts at 496 and the bar runs from 4 to 492.
    progressBar.setBounds (margin, margin, cancelButton.getX() - 2 * margin, buttonHeight);

    const int overlayWidth = getWidth() - 80;
    // Placed even while the overlay is not a child, so that it is in position when showHanging
    // adds it.
    hangingOverlay.setBounds ((getWidth() - overlayWidth) / 2, (getHeight() - overlayHeight) / 2, overlayWidth, overlayHeight);
}

void PluginScannerComponent::buttonClicked (juce::Button* button)
{
    if (button == &scanAndVerifyButton || button == &scanWithoutVerifyButton)
    {
        juce::Array<juce::File> listedFolders, folders;
        AudioPluginToolBox::getInstance()->getVSTPluginsFolders (listedFolders);

        // A folder listed twice would count twice in the progress.
        for (auto& folder : listedFolders)
            folders.addIfNotAlreadyThere (folder);

        scan (folders, button == &scanWithoutVerifyButton);
    }
    else if (button == &cancelButton)
    {
        // Does not wait: the buttons come back with the thread's finished message.
        scanThread->requestStop();
    }
    else if (button == &hangingOverlay.getSkipButton())
    {
        scanThread->killHangingPlugin();
        // Hidden at once, without waiting for the scan thread to report the end of the hang; that
        // later report finds nothing to remove.
        showHanging (false);
    }
}

void PluginScannerComponent::scan (const juce::Array<juce::File>& folders, bool noVerify)
{
    progress = 0.0;
    showScanning (true);

    // The old entries go before the thread starts, and a cancel does not bring them back: the list
    // then holds what was found up to that point.
    knownPlugins.clear();
    pluginsTable.updateContent();
    pluginsTable.repaint();

    scanThread->scan (folders, noVerify, disablePopupsToggle.getToggleState());
}

void PluginScannerComponent::showScanning (bool scanning)
{
    scanAndVerifyButton.setVisible (! scanning);
    scanWithoutVerifyButton.setVisible (! scanning);
    progressBar.setVisible (scanning);
    cancelButton.setVisible (scanning);
}

void PluginScannerComponent::showHanging (bool hanging)
{
    if (hanging)
        addAndMakeVisible (hangingOverlay);
    else
        removeChildComponent (&hangingOverlay);
}

//==============================================================================
void PluginScannerComponent::ipcPluginScannerLog (const juce::String& text)
{
    // Written straight from the scan thread, as it touches no component.
    juce::Logger::writeToLog (text);
}

void PluginScannerComponent::ipcPluginScannerScanningFile (const juce::String& path)
{
    postMessage (new ScanMessage (ScanMessage::scanningFile, path));
}

void PluginScannerComponent::ipcPluginScannerPluginDescription (const juce::String& xml)
{
    postMessage (new ScanMessage (ScanMessage::pluginDescription, xml));
}

void PluginScannerComponent::ipcPluginScannerFinished (bool canceled)
{
    // handleMessage compares this text, so both places must use the same word; the same goes for
    // "yes" below.
    postMessage (new ScanMessage (ScanMessage::finished, canceled ? "canceled" : ""));
}

void PluginScannerComponent::ipcPluginScannerPluginHanging (bool hanging)
{
    postMessage (new ScanMessage (ScanMessage::hanging, hanging ? "yes" : "no"));
}

void PluginScannerComponent::ipcPluginScannerFailed (const juce::String& message)
{
    postMessage (new ScanMessage (ScanMessage::failed, message));
}

// Runs on the message thread, in the order the scan thread posted. JUCE drops messages still
// queued for a panel that has been deleted.
void PluginScannerComponent::handleMessage (const juce::Message& message)
{
    const auto* scanMessage = dynamic_cast<const ScanMessage*> (&message);

    if (scanMessage == nullptr)
        return;

    progress = scanThread->getProgress();

    switch (scanMessage->kind)
    {
        case ScanMessage::scanningFile:
            progressText = "scanning " + scanMessage->text + "...";
            progressBar.setTextToDisplay (progressText);
            break;

        case ScanMessage::pluginDescription:
            addScanResult (scanMessage->text);
            break;

        case ScanMessage::finished:
            // The finished message is posted before run() sets its own progress back, so the value
            // copied above may still be that of the last file.
            progress = 0.0;
            progressText.clear();
            progressBar.setTextToDisplay (progressText);
            showHanging (false);
            showScanning (false);

            if (listener != nullptr)
                listener->pluginScannerFinished (scanMessage->text == "canceled");

            break;

        case ScanMessage::hanging:
            showHanging (scanMessage->text == "yes");
            break;

        case ScanMessage::failed:
            // Does not block, and does not end the scan display: the finished message that follows
            // does that.
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getAppName ("Error"),
                                                    scanMessage->text);
            break;

        default:
            break;
    }
}

// Takes real plugin types and marked results alike, so files that crashed, failed to load or were
// not verified are listed too. The "dummy" text the scanner sends for an empty document is
// dropped.
void PluginScannerComponent::addScanResult (const juce::String& xml)
{
    PluginDescriptionEx type;

    // Anything but a "PLUGIN" document is dropped.
    if (! type.loadFromXmlDocumentText (xml))
        return;

    // Marked results carry only a path, a format and the mark, so they would show up without a
    // name.
    if (type.name.isEmpty())
        type.name = nameFromFile (type.fileOrIdentifier);

    knownPlugins.addType (type);
    pluginsTable.updateContent();
    pluginsTable.repaint();
}
