// The note grid's mouse gestures: hovering decides what a press will do (shown by the
// cursor), the press starts it, each drag step carries it out through the editing
// operations, and the release goes back to hovering.

#include "audio/pianoroll/gui/PianoRollView.h"

#include "audio/env/gui/EnvComponent.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"
#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "gui/mousecursors/OxMouseCursors.h"

namespace
{
    // Hit tests, loop flags and the envelope view's bounds all convert through this one function,
    // so edges that are compared with each other round the same way. mouseDown also uses it to
    // turn a fractional row into a row number.
    int toPixel (double position) noexcept
    {
        return EnvComponent::toPixel (position);
    }

    /** Rows of the loop flags, and their width. */
    constexpr int flagSize = 9;
    /** A Shift-drag copies once the pointer has gone further than this. */
    constexpr int copyDistance = 10;
    /** How near (pixels) a per-note envelope must be to take the pointer. */
    constexpr int envelopeReach = 10;

    struct StateEntry
    {
        int cursor;                 // -1: leave the cursor
        const char* transaction;    // null: none
    };

    // States with a null transaction either need none at this point or have it begun elsewhere:
    // mouseDown begins "Add Note", and startCopyOnceMovedFarEnough begins "Copy Notes".
    StateEntry entryFor (PianoRollView::DragState state) noexcept
    {
        switch (state)
        {
            case PianoRollView::dragAddNote:        return { OxMouseCursors::crayon, nullptr };
            case PianoRollView::dragAddNoteFree:    return { OxMouseCursors::crayonNoQ, nullptr };
            case PianoRollView::dragResize:         return { OxMouseCursors::rightResize, "Resize Note(s)" };
            case PianoRollView::dragResizeFree:     return { OxMouseCursors::rightResizeNoQ, "Resize Note(s)" };
            case PianoRollView::dragCopy:           return { OxMouseCursors::copy, nullptr };
            case PianoRollView::dragMove:           return { OxMouseCursors::move, "Move Note(s)" };
            case PianoRollView::dragMoveFree:       return { OxMouseCursors::moveNoQ, "Move Note(s)" };
            case PianoRollView::dragDelete:         return { OxMouseCursors::deleteItem, "Delete Note(s)" };
            case PianoRollView::dragSelectRegion:   return { OxMouseCursors::select, nullptr };
            case PianoRollView::dragBrush:          return { OxMouseCursors::brush, "Brush Note(s)" };
            case PianoRollView::dragLoopStart:
            case PianoRollView::dragLoopEnd:        return { OxMouseCursors::handPoint, nullptr };
            case PianoRollView::dragNoteEnvelope:   return { OxMouseCursors::normal, nullptr };
            case PianoRollView::dragIdle:
            default:                                return { -1, nullptr };
        }
    }
}

//==============================================================================
void PianoRollView::enterState (DragState state, bool beginsTransaction)
{
    // Callers pass false for beginsTransaction when the gesture is already inside a transaction,
    // as when Alt switches snapping halfway through a drag.
    dragState = state;
    const auto entry = entryFor (state);

    if (beginsTransaction && entry.transaction != nullptr)
        beginTransaction (entry.transaction);

    // Drag steps pass the whole offset from the drag origin, not the distance since the last step,
    // so the amount already applied has to start from zero with each new gesture.
    if (isResizing (state))
        appliedLengthChange = Timestamp();

    if (isMoving (state))
    {
        appliedTimeShift = Timestamp();
        appliedPitchShift = 0;
    }

    // While hovering with Command held, this runs on each move, so the region's corner follows the
    // pointer until mouseDown fixes it at the press.
    if (state == dragSelectRegion)
    {
        dragOriginTime = pointerTime;
        dragOriginRow = pointerRow;
    }

    if (entry.cursor >= 0)
        setMouseCursor (oxGetCursor ((OxMouseCursors::MouseCursorIndex) entry.cursor));
}

