// The scan protocol with real scanner processes and the project's test plugins.

#include "audio/plugins/PluginDescriptionEx.h"
#include "audio/plugins/plugin_scanner/IPCPluginScanner.h"
#include "audio/plugins/plugin_scanner/native_osx/ChildProcessGroup.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include <unistd.h>

namespace
{
    // Drives scans through IPCPluginScanner with real scanner processes, shell scripts and
    // misbehaving plugins, then checks what the listener heard and what is left on disk and among
    // the processes. A scan has a fixed order of calls: masterStart with the folders, then
    // masterNext and masterScan in turn for the files, and masterFinish once at the end. Results
    // arrive as XML in a Recorder, where numInputChannels is either a channel count or a marker
    // such as crashed. The fixture gives a test its own folder, plugin copies and mailbox path.
    // The last tests cover process groups and path rules without a scanner program.
    const juce::File testPlugins (RACKMERE_TEST_PLUGINS_DIR);
    const juce::File scannerProgram (RACKMERE_SCANNER_PROGRAM);

    // Builds the path without checking that the file is there; the tests find out when copyFileTo
    // returns false.
    juce::File vst2Plugin (const juce::String& name)   { return testPlugins.getChildFile ("vst").getChildFile (name + ".so"); }
    juce::File vst3Plugin()                             { return testPlugins.getChildFile ("vst3").getChildFile ("RackmereTest.vst3"); }

    /** Short waits, so that a dead scanner is noticed in half a second instead of five. */
    ScanTimings quickTimings()
    {
        ScanTimings t;
        // Fifty silent reads in half a second means about 10 ms a read, so raising this number
        // lengthens each test that loses a scanner in proportion.
        t.silentReadsBeforeDeath = 50;
        t.pauseAfterDeathMilliseconds = 100;
        // A plugin counts as hanging after one second here. A test plugin that is meant to load
        // normally has to finish well within that, or an unexpected pair of hang reports appears.
        t.hangMilliseconds = 1000;
        t.closeWaitMilliseconds = 100;
        return t;
    }

    /** What the host side reports, recorded on the scan thread. */
    struct Recorder : IPCPluginScanner::Listener
    {
        // Each callback takes the lock because the scan may run on a thread of its own while the
        // test thread polls these containers, as the stop test does with hangs.
        void ipcPluginScannerLog (const juce::String& text) override             { const std::lock_guard<std::mutex> l (lock); logs.add (text); }
        void ipcPluginScannerScanningFile (const juce::String& path) override    { const std::lock_guard<std::mutex> l (lock); scanned.add (path); }
        void ipcPluginScannerFinished (bool canceled) override                   { const std::lock_guard<std::mutex> l (lock); finished.push_back (canceled); }
        void ipcPluginScannerPluginHanging (bool hanging) override               { const std::lock_guard<std::mutex> l (lock); hangs.push_back (hanging); }
        void ipcPluginScannerFailed (const juce::String& message) override       { const std::lock_guard<std::mutex> l (lock); failures.add (message); }

        void ipcPluginScannerPluginDescription (const juce::String& xml) override
        {
            // XML that does not parse is dropped without a note, so a malformed result shows up in
            // a test as a missing one: resultsFor comes back empty.
            PluginDescriptionEx description;
            const std::lock_guard<std::mutex> l (lock);

            if (description.loadFromXmlDocumentText (xml))
                results.push_back (description);
        }

        /** The results for the file, in arrival order. */
        std::vector<PluginDescriptionEx> resultsFor (const juce::File& file)
        {
            // Reads results without taking the lock, so call it once the scan has ended or its
            // thread is joined. The match is on the full path, which keeps copies of the same
            // plugin under different names apart.
            std::vector<PluginDescriptionEx> found;

            for (auto& r : results)
                if (r.fileOrIdentifier == file.getFullPathName())
                    found.push_back (r);

            return found;
        }

        std::mutex lock;
        juce::StringArray logs, scanned, failures;
        std::vector<PluginDescriptionEx> results;
        std::vector<bool> finished, hangs;
    };

