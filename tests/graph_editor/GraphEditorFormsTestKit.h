#pragma once

// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

// Then the X11 declarations, before the framework's GUI header.
#include "tests/gui_components/GuiComponentsTestKit.h"

#include "tests/engine/GraphTestKit.h"
#include "tests/support/ScriptedUser.h"
#include "tests/support/XScreenshot.h"

namespace graphforms
{

/** Keys as the window system hands them to a window: to the component with the focus,
    Tab moving the focus on when nothing takes it. */
inline void press (juce::Component& inWindow, const juce::KeyPress& key)
{
    if (auto* peer = inWindow.getPeer())
        peer->handleKeyPress (key);
}

inline void press (juce::Component& inWindow, int keyCode, int times = 1)
{
    for (int i = 0; i < times; ++i)
        press (inWindow, juce::KeyPress (keyCode));
}

inline void type (juce::Component& inWindow, const juce::String& text)
{
    for (auto c : text)
        press (inWindow, juce::KeyPress ((int) c, juce::ModifierKeys(), c));
}

} // namespace graphforms
