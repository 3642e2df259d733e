/*
 * Drives the piano-roll note grid with simulated mouse, wheel and modifier input, then checks the
 * drag state, cursor, note list, undo history, audition MIDI and screen pixels that result. The
 * fixture holds a scene (grid, event list, undo manager) and a pointer bound to that grid; most
 * tests open the window, add notes, run a gesture and compare the list's serialised bytes. Where
 * modifiers are set in two places, RealKeys presses them on the X server before holdKeys gives
 * them to the pointer. Gestures in one test build on each other, since expectOneStep leaves the
 * list redone. Two tests send the mouse itself through the X server.
 */
#include <gtest/gtest.h>

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/env/EnvTestKit.h"

#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "misc/Chunk.h"
#include "tests/pianoroll_gui/NoteGridTestKit.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XTestInput.h"

#include <X11/keysym.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{

using notegridtest::Scene;
using Keys = juce::ModifierKeys;

/** The list as its project file holds it. */
juce::MemoryBlock bytesOf (const PianoRollEventList& list)
{
    // The chunk belongs to the caller, so it is held in a unique_ptr. Two results can be compared
    // with ==, which lets a test check the whole written state at once instead of field by field.
    const std::unique_ptr<Chunk> chunk (list.createChunk());
    juce::MemoryOutputStream out;
    chunk->write (out);
    return out.getMemoryBlock();
}

/** Modifier keys held on the X server's keyboard (Shift, Control, Alt), so that the
    events the framework gets from the server, and the moves it makes up itself, carry
    the same keys as the events the test hands it. */
class RealKeys
{
public:
    explicit RealKeys (int flags)
    {
        // Without XTEST no key is pressed and the list of held keys stays empty, so the destructor
        // has nothing to release. The test then runs with just the keys given to the pointer.
        if (! testsupport::XTestInput::isAvailable())
            return;

        const std::pair<int, KeySym> keys[] = { { Keys::shiftModifier, XK_Shift_L }, { Keys::ctrlModifier, XK_Control_L },
                                                { Keys::altModifier, XK_Alt_L } };

        // XTestFakeKeyEvent takes key codes, which depend on the server's keyboard mapping, so the
        // symbols are translated here. The codes are kept, so that the destructor releases the
        // same keys that were pressed.
        for (const auto& [flag, symbol] : keys)
            if ((flags & flag) != 0)
                held.push_back (XKeysymToKeycode (testsupport::XTestInput::display(), symbol));

        for (auto code : held)
            XTestFakeKeyEvent (testsupport::XTestInput::display(), code, True, CurrentTime);

        settle();
    }

    // Releasing in the destructor also covers a test that leaves early through a failed ASSERT.
    // Otherwise the key would stay down on the server and change the gestures of later tests.
    ~RealKeys()
    {
        for (auto code : held)
            XTestFakeKeyEvent (testsupport::XTestInput::display(), code, False, CurrentTime);

        if (! held.empty())
            settle();
    }

private:
    /** Lets the framework take every event the keys caused. */
    static void settle()
    {
        envtest::Pointer::drainWindowSystemEvents();
    }

    std::vector<KeyCode> held;
};

/** Where the grid goes: 640 x 480 on the 1600 x 1000 screen of the test scripts. */
const juce::Rectangle<int> gridArea { 900, 480, 640, 480 };

/** A grid of 128 pixels a beat (0..5) and rows 20 pixels high (48..72) in a window,
    snapping to quarter beats: beat b is at x = 128 b, pitch p's row is centred on
    y = 469 - 20 (p - 48). */
