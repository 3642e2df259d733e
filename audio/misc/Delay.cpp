/*
 * Delays audio by whole samples in circular buffers, one line for MonoDelay and one per channel
 * for Delay. Each step advances the position, reads the slot, then overwrites it with the new
 * input, so a value comes back exactly one length later. Resizing allocates and frees outside the
 * lock and holds it only to exchange the state, which keeps the processing thread's wait short,
 * provided that it processes under the same lock. A length of zero passes the input through
 * undelayed, and that is also the state after a failed allocation.
 */
#include "audio/misc/Delay.h"

#include <algorithm>
#include <new>
#include <utility>

namespace
{
    // Returns null instead of throwing, so that callers can fall back to no delay.
    float* allocateSilence (size_t n) noexcept
    {
        auto* p = new (std::nothrow) float[n];

        if (p != nullptr)
            std::fill (p, p + n, 0.0f);

        return p;
    }

    // Runs f with the lock held, or plainly when there is none.
    template <typename Fn>
    void underLock (juce::CriticalSection* lock, Fn&& f)
    {
        if (lock != nullptr)
        {
            const juce::ScopedLock sl (*lock);
            f();
        }
        else
        {
            f();
        }
    }
}

//==============================================================================
MonoDelay::MonoDelay (int initialLength)
{
    setDelay (nullptr, (unsigned) juce::jmax (0, initialLength));
}

MonoDelay::~MonoDelay()
{
    delete[] buffer;
}

void MonoDelay::setDelay (juce::CriticalSection* lock, unsigned newLength)
{
    if (newLength == length)
        return;

    if (newLength > allocatedLength)
    {
        float* grown = allocateSilence (newLength);
        float* old = buffer;

        if (grown == nullptr)
        {
            // The old buffer and its allocatedLength are kept for a later, smaller request. As
            // length is now 0, asking for the same size again makes a new attempt.
            underLock (lock, [&] { length = 0; position = 0; mute = 0; });
            return;
        }

        underLock (lock, [&]
        {
            mute = (int32_t) newLength;
            buffer = grown;
            allocatedLength = newLength;
            length = newLength;
            position = 0;
        });

        // No longer reachable through the member, so it can be freed without holding up the
        // processing thread.
        delete[] old;
        return;
    }

    underLock (lock, [&]
    {
        // Growing back within the buffer it holds, the line starts as silent as a fresh
        // one would: what those slots held is from long ago, and a caller that shortens
        // the mute (quietFor) would hear it.
        if (newLength > length)
            std::fill (buffer, buffer + newLength, 0.0f);

        // Each muted call still writes one slot, so by the time the mute runs out every slot holds
        // new input and nothing from before the change is heard.
        mute = (int32_t) newLength;
        length = newLength;
        position = 0;
    });
}

float MonoDelay::process (float input) noexcept
{
    if (length == 0)
        return input;

    // With length 3 the slots run 1, 2, 0, 1: the first input goes into slot 1 and comes out on
    // the fourth call, just after the three muted ones.
    if (++position >= (int32_t) length)
        position = 0;

    float output = buffer[position];

    if (mute > 0)
    {
        output = 0.0f;
        --mute;
    }

    buffer[position] = input;
    return output;
}

//==============================================================================
Delay::~Delay()
{
    freeLines();
}

void Delay::freeLines() noexcept
{
    for (auto*& line : lines)
    {
        delete[] line;
        line = nullptr;
    }
}

void Delay::setDelay (int samples, juce::CriticalSection* lock)
{
    setSize (numChannels, samples, lock);
}

