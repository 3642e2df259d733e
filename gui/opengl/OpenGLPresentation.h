#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OpenGLWindowPresenter;

/*
    The per-window switch of OpenGL presentation. The framework's window peers know
    nothing of it, so it is kept beside them, by top-level component: a window whose
    presentation is switched on gets an OpenGLWindowPresenter (OpenGLWindowPresenter.h),
    which stays with it; switched off, the window falls back to the framework's own
    software presentation. A window never switched on presents in software.

    The main window switches it on; a module window holding a plugin's editor switches it
    off, since the editor's native window must not be covered. Message thread only.
*/

/** Switches OpenGL presentation of the component's top-level window on or off. */
void setUseOpenGLBlitting (juce::Component& window, bool shouldUseOpenGL);

/** The same for the window of that peer. */
void setUseOpenGLBlitting (juce::ComponentPeer& peer, bool shouldUseOpenGL);

/** Whether the top-level window of the component is switched to OpenGL presentation. */
bool isUsingOpenGLBlitting (juce::Component& window);

/** The time (milliseconds) the window's last OpenGL frame took to paint, upload and
    present; 0 before the first, or for a window presented in software. */
double getBlitTime (juce::Component& window);

/** Would make the component's window a native child of another native window. Window
    peers here keep their windows where the framework puts them, so this does nothing;
    it stays beside the other per-window switches for code written against them. */
void makeChildOfWindow (juce::Component& window, void* nativeParentWindow);

/** The presenter of the component's top-level window, or null. */
OpenGLWindowPresenter* findOpenGLPresenter (juce::Component& window);

/** Enters the window's presenter in the table (null takes it out); the presenter does
    this as it is made and deleted. */
void registerOpenGLPresenter (juce::Component& window, OpenGLWindowPresenter* presenter);
