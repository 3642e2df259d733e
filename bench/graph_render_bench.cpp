// Rendering one block (44100 Hz, 512 samples) of the same topologies in the engine's
// graph and in juce::AudioProcessorGraph, both built from equally trivial gain stages:
//   (a) a chain of 64 modules, (b) 8 parallel chains of 8, (c) a random 256-module DAG,
// single-threaded and with worker threads, with the ratio to JUCE's time per block;
// and (d) 8 parallel chains of 8 modules that each do about 20 us of work, with the
// speed-up of the worker threads over one thread.

#include "BenchSupport.h"

#include "audio/audiograph/VOXE/VOXE.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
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

    /** This many microseconds of arithmetic per block in the heavy stages. */
    std::atomic<double> workMicroseconds { 0.0 };

    /** Keeps the processor busy for about workMicroseconds. */
    float busyWork (float seed)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::micro> (workMicroseconds.load());
        float x = seed;

        while (std::chrono::steady_clock::now() < until)
            for (int i = 0; i < 64; ++i)
                x = x * 0.999999f + 0.000001f;

        return x;
    }

    void calibrateWork (double microseconds)
    {
        workMicroseconds = microseconds;
    }

    //==============================================================================
    class GainStage : public VOXE::Module
    {
    public:
        GainStage() : VOXE::Module ("gain")
        {
            addPin (new VOXE::AudioPin (VOXE::In, "in", 2, -1));
            addPin (new VOXE::AudioPin (VOXE::Out, "out", 2, -1));
            enableSleeping (false);
        }

        void process (int numSamples) override
        {
            auto* in = static_cast<VOXE::AudioPin*> (getPin (VOXE::In, VOXE::Audio, 0));
            auto* out = static_cast<VOXE::AudioPin*> (getPin (VOXE::Out, VOXE::Audio, 0));

            for (unsigned line = 0; line < 2; ++line)
                juce::FloatVectorOperations::multiply (out->getAudioLines()[line], in->getAudioLines()[line], stageGain, numSamples);

            if (workMicroseconds.load() > 0.0)
                out->getAudioLines()[0][0] += busyWork (out->getAudioLines()[0][0]) * 1.0e-30f;

            processOutputConnections (numSamples);
            clearPins (VOXE::In, numSamples);
        }
    };

    class GainProcessor : public juce::AudioProcessor
    {
    public:
        GainProcessor()
            : AudioProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                               .withOutput ("out", juce::AudioChannelSet::stereo())) {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            buffer.applyGain (stageGain);

            if (workMicroseconds.load() > 0.0)
                buffer.getWritePointer (0)[0] += busyWork (buffer.getSample (0, 0)) * 1.0e-30f;
        }

        const juce::String getName() const override                { return "gain"; }
        void prepareToPlay (double, int) override                  {}
        void releaseResources() override                           {}
        double getTailLengthSeconds() const override               { return 0.0; }
        bool acceptsMidi() const override                          { return false; }
        bool producesMidi() const override                         { return false; }
        juce::AudioProcessorEditor* createEditor() override        { return nullptr; }
        bool hasEditor() const override                            { return false; }
        int getNumPrograms() override                              { return 1; }
        int getCurrentProgram() override                           { return 0; }
        void setCurrentProgram (int) override                      {}
        const juce::String getProgramName (int) override           { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override     {}
        void setStateInformation (const void*, int) override       {}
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
                stages.push_back (graph.addNode (std::make_unique<GainProcessor>()));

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
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
    };

    //==============================================================================
    struct Case
    {
        const char* name;
        Topology topology;
        double workPerStage;
    };

    std::vector<Case> cases()
    {
        return { { "a_chain64",     chain (64),             0.0 },
                 { "b_8x8",         parallelChains (8, 8),  0.0 },
                 { "c_dag256",      randomDag (256, 1234),  0.0 },
                 { "d_8x8_20us",    parallelChains (8, 8), 20.0 } };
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
        calibrateWork (c.workPerStage);
        EngineGraph g (c.topology);

        if (multithreaded)
        {
            g.graph->prepareMultiThreadedProcessing (juce::jmax (2u, std::thread::hardware_concurrency()));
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

    void BM_Juce (benchmark::State& state, Case c)
    {
        calibrateWork (c.workPerStage);
        JuceGraph g (c.topology);

        for (int i = 0; i < 10; ++i)
            g.render();

        for (auto _ : state)
            g.render();
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // AudioProcessorGraph posts its rebuilds as messages
    DiscardingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    std::vector<bench::Ratio> ratios;

    for (const auto& c : cases())
    {
        const std::string name = c.name;

        bench::configure (benchmark::RegisterBenchmark (("Engine/" + name + "/single").c_str(), BM_Engine, c, false)->Unit (benchmark::kMicrosecond)->UseRealTime());
        bench::configure (benchmark::RegisterBenchmark (("Engine/" + name + "/workers").c_str(), BM_Engine, c, true)->Unit (benchmark::kMicrosecond)->UseRealTime());

        if (c.workPerStage == 0.0)
        {
            bench::configure (benchmark::RegisterBenchmark (("JuceGraph/" + name).c_str(), BM_Juce, c)->Unit (benchmark::kMicrosecond)->UseRealTime());
            ratios.push_back ({ name + ": engine single-threaded / JUCE time per block", "Engine/" + name + "/single/real_time", "JuceGraph/" + name + "/real_time" });
            ratios.push_back ({ name + ": engine with workers / JUCE time per block", "Engine/" + name + "/workers/real_time", "JuceGraph/" + name + "/real_time" });
        }
        else
        {
            ratios.push_back ({ name + ": speed-up of the worker threads over one thread ("
                                  + std::to_string (std::thread::hardware_concurrency()) + " cores)",
                                "Engine/" + name + "/single/real_time", "Engine/" + name + "/workers/real_time" });
        }
    }

    const int result = bench::runAndPrintRatios (argc, argv, ratios);
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
