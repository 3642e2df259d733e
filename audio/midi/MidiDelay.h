#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Delays MIDI by a whole number of samples, block by block: what comes in at sample
    s of a block leaves at s + delay, in this block or a later one. Events keep their
    order. One thread at a time.
*/
class MidiDelay
{
public:
    MidiDelay();

    /** Negative delays are taken as none; the delay is at most maxDelay samples. */
    void setDelay (int samples);
    int getDelay() const noexcept       { return delay; }

    /** Adds the input's events of samples 0 .. numSamples - 1 to the delayed ones, then
        adds to the output what falls due in this block. The output is not cleared
        first, unless it is the input itself: then it holds only what is due. */
    void process (juce::MidiBuffer& input, juce::MidiBuffer& output, int numSamples);

    /** The same in place. */
    void process (juce::MidiBuffer& buffer, int numSamples)      { process (buffer, buffer, numSamples); }

    /** Forgets everything still delayed. */
    void clear();

    /** Over an hour at any usual rate; keeps every position an int. */
    static constexpr int maxDelay = 1 << 28;

private:
    /** One note through a delay of 1000 samples in blocks of 100: true when it leaves
        at the start of the eleventh block and in no other. */
    static bool delaysOneNoteByTenBlocks();

    juce::MidiBuffer pending, scratch;
    int delay = 0;

    JUCE_DECLARE_NON_COPYABLE (MidiDelay)
};