class NoteGridGestures : public envtest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();

        // A skip in the base class returns from its own SetUp only, so this function has to look
        // for it and stop as well.
        if (IsSkipped())
            return;

        if (! juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.contains (gridArea))
            GTEST_SKIP() << "needs a screen of 1600 x 1000 pixels";

        grid().setSnap (Timestamp (1, 4));
        scene.list.setLoopEnd (Timestamp (4.0));
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp has skipped, so this also runs when the grid
        // never got a window; the framework then does nothing. The window goes before the base
        // class takes down its own environment.
        grid().removeFromDesktop();
        RendererTest::TearDown();
    }

    PianoRollView& grid()    { return scene.grid; }

    void openWindow()
    {
        // The bounds are set first, so that the window comes up at its final place. It appears
        // asynchronously: the wait for a peer and for isShowing keeps the test from sending input
        // to a grid that is not there yet.
        grid().setBounds (gridArea);
        grid().addToDesktop (0);
        grid().setVisible (true);
        testsupport::runMessageLoopUntil ([this] { return grid().getPeer() != nullptr && grid().isShowing(); });
    }

    static juce::Point<int> at (double beat, int pitch)
    {
        // The cast cuts off the fraction: at (1.1, 60) is x = 140.8, so 140, and y = 469 - 240 =
        // 229. Tests of unsnapped positions must therefore expect whole pixels, such as 204 / 128
        // for beat 1.6 and not 1.6 itself.
        return { (int) (128.0 * beat), 469 - 20 * (pitch - 48) };
    }

    /** Hovers at the first point, presses, drags through the others, releases at the last. */
    void drag (juce::Point<int> from, std::initializer_list<juce::Point<int>> to, int buttons = Keys::leftButtonModifier)
    {
        // Hovering comes first because it chooses the gesture that the press then starts. Keys
        // must be held before this call, or the drag runs as the plain gesture.
        hoverAt (from);
        pointer.down (from, buttons);
        auto last = from;

        for (auto p : to)
            pointer.drag (last = p);

        pointer.up (last);
    }

    /** Hovers there, coming from elsewhere: the framework sends no move to where the
        pointer already is, and the gesture (with its undo step's name) is chosen anew. */
    void hoverAt (juce::Point<int> p)
    {
        // The detour guarantees a real change of position, even when the last gesture ended
        // exactly at p.
        pointer.move ({ 600, 470 });
        pointer.move (p);
    }

    bool showsCursor (int index)    { return grid().getMouseCursor() == oxGetCursor ((OxMouseCursors::MouseCursorIndex) index); }

    /** The last gesture left one step of that name: undone, the list is as before it;
        redone, as after it. */
    void expectOneStep (const juce::String& name, const juce::MemoryBlock& before, const juce::String& nameBefore = {})
    {
        // Call this straight after the gesture, while its step is on top of the history. It undoes
        // and redoes that step, so the list ends as the gesture left it and the next gesture can
        // build on it. An empty nameBefore means that no earlier step may exist. A failed ASSERT
        // here leaves this helper, not the calling test.
        auto& history = scene.undoManager;
        const auto after = bytesOf (scene.list);

        EXPECT_EQ (history.getUndoDescription(), name);
        ASSERT_TRUE (history.undo());
        EXPECT_TRUE (bytesOf (scene.list) == before) << "undo of " << name;
        EXPECT_EQ (history.getUndoDescription(), nameBefore) << "one step only";
        ASSERT_TRUE (history.redo());
        EXPECT_TRUE (bytesOf (scene.list) == after) << "redo of " << name;
    }

    /** The bytes of the queued audition messages, in order. */
    std::vector<std::vector<int>> drainAudition()
    {
        // Each message becomes a vector of ints, so that it compares with plain number lists and
        // prints as numbers. The tests rely on a drain taking the messages out: a second call
        // shows just what was queued since the first.
        juce::MidiBuffer buffer;
        grid().collectMidiEvents (buffer);
        std::vector<std::vector<int>> messages;

        for (const auto metadata : buffer)
            messages.emplace_back (metadata.data, metadata.data + metadata.numBytes);

        return messages;
    }

    // The scales follow from these numbers: 640 pixels over 5 beats are 128 a beat, and 480 pixels
    // over 24 rows are 20 a row. The scene is declared before the pointer, which is built on its
    // grid and must be destroyed first.
    Scene scene { 640, 480, 0.0, 5.0, 48.0, 72.0 };
    envtest::Pointer pointer { scene.grid };
};

