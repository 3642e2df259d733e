// The framework's X11 declarations (its display) are only there when asked for before
// its GUI header is first read.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "gui/opengl/GLXPresentationSurface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace
{
    /** The buffer-object calls of OpenGL 1.5 / 2.1, looked up at run time: libGL does
        not promise to export entry points beyond OpenGL 1.2. */
    struct BufferFunctions
    {
        PFNGLGENBUFFERSPROC genBuffers = nullptr;
        PFNGLDELETEBUFFERSPROC deleteBuffers = nullptr;
        PFNGLBINDBUFFERPROC bindBuffer = nullptr;
        PFNGLBUFFERDATAPROC bufferData = nullptr;
        PFNGLMAPBUFFERPROC mapBuffer = nullptr;
        PFNGLUNMAPBUFFERPROC unmapBuffer = nullptr;

        bool load()
        {
            auto find = [] (const char* name) { return glXGetProcAddressARB (reinterpret_cast<const GLubyte*> (name)); };

            genBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC> (find ("glGenBuffers"));
            deleteBuffers = reinterpret_cast<PFNGLDELETEBUFFERSPROC> (find ("glDeleteBuffers"));
            bindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC> (find ("glBindBuffer"));
            bufferData = reinterpret_cast<PFNGLBUFFERDATAPROC> (find ("glBufferData"));
            mapBuffer = reinterpret_cast<PFNGLMAPBUFFERPROC> (find ("glMapBuffer"));
            unmapBuffer = reinterpret_cast<PFNGLUNMAPBUFFERPROC> (find ("glUnmapBuffer"));

            return genBuffers != nullptr && deleteBuffers != nullptr && bindBuffer != nullptr
                && bufferData != nullptr && mapBuffer != nullptr && unmapBuffer != nullptr;
        }
    };

    /** Pixel-unpack buffers are core from OpenGL 2.1, an extension before. */
    bool hasPixelBuffers()
    {
        const auto* version = reinterpret_cast<const char*> (glGetString (GL_VERSION));
        const auto* extensions = reinterpret_cast<const char*> (glGetString (GL_EXTENSIONS));
        int major = 0, minor = 0;

        if (version != nullptr && std::sscanf (version, "%d.%d", &major, &minor) == 2
             && (major > 2 || (major == 2 && minor >= 1)))
            return true;

        return extensions != nullptr && std::strstr (extensions, "GL_ARB_pixel_buffer_object") != nullptr;
    }

    void clearGLErrors()
    {
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {}
    }
}

/*
    The one X connection of all surfaces, opened at the first and kept for the life of
    the process: GLX loads its driver per connection, and a driver unloaded when its
    connection closes leaves its allocations behind. The framework's event loop watches
    the connection while there are surfaces, and its exposures go to their surfaces.
*/
class GLXConnection
{
public:
    static ::Display* display (::Display* frameworkDisplay)
    {
        static ::Display* const shared = XOpenDisplay (DisplayString (frameworkDisplay));
        return shared;
    }

    static void add (::Display* display, ::Window window, GLXPresentationSurface* surface)
    {
        if (surfaces().empty())
            juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [display] (int) { dispatch (display); });

        surfaces()[window] = surface;
    }

    static void remove (::Display* display, ::Window window)
    {
        surfaces().erase (window);

        if (surfaces().empty())
            juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
    }

    /** Reads every event queued or waiting, then tells each exposed surface once. */
    static void dispatch (::Display* display)
    {
        std::set<::Window> exposed;

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == Expose)
                exposed.insert (event.xexpose.window);
        }

        for (auto window : exposed)
        {
            auto found = surfaces().find (window);

            if (found != surfaces().end() && found->second->onExposed != nullptr)
                found->second->onExposed();
        }
    }

private:
    static std::map<::Window, GLXPresentationSurface*>& surfaces()
    {
        static std::map<::Window, GLXPresentationSurface*> table;
        return table;
    }
};

struct GLXPresentationSurface::Native
{
    ::Display* display = nullptr;
    ::Window parent = 0, window = 0;
    ::Colormap colormap = 0;
    GLXContext context = nullptr;
    BufferFunctions gl;
    GLuint texture = 0, pixelBuffer = 0;
    int textureWidth = 0, textureHeight = 0;
    int windowWidth = 0, windowHeight = 0;
    GLint maxTextureSize = 0;
    bool registered = false;

    // Mesa's copy of a part of the back buffer to the window. With it the back buffer is
    // never swapped away, so it keeps the last frame and a partial frame redraws and
    // shows only its part; drawnWidth/Height is the size the back buffer holds whole.
    PFNGLXCOPYSUBBUFFERMESAPROC copySubBuffer = nullptr;
    int drawnWidth = 0, drawnHeight = 0;

    void makeCurrent() const     { glXMakeCurrent (display, window, context); }

    std::int64_t bufferBytes() const noexcept
    {
        return (std::int64_t) textureWidth * (std::int64_t) textureHeight * 4;
    }

