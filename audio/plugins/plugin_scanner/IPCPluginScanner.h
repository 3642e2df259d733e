#pragma once

#include "audio/plugins/PluginDescriptionEx.h"
#include "audio/plugins/plugin_scanner/SimpleInterprocessConnection.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class ChildProcessGroup;

/** The waits and limits of the scan protocol. Tests may scale them down; the program
    always uses the defaults. */
struct ScanTimings
{
    int pollMilliseconds = 10;              // between reads, on both sides
    int silentReadsBeforeDeath = 500;       // empty reads (about 5 s) before the scanner counts as dead
    int hangMilliseconds = 10000;           // a file still pinging after this is "not responding"
    int pauseAfterDeathMilliseconds = 2500; // after killing a silent scanner
    int startWaitRounds = 50;               // reads while waiting for a new scanner's id...
    int startWaitMilliseconds = 100;        // ...this far apart (5 s in all)
    int closeWaitMilliseconds = 2000;       // after "close", before the scanner is killed
    int pingMilliseconds = 101;             // the scanner's keep-alive period, at least
    int sendTries = 1000;                   // 1 ms each
};

/**
    Both ends of the conversation by which plugins are probed in a separate program,
    so that a plugin that crashes or hangs while it loads cannot take the host down.

    The host side walks the plugin folders, starts the scanner program, sends one request
    per plugin file, watches for silence and hangs, kills the scanner when needed and
    reports results; the scanner side answers requests until told to close. One class
    serves both programs; each uses only its side.

    A result is a "PLUGIN" XML document (PluginDescriptionEx). A result that is not a
    plugin type carries a mark in its input count: -1 the scanner could not load the
    file, -2 the scanner died or was killed while probing it, -3 listed without
    verification.
*/
class IPCPluginScanner
{
public:
    using ScanMark = PluginDescriptionEx::ScanMark;
    static constexpr ScanMark failedToLoad = PluginDescriptionEx::failedToLoad;
    static constexpr ScanMark crashed = PluginDescriptionEx::crashed;
    static constexpr ScanMark notVerified = PluginDescriptionEx::notVerified;

    /** Told on the host's scan thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void ipcPluginScannerLog (const juce::String& text) = 0;
        virtual void ipcPluginScannerScanningFile (const juce::String& path) = 0;
        virtual void ipcPluginScannerPluginDescription (const juce::String& xml) = 0;
        virtual void ipcPluginScannerFinished (bool canceled) = 0;
        virtual void ipcPluginScannerPluginHanging (bool hanging) = 0;

        /** Something keeps the scan from working (the mailbox cannot be made, the scanner
            program does not start); the message says what, for the user. Not called
            for a cancel. */
        virtual void ipcPluginScannerFailed (const juce::String& message) = 0;
    };

    /** mailboxPath: the mailbox file both sides open (the host's side creates it). */
    explicit IPCPluginScanner (const juce::File& mailboxPath, ScanTimings timings = {});
    ~IPCPluginScanner();

    void setListener (Listener* newListener) noexcept      { listener = newListener; }
    void log (const juce::String& text);

    //==============================================================================
    // Host side (the scan thread)

    /** Prepares a scan of the folders. With verification, first removes the mailboxes
        that dead hosts left in the mailbox's folder, then opens the host end of the
        mailbox; when that cannot be made, the listener hears why and the scan ends at
        its first plugin. scannerProgram is the scanner's executable. */
    void masterStart (const juce::Array<juce::File>& folders, bool noVerify, bool popups, const juce::File& scannerProgram);

    /** Steps to the next candidate: true with the file to scan (or with a file that does
        not exist, to be skipped), false when the walk is over. */
    bool masterNext (juce::File& file, double& progress);

    /** Scans the candidate masterNext gave last. False only when a started scanner never
        reported itself ready (the scan then ends). */
    bool masterScan();

    /** The Skip button: a file that hangs while the scanner keeps pinging is given up at
        the next ping. Any thread. */
    void killHangingPlugin() noexcept                       { killRequested = true; }

    /** Asks a scan in progress to end soon, also in the middle of a hanging file. Any thread. */
    void requestStop() noexcept                             { stopRequested = true; }
    bool isStopRequested() const noexcept                   { return stopRequested; }

    /** Ends the scan: "close" to the scanner, which is then killed; the mailbox goes. */
    void masterFinish (bool canceled);

    /** Kills the scanner this side started, if any, with every process it started, and
        reaps it. Any thread. */
    void killScanner();

    /** Whether a scanner process started by this side is running. */
    bool isScannerRunning() const;

    /** How the last scanner that died while scanning (or while starting) had ended: its
        exit code when it had exited by itself (70 after a crash), -1 when it was still
        running and had to be killed, or when a signal ended it. The scanner is started
        as the leader of its own process group, so this is the scanner's own end, not
        that of something it started. */
    int getLastScannerExitCode() const noexcept            { return lastScannerExitCode; }

    //==============================================================================
    // Scanner side (the scanner program's main thread)

    /** Answers requests until "close". */
    void slaveStart (bool popups);

    /** What a candidate's path says about its format: "VST3" for a .vst3 bundle, "VST"
        for anything else (a .so file). */
    static juce::String formatNameForPath (const juce::String& path);

    /** A description marked as not a plugin type, for the file. */
    static juce::String markedResult (const juce::String& path, ScanMark mark);

    /** Whether a path names a scan candidate: a .so file or a .vst3 bundle (any case). */
    static bool isCandidate (const juce::File& file);

private:
    class AliveThread;
    class CandidateWalker;

    void report (const juce::String& xml);
    void reportFailure (const juce::String& message);
    bool startScanner();
    void endDeadScanner();
    int waitForScannerId();

    juce::File mailboxPath;
    ScanTimings timings;
    Listener* listener = nullptr;

    juce::Array<juce::File> folders;
    std::unique_ptr<CandidateWalker> walker;
    juce::File scannerProgram;
    juce::File currentCandidate;

    bool slaveSide = false;
    bool noVerify = false;
    bool popups = false;
    std::atomic<bool> killRequested { false };
    std::atomic<bool> stopRequested { false };

    // The scanner may be killed from another thread (the panel closing) while the scan
    // thread works with it.
    juce::CriticalSection scannerLock;
    std::unique_ptr<ChildProcessGroup> scanner;
    std::atomic<int> scannerProcessId { 0 };
    int lastScannerExitCode = -1;
    std::unique_ptr<SimpleInterprocessConnection> connection;

    JUCE_DECLARE_NON_COPYABLE (IPCPluginScanner)
};

/** The host's mailbox: "__VOX_CACHE__" with this process's id, in the user's cache folder
    ($XDG_CACHE_HOME or ~/.cache) under Korvane/Rackmere. */
juce::File getDefaultScannerMailbox();

/** Removes the mailboxes of hosts that are gone from the folder: regular files of this
    user named "__VOX_CACHE__." + a process id, where no process has that id (a link or
    any other name is never touched, nor the calling process's own). A process that took
    a dead host's id keeps that file until the id is free again. Returns how many went. */
int removeStaleScannerMailboxes (const juce::File& folder);

/** The executable inside a scanner bundle (Scanling32.app/Contents/Linux/Scanling32). */
juce::File getScannerProgram (const juce::File& scannerBundle);
