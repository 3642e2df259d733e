/*
 * Checks the delay lines and the vector helpers against outputs worked out by hand and against
 * plain scalar loops. A delay keeps its samples from one call to the next, so within a test the
 * order of the calls decides the expected numbers. Block processing adds to its output buffers
 * instead of overwriting them, which is why they start at zero or at known values that must show
 * in the result. The broader helper tests move a range through the four float offsets of an
 * aligned block, vary its length up to 72 samples, and compare results with the reference loops.
 */
#include "audio/misc/Delay.h"
#include "audio/misc/fast_functions.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
    // Feeds the inputs through one at a time and collects the outputs. The line's contents and
    // position stay in d, so a second call carries on where the first one stopped. The vector it
    // returns allocates, so keep it out of a stretch whose allocations are being counted.
    std::vector<float> run (MonoDelay& d, const std::vector<float>& inputs)
    {
        std::vector<float> outputs;

        for (float x : inputs)
            outputs.push_back (d.process (x));

        return outputs;
    }

    //==============================================================================
    // Scalar references for the vector helpers.
    void referenceAddup (const float* source, float* destination, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            destination[i] += source[i];
    }

    // Multiplies before adding, in plain order. The tests compare results bit for bit, so a helper
    // must round the product and the sum just as this loop does.
    void referenceMulAddup (const float* source, float* destination, float gain, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            destination[i] += source[i] * gain;
    }

    // The peak starts at zero and changes only on a greater magnitude, so an empty range, or one
    // of nothing but NaNs, gives 0.
    float referencePeak (const float* samples, unsigned count)
    {
        float peak = 0.0f;

        for (unsigned i = 0; i < count; ++i)
            if (std::fabs (samples[i]) > peak) // a NaN never compares greater
                peak = std::fabs (samples[i]);

        return peak;
    }

    // The comparison is strict and takes the magnitude: with a threshold of 0.5, neither 0.5 nor
    // -0.5 is over it, while -0.6 is. A NaN compares false and is passed over.
    bool referenceOverThreshold (const float* samples, unsigned count, float threshold)
    {
        for (unsigned i = 0; i < count; ++i)
            if (std::fabs (samples[i]) > threshold)
                return true;

        return false;
    }

    // Compares the bit patterns because == is too lenient for zeros, taking 0.0 and -0.0 as equal,
    // and too strict for NaNs, which are unequal even to themselves.
    bool sameBits (float a, float b)
    {
        uint32_t x, y;
        std::memcpy (&x, &a, sizeof (x));
        std::memcpy (&y, &b, sizeof (y));
        return x == y;
    }

    /** A 16-byte aligned block: offset 0..3 floats from its start gives every
        alignment a JUCE buffer may have. The whole block is checked afterwards, so
        writes outside the range show up. */
    struct AlignedBlock
    {
        // Leaves room behind the longest range: offset 3 plus 72 samples ends at index 75, so at
        // least 21 floats after it must stay untouched.
        static constexpr int size = 96;
        alignas (16) float data[size];

        void fill (float value)             { std::fill (data, data + size, value); }
        float* at (int offset)              { return data + offset; }
    };

    // Long enough for many groups of four, and as each shorter length is tried too, every possible
    // remainder after those groups comes up.
    constexpr unsigned maxLength = 72;
    // Exactly representable as a float and far larger than the random samples, so a guard value
    // that slips into a sum changes it clearly.
    constexpr float guard = 12345.0f;

    float randomSample (std::mt19937& rng)
    {
        // Different magnitudes make rounding differences between orderings visible.
        std::uniform_real_distribution<float> mantissa (-1.0f, 1.0f);
        // The largest exponent is 6, so no sample exceeds 64 in magnitude. Tests that scale the
        // samples down rely on this bound.
        std::uniform_int_distribution<int> exponent (-12, 6);
        return std::ldexp (mantissa (rng), exponent (rng));
    }
}

