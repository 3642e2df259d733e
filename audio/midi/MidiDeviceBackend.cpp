/*
 * Chooses the MIDI backend in use and implements the one built on JUCE's devices. Opening turns a
 * name into an identifier using a freshly read device list, opens that device and wraps it in a
 * port object. The port owns the device, so deleting the port ends its use.
 */
#include "audio/midi/MidiDeviceBackend.h"

namespace
{
    // Not owned. Null selects the framework's backend.
    MidiDeviceBackend* currentBackend = nullptr;

    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray names;
        for (const auto& device : devices)
            if (! JuceMidiDeviceBackend::isSystemPort (device))
                names.add (device.name);
        return names;
    }

    // Applies the same system port filter as namesOf(), so a hidden port can't be opened by name
    // either. An empty result means no match.
    juce::String identifierOf (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& name)
    {
        for (const auto& device : devices)
            if (device.name == name && ! JuceMidiDeviceBackend::isSystemPort (device))
                return device.identifier;
        return {};
    }

    struct JuceInputPort : MidiDeviceBackend::InputPort
    {
        // A juce::MidiInput delivers nothing until started, so callbacks can arrive from here on,
        // before the caller has received the port.
        explicit JuceInputPort (std::unique_ptr<juce::MidiInput> in) : input (std::move (in)) { input->start(); }
        // Runs before the input member is destroyed, so the device is stopped while it still
        // exists.
        ~JuceInputPort() override { input->stop(); }
        std::unique_ptr<juce::MidiInput> input;
    };

    struct JuceOutputPort : MidiDeviceBackend::OutputPort
    {
        explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> out) : output (std::move (out)) {}
        void sendNow (const juce::uint8* data, int numBytes) override
        {
            output->sendMessageNow (juce::MidiMessage (data, numBytes, 0.0));
        }
        std::unique_ptr<juce::MidiOutput> output;
    };
}

MidiDeviceBackend& MidiDeviceBackend::getCurrent()
{
    // Built on the first call and kept until the process ends, so switching backends never
    // destroys it.
    static JuceMidiDeviceBackend framework;
    return currentBackend != nullptr ? *currentBackend : framework;
}

void MidiDeviceBackend::setCurrent (MidiDeviceBackend* backend)
{
    currentBackend = backend;
}

// On Linux "0-1" gives "0" and is a system port, while "14-0" gives "14" and is not. Other
// platforms filter nothing.
bool JuceMidiDeviceBackend::isSystemPort (const juce::MidiDeviceInfo& device)
{
   #if JUCE_LINUX
    // The sequencer's identifiers are "client-port"; client 0 is the kernel's own.
    return device.identifier.upToFirstOccurrenceOf ("-", false, false) == "0";
   #else
    juce::ignoreUnused (device);
    return false;
   #endif
}

juce::StringArray JuceMidiDeviceBackend::getInputNames()   { return namesOf (juce::MidiInput::getAvailableDevices()); }
juce::StringArray JuceMidiDeviceBackend::getOutputNames()  { return namesOf (juce::MidiOutput::getAvailableDevices()); }

std::unique_ptr<MidiDeviceBackend::InputPort> JuceMidiDeviceBackend::openInput (const juce::String& name,
                                                                                juce::MidiInputCallback& callback)
{
    const auto identifier = identifierOf (juce::MidiInput::getAvailableDevices(), name);
    if (identifier.isEmpty())
        return nullptr;

    // The device keeps the callback's address, so the callback must outlive the returned port.
    auto input = juce::MidiInput::openDevice (identifier, &callback);
    if (input == nullptr)
        return nullptr;
    return std::make_unique<JuceInputPort> (std::move (input));
}

std::unique_ptr<MidiDeviceBackend::OutputPort> JuceMidiDeviceBackend::openOutput (const juce::String& name)
{
    const auto identifier = identifierOf (juce::MidiOutput::getAvailableDevices(), name);
    if (identifier.isEmpty())
        return nullptr;

    auto output = juce::MidiOutput::openDevice (identifier);
    if (output == nullptr)
        return nullptr;
    return std::make_unique<JuceOutputPort> (std::move (output));
}
