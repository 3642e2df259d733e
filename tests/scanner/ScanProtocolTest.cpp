// The scan protocol with real scanner processes and the project's test plugins.

#include "audio/plugins/PluginDescriptionEx.h"
#include "audio/plugins/plugin_scanner/IPCPluginScanner.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace
{
    const juce::File testPlugins (RACKMERE_TEST_PLUGINS_DIR);
    const juce::File scannerProgram (RACKMERE_SCANNER_PROGRAM);

    juce::File vst2Plugin (const juce::String& name)   { return testPlugins.getChildFile ("vst").getChildFile (name + ".so"); }
    juce::File vst3Plugin()                             { return testPlugins.getChildFile ("vst3").getChildFile ("RackmereTest.vst3"); }

    /** Short waits, so that a dead scanner is noticed in half a second instead of five. */
    ScanTimings quickTimings()
    {
        ScanTimings t;
        t.silentReadsBeforeDeath = 50;
        t.pauseAfterDeathMilliseconds = 100;
        t.hangMilliseconds = 1000;
        t.closeWaitMilliseconds = 100;
        return t;
    }

    /** What the host side reports, recorded on the scan thread. */
    struct Recorder : IPCPluginScanner::Listener
    {
        void ipcPluginScannerLog (const juce::String& text) override             { const std::lock_guard<std::mutex> l (lock); logs.add (text); }
        void ipcPluginScannerScanningFile (const juce::String& path) override    { const std::lock_guard<std::mutex> l (lock); scanned.add (path); }
        void ipcPluginScannerFinished (bool canceled) override                   { const std::lock_guard<std::mutex> l (lock); finished.push_back (canceled); }
        void ipcPluginScannerPluginHanging (bool hanging) override               { const std::lock_guard<std::mutex> l (lock); hangs.push_back (hanging); }

        void ipcPluginScannerPluginDescription (const juce::String& xml) override
        {
            PluginDescriptionEx description;
            const std::lock_guard<std::mutex> l (lock);

            if (description.loadFromXmlDocumentText (xml))
                results.push_back (description);
        }

        /** The results for the file, in arrival order. */
        std::vector<PluginDescriptionEx> resultsFor (const juce::File& file)
        {
            std::vector<PluginDescriptionEx> found;

            for (auto& r : results)
                if (r.fileOrIdentifier == file.getFullPathName())
                    found.push_back (r);

            return found;
        }

        std::mutex lock;
        juce::StringArray logs, scanned;
        std::vector<PluginDescriptionEx> results;
        std::vector<bool> finished, hangs;
    };

    /** Runs a scan as the scan thread does, on this thread. */
    void runScan (IPCPluginScanner& scanner, const juce::Array<juce::File>& folders, bool noVerify,
                  std::function<void (const juce::File&)> beforeEachFile = {})
    {
        scanner.masterStart (folders, noVerify, false, scannerProgram);
        juce::File file;
        double progress = 0.0;

        while (scanner.masterNext (file, progress))
        {
            EXPECT_GE (progress, 0.0);
            EXPECT_LT (progress, 1.0);

            if (! file.exists())
                continue;

            if (beforeEachFile)
                beforeEachFile (file);

            if (! scanner.masterScan())
                break;
        }

        scanner.masterFinish (false);
    }

    /** Processes whose command line names the mailbox. */
    int processesUsing (const juce::File& mailbox)
    {
        int count = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto cmdline = entry.getFile().getChildFile ("cmdline").loadFileAsString().replaceCharacter (0, ' ');

            if (entry.getFile().getFileName().containsOnly ("0123456789") && cmdline.contains (mailbox.getFullPathName()))
                ++count;
        }

        return count;
    }

    class ScanProtocolTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! scannerProgram.existsAsFile() || ! vst2Plugin ("RackmereEffect").existsAsFile())
                GTEST_SKIP() << "the scanner program or the test plugins are not built";

            folder.createDirectory();
            mailbox = folder.getChildFile ("mailbox").getChildFile ("__VOX_CACHE__.test");
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        juce::File plugins (const juce::String& sub = {})
        {
            auto dir = folder.getChildFile ("plugins");

            if (sub.isNotEmpty())
                dir = dir.getChildFile (sub);

            dir.createDirectory();
            return dir;
        }

        // Unique, so that test programs running side by side never share a mailbox.
        juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rackmere_scan_" + juce::Uuid().toString()) };
        juce::File mailbox;
        Recorder recorder;
    };
}