//==============================================================================
TEST (MonoDelay, OutputsSilenceForItsLengthAndThenTheInputThatManySamplesLate)
{
    MonoDelay d (3);
    EXPECT_EQ (d.getLength(), 3u);
    // The first three outputs are the silence the line starts with. The input 1 comes out with the
    // fourth sample, leaving 3, 4 and 5 in the line.
    EXPECT_EQ (run (d, { 1, 2, 3, 4, 5 }), (std::vector<float> { 0, 0, 0, 1, 2 }));
    // Continues with the same line, so the samples held from the first run come out before 6 and 7
    // do.
    EXPECT_EQ (run (d, { 6, 7 }), (std::vector<float> { 3, 4 }));
}

TEST (MonoDelay, ZeroOrNegativeLengthPassesTheInputThrough)
{
    // Negative lengths count as zero, so the length must read back as 0 and each output must be
    // the input of the same call.
    for (int length : { 0, -1, -1000 })
    {
        MonoDelay d (length);
        EXPECT_EQ (d.getLength(), 0u) << length;
        EXPECT_EQ (run (d, { 1, -2, 3.5f }), (std::vector<float> { 1, -2, 3.5f })) << length;
    }
}

TEST (MonoDelay, QuietForSilencesTheOutputButStillStoresTheInput)
{
    MonoDelay d (2);
    EXPECT_EQ (run (d, { 1, 2, 3, 4 }), (std::vector<float> { 0, 0, 1, 2 }));

    d.quietFor (2);
    // The line holds 3 and 4 at this point. The mute covers the two calls that would have played
    // them, so they are lost, while 5 and 6 are stored meanwhile and come out on time.
    EXPECT_EQ (run (d, { 5, 6, 7, 8, 9 }), (std::vector<float> { 0, 0, 5, 6, 7 }));
}

TEST (MonoDelay, ChangingTheLengthRestartsWithSilenceAndNoStaleSamples)
{
    juce::CriticalSection lock;

    // Shrinking keeps the buffer but restarts: 2 samples of silence, then 2 samples late.
    MonoDelay d (4);
    // Eight samples go round the four slots twice, so each slot holds an old sample (5 to 8) when
    // the length changes. Any of these in a later output would be a stale one.
    EXPECT_EQ (run (d, { 1, 2, 3, 4, 5, 6, 7, 8 }), (std::vector<float> { 0, 0, 0, 0, 1, 2, 3, 4 }));
    d.setDelay (&lock, 2);
    EXPECT_EQ (d.getLength(), 2u);
    EXPECT_EQ (run (d, { 11, 12, 13, 14 }), (std::vector<float> { 0, 0, 11, 12 }));

    // Growing again within the old buffer must not replay what it held before.
    d.setDelay (nullptr, 3);
    EXPECT_EQ (run (d, { 21, 22, 23, 24, 25 }), (std::vector<float> { 0, 0, 0, 21, 22 }));

    // Growing beyond it takes a new buffer.
    d.setDelay (&lock, 6);
    EXPECT_EQ (run (d, { 31, 32, 33, 34, 35, 36, 37 }), (std::vector<float> { 0, 0, 0, 0, 0, 0, 31 }));

    // An unchanged length changes nothing, not even the position.
    d.setDelay (nullptr, 6);
    // Of the last seven inputs only 31 has come out, so the line holds 32 to 37 and the next
    // output must be 32. A restart would give 0 here.
    EXPECT_EQ (run (d, { 38 }), (std::vector<float> { 32 }));

    // With no length left there is nothing to wait for: the samples still held are dropped, and
    // the inputs pass straight through.
    d.setDelay (nullptr, 0);
    EXPECT_EQ (run (d, { 41, 42 }), (std::vector<float> { 41, 42 }));
}

