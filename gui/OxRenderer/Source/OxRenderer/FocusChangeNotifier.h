#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A focus-change listener that can also be told of a change synchronously, with the
    component that lost the focus as well as the one that gained it. The framework's
    own notification (globalFocusChanged) comes asynchronously and names only the new
    one.
*/
class FocusChangeListenerEx : public juce::FocusChangeListener
{
public:
    /** Called by notifyFocusChange, at once, on the thread that called it. */
    virtual void globalFocusChangedFromToSync (juce::Component* from, juce::Component* to)
    {
        juce::ignoreUnused (from, to);
    }
};

/**
    The list of FocusChangeListenerEx beside the framework's desktop. Adding a listener
    here also registers it with juce::Desktop, so one registration brings both
    notifications. Message thread only.
*/
namespace FocusChangeNotifier
{
    void addFocusChangeListener (FocusChangeListenerEx* listener);
    void removeFocusChangeListener (FocusChangeListenerEx* listener);

    /** Calls globalFocusChangedFromToSync on every registered listener; a listener may
        remove itself (or another one) while being called. */
    void notifyFocusChange (juce::Component* from, juce::Component* to);
}
