#pragma once

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/env/EnvTestKit.h"

#include <initializer_list>

namespace windowkit
{

/** Whether the screen the test scripts give Xvfb holds the area. */
inline bool screenHolds (juce::Rectangle<int> area)
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.contains (area);
}

/** Puts the component in a window of its own over the area and brings the program to
    the front, so that keyboard focus and popups work as for a user. */
inline void showOnDesktop (juce::Component& component, juce::Rectangle<int> area)
{
    component.setBounds (area);
    component.addToDesktop (0);
    component.setVisible (true);
    testsupport::runMessageLoopUntil ([&] { return component.getPeer() != nullptr && component.isShowing(); });
    component.toFront (true);
    testsupport::runMessageLoopUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
}

/** Presses at from, drags through each point in turn and releases at the last. */
inline void drag (envtest::Pointer& pointer, juce::Point<int> from, std::initializer_list<juce::Point<int>> to)
{
    pointer.move (from);
    pointer.down (from);
    auto last = from;

    for (auto p : to)
        pointer.drag (last = p);

    pointer.up (last);
}

} // namespace windowkit
