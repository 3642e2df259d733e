#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

/**
    The hand-over point for MIDI that arrives on other threads than the audio
    thread (a device's MIDI thread, the on-screen keyboard, remote clients).

    Producers queue messages under a short leaf lock, each stamped with the number
    of samples that passed since the audio thread last collected; once per block
    the audio thread takes everything queued, at those offsets. A message is so
    heard one block after it arrived, at the distance from the block's start at
    which it arrived after the previous block's start. Only the arrival time counts,
    never the message's own time stamp.

    The queue never spans more than one second: when collection stalls, the oldest
    messages are dropped as new ones come in. Its room is reserved once and a message
    that does not fit is dropped, so that no producer allocates, and a destination
    with at least that room reserved and cleared each block never grows.
*/
class MidiMessageCollectorEx : public juce::MidiKeyboardStateListener,
                               public juce::MidiInputCallback
{
public:
    /** The millisecond clock that stamps arrivals and collections. */
    using Clock = double (*)();

    explicit MidiMessageCollectorEx (Clock clock = &juce::Time::getMillisecondCounterHiRes);
    ~MidiMessageCollectorEx() override;

    /** Stores the rate, empties the queue and restarts the arrival clock. */
    void reset (double sampleRate);

    /** Queues one message at its arrival offset. Any thread. */
    void addMessageToQueue (const juce::MidiMessage& message);

    /** Moves everything queued into the destination (not cleared first), each
        message at its offset limited to the block. Audio thread. */
    void removeNextBlockOfMessages (juce::MidiBuffer& destination, int numSamples);

    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override;

    double getCollectorSampleRate() const;

    /** The rate a collector has until its first reset. */
    static constexpr double unsetSampleRate = 44100.0001;

    /** Room kept in the queue, so that a busy block does not allocate on the threads
        that queue; messages beyond it are dropped. */
    static constexpr int reservedQueueBytes = 8192;

    /** What one message of the given size takes in a MidiBuffer: its position, its
        size and its bytes. */
    static constexpr int bytesPerEvent (int messageBytes) noexcept
    {
        return (int) (sizeof (int32_t) + sizeof (uint16_t)) + messageBytes;
    }

    /** Arrival offsets are limited to this many samples (over an hour at any rate). */
    static constexpr int maxOffset = 1 << 28;

private:
    void dropMessagesBefore (int samplePosition);

    juce::CriticalSection lock;
    const Clock clock;
    double lastCollectionTime = 0.0;
    juce::MidiBuffer queue, spare;
    double sampleRate = unsetSampleRate;

    JUCE_DECLARE_NON_COPYABLE (MidiMessageCollectorEx)
};
