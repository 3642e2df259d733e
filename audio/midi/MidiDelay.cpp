/*
 * Keeps delayed events in a list whose positions count from the start of the next block to be
 * processed. Each block adds its input at position plus delay, sends what falls inside the block
 * and moves the rest closer by the block's length.
 */
#include "audio/midi/MidiDelay.h"

#include <atomic>

MidiDelay::MidiDelay()
{
    // The first delay of the process checks the block arithmetic once, in debug builds.
    static std::atomic<bool> firstTime { true };

    // The flag is cleared before the check runs, because the check builds a MidiDelay itself and
    // would otherwise recurse without end.
    if (firstTime.exchange (false))
    {
        [[maybe_unused]] const auto ok = delaysOneNoteByTenBlocks();
        jassert (ok);
    }
}

void MidiDelay::setDelay (int samples)
{
    // Events already pending keep the due time they were given; a new delay applies to later
    // input.
    delay = juce::jlimit (0, maxDelay, samples);
}

void MidiDelay::process (juce::MidiBuffer& input, juce::MidiBuffer& output, int numSamples)
{
    numSamples = juce::jmax (0, numSamples);

    for (const auto metadata : input)
        if (metadata.samplePosition >= 0 && metadata.samplePosition < numSamples)
            pending.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition + delay);

    // In place, the buffer may be emptied only now that its events have been copied to pending.
    if (&input == &output)
        output.clear();

    scratch.clear();

    for (const auto metadata : pending)
    {
        // With a delay of 1000 and blocks of 100, an event at 0 is stored at 1000, drops to 0
        // after ten blocks and leaves in the next.
        if (metadata.samplePosition < numSamples)
            output.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
        else
            scratch.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - numSamples);
    }

    pending.swapWith (scratch);
}

void MidiDelay::clear()
{
    pending.clear();
    scratch.clear();
}

bool MidiDelay::delaysOneNoteByTenBlocks()
{
    constexpr int blockSize = 100, numBlocks = 20, dueBlock = 10;

    MidiDelay delayLine;
    delayLine.setDelay (1000);

    bool ok = true;

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::MidiBuffer buffer;

        if (block == 0)
            buffer.addEvent (juce::MidiMessage (0x90, 0x40, 0x7f), 0);

        delayLine.process (buffer, blockSize);

        const auto leaves = block == dueBlock;
        const auto left = buffer.getNumEvents() == 1 && buffer.getFirstEventTime() == 0;

        ok = ok && (leaves ? left : buffer.isEmpty());
    }

    return ok;
}