//==============================================================================
TEST_F (NoteGridGestures, HoveringPicksTheGestureAndItsCursor)
{
    openWindow();
    // The widths test how the resize zone at a note's right end shrinks. The 40-pixel note gives
    // its last 4 pixels to resizing (164..167), the 8-pixel note its last 3 (133..135). The
    // 2-pixel note is hit over 6 pixels, of which the last 3 (131..133) resize.
    scene.add ({ 1.0, 60, 40.0 / 128 });                    // 128..167
    scene.add ({ 1.0, 61, 8.0 / 128 });                     // 128..135
    scene.add ({ 1.0, 62, 2.0 / 128 });                     // 128..129, hit over 128..133
    const int under = scene.add ({ 1.0, 63, 1.0 });         // 128..255
    const int onTop = scene.add ({ 1.5, 63, 1.0 });         // 192..319, later in the list

    const int y60 = at (0, 60).y, y61 = at (0, 61).y, y62 = at (0, 62).y, y63 = at (0, 63).y;
    const int none = 0, shift = Keys::shiftModifier, alt = Keys::altModifier, ctrl = Keys::ctrlModifier;

    struct Case { int x, y, keys; PianoRollView::DragState state; int cursor; };
    // Neighbouring x values pin the edges, such as 163 (move) and 164 (resize). The table also
    // fixes which rule wins: Shift beats Alt on a note, and a loop flag keeps its gesture even
    // with Control held.
    const Case cases[] =
    {
        { 128, y60, none, PianoRollView::dragMove, OxMouseCursors::move },
        { 163, y60, none, PianoRollView::dragMove, OxMouseCursors::move },
        { 164, y60, none, PianoRollView::dragResize, OxMouseCursors::rightResize },
        { 167, y60, none, PianoRollView::dragResize, OxMouseCursors::rightResize },
        { 168, y60, none, PianoRollView::dragAddNote, OxMouseCursors::crayon },
        { 127, y60, none, PianoRollView::dragAddNote, OxMouseCursors::crayon },
        { 164, y60, alt, PianoRollView::dragResizeFree, OxMouseCursors::rightResizeNoQ },
        { 140, y60, alt, PianoRollView::dragMoveFree, OxMouseCursors::moveNoQ },
        { 140, y60, shift, PianoRollView::dragCopy, OxMouseCursors::copy },
        { 140, y60, shift | alt, PianoRollView::dragCopy, OxMouseCursors::copy },
        { 140, y60, ctrl, PianoRollView::dragSelectRegion, OxMouseCursors::select },
        { 132, y61, none, PianoRollView::dragMove, OxMouseCursors::move },
        { 133, y61, none, PianoRollView::dragResize, OxMouseCursors::rightResize },
        { 135, y61, none, PianoRollView::dragResize, OxMouseCursors::rightResize },
        { 130, y62, none, PianoRollView::dragMove, OxMouseCursors::move },
        { 131, y62, none, PianoRollView::dragResize, OxMouseCursors::rightResize },
        { 133, y62, none, PianoRollView::dragResize, OxMouseCursors::rightResize },
        { 134, y62, none, PianoRollView::dragAddNote, OxMouseCursors::crayon },
        { 252, y63, none, PianoRollView::dragMove, OxMouseCursors::move },     // the first note's end, under the second
        { 400, y62, shift, PianoRollView::dragBrush, OxMouseCursors::brush },
        { 400, y62, alt, PianoRollView::dragAddNoteFree, OxMouseCursors::crayonNoQ },
        { 400, y62, ctrl, PianoRollView::dragSelectRegion, OxMouseCursors::select },
        // The loop flags in rows 0..8: start over 128..136, end over 503..511.
        { 128, 0, none, PianoRollView::dragLoopStart, OxMouseCursors::handPoint },
        { 136, 8, ctrl, PianoRollView::dragLoopStart, OxMouseCursors::handPoint },
        { 137, 4, none, PianoRollView::dragAddNote, OxMouseCursors::crayon },
        { 128, 9, none, PianoRollView::dragAddNote, OxMouseCursors::crayon },
        { 503, 4, none, PianoRollView::dragLoopEnd, OxMouseCursors::handPoint },
        { 511, 4, none, PianoRollView::dragLoopEnd, OxMouseCursors::handPoint },
        { 512, 4, none, PianoRollView::dragAddNote, OxMouseCursors::crayon },
    };

    // Beat 1 puts the start flag's left edge at x = 128. The flags lie in the top 9 pixel rows,
    // well above the notes, whose highest row is centred on y = 169.
    scene.list.setLoopStart (Timestamp (1.0));

    for (const auto& c : cases)
    {
        // Built anew in each round, so the keys of one case are released before those of the next
        // are pressed.
        const RealKeys held (c.keys);
        pointer.holdKeys (c.keys);
        hoverAt ({ c.x, c.y });
        EXPECT_EQ (grid().getDragState(), c.state) << c.x << ", " << c.y << " keys " << c.keys;
        EXPECT_TRUE (showsCursor (c.cursor)) << c.x << ", " << c.y << " keys " << c.keys;
    }

    // Where the two flags overlap, the start's wins.
    pointer.holdKeys (0);
    // The loop end is now at x = 133. Its flag spans the 9 pixels before that, 124..132, and the
    // start's spans 128..136, so x = 130 lies in both.
    scene.list.setLoopEnd (Timestamp (1.0 + 5.0 / 128));
    hoverAt ({ 130, 4 });
    EXPECT_EQ (grid().getDragState(), PianoRollView::dragLoopStart);

    // The note drawn on top is the one grabbed.
    pointer.click ({ 252, y63 });
    // x = 252 is inside both notes: the lower one ends at 255 and the one added later covers
    // 192..319.
    EXPECT_TRUE (scene.find (onTop)->selected);
    EXPECT_FALSE (scene.find (under)->selected);
}

