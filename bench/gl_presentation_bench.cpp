// The cost of presenting a window through OpenGL (Mesa's llvmpipe where there is no
// GPU), against the framework's own software presentation of the same window:
//
//  - Present/OpenGL16x16 and Present/OpenGLFull: a 16 x 16 repaint, or a repaint of the
//    whole 1280 x 800 window, painted by the system's renderer into the mapped pixel
//    buffer, uploaded and drawn as the window's quad, until the server has it.
//  - Present/Juce16x16 and Present/JuceFull: the same repaints painted and put on the
//    screen by the framework's software presentation (XShm), until the server has them.
//
// A partial frame should cost a fraction of a full one: the ratio of the two OpenGL
// figures is printed, with the framework's figures beside them. Needs a display (CI
// runs the benchmarks under Xvfb); without one they are skipped.

#include "BenchSupport.h"

// The X11 declarations come before the framework's GUI header.
#include "tests/support/XErrorsIgnored.h"

#include "gui/look_and_feel/OxRendererLookAndFeel.h"
#include "gui/opengl/OpenGLPresentation.h"
#include "gui/opengl/OpenGLWindowPresenter.h"

#include <iostream>
#include <memory>
#include <thread>

namespace
{
    constexpr int windowWidth = 1280, windowHeight = 800, tile = 16;
    constexpr int repetitions = 5;

    /** A window of a few hundred filled boxes, as a graph editor shows modules. */
    class BoxesWindow : public juce::Component
    {
    public:
        BoxesWindow()
        {
            setOpaque (true);
            setBounds (40, 40, windowWidth, windowHeight);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff303030));

            for (int y = 0; y < windowHeight; y += 40)
                for (int x = 0; x < windowWidth; x += 64)
                {
                    g.setColour (juce::Colour::fromHSV ((float) ((x / 64 + y / 40) % 12) / 12.0f, 0.5f, 0.8f, 1.0f));
                    g.fillRect (x + 4, y + 4, 56, 32);
                }
        }
    };

    std::unique_ptr<BoxesWindow> window;

    bool hasWindow (benchmark::State& state)
    {
        if (window == nullptr)
            state.SkipWithError ("needs a display");

        return window != nullptr;
    }

    /** The next 16 x 16 tile, walking over the window, so no two frames paint the same. */
    juce::Rectangle<int> nextTile()
    {
        static int index = 0;
        const int columns = windowWidth / tile, rows = windowHeight / tile;
        const int i = index++ % (columns * rows);
        return { (i % columns) * tile, (i / columns) * tile, tile, tile };
    }

    void presentWithOpenGL (benchmark::State& state, bool wholeWindow)
    {
        if (! hasWindow (state))
            return;

        setUseOpenGLBlitting (*window, true);
        auto* presenter = findOpenGLPresenter (*window);
        // A full frame and a partial one before timing: llvmpipe compiles the code of
        // each kind of drawing the first time it sees it.
        window->repaint();
        presenter->presentPendingNow();
        window->repaint (nextTile());
        presenter->presentPendingNow();

        if (! presenter->getStats().presenting)
        {
            state.SkipWithError ("no OpenGL presentation on this display");
            return;
        }

        for (auto _ : state)
        {
            if (wholeWindow)
                window->repaint();
            else
                window->repaint (nextTile());

            presenter->presentPendingNow();
        }
    }

    /** The framework's repaint of the window: painted, put into the window through
        shared memory, and waited for. */
    void presentWithFramework (benchmark::State& state, bool wholeWindow)
    {
        if (! hasWindow (state))
            return;

        setUseOpenGLBlitting (*window, false);
        auto* peer = window->getPeer();
        auto* system = juce::XWindowSystem::getInstance();
        const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();

        // The framework starts no new paint while the server has not said the last one
        // is done; its repaint timer reads that answer. Here it is read as soon as the
        // server has sent it, so that the figure is the work, not the timer's period.
        auto waitForPaintsDone = [&]
        {
            for (int i = 0; i < 10000 && system->getNumPaintsPendingForWindow (handle) > 0; ++i)
            {
                juce::X11Symbols::getInstance()->xSync (system->getDisplay(), False);
                system->processPendingPaintsForWindow (handle);
            }
        };

        window->repaint();
        peer->performAnyPendingRepaintsNow();
        waitForPaintsDone();

        for (auto _ : state)
        {
            if (wholeWindow)
                window->repaint();
            else
                window->repaint (nextTile());

            peer->performAnyPendingRepaintsNow();
            waitForPaintsDone();
        }
    }

    void BM_OpenGL16x16 (benchmark::State& state)   { presentWithOpenGL (state, false); }
    void BM_OpenGLFull (benchmark::State& state)    { presentWithOpenGL (state, true); }
    void BM_Juce16x16 (benchmark::State& state)     { presentWithFramework (state, false); }
    void BM_JuceFull (benchmark::State& state)      { presentWithFramework (state, true); }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const testsupport::ScopedXErrorsIgnored xErrors;

    OxRendererLookAndFeel lookAndFeel;
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    if (testsupport::hasXDisplay())
    {
        window = std::make_unique<BoxesWindow>();
        window->addToDesktop (0);
        window->setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    using Function = void (*) (benchmark::State&);

    for (auto [name, function] : { std::pair<const char*, Function> { "Present/OpenGL16x16", BM_OpenGL16x16 },
                                   std::pair<const char*, Function> { "Present/OpenGLFull", BM_OpenGLFull },
                                   std::pair<const char*, Function> { "Present/Juce16x16", BM_Juce16x16 },
                                   std::pair<const char*, Function> { "Present/JuceFull", BM_JuceFull } })
    {
        // Medians of repeated runs: the machine is shared, single runs wander.
        bench::configureRepeated (benchmark::RegisterBenchmark (name, function)->Unit (benchmark::kMicrosecond)->UseRealTime(), repetitions);
    }

    benchmark::Initialize (&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto timeOf = [&reporter] (const std::string& name) { return bench::medianTimeOf (reporter, name, repetitions); };

    std::cout << "\n1 drawing thread (the message thread), " << std::thread::hardware_concurrency()
              << " CPUs; llvmpipe draws on threads of its own\n";

    const double glTile = timeOf ("Present/OpenGL16x16"), glFull = timeOf ("Present/OpenGLFull");
    const double juceTile = timeOf ("Present/Juce16x16"), juceFull = timeOf ("Present/JuceFull");

    if (glTile > 0.0 && glFull > 0.0)
        std::cout << "OpenGL presentation of a " << windowWidth << " x " << windowHeight << " window: 16 x 16 "
                  << glTile / 1e3 << " us, full " << glFull / 1e3 << " us, full / 16 x 16: " << glFull / glTile
                  << " (want >= 2)\n";

    if (juceTile > 0.0 && juceFull > 0.0)
        std::cout << "JUCE's software presentation, beside it: 16 x 16 " << juceTile / 1e3 << " us, full "
                  << juceFull / 1e3 << " us, full / 16 x 16: " << juceFull / juceTile << "\n";

    if (glTile > 0.0 && glFull > 0.0 && juceTile > 0.0 && juceFull > 0.0)
        std::cout << "OpenGL / JUCE: 16 x 16 " << glTile / juceTile << ", full " << glFull / juceFull << "\n";

    window.reset();
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    benchmark::Shutdown();
    return 0;
}
