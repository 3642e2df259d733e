// Rendering one block (44100 Hz, 512 samples) of the same topologies in the engine's
// graph and in juce::AudioProcessorGraph, both built from equally trivial gain stages:
//   (a) a chain of 64 modules, (b) 8 parallel chains of 8, (c) a random 256-module DAG,
// single-threaded and with worker threads, with the ratio to JUCE's time per block;
// and (d) 8 parallel chains of 8 modules that each do about 20 us of work, with the
// speed-up of the worker threads over one thread.
//
// Each graph's overhead is its time per block minus the time its own stages take when
// called one after the other in a plain loop. Every figure is the median of repeated
// runs, which take turns so that a change in the machine's load falls on all of them.

#include "BenchSupport.h"
#include "tests/support/InertProcessor.h"

#include "audio/audiograph/VOXE/VOXE.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    // Close to unity, so that a signal stays audible through 64 stages (as real
    // chains keep their level) and neither graph can skip the multiplication.
    constexpr float stageGain = 0.99f;

    /** Takes the rendering-order lines that every connectTo logs. */
    class DiscardingLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    /** An edge list over n stages: stage i feeds the stages listed in edges[i].
        Stages without inputs take the graph input, stages without outputs feed the graph output. */
    struct Topology
    {
        int numStages = 0;
        std::vector<std::vector<int>> edges;
    };

    Topology chain (int length)
    {
        Topology t;
        t.numStages = length;
        t.edges.resize ((size_t) length);

        for (int i = 0; i + 1 < length; ++i)
            t.edges[(size_t) i].push_back (i + 1);

        return t;
    }

    Topology parallelChains (int numChains, int length)
    {
        Topology t;
        t.numStages = numChains * length;
        t.edges.resize ((size_t) t.numStages);

        for (int c = 0; c < numChains; ++c)
            for (int i = 0; i + 1 < length; ++i)
                t.edges[(size_t) (c * length + i)].push_back (c * length + i + 1);

        return t;
    }

    Topology randomDag (int n, int seed)
    {
        juce::Random random (seed);
        Topology t;
        t.numStages = n;
        t.edges.resize ((size_t) n);

        // Each stage feeds one or two later stages, never far ahead, so the DAG is deep and wide.
        for (int i = 0; i + 1 < n; ++i)
        {
            const int fanOut = 1 + random.nextInt (2);

            for (int k = 0; k < fanOut; ++k)
            {
                const int target = juce::jmin (n - 1, i + 1 + random.nextInt (8));

                if (std::find (t.edges[(size_t) i].begin(), t.edges[(size_t) i].end(), target) == t.edges[(size_t) i].end())
                    t.edges[(size_t) i].push_back (target);
            }
        }

        return t;
    }

    constexpr int repetitions = 5;

    /** Rounds of arithmetic per block in the heavy stages; 0 in the trivial cases. A fixed
        count, so that one thread and the workers do exactly the same work. */
    std::atomic<int> workRounds { 0 };

    /** A dependent chain of multiply-adds that the compiler cannot shorten. */
    float busyWork (float seed, int rounds)
    {
        float x = seed;

        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < 64; ++i)
                x = x * 0.999999f + 0.000001f;

        return x;
    }

    /** The rounds that take about this many microseconds on this machine: the median of a
        few timings, taken once before any benchmark runs. */
    int roundsForMicroseconds (double microseconds)
    {
        constexpr int probeRounds = 20000;
        std::vector<double> secondsPerRound;
        volatile float sink = 0.0f;

        for (int attempt = 0; attempt < 7; ++attempt)
        {
            const auto start = std::chrono::steady_clock::now();
            sink = sink + busyWork ((float) attempt, probeRounds);
            secondsPerRound.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / probeRounds);
        }

        std::sort (secondsPerRound.begin(), secondsPerRound.end());
        return juce::jmax (1, (int) std::lround (microseconds * 1.0e-6 / secondsPerRound[secondsPerRound.size() / 2]));
    }

    int roundsPer20Microseconds = 0;

    /** The worker threads the engine started for the last threaded run. */
    std::atomic<int> workerThreadsUsed { -1 };

    //==============================================================================
    class GainStage : public VOXE::Module
    {
    public:
        GainStage() : VOXE::Module ("gain")
        {
            addPin (in);
            addPin (out);
            enableSleeping (false);
        }

        /** The stage's own work on any stereo lines, without what the engine asks of every
            module. */
        static void work (const float* const* source, float* const* destination, int numSamples)
        {
            for (unsigned line = 0; line < 2; ++line)
                juce::FloatVectorOperations::multiply (destination[line], source[line], stageGain, numSamples);

            if (const int rounds = workRounds.load (std::memory_order_relaxed); rounds > 0)
                destination[0][0] += busyWork (destination[0][0], rounds) * 1.0e-30f;
        }

        void process (int numSamples) override
        {
            // It keeps its pins, as a module with fixed pins would, rather than looking them up each block.
            work (in->getAudioLines(), out->getAudioLines(), numSamples);
            processOutputConnections (numSamples);
            clearPins (VOXE::In, numSamples);
        }

    private:
        VOXE::AudioPin* const in = new VOXE::AudioPin (VOXE::In, "in", 2, -1);
        VOXE::AudioPin* const out = new VOXE::AudioPin (VOXE::Out, "out", 2, -1);
    };

    class GainProcessor : public InertProcessor<juce::AudioProcessor>
    {
    public:
        GainProcessor()
            : InertProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                               .withOutput ("out", juce::AudioChannelSet::stereo())) {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            buffer.applyGain (stageGain);

            if (const int rounds = workRounds.load (std::memory_order_relaxed); rounds > 0)
                buffer.getWritePointer (0)[0] += busyWork (buffer.getSample (0, 0), rounds) * 1.0e-30f;
        }

        const juce::String getName() const override                { return "gain"; }
    };

    //==============================================================================
    struct EngineGraph
    {
        explicit EngineGraph (const Topology& t)
        {
            graph->retain();
            audioIn = new VOXE::AudioPin (VOXE::In, "Audio In", 2, 0);
            audioOut = new VOXE::AudioPin (VOXE::Out, "Audio Out", 2, 0);
            graph->addPin (audioIn);
            graph->addPin (audioOut);
            graph->prepareToPlay (sampleRate, blockSize, false);

            std::vector<GainStage*> stages;
            std::vector<bool> hasInput ((size_t) t.numStages, false);

            for (int i = 0; i < t.numStages; ++i)
            {
                stages.push_back (new GainStage());
                graph->addModule (stages.back());
            }

            ownStages = stages;

            for (int i = 0; i < t.numStages; ++i)
            {
                for (int target : t.edges[(size_t) i])
                {
                    stages[(size_t) i]->getPin (VOXE::Out, VOXE::Audio, 0)->connectTo (*stages[(size_t) target]->getPin (VOXE::In, VOXE::Audio, 0), false);
                    hasInput[(size_t) target] = true;
                }
            }

            for (int i = 0; i < t.numStages; ++i)
            {
                if (! hasInput[(size_t) i])
                    audioIn->connectTo (*stages[(size_t) i]->getPin (VOXE::In, VOXE::Audio, 0), false);

                if (t.edges[(size_t) i].empty())
                    stages[(size_t) i]->getPin (VOXE::Out, VOXE::Audio, 0)->connectTo (*audioOut, false);
            }

            graph->computeConnectionLatencies();
            // What the application's message loop does right after the edits.
            graph->updateRenderPlans();

            for (auto& c : inputs)  std::fill (c.begin(), c.end(), 0.25f);
        }

        ~EngineGraph()      { graph->release(); }

        void render (bool multithreaded)
        {
            const float* in[] = { inputs[0].data(), inputs[1].data() };
            float* out[] = { outputs[0].data(), outputs[1].data() };
            graph->process (in, 2, out, 2, nullptr, 0, nullptr, 0, blockSize, multithreaded, nullptr, nullptr, 0);
        }

        VOXE::Graph* graph = new VOXE::Graph();
        std::vector<GainStage*> ownStages;
        VOXE::AudioPin* audioIn;
        VOXE::AudioPin* audioOut;
        std::vector<std::vector<float>> inputs { 2, std::vector<float> (blockSize) };
        std::vector<std::vector<float>> outputs { 2, std::vector<float> (blockSize) };
    };

    struct JuceGraph
    {
        using Node = juce::AudioProcessorGraph::Node;
        using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

        explicit JuceGraph (const Topology& t)
        {
            graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);
            auto input = graph.addNode (std::make_unique<IOProcessor> (IOProcessor::audioInputNode));
            auto output = graph.addNode (std::make_unique<IOProcessor> (IOProcessor::audioOutputNode));

            std::vector<Node::Ptr> stages;
            std::vector<bool> hasInput ((size_t) t.numStages, false);

            for (int i = 0; i < t.numStages; ++i)
            {
                stages.push_back (graph.addNode (std::make_unique<GainProcessor>()));
                processors.push_back (stages.back()->getProcessor());
            }

            auto connect = [this] (Node::Ptr from, Node::Ptr to)
            {
                for (int channel = 0; channel < 2; ++channel)
                    graph.addConnection ({ { from->nodeID, channel }, { to->nodeID, channel } });
            };

            for (int i = 0; i < t.numStages; ++i)
            {
                for (int target : t.edges[(size_t) i])
                {
                    connect (stages[(size_t) i], stages[(size_t) target]);
                    hasInput[(size_t) target] = true;
                }
            }

            for (int i = 0; i < t.numStages; ++i)
            {
                if (! hasInput[(size_t) i])
                    connect (input, stages[(size_t) i]);

                if (t.edges[(size_t) i].empty())
                    connect (stages[(size_t) i], output);
            }

            graph.prepareToPlay (sampleRate, blockSize);
            buffer.clear();
        }

        void render()
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, blockSize);

            graph.processBlock (buffer, midi);
        }

        juce::AudioProcessorGraph graph;
        std::vector<juce::AudioProcessor*> processors;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
    };

    //==============================================================================
    struct Case
    {
        const char* name;
        Topology topology;
        bool heavy;
    };

    std::vector<Case> cases()
    {
        return { { "a_chain64",     chain (64),             false },
                 { "b_8x8",         parallelChains (8, 8),  false },
                 { "c_dag256",      randomDag (256, 1234),  false },
                 { "d_8x8_20us",    parallelChains (8, 8),  true } };
    }

    void setWorkOf (const Case& c)
    {
        workRounds = c.heavy ? roundsPer20Microseconds : 0;
    }

    void makeThisThreadRealtime()
    {
        sched_param param {};
        param.sched_priority = sched_get_priority_max (SCHED_RR);
        pthread_setschedparam (pthread_self(), SCHED_RR, &param);
    }

    void makeThisThreadNormal()
    {
        sched_param param {};
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
    }

    void BM_Engine (benchmark::State& state, Case c, bool multithreaded)
    {
        setWorkOf (c);
        EngineGraph g (c.topology);

        if (multithreaded)
        {
            // Asked for as many threads as the machine has processors, as the application asks.
            g.graph->prepareMultiThreadedProcessing (juce::jmax (2u, std::thread::hardware_concurrency()));
            workerThreadsUsed = g.graph->getNumWorkerThreads();
            // The audio thread that drives the workers runs at their real-time priority,
            // as a device's callback thread does (where the system allows it).
            makeThisThreadRealtime();
        }

        for (int i = 0; i < 10; ++i)
            g.render (multithreaded);

        for (auto _ : state)
            g.render (multithreaded);

        g.graph->unprepareMultiThreadedProcessing();
        makeThisThreadNormal();
    }

    /** The engine's stages alone, each called once per block, as JUCE's processors are:
        on the same few lines throughout (one stage's output is the next one's input), so
        that both sides' work alone runs on lines that stay in the cache. */
    void BM_EngineStagesAlone (benchmark::State& state, Case c)
    {
        setWorkOf (c);
        EngineGraph g (c.topology);
        std::vector<std::vector<float>> lines (4, std::vector<float> (blockSize, 0.25f));
        float* const first[] = { lines[0].data(), lines[1].data() };
        float* const second[] = { lines[2].data(), lines[3].data() };

        for (int i = 0; i < 10; ++i)
            g.render (false);

        for (auto _ : state)
        {
            for (size_t s = 0; s < g.ownStages.size(); ++s)
                GainStage::work (s % 2 == 0 ? first : second, s % 2 == 0 ? second : first, blockSize);

            benchmark::ClobberMemory();
        }
    }

    void BM_Juce (benchmark::State& state, Case c)
    {
        setWorkOf (c);
        JuceGraph g (c.topology);

        for (int i = 0; i < 10; ++i)
            g.render();

        for (auto _ : state)
            g.render();
    }

    /** JUCE's processors alone, each called once per block on a stereo buffer. */
    void BM_JuceStagesAlone (benchmark::State& state, Case c)
    {
        setWorkOf (c);
        JuceGraph g (c.topology);

        for (int i = 0; i < 10; ++i)
            g.render();

        for (auto _ : state)
        {
            for (auto* processor : g.processors)
                processor->processBlock (g.buffer, g.midi);

            benchmark::ClobberMemory();
        }
    }

    benchmark::internal::Benchmark* configureRepeated (benchmark::internal::Benchmark* b)
    {
        return bench::configureRepeated (b->Unit (benchmark::kMicrosecond)->UseRealTime(), repetitions);
    }

    /** The name under which the median of a benchmark's repetitions is reported. */
    std::string median (const std::string& name)
    {
        return bench::medianName (name, repetitions);
    }

    void printSummary (const bench::RecordingReporter& reporter)
    {
        const auto runs = bench::smokeRun() ? std::string (" (single run)")
                                            : " (medians of " + std::to_string (repetitions) + " runs)";
        std::cout << "CPUs allowed: " << bench::allowedCpus() << " of " << std::thread::hardware_concurrency()
                  << "; worker threads used: " << workerThreadsUsed.load() << " (plus the calling thread)"
                  << "; heavy stages: " << roundsPer20Microseconds << " rounds of arithmetic, about 20 us" << runs << "\n";

        auto time = [&reporter] (const std::string& name) { return reporter.timeOf (median (name)) / 1000.0; };
        auto cpuTime = [&reporter] (const std::string& name) { return reporter.cpuTimeOf (median (name)) / 1000.0; };

        for (const auto& c : cases())
        {
            const std::string name = c.name;
            const double single = time ("Engine/" + name + "/single");
            const double workers = time ("Engine/" + name + "/workers");

            if (c.heavy)
            {
                if (workers > 0.0)
                    std::cout << name << ": speed-up of the worker threads over one thread: " << single / workers
                              << " (" << bench::allowedCpus() << " CPUs allowed)\n";

                continue;
            }

            const double juce = time ("JuceGraph/" + name);
            const double engineOverhead = single - time ("EngineStagesAlone/" + name);
            const double juceOverhead = juce - time ("JuceStagesAlone/" + name);

            if (juce <= 0.0)
                continue;

            // On one thread the processor time is also telling: it leaves out the moments
            // another process had the processor, which a busy machine adds to real time.
            const double singleCpu = cpuTime ("Engine/" + name + "/single");
            const double juceCpu = cpuTime ("JuceGraph/" + name);
            const double engineCpuOverhead = singleCpu - cpuTime ("EngineStagesAlone/" + name);
            const double juceCpuOverhead = juceCpu - cpuTime ("JuceStagesAlone/" + name);

            std::cout << std::fixed << std::setprecision (3)
                      << name << ": engine single-threaded / JUCE time per block: " << single / juce
                      << " (processor time: " << (juceCpu > 0.0 ? singleCpu / juceCpu : 0.0) << ")\n"
                      << name << ": engine with workers / JUCE time per block: " << workers / juce << "\n"
                      << name << ": engine with workers / engine single-threaded: " << workers / single << "\n"
                      << name << ": overhead per block, engine " << engineOverhead << " us, JUCE " << juceOverhead
                      << " us, engine / JUCE: " << (juceOverhead > 0.0 ? engineOverhead / juceOverhead : 0.0)
                      << " (processor time: engine " << engineCpuOverhead << " us, JUCE " << juceCpuOverhead << " us, "
                      << (juceCpuOverhead > 0.0 ? engineCpuOverhead / juceCpuOverhead : 0.0) << ")\n";
            std::cout.unsetf (std::ios::floatfield);
        }
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // AudioProcessorGraph posts its rebuilds as messages
    DiscardingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    roundsPer20Microseconds = roundsForMicroseconds (20.0);

    for (const auto& c : cases())
    {
        const std::string name = c.name;

        configureRepeated (benchmark::RegisterBenchmark (("Engine/" + name + "/single").c_str(), BM_Engine, c, false));
        configureRepeated (benchmark::RegisterBenchmark (("Engine/" + name + "/workers").c_str(), BM_Engine, c, true));

        if (! c.heavy)
        {
            configureRepeated (benchmark::RegisterBenchmark (("JuceGraph/" + name).c_str(), BM_Juce, c));
            configureRepeated (benchmark::RegisterBenchmark (("EngineStagesAlone/" + name).c_str(), BM_EngineStagesAlone, c));
            configureRepeated (benchmark::RegisterBenchmark (("JuceStagesAlone/" + name).c_str(), BM_JuceStagesAlone, c));
        }
    }

    const int result = bench::runInterleavedAndSummarise (argc, argv, printSummary);
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
