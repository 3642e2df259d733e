#pragma once

#include "tests/support/MessageLoop.h"
#include "tests/support/XErrorsIgnored.h"

#include <X11/extensions/XTest.h>

namespace testsupport
{

/** Pointer input through the X server's XTEST extension, as a user's mouse gives it:
    the server delivers it to whichever window is under the pointer, and the framework
    reads it like any other event. Positions are screen pixels (the tests run at
    scale 1). Each call flushes, so the events are on their way when it returns; the
    test then runs the message loop until it sees what they did. */
class XTestInput
{
public:
    static ::Display* display()
    {
        return juce::XWindowSystem::getInstance()->getDisplay();
    }

    /** False when there is no display or the server has no XTEST. */
    static bool isAvailable()
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return display() != nullptr && XTestQueryExtension (display(), &eventBase, &errorBase, &major, &minor);
    }

    static void moveTo (juce::Point<int> screenPosition)
    {
        XTestFakeMotionEvent (display(), -1, screenPosition.x, screenPosition.y, CurrentTime);
        flush();
    }

    static void press (unsigned int button = Button1)      { XTestFakeButtonEvent (display(), button, True, CurrentTime);  flush(); }
    static void release (unsigned int button = Button1)    { XTestFakeButtonEvent (display(), button, False, CurrentTime); flush(); }

    /** One notch of the wheel: button 4 is up, 5 down. */
    static void turnWheel (unsigned int button)
    {
        press (button);
        release (button);
    }

    /** A key pressed and released on the keyboard: the server delivers it to the window
        that has the X input focus, as it does a user's typing. keySym is an X key symbol
        (XK_1, XK_Escape...). */
    static void typeKey (unsigned long keySym)
    {
        const auto code = juce::X11Symbols::getInstance()->xKeysymToKeycode (display(), (::KeySym) keySym);
        XTestFakeKeyEvent (display(), code, True, CurrentTime);
        XTestFakeKeyEvent (display(), code, False, CurrentTime);
        flush();
    }

    /** Moves the pointer onto this point of the component (which must be on the
        desktop) and waits until the framework sees it there: until then, the window
        may not be mapped yet, or the framework may not know where it is. */
    static bool moveOnto (juce::Component& component, juce::Point<int> localPosition)
    {
        const auto target = component.localPointToGlobal (localPosition);
        int attempt = 0;

        return runUntil (component, [&]
        {
            // Alternating by a pixel, so that every attempt is a real move.
            moveTo (target.translated (++attempt % 2, 0));
            moveTo (target);

            auto source = juce::Desktop::getInstance().getMainMouseSource();
            return source.getComponentUnderMouse() == &component
                && source.getScreenPosition().roundToInt() == target;
        });
    }

    /** Runs the message loop until the condition holds or the time is up, making sure
        the framework reads every event the server sent to the component's window. */
    template <typename Condition>
    static bool runUntil (juce::Component& window, Condition&& done, int timeoutMilliseconds = 10000)
    {
        return runMessageLoopUntil ([&]
        {
            wakeTheFrameworkFor (window);
            return done();
        }, timeoutMilliseconds);
    }

    /** The framework reads X events when its connection to the server has data to read.
        Events that a round trip on the connection (a test's query, or one of the
        framework's own) pulled into Xlib's queue meanwhile would wait there until more
        data arrives: a message to the window, which the framework ignores, brings
        that data, and the framework then reads the whole queue. */
    static void wakeTheFrameworkFor (juce::Component& window)
    {
        auto* x11 = juce::X11Symbols::getInstance();

        if (display() == nullptr || window.getPeer() == nullptr || x11->xPending (display()) == 0)
            return;

        XEvent wake {};
        wake.xclient.type = ClientMessage;
        wake.xclient.window = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
        wake.xclient.message_type = None;
        wake.xclient.format = 32;

        x11->xSendEvent (display(), wake.xclient.window, False, NoEventMask, &wake);
        flush();
    }

private:
    static void flush()
    {
        juce::X11Symbols::getInstance()->xFlush (display());
    }
};

} // namespace testsupport
