#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/**
    Watches USB devices being attached or detached and broadcasts
    "DEVICE_ADDED_OR_REMOVED" on the notification centre, so that the MIDI selectors
    re-read the device lists: the platform announces hot-plugging, not MIDI device
    changes.

    On Linux the events come from a udev monitor on the "usb" subsystem; its descriptor
    is watched by the framework's event loop, so the broadcast happens on the message
    thread. Each wake drains every pending event and gives one broadcast, however many
    devices a hub brought. libudev is loaded at run time: without it the watcher logs
    once and does nothing.

    Install it once the message manager exists (the application's initialise), never
    during static initialisation.
*/
class USBDeviceAddOrRemoveWatcher
{
public:
    /** Where the events come from: a descriptor that becomes readable, and a way to take
        every pending event. */
    struct EventSource
    {
        virtual ~EventSource() = default;
        virtual int getFileDescriptor() const = 0;
        /** Takes every pending event; returns how many there were. */
        virtual int drainEvents() = 0;
    };

    /** The system's udev monitor, or null (logged once per process) without udev. */
    static std::unique_ptr<EventSource> createUdevSource();

    /** With no source given, the system's udev monitor. */
    explicit USBDeviceAddOrRemoveWatcher (std::unique_ptr<EventSource> source = createUdevSource());
    ~USBDeviceAddOrRemoveWatcher();

    /** Starts watching; false, harmlessly, without a source. Message thread. */
    bool install();
    void uninstall();
    bool isInstalled() const noexcept       { return installed; }

private:
    void handleWake();

    std::unique_ptr<EventSource> source;
    bool installed = false;

    JUCE_DECLARE_NON_COPYABLE (USBDeviceAddOrRemoveWatcher)
};