void Delay::setSize (int newNumChannels, int samples, juce::CriticalSection* lock)
{
    jassert (newNumChannels >= 1 && newNumChannels <= maxChannels);
    newNumChannels = juce::jlimit (1, maxChannels, newNumChannels);
    samples = juce::jmax (0, samples);

    // An unchanged size keeps the sound in the lines; any change starts from silence.
    if (newNumChannels == numChannels && samples == length)
        return;

    // New lines are made outside the lock and exchanged under it in one go, so the
    // processing thread sees either the old line set or the new one; if they cannot
    // be had, it sees no delay at all.
    float* newLines[maxChannels] = {};
    bool complete = true;

    for (int c = 0; c < newNumChannels && samples > 0 && complete; ++c)
        complete = (newLines[c] = allocateSilence ((size_t) samples)) != nullptr;

    if (! complete)
    {
        // Nulling the entries lets the exchange below install an empty line set, and keeps the
        // final loop from deleting these lines twice.
        for (auto*& line : newLines)
            delete[] std::exchange (line, nullptr);

        samples = 0;
    }

    underLock (lock, [&]
    {
        // After the swap newLines holds the previous lines, which the loop at the end frees
        // outside the lock.
        std::swap (lines, newLines);
        numChannels = newNumChannels;
        length = samples;
        position = 0;
    });

    for (auto* line : newLines)
        delete[] line;
}

float Delay::process (float** inputs, int inputOffset,
                      float** outputs, float** outputs2, int outputOffset,
                      int numChannelsToProcess, float gainStart, float gainEnd, int numSamples) noexcept
{
    jassert (numChannelsToProcess <= numChannels);
    numChannelsToProcess = juce::jmin (numChannelsToProcess, (int) numChannels);

    if (numSamples <= 0 || numChannelsToProcess <= 0)
        return 0.0f;

    // The ramp stops one step short of gainEnd: from 0 to 1 over 4 samples it gives 0, 0.25, 0.5,
    // 0.75, and a following block that starts at 1 continues it evenly.
    const float step = (gainEnd - gainStart) / (float) numSamples;
    float peak = 0.0f;

    auto addToOutputs = [&] (int channel, int i, float v)
    {
        // Adds to what the outputs already hold, so the caller clears them if it wants the delayed
        // signal alone.
        if (outputs != nullptr)
            if (auto* out = outputs[outputOffset + channel])
                out[i] += v;

        if (outputs2 != nullptr)
            if (auto* out = outputs2[outputOffset + channel])
                out[i] += v;

        const float magnitude = std::abs (v);
        // Measures this delay's own contribution, not the sum in the output. A NaN fails the
        // comparison and leaves the peak as it was.
        peak = magnitude > peak ? magnitude : peak;
    };

    if (length == 0)
    {
        for (int c = 0; c < numChannelsToProcess; ++c)
        {
            const float* in = inputs[inputOffset + c];

            if (in == nullptr)
                continue;

            // Restarts for each channel, so that all of them get the same ramp.
            float g = gainStart;

            for (int i = 0; i < numSamples; ++i)
            {
                addToOutputs (c, i, in[i] * g);
                g += step;
            }
        }

        return peak;
    }

    float g = gainStart;

    for (int i = 0; i < numSamples; ++i)
    {
        // All channels share one position, which is why samples form the outer loop here: it may
        // advance only once per sample.
        if (++position >= length)
            position = 0;

        for (int c = 0; c < numChannelsToProcess; ++c)
        {
            float* line = lines[c];
            addToOutputs (c, i, line[position]);

            const float* in = inputs[inputOffset + c];
            // The gain is applied on the way in, so a change is heard one delay length later. A
            // missing input writes silence, or the slot would sound again on the next round.
            line[position] = in != nullptr ? in[i] * g : 0.0f;
        }

        g += step;
    }

    return peak;
}

// The shorter of the two buffers sets the number of samples, and there is no second output.
float Delay::process (const juce::AudioSampleBuffer& source, int sourceChannelOffset,
                      juce::AudioSampleBuffer& destination, int destinationChannelOffset,
                      int numChannelsToProcess, float gainStart, float gainEnd) noexcept
{
    // Only read through: the line array of the source is never written.
    return process (const_cast<float**> (source.getArrayOfReadPointers()), sourceChannelOffset,
                    const_cast<float**> (destination.getArrayOfWritePointers()), nullptr, destinationChannelOffset,
                    numChannelsToProcess, gainStart, gainEnd,
                    juce::jmin (source.getNumSamples(), destination.getNumSamples()));
}
