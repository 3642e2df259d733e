#pragma once

#include "tests/support/XErrorsIgnored.h"

#include <X11/extensions/Xfixes.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport
{

/** The cursor picture the X server is showing, through the XFixes extension (loaded
    at run time, so that test programs do not link it). */
class ShownCursor
{
public:
    struct Picture
    {
        int width = 0, height = 0, hotSpotX = 0, hotSpotY = 0;
        std::vector<std::uint32_t> argb;     // row by row, as the server holds it

        bool isAllTransparent() const
        {
            for (auto pixel : argb)
                if (pixel != 0)
                    return false;

            return true;
        }
    };

    ShownCursor()
    {
        if (! library.open ("libXfixes.so.3"))
            return;

        queryExtension = (QueryExtension) library.getFunction ("XFixesQueryExtension");
        queryVersion   = (QueryVersion)   library.getFunction ("XFixesQueryVersion");
        getCursorImage = (GetCursorImage) library.getFunction ("XFixesGetCursorImage");
    }

    static ::Display* display()
    {
        return juce::XWindowSystem::getInstance()->getDisplay();
    }

    /** False when the library or the server's extension is missing. */
    bool isAvailable() const
    {
        int eventBase = 0, errorBase = 0, major = 2, minor = 0;

        return display() != nullptr && queryExtension != nullptr && queryVersion != nullptr && getCursorImage != nullptr
            && queryExtension (display(), &eventBase, &errorBase)
            && queryVersion (display(), &major, &minor) && major >= 1;
    }

    Picture get() const
    {
        Picture picture;

        if (auto* image = getCursorImage (display()))
        {
            picture.width = image->width;
            picture.height = image->height;
            picture.hotSpotX = image->xhot;
            picture.hotSpotY = image->yhot;

            for (int i = 0; i < image->width * image->height; ++i)
                picture.argb.push_back ((std::uint32_t) (image->pixels[i] & 0xffffffffu));

            juce::X11Symbols::getInstance()->xFree (image);
        }

        return picture;
    }

    /** Shows the window's cursor: the pointer keeps moving over the component's
        window until the server shows a picture that the test accepts, or a bound is
        reached; returns the last picture shown. The framework sets a window's cursor
        when it handles the pointer moving over it, and only once it knows where the
        window is, hence the repeated moves (a flush, not a sync: the framework must
        see the events arrive). */
    Picture waitFor (juce::Component& window, const std::function<bool (const Picture&)>& isExpected) const
    {
        auto* x11 = juce::X11Symbols::getInstance();
        const auto windowHandle = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
        const auto centre = window.getLocalBounds().getCentre();
        Picture shown;

        // A bound in time rather than in attempts: a loaded machine delivers the moves late.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        for (int attempt = 0; juce::Time::getMillisecondCounter() < deadline; ++attempt)
        {
            x11->xWarpPointer (display(), None, windowHandle, 0, 0, 0, 0, centre.x + attempt % 2, centre.y);
            x11->xFlush (display());

            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            shown = get();

            if (isExpected (shown))
                break;
        }

        return shown;
    }

private:
    using QueryExtension = int (*) (::Display*, int*, int*);
    using QueryVersion = int (*) (::Display*, int*, int*);
    using GetCursorImage = XFixesCursorImage* (*) (::Display*);

    juce::DynamicLibrary library;
    QueryExtension queryExtension = nullptr;
    QueryVersion queryVersion = nullptr;
    GetCursorImage getCursorImage = nullptr;
};

} // namespace testsupport
