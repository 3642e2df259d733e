/*
 * Keeps the transport of one audio block and moves it from block to block. The position can be
 * stepped by advance, computed from a sample count by setSamplePosition, or taken from a host by
 * fillFromJUCEAudioPlayHead. The host path compares the new host position with the state left by
 * the previous block, so blockStart must have been advanced in between. Host loops are unrolled
 * through loopOffset, which lets the engine's time run on while the host's goes back.
 */
#include "audio/base/AudioPlayHeadEx.h"

#include <cmath>

AudioPlayHeadEx::AudioPlayHeadEx (bool initialise)
{
    if (initialise)
        init();
}

void AudioPlayHeadEx::init()
{
    tempo = 125.0;
    timeSignatureNumerator = 4;
    timeSignatureDenominator = 4;
    playing = recording = looping = jump = false;
    quarterNotesPerSample = 0.0;
    timeInSeconds = 0.0;
    timeInSamples = 0;
    blockStartTime = 0.0;
    blockSize = 0;
    sampleRate = 0.0;
    outputLatency = 0;
    loopOffset = 0.0;
    lastHostPosition = 0.0;
    wrapped = false;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> AudioPlayHeadEx::getPosition() const
{
    PositionInfo info;
    info.setBpm (tempo.load());
    info.setTimeSignature (TimeSignature { timeSignatureNumerator, timeSignatureDenominator });
    info.setTimeInSamples (timeInSamples);
    info.setTimeInSeconds (timeInSeconds);
    info.setPpqPosition (blockStart.toDouble());
    info.setLoopPoints (LoopPoints { loopStart.toDouble(), loopEnd.toDouble() });
    info.setIsLooping (looping);
    info.setIsPlaying (playing);
    info.setIsRecording (recording);
    // This value and the next two are constants; the class does not track them.
    info.setEditOriginTime (0.0);
    info.setPpqPositionOfLastBarStart (0.0);
    info.setFrameRate (FrameRate (fps24));
    return info;
}

void AudioPlayHeadEx::advance()
{
    blockStart += blockLength;
    timeInSamples += blockSize;
}

void AudioPlayHeadEx::setSamplePosition (int64_t samples)
{
    timeInSamples = samples;
    blockStart = positionOfSample (samples);
    // quarterNotesPerSample and blockSize must be set before. Taking the difference of two
    // positions makes each block end exactly where the next starts. With blocks of 10.4 ticks the
    // starts are 0, 10, 20 and 31, so the lengths are 10, 10 and 11, where rounding each length
    // alone would lose a tick.
    blockLength = positionOfSample (samples + blockSize) - blockStart;
}

Timestamp AudioPlayHeadEx::positionOfSample (int64_t samples) const noexcept
{
    return Timestamp ((double) samples * quarterNotesPerSample);
}

bool AudioPlayHeadEx::liesOnSampleClock (int numSamples) const noexcept
{
    // Exact comparison works because positionOfSample gives the same ticks for the same sample
    // count and rate.
    return quarterNotesPerSample > 0.0
        && blockStart == positionOfSample (timeInSamples)
        && blockLength == positionOfSample (timeInSamples + numSamples) - blockStart;
}

int64_t AudioPlayHeadEx::samplesFromBlockStart (Timestamp time) const noexcept
{
    // Written as a negation so that NaN is caught along with zero and negative rates.
    if (! (quarterNotesPerSample > 0.0))
        return 0;

    // A first guess from the time's share (kept far inside int64 range), then the clock's
    // own sample starts decide: they are what every block starts on.
    const double guess = juce::jlimit (-1.0e15, 1.0e15, std::floor ((time - blockStart).toDouble() / quarterNotesPerSample));
    int64_t offset = (int64_t) guess;

    if (blockStart != positionOfSample (timeInSamples))
        return offset;

    // The guess is off by a sample at most; the bounds keep a saturated time from looping.
    for (int step = 0; step < 4 && positionOfSample (timeInSamples + offset) > time; ++step)
        --offset;

    // Example with 10.4 ticks per sample and a block at 0: sample 2 starts at tick 20, but 20 /
    // 10.4 floors to 1. This loop sees that sample 2 starts no later than the time and moves up to
    // 2.
    for (int step = 0; step < 4 && positionOfSample (timeInSamples + offset + 1) <= time; ++step)
        ++offset;

    return offset;
}

Timestamp AudioPlayHeadEx::getAccuratePosition (Timestamp position, bool) const
{
    return position;
}

void AudioPlayHeadEx::fillFromJUCEAudioPlayHead (juce::AudioPlayHead* host, int numSamples, double rate)
{
    // Leaves the whole transport as the previous block had it.
    if (host == nullptr || numSamples <= 0 || rate <= 0.0)
        return;

    const auto position = host->getPosition().orFallback (PositionInfo{});

    const bool hostPlays = position.getIsPlaying();
    // Here playing still tells of the previous block, so this must come before it is overwritten
    // below.
    const bool continuing = hostPlays && playing;
    const bool started = hostPlays && ! playing;
    const double hostPosition = position.getPpqPosition().orFallback (0.0);
    const auto hostLoop = position.getLoopPoints().orFallback (LoopPoints{});
    const bool hostLoops = position.getIsLooping();

    jump = started;
    blockSize = numSamples;
    sampleRate = rate;
    playing = hostPlays;
    recording = position.getIsRecording();
    tempo = position.getBpm().orFallback (tempo.load());

    if (const auto signature = position.getTimeSignature())
    {
        timeSignatureNumerator = signature->numerator;
        timeSignatureDenominator = signature->denominator;
    }

    loopStart = Timestamp (hostLoop.ppqStart);
    loopEnd = Timestamp (hostLoop.ppqEnd);
    timeInSeconds = position.getTimeInSeconds().orFallback (0.0);

    blockLength = Timestamp (tempo.load() / 60.0 * numSamples / rate);

    if (continuing)
    {
        // With a loop from 4 to 8, a host going from 7.99 to 4.01 raises loopOffset by 4, and the
        // engine continues at 8.01 without a jump. Any other difference above 0.01 quarter notes
        // counts as a jump.
        if (wrapped && hostLoops && hostPosition < lastHostPosition)
            loopOffset += hostLoop.ppqEnd - hostLoop.ppqStart; // the host went back to its loop start
        else
            jump = std::abs (hostPosition + loopOffset - blockStart.toDouble()) > 0.01;
    }

    wrapped = false;

    if (jump)
    {
        loopOffset = 0.0;
        blockStart = Timestamp (hostPosition);
    }
    else if (playing)
    {
        // Stretches or shrinks the block to end where the host's block ends, which absorbs small
        // drift. If the engine is at 8.000, the host at 8.002 and the block is 0.020 long, the
        // length becomes 0.022.
        const double blockEnd = hostPosition + numSamples / rate * tempo.load() / 60.0;
        blockLength = Timestamp (blockEnd + loopOffset) - blockStart;
        // Only announces that the next block may start back at the loop start; the 0.01 allows for
        // rounding in the host's position.
        wrapped = hostLoops && hostPosition < hostLoop.ppqEnd && blockEnd >= hostLoop.ppqEnd - 0.01;
    }

    // The correction above can leave zero or less. At least one tick keeps time moving forward and
    // quarterNotesPerSample above zero.
    blockLength.clipToOneTickIfLessThanOneTick();
    lastHostPosition = hostPosition;
    quarterNotesPerSample = blockLength.toDouble() / numSamples;
}
