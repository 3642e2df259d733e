// A MIDI output's ring and sending thread: 10,000 messages queued block by block as the
// audio callback does (512-sample blocks at 44100 Hz, 20 messages spread over each block,
// one block's latency), sent to a device in memory. Lateness is the time a message left
// minus the time it was due; the budget is 2 ms at the 99th percentile (the thread polls
// every millisecond). Figures are medians over repeated runs.

#include "BenchSupport.h"

#include "audio/midi/MidiOutputEx.h"
#include "tests/support/InMemoryMidiBackend.h"

#include <algorithm>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    constexpr int messagesPerBlock = 20;
    constexpr double budgetMs = 2.0;

    struct Result
    {
        double medianMs = 0.0, p99Ms = 0.0, maxMs = 0.0;
        size_t sent = 0, queued = 0;
    };

    Result play (int numMessages)
    {
        InMemoryMidiBackend backend;
        backend.addOutput ("Synth");
        MidiOutputEx output;
        output.open ("Synth");

        AudioPlayHeadEx playHead (true);
        playHead.sampleRate = sampleRate;
        playHead.blockSize = blockSize;
        playHead.outputLatency = blockSize;

        std::vector<double> dueTimes;
        dueTimes.reserve ((size_t) numMessages);
        juce::MidiBuffer block;
        const double blockMs = 1000.0 * blockSize / sampleRate;
        const double start = juce::Time::getMillisecondCounterHiRes();

        for (int index = 0, blockNumber = 0; index < numMessages; ++blockNumber)
        {
            // The audio thread wakes once per block, as a device would call it.
            const double blockStart = start + blockNumber * blockMs;
            while (juce::Time::getMillisecondCounterHiRes() < blockStart)
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            block.clear();
            for (int i = 0; i < messagesPerBlock && index < numMessages; ++i, ++index)
            {
                // Each message its own bytes, so that sends pair with due times.
                const int position = i * blockSize / messagesPerBlock;
                block.addEvent (juce::MidiMessage (0x90, index % 128, 1 + (index / 128) % 127), position);
                dueTimes.push_back (blockStart + (blockSize + position) * 1000.0 / sampleRate);
            }
            playHead.blockStartTime = blockStart;
            output.sendBuffer (block, &playHead);
        }

        const auto enough = [&] { return backend.getSent().size() >= dueTimes.size(); };
        for (int waited = 0; ! enough() && waited < 2000; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        output.close();

        std::vector<double> lateness;
        for (const auto& sent : backend.getSent())
        {
            const int index = sent.bytes[1] + 128 * (sent.bytes[2] - 1);
            if (index < (int) dueTimes.size())
                lateness.push_back (sent.timeMs - dueTimes[(size_t) index]);
        }

        Result result;
        result.queued = dueTimes.size();
        result.sent = lateness.size();
        if (! lateness.empty())
        {
            std::sort (lateness.begin(), lateness.end());
            result.medianMs = lateness[lateness.size() / 2];
            result.p99Ms = lateness[std::min (lateness.size() - 1, lateness.size() * 99 / 100)];
            result.maxMs = lateness.back();
        }
        return result;
    }

    std::vector<Result> results;

    void BM_OutputLateness (benchmark::State& state)
    {
        for (auto _ : state)
            results.push_back (play (bench::smokeRun() ? 500 : 10000));

        state.counters["p99_ms"] = results.back().p99Ms;
        state.counters["median_ms"] = results.back().medianMs;
    }

    double medianOf (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }
}

int main (int argc, char** argv)
{
    // Each run is one timed stretch of sending: one iteration, in real time, repeated.
    benchmark::RegisterBenchmark ("MidiOutput/10000_messages", BM_OutputLateness)
        ->Iterations (1)->Repetitions (bench::smokeRun() ? 1 : 3)->UseRealTime()->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::vector<double> p99s, medians, maxima;
    size_t lost = 0;
    for (const auto& r : results)
    {
        p99s.push_back (r.p99Ms);
        medians.push_back (r.medianMs);
        maxima.push_back (r.maxMs);
        lost += r.queued - r.sent;
    }

    std::cout << "\nOne queuing thread and one sending thread on a machine with "
              << std::thread::hardware_concurrency() << " CPUs; " << results.size() << " run(s) of "
              << (bench::smokeRun() ? 500 : 10000) << " messages" << (bench::smokeRun() ? " (smoke run)" : "") << ".\n"
              << "lateness: median " << medianOf (medians) << " ms, 99th percentile " << medianOf (p99s)
              << " ms, max " << medianOf (maxima) << " ms (medians over runs); " << lost << " not sent\n"
              << "99th percentile / 2 ms budget: " << medianOf (p99s) / budgetMs << "\n";

    benchmark::Shutdown();
    return 0;
}
