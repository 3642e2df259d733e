// The image routines of the plugin editor snapshots:
//   (a) drawImageResampled shrinking an 800 x 600 picture to 200 x 150 and enlarging a
//       200 x 150 one to 800 x 600, against the framework's drawImage at medium quality
//       doing the same, both through the framework's software renderer into an RGB32
//       image, with the ratio of their times;
//   (b) loading an images cache file of 100 editor-sized thumbnails, against a limit of
//       100 ms.
// Everything runs on one thread; the figures are medians of repeated runs.

#include "BenchSupport.h"

#include "gui/ImagesCache.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/graphics/ImageResampling.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <string>
#include <thread>

namespace
{
    constexpr int repetitions = 9;
    constexpr int numThumbnails = 100;
    constexpr int thumbnailWidth = 200, thumbnailHeight = 100;   // a 100-pixel box at scale 2

    /** A picture like a plugin editor's: a gradient, a few panels and fine noise, so that
        it neither compresses to nothing nor is pure noise. */
    juce::Image makePicture (int width, int height, int seed)
    {
        juce::Image image (juce::Image::RGB, width, height, true, OxImageType());
        juce::Random random (seed);

        {
            juce::LowLevelGraphicsSoftwareRenderer renderer (image);
            juce::Graphics g (renderer);
            g.setGradientFill ({ juce::Colour (0xff203040), 0.0f, 0.0f, juce::Colour (0xff8090a0), (float) width, (float) height, false });
            g.fillAll();

            for (int i = 0; i < 12; ++i)
            {
                g.setColour (juce::Colour (random.nextInt()).withAlpha (1.0f));
                g.fillRect (random.nextInt (width), random.nextInt (height), 4 + random.nextInt (width / 3), 4 + random.nextInt (height / 3));
            }
        }

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.getPixelPointer (x, y)[random.nextInt (3)] ^= (juce::uint8) random.nextInt (4);

        return image;
    }

    const juce::Image& large()  { static const auto image = makePicture (800, 600, 1); return image; }
    const juce::Image& small()  { static const auto image = makePicture (200, 150, 2); return image; }

    void BM_Resampled (benchmark::State& state)
    {
        auto target = juce::Image (juce::Image::RGB, 800, 600, true, OxImageType());
        juce::LowLevelGraphicsSoftwareRenderer renderer (target);
        juce::Graphics g (renderer);

        for (auto _ : state)
        {
            drawImageResampled (g, large(), 0, 0, 200, 150, 0, 0, 800, 600);
            drawImageResampled (g, small(), 0, 0, 800, 600, 0, 0, 200, 150);
            benchmark::ClobberMemory();
        }
    }

    void BM_JuceMediumQuality (benchmark::State& state)
    {
        auto target = juce::Image (juce::Image::RGB, 800, 600, true, OxImageType());
        juce::LowLevelGraphicsSoftwareRenderer renderer (target);
        juce::Graphics g (renderer);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);

        for (auto _ : state)
        {
            g.drawImage (large(), 0, 0, 200, 150, 0, 0, 800, 600);
            g.drawImage (small(), 0, 0, 800, 600, 0, 0, 200, 150);
            benchmark::ClobberMemory();
        }
    }

    const juce::File& thumbnailsFile()
    {
        static const juce::File file = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("bench_images_" + juce::Uuid().toString() + ".bin");
            ImagesCache cache;
            cache.setCacheFile (f, false);

            for (int i = 0; i < numThumbnails; ++i)
                cache.storeImage ("Plugin " + juce::String (i), makePicture (thumbnailWidth, thumbnailHeight, 100 + i));

            cache.save();
            cache.setCacheFile ({}, false);
            return f;
        }();

        return file;
    }

    void BM_LoadThumbnails (benchmark::State& state)
    {
        ImagesCache cache;
        cache.setCacheFile (thumbnailsFile(), false);

        for (auto _ : state)
        {
            cache.load();

            if (cache.getImages().size() != (size_t) numThumbnails || cache.getImages().back().image.isNull())
                state.SkipWithError ("the thumbnails did not load");
        }

        cache.setCacheFile ({}, false);
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    for (auto [name, function] : { std::pair { "Resample/drawImageResampled", BM_Resampled },
                                   std::pair { "Resample/JuceMediumQuality", BM_JuceMediumQuality },
                                   std::pair { "Cache/Load100Thumbnails", BM_LoadThumbnails } })
    {
        auto* b = benchmark::RegisterBenchmark (name, function)->Unit (benchmark::kMillisecond)->UseRealTime();

        // Medians of repeated runs: the machine is shared, single runs wander.
        if (! bench::smokeRun())
            b->Repetitions (repetitions)->ReportAggregatesOnly (true);

        bench::configure (b);
    }

    // The repetitions take turns, so a change in load falls on all of them. A flag on
    // the command line still overrides this.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args (argv, argv + argc);
    args.insert (args.begin() + 1, interleave.data());
    argc = (int) args.size();

    benchmark::Initialize (&argc, args.data());
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    auto median = [&reporter] (const std::string& name)
    {
        const auto aggregate = reporter.timeOf (name + "/repeats:" + std::to_string (repetitions) + "/real_time_median");
        return aggregate > 0.0 ? aggregate : reporter.timeOf (name + "/real_time");
    };

    const auto ours = median ("Resample/drawImageResampled");
    const auto juceMedium = median ("Resample/JuceMediumQuality");
    const auto load = median ("Cache/Load100Thumbnails");

    std::cout << "\n1 thread, " << std::thread::hardware_concurrency() << " CPUs; medians of " << repetitions << " runs\n";

    if (ours > 0.0 && juceMedium > 0.0)
        std::cout << "800 x 600 to 200 x 150 and back, framework drawImage (medium quality) / drawImageResampled: "
                  << juceMedium / ours << " (want at least 2)\n";

    if (load > 0.0)
        std::cout << numThumbnails << " thumbnails of " << thumbnailWidth << " x " << thumbnailHeight << " ("
                  << thumbnailsFile().getSize() / 1024 << " KB) load in " << load / 1e6 << " ms (limit 100 ms)\n";

    thumbnailsFile().deleteFile();
    benchmark::Shutdown();
    return 0;
}
