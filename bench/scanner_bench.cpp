// Scanning 50 copies of a plugin: out of process through the scanner program, against
// JUCE's in-process scanAndAddFile of the same files, in one run. Prints both totals
// and what the separate process costs per plugin.

#include "BenchSupport.h"

#include "audio/plugins/plugin_scanner/IPCPluginScanner.h"

namespace
{
    constexpr int numCopies = 50;

    // This path and the next come from build definitions; main checks that both files exist before
    // anything runs.
    const juce::File plugin = juce::File (RACKMERE_TEST_PLUGINS_DIR).getChildFile ("vst/RackmereEffect.so");
    const juce::File scannerProgram (RACKMERE_SCANNER_PROGRAM);

    /** A folder with the copies, removed with the object. */
    struct Copies
    {
        // The folder member is initialised before this body, under a name not yet in use. The
        // files are Copy0.so to Copy49.so, and BM_ScanInProcess builds the same names.
        Copies()
        {
            folder.createDirectory();

            for (int i = 0; i < numCopies; ++i)
                plugin.copyFileTo (folder.getChildFile ("Copy" + juce::String (i) + ".so"));
        }

        ~Copies()   { folder.deleteRecursively(); }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("rackmere_scan_bench", {}, false);
    };

    // Counts one result per plugin description reported; the other notifications are ignored.
    struct Counter : IPCPluginScanner::Listener
    {
        void ipcPluginScannerLog (const juce::String&) override                 {}
        void ipcPluginScannerScanningFile (const juce::String&) override        {}
        void ipcPluginScannerPluginDescription (const juce::String&) override   { ++results; }
        void ipcPluginScannerFinished (bool) override                           {}
        void ipcPluginScannerPluginHanging (bool) override                      {}
        void ipcPluginScannerFailed (const juce::String&) override              {}
        int results = 0;
    };

    void BM_ScanOutOfProcess (benchmark::State& state)
    {
        Copies copies;
        // Inside the copies' folder, so it is removed together with them.
        const auto mailbox = copies.folder.getChildFile ("mailbox/__VOX_CACHE__.bench");

        // The copies are made before the loop and deleted after it, so neither is timed.
        for (auto _ : state)
        {
            IPCPluginScanner scanner (mailbox);
            Counter counter;
            scanner.setListener (&counter);
            scanner.masterStart ({ copies.folder }, false, false, scannerProgram);

            juce::File file;
            double progress;

            // masterNext() hands out the next file until none is left. A file that does not exist
            // is skipped, and a failed masterScan() ends the scan early; masterFinish() runs in
            // either case.
            while (scanner.masterNext (file, progress))
                if (file.exists() && ! scanner.masterScan())
                    break;

            scanner.masterFinish (false);

            // A scan that missed copies would look faster than it is, so it is marked as an error.
            if (counter.results != numCopies)
                state.SkipWithError ("not every copy was found");
        }
    }

    void BM_ScanInProcess (benchmark::State& state)
    {
        Copies copies;
        juce::VSTPluginFormat format;

        for (auto _ : state)
        {
            // A new list each time: the true below skips files already listed, so a reused list
            // would leave nothing to scan.
            juce::KnownPluginList list;
            juce::OwnedArray<juce::PluginDescription> found;

            for (int i = 0; i < numCopies; ++i)
                list.scanAndAddFile (copies.folder.getChildFile ("Copy" + juce::String (i) + ".so").getFullPathName(), true, found, format);

            // The copies are the same plugin but differ in path, so the list keeps them as
            // separate types.
            if (list.getNumTypes() != numCopies)
                state.SkipWithError ("not every copy was found");
        }
    }
}

int main (int argc, char** argv)
{
    if (! plugin.existsAsFile() || ! scannerProgram.existsAsFile())
    {
        std::cerr << "the test plugins and the scanner program must be built first\n";
        return 1;
    }

    // Keeps JUCE's message manager alive until main returns, after the last scan.
    const juce::ScopedJuceInitialiser_GUI juce;

    // One scan of each is the measurement: a scan is long and always the same.
    benchmark::RegisterBenchmark ("Scan50/OutOfProcess", BM_ScanOutOfProcess)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("Scan50/InProcess", BM_ScanInProcess)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    // The library appends the iteration count and real_time to the registered name, so these
    // strings must change along with the registrations above. Times come in nanoseconds and are
    // divided down to milliseconds.
    const double outOfProcess = reporter.timeOf ("Scan50/OutOfProcess/iterations:1/real_time") / 1.0e6;
    const double inProcess = reporter.timeOf ("Scan50/InProcess/iterations:1/real_time") / 1.0e6;

    // The overhead is the difference shared over the copies: 1500 ms against 500 ms would give 20
    // ms per plugin.
    std::cout << "\nscanning " << numCopies << " plugins: out of process " << outOfProcess << " ms, in process "
              << inProcess << " ms, overhead per plugin " << (outOfProcess - inProcess) / numCopies << " ms\n";

    benchmark::Shutdown();
    return 0;
}
