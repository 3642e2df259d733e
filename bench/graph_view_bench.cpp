// The graph view's full repaint through the system's renderer, on a 1600 x 1000 RGB32
// image: the textured background, then 200 modules (their cached pictures blitted, LEDs
// and pin dots) and 300 audio connections carrying signal (curve, level band and two
// arrow heads each). The view repaints every 50 ms; a repaint must take at most half of
// that. The blits of the module pictures alone are timed apart, to show what the
// pictures cost against what is drawn per frame.
// One drawing thread; the figures are medians of repeated runs.

#include "BenchSupport.h"

#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/AudioGraphView.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/look_and_feel/OxRendererLookAndFeel.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"
#include "tests/engine/GraphTestKit.h"

#include <iostream>
#include <string>

namespace
{
    constexpr int viewWidth = 1600;
    constexpr int viewHeight = 1000;
    constexpr int numModules = 200;
    constexpr int numConnections = 300;
    constexpr int columns = 13;
    constexpr int repetitions = 9;

    const std::string fullRepaint = "GraphViewPaint/200Modules300FlowingConnections";
    const std::string picturesOnly = "GraphViewPaint/BlitsOfThe200ModulePictures";

    /** Takes the rendering-order lines that every connectTo logs. */
    class DiscardingLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    /** A module whose output is a steady tone, whatever reaches its input: every
        connection carries signal. */
    class ToneModule : public testkit::TestModule
    {
    public:
        ToneModule() : TestModule ("tone", 1, 1) {}

    protected:
        void render (int numSamples) override
        {
            for (unsigned l = 0; l < audioOut()->getNumAudioLines(); ++l)
                std::fill (audioOut()->getAudioLines()[l], audioOut()->getAudioLines()[l] + numSamples, 0.5f);
        }
    };

    struct Scene
    {
        Scene()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
            std::vector<ToneModule*> modules;

            // A grid of 13 columns 120 pixels apart and rows 60 apart fills the view.
            for (int i = 0; i < numModules; ++i)
            {
                auto* module = root.add (new ToneModule());
                module->setBounds (20.0f + 120.0f * (float) (i % columns), 20.0f + 60.0f * (float) (i / columns), 100.0f, 32.0f);
                modules.push_back (module);
            }

            // Each module into the next, and the first hundred and one into the module below.
            int made = 0;

            for (int i = 0; i + 1 < numModules && made < numConnections; ++i)
                made += modules[(size_t) i]->audioOut()->connectTo (*modules[(size_t) i + 1]->audioIn(), false) != nullptr ? 1 : 0;

            for (int i = 0; i + columns < numModules && made < numConnections; ++i)
                made += modules[(size_t) i]->audioOut()->connectTo (*modules[(size_t) (i + columns)]->audioIn(), false) != nullptr ? 1 : 0;

            root.graph->computeConnectionLatenciesInternal();
            connections = made;

            editor.setSize (viewWidth, viewHeight + AudioGraphComponent::levelBarHeight);
            editor.setGraph (root.graph.get());
            root.render();
        }

        ~Scene()
        {
            editor.setGraph (nullptr);
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }

        AudioGraphView& view()      { return editor.getGraphView(); }

        OxRendererLookAndFeel lookAndFeel;
        testkit::TopLevelGraph root;
        UndoManagerEx undoManager { 100000, 30 };
        juce::ApplicationCommandManager commandManager;
        UIDGenerator eventIds;
        AudioGraphComponent editor { undoManager, commandManager, eventIds };
        int connections = 0;
    };

    Scene* scene = nullptr;

    void BM_FullRepaint (benchmark::State& state)
    {
        juce::Image image (juce::Image::RGB, viewWidth, viewHeight, true, OxImageType());

        for (auto _ : state)
        {
            // Every repaint is a timer tick's: the arrows move on.
            scene->view().timerCallback();
            OxRenderer renderer (image, {}, juce::RectangleList<int> (image.getBounds()));
            juce::Graphics g (renderer);
            scene->view().paintBackground (g);
            scene->view().paint (g);
            benchmark::ClobberMemory();
        }
    }

    void BM_PictureBlits (benchmark::State& state)
    {
        juce::Image image (juce::Image::RGB, viewWidth, viewHeight, true, OxImageType());
        auto& graph = *scene->root.graph;

        for (auto _ : state)
        {
            OxRenderer renderer (image, {}, juce::RectangleList<int> (image.getBounds()));

            for (unsigned i = 0; i < graph.getNumModules(); ++i)
            {
                auto* module = graph.getModule (i);
                float x, y, w, h;
                module->getBounds (x, y, w, h);
                renderer.drawImageOnRGB (getModuleImages (*module)->normalImage, (int) x, (int) y);
            }

            benchmark::ClobberMemory();
        }
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    DiscardingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    Scene benchScene;
    scene = &benchScene;

    bench::configureRepeated (benchmark::RegisterBenchmark (fullRepaint.c_str(), BM_FullRepaint), repetitions)
        ->Unit (benchmark::kMillisecond)->UseRealTime();
    bench::configureRepeated (benchmark::RegisterBenchmark (picturesOnly.c_str(), BM_PictureBlits), repetitions)
        ->Unit (benchmark::kMillisecond)->UseRealTime();

    std::cout << viewWidth << " x " << viewHeight << " RGB32 view; " << numModules << " modules, " << benchScene.connections
              << " audio connections at full level (level band and arrows); pictures at scale "
              << benchScene.view().getPictureScale() << "; 1 drawing thread, " << bench::allowedCpus() << " CPUs\n";

    const int result = bench::runInterleavedAndSummarise (argc, argv, [] (const bench::RecordingReporter& reporter)
    {
        const double full = bench::medianTimeOf (reporter, fullRepaint, repetitions);
        const double blits = bench::medianTimeOf (reporter, picturesOnly, repetitions);
        const auto runs = bench::smokeRun() ? std::string (" (one run)") : " (median of " + std::to_string (repetitions) + " runs)";

        std::cout << "full repaint in ms, at most 25" << runs << ": " << full / 1.0e6 << "\n";
        std::cout << "blits of the module pictures in ms" << runs << ": " << blits / 1.0e6 << "\n";

        if (full > 0.0)
            std::cout << "picture blits / full repaint" << runs << ": " << blits / full << "\n";
    });

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