//==============================================================================
TEST_F (NoteGridGestures, AddingMovingResizingAndBrushingAreOneNamedStepEach)
{
    openWindow();

    {
        SCOPED_TRACE ("click-drag on empty grid");
        const auto before = bytesOf (scene.list);
        // The note is added by the press and follows the pointer until the release. Beat 2.1 snaps
        // to 2.0 and the row is that of pitch 61, yet adding and following make a single undo
        // step.
        drag (at (1.1, 60), { at (1.6, 60), at (2.1, 61) });
        EXPECT_EQ (scene.starts(), std::vector<double> ({ 2.0 }));
        EXPECT_EQ (scene.pitches(), std::vector<int> ({ 61 }));
        expectOneStep ("Add Note", before);
    }

    {
        SCOPED_TRACE ("move");
        const auto before = bytesOf (scene.list);
        // The pointer goes from beat 2.1 to 3.1 and up two rows, so the note goes from 2.0 to 3.0
        // and from pitch 61 to 63.
        drag (at (2.1, 61), { at (2.6, 61), at (3.1, 63) });
        EXPECT_EQ (scene.starts(), std::vector<double> ({ 3.0 }));
        EXPECT_EQ (scene.pitches(), std::vector<int> ({ 63 }));
        expectOneStep ("Move Note(s)", before, "Add Note");
    }

    {
        SCOPED_TRACE ("resize, and the next note gets its length");
        const auto before = bytesOf (scene.list);
        // The note now spans beats 3.0 to 3.5, so its end is at x = 448 and the press at 446 falls
        // into the resize zone. Dragging 70 pixels adds about 0.55 beats, which snaps to 0.5 and
        // gives a length of 1.0.
        const auto end = at (3.5, 63).translated (-2, 0);
        drag (end, { end.translated (40, 0), end.translated (70, 0) });
        EXPECT_DOUBLE_EQ (scene.list.getEvent (0)->length.toDouble(), 1.0);
        expectOneStep ("Resize Note(s)", before, "Move Note(s)");
        EXPECT_DOUBLE_EQ (grid().getNewNoteLength().toDouble(), 1.0);
    }

    {
        SCOPED_TRACE ("brush along the press row");
        const auto before = bytesOf (scene.list);
        {
            // The inner block releases Shift before the checks. The pointer wanders to pitches 57
            // and 50, but the brushed notes stay on 55, the row of the press, with one for each
            // quarter beat from 0.0 to 1.0.
            const RealKeys shift (Keys::shiftModifier);
            pointer.holdKeys (Keys::shiftModifier);
            drag (at (0.1, 55), { at (0.6, 57), at (1.1, 50) });
            pointer.holdKeys (0);
        }
        EXPECT_EQ (scene.starts(), std::vector<double> ({ 0.0, 0.25, 0.5, 0.75, 1.0, 3.0 }));
        EXPECT_EQ (scene.pitches(), std::vector<int> ({ 55, 55, 55, 55, 55, 63 }));
        EXPECT_TRUE (scene.list.getEvent (4)->selected) << "the note under the pointer";
        EXPECT_FALSE (scene.list.getEvent (3)->selected);
        expectOneStep ("Brush Note(s)", before, "Resize Note(s)");
    }
}

// With Alt held, the press adds the note as one step and the drag moves it in another, unlike the
// snapped add, which is a single step. The state right after the press is kept so that both steps
// can be checked.
TEST_F (NoteGridGestures, AltAddsFreelyAndMovesInASecondStep)
{
    openWindow();
    const auto empty = bytesOf (scene.list);

    // No message loop runs between press and release: the timer reads no real key.
    const RealKeys alt (Keys::altModifier);
    pointer.holdKeys (Keys::altModifier);
    hoverAt (at (1.1, 60));
    pointer.down (at (1.1, 60));
    const auto added = bytesOf (scene.list);
    pointer.drag (at (1.6, 61));
    pointer.up (at (1.6, 61));
    pointer.holdKeys (0);

    // The press is at pixel 140 and the release at pixel 204. The note's start follows to 204 /
    // 128 = 1.59375, where a snapped one would sit on 1.5.
    EXPECT_DOUBLE_EQ (scene.starts()[0], 204.0 / 128) << "unsnapped, following the pointer";
    expectOneStep ("Move Note(s)", added, "Add Note");
    // Takes the move off the history, so that the add is on top for the next check.
    ASSERT_TRUE (scene.undoManager.undo());
    expectOneStep ("Add Note", empty);
}

TEST_F (NoteGridGestures, ARubberBandSelectsWithoutHistory)
{
    openWindow();
    const int a = scene.add ({ 1.0, 60 }), b = scene.add ({ 2.0, 62 }), c = scene.add ({ 3.5, 60 });
    const auto before = bytesOf (scene.list);

    const RealKeys ctrl (Keys::ctrlModifier);
    pointer.holdKeys (Keys::ctrlModifier);
    // The band spans beats 0.5 to 2.5 and pitches 59 to 63. It takes in the notes at 1.0 and 2.0,
    // while the one at 3.5 lies to its right.
    drag (at (0.5, 63), { at (1.5, 61), at (2.5, 59) });
    pointer.holdKeys (0);

    EXPECT_TRUE (scene.find (a)->selected);
    EXPECT_TRUE (scene.find (b)->selected);
    EXPECT_FALSE (scene.find (c)->selected);
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "");
    EXPECT_EQ (scene.starts(), std::vector<double> ({ 1.0, 2.0, 3.5 }));
}