    /** Runs a scan as the scan thread does, on this thread. */
    void runScan (IPCPluginScanner& scanner, const juce::Array<juce::File>& folders, bool noVerify,
                  std::function<void (const juce::File&)> beforeEachFile = {})
    {
        // The third argument stays false throughout these tests. With noVerify set, the scanner
        // program is passed along but must not be started.
        scanner.masterStart (folders, noVerify, false, scannerProgram);
        juce::File file;
        double progress = 0.0;

        while (scanner.masterNext (file, progress))
        {
            // Progress is a fraction that starts at 0 and stays below 1 while there is still a
            // file to handle; reaching 1 here would mean the end was announced too early.
            EXPECT_GE (progress, 0.0);
            EXPECT_LT (progress, 1.0);

            if (! file.exists())
                continue;

            // Runs after the previous file's masterScan has returned and before the next one
            // begins, so a test can look at the state the previous file left behind.
            if (beforeEachFile)
                beforeEachFile (file);

            // False means that the scan cannot go on, for instance because no scanner could be
            // started. A plugin that crashes its scanner still gives true, since the next file
            // gets a new scanner.
            if (! scanner.masterScan())
                break;
        }

        // Reached after a break as well, so the listener is told of the end and the scanner is
        // shut down however the loop was left.
        scanner.masterFinish (false);
    }

    /** Processes whose command line names the mailbox. */
    int processesUsing (const juce::File& mailbox)
    {
        // Works because the mailbox path is on the scanner's command line and contains the
        // fixture's unique folder name; scanners of other test programs are not counted.
        return testsupport::processesWhoseCommandLineContains (mailbox.getFullPathName()).size();
    }

    class ScanProtocolTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Skipping from SetUp keeps the test body from running, but TearDown still runs, with
            // a folder that was not created yet.
            if (! scannerProgram.existsAsFile() || ! vst2Plugin ("RackmereEffect").existsAsFile())
                GTEST_SKIP() << "the scanner program or the test plugins are not built";

            folder.createDirectory();
            // Only the path is set. The mailbox's parent folder is left for the scanner code to
            // make, which lets a test tell from its absence that no mailbox was attempted.
            mailbox = folder.getChildFile ("mailbox").getChildFile ("__VOX_CACHE__.test");
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        /** A shell script standing in for the scanner program. */
        juce::File scannerScript (const juce::String& body)
        {
            // The counter gives each script of a test its own file, so a later script does not
            // overwrite one that an earlier case started.
            const auto script = folder.getChildFile ("scanner-" + juce::String (++numScripts) + ".sh");
            // No byte order mark and plain "\n" endings: the kernel needs "#!" as the first two
            // bytes, and a carriage return would become part of the interpreter's name.
            script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
            script.setExecutePermission (true);
            return script;
        }

        juce::File plugins (const juce::String& sub = {})
        {
            // Creates the folder on first use and returns the same one afterwards. A sub folder
            // lies below the main one, so scanning plugins() covers it too.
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
        int numScripts = 0;
    };
}

