/*
 * Keeps one process-wide list of extended focus listeners for synchronous calls, and mirrors each
 * add and remove on the desktop's own list, so that the two registrations stay in step.
 */
#include "gui/OxRenderer/Source/OxRenderer/FocusChangeNotifier.h"

namespace
{
    juce::ListenerList<FocusChangeListenerEx>& listeners()
    {
        // Built on first use, so a registration during static initialisation finds it ready.
        static juce::ListenerList<FocusChangeListenerEx> list;
        return list;
    }
}

void FocusChangeNotifier::addFocusChangeListener (FocusChangeListenerEx* listener)
{
    if (listener == nullptr)
        return;

    listeners().add (listener);
    juce::Desktop::getInstance().addFocusChangeListener (listener);
}

void FocusChangeNotifier::removeFocusChangeListener (FocusChangeListenerEx* listener)
{
    listeners().remove (listener);
    juce::Desktop::getInstance().removeFocusChangeListener (listener);
}

void FocusChangeNotifier::notifyFocusChange (juce::Component* from, juce::Component* to)
{
    listeners().call ([from, to] (FocusChangeListenerEx& l) { l.globalFocusChangedFromToSync (from, to); });
}