TEST_F (ScanProtocolTest, EachKindOfPluginGetsItsResultAndEveryDeadScannerIsReplaced)
{
    const auto dir = plugins();
    const auto ok = dir.getChildFile ("a_RackmereEffect.so");
    const auto nullEntry = dir.getChildFile ("b_RackmereNullEntry.so");
    const auto crash = dir.getChildFile ("c_RackmereCrash.so");
    const auto stop = dir.getChildFile ("d_RackmereStop.so");
    const auto spaced = plugins ("e folder with spaces").getChildFile ("RackmereEffect.so");
    // A bundle keeps its name: its library inside is found by it.
    const auto bundle = plugins ("f_bundles").getChildFile ("RackmereTest.vst3");

    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (ok));
    ASSERT_TRUE (vst2Plugin ("RackmereNullEntry").copyFileTo (nullEntry));
    ASSERT_TRUE (vst2Plugin ("RackmereCrash").copyFileTo (crash));
    ASSERT_TRUE (vst2Plugin ("RackmereStop").copyFileTo (stop));
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (spaced));
    const bool haveVst3 = vst3Plugin().isDirectory() && vst3Plugin().copyDirectoryTo (bundle);
    plugins ("g_plain folder");

    CapturingLogger logger;
    IPCPluginScanner scanner (mailbox, quickTimings());
    scanner.setListener (&recorder);

    int exitCodeAfterCrash = 0;

    runScan (scanner, { dir }, false, [&] (const juce::File& next)
    {
        // The scanner that fell silent over the crashing plugin had ended by itself.
        if (next == stop)
            exitCodeAfterCrash = scanner.getLastScannerExitCode();
    });

    auto single = [&] (const juce::File& file) -> int
    {
        const auto results = recorder.resultsFor (file);
        EXPECT_EQ (results.size(), 1u) << file.getFullPathName();
        return results.empty() ? 9999 : results[0].numInputChannels;
    };

    EXPECT_EQ (single (ok), 2);
    EXPECT_EQ (recorder.resultsFor (ok)[0].name, "a_RackmereEffect");
    EXPECT_EQ (recorder.resultsFor (ok)[0].latency, 64);
    EXPECT_EQ (single (nullEntry), IPCPluginScanner::failedToLoad);
    EXPECT_EQ (single (crash), IPCPluginScanner::crashed);
    EXPECT_EQ (exitCodeAfterCrash, 70);
    EXPECT_EQ (single (stop), IPCPluginScanner::crashed);
    EXPECT_EQ (single (spaced), 2);

    if (haveVst3)
    {
        EXPECT_EQ (single (bundle), 2);
        EXPECT_EQ (recorder.resultsFor (bundle)[0].pluginFormatName, "VST3");
    }

    // The bundle is a candidate as a whole; nothing inside it or the plain folder is asked for.
    for (const auto& path : recorder.scanned)
    {
        EXPECT_FALSE (path.contains (".vst3/")) << path;
        EXPECT_FALSE (path.contains ("plain folder")) << path;
    }

    EXPECT_EQ (recorder.scanned.size(), haveVst3 ? 6 : 5);

    // A scanner at the start, and a new one after each of the two deaths.
    int started = 0;

    for (const auto& line : logger.getLines())
        started += line.startsWith ("Scanner program:") ? 1 : 0;

    EXPECT_EQ (started, 3);

    EXPECT_EQ (recorder.finished, std::vector<bool> { false });
    EXPECT_FALSE (scanner.isScannerRunning());
    EXPECT_FALSE (mailbox.exists());
    EXPECT_EQ (processesUsing (mailbox), 0);
}