// Shift with a small movement must leave the list alone, so that a shaky click makes no copy. The
// same press is dragged twice, first to the limit and then beyond it.
TEST_F (NoteGridGestures, AShiftDragCopiesOnlyPastTenPixels)
{
    openWindow();
    scene.add ({ 1.0, 60 });
    const auto start = at (1.2, 60);
    const auto before = bytesOf (scene.list);

    const RealKeys shift (Keys::shiftModifier);
    pointer.holdKeys (Keys::shiftModifier);
    // Ten pixels on both axes make no copy, although the straight line to that point is about 14
    // pixels long. The second drag goes to 11 across and 40 down; 40 pixels are two rows, hence
    // pitch 58 for the copy.
    drag (start, { start.translated (10, 10) });
    EXPECT_EQ (scene.list.getNumEvents(), 1);
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "");

    drag (start, { start.translated (10, 10), start.translated (11, 40) });
    pointer.holdKeys (0);

    ASSERT_EQ (scene.list.getNumEvents(), 2);
    EXPECT_EQ (scene.pitches(), std::vector<int> ({ 60, 58 }));
    EXPECT_TRUE (scene.list.getEvent (0)->selected) << "the original stays selected";

    // Copy and move are two steps.
    ASSERT_TRUE (scene.undoManager.undo());
    // With the move undone, the list holds the copy where it was first made. That is the state the
    // move has to return to; the redo then puts the move back on top for the check.
    const auto copied = bytesOf (scene.list);
    ASSERT_TRUE (scene.undoManager.redo());
    expectOneStep ("Move Note(s)", copied, "Copy Notes");
    ASSERT_TRUE (scene.undoManager.undo());
    expectOneStep ("Copy Notes", before);
}

// Copies the selection while it contains notes with damaged values. The copies must have values
// within the limits checked below, and undoing must bring back the original bytes, damage
// included.
TEST_F (NoteGridGestures, CopiesOfDamagedNotesAreWrittenInRange)
{
    openWindow();
    scene.addDamagedNotes();
    scene.add ({ 1.0, 60 }, true);
    const int numOriginals = scene.list.getNumEvents();
    std::set<int> originals;

    // The ids of the notes present before the drag are collected, so that the loop further down
    // can tell copies from originals and check just the copies.
    for (int i = 0; i < numOriginals; ++i)
        originals.insert (scene.list.getEvent (i)->id);

    const auto before = bytesOf (scene.list);
    const RealKeys shift (Keys::shiftModifier);
    pointer.holdKeys (Keys::shiftModifier);
    drag (at (1.2, 60), { at (1.2, 60).translated (40, 0) });
    pointer.holdKeys (0);

    ASSERT_EQ (scene.list.getNumEvents(), 2 * numOriginals);

    for (int i = 0; i < scene.list.getNumEvents(); ++i)
    {
        const auto& note = *scene.list.getEvent (i);

        if (originals.count (note.id) != 0)
            continue;

        // Written as two comparisons that must both hold, so a velocity that is not a number fails
        // the check too.
        EXPECT_TRUE (0 <= note.pitch && note.pitch <= 127) << note.pitch;
        EXPECT_TRUE (0.0f <= note.onVelocity && note.onVelocity <= 1.0f) << note.onVelocity;
        EXPECT_GE (note.timestamp.getTicks(), 0);
        EXPECT_LE (note.timestamp.getTicks(), PianoRollEventList::loopPointLimitTicks + Timestamp::ticksPerQuarterNote);
    }

    // Two undos, because a copying drag leaves a move step on top of a copy step.
    ASSERT_TRUE (scene.undoManager.undo());
    ASSERT_TRUE (scene.undoManager.undo());
    EXPECT_TRUE (bytesOf (scene.list) == before);
}

// The left-over note at pitch 61 overlaps the last deleted one in time but lies a row higher, so
// it shows that the deletion follows the pointer's row.
TEST_F (NoteGridGestures, ARightDragDeletesEachNoteItCrossesAsAStepOfItsOwn)
{
    openWindow();
    for (double start : { 1.0, 2.0, 3.0 })
        scene.add ({ start, 60, 0.5 });

    const int kept = scene.add ({ 3.2, 61 });

    std::vector<juce::MemoryBlock> states { bytesOf (scene.list) };
    hoverAt (at (0.5, 60));
    pointer.down (at (0.5, 60), Keys::rightButtonModifier);

    // None of these points lies on a note: the notes end at 1.5, 2.5 and 3.5. Deletion must
    // therefore cover the stretch between two pointer positions, as a fast drag would otherwise
    // jump over notes.
    for (auto p : { at (1.75, 60), at (2.75, 60), at (3.75, 60) })
    {
        pointer.drag (p);
        states.push_back (bytesOf (scene.list));
    }

    pointer.up (at (3.75, 60));
    ASSERT_EQ (scene.list.getNumEvents(), 1);
    EXPECT_NE (scene.find (kept), nullptr);

    // Walks the history backwards. Step 3 must return to states[2], the list after two deletions;
    // expectOneStep redoes the step, so one more undo is needed to reach the next.
    for (int step = 3; step > 0; --step)
    {
        SCOPED_TRACE (step);
        expectOneStep ("Delete Notes", states[(size_t) step - 1], step > 1 ? "Delete Notes" : "");
        ASSERT_TRUE (scene.undoManager.undo());
    }

    EXPECT_EQ (scene.list.getNumEvents(), 4);
}