TEST_F (ScanProtocolTest, EachKindOfPluginGetsItsResultAndEveryDeadScannerIsReplaced)
{
    const auto dir = plugins();
    // The letter prefixes set the intended visiting order. The crash has to come directly before
    // the stop, because the exit code of the crashed scanner is picked up when the stop plugin is
    // next.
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
    // The bundle is optional: if it is not built or cannot be copied, the checks below expect one
    // file fewer instead of failing.
    const bool haveVst3 = vst3Plugin().isDirectory() && vst3Plugin().copyDirectoryTo (bundle);
    plugins ("g_plain folder");

    // Has to exist before the scan starts, since the number of scanner starts is counted from the
    // log lines it collects.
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

    // Checks that a file has exactly one result and returns its channel count or marker. With no
    // result it returns 9999, which matches none of the expected values, so the comparison fails
    // without reading an empty vector.
    auto single = [&] (const juce::File& file) -> int
    {
        const auto results = recorder.resultsFor (file);
        EXPECT_EQ (results.size(), 1u) << file.getFullPathName();
        return results.empty() ? 9999 : results[0].numInputChannels;
    };

    EXPECT_EQ (single (ok), 2);
    // The name is that of the copied file without its extension, so the prefix given to the copy
    // shows up in the result.
    EXPECT_EQ (recorder.resultsFor (ok)[0].name, "a_RackmereEffect");
    EXPECT_EQ (recorder.resultsFor (ok)[0].latency, 64);
    EXPECT_EQ (single (nullEntry), IPCPluginScanner::failedToLoad);
    EXPECT_EQ (single (crash), IPCPluginScanner::crashed);
    // The crash plugin ends its scanner with exit code 70, which tells a scanner that ended by
    // itself from one that had to be killed, for which -1 is expected elsewhere.
    EXPECT_EQ (exitCodeAfterCrash, 70);
    EXPECT_EQ (single (stop), IPCPluginScanner::crashed);
    EXPECT_EQ (single (spaced), 2);

    if (haveVst3)
    {
        EXPECT_EQ (single (bundle), 2);
        EXPECT_EQ (recorder.resultsFor (bundle)[0].pluginFormatName, "VST3");
        EXPECT_EQ (recorder.resultsFor (bundle)[0].latency, 32); // known only once prepared
    }

    // The bundle is a candidate as a whole; nothing inside it or the plain folder is asked for.
    for (const auto& path : recorder.scanned)
    {
        EXPECT_FALSE (path.contains (".vst3/")) << path;
        EXPECT_FALSE (path.contains ("plain folder")) << path;
    }

    // Five single files, namely ok, nullEntry, crash, stop and spaced, plus the bundle if it was
    // copied.
    EXPECT_EQ (recorder.scanned.size(), haveVst3 ? 6 : 5);

    // A scanner at the start, and a new one after each of the two deaths.
    int started = 0;

    for (const auto& line : logger.getLines())
        started += line.startsWith ("Scanner program:") ? 1 : 0;

    // The null entry plugin fails to load but leaves its scanner alive, so it adds no start: 1 at
    // the beginning + 1 after the crash + 1 after the stop = 3.
    EXPECT_EQ (started, 3);

    // One element, not just a false value: masterFinish has to report the end exactly once.
    EXPECT_EQ (recorder.finished, std::vector<bool> { false });
    EXPECT_FALSE (scanner.isScannerRunning());
    EXPECT_FALSE (mailbox.exists());
    EXPECT_EQ (processesUsing (mailbox), 0);
}