// Changes the snapping in mid-drag without making the notes jump. enterState zeroes the applied
// amounts, then the notes and pointer as they stand become the new starting point: a note already
// moved 3 rows keeps them, and the next step counts from 0.
void PianoRollView::enterStateAndRestartDragging (DragState state, bool beginsTransaction)
{
    enterState (state, beginsTransaction);

    if (eventList == nullptr)
        return;

    if (auto* note = eventList->getEvent (eventList->findFirstEventWithId (lastClickedNoteId)))
    {
        anchorStart = note->timestamp;
        newNoteLength = note->length;

        // The resize goes on from the note's end: the pointer is put there.
        if (isResizing (state))
        {
            const auto screen = localPointToGlobal (juce::Point<int> (toPixel (beatToX ((anchorStart + newNoteLength).toDouble())), pointerY));
            juce::Desktop::setMousePosition ({ screen.x, juce::Desktop::getMousePosition().y });
            pointerX = getLocalPoint (nullptr, screen).x;
        }
    }

    // The notes as they are now become the gesture's originals, measured from here. The
    // pointer is taken from the last drag step rather than asked of the window system,
    // which may not have caught up with it yet.
    collectSelectedNotes();
    dragOriginX = pointerX;
    dragOriginY = pointerY;
    // This refreshes pointerTime and pointerRow from the pixel position, so it has to come before
    // they are copied into the drag origin.
    mouseToCoords (pointerX, pointerY);
    dragOriginRow = pointerRow;
    dragOriginTime = pointerTime;
}

// Runs every 20 ms from mouseDown until release. It handles what can happen while the mouse is
// held still: Alt going up or down, and scrolling with the pointer outside the view. It also stops
// itself if the button is found to be up.
void PianoRollView::timerCallback()
{
    if (! isMouseButtonDown())
    {
        stopTimer();
        return;
    }

    // The realtime state is needed because a key pressed while the mouse is still brings no mouse
    // event to carry its modifiers.
    const bool alt = juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown();

    if (dragState == dragResize && alt)             enterStateAndRestartDragging (dragResizeFree, false);
    else if (dragState == dragResizeFree && ! alt)  enterStateAndRestartDragging (dragResize, false);
    else if (dragState == dragMove && alt)          enterStateAndRestartDragging (dragMoveFree, false);
    else if (dragState == dragMoveFree && ! alt)    enterStateAndRestartDragging (dragMove, false);

    // The flags stand for right, left, down and up. They come from the last drag position, so a
    // pointer resting beyond an edge keeps scrolling on each tick.
    if (window != nullptr)
        window->performScroll (pointerX > getWidth(), pointerX < 0, pointerY > getHeight(), pointerY < 0);
}

//==============================================================================
PianoRollEvent* PianoRollView::findNoteAt (int x, int row) const
{
    if (eventList == nullptr)
        return nullptr;

    // Backward: where notes overlap, the one drawn on top wins.
    for (int i = eventList->getNumEvents(); --i >= 0;)
    {
        auto* note = eventList->getEvent (i);

        if (! note->isNoteEvent() || note->pitch != row)
            continue;

        const int x1 = toPixel (beatToX (note->timestamp.toDouble()));
        const int x2 = toPixel (beatToX (note->getEnd().toDouble()));
        // Very short notes stay clickable: one drawn from 100 to 102 is hit from 100 to 105. The
        // end is exclusive, so the pixel where two longer notes meet belongs to the later one.
        const int hitEnd = x2 - x1 < 6 ? x1 + 6 : x2;

        if (x1 <= x && x < hitEnd)
            return note;
    }

    return nullptr;
}

PianoRollEvent* PianoRollView::getNoteUnderMouse() const
{
    return findNoteAt (pointerX, pointerRow);
}

// Returns 0 for the start flag, 1 for the end flag and -1 for neither. Both flags lie inside the
// loop: with the start at x 40 and the end at 200 they cover 40 to 48 and 191 to 199. If they
// overlap, the start wins.
int PianoRollView::determineMouseOverLoopLocator (int x, int y) const
{
    if (eventList == nullptr || y < 0 || y >= flagSize)
        return -1;

    const int xs = toPixel (beatToX (eventList->getLoopStart().toDouble()));

    if (xs <= x && x < xs + flagSize)
        return 0;

    const int xe = toPixel (beatToX (eventList->getLoopEnd().toDouble()));

    if (xe - flagSize <= x && x < xe)
        return 1;

    return -1;
}

