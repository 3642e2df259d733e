// The viewport's glide and the scroll bars' cost at rest, against the GUI tick (120 Hz,
// 8.33 ms):
//
//  - Glide/OxRenderer and Glide/JuceSoftwareRenderer: one animation tick of a
//    1280 x 800 viewport over a 2000 x 2000 view of 400 labelled boxes (both bars step,
//    the view moves), then the frame the window repaints, drawn under the application's
//    look-and-feel on a 1280 x 800 RGB32 image: once by the system's renderer (as the
//    window's paint is) and once by JUCE's software renderer, with the ratio of the
//    two. Both draw the labels in the same font (DejaVu Sans Bold at 14 pixels).
//  - Tick/RestingSmoothBars: one pass of the shared GUI tick over 100 smooth scroll
//    bars at rest, the cost every open editor's bars add to every tick.
//
// The glide moves the view only while it is on the desktop, so those benchmarks need a
// display (CI runs the benchmarks under Xvfb); without one they are skipped.

#include "BenchFont.h"
#include "BenchSupport.h"

// The X11 declarations come before the framework's GUI header.
#include "tests/support/XErrorsIgnored.h"

#include "gui/IntelligentViewport/IntelligentViewport.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/OxTypeface.h"
#include "gui/look_and_feel/SlateLookAndFeel.h"
#include "misc/GUITimer.h"

#include <iostream>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
    constexpr int viewportWidth = 1280, viewportHeight = 800, barThickness = 20;
    constexpr int viewSize = 2000, boxesPerRow = 20, boxPitch = viewSize / boxesPerRow;
    constexpr int numRestingBars = 100;
    constexpr int repetitions = 5;
    constexpr double guiTickMs = 1000.0 / 120.0;
    constexpr double labelPixelSize = 14.0;

    using bench::fontFile;

    /** The same font and em size for both renderers: the system's typeface turns its
        height into a pixel size through 0.854, the framework's height is DejaVu's
        ascender minus descender. */
    juce::Font oxLabelFont()
    {
        return juce::Font ("SV-Bold", (float) (labelPixelSize / OxTypeface::heightToPixelSize), juce::Font::plain);
    }

    juce::Font juceLabelFont()
    {
        static const auto typeface = juce::Typeface::createSystemTypefaceFor (fontFile().getData(), fontFile().getSize());
        return juce::Font (typeface).withHeight ((float) labelPixelSize * 2384.0f / 2048.0f);
    }

    /** The labels' font of the benchmark that runs: each renderer draws its own glyphs. */
    const juce::Font* labelFont = nullptr;

    /** A module-like box: a filled, outlined rounded rectangle with a title. */
    class LabelledBox : public juce::Component
    {
    public:
        LabelledBox (int row, int column)
            : title ("Box " + juce::String (row * boxesPerRow + column + 1)),
              colour (juce::Colour::fromHSV ((float) ((row * 7 + column * 3) % 20) / 20.0f, 0.5f, 0.7f, 1.0f))
        {
            setBounds (column * boxPitch + 10, row * boxPitch + 10, boxPitch - 20, boxPitch - 20);
        }

        void paint (juce::Graphics& g) override
        {
            const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
            g.setColour (colour);
            g.fillRoundedRectangle (bounds, 6.0f);
            g.setColour (colour.darker (0.6f));
            g.drawRoundedRectangle (bounds, 6.0f, 1.0f);
            g.setColour (juce::Colours::black);
            g.setFont (*labelFont);
            g.drawText (title, getLocalBounds().removeFromTop (24), juce::Justification::centred);
        }

    private:
        const juce::String title;
        const juce::Colour colour;
    };

    class BoxesView : public juce::Component
    {
    public:
        BoxesView()
        {
            setSize (viewSize, viewSize);
            setOpaque (true);

            for (int row = 0; row < boxesPerRow; ++row)
                for (int column = 0; column < boxesPerRow; ++column)
                    addAndMakeVisible (boxes.add (new LabelledBox (row, column)));
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff2b2d30));
        }

    private:
        juce::OwnedArray<LabelledBox> boxes;
    };

    bool hasDisplay()
    {
        return testsupport::hasXDisplay();
    }

    /** The viewport on the desktop, gliding back and forth between two corners. */
    class GlidingViewport
    {
    public:
        GlidingViewport()
        {
            viewport.setViewedComponent (new BoxesView());
            viewport.setBounds (0, 0, viewportWidth, viewportHeight);
            viewport.addToDesktop (0);
            viewport.setVisible (true);
            deliverNotices();
        }

        ~GlidingViewport()
        {
            viewport.removeFromDesktop();
        }

        /** One GUI tick's work for the viewport: a new target when the last is reached,
            then one step of each bar. */
        void tick()
        {
            auto& horizontal = *viewport.getHorizontalScrollBar();
            auto& vertical = *viewport.getVerticalScrollBar();

            if (horizontal.getCurrentRange() == frameworkRange (horizontal)
                 && vertical.getCurrentRange() == frameworkRange (vertical))
            {
                towardsFarCorner = ! towardsFarCorner;
                horizontal.setCurrentRangeStart (towardsFarCorner ? viewSize : 0.0);
                vertical.setCurrentRangeStart (towardsFarCorner ? viewSize : 0.0);
                deliverNotices();
            }

            horizontal.timerCallback();
            vertical.timerCallback();
        }

        IntelligentViewport viewport { nullptr, false, barThickness };

    private:
        static juce::Range<double> frameworkRange (ResizableScrollBar& bar)
        {
            return static_cast<juce::ScrollBar&> (bar).getCurrentRange();
        }

        void deliverNotices()
        {
            viewport.getHorizontalScrollBar()->handleUpdateNowIfNeeded();
            viewport.getVerticalScrollBar()->handleUpdateNowIfNeeded();
        }

        bool towardsFarCorner = false;
    };

    /** Ticks and repaints the gliding viewport with the labels in this font, drawing each
        frame through the function. */
    template <typename PaintFrame>
    void glide (benchmark::State& state, juce::Font font, PaintFrame&& paintFrame)
    {
        if (! hasDisplay())
        {
            state.SkipWithError ("needs a display: the viewport moves its view only on the desktop");
            return;
        }

        labelFont = &font;
        GlidingViewport gliding;

        // Glyphs are made and cached before timing.
        paintFrame (gliding.viewport);

        int lastX = 0, moves = 0;

        for (auto _ : state)
        {
            gliding.tick();

            // The window's repaint of the frame: everything the view's move uncovered.
            paintFrame (gliding.viewport);

            const int x = gliding.viewport.getViewedComponent()->getX();
            moves += x != lastX ? 1 : 0;
            lastX = x;
        }

        state.counters["view moves per tick"] = benchmark::Counter ((double) moves / (double) state.iterations());
    }

    juce::Image frameImage()
    {
        return juce::Image (juce::Image::RGB, viewportWidth, viewportHeight, true, OxImageType());
    }

    void BM_GlideOxRenderer (benchmark::State& state)
    {
        auto frame = frameImage();

        glide (state, oxLabelFont(), [&] (juce::Component& viewport)
        {
            OxRenderer renderer (frame, {}, juce::RectangleList<int> (frame.getBounds()));
            juce::Graphics g (renderer);
            viewport.paintEntireComponent (g, true);
        });
    }

    void BM_GlideJuceSoftwareRenderer (benchmark::State& state)
    {
        auto frame = frameImage();

        glide (state, juceLabelFont(), [&] (juce::Component& viewport)
        {
            juce::LowLevelGraphicsSoftwareRenderer renderer (frame);
            juce::Graphics g (renderer);
            viewport.paintEntireComponent (g, true);
        });
    }

    void BM_TickRestingSmoothBars (benchmark::State& state)
    {
        std::vector<std::unique_ptr<ResizableScrollBar>> bars;

        for (int i = 0; i < numRestingBars; ++i)
        {
            bars.push_back (std::make_unique<ResizableScrollBar> (i % 2 == 0, true, true, true));
            bars.back()->setRangeLimits (0.0, 1000.0, juce::dontSendNotification);
            bars.back()->setCurrentRange (100.0, 200.0, false);
            bars.back()->handleUpdateNowIfNeeded();
        }

        auto* manager = GUITimerManager::getInstance();

        for (auto _ : state)
            manager->changeListenerCallback (manager);   // the pass a tick's message runs
    }
}

