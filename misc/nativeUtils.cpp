// The window capture reads X images through the framework's X11 symbols, which it
// only declares when this is set before its GUI header is first read.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "misc/nativeUtils.h"

#include "misc/LenientXmlReader.h"
#include "misc/utils.h"

#include <limits>

bool getIsRetina()
{
    static const bool isRetina = []
    {
        if (auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return primary->scale >= 2.0;

        return false;
    }();

    return isRetina;
}

int getNumMonitors()
{
    return juce::Desktop::getInstance().getDisplays().displays.size();
}

bool osx_attachOrDetachWindow (void* parentView, void* childView, bool attach)
{
    auto* parent = static_cast<juce::Component*> (parentView);
    auto* child  = static_cast<juce::Component*> (childView);

    if (parent == nullptr || child == nullptr || parent == child)
        return false;

    if (parent->getPeer() == nullptr || child->getPeer() == nullptr)
        return false;

    const int styleFlags = child->getPeer()->getStyleFlags();

    // A component that is already on the desktop with the same style keeps its peer
    // when it is added again, whatever window it is asked to attach to; taking it
    // off first makes the framework create the window afresh, inside the parent's
    // window or as a top-level one.
    child->removeFromDesktop();
    child->addToDesktop (styleFlags, attach ? parent->getWindowHandle() : nullptr);

    return true;
}

std::string osx_getPlistString (const char* key)
{
    if (key == nullptr)
        return {};

    // The reader never looks at the DOCTYPE, so nothing outside the file (such as
    // the DTD it names) is ever looked up.
    const auto plist = parseXmlLeniently (getBundleFolder().getChildFile ("Contents").getChildFile ("Info.plist"));

    if (plist == nullptr || ! plist->hasTagName ("plist"))
        return {};

    const auto* dict = plist->getChildByName ("dict");

    if (dict == nullptr)
        return {};

    const auto wanted = juce::String::fromUTF8 (key);

    for (const auto* entry : dict->getChildIterator())
    {
        if (entry->hasTagName ("key") && entry->getAllSubText() == wanted)
        {
            auto* value = entry->getNextElement();

            while (value != nullptr && value->isTextElement())
                value = value->getNextElement();

            if (value != nullptr && value->hasTagName ("string"))
                return value->getAllSubText().toStdString();

            return {};
        }
    }

    return {};
}

//==============================================================================
namespace
{
    /** One colour channel of an X pixel, found through the visual's mask, as 8 bits. */
    class ChannelMask
    {
    public:
        explicit ChannelMask (unsigned long maskToUse) noexcept
            : mask (maskToUse)
        {
            if (mask == 0)
                return;

            while (((mask >> shift) & 1) == 0)
                ++shift;

            for (auto rest = mask >> shift; (rest & 1) != 0; rest >>= 1)
                ++bits;
        }

        /** A mask of one run of at most 16 bits; anything else (a palette visual has
            none) is not a channel this code can read. */
        bool isUsable() const noexcept
        {
            return bits > 0 && bits <= 16 && (mask >> shift) == ((1ul << bits) - 1);
        }

        juce::uint8 read (unsigned long pixel) const noexcept
        {
            const auto value = (pixel & mask) >> shift;

            if (bits >= 8)
                return (juce::uint8) (value >> (bits - 8));

            return (juce::uint8) ((value * 255u) / ((1ul << bits) - 1));
        }

    private:
        unsigned long mask;
        int shift = 0, bits = 0;
    };

    /** Collects the X errors of the requests made while it exists, instead of letting
        the installed handler (Xlib's default ends the process) see them: a window may
        go away or be unmapped between the checks and the capture. */
    class ScopedXErrorTrap
    {
    public:
        explicit ScopedXErrorTrap (::Display* displayToUse)
            : display (displayToUse)
        {
            auto* x11 = juce::X11Symbols::getInstance();
            x11->xSync (display, False);
            errorSeen = false;
            previous = x11->xSetErrorHandler (recordError);
        }

        ~ScopedXErrorTrap()
        {
            auto* x11 = juce::X11Symbols::getInstance();
            x11->xSync (display, False);
            x11->xSetErrorHandler (previous);
        }

        /** Whether a request failed so far (waits for the server's answers). */
        bool hasFailed()
        {
            juce::X11Symbols::getInstance()->xSync (display, False);
            return errorSeen;
        }

    private:
        static int recordError (::Display*, ::XErrorEvent*)
        {
            errorSeen = true;
            return 0;
        }

        ::Display* display;
        XErrorHandler previous = nullptr;
        static inline bool errorSeen = false;   // message thread only
    };

    /** The part of the window that is on the screen, in the window's own pixels. */
    juce::Rectangle<int> visiblePartOf (::Display* display, ::Window window, const ::XWindowAttributes& attributes)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        ::Window child = 0;
        int rootX = 0, rootY = 0;

        if (! x11->xTranslateCoordinates (display, window, attributes.root, 0, 0, &rootX, &rootY, &child))
            return {};

        ::XWindowAttributes rootAttributes {};

        if (! x11->xGetWindowAttributes (display, attributes.root, &rootAttributes))
            return {};

        const juce::Rectangle<int> screen (0, 0, rootAttributes.width, rootAttributes.height);
        const juce::Rectangle<int> onScreen (rootX, rootY, attributes.width, attributes.height);
        return onScreen.getIntersection (screen).translated (-rootX, -rootY);
    }

    /** The window's pixels as the screen shows them, in physical pixels; null on failure. */
    juce::Image captureWindowPixels (::Display* display, ::Window window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        ScopedXErrorTrap errors (display);

        ::XWindowAttributes attributes {};

        if (! x11->xGetWindowAttributes (display, window, &attributes) || errors.hasFailed()
             || attributes.map_state != IsViewable || attributes.visual == nullptr)
            return {};

        // An X image of an unmapped or off-screen area fails (or holds garbage): only
        // the part on the screen is read, the rest stays cleared.
        const auto area = visiblePartOf (display, window, attributes);

        if (area.isEmpty() || errors.hasFailed())
            return {};

        // The server fills the image's masks from the window's visual.
        auto* image = x11->xGetImage (display, window, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                      (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

        if (errors.hasFailed() || image == nullptr)
        {
            if (image != nullptr)
                XDestroyImage (image);

            return {};
        }

        const ChannelMask red (image->red_mask), green (image->green_mask), blue (image->blue_mask);
        juce::Image pixels;

        if (red.isUsable() && green.isUsable() && blue.isUsable()
             && image->width == area.getWidth() && image->height == area.getHeight())
        {
            pixels = juce::Image (juce::Image::ARGB, attributes.width, attributes.height, true,
                                  juce::SoftwareImageType());
            const juce::Image::BitmapData data (pixels, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto pixel = XGetPixel (image, x, y);
                    auto* target = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (area.getX() + x, area.getY() + y));
                    target->setARGB (255, red.read (pixel), green.read (pixel), blue.read (pixel));
                }
            }
        }

        XDestroyImage (image);
        return pixels;
    }
}

juce::Image fitCaptureToPoints (const juce::Image& physicalCapture, int width, int height, bool isRetina)
{
    if (! physicalCapture.isValid() || width <= 0 || height <= 0)
        return {};

    juce::Image result (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (result);

    if (isRetina && physicalCapture.getWidth() > 1.5 * width)
    {
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (physicalCapture, 0, 0, width, height,
                     0, 0, physicalCapture.getWidth(), physicalCapture.getHeight());
    }
    else
    {
        g.drawImageAt (physicalCapture, 0, 0);
    }

    return result;
}

juce::Image capture (void* nativeWindow, int width, int height)
{
    if (nativeWindow == nullptr || width <= 0 || height <= 0)
        return {};

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return {};

    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (nativeWindow);
    return fitCaptureToPoints (captureWindowPixels (display, window), width, height, getIsRetina());
}
