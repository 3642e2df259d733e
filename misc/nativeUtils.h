#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

/*
    Window-system helpers the framework does not offer. The names keep the
    "osx_" prefix of the platform they were first written for; on Linux they
    work with X11 windows and the Linux bundle layout (see misc/utils.h).

    All of them run on the message thread.
*/

/** True when the primary display's scale factor is 2 or more, so that code
    painting into images of its own renders them at twice the size. The display
    is asked on the first call only; false when there is no display. */
bool getIsRetina();

/** The number of displays the framework's desktop reports (0 without a display). */
int getNumMonitors();

/** Makes the child's window a child window of the parent's window (attach true),
    so that it stays inside and above it, or turns it back into a top-level window
    (attach false). Both pointers are juce::Component*: the top-level components
    whose peers are the windows. False, doing nothing, when either is null, they
    are the same component, or either is not on the desktop; true otherwise. */
bool osx_attachOrDetachWindow (void* parentView, void* childView, bool attach);

/** The string value of that key in the bundle's Contents/Info.plist (an XML
    property list), whole, whatever its length. Empty when the file, the key or
    a string value for it is missing. */
std::string osx_getPlistString (const char* key);

/** What the screen shows of a native window (an X window id given as a pointer,
    as juce::ComponentPeer::getNativeHandle gives it), its child windows included:
    a width x height ARGB image (the window's size in points), opaque where the
    window is on the screen and cleared elsewhere. When the capture is more than
    1.5 times as wide as asked and getIsRetina answers true, the physical pixels
    are scaled down to that size. A null image for no window, a window that is not
    viewable or not on the screen, a visual without red, green and blue masks, or
    an X error. */
juce::Image capture (void* nativeWindow, int width, int height);

/** The capture step that turns a window's physical pixels into width x height
    points: halved (by the framework's drawing) when the capture is more than 1.5
    times as wide as asked and isRetina is set, else the top-left width x height
    pixels, cleared where the capture is smaller. A null capture stays null. */
juce::Image fitCaptureToPoints (const juce::Image& physicalCapture, int width, int height, bool isRetina);