TEST (MonoDelay, GrowingBackWithinItsBufferStartsAsSilentAsAFreshLineWithoutAllocating)
{
    juce::CriticalSection lock;
    MonoDelay d (6);
    run (d, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }); // every slot holds a sample
    d.setDelay (&lock, 2);
    run (d, { 11, 12, 13 });

    // Counting starts after the runs above, whose result vectors allocate, and the count is read
    // before the next run. Going from 2 to 5 samples fits the buffer made for 6, so no new memory
    // is needed.
    const AllocationCounter::Scope allocations;
    d.setDelay (&lock, 5);
    EXPECT_EQ (allocations.allocations(), 0);

    // With the mute lifted (as the freezer does), the line plays what it holds until its
    // new inputs come round: a fresh line holds silence.
    d.quietFor (0);
    // The buffer last held samples from the two earlier runs, so a value other than 0 among the
    // first five outputs would mean that a slot was not cleared.
    EXPECT_EQ (run (d, { 21, 22, 23, 24, 25, 26, 27 }), (std::vector<float> { 0, 0, 0, 0, 0, 21, 22 }));
}

//==============================================================================
TEST (Delay, StartsUndelayedWithTwoChannels)
{
    Delay d;
    EXPECT_EQ (d.getDelaySamples(), 0);
    EXPECT_EQ (d.getNumChannels(), 2);

    // A negative delay is taken as none, as with the single line.
    d.setDelay (-5, nullptr);
    EXPECT_EQ (d.getDelaySamples(), 0);
}

TEST (Delay, WithoutDelayAddsTheGainRampedInputToEveryChannel)
{
    Delay d;
    float in0[] { 1, 1, 1, 1 }, in1[] { 1, 1, 1, 1 };
    float out0[] { 1, 1, 1, 1 }, out1[] { 0, 0, 0, 0 };
    float* inputs[] { in0, in1 };
    float* outputs[] { out0, out1 };

    // The gain goes from 0 to 1 over four samples in steps of 0.25: 0, 0.25, 0.5, 0.75. The end
    // gain is not reached within the block; it is where the next block would start.
    const float peak = d.process (inputs, 0, outputs, nullptr, 0, 2, 0.0f, 1.0f, 4);

    // The peak is that of the signal being added, not of the mix: the first output reaches 1.75
    // because it held 1 before.
    EXPECT_EQ (peak, 0.75f);
    EXPECT_EQ (std::vector<float> (out0, out0 + 4), (std::vector<float> { 1.0f, 1.25f, 1.5f, 1.75f }));
    EXPECT_EQ (std::vector<float> (out1, out1 + 4), (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f }));
}

TEST (Delay, OutputsTheInputItsLengthLateAcrossBlocks)
{
    juce::CriticalSection lock;
    Delay d;
    d.setDelay (2, &lock);
    EXPECT_EQ (d.getDelaySamples(), 2);
    EXPECT_EQ (d.getNumChannels(), 2);

    float in0[] { 1, 2, 3 }, in1[] { 0.5f, 0.25f, 0.125f };
    float out0[3] {}, out1[3] {};
    float* inputs[] { in0, in1 };
    float* outputs[] { out0, out1 };

    // The peak is taken from what leaves the line. The input reaches 3, but only the 1 has come
    // through the two samples of delay.
    EXPECT_EQ (d.process (inputs, 0, outputs, nullptr, 0, 2, 1.0f, 1.0f, 3), 1.0f);
    EXPECT_EQ (std::vector<float> (out0, out0 + 3), (std::vector<float> { 0, 0, 1 }));
    EXPECT_EQ (std::vector<float> (out1, out1 + 3), (std::vector<float> { 0, 0, 0.5f }));

    float next0[] { 4, 5 }, next1[] { 0, 0 };
    float nextOut0[2] {}, nextOut1[2] {};
    float* nextInputs[] { next0, next1 };
    float* nextOutputs[] { nextOut0, nextOut1 };

    // The first block left 2 and 3 in one line and 0.25 and 0.125 in the other. These fill the
    // second block, so its peak is 3 although the new input goes up to 5.
    EXPECT_EQ (d.process (nextInputs, 0, nextOutputs, nullptr, 0, 2, 1.0f, 1.0f, 2), 3.0f);
    EXPECT_EQ (std::vector<float> (nextOut0, nextOut0 + 2), (std::vector<float> { 2, 3 }));
    EXPECT_EQ (std::vector<float> (nextOut1, nextOut1 + 2), (std::vector<float> { 0.25f, 0.125f }));
}

