// The play head: its defaults, what hosted plugins read from it, stepping it block
// by block, and following the transport of a host that drives the engine.

#include "audio/base/AudioPlayHeadEx.h"

#include <gtest/gtest.h>

namespace
{

using PositionInfo = juce::AudioPlayHead::PositionInfo;

/** A host transport whose position the test sets before every block. */
class FakeHost : public juce::AudioPlayHead
{
public:
    // Starts in the state most sync tests need: already playing at position 0, in 4/4. A play head
    // starts out not playing, so its first fill from this host sees playback begin.
    FakeHost()
    {
        // The block constants below depend on this tempo. At 120 BPM two quarter notes pass per
        // second, so 441 samples at 44100 Hz take 0.01 s and cover 0.02 quarter notes.
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        info.setPpqPosition (0.0);
    }

    // Hands out whatever the test last wrote, and the optional holds a value on each call, so
    // these tests never exercise a host that reports no position.
    juce::Optional<PositionInfo> getPosition() const override   { return info; }

    // Overwrites the quarter-note position alone. Tempo, playing state and loop settings keep
    // their values from block to block until a test changes them.
    void setPosition (double ppq)       { info.setPpqPosition (ppq); }

    // Turns looping on together with the loop points. A test that wants loop points without
    // looping writes them to info directly.
    void setLoop (double start, double end)
    {
        info.setIsLooping (true);
        info.setLoopPoints (LoopPoints { start, end });
    }

    PositionInfo info;
};

// Reads the play head through the framework's older query. The return value carries the filled
// struct, so the call's own success flag goes out through result.
juce::AudioPlayHead::CurrentPositionInfo currentPositionOf (AudioPlayHeadEx& playHead, bool& result)
{
    juce::AudioPlayHead::CurrentPositionInfo info;
    info.bpm = -1.0; // to see that it is filled

    // The older query is marked deprecated in JUCE. The warning is silenced around this one call
    // so that it stays active for the rest of the file.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    result = playHead.getCurrentPosition (info);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    return info;
}

// At 120 BPM and 44100 Hz, a block of 441 samples lasts 0.02 quarter notes and one of
// 11025 samples half a quarter note.
constexpr double rate = 44100.0;
constexpr int smallBlock = 441;
// Equal to 12000 ticks of 1/600000 quarter note. Being a whole number of ticks, it adds up over
// many blocks without a rounding remainder.
constexpr double smallBlockQuarterNotes = 0.02;
// Half a quarter note is exact both in binary and in ticks (300000), which lets the loop test
// compare positions with EXPECT_EQ instead of a tolerance.
constexpr int halfNoteBlock = 11025;

} // namespace

//==============================================================================
TEST (PlayHeadTest, StartsAtTheDefaults)
{
    AudioPlayHeadEx playHead (true);

    EXPECT_EQ (playHead.tempo.load(), 125.0);
    EXPECT_EQ (playHead.timeSignatureNumerator, 4);
    EXPECT_EQ (playHead.timeSignatureDenominator, 4);
    EXPECT_FALSE (playHead.playing);
    EXPECT_FALSE (playHead.recording);
    EXPECT_FALSE (playHead.looping);
    EXPECT_FALSE (playHead.jump);
    EXPECT_EQ (playHead.blockStart, Timestamp());
    EXPECT_EQ (playHead.blockLength, Timestamp());
    EXPECT_EQ (playHead.loopStart, Timestamp());
    EXPECT_EQ (playHead.loopEnd, Timestamp());
    EXPECT_EQ (playHead.timeInSamples, 0);
    EXPECT_EQ (playHead.timeInSeconds, 0.0);
    EXPECT_EQ (playHead.blockSize, 0);
    EXPECT_EQ (playHead.sampleRate, 0.0);
    EXPECT_EQ (playHead.outputLatency, 0);
    EXPECT_EQ (playHead.loopOffset, 0.0);
    EXPECT_EQ (playHead.lastHostPosition, 0.0);
    EXPECT_FALSE (playHead.wrapped);

    // The position must be available before any host has been read and before any block has run,
    // since a plugin may ask for it that early.
    const auto position = playHead.getPosition();
    ASSERT_TRUE (position.hasValue());
    ASSERT_TRUE (position->getBpm().hasValue());
    EXPECT_EQ (*position->getBpm(), 125.0);
    ASSERT_TRUE (position->getTimeSignature().hasValue());
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
    // The fallback of -1 differs from the expected 0, so a field the play head left empty fails
    // the comparison instead of passing as zero.
    EXPECT_EQ (position->getPpqPosition().orFallback (-1.0), 0.0);
    EXPECT_EQ (position->getTimeInSamples().orFallback ((int64_t) -1), 0);
    EXPECT_EQ (position->getTimeInSeconds().orFallback (-1.0), 0.0);
    ASSERT_TRUE (position->getLoopPoints().hasValue());
    EXPECT_EQ (position->getLoopPoints()->ppqStart, 0.0);
    EXPECT_EQ (position->getLoopPoints()->ppqEnd, 0.0);
    EXPECT_FALSE (position->getIsPlaying());
    EXPECT_FALSE (position->getIsRecording());
    EXPECT_FALSE (position->getIsLooping());

    // Starts as false so that the check for true below can pass only if the call itself reported
    // success.
    bool result = false;
    const auto info = currentPositionOf (playHead, result);
    EXPECT_TRUE (result);
    EXPECT_EQ (info.bpm, 125.0);
    EXPECT_EQ (info.ppqPosition, 0.0);
    EXPECT_FALSE (info.isPlaying);
}

