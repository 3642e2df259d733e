// The envelope view's paint through the system's renderer, on a 1600 x 300 RGB32 image:
//   (a) a 64-point envelope with its segments in every mode, one beat each, the whole
//       envelope in view: grid, curve columns, fill and handles;
//   (b) a deep zoom: 0.01 beat in view, in the middle of a segment that starts 10,000
//       beats to the left, which must cost no more than a normal paint (no walk over
//       the columns left of the view).
// One drawing thread; the figures are medians of repeated runs.

#include "BenchSupport.h"

#include "audio/env/gui/EnvComponent.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int viewWidth = 1600;
    constexpr int viewHeight = 300;
    constexpr int numPoints = 64;
    constexpr int repetitions = 9;

    void fill (Env& env, const std::vector<std::pair<double, float>>& durationsAndLevels)
    {
        env.setNumPoints ((int) durationsAndLevels.size());

        for (int i = 0; i < env.getNumPoints(); ++i)
        {
            EnvPoint point;
            point.duration = durationsAndLevels[(size_t) i].first;
            point.level = durationsAndLevels[(size_t) i].second;
            point.mode = (juce::uint8) (i % EnvPointMode::numModes);
            point.tension = 0.4f;
            point.marker = 0;
            env.getData()[i] = point;
        }

        env.Update();
    }

    struct Scene
    {
        explicit Scene (bool deepZoom)
        {
            std::vector<std::pair<double, float>> points;

            if (deepZoom)
            {
                points = { { 0.0, 0.1f }, { 20000.0, 0.9f } };
            }
            else
            {
                for (int i = 0; i < numPoints; ++i)
                    points.emplace_back (i == 0 ? 0.0 : 1.0, (i % 2 == 0) ? 0.1f : 0.9f);
            }

            fill (env, points);

            // Smooth is shaped by its neighbours: the long segment keeps a plain curve.
            if (deepZoom)
            {
                env.getData()[1].mode = EnvPointMode::singleCurve;
                env.Update();
            }

            view.setBounds (0, 0, viewWidth, viewHeight);
            view.addEnv (&env);
            view.setEnvToEdit (0, false);

            if (deepZoom)
                view.setHorizontalViewRange (10000.0, 10000.01);
            else
                view.setHorizontalViewRange (0.0, numPoints - 1.0);
        }

        Env env { nullptr };
        EnvComponent view { nullptr };
    };

    void BM_Paint (benchmark::State& state, bool deepZoom)
    {
        Scene scene (deepZoom);
        juce::Image image (juce::Image::RGB, viewWidth, viewHeight, true, OxImageType());

        for (auto _ : state)
        {
            OxRenderer renderer (image, {}, juce::RectangleList<int> (image.getBounds()));
            juce::Graphics g (renderer);
            scene.view.paint (g);
            benchmark::ClobberMemory();
        }
    }

    benchmark::internal::Benchmark* configureRepeated (benchmark::internal::Benchmark* b)
    {
        b->Unit (benchmark::kMillisecond)->UseRealTime();

        // Medians of repeated runs: the machine is shared, single runs wander.
        if (! bench::smokeRun())
            b->Repetitions (repetitions)->ReportAggregatesOnly (true);

        return bench::configure (b);
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    configureRepeated (benchmark::RegisterBenchmark ("EnvPaint/64PointsEveryMode", BM_Paint, false));
    configureRepeated (benchmark::RegisterBenchmark ("EnvPaint/DeepZoomFarLeftSegment", BM_Paint, true));

    std::cout << viewWidth << " x " << viewHeight << " RGB32 view; " << numPoints << " points in "
              << EnvPointMode::numModes << " modes; a zoom to 0.01 beat of a segment from 10,000 beats left; 1 drawing thread, "
              << std::thread::hardware_concurrency() << " CPUs\n";

    // The repetitions take turns, so a change in load falls on all of them.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args (argv, argv + argc);
    args.insert (args.begin() + 1, interleave.data());

    const std::string suffix = bench::smokeRun() ? std::string ("/iterations:1/real_time")
                                                 : "/repeats:" + std::to_string (repetitions) + "/real_time_median";
    const auto runs = bench::smokeRun() ? std::string (" (one run)") : " (median of " + std::to_string (repetitions) + " runs)";

    return bench::runAndSummarise ((int) args.size(), args.data(), [&] (const bench::RecordingReporter& reporter)
    {
        const double full = reporter.timeOf ("EnvPaint/64PointsEveryMode" + suffix);
        const double deep = reporter.timeOf ("EnvPaint/DeepZoomFarLeftSegment" + suffix);

        std::cout << "64-point paint in ms, at most 3" << runs << ": " << full / 1.0e6 << "\n";

        if (full > 0.0)
            std::cout << "deep-zoom paint / 64-point paint, at most 2" << runs << ": " << deep / full << "\n";
    });
}
