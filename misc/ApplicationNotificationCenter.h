#pragma once

#include <juce_events/juce_events.h>

/**
    A process-wide board for short text notices ("a USB device came or went"), so that
    the code that notices something need not know who cares. Listeners are called
    synchronously on the broadcasting thread, under the centre's lock: they must return
    quickly (set a flag, post a message).
*/
class ApplicationNotificationCenter : public juce::DeletedAtShutdown
{
public:
    /** Broadcast by the USB watcher: MIDI device lists may have changed. */
    static constexpr const char* deviceAddedOrRemoved = "DEVICE_ADDED_OR_REMOVED";
    /** Recognised by the MIDI selectors and ignored; nothing sends them. */
    static constexpr const char* midiInDeviceClose = "MIDI_IN_DEVICE_CLOSE";
    static constexpr const char* midiOutDeviceClose = "MIDI_OUT_DEVICE_CLOSE";

    struct Listener
    {
        virtual void applicationNotificationMessage (const juce::String& message) = 0;

    protected:
        ~Listener() = default;
    };

    ApplicationNotificationCenter() = default;
    ~ApplicationNotificationCenter() override;

    /** Adds the listener unless it is already there. Any thread. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Calls every listener, in the order they registered. Any thread. */
    void sendMessage (const juce::String& message);

    JUCE_DECLARE_SINGLETON (ApplicationNotificationCenter, false)

private:
    juce::CriticalSection lock;
    juce::Array<Listener*> listeners;
};