TEST (Delay, AppliesTheGainOnTheWayIntoTheLine)
{
    Delay d;
    d.setDelay (1, nullptr);

    float in[] { 1, 1, 1, 1 }, out[4] {};
    float* inputs[] { in, in };
    float* outputs[] { out, nullptr };

    // The ramp turns the inputs into 0, 0.25, 0.5 and 0.75 before they are stored. One sample
    // late, the outputs get as far as 0.5, and 0.75 stays in the line.
    EXPECT_EQ (d.process (inputs, 0, outputs, nullptr, 0, 2, 0.0f, 1.0f, 4), 0.5f);
    EXPECT_EQ (std::vector<float> (out, out + 4), (std::vector<float> { 0, 0, 0.25f, 0.5f }));

    float next[1] {};
    float* nextOutputs[] { next, nullptr };
    // The held sample comes out as 0.75 although the gain is now 1. A gain applied on the way out
    // would have given 1.
    EXPECT_EQ (d.process (inputs, 0, nextOutputs, nullptr, 0, 2, 1.0f, 1.0f, 1), 0.75f);
    EXPECT_EQ (next[0], 0.75f);
}

TEST (Delay, SecondOutputsReceiveTheSameAndNullChannelsAreSkipped)
{
    // Both the undelayed and the delayed case have to treat null channels and second outputs
    // alike.
    for (int length : { 0, 2 })
    {
        SCOPED_TRACE (length);
        Delay d;
        d.setDelay (length, nullptr);

        float in0[] { 1, 2, 3, 4 };
        // The second channel has no input, so silence is added to its output: the sevens must
        // survive, neither overwritten nor cleared.
        float out0[4] {}, second0[4] {}, second1[] { 7, 7, 7, 7 };
        float* inputs[] { in0, nullptr };
        float* outputs[] { out0, nullptr };
        float* outputs2[] { second0, second1 };

        d.process (inputs, 0, outputs, outputs2, 0, 2, 1.0f, 1.0f, 4);

        const auto expected = length == 0 ? std::vector<float> { 1, 2, 3, 4 } : std::vector<float> { 0, 0, 1, 2 };
        EXPECT_EQ (std::vector<float> (out0, out0 + 4), expected);
        EXPECT_EQ (std::vector<float> (second0, second0 + 4), expected);
        EXPECT_EQ (std::vector<float> (second1, second1 + 4), (std::vector<float> { 7, 7, 7, 7 }));

        // No first outputs at all.
        float more0[4] {};
        float* moreOutputs2[] { more0, nullptr };
        // Continues with the same line. With a delay of 2 it still holds 3 and 4, which come out
        // ahead of the new 1 and 2; without a delay the input is simply repeated.
        d.process (inputs, 0, nullptr, moreOutputs2, 0, 2, 1.0f, 1.0f, 4);
        const auto expectedMore = length == 0 ? std::vector<float> { 1, 2, 3, 4 } : std::vector<float> { 3, 4, 1, 2 };
        EXPECT_EQ (std::vector<float> (more0, more0 + 4), expectedMore);
    }
}

