#pragma once

#include "audio/midi/MidiDeviceBackend.h"
#include "audio/midi/MidiMessageCollectorEx.h"

#include <memory>
#include <vector>

/**
    One open MIDI input: queues what the device delivers on its own thread and hands the
    audio thread one block of it at a time.
*/
class MidiInputEx : public MidiMessageCollectorEx
{
public:
    MidiInputEx() = default;
    ~MidiInputEx() override;

    /** Closes any open device, then opens the first input of that name. */
    bool open (const juce::String& name);
    void close();
    juce::String getName() const                   { return name; }
    bool isOpen() const noexcept                    { return port != nullptr; }

    /** Active Sense is dropped: it only says a cable is plugged in, and at one every
        300 ms it would fill blocks with nothing to play. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Stores the block size and resets the queue (what queued before is dropped). */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Moves one block of queued messages into the block buffer. Audio thread. */
    bool grabMessages (int numSamples);

    /** The block buffer, valid until the next grab. */
    juce::MidiBuffer* getMessages() noexcept        { return &messages; }

private:
    juce::String name;
    int blockSize = 0;
    juce::MidiBuffer messages;
    std::unique_ptr<MidiDeviceBackend::InputPort> port;

    JUCE_DECLARE_NON_COPYABLE (MidiInputEx)
};

/**
    The process's open MIDI inputs, shared by name: every selector row that chose a
    device holds one reference to it. The list changes only on the message thread under
    the audio device manager's callback lock, so the audio thread walks it without a lock.
*/
class MidiInputExManager : public juce::DeletedAtShutdown
{
public:
    class RefCountedMidiInputEx : public MidiInputEx
    {
    public:
        int referenceCount = 0;
    };

    MidiInputExManager();
    ~MidiInputExManager() override;


    /** The open input of that name with one more reference, or a newly opened one; null
        when no current input has the name or it cannot be opened. */
    MidiInputEx* open (const juce::String& name);

    /** Drops one reference; the last one closes and deletes the input. */
    void release (MidiInputEx* input);

    /** Moves one block from every open input: numSamples, at most the prepared block
        size (a shorter block must not receive messages that fall past its end). Returns
        whether any input got messages. Audio thread. */
    bool grabMidiInputs (int numSamples);
    bool grabMidiInputs()                           { return grabMidiInputs (blockSize); }

    void prepareToPlay (double sampleRate, int blockSize);

    /** Deletes every input whose device is not among the names given (the names the
        caller just read, so that the same list decides what it reopens and what goes). */
    void closeAllDevicesNotPresentOnSystem (const juce::StringArray& presentNames);
    void closeAllDevicesNotPresentOnSystem();

    juce::StringArray getMidiInputNames() const;
    int getNumOpenInputs() const noexcept           { return (int) inputs.size(); }
    int getReferenceCount (const MidiInputEx* input) const noexcept;

    JUCE_DECLARE_SINGLETON (MidiInputExManager, false)

private:
    int blockSize = 0;
    double sampleRate = 44100.0;
    std::vector<std::unique_ptr<RefCountedMidiInputEx>> inputs;
};
