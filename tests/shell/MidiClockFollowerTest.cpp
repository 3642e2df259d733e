/*
 * Feeds hand-made MIDI clock streams, placed by sample, through a follower in blocks of 512
 * samples and checks the position, tempo and state it gives for the last block. A table of streams
 * drives one parameterised test, while two further tests look at the song position and at the
 * prediction over a delay. No real time is involved: the sample numbers alone set the tempo, so
 * the speed of the machine does not matter.
 */
#include "audio/midi/MidiClockFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    // NaN marks an expected value that a case leaves out. The test has to ask isnan for it, as NaN
    // compares unequal even to itself.
    constexpr double unchecked = std::numeric_limits<double>::quiet_NaN();

    struct TimedMessage
    {
        int64_t sample;
        juce::MidiMessage message;
    };

    using Stream = std::vector<TimedMessage>;

    juce::MidiMessage midiClock()    { return juce::MidiMessage::midiClock(); }
    juce::MidiMessage midiStart()    { return juce::MidiMessage::midiStart(); }
    juce::MidiMessage midiContinue() { return juce::MidiMessage::midiContinue(); }
    juce::MidiMessage midiStop()     { return juce::MidiMessage::midiStop(); }

    /** Clocks at a tempo from a sample on, count of them. */
    void addClocks (Stream& stream, double bpm, int64_t from, int count)
    {
        // At 120 BPM this is 44100 * 60 / (120 * 24) = 918.75 samples, so only every fourth clock
        // falls on a whole sample.
        const double interval = sampleRate * 60.0 / (bpm * MidiClockFollower::clocksPerQuarterNote);
        // Each place is rounded from the exact product, not added up from rounded intervals, so
        // the error stays within half a sample however long the stream is.
        for (int i = 0; i < count; ++i)
            stream.push_back ({ from + (int64_t) std::llround (i * interval), midiClock() });
    }

    int64_t afterClocks (double bpm, int64_t from, int count)
    {
        // The place where the next clock after count clocks would fall, so a second run can follow
        // without a gap: 16 clocks at 60 BPM from sample 10 give 10 + 16 * 1837.5 = 29410.
        return from + (int64_t) std::llround (count * sampleRate * 60.0 / (bpm * 24.0));
    }

    /** Feeds the stream in blocks until total samples passed; gives the last block's result. */
    MidiClockFollower::Info play (MidiClockFollower& follower, const Stream& stream, int64_t totalSamples)
    {
        MidiClockFollower::Info info;
        size_t next = 0;
        juce::MidiBuffer block;

        // Only whole blocks are played, so the last one may reach past totalSamples: 44100 samples
        // take 87 blocks, which is 44544 samples.
        for (int64_t blockStart = 0; blockStart < totalSamples; blockStart += blockSize)
        {
            block.clear();
            // The stream must be sorted by sample. An event out of order would hold back those
            // behind it or get a negative offset in the block.
            while (next < stream.size() && stream[next].sample < blockStart + blockSize)
            {
                block.addEvent (stream[next].message, (int) (stream[next].sample - blockStart));
                ++next;
            }
            info = follower.process (block, blockSize, 0);
        }
        return info;
    }

    struct FollowCase
    {
        const char* name;
        Stream (*makeStream)();
        int64_t totalSamples;
        bool running, present, jumped;
        double position, endPosition, bpm, tolerance;
    };

    class ClockFollowing : public testing::TestWithParam<FollowCase> {};

    Stream steady (double bpm, int seconds)
    {
        Stream s { { 0, midiStart() } };
        // The first clock is at sample 10, so it comes after the Start. 90 BPM over 3 seconds
        // gives 108 clocks, 1225 samples apart, the last at sample 131085.
        addClocks (s, bpm, 10, (int) (bpm * 24 * seconds / 60));
        return s;
    }
}

TEST_P (ClockFollowing, ReportsTheBlockAndTempo)
{
    const auto& c = GetParam();
    MidiClockFollower follower;
    follower.prepareToPlay (sampleRate, blockSize);

    const auto info = play (follower, c.makeStream(), c.totalSamples);

    EXPECT_EQ (info.isRunning, c.running);
    EXPECT_EQ (info.clockPresent, c.present);
    EXPECT_EQ (info.positionJumped, c.jumped);
    // Holds for cases with an unchecked tempo too, where a NaN would otherwise pass unseen.
    EXPECT_TRUE (std::isfinite (info.bpm));
    if (! std::isnan (c.position))    { EXPECT_NEAR (info.position.toDouble(), c.position, c.tolerance); }
    if (! std::isnan (c.endPosition)) { EXPECT_NEAR (info.endPosition.toDouble(), c.endPosition, c.tolerance); }
    if (! std::isnan (c.bpm))         { EXPECT_NEAR (info.bpm, c.bpm, c.bpm * 0.01); }
}