// Pressing Alt during a snapped move must switch it to a free move without starting a new undo
// step. The key is pressed with the mouse at rest, so the change cannot come from a pointer move.
TEST_F (NoteGridGestures, AltInMidMoveGoesOnFreelyInTheSameStep)
{
    using testsupport::XTestInput;

    if (! XTestInput::isAvailable())
        GTEST_SKIP() << "needs the X server's XTEST extension";

    openWindow();
    scene.add ({ 1.0, 60 });
    const auto before = bytesOf (scene.list);
    const auto screen = [this] (juce::Point<int> p) { return grid().localPointToGlobal (p); };

    // The whole gesture through the X server, which then knows of the button the timer
    // finds held along with the key.
    ASSERT_TRUE (XTestInput::moveOnto (grid(), at (1.1, 60)));
    XTestInput::press();
    ASSERT_TRUE (XTestInput::runUntil (grid(), [&] { return grid().isMouseButtonDown(); }));
    // From beat 1.1 to 1.6 are 64 pixels, half a beat, so the snapped start is exactly 1.5 and can
    // be compared with ==.
    XTestInput::moveTo (screen (at (1.6, 60)));
    ASSERT_TRUE (XTestInput::runUntil (grid(), [&] { return scene.starts()[0] == 1.5; }));

    {
        const RealKeys alt (Keys::altModifier);
        // A time-out does not end the test here. The EXPECT below reports it, and the code still
        // goes on to release the button on the server.
        XTestInput::runUntil (grid(), [&] { return grid().getDragState() == PianoRollView::dragMoveFree; }, 3000);
        EXPECT_EQ (grid().getDragState(), PianoRollView::dragMoveFree);

        // Free from where the note is: ten pixels further.
        XTestInput::moveTo (screen (at (1.6, 60).translated (10, 0)));
        XTestInput::runUntil (grid(), [&] { return scene.starts()[0] != 1.5; }, 3000);
        XTestInput::release();
        XTestInput::runUntil (grid(), [&] { return ! grid().isMouseButtonDown(); });
    }

    // The free part counts from the snapped position: 1.5 + 10 / 128 = 1.578125. The earlier
    // snapped movement and this one undo together.
    EXPECT_DOUBLE_EQ (scene.starts()[0], 1.5 + 10.0 / 128);
    expectOneStep ("Move Note(s)", before);
}

// Covers the lower and upper limits of both points: the start stays at 0 or above, and a quarter
// beat remains between start and end.
TEST_F (NoteGridGestures, TheLoopPointsMoveInQuarterBeatsWithinTheirLimitsWithoutHistory)
{
    openWindow();
    scene.list.setLoopStart (Timestamp (1.0));
    scene.list.setLoopEnd (Timestamp (3.0));
    const auto flag = juce::Point<int> (130, 4);

    struct Case { int toX; double start, end; };
    const Case cases[] =
    {
        { 130 + 100, 1.75, 3.0 },       // floored to a quarter beat
        { 130 + 600, 2.75, 3.0 },       // stops a quarter before the end
        { 130 - 600, 0.0, 3.0 },        // stops at 0
    };

    for (const auto& c : cases)
    {
        // Reset for every case, because the drag before it has moved the start, and its flag must
        // be under x = 130 again for the press. With the start at beat 1, 100 pixels to the right
        // come to about 1.78 beats, which is floored to 1.75.
        scene.list.setLoopStart (Timestamp (1.0));
        drag (flag, { { c.toX, 4 } });
        EXPECT_DOUBLE_EQ (scene.list.getLoopStart().toDouble(), c.start) << c.toX;
        EXPECT_DOUBLE_EQ (scene.list.getLoopEnd().toDouble(), c.end) << c.toX;
    }

    scene.list.setLoopStart (Timestamp (1.0));
    // The end at beat 3 is x = 384 and its flag covers 375..383, so 382 grabs it. The pointer goes
    // left past the start, and the end stops at 1.0 + 0.25.
    drag ({ 382, 4 }, { { 100, 4 } });
    EXPECT_DOUBLE_EQ (scene.list.getLoopEnd().toDouble(), 1.25) << "a quarter after the start";
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "");
}