TEST (Delay, ANullInputChannelFeedsSilenceIntoItsLine)
{
    Delay d;
    d.setDelay (1, nullptr);

    float in1[] { 5 }, out0[3] {}, out1[3] {};
    float* outputs[] { out0, out1 };

    // One sample goes in, so the second channel's line holds the 5 when the next block starts.
    float* first[] { nullptr, in1 };
    d.process (first, 0, outputs, nullptr, 0, 2, 1.0f, 1.0f, 1);

    float* second[] { nullptr, nullptr };
    // Starts one sample further on, so that each output array collects the two blocks as one run
    // of three samples.
    float* secondOutputs[] { out0 + 1, out1 + 1 };
    // The 5 comes out first. The zero after it shows that the null input was stored as silence:
    // had the line been left alone, the 5 could have been played again.
    EXPECT_EQ (d.process (second, 0, secondOutputs, nullptr, 0, 2, 1.0f, 1.0f, 2), 5.0f);

    EXPECT_EQ (std::vector<float> (out0, out0 + 3), (std::vector<float> { 0, 0, 0 }));
    EXPECT_EQ (std::vector<float> (out1, out1 + 3), (std::vector<float> { 0, 5, 0 }));
}

TEST (Delay, UsesTheChannelOffsetsOfInputsAndOutputs)
{
    for (int length : { 0, 1 })
    {
        SCOPED_TRACE (length);
        Delay d;
        d.setDelay (length, nullptr);

        // The 100s lie in the channel that the input offset skips, so reading from the wrong
        // channel gives an output that cannot be mistaken.
        float unusedIn[] { 100, 100 }, in0[] { 1, 2 }, in1[] { 3, 4 };
        float unused0[2] {}, unused1[2] {}, out0[2] {}, out1[2] {};
        float* inputs[] { unusedIn, in0, in1 };
        float* outputs[] { unused0, unused1, out0, out1 };

        // Two channels are handled, inputs 1 and 2 going to outputs 2 and 3. The offsets are
        // independent of each other, and the channels before them must stay untouched.
        d.process (inputs, 1, outputs, nullptr, 2, 2, 1.0f, 1.0f, 2);

        EXPECT_EQ (std::vector<float> (unused0, unused0 + 2), (std::vector<float> { 0, 0 }));
        EXPECT_EQ (std::vector<float> (unused1, unused1 + 2), (std::vector<float> { 0, 0 }));
        EXPECT_EQ (std::vector<float> (out0, out0 + 2), length == 0 ? (std::vector<float> { 1, 2 }) : (std::vector<float> { 0, 1 }));
        EXPECT_EQ (std::vector<float> (out1, out1 + 2), length == 0 ? (std::vector<float> { 3, 4 }) : (std::vector<float> { 0, 3 }));
    }
}

TEST (Delay, SetSizeChangesTheChannelCountAndResizingStartsFromSilence)
{
    juce::CriticalSection lock;
    Delay d;
    // The channel count comes first, then the delay in samples.
    d.setSize (3, 2, &lock);
    EXPECT_EQ (d.getNumChannels(), 3);
    EXPECT_EQ (d.getDelaySamples(), 2);

    float in[] { 1, 2, 3, 4 };
    float out0[4] {}, out1[4] {}, out2[4] {};
    float* inputs[] { in, in, in };
    float* outputs[] { out0, out1, out2 };

    // Gives two samples of silence and leaves 1 and 2 in each line, for the repeated setSize to
    // keep.
    d.process (inputs, 0, outputs, nullptr, 0, 3, 1.0f, 1.0f, 2);

    // The same size again keeps the lines and their contents.
    d.setSize (3, 2, &lock);
    // Points past the first block, so the two blocks can be checked as one run. New lines after
    // the second setSize would give four zeros instead of 0, 0, 1, 2.
    float* later[] { out0 + 2, out1 + 2, out2 + 2 };
    float* laterInputs[] { in + 2, in + 2, in + 2 };
    d.process (laterInputs, 0, later, nullptr, 0, 3, 1.0f, 1.0f, 2);
    EXPECT_EQ (std::vector<float> (out2, out2 + 4), (std::vector<float> { 0, 0, 1, 2 }));

    // setDelay keeps the channel count; new lines start silent.
    d.setDelay (1, &lock);
    EXPECT_EQ (d.getNumChannels(), 3);
    EXPECT_EQ (d.getDelaySamples(), 1);

    float fresh0[2] {}, fresh1[2] {}, fresh2[2] {};
    float* freshOutputs[] { fresh0, fresh1, fresh2 };
    d.process (inputs, 0, freshOutputs, nullptr, 0, 3, 1.0f, 1.0f, 2);
    // The lines held 3 and 4 before the length changed. Neither may come out: the run starts with
    // one zero and then the new 1.
    EXPECT_EQ (std::vector<float> (fresh2, fresh2 + 2), (std::vector<float> { 0, 1 }));
}

