#include "audio/plugins/plugin_scanner/IPCPluginScanner.h"
#include "audio/plugins/plugin_scanner/native_osx/native_osx.h"
#include "audio/plugins/PluginDescriptionEx.h"
#include "misc/utils.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

namespace
{
    constexpr int readyWaitForExit = 1000;

    juce::String quoted (const juce::String& path)
    {
        return "\"" + path + "\"";
    }

    /** The path of a "scan" request: everything between the first and the last double
        quote, so that a path holding quotes itself arrives whole. */
    juce::String pathOfScanRequest (const juce::String& request)
    {
        const int first = request.indexOfChar ('"');
        const int last = request.lastIndexOfChar ('"');

        if (first < 0 || last <= first)
            return request.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false).trim();

        return request.substring (first + 1, last);
    }

    juce::String firstToken (const juce::String& text)
    {
        return text.trimStart().upToFirstOccurrenceOf (" ", false, false).trim();
    }

    /** The path with every link resolved. */
    juce::String realPathOf (const juce::File& file)
    {
        if (char* resolved = realpath (file.getFullPathName().toRawUTF8(), nullptr))
        {
            const auto path = juce::String::fromUTF8 (resolved);
            std::free (resolved);
            return path;
        }

        return file.getFullPathName();
    }

    void sleepMilliseconds (int ms)
    {
        if (ms > 0)
            juce::Thread::sleep (ms);
    }
}

//==============================================================================
/** The scanner program this side started, kept so that only it is ever killed, and reaped. */
class IPCPluginScanner::ScannerProcess
{
public:
    bool start (const juce::File& program, const juce::File& mailbox)
    {
        return process.start (juce::StringArray { program.getFullPathName(), mailbox.getFullPathName() }, 0);
    }

    bool isRunning()                { return process.isRunning(); }

    /** Kills the process (if still there) and waits for it, so that nothing is left behind. */
    void killAndReap()
    {
        if (process.isRunning())
            process.kill();

        process.waitForProcessToFinish (readyWaitForExit);
    }

    /** The exit code once the process has ended by itself, else -1. */
    int getExitCodeIfFinished()
    {
        if (process.isRunning())
            return -1;

        return (int) process.getExitCode();
    }

private:
    juce::ChildProcess process;
};

//==============================================================================
/** The candidates of the plugin folders: VST 2 .so files and VST3 bundles. A .vst3 bundle
    is a candidate as a whole and never looked into; links are followed, but no folder is
    walked twice, so a link loop ends. */
class IPCPluginScanner::CandidateWalker
{
public:
    explicit CandidateWalker (const juce::Array<juce::File>& foldersToWalk)
        : folders (foldersToWalk)
    {
        enterFolder (0);
    }

    bool next (juce::File& candidate, double& progress)
    {
        while (folderIndex < folders.size())
        {
            progress = ((double) folderIndex + topLevelProgress() * 0.9999) / (double) folders.size();

            while (! pending.empty())
            {
                const auto entry = pending.back();
                pending.pop_back();

                if (isCandidate (entry.file))
                {
                    candidate = entry.file;
                    finishedTopLevel += entry.topLevel ? 1 : 0;
                    return true;
                }

                if (entry.file.isDirectory())
                    addChildrenOf (entry.file, false);

                finishedTopLevel += entry.topLevel ? 1 : 0;
            }

            enterFolder (folderIndex + 1);
        }

        progress = 1.0;
        return false;
    }

private:
    struct Entry
    {
        juce::File file;
        bool topLevel;
    };

    void enterFolder (int index)
    {
        folderIndex = index;
        pending.clear();
        totalTopLevel = finishedTopLevel = 0;

        if (folderIndex < folders.size())
        {
            addChildrenOf (folders.getReference (folderIndex), true);
            totalTopLevel = (int) pending.size();
        }
    }

