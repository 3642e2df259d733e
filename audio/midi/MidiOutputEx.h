#pragma once

#include "audio/base/AudioPlayHeadEx.h"
#include "audio/midi/MidiDeviceBackend.h"

#include <atomic>
#include <memory>
#include <vector>

/**
    One open MIDI output. The audio thread never talks to the driver: it turns each
    message of a block into the wall-clock moment at which that block will be heard and
    puts it into a lock-free ring; the output's own thread polls the ring every
    millisecond and sends what is due.
*/
class MidiOutputEx : public juce::Thread
{
public:
    /** The millisecond clock that due times are measured on. */
    using Clock = double (*)();

    static constexpr int ringSize = 1024;

    explicit MidiOutputEx (Clock clock = &juce::Time::getMillisecondCounterHiRes);
    ~MidiOutputEx() override;

    /** Opens the first output of that name and starts the sending thread; true at once
        when that output is already open here. */
    bool open (const juce::String& name);

    /** Stops the thread (entries still queued are never sent) and closes the device. */
    void close();

    juce::String getName() const                { return name; }

    /** Queues one message, due at a time on the clock. Refuses system-exclusive
        messages, messages longer than 3 bytes, and anything while the ring is full.
        Audio thread. */
    bool send (const juce::MidiMessage& message, double dueTimeMs) noexcept;

    /** Queues one block, each message due when its sample is heard. False without a
        sample rate. Audio thread. */
    bool sendBuffer (const juce::MidiBuffer& buffer, const AudioPlayHeadEx* playHead) noexcept;

    int getNumQueued() const noexcept           { return count.load(); }

    /** Switches the MIDI clock generator: with it on, every block sent also carries
        Start when the transport starts, 24 Clocks per quarter note while it plays and
        Stop when it stops. Set it only while no block is being sent. */
    void setSendMidiClock (bool shouldSend) noexcept    { sendMidiClock = shouldSend; }
    bool getSendMidiClock() const noexcept              { return sendMidiClock; }

    /** Sets an external sequencer's song position to the top, with a Clock in between
        so that devices which ignore a lone position take it, before the transport
        starts. Only with the clock on and a device open. Message thread; it sleeps. */
    void prepareMidiClock();

    /** The musical time between two Clocks: 24 per quarter note. */
    static const Timestamp midiClockTimeAdd;

    void run() override;

private:
    /** Reads the bytes in place: building a message of a system-exclusive block would allocate. */
    bool sendBytes (const juce::uint8* data, int numBytes, double dueTimeMs) noexcept;

    /** Puts this block's Start, Clock and Stop events into the clock buffer. */
    void addMidiClockEvents (const AudioPlayHeadEx& playHead) noexcept;

    /** Hands bytes to the device; the sending thread and prepareMidiClock both do. */
    void sendToPort (const juce::uint8* data, int numBytes);

    struct Entry
    {
        double dueTime = 0.0;
        juce::uint8 bytes[4] {};
        int numBytes = 0;
    };

    const Clock clock;
    juce::String name;
    std::unique_ptr<MidiDeviceBackend::OutputPort> port;
    std::vector<Entry> ring;
    int readIndex = 0;
    int writeIndex = 0;
    std::atomic<int> count { 0 };
    juce::MidiBuffer blockBuffer;
    juce::CriticalSection portLock;

    juce::MidiBuffer clockBuffer;
    bool sendMidiClock = false;
    juce::uint8 pendingClockStatus = 0xf8;
    Timestamp nextClockTime;
    bool wasPlaying = false;

    JUCE_DECLARE_NON_COPYABLE (MidiOutputEx)
};

/**
    The process's open MIDI outputs, shared by name between the selector rows that chose
    them: one device and one sending thread whatever the number of rows. Changed only on
    the message thread under the audio device manager's callback lock.
*/
class MidiOutputExManager : public juce::DeletedAtShutdown
{
public:
    class RefCountedMidiOutputEx : public MidiOutputEx
    {
    public:
        int referenceCount = 0;
    };

    MidiOutputExManager();
    ~MidiOutputExManager() override;

    MidiOutputEx* open (const juce::String& name);
    void release (MidiOutputEx* output);

    /** Deletes every output whose device is not among the names given. */
    void closeAllDevicesNotPresentOnSystem (const juce::StringArray& presentNames);
    void closeAllDevicesNotPresentOnSystem();

    juce::StringArray getMidiOutputNames() const;
    int getNumOpenOutputs() const noexcept          { return (int) outputs.size(); }
    int getReferenceCount (const MidiOutputEx* output) const noexcept;

    JUCE_DECLARE_SINGLETON (MidiOutputExManager, false)

private:
    std::vector<std::unique_ptr<RefCountedMidiOutputEx>> outputs;
};
