// The host's audio callback (MIDI rows, transport, graph, metronome, CPU load) at
// 44100 Hz with 512-sample blocks, single-threaded:
//   (a) with the empty root graph the application starts with, against the block's own
//       duration (11610 us): the callback's fixed cost;
//   (b) with a chain of 64 gain modules, against the same graph's Graph::process alone:
//       what the callback adds around the graph; measured both as separate benchmarks
//       and block by block in turns, which a shared machine's changing load disturbs less.
// Every figure is the median of repeated runs, which take turns so that a change in the
// machine's load falls on all of them.

#include "BenchSupport.h"

#include "Source/AudioBlockRenderer.h"
#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/midi/MidiMessageCollectorEx.h"
#include "audio/misc/Metronome.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    constexpr int repetitions = 5;
    constexpr int chainLength = 64;
    // As the application starts: the metronome knob at zero.
    constexpr double metronomeVolume = 0.0;

    class DiscardingLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    /** A stereo gain stage close to unity. */
    class GainModule : public VOXE::Module
    {
    public:
        GainModule() : VOXE::Module ("gain")
        {
            addPin (new VOXE::AudioPin (VOXE::In, "in", 2, -1));
            addPin (new VOXE::AudioPin (VOXE::Out, "out", 2, -1));
        }

        void process (int numSamples) override
        {
            auto* in = static_cast<VOXE::AudioPin*> (getPin (VOXE::In, VOXE::Audio, 0));
            auto* out = static_cast<VOXE::AudioPin*> (getPin (VOXE::Out, VOXE::Audio, 0));

            for (unsigned line = 0; line < 2; ++line)
                juce::FloatVectorOperations::copyWithMultiply (out->getAudioLines()[line], in->getAudioLines()[line],
                                                               0.99f, numSamples);

            processOutputConnections (numSamples);
            clearPins (VOXE::In, numSamples);
        }
    };

    /** The root graph as the main component builds it (its four fixed pins), the
        transport, the collector and the metronome, optionally with a chain of gain
        modules from "Audio In" to "Audio Out". */
    struct Host
    {
        explicit Host (int numModules)
        {
            graph->retain();
            graph->prepareToPlay (sampleRate, blockSize, false);

            auto* audioIn = new VOXE::AudioPin (VOXE::In, "Audio In", 2, 0);
            auto* audioOut = new VOXE::AudioPin (VOXE::Out, "Audio Out", 2, 0);
            graph->addPin (audioIn);
            graph->addPin (new VOXE::EventPin (VOXE::In, "MIDI In", 0));
            graph->addPin (audioOut);
            graph->addPin (new VOXE::EventPin (VOXE::Out, "MIDI Out", 0));

            VOXE::Pin* previous = audioIn;

            for (int i = 0; i < numModules; ++i)
            {
                auto* module = new GainModule();
                graph->addModule (module);
                previous->connectTo (*module->getPin (VOXE::In, VOXE::Audio, 0), false);
                previous = module->getPin (VOXE::Out, VOXE::Audio, 0);
            }

            if (numModules > 0)
                previous->connectTo (*audioOut, true);

            graph->setPlayHead (&playHead);
            playHead.tempo = 120.0;
            collector.reset (sampleRate);
            metronome.setSampleRate (sampleRate);
            metronome.setBeepVolume (metronomeVolume);
            renderer = std::make_unique<AudioBlockRenderer> (*graph, playHead, collector, metronome);
            renderer->prepareToPlay (sampleRate, blockSize);

            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    inputs.setSample (c, i, 0.1f * std::sin ((float) i * 0.05f));
        }

        ~Host()
        {
            renderer.reset();
            graph->release();
        }

        void callback()
        {
            renderer->renderBlock (inputs.getArrayOfReadPointers(), 2, buffer.getArrayOfWritePointers(), 2,
                                   blockSize, true, false);
        }

        void graphAlone()
        {
            graph->process (const_cast<const float**> (inputs.getArrayOfReadPointers()), 2,
                            const_cast<float**> (buffer.getArrayOfWritePointers()), 2, nullptr, 0, nullptr, 0,
                            blockSize, false, nullptr, nullptr, 0);
        }

        VOXE::Graph* graph = new VOXE::Graph();
        AudioPlayHeadEx playHead { true };
        MidiMessageCollectorEx collector;
        Metronome metronome;
        std::unique_ptr<AudioBlockRenderer> renderer;
        juce::AudioBuffer<float> inputs { 2, blockSize }, buffer { 2, blockSize };
    };

    void BM_Callback (benchmark::State& state, int numModules)
    {
        Host host (numModules);
        for (auto _ : state)
            host.callback();
        benchmark::DoNotOptimize (host.buffer.getSample (0, 0));
    }

    void BM_GraphAlone (benchmark::State& state, int numModules)
    {
        Host host (numModules);
        for (auto _ : state)
            host.graphAlone();
        benchmark::DoNotOptimize (host.buffer.getSample (0, 0));
    }

    /** The callback and Graph::process alone, block by block in turns on one host (the
        same memory, so neither finds the caches filled by the other's data), each block
        timed on its own: a change in the machine's load falls on both alike. Answers the
        two medians in microseconds. */
    std::pair<double, double> pairedMedians (int numModules, int numBlocks)
    {
        Host host (numModules);
        auto& withCallback = host;
        auto& alone = host;
        std::vector<double> callbackTimes, aloneTimes;

        const auto timeOne = [] (auto&& block)
        {
            const auto start = std::chrono::steady_clock::now();
            block();
            return std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        };

        for (int i = 0; i < numBlocks; ++i)
        {
            callbackTimes.push_back (timeOne ([&] { withCallback.callback(); }));
            aloneTimes.push_back (timeOne ([&] { alone.graphAlone(); }));
        }

        const auto median = [] (std::vector<double>& v)
        {
            std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
            return v[v.size() / 2];
        };

        return { median (callbackTimes), median (aloneTimes) };
    }

    benchmark::internal::Benchmark* configureRepeated (benchmark::internal::Benchmark* b)
    {
        return bench::configureRepeated (b->Unit (benchmark::kMicrosecond)->UseRealTime(), repetitions);
    }

    std::string median (const std::string& name)
    {
        return bench::medianName (name, repetitions);
    }

    void printSummary (const bench::RecordingReporter& reporter)
    {
        const auto time = [&reporter] (const std::string& name) { return reporter.timeOf (median (name)) / 1000.0; };
        const auto blockMicroseconds = blockSize / sampleRate * 1.0e6;

        std::cout << "Threads: 1 (the benchmark's own; no render workers); CPUs allowed: " << bench::allowedCpus()
                  << " of " << std::thread::hardware_concurrency()
                  << (bench::smokeRun() ? " (single run)\n" : "; medians of " + std::to_string (repetitions) + " runs\n");

        const auto empty = time ("Callback/emptyGraph");
        if (empty > 0.0)
            std::cout << "Callback with the empty root graph: " << empty << " us, "
                      << 100.0 * empty / blockMicroseconds << " % of the block's " << blockMicroseconds << " us\n";

        const auto emptyAlone = time ("GraphAlone/emptyGraph");
        if (emptyAlone > 0.0)
            std::cout << "of which the empty graph's Graph::process: " << emptyAlone << " us\n";

        const auto withChain = time ("Callback/chain64");
        const auto alone = time ("GraphAlone/chain64");
        if (withChain > 0.0 && alone > 0.0)
            std::cout << "Callback with 64 modules over Graph::process alone: " << withChain / alone
                      << " (" << withChain << " us against " << alone << " us)\n";

        const auto blocks = bench::smokeRun() ? 10 : 20000;
        const auto [pairedCallback, pairedAlone] = pairedMedians (chainLength, blocks);
        std::cout << "The same, block by block in turns (median of " << blocks << " blocks each): "
                  << pairedCallback / pairedAlone << " (" << pairedCallback << " us against " << pairedAlone << " us)\n";
    }
}

int main (int argc, char** argv)
{
    DiscardingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    configureRepeated (benchmark::RegisterBenchmark ("Callback/emptyGraph", BM_Callback, 0));
    configureRepeated (benchmark::RegisterBenchmark ("GraphAlone/emptyGraph", BM_GraphAlone, 0));
    configureRepeated (benchmark::RegisterBenchmark ("Callback/chain64", BM_Callback, chainLength));
    configureRepeated (benchmark::RegisterBenchmark ("GraphAlone/chain64", BM_GraphAlone, chainLength));

    const int result = bench::runInterleavedAndSummarise (argc, argv, printSummary);
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
