#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/RendererGuiTest.h"

#include "gui/opengl/OpenGLPresentation.h"
#include "gui/opengl/OpenGLWindowPresenter.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XTestInput.h"

#include <memory>

namespace
{
    /** A window painted in two colours: a background and a square, which a click
        counts. It keeps to the lower left of the screen, away from the windows of other
        test programs, which may run at the same time on the same server; windows that
        are only measured go below the screen, where they cover nothing. */
    class PaintedWindow : public juce::Component
    {
    public:
        PaintedWindow()
        {
            setOpaque (true);
            setBounds (20, 780, 300, 200);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (background);
            g.setColour (squareColour);
            g.fillRect (square);
        }

        void mouseDown (const juce::MouseEvent&) override     { ++clicks; }

        juce::Colour background { 0xff2050a0 }, squareColour { 0xffe0c020 };
        juce::Rectangle<int> square { 20, 20, 40, 40 };
        int clicks = 0;
    };

    class OpenGLPresentationTest : public testsupport::RendererGuiTest
    {
    protected:
        void SetUp() override
        {
            RendererGuiTest::SetUp();

            if (IsSkipped())
                return;

            window = std::make_unique<PaintedWindow>();
        }

        void TearDown() override
        {
            window.reset();
            juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
            RendererGuiTest::TearDown();
        }

        /** Puts the window on the screen presented through OpenGL, and waits for its
            first frame. */
        OpenGLWindowPresenter& showWithOpenGL()
        {
            window->addToDesktop (0);
            window->setVisible (true);
            setUseOpenGLBlitting (*window, true);

            auto* presenter = findOpenGLPresenter (*window);
            EXPECT_NE (presenter, nullptr);
            EXPECT_TRUE (testsupport::runMessageLoopUntil ([presenter] { return presenter->getStats().framesPresented > 0; }));
            settle();
            return *presenter;
        }

        /** Lets whatever repaints and exposures are on their way happen. */
        static void settle()
        {
            for (int i = 0; i < 5; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        juce::Image screenshot() const
        {
            return testsupport::captureScreenArea (window->getScreenBounds());
        }

        std::unique_ptr<PaintedWindow> window;
    };
}

TEST_F (OpenGLPresentationTest, TextureAndViewportFollowTheWindowAndItsScale)
{
    window->setBounds (0, 2000, 1024, 512);
    auto& presenter = showWithOpenGL();

    EXPECT_TRUE (presenter.getStats().presenting);
    EXPECT_EQ (presenter.getStats().geometry.textureWidth, 1024);
    EXPECT_EQ (presenter.getStats().geometry.textureHeight, 512);

    // The same window at twice the scale: 2000 x 1400 pixels.
    window = std::make_unique<PaintedWindow>();
    juce::Desktop::getInstance().setGlobalScaleFactor (2.0f);
    window->setBounds (0, 2000, 1000, 700);
    const auto& scaled = showWithOpenGL().getStats();

    EXPECT_EQ (scaled.geometry.scale * window->getPeer()->getBounds().getWidth() / window->getWidth(), 2);
    EXPECT_EQ (scaled.geometry.width, 2000);
    EXPECT_EQ (scaled.geometry.height, 1400);
    EXPECT_EQ (scaled.geometry.textureWidth, 2048);
    EXPECT_EQ (scaled.geometry.textureHeight, 2048);
}

TEST_F (OpenGLPresentationTest, OnlyWhatIsDirtyIsPaintedAndUploaded)
{
    auto& presenter = showWithOpenGL();
    const auto before = presenter.getStats();

    // Less than a point wide: no frame at all.
    presenter.drawRect ({ 30.0f, 30.0f, 0.5f, 10.0f });
    EXPECT_EQ (presenter.getStats().framesPresented, before.framesPresented);
    EXPECT_EQ (presenter.getStats().pixelsUploaded, before.pixelsUploaded);

    // A 16 x 16 repaint (two of them, overlapping, collected into one frame) uploads
    // just that.
    window->repaint (100, 50, 16, 16);
    window->repaint (104, 54, 8, 8);
    presenter.presentPendingNow();

    EXPECT_EQ (presenter.getStats().framesPresented, before.framesPresented + 1);
    EXPECT_EQ (presenter.getStats().rectanglesUploaded, before.rectanglesUploaded + 1);
    EXPECT_EQ (presenter.getStats().pixelsUploaded, before.pixelsUploaded + 16 * 16);
    EXPECT_EQ (presenter.getStats().textureAllocations, before.textureAllocations);
}

TEST_F (OpenGLPresentationTest, OpenGLAndSoftwarePresentationShowTheSamePixels)
{
    auto& presenter = showWithOpenGL();

    // Painted while presented through OpenGL: the framework's own window is not asked to
    // repaint, so only the OpenGL frame can show the new colours.
    window->background = juce::Colour (0xff30a040);
    window->squareColour = juce::Colour (0xffc02070);
    window->repaint();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return presenter.getStats().framesPresented > 1; }));
    settle();
    const auto throughOpenGL = screenshot();
    testsupport::keepScreenshot (throughOpenGL, "opengl_presentation_on");

    setUseOpenGLBlitting (*window, false);
    settle();
    EXPECT_FALSE (presenter.getStats().presenting);
    const auto inSoftware = screenshot();
    testsupport::keepScreenshot (inSoftware, "opengl_presentation_off");

    ASSERT_TRUE (throughOpenGL.isValid() && inSoftware.isValid());
    EXPECT_EQ (throughOpenGL.getPixelAt (5, 5), window->background);
    EXPECT_EQ (throughOpenGL.getPixelAt (40, 40), window->squareColour);

    int differing = 0;

    for (int y = 0; y < inSoftware.getHeight(); ++y)
        for (int x = 0; x < inSoftware.getWidth(); ++x)
            differing += throughOpenGL.getPixelAt (x, y) != inSoftware.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