TEST_F (ScanProtocolTest, WithoutVerificationEveryCandidateIsListedAsNotVerifiedAndNoScannerStarts)
{
    const auto dir = plugins();
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (dir.getChildFile ("RackmereEffect.so")));
    ASSERT_TRUE (vst2Plugin ("RackmereCrash").copyFileTo (dir.getChildFile ("UPPER.SO")));

    IPCPluginScanner scanner (mailbox, quickTimings());
    scanner.setListener (&recorder);
    runScan (scanner, { dir }, true);

    ASSERT_EQ (recorder.results.size(), 2u);

    for (const auto& result : recorder.results)
    {
        EXPECT_EQ (result.numInputChannels, IPCPluginScanner::notVerified);
        EXPECT_TRUE (result.name.isEmpty());
        EXPECT_EQ (result.pluginFormatName, "VST");
    }

    EXPECT_FALSE (mailbox.exists());
    EXPECT_FALSE (mailbox.getParentDirectory().exists());
    EXPECT_EQ (processesUsing (mailbox), 0);
}

TEST_F (ScanProtocolTest, AHangingPluginIsReportedOnceAndSkipMarksItCrashed)
{
    const auto dir = plugins();
    const auto hang = dir.getChildFile ("a_RackmereHang.so");
    const auto ok = dir.getChildFile ("b_RackmereEffect.so");
    ASSERT_TRUE (vst2Plugin ("RackmereHang").copyFileTo (hang));
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (ok));

    struct SkippingRecorder : Recorder
    {
        void ipcPluginScannerPluginHanging (bool hanging) override
        {
            Recorder::ipcPluginScannerPluginHanging (hanging);

            if (hanging)
                scanner->killHangingPlugin(); // the user presses Skip
        }

        IPCPluginScanner* scanner = nullptr;
    };

    IPCPluginScanner scanner (mailbox, quickTimings());
    SkippingRecorder skipper;
    skipper.scanner = &scanner;
    scanner.setListener (&skipper);
    runScan (scanner, { dir }, false);

    EXPECT_EQ (skipper.hangs, (std::vector<bool> { true, false }));
    ASSERT_EQ (skipper.resultsFor (hang).size(), 1u);
    EXPECT_EQ (skipper.resultsFor (hang)[0].numInputChannels, IPCPluginScanner::crashed);
    ASSERT_EQ (skipper.resultsFor (ok).size(), 1u);
    EXPECT_EQ (skipper.resultsFor (ok)[0].numInputChannels, 2);
    EXPECT_EQ (processesUsing (mailbox), 0);
}

TEST_F (ScanProtocolTest, AStopRequestEndsTheWaitForAHangingPluginPromptly)
{
    const auto dir = plugins();
    ASSERT_TRUE (vst2Plugin ("RackmereHang").copyFileTo (dir.getChildFile ("RackmereHang.so")));

    IPCPluginScanner scanner (mailbox, quickTimings());
    scanner.setListener (&recorder);

    std::atomic<bool> done { false };
    std::thread scan ([&]
    {
        scanner.masterStart ({ dir }, false, false, scannerProgram);
        juce::File file;
        double progress;

        while (! scanner.isStopRequested() && scanner.masterNext (file, progress))
            if (file.exists() && ! scanner.masterScan())
                break;

        scanner.masterFinish (scanner.isStopRequested());
        done = true;
    });

    // Wait until the plugin is reported hanging, then cancel.
    for (int i = 0; i < 500 && recorder.hangs.empty(); ++i)
        juce::Thread::sleep (10);

    const auto cancelled = juce::Time::getMillisecondCounterHiRes();
    scanner.requestStop();
    scan.join();
    const auto took = juce::Time::getMillisecondCounterHiRes() - cancelled;

    EXPECT_TRUE (done);
    EXPECT_LT (took, 2000.0); // generous: the scan ends within a poll or two
    EXPECT_EQ (recorder.finished, std::vector<bool> { true });
    EXPECT_EQ (processesUsing (mailbox), 0);
    EXPECT_FALSE (mailbox.exists());
}

TEST_F (ScanProtocolTest, ASlowPluginIsReportedHangingAndThenLoadsAtTheRealTimings)
{
    const auto dir = plugins();
    const auto slow = dir.getChildFile ("RackmereSlow.so");
    ASSERT_TRUE (vst2Plugin ("RackmereSlow").copyFileTo (slow));

    IPCPluginScanner scanner (mailbox); // the program's own timings: 10 s to "not responding"
    scanner.setListener (&recorder);
    runScan (scanner, { dir }, false);

    EXPECT_EQ (recorder.hangs, (std::vector<bool> { true, false }));
    ASSERT_EQ (recorder.resultsFor (slow).size(), 1u);
    EXPECT_GE (recorder.resultsFor (slow)[0].numInputChannels, 0);
    EXPECT_EQ (processesUsing (mailbox), 0);
}

