#include "audio/base/AudioPlayHeadEx.h"
#include "audio/groove/Groove.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/player/PianoRollEventListPlayer.h"
#include "misc/UIDGenerator.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
    Timestamp qn (double quarterNotes)  { return Timestamp (quarterNotes); }

    /** What a note event says, in a form that compares and prints. */
    struct Sent
    {
        bool on;
        int64_t ticks;
        int pitch;
        int channel;
        int noteId;

        auto tied() const { return std::tie (on, ticks, pitch, channel, noteId); }
        bool operator== (const Sent& other) const { return tied() == other.tied(); }
    };

    std::ostream& operator<< (std::ostream& os, const Sent& s)
    {
        return os << (s.on ? "on " : "off ") << (double) s.ticks / (double) Timestamp::ticksPerQuarterNote
                  << " pitch " << s.pitch << " ch " << s.channel << " id " << s.noteId;
    }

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
            head.blockLength = Timestamp (head.tempo.load() / 60.0 * blockSize / head.sampleRate);
            head.quarterNotesPerSample = head.blockLength.toDouble() / blockSize;
        }

        void processBlock (bool released = false, Timestamp length = {})
        {
            output.clear();
            player.process (head.blockStart, released ? length : head.blockLength, &output, released,
                            settings.velocityFactor, settings.transposition, settings.groove, settings.channel);

            for (uint32_t i = 0; i < output.getNumEvents(); ++i)
            {
                const auto& e = output.getEvent (i);
                EXPECT_EQ (e.samplePos, -1);
                sent.push_back ({ e.isNoteOn(), e.timestamp.getTicks(), e.pitch, e.channel, e.noteId });
            }

            head.advance();
        }

        void runUntil (Timestamp end)
        {
            while (head.blockStart < end)
                processBlock();
        }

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
        ~PlayerTest() override
        {
            const juce::ScopedLock sl (moduleLock);
            player.removeMidiEventList();
        }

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

        juce::Array<PianoRollEvent> copyOfNote (int id)
        {
            juce::Array<PianoRollEvent> events;
            events.add (*list.getEvent (list.findFirstEventWithId (id)));
            return events;
        }

        UIDGenerator ids;
        juce::CriticalSection moduleLock;
        PianoRollEventList list { &ids, &moduleLock };
        PianoRollEventListPlayer player;
    };

    //==============================================================================
    TEST_F (PlayerTest, PatternFollowsTheVoiceStartAndRepeatsWithTheLoop)
    {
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
        EXPECT_GT (player.getPlayPosition(), qn (8.0));
    }

    TEST_F (PlayerTest, ABlockAcrossTheLoopEndPlaysBothPassesInOrder)
    {
        addNote (0.0, 0.125, 60);
        addNote (3.5, 0.25, 61);
        attach (Timestamp());

        VOXE::EventList output;
        player.process (Timestamp(), qn (3.25), &output, false, 1.0f, 0.0, nullptr, -1);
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

        const std::vector<Sent> expectedAroundFour { { false, qn (4.0).getTicks(), 60, 2, 1 },
                                                     { true, qn (4.0).getTicks(), 60, 2, 1 } };
        std::vector<Sent> atFour;

        for (const auto& s : driver.sent)
            if (s.ticks == qn (4.0).getTicks())
                atFour.push_back (s);

        EXPECT_EQ (atFour, expectedAroundFour);
        EXPECT_EQ (driver.times (true, 64), ticksOf ({ 1.0, 5.0 }));
        EXPECT_EQ (driver.times (false, 64), ticksOf ({ 6.0 }));
    }

    TEST_F (PlayerTest, GrooveMovesNoteOnsAndNoteOffs)
    {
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

    TEST_F (PlayerTest, ZeroLengthNoteUnderGrooveStillEndsAfterItStarts)
    {
        // Two ticks into a swung sixteenth the groove compresses time, so the note's
        // start and its one-tick end warp onto the same tick.
        addNote (qn (0.25) + Timestamp::fromTicks (2), Timestamp(), 60);
        attach (Timestamp());

        ShuffleGroove groove;
        groove.setAmount (1.0);
        ASSERT_EQ (groove.warp (qn (8.25) + Timestamp::fromTicks (2)), groove.warp (qn (8.25) + Timestamp::fromTicks (3)));

        BlockDriver driver (player, qn (8.0), 512);
        driver.settings.groove = &groove;
        driver.runUntil (qn (9.0));

        ASSERT_EQ (driver.sent.size(), 2u);
        EXPECT_TRUE (driver.sent[0].on);
        EXPECT_FALSE (driver.sent[1].on);
        EXPECT_GT (driver.sent[1].ticks, driver.sent[0].ticks);
    }

    //==============================================================================
    struct PitchCase
    {
        const char* name;
        int pitch;
        double transposition;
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

        ASSERT_EQ (driver.sent.size(), 2u);

        for (const auto& s : driver.sent)
        {
            EXPECT_EQ (s.pitch, c.expectedPitch);
            EXPECT_EQ (s.channel, c.expectedChannel);
        }
    }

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

        player.setMuted (true);
        driver.runUntil (qn (5.0));
        player.setMuted (false);

        EXPECT_EQ (driver.times (true, 60), ticksOf ({ 0.0 }));
        EXPECT_EQ (driver.times (false, 60), ticksOf ({ 3.0 }));
        EXPECT_TRUE (driver.times (true, 62).empty());
        EXPECT_EQ (player.getNumScheduledNoteOffs(), 0);

        // A velocity factor of 0 plays nothing and leaves nothing to end.
        driver.settings.velocityFactor = 0.0f;
        driver.runUntil (qn (8.5));
        EXPECT_EQ (driver.times (true, 60), ticksOf ({ 0.0 }));
        EXPECT_EQ (player.getNumScheduledNoteOffs(), 0);

        driver.settings.velocityFactor = 0.5f;
        driver.runUntil (qn (9.5));
        EXPECT_EQ (driver.times (true, 62), ticksOf ({ 9.0 }));
    }

    //==============================================================================
    struct EditCase
    {
        const char* name;
        std::function<void (PianoRollEventList&, const juce::Array<PianoRollEvent>&)> edit;
        double expectedOff;
    };

    std::ostream& operator<< (std::ostream& os, const EditCase& c)
    {
        return os << c.name;
    }

    class PlayerEditTest : public PlayerTest, public ::testing::WithParamInterface<EditCase> {};

    TEST_P (PlayerEditTest, SoundingNoteFollowsTheEdit)
    {
        list.setLoopEnd (qn (8.0));
        const int id = addNote (0.0, 2.0, 60);
        attach (Timestamp());

        BlockDriver driver (player, Timestamp(), 441); // blocks of 0.02 quarter notes
        driver.runUntil (qn (1.0));
        ASSERT_EQ (driver.times (true, 60), ticksOf ({ 0.0 }));

        GetParam().edit (list, copyOfNote (id));
        driver.runUntil (qn (7.0));

        std::vector<int64_t> offs;

        for (const auto& s : driver.sent)
            if (! s.on && s.noteId == id)
                offs.push_back (s.ticks);

        EXPECT_EQ (offs, std::vector<int64_t> { qn (GetParam().expectedOff).getTicks() });

        // The edit does not start the note again in this pass.
        for (const auto& s : driver.sent)
            EXPECT_TRUE (! s.on || s.ticks == 0) << s;
    }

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

        const size_t before = driver.sent.size();
        const Timestamp blockStart = driver.head.blockStart;
        const Timestamp releaseTime = blockStart + qn (0.3);
        driver.processBlock (true, releaseTime - blockStart);

        std::vector<Sent> last (driver.sent.begin() + (std::ptrdiff_t) before, driver.sent.end());
        ASSERT_EQ (last.size(), 4u);

        for (const auto& s : last)
        {
            EXPECT_GE (s.ticks, blockStart.getTicks()) << s;
            EXPECT_LE (s.ticks, releaseTime.getTicks()) << s;
        }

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

        driver.runUntil (qn (3.0));
        EXPECT_TRUE (driver.times (false, 60).empty());
        EXPECT_TRUE (driver.times (false, 62).empty());
    }

    //==============================================================================
    TEST_F (PlayerTest, EveryBlockSizeGivesTheSameOutput)
    {
        addNote (0.0, 0.5, 60);
        addNote (0.25, 0.125, 72);
        addNote (0.75, 0.0, 74);  // the shortest note: one tick
        addNote (1.0, 4.5, 64);   // outlasts the loop
        addNote (2.5, 1.0, 67);
        addNote (3.625, 0.5, 71); // ends in the next pass
        addNote (3.99, 0.01, 60);

        ShuffleGroove groove;
        groove.setAmount (0.7);

        std::vector<Sent> reference;

        for (int blockSize = 1; blockSize <= 4096; ++blockSize)
        {
            {
                const juce::ScopedLock sl (moduleLock);
                player.panic (Timestamp(), nullptr);
                player.setPianoRollEventList (&list, -qn (0.0001));
            }

            BlockDriver driver (player, qn (8.0), blockSize);
            driver.settings.groove = &groove;
            driver.settings.transposition = 3.0;
            driver.runUntil (qn (18.0));

            std::vector<Sent> sent;

            for (const auto& s : driver.sent)
                if (s.ticks < qn (17.5).getTicks())
                    sent.push_back (s);

            if (blockSize == 1)
            {
                reference = sent;
                ASSERT_EQ (reference.size(), 34u); // 18 note-ons over two and a half passes, 16 of their ends
                continue;
            }

            ASSERT_EQ (sent, reference) << "block size " << blockSize;
        }
    }

    TEST_F (PlayerTest, NormalBlocksAllocateNothing)
    {
        for (int i = 0; i < 16; ++i)
            addNote (i * 0.25, 0.5, 48 + i);

        ShuffleGroove groove;
        groove.setAmount (0.5);
        attach();

        BlockDriver driver (player, qn (8.0), 64);
        driver.settings.groove = &groove;
        driver.sent.reserve (100000);

        const AllocationCounter::Scope allocations;
        driver.runUntil (qn (40.0));

        EXPECT_EQ (allocations.allocations(), 0);
        EXPECT_GT (driver.sent.size(), 100u);
    }

    TEST_F (PlayerTest, CollapsedLoopStillFinishesEveryBlock)
    {
        addNote (0.0, 0.0, 60);
        list.setLoopEnd (Timestamp());
        list.setLoopStart (Timestamp()); // the list keeps the end one tick after the start
        ASSERT_GT (list.getLoopEnd(), list.getLoopStart());
        attach (Timestamp());

        BlockDriver driver (player, Timestamp(), 4096);
        const auto started = std::chrono::steady_clock::now();

        for (int block = 0; block < 50; ++block)
        {
            const size_t before = driver.sent.size();
            driver.processBlock();
            EXPECT_LE (driver.sent.size() - before, 2u * PianoRollEventListPlayer::reservedRoom);
        }

        EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (10));
        EXPECT_FALSE (driver.times (true, 60).empty());
    }
}