    ~Native()
    {
        if (display == nullptr)
            return;

        if (context != nullptr)
        {
            makeCurrent();

            if (pixelBuffer != 0)
                gl.deleteBuffers (1, &pixelBuffer);

            if (texture != 0)
                glDeleteTextures (1, &texture);

            glXMakeCurrent (display, None, nullptr);
            glXDestroyContext (display, context);
        }

        if (window != 0)
            XDestroyWindow (display, window);

        if (colormap != 0)
            XFreeColormap (display, colormap);

        XFlush (display);
    }
};

std::unique_ptr<GLXPresentationSurface> GLXPresentationSurface::create (unsigned long parentWindow, int width, int height)
{
    auto* frameworkDisplay = juce::XWindowSystem::getInstance()->getDisplay();

    if (frameworkDisplay == nullptr || parentWindow == 0 || width <= 0 || height <= 0)
        return {};

    // The parent was made on the framework's connection: it must have reached the
    // server before another connection can name it.
    juce::X11Symbols::getInstance()->xSync (frameworkDisplay, False);

    auto native = std::make_unique<Native>();
    native->display = GLXConnection::display (frameworkDisplay);

    if (native->display == nullptr)
        return {};

    auto* display = native->display;
    const int screen = DefaultScreen (display);
    int errorBase = 0, eventBase = 0;

    if (! glXQueryExtension (display, &errorBase, &eventBase))
        return {};

    int attributes[] = { GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None };
    auto* visual = glXChooseVisual (display, screen, attributes);

    if (visual == nullptr)
        return {};

    native->parent = (::Window) parentWindow;
    native->colormap = XCreateColormap (display, RootWindow (display, screen), visual->visual, AllocNone);

    XSetWindowAttributes swa {};
    swa.colormap = native->colormap;
    swa.border_pixel = 0;
    swa.background_pixmap = None;   // the server leaves exposed parts alone until drawn
    swa.event_mask = ExposureMask;

    native->window = XCreateWindow (display, native->parent, 0, 0, (unsigned) width, (unsigned) height, 0,
                                    visual->depth, InputOutput, visual->visual,
                                    CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &swa);
    native->windowWidth = width;
    native->windowHeight = height;

    native->context = glXCreateContext (display, visual, nullptr, True);
    XFree (visual);

    if (native->window == 0 || native->context == nullptr)
        return {};

    // No input region: clicks and motion go to the framework's window underneath.
    int shapeEventBase = 0, shapeErrorBase = 0;

    if (XShapeQueryExtension (display, &shapeEventBase, &shapeErrorBase))
        XShapeCombineRectangles (display, native->window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);

    XLowerWindow (display, native->window);
    XMapWindow (display, native->window);
    XSync (display, False);

    native->makeCurrent();

    if (! hasPixelBuffers() || ! native->gl.load())
        return {};

    glGetIntegerv (GL_MAX_TEXTURE_SIZE, &native->maxTextureSize);

    if (const auto* glxExtensions = glXQueryExtensionsString (display, screen);
         glxExtensions != nullptr && std::strstr (glxExtensions, "GLX_MESA_copy_sub_buffer") != nullptr)
        native->copySubBuffer = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC> (
            glXGetProcAddressARB (reinterpret_cast<const GLubyte*> ("glXCopySubBufferMESA")));

    glShadeModel (GL_SMOOTH);
    glClearColor (0.0f, 0.0f, 0.0f, 0.5f);
    glDisable (GL_DEPTH_TEST);
    glHint (GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);

    glGenTextures (1, &native->texture);
    native->gl.genBuffers (1, &native->pixelBuffer);

    glBindTexture (GL_TEXTURE_2D, native->texture);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);

    std::unique_ptr<GLXPresentationSurface> surface (new GLXPresentationSurface (std::move (native)));

    GLXConnection::add (display, surface->native->window, surface.get());
    surface->native->registered = true;

    return surface;
}

GLXPresentationSurface::GLXPresentationSurface (std::unique_ptr<Native> n)
    : native (std::move (n))
{
}

GLXPresentationSurface::~GLXPresentationSurface()
{
    if (native->registered)
        GLXConnection::remove (native->display, native->window);
}

unsigned long GLXPresentationSurface::getParentWindow() const noexcept  { return native->parent; }
int GLXPresentationSurface::getMaxTextureSize() const noexcept          { return native->maxTextureSize; }

void GLXPresentationSurface::setWindowSize (int width, int height)
{
    if (width == native->windowWidth && height == native->windowHeight)
        return;

    native->windowWidth = width;
    native->windowHeight = height;
    XResizeWindow (native->display, native->window, (unsigned) juce::jmax (1, width), (unsigned) juce::jmax (1, height));
}