TEST (Delay, ProcessesNoMoreChannelsThanTheLineHas)
{
    Delay d;
    d.setDelay (1, nullptr);

    float in[] { 1, 2 }, out0[2] {}, out1[2] {}, out2[2] {};
    float* inputs[] { in, in, in };
    float* outputs[] { out0, out1, out2 };

    d.process (inputs, 0, outputs, nullptr, 0, 3, 1.0f, 1.0f, 2); // asks for one channel too many

    EXPECT_EQ (std::vector<float> (out1, out1 + 2), (std::vector<float> { 0, 1 }));
    // A new delay has two channels, so the third output keeps its zeros even though a third input
    // was given.
    EXPECT_EQ (std::vector<float> (out2, out2 + 2), (std::vector<float> { 0, 0 }));
}

TEST (Delay, AudioBufferFormMixesIntoTheDestinationChannels)
{
    Delay d;
    juce::AudioSampleBuffer source (2, 4), destination (3, 4);
    destination.clear();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            source.setSample (c, i, (float) (c + 1));

    // Source channels 0 and 1 go to destination channels 1 and 2. The second source channel holds
    // 2, and the ramp ends at 0.75, which makes the peak 1.5.
    EXPECT_EQ (d.process (source, 0, destination, 1, 2, 0.0f, 1.0f), 1.5f);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (destination.getSample (0, i), 0.0f);
        EXPECT_EQ (destination.getSample (1, i), 0.25f * (float) i);
        EXPECT_EQ (destination.getSample (2, i), 0.5f * (float) i);
    }
}

TEST (Delay, ProcessingNeverAllocates)
{
    Delay d;
    d.setDelay (37, nullptr);
    MonoDelay mono (37);

    std::vector<float> in (256, 0.5f), out0 (256), out1 (256);
    float* inputs[] { in.data(), in.data() };
    float* outputs[] { out0.data(), out1.data() };
    float sum = 0.0f;

    // The delays and vectors are made before this point, because making them allocates. From here
    // on only processing is counted.
    AllocationCounter::Scope scope;

    for (int block = 0; block < 1000; ++block)
    {
        // The same buffers serve as first and second outputs, so each block is added to them
        // twice. The returned peaks go into the sum, which is checked at the end.
        sum += d.process (inputs, 0, outputs, outputs, 0, 2, 0.5f, 1.0f, 256);

        for (int i = 0; i < 256; ++i)
            sum += mono.process ((float) i);
    }

    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_GT (sum, 0.0f);
}

//==============================================================================
TEST (VectorHelpers, FindPeakOfAnUnalignedBlockSeesTheLastSample)
{
    AlignedBlock block;
    float* samples = block.at (1); // 4 bytes past a 16-byte boundary

    for (int i = 0; i < 21; ++i)
        samples[i] = (i % 2 == 0 ? 0.5f : -0.5f);

    // Starting at offset 1, three samples come before the first 16-byte boundary, then sixteen in
    // four groups, then two more. Index 20 is the last of those two, so a helper that handles only
    // whole groups misses it.
    samples[20] = -0.9f;
    EXPECT_EQ (x86_sse_find_peak (samples, 21), 0.9f);
    EXPECT_EQ (x86_sse_find_peak (samples, 0), 0.0f);
}

