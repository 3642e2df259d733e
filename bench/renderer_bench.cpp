// The system's renderer against JUCE's software renderer, both on the same 1280 x 800
// RGB32 image and both driven through juce::Graphics:
//   (a) a full paint: background and panel fills, 2,000 small rectangles and 100 lines of
//       60 characters of 14-px text (cached LCD glyphs against the framework's glyphs of
//       the same font), with the ratio of their times;
//   (b) the fast paths the editors reach by a dynamic cast of the context: blendPixel
//       against Graphics::fillRect of one pixel, and fillRectFast against
//       Graphics::fillRect of 8 x 8 pixels, 1,000 of each per iteration.
// Everything draws on one thread; the figures are medians of repeated runs.

#include "BenchFont.h"
#include "BenchSupport.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/OxTypeface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int imageWidth = 1280;
    constexpr int imageHeight = 800;
    constexpr int numRectangles = 2000;
    constexpr int numLines = 100;
    constexpr int numFastCalls = 1000;
    constexpr int repetitions = 9;
    constexpr double pixelSize = 14.0;
    const char* const line = "The quick brown fox jumps over the lazy dog, 0123456789 ABCD";

    using bench::fontFile;

    /** The same font and em size for both: the renderer's height gives its pixel size
        through 0.854; the framework's height is DejaVu's ascender minus descender. */
    juce::Font oxFont()
    {
        static const juce::Typeface::Ptr typeface = new OxTypeface (juce::Font ("SV-Bold", (float) (pixelSize / OxTypeface::heightToPixelSize),
                                                                                juce::Font::plain));
        return juce::Font (typeface).withHeight ((float) (pixelSize / OxTypeface::heightToPixelSize));
    }

    juce::Font juceFont()
    {
        static const auto typeface = juce::Typeface::createSystemTypefaceFor (fontFile().getData(), fontFile().getSize());
        return juce::Font (typeface).withHeight ((float) pixelSize * 2384.0f / 2048.0f);
    }

    struct Scene
    {
        Scene()
        {
            juce::Random random (4321);

            for (int i = 0; i < numRectangles; ++i)
                rectangles.push_back ({ { random.nextInt (imageWidth - 8), random.nextInt (imageHeight - 8),
                                          2 + random.nextInt (7), 2 + random.nextInt (7) },
                                        juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                      (juce::uint8) random.nextInt (256)) });

            // Row by row, as an editor draws its notes or a curve its points.
            for (int i = 0; i < numFastCalls; ++i)
                points.push_back ({ (i * 10) % (imageWidth - 10), 10 * ((i * 10) / (imageWidth - 10)) });
        }

        std::vector<std::pair<juce::Rectangle<int>, juce::Colour>> rectangles;
        std::vector<juce::Point<int>> points;
    };

    const Scene& scene()
    {
        static const Scene s;
        return s;
    }

    juce::Image makeImage()
    {
        return juce::Image (juce::Image::RGB, imageWidth, imageHeight, true, OxImageType());
    }

    void paint (juce::Graphics& g, const juce::Font& font)
    {
        g.fillAll (juce::Colour (0xff43464a));
        g.setColour (juce::Colour (0xff2c2e30));
        g.fillRect (0, 0, imageWidth, 25);
        g.fillRect (0, imageHeight - 40, imageWidth, 40);
        g.setColour (juce::Colour (0xff696969));
        g.fillRect (20, 40, 300, 700);

        for (const auto& [rectangle, colour] : scene().rectangles)
        {
            g.setColour (colour);
            g.fillRect (rectangle);
        }

        g.setColour (juce::Colour (0xffcccccc));
        g.setFont (font);

        for (int i = 0; i < numLines; ++i)
            g.drawSingleLineText (line, 340 + (i % 2) * 400, 40 + (i / 2) * 15);
    }

    template <class Renderer>
    void BM_Paint (benchmark::State& state, juce::Font font)
    {
        auto image = makeImage();
        Renderer renderer (image, juce::Point<int>(), juce::RectangleList<int> (image.getBounds()));
        juce::Graphics g (renderer);

        paint (g, font);   // glyphs are made and cached before timing

        for (auto _ : state)
        {
            g.saveState();
            paint (g, font);
            g.restoreState();
            benchmark::ClobberMemory();
        }
    }

    template <class Draw>
    void BM_Fast (benchmark::State& state, Draw draw)
    {
        auto image = makeImage();
        OxRenderer renderer (image, {}, juce::RectangleList<int> (image.getBounds()));
        juce::Graphics g (renderer);
        g.setColour (juce::Colour (0xff406080));
        renderer.prepare();

        for (auto _ : state)
        {
            for (const auto& p : scene().points)
                draw (g, renderer, p);

            benchmark::ClobberMemory();
        }
    }

    benchmark::internal::Benchmark* configureRepeated (benchmark::internal::Benchmark* b, benchmark::TimeUnit unit)
    {
        b->Unit (unit)->UseRealTime();

        // Medians of repeated runs: the machine is shared, single runs wander.
        if (! bench::smokeRun())
            b->Repetitions (repetitions)->ReportAggregatesOnly (true);

        return bench::configure (b);
    }
}

