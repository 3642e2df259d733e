#include "audio/midi/MidiMessageCollectorEx.h"

MidiMessageCollectorEx::MidiMessageCollectorEx (Clock clockToUse)
    : clock (clockToUse)
{
    queue.ensureSize (reservedQueueBytes);
    spare.ensureSize (reservedQueueBytes);
}

MidiMessageCollectorEx::~MidiMessageCollectorEx() = default;

void MidiMessageCollectorEx::reset (double newSampleRate)
{
    jassert (newSampleRate > 0.0);

    const juce::ScopedLock sl (lock);
    sampleRate = newSampleRate;
    queue.clear();
    lastCollectionTime = clock();
}

void MidiMessageCollectorEx::addMessageToQueue (const juce::MidiMessage& message)
{
    // A collector used before reset still works, with offsets at the placeholder rate.
    jassert (sampleRate != unsetSampleRate);

    const juce::ScopedLock sl (lock);

    // Limited before the conversion: after hours without a collection (audio stopped)
    // the count of samples would not fit an int.
    const auto now = clock();
    const auto elapsedSamples = (now - lastCollectionTime) * 0.001 * sampleRate;
    const auto offset = (int) juce::jlimit (0.0, (double) maxOffset, elapsedSamples);

    // More than a second since the last collection: keep only the last second.
    const auto oneSecond = (int) sampleRate;

    if (offset > oneSecond)
        dropMessagesBefore (offset - oneSecond);

    // The queue keeps the room it reserved: a message beyond it is dropped, so that
    // neither a producer nor the audio thread that drains the queue allocates.
    if (queue.data.size() + bytesPerEvent (message.getRawDataSize()) > reservedQueueBytes)
        return;

    queue.addEvent (message, offset);
}

void MidiMessageCollectorEx::dropMessagesBefore (int samplePosition)
{
    // MidiBuffer::clear (start, n) gives storage back; the survivors move to the spare
    // buffer of the same room instead, which then changes places with the queue.
    spare.clear();

    for (const auto metadata : queue)
        if (metadata.samplePosition >= samplePosition)
            spare.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);

    queue.swapWith (spare);
    spare.clear();
}

void MidiMessageCollectorEx::removeNextBlockOfMessages (juce::MidiBuffer& destination, int numSamples)
{
    const juce::ScopedLock sl (lock);
    lastCollectionTime = clock();

    if (queue.isEmpty())
        return;

    const auto lastSample = juce::jmax (0, numSamples - 1);

    for (const auto metadata : queue)
        destination.addEvent (metadata.data, metadata.numBytes,
                              juce::jlimit (0, lastSample, metadata.samplePosition));

    queue.clear();
}

void MidiMessageCollectorEx::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    auto message = juce::MidiMessage::noteOn (midiChannel, midiNoteNumber, velocity);
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    addMessageToQueue (message);
}

void MidiMessageCollectorEx::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    auto message = juce::MidiMessage::noteOff (midiChannel, midiNoteNumber, (juce::uint8) 0);
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    addMessageToQueue (message);
}

void MidiMessageCollectorEx::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    addMessageToQueue (message);
}

double MidiMessageCollectorEx::getCollectorSampleRate() const
{
    const juce::ScopedLock sl (lock);
    return sampleRate;
}