bool GLXPresentationSurface::allocateTexture (int textureWidth, int textureHeight)
{
    native->makeCurrent();
    native->textureWidth = textureWidth;
    native->textureHeight = textureHeight;

    clearGLErrors();
    glBindTexture (GL_TEXTURE_2D, native->texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);

    native->gl.bindBuffer (GL_PIXEL_UNPACK_BUFFER, native->pixelBuffer);
    native->gl.bufferData (GL_PIXEL_UNPACK_BUFFER, (GLsizeiptr) native->bufferBytes(), nullptr, GL_STREAM_DRAW);

    native->gl.bindBuffer (GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);

    const bool ok = glGetError() == GL_NO_ERROR;

    if (! ok)
        native->textureWidth = native->textureHeight = 0;

    return ok;
}

juce::uint8* GLXPresentationSurface::beginFrame()
{
    if (native->textureWidth <= 0 || native->textureHeight <= 0)
        return nullptr;

    native->makeCurrent();
    glBindTexture (GL_TEXTURE_2D, native->texture);
    native->gl.bindBuffer (GL_PIXEL_UNPACK_BUFFER, native->pixelBuffer);

    // Fresh storage each frame: the driver need not wait for last frame's upload to finish.
    native->gl.bufferData (GL_PIXEL_UNPACK_BUFFER, (GLsizeiptr) native->bufferBytes(), nullptr, GL_STREAM_DRAW);
    auto* mapped = static_cast<juce::uint8*> (native->gl.mapBuffer (GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY));

    if (mapped == nullptr)
    {
        native->gl.bindBuffer (GL_PIXEL_UNPACK_BUFFER, 0);
        glBindTexture (GL_TEXTURE_2D, 0);
    }

    return mapped;
}

bool GLXPresentationSurface::finishUpload (const juce::RectangleList<int>& rectangles)
{
    const bool intact = native->gl.unmapBuffer (GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;

    if (intact)
    {
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei (GL_UNPACK_ROW_LENGTH, native->textureWidth);

        for (const auto& r : rectangles)
        {
            const auto offset = ((std::int64_t) r.getY() * native->textureWidth + r.getX()) * 4;
            glTexSubImage2D (GL_TEXTURE_2D, 0, r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                             GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, reinterpret_cast<const void*> ((std::intptr_t) offset));
        }

        glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    }

    native->gl.bindBuffer (GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
    return intact;
}

void GLXPresentationSurface::abandonFrame()
{
    native->gl.unmapBuffer (GL_PIXEL_UNPACK_BUFFER);
    native->gl.bindBuffer (GL_PIXEL_UNPACK_BUFFER, 0);
    glBindTexture (GL_TEXTURE_2D, 0);
}

void GLXPresentationSurface::present (int width, int height, juce::Rectangle<int> changed)
{
    const auto tw = (double) native->textureWidth, th = (double) native->textureHeight;
    const bool keepsBackBuffer = native->copySubBuffer != nullptr;

    // Only the changed part when the back buffer holds the rest of the window already.
    const bool partial = keepsBackBuffer && ! changed.isEmpty()
                      && native->drawnWidth == width && native->drawnHeight == height;
    const auto area = partial ? changed.getIntersection ({ 0, 0, width, height }) : juce::Rectangle<int> (0, 0, width, height);

    if (area.isEmpty())
        return;

    native->makeCurrent();

    glMatrixMode (GL_PROJECTION);
    glLoadIdentity();
    glOrtho (0.0, (double) width, (double) height, 0.0, 0.0, 1.0);
    glMatrixMode (GL_MODELVIEW);
    glLoadIdentity();
    glViewport (0, 0, width, height);
    glDisable (GL_BLEND);

    // GL counts rows from the bottom.
    const int glY = height - area.getBottom();
    glEnable (GL_SCISSOR_TEST);
    glScissor (area.getX(), glY, area.getWidth(), area.getHeight());
    glClear (GL_COLOR_BUFFER_BIT);

    // Texture rows map one to one onto window rows from the top; what lies beyond the
    // window's size falls outside the viewport.
    glEnable (GL_TEXTURE_2D);
    glBindTexture (GL_TEXTURE_2D, native->texture);
    glBegin (GL_QUADS);
    glTexCoord2f (0.0f, 1.0f);  glVertex2d (0.0, th);
    glTexCoord2f (1.0f, 1.0f);  glVertex2d (tw, th);
    glTexCoord2f (1.0f, 0.0f);  glVertex2d (tw, 0.0);
    glTexCoord2f (0.0f, 0.0f);  glVertex2d (0.0, 0.0);
    glEnd();
    glBindTexture (GL_TEXTURE_2D, 0);
    glDisable (GL_TEXTURE_2D);
    glDisable (GL_SCISSOR_TEST);

    if (keepsBackBuffer)
    {
        native->copySubBuffer (native->display, native->window, area.getX(), glY, area.getWidth(), area.getHeight());
        native->drawnWidth = width;
        native->drawnHeight = height;
    }
    else
    {
        glXSwapBuffers (native->display, native->window);
    }

    // Drawn once the server has it: what follows (a screenshot, the next frame's timing)
    // sees this frame.
    XSync (native->display, False);

    // Events read during the calls above are queued already: the descriptor will not
    // wake the event loop for them.
    GLXConnection::dispatch (native->display);
}