// The two limit cases expect 600 BPM to read as 400 and 20 BPM as 30. In the case without clock
// for a second, the last clock is at sample 86985 and play goes on past 134200, a gap of more than
// 44100 samples.
const FollowCase followCases[] = {
    FollowCase { "StartThenClockJumpsAndRunsAtTheOldTempo",
                 [] { return Stream { { 0, midiStart() }, { 100, midiClock() } }; }, blockSize,
                 true, true, true, 0.0, 120.0 / 60.0 * blockSize / sampleRate, 120.0, 1.0e-5 },
    FollowCase { "SongPositionThenContinueStartsThere",
                 [] { return Stream { { 0, juce::MidiMessage::songPositionPointer (8) },
                                      { 10, midiContinue() }, { 20, midiClock() } }; }, blockSize,
                 true, true, true, 2.0, unchecked, unchecked, 1.0e-5 },
    FollowCase { "SteadyClockAt90",   [] { return steady (90.0, 3); },  3 * 44100, true, true, false, unchecked, unchecked, 90.0, 0 },
    FollowCase { "ClockAt600Limited", [] { return steady (600.0, 2); }, 2 * 44100, true, true, false, unchecked, unchecked, 400.0, 0 },
    FollowCase { "ClockAt20Limited",  [] { return steady (20.0, 4); },  4 * 44100, true, true, false, unchecked, unchecked, 30.0, 0 },
    FollowCase { "ASecondWithoutClockStopsAndKeepsTheTempo",
                 [] { return steady (90.0, 2); }, 2 * 44100 + 46000,
                 false, false, false, unchecked, unchecked, 90.0, 0 },
    FollowCase { "ClocksWithoutStartNeverRun",
                 [] { Stream s; addClocks (s, 120.0, 0, 48); return s; }, 44100,
                 false, true, false, 0.0, 0.0, 120.0, 0 },
    FollowCase { "AClockAfterStopInTheSameBlockIsIgnored",
                 [] { auto s = steady (120.0, 1); s.push_back ({ 44200, midiStop() }); s.push_back ({ 44300, midiClock() }); return s; },
                 44100 + 2 * blockSize, false, true, false, unchecked, unchecked, 120.0, 0 },
    // Sixteen clocks at 60 BPM, then sixteen at 120: the fit only sees the newest
    // sixteen, so the tempo is the new one exactly; a seventeenth point would pull it down.
    FollowCase { "OnlyTheNewestSixteenClocksCount",
                 [] { Stream s { { 0, midiStart() } };
                      addClocks (s, 60.0, 10, 16);
                      // The first clock at 120 BPM comes at sample 29410, one long interval after
                      // the last at 60 BPM, and the sixteenth at 43191. Play ends with the block
                      // that holds it, before another could be due at 44110.
                      addClocks (s, 120.0, afterClocks (60.0, 10, 16), 16);
                      return s; },
                 afterClocks (60.0, 10, 16) + afterClocks (120.0, 0, 15) + 1,
                 true, true, false, unchecked, unchecked, 120.0, 0 },
    // Clocks handed over on one sample leave the fit undefined: the follower keeps what
    // it had instead of passing NaN to the transport.
    FollowCase { "ClocksOnOneSampleKeepTheTempo",
                 [] { return Stream { { 0, midiStart() }, { 10, midiClock() }, { 10, midiClock() }, { 10, midiClock() } }; },
                 4 * blockSize, true, true, false, unchecked, unchecked, 120.0, 0 } };

INSTANTIATE_TEST_SUITE_P (Cases, ClockFollowing, testing::ValuesIn (followCases),
    [] (const testing::TestParamInfo<FollowCase>& info) { return std::string (info.param.name); });

// Song position counts in sixteenth notes, so 8 is 2 quarter notes. The first clock after Continue
// stands for that place and the next one for 1/24 more. Two points define the line exactly, which
// allows the tight tolerance.
TEST (MidiClockFollower, ClockAfterContinueCountsOnFromTheSongPosition)
{
    MidiClockFollower follower;
    follower.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::songPositionPointer (8), 0);
    block.addEvent (midiContinue(), 1);
    block.addEvent (midiClock(), 2);
    follower.process (block, blockSize, 0);

    block.clear();
    block.addEvent (midiClock(), 0);
    follower.process (block, blockSize, 0);

    // The sample counter starts at the first clock (sample 2), so the second clock is at
    // 510 samples and 49 / 24 quarter notes.
    EXPECT_NEAR (follower.getRegressionPoint (blockSize - 2.0), 49.0 / 24.0, 1.0e-9);
}

TEST (MidiClockFollower, PredictsPastTheLatency)
{
    MidiClockFollower early, late;
    early.prepareToPlay (sampleRate, blockSize);
    late.prepareToPlay (sampleRate, blockSize);

    const auto stream = steady (120.0, 1);
    const auto a = play (early, stream, 44100);
    late.setExtraDelay (-0.5);   // half a second later: a quarter note further at 120 BPM
    const auto b = play (late, stream, 44100);

    EXPECT_NEAR (b.endPosition.toDouble() - a.endPosition.toDouble(), 1.0, 1.0e-3);
}
