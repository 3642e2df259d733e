/*
 * Carries MIDI from audio blocks to a device when each message is due, and shares open devices by
 * name. sendBuffer merges a block with the generated clock events and passes each message through
 * sendBytes into the ring; run takes them out in the same order and hands them to sendToPort. The
 * writing side alone moves writeIndex and the reading side alone readIndex, so count is the only
 * index state both change, which holds for one writing thread at a time. The manager deletes an
 * output on its last release or when its device is gone.
 */
#include "audio/midi/MidiOutputEx.h"

const Timestamp MidiOutputEx::midiClockTimeAdd (1, 24);

MidiOutputEx::MidiOutputEx (Clock clockToUse)
    : juce::Thread ("MidiOutputExThread"), clock (clockToUse), ring ((size_t) ringSize)
{
    // A block's worth of messages is copied here on the audio thread.
    blockBuffer.ensureSize (4096);
    clockBuffer.ensureSize (4096);
}

MidiOutputEx::~MidiOutputEx()
{
    close();
}

bool MidiOutputEx::open (const juce::String& newName)
{
    if (port != nullptr && newName == name)
        return true;

    // The previous device is given up before the new one is tried, so a failed open leaves no port
    // and an empty name.
    close();
    port = MidiDeviceBackend::getCurrent().openOutput (newName);
    if (port == nullptr)
        return false;

    name = newName;
    startThread (juce::Thread::Priority::highest);
    return true;
}

void MidiOutputEx::close()
{
    // Waits without a time limit: the port may only be deleted once run, which sends through it,
    // has ended.
    stopThread (-1);
    port.reset();
    name.clear();
}

bool MidiOutputEx::send (const juce::MidiMessage& message, double dueTimeMs) noexcept
{
    return sendBytes (message.getRawData(), message.getRawDataSize(), dueTimeMs);
}

bool MidiOutputEx::sendBytes (const juce::uint8* data, int numBytes, double dueTimeMs) noexcept
{
    // The size is tested first, so that an empty message's data is never read.
    if (numBytes < 1 || numBytes > 3 || data[0] == 0xf0 || count.load() >= ringSize)
        return false;

    auto& entry = ring[(size_t) writeIndex];
    entry.dueTime = dueTimeMs;
    entry.numBytes = numBytes;
    std::memcpy (entry.bytes, data, (size_t) numBytes);

    writeIndex = (writeIndex + 1) % ringSize;
    // Only now the sending thread may see the entry.
    count.fetch_add (1);
    return true;
}

bool MidiOutputEx::sendBuffer (const juce::MidiBuffer& buffer, const AudioPlayHeadEx* playHead) noexcept
{
    if (playHead == nullptr || ! (playHead->sampleRate > 0.0))
        return false;

    const int numSamples = playHead->blockSize;
    const double msPerSample = 1000.0 / playHead->sampleRate;
    // At 48000 Hz a latency of 480 samples adds 10 ms, and a message at sample 240 another 5 ms:
    // it is due 15 ms after blockStartTime.
    const double firstSampleTime = playHead->blockStartTime + playHead->outputLatency * msPerSample;

    blockBuffer.clear();
    blockBuffer.addEvents (buffer, 0, numSamples, 0);

    if (sendMidiClock)
    {
        addMidiClockEvents (*playHead);
        blockBuffer.addEvents (clockBuffer, 0, numSamples, 0);
    }

    // Updated only after addMidiClockEvents has compared it with the new state. It also follows
    // the transport with the clock off, so that switching the clock on during playback is not
    // taken for a start.
    wasPlaying = playHead->playing;

    for (const auto metadata : blockBuffer)
        sendBytes (metadata.data, metadata.numBytes, firstSampleTime + metadata.samplePosition * msPerSample);

    return true;
}

void MidiOutputEx::addMidiClockEvents (const AudioPlayHeadEx& playHead) noexcept
{
    clockBuffer.clear();
    const int numSamples = playHead.blockSize;
    const juce::uint8 stop = 0xfc, clockTick = 0xf8;

    if (playHead.playing && ! wasPlaying)
    {
        nextClockTime = playHead.blockStart;
        // Start is not written here but takes the place of the next clock status. If this block
        // returns early below, it stays pending until a block that has a clock.
        pendingClockStatus = 0xfa;
    }
    else if (! playHead.playing && wasPlaying)
    {
        clockBuffer.addEvent (&stop, 1, 0);
    }

    if (! playHead.playing || numSamples <= 0 || playHead.blockLength <= Timestamp())
        return;

    // In steady playback the next clock lies less than one step past the previous block's end, so
    // the upper limit below, one step past this block's end, lets short blocks without any clock
    // pass.
    const auto blockEnd = playHead.blockStart + playHead.blockLength;

    // After a locate or a loop's return the next clock lies outside this block: clocking
    // on from the block's start keeps 24 per quarter note, where catching up would pour
    // out every clock of the skipped span at once (and a return would stall the clock).
    if (nextClockTime < playHead.blockStart || nextClockTime >= blockEnd + midiClockTimeAdd)
        nextClockTime = playHead.blockStart;

    const double blockLength = playHead.blockLength.toDouble();

    while (nextClockTime < blockEnd)
    {
        const double share = (nextClockTime - playHead.blockStart).toDouble() / blockLength;
        // With 512 samples and a block of two clock steps starting on a clock, the shares are 0
        // and 0.5, giving positions 0 and 256; the third clock falls on the block's end and is
        // left to the next block.
        const int position = juce::jlimit (0, numSamples - 1, (int) (numSamples * share));

        clockBuffer.addEvent (&pendingClockStatus, 1, position);
        if (pendingClockStatus != clockTick)
        {
            pendingClockStatus = clockTick;
            // A Start is followed by a Clock at the same position, so the first beat has its own
            // tick.
            clockBuffer.addEvent (&clockTick, 1, position);
        }
        nextClockTime += midiClockTimeAdd;
    }
}