    void addChildrenOf (const juce::File& folder, bool topLevel)
    {
        // A folder reached through links is walked once, by its real path.
        if (! visited.insert (realPathOf (folder)).second)
            return;

        juce::Array<juce::File> children;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            children.add (entry.getFile());

        children.sort();

        // Pushed in reverse, so that they come out in name order.
        for (int i = children.size(); --i >= 0;)
            pending.push_back ({ children.getReference (i), topLevel });
    }

    double topLevelProgress() const
    {
        return totalTopLevel > 0 ? (double) finishedTopLevel / (double) totalTopLevel : 0.0;
    }

    juce::Array<juce::File> folders;
    int folderIndex = 0;
    std::vector<Entry> pending;
    std::set<juce::String> visited;
    int totalTopLevel = 0, finishedTopLevel = 0;
};

//==============================================================================
/** While the scanner probes a file, it tells the host it is alive. */
class IPCPluginScanner::AliveThread : public juce::Thread
{
public:
    AliveThread (SimpleInterprocessConnection& c, const ScanTimings& t)
        : juce::Thread ("AliveThread"), connection (c), timings (t) {}

    ~AliveThread() override     { stopThread (-1); }

    void run() override
    {
        auto lastPing = juce::Time::getMillisecondCounterHiRes();

        while (! threadShouldExit())
        {
            wait (10);

            if (juce::Time::getMillisecondCounterHiRes() - lastPing >= timings.pingMilliseconds)
            {
                connection.sendString ("ping", (unsigned) timings.sendTries);
                lastPing = juce::Time::getMillisecondCounterHiRes();
            }
        }
    }

private:
    SimpleInterprocessConnection& connection;
    const ScanTimings& timings;
};

//==============================================================================
IPCPluginScanner::IPCPluginScanner (const juce::File& mailbox, ScanTimings scanTimings)
    : mailboxPath (mailbox), timings (scanTimings)
{
}

IPCPluginScanner::~IPCPluginScanner()
{
    killScanner();
    connection.reset();
}

void IPCPluginScanner::log (const juce::String& text)
{
    if (listener != nullptr)
        listener->ipcPluginScannerLog (text);
}

void IPCPluginScanner::report (const juce::String& xml)
{
    if (listener != nullptr)
        listener->ipcPluginScannerPluginDescription (xml);
}

juce::String IPCPluginScanner::formatNameForPath (const juce::String& path)
{
    return path.trimCharactersAtEnd ("/").endsWithIgnoreCase (".vst3") ? "VST3" : "VST";
}

bool IPCPluginScanner::isCandidate (const juce::File& file)
{
    if (file.getFileExtension().equalsIgnoreCase (".vst3"))
        return file.exists();

    return file.getFileExtension().equalsIgnoreCase (".so") && file.existsAsFile();
}

juce::String IPCPluginScanner::markedResult (const juce::String& path, ScanMark mark)
{
    PluginDescriptionEx description;
    description.fileOrIdentifier = path;
    description.pluginFormatName = formatNameForPath (path);
    description.numInputChannels = (int) mark;
    return description.toXmlDocumentText();
}

bool IPCPluginScanner::isScannerRunning() const
{
    const juce::ScopedLock sl (scannerLock);
    return scanner != nullptr && scanner->isRunning();
}

void IPCPluginScanner::killScanner()
{
    const juce::ScopedLock sl (scannerLock);

    if (scanner != nullptr)
    {
        scanner->killAndReap();
        scanner.reset();
    }

    scannerProcessId = 0;
}

//==============================================================================
void IPCPluginScanner::masterStart (const juce::Array<juce::File>& foldersToScan, bool dontVerify, bool wantPopups, const juce::File& program)
{
    killScanner();
    connection.reset();

    folders = foldersToScan;
    noVerify = dontVerify;
    popups = wantPopups;
    scannerProgram = program;
    killRequested = false;
    stopRequested = false;

    if (! noVerify)
        connection = std::make_unique<SimpleInterprocessConnection> (true, mailboxPath);

    walker = std::make_unique<CandidateWalker> (folders);
}

