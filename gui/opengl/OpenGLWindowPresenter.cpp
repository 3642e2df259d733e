#include "gui/opengl/OpenGLWindowPresenter.h"

#include "gui/opengl/GLXPresentationSurface.h"
#include "gui/opengl/MappedPixelBufferImage.h"
#include "gui/opengl/OpenGLPresentation.h"

#include <cstring>
#include <utility>

namespace
{
    /** Logs the line that tells a window's peer has gone, once the framework has
        finished deleting it. The presenter may be gone by then, so only the peer's
        address is kept, and asked about. */
    void reportWhenPeerIsDeleted (juce::ComponentPeer* peer)
    {
        if (peer == nullptr)
            return;

        juce::MessageManager::callAsync ([peer]
        {
            if (! juce::ComponentPeer::isValidPeer (peer))
                juce::Logger::writeToLog ("NSViewComponentPeer deleted!");
        });
    }
}

//==============================================================================
OpenGLWindowPresenter::OpenGLWindowPresenter (juce::Component& w)
    : window (w)
{
    registerOpenGLPresenter (window, this);
    window.addComponentListener (this);
    watchedPeer = juce::ComponentPeer::getPeerFor (&window);
}

OpenGLWindowPresenter::~OpenGLWindowPresenter()
{
    cancelPendingUpdate();
    window.removeComponentListener (this);
    freeGLStuff();
    registerOpenGLPresenter (window, nullptr);
}

void OpenGLWindowPresenter::setWanted (bool shouldPresentWithOpenGL)
{
    if (wanted == shouldPresentWithOpenGL)
        return;

    wanted = shouldPresentWithOpenGL;
    tooLargeOrFailed = false;

    if (! wanted)
        freeGLStuff();

    // The next frame goes the chosen way, and paints everything: the framework's window
    // was covered, or the texture is new.
    window.repaint();
}

bool OpenGLWindowPresenter::isActive() const noexcept
{
    return wanted && ! tooLargeOrFailed && window.isOnDesktop();
}

//==============================================================================
void OpenGLWindowPresenter::paint (juce::Graphics& g)
{
    // Only reached if the window is ever painted inside another component.
    window.paintEntireComponent (g, false);
}

bool OpenGLWindowPresenter::invalidateAll()
{
    return invalidate (window.getLocalBounds());
}

bool OpenGLWindowPresenter::invalidate (const juce::Rectangle<int>& area)
{
    if (! isActive())
        return true;

    watchedPeer = juce::ComponentPeer::getPeerFor (&window);
    pending.add (area.getIntersection (window.getLocalBounds()));

    // Many scattered repaints (a window full of moving meters) cost more as rectangles
    // to clip against than as the one area around them.
    if (pending.getNumRectangles() > maxPendingRectangles)
        pending = juce::RectangleList<int> (pending.getBounds());

    triggerAsyncUpdate();
    return false;
}

void OpenGLWindowPresenter::releaseResources()
{
    // Hidden, taken off the desktop, or about to be deleted: the surface goes (it is a
    // child of the framework's window, which may be about to go too).
    freeGLStuff();
    pending.clear();
    cancelPendingUpdate();

    reportWhenPeerIsDeleted (watchedPeer);

    // A window only hidden keeps its peer: it is still watched, for when it goes.
    watchedPeer = window.isVisible() ? nullptr : juce::ComponentPeer::getPeerFor (&window);
}

//==============================================================================
void OpenGLWindowPresenter::handleAsyncUpdate()
{
    presentPendingNow();
}

void OpenGLWindowPresenter::presentPendingNow()
{
    cancelPendingUpdate();

    if (! isActive())
    {
        pending.clear();
        exposed = false;
        return;
    }

    if (! pending.isEmpty())
    {
        drawRect (pending.getBounds().toFloat());
        return;
    }

    if (exposed && surface != nullptr && texturePainted)
    {
        exposed = false;
        surface->present ((int) stats.geometry.width, (int) stats.geometry.height);
        ++stats.redraws;
    }
}

void OpenGLWindowPresenter::drawRect (juce::Rectangle<float> dirty)
{
    // Less than a point wide or high: nothing worth a frame (what is pending waits for
    // the next one).
    if (! (dirty.getWidth() >= 1.0f && dirty.getHeight() >= 1.0f))
        return;

    auto rectsBeingDrawn = pending;
    pending.clear();

    // Uncovered parts of the window are shown again with this frame.
    const bool showWholeWindow = std::exchange (exposed, false);

    auto* peer = juce::ComponentPeer::getPeerFor (&window);

    if (peer == nullptr || ! isActive())
        return;

    if (rectsBeingDrawn.isEmpty())
        rectsBeingDrawn.add (dirty.getSmallestIntegerContainer());

    drawRectGL (*peer, dirty, rectsBeingDrawn, showWholeWindow);
}

