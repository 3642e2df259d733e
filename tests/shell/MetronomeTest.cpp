/*
 * Checks where in an audio block the metronome's click begins, how high it sounds and how its
 * volume moves. Each test feeds blocks to a Metronome with the start and end of the block in
 * quarter notes, then examines the samples it wrote. The sample rate must be set first, and the
 * volume is smoothed, so tests that need full loudness run a warm-up block through settle before
 * the block they measure.
 */
#include "audio/misc/Metronome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    // Gives the index of the first sample above a small threshold, which ignores rounding residue,
    // or -1 if the channel is silent.
    int firstAudibleSample (const juce::AudioSampleBuffer& buffer, int channel)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (channel, i)) > 1.0e-6f)
                return i;
        return -1;
    }

    /** Rising zero crossings over the samples from start on, as a frequency. */
    double frequencyFrom (const juce::AudioSampleBuffer& buffer, int start)
    {
        int crossings = 0, first = -1, last = -1;
        for (int i = start + 1; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (0, i - 1) <= 0.0f && buffer.getSample (0, i) > 0.0f)
            {
                if (first < 0) first = i;
                last = i;
                ++crossings;
            }
        // A number of crossings spans one period fewer, hence the minus one. At 440 Hz the
        // crossings lie about 100 samples apart. Fewer than two give no period, and the answer is
        // 0.
        return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
    }

    /** Brings a metronome to full volume (its smoother settled). */
    void settle (Metronome& metronome)
    {
        metronome.setSampleRate (sampleRate);
        metronome.setBeepVolume (1.0);
        juce::AudioSampleBuffer warmUp (2, 4096);
        warmUp.clear();
        // A block with no beat in it only moves the smoothers.
        metronome.process (warmUp, 0, 4096, 0, 2, Timestamp (0.1), Timestamp (0.2));
    }

    struct BeepCase
    {
        const char* name;
        // Block position in quarter notes; the start belongs to the block and the end does not.
        double start, end;
        int expectedSample;       // -1: silent
        double expectedHz;
    };

    class MetronomeBeeps : public testing::TestWithParam<BeepCase> {};
}

TEST_P (MetronomeBeeps, StartsWhereTheBeatFallsInTheBlock)
{
    const auto& c = GetParam();
    Metronome metronome;
    settle (metronome);

    // The beep's own block, then enough of the following blocks to hear its pitch.
    juce::AudioSampleBuffer buffer (2, blockSize * 4);
    buffer.clear();
    const auto length = c.end - c.start;
    metronome.process (buffer, 0, blockSize, 0, 2, Timestamp (c.start), Timestamp (c.end));

    for (int b = 1; b < 4; ++b)
        metronome.process (buffer, b * blockSize, blockSize, 0, 2,
                           Timestamp (c.end + (b - 1) * length), Timestamp (c.end + b * length - 0.0001));

    const auto first = firstAudibleSample (buffer, 0);

    if (c.expectedSample < 0)
    {
        // Sound in the later blocks is allowed: a beat exactly at the end of the first block
        // belongs to the next one and starts at sample 512.
        EXPECT_TRUE (first < 0 || first >= blockSize) << "first audible sample " << first;
        return;
    }

    EXPECT_NEAR (first, c.expectedSample, 1);
    EXPECT_NEAR (frequencyFrom (buffer, first), c.expectedHz, c.expectedHz * 0.03);
    EXPECT_EQ (firstAudibleSample (buffer, 1), first) << "both channels click together";
}

// A bar line, here at 4.0, sounds at 440 Hz and the other beats at 220. In the first row the bar
// comes 0.01 into a block 0.0232 long: 512 * 0.01 / 0.0232 is about 220.
INSTANTIATE_TEST_SUITE_P (Table, MetronomeBeeps, testing::Values (
    // 120 BPM at 44.1 kHz: a block is 512 / 44100 * 2 quarter notes long.
    BeepCase { "BarInsideTheBlock", 3.99, 4.0132, (int) (512 * 0.01 / 0.0232), 440.0 },
    BeepCase { "AfterTheBar", 4.0132, 4.0364, -1, 0.0 },
    BeepCase { "BeatOnTheFirstSample", 1.0, 1.0232, 0, 220.0 },
    BeepCase { "BeatExactlyAtTheEnd", 1.9768, 2.0, -1, 0.0 },
    BeepCase { "FromTheBeatAtTheEnd", 2.0, 2.0232, 0, 220.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Metronome, VolumeZeroIsSilentAndARaisedVolumeGlidesIn)
{
    Metronome metronome;
    metronome.setSampleRate (sampleRate);

    juce::AudioSampleBuffer buffer (2, blockSize);
    buffer.clear();
    metronome.process (buffer, 0, blockSize, 0, 2, Timestamp (1.0), Timestamp (1.0232));
    // The beat falls on the first sample, so the silence comes from the volume, which starts at
    // zero.
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);

    metronome.setBeepVolume (1.0);
    buffer.clear();
    metronome.process (buffer, 0, blockSize, 0, 2, Timestamp (2.0), Timestamp (2.0232));

    // 0.99 per sample: about a third of the way after 40 samples, nearly there after 400.
    EXPECT_LT (buffer.getMagnitude (0, 0, 40), 0.4f);
    // After 300 samples 1 - 0.99^300, about 0.95, of the volume is reached. The 200 samples
    // examined cover nearly a full period at 220 Hz, so the peak is among them.
    EXPECT_GT (buffer.getMagnitude (0, 300, 200), 0.5f);
}

TEST (Metronome, LeavesABufferWithTooFewChannelsAlone)
{
    Metronome metronome;
    settle (metronome);
    juce::AudioSampleBuffer buffer (1, blockSize);
    buffer.clear();
    // Asks for two channels of a buffer that has one. The beat is on the first sample at full
    // volume, so only the channel check can keep it silent.
    metronome.process (buffer, 0, blockSize, 0, 2, Timestamp (1.0), Timestamp (1.0232));
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
}