TEST_F (ScanProtocolTest, AScannerThatNeverAnswersIsKilledAndTheScanEnds)
{
    const auto dir = plugins();
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (dir.getChildFile ("RackmereEffect.so")));

    // A program that starts but never speaks the protocol.
    const juce::File silent ("/bin/sleep");

    if (! silent.existsAsFile())
        GTEST_SKIP();

    auto timings = quickTimings();
    timings.startWaitRounds = 5;
    timings.startWaitMilliseconds = 20;

    IPCPluginScanner scanner (mailbox, timings);
    scanner.setListener (&recorder);
    scanner.masterStart ({ dir }, false, false, silent);

    juce::File file;
    double progress;
    ASSERT_TRUE (scanner.masterNext (file, progress));
    EXPECT_FALSE (scanner.masterScan());
    EXPECT_FALSE (scanner.isScannerRunning());
    scanner.masterFinish (false);
    EXPECT_EQ (processesUsing (mailbox), 0);
}

TEST (ScanProtocolPaths, CandidatesAndFormatsFollowTheExtension)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rackmere_candidates_" + juce::Uuid().toString());
    folder.createDirectory();
    folder.getChildFile ("a.so").create();
    folder.getChildFile ("B.SO").create();
    folder.getChildFile ("c.txt").create();
    folder.getChildFile ("d.vst3").createDirectory();

    EXPECT_TRUE (IPCPluginScanner::isCandidate (folder.getChildFile ("a.so")));
    EXPECT_TRUE (IPCPluginScanner::isCandidate (folder.getChildFile ("B.SO")));
    EXPECT_FALSE (IPCPluginScanner::isCandidate (folder.getChildFile ("c.txt")));
    EXPECT_TRUE (IPCPluginScanner::isCandidate (folder.getChildFile ("d.vst3")));
    EXPECT_FALSE (IPCPluginScanner::isCandidate (folder.getChildFile ("missing.so")));

    EXPECT_EQ (IPCPluginScanner::formatNameForPath ("/x/y.vst3"), "VST3");
    EXPECT_EQ (IPCPluginScanner::formatNameForPath ("/x/Y.VST3/"), "VST3");
    EXPECT_EQ (IPCPluginScanner::formatNameForPath ("/x/y.so"), "VST");

    PluginDescriptionEx marked;
    ASSERT_TRUE (marked.loadFromXmlDocumentText (IPCPluginScanner::markedResult ("/x/\"quoted\" name.so", IPCPluginScanner::crashed)));
    EXPECT_EQ (marked.numInputChannels, -2);
    EXPECT_EQ (marked.fileOrIdentifier, "/x/\"quoted\" name.so");
    EXPECT_TRUE (marked.name.isEmpty());

    folder.deleteRecursively();
}

TEST (ScanProtocolPaths, TheWalkFollowsLinksWithoutLoopingAndNeverEntersABundle)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rackmere_walk_" + juce::Uuid().toString());
    const auto inner = folder.getChildFile ("inner");
    inner.createDirectory();
    inner.getChildFile ("one.so").create();
    folder.getChildFile ("b.vst3/Contents/x86_64-linux").createDirectory();
    folder.getChildFile ("b.vst3/Contents/x86_64-linux/b.so").create();
    inner.getChildFile ("loop").createSymbolicLink (folder, true); // a link back up

    IPCPluginScanner scanner (folder.getChildFile ("mailbox"));
    scanner.masterStart ({ folder }, true, false, {});

    juce::StringArray found;
    juce::File file;
    double progress;

    while (scanner.masterNext (file, progress))
        found.add (file.getFileName());

    scanner.masterFinish (false);
    folder.deleteRecursively();

    found.sort (true);
    EXPECT_EQ (found, juce::StringArray ({ "b.vst3", "one.so" }));
}