// A press sounds the note, a change of row ends the old key before starting the new one, and the
// release ends the last. In MIDI, 0x90 is a note-on for channel 1, and a note-on with velocity 0
// counts as a note-off. A velocity of 100 / 127 goes out as 100.
TEST_F (NoteGridGestures, DraggingAcrossRowsAuditionsTheNewKeys)
{
    openWindow();
    scene.add ({ 1.0, 60, 1.0, 100.0f / 127 });

    hoverAt (at (1.2, 60));
    pointer.down (at (1.2, 60));
    EXPECT_EQ (drainAudition(), (std::vector<std::vector<int>> { { 0x90, 60, 100 } }));

    pointer.drag (at (1.2, 62));
    EXPECT_EQ (drainAudition(), (std::vector<std::vector<int>> { { 0x90, 60, 0 }, { 0x90, 62, 100 } }));

    pointer.up (at (1.2, 62));
    EXPECT_EQ (drainAudition(), (std::vector<std::vector<int>> { { 0x90, 62, 0 } }));
}

// One thread edits notes on the grid while another collects the audition messages, as happens
// during playback. It checks that the two can overlap and that messages arrive, not which ones.
TEST_F (NoteGridGestures, GesturesRunWhileTheAudioThreadDrains)
{
    openWindow();

    for (int i = 0; i < 40; ++i)
        scene.add ({ 0.1 * i, 50 + i % 20, 0.1 }, true);

    std::atomic<bool> running { true };
    std::atomic<int> drained { 0 };
    std::thread audio ([&]
    {
        juce::MidiBuffer block;
        // Reserves the space before the loop, so the buffer need not grow as long as a round's
        // messages fit into it.
        block.ensureSize (4096);

        while (running.load())
        {
            grid().collectMidiEvents (block);
            drained += block.getNumEvents();
            block.clear();
            std::this_thread::yield();
        }
    });

    {
        const RealKeys ctrl (Keys::ctrlModifier);
        pointer.holdKeys (Keys::ctrlModifier);
        hoverAt (at (0.15, 50));
        pointer.down (at (0.15, 50));
        pointer.up (at (0.15, 50));
        pointer.holdKeys (0);
    }
    hoverAt (at (0.15, 51));

    // The press at beat 0.15 on pitch 51 first meets the note spanning 0.1 to 0.2. The rounds
    // cross several rows, and changes of row are what queue audition messages.
    for (int round = 0; round < 10; ++round)
        drag (at (0.15, 51), { at (0.15, 53), at (0.4, 58), at (0.4, 51) });

    // The flag must be cleared before the join, or the loop never ends. Use no ASSERT between
    // starting the thread and this join: it would return early, and destroying a joinable
    // std::thread terminates the program.
    running = false;
    audio.join();
    EXPECT_GT (drained.load(), 0);
}

//==============================================================================
TEST_F (NoteGridGestures, ShiftWithTheWheelNudgesTheSelectionOneStepAtATime)
{
    // Uses the full component with its own grid instead of the fixture's, but shares the scene's
    // list and undo manager, so the scene's helpers still see the changes.
    PianoRollComponent window (&scene.undoManager);
    window.setBounds (600, 350, 1000, 600);
    window.setPianoRollEventList (&scene.list);
    const int id = scene.add ({ 1.0, 60 }, true);
    // The note was marked as selected directly in the list, so the grid has to gather its
    // selection before the wheel can nudge it.
    window.getGrid().collectSelectedNotes();

    window.addToDesktop (0);
    window.setVisible (true);
    testsupport::runMessageLoopUntil ([&] { return window.getPeer() != nullptr && window.isShowing(); });

    envtest::Pointer wheel (window.getGrid());
    wheel.move ({ 5, 100 });
    wheel.holdKeys (Keys::shiftModifier);
    const auto start = scene.find (id)->timestamp.getTicks();

    for (int step = 1; step <= 3; ++step)
    {
        // Each wheel event moves the note by the same number of ticks and adds an undo step. Three
        // up and one down leave it two steps on, yet there are four steps to undo below.
        wheel.wheel ({ 5, 100 }, 0.5f);
        EXPECT_EQ (scene.find (id)->timestamp.getTicks() - start, 2343 * step);
        EXPECT_EQ (scene.undoManager.getUndoDescription(), "Move Note(s)");
    }

    wheel.wheel ({ 5, 100 }, -0.5f);
    EXPECT_EQ (scene.find (id)->timestamp.getTicks() - start, 2343 * 2);

    for (int step = 0; step < 4; ++step)
        ASSERT_TRUE (scene.undoManager.undo());

    EXPECT_EQ (scene.find (id)->timestamp.getTicks(), start);
    window.removeFromDesktop();
    // The window is a local and goes before the scene, so it lets go of the scene's list first.
    window.setPianoRollEventList (nullptr);
}

/** A note's envelope (nothing in the application makes one): hovering near it offers
    it, and a press on one of its points edits it instead of the notes. */