TEST_F (ScanProtocolTest, WithoutVerificationEveryCandidateIsListedAsNotVerifiedAndNoScannerStarts)
{
    const auto dir = plugins();
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (dir.getChildFile ("RackmereEffect.so")));
    // The crash plugin is harmless here because nothing loads it. Its upper-case name also shows
    // that the extension is matched without regard to case.
    ASSERT_TRUE (vst2Plugin ("RackmereCrash").copyFileTo (dir.getChildFile ("UPPER.SO")));

    IPCPluginScanner scanner (mailbox, quickTimings());
    scanner.setListener (&recorder);
    runScan (scanner, { dir }, true);

    ASSERT_EQ (recorder.results.size(), 2u);

    for (const auto& result : recorder.results)
    {
        EXPECT_EQ (result.numInputChannels, IPCPluginScanner::notVerified);
        // The name stays empty because the plugin was not opened; the format can still be told
        // from the path.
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
            // The base version takes the lock and gives it back on return, so killHangingPlugin
            // runs unlocked. Holding the non-recursive mutex across that call could deadlock if it
            // led to another callback.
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

    // True when the limit passes and false when the hang is over, once each although the wait
    // polls repeatedly. The extra parentheses keep the macro from splitting its arguments at the
    // comma in the braces.
    EXPECT_EQ (skipper.hangs, (std::vector<bool> { true, false }));
    ASSERT_EQ (skipper.resultsFor (hang).size(), 1u);
    EXPECT_EQ (skipper.resultsFor (hang)[0].numInputChannels, IPCPluginScanner::crashed);
    ASSERT_EQ (skipper.resultsFor (ok).size(), 1u);
    // Shows that the skip costs just the hanging plugin: the next file is scanned normally by a
    // new scanner.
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
    // The scan gets its own thread so that the stop request comes from outside while masterScan is
    // blocked in its wait.
    std::thread scan ([&]
    {
        scanner.masterStart ({ dir }, false, false, scannerProgram);
        juce::File file;
        double progress;

        // The stop flag is tested before masterNext, so no further file is taken once a stop was
        // requested. The flag also decides what masterFinish reports.
        while (! scanner.isStopRequested() && scanner.masterNext (file, progress))
            if (file.exists() && ! scanner.masterScan())
                break;

        scanner.masterFinish (scanner.isStopRequested());
        done = true;
    });

    // Wait until the plugin is reported hanging, then cancel.
    EXPECT_TRUE (testsupport::pollUntil ([&]
    {
        // The scan thread may be adding to hangs at this moment, so the poll needs the recorder's
        // lock.
        const std::lock_guard<std::mutex> l (recorder.lock);
        return ! recorder.hangs.empty();
    }, 20000));

    const auto cancelled = juce::Time::getMillisecondCounterHiRes();
    // Reached even if the poll above timed out, because that check is an EXPECT. An early return
    // would destroy a joinable std::thread, which terminates the program.
    scanner.requestStop();
    scan.join();
    const auto took = juce::Time::getMillisecondCounterHiRes() - cancelled;

    EXPECT_TRUE (done);
    EXPECT_LT (took, 2000.0); // generous: the scan ends within a poll or two
    // Safe to read without the lock now that the scan thread is joined.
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

    // The plugin outlasts the 10 s limit, so the hang is reported, and the report is withdrawn
    // when loading completes without anyone stepping in. This makes the test take more than ten
    // seconds.
    EXPECT_EQ (recorder.hangs, (std::vector<bool> { true, false }));
    ASSERT_EQ (recorder.resultsFor (slow).size(), 1u);
    // Zero or more is a real channel count; a plugin given up as crashed would have -2.
    EXPECT_GE (recorder.resultsFor (slow)[0].numInputChannels, 0);
    EXPECT_EQ (processesUsing (mailbox), 0);
}

TEST_F (ScanProtocolTest, AScannerThatNeverAnswersIsKilledAndReportedButACancelIsNoFailure)
{
    const auto dir = plugins();
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (dir.getChildFile ("RackmereEffect.so")));

    // A program that starts but never speaks the protocol.
    const auto silent = scannerScript ("exec sleep 60");

    auto timings = quickTimings();
    // Five rounds of 20 ms keep the wait for an answer that does not come short.
    timings.startWaitRounds = 5;
    timings.startWaitMilliseconds = 20;

    for (const bool cancel : { false, true })
    {
        SCOPED_TRACE (cancel ? "cancelled" : "not cancelled");

        struct CancellingRecorder : Recorder
        {
            void ipcPluginScannerScanningFile (const juce::String& path) override
            {
                Recorder::ipcPluginScannerScanningFile (path);

                // Here cancel is the member, not the loop variable: a local class cannot use the
                // enclosing function's automatic variables, so the value is copied in below.
                if (cancel)
                    scanner->requestStop(); // the user cancels as the scanner starts
            }

            IPCPluginScanner* scanner = nullptr;
            bool cancel = false;
        };

        IPCPluginScanner scanner (mailbox, timings);
        CancellingRecorder record;
        record.scanner = &scanner;
        record.cancel = cancel;
        scanner.setListener (&record);
        scanner.masterStart ({ dir }, false, false, silent);

        juce::File file;
        double progress;
        ASSERT_TRUE (scanner.masterNext (file, progress));
        // False in both passes, as there is no scanner to go on with. What tells them apart is the
        // list of failures: one message without a cancel, none with it.
        EXPECT_FALSE (scanner.masterScan());
        EXPECT_FALSE (scanner.isScannerRunning());
        scanner.masterFinish (cancel);
        EXPECT_EQ (processesUsing (mailbox), 0);

        if (cancel)
            EXPECT_TRUE (record.failures.isEmpty()) << record.failures.joinIntoString ("\n");
        else
            EXPECT_EQ (record.failures, juce::StringArray ("Didn't receive slave process id! PLEASE REPORT THIS BUG!"));
    }
}

