#pragma once

#include "audio/base/Timestamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/**
    The transport of the block being rendered, read by the engine's modules and
    handed to every hosted plugin as its play head.

    Its owner writes the fields directly: the audio callback at the start of every
    block, the device preparation while the device is stopped. The tempo is also
    set from the message thread, so it is atomic.
*/
class AudioPlayHeadEx : public juce::AudioPlayHead
{
public:
    /** With initialise set, the defaults of init(). */
    explicit AudioPlayHeadEx (bool initialise);

    /** 125 BPM, 4/4, stopped, every time, size and latency zero. The positions are not touched. */
    void init();

    /** What hosted plugins ask for on the audio thread. */
    juce::Optional<PositionInfo> getPosition() const override;

    /** Moves on by one block: block start += block length, time in samples += block size. */
    void advance();

    /** Places the block at a sample count, for a clock that runs in whole samples: block
        start and length follow from the samples (with quarterNotesPerSample and
        blockSize), so they never drift from them as block lengths rounded to ticks do. */
    void setSamplePosition (int64_t samples);

    /** Where the whole-sample clock of setSamplePosition starts a sample. */
    Timestamp positionOfSample (int64_t samples) const noexcept;

    /**
        How many samples after the block start a time falls: the sample whose span holds
        it, negative before the block. On the whole-sample clock (a block placed by
        setSamplePosition) the sample follows from the time alone, so an event lands on
        the same sample whatever the blocks around it; a sample is seldom a whole number
        of ticks long, and a share of a block's length in ticks can fall a tick either
        side of the clock's own sample start. On other clocks, the time's share of
        quarterNotesPerSample, truncated.
    */
    int64_t samplesFromBlockStart (Timestamp time) const noexcept;

    /** Whether the block, numSamples long, lies on the whole-sample clock. */
    bool liesOnSampleClock (int numSamples) const noexcept;

    /** Where the piano-roll editor draws its play cursor for a position: the position itself. */
    Timestamp getAccuratePosition (Timestamp position, bool subtractLatency) const;

    /** Takes the transport of a host that drives this engine, for one block. */
    void fillFromJUCEAudioPlayHead (juce::AudioPlayHead* host, int numSamples, double sampleRate);

    std::atomic<double> tempo { 125.0 };
    int timeSignatureNumerator = 4;
    int timeSignatureDenominator = 4;
    bool playing = false;
    bool recording = false;
    bool jump = false;
    bool looping = false;
    Timestamp blockStart;
    Timestamp blockLength;
    Timestamp loopStart;
    Timestamp loopEnd;
    double quarterNotesPerSample = 0.0;
    double timeInSeconds = 0.0;
    int64_t timeInSamples = 0;
    double blockStartTime = 0.0;
    int blockSize = 0;
    double sampleRate = 0.0;
    int outputLatency = 0;

    // Host synchronisation.
    double loopOffset = 0.0;
    double lastHostPosition = 0.0;
    bool wrapped = false;
};
