#include "audio/plugins/plugin_scanner/IPCPluginScanner.h"
#include "audio/plugins/plugin_scanner/native_osx/ChildProcessGroup.h"
#include "audio/plugins/plugin_scanner/native_osx/native_osx.h"
#include "audio/plugins/PluginDescriptionEx.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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

    /** The latency of a plugin type in samples. Plugins may settle their latency only
        once they are prepared (a VST3 plugin reports 0 before), so the instance is
        prepared at the host's usual rate and block size, asked, and released. */
    int latencyOfType (juce::AudioPluginFormat& format, const juce::PluginDescription& type)
    {
        constexpr double sampleRate = 44100.0;
        constexpr int blockSize = 512;

        juce::String error;
        auto instance = format.createInstanceFromDescription (type, sampleRate, blockSize, error);

        if (instance == nullptr)
            return 0;

        instance->prepareToPlay (sampleRate, blockSize);
        const int latency = instance->getLatencySamples();
        instance->releaseResources();
        return latency;
    }

    /** A host's mailbox is named this, followed by the host's process id. */
    constexpr const char* mailboxNamePrefix = "__VOX_CACHE__.";

    /** The id of the host a mailbox file name belongs to, or 0 when the name is not
        exactly the prefix followed by a process id in its usual decimal form. */
    int mailboxOwnerOf (const char* fileName)
    {
        const auto name = juce::String::fromUTF8 (fileName);

        if (! name.startsWith (mailboxNamePrefix))
            return 0;

        const auto digits = name.substring ((int) std::strlen (mailboxNamePrefix));

        if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
            return 0;

        const int id = digits.getIntValue();
        return (id > 0 && juce::String (id) == digits) ? id : 0;
    }
}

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

void IPCPluginScanner::reportFailure (const juce::String& message)
{
    juce::Logger::writeToLog (message);

    if (listener != nullptr)
        listener->ipcPluginScannerFailed (message);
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

void IPCPluginScanner::endDeadScanner()
{
    const juce::ScopedLock sl (scannerLock);

    if (scanner != nullptr)
    {
        // Also ends whatever the scanner left running (a plugin that forked).
        scanner->killAndReap();
        lastScannerExitCode = scanner->getExitCode();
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
    {
        // Mailboxes of hosts that died during a scan would otherwise stay for ever; going
        // first, their room on a full disk is there for the new one.
        removeStaleScannerMailboxes (mailboxPath.getParentDirectory());

        connection = std::make_unique<SimpleInterprocessConnection> (true, mailboxPath);

        if (! connection->isConnected())
        {
            reportFailure ("Plugins can't be verified: the scanner's mailbox could not be made ("
                           + connection->getMailboxError() + "). Please check that there is free disk space"
                           " and that the folder can be written to.");
            connection.reset(); // masterScan then ends the scan at the first plugin
        }
    }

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
        scanner = std::make_unique<ChildProcessGroup>();

        if (! scanner->start ({ scannerProgram.getFullPathName(), mailboxPath.getFullPathName() }))
        {
            scanner.reset();
            reportFailure ("The plugin scanner program could not be started: " + scannerProgram.getFullPathName());
            return false;
        }
    }

    juce::Logger::writeToLog ("Scanner program: " + scannerProgram.getFullPathName());
    scannerProcessId = waitForScannerId();

    if (scannerProcessId != 0)
        return true;

    // Never said it was ready: it must not be left behind.
    endDeadScanner();

    // A cancel during the start is no failure.
    if (! stopRequested)
        reportFailure ("Didn't receive slave process id! PLEASE REPORT THIS BUG!");

    return false;
}

int IPCPluginScanner::waitForScannerId()
{
    for (int round = 0; round < timings.startWaitRounds && ! stopRequested; ++round)
    {
        // Looked at before the read, so that an id sent just before the end still counts.
        const bool ended = ! isScannerRunning();
        const auto message = connection->receiveString();

        // The id only says the scanner is ready: killing goes by the process we started.
        if (firstToken (message) == "slaveprocessid")
        {
            const int id = message.fromFirstOccurrenceOf ("slaveprocessid", false, false).trim().getIntValue();

            if (id > 0)
                return ended ? 0 : id;
        }

        if (ended && message.isEmpty())
            return 0;

        sleepMilliseconds (timings.startWaitMilliseconds);
    }

    return 0;
}

bool IPCPluginScanner::masterScan()
{
    const juce::File candidate = currentCandidate;

    if (! isCandidate (candidate))
        return true;

    // Without a mailbox (it could not be made) nothing can be verified.
    if (! noVerify && connection == nullptr)
        return false;

    const juce::String path = candidate.getFullPathName();

    if (listener != nullptr)
        listener->ipcPluginScannerScanningFile (path);

    if (noVerify)
    {
        report (markedResult (path, notVerified));
        return true;
    }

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

        auto message = connection->receiveString();

        if (message.isEmpty())
        {
            // A scanner that has ended (a crash, or killed by Skip) counts at once; one
            // that is still there gets the silence to show it is gone.
            const bool ended = ! isScannerRunning();

            if (ended)
                message = connection->receiveString(); // what it said just before it ended

            if (message.isEmpty() && (ended || ++silentReads >= timings.silentReadsBeforeDeath))
            {
                log ("PROCESS DEAD? : " + path);

                if (! ended && scannerProcessId != 0)
                    log ("Killing process with PID:" + juce::String (scannerProcessId.load()));

                endDeadScanner();

                if (! ended)
                    sleepMilliseconds (timings.pauseAfterDeathMilliseconds);

                report (markedResult (path, crashed));
                connection->init();
                break;
            }

            if (message.isEmpty())
            {
                sleepMilliseconds (timings.pollMilliseconds);
                continue;
            }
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
                    // Skip: killed now, marked crashed as soon as its end is seen.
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
                        documents.add (PluginDescriptionEx (*type, latencyOfType (format, *type)).toXmlDocumentText());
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
                .getChildFile (juce::String (mailboxNamePrefix) + juce::String (get_current_process_id()));
}

int removeStaleScannerMailboxes (const juce::File& folder)
{
    const int folderHandle = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folderHandle < 0)
        return 0;

    DIR* entries = fdopendir (folderHandle);

    if (entries == nullptr)
    {
        close (folderHandle);
        return 0;
    }

    int removed = 0;

    while (const dirent* entry = readdir (entries))
    {
        const int owner = mailboxOwnerOf (entry->d_name);

        if (owner <= 0 || owner == get_current_process_id())
            continue;

        // A process with that id may be the host itself or one that took a dead host's
        // id: either way the file stays. EPERM means someone else's process: alive.
        if (kill ((pid_t) owner, 0) == 0 || errno != ESRCH)
            continue;

        // Looked at and removed relative to the folder, never through a link.
        struct stat status {};

        if (fstatat (folderHandle, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0
             || ! S_ISREG (status.st_mode) || status.st_uid != geteuid())
            continue;

        if (unlinkat (folderHandle, entry->d_name, 0) == 0)
        {
            juce::Logger::writeToLog ("Removed the mailbox of a host that is gone: " + folder.getChildFile (entry->d_name).getFullPathName());
            ++removed;
        }
    }

    closedir (entries); // closes folderHandle too
    return removed;
}

juce::File getScannerProgram (const juce::File& scannerBundle)
{
    return scannerBundle.getChildFile ("Contents").getChildFile ("Linux")
                        .getChildFile (scannerBundle.getFileNameWithoutExtension());
}