TEST_F (NoteGridGestures, APerNoteEnvelopeTakesThePressOnItsPoints)
{
    openWindow();

    // The checks at the end read the level through env, so the note in the list has to share this
    // object and not hold a copy of it.
    auto* data = new PianoRollEvent::ExtendedData();
    auto* env = data->envelopes.add (new PianoRollEvent::ExtendedData::NoteEventEnv (0));
    envtest::setPoints (*env, { { 0.0, 0.0f }, { 1.0, 2.0f }, { 1.0, 0.0f } });

    {
        PianoRollEvent note;
        note.timestamp = Timestamp (1.0);
        note.length = Timestamp (2.0);
        note.pitch = 60;
        note.extendedData = data;
        data->retain();
        scene.list.addEvent (note, true);
    }

    // Levels are semitones from the note's middle: 2 is two rows up, at beat 2.
    const auto point = juce::Point<int> (256, at (0, 62).y);
    const auto notes = bytesOf (scene.list);

    // x = 192 is beat 1.5, halfway between the points at beats 1 and 2. The level there is 1,
    // halfway from 0 to 2, so the envelope's line passes through the row of pitch 61.
    hoverAt ({ 192, at (0, 61).y });
    EXPECT_EQ (grid().getDragState(), PianoRollView::dragNoteEnvelope);

    drag (point, { point.translated (0, -20) });
    // Twenty pixels up are one row, so the level rises from 2 to 3. The tolerance of 0.05 is worth
    // one pixel.
    EXPECT_NEAR (env->getData()[1].level, 3.0f, 0.05f);
    EXPECT_TRUE (bytesOf (scene.list) == notes) << "the notes are left alone";

    ASSERT_TRUE (scene.undoManager.undo());
    EXPECT_NEAR (env->getData()[1].level, 2.0f, 0.001f);
}

TEST_F (NoteGridGestures, TheRubberBandAndTheMoveBandShowOnScreenWhileDragging)
{
    using testsupport::XTestInput;

    if (! XTestInput::isAvailable())
        GTEST_SKIP() << "needs the X server's XTEST extension";

    openWindow();
    scene.add ({ 1.0, 60 });
    const auto background = grid().getColour (PianoRollView::backgroundColourId);

    // Held through the X server, so that the button stays down while the window paints.
    const auto screenshotWhileDragging = [this] (juce::Point<int> from, juce::Point<int> to, const char* name)
    {
        // EXPECT is used here because ASSERT needs a function that returns void and this lambda
        // returns an image. It also means that the button is released after a failure.
        EXPECT_TRUE (XTestInput::moveOnto (grid(), from));
        XTestInput::press();
        XTestInput::runUntil (grid(), [this] { return grid().isMouseButtonDown(); }, 3000);
        XTestInput::moveTo (grid().localPointToGlobal (to));
        // The condition is never true, so this waits its full time and lets the grid paint the
        // drag before the picture is taken.
        XTestInput::runUntil (grid(), [] { return false; }, 300);

        const auto screen = testsupport::captureScreenArea (grid().getScreenBounds());
        testsupport::keepScreenshot (screen, name);
        XTestInput::release();
        XTestInput::runUntil (grid(), [this] { return ! grid().isMouseButtonDown(); }, 3000);
        return screen;
    };

    // Command-drag: the rubber band's outline runs down its left edge at beat 0.5.
    juce::Image band;
    {
        // Control is released at the end of this block; the next drag must move the note, not draw
        // another band.
        const RealKeys ctrl (Keys::ctrlModifier);
        band = screenshotWhileDragging (at (0.5, 63), at (2.5, 58), "note_grid_rubber_band");
    }

    ASSERT_TRUE (band.isValid());
    // The picture covers just the grid, so grid coordinates apply: beat 0.5 is x = 64, and the row
    // of pitch 61 lies between the band's corners at 63 and 58.
    EXPECT_TRUE (testsupport::isColour (band.getPixelAt (64, at (0, 61).y), juce::Colour (255, 184, 112), 40))
        << band.getPixelAt (64, at (0, 61).y).toDisplayString (false);

    // A move: the rows the selection covers are lit across the whole width.
    const auto moving = screenshotWhileDragging (at (1.2, 60), at (1.2, 61), "note_grid_move_band");
    ASSERT_TRUE (moving.isValid());

    // The band colour is laid over the background to get the expected pixel. At x = 600 the row is
    // far from the note, which ends at x = 192, so the colour there comes from the band. The row
    // of pitch 63 must stay unlit.
    const auto lit = testsupport::over (grid().getColour (PianoRollView::selectionBandColourId), background);
    EXPECT_TRUE (testsupport::isColour (moving.getPixelAt (600, at (0, 61).y), lit, 1))
        << moving.getPixelAt (600, at (0, 61).y).toDisplayString (false);
    EXPECT_TRUE (testsupport::isColour (moving.getPixelAt (600, at (0, 63).y), background, 1));
    EXPECT_EQ (scene.pitches(), std::vector<int> ({ 61 }));
}

} // namespace
