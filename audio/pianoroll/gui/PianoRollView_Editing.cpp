// The note grid's editing operations: selection, adding, moving, resizing, deleting,
// nudging and the clipboard. Every change to the notes is an undoable action performed
// without a name of its own, so it lands in the transaction begun last.

#include "audio/pianoroll/gui/PianoRollView.h"

#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"

#include <cmath>

namespace
{
    /** The latest start (and the longest length) a note written here gets: far past any
        song, and a start plus a length then never wraps. */
    const Timestamp latestWrittenTime = Timestamp::fromTicks (PianoRollEventList::loopPointLimitTicks);

    Timestamp limitTime (Timestamp t) noexcept
    {
        return t < Timestamp() ? Timestamp() : (t > latestWrittenTime ? latestWrittenTime : t);
    }

    /** Notes copied from a damaged project are put back in range before they are written. */
    void makeWritable (PianoRollEvent& note) noexcept
    {
        note.pitch = (int16_t) juce::jlimit (0, 127, (int) note.pitch);
        note.onVelocity = PianoRollView::limitVelocity (note.onVelocity);
        note.offVelocity = PianoRollView::limitVelocity (note.offVelocity);
        note.timestamp = limitTime (note.timestamp);
        note.length = limitTime (note.length);
    }

    /** Fresh ids, the offset added, values in range, marked selected and in start order:
        ready to be added as the new selection. */
    void prepareCopies (PianoRollEventList& list, juce::Array<PianoRollEvent>& copies, Timestamp offset)
    {
        for (auto& copy : copies)
        {
            makeWritable (copy);
            copy.id = list.inventId();
            copy.timestamp = limitTime (copy.timestamp + offset);
            copy.selected = true;
        }

        PianoRollEvent::Comparator order;
        copies.sort (order, true);
    }
}

//==============================================================================
void PianoRollView::performEdit (juce::UndoableAction* action)
{
    if (undoManager != nullptr)
    {
        undoManager->perform (action);
        return;
    }

    std::unique_ptr<juce::UndoableAction> owned (action);
    owned->perform();
}

void PianoRollView::beginTransaction (const juce::String& name)
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (name);
}

//==============================================================================
void PianoRollView::selectNote (PianoRollEvent* note, bool deselectOthers)
{
    if (deselectOthers)
        setAllNotesSelected (false);

    if (note == nullptr)
        return;

    note->selected = true;
    lastClickedNoteId = note->id;
}

void PianoRollView::selectEvent (PianoRollEvent* note, bool keepSelection, bool collect)
{
    if (! keepSelection && (note == nullptr || ! note->selected))
        setAllNotesSelected (false);

    if (note != nullptr)
    {
        selectNote (note, false);
        setNewNoteVelocity (note->onVelocity);
        newNoteLength = limitTime (note->length);
        anchorStart = note->timestamp;
    }

    if (collect)
        collectSelectedNotes();
}

void PianoRollView::setAllNotesSelected (bool selected)
{
    if (eventList == nullptr)
        return;

    for (int i = 0; i < eventList->getNumEvents(); ++i)
        eventList->getEvent (i)->selected = selected;

    collectSelectedNotes();
    repaint();
}

void PianoRollView::collectSelectedNotes()
{
    collectSelectedNotesInternal (selectedNotes);
    selectedNotesNeedCollecting = false;
}

juce::Array<PianoRollEvent>& PianoRollView::currentSelection() const
{
    if (selectedNotesNeedCollecting)
    {
        collectSelectedNotesInternal (selectedNotes);
        selectedNotesNeedCollecting = false;
    }

    return selectedNotes;
}

void PianoRollView::clearSelectedNotes() noexcept
{
    selectedNotes.clearQuick();
    selectedNotesNeedCollecting = false;
}

void PianoRollView::collectSelectedNotesInternal (juce::Array<PianoRollEvent>& destination) const
{
    destination.clearQuick();

    if (eventList != nullptr)
        eventList->getSelectedEvents (destination);
}

void PianoRollView::removeFromSelectedNotes (const juce::Array<PianoRollEvent>& removed)
{
    // Collected again from the list rather than taken away: a quantize or an undo
    // exchanges notes, taking them out and putting them back selected in one change.
    if (! removed.isEmpty() && ! selectedNotes.isEmpty())
        selectedNotesNeedCollecting = true;

    if (lastClickedNoteId == -1)
        return;

    for (const auto& note : removed)
        if (note.id == lastClickedNoteId)
            lastClickedNoteId = -1;
}

