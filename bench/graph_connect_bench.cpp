// connectTo on a layered graph of 200 modules (20 layers of 10, every module of a
// layer fed by every module of the layer before): the rule check searches the
// graph for loops and the rendering order is kept, for every new connection.

#include "BenchSupport.h"

#include "audio/audiograph/VOXE/VOXE.h"

namespace
{
    constexpr int numLayers = 20;
    constexpr int modulesPerLayer = 10;

    class Stage : public VOXE::Module
    {
    public:
        Stage() : VOXE::Module ("stage")
        {
            addPin (new VOXE::AudioPin (VOXE::In, "in", 2, -1));
            addPin (new VOXE::AudioPin (VOXE::Out, "out", 2, -1));
        }

        void process (int) override {}
    };

    /** Takes the rendering-order lines that connectTo logs, as an attached file logger would,
        without the cost of writing them anywhere. */
    class DiscardingLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override { ++lines; }
        int lines = 0;
    };

    VOXE::Pin* in (VOXE::Module* m)  { return m->getPin (VOXE::In, VOXE::Audio, 0); }
    VOXE::Pin* out (VOXE::Module* m) { return m->getPin (VOXE::Out, VOXE::Audio, 0); }

    void BM_ConnectLayeredGraph (benchmark::State& state)
    {
        DiscardingLogger logger;
        juce::Logger::setCurrentLogger (&logger);
        int64_t connections = 0;

        for (auto _ : state)
        {
            state.PauseTiming();
            auto* graph = new VOXE::Graph();
            graph->retain();
            graph->prepareToPlay (44100.0, 512, false);
            std::vector<VOXE::Module*> modules;

            // Added in reverse layer order, so that connecting has to reorder the list.
            for (int i = 0; i < numLayers * modulesPerLayer; ++i)
            {
                modules.push_back (new Stage());
                graph->addModule (modules.back());
            }

            std::reverse (modules.begin(), modules.end());
            state.ResumeTiming();

            for (int layer = 0; layer + 1 < numLayers; ++layer)
                for (int a = 0; a < modulesPerLayer; ++a)
                    for (int b = 0; b < modulesPerLayer; ++b)
                        if (out (modules[(size_t) (layer * modulesPerLayer + a)])->connectTo (*in (modules[(size_t) ((layer + 1) * modulesPerLayer + b)]), false) != nullptr)
                            ++connections;

            state.PauseTiming();
            graph->release();
            state.ResumeTiming();
        }

        juce::Logger::setCurrentLogger (nullptr);
        state.SetItemsProcessed (connections);
    }
}

int main (int argc, char** argv)
{
    bench::configure (benchmark::RegisterBenchmark ("ConnectTo/layered200", BM_ConnectLayeredGraph)->Unit (benchmark::kMillisecond));

    const int perGraph = (numLayers - 1) * modulesPerLayer * modulesPerLayer;
    benchmark::Initialize (&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const double nanoseconds = reporter.timeOf ("ConnectTo/layered200");

    if (nanoseconds > 0.0)
        std::cout << "\ntime per connectTo call on a 200-module layered graph: "
                  << nanoseconds / perGraph / 1000.0 << " us (" << perGraph << " connections per graph)\n";

    benchmark::Shutdown();
    return 0;
}
