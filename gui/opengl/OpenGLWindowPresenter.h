#pragma once

#include "gui/opengl/PresentationGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

class GLXPresentationSurface;

/** What a window's OpenGL presentation has done so far, for tests and benchmarks. */
struct OpenGLPresentationStats
{
    bool presenting = false;                    // a GL surface is live for the window
    presentation::Geometry geometry;            // of the last frame
    std::int64_t framesPresented = 0;           // frames drawn after painting
    std::int64_t redraws = 0;                   // exposures answered from the texture alone
    std::int64_t rectanglesUploaded = 0, pixelsUploaded = 0;
    std::int64_t textureAllocations = 0, surfacesCreated = 0, fallbacks = 0;
    double lastFrameMilliseconds = 0.0;         // paint, upload and present of the last frame
};

/**
    Presents one top-level window through OpenGL: the dirty areas of the window are
    painted by the framework through the window's look-and-feel context (the system's
    renderer) straight into a mapped pixel buffer, only they are uploaded into a
    window-sized texture, and the texture is drawn as one quad in a child window that
    covers the framework's own.

    It sits on the window as its cached component image, which is how it learns of
    every repaint of the window or its children: while it presents, it answers that
    the framework's window need not be repainted, and paints the collected areas itself
    on the message thread. Switched off, failing, or for a window too large for a
    texture, it leaves painting to the framework's software presentation.

    The window owns it (as its cached image); make it through setUseOpenGLBlitting.
*/
class OpenGLWindowPresenter : public juce::CachedComponentImage,
                              private juce::ComponentListener,
                              private juce::AsyncUpdater
{
public:
    explicit OpenGLWindowPresenter (juce::Component& window);
    ~OpenGLWindowPresenter() override;

    /** Whether the window should be presented through OpenGL; takes effect at the
        next frame, which it asks for. */
    void setWanted (bool shouldPresentWithOpenGL);
    bool isWanted() const noexcept        { return wanted; }

    /** Presents what is dirty now rather than when the message loop comes round. */
    void presentPendingNow();

    /** Paints and presents the dirty area (window coordinates, points) through OpenGL,
        as far as the window's pending rectangles cover it. An area less than a point
        wide or high draws nothing. */
    void drawRect (juce::Rectangle<float> dirty);

    const OpenGLPresentationStats& getStats() const noexcept   { return stats; }

    // juce::CachedComponentImage
    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    bool isActive() const noexcept;
    /** Makes the GL surface inside the peer's window when there is none there yet;
        false when it cannot be made. */
    bool initGLStuff (juce::ComponentPeer&, const presentation::Geometry&);

    /** Paints the rectangles being drawn within dirty into the mapped buffer, uploads
        them and presents the texture. */
    void drawRectGL (juce::ComponentPeer&, juce::Rectangle<float> dirty, const juce::RectangleList<int>& rectsBeingDrawn,
                     bool showWholeWindow);

    /** Adds to out, without merging, the texture pixels of each area being drawn that
        lies within dirty (window points scaled by scaleX and scaleY). */
    static void getClipRectsGL (juce::RectangleList<int>& out, const juce::RectangleList<int>& areas,
                                juce::Rectangle<float> dirty, double scaleX, double scaleY,
                                const presentation::Geometry&);

    void fallBackToSoftware();
    void freeGLStuff();
    void watchPeerForDeletion();

    void handleAsyncUpdate() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;

    static constexpr int maxPendingRectangles = 64;

    juce::Component& window;
    std::unique_ptr<GLXPresentationSurface> surface;
    juce::RectangleList<int> pending;
    juce::ComponentPeer* watchedPeer = nullptr;
    bool wanted = true, tooLargeOrFailed = false, exposed = false, texturePainted = false;
    OpenGLPresentationStats stats;

    JUCE_DECLARE_NON_COPYABLE (OpenGLWindowPresenter)
};
