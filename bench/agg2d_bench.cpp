// The vector drawing facade against JUCE's software renderer, both drawing the same
// scene into a 1280 x 800 ARGB image: 500 stroked cubic curves and 500 filled ellipses,
// the shapes the graph editor draws for connections and pins. Both draw on one thread.

#include "BenchSupport.h"

#include "gui/OxRenderer/Source/OxRenderer/Agg2D.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
    constexpr int imageWidth = 1280;
    constexpr int imageHeight = 800;
    constexpr int numShapes = 500;
    constexpr float strokeWidth = 2.0f;
    constexpr int repetitions = 9;

    // How far a flattened curve may stray: the facade's is 0.5 px over its approximation
    // scale, which is twice the magnification; JUCE's is 0.6 px unless asked for more.
    constexpr float juceDefaultTolerance = 0.6f;
    constexpr float facadeTolerance = 0.25f;

    struct Curve
    {
        float x1, y1, cx1, cy1, cx2, cy2, x2, y2;
        juce::Colour colour;
    };

    struct Ellipse
    {
        float cx, cy, radius;
        juce::Colour colour;
    };

    struct Scene
    {
        Scene()
        {
            juce::Random random (1234);
            auto x = [&] { return random.nextFloat() * imageWidth; };
            auto y = [&] { return random.nextFloat() * imageHeight; };
            auto colour = [&] { return juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256)); };

            // Connections run between two pins with horizontal tangents.
            for (int i = 0; i < numShapes; ++i)
            {
                const float x1 = x(), y1 = y(), x2 = x(), y2 = y();
                const float pull = std::abs (x2 - x1) * 0.5f + 20.0f;
                curves.push_back ({ x1, y1, x1 + pull, y1, x2 - pull, y2, x2, y2, colour() });
            }

            for (int i = 0; i < numShapes; ++i)
                ellipses.push_back ({ x(), y(), 4.0f + random.nextFloat() * 16.0f, colour() });
        }

        std::vector<Curve> curves;
        std::vector<Ellipse> ellipses;
    };

    const Scene& scene()
    {
        static const Scene s;
        return s;
    }

    void paintWithAgg2D (Agg2D& agg, juce::Image::BitmapData& pixels)
    {
        agg.attach (pixels.data, (unsigned) pixels.width, (unsigned) pixels.height, pixels.lineStride);
        agg.lineWidth (strokeWidth);

        for (const auto& c : scene().curves)
        {
            agg.lineColor (c.colour.getRed(), c.colour.getGreen(), c.colour.getBlue());
            agg.curve (c.x1, c.y1, c.cx1, c.cy1, c.cx2, c.cy2, c.x2, c.y2);
        }

        agg.noLine();

        for (const auto& e : scene().ellipses)
        {
            agg.fillColor (e.colour.getRed(), e.colour.getGreen(), e.colour.getBlue());
            agg.ellipse (e.cx, e.cy, e.radius, e.radius);
        }
    }

    // Round joints and caps, as the facade strokes by default. An accuracy of 1 is what
    // Graphics::strokePath uses.
    void paintWithJuce (juce::Image& image, juce::Path& path, juce::Path& outline, float accuracy)
    {
        juce::Graphics g (image);
        const juce::PathStrokeType stroke (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        for (const auto& c : scene().curves)
        {
            path.clear();
            path.startNewSubPath (c.x1, c.y1);
            path.cubicTo (c.cx1, c.cy1, c.cx2, c.cy2, c.x2, c.y2);
            g.setColour (c.colour);

            if (accuracy == 1.0f)
            {
                g.strokePath (path, stroke);
            }
            else
            {
                stroke.createStrokedPath (outline, path, {}, accuracy);
                g.fillPath (outline);
            }
        }

        for (const auto& e : scene().ellipses)
        {
            g.setColour (e.colour);
            g.fillEllipse (e.cx - e.radius, e.cy - e.radius, e.radius * 2.0f, e.radius * 2.0f);
        }
    }

    juce::Image makeImage()
    {
        juce::Image image (juce::Image::ARGB, imageWidth, imageHeight, true, juce::SoftwareImageType());
        image.clear (image.getBounds(), juce::Colours::black);
        return image;
    }

    void BM_Agg2D (benchmark::State& state)
    {
        static Agg2D agg; // the program's facade is one long-lived instance as well
        juce::Image image = makeImage();
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

        paintWithAgg2D (agg, pixels); // grows the rasteriser's and the path's storage

        for (auto _ : state)
        {
            paintWithAgg2D (agg, pixels);
            benchmark::ClobberMemory();
        }
    }

    void BM_Juce (benchmark::State& state, float accuracy)
    {
        juce::Image image = makeImage();
        juce::Path path, outline;

        paintWithJuce (image, path, outline, accuracy);

        for (auto _ : state)
        {
            paintWithJuce (image, path, outline, accuracy);
            benchmark::ClobberMemory();
        }
    }

    benchmark::internal::Benchmark* configurePaint (benchmark::internal::Benchmark* b)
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
    configurePaint (benchmark::RegisterBenchmark ("Paint/Agg2D", BM_Agg2D));
    configurePaint (benchmark::RegisterBenchmark ("Paint/Juce", BM_Juce, 1.0f));
    configurePaint (benchmark::RegisterBenchmark ("Paint/JuceAtFacadePrecision", BM_Juce, juceDefaultTolerance / facadeTolerance));

    std::cout << numShapes << " stroked cubic curves and " << numShapes << " filled ellipses on " << imageWidth << " x " << imageHeight
              << ", 1 drawing thread, " << std::thread::hardware_concurrency() << " CPUs\n";

    // The machine is shared: the renderers' repetitions take turns, so a change in load
    // falls on all of them. A flag on the command line still overrides this.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args (argv, argv + argc);
    args.insert (args.begin() + 1, interleave.data());

    auto median = [] (const std::string& name) { return "Paint/" + name + "/repeats:" + std::to_string (repetitions) + "/real_time_median"; };

    return bench::runAndPrintRatios ((int) args.size(), args.data(), {
        { "Agg2D / JUCE software renderer time per paint, median of " + std::to_string (repetitions) + " runs",
          median ("Agg2D"), median ("Juce") },
        { "Agg2D / JUCE software renderer flattening as finely as the facade, median of " + std::to_string (repetitions) + " runs",
          median ("Agg2D"), median ("JuceAtFacadePrecision") },
    });
}