TEST (VectorHelpers, CheckIfOverThresholdIsStrictAndIgnoresTheSign)
{
    AlignedBlock block;
    float* samples = block.at (1);

    for (int i = 0; i < 21; ++i)
        samples[i] = (i % 2 == 0 ? 0.5f : -0.5f);

    // The magnitudes equal the threshold exactly, so a comparison with >= would fail here.
    EXPECT_FALSE (x86_sse_check_if_over_threshold (samples, 21, 0.5f));
    EXPECT_FALSE (dumb_check_if_over_threshold (samples, 21, 0.5f));

    // Index 13 lies among the aligned groups of four, and its negative value is over the threshold
    // only by its magnitude.
    samples[13] = -0.6f;
    EXPECT_TRUE (x86_sse_check_if_over_threshold (samples, 21, 0.5f));
    EXPECT_TRUE (dumb_check_if_over_threshold (samples, 21, 0.5f));
    // The block still holds the -0.6, but an empty range has no sample that could be over.
    EXPECT_FALSE (x86_sse_check_if_over_threshold (samples, 0, 0.5f));
}

TEST (VectorHelpers, MulAddupWithUnityGainEqualsAddup)
{
    // A fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 rng (7);
    AlignedBlock source, viaAddup, viaMul;

    for (auto& s : source.data)
        s = randomSample (rng);

    // Both destinations start out identical over the whole block, so the comparison at the end
    // also covers the floats outside the 70 that are processed.
    for (int i = 0; i < AlignedBlock::size; ++i)
        viaAddup.data[i] = viaMul.data[i] = randomSample (rng);

    // Source and destination begin at different offsets from a 16-byte boundary, so they are not
    // both aligned at any sample.
    x86_sse_addup (source.at (1), viaAddup.at (2), 70);
    x86_sse_mul_addup (source.at (1), viaMul.at (2), 1.0f, 70);

    for (int i = 0; i < AlignedBlock::size; ++i)
        ASSERT_TRUE (sameBits (viaAddup.data[i], viaMul.data[i])) << i;
}

TEST (VectorHelpers, AddupAndMulAddupEqualTheScalarLoopForEveryAlignmentAndLength)
{
    std::mt19937 rng (1);
    AlignedBlock source, destination, expected;

    for (int sourceOffset = 0; sourceOffset < 4; ++sourceOffset)
    {
        for (int destinationOffset = 0; destinationOffset < 4; ++destinationOffset)
        {
            for (unsigned n = 0; n <= maxLength; ++n)
            {
                for (float gain : { 1.0f, 0.5f, -1.3f, 0.0f })
                {
                    for (int kind = 0; kind < 3; ++kind) // addup, mul_addup, dumb_addup
                    {
                        // Only mul_addup takes a gain. The other two would repeat the same work,
                        // so they run at a gain of 1 alone.
                        if (kind != 1 && gain != 1.0f)
                            continue;

                        // Both blocks are refilled for each case, since the helper call before has
                        // changed the destination and other offsets have left samples behind.
                        source.fill (guard);
                        destination.fill (guard);

                        for (unsigned i = 0; i < n; ++i)
                        {
                            source.at (sourceOffset)[i] = randomSample (rng);
                            destination.at (destinationOffset)[i] = randomSample (rng);
                        }

                        // Copies the guard values along with the samples, so that the final
                        // comparison over the whole block finds a write outside the range.
                        expected = destination;
                        referenceMulAddup (source.at (sourceOffset), expected.at (destinationOffset), gain, n);

                        if (gain == 1.0f)
                        {
                            // Checks the two references against each other: multiplying by 1 is
                            // exact, so the gain loop can stand in for the plain sum when addup
                            // and dumb_addup are judged.
                            AlignedBlock plain = destination;
                            referenceAddup (source.at (sourceOffset), plain.at (destinationOffset), n);

                            for (int i = 0; i < AlignedBlock::size; ++i)
                                ASSERT_TRUE (sameBits (plain.data[i], expected.data[i]));
                        }

                        if (kind == 0)
                            x86_sse_addup (source.at (sourceOffset), destination.at (destinationOffset), n);
                        else if (kind == 1)
                            x86_sse_mul_addup (source.at (sourceOffset), destination.at (destinationOffset), gain, n);
                        else
                            dumb_addup (source.at (sourceOffset), destination.at (destinationOffset), (int) n);

                        // Also checks that nothing outside the range was written.
                        for (int i = 0; i < AlignedBlock::size; ++i)
                            ASSERT_TRUE (sameBits (destination.data[i], expected.data[i]))
                                << "kind " << kind << " gain " << gain << " source offset " << sourceOffset
                                << " destination offset " << destinationOffset << " length " << n << " at " << i;
                    }
                }
            }
        }
    }
}

