/*
 * Exercises note editing on a grid that is never shown: adding, moving, resizing, nudging,
 * pasting, duplicating, deleting, selecting and queuing audition notes. A test puts notes straight
 * into the scene's list, often already marked as selected, calls collectSelectedNotes so that the
 * grid's selection matches, and then edits through the grid. Results are read from the list by
 * note id, since edits change times and pitches but not ids. The undo manager is checked as
 * closely as the notes: one user action must make one step, and an action that changes nothing
 * must make none.
 */
#include <gtest/gtest.h>

#include "tests/pianoroll_gui/NoteGridTestKit.h"

#include <memory>
#include <set>

namespace
{

using notegridtest::Scene;

/** The grid is a component: the framework's GUI side is up, but nothing is shown. */
class NoteEditing : public testing::Test
{
protected:
    // One framework start-up serves the whole suite. It has to come before any Scene, whose grid
    // is a component, and outlast the last of them.
    static void SetUpTestSuite()    { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { gui.reset(); }

    // Built anew for each test, so notes and undo steps do not carry over. The reference below
    // binds to a part of it and must stay declared after it.
    Scene scene;
    PianoRollView& grid = scene.grid;

private:
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

const Timestamp oneBeat (1.0);

//==============================================================================
TEST_F (NoteEditing, SnapsAddedNotesAndAddsNoneOnTopOfAnother)
{
    EXPECT_EQ (getPositionQuantized (Timestamp (-0.5), oneBeat), Timestamp());
    // A grid step of zero means no snapping, so 2.7 stays as it is. A time before zero, as above,
    // comes out as zero.
    EXPECT_EQ (getPositionQuantized (Timestamp (2.7), Timestamp()), Timestamp (2.7));

    grid.setSnap (oneBeat);
    scene.undoManager.beginNewTransaction ("Add Note");
    // Adding snaps down, not to the nearest beat: 2.7 becomes 2.0, so the note starts in the grid
    // cell that was hit.
    auto* note = grid.addNote (Timestamp (2.7), 60, true);

    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->timestamp, Timestamp (2.0));
    EXPECT_EQ (note->length, Timestamp (0.5));
    EXPECT_FLOAT_EQ (note->onVelocity, 100.0f / 127.0f);
    EXPECT_TRUE (note->selected);
    EXPECT_EQ (grid.getLastClickedNoteId(), note->id);
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Add Note");

    // The same key and snapped time again: nothing, and no step.
    scene.undoManager.beginNewTransaction ("Add Note");
    // 2.2 also snaps down to 2.0, where key 60 is taken. The transaction opened above stays empty
    // and does not count, so the single undo below already takes back the first note.
    EXPECT_EQ (grid.addNote (Timestamp (2.2), 60, true), nullptr);
    EXPECT_EQ (scene.list.getNumEvents(), 1);
    ASSERT_TRUE (scene.undoManager.undo());
    EXPECT_FALSE (scene.undoManager.canUndo());

    // Notes written here keep to the keyboard.
    EXPECT_EQ (grid.addNote (Timestamp (1.0), 200, false)->pitch, 127);
    EXPECT_EQ (grid.addNote (Timestamp (-3.0), -4, false)->timestamp, Timestamp());
}

TEST_F (NoteEditing, SnappedMovesRoundToTheGridAroundTheAnchor)
{
    // The drag is what rounds, not the resulting time. From 1.3, a drag of 0.4 is under half a
    // beat and leaves the note at 1.3, although 1.7 is nearer to 2.0. A drag of 0.6 counts as one
    // grid step and lands on the line at 2.0, not at 2.3.
    struct Case { double anchor, drag, expectedStart; };

    const Case cases[] =
    {
        { 1.0, 0.4, 1.0 }, { 1.0, 0.6, 2.0 }, { 1.0, -0.4, 1.0 }, { 1.0, -0.6, 0.0 },
        { 1.3, 0.6, 2.0 }, { 1.3, 0.4, 1.3 },
    };

    for (const auto& c : cases)
    {
        // A fresh scene for each case keeps the previous case's note and selection out of the
        // move.
        Scene s;
        s.grid.setSnap (oneBeat);
        const int id = s.add ({ c.anchor, 60 });
        s.grid.selectEvent (s.find (id), false, true);
        s.grid.moveAndUpdateSelectedNotes (Timestamp (c.drag), 0, true);
        EXPECT_EQ (s.find (id)->timestamp, Timestamp (c.expectedStart)) << c.anchor << " dragged by " << c.drag;
    }
}

TEST_F (NoteEditing, MovesStopAtTimeZeroAndAtTheTopAndBottomRowsInOneStep)
{
    const int early = scene.add ({ 1.0, 10 }, true);
    const int late = scene.add ({ 3.0, 120 }, true);
    // The notes were marked directly in the list, so the grid has to gather them before it can
    // move them as a group.
    grid.collectSelectedNotes();

    scene.undoManager.beginNewTransaction ("Move Note(s)");
    // The limit applies to the group, not to each note, so the notes keep their distances. The
    // early note can go back only 1.0 of the 2.5 beats, which takes the late one from 3.0 to 2.0.
    // The late note can rise only 7 of the 20 rows, which takes the early one from 10 to 17.
    grid.moveAndUpdateSelectedNotes (Timestamp (-2.5), 20, false);
    EXPECT_EQ (scene.find (early)->timestamp, Timestamp());
    EXPECT_EQ (scene.find (late)->timestamp, Timestamp (2.0));
    EXPECT_EQ (scene.find (late)->pitch, 127);
    EXPECT_EQ (scene.find (early)->pitch, 17);

    // The lower note now sets the limit: it stops at 0, and the other stays 110 rows above it. No
    // transaction was begun in between, so this call joins the step of the first.
    grid.moveAndUpdateSelectedNotes (Timestamp (-2.5), -40, false);
    EXPECT_EQ (scene.find (early)->pitch, 0);
    EXPECT_EQ (scene.find (late)->pitch, 110);

    // The whole drag is one step.
    ASSERT_TRUE (scene.undoManager.undo());
    EXPECT_EQ (scene.starts(), (std::vector<double> { 1.0, 3.0 }));
    EXPECT_EQ (scene.pitches(), (std::vector<int> { 10, 120 }));
    EXPECT_FALSE (scene.undoManager.canUndo());
}

TEST_F (NoteEditing, SnappedResizesPutTheAnchorsEndOnTheGrid)
{
    grid.setSnap (oneBeat);
    // The note ends at 2.3, off the grid, so that snapping the end can be told apart from snapping
    // the length.
    const int id = scene.add ({ 1.0, 60, 1.3 });
    grid.selectEvent (scene.find (id), false, true);

    grid.resizeSelectedNotes (Timestamp (0.4), false);
    EXPECT_EQ (scene.find (id)->length, Timestamp (1.3));
    // The end moves from 2.3 to the line at 3.0, which makes the length 2.0. A length rounded by
    // itself, 1.3 plus 1, would be 2.3.
    grid.resizeSelectedNotes (Timestamp (0.6), false);
    EXPECT_EQ (scene.find (id)->length, Timestamp (2.0));
    // Passing true leaves snapping out here, whereas the snapped moves above pass true. The drag
    // counts from the length before the drag began, not from the last result: 1.3 + 0.25 is 1.55,
    // while 2.0 + 0.25 would be 2.25.
    grid.resizeSelectedNotes (Timestamp (0.25), true);
    EXPECT_EQ (scene.find (id)->length, Timestamp (1.55));
}

TEST_F (NoteEditing, EachNudgeIsAStepOfItsOwn)
{
    const int id = scene.add ({ 1.0, 60 }, true);
    grid.copySelectedNotesToClipboard();
    grid.paste (Timestamp (0.25));

    // The paste left its own note as the selection, so the nudges move that one. The test begins
    // no transaction, so each call has to open its own or the three would merge into the paste's
    // step.
    grid.shiftSelectedNotes (true);
    grid.shiftSelectedNotes (true);
    grid.shiftSelectedNotes (true);

    const auto pasted = grid.getSelectedEvents().getFirst();
    // Compared in ticks, because a nudge is a whole number of them: three make 7029.
    EXPECT_EQ (pasted.timestamp.getTicks(), Timestamp (1.25).getTicks() + 3 * 2343);
    EXPECT_EQ (scene.find (id)->timestamp, Timestamp (1.0)) << "the original stays";

    // Three nudges, three steps; the paste is a step of its own behind them.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (scene.undoManager.getUndoDescription(), "Move Note(s)");
        ASSERT_TRUE (scene.undoManager.undo());
    }

