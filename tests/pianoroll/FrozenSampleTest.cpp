/*
 * Plays captured instrument audio through the frozen-sample player and checks it sample by sample,
 * then checks how such captures are saved, loaded and thinned out. A rig builds a small real
 * graph; a test makes a sample, starts a note, calls process block by block and reads what arrives
 * on the synth's output lines. The graph's latencies must be computed before a note starts, and
 * the player takes delay lines from a shared pool that it hands back once its release has run out.
 * The chunk tests turn samples into bytes and back, or build damaged chunks by hand.
 */
#include "audio/pianoroll/GraphFreezer.h"
#include "misc/Chunk.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace testkit;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int graphBlockSize = 512;

    using ChannelFill = std::function<float (int channel, int index)>;

    /** Sample value = its index + 1, so that silence and sample 0 differ. */
    float ramp (int, int index)     { return (float) (index + 1); }

    /**
        A piano-roll stand-in whose event output drives a stereo instrument, in a real
        top-level graph, with a delay-line pool stocked as the piano-roll module stocks
        its own. Tests freeze samples "of" the instrument and play them into its pins.
    */
    struct FrozenRig
    {
        FrozenRig()
        {
            pianoRoll = top.add (new TestModule ("piano roll", 0, 0, 0, 1));
            synth = top.add (new TestModule ("synth", 0, 1, 1, 0));
            pianoRoll->eventOut()->connectTo (*synth->eventIn(), false);
            synth->audioOut()->connectTo (*top.audioOut, false);
            // The accumulated delays that pianoRollDelay reads depend on the connections, so they
            // are worked out after the last one is made, and again when a test changes the synth's
            // latency.
            top.graph->computeConnectionLatencies();

            for (int i = 0; i < 100; ++i)
                pool.add (new MonoDelay (FrozenGraphSamplePlayer::preallocatedDelayLength));
        }

        void setSynthLatency (int samples)
        {
            synth->latency = samples;
            top.graph->computeConnectionLatencies();
        }

        int pianoRollDelay() const  { return pianoRoll->getAccumulatedDelay(); }

        /** A sample of the synth: numChannels channels of channelLength samples. */
        std::unique_ptr<FrozenGraphSample> makeSample (double lengthSamples, double loopStart, double loopEnd,
                                                       const ChannelFill& fill, int numChannels = 2, int channelLength = -1)
        {
            auto sample = std::make_unique<FrozenGraphSample>();
            sample->lengthSamples = lengthSamples;
            sample->loopStartSample = loopStart;
            sample->loopEndSample = loopEnd;
            sample->sampleRate = sampleRate;
            // Played at this tempo the sample is read one for one; other tempos change the speed
            // by their ratio to it.
            sample->bpm = 120.0;
            // A power of two, so that start positions given in quarter notes come out exact.
            sample->lengthPPQ = 1.0;

            auto* frozen = new FrozenGraphSample::FrozenModule();
            frozen->module = synth;
            frozen->moduleIndex = top.graph->indexOfModule (synth);
            frozen->allocateChannels (numChannels, channelLength >= 0 ? channelLength : (int) std::ceil (lengthSamples));

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < frozen->numSamples; ++i)
                    frozen->channels[c][i] = fill (c, i);

            sample->frozenModules.add (frozen);
            return sample;
        }

        /** Starts a voice whose note lies `delay` samples into the first block. */
        void startNote (FrozenGraphSamplePlayer& p, FrozenGraphSample& sample, int delay = 0)
        {
            p.setFrozenGraphSample (&sample);
            // The play head begins before the sample so that it reaches 0 after delay samples: a
            // delay of 100 in a 4096-sample rendering of 1 quarter note gives -100 / 4096, or
            // -0.0244140625. The zero case is kept apart because an empty sample would otherwise
            // divide by 0.
            const double startPPQ = delay == 0 ? 0.0 : -(double) delay / sample.lengthSamples * sample.lengthPPQ;
            p.setPlayHeadToPPQ (pianoRollDelay(), delay, startPPQ);
        }

        struct Played
        {
            std::vector<float> lines[2];
            int finishedAfter = -1; // samples processed when the player reported finished
        };

        /** Plays blocks as a voice does, releasing at releaseAt (when given), until
            numSamples were played or the player finished. */
        Played play (FrozenGraphSamplePlayer& p, int numSamples, double bpm = 120.0,
                     int blockSize = graphBlockSize, int releaseAt = -1)
        {
            Played result;
            // Turns samples into quarter notes: 512 samples at 44100 Hz last 0.0116 seconds, about
            // 0.0232 quarter notes at 120 BPM.
            const double blockLengthPPQ = blockSize / sampleRate * bpm / 60.0;

            // Whole blocks are played, so the lines can run past numSamples: 442000 samples in
            // blocks of 512 become 864 blocks, 442368 samples. After a finish they end early, so a
            // caller must not read further than what was played.
            for (int done = 0; done < numSamples && result.finishedAfter < 0; done += blockSize)
            {
                bool finished = false;
                // Number of samples of this block that are still held. With a release at 100 and
                // blocks of 64, the first block gives 64 and plays whole; the second gives 36, so
                // 36 samples are held, release is called, and the other 28 follow from offset 36.
                const int w = releaseAt < 0 ? blockSize : juce::jlimit (0, blockSize, releaseAt - done);

                if (p.isReleasing())
                {
                    finished = p.process (pianoRollDelay(), blockLengthPPQ, 0, blockSize, bpm);
                }
                else
                {
                    if (w > 0)
                        finished = p.process (pianoRollDelay(), blockLengthPPQ, 0, w, bpm);

                    if (w < blockSize)
                    {
                        p.release();
                        // This overwrites the held part's answer, since the last stretch of the
                        // block decides whether the voice has ended.
                        finished = p.process (pianoRollDelay(), blockLengthPPQ, w, blockSize - w, bpm);
                    }
                }

                collectInjectedAudio (result, blockSize);

                // Recorded at the end of the block, not at the exact sample, so the expected
                // values are multiples of the block size.
                if (finished)
                    result.finishedAfter = done + blockSize;
            }

            return result;
        }

        /** Takes what the player injected, leaving the injection lines empty. */
        void collectInjectedAudio (Played& result, int blockSize)
        {
            for (int l = 0; l < 2; ++l)
            {
                // The graph is not rendered during play, so nothing else empties these lines; left
                // full, a block in which the player writes nothing would read the previous block's
                // audio again.
                float* injected = synth->audioOut()->getAudioLines2()[l];
                result.lines[l].insert (result.lines[l].end(), injected, injected + blockSize);
                std::fill (injected, injected + blockSize, 0.0f);
            }
        }

        TopLevelGraph top { sampleRate, graphBlockSize };
        TestModule* pianoRoll = nullptr;
        TestModule* synth = nullptr;
        // Declared before the player, which holds a pointer to it, so the pool outlives the
        // player.
        Pool<MonoDelay> pool;
        FrozenGraphSamplePlayer player { &pool };
    };

    std::vector<char> bytesOf (const Chunk& chunk)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (chunk.write (out));
        auto* data = static_cast<const char*> (out.getData());
        return std::vector<char> (data, data + out.getDataSize());
    }

    std::vector<char> bytesOf (const FrozenGraphSample& sample)
    {
        std::unique_ptr<Chunk> chunk (sample.createChunk());
        return bytesOf (*chunk);
    }

    std::unique_ptr<Chunk> readBack (const std::vector<char>& bytes)
    {
        // With false the stream reads the vector in place instead of copying it, which holds
        // because the stream ends with this function.
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        auto chunk = std::make_unique<Chunk> (0, "");
        EXPECT_TRUE (chunk->read (in));
        return chunk;
    }
}