TEST_F (OpenGLPresentationTest, AnUncoveredWindowIsDrawnAgainFromItsTexture)
{
    auto& presenter = showWithOpenGL();
    const auto before = presenter.getStats();

    {
        // Another window over most of it, for a while.
        juce::Component cover;
        cover.setOpaque (true);
        cover.setBounds (window->getScreenBounds().reduced (10));
        cover.addToDesktop (0);
        cover.setVisible (true);
        settle();
        EXPECT_EQ (screenshot().getPixelAt (40, 40), juce::Colour (0xff000000));
    }

    // The server asks for the uncovered part again: the texture has it, nothing is painted.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return presenter.getStats().redraws > before.redraws; }));
    settle();
    EXPECT_EQ (presenter.getStats().pixelsUploaded, before.pixelsUploaded);

    const auto shot = screenshot();
    EXPECT_EQ (shot.getPixelAt (40, 40), window->squareColour);
    EXPECT_EQ (shot.getPixelAt (150, 100), window->background);
}

TEST_F (OpenGLPresentationTest, SwitchingOffAndOnRebuildsSurfaceAndTexture)
{
    auto& presenter = showWithOpenGL();
    const auto before = presenter.getStats();

    setUseOpenGLBlitting (*window, false);
    settle();
    EXPECT_FALSE (presenter.getStats().presenting);
    EXPECT_FALSE (isUsingOpenGLBlitting (*window));

    // Off, repaints go to the framework's window again.
    EXPECT_TRUE (presenter.invalidate ({ 0, 0, 10, 10 }));

    setUseOpenGLBlitting (*window, true);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return presenter.getStats().presenting; }));

    EXPECT_EQ (presenter.getStats().surfacesCreated, before.surfacesCreated + 1);
    EXPECT_EQ (presenter.getStats().textureAllocations, before.textureAllocations + 1);
    EXPECT_GT (getBlitTime (*window), 0.0);

    // The first frame of a new texture paints the whole window.
    EXPECT_EQ (presenter.getStats().pixelsUploaded - before.pixelsUploaded, 300 * 200);
}

TEST_F (OpenGLPresentationTest, AWindowTooLargeForATextureFallsBackToSoftware)
{
    window->setBounds (0, 2000, 20000, 100);
    window->addToDesktop (0);
    window->setVisible (true);
    setUseOpenGLBlitting (*window, true);

    auto* presenter = findOpenGLPresenter (*window);
    ASSERT_NE (presenter, nullptr);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([presenter] { return presenter->getStats().fallbacks > 0; }));

    EXPECT_FALSE (presenter->getStats().presenting);
    EXPECT_EQ (presenter->getStats().framesPresented, 0);
    EXPECT_TRUE (presenter->invalidate ({ 0, 0, 10, 10 }));   // the framework paints it

    // Back to a size a texture holds: OpenGL again.
    window->setSize (300, 200);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([presenter] { return presenter->getStats().presenting; }));
}

TEST_F (OpenGLPresentationTest, ClicksGoThroughToTheWindowAndNativeChildrenStayAbove)
{
    if (! testsupport::XTestInput::isAvailable())
        GTEST_SKIP() << "needs XTEST";

    // A native child window, as a plugin's editor has, made before presentation starts.
    juce::Component editor;
    editor.setOpaque (true);
    editor.setBounds (200, 100, 60, 60);
    showWithOpenGL();
    editor.addToDesktop (0, window->getWindowHandle());
    editor.setVisible (true);
    setUseOpenGLBlitting (*window, false);
    setUseOpenGLBlitting (*window, true);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return findOpenGLPresenter (*window)->getStats().presenting; }));
    settle();

    // The editor's window paints black (it has no paint of its own): OpenGL's child
    // window is below it.
    const auto shot = screenshot();
    testsupport::keepScreenshot (shot, "opengl_presentation_with_child");
    EXPECT_EQ (shot.getPixelAt (230, 130), juce::Colour (0xff000000));
    EXPECT_EQ (shot.getPixelAt (40, 40), window->squareColour);

    ASSERT_TRUE (testsupport::XTestInput::moveOnto (*window, { 40, 40 }));
    testsupport::XTestInput::press();
    testsupport::XTestInput::release();
    EXPECT_TRUE (testsupport::XTestInput::runUntil (*window, [&] { return window->clicks == 1; }));

    editor.removeFromDesktop();
}

TEST_F (OpenGLPresentationTest, AWindowLeavingTheDesktopLogsItsPeersEnd)
{
    showWithOpenGL();
    CapturingLogger log;

    window->removeFromDesktop();
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.contains ("NSViewComponentPeer deleted!"); }));
    EXPECT_EQ (log.getLines().size(), 1);

    // Put on the desktop again, it presents through OpenGL in its new peer; deleting the
    // window ends that peer too.
    window->addToDesktop (0);
    auto* presenter = findOpenGLPresenter (*window);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([presenter] { return presenter->getStats().presenting; }));

    log.clear();
    window.reset();
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return log.contains ("NSViewComponentPeer deleted!"); }));
}
