#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/**
    Where the MIDI registries find, open and drive the system's MIDI devices.

    The registries only need names, an open input that calls back and an output that
    sends at once, so they reach the platform through this small interface: the
    application uses the framework's devices, tests one that lives in memory (most
    machines that build this have no sequencer at all).
*/
class MidiDeviceBackend
{
public:
    /** An open, started input; it stops calling back when deleted. */
    struct InputPort
    {
        virtual ~InputPort() = default;
    };

    /** An open output. */
    struct OutputPort
    {
        virtual ~OutputPort() = default;
        /** Hands the bytes of one message to the device now. */
        virtual void sendNow (const juce::uint8* data, int numBytes) = 0;
    };

    virtual ~MidiDeviceBackend() = default;

    virtual juce::StringArray getInputNames() = 0;
    virtual juce::StringArray getOutputNames() = 0;

    /** The first input with that name, opened and started with the callback; null when
        none is present or it cannot be opened. */
    virtual std::unique_ptr<InputPort> openInput (const juce::String& name, juce::MidiInputCallback& callback) = 0;
    virtual std::unique_ptr<OutputPort> openOutput (const juce::String& name) = 0;

    /** The backend in use: the framework's unless one was set. */
    static MidiDeviceBackend& getCurrent();

    /** Replaces the backend in use (null: back to the framework's). The caller keeps
        ownership and must set it back before deleting it. Message thread, with no device
        open. */
    static void setCurrent (MidiDeviceBackend* backend);
};

/**
    The framework's MIDI devices (on Linux the ALSA sequencer's ports), opened by
    identifier. Names are not unique there, so the first device of a name wins. The
    kernel's own ports ("Timer", "Announce" of client 0) are left out: on a first start
    they would take selector rows, and the first row drives the clock follower.
*/
class JuceMidiDeviceBackend : public MidiDeviceBackend
{
public:
    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<InputPort> openInput (const juce::String& name, juce::MidiInputCallback& callback) override;
    std::unique_ptr<OutputPort> openOutput (const juce::String& name) override;

    /** Whether a device is one of the sequencer's own system ports. */
    static bool isSystemPort (const juce::MidiDeviceInfo& device);
};
