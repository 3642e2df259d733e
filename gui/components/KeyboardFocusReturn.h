#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Remembers where the keyboard focus is when a dialog opens and gives it back when the
    dialog closes: to the same component if it still shows, else to a fallback.

    When a focused window goes away, the X server hands the input focus to the root
    window, and without a window manager (or with one that does not refocus the owner)
    nobody takes it back: the user's keys would do nothing until a click into the window.
    Giving the focus back also brings its window to the front.

    Made just before the dialog opens.
*/
class KeyboardFocusReturn
{
public:
    explicit KeyboardFocusReturn (juce::Component& fallbackComponent)
        : previous (juce::Component::getCurrentlyFocusedComponent()),
          fallback (&fallbackComponent)
    {
        // When a window's peer hears that its window has the input focus again, it hands
        // the focus to the component it remembers from the last time the window lost it,
        // and it may hear so only after the focus was given back here. Its window is
        // about to lose the focus to the dialog: telling it now makes it remember the
        // component the focus goes back to, not one focused long before.
        if (previous != nullptr)
            if (auto* peer = previous->getPeer())
                peer->handleFocusLoss();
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