TEST_F (ScanProtocolTest, AScannerThatEndsAsItStartsIsNoticedAtOnceWithItsExitCode)
{
    const auto dir = plugins();
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (dir.getChildFile ("RackmereEffect.so")));

    struct Case { const char* script; int exitCode; };
    // A shell that ends with a number passes it on, even 0, which is still a failure here because
    // the scanner did not get ready. In the third case the shell ends itself by a signal, so there
    // is no exit code and -1 stands for that.
    const Case cases[] = { { "exit 0", 0 }, { "exit 3", 3 }, { "kill -TERM $$", -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);

        Recorder record;
        IPCPluginScanner scanner (mailbox); // the program's own wait: 5 s for a scanner to say it is ready
        scanner.setListener (&record);
        scanner.masterStart ({ dir }, false, false, scannerScript (c.script));

        juce::File file;
        double progress;
        ASSERT_TRUE (scanner.masterNext (file, progress));

        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (scanner.masterScan());
        // Half of the 5 s wait: passing shows that the end of the process was noticed, not that
        // the wait ran out.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2500.0);

        EXPECT_EQ (scanner.getLastScannerExitCode(), c.exitCode);
        EXPECT_EQ (record.failures.size(), 1);
        scanner.masterFinish (false);
    }
}

TEST_F (ScanProtocolTest, AScannerThatCrashesOverAPluginIsNoticedAtOnce)
{
    const auto dir = plugins();
    const auto crash = dir.getChildFile ("b_RackmereCrash.so");
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (dir.getChildFile ("a_RackmereEffect.so")));
    ASSERT_TRUE (vst2Plugin ("RackmereCrash").copyFileTo (crash));

    // The program's own waits for a scanner that falls silent (5 s, then 2.5 s): an
    // ended one must not be waited for at all. Only the goodbye is shortened.
    ScanTimings timings;
    timings.closeWaitMilliseconds = 100;

    IPCPluginScanner scanner (mailbox, timings);
    scanner.setListener (&recorder);
    scanner.masterStart ({ dir }, false, false, scannerProgram);

    juce::File file;
    double progress;
    // Starts below zero so that the check for 0 or more fails if the loop did not reach the crash
    // plugin.
    double crashTook = -1.0;

    while (scanner.masterNext (file, progress))
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // Expected to be true for the crash as well: losing a scanner over a plugin is a result
        // for that plugin, not the end of the scan.
        ASSERT_TRUE (scanner.masterScan());

        if (file == crash)
            crashTook = juce::Time::getMillisecondCounterHiRes() - started;
    }

    scanner.masterFinish (false);

    ASSERT_EQ (recorder.resultsFor (crash).size(), 1u);
    EXPECT_EQ (recorder.resultsFor (crash)[0].numInputChannels, IPCPluginScanner::crashed);
    // Read after masterFinish, so finishing must keep the code. The crash plugin is named to come
    // last; a scanner started after it would replace the value.
    EXPECT_EQ (scanner.getLastScannerExitCode(), 70);
    EXPECT_GE (crashTook, 0.0);
    // Below the 5 s of the first wait alone, and far below 5 + 2.5 = 7.5 s for both.
    EXPECT_LT (crashTook, 3000.0);
}