// The order of the tests is the order of precedence: loop flags, Command, a note, Shift on empty
// grid, a nearby envelope, and finally adding a note. It cannot be const, because the envelope
// test reloads the shared envelope view and may set envelopeNoteId.
PianoRollView::DragState PianoRollView::chooseHoverState (const juce::ModifierKeys& mods)
{
    if (loopLocatorUnderPointer == 0)  return dragLoopStart;
    if (loopLocatorUnderPointer == 1)  return dragLoopEnd;
    if (mods.isCommandDown())          return dragSelectRegion;

    if (const auto* note = getNoteUnderMouse())
    {
        const int x1 = toPixel (beatToX (note->timestamp.toDouble()));
        const int x2 = toPixel (beatToX (note->getEnd().toDouble()));
        const int w = juce::jmax (x2 - x1, 4);
        // A note from 100 to 140 resizes from pixel 136 on. One narrower than 10 pixels is split
        // in the middle, so that it can still be moved: from 100 to 106, pixels 104 and 105 resize
        // and the rest move. The end is tested before Shift, so Shift on a note's end resizes
        // instead of copying.
        const bool onEnd = w >= 10 ? pointerX > x2 - 5 : pointerX > x1 + w / 2;

        if (onEnd)
            return mods.isAltDown() ? dragResizeFree : dragResize;

        if (mods.isShiftDown())
            return dragCopy;

        return mods.isAltDown() ? dragMoveFree : dragMove;
    }

    if (mods.isShiftDown())
        return dragBrush;

    if (findNoteEnvelopeNear (pointerX, pointerY, envelopeReach) != nullptr)
        return dragNoteEnvelope;

    return mods.isAltDown() ? dragAddNoteFree : dragAddNote;
}

// The pointer, its time and row, and the loop flag must be up to date before chooseHoverState
// reads them. Entering the state here also begins the transaction for moving, resizing or
// brushing, and mouseDown relies on that: it begins none itself for those gestures.
void PianoRollView::hoverAt (int x, int y, const juce::ModifierKeys& mods)
{
    pointerX = x;
    pointerY = y;
    mouseToCoords (x, y);
    loopLocatorUnderPointer = determineMouseOverLoopLocator (x, y);
    enterState (chooseHoverState (mods), true);
    repaint();
}

//==============================================================================
void PianoRollView::mouseMove (const juce::MouseEvent& e)
{
    pointerX = e.x;
    pointerY = e.y;
    mouseToCoords (e.x, e.y);

    if (auto* note = findNoteEnvelopeNear (e.x, e.y, envelopeReach))
    {
        if (isWithinEnvelopeReach (*note, e.x))
        {
            editingEnvelopeView->mouseMove (toEnvelopeView (e, *note));

            // Over a point of the curve the envelope view handles the hover alone, and dragState
            // stays as it was.
            if (editingEnvelopeView->getPointUnderMouse() >= 0)
                return;
        }
    }

    hoverAt (e.x, e.y, e.mods);
}

