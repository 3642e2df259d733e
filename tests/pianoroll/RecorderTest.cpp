/*
 * Feeds note events to a PianoRollEventListRecorder block by block and checks which finished notes
 * reach the PianoRollEventList. The path has two halves: recordEvents queues a block's events as
 * the audio thread would, and timerCallback later empties that queue, after which each note-on
 * paired with its note-off stands in the list as one note. Apart from the first and last tests,
 * the tests call timerCallback themselves, so the hand-over happens at a known point without a
 * message loop. The fixture supplies the list and a recorder that is already started. Times are in
 * quarter notes, and recorded positions count from the preview start.
 */
#include "tests/support/MessageLoop.h"
#include "audio/groove/Groove.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/recorder/PianoRollEventListRecorder.h"
#include "misc/UIDGenerator.h"
#include "tests/support/AllocationCounter.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    Timestamp qn (double quarterNotes)  { return Timestamp (quarterNotes); }

    VOXE::Event noteEvent (bool on, int pitch, double time, int channel = 0, int eventPin = 0)
    {
        VOXE::Event e;
        e.kind = on ? VOXE::Event::NoteOn : VOXE::Event::NoteOff;
        e.pitch = (int16_t) pitch;
        e.channel = (int16_t) channel;
        e.eventPin = eventPin;
        // The first test expects 0.8 back as the recorded note's onVelocity, so the value set here
        // is part of what the tests rely on.
        e.onVelocity = on ? 0.8f : 0.0f;
        e.timestamp = qn (time);
        return e;
    }

    VOXE::Event on (int pitch, double time, int channel = 0, int eventPin = 0)   { return noteEvent (true, pitch, time, channel, eventPin); }
    VOXE::Event off (int pitch, double time, int channel = 0, int eventPin = 0)  { return noteEvent (false, pitch, time, channel, eventPin); }

    /** One block's input as the audio callback builds it: sorted by sample position. */
    void fillBlock (VOXE::EventList& block, std::initializer_list<VOXE::Event> events)
    {
        // Clearing first lets a caller reuse one list for many blocks, as the threaded test does.
        block.clear();
        int position = 0;

        for (auto e : events)
        {
            // Rising positions 0, 1, 2 keep the events in the order they were written when the
            // list sorts them, so a note-off listed before a note-on also arrives before it.
            e.samplePos = position++;
            block.addEvent (e, VOXE::EventList::BySamplePosition);
        }
    }

    class RecorderTest : public ::testing::Test
    {
    protected:
        RecorderTest()
        {
            recorder.setPianoRollEventListToRecordEventsTo (&list);
            recorder.start();
        }

        /** Hands one block to the recorder, as the module does on the audio thread. */
        void record (double previewStart, std::initializer_list<VOXE::Event> events)
        {
            // This list is gone when record returns, before any timer tick, so the recorder has to
            // keep its own copy of what it needs.
            VOXE::EventList block;
            fillBlock (block, events);
            recorder.recordEvents (qn (previewStart), block);
        }

        std::vector<PianoRollEvent> notes() const
        {
            // Copies the notes out, so a test can go on recording without its earlier result
            // changing under it.
            std::vector<PianoRollEvent> result;

            for (int i = 0; i < list.getNumEvents(); ++i)
                result.push_back (*list.getEvent (i));

            return result;
        }

        // The declaration order matters. JUCE has to be up before the recorder uses its timer, the
        // list is given the addresses of ids and moduleLock, and the recorder points at the list.
        // Members are destroyed in reverse, so the recorder goes first, while its target still
        // exists.
        juce::ScopedJuceInitialiser_GUI framework;
        UIDGenerator ids;
        juce::CriticalSection moduleLock;
        PianoRollEventList list { &ids, &moduleLock };
        PianoRollEventListRecorder recorder;
    };

    //==============================================================================
    TEST_F (RecorderTest, NotePlayedAfterThePreviewBarLandsInThePatternOnTheNextTimerTick)
    {
        // The note-on and note-off come in separate blocks, so the recorder has to remember the
        // waiting key between calls. Position 33.0 less the preview start of 32.0 gives the
        // recorded 1.0.
        record (32.0, { on (64, 33.0, 3) });
        record (32.0, { off (64, 33.5, 3) });

        // The one place where a single-threaded test lets the real timer deliver the note, which
        // shows that start() set it running.
        testsupport::runMessageLoopUntil ([&] { return list.getNumEvents() > 0; });

        const auto recorded = notes();
        ASSERT_EQ (recorded.size(), 1u);
        const auto& note = recorded[0];
        EXPECT_EQ (note.timestamp, qn (1.0));
        EXPECT_EQ (note.length, qn (0.5));
        EXPECT_EQ (note.pitch, 64);
        EXPECT_EQ (note.channel, 3);
        EXPECT_EQ (note.onVelocity, 0.8f);
        EXPECT_EQ (note.offVelocity, 0.0f);
        EXPECT_EQ (note.eventPin, 0);
        EXPECT_EQ (note.tuning, 0.0f);
        EXPECT_TRUE (note.isNoteEvent());
        EXPECT_FALSE (note.selected);
        EXPECT_GT (note.id, 0);
        EXPECT_TRUE (ids.isTaken (note.id));
    }

    //==============================================================================
    struct QuantizeCase
    {
        // Becomes the suffix of the test's name, so it has to be unique and made of letters and
        // digits, as GoogleTest requires.
        const char* name;
        double playedAt;    // after the preview start
        double grid;
        double recordedAt;  // NaN: nothing is recorded
    };

    std::ostream& operator<< (std::ostream& os, const QuantizeCase& c)
    {
        return os << "played at " << c.playedAt << ", grid " << c.grid << ", recorded at " << c.recordedAt;
    }

    class RecorderQuantizeTest : public RecorderTest, public ::testing::WithParamInterface<QuantizeCase> {};

    TEST_P (RecorderQuantizeTest, StartsSnapToTheGridAndWrapIntoTheLoop)
    {
        const auto& c = GetParam();
        recorder.setQuantizeFactor (qn (c.grid));
        // Both events sit in one block, with the note-off 0.3 after the note-on whatever the start
        // is.
        record (32.0, { on (60, 32.0 + c.playedAt), off (60, 32.0 + c.playedAt + 0.3) });
        recorder.timerCallback();

        const auto recorded = notes();

        // NaN compares unequal even to itself, so the "nothing recorded" case has to be asked for
        // with isnan.
        if (std::isnan (c.recordedAt))
        {
            EXPECT_TRUE (recorded.empty());
            return;
        }

        ASSERT_EQ (recorded.size(), 1u);
        EXPECT_EQ (recorded[0].timestamp, qn (c.recordedAt));
        // The expected length is built from the same two conversions the events went through, so
        // rounding 0.3 cannot make the comparison fail. Only the start snaps; the length is not
        // quantised.
        EXPECT_EQ (recorded[0].length, qn (32.0 + c.playedAt + 0.3) - qn (32.0 + c.playedAt)); // as played
    }

    INSTANTIATE_TEST_SUITE_P (Recorder, RecorderQuantizeTest, ::testing::Values (
        QuantizeCase { "RoundsDown", 1.12, 0.25, 1.0 },
        QuantizeCase { "RoundsUp", 1.13, 0.25, 1.25 },
        QuantizeCase { "RoundsOntoTheLoopEndAndWraps", 3.9, 0.25, 0.0 },
        QuantizeCase { "LaterPassFoldsIntoTheLoop", 5.12, 0.25, 1.0 },
        QuantizeCase { "NoGridKeepsThePlayedTime", 1.12, 0.0, 1.12 },
        QuantizeCase { "JustBeforeTheBarRoundsOntoIt", -0.1, 0.25, 0.0 },
        QuantizeCase { "BeforeTheBarIsDropped", -0.2, 0.25, NAN },
        QuantizeCase { "BeforeTheBarWithoutGridIsDropped", -0.1, 0.0, NAN }),
        [] (const auto& info) { return std::string (info.param.name); });

    TEST_F (RecorderTest, NoteOffsPairWithTheFirstMatchingNoteOn)
    {
        // Four keys wait: two on pitch 60, one that differs by channel and one by pitch and pin.
        // The note-off at 2.0 has to take the oldest match, the one at 0.0, which gives length
        // 2.0; taking the later one would give 1.0.
        record (0.0, { on (60, 0.0), on (60, 1.0), on (60, 1.5, 1), on (62, 1.5, 0, 7) });
        record (0.0, { off (60, 2.0) });
        recorder.timerCallback();

        auto recorded = notes();
        ASSERT_EQ (recorded.size(), 1u);
        EXPECT_EQ (recorded[0].timestamp, qn (0.0));
        EXPECT_EQ (recorded[0].length, qn (2.0));

        // Unmatched note-offs (other key, channel or pin), raw MIDI and note-offs
        // without a note-on are dropped; the waiting note-ons stay waiting.
        VOXE::Event controller;
        controller.kind = VOXE::Event::RawMidi;
        controller.timestamp = qn (2.1);
        record (0.0, { off (61, 2.1), off (62, 2.1), controller });
        recorder.timerCallback();
        EXPECT_EQ (list.getNumEvents(), 1);

        // Keys held over a stop belong to the last take: released after the next start
        // they make no note (one played at 41.0 and let go at 41.5 was recorded with the
        // start of a note-on from long before). A key pressed in the new take pairs as usual.
        recorder.stop();
        recorder.start();
        // The first three note-offs would each fit a note-on still waiting from before the stop.
        // If stop and start left those in place, the list would gain extra notes. The last note-on
        // at 3.5 then pairs with 4.0 for a length of 0.5.
        record (0.0, { off (60, 3.0), off (60, 3.0, 1), off (62, 3.25, 0, 7), on (60, 3.5) });
        record (0.0, { off (60, 4.0) });
        recorder.timerCallback();

        recorded = notes();
        ASSERT_EQ (recorded.size(), 2u);
        EXPECT_EQ (recorded[1].timestamp, qn (3.5));
        EXPECT_EQ (recorded[1].length, qn (0.5));
    }

    TEST_F (RecorderTest, GrooveStraightensPlayedTimesInThePassedList)
    {
        ShuffleGroove groove;
        groove.setAmount (1.0);
        recorder.setGroove (&groove);

        VOXE::EventList block;
        // At amount 1.0 the groove takes 0.125 off both times, so 32.375 becomes 32.25 and the
        // length stays 0.5.
        fillBlock (block, { on (60, 32.375), off (60, 32.875) });
        recorder.recordEvents (qn (32.0), block);
        recorder.timerCallback();

        // Monitoring later in the block passes on the straightened times.
        EXPECT_EQ (block.getEvent (0).timestamp, qn (32.25));
        EXPECT_EQ (block.getEvent (1).timestamp, qn (32.75));

        const auto recorded = notes();
        ASSERT_EQ (recorded.size(), 1u);
        EXPECT_EQ (recorded[0].timestamp, qn (0.25));
        EXPECT_EQ (recorded[0].length, qn (0.5));
    }

    TEST_F (RecorderTest, EventsHandedOverWhileStoppedOrNotYetTakenAreDiscarded)
    {
        ShuffleGroove groove;
        groove.setAmount (1.0);
        recorder.setGroove (&groove);

        record (0.0, { on (60, 0.0), off (60, 0.5) });
        // The finished note is still queued here, because no timer tick has come since it was
        // recorded. The later tick must not deliver it into the new take.
        recorder.stop();

        VOXE::EventList whileStopped;
        // 1.375 lies off the straight grid, so a groove applied while stopped would show as a
        // changed timestamp.
        fillBlock (whileStopped, { on (62, 1.375), off (62, 1.5) });
        recorder.recordEvents (Timestamp(), whileStopped);
        EXPECT_EQ (whileStopped.getEvent (0).timestamp, qn (1.375)); // not touched

        recorder.start();
        recorder.timerCallback();
        EXPECT_EQ (list.getNumEvents(), 0);

        record (0.0, { on (64, 2.0), off (64, 2.5) });
        recorder.timerCallback();
        EXPECT_EQ (list.getNumEvents(), 1);
    }

    TEST_F (RecorderTest, WithoutATargetFinishedNotesAreDropped)
    {
        recorder.setPianoRollEventListToRecordEventsTo (nullptr);
        // With no target, the finished note on 60 is thrown away together with its note-on, while
        // 62 is still held and stays waiting.
        record (0.0, { on (60, 0.0), off (60, 0.5), on (62, 1.0) });
        recorder.timerCallback();

        recorder.setPianoRollEventListToRecordEventsTo (&list);
        record (0.0, { off (60, 1.5), off (62, 1.5) });
        recorder.timerCallback();

        // The dropped note's note-on is gone; the still waiting one pairs.
        const auto recorded = notes();
        ASSERT_EQ (recorded.size(), 1u);
        EXPECT_EQ (recorded[0].pitch, 62);
    }

    //==============================================================================
    TEST_F (RecorderTest, StalledTimerLosesNothingBelowTheCapAndTheAudioHalfNeverAllocates)
    {
        // The cap counts queued events, not notes, so a note takes two places.
        constexpr int cap = (int) PianoRollEventListRecorder::maxPendingEvents;
        std::vector<std::unique_ptr<VOXE::EventList>> blocks;

        // A lone note-off first, so that one block later only its note-on still fits.
        blocks.push_back (std::make_unique<VOXE::EventList>());
        fillBlock (*blocks.back(), { off (59, 0.0) });

        // Runs 300 blocks past half the cap, so the last blocks certainly meet a full queue. The
        // blocks are built beforehand to keep their own allocations out of the counted scope.
        for (int i = 0; i < cap / 2 + 300; ++i)
        {
            blocks.push_back (std::make_unique<VOXE::EventList>());
            fillBlock (*blocks.back(), { on (60 + i % 12, i * 0.01), off (60 + i % 12, i * 0.01 + 0.005) });
        }

        {
            const AllocationCounter::Scope allocations;

            for (auto& block : blocks)
                recorder.recordEvents (Timestamp(), *block);

            EXPECT_EQ (allocations.allocations(), 0);
        }

        recorder.timerCallback();
        // The lone note-off takes one place and every pair two. With a cap of 1000, 499 pairs
        // would bring the count to 999, and the note-on of the next block, number 499, would take
        // the last place without its note-off.
        const int fitting = (cap - 1) / 2;
        EXPECT_EQ (list.getNumEvents(), fitting);

        // Once the timer has taken the queue there is room again, and the note-on
        // that fitted alone still pairs.
        const int lastPitch = 60 + fitting % 12;
        record (0.0, { off (lastPitch, 30.0), on (70, 31.0), off (70, 31.5) });
        recorder.timerCallback();
        // Two more notes: the key that was left waiting, now released at 30.0, and the one on
        // pitch 70.
        EXPECT_EQ (list.getNumEvents(), fitting + 2);
    }

    TEST_F (RecorderTest, AudioThreadRecordsWhileTheTimerRuns)
    {
        ShuffleGroove groove;
        groove.setAmount (0.5);
        constexpr int numNotes = 300;
        std::atomic<bool> finished { false };

        // The audio thread holds the module lock, as the engine does; the timer takes
        // it when it adds notes to the list, but never while it holds the recorder's.
        std::thread audio ([&]
        {
            VOXE::EventList block;

            for (int i = 0; i < 2 * numNotes; ++i)
            {
                // Even i is a note-on at a whole quarter note, odd i its note-off half a quarter
                // later: 64.0, 64.5, 65.0 and so on.
                const double time = 64.0 + (i / 2) * 1.0 + (i % 2) * 0.5;
                fillBlock (block, { noteEvent (i % 2 == 0, 60 + (i / 2) % 24, time) });

                {
                    const juce::ScopedLock sl (moduleLock);
                    recorder.recordEvents (qn (64.0), block);
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            finished = true;
        });

        for (int round = 0; ! finished; ++round)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            // Changes the settings while events arrive. Groove and grid may differ between a
            // note's two ends, so the test checks the number of notes and not their times.
            recorder.setGroove (round % 2 == 0 ? &groove : nullptr);
            recorder.setPianoRollEventListToRecordEventsTo (&list);
            recorder.setQuantizeFactor (round % 3 == 0 ? qn (0.25) : Timestamp());
        }

        audio.join();
        // Collects what was queued after the loop's last timer tick.
        recorder.timerCallback();

        EXPECT_EQ (list.getNumEvents(), numNotes);
        EXPECT_TRUE (list.checkConsistency());
    }
}