void MidiOutputEx::prepareMidiClock()
{
    if (! sendMidiClock || port == nullptr)
        return;

    const juce::uint8 songPositionZero[] = { 0xf2, 0x00, 0x00 };
    const juce::uint8 clockTick = 0xf8;

    juce::Thread::sleep (10);
    // Goes straight to the port from the calling thread, past the ring, which only the audio
    // thread may write.
    sendToPort (songPositionZero, 3);
    juce::Thread::sleep (10);
    sendToPort (&clockTick, 1);
    juce::Thread::sleep (10);
    sendToPort (songPositionZero, 3);
    juce::Thread::sleep (10);
}

void MidiOutputEx::sendToPort (const juce::uint8* data, int numBytes)
{
    // Drivers keep per-port encoder state: two threads must not send at once.
    const juce::ScopedLock sl (portLock);
    if (port != nullptr)
        port->sendNow (data, numBytes);
}

void MidiOutputEx::run()
{
    while (! threadShouldExit())
    {
        const double now = clock();

        // The count is tested before the entry is read, since an empty ring's slot may be in the
        // middle of being written. Only the front entry's time is looked at: one due later holds
        // back those queued behind it.
        while (count.load() > 0 && now >= ring[(size_t) readIndex].dueTime)
        {
            const auto& entry = ring[(size_t) readIndex];
            sendToPort (entry.bytes, entry.numBytes);

            readIndex = (readIndex + 1) % ringSize;
            // Frees the slot only after sending, because entry refers to the ring itself and the
            // writer could otherwise overwrite its bytes.
            count.fetch_sub (1);
        }

        juce::Thread::sleep (1);
    }
}

JUCE_IMPLEMENT_SINGLETON (MidiOutputExManager)

MidiOutputExManager::MidiOutputExManager()
{
    outputs.reserve (16);
}

MidiOutputExManager::~MidiOutputExManager()
{
    clearSingletonInstance();
}

MidiOutputEx* MidiOutputExManager::open (const juce::String& name)
{
    // Asked even when the output is already open, so a device that has left the system's list
    // gains no new users.
    if (! MidiDeviceBackend::getCurrent().getOutputNames().contains (name))
        return nullptr;

    for (auto& output : outputs)
        if (output->getName() == name)
        {
            ++output->referenceCount;
            return output.get();
        }

    auto output = std::make_unique<RefCountedMidiOutputEx>();
    output->referenceCount = 1;
    if (! output->open (name))
        return nullptr;

    outputs.push_back (std::move (output));
    // The pointer stays valid while the vector grows or loses others, since each output is its own
    // allocation.
    return outputs.back().get();
}

void MidiOutputExManager::release (MidiOutputEx* output)
{
    if (output == nullptr)
        return;

    for (auto it = outputs.begin(); it != outputs.end(); ++it)
        if (it->get() == output)
        {
            // Erasing deletes the output, whose destructor stops its thread and closes the port.
            if (--(*it)->referenceCount <= 0)
                outputs.erase (it);
            return;
        }

    jassertfalse;   // not one of ours: already swept, or released once too often
}

void MidiOutputExManager::closeAllDevicesNotPresentOnSystem (const juce::StringArray& presentNames)
{
    // The index stays put after an erase, as the next output has moved into its place. Reference
    // counts are ignored, so pointers to a deleted output end here.
    for (size_t i = 0; i < outputs.size();)
    {
        if (presentNames.contains (outputs[i]->getName()))
            ++i;
        else
            outputs.erase (outputs.begin() + (std::ptrdiff_t) i);
    }
}

void MidiOutputExManager::closeAllDevicesNotPresentOnSystem()
{
    closeAllDevicesNotPresentOnSystem (getMidiOutputNames());
}

juce::StringArray MidiOutputExManager::getMidiOutputNames() const
{
    return MidiDeviceBackend::getCurrent().getOutputNames();
}

int MidiOutputExManager::getReferenceCount (const MidiOutputEx* output) const noexcept
{
    for (auto& each : outputs)
        if (each.get() == output)
            return each->referenceCount;
    return 0;
}
