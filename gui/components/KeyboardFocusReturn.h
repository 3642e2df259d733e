#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Remembers where the keyboard focus is when a dialog opens and gives it back when the
    dialog closes: to the same component if it still shows, else to a fallback.

    When a focused window goes away, the X server hands the input focus to the root
    window, and without a window manager (or with one that does not refocus the owner)
    nobody takes it back: the user's keys would do nothing until a click into the window.
    Giving the focus back also brings its window to the front.
*/
class KeyboardFocusReturn
{
public:
    explicit KeyboardFocusReturn (juce::Component& fallbackComponent)
        : previous (juce::Component::getCurrentlyFocusedComponent()),
          fallback (&fallbackComponent)
    {
    }

    void restore() const
    {
        auto* target = previous != nullptr && previous->isShowing() ? previous.getComponent()
                                                                    : fallback.getComponent();

        if (target == nullptr || ! target->isShowing())
            return;

        target->getTopLevelComponent()->toFront (true);
        target->grabKeyboardFocus();
    }

private:
    juce::Component::SafePointer<juce::Component> previous, fallback;
};