void PianoRollView::mouseDown (const juce::MouseEvent& e)
{
    if (eventList == nullptr)
        return;

    if (auto* note = findNoteEnvelopeNear (e.x, e.y, envelopeReach))
    {
        const bool handOver = isWithinEnvelopeReach (*note, e.x)
                           && (! e.mods.isPopupMenu() || editingEnvelopeView->distanceFromCurve (e.x - toPixel (beatToX (note->timestamp.toDouble())), e.y, envelopeReach) <= 9);

        if (handOver)
        {
            editingEnvelopeView->mouseDown (toEnvelopeView (e, *note));

            // The view has to see the press before it can tell whether it hit a point or a tension
            // point. If it hit neither, the press goes on as an ordinary one on the grid.
            if (editingEnvelopeView->getPointUnderMouse() >= 0 || editingEnvelopeView->getTensionPointUnderMouse() >= 0)
            {
                envelopeOwnsPress = true;
                repaint();
                return;
            }
        }
    }

    clearSelectedNotes();
    pointerX = dragOriginX = e.x;
    pointerY = dragOriginY = e.y;
    dragOriginTime = Timestamp (xToBeat (e.x));
    dragOriginRow = toPixel (yToNote (e.y));
    mouseToCoords (e.x, e.y);

    auto* note = getNoteUnderMouse();
    // moveLoopPoint adds the whole drag distance to these values instead of to the current loop
    // points, so rounding does not build up from step to step.
    loopStartAtPress = eventList->getLoopStart();
    loopEndAtPress = eventList->getLoopEnd();
    selectEvent (note, e.mods.isCommandDown(), false);

    if (e.mods.isLeftButtonDown())
    {
        if (dragState == dragBrush)
        {
            addNote (pointerTime, pointerRow, true);
        }
        else if (dragState == dragAddNote)
        {
            // The drag that follows belongs to the same step.
            beginTransaction ("Add Note");
            addNote (pointerTime, pointerRow, true);
            enterState (dragMove, false);
        }
        else if (dragState == dragAddNoteFree)
        {
            beginTransaction ("Add Note");
            addNote (pointerTime, pointerRow, false);
            enterState (dragMoveFree, true);
        }
    }

    // This comes after any note has been added, so that a new note is part of the gesture, and
    // before a right-click deletes the selection.
    collectSelectedNotes();

    // The first deletion happens on the press itself; dragging on in dragDelete then removes
    // further notes under the same transaction.
    if (e.mods.isPopupMenu())
    {
        enterState (dragDelete, true);
        deleteSelectedNotes();
    }

    if (isMoving (dragState))
        playSelectedNotes (true, 0);

    // These rows are kept as they were at the press because dragTo adds the total pitch shift to
    // them at each step.
    determineBottomAndTopNotes (currentSelection(), selectionBottomRow, selectionTopRow);
    bottomRowAtPress = selectionBottomRow;
    topRowAtPress = selectionTopRow;

    startTimer (20);
    repaint();
}

void PianoRollView::mouseDrag (const juce::MouseEvent& e)
{
    if (envelopeOwnsPress)
    {
        // The note is looked up by its id at each step instead of being held by pointer between
        // mouse events.
        if (const auto* note = eventList != nullptr ? eventList->getEvent (eventList->findFirstEventWithId (envelopeNoteId)) : nullptr)
            editingEnvelopeView->mouseDrag (toEnvelopeView (e, *note));

        repaint();
        return;
    }

    dragTo (e.x, e.y);
}

// Repeats the drag at the last pointer position. As the pixels are converted again, the gesture
// catches up if the view has moved beneath a still pointer.
void PianoRollView::simulateMouseDrag()
{
    dragTo (pointerX, pointerY);
}

void PianoRollView::dragTo (int x, int y)
{
    if (eventList == nullptr)
        return;

    mouseToCoords (x, y);

    // A fast mouse skips pixels between events. Deleting and brushing therefore cover the whole
    // stretch from the previous position to this one.
    const int previousX = pointerX, previousY = pointerY;
    pointerX = x;
    pointerY = y;
    const int dx = x - dragOriginX, dy = y - dragOriginY;

    switch (dragState)
    {
        case dragDelete:
            selectAllNotesBetween (x, y, previousX, previousY);
            deleteSelectedNotes();
            break;

        case dragSelectRegion:
            selectNotesInRegion (dragOriginTime, dragOriginRow, pointerTime, pointerRow);
            break;

        case dragCopy:
            startCopyOnceMovedFarEnough (dx, dy);

            // Until the copy starts, the state is still dragCopy and nothing moves. Once it has
            // started, the same step goes on to move the copies.
            if (dragState != dragMove)
                break;

            [[fallthrough]];

        case dragMove:
        case dragMoveFree:
        {
            // Heard as the notes sound: only a change of key stops the old notes.
            const int shiftBefore = appliedPitchShift;
            moveAndUpdateSelectedNotes (pointerTime - dragOriginTime, pointerRow - dragOriginRow, dragState == dragMove);

            if (appliedPitchShift != shiftBefore)
            {
                // The old notes must be stopped with the shift they were started with. Going from
                // a shift of 2 to 3, the keys at 2 are released before those at 3 begin.
                playSelectedNotes (false, shiftBefore);
                playSelectedNotes (true, appliedPitchShift);
            }

            selectionBottomRow = bottomRowAtPress + appliedPitchShift;
            selectionTopRow = topRowAtPress + appliedPitchShift;

            if (window != nullptr)
                window->adaptSize();

            break;
        }

        case dragResize:
        case dragResizeFree:
            // The flag is true for the free form here, whereas moveAndUpdateSelectedNotes gets
            // true for dragMove.
            resizeSelectedNotes (pointerTime - dragOriginTime, dragState == dragResizeFree);
            break;

        case dragBrush:
            brushAlong (previousX, x);
            break;

        case dragLoopStart:
        case dragLoopEnd:
            moveLoopPoint (dragState == dragLoopStart);
            break;

        case dragIdle:
        case dragAddNote:
        case dragAddNoteFree:
        case dragNoteEnvelope:
        default:
            break;
    }

    repaint();
}