TEST_F (ScanProtocolTest, AMailboxThatCannotBeMadeIsReportedAndNoScannerStarts)
{
    const auto dir = plugins();
    ASSERT_TRUE (vst2Plugin ("RackmereEffect").copyFileTo (dir.getChildFile ("RackmereEffect.so")));

    // A file where the mailbox's folder should be: nobody, root included, can make it there.
    const auto blocker = folder.getChildFile ("cache");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    // Two levels below a regular file, so creating the parent folders fails before the mailbox
    // itself is tried.
    const auto unreachable = blocker.getChildFile ("Rackmere").getChildFile ("__VOX_CACHE__.1");

    CapturingLogger logger;
    IPCPluginScanner scanner (unreachable, quickTimings());
    scanner.setListener (&recorder);
    runScan (scanner, { dir }, false);

    ASSERT_EQ (recorder.failures.size(), 1);
    EXPECT_TRUE (recorder.failures[0].contains ("mailbox")) << recorder.failures[0];
    // The message has to name the place that is in the way, so that a user can find it.
    EXPECT_TRUE (recorder.failures[0].contains (blocker.getFullPathName())) << recorder.failures[0];
    EXPECT_TRUE (recorder.results.empty());
    // The end is still reported, and not as a cancel: the failure has its own callback.
    EXPECT_EQ (recorder.finished, std::vector<bool> { false });

    for (const auto& line : logger.getLines())
        EXPECT_FALSE (line.startsWith ("Scanner program:")) << "no scanner may be started";
}

TEST_F (ScanProtocolTest, OnlyTheMailboxesOfHostsThatAreGoneAreRemoved)
{
    const auto mailboxes = folder.getChildFile ("mailboxes");
    ASSERT_TRUE (mailboxes.createDirectory());

    // Four ids that no running process has: one for the file to be removed, one for the misnamed
    // files, one for the link and one for the folder.
    const auto dead = testsupport::unusedProcessIds (4);
    ASSERT_EQ (dead.size(), 4);
    const juce::String prefix ("__VOX_CACHE__.");

    const auto make = [&] (const juce::String& name)
    {
        EXPECT_TRUE (mailboxes.getChildFile (name).replaceWithText ("mailbox"));
        return mailboxes.getChildFile (name);
    };

    // The one entry that meets every condition: a regular file with the exact prefix, a plain
    // number after it, and no process with that id.
    const auto stale = make (prefix + juce::String (dead[0]));
    // The misnamed entries use a dead id on purpose, so the running-process check would not
    // protect them; the strict name comparison has to. With the extra "0" the number still parses
    // to the same id, so comparing numbers alone would remove it.
    const juce::File kept[] =
    {
        make (prefix + juce::String ((int) getppid())),     // a host that is still running
        make (prefix + juce::String ((int) getpid())),      // our own
        make (prefix + "0" + juce::String (dead[1])),        // not how a host names its mailbox
        make (prefix + juce::String (dead[1]) + ".old"),
        make ("other." + juce::String (dead[1])),
        make ("victim"),                                    // reached only through a link
    };

    // Name and id qualify for removal in both cases below, so what saves them is their kind: a
    // symbolic link and a folder are left alone, and the link's target with them.
    const auto link = mailboxes.getChildFile (prefix + juce::String (dead[2]));
    ASSERT_TRUE (mailboxes.getChildFile ("victim").createSymbolicLink (link, true));
    const auto subFolder = mailboxes.getChildFile (prefix + juce::String (dead[3]));
    ASSERT_TRUE (subFolder.createDirectory());

    EXPECT_EQ (removeStaleScannerMailboxes (mailboxes), 1);

    EXPECT_FALSE (stale.exists());

    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFileName();

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (subFolder.isDirectory());
    // A folder that does not exist is no error; nothing is removed and the count is 0.
    EXPECT_EQ (removeStaleScannerMailboxes (folder.getChildFile ("missing")), 0);
}

