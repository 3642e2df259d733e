/*
 * Checks a PianoRollEventList from outside: its sort order, its use of ids, its loop, its edits in
 * batches, saving and restoring, and reading from a second thread. Tests on the EventListTest
 * fixture share one list with a NoticeLog attached; they edit the list, then compare both its
 * contents and the exact texts the log collected. Edits take copies of events, which the list
 * matches to its own, so a test can go on using copies taken before an earlier edit.
 * ListChunkBuilder makes stored lists with chosen damage, and the last test runs random edits
 * against a reader that holds the list's lock.
 */
#include "audio/pianoroll/PianoRollEventList.h"
#include "misc/Chunk.h"

#include "tests/pianoroll/EventListTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace eventlisttestkit;

    /** Writes down every notice, with what the list looked like when it came. */
    struct NoticeLog : public EventListType2<PianoRollEvent>::Listener
    {
        // Without a lock the notices carry no suffix, so a test that doesn't care about locking
        // can compare plain texts.
        explicit NoticeLog (PianoRollEventList& l, juce::CriticalSection* lockToCheck = nullptr)
            : list (l), lock (lockToCheck) {}

        void note (std::string text)
        {
            if (lock != nullptr)
                text += lockHeld() ? " locked" : " unlocked";

            notices.push_back (text);
        }

        // The probe needs its own thread because a juce::CriticalSection is re-entrant: tryEnter()
        // on the thread that already holds the lock would succeed and report it as free. The probe
        // leaves the lock again at once if it gets in, and join() makes the answer ready before it
        // is read.
        bool lockHeld() const
        {
            // Another thread cannot enter while this one holds the lock.
            bool entered = false;
            std::thread probe ([&] { entered = lock->tryEnter(); if (entered) lock->exit(); });
            probe.join();
            return ! entered;
        }

        void eventListChanged (void*) override                 { note ("changed"); }
        // The size is read during the call, so the text shows whether the list already holds the
        // new events when listeners hear of them.
        void eventListEventsAdded (void*) override             { note ("added size=" + std::to_string (list.getNumEvents())); }
        void eventListAboutToBeDestroyed (void*) override      { note ("destroyed"); }

        // The event must still be readable here, since its id is taken through the pointer. The
        // size shows how far the removal has come at that moment.
        void eventListEventAboutToBeRemoved (void*, void* event) override
        {
            note ("remove id=" + std::to_string (static_cast<PianoRollEvent*> (event)->id)
                  + " size=" + std::to_string (list.getNumEvents()));
        }

        // The untyped pointer is a whole array of events, not a single one as in the other notices
        // that carry an event.
        void eventListEventsRemoved (void*, void* events) override
        {
            note ("removed count=" + std::to_string (static_cast<Events*> (events)->size()));
        }

        // Shifts are written in ticks, 600000 to the quarter note, so a move by 1.0 reads
        // "dt=600000".
        void eventListEventMoved (void*, void* event, Timestamp timeShift, int pitchShift) override
        {
            note ("moved id=" + std::to_string (static_cast<PianoRollEvent*> (event)->id)
                  + " dt=" + std::to_string (timeShift.getTicks()) + " dp=" + std::to_string (pitchShift));
        }

        void eventListEventResized (void*, void* event, Timestamp lengthChange) override
        {
            note ("resized id=" + std::to_string (static_cast<PianoRollEvent*> (event)->id)
                  + " change=" + std::to_string (lengthChange.getTicks()));
        }

        // Held by reference and read inside the notices, so the list has to outlive the log.
        PianoRollEventList& list;
        juce::CriticalSection* lock;
        std::vector<std::string> notices;
    };

    // Gives each test a fresh list with a log attached. The order of the members matters: the list
    // is handed pointers to the generator and the lock, and the log refers to the list, so each is
    // declared after what it uses and destroyed before it.
    struct EventListTest : public ::testing::Test
    {
        EventListTest()  { list.addListener (&log, false); }
        // Detaches the log while both it and the list still exist. The log is destroyed before the
        // list, which would otherwise be left with a dangling listener.
        ~EventListTest() override { list.removeListener (&log, false); }

        /** Adds notes with fresh ids at the starts, in order; returns them as they are in the list. */
        Events addNotes (std::initializer_list<double> starts)
        {
            Events notes;

            // The id 0 is a placeholder: addEvents() is told to give out new ids.
            for (double start : starts)
                notes.add (makeNote (0, start));

            list.addEvents (notes, true, Timestamp());
            // Drops the "added" and "changed" notices of the setup, so that a test's expected
            // texts begin with its own first edit.
            log.notices.clear();

            // Copies are taken from the list rather than from the notes passed in, because only
            // the list knows the new ids. They come in list order and include whatever was there
            // before the call.
            Events added;

            for (int i = 0; i < list.getNumEvents(); ++i)
                added.add (*list.getEvent (i));

            return added;
        }

        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list { &ids, &lock };
        NoticeLog log { list };
    };

    //==============================================================================
    TEST_F (EventListTest, NewListIsEmptyWithAOneBarLoop)
    {
        EXPECT_EQ (list.getNumEvents(), 0);
        EXPECT_EQ (list.getEvent (0), nullptr);
        EXPECT_EQ (list.getLoopStart(), Timestamp (0.0));
        EXPECT_EQ (list.getLoopEnd(), Timestamp (4.0));
        EXPECT_TRUE (list.getLoopActive());

        // Starts from values that are neither result, so the checks prove that both are written.
        // An empty list gives 127 and 0, a lowest note above the highest, which no real note range
        // can produce.
        int lowest = -1, highest = -1;
        list.getBottomAndTopNote (lowest, highest);
        EXPECT_EQ (lowest, 127);
        EXPECT_EQ (highest, 0);
    }

    TEST_F (EventListTest, AddedAndMovedEventsGoAfterEventsWithTheSameStart)
    {
        addNotes ({ 1.0, 2.0 });
        const int firstId = list.getEvent (0)->id;

        // With starts 1 and 2 in the list, a new note at 1 lands at index 1: behind the equal
        // start, before the later one.
        const int addedId = list.addEvent (makeNote (0, 1.0), true);
        EXPECT_EQ (idsOf (list), (std::vector<int> { firstId, addedId, list.getEvent (2)->id }));

        // The note at 2 moves onto 1: it goes after both notes already there.
        Events moved { *list.getEvent (2) };
        list.moveEvents (moved, Timestamp (-1.0), 0, 100);
        EXPECT_EQ (list.getEvent (2)->id, moved[0].id);
        EXPECT_EQ (startsOf (list), (std::vector<double> { 1.0, 1.0, 1.0 }));
    }

    TEST_F (EventListTest, AddingTakesIdsAndRemovingFreesThem)
    {
        // Passing false keeps the ids 40 and 41 and marks them as taken in the generator. The
        // offset of 0.5 is added to each start, giving 0.5 and 1.5.
        Events own { makeNote (40, 0.0), makeNote (41, 1.0) };
        list.addEvents (own, false, Timestamp (0.5));
        EXPECT_EQ (idsOf (list), (std::vector<int> { 40, 41 }));
        EXPECT_EQ (startsOf (list), (std::vector<double> { 0.5, 1.5 }));
        EXPECT_TRUE (ids.isTaken (40) && ids.isTaken (41));

        // Passing true ignores the id in the note, here 40 again, and returns the one given out
        // instead.
        const int invented = list.addEvent (makeNote (40, 3.0), true);
        EXPECT_NE (invented, 40);
        EXPECT_TRUE (ids.isTaken (invented));
        // Notices come once for each call, not for each note: two notes added together give a
        // single "added size=2".
        EXPECT_EQ (log.notices, (std::vector<std::string> { "added size=2", "changed", "added size=3", "changed" }));

        // The first event is the one with id 40, so that id must be free again afterwards.
        list.removeEvent (0);
        EXPECT_FALSE (ids.isTaken (40));
        list.removeEvent (5); // outside the list: nothing
        EXPECT_EQ (list.getNumEvents(), 2);

        {
            // Destroying a list frees the ids of the events it still holds. The generator
            // therefore has to outlive the list. This one has no lock at all, which the
            // constructor accepts as a null pointer.
            PianoRollEventList doomed (&ids, nullptr);
            doomed.addEvents (Events { makeNote (90, 0.0) }, false, Timestamp());
            EXPECT_TRUE (ids.isTaken (90));
        }

        EXPECT_FALSE (ids.isTaken (90));
    }

    TEST_F (EventListTest, EmptyEditsTellListenersOnlyForMovesAndResizes)
    {
        addNotes ({ 1.0 });
        // Adding or removing nothing stays silent, while an empty resize or move below still sends
        // "changed". Code that counts "changed" notices has to allow for this difference.
        list.addEvents ({}, true, Timestamp());
        list.removeEvents ({}, 100);
        EXPECT_TRUE (log.notices.empty());

        list.resizeEvents ({}, Timestamp (1.0), 100);
        list.moveEvents ({}, Timestamp (1.0), 0, 100);
        EXPECT_EQ (log.notices, (std::vector<std::string> { "changed", "changed" }));
    }

    //==============================================================================
    TEST (EventList, LoopFoldsPositionsAtOrAfterItsEnd)
    {
        struct FoldCase { double loopStart, loopEnd, time, folded; };
        // A time before the loop end is left as it is, even when it lies before the loop start.
        // From the end on it wraps by the loop's length: for a loop from 2 to 4, time 9 is 7 past
        // the start, 7 modulo 2 is 1, and the result is 3. The end itself folds to the start.
        const FoldCase cases[] = {
            { 0, 4, 5, 1 }, { 0, 4, 4, 0 }, { 0, 4, 3.5, 3.5 }, { 0, 4, -1, -1 }, { 0, 4, 13, 1 },
            { 2, 4, 1, 1 }, { 2, 4, 9, 3 }, { 2, 4, 4, 2 },
        };

        for (const auto& c : cases)
        {
            PianoRollEventList list (nullptr, nullptr);
            list.setLoopEnd (Timestamp (c.loopEnd));
            list.setLoopStart (Timestamp (c.loopStart));
            EXPECT_EQ (list.getPPQTruncated (Timestamp (c.time)), Timestamp (c.folded))
                << c.loopStart << ".." << c.loopEnd << " at " << c.time;
        }
    }

    TEST_F (EventListTest, LoopEndStaysAfterItsStart)
    {
        // The player walks list time in stretches ending at the loop end; an end at or
        // before the start would stall it.
        list.setLoopStart (Timestamp (8.0));
        EXPECT_EQ (list.getLoopStart(), Timestamp (8.0));
        EXPECT_EQ (list.getLoopEnd(), Timestamp (8.0) + Timestamp::tick);

        list.setLoopEnd (Timestamp (12.0));
        EXPECT_EQ (list.getLoopEnd(), Timestamp (12.0));

        // The same rule the other way round: an end of 2 with a start of 8 pulls the start back to
        // one tick before 2.
        list.setLoopEnd (Timestamp (2.0));
        EXPECT_EQ (list.getLoopStart(), Timestamp (2.0) - Timestamp::tick);
        EXPECT_EQ (list.getLoopEnd(), Timestamp (2.0));

        // At the extreme there is no room for an end one tick later, so the start itself has to
        // stay below the largest time.
        list.setLoopStart (Timestamp::infinite);
        EXPECT_GT (list.getLoopEnd(), list.getLoopStart());
        EXPECT_GT ((list.getLoopEnd() - list.getLoopStart()).getTicks(), 0);

        // The widest loop possible. Its length must still come out positive in ticks, because a
        // difference that wrapped around would be negative.
        list.setLoopStart (-Timestamp::infinite);
        list.setLoopEnd (Timestamp::infinite);
        EXPECT_GT ((list.getLoopEnd() - list.getLoopStart()).getTicks(), 0);

        // Six setter calls give six notices: a call that has to shift the other loop point as well
        // still tells listeners only once.
        EXPECT_EQ (std::count (log.notices.begin(), log.notices.end(), "changed"), 6);
    }

    TEST_F (EventListTest, QueriesFindEventsByTimeIdPitchAndSelection)
    {
        auto notes = addNotes ({ 0.0, 1.0, 1.0, 3.0 });
        // The first of several equal starts is returned, so a search for 1.0 gives index 1, not 2.
        // A time between notes gives the next one, and a time after the last gives -1.
        EXPECT_EQ (list.findFirstEventWithBiggerOrEqualTimestamp (Timestamp (1.0)), 1);
        EXPECT_EQ (list.findFirstEventWithBiggerOrEqualTimestamp (Timestamp (2.0)), 3);
        EXPECT_EQ (list.findFirstEventWithBiggerOrEqualTimestamp (Timestamp (4.0)), -1);
        EXPECT_EQ (list.findFirstEventWithBiggerOrEqualTimestamp (Timestamp (-1.0)), 0);
        EXPECT_EQ (list.findFirstEventWithId (notes[2].id), 2);
        EXPECT_EQ (list.findFirstEventWithId (999), -1);

        // getEvent() points at the list's own event, so this write changes the list directly.
        // Pitch and selection play no part in the sort order, which therefore holds.
        list.getEvent (2)->pitch = 64;
        // The search looks through all events that share the start: at 1.0 the first note has
        // pitch 60 and the second 64, and each is found by its own pitch. The start has to match
        // exactly as well.
        EXPECT_EQ (list.findNoteEvent (64, Timestamp (1.0)), 2);
        EXPECT_EQ (list.findNoteEvent (60, Timestamp (1.0)), 1);
        EXPECT_EQ (list.findNoteEvent (64, Timestamp (3.0)), -1);
        EXPECT_EQ (list.findNoteEvent (60, Timestamp (5.0)), -1);

        list.getEvent (1)->selected = true;
        list.getEvent (3)->selected = true;
        // The note put in beforehand must be gone afterwards, which shows that getSelectedEvents()
        // replaces the array's contents instead of adding to them.
        Events selected { makeNote (1, 9.0) };
        list.getSelectedEvents (selected);
        ASSERT_EQ (selected.size(), 2);
        EXPECT_EQ (selected[0].id, notes[1].id);
        EXPECT_EQ (selected[1].id, notes[3].id);
    }

    TEST_F (EventListTest, RangeHoldsNotesStartingInItOrStillSoundingAtItsStart)
    {
        // Against the range from 2 to 4: the first note ends at 1.5 and the third at 1.75, so both
        // are left out. The second ends exactly at 2 and counts as still sounding. The note at 3
        // starts inside, and the one at 4 is out because the range's end is exclusive.
        Events notes { makeNote (0, 0.5, 1.0), makeNote (0, 1.0, 1.0), makeNote (0, 1.5, 0.25),
                       makeNote (0, 3.0), makeNote (0, 4.0) };
        list.addEvents (notes, true, Timestamp());

        Events range { makeNote (1, 9.0) };
        list.getEventsInRange (range, Timestamp (2.0), Timestamp (4.0), false);
        ASSERT_EQ (range.size(), 3); // kept the note given, plus the note ending at 2 and the one at 3
        EXPECT_EQ (range[1].timestamp, Timestamp (1.0));
        EXPECT_EQ (range[2].timestamp, Timestamp (3.0));

        // The last argument decides whether the array is emptied first. With true, the three
        // events from the call before are dropped and only the two found remain.
        list.getEventsInRange (range, Timestamp (2.0), Timestamp (4.0), true);
        EXPECT_EQ (range.size(), 2);
    }

    //==============================================================================
    TEST_F (EventListTest, MovesStartFromTheGivenEventsAndReportOnlyTheNewChange)
    {
        auto notes = addNotes ({ 0.0, 1.0, 2.0 });
        // These copies keep the starts and pitches from before the drag, and both moves below are
        // given the same copies.
        Events dragged { notes[0], notes[1] };

        list.moveEvents (dragged, Timestamp (1.0), 2, 100);
        // The shift counts from the copies, not from where the list has the notes now. Start 0
        // goes to 1 and then to 2, not 3, and the pitch goes from 60 to 62 once. The notice
        // carries just the step since the last move: one quarter and no change of pitch.
        list.moveEvents (dragged, Timestamp (2.0), 2, 100);

        EXPECT_EQ (startsOf (list), (std::vector<double> { 2.0, 2.0, 3.0 }));
        // The note that stayed at 2 keeps index 0, and the dragged one arriving at 2 goes behind
        // it.
        EXPECT_EQ (list.getEvent (1)->id, notes[0].id);
        EXPECT_EQ (list.getEvent (1)->pitch, 62);
        // Indexes 0 to 2 belong to the first move, two "moved" and one "changed", so the second
        // move begins at 3.
        EXPECT_EQ (log.notices[3], "moved id=" + std::to_string (notes[0].id) + " dt=600000 dp=0");
        EXPECT_EQ (log.notices[4], "moved id=" + std::to_string (notes[1].id) + " dt=600000 dp=0");
        EXPECT_EQ (log.notices.back(), "changed");

        // Pitches wrap at 16 bits rather than being clamped.
        const int pitchBefore = list.getEvent (2)->pitch;
        // The pitch is 62 here: 62 + 32767 is 32829, which doesn't fit in 16 signed bits and
        // becomes 32829 - 65536 = -32707.
        list.moveEvents (Events { *list.getEvent (2) }, Timestamp(), 32767, 100);
        EXPECT_EQ (list.getEvent (2)->pitch, pitchBefore + 32767 - 65536);
    }

    TEST_F (EventListTest, MovesSkipEventsThatAreNotInTheList)
    {
        auto notes = addNotes ({ 0.0, 1.0 });
        // No event has the id 500, so nothing is inserted and no "moved" is sent. The closing
        // "changed" comes all the same.
        list.moveEvents (Events { makeNote (500, 0.5) }, Timestamp (1.0), 0, 100);
        EXPECT_EQ (idsOf (list), (std::vector<int> { notes[0].id, notes[1].id }));
        EXPECT_EQ (log.notices, std::vector<std::string> { "changed" });
    }

    TEST_F (EventListTest, ResizesNeverGoBelowZeroAndReportTheChange)
    {
        auto notes = addNotes ({ 0.0, 1.0 });
        list.resizeEvents (notes, Timestamp (0.25), 100);
        // Like moves, resizes count from the copies passed in, whose length is 300000 ticks. The
        // first call made it 450000 in the list. Taking 3 quarters from 300000 falls below zero
        // and stops at 0, so the notice reports the real change of -450000 and not the amount
        // asked for.
        list.resizeEvents (notes, Timestamp (-3.0), 100);

        EXPECT_EQ (list.getEvent (0)->length, Timestamp());
        EXPECT_EQ (list.getEvent (1)->length, Timestamp());
        EXPECT_EQ (log.notices, (std::vector<std::string> {
            "resized id=" + std::to_string (notes[0].id) + " change=150000",
            "resized id=" + std::to_string (notes[1].id) + " change=150000", "changed",
            "resized id=" + std::to_string (notes[0].id) + " change=-450000",
            "resized id=" + std::to_string (notes[1].id) + " change=-450000", "changed" }));
    }

    TEST_F (EventListTest, ChangesReplaceWholeEventsWithTheSameIdAndStart)
    {
        auto notes = addNotes ({ 0.0, 1.0, 2.0 });
        Events changed { notes[0], notes[2] };
        changed.getReference (0).onVelocity = 0.1f;
        changed.getReference (0).selected = true;
        changed.getReference (1).onVelocity = 0.2f;
        // Its id still matches, but the start of 2.5 differs from the 2.0 in the list, so the
        // event there keeps its velocity of 0.8.
        changed.getReference (1).timestamp = Timestamp (2.5); // a moved event is not matched

        list.changeEvents (changed);
        EXPECT_EQ (list.getEvent (0)->onVelocity, 0.1f);
        EXPECT_TRUE (list.getEvent (0)->selected);
        EXPECT_EQ (list.getEvent (2)->onVelocity, 0.8f);
        EXPECT_EQ (log.notices, std::vector<std::string> { "changed" });
    }

    // Removes 250 of 300 events with a batch size of 100, which makes batches of 100, 100 and 50.
    // The notices for single events come with the lock held; the two closing ones come once for
    // the whole call, after the lock is released.
    TEST (EventList, RemovingRunsBatchesUnderTheLockThenTellsTheWholeArray)
    {
        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list (&ids, &lock);

        Events notes;

        for (int i = 0; i < 300; ++i)
            notes.add (makeNote (0, i * 0.25));

        list.addEvents (notes, true, Timestamp());
        Events toRemove;

        for (int i = 0; i < 250; ++i)
            toRemove.add (*list.getEvent (i));

        // Looks at the generator during the "changed" notice. The ids must still be taken at that
        // point, so that no listener can be given the id of an event it has just seen removed;
        // they are freed once the listeners have been told.
        struct GeneratorCheck : public NoticeLog
        {
            using NoticeLog::NoticeLog;
            void eventListChanged (void*) override
            {
                NoticeLog::eventListChanged (nullptr);
                idsStillTakenWhenChanged = generator->isTaken (firstId);
            }

            UIDGenerator* generator = nullptr;
            int firstId = 0;
            bool idsStillTakenWhenChanged = false;
        } log (list, &lock);

        log.generator = &ids;
        log.firstId = toRemove[0].id;
        list.addListener (&log, false);
        list.removeEvents (toRemove, 100);
        // The log is destroyed before the list, so it has to be detached first.
        list.removeListener (&log, false);

        std::vector<std::string> expected;
        // All events of a batch are announced before the first of them leaves, so the size stays
        // at 300 for the first hundred notices, then 200, then 100. Dividing the index by 100
        // picks the batch.
        const int sizesBeforeEachBatch[] = { 300, 200, 100 };

        for (int i = 0; i < 250; ++i)
            expected.push_back ("remove id=" + std::to_string (toRemove[i].id)
                                + " size=" + std::to_string (sizesBeforeEachBatch[i / 100]) + " locked");

        expected.push_back ("removed count=250 unlocked");
        expected.push_back ("changed unlocked");
        EXPECT_EQ (log.notices, expected);

        EXPECT_EQ (list.getNumEvents(), 50);
        EXPECT_TRUE (log.idsStillTakenWhenChanged);

        for (const auto& removed : toRemove)
            EXPECT_FALSE (ids.isTaken (removed.id));
    }

    TEST_F (EventListTest, ListenerMaySkipTheNoticeForEachRemovedEvent)
    {
        // Opts out of the notice for each event, which can cost a lot in big removals, and still
        // gets the notices for whole batches.
        struct BatchesOnly : public NoticeLog
        {
            using NoticeLog::NoticeLog;
            bool wantsEachEventAboutToBeRemoved() const override { return false; }
        } batchesOnly (list);

        const auto notes = addNotes ({ 0.0, 1.0, 2.0 });
        list.addListener (&batchesOnly, false);

        Events moved { notes[0], notes[2] };
        moved.getReference (0).timestamp = Timestamp (3.0);
        // The exchange has taken out the old events and put in the new ones before it tells
        // anyone: "added" already reports 3 events, and "removed" follows it.
        list.exchangeEvents ({ notes[0], notes[2] }, moved);
        list.removeEvents ({ *list.getEvent (0) }, 100);
        list.removeListener (&batchesOnly, false);

        const std::vector<std::string> batches { "added size=3", "removed count=2", "changed", "removed count=1", "changed" };
        EXPECT_EQ (batchesOnly.notices, batches);

        // Matches the prefix "remove id=" at position 0, which "removed count=" doesn't share. Two
        // come from the exchange and one from the removal.
        const auto each = std::count_if (log.notices.begin(), log.notices.end(),
                                         [] (const std::string& n) { return n.rfind ("remove id=", 0) == 0; });
        EXPECT_EQ (each, 3) << "the others still hear of each event";
    }

    TEST_F (EventListTest, DiffKeepsWhatTheSecondArrayLacks)
    {
        const Events a { makeNote (1, 0), makeNote (2, 0), makeNote (3, 0), makeNote (4, 0) };
        Events out;
        // Events are matched by id in a single pass, so both arrays have to list the shared ones
        // in the same order. Leaving out 2 and 4 keeps 1 and 3.
        PianoRollEventList::diff (a, Events { makeNote (2, 0), makeNote (4, 0) }, out);
        ASSERT_EQ (out.size(), 2);
        EXPECT_EQ (out[0].id, 1);
        EXPECT_EQ (out[1].id, 3);

        // Out of order: matching stops at the first miss.
        out.clear();
        // Only one of the two shared events is matched here, so three of the four are kept.
        PianoRollEventList::diff (a, Events { makeNote (4, 0), makeNote (2, 0) }, out);
        EXPECT_EQ (out.size(), 3);
    }

    //==============================================================================
    TEST_F (EventListTest, SavedListRestoresNotesLoopAndPitchRange)
    {
        Events notes { makeNote (0, 0.5, 0.5, 48), makeNote (0, 0.5, 1.0, 72), makeNote (0, 2.0, 0.25, 55) };
        list.addEvents (notes, true, Timestamp());
        list.setLoopEnd (Timestamp (6.0));
        list.setLoopStart (Timestamp (1.0));

        // createChunk() hands over ownership, so the chunk is put in a unique_ptr right away.
        std::unique_ptr<Chunk> chunk (list.createChunk());
        ASSERT_NE (chunk, nullptr);
        EXPECT_EQ (chunk->getId(), 4354u);
        EXPECT_STREQ (chunk->getName(), "MidiEventList");

        // Through a stream, as a project file does.
        juce::MemoryOutputStream out;
        ASSERT_TRUE (chunk->write (out));
        // Passing false makes the stream read from the memory of "out" without a copy, so "out"
        // must stay alive and unchanged while the chunk is read.
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        Chunk read (0, "");
        ASSERT_TRUE (read.read (in));

        UIDGenerator freshIds;

        // Uses up the ids 1 to 10, so that the renumbered events get 11, 12 and 13, which can't be
        // confused with the stored ids.
        for (int i = 0; i < 10; ++i)
            freshIds.createUID();
        PianoRollEventList restored (nullptr, nullptr);
        ASSERT_TRUE (restored.restoreFromChunk (read));

        ASSERT_EQ (restored.getNumEvents(), 3);

        for (int i = 0; i < 3; ++i)
        {
            auto expected = *list.getEvent (i);
            // Equality includes the id. Taking it over leaves timing, pitch, channel and
            // velocities to be compared.
            expected.id = restored.getEvent (i)->id;
            EXPECT_TRUE (*restored.getEvent (i) == expected) << i;
        }

        EXPECT_EQ (restored.getEvent (1)->pitch, 72); // stored order among equal starts
        EXPECT_EQ (restored.getLoopStart(), Timestamp (1.0));
        EXPECT_EQ (restored.getLoopEnd(), Timestamp (6.0));

        int lowest = 0, highest = 0;
        restored.getBottomAndTopNote (lowest, highest);
        EXPECT_EQ (lowest, 48);
        EXPECT_EQ (highest, 72);

        // The stored ids mean nothing in this project until renumbered.
        restored.setUIDGenerator (&freshIds, true);
        EXPECT_EQ (idsOf (restored), (std::vector<int> { 11, 12, 13 }));
        EXPECT_TRUE (freshIds.isTaken (13));
    }

    /** Builds a list chunk by hand, so that tests can damage it. */
    struct ListChunkBuilder
    {
        int16_t version = 1;
        std::optional<int32_t> numEvents; // the number of notes given unless set
        std::vector<PianoRollEvent> notes;
        int64_t loopStart = 0, loopEnd = 4 * Timestamp::ticksPerQuarterNote;
        bool truncateLastNote = false;
        bool noteAsInt = false;
        bool withLoop = true;

        std::unique_ptr<Chunk> build() const
        {
            auto chunk = std::make_unique<Chunk> (4354, "MidiEventList");
            chunk->addInt16 ("version", version);

            // The numEvents field and the notes sit in a chunk of their own, while the loop points
            // belong to the outer one. Once passed to addChunk() it is no longer this function's
            // to delete.
            auto* events = new Chunk (0, "Events");
            events->addInt32 ("numEvents", numEvents.value_or ((int32_t) notes.size()));

            for (size_t i = 0; i < notes.size(); ++i)
            {
                if (noteAsInt)
                {
                    // Uses the name a note would have but the wrong type, so finding the entry by
                    // name is not enough to read it.
                    events->addInt32 ("MidiEvent", 1);
                    continue;
                }

                auto* note = notes[i].createChunk();

                if (truncateLastNote && i + 1 == notes.size())
                {
                    // The complete note has not been handed to the events chunk yet, so it must be
                    // deleted here. Its replacement stops after the id, leaving out the fields
                    // that follow.
                    delete note;
                    note = new Chunk (4355, "PianoRollEvent");
                    note->addInt8 ("eventType", 1);
                    note->addInt32 ("id", 5);
                }

                events->addChunk ("MidiEvent", note);
            }

            chunk->addChunk ("PianoRollEvent", events);

            if (withLoop)
            {
                chunk->addInt64 ("loopStart", loopStart);
                chunk->addInt64 ("loopEnd", loopEnd);
            }

            return chunk;
        }
    };

    // A restore must take over everything or nothing. The same list goes through all the cases, so
    // anything a failed restore left behind would also show up in the next one.
    TEST_F (EventListTest, DamagedChunksLeaveTheListWhole)
    {
        auto notes = addNotes ({ 0.0, 1.0 });
        const std::vector<PianoRollEvent> stored { makeNote (3, 0.0), makeNote (4, 2.0) };

        struct DamageCase
        {
            const char* damage;
            std::function<void (ListChunkBuilder&)> apply;
        };

        // The count has to match the number of stored notes exactly; both one too many and one too
        // few are refused. In the last case all the notes are readable and only the loop points
        // are absent, so the list may not be touched until those have been read too.
        const DamageCase cases[] = {
            { "count above the notes",     [] (ListChunkBuilder& b) { b.numEvents = 3; } },
            { "count below the notes",     [] (ListChunkBuilder& b) { b.numEvents = 1; } },
            { "negative count",            [] (ListChunkBuilder& b) { b.numEvents = -5; } },
            { "count of 2^31 - 1",         [] (ListChunkBuilder& b) { b.numEvents = 0x7fffffff; } },
            { "note that is not a chunk",  [] (ListChunkBuilder& b) { b.noteAsInt = true; } },
            { "truncated note",            [] (ListChunkBuilder& b) { b.truncateLastNote = true; } },
            { "missing loop points",       [] (ListChunkBuilder& b) { b.withLoop = false; } },
        };

        for (const auto& c : cases)
        {
            ListChunkBuilder builder;
            builder.notes = stored;
            // Differs from the loop of 0 to 4 already in the list, so a loop taken over from a
            // damaged chunk would be noticed.
            builder.loopStart = 8 * Timestamp::ticksPerQuarterNote;
            builder.loopEnd = 12 * Timestamp::ticksPerQuarterNote;
            c.apply (builder);

            EXPECT_FALSE (list.restoreFromChunk (*builder.build())) << c.damage;
            EXPECT_EQ (idsOf (list), (std::vector<int> { notes[0].id, notes[1].id })) << c.damage;
            EXPECT_EQ (list.getLoopStart(), Timestamp (0.0)) << c.damage;
            EXPECT_EQ (list.getLoopEnd(), Timestamp (4.0)) << c.damage;
        }

        Chunk empty (4354, "MidiEventList");
        EXPECT_FALSE (list.restoreFromChunk (empty));
        EXPECT_EQ (list.getNumEvents(), 2);
    }

    TEST_F (EventListTest, RestoredNotesAreSortedWithValidLengthsAndLoop)
    {
        ListChunkBuilder builder;
        // Stored out of order on purpose. Sorting by start gives 4, 2, 3, 1, where 2 stays ahead
        // of 3 because equal starts keep their stored order. The length of -2 becomes 0.
        builder.notes = { makeNote (1, 3.0), makeNote (2, 1.0, -2.0), makeNote (3, 1.0), makeNote (4, 0.5) };
        builder.loopStart = 6 * Timestamp::ticksPerQuarterNote;
        builder.loopEnd = 2 * Timestamp::ticksPerQuarterNote;

        ASSERT_TRUE (list.restoreFromChunk (*builder.build()));
        EXPECT_EQ (idsOf (list), (std::vector<int> { 4, 2, 3, 1 }));
        EXPECT_TRUE (list.checkConsistency());
        EXPECT_EQ (list.getEvent (1)->length, Timestamp());
        // The stored loop runs from 6 back to 2. The start is kept and the end is moved to one
        // tick after it, as when the start is set past the end.
        EXPECT_EQ (list.getLoopStart(), Timestamp (6.0));
        EXPECT_EQ (list.getLoopEnd(), Timestamp (6.0) + Timestamp::tick);

        // Only the list itself hears of a restore.
        EXPECT_TRUE (log.notices.empty());
    }

    //==============================================================================
    TEST_F (EventListTest, IteratorWalksBothWays)
    {
        auto notes = addNotes ({ 0.0, 1.0, 2.0 });
        std::vector<int> forward, backward;
        PianoRollEvent* e = nullptr;

        PianoRollEventList::Iterator f (&list, true);
        while (f.getNext (e))
            forward.push_back (e->id);

        // Once it runs out, getNext() returns false and also sets the pointer to null, so a caller
        // is not left with the last event.
        EXPECT_EQ (e, nullptr);

        PianoRollEventList::Iterator b (&list, false);
        while (b.getNext (&e))
            backward.push_back (e->id);

        EXPECT_EQ (forward, (std::vector<int> { notes[0].id, notes[1].id, notes[2].id }));
        EXPECT_EQ (backward, (std::vector<int> { notes[2].id, notes[1].id, notes[0].id }));
    }

    TEST_F (EventListTest, ExchangingCopiesEventsAndTheirSharedData)
    {
        addNotes ({ 0.0, 1.0 });

        auto* data = new PianoRollEvent::ExtendedData();
        // The test's own reference, which keeps the data alive to the end so that its count can be
        // read.
        data->retain();

        {
            Events replacement { makeNote (7, 5.0), makeNote (8, 6.0) };
            replacement.getReference (0).extendedData = data;
            // The field is a plain pointer and assigning it counts nothing, so the reference that
            // the event will release is added by hand. The count is now 2.
            data->retain();

            list.exchangeEventsWithArray (Events { makeNote (9, 0.0) }); // other size: nothing
            EXPECT_EQ (list.getNumEvents(), 2);
            EXPECT_NE (list.getEvent (0)->id, 9);

            list.exchangeEventsWithArray (replacement);
            // Three references: the test's, the replacement's and the list's copy. Leaving the
            // block drops the replacement's, and removing the event drops the list's.
            EXPECT_EQ (data->getReferenceCount(), 3);
        }

        EXPECT_EQ (data->getReferenceCount(), 2);
        EXPECT_EQ (idsOf (list), (std::vector<int> { 7, 8 }));
        // Unlike exchangeEvents(), this call sends neither "removed" nor "changed".
        EXPECT_EQ (log.notices, std::vector<std::string> { "added size=2" });

        list.removeEvents (Events { *list.getEvent (0) }, 100);
        EXPECT_EQ (data->getReferenceCount(), 1);
        data->release();
    }

    TEST (EventList, ListenerMayLeaveWhileTheListIsDestroyed)
    {
        struct Leaving : public EventListType2<PianoRollEvent>::Listener
        {
            void eventListAboutToBeDestroyed (void* l) override
            {
                ++calls;
                // Leaves in the middle of the list's own walk over its listeners, which must
                // neither skip the second listener nor call the first again.
                static_cast<PianoRollEventList*> (l)->removeListener (this, false);
            }

            int calls = 0;
        } first, second;

        {
            juce::CriticalSection lock;
            PianoRollEventList list (nullptr, &lock);
            list.addListener (&first, false);
            // Attaching twice has to count once, or this listener would be called a second time
            // after it has removed itself.
            list.addListener (&first, false);
            list.addListener (&second, false);
        }

        EXPECT_EQ (first.calls, 1);
        EXPECT_EQ (second.calls, 1);
    }

    //==============================================================================
    TEST (EventList, ReaderHoldingTheLockAlwaysSeesAWholeSortedList)
    {
        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list (&ids, &lock);
        std::atomic<bool> done { false };
        std::atomic<int> inconsistent { 0 };
        std::atomic<int> reads { 0 };

        // Stands in for a player: reads under the lock, and attaches and detaches
        // itself with the lock held, as voices do on the audio thread.
        struct Reader : public EventListType2<PianoRollEvent>::Listener {} reader;

        std::thread audio ([&]
        {
            while (! done.load())
            {
                const juce::ScopedLock sl (lock);
                // Passes true because this thread already holds the lock; the calls made without
                // it pass false.
                list.addListener (&reader, true);

                Timestamp previous = -Timestamp::infinite;

                for (int i = 0; i < list.getNumEvents(); ++i)
                {
                    const auto* e = list.getEvent (i);

                    // Starts must never fall and lengths must never be negative. Either one would
                    // mean that the reader saw an edit half done.
                    if (e->timestamp < previous || e->length < Timestamp())
                        ++inconsistent;

                    previous = e->timestamp;
                }

                list.getPPQTruncated (Timestamp (7.0));
                list.removeListener (&reader, true);
                ++reads;
            }
        });

        // A fixed seed repeats the same edits in every run, so a failure depends only on how the
        // threads interleave.
        std::mt19937 random (7);
        std::uniform_int_distribution<int> pick (0, 99);

        // Every thousand edits wait for the reader to have read again, so that reads
        // fall among the edits even when a loaded machine starves the reader.
        auto waitForAnotherRead = [&, lastSeen = -1]() mutable
        {
            while (reads.load() == lastSeen)
                std::this_thread::yield();

            lastSeen = reads.load();
        };

        for (int edit = 0; edit < 10000; ++edit)
        {
            if (edit % 1000 == 0)
                waitForAnotherRead();

            const int roll = pick (random);
            Events some;
            const int n = list.getNumEvents();

            // Picks up to five events from a random place on, in steps of 1 to 3, so they are in
            // list order and without repeats. The check for an empty list also prevents a modulo
            // by zero.
            if (n > 0)
                for (int i = pick (random) % n; i < n && some.size() < 5; i += 1 + pick (random) % 3)
                    some.add (*list.getEvent (i));

            // Fewer than five events always leads to an add, so the other edits seldom run on an
            // almost empty list. Otherwise the roll gives 40% adds, 20% moves, 15% resizes, 20%
            // removals and 5% loop changes.
            if (roll < 40 || n < 5)
                list.addEvent (makeNote (0, pick (random) * 0.125), true);
            else if (roll < 60)
                list.moveEvents (some, Timestamp (pick (random) * 0.01 - 0.5), pick (random) % 3 - 1, 2);
            else if (roll < 75)
                list.resizeEvents (some, Timestamp (pick (random) * 0.01 - 0.5), 100);
            else if (roll < 95)
                list.removeEvents (some, 2);
            else
                list.setLoopEnd (Timestamp (1.0 + pick (random) * 0.1));
        }

        // Has to be set before join(), because the reader loops until it sees it.
        done = true;
        audio.join();

        EXPECT_EQ (inconsistent.load(), 0);
        EXPECT_GE (reads.load(), 10);
        EXPECT_TRUE (list.checkConsistency());
    }
}
