#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>

/*
    What a window's OpenGL presentation draws with on X11: a child window of the
    framework's window for it, covering it from the top-left corner, with a GLX
    context, one texture and one pixel buffer (both as large as the texture size asked
    for).

    The child window takes no input (an empty input shape): pointer events fall through
    to the framework's window as if it were not there. It is created at the bottom of
    its siblings, so the native windows of plugin editors embedded in the same window
    stay above it.

    It lives on an X connection apart from the framework's (one for all surfaces),
    watched by the framework's event loop, so that its exposures reach it without
    passing through the framework's event handling (which would hand events for a
    window it does not know to every peer). Message thread only.
*/
class GLXPresentationSurface
{
public:
    /** A surface inside parentWindow (an X window id of the framework's display), of that
        size in pixels; null when there is no X display, no GLX, or no pixel buffers. */
    static std::unique_ptr<GLXPresentationSurface> create (unsigned long parentWindow, int width, int height);

    ~GLXPresentationSurface();

    unsigned long getParentWindow() const noexcept;
    int getMaxTextureSize() const noexcept;

    /** Called (on the message thread) when the X server asks for the window to be drawn
        again, e.g. after another window stopped covering it. */
    std::function<void()> onExposed;

    /** Resizes the child window (pixels). */
    void setWindowSize (int width, int height);

    /** (Re)defines the texture and pixel buffer storage; false when the GL refuses
        (the size or the memory), which leaves neither usable. */
    bool allocateTexture (int textureWidth, int textureHeight);

    /** Binds texture and pixel buffer, gives the buffer fresh storage and maps it for
        writing: textureWidth x 4 bytes a row. Null when mapping failed. */
    juce::uint8* beginFrame();

    /** Unmaps the buffer and uploads the rectangles (texture pixels) from it; false when
        the buffer's contents were lost (nothing was uploaded). */
    bool finishUpload (const juce::RectangleList<int>& rectangles);

    /** Unmaps the buffer without uploading anything. */
    void abandonFrame();

    /** Draws the texture as one quad into a width x height viewport and shows it: only
        the changed area (pixels, top-left origin) when the window shows the rest
        already and the GL can show a part, otherwise all of it. */
    void present (int width, int height, juce::Rectangle<int> changed = {});

private:
    struct Native;
    explicit GLXPresentationSurface (std::unique_ptr<Native>);

    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE (GLXPresentationSurface)
};
