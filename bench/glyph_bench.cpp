// LCD text from the glyph cache, against the framework drawing the same text:
//   (a) a 60-character line at 14 px from cached glyphs, each measured and drawn as the
//       renderer does it, against juce::Graphics drawing the line with DejaVu Sans Bold
//       as a framework typeface through the framework's software renderer, both into
//       the same kind of RGB32 image, with the ratio of their times;
//   (b) the first use of a glyph at 14 px: its six sub-pixel rasterisations, with its
//       outline loaded from FreeType again, against a limit of 1 ms.
// Everything draws on one thread; the figures are medians of repeated runs.

#include "BenchFont.h"
#include "BenchSupport.h"

#include "gui/OxRenderer/Source/OxRenderer/AggGlyph.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <map>
#include <string>
#include <thread>

namespace
{
    const char* const line = "The quick brown fox jumps over the lazy dog, 0123456789 ABCD";
    constexpr double pixelSize = 14.0;
    constexpr int repetitions = 9;
    const juce::String fontName ("DejaVu Sans Bold");

    using bench::fontFile;

    const juce::uint8* fontBytes()  { return static_cast<const juce::uint8*> (fontFile().getData()); }
    int fontByteCount()             { return (int) fontFile().getSize(); }

    juce::Image makeTarget()
    {
        return juce::Image (juce::Image::RGB, 640, 32, true, OxImageType());
    }

    double widthOfLineFromCache()
    {
        double x = 0.0;

        for (const char* c = line; *c != 0; ++c)
            x += aggGetGlyphWidth ((unsigned) *c, fontName, fontBytes(), fontByteCount(), pixelSize, true, false, false);

        return x;
    }

    void BM_CachedGlyphLine (benchmark::State& state)
    {
        auto image = makeTarget();
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

        auto drawLine = [&]
        {
            double x = 2.0;

            for (const char* c = line; *c != 0; ++c)
            {
                aggDrawGlyph (pixels.data, image.getBounds(), fontName, fontBytes(), fontByteCount(), pixelSize, true,
                              false, false, x, 8.0, pixels.lineStride, pixels.pixelStride, (unsigned) *c, 255, 255, 255, 255);
                x += aggGetGlyphWidth ((unsigned) *c, fontName, fontBytes(), fontByteCount(), pixelSize, true, false, false);
            }
        };

        drawLine();   // the glyphs are made once, before timing

        for (auto _ : state)
        {
            drawLine();
            benchmark::ClobberMemory();
        }
    }

    // The framework's font height is DejaVu's ascender minus descender (1901 + 483 units
    // of a 2048-unit em), so this height gives 14-px ems like the glyph cache's.
    const float juceFontHeight = (float) pixelSize * 2384.0f / 2048.0f;

    juce::Font juceFont()
    {
        static const auto typeface = juce::Typeface::createSystemTypefaceFor (fontFile().getData(), fontFile().getSize());
        return juce::Font (typeface).withHeight (juceFontHeight);
    }

    void BM_JuceTypefaceLine (benchmark::State& state)
    {
        auto image = makeTarget();

        // The framework's renderer itself, not whatever the default look-and-feel would give.
        juce::LowLevelGraphicsSoftwareRenderer renderer (image);
        juce::Graphics g (renderer);
        g.setColour (juce::Colours::white);
        g.setFont (juceFont());

        g.drawSingleLineText (line, 2, 20);   // the framework caches its glyphs too

        for (auto _ : state)
        {
            g.drawSingleLineText (line, 2, 20);
            benchmark::ClobberMemory();
        }
    }

    void BM_GlyphFirstUse (benchmark::State& state)
    {
        auto* cache = WexFontCache::getInstance();
        auto* font = cache->getFontFromCache (fontName, fontBytes(), fontByteCount(), (int) pixelSize, true, 0.0, 0.0);
        font->createGlyphForCharacter ('a');   // the face is loaded once, as at start-up

        unsigned character = '!';

        for (auto _ : state)
        {
            // The engine is at this font's settings: its outline cache starts empty again.
            state.PauseTiming();
            cache->getFontCacheManager().reset_cache();
            state.ResumeTiming();

            auto glyph = font->createGlyphForCharacter (character);
            benchmark::DoNotOptimize (glyph.get());

            character = character == '~' ? '!' : character + 1;
        }
    }

    /** Keeps the median real time, in nanoseconds, of every repeated benchmark by the
        name it was registered under. */
    class MedianReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    medians[run.run_name.function_name] = run.GetAdjustedRealTime()
                                                          * (run.time_unit == benchmark::kMicrosecond ? 1e3
                                                             : run.time_unit == benchmark::kMillisecond ? 1e6
                                                             : run.time_unit == benchmark::kSecond ? 1e9 : 1.0);

            ConsoleReporter::ReportRuns (runs);
        }

        double medianOf (const std::string& name) const
        {
            auto found = medians.find (name);
            return found != medians.end() ? found->second : 0.0;
        }

    private:
        std::map<std::string, double> medians;
    };
}

int main (int argc, char** argv)
{
    if (fontFile().getSize() == 0)
    {
        std::cerr << "needs /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf (fonts-dejavu-core)\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI juce;   // deletes the caches at the end

    for (auto [name, function] : { std::pair { "Line/CachedGlyphs", BM_CachedGlyphLine },
                                   std::pair { "Line/JuceTypeface", BM_JuceTypefaceLine },
                                   std::pair { "Glyph/FirstUse", BM_GlyphFirstUse } })
        bench::configure (benchmark::RegisterBenchmark (name, function)
                              ->Unit (benchmark::kMicrosecond)->UseRealTime()
                              ->Repetitions (repetitions)->ReportAggregatesOnly (true));

    benchmark::Initialize (&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const double cachedLine = reporter.medianOf ("Line/CachedGlyphs");
    const double juceLine = reporter.medianOf ("Line/JuceTypeface");
    const double firstUse = reporter.medianOf ("Glyph/FirstUse");

    std::cout << "\n1 drawing thread, " << std::thread::hardware_concurrency() << " CPUs; medians of "
              << repetitions << " runs\n"
              << "line widths: glyph cache " << widthOfLineFromCache() << " px, framework "
              << juceFont().getStringWidthFloat (line) << " px\n";

    if (cachedLine > 0.0 && juceLine > 0.0)
        std::cout << "60-character 14-px line, cached glyphs / framework typeface: " << cachedLine / juceLine << "\n";

    if (firstUse > 0.0)
        std::cout << "first use of a glyph at 14 px (six rasterisations): " << firstUse / 1e6 << " ms (limit 1 ms)\n";

    benchmark::Shutdown();
    return 0;
}