int main (int argc, char** argv)
{
    if (fontFile().getSize() == 0)
    {
        std::cerr << "needs /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf (fonts-dejavu-core)\n";
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const testsupport::ScopedXErrorsIgnored xErrors;

    // As the application starts: its look-and-feel and its interface font.
    OxRendererFontManager::getInstance()->loadFont ("SV-Bold", fontFile());
    SlateLookAndFeel lookAndFeel;
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    using Function = void (*) (benchmark::State&);

    for (auto [name, function, unit] : { std::tuple<const char*, Function, benchmark::TimeUnit> { "Glide/OxRenderer", BM_GlideOxRenderer, benchmark::kMillisecond },
                                         std::tuple<const char*, Function, benchmark::TimeUnit> { "Glide/JuceSoftwareRenderer", BM_GlideJuceSoftwareRenderer, benchmark::kMillisecond },
                                         std::tuple<const char*, Function, benchmark::TimeUnit> { "Tick/RestingSmoothBars", BM_TickRestingSmoothBars, benchmark::kMicrosecond } })
    {
        // Medians of repeated runs: the machine is shared, single runs wander.
        bench::configureRepeated (benchmark::RegisterBenchmark (name, function)->Unit (unit)->UseRealTime(), repetitions);
    }

    benchmark::Initialize (&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto timeOf = [&reporter] (const std::string& name) { return bench::medianTimeOf (reporter, name, repetitions); };

    std::cout << "\n1 drawing thread, " << std::thread::hardware_concurrency() << " CPUs; GUI tick " << guiTickMs << " ms\n";

    const double ox = timeOf ("Glide/OxRenderer"), juceRenderer = timeOf ("Glide/JuceSoftwareRenderer");
    const auto scene = std::to_string (viewportWidth) + " x " + std::to_string (viewportHeight) + " viewport over "
                     + std::to_string (boxesPerRow * boxesPerRow) + " labelled boxes";

    if (ox > 0.0)
        std::cout << "glide tick of a " << scene << ", OxRenderer: " << ox / 1e6 << " ms ("
                  << (ox / 1e6 <= guiTickMs ? "within" : "over") << " one GUI tick)\n";

    if (juceRenderer > 0.0)
        std::cout << "the same with JUCE's software renderer: " << juceRenderer / 1e6 << " ms\n";

    if (ox > 0.0 && juceRenderer > 0.0)
        std::cout << "JUCE software renderer / OxRenderer time per glide tick: " << juceRenderer / ox << "\n";

    if (const double resting = timeOf ("Tick/RestingSmoothBars"); resting > 0.0)
        std::cout << "GUI tick over " << numRestingBars << " resting smooth bars: " << resting / 1e3 << " us ("
                  << (resting / 1e3 < 10.0 ? "under" : "over") << " the 10 us limit)\n";

    benchmark::Shutdown();
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    return 0;
}