bool IPCPluginScanner::masterNext (juce::File& file, double& progress)
{
    if (folders.isEmpty() || walker == nullptr)
        return false;

    if (walker->next (file, progress))
    {
        currentCandidate = file;
        return true;
    }

    currentCandidate = juce::File();
    return false;
}

bool IPCPluginScanner::startScanner()
{
    {
        const juce::ScopedLock sl (scannerLock);
        scanner = std::make_unique<ScannerProcess>();

        if (! scanner->start (scannerProgram, mailboxPath))
            jassertfalse; // the wait below reports it
    }

    juce::Logger::writeToLog ("Scanner program: " + scannerProgram.getFullPathName());
    scannerProcessId = waitForScannerId();

    if (scannerProcessId != 0)
        return true;

    // Never said it was ready: it must not be left behind.
    killScanner();

    juce::MessageManager::callAsync ([]
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getAppName ("Error"),
                                                "Didn't receive slave process id! PLEASE REPORT THIS BUG!");
    });

    return false;
}

int IPCPluginScanner::waitForScannerId()
{
    for (int round = 0; round < timings.startWaitRounds && ! stopRequested; ++round)
    {
        const auto message = connection->receiveString();

        // The id only says the scanner is ready: killing goes by the process we started.
        if (firstToken (message) == "slaveprocessid")
        {
            const int id = message.fromFirstOccurrenceOf ("slaveprocessid", false, false).trim().getIntValue();

            if (id > 0)
                return id;
        }

        sleepMilliseconds (timings.startWaitMilliseconds);
    }

    return 0;
}

bool IPCPluginScanner::masterScan()
{
    const juce::File candidate = currentCandidate;

    if (! isCandidate (candidate))
        return true;

    const juce::String path = candidate.getFullPathName();

    if (listener != nullptr)
        listener->ipcPluginScannerScanningFile (path);

    if (noVerify)
    {
        report (markedResult (path, notVerified));
        return true;
    }

    if (connection == nullptr)
        return false;

    if (! isScannerRunning() || scannerProcessId == 0)
    {
        killScanner(); // reaps one that died between files
        if (! startScanner())
            return false;
    }

    connection->sendString ("scan " + quoted (path) + " 0", (unsigned) timings.sendTries);

    killRequested = false;
    const auto sent = juce::Time::getMillisecondCounterHiRes();
    int silentReads = 0;
    bool hanging = false;

    for (;;)
    {
        if (stopRequested)
        {
            // Cancelled in the middle of a file: the scanner may be stuck in it.
            killScanner();
            connection->init();
            break;
        }

        const auto message = connection->receiveString();

        if (message.isEmpty())
        {
            if (++silentReads >= timings.silentReadsBeforeDeath)
            {
                log ("PROCESS DEAD? : " + path);

                if (scannerProcessId != 0)
                    log ("Killing process with PID:" + juce::String (scannerProcessId.load()));

                {
                    const juce::ScopedLock sl (scannerLock);

                    if (scanner != nullptr)
                    {
                        lastScannerExitCode = scanner->getExitCodeIfFinished();
                        scanner->killAndReap();
                        scanner.reset();
                    }

                    scannerProcessId = 0;
                }
                sleepMilliseconds (timings.pauseAfterDeathMilliseconds);
                report (markedResult (path, crashed));
                connection->init();
                break;
            }

            sleepMilliseconds (timings.pollMilliseconds);
            continue;
        }

        silentReads = 0;

        if (message == "break")
            break;

        if (message == "ping")
        {
            if (juce::Time::getMillisecondCounterHiRes() - sent > timings.hangMilliseconds)
            {
                if (! hanging)
                {
                    hanging = true;

                    if (listener != nullptr)
                        listener->ipcPluginScannerPluginHanging (true);
                }
                else if (killRequested)
                {
                    // Skip: killed now, marked crashed when the silence that follows is noticed.
                    {
                        const juce::ScopedLock sl (scannerLock);

                        if (scanner != nullptr)
                            scanner->killAndReap();

                        scannerProcessId = 0;
                    }

                    killRequested = false;
                }
            }
        }
        else
        {
            report (message);
        }

        sleepMilliseconds (timings.pollMilliseconds);
    }

    if (hanging && listener != nullptr)
        listener->ipcPluginScannerPluginHanging (false);

    return true;
}