void PianoRollView::startCopyOnceMovedFarEnough (int dx, int dy)
{
    // More than 10 pixels along either axis is enough: 10 still counts as a click, 11 starts the
    // copy.
    if (std::abs (dx) <= copyDistance && std::abs (dy) <= copyDistance)
        return;

    // The copies join the selection and are what the gesture moves from here; the
    // originals stay where they are, still selected.
    prepareCopiesToAdd (currentSelection(), Timestamp());

    beginTransaction ("Copy Notes");
    performEdit (new UndoableAction_PianoRollEventList_Add_Events (eventList, currentSelection()));
    // This zeroes the applied shifts but leaves the drag origin at the press, so the copies catch
    // up with the whole distance already dragged.
    enterState (dragMove, true);
}

void PianoRollView::brushAlong (int fromX, int toX)
{
    const int step = toX >= fromX ? 1 : -1;

    // Each column gets a note on the press row; a note already starting there is kept,
    // and the note last painted is the one selected.
    for (int column = fromX;; column += step)
    {
        addNote (Timestamp (xToBeat (column)), dragOriginRow, true);

        if (column == toX)
            break;
    }
}

void PianoRollView::moveLoopPoint (bool start)
{
    const auto delta = pointerTime - dragOriginTime;
    const Timestamp quarter (1, 4);

    if (start)
    {
        auto newStart = (loopStartAtPress + delta).quantize (quarter, false);
        // The loop keeps at least a quarter of a beat. With the end at 4, a start dragged to 5
        // stops at 3.75. The limit at zero is applied last, so the start cannot become negative.
        newStart = juce::jmin (newStart, eventList->getLoopEnd() - quarter);
        newStart = juce::jmax (newStart, Timestamp());
        eventList->setLoopStart (newStart);
    }
    else
    {
        auto newEnd = (loopEndAtPress + delta).quantize (quarter, false);
        newEnd = juce::jmax (newEnd, eventList->getLoopStart() + quarter);
        eventList->setLoopEnd (newEnd);
    }

    if (window != nullptr)
        window->adaptSize();
}

void PianoRollView::mouseUp (const juce::MouseEvent& e)
{
    stopTimer();

    // This does not ask for envelopeOwnsPress, because the view may have been given the press
    // without finding a point, and then it still gets the matching release.
    if (envelopeNoteId >= 0 && eventList != nullptr)
        if (const auto* note = eventList->getEvent (eventList->findFirstEventWithId (envelopeNoteId)))
            editingEnvelopeView->mouseUp (toEnvelopeView (e, *note));

    envelopeOwnsPress = false;
    envelopeNoteId = -1;

    if (eventList == nullptr)
        return;

    hoverAt (e.x, e.y, e.mods);

    if (const auto* note = eventList->getEvent (eventList->findFirstEventWithId (lastClickedNoteId)))
    {
        // Read after the drag, so a resized note leaves its final length here.
        newNoteLength = note->length;
        lastClickedNoteId = -1;
    }

    collectSelectedNotes();
    // The notes have just been collected again at their final pitches, so they are stopped with a
    // shift of 0.
    playSelectedNotes (false, 0);
}