TEST (VectorHelpers, FindPeakEqualsTheScalarLoopWhereverThePeakOrANaNLies)
{
    std::mt19937 rng (2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AlignedBlock block;

    for (int offset = 0; offset < 4; ++offset)
    {
        for (unsigned n = 0; n <= maxLength; ++n)
        {
            block.fill (100.0f); // larger than any sample: reading outside the range shows
            float* samples = block.at (offset);

            // Scaling by 0.01 keeps the magnitudes at or below 0.64, so a 2 or an infinity put in
            // later is certain to be the peak.
            for (unsigned i = 0; i < n; ++i)
                samples[i] = randomSample (rng) * 0.01f;

            ASSERT_EQ (x86_sse_find_peak (samples, n), referencePeak (samples, n)) << offset << ", " << n;

            for (unsigned p = 0; p < n; ++p)
            {
                const float original = samples[p];

                // The values of 2 and infinity must win at any position. The negative zero and the
                // NaNs must not, and must not hide the peak of the samples around them either.
                for (float special : { 2.0f, -2.0f, -0.0f, nan, -nan, std::numeric_limits<float>::infinity() })
                {
                    samples[p] = special;
                    const float expected = referencePeak (samples, n);
                    ASSERT_FALSE (std::isnan (expected));
                    ASSERT_EQ (x86_sse_find_peak (samples, n), expected)
                        << "offset " << offset << " length " << n << " position " << p << " value " << special;
                }

                // Puts the sample back, so that only one position is special at a time.
                samples[p] = original;
            }

            // Nothing but NaNs: no peak at all.
            for (unsigned i = 0; i < n; ++i)
                samples[i] = nan;

            ASSERT_EQ (x86_sse_find_peak (samples, n), 0.0f) << offset << ", " << n;
        }
    }
}

TEST (VectorHelpers, CheckIfOverThresholdEqualsTheScalarLoopWhereverTheSampleLies)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    AlignedBlock block;

    for (int offset = 0; offset < 4; ++offset)
    {
        for (unsigned n = 0; n <= maxLength; ++n)
        {
            block.fill (100.0f); // over the threshold: reading outside the range shows
            float* samples = block.at (offset);

            for (unsigned i = 0; i < n; ++i)
                samples[i] = (i % 2 == 0 ? 0.5f : -0.5f);

            // With all magnitudes at the threshold nothing is over it, so a true result would come
            // from a loose comparison or from the 100s outside the range.
            ASSERT_FALSE (x86_sse_check_if_over_threshold (samples, n, 0.5f)) << offset << ", " << n;

            for (unsigned p = 0; p < n; ++p)
            {
                // The 0.6s and the infinity must be found at each position. The NaN and the -0.5
                // must not be, so both answers are tried everywhere.
                for (float special : { -0.6f, 0.6f, nan, std::numeric_limits<float>::infinity(), -0.5f })
                {
                    const float original = samples[p];
                    samples[p] = special;
                    const bool expected = referenceOverThreshold (samples, n, 0.5f);

                    ASSERT_EQ (x86_sse_check_if_over_threshold (samples, n, 0.5f), expected)
                        << "offset " << offset << " length " << n << " position " << p << " value " << special;
                    ASSERT_EQ (dumb_check_if_over_threshold (samples, n, 0.5f), expected);
                    // Restores the alternating pattern; otherwise a 0.6 left behind would make the
                    // later cases true whatever the sample under test is.
                    samples[p] = original;
                }
            }
        }
    }
}