int main (int argc, char** argv)
{
    if (fontFile().getSize() == 0)
    {
        std::cerr << "needs /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf (fonts-dejavu-core)\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;   // deletes the caches at the end
    OxRendererFontManager::getInstance()->loadFont ("SV-Bold", fontFile());

    configureRepeated (benchmark::RegisterBenchmark ("Paint/OxRenderer", BM_Paint<OxRenderer>, oxFont()), benchmark::kMillisecond);
    configureRepeated (benchmark::RegisterBenchmark ("Paint/Juce", BM_Paint<juce::LowLevelGraphicsSoftwareRenderer>, juceFont()),
                       benchmark::kMillisecond);

    configureRepeated (benchmark::RegisterBenchmark ("Pixel/blendPixel", BM_Fast<void (*) (juce::Graphics&, OxRenderer&, juce::Point<int>)>,
                                                     [] (juce::Graphics&, OxRenderer& r, juce::Point<int> p) { r.blendPixel (p.x, p.y); }),
                       benchmark::kMicrosecond);
    configureRepeated (benchmark::RegisterBenchmark ("Pixel/GraphicsFillRect", BM_Fast<void (*) (juce::Graphics&, OxRenderer&, juce::Point<int>)>,
                                                     [] (juce::Graphics& g, OxRenderer&, juce::Point<int> p) { g.fillRect (p.x, p.y, 1, 1); }),
                       benchmark::kMicrosecond);
    configureRepeated (benchmark::RegisterBenchmark ("Rect8/fillRectFast", BM_Fast<void (*) (juce::Graphics&, OxRenderer&, juce::Point<int>)>,
                                                     [] (juce::Graphics&, OxRenderer& r, juce::Point<int> p) { r.fillRectFast (p.x, p.y, 8, 8); }),
                       benchmark::kMicrosecond);
    configureRepeated (benchmark::RegisterBenchmark ("Rect8/GraphicsFillRect", BM_Fast<void (*) (juce::Graphics&, OxRenderer&, juce::Point<int>)>,
                                                     [] (juce::Graphics& g, OxRenderer&, juce::Point<int> p) { g.fillRect (p.x, p.y, 8, 8); }),
                       benchmark::kMicrosecond);

    std::cout << imageWidth << " x " << imageHeight << " RGB32; a paint of fills, " << numRectangles << " rectangles and "
              << numLines << " lines of text; " << numFastCalls << " fast-path calls per iteration; 1 drawing thread, "
              << std::thread::hardware_concurrency() << " CPUs\n";

    // The machine is shared: the repetitions take turns, so a change in load falls on
    // all of them. A flag on the command line still overrides this.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args (argv, argv + argc);
    args.insert (args.begin() + 1, interleave.data());

    auto median = [] (const std::string& name) { return name + "/repeats:" + std::to_string (repetitions) + "/real_time_median"; };
    const auto runs = " (median of " + std::to_string (repetitions) + " runs)";

    return bench::runAndPrintRatios ((int) args.size(), args.data(), {
        { "JUCE software renderer / OxRenderer time per full paint, at least 1" + runs, median ("Paint/Juce"), median ("Paint/OxRenderer") },
        { "Graphics::fillRect of 1 pixel / blendPixel, at least 3" + runs, median ("Pixel/GraphicsFillRect"), median ("Pixel/blendPixel") },
        { "Graphics::fillRect of 8 x 8 / fillRectFast, at least 1.5" + runs, median ("Rect8/GraphicsFillRect"), median ("Rect8/fillRectFast") },
    });
}