void PianoRollView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* note = findNoteEnvelopeNear (e.x, e.y, envelopeReach))
        if (isWithinEnvelopeReach (*note, e.x))
            editingEnvelopeView->mouseDoubleClick (toEnvelopeView (e, *note));
}

//==============================================================================
void PianoRollView::prepareEditingEnvelopeView (const PianoRollEvent& note)
{
    auto& view = *editingEnvelopeView;

    while (view.getNumEnvs() > 0)
        view.removeEnv (0);

    view.addEnv (note.extendedData->envelopes.getFirst());
    view.setEnvToEdit (0, false);

    const int x1 = toPixel (beatToX (note.timestamp.toDouble()));
    const int x2 = toPixel (beatToX (note.getEnd().toDouble()));
    // The view starts at x 0, not at the note, so positions passed to it must first have the
    // note's left edge subtracted. The width is at least 1 even for a note narrower than a pixel.
    view.setBounds (0, 0, juce::jmax (1, x2 - x1), getHeight());
    view.setHorizontalViewRange (0.0, note.length.toDouble());
    // Curve values are relative to the note's pitch. With rows 48 to 72 in view and a pitch of 60,
    // the range is -12.5 to 11.5.
    view.setVerticalViewRange (viewBottomNote - note.pitch - 0.5, viewTopNote - note.pitch - 0.5);
}

// Finds the note whose curve is nearest, closer than reach, and leaves the shared view loaded with
// it. If none is found, envelopeNoteId keeps its old value. On equal distances the later note in
// the list wins.
PianoRollEvent* PianoRollView::findNoteEnvelopeNear (int x, int y, int reach)
{
    if (eventList == nullptr)
        return nullptr;

    PianoRollEvent* nearest = nullptr;
    int nearestDistance = reach;

    for (int i = eventList->getNumEvents(); --i >= 0;)
    {
        auto* note = eventList->getEvent (i);

        if (! note->isNoteEvent() || note->extendedData == nullptr || note->extendedData->envelopes.isEmpty()
             || note->length <= Timestamp())
            continue;

        const int x1 = toPixel (beatToX (note->timestamp.toDouble()));
        const int x2 = toPixel (beatToX (note->getEnd().toDouble()));

        // The note's last pixels are left out: from 100 to 140, only 101 to 136 count.
        if (! (x1 < x && x < x2 - 3))
            continue;

        prepareEditingEnvelopeView (*note);
        const int distance = editingEnvelopeView->distanceFromCurve (x - x1, y, reach);

        if (distance < nearestDistance)
        {
            nearest = note;
            nearestDistance = distance;
        }
    }

    if (nearest != nullptr)
    {
        // Measuring loaded each candidate in turn, so the view may now hold a different note from
        // the nearest one.
        prepareEditingEnvelopeView (*nearest);
        envelopeNoteId = nearest->id;
    }

    return nearest;
}

// Allows 6 pixels beyond either end of the note. Once the envelope view owns the press, distance
// no longer matters.
bool PianoRollView::isWithinEnvelopeReach (const PianoRollEvent& note, int x) const
{
    if (envelopeOwnsPress)
        return true;

    const int x1 = toPixel (beatToX (note.timestamp.toDouble()));
    const int x2 = toPixel (beatToX (note.getEnd().toDouble()));
    return x1 - 6 <= x && x <= x2 + 6;
}

juce::MouseEvent PianoRollView::toEnvelopeView (const juce::MouseEvent& e, const PianoRollEvent& note) const
{
    const int x1 = toPixel (beatToX (note.timestamp.toDouble()));
    // Only x is shifted, since the view spans the grid's full height from y 0. For a note at 100,
    // a pointer at 130 becomes 30.
    return e.withNewPosition (e.position.translated ((float) -x1, 0.0f));
}