void OpenGLWindowPresenter::drawRectGL (juce::ComponentPeer& peer, juce::Rectangle<float> dirty,
                                        const juce::RectangleList<int>& rectsBeingDrawn, bool showWholeWindow)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto peerBounds = peer.getBounds();
    const auto geometry = presentation::computeGeometry (peerBounds.getWidth(), peerBounds.getHeight(),
                                                         peer.getPlatformScaleFactor());

    if (! initGLStuff (peer, geometry) || ! geometry.fitsTexture (surface->getMaxTextureSize()))
    {
        fallBackToSoftware();
        return;
    }

    const int width = (int) geometry.width, height = (int) geometry.height;
    surface->setWindowSize (width, height);

    if (geometry.textureWidth != stats.geometry.textureWidth || geometry.textureHeight != stats.geometry.textureHeight)
    {
        if (! surface->allocateTexture ((int) geometry.textureWidth, (int) geometry.textureHeight))
        {
            fallBackToSoftware();
            return;
        }

        ++stats.textureAllocations;
        texturePainted = false;
    }

    stats.geometry = geometry;

    // A new texture holds nothing yet: its first frame paints the whole window.
    juce::RectangleList<int> areas (rectsBeingDrawn);

    if (! texturePainted)
    {
        dirty = window.getLocalBounds().toFloat();
        areas = juce::RectangleList<int> (window.getLocalBounds());
    }

    auto* pixels = surface->beginFrame();

    if (pixels == nullptr)
    {
        fallBackToSoftware();
        return;
    }

    // Window points to texture pixels: the peer's own scaling of the window, times the
    // backing scale.
    const double scaleX = (double) width / juce::jmax (1, window.getWidth());
    const double scaleY = (double) height / juce::jmax (1, window.getHeight());
    juce::RectangleList<int> dirtyList;
    getClipRectsGL (dirtyList, areas, dirty, scaleX, scaleY, geometry);

    if (dirtyList.isEmpty())
    {
        surface->abandonFrame();

        if (showWholeWindow && texturePainted)
        {
            surface->present (width, height);
            ++stats.redraws;
        }

        return;
    }

    const int lineStride = (int) geometry.textureWidth * 4;

    // The buffer's storage is new each frame: what is painted starts black, as the
    // framework's own presentation clears its areas before painting.
    for (const auto& r : dirtyList)
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memset (pixels + (size_t) y * (size_t) lineStride + (size_t) r.getX() * 4, 0, (size_t) r.getWidth() * 4);

    {
        juce::Image image (*new MyPixelData (pixels, (int) geometry.textureWidth, (int) geometry.textureHeight, lineStride));
        auto context = window.getLookAndFeel().createGraphicsContext (image, {}, dirtyList);

        if (geometry.scale != 1)
            context->addTransform (juce::AffineTransform::scale ((float) geometry.scale));

        peer.handlePaint (*context);
    }

    if (! surface->finishUpload (dirtyList))
    {
        // The driver lost what was painted: the next frame paints everything again.
        texturePainted = false;
        window.repaint();
        return;
    }

    surface->present (width, height, showWholeWindow ? juce::Rectangle<int>() : dirtyList.getBounds());
    texturePainted = true;

    ++stats.framesPresented;
    stats.rectanglesUploaded += dirtyList.getNumRectangles();

    for (const auto& r : dirtyList)
        stats.pixelsUploaded += (std::int64_t) r.getWidth() * r.getHeight();

    stats.lastFrameMilliseconds = juce::Time::getMillisecondCounterHiRes() - started;
}

void OpenGLWindowPresenter::getClipRectsGL (juce::RectangleList<int>& out, const juce::RectangleList<int>& areas,
                                            juce::Rectangle<float> dirty, double scaleX, double scaleY,
                                            const presentation::Geometry& geometry)
{
    for (const auto& area : areas)
    {
        const auto r = presentation::dirtyPixels (area.toFloat().getIntersection (dirty), scaleX, scaleY, geometry);

        if (! r.isEmpty())
            out.addWithoutMerging (r);
    }
}

bool OpenGLWindowPresenter::initGLStuff (juce::ComponentPeer& peer, const presentation::Geometry& geometry)
{
    const auto parent = (unsigned long) (juce::pointer_sized_uint) peer.getNativeHandle();

    if (surface != nullptr && surface->getParentWindow() == parent)
        return true;

    freeGLStuff();

    if (geometry.width <= 0 || geometry.height <= 0 || geometry.width > 32767 || geometry.height > 32767)
        return false;

    surface = GLXPresentationSurface::create (parent, (int) geometry.width, (int) geometry.height);

    if (surface == nullptr)
        return false;

    ++stats.surfacesCreated;
    stats.presenting = true;
    watchedPeer = &peer;

    surface->onExposed = [this]
    {
        exposed = true;
        triggerAsyncUpdate();
    };

    return true;
}

void OpenGLWindowPresenter::fallBackToSoftware()
{
    tooLargeOrFailed = true;
    ++stats.fallbacks;
    freeGLStuff();

    // Now answered by the framework: it paints the whole window in software.
    window.repaint();
}

void OpenGLWindowPresenter::freeGLStuff()
{
    surface.reset();
    stats.presenting = false;
    stats.geometry = {};
    texturePainted = false;
}

//==============================================================================
void OpenGLWindowPresenter::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // A window that was too large may fit now.
    if (wasResized && tooLargeOrFailed)
    {
        tooLargeOrFailed = false;
        window.repaint();
    }
}

void OpenGLWindowPresenter::componentParentHierarchyChanged (juce::Component&)
{
    // The framework tells this before it deletes a window's old peer (a window put on the
    // desktop again), while the window counts as off the desktop: the surface inside the
    // old peer's window goes first. The new peer's first repaint makes a new one.
    if (! window.isOnDesktop())
    {
        freeGLStuff();
        reportWhenPeerIsDeleted (watchedPeer);
        watchedPeer = nullptr;
    }
}

void OpenGLWindowPresenter::componentVisibilityChanged (juce::Component&)
{
    if (window.isVisible())
        watchedPeer = juce::ComponentPeer::getPeerFor (&window);
}
