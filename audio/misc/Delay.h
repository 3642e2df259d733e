#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/**
    A single-channel delay line with a mute countdown: the output is the input of
    exactly length samples earlier, and silence while the countdown runs (for the
    first length samples after every change of length). Lent from a pool to
    piano-roll voices and frozen-sample players.
*/
class MonoDelay
{
public:
    /** A negative length is taken as 0. */
    explicit MonoDelay (int length);
    ~MonoDelay();

    MonoDelay (const MonoDelay&) = delete;
    MonoDelay& operator= (const MonoDelay&) = delete;

    /** Changes the length. A longer line starts silent: beyond the buffer it holds it is
        allocated outside the lock and swapped in under it (when one is given); within it,
        the buffer is cleared under the lock. A shorter one keeps its buffer and contents.
        If the buffer cannot be allocated the length becomes 0. */
    void setDelay (juce::CriticalSection* lock, unsigned length);

    unsigned getLength() const noexcept     { return length; }
    /** The longest length the line can take without allocating. */
    unsigned getAllocatedLength() const noexcept    { return allocatedLength; }

    float process (float input) noexcept;

    /** The next samples outputs are silent; the input is still stored. */
    void quietFor (int samples) noexcept    { mute = samples; }

private:
    float* buffer = nullptr;
    unsigned allocatedLength = 0;
    unsigned length = 0;
    int32_t position = 0;
    int32_t mute = 0;
};

/**
    The multichannel delay line with a gain ramp that every connection carries for
    latency compensation. The gain is applied on the way in, so the output is the
    gained input of length samples earlier.
*/
class Delay
{
public:
    static constexpr int maxChannels = 256;

    Delay() = default;
    ~Delay();

    Delay (const Delay&) = delete;
    Delay& operator= (const Delay&) = delete;

    void setDelay (int samples, juce::CriticalSection* lock);

    /** Reallocates the lines. The processing thread sees no delay (length 0) while
        they are replaced. A negative length is taken as 0; if the lines cannot be
        allocated the length stays 0. numChannels must lie in 1..256. */
    void setSize (int numChannels, int samples, juce::CriticalSection* lock);

    int getDelaySamples() const noexcept    { return length; }
    int getNumChannels() const noexcept     { return numChannels; }

    /** Adds the delayed, gain-ramped inputs to outputs and outputs2 (either may be null
        as a whole, and any channel pointer may be null). Returns the peak absolute
        value of what it added. */
    float process (float** inputs, int inputOffset,
                   float** outputs, float** outputs2, int outputOffset,
                   int numChannelsToProcess, float gainStart, float gainEnd, int numSamples) noexcept;

    float process (const juce::AudioSampleBuffer& source, int sourceChannelOffset,
                   juce::AudioSampleBuffer& destination, int destinationChannelOffset,
                   int numChannelsToProcess, float gainStart, float gainEnd) noexcept;

private:
    void freeLines() noexcept;

    float* lines[maxChannels] = {};
    int32_t position = 0;
    int32_t length = 0;
    int32_t numChannels = 2;
};
