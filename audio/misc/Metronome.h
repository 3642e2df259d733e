#pragma once

#include "audio/base/Timestamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/**
    Clicks on every quarter note of the transport: a short sine beep, 440 Hz on the
    first beat of every four quarter notes and 220 Hz on the others, fading out over
    100 ms. Beats and bars are plain multiples of one and four quarter notes; there
    is no time signature here.

    Adds into the buffer after the graph has rendered. The oscillator, envelope and
    smoothers carry over between blocks, so a beep started near the end of a block
    rings on into the next ones. Audio thread; allocates nothing.
*/
class Metronome
{
public:
    Metronome() = default;

    /** Must precede process(); a later change takes effect on the next beep. */
    void setSampleRate (double sampleRate);

    /** Set on the message thread (the metronome knob), read by the audio thread. */
    void setBeepVolume (double volume) noexcept     { beepVolume.store (volume, std::memory_order_relaxed); }
    double getBeepVolume() const noexcept           { return beepVolume.load (std::memory_order_relaxed); }

    void setActive (bool shouldBeActive) noexcept   { active.store (shouldBeActive, std::memory_order_relaxed); }
    bool getActive() const noexcept                 { return active.load (std::memory_order_relaxed); }

    /** Adds the click into channel startChannel (and startChannel + 1 when numChannels
        is 2) for the samples startSample .. startSample + numSamples - 1 of a block
        spanning blockStart to blockEnd in quarter notes. A beat exactly at blockEnd
        belongs to the next block. */
    void process (juce::AudioSampleBuffer& buffer, int startSample, int numSamples,
                  int startChannel, int numChannels, Timestamp blockStart, Timestamp blockEnd) noexcept;

    /** An envelope or volume below this is inaudible (under -120 dB): a block that
        stays below it adds nothing. */
    static constexpr float silentLevel = 1.0e-6f;

private:
    void skipSilence (int numSamples, double volume, int beepOffset, bool beepIsBar) noexcept;

    std::atomic<bool> active { true };
    float envelope = 0.0f;
    float phase = 0.0f;
    float phaseIncrement = 0.0f;
    float decay = 0.0f;
    float barIncrement = 0.0f;
    float beatIncrement = 0.0f;
    float smoothedEnvelope = 0.0f;
    std::atomic<double> beepVolume { 0.0 };
    float smoothedVolume = 0.0f;
};