//==============================================================================
TEST (FrozenSamplePlayer, ReadsOneTwoOrHalfACapturedSamplePerOutputSampleByTempo)
{
    struct Case { double bpm; double step; };

    for (auto c : { Case { 120.0, 1.0 }, Case { 240.0, 2.0 }, Case { 60.0, 0.5 } })
    {
        SCOPED_TRACE (c.bpm);
        FrozenRig rig;
        // The second channel is the first one negated, so swapped or mixed lines would show. At
        // the fastest tempo 2048 outputs reach index 4094, well before the loop end at 8192.
        auto sample = rig.makeSample (8192, 0, 8192, [] (int channel, int i) { return channel == 0 ? (float) (i + 1) : -(float) (i + 1); });
        rig.startNote (rig.player, *sample);

        const auto played = rig.play (rig.player, 2048, c.bpm);

        for (int s = 0; s < 2048; ++s)
        {
            // The read position is cut down to a whole index, with no blending of neighbours: at
            // step 2 output sample 100 reads index 200, value 201; at step 0.5 samples 2 and 3
            // both read index 1, value 2.
            const float expected = (float) std::floor (s * c.step) + 1.0f;
            ASSERT_EQ (played.lines[0][(size_t) s], expected) << "sample " << s;
            ASSERT_EQ (played.lines[1][(size_t) s], -expected) << "sample " << s;
        }

        EXPECT_EQ (played.finishedAfter, -1);
    }
}

TEST (FrozenSamplePlayer, HeldNoteWrapsFromTheEndOfTheThirdPassToTheLoopStartAndKeepsLooping)
{
    // A loop 0..4 quarter notes at 120 BPM and 44100 Hz, rendered 12 quarter notes long:
    // the third pass, 176400..264600, is what a held note repeats.
    FrozenRig rig;
    // The buffer runs 612 samples past the loop end, and those must not be heard. The values equal
    // their indexes, which a float holds exactly at this size, so a jump one sample early or late
    // fails the test.
    auto sample = rig.makeSample (264600, 176400, 264600, [] (int, int i) { return (float) i; }, 1, 265212);
    rig.startNote (rig.player, *sample);

    const int loopLength = 88200;
    // Long enough for two full repeats of the loop after the third pass and the first 1000 samples
    // of another.
    const int total = 264600 + 2 * loopLength + 1000;
    const auto played = rig.play (rig.player, total);

    for (int s = 0; s < total; ++s)
    {
        const int expected = s < 264600 ? s : 176400 + (s - 264600) % loopLength;
        ASSERT_EQ (played.lines[0][(size_t) s], (float) expected) << "sample " << s;
    }

    EXPECT_EQ (played.lines[0][264599], 264599.0f);
    EXPECT_EQ (played.lines[0][264600], 176400.0f);
}