bool PianoRollView::isAnythingSelected() const noexcept
{
    if (eventList == nullptr)
        return false;

    for (int i = 0; i < eventList->getNumEvents(); ++i)
        if (eventList->getEvent (i)->selected)
            return true;

    return false;
}

void PianoRollView::determineBottomAndTopNotes (const juce::Array<PianoRollEvent>& notes, int& bottom, int& top) noexcept
{
    bottom = 1000000;
    top = -1000000;

    for (const auto& note : notes)
    {
        bottom = juce::jmin (bottom, (int) note.pitch);
        top = juce::jmax (top, (int) note.pitch);
    }
}

void PianoRollView::selectAllNotesBetween (int x1, int y1, int x2, int y2)
{
    clearSelectedNotes();

    if (eventList == nullptr)
        return;

    const juce::Line<double> path (xToBeat (x1), yToNote (y1), xToBeat (x2), yToNote (y2));

    for (int i = 0; i < eventList->getNumEvents(); ++i)
    {
        auto& note = *eventList->getEvent (i);
        const double start = note.timestamp.toDouble(), end = note.getEnd().toDouble();
        const double low = note.pitch, high = note.pitch + 1.0;

        // The outline, not the inside: a fast sweep that jumps over a note still crosses it.
        const bool crossed = path.intersects ({ start, low, end, low }) || path.intersects ({ start, high, end, high })
                          || path.intersects ({ start, low, start, high }) || path.intersects ({ end, low, end, high });

        if (crossed)
        {
            note.selected = true;
            selectedNotes.add (note);
        }
    }
}

void PianoRollView::selectNotesInRegion (Timestamp t1, int p1, Timestamp t2, int p2)
{
    if (eventList == nullptr)
        return;

    if (t2 < t1)
        std::swap (t1, t2);

    if (p2 < p1)
        std::swap (p1, p2);

    for (int i = 0; i < eventList->getNumEvents(); ++i)
    {
        auto& note = *eventList->getEvent (i);
        const auto start = note.timestamp, end = note.getEnd();

        note.selected = p1 <= note.pitch && note.pitch <= p2
                     && ((t1 <= start && start < t2) || (t1 <= end && end < t2) || (start < t1 && end >= t2));
    }

    repaint();
}

//==============================================================================
PianoRollEvent* PianoRollView::addNote (Timestamp time, int pitch, bool quantize)
{
    const auto start = quantize ? getPositionQuantized (time, snapGrid) : time;
    auto* note = addNoteIfNotAlreadyExists (pitch, start, newNoteLength);

    if (note != nullptr)
    {
        selectNote (note, true);
        anchorStart = note->timestamp;
    }

    return note;
}

PianoRollEvent* PianoRollView::addNoteIfNotAlreadyExists (int pitch, Timestamp start, Timestamp length)
{
    if (eventList == nullptr)
        return nullptr;

    PianoRollEvent note;
    note.eventType = PianoRollEventTypeNote;
    note.pitch = (int16_t) juce::jlimit (0, 127, pitch);
    note.onVelocity = newNoteVelocity;
    note.timestamp = start;
    note.length = length;
    makeWritable (note);

    if (eventList->findNoteEvent (note.pitch, note.timestamp) >= 0)
        return nullptr;

    note.id = eventList->inventId();
    performEdit (new UndoableAction_PianoRollEventList_Add_Events (eventList, { note }));

    return eventList->getEvent (eventList->findFirstEventWithId (note.id));
}

void PianoRollView::prepareCopiesToAdd (juce::Array<PianoRollEvent>& copies, Timestamp offset) const
{
    if (eventList != nullptr)
        prepareCopies (*eventList, copies, offset);
}

Timestamp PianoRollView::snapChangeAround (Timestamp anchor, Timestamp change) const noexcept
{
    const auto grid = snapGrid;

    if (grid <= Timestamp())
        return change;

    // Rounded to the nearest step; rounded up, the anchor lands on a grid line too.
    const auto floored = change.quantize (grid, false);
    const auto target = change - floored < grid / 2 ? anchor + floored
                                                    : (anchor + floored + grid).quantize (grid, false);
    return target - anchor;
}