//==============================================================================
TEST (ChildProcessGroup, KillingEndsWhatTheLeaderStartedAlsoAfterTheLeaderEnded)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rackmere_group_" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());

    struct Case { const char* afterStarting; bool leaderEndsFirst; int exitCode; };
    // With "wait" the shell stays until it is killed by a signal, hence -1. With "exit 70" it
    // leaves the sleep behind, and its own code has to survive the later kill.
    const Case cases[] = { { "wait", false, -1 }, { "exit 70", true, 70 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.afterStarting);
        const auto idFile = folder.getChildFile ("child");
        // Otherwise the second pass could read the first pass's process id and watch the wrong
        // process.
        idFile.deleteFile();

        // A background job of a shell without job control stays in the shell's group.
        ChildProcessGroup process;
        ASSERT_TRUE (process.start ({ "/bin/sh", "-c", "sleep 60 & echo $! > '" + idFile.getFullPathName() + "'; " + c.afterStarting }));

        // The shell creates the file before echo writes to it, and empty text converts to 0, so
        // waiting for a value above 0 covers both a missing and an empty file.
        ASSERT_TRUE (testsupport::pollUntil ([&] { return idFile.loadFileAsString().trim().getIntValue() > 0; }, 5000));
        const int child = idFile.loadFileAsString().trim().getIntValue();

        if (c.leaderEndsFirst)
        {
            EXPECT_TRUE (testsupport::pollUntil ([&] { return ! process.isRunning(); }, 5000));
            EXPECT_FALSE (testsupport::isProcessGone (child)) << "the job outlives its shell";
        }
        else
        {
            EXPECT_TRUE (process.isRunning());
        }

        // In the second case the leader has already ended, so the sleep can be reached only
        // through the process group, which outlives its leader.
        process.killAndReap();
        // The sleep is a grandchild that this process cannot wait for itself; its disappearance
        // has to be polled.
        EXPECT_TRUE (testsupport::pollUntil ([&] { return testsupport::isProcessGone (child); }, 5000));
        EXPECT_EQ (process.getExitCode(), c.exitCode);
        EXPECT_FALSE (process.isRunning());
    }

    folder.deleteRecursively();

    ChildProcessGroup missing;
    // A program that cannot be executed makes start itself return false, instead of looking like a
    // scanner that started and ended at once.
    EXPECT_FALSE (missing.start ({ "/nonexistent/scanner" }));
    EXPECT_FALSE (missing.isRunning());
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
    // The extension alone is not enough: the path must also exist.
    EXPECT_FALSE (IPCPluginScanner::isCandidate (folder.getChildFile ("missing.so")));

    EXPECT_EQ (IPCPluginScanner::formatNameForPath ("/x/y.vst3"), "VST3");
    // Works on the text alone, since none of these paths exist. Upper case and a trailing slash,
    // as a folder path may have, still give VST3.
    EXPECT_EQ (IPCPluginScanner::formatNameForPath ("/x/Y.VST3/"), "VST3");
    EXPECT_EQ (IPCPluginScanner::formatNameForPath ("/x/y.so"), "VST");

    PluginDescriptionEx marked;
    // The quotes in the path would end an XML attribute early if they were not escaped, so the
    // path has to come back unchanged from the round trip.
    ASSERT_TRUE (marked.loadFromXmlDocumentText (IPCPluginScanner::markedResult ("/x/\"quoted\" name.so", IPCPluginScanner::crashed)));
    // The literal number pins the constant's value: comparing with the constant would still pass
    // if it were changed.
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
    // Makes folder/inner/loop/inner/loop and so on endless for a walk that follows links without
    // remembering where it has been.
    inner.getChildFile ("loop").createSymbolicLink (folder, true); // a link back up

    IPCPluginScanner scanner (folder.getChildFile ("mailbox"));
    // Without verification no scanner is needed, so the program is left empty and the loop below
    // calls masterNext alone.
    scanner.masterStart ({ folder }, true, false, {});

    juce::StringArray found;
    juce::File file;
    double progress;

    while (scanner.masterNext (file, progress))
        found.add (file.getFileName());

    scanner.masterFinish (false);
    folder.deleteRecursively();

    // The order of the walk is left open; sorting makes the comparison independent of it. A second
    // "one.so" would mean that the link was walked twice, and a "b.so" that the bundle was
    // entered.
    found.sort (true);
    EXPECT_EQ (found, juce::StringArray ({ "b.vst3", "one.so" }));
}
