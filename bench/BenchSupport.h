#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <sched.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

/*
    Shared plumbing of the benchmark programs: a smoke mode (one iteration of
    everything, for CI) and ratios between benchmarks printed after the run.
*/
namespace bench
{
    /** True when RACKMERE_BENCH_SMOKE is set: every benchmark runs a single iteration. */
    inline bool smokeRun()
    {
        return std::getenv ("RACKMERE_BENCH_SMOKE") != nullptr;
    }

    inline benchmark::internal::Benchmark* configure (benchmark::internal::Benchmark* b)
    {
        if (smokeRun())
            b->Iterations (1);

        return b;
    }

    /** Repeats a benchmark and reports only the aggregates: the machine is shared, single
        runs wander. A smoke run keeps its one iteration. */
    inline benchmark::internal::Benchmark* configureRepeated (benchmark::internal::Benchmark* b, int repetitions)
    {
        if (! smokeRun())
            b->Repetitions (repetitions)->ReportAggregatesOnly (true);

        return configure (b);
    }

    /** The name under which the median of a benchmark's repetitions is reported, or its
        single iteration in a smoke run. */
    inline std::string medianName (const std::string& name, int repetitions)
    {
        return smokeRun() ? name + "/iterations:1/real_time"
                          : name + "/repeats:" + std::to_string (repetitions) + "/real_time_median";
    }

    /** The processors this process may run on, which may be fewer than the machine has. */
    inline int allowedCpus()
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        return sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : (int) std::thread::hardware_concurrency();
    }

    /** Remembers the real time per iteration of every benchmark it reports, and of every
        time aggregate of repeated runs (named as reported, e.g. "name/repeats:5_median"). */
    class RecordingReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration
                     || (run.run_type == Run::RT_Aggregate && run.aggregate_unit == benchmark::kTime))
                {
                    const double toNanoseconds = run.time_unit == benchmark::kMicrosecond ? 1e3
                                               : run.time_unit == benchmark::kMillisecond ? 1e6
                                               : run.time_unit == benchmark::kSecond ? 1e9 : 1.0;
                    nanosecondsPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime() * toNanoseconds;
                    cpuNanosecondsPerIteration[run.benchmark_name()] = run.GetAdjustedCPUTime() * toNanoseconds;
                }

            ConsoleReporter::ReportRuns (runs);
        }

        double timeOf (const std::string& name) const
        {
            auto found = nanosecondsPerIteration.find (name);
            return found != nanosecondsPerIteration.end() ? found->second : 0.0;
        }

        /** The benchmark thread's CPU time: steadier than real time on a busy machine. */
        double cpuTimeOf (const std::string& name) const
        {
            auto found = cpuNanosecondsPerIteration.find (name);
            return found != cpuNanosecondsPerIteration.end() ? found->second : 0.0;
        }

    private:
        std::map<std::string, double> nanosecondsPerIteration, cpuNanosecondsPerIteration;
    };

    /** A repeated benchmark's median real time, falling back to its single run (a smoke
        run, or repetitions changed on the command line); 0 when it did not run. */
    inline double medianTimeOf (const RecordingReporter& reporter, const std::string& name, int repetitions)
    {
        for (const auto& reported : { name + "/repeats:" + std::to_string (repetitions) + "/real_time_median",
                                      name + "/iterations:1/real_time", name + "/real_time" })
            if (const auto time = reporter.timeOf (reported); time > 0.0)
                return time;

        return 0.0;
    }

    struct Ratio
    {
        std::string label, numerator, denominator;
    };

    /** Runs every registered benchmark, then hands the recorded times to the summary. */
    template <typename Summary>
    int runAndSummarise (int argc, char** argv, Summary&& summary)
    {
        benchmark::Initialize (&argc, argv);
        RecordingReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);

        std::cout << "\n";
        summary (static_cast<const RecordingReporter&> (reporter));

        benchmark::Shutdown();
        return 0;
    }

    /** As runAndSummarise, with the repetitions of all benchmarks taking turns: the machine
        is shared, so a change in its load falls on all of them. A flag on the command line
        still overrides this. */
    template <typename Summary>
    int runInterleavedAndSummarise (int argc, char** argv, Summary&& summary)
    {
        std::string interleave = "--benchmark_enable_random_interleaving=true";
        std::vector<char*> args (argv, argv + argc);
        args.insert (args.begin() + 1, interleave.data());

        return runAndSummarise ((int) args.size(), args.data(), std::forward<Summary> (summary));
    }

    inline void printRatios (const RecordingReporter& reporter, const std::vector<Ratio>& ratios)
    {
        for (const auto& ratio : ratios)
        {
            const double top = reporter.timeOf (ratio.numerator);
            const double bottom = reporter.timeOf (ratio.denominator);

            if (bottom > 0.0)
                std::cout << ratio.label << ": " << top / bottom << "\n";
        }
    }

    /** Runs every registered benchmark, then prints each ratio numerator / denominator. */
    inline int runAndPrintRatios (int argc, char** argv, const std::vector<Ratio>& ratios)
    {
        return runAndSummarise (argc, argv, [&ratios] (const RecordingReporter& reporter) { printRatios (reporter, ratios); });
    }
}