// init resets the tempo, numerator, flags, sample time, sample rate, latency and loop offset, but
// blockStart and loopEnd survive it. A caller that needs those at zero has to set them itself.
TEST (PlayHeadTest, InitRestoresTheDefaultsButLeavesThePositions)
{
    AudioPlayHeadEx playHead (true);
    // Each field gets a value other than its default, so a field that init skipped would show up
    // in the checks below.
    playHead.tempo = 90.0;
    playHead.timeSignatureNumerator = 7;
    playHead.playing = playHead.recording = playHead.looping = playHead.jump = playHead.wrapped = true;
    playHead.timeInSamples = 1234;
    playHead.sampleRate = 48000.0;
    playHead.outputLatency = 256;
    playHead.loopOffset = 4.0;
    playHead.blockStart = Timestamp (3.0);
    playHead.loopEnd = Timestamp (8.0);

    playHead.init();

    EXPECT_EQ (playHead.tempo.load(), 125.0);
    EXPECT_EQ (playHead.timeSignatureNumerator, 4);
    EXPECT_FALSE (playHead.playing || playHead.recording || playHead.looping || playHead.jump || playHead.wrapped);
    EXPECT_EQ (playHead.timeInSamples, 0);
    EXPECT_EQ (playHead.sampleRate, 0.0);
    EXPECT_EQ (playHead.outputLatency, 0);
    EXPECT_EQ (playHead.loopOffset, 0.0);
    EXPECT_EQ (playHead.blockStart, Timestamp (3.0));
    EXPECT_EQ (playHead.loopEnd, Timestamp (8.0));
}

// Writes the public fields directly, as an engine would, and reads them back through both the
// current and the older query. Each value differs from its default, so a field that is not passed
// on fails.
TEST (PlayHeadTest, ReportsTheWrittenTransportToPlugins)
{
    AudioPlayHeadEx playHead (true);
    playHead.tempo = 98.5;
    playHead.timeSignatureNumerator = 6;
    playHead.timeSignatureDenominator = 8;
    playHead.timeInSamples = 88200;
    // The sample rate stays at 0 here, so the 2.0 seconds cannot have been worked out from the
    // 88200 samples. The two times are stored and reported separately.
    playHead.timeInSeconds = 2.0;
    playHead.blockStart = Timestamp (1.5);
    playHead.loopStart = Timestamp (4.0);
    playHead.loopEnd = Timestamp (12.25);
    playHead.looping = true;
    playHead.playing = true;
    playHead.recording = true;

    const auto position = playHead.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_EQ (*position->getBpm(), 98.5);
    EXPECT_EQ (position->getTimeSignature()->numerator, 6);
    EXPECT_EQ (position->getTimeSignature()->denominator, 8);
    EXPECT_EQ (*position->getTimeInSamples(), 88200);
    EXPECT_EQ (*position->getTimeInSeconds(), 2.0);
    // The position a plugin sees is the start of the current block, taken from blockStart.
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 1.5);
    EXPECT_DOUBLE_EQ (position->getLoopPoints()->ppqStart, 4.0);
    EXPECT_DOUBLE_EQ (position->getLoopPoints()->ppqEnd, 12.25);
    EXPECT_TRUE (position->getIsLooping());
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_TRUE (position->getIsRecording());
    // Nothing above sets the edit origin, the last bar start or the frame rate. They are still
    // reported as 0, 0 and 24 frames per second, so plugins find a value in each.
    EXPECT_EQ (*position->getEditOriginTime(), 0.0);
    EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), 0.0);
    ASSERT_TRUE (position->getFrameRate().hasValue());
    EXPECT_EQ (position->getFrameRate()->getType(), juce::AudioPlayHead::fps24);

    // The framework's older query, which plugins still use, answers the same through it.
    bool result = false;
    const auto info = currentPositionOf (playHead, result);
    EXPECT_TRUE (result);
    EXPECT_EQ (info.bpm, 98.5);
    EXPECT_EQ (info.timeSigNumerator, 6);
    EXPECT_EQ (info.timeSigDenominator, 8);
    EXPECT_EQ (info.timeInSamples, 88200);
    EXPECT_EQ (info.timeInSeconds, 2.0);
    EXPECT_DOUBLE_EQ (info.ppqPosition, 1.5);
    EXPECT_DOUBLE_EQ (info.ppqLoopStart, 4.0);
    EXPECT_DOUBLE_EQ (info.ppqLoopEnd, 12.25);
    EXPECT_TRUE (info.isLooping);
    EXPECT_TRUE (info.isPlaying);
    EXPECT_TRUE (info.isRecording);
    EXPECT_EQ (info.editOriginTime, 0.0);
    EXPECT_EQ (info.ppqPositionOfLastBarStart, 0.0);
    EXPECT_EQ (info.frameRate.getType(), juce::AudioPlayHead::fps24);
    EXPECT_EQ (info.frameRate.getBaseRate(), 24);
}