Timestamp PianoRollView::limitTimeShift (Timestamp timeShift) const
{
    // The copies are in list order: the first is the earliest, and it stops at 0.
    const auto& selection = currentSelection();
    const auto earliest = selection.isEmpty() ? Timestamp() : selection.getReference (0).timestamp;
    return earliest + timeShift < Timestamp() ? Timestamp() - earliest : timeShift;
}

int PianoRollView::limitPitchShift (int pitchShift) const
{
    const auto& selection = currentSelection();

    if (selection.isEmpty())
        return pitchShift;

    int bottom = 0, top = 0;
    determineBottomAndTopNotes (selection, bottom, top);

    // Kept on the keyboard at the top and bottom rows; a selection already wider than
    // the keyboard (damaged notes) is not moved up or down at all.
    const int lowest = -bottom, highest = 127 - top;
    return lowest <= highest ? juce::jlimit (lowest, highest, pitchShift) : 0;
}

void PianoRollView::moveAndUpdateSelectedNotes (Timestamp timeShift, int pitchShift, bool snapped)
{
    if (eventList == nullptr)
        return;

    if (snapped)
        timeShift = snapChangeAround (anchorStart, timeShift);

    timeShift = limitTimeShift (timeShift);
    pitchShift = limitPitchShift (pitchShift);

    if (timeShift == appliedTimeShift && pitchShift == appliedPitchShift)
        return;

    performMove (timeShift, pitchShift);
}

void PianoRollView::performMove (Timestamp timeShift, int pitchShift)
{
    performEdit (new UndoableAction_PianoRollEventList_Move_Events (eventList, currentSelection(), timeShift, pitchShift));
    appliedTimeShift = timeShift;
    appliedPitchShift = pitchShift;
}

void PianoRollView::resizeSelectedNotes (Timestamp lengthChange, bool free)
{
    if (eventList == nullptr)
        return;

    if (! free)
        lengthChange = snapChangeAround (anchorStart + newNoteLength, lengthChange);

    if (lengthChange == appliedLengthChange)
        return;

    appliedLengthChange = lengthChange;
    performEdit (new UndoableAction_PianoRollEventList_Resize_Events (eventList, currentSelection(), lengthChange));
}

void PianoRollView::deleteSelectedNotes()
{
    if (eventList == nullptr || currentSelection().isEmpty())
        return;

    beginTransaction ("Delete Notes");
    performEdit (new UndoableAction_PianoRollEventList_Remove_Events (eventList, currentSelection()));
}

void PianoRollView::shiftSelectedNotes (bool later)
{
    if (eventList == nullptr || currentSelection().isEmpty())
        return;

    const Timestamp step (1, 256);
    const auto shift = limitTimeShift (later ? step : Timestamp() - step);

    // A selection already at time 0 cannot go earlier: no step that undoes nothing.
    if (shift == Timestamp())
        return;

    // Each nudge is a step of its own, whatever gesture or paste came before it.
    beginTransaction ("Move Note(s)");
    performMove (shift, 0);
    collectSelectedNotes();
}

//==============================================================================
void PianoRollView::copySelectedNotesToClipboard()
{
    if (eventList != nullptr)
        eventList->getSelectedEvents (clipboard);
}

void PianoRollView::paste (Timestamp offset)
{
    if (eventList == nullptr || clipboard.isEmpty())
        return;

    // The clipboard keeps the new ids and starts, so the next paste lands one offset later.
    prepareCopiesToAdd (clipboard, offset);
    setAllNotesSelected (false);
    beginTransaction ("Paste Notes");
    performEdit (new UndoableAction_PianoRollEventList_Add_Events (eventList, clipboard));

    // The pasted notes are the selection: a nudge or delete that follows works on them.
    collectSelectedNotes();
}

void PianoRollView::duplicate()
{
    if (eventList == nullptr)
        return;

    juce::Array<PianoRollEvent> copies;
    eventList->getSelectedEvents (copies);

    if (copies.isEmpty())
        return;

    prepareCopiesToAdd (copies, Timestamp (1, 4));
    setAllNotesSelected (false);
    beginTransaction ("Duplicate Notes");
    performEdit (new UndoableAction_PianoRollEventList_Add_Events (eventList, copies));
    collectSelectedNotes();
}