void IPCPluginScanner::masterFinish (bool canceled)
{
    walker.reset();

    if (! noVerify)
    {
        if (connection != nullptr && isScannerRunning())
        {
            connection->sendString ("close", (unsigned) timings.sendTries);

            // A cancelled scan does not wait for a scanner that may be stuck.
            if (! canceled)
                sleepMilliseconds (timings.closeWaitMilliseconds);
        }

        connection.reset();
        killScanner();
    }

    if (listener != nullptr)
        listener->ipcPluginScannerFinished (canceled);
}

//==============================================================================
void IPCPluginScanner::slaveStart (bool wantPopups)
{
    connection.reset();
    slaveSide = true;
    popups = wantPopups;

    disable_error_reporting();
    die_with_parent_process();

    connection = std::make_unique<SimpleInterprocessConnection> (false, mailboxPath);
    connection->sendString ("slaveprocessid " + juce::String (get_current_process_id()), (unsigned) timings.sendTries);

    juce::VSTPluginFormat vst;
    juce::VST3PluginFormat vst3;

    for (;;)
    {
        const auto message = connection->receiveString();

        if (message.isNotEmpty())
        {
            const auto command = firstToken (message);

            if (command == "close")
                return;

            if (command == "scan")
            {
                const auto path = pathOfScanRequest (message);
                juce::AudioPluginFormat& format = formatNameForPath (path) == "VST3" ? static_cast<juce::AudioPluginFormat&> (vst3)
                                                                                      : static_cast<juce::AudioPluginFormat&> (vst);
                juce::StringArray documents;

                {
                    AliveThread alive (*connection, timings);
                    alive.startThread (juce::Thread::Priority::high);

                    juce::OwnedArray<juce::PluginDescription> found;
                    format.findAllTypesForFile (found, path);

                    for (auto* type : found)
                    {
                        // The latency is known only to a running instance.
                        juce::String error;
                        int latency = 0;

                        if (auto instance = format.createInstanceFromDescription (*type, 44100.0, 512, error))
                            latency = instance->getLatencySamples();

                        documents.add (PluginDescriptionEx (*type, latency).toXmlDocumentText());
                    }
                }

                if (documents.isEmpty())
                    documents.add (markedResult (path, failedToLoad));

                for (const auto& document : documents)
                    connection->sendString (document.isNotEmpty() ? document : juce::String ("dummy"), (unsigned) timings.sendTries);

                connection->sendString ("break", (unsigned) timings.sendTries);
            }
        }

        sleepMilliseconds (timings.pollMilliseconds);
    }
}

//==============================================================================
juce::File getDefaultScannerMailbox()
{
    const char* cacheHome = std::getenv ("XDG_CACHE_HOME");
    const juce::File cache = (cacheHome != nullptr && *cacheHome != 0) ? juce::File (juce::String (cacheHome))
                                                                      : juce::File ("~/.cache");

    // One mailbox per host process: a second host scanning at the same time keeps its own.
    return cache.getChildFile ("Korvane").getChildFile ("Rackmere")
                .getChildFile ("__VOX_CACHE__." + juce::String (get_current_process_id()));
}

juce::File getScannerProgram (const juce::File& scannerBundle)
{
    return scannerBundle.getChildFile ("Contents").getChildFile ("Linux")
                        .getChildFile (scannerBundle.getFileNameWithoutExtension());
}