// advance adds blockLength to blockStart and blockSize to timeInSamples: 2.0 + 0.5 gives 2.5, and
// 100 + 512 gives 612. Both lengths must therefore be set before it is called.
TEST (PlayHeadTest, AdvanceMovesOnByOneBlock)
{
    AudioPlayHeadEx playHead (true);
    playHead.blockStart = Timestamp (2.0);
    playHead.blockLength = Timestamp (0.5);
    playHead.blockSize = 512;
    playHead.timeInSamples = 100;

    playHead.advance();
    EXPECT_EQ (playHead.blockStart, Timestamp (2.5));
    EXPECT_EQ (playHead.timeInSamples, 612);

    // A second call without a new fill moves on by the same amounts again, so the caller must
    // advance once per block.
    playHead.advance();
    EXPECT_EQ (playHead.blockStart, Timestamp (3.0));
    EXPECT_EQ (playHead.timeInSamples, 1124);
    EXPECT_EQ (playHead.blockLength, Timestamp (0.5)) << "the length is not touched";
}

TEST (PlayHeadTest, AccuratePositionIsThePositionItself)
{
    AudioPlayHeadEx playHead (true);
    // At 140 BPM and 44100 Hz, 1024 samples are about 0.054 quarter notes. Subtracting the latency
    // would move the result by that much, and the exact comparison would catch it.
    playHead.outputLatency = 1024; // even with a latency to subtract
    playHead.sampleRate = rate;
    playHead.tempo = 140.0;

    for (double q : { 0.0, 1.25, -3.5, 1000.0 })
    {
        EXPECT_EQ (playHead.getAccuratePosition (Timestamp (q), false), Timestamp (q)) << q;
        EXPECT_EQ (playHead.getAccuratePosition (Timestamp (q), true), Timestamp (q)) << q;
    }
}

//==============================================================================
TEST (PlayHeadHostSyncTest, TakesTheHostTransportButNotItsSampleTime)
{
    AudioPlayHeadEx playHead (true);
    FakeHost host;
    host.info.setBpm (100.0);
    host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    host.info.setIsRecording (true);
    host.info.setTimeInSeconds (12.5);
    // Deliberately far from anything the play head could count to itself, so that taking over the
    // host's sample time would be noticed at the end of the test.
    host.info.setTimeInSamples (999999);
    host.info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 2.0, 6.0 });
    host.setPosition (7.25);

    playHead.fillFromJUCEAudioPlayHead (&host, 480, 48000.0);

    EXPECT_TRUE (playHead.playing);
    EXPECT_TRUE (playHead.recording);
    EXPECT_TRUE (playHead.jump) << "starting to play is a jump";
    EXPECT_EQ (playHead.tempo.load(), 100.0);
    EXPECT_EQ (playHead.timeSignatureNumerator, 3);
    EXPECT_EQ (playHead.timeSignatureDenominator, 4);
    EXPECT_EQ (playHead.timeInSeconds, 12.5);
    EXPECT_EQ (playHead.loopStart, Timestamp (2.0));
    EXPECT_EQ (playHead.loopEnd, Timestamp (6.0));
    EXPECT_EQ (playHead.blockSize, 480);
    EXPECT_EQ (playHead.sampleRate, 48000.0);
    // A jump takes the host position as the new block start, exactly and without a tolerance.
    EXPECT_EQ (playHead.blockStart, Timestamp (7.25));
    // 480 samples at 48 kHz and 100 BPM: 0.01 s = 1/60 quarter note.
    EXPECT_EQ (playHead.blockLength, Timestamp (100.0 / 60.0 * 480 / 48000.0));
    // Derived from the block length after it became ticks, not from the tempo again, so that
    // multiplying it by the 480 samples gives the block length back.
    EXPECT_DOUBLE_EQ (playHead.quarterNotesPerSample, playHead.blockLength.toDouble() / 480);
    EXPECT_EQ (playHead.lastHostPosition, 7.25);
    EXPECT_EQ (playHead.timeInSamples, 0) << "only advance moves the sample time";
}

