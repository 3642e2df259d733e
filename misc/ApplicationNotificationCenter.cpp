/*
 * Guards a list of listener pointers, which it does not own, with one lock that a broadcast holds
 * until its last listener returns.
 */
#include "misc/ApplicationNotificationCenter.h"

JUCE_IMPLEMENT_SINGLETON (ApplicationNotificationCenter)

ApplicationNotificationCenter::~ApplicationNotificationCenter()
{
    // Shutdown deletes the object directly, so the singleton pointer has to be cleared here.
    clearSingletonInstance();
}

void ApplicationNotificationCenter::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.addIfNotAlreadyThere (listener);
}

void ApplicationNotificationCenter::removeListener (Listener* listener)
{
    // Waits for a broadcast running on another thread to end before the pointer is taken out.
    const juce::ScopedLock sl (lock);
    listeners.removeFirstMatchingValue (listener);
}

void ApplicationNotificationCenter::sendMessage (const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    for (auto* listener : listeners)
        listener->applicationNotificationMessage (message);
}