    EXPECT_EQ (scene.starts(), (std::vector<double> { 1.0, 1.25 }));
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Paste Notes");

    // Nothing selected, nothing to nudge: no step.
    grid.setAllNotesSelected (false);
    grid.shiftSelectedNotes (false);
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Paste Notes");

    // A selection at time 0 nudged earlier stays, and leaves no step that undoes nothing.
    const int first = scene.add ({ 0.0, 40 }, true);
    grid.collectSelectedNotes();
    // The note cannot go below time 0, so the nudge changes nothing, and the step on top must
    // still be the paste's.
    grid.shiftSelectedNotes (false);
    EXPECT_EQ (scene.find (first)->timestamp, Timestamp());
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Paste Notes");
}

TEST_F (NoteEditing, PastesLandOneOffsetFurtherEachTimeWithFreshIds)
{
    const int a = scene.add ({ 1.0, 60 }, true);
    const int b = scene.add ({ 2.0, 64 }, true);
    grid.collectSelectedNotes();
    grid.copySelectedNotesToClipboard();

    for (int i = 0; i < 3; ++i)
        grid.paste (Timestamp (0.25));

    // Each paste moves on by another 0.25 from the copied notes: 1.0 gives 1.25, 1.5 and 1.75, and
    // 2.0 gives 2.25, 2.5 and 2.75. Without the growing offset the copies would pile up on the
    // same times.
    EXPECT_EQ (scene.starts(), (std::vector<double> { 1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75 }));

    // A set drops repeated values, so eight entries for eight notes prove that no two share an id.
    std::set<int> ids;

    for (int i = 0; i < scene.list.getNumEvents(); ++i)
        ids.insert (scene.list.getEvent (i)->id);

    EXPECT_EQ (ids.size(), 8u);
    EXPECT_FALSE (scene.find (a)->selected);
    EXPECT_FALSE (scene.find (b)->selected);
    ASSERT_EQ (grid.getSelectedEvents().size(), 2) << "the last paste is the selection";
    EXPECT_EQ (grid.getSelectedEvents()[0].timestamp, Timestamp (1.75));
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Paste Notes");
}

TEST_F (NoteEditing, DuplicatesFollowTheSelection)
{
    scene.add ({ 1.0, 60 }, true);
    grid.collectSelectedNotes();

    // A duplicate starts 0.25 after its source and becomes the selection. The second call
    // therefore copies the note at 1.25, not the one at 1.0, and lands on 1.5.
    grid.duplicate();
    grid.duplicate();

    EXPECT_EQ (scene.starts(), (std::vector<double> { 1.0, 1.25, 1.5 }));
    ASSERT_EQ (grid.getSelectedEvents().size(), 1);
    EXPECT_EQ (grid.getSelectedEvents()[0].timestamp, Timestamp (1.5));
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Duplicate Notes");

    // Nothing selected: no step.
    grid.setAllNotesSelected (false);
    grid.duplicate();
    // Two undos for two duplicates: a third step here would have come from the call made with
    // nothing selected.
    ASSERT_TRUE (scene.undoManager.undo());
    ASSERT_TRUE (scene.undoManager.undo());
    EXPECT_FALSE (scene.undoManager.canUndo());
}

TEST_F (NoteEditing, CutIsOneDeleteStepAndKeepsTheClipboard)
{
    scene.add ({ 1.0, 60 }, true);
    scene.add ({ 2.0, 62 }, true);
    scene.add ({ 3.0, 64 });
    grid.collectSelectedNotes();

    grid.copySelectedNotesToClipboard();
    grid.deleteSelectedNotes();

    EXPECT_EQ (scene.starts(), (std::vector<double> { 3.0 }));
    // The clipboard must hold notes of its own, since the originals have just left the list.
    EXPECT_EQ (grid.getClipboard().size(), 2);
    EXPECT_TRUE (grid.getSelectedEvents().isEmpty()) << "removed notes leave the selection";
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Delete Notes");

    ASSERT_TRUE (scene.undoManager.undo());
    EXPECT_EQ (scene.starts(), (std::vector<double> { 1.0, 2.0, 3.0 }));
    EXPECT_FALSE (scene.undoManager.canUndo());

    // Nothing selected: nothing deleted, no step.
    grid.collectSelectedNotes();
    grid.setAllNotesSelected (false);
    grid.deleteSelectedNotes();
    EXPECT_FALSE (scene.undoManager.canUndo());
}

TEST_F (NoteEditing, TheSweepFollowsThePathAndRegionsSelectEitherWay)
{
    // 100 pixels a beat, 4 pixels a row: pitch 60 spans y 264..267, beats 1..2 x 100..200.
    const int crossed = scene.add ({ 1.0, 60 });
    const int missed = scene.add ({ 4.0, 60 });
    // Half a row above pitch 60's lower edge: 507 - 4 x 60.5 = 265, inside the note's rows.
    const int y = (int) grid.noteToY (60.5);

    // One step from well left of the note to well right of it.
    grid.selectAllNotesBetween (50, y, 250, y);
    EXPECT_TRUE (scene.find (crossed)->selected);
    EXPECT_FALSE (scene.find (missed)->selected);
    EXPECT_EQ (grid.getSelectedEvents().size(), 1);

    grid.setAllNotesSelected (false);
    // This path stays within the note's beats but runs far above its row, so a match in time alone
    // must not select it.
    grid.selectAllNotesBetween (120, 10, 180, 40);
    EXPECT_FALSE (scene.find (crossed)->selected);

    // Overlaps the region in time, from 1.5 on, but its pitch 70 lies above the upper limit of 65.
    // It shows that pitch is tested too.
    const int other = scene.add ({ 1.5, 70 });

    for (bool reversed : { false, true })
    {
        // The same two corners in the opposite order, as when a region is dragged up to the left,
        // must give the same result.
        if (reversed)
            grid.selectNotesInRegion (Timestamp (4.5), 65, Timestamp (1.8), 58);
        else
            grid.selectNotesInRegion (Timestamp (1.8), 58, Timestamp (4.5), 65);

        EXPECT_TRUE (scene.find (crossed)->selected) << "ends inside";
        EXPECT_TRUE (scene.find (missed)->selected) << "starts inside";
        EXPECT_FALSE (scene.find (other)->selected) << "above the region";
    }
}

TEST_F (NoteEditing, WithoutAListNothingIsEditedAndNothingRecorded)
{
    // Null is a valid state for the grid. Each call below must return without touching a list and
    // without opening a step.
    grid.setMidiEventList (nullptr);
    EXPECT_EQ (grid.addNote (Timestamp (1.0), 60, false), nullptr);
    grid.moveAndUpdateSelectedNotes (Timestamp (1.0), 1, false);
    grid.resizeSelectedNotes (Timestamp (1.0), true);
    grid.deleteSelectedNotes();
    grid.paste (Timestamp (0.25));
    grid.duplicate();
    grid.shiftSelectedNotes (true);
    EXPECT_FALSE (grid.isAnythingSelected());
    EXPECT_FALSE (scene.undoManager.canUndo());
}

//==============================================================================
TEST_F (NoteEditing, NotesFromADamagedProjectPasteInRangeAndUndoCleanly)
{
    scene.addDamagedNotes();
    grid.collectSelectedNotes();
    grid.copySelectedNotesToClipboard();
    ASSERT_EQ (grid.getClipboard().size(), 3);

    grid.paste (Timestamp (0.25));
    // Taken by value, so the checks below look at the notes as pasted, whatever the later moves do
    // to the selection.
    const auto pasted = grid.getSelectedEvents();
    ASSERT_EQ (pasted.size(), 3);

    for (const auto& note : pasted)
    {
        EXPECT_TRUE (note.pitch >= 0 && note.pitch <= 127) << note.pitch;
        EXPECT_TRUE (note.onVelocity >= 0.0f && note.onVelocity <= 1.0f) << note.onVelocity;
        EXPECT_GE (note.timestamp, Timestamp());
        // If adding the length overflowed, the end would come out before the start.
        EXPECT_GE (note.getEnd(), note.timestamp) << "start and length never wrap";
    }

    // Moving and nudging the pasted notes keeps them in range too.
    grid.moveAndUpdateSelectedNotes (Timestamp (-10.0), 200, false);
    grid.shiftSelectedNotes (false);

    for (const auto& note : grid.getSelectedEvents())
        EXPECT_TRUE (note.pitch >= 0 && note.pitch <= 127 && note.timestamp >= Timestamp());

    while (scene.undoManager.canUndo())
        ASSERT_TRUE (scene.undoManager.undo());

    // The range is enforced on the copies alone. Pitches -5 and 300 are still in the list, so
    // undoing the paste and the moves must not have corrected the originals on the way.
    EXPECT_EQ (scene.list.getNumEvents(), 3);
    EXPECT_EQ (scene.pitches(), (std::vector<int> { -5, 300, 60 })) << "the damaged notes stay as read";
}

TEST_F (NoteEditing, TheAuditionQueueKeepsToItsRoom)
{
    // More notes than the queue has room for, on keys 20 to 119.
    for (int i = 0; i < 500; ++i)
        scene.add ({ (double) i, 20 + i % 100 }, true);

    grid.collectSelectedNotes();
    grid.playSelectedNotes (true, 0);
    EXPECT_EQ (grid.getNumQueuedAuditionMessages(), PianoRollView::maxAuditionMessages - 1)
        << "every note-on keeps room for a note-off";

    // The slot held back by the note-ons is filled now, which brings the queue exactly to its
    // limit. Without that slot the sounding notes could not be ended.
    grid.playSelectedNotes (false, 0);
    EXPECT_EQ (grid.getNumQueuedAuditionMessages(), PianoRollView::maxAuditionMessages);

    juce::MidiBuffer block;
    // This reserves storage but leaves data.size() at zero, so the size check below measures the
    // bytes that were written and not the room set aside.
    block.ensureSize (4096);
    grid.collectMidiEvents (block);
    EXPECT_EQ (block.getNumEvents(), PianoRollView::maxAuditionMessages);
    EXPECT_LE ((size_t) block.data.size(), (size_t) PianoRollView::maxAuditionMessages * PianoRollView::bytesPerAuditionMessage);
    EXPECT_EQ (grid.getNumQueuedAuditionMessages(), 0);

    // Keys stay on the keyboard, whatever the transposition.
    grid.setAllNotesSelected (false);
    // Key 126 raised by 5 would be 131, which does not fit a MIDI data byte, so 127 is sent.
    // Velocity 0.5 x 127 is 63.5 and is cut to 63.
    scene.add ({ 600.0, 126, 1.0, 0.5f }, true);
    grid.collectSelectedNotes();
    grid.playSelectedNotes (true, 5);
    juce::MidiBuffer next;
    grid.collectMidiEvents (next);
    ASSERT_EQ (next.getNumEvents(), 1);
    const auto message = (*next.begin()).getMessage();
    EXPECT_EQ (message.getRawData()[0], 0x90);
    EXPECT_EQ (message.getRawData()[1], 127);
    EXPECT_EQ (message.getRawData()[2], 63);

    // The quietest note the velocity lane makes still sounds: velocity 0 would end it.
    grid.setAllNotesSelected (false);
    // 0.00001 x 127 is far below 1 and would be cut to 0, so the message must be raised to
    // velocity 1.
    scene.add ({ 700.0, 60, 1.0, 0.00001f }, true);
    grid.collectSelectedNotes();
    grid.playSelectedNotes (true, 0);
    juce::MidiBuffer quiet;
    grid.collectMidiEvents (quiet);
    ASSERT_EQ (quiet.getNumEvents(), 1);
    EXPECT_TRUE ((*quiet.begin()).getMessage().isNoteOn());
    EXPECT_EQ ((*quiet.begin()).getMessage().getVelocity(), 1);
}

TEST_F (NoteEditing, AQueueThatNothingDrainsIsEmptiedBeforeItFillsAgain)
{
    scene.add ({ 1.0, 60 }, true);
    grid.collectSelectedNotes();

    grid.playSelectedNotes (true, 0);
    EXPECT_EQ (grid.getNumQueuedAuditionMessages(), 1);

    // The extra 50 milliseconds put the wait clearly past the limit after which queued messages
    // count as stale.
    juce::Thread::sleep ((int) PianoRollView::auditionStaleMilliseconds + 50);
    // The stale queue is emptied before the new message goes in. If the old note-on were kept, the
    // count below would be 2.
    grid.playSelectedNotes (false, 0);
    EXPECT_EQ (grid.getNumQueuedAuditionMessages(), 1) << "the stale note-on went, the note-off is queued";
}

} // namespace