// The call order for each block is fill, then render, then advance. The next fill compares the
// host position with the start that advance left behind, so skipping advance would make a steady
// host look displaced.
TEST (PlayHeadHostSyncTest, AHostPlayingOnSteadilyNeverJumps)
{
    AudioPlayHeadEx playHead (true);
    FakeHost host;

    host.setPosition (0.0);
    playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);
    // The first fill is a jump even at position 0, where the host and the play head already agree,
    // because the playing state changes from off to on.
    ASSERT_TRUE (playHead.jump);
    playHead.advance();

    for (int block = 1; block <= 50; ++block)
    {
        host.setPosition (block * smallBlockQuarterNotes);
        playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);

        ASSERT_FALSE (playHead.jump) << "block " << block;
        // The tolerance is smaller than one tick (about 1.67e-6 quarter notes), so a start that
        // drifted by a single tick in 50 blocks would fail.
        EXPECT_NEAR (playHead.blockStart.toDouble(), block * smallBlockQuarterNotes, 1.0e-6) << "block " << block;
        EXPECT_NEAR (playHead.blockLength.toDouble(), smallBlockQuarterNotes, 1.0e-6) << "block " << block;
        EXPECT_NEAR (playHead.quarterNotesPerSample, smallBlockQuarterNotes / smallBlock, 1.0e-12);
        EXPECT_EQ (playHead.loopOffset, 0.0);
        playHead.advance();
    }

    // One block before the loop and 50 inside it, each adding 441 samples in advance, give 22491.
    EXPECT_EQ (playHead.timeInSamples, 51 * smallBlock);
}

// Checks both sides of the tolerance: 0.005 quarter notes off is absorbed by the block length,
// 0.02 off is a jump.
TEST (PlayHeadHostSyncTest, AHostPositionOffTheExpectedStartJumpsThere)
{
    AudioPlayHeadEx playHead (true);
    FakeHost host;

    // Five steady blocks bring the play head to 0.1, the start it expects for the next one.
    for (int block = 0; block < 5; ++block)
    {
        host.setPosition (block * smallBlockQuarterNotes);
        playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);
        playHead.advance();
    }

    const double expected = 5 * smallBlockQuarterNotes;
    ASSERT_NEAR (playHead.blockStart.toDouble(), expected, 1.0e-6);

    // Within 0.01 quarter notes the engine keeps its own start, and the block stretches
    // to end where the host's block ends.
    host.setPosition (expected + 0.005);
    playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);
    EXPECT_FALSE (playHead.jump);
    EXPECT_NEAR (playHead.blockStart.toDouble(), expected, 1.0e-6);
    // The host's block runs from 0.105 to 0.125 while the engine still starts at 0.1, so the block
    // is 0.025 long. Advancing by it ends at 0.125, level with the host again, and the error does
    // not build up.
    EXPECT_NEAR (playHead.blockLength.toDouble(), smallBlockQuarterNotes + 0.005, 1.0e-6);
    playHead.advance();

    // 0.02 quarter notes away from where the block was expected: a jump to the host.
    const double relocated = expected + 0.025 + smallBlockQuarterNotes;
    host.setPosition (relocated);
    playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);
    EXPECT_TRUE (playHead.jump);
    EXPECT_EQ (playHead.blockStart, Timestamp (relocated));
    EXPECT_NEAR (playHead.blockLength.toDouble(), smallBlockQuarterNotes, 1.0e-6);
    playHead.advance();

    // And it goes on steadily from there.
    host.setPosition (relocated + smallBlockQuarterNotes);
    playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);
    EXPECT_FALSE (playHead.jump);
}

