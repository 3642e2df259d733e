#pragma once

// Window tests on a bare X server (Xvfb, no window manager).
//
// The framework sets X properties that only a window manager defines, and those
// requests fail. A real application installs the framework's forgiving X error
// handlers; a test program is not one, so Xlib's default handler would end the
// process over these harmless errors. ScopedXErrorsIgnored ignores them instead.
//
// The framework only declares its X11 symbols when JUCE_GUI_BASICS_INCLUDE_XHEADERS
// is set before its GUI header is first read: include this header first.

#if defined (JUCE_GUI_BASICS_H_INCLUDED) && ! JUCE_GUI_BASICS_INCLUDE_XHEADERS
 #error "XErrorsIgnored.h must be included before the framework's GUI header"
#endif

#ifndef JUCE_GUI_BASICS_INCLUDE_XHEADERS
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace testsupport
{

/** True when windows can be put on a screen: an X display is reachable and has a
    primary screen. Needs the framework's GUI to be initialised. */
inline bool hasXDisplay()
{
    return std::getenv ("DISPLAY") != nullptr
        && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** Ignores X errors while it exists; create it (and destroy it) while the
    framework's GUI is initialised. Does nothing without an X display. */
class ScopedXErrorsIgnored
{
public:
    ScopedXErrorsIgnored()
    {
        if (hasXDisplay())
        {
            previousHandler = juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreError);
            installed = true;
        }
    }

    ~ScopedXErrorsIgnored()
    {
        if (! installed)
            return;

        // Errors arrive late: collect the ones caused so far before the previous
        // handler (possibly Xlib's fatal default) is back.
        auto* x11 = juce::X11Symbols::getInstance();

        if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
            x11->xSync (display, False);

        x11->xSetErrorHandler (previousHandler);
    }

    ScopedXErrorsIgnored (const ScopedXErrorsIgnored&) = delete;
    ScopedXErrorsIgnored& operator= (const ScopedXErrorsIgnored&) = delete;

private:
    static int ignoreError (::Display*, ::XErrorEvent*)     { return 0; }

    XErrorHandler previousHandler = nullptr;
    bool installed = false;
};

} // namespace testsupport