TEST (FrozenSamplePlayer, ReadsOnlyTheCapturedAudioWhateverTheChannelsAndLengths)
{
    // Lines get samples up to the shorter of the rendering and the captured buffer;
    // lines without a captured channel get nothing, also when the instrument has more
    // lines now than it had when it was frozen, or fewer.
    struct Case
    {
        const char* name;
        int numChannels;
        int channelLength;
        double lengthSamples;
        int droppedChannel;
        int expectedRead[2];
    };

    const Case cases[] = {
        { "rendering shorter than the buffer", 2, 1000, 700, -1, { 700, 700 } },
        { "buffer shorter than the rendering", 2, 300, 1000, -1, { 300, 300 } },
        { "fewer channels than lines",         1, 1000, 1000, -1, { 1000, 0 } },
        { "more channels than lines",          4, 1000, 1000, -1, { 1000, 1000 } },
        { "a channel dropped as silent",       2, 1000, 1000, 0,  { 0, 1000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FrozenRig rig;
        // No wrapping: the loop ends where the rendering ends and has no length.
        auto sample = rig.makeSample (c.lengthSamples, c.lengthSamples, c.lengthSamples, ramp, c.numChannels, c.channelLength);

        if (c.droppedChannel >= 0)
        {
            auto* frozen = sample->frozenModules[0];
            delete[] frozen->channels[c.droppedChannel];
            frozen->channels[c.droppedChannel] = nullptr;
        }

        rig.startNote (rig.player, *sample);
        const auto played = rig.play (rig.player, 1536);

        // All 1536 samples are read, so the held voice has to go on, silent, after its audio has
        // run out; if it finished early, the lines would be shorter than this loop expects.
        for (int l = 0; l < 2; ++l)
            for (int s = 0; s < 1536; ++s)
                ASSERT_EQ (played.lines[l][(size_t) s], s < c.expectedRead[l] ? (float) (s + 1) : 0.0f) << "line " << l << " sample " << s;
    }
}

TEST (FrozenSamplePlayer, AttackComesOnlyTheLatencyAfterTheNotesPlaceInTheBlock)
{
    // A note 100 samples into the block, an instrument 128 samples later than the piano
    // roll: frozen sample 0 must come out at block sample 228, whether the voice's delay
    // lines are fresh from the pool or already set to that latency by an earlier note.
    for (bool reusedLines : { false, true })
    {
        SCOPED_TRACE (reusedLines ? "lines reused" : "fresh lines");
        FrozenRig rig;
        rig.setSynthLatency (128);
        ASSERT_EQ (rig.synth->getAccumulatedDelay() - rig.pianoRollDelay(), 128);
        auto sample = rig.makeSample (4096, 4096, 4096, ramp);

        if (reusedLines)
        {
            rig.startNote (rig.player, *sample);
            // The earlier note is released at 1024 and played until it ends; 100000 is just an
            // upper bound. The check on the pool makes sure the lines were given back before the
            // next note takes its own.
            const auto earlier = rig.play (rig.player, 100000, 120.0, graphBlockSize, 1024);
            ASSERT_GT (earlier.finishedAfter, 0);
            ASSERT_EQ (rig.pool.getNumHandedOut(), 0);
        }

        rig.startNote (rig.player, *sample, 100);
        const auto played = rig.play (rig.player, 1024);

        for (int l = 0; l < 2; ++l)
        {
            // Silence up to 100 + 128 = 228 also shows that nothing of the earlier note is left in
            // the lines.
            for (int s = 0; s < 228; ++s)
                ASSERT_EQ (played.lines[l][(size_t) s], 0.0f) << "line " << l << " sample " << s;

            for (int s = 228; s < 1024; ++s)
                ASSERT_EQ (played.lines[l][(size_t) s], (float) (s - 228 + 1)) << "line " << l << " sample " << s;
        }
    }
}

TEST (FrozenSamplePlayer, ReleaseFadesTheLastValueThenDrainsTheLatency)
{
    // From 0.5, the fade falls below 0.0001 after 848 samples; in blocks of 64 the player
    // finishes with the block holding that sample, and, with latency, once the delay
    // lines have given out what they held.
    struct Case { int latency; int finishedAfterRelease; };

    // The fade multiplies by 0.99 per sample: 0.5 * 0.99^847 is just above 0.0001 and one more
    // factor brings it below. Sample 848 lies in the fourteenth block of 64, which ends at 896;
    // the latency of 128 adds two more blocks, giving 1024.
    for (auto c : { Case { 0, 896 }, Case { 128, 1024 } })
    {
        SCOPED_TRACE (c.latency);
        FrozenRig rig;
        rig.setSynthLatency (c.latency);
        auto sample = rig.makeSample (44100, 44100, 44100, [] (int, int) { return 0.5f; });
        rig.startNote (rig.player, *sample);

        const int releaseAt = 512;
        const auto played = rig.play (rig.player, 44100, 120.0, 64, releaseAt);
        ASSERT_EQ (played.finishedAfter, releaseAt + c.finishedAfterRelease);
        EXPECT_TRUE (rig.player.isReleasing());
        EXPECT_EQ (rig.player.getNumUsedMonoDelays(), 0);
        EXPECT_EQ (rig.pool.getNumHandedOut(), 0);

        const auto& out = played.lines[0];
        const size_t fadeStart = (size_t) (releaseAt + c.latency);

        for (size_t s = (size_t) releaseAt; s < fadeStart; ++s)
            ASSERT_EQ (out[s], 0.5f) << "the audio played before the release comes out first";

        // The first faded sample still has the full 0.5; the factor applies from the second on, so
        // 100 samples later about 0.183 is left.
        EXPECT_EQ (out[fadeStart], 0.5f);
        EXPECT_NEAR (out[fadeStart + 100], 0.5 * std::pow (0.99, 100), 1e-5);
        EXPECT_GE (out[fadeStart + 847], 0.0001f);
        EXPECT_LT (out[fadeStart + 848], 0.0001f);
        EXPECT_GT (out[fadeStart + 848], 0.0f);
    }
}

TEST (FrozenSamplePlayer, ReleaseEndsEvenWhereThereIsNowhereToWriteTheFade)
{
    // A stretch that lies beyond the pin's block has nowhere to go: the fade must still
    // run its course there, or the voice would never end and never give back its lines.
    FrozenRig rig;
    auto sample = rig.makeSample (44100, 44100, 44100, [] (int, int) { return 0.5f; });
    rig.startNote (rig.player, *sample);
    rig.play (rig.player, 512, 120.0, 64);

    rig.player.release();
    const double blockLengthPPQ = 64 / 44100.0 * 120.0 / 60.0;
    int processed = 0;
    bool finished = false;

    // The limit keeps a fade that never ends from hanging the test run.
    while (! finished && processed < 44100)
    {
        // An offset of 512 starts just past a block of 512 samples. The count must match the
        // audible case without latency: 14 blocks of 64, or 896 samples.
        finished = rig.player.process (rig.pianoRollDelay(), blockLengthPPQ, graphBlockSize, 64, 120.0);
        processed += 64;
    }

    EXPECT_TRUE (finished);
    EXPECT_EQ (processed, 896);
    EXPECT_EQ (rig.pool.getNumHandedOut(), 0);
}

TEST (FrozenSamplePlayer, VoiceReleasedBeforeItsAudioStartsStaysSilent)
{
    // The player is reused for a new note while the old one still sounded (its voice
    // was freed): the new note must not fade out what the old one played last.
    FrozenRig rig;
    auto sample = rig.makeSample (44100, 44100, 44100, [] (int, int) { return 0.5f; });
    rig.startNote (rig.player, *sample);
    // Leaves the player in mid-note with 0.5 as its last output.
    rig.play (rig.player, 512);

    rig.startNote (rig.player, *sample, 400);
    // The release at 100 comes 300 samples before the audio at 400. With blocks of 64 it falls
    // into the second one, and with nothing to fade the voice ends there, after 128 samples.
    const auto played = rig.play (rig.player, 4096, 120.0, 64, 100);

    EXPECT_EQ (played.finishedAfter, 128);

    for (float v : played.lines[0])
        ASSERT_EQ (v, 0.0f);
}

TEST (FrozenSamplePlayer, FinishesAtOnceWithNothingToPlay)
{
    FrozenRig rig;
    auto empty = rig.makeSample (0, 0, 0, ramp);
    auto sound = rig.makeSample (1000, 1000, 1000, ramp);

    // Asked before a sample is set, so this has to be the first call on the player.
    EXPECT_TRUE (rig.player.process (0, 0.1, 0, 512, 120.0)) << "no sample";

    rig.startNote (rig.player, *empty);
    EXPECT_TRUE (rig.player.process (0, 0.1, 0, 512, 120.0)) << "nothing rendered";

    rig.startNote (rig.player, *sound);
    EXPECT_TRUE (rig.player.process (0, 0.0, 0, 512, 120.0)) << "no block length";
}

TEST (FrozenSamplePlayer, PlayingAllocatesNothingOncePreparedForTheLatency)
{
    // The pool's lines hold 1000 samples; a longer latency is prepared for on the
    // message thread, so that the audio thread never has to grow a line.
    FrozenRig rig;
    auto sample = rig.makeSample (44100, 22050, 44100, [] (int, int i) { return std::sin ((float) i * 0.01f); });

    // The order of the latencies matters: 3000 goes beyond what the lines hold and makes them
    // grow, and 200 afterwards shows that grown lines serve a shorter latency again.
    for (int latency : { 0, 128, 3000, 200 })
    {
        SCOPED_TRACE (latency);
        rig.setSynthLatency (latency);
        juce::CriticalSection lock;
        FrozenGraphSamplePlayer::prepareDelayLines (rig.pool, lock, sample->getNumOutputLines(),
                                                    sample->getLargestLatencyBeyond (rig.pianoRollDelay()),
                                                    [&] (auto&& visit) { visit (rig.player); });

        // The results are kept in variables and checked after the scope, because the test macros
        // could allocate and would be counted.
        bool finished = false;
        int64_t allocations = 0;
        {
            AllocationCounter::Scope audioThread;
            rig.player.setFrozenGraphSample (sample.get());
            rig.player.setPlayHeadToPPQ (rig.pianoRollDelay(), 0, 0.0);

            for (int block = 0; block < 10; ++block)
                rig.player.process (rig.pianoRollDelay(), 0.02, 0, graphBlockSize, 120.0);

            rig.player.release();

            // The limit of 100 blocks is generous: the longest case needs the 3000 samples of
            // latency plus a fade of under 1000, about 8 blocks.
            for (int block = 0; block < 100 && ! finished; ++block)
                finished = rig.player.process (rig.pianoRollDelay(), 0.02, 0, graphBlockSize, 120.0);

            allocations = audioThread.allocations();
        }

        EXPECT_EQ (allocations, 0);
        EXPECT_TRUE (finished);
        EXPECT_EQ (rig.pool.getNumHandedOut(), 0);
    }
}

TEST (FrozenSamplePlayer, InjectedAudioLeavesTheGraphEvenWhileTheInstrumentSleeps)
{
    FrozenRig rig;
    auto sample = rig.makeSample (44100, 44100, 44100, ramp);

    // More than two seconds of silence put the instrument to sleep.
    for (int block = 0; block < 200; ++block)
        rig.top.render();

    // The 200 blocks of 512 are 102400 samples, about 2.3 seconds. The test would prove nothing if
    // the synth were still awake.
    ASSERT_TRUE (rig.synth->isSleeping());

    rig.startNote (rig.player, *sample);

    for (int block = 0; block < 3; ++block)
    {
        // The player must write before the graph renders the block, as the render is what carries
        // the injected audio to the outputs.
        rig.player.process (rig.pianoRollDelay(), 0.02, 0, graphBlockSize, 120.0);
        rig.top.render();

        for (int s = 0; s < graphBlockSize; ++s)
        {
            const float expected = (float) (block * graphBlockSize + s + 1);
            ASSERT_EQ (rig.top.outputs[0][(size_t) s], expected) << "block " << block << " sample " << s;
            ASSERT_EQ (rig.top.outputs[1][(size_t) s], expected) << "block " << block << " sample " << s;
        }
    }
}

//==============================================================================
namespace
{
    /** Two instruments behind the piano roll: the stereo synth (index 1) and a mono one (index 2). */
    struct TwoInstruments : FrozenRig
    {
        TwoInstruments()
        {
            mono = top.add (new TestModule ("mono synth", 0, 1, 1, 0, 0, 0, 1));

            sample.loopStartSample = 176400;
            sample.loopEndSample = 264600;
            sample.sampleRate = sampleRate;
            sample.lengthSamples = 264600;
            sample.lengthPPQ = 12;
            sample.bpm = 120;

            // Found in the order mono synth, synth; the synth's right line was silent.
            for (auto* m : { (Module*) mono, (Module*) synth })
            {
                auto* frozen = new FrozenGraphSample::FrozenModule();
                // Only the module pointer is set here, not moduleIndex, so saving has to work out
                // the index from the module; the round-trip test expects 2 and 1.
                frozen->module = m;
                frozen->allocateChannels ((int) m->getNumOutputMonoLines(), 1000);
                sample.frozenModules.add (frozen);
            }

            // The sound is filled in before the right channel is dropped, so it runs through all
            // three channels and the synth's left one is the second.
            sample.fillWithTestSound();
            auto* synthFrozen = sample.frozenModules[1];
            delete[] synthFrozen->channels[1];
            synthFrozen->channels[1] = nullptr;
        }

        TestModule* mono = nullptr;
        FrozenGraphSample sample;
    };
}

TEST (FrozenSampleChunk, SavedAndLoadedBackIsTheSameSampleAndTheSameBytes)
{
    TwoInstruments rig;
    const auto saved = bytesOf (rig.sample);

    FrozenGraphSample loaded;
    auto chunk = readBack (saved);
    ASSERT_TRUE (loaded.restoreFromChunk (chunk.get()));

    EXPECT_EQ (loaded.loopStartSample, 176400.0);
    EXPECT_EQ (loaded.loopEndSample, 264600.0);
    EXPECT_EQ (loaded.sampleRate, 44100.0);
    EXPECT_EQ (loaded.lengthSamples, 264600.0);
    EXPECT_EQ (loaded.lengthPPQ, 12.0);
    EXPECT_EQ (loaded.bpm, 120.0);
    ASSERT_EQ (loaded.frozenModules.size(), 2);

    for (int m = 0; m < 2; ++m)
    {
        const auto& original = *rig.sample.frozenModules[m];
        const auto& restored = *loaded.frozenModules[m];
        // A loaded sample knows its modules by index only; the pointers follow with
        // resolveModules.
        EXPECT_EQ (restored.module, nullptr);
        EXPECT_EQ (restored.numChannels, original.numChannels);
        EXPECT_EQ (restored.numSamples, original.numSamples);

        for (int c = 0; c < original.numChannels; ++c)
        {
            ASSERT_EQ (restored.getChannel (c) == nullptr, original.getChannel (c) == nullptr) << m << "/" << c;

            if (original.getChannel (c) != nullptr)
            {
                EXPECT_EQ (std::memcmp (restored.getChannel (c), original.getChannel (c), (size_t) original.numSamples * sizeof (float)), 0);
            }
        }
    }

    EXPECT_EQ (loaded.frozenModules[0]->moduleIndex, 2);
    EXPECT_EQ (loaded.frozenModules[1]->moduleIndex, 1);
    // Without module pointers the index read from the chunk has to be written out again, so that a
    // save at this stage does not lose it.
    EXPECT_EQ (bytesOf (loaded), saved) << "saved again before its modules were found";

    loaded.resolveModules (rig.top.graph.get());
    EXPECT_EQ (loaded.frozenModules[0]->module, rig.mono);
    EXPECT_EQ (loaded.frozenModules[1]->module, rig.synth);
    EXPECT_EQ (bytesOf (loaded), saved);

    Module* synthOnly[] = { rig.synth };
    Module* others[] = { rig.pianoRoll, rig.top.graph.get() };
    EXPECT_TRUE (loaded.doesReferToAnyModule (synthOnly, 1));
    EXPECT_FALSE (loaded.doesReferToAnyModule (others, 2));
}

TEST (FrozenSampleChunk, IndexesThatNameNoModuleAreDroppedAndSavedAsMinusOne)
{
    TwoInstruments rig;

    // The graph holds indexes 0 to 2, so 3 is the first one past the end. The final 1 names the
    // synth a second time, which is allowed.
    for (int32_t index : { -1, 3, 1000000, 1 })
    {
        auto* frozen = new FrozenGraphSample::FrozenModule();
        frozen->allocateChannels (2, 1000);
        frozen->moduleIndex = index;
        rig.sample.frozenModules.add (frozen);
    }

    FrozenGraphSample loaded;
    auto chunk = readBack (bytesOf (rig.sample));
    ASSERT_TRUE (loaded.restoreFromChunk (chunk.get()));
    loaded.resolveModules (rig.top.graph.get());

    // Resolving turns each index that names nothing into -1, so the next save stores that instead
    // of 3 or 1000000. The first two entries are the rig's own modules.
    const int32_t expectedIndex[] = { 2, 1, -1, -1, -1, 1 };
    Module* expectedModule[] = { rig.mono, rig.synth, nullptr, nullptr, nullptr, rig.synth };

    for (int m = 0; m < 6; ++m)
    {
        EXPECT_EQ (loaded.frozenModules[m]->moduleIndex, expectedIndex[m]) << m;
        EXPECT_EQ (loaded.frozenModules[m]->module, expectedModule[m]) << m;
    }

    FrozenGraphSample reloaded;
    auto again = readBack (bytesOf (loaded));
    ASSERT_TRUE (reloaded.restoreFromChunk (again.get()));

    for (int m = 0; m < 6; ++m)
        EXPECT_EQ (reloaded.frozenModules[m]->moduleIndex, expectedIndex[m]) << m;

    // Frozen modules without a module are passed over when playing.
    rig.player.setFrozenGraphSample (&loaded);
    rig.player.setPlayHeadToPPQ (0, 0, 0.0);
    // One line for the mono synth and two for each entry of the stereo synth, whose dropped right
    // channel still takes a line. The three entries without a module take none.
    EXPECT_EQ (rig.player.getNumUsedMonoDelays(), 1 + 2 + 2);
    EXPECT_FALSE (rig.player.process (0, 0.02, 0, graphBlockSize, 120.0));
}

namespace
{
    /** What a frozen-sample chunk holds, item by item, so that tests can damage any of it. */
    struct StoredChannel
    {
        bool stored = true;
        bool valid = true;
        bool hasData = true;
        int dataFloats = -1; // -1: numSamples
    };

    struct StoredModule
    {
        int32_t index = 1;
        int32_t numChannels = 2;
        int32_t numSamples = 8;
        std::vector<StoredChannel> channels = std::vector<StoredChannel> (2);
    };

    struct StoredSample
    {
        // These defaults describe a sample that is accepted, so a case that changes one thing
        // shows what caused the rejection.
        double loopStart = 4, loopEnd = 8, rate = 44100, lengthSamples = 8, lengthPPQ = 1, bpm = 120;
        bool noItems = false;
        bool lengthAsInteger = false;
        std::optional<int32_t> numFrozenModules; // none: as many as stored
        std::vector<StoredModule> modules = std::vector<StoredModule> (1);

        std::unique_ptr<Chunk> build() const
        {
            auto chunk = std::make_unique<Chunk> (0, "FrozenGraphSample");

            if (noItems)
                return chunk;

            chunk->addDouble ("loopStartSample", loopStart);
            chunk->addDouble ("loopEndSample", loopEnd);
            chunk->addDouble ("sampleRate", rate);

            // The same name and value under another type must be refused, so a reader cannot go by
            // the name alone.
            if (lengthAsInteger)
                chunk->addInt32 ("lengthSamples", (int32_t) lengthSamples);
            else
                chunk->addDouble ("lengthSamples", lengthSamples);

            chunk->addDouble ("lengthPPQ", lengthPPQ);
            chunk->addDouble ("bpm", bpm);
            chunk->addInt32 ("numFrozenModules", numFrozenModules.value_or ((int32_t) modules.size()));

            for (const auto& m : modules)
            {
                auto* moduleChunk = new Chunk (0, "FrozenGraphSample");
                moduleChunk->addInt32 ("numModule", m.index);
                moduleChunk->addInt32 ("numChannels", m.numChannels);
                moduleChunk->addInt32 ("numSamples", m.numSamples);

                for (const auto& c : m.channels)
                {
                    if (! c.stored)
                        continue;

                    auto* channelChunk = new Chunk (0, "Channel");
                    channelChunk->addBool ("valid", c.valid);
                    if (c.valid && c.hasData)
                    {
                        // A negative count turned into size_t would ask for an enormous vector, so
                        // it becomes 0 here; the damaged count itself was already stored above.
                        const std::vector<float> data ((size_t) (c.dataFloats >= 0 ? c.dataFloats : std::max (0, m.numSamples)), 0.25f);
                        channelChunk->addBinary ("data", data.data(), data.size() * sizeof (float), true);
                    }

                    moduleChunk->addChunk ("channel", channelChunk);
                }

                chunk->addChunk ("frozenModule", moduleChunk);
            }

            return chunk;
        }
    };
}

TEST (FrozenSampleChunk, DamagedChunksAreRejectedAndLeaveTheSampleAsItWas)
{
    struct Case
    {
        const char* name;
        std::function<void (StoredSample&)> damage;
        bool accepted;
    };

    // NaN makes every ordered comparison false, so a check such as rate <= 0 would let it pass; it
    // needs cases of its own.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    // The infinite length also sets the loop end to infinity, so the loop still fits the sample
    // and only a check for finite values can reject it. A loop end of 8 is accepted and 9 is not,
    // so the end may equal the length.
    const Case cases[] = {
        { "intact",                                  [] (StoredSample&) {}, true },
        { "a channel stored as not valid",           [] (StoredSample& s) { s.modules[0].channels[1].valid = false; }, true },
        { "a channel not stored",                    [] (StoredSample& s) { s.modules[0].channels[1].stored = false; }, true },
        { "loop filling the whole sample",           [] (StoredSample& s) { s.loopStart = 0; s.loopEnd = 8; }, true },
        { "no items",                                [] (StoredSample& s) { s.noItems = true; }, false },
        { "the length stored as an integer",         [] (StoredSample& s) { s.lengthAsInteger = true; }, false },
        { "a module counted but not stored",         [] (StoredSample& s) { s.numFrozenModules = 2; }, false },
        { "a negative module count",                 [] (StoredSample& s) { s.numFrozenModules = -5; s.modules.clear(); }, false },
        { "no sample rate",                          [] (StoredSample& s) { s.rate = 0; }, false },
        { "sample rate not a number",                [] (StoredSample& s) { s.rate = nan; }, false },
        { "no length in quarter notes",              [] (StoredSample& s) { s.lengthPPQ = 0; }, false },
        { "negative tempo",                          [] (StoredSample& s) { s.bpm = -120; }, false },
        { "infinite length",                         [] (StoredSample& s) { s.lengthSamples = infinity; s.loopEnd = infinity; }, false },
        { "loop start before the sample",            [] (StoredSample& s) { s.loopStart = -1; }, false },
        { "loop end beyond the sample",              [] (StoredSample& s) { s.loopEnd = 9; }, false },
        { "loop end not a number",                   [] (StoredSample& s) { s.loopEnd = nan; }, false },
        { "a negative channel count",                [] (StoredSample& s) { s.modules[0].numChannels = -1; }, false },
        { "a negative sample count",                 [] (StoredSample& s) { s.modules[0].numSamples = -8; }, false },
        { "channel data shorter than the channel",   [] (StoredSample& s) { s.modules[0].channels[0].dataFloats = 7; }, false },
        { "channel data longer than the channel",    [] (StoredSample& s) { s.modules[0].channels[1].dataFloats = 9; }, false },
        { "a valid channel without data",            [] (StoredSample& s) { s.modules[0].channels[0].hasData = false; }, false },
        { "a huge sample count with a short channel", [] (StoredSample& s)
            {
                // The real data stays at 8 floats and the other channel has none; otherwise
                // building the case would itself take about 8 GB.
                s.modules[0].numSamples = 0x7fffffff;
                s.modules[0].channels[0].dataFloats = 8;
                s.modules[0].channels[1].valid = false;
            }, false },
        { "more lines than a player can follow",     [] (StoredSample& s)
            {
                // Two modules of 600 channels make 1200 lines; they are stored without audio, so
                // the chunk stays small.
                s.modules.assign (2, StoredModule());

                for (auto& m : s.modules)
                {
                    m.numChannels = 600;
                    m.channels.assign (600, StoredChannel { true, false, false, -1 });
                }
            }, false },
    };

    TwoInstruments rig;
    auto original = readBack (bytesOf (rig.sample));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FrozenGraphSample target;
        // A fresh target is loaded for each case from the same chunk, so one case cannot affect
        // the next. It starts with two modules, which tells the old content from the single module
        // that an accepted case leaves.
        ASSERT_TRUE (target.restoreFromChunk (original.get()));
        const auto before = bytesOf (target);

        StoredSample stored;
        c.damage (stored);
        auto chunk = stored.build();
        const bool restored = target.restoreFromChunk (chunk.get());

        EXPECT_EQ (restored, c.accepted);

        if (! restored)
        {
            // Equal bytes mean that a rejected chunk changed nothing, even when the damage sits
            // deep inside a channel, behind values that were fine.
            EXPECT_EQ (bytesOf (target), before);
            continue;
        }

        ASSERT_EQ (target.frozenModules.size(), 1);
        const auto& frozen = *target.frozenModules[0];
        ASSERT_EQ (frozen.numChannels, 2);
        ASSERT_NE (frozen.getChannel (0), nullptr);
        EXPECT_EQ (frozen.getChannel (0)[7], 0.25f);
        EXPECT_EQ (frozen.getChannel (1) != nullptr, stored.modules[0].channels[1].valid && stored.modules[0].channels[1].stored);
    }
}

//==============================================================================
TEST (FrozenModule, QuietChannelsAreThrownAwayAudibleOnesKept)
{
    struct Case { float peak; bool kept; };
    // The boundary lies between 0.002, dropped, and 0.0025, kept, and the sign does not count.
    const Case cases[] = { { 0.0f, false }, { 0.002f, false }, { -0.002f, false }, { 0.0025f, true }, { -0.003f, true }, { 1.0f, true } };

    FrozenGraphSample::FrozenModule frozen;
    ASSERT_TRUE (frozen.allocateChannels ((int) std::size (cases), 500));

    for (int c = 0; c < frozen.numChannels; ++c)
    {
        // The rest of each channel is at 0.001, below the limit, so the last sample alone decides;
        // a scan that stopped early would drop the loud channels as well.
        std::fill (frozen.channels[c], frozen.channels[c] + 500, 0.001f);
        frozen.channels[c][499] = cases[c].peak; // the peak sits in the last sample
    }

    frozen.throwAwayQuietChannels();

    // Dropping sets the pointer to null and leaves the slot in place, so the other channels keep
    // their index.
    for (int c = 0; c < frozen.numChannels; ++c)
        EXPECT_EQ (frozen.getChannel (c) != nullptr, cases[c].kept) << "peak " << cases[c].peak;
}

TEST (FrozenGraphSample, TestSoundIsAHalfSineTrainRunningOnAcrossChannels)
{
    TwoInstruments rig; // filled with the test sound: mono channel, then the synth's left
    const float* first = rig.sample.frozenModules[0]->getChannel (0);
    const float* second = rig.sample.frozenModules[1]->getChannel (0);

    EXPECT_NEAR (first[0], 0.0f, 1e-6f);
    // One hump lasts 100 samples, so index 25 is a quarter of the way through and 50 is the peak.
    // The value 3.1415 is a little short of pi; its sine is about 0.00009, within the tolerances.
    EXPECT_NEAR (first[25], std::sin (3.1415 * 0.25), 1e-4);
    EXPECT_NEAR (first[50], 1.0f, 1e-4f);
    EXPECT_NEAR (first[99], std::sin (3.1415 * 0.99), 1e-4);
    EXPECT_NEAR (first[100], 0.0f, 1e-3f);

    // 1000 samples are ten whole periods: the next channel starts over from 0.
    EXPECT_NEAR (second[0], 0.0f, 1e-3f);
    EXPECT_NEAR (second[50], 1.0f, 1e-3f);

    // Each hump is positive; a plain sine would be negative between indexes 100 and 200.
    for (int i = 0; i < 1000; ++i)
        ASSERT_GE (first[i], -1e-3f);
}