// While the host repeats its loop, the engine position keeps rising. loopOffset holds the
// difference and grows by the loop length, here one quarter note, each time the host goes back to
// the loop start.
TEST (PlayHeadHostSyncTest, ALoopingHostWrappingBackLeavesTheEnginePositionRunningOn)
{
    AudioPlayHeadEx playHead (true);
    FakeHost host;
    host.setLoop (1.0, 2.0);

    // Half-note blocks over a one-quarter-note loop: the host alternates 1.0, 1.5, 1.0, 1.5...
    host.setPosition (1.0);
    playHead.fillFromJUCEAudioPlayHead (&host, halfNoteBlock, rate);
    ASSERT_TRUE (playHead.jump);
    playHead.advance();

    for (int block = 1; block <= 8; ++block)
    {
        // Block 1 has the host at 1.5 and the engine at 1.5. In block 2 the host is back at 1.0
        // while the engine reaches 2.0 with an offset of 1, and in block 8 the engine is at 5.0
        // with an offset of 4.
        const double hostPosition = block % 2 == 0 ? 1.0 : 1.5;
        host.setPosition (hostPosition);
        playHead.fillFromJUCEAudioPlayHead (&host, halfNoteBlock, rate);

        EXPECT_FALSE (playHead.jump) << "block " << block;
        EXPECT_EQ (playHead.blockStart, Timestamp (1.0 + 0.5 * block)) << "block " << block;
        EXPECT_EQ (playHead.blockLength, Timestamp (0.5)) << "block " << block;
        EXPECT_EQ (playHead.loopOffset, (double) (block / 2)) << "one loop length per wrap, block " << block;
        // The block starting at 1.5 ends at 2.0, exactly on the loop end, and that already counts
        // as reaching it. The flag set here belongs to the block before the host goes back.
        EXPECT_EQ (playHead.wrapped, hostPosition == 1.5) << "a block that reaches the loop end, block " << block;
        playHead.advance();
    }

    // Going back without a wrap (the host was relocated) is a jump that drops the offset.
    host.setPosition (1.5);
    playHead.fillFromJUCEAudioPlayHead (&host, halfNoteBlock, rate);
    ASSERT_FALSE (playHead.jump);
    ASSERT_TRUE (playHead.wrapped);
    playHead.advance();

    // With looping off, the flag left by the previous block must not turn the step back from 1.5
    // to 1.25 into a wrap. The engine gives up its running position near 6.0 and takes 1.25 from
    // the host.
    host.info.setIsLooping (false);
    host.setPosition (1.25);
    playHead.fillFromJUCEAudioPlayHead (&host, halfNoteBlock, rate);
    EXPECT_TRUE (playHead.jump) << "a host that is not looping cannot have wrapped";
    EXPECT_EQ (playHead.loopOffset, 0.0);
    EXPECT_EQ (playHead.blockStart, Timestamp (1.25));
}

TEST (PlayHeadHostSyncTest, AStoppedHostHoldsThePositionAndStartingAgainJumps)
{
    AudioPlayHeadEx playHead (true);
    FakeHost host;

    host.setPosition (4.0);
    playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);
    // Brings the expected start to 4.02, which is also where the host stops.
    playHead.advance();

    host.info.setIsPlaying (false);
    host.setPosition (4.02);

    for (int block = 0; block < 3; ++block)
    {
        // No advance follows the fill while the host is stopped. The fill alone must leave the
        // start where it is, however often it is repeated, and stopping does not count as a jump.
        playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);
        EXPECT_FALSE (playHead.playing);
        EXPECT_FALSE (playHead.jump);
        EXPECT_NEAR (playHead.blockStart.toDouble(), 4.02, 1.0e-6) << "no advance, no movement";
        EXPECT_EQ (playHead.blockLength, Timestamp (smallBlockQuarterNotes)) << "the tempo's length";
    }

    // Starting is a jump because the playing state changes, and the new start comes from the host
    // rather than from the 4.02 held during the stop.
    host.info.setIsPlaying (true);
    host.setPosition (16.0);
    playHead.fillFromJUCEAudioPlayHead (&host, smallBlock, rate);
    EXPECT_TRUE (playHead.playing);
    EXPECT_TRUE (playHead.jump);
    EXPECT_EQ (playHead.blockStart, Timestamp (16.0));
}
