/*
 * Tests a player that turns a looping list of notes into timed note-ons and note-offs, one block
 * at a time. Each test fills a list, attaches it to the player and then processes consecutive
 * blocks; most use a driver that records what was sent, to compare with hand-worked times in
 * ticks. Two larger tests replay whole scenarios in blocks of one sample and demand the same
 * events from larger blocks. The player takes the first block processed after attaching as the
 * voice's start, so attaching comes before any processing. Lists are attached and detached with
 * the lock held that the list was built with.
 */
#include "audio/base/AudioPlayHeadEx.h"
#include "audio/groove/Groove.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/player/PianoRollEventListPlayer.h"
#include "misc/UIDGenerator.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    Timestamp qn (double quarterNotes)  { return Timestamp (quarterNotes); }

    /** What a note event says, in a form that compares and prints. */
    struct Sent
    {
        // Times are kept as whole ticks so that comparisons are exact; a time in quarter notes
        // would bring floating-point tolerance into every check.
        bool on;
        int64_t ticks;
        int pitch;
        int channel;
        int noteId;

        // Comparing through one tuple keeps equality in step with the fields: a field added here
        // becomes part of operator== as well.
        auto tied() const { return std::tie (on, ticks, pitch, channel, noteId); }
        bool operator== (const Sent& other) const { return tied() == other.tied(); }
    };

    std::ostream& operator<< (std::ostream& os, const Sent& s)
    {
        return os << (s.on ? "on " : "off ") << (double) s.ticks / (double) Timestamp::ticksPerQuarterNote
                  << " pitch " << s.pitch << " ch " << s.channel << " id " << s.noteId;
    }

    // The defaults change nothing: full velocity, no transposition, no groove, and a channel of
    // -1, which leaves each note on its own channel.
    struct PlaySettings
    {
        float velocityFactor = 1.0f;
        double transposition = 0.0;
        Groove* groove = nullptr;
        int channel = -1;
    };

    /**
        Drives a player block by block from a play head, as the audio callback does:
        fixed-size blocks at 120 BPM and 44.1 kHz, the output list emptied after
        every block and its events kept in order.
    */
    struct BlockDriver
    {
        BlockDriver (PianoRollEventListPlayer& p, Timestamp start, int blockSize)
            : player (p)
        {
            head.sampleRate = 44100.0;
            head.blockSize = blockSize;
            head.blockStart = start;
            // At 120 BPM a block covers 2 * blockSize / 44100 quarter notes: 441 samples give
            // exactly 0.02, 512 about 0.0232. Tests that need a block edge at a round time use
            // 441.
            head.blockLength = Timestamp (head.tempo.load() / 60.0 * blockSize / head.sampleRate);
            // Taken from the length after its conversion to a Timestamp, so the per-sample rate
            // and the block length agree with each other.
            head.quarterNotesPerSample = head.blockLength.toDouble() / blockSize;
        }

        // For a released block the given length replaces the head's, so the last block can be
        // shorter or longer than the others. The length is ignored while released is false.
        void processBlock (bool released = false, Timestamp length = {})
        {
            output.clear();
            player.process (head.blockStart, released ? length : head.blockLength, &output, released,
                            settings.velocityFactor, settings.transposition, settings.groove, settings.channel);

            for (uint32_t i = 0; i < output.getNumEvents(); ++i)
            {
                const auto& e = output.getEvent (i);
                // The player gives times in ticks and leaves the sample position at -1; turning
                // ticks into samples is a separate step, which play() does with
                // addSamplePositions.
                EXPECT_EQ (e.samplePos, -1);
                sent.push_back ({ e.isNoteOn(), e.timestamp.getTicks(), e.pitch, e.channel, e.noteId });
            }

            head.advance();
        }

        // Stops at the first block start at or past the end, so up to a block beyond it may
        // already have been played. With 512 samples, running until 1.0 really plays to about
        // 1.022.
        void runUntil (Timestamp end)
        {
            while (head.blockStart < end)
                processBlock();
        }

        // Keeps the order of sending and does not sort, so comparing with an ascending list also
        // checks that the events came out in time order.
        std::vector<int64_t> times (bool on, int pitch) const
        {
            std::vector<int64_t> result;

            for (const auto& s : sent)
                if (s.on == on && s.pitch == pitch)
                    result.push_back (s.ticks);

            return result;
        }

        PianoRollEventListPlayer& player;
        AudioPlayHeadEx head { true };
        PlaySettings settings;
        VOXE::EventList output;
        std::vector<Sent> sent;
    };

    // Goes through the same Timestamp conversion as the notes themselves, so a value such as
    // 8.0001 rounds to the same tick on both sides.
    std::vector<int64_t> ticksOf (std::initializer_list<double> quarterNotes)
    {
        std::vector<int64_t> result;

        for (double q : quarterNotes)
            result.push_back (qn (q).getTicks());

        return result;
    }

    class PlayerTest : public ::testing::Test
    {
    protected:
        // The body runs before any member is destroyed, so the list and the lock still exist while
        // the player lets go of them.
        ~PlayerTest() override
        {
            const juce::ScopedLock sl (moduleLock);
            player.removeMidiEventList();
        }

        // Returns the id that the list gave the note, which copyOfNote() looks up and note events
        // carry as noteId. The off velocity and event pin are fixed, uncommon values, so a test
        // can see that they reach the note-off.
        int addNote (Timestamp start, Timestamp length, int pitch = 60, int channel = 2, float velocity = 0.75f)
        {
            PianoRollEvent note;
            note.timestamp = start;
            note.length = length;
            note.pitch = (int16_t) pitch;
            note.channel = (int16_t) channel;
            note.onVelocity = velocity;
            note.offVelocity = 0.25f;
            note.eventPin = 3;
            return list.addEvent (note, true);
        }

        int addNote (double start, double length, int pitch = 60)
        {
            return addNote (qn (start), qn (length), pitch);
        }

        /** The voice's start: the pattern's time 0 falls 0.0001 after the note that started it. */
        void attach (Timestamp listStart = -qn (0.0001))
        {
            const juce::ScopedLock sl (moduleLock);
            player.setPianoRollEventList (&list, listStart);
        }

        // The edit functions take events by value in an array, so the note is copied out of the
        // list before the list is changed. The id must still be in the list, as the event found is
        // dereferenced directly.
        juce::Array<PianoRollEvent> copyOfNote (int id)
        {
            juce::Array<PianoRollEvent> events;
            events.add (*list.getEvent (list.findFirstEventWithId (id)));
            return events;
        }

        // Order matters: the list is given the addresses of the generator and the lock, so both
        // are declared before it and outlive it.
        UIDGenerator ids;
        juce::CriticalSection moduleLock;
        PianoRollEventList list { &ids, &moduleLock };
        PianoRollEventListPlayer player;
    };

    //==============================================================================
    TEST_F (PlayerTest, PatternFollowsTheVoiceStartAndRepeatsWithTheLoop)
    {
        // The voice starts at 8.0, so pattern time 0 falls at 8.0001 and, with a loop of 4 quarter
        // notes, again at 12.0001 and 16.0001. The run ends near 16.5, before the third pass can
        // end note 60 at 17.0001 or start note 62 at 18.0001.
        addNote (0.0, 1.0, 60);
        addNote (2.0, 0.5, 62);
        attach();

        BlockDriver driver (player, qn (8.0), 512);
        driver.runUntil (qn (16.5));

        EXPECT_EQ (driver.times (true, 60), ticksOf ({ 8.0001, 12.0001, 16.0001 }));
        EXPECT_EQ (driver.times (false, 60), ticksOf ({ 9.0001, 13.0001 }));
        EXPECT_EQ (driver.times (true, 62), ticksOf ({ 10.0001, 14.0001 }));
        EXPECT_EQ (driver.times (false, 62), ticksOf ({ 10.5001, 14.5001 }));

        ASSERT_FALSE (driver.sent.empty());
        EXPECT_EQ (driver.sent.front().channel, 2);

        // The play position is list time at the last block's start, not folded.
        EXPECT_EQ (player.getPlayPosition(), driver.head.blockStart - driver.head.blockLength - qn (8.0001));
        // The last block starts just before 16.5, which gives a position of about 8.48. Folded
        // into the loop it would be below 4.
        EXPECT_GT (player.getPlayPosition(), qn (8.0));
    }

    // Passes long blocks to the player directly so that one of them, from 3.25 to 4.25, holds the
    // loop end at 4.0 with events on both sides of it.
    TEST_F (PlayerTest, ABlockAcrossTheLoopEndPlaysBothPassesInOrder)
    {
        addNote (0.0, 0.125, 60);
        addNote (3.5, 0.25, 61);
        attach (Timestamp());

        VOXE::EventList output;
        player.process (Timestamp(), qn (3.25), &output, false, 1.0f, 0.0, nullptr, -1);
        // The first block plays note 60 at 0 and 0.125; dropping those leaves just the block under
        // test. It still has to be processed, because the first block sets where the pattern
        // starts.
        output.clear();
        player.process (qn (3.25), qn (1.0), &output, false, 1.0f, 0.0, nullptr, -1);

        ASSERT_EQ (output.getNumEvents(), 4u);
        const std::vector<std::tuple<bool, int64_t, int>> expected {
            { true, qn (3.5).getTicks(), 61 },
            { false, qn (3.75).getTicks(), 61 },
            { true, qn (4.0).getTicks(), 60 },
            { false, qn (4.125).getTicks(), 60 } };

        for (uint32_t i = 0; i < 4; ++i)
        {
            const auto& e = output.getEvent (i);
            EXPECT_EQ (std::make_tuple (e.isNoteOn(), e.timestamp.getTicks(), (int) e.pitch), expected[i]) << "event " << i;
        }
    }

    TEST_F (PlayerTest, NoteAsLongAsTheLoopEndsJustBeforeItsNextPass)
    {
        addNote (0.0, 4.0, 60);
        addNote (1.0, 5.0, 64); // longer than the loop: overlaps its own next pass
        attach (Timestamp());

        BlockDriver driver (player, Timestamp(), 1024);
        driver.runUntil (qn (6.5));

        // Both events fall on the same tick with the same pitch and id, so their order is all that
        // tells them apart. An on before the off would have the note's own ending cut off its new
        // pass.
        const std::vector<Sent> expectedAroundFour { { false, qn (4.0).getTicks(), 60, 2, 1 },
                                                     { true, qn (4.0).getTicks(), 60, 2, 1 } };
        std::vector<Sent> atFour;

        for (const auto& s : driver.sent)
            if (s.ticks == qn (4.0).getTicks())
                atFour.push_back (s);

        EXPECT_EQ (atFour, expectedAroundFour);
        EXPECT_EQ (driver.times (true, 64), ticksOf ({ 1.0, 5.0 }));
        // Note 64 starts again at 5.0 while its first pass is still due to end at 6.0. That
        // pending end must survive the restart; the second pass would end at 10.0, after the run.
        EXPECT_EQ (driver.times (false, 64), ticksOf ({ 6.0 }));
    }

    TEST_F (PlayerTest, GrooveMovesNoteOnsAndNoteOffs)
    {
        // Full shuffle stretches the first sixteenth of each pair from 0.25 to 0.375 and squeezes
        // the second into the rest. The start 0.25 moves to 0.375 and the end 0.75 to 0.875: each
        // is warped by its own position.
        addNote (0.25, 0.5, 60);
        attach (Timestamp());

        ShuffleGroove groove;
        groove.setAmount (1.0);

        BlockDriver driver (player, qn (8.0), 256);
        driver.settings.groove = &groove;
        driver.runUntil (qn (9.0));

        EXPECT_EQ (driver.times (true, 60), ticksOf ({ 8.375 }));
        EXPECT_EQ (driver.times (false, 60), ticksOf ({ 8.875 }));
    }

    TEST_F (PlayerTest, ANoteSwungPastTheLoopEndSoundsEveryPass)
    {
        // Started at 8.2, the pattern's 3.95 is at 12.1501 and swings to 12.2252, past the
        // loop end at 12.2001; 441-sample blocks put a block end in between.
        addNote (3.95, 0.02, 60);
        attach();

        ShuffleGroove groove;
        groove.setAmount (1.0);

        // Blocks are 0.02 long, so edges fall at 12.20, 12.22 and 12.24. The loop end 12.2001 is
        // in the first of these blocks and the swung start 12.2252 in the next, so the note must
        // be carried over after the loop has wrapped.
        BlockDriver driver (player, qn (8.2), 441);
        driver.settings.groove = &groove;
        driver.runUntil (qn (49.0));

        std::vector<int64_t> expected;

        // The last of the ten passes puts the note at 8.2001 + 3.95 + 36 = 48.1501, before the run
        // ends at 49. The expected time is warped from the absolute position, not from the time
        // within the pattern.
        for (int pass = 0; pass < 10; ++pass)
            expected.push_back (groove.warp (qn (8.2001 + 3.95 + 4.0 * pass)).getTicks());

        EXPECT_EQ (driver.times (true, 60), expected);
    }

    TEST_F (PlayerTest, AnEditWhileSwingHoldsANoteBackLosesNoNote)
    {
        // 0.24 swings to 0.36: at 0.3 its straight time has passed, but it is still to come.
        addNote (0.24, 0.05, 60);
        addNote (0.3, 0.05, 62);
        attach (Timestamp());

        ShuffleGroove groove;
        groove.setAmount (1.0);

        BlockDriver driver (player, Timestamp(), 441);
        driver.settings.groove = &groove;
        driver.runUntil (qn (0.3));
        ASSERT_TRUE (driver.times (true, 60).empty());

        // Adding a note changes the list, so the player has to find its place again. Going by
        // straight time alone, at 0.3 it would pass over the note at 0.24, which has not sounded
        // yet.
        addNote (2.0, 0.5, 67); // unrelated
        driver.runUntil (qn (1.0));

        EXPECT_EQ (driver.times (true, 60), ticksOf ({ 0.36 }));
        // The second note starts exactly on the block edge at 0.3 and swings to 0.4. It must come
        // once, neither skipped nor doubled by the edit.
        EXPECT_EQ (driver.times (true, 62), std::vector<int64_t> { groove.warp (qn (0.3)).getTicks() });
    }

    TEST_F (PlayerTest, AChordOfMoreThanAHundredNotesPlaysWholeEveryPass)
    {
        // Gives 120 note-ons on one tick and 120 note-offs on another, far more than a block
        // usually carries, with each pitch used once so that a missing note can be told by its
        // pitch.
        for (int i = 0; i < 120; ++i)
            addNote (1.0, 0.5, i);

        attach (Timestamp());
        BlockDriver driver (player, Timestamp(), 512);
        // The recording vector belongs to the test, not the player. Room for the 1200 events of
        // the run is made beforehand so that its growth is not counted.
        driver.sent.reserve (10000);
        driver.runUntil (qn (4.0)); // the output list grows to the chord once

        const AllocationCounter::Scope counter;
        driver.runUntil (qn (20.0));
        // Read before the checks below, because times() and ticksOf() build vectors and would add
        // to the count.
        const auto allocations = counter.allocations();

        for (int pitch : { 0, 59, 119 })
            EXPECT_EQ (driver.times (true, pitch), ticksOf ({ 1.0, 5.0, 9.0, 13.0, 17.0 })) << pitch;

        // Five passes start before 20.0, at 1, 5, 9, 13 and 17, each with 120 ons and 120 offs.
        EXPECT_EQ (driver.sent.size(), 5u * 240u);
        EXPECT_EQ (allocations, 0);
    }

    TEST_F (PlayerTest, ZeroLengthNoteUnderGrooveStillEndsAfterItStarts)
    {
        // Two ticks into a swung sixteenth the groove compresses time, so the note's
        // start and its one-tick end warp onto the same tick.
        addNote (qn (0.25) + Timestamp::fromTicks (2), Timestamp(), 60);
        attach (Timestamp());

        ShuffleGroove groove;
        groove.setAmount (1.0);
        // Proves the premise first: if the groove ever gave these two ticks different times, the
        // test would pass without touching the case it is meant for.
        ASSERT_EQ (groove.warp (qn (8.25) + Timestamp::fromTicks (2)), groove.warp (qn (8.25) + Timestamp::fromTicks (3)));

        BlockDriver driver (player, qn (8.0), 512);
        driver.settings.groove = &groove;
        driver.runUntil (qn (9.0));

        ASSERT_EQ (driver.sent.size(), 2u);
        EXPECT_TRUE (driver.sent[0].on);
        EXPECT_FALSE (driver.sent[1].on);
        // The two warped times are equal, so the note-off has to be pushed later than the note-on;
        // on the same tick the end could be taken before the start.
        EXPECT_GT (driver.sent[1].ticks, driver.sent[0].ticks);
    }

    //==============================================================================
    struct PitchCase
    {
        const char* name;
        int pitch;
        double transposition;
        // -1 keeps the note's channel, while 0 is a real channel that replaces it. The case with 0
        // guards against treating "no channel" as anything below 1.
        int channelArgument;
        int expectedPitch;
        int expectedChannel;
    };

    std::ostream& operator<< (std::ostream& os, const PitchCase& c)
    {
        return os << "pitch " << c.pitch << " + " << c.transposition << " on channel argument " << c.channelArgument;
    }

    class PlayerPitchTest : public PlayerTest, public ::testing::WithParamInterface<PitchCase> {};

    TEST_P (PlayerPitchTest, TransposesWithinMidiRangeAndRechannels)
    {
        const auto& c = GetParam();
        addNote (0.0, 0.5, c.pitch); // the note's own channel is 2
        attach (Timestamp());

        BlockDriver driver (player, Timestamp(), 512);
        driver.settings.transposition = c.transposition;
        driver.settings.channel = c.channelArgument;
        driver.runUntil (qn (1.0));

        // One on and one off, and both are checked below: an off with a different pitch or channel
        // from its on would leave the note hanging.
        ASSERT_EQ (driver.sent.size(), 2u);

        for (const auto& s : driver.sent)
        {
            EXPECT_EQ (s.pitch, c.expectedPitch);
            EXPECT_EQ (s.channel, c.expectedChannel);
        }
    }

    // The fraction is dropped after adding: 60 + 2.9 = 62.9 gives 62. The value 1.0e12 does not
    // fit an int, so the limit to 0..127 has to be applied before the conversion to a whole
    // number.
    INSTANTIATE_TEST_SUITE_P (Player, PlayerPitchTest, ::testing::Values (
        PitchCase { "ClampedAtTheTop", 120, 12.0, 5, 127, 5 },
        PitchCase { "KeepsTheNotesChannel", 60, 4.0, -1, 64, 2 },
        PitchCase { "TruncatesFractions", 60, 2.9, 0, 62, 0 },
        PitchCase { "ClampedAtTheBottom", 5, -12.0, -1, 0, 2 },
        PitchCase { "HugeTranspositionStaysInRange", 60, 1.0e12, -1, 127, 2 }),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST_F (PlayerTest, SilentAndMutedNotesStartNothingButSoundingNotesStillEnd)
    {
        addNote (0.0, 3.0, 60);
        addNote (1.0, 0.5, 62);
        attach (Timestamp());

        BlockDriver driver (player, Timestamp(), 512);
        driver.runUntil (qn (0.5)); // note 60 sounds

        // Muted from about 0.5 to just past 5.0, which covers note 62 at 1.0 and 5.0 and the
        // second pass of note 60 at 4.0. Note 60 was already sounding, so its end at 3.0 still has
        // to come.
        player.setMuted (true);
        driver.runUntil (qn (5.0));
        player.setMuted (false);

        EXPECT_EQ (driver.times (true, 60), ticksOf ({ 0.0 }));
        EXPECT_EQ (driver.times (false, 60), ticksOf ({ 3.0 }));
        EXPECT_TRUE (driver.times (true, 62).empty());
        EXPECT_EQ (player.getNumScheduledNoteOffs(), 0);

        // A velocity factor of 0 plays nothing and leaves nothing to end.
        driver.settings.velocityFactor = 0.0f;
        // Covers the third start of note 60 at 8.0. No note-on is sent for it, so no note-off may
        // be left scheduled either.
        driver.runUntil (qn (8.5));
        EXPECT_EQ (driver.times (true, 60), ticksOf ({ 0.0 }));
        EXPECT_EQ (player.getNumScheduledNoteOffs(), 0);

        // Shows that neither the mute nor the zero factor has lasting effect: note 62 is heard at
        // its next start, 8.0 + 1.0.
        driver.settings.velocityFactor = 0.5f;
        driver.runUntil (qn (9.5));
        EXPECT_EQ (driver.times (true, 62), ticksOf ({ 9.0 }));
    }

    //==============================================================================
    struct EditCase
    {
        const char* name;
        std::function<void (PianoRollEventList&, const juce::Array<PianoRollEvent>&)> edit;
        // When the note-off is due, in quarter notes from the start. The note begins at 0 with
        // length 2 and is edited when the play position is 1.0.
        double expectedOff;
    };

    std::ostream& operator<< (std::ostream& os, const EditCase& c)
    {
        return os << c.name;
    }

    class PlayerEditTest : public PlayerTest, public ::testing::WithParamInterface<EditCase> {};

    TEST_P (PlayerEditTest, SoundingNoteFollowsTheEdit)
    {
        // With the loop end at 8.0 the run to 7.0 stays in the first pass, so any second note-on
        // comes from the edit and not from the loop.
        list.setLoopEnd (qn (8.0));
        const int id = addNote (0.0, 2.0, 60);
        attach (Timestamp());

        BlockDriver driver (player, Timestamp(), 441); // blocks of 0.02 quarter notes
        // Fifty blocks of 0.02 end exactly at 1.0, which is why an end that is due at once can be
        // expected at 1.0 and not somewhat later.
        driver.runUntil (qn (1.0));
        ASSERT_EQ (driver.times (true, 60), ticksOf ({ 0.0 }));

        GetParam().edit (list, copyOfNote (id));
        driver.runUntil (qn (7.0));

        std::vector<int64_t> offs;

        // Offs are picked by note id, not pitch, since one of the edits changes the pitch of the
        // list's note while the old one sounds.
        for (const auto& s : driver.sent)
            if (! s.on && s.noteId == id)
                offs.push_back (s.ticks);

        EXPECT_EQ (offs, std::vector<int64_t> { qn (GetParam().expectedOff).getTicks() });

        // The edit does not start the note again in this pass.
        for (const auto& s : driver.sent)
            EXPECT_TRUE (! s.on || s.ticks == 0) << s;
    }

    // An end still ahead moves with the note: 0.5 + 2 = 2.5, or -0.25 + 2 = 1.75. An end already
    // passed, such as 2 - 1.5 = 0.5, becomes due at the start of the next block, 1.0, as it does
    // for a note that is deleted or has changed key.
    INSTANTIATE_TEST_SUITE_P (Player, PlayerEditTest, ::testing::Values (
        EditCase { "MovedLater", [] (auto& l, const auto& e) { l.moveEvents (e, qn (0.5), 0, 100); }, 2.5 },
        EditCase { "MovedEarlier", [] (auto& l, const auto& e) { l.moveEvents (e, -qn (0.25), 0, 100); }, 1.75 },
        EditCase { "Lengthened", [] (auto& l, const auto& e) { l.resizeEvents (e, qn (1.5), 100); }, 3.5 },
        EditCase { "ShortenedIntoThePast", [] (auto& l, const auto& e) { l.resizeEvents (e, -qn (1.5), 100); }, 1.0 },
        EditCase { "MovedToAnotherKey", [] (auto& l, const auto& e) { l.moveEvents (e, Timestamp(), 2, 100); }, 1.0 },
        EditCase { "Deleted", [] (auto& l, const auto& e) { l.removeEvents (e, 100); }, 1.0 }),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST_F (PlayerTest, NoteAddedAheadOfThePlayPositionIsPlayedInThisPass)
    {
        // The list is empty when it is attached, so the player must also pick up notes that arrive
        // after it has played through blocks with nothing in them.
        attach (Timestamp());
        BlockDriver driver (player, Timestamp(), 512);
        driver.runUntil (qn (1.0));

        addNote (2.0, 0.5, 67);
        addNote (0.5, 0.5, 65); // behind the play position: next pass
        driver.runUntil (qn (5.0));

        EXPECT_EQ (driver.times (true, 67), ticksOf ({ 2.0 }));
        EXPECT_EQ (driver.times (true, 65), ticksOf ({ 4.5 }));
    }

    //==============================================================================
    TEST_F (PlayerTest, ReleasedPlayerEndsEveryNoteWithinItsLastBlock)
    {
        ShuffleGroove groove;
        groove.setAmount (1.0);

        const int longId = addNote (0.0, 8.0, 60);   // would end long after the release
        const int deletedId = addNote (0.5, 8.0, 62); // deleted: due at once
        addNote (qn (2.1), qn (0.0), 64);             // starts in the last block
        addNote (3.0, 0.5, 65);                       // after the release: never starts
        attach (Timestamp());

        BlockDriver driver (player, Timestamp(), 441);
        driver.settings.groove = &groove;
        driver.runUntil (qn (2.0));
        list.removeEvents (copyOfNote (deletedId), 100);

        // Marks where the last block's events begin, so that the ons of notes 60 and 62 sent
        // earlier stay out of the checks.
        const size_t before = driver.sent.size();
        const Timestamp blockStart = driver.head.blockStart;
        const Timestamp releaseTime = blockStart + qn (0.3);
        // The last block runs from 2.0 to 2.3, much longer than the usual 0.02, so that the note
        // at 2.1, swung to 2.15, starts and ends inside it.
        driver.processBlock (true, releaseTime - blockStart);

        std::vector<Sent> last (driver.sent.begin() + (std::ptrdiff_t) before, driver.sent.end());
        ASSERT_EQ (last.size(), 4u);

        for (const auto& s : last)
        {
            EXPECT_GE (s.ticks, blockStart.getTicks()) << s;
            EXPECT_LE (s.ticks, releaseTime.getTicks()) << s;
        }

        // Four events in time order: the deleted note ends at the block start 2.0, note 64 starts
        // at 2.15 and ends just after, and the long note is cut at the release time 2.3, not at
        // its own end at 8.0.
        EXPECT_EQ (last[0], (Sent { false, blockStart.getTicks(), 62, 2, deletedId }));
        EXPECT_EQ (last[1], (Sent { true, groove.warp (qn (2.1)).getTicks(), 64, 2, last[1].noteId }));
        EXPECT_FALSE (last[2].on);
        EXPECT_EQ (last[2].pitch, 64);
        EXPECT_GT (last[2].ticks, last[1].ticks);
        EXPECT_EQ (last[3], (Sent { false, releaseTime.getTicks(), 60, 2, longId }));

        EXPECT_EQ (player.getNumScheduledNoteOffs(), 0);
    }

    TEST_F (PlayerTest, PanicEndsEverySoundingNoteAtOnce)
    {
        addNote (0.0, 2.0, 60);
        addNote (0.5, 2.0, 62);
        attach (Timestamp());

        BlockDriver driver (player, Timestamp(), 512);
        driver.runUntil (qn (1.0));

        // The note-offs go to a list of their own, so nothing from the panic reaches driver.sent
        // and any off found there later came from normal playing.
        VOXE::EventList elsewhere;
        player.panic (qn (1.0), &elsewhere);

        ASSERT_EQ (elsewhere.getNumEvents(), 2u);
        EXPECT_EQ (elsewhere.getEvent (0).pitch, 60);
        EXPECT_EQ (elsewhere.getEvent (1).pitch, 62);

        for (uint32_t i = 0; i < 2; ++i)
        {
            EXPECT_TRUE (elsewhere.getEvent (i).isNoteOff());
            EXPECT_EQ (elsewhere.getEvent (i).timestamp, qn (1.0));
            EXPECT_EQ (elsewhere.getEvent (i).eventPin, 3);
            EXPECT_EQ (elsewhere.getEvent (i).offVelocity, 0.25f);
        }

        // Runs past 2.0 and 2.5, where the two notes would have ended. The panic must also have
        // dropped those scheduled ends, or each note would be ended twice.
        driver.runUntil (qn (3.0));
        EXPECT_TRUE (driver.times (false, 60).empty());
        EXPECT_TRUE (driver.times (false, 62).empty());
    }

    //==============================================================================
    //==============================================================================
    /** Everything that decides what a player sends, apart from the block size. */
    struct Scenario
    {
        struct Note
        {
            double start, length;
            int pitch;
        };

        std::vector<Note> notes;
        double loopStart = 0.0, loopEnd = 4.0;
        double swing = 0.0;
        /** Absolute times: the voice's start, the edit between two blocks, the end. */
        double voiceStart = 8.0, editAt = 10.0, until = 16.0;
        // Called once, between two blocks, on the list being played. Left empty, the scenario
        // plays without an edit.
        std::function<void (PianoRollEventList&)> edit;
        /** At 48 kHz a sample is 25 ticks long; at 44.1 kHz about 27.2, so sample starts
            fall between ticks and the blocks' lengths in ticks vary with their size. */
        double sampleRate = 48000.0;
    };

    /** A sent note with the sample (counted from 0) it lands on. */
    struct SentAtSample
    {
        // Both the tick and the sample are compared, so a fault in the timing and a fault in
        // placing an event within its block each show up.
        Sent sent;
        int64_t sample;

        bool operator== (const SentAtSample& other) const { return sent == other.sent && sample == other.sample; }
    };

    std::ostream& operator<< (std::ostream& os, const SentAtSample& s)
    {
        return os << s.sent << " at sample " << s.sample;
    }

    /** Plays the scenario in blocks of blockSize samples at 120 BPM on a clock that counts
        whole samples, as the module does: the block before the edit and the last one are
        cut short so that the edit and the end fall on the same sample for every block size. */
    std::vector<SentAtSample> play (const Scenario& scenario, int blockSize)
    {
        // A new generator for each call gives the notes the same ids in each run; with a shared
        // one the ids would differ and no two runs would compare equal.
        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list (&ids, &lock);
        list.setLoopEnd (qn (scenario.loopEnd));
        list.setLoopStart (qn (scenario.loopStart));

        for (const auto& n : scenario.notes)
        {
            PianoRollEvent note;
            note.timestamp = qn (n.start);
            note.length = qn (n.length);
            note.pitch = (int16_t) n.pitch;
            note.onVelocity = 0.8f;
            list.addEvent (note, true);
        }

        ShuffleGroove groove;
        groove.setAmount (scenario.swing);
        PianoRollEventListPlayer player;

        AudioPlayHeadEx head (true);
        head.sampleRate = scenario.sampleRate;
        // 120 BPM is two quarter notes a second, so one sample is 2 / sampleRate of a quarter
        // note.
        head.quarterNotesPerSample = 2.0 / head.sampleRate;
        // Rounds to the nearest sample, so that the start, the edit and the end are whole samples
        // that do not depend on the block size. At 48 kHz, 8.2 becomes sample 196800.
        auto sampleOf = [&] (double quarterNotes) { return (int64_t) std::llround (quarterNotes / head.quarterNotesPerSample); };

        const int64_t editSample = sampleOf (scenario.editAt);
        const int64_t endSample = sampleOf (scenario.until);
        int64_t sample = sampleOf (scenario.voiceStart);
        VOXE::EventList output;
        std::vector<SentAtSample> sent;

        {
            const juce::ScopedLock sl (lock);
            player.setPianoRollEventList (&list, -qn (0.0001));
        }

        while (sample < endSample)
        {
            const int64_t nextStop = sample < editSample ? editSample : endSample;
            // From 8.0 to 10.0 at 48 kHz there are 48000 samples: blocks of 512 fit 93 times and
            // the 94th is cut to 384. The size is set before the position, since the block's start
            // and length used below are set nowhere else in this loop.
            head.blockSize = (int) std::min<int64_t> (blockSize, nextStop - sample);
            head.setSamplePosition (sample);

            output.clear();
            player.process (head.blockStart, head.blockLength, &output, false, 1.0f, 0.0, &groove, -1);
            output.addSamplePositions (head, head.blockSize);

            for (uint32_t i = 0; i < output.getNumEvents(); ++i)
            {
                const auto& e = output.getEvent (i);
                // samplePos counts from the start of the block, so the block's first sample is
                // added; otherwise runs with different block sizes could not be compared.
                sent.push_back ({ { e.isNoteOn(), e.timestamp.getTicks(), e.pitch, e.channel, e.noteId }, sample + e.samplePos });
            }

            sample += head.blockSize;

            // The cut block makes the position land exactly on editSample, once. The check comes
            // after a block, so a scenario whose edit is not later than its start never runs it.
            if (sample == editSample && scenario.edit)
                scenario.edit (list);
        }

        const juce::ScopedLock sl (lock);
        player.removeMidiEventList();
        return sent;
    }

    ::testing::AssertionResult playsAlikeInBlocksOf (const Scenario& scenario, const std::vector<SentAtSample>& reference,
                                                      int blockSize)
    {
        const auto sent = play (scenario, blockSize);

        if (sent == reference)
            return ::testing::AssertionSuccess();

        // Finds the first event that differs. If one run is merely shorter, this stops at its end
        // and the message shows just the extra event of the longer one.
        size_t i = 0;

        while (i < sent.size() && i < reference.size() && sent[i] == reference[i])
            ++i;

        auto result = ::testing::AssertionFailure() << "block size " << blockSize << ": " << sent.size() << " events, not "
                                                    << reference.size() << "; first difference at " << i;

        if (i < sent.size())        result << ", sent " << sent[i];
        if (i < reference.size())   result << ", expected " << reference[i];
        return result;
    }

    TEST_F (PlayerTest, EveryBlockSizeGivesTheSameOutput)
    {
        // Off every grid: the voice's start, the loop end (notes swing past it), the edit.
        Scenario scenario;
        // Mixes a note of no length, one of 4.5 that outlasts the loop, and several near the loop
        // end. In the second pass, which starts at 11.9501, the note at 3.7 falls at 15.6501; full
        // swing moves it to 15.7252, past the loop end at 15.7001.
        scenario.notes = { { 0.0, 0.5, 60 }, { 0.25, 0.125, 72 }, { 0.75, 0.0, 74 }, { 1.0, 4.5, 64 },
                           { 2.5, 1.0, 67 }, { 3.625, 0.5, 71 }, { 3.6, 0.05, 62 }, { 3.7, 0.01, 60 } };
        scenario.loopEnd = 3.75;
        scenario.voiceStart = 8.2;
        scenario.editAt = 12.13;
        scenario.until = 18.0;
        // At 12.13 the second pass is at about 0.18, so the note at 0.25 is still ahead and moves
        // to 0.35. It sounds once in each pass either way, which keeps the count below at 20.
        scenario.edit = [] (PianoRollEventList& list)
        {
            juce::Array<PianoRollEvent> moved { *list.getEvent (1) };
            list.moveEvents (moved, qn (0.1), 0, 100);
        };

        for (auto [rate, swing] : std::initializer_list<std::pair<double, double>> {
                 { 48000.0, 0.0 }, { 48000.0, 0.5 }, { 48000.0, 1.0 }, { 44100.0, 0.0 }, { 44100.0, 0.5 }, { 44100.0, 1.0 } })
        {
            SCOPED_TRACE ("swing " + std::to_string (swing) + " at " + std::to_string (rate) + " Hz");
            scenario.swing = swing;
            scenario.sampleRate = rate;
            // Blocks of one sample leave the least room for effects of the block edges. The count
            // below checks this run on its own, because a note lost at every block size would
            // still compare equal.
            const auto reference = play (scenario, 1);

            // Notes lost near the loop end would show here: all eight in each of the two
            // whole passes, and the four up to 2.3 in the third.
            int noteOns = 0;

            for (const auto& s : reference)
                noteOns += s.sent.on ? 1 : 0;

            EXPECT_EQ (noteOns, 20);

            for (int blockSize = 2; blockSize <= 4096; ++blockSize)
                ASSERT_TRUE (playsAlikeInBlocksOf (scenario, reference, blockSize));
        }
    }

    TEST_F (PlayerTest, RandomPatternsPlayAlikeInEveryBlockSize)
    {
        // The seed fixes the pattern, so a failure can be repeated from the seed in the trace. It
        // also picks the kind: multiples of 3 have a loop start above 0 and no swing, the others
        // start at 0 with a swing of 0.5 or 1.0.
        for (unsigned seed = 1; seed <= 12; ++seed)
        {
            SCOPED_TRACE ("seed " + std::to_string (seed));
            std::mt19937 random (seed);
            auto uniform = [&] (double low, double high) { return std::uniform_real_distribution<double> (low, high) (random); };

            Scenario scenario;
            scenario.loopStart = seed % 3 == 0 ? uniform (0.0, 1.5) : 0.0;
            scenario.loopEnd = scenario.loopStart + uniform (0.3, 4.0);
            scenario.swing = std::array<double, 3> { 0.0, 0.5, 1.0 } [seed % 3];
            scenario.voiceStart = uniform (0.0, 16.0);
            scenario.editAt = scenario.voiceStart + uniform (0.5, 5.0);
            // The edit comes at most 5.0 after the start and the end 9.0 after it, so the edit
            // always takes place and is followed by at least 4.0 of playing.
            scenario.until = scenario.voiceStart + 9.0;

            const int numNotes = 1 + (int) (random() % 24);

            // Notes may start up to 0.5 past the loop end or before the loop start, so notes
            // outside the loop are covered too. The braces evaluate the three draws from left to
            // right, which keeps the order of random numbers fixed.
            for (int i = 0; i < numNotes; ++i)
                scenario.notes.push_back ({ uniform (0.0, scenario.loopEnd + 0.5), uniform (0.0, 1.5), 40 + (int) (random() % 48) });

            const double editTime = uniform (0.0, scenario.loopEnd);
            const auto editKind = random() % 3;
            const auto editIndex = (int) (random() % (unsigned) numNotes);

            // The random choices are drawn beforehand and captured by value, because play() calls
            // this once per block size and each run must get the same edit. It removes one note,
            // moves it to editTime a semitone higher, or adds a copy of it.
            scenario.edit = [=] (PianoRollEventList& list)
            {
                juce::Array<PianoRollEvent> one { *list.getEvent (editIndex) };

                if (editKind == 0)
                    list.removeEvents (one, 100);
                else if (editKind == 1)
                    list.moveEvents (one, qn (editTime) - one[0].timestamp, 1, 100);
                else
                    list.addEvent (one[0], true);
            };

            for (double rate : { 48000.0, 44100.0 })
            {
                SCOPED_TRACE (std::to_string (rate) + " Hz");
                scenario.sampleRate = rate;
                const auto reference = play (scenario, 1);
                // Two empty runs would count as equal, so a pattern without any events must not
                // pass as agreement.
                ASSERT_FALSE (reference.empty());

                for (int blockSize : { 2, 3, 5, 17, 64, 127, 441, 512, 1000, 2048, 3001, 4096 })
                    ASSERT_TRUE (playsAlikeInBlocksOf (scenario, reference, blockSize));
            }
        }
    }

    TEST_F (PlayerTest, NormalBlocksAllocateNothing)
    {
        // Sixteen notes a quarter of a beat apart fill the whole loop, each overlapping the next,
        // so notes start and end throughout the run.
        for (int i = 0; i < 16; ++i)
            addNote (i * 0.25, 0.5, 48 + i);

        ShuffleGroove groove;
        groove.setAmount (0.5);
        attach();

        BlockDriver driver (player, qn (8.0), 64);
        driver.settings.groove = &groove;
        driver.sent.reserve (100000);

        // Counting starts before the first block, with no pass to warm up as in the chord test, so
        // the lists' initial room has to be enough for ordinary playing.
        const AllocationCounter::Scope allocations;
        driver.runUntil (qn (40.0));

        EXPECT_EQ (allocations.allocations(), 0);
        // Eight passes of sixteen notes are played, so this guards against finding no allocations
        // simply because nothing was sent.
        EXPECT_GT (driver.sent.size(), 100u);
    }

    TEST_F (PlayerTest, CollapsedLoopStillFinishesEveryBlock)
    {
        addNote (0.0, 0.0, 60);
        list.setLoopEnd (Timestamp());
        list.setLoopStart (Timestamp()); // the list keeps the end one tick after the start
        ASSERT_GT (list.getLoopEnd(), list.getLoopStart());
        attach (Timestamp());

        // A block of 4096 samples is about 0.186 quarter notes, more than 111,000 ticks, and the
        // loop is one tick long. Playing each pass in full would need that many note-ons per
        // block.
        BlockDriver driver (player, Timestamp(), 4096);
        const auto started = std::chrono::steady_clock::now();

        for (int block = 0; block < 50; ++block)
        {
            const size_t before = driver.sent.size();
            driver.processBlock();
            // The output of one block is bounded by the room the player reserves, however many
            // passes fall within it, so the work per block stays bounded as well.
            EXPECT_LE (driver.sent.size() - before, 2u * PianoRollEventListPlayer::reservedRoom);
        }

        // A very generous limit that catches a block taking far too long, not a measure of speed.
        // The last check makes sure that the note is still heard and the loop was not just
        // skipped.
        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (10));
        EXPECT_FALSE (driver.times (true, 60).empty());
    }
}
