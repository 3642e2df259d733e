/*
 * Runs the note-list actions for adding, removing, moving, resizing, setting velocity and
 * quantizing against a real list and checks notes, order and ids after perform, undo and redo. The
 * fixture's list, id generator and undo manager are shared state: addNotes closes its transaction,
 * so what a test performs next forms an undo step of its own. Ids link many of the tests: an
 * action that can still put notes back keeps their ids taken, and clearing the history frees them
 * unless the list holds the notes. The last test compares a batch quantize with a note-by-note one
 * through a listener that logs notices.
 */
#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"

#include "tests/pianoroll/EventListTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
    using namespace eventlisttestkit;

    struct EventListUndo : public ::testing::Test
    {
        /** Adds notes at the starts through an action, as the editor does; returns them as listed. */
        Events addNotes (std::initializer_list<double> starts)
        {
            Events notes;

            for (double start : starts)
                notes.add (makeNote (list.inventId(), start));

            undoManager.perform (new UndoableAction_PianoRollEventList_Add_Events (&list, notes), "Add");
            // Without this the next perform would join the add's transaction, and one undo would
            // take back both. The steps of a drag, performed with no such call in between, do
            // share one transaction.
            undoManager.beginNewTransaction();
            return allNotes();
        }

        Events allNotes() const
        {
            Events notes;

            for (int i = 0; i < list.getNumEvents(); ++i)
                notes.add (*list.getEvent (i));

            return notes;
        }

        /** What the recorder does with a played note. */
        int recordNote (double start)
        {
            // The id 0 is a placeholder: with true as the second argument the list gives the note
            // an id of its own.
            list.addEvents (Events { makeNote (0, start) }, true, Timestamp());
            // The lookup takes the first note at or after the start, so it finds the recorded one
            // only if no other note begins at that same time. The tests record at 3.0 and 5.0,
            // later than the notes already listed.
            return list.getEvent (list.findFirstEventWithBiggerOrEqualTimestamp (Timestamp (start)))->id;
        }

        void expectNoDuplicateIds() const
        {
            const auto ids = idsOf (list);
            EXPECT_EQ (std::set<int> (ids.begin(), ids.end()).size(), ids.size());
        }

        // The order of these members matters: the list points to the generator and the lock, and
        // the undo manager's actions point to the list. Members are destroyed in reverse, so the
        // actions go first, while the list and generator they use still exist.
        UIDGenerator idGenerator;
        juce::CriticalSection lock;
        PianoRollEventList list { &idGenerator, &lock };
        UndoManagerEx undoManager { 100000, 30 };
    };

    //==============================================================================
    TEST_F (EventListUndo, AddIsUndoneAndRedoneWithTheSameIds)
    {
        auto notes = addNotes ({ 0.0, 1.0 });
        const auto ids = idsOf (list);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (list.getNumEvents(), 0);

        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (idsOf (list), ids);
        EXPECT_TRUE (list.getEvent (0)->timestamp == notes[0].timestamp);

        // Undone for good: once the action is gone its ids are free again.
        ASSERT_TRUE (undoManager.undo());
        undoManager.clearUndoHistory();

        for (int id : ids)
            EXPECT_FALSE (idGenerator.isTaken (id)) << id;
    }

    TEST_F (EventListUndo, DeleteThenRecordThenUndoNeverDuplicatesAnId)
    {
        auto notes = addNotes ({ 0.0, 1.0, 2.0 });
        undoManager.perform (new UndoableAction_PianoRollEventList_Remove_Events (&list, notes), "Delete");

        // Recording is not undoable; its note must not get an id of the deleted notes.
        const int recordedId = recordNote (3.0);

        for (const auto& n : notes)
            EXPECT_NE (recordedId, n.id);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (list.getNumEvents(), 4);
        expectNoDuplicateIds();

        // An undone add holds its ids the same way while it can be redone.
        ASSERT_TRUE (undoManager.undo());
        // At this point the list holds only the note recorded at 3.0; the three added notes live
        // on in the add action, which redo can still run.
        const int secondRecordedId = recordNote (5.0);

        for (const auto& n : notes)
            EXPECT_NE (secondRecordedId, n.id);

        ASSERT_TRUE (undoManager.redo());
        expectNoDuplicateIds();
    }

    TEST_F (EventListUndo, DeletedNotesFreeTheirIdsWhenTheDeleteCanNoLongerBeUndone)
    {
        auto notes = addNotes ({ 0.0, 1.0 });
        undoManager.perform (new UndoableAction_PianoRollEventList_Remove_Events (&list, notes), "Delete");
        EXPECT_TRUE (idGenerator.isTaken (notes[0].id));

        undoManager.clearUndoHistory();
        EXPECT_FALSE (idGenerator.isTaken (notes[0].id));
        EXPECT_FALSE (idGenerator.isTaken (notes[1].id));

        // An undone delete hands the ids back to the list, which keeps them.
        auto more = addNotes ({ 4.0 });
        undoManager.perform (new UndoableAction_PianoRollEventList_Remove_Events (&list, more), "Delete");
        undoManager.undo();
        // Clearing destroys the undone delete as well, which must not free the ids of notes it has
        // already given back.
        undoManager.clearUndoHistory();
        EXPECT_TRUE (idGenerator.isTaken (more[0].id));
    }

    //==============================================================================
    TEST_F (EventListUndo, StepsOfOneDragMergeIntoOneUndoStep)
    {
        auto kept = addNotes ({ 0.0, 1.0 });

        // Each shift counts from the kept positions, not from the previous step, so the merged
        // result is the last shift alone: 0.0 and 1.0 become 3.0 and 4.0, where summing the steps
        // would give 6.0 and 7.0. The pitch likewise ends at 61, not 63.
        for (double shift : { 1.0, 2.0, 3.0 })
            undoManager.perform (new UndoableAction_PianoRollEventList_Move_Events (&list, kept, Timestamp (shift), 1), "Move");

        EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);
        EXPECT_EQ (startsOf (list), (std::vector<double> { 3.0, 4.0 }));
        EXPECT_EQ (list.getEvent (0)->pitch, 61);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (startsOf (list), (std::vector<double> { 0.0, 1.0 }));
        EXPECT_EQ (list.getEvent (0)->pitch, 60);
    }

    TEST_F (EventListUndo, OnlyDragStepsFromEqualNotesOnTheSameListMerge)
    {
        auto kept = addNotes ({ 0.0, 1.0 });
        // The difference sits in the second note, so a comparison that stopped after the first
        // would wrongly merge the two moves.
        auto otherVelocity = kept;
        otherVelocity.getReference (1).onVelocity = 0.3f;
        auto selectedCopy = kept;
        selectedCopy.getReference (0).selected = true; // selection is not compared

        PianoRollEventList otherList (&idGenerator, &lock);

        // A merge shows as the later action itself being returned, so that action stands for both:
        // it has the same starting notes and the newer amount. The actions are stack objects and
        // none is performed, so the list stays as addNotes left it.
        auto merges = [] (juce::UndoableAction& first, juce::UndoableAction& next)
        {
            return first.createCoalescedAction (&next) == &next;
        };

        using Move = UndoableAction_PianoRollEventList_Move_Events;
        using Resize = UndoableAction_PianoRollEventList_Resize_Events;
        using Velocity = UndoableAction_PianoRollEventList_Set_Events_Velocity;
        using Quantize = UndoableAction_PianoRollEventList_Quantize_Events;

        Move move (&list, kept, Timestamp (1.0), 0);
        Move laterMove (&list, selectedCopy, Timestamp (2.0), 3);
        Move moveOtherVelocity (&list, otherVelocity, Timestamp (2.0), 0);
        Move moveOtherList (&otherList, kept, Timestamp (2.0), 0);
        Resize resize (&list, kept, Timestamp (1.0));
        Resize laterResize (&list, kept, Timestamp (2.0));
        Velocity velocity (&list, kept, 0.5f);
        Velocity laterVelocity (&list, kept, 0.6f);
        // The two quantizes have equal arguments, which shows that they stay apart by kind and not
        // because of differing values.
        Quantize quantize (&list, kept, Timestamp (1.0), 1.0, true);
        Quantize laterQuantize (&list, kept, Timestamp (1.0), 1.0, true);
        UndoableAction_PianoRollEventList_Add_Events add (&list, kept);
        UndoableAction_PianoRollEventList_Add_Events laterAdd (&list, kept);

        EXPECT_TRUE (merges (move, laterMove));
        EXPECT_FALSE (merges (move, moveOtherVelocity));
        EXPECT_FALSE (merges (move, moveOtherList));
        EXPECT_FALSE (merges (move, laterResize));
        EXPECT_TRUE (merges (resize, laterResize));
        EXPECT_TRUE (merges (velocity, laterVelocity));
        EXPECT_FALSE (merges (quantize, laterQuantize));
        EXPECT_FALSE (merges (add, laterAdd));

        for (juce::UndoableAction* action : std::initializer_list<juce::UndoableAction*> { &move, &resize, &velocity, &quantize, &add })
            EXPECT_EQ (action->getSizeInUnits(), 10);
    }

    TEST_F (EventListUndo, ResizeNeverGoesBelowZeroAndUndoRestoresTheLengths)
    {
        auto kept = addNotes ({ 0.0, 1.0 });
        // A length of 0.5 less 2.0 would be -1.5 and is held at 0. Undo therefore cannot just add
        // 2.0 back, which would give 2.0; it must put back the lengths it was given.
        undoManager.perform (new UndoableAction_PianoRollEventList_Resize_Events (&list, kept, Timestamp (-2.0)), "Resize");
        EXPECT_EQ (list.getEvent (0)->length, Timestamp());
        EXPECT_EQ (list.getEvent (1)->length, Timestamp());

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (list.getEvent (0)->length, Timestamp (0.5));
        EXPECT_EQ (list.getEvent (1)->length, Timestamp (0.5));
    }

    TEST_F (EventListUndo, VelocityChangesOnlyTheVelocityAndUndoRestoresTheSelection)
    {
        addNotes ({ 0.0, 1.0 });
        list.getEvent (0)->selected = true;
        auto kept = allNotes();
        list.getEvent (0)->selected = false; // deselected after the drag began

        undoManager.perform (new UndoableAction_PianoRollEventList_Set_Events_Velocity (&list, kept, 0.25f), "Velocity");

        for (int i = 0; i < 2; ++i)
        {
            auto expected = kept[i];
            expected.onVelocity = 0.25f;
            EXPECT_TRUE (*list.getEvent (i) == expected) << i;
        }

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (list.getEvent (0)->onVelocity, 0.8f);
        EXPECT_TRUE (list.getEvent (0)->selected);
        EXPECT_FALSE (list.getEvent (1)->selected);
    }

    TEST_F (EventListUndo, QuantizeKeepsIdsAndUndoRestoresThePositions)
    {
        auto kept = addNotes ({ 0.9, 2.2, 2.7 });
        // The note at 2.7 is left out, so it must stay put although it is off the grid.
        Events toQuantize { kept[0], kept[1] };

        undoManager.perform (new UndoableAction_PianoRollEventList_Quantize_Events (&list, toQuantize, Timestamp (1.0), 1.0, true), "Quantize");
        // Both actions start from the same kept notes, so the second gives the same positions.
        // They remain two actions of one transaction, and a single undo runs back through both.
        undoManager.perform (new UndoableAction_PianoRollEventList_Quantize_Events (&list, toQuantize, Timestamp (1.0), 1.0, true), "Quantize");
        EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 2);

        EXPECT_EQ (startsOf (list), (std::vector<double> { 1.0, 2.0, 2.7 }));
        EXPECT_EQ (idsOf (list), (std::vector<int> { kept[0].id, kept[1].id, kept[2].id }));

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (startsOf (list), (std::vector<double> { 0.9, 2.2, 2.7 }));
        EXPECT_EQ (idsOf (list), (std::vector<int> { kept[0].id, kept[1].id, kept[2].id }));

        for (const auto& n : kept)
            EXPECT_TRUE (idGenerator.isTaken (n.id));
    }

    TEST_F (EventListUndo, QuantizeThatReordersNotesKeepsTheListSorted)
    {
        auto kept = addNotes ({ 0.4, 0.6, 1.2 });
        Events toQuantize { kept[1], kept[2] };

        // With false as the last argument notes go to the grid line below: 0.6 lands on 0.0,
        // passing the untouched 0.4, and 1.2 on 1.0. With true, as in the test above, 0.9 went up
        // to 1.0.
        undoManager.perform (new UndoableAction_PianoRollEventList_Quantize_Events (&list, toQuantize, Timestamp (1.0), 1.0, false), "Quantize");
        EXPECT_EQ (startsOf (list), (std::vector<double> { 0.0, 0.4, 1.0 }));
        EXPECT_EQ (idsOf (list), (std::vector<int> { kept[1].id, kept[0].id, kept[2].id }));

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (startsOf (list), (std::vector<double> { 0.4, 0.6, 1.2 }));
    }

    //==============================================================================
    /** What a list tells its listeners, in order: "-id" before a note leaves, "added",
        "removed", "changed". */
    struct NoticeLog : public EventListType2<PianoRollEvent>::Listener
    {
        void eventListChanged (void*) override                          { notices.push_back ("changed"); }
        void eventListEventsAdded (void*) override                      { notices.push_back ("added"); }
        void eventListEventsRemoved (void*, void*) override             { notices.push_back ("removed"); }
        void eventListEventAboutToBeRemoved (void*, void* e) override
        {
            notices.push_back ("-" + std::to_string (static_cast<PianoRollEvent*> (e)->id));
        }

        /** The notes told of one by one, in order. */
        std::vector<std::string> perNote() const
        {
            std::vector<std::string> result;

            for (const auto& n : notices)
                if (n[0] == '-')
                    result.push_back (n);

            return result;
        }

        /** The notices about the whole list; one exchange tells each once where a note at
            a time told them for every note. */
        std::set<std::string> aboutTheList() const
        {
            std::set<std::string> result;

            for (const auto& n : notices)
                if (n[0] != '-')
                    result.insert (n);

            return result;
        }

        std::vector<std::string> notices;
    };

    TEST (EventListQuantize, GivesWhatQuantizingNoteByNoteGave)
    {
        // Notes on and off the grid, with equal starts among the quantized ones and the
        // others, some quantized before notes that stay.
        std::mt19937 random (7);
        Events notes;

        // Starts fall on 64 steps of an eighth from 0 to 7.875, each with or without 0.07 added,
        // so there are at most 128 different starts for 400 notes and equal ones are certain.
        for (int i = 0; i < 400; ++i)
            notes.add (makeNote (i + 1, (double) (random() % 64) / 8.0 + (random() % 3 == 0 ? 0.0 : 0.07), 0.25, 40 + i % 30));

        // A stable sort keeps the creation order among equal starts, so both sides receive the
        // same sequence, and the notes picked from it below are in time order.
        std::stable_sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.timestamp < b.timestamp; });

        struct Side
        {
            // Each side has its own generator, as the same ids 1 to 400 are given to both lists.
            UIDGenerator ids;
            juce::CriticalSection lock;
            PianoRollEventList list { &ids, &lock };
            NoticeLog log;
        };

        Side batched, byNote;

        for (auto* side : { &batched, &byNote })
        {
            side->list.addEvents (notes, false, Timestamp());
            // Listening starts after the notes are in, so the logs hold only what the quantize and
            // its undo cause.
            side->list.addListener (&side->log, false);
        }

        Events kept;

        for (int i = 0; i < notes.size(); i += 3)
            kept.add (notes[i]);

        UndoableAction_PianoRollEventList_Quantize_Events quantize (&batched.list, kept, Timestamp (0.25), 0.75, true);
        ASSERT_TRUE (quantize.perform());

        // The former way: out in batches, then each quantized note merged in on its own.
        byNote.list.removeEvents (kept, 100);

        for (auto note : kept)
        {
            note.quantize (Timestamp (0.25), 0.75, true);
            byNote.list.addEvent (note, false);
        }

        // A failed assertion in here returns from the lambda only, so the test goes on. Both logs
        // are emptied at the end, which lets the second call judge the undo's notices alone.
        auto expectAlike = [&]
        {
            for (int i = 0; i < notes.size(); ++i)
                ASSERT_TRUE (*batched.list.getEvent (i) == *byNote.list.getEvent (i)) << "note " << i;

            for (const auto& n : notes)
                EXPECT_TRUE (batched.ids.isTaken (n.id)) << n.id;

            EXPECT_EQ (batched.log.perNote(), byNote.log.perNote());
            EXPECT_EQ (batched.log.aboutTheList(), byNote.log.aboutTheList());
            batched.log.notices.clear();
            byNote.log.notices.clear();
        };

        expectAlike();
        EXPECT_EQ (startsOf (batched.list), startsOf (byNote.list));

        ASSERT_TRUE (quantize.undo());

        // The notes are removed in the order of kept because the per-note notices are compared as
        // a sequence.
        for (const auto& n : kept)
            byNote.list.removeEvent (byNote.list.findFirstEventWithId (n.id));

        byNote.list.addEvents (kept, false, Timestamp());

        expectAlike();
        EXPECT_EQ (idsOf (batched.list), idsOf (byNote.list));

        for (auto* side : { &batched, &byNote })
            side->list.removeListener (&side->log, false);
    }
}
