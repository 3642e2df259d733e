/*
 * Carries out, takes back and repeats edits of a piano roll's notes, always starting from the
 * notes an action kept and not from what the list holds now. Perform derives the new state from
 * those kept notes, and undo gives the list the same notes with no change, so repeated undo and
 * redo cannot drift. Adding and removing mirror each other: whichever direction takes notes out
 * also holds their ids, and the opposite one hands them back. Resize, move and velocity steps can
 * merge during a drag, all through one shared test.
 */
#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"

namespace
{
    /** The steps of one drag are made from the same kept notes; other fields carry the
        growing total and are not compared. */
    template <typename Action>
    juce::UndoableAction* mergeDragStep (const Action& current, juce::UndoableAction* next,
                                         const PianoRollEventList* list, const juce::Array<PianoRollEvent>& events)
    {
        // The cast gives null for a null or different kind of action, so a move never merges with
        // a resize.
        auto* following = dynamic_cast<Action*> (next);

        if (following == nullptr || following == &current || ! following->keepsSameNotesAs (list, events))
            return nullptr;

        // The later step can replace the earlier one because its total counts from the kept notes.
        // With pitch shifts of 1, 2 and 3 on a note at 60, the last action alone gives 63, and its
        // undo gives 60.
        return following;
    }
}

//==============================================================================
void HeldNoteIds::hold (UIDGenerator* idGenerator, const juce::Array<PianoRollEvent>& notes)
{
    // Ids still held from an earlier call are freed first; overwriting the generator before this
    // would send them to the wrong one.
    release();
    generator = idGenerator;

    // Without a generator nothing is recorded, so a later release has nothing to free.
    if (generator != nullptr)
        for (const auto& note : notes)
            ids.add (note.id);
}

// Ends by clearing both fields, so a second call, such as the destructor's, cannot free an id
// twice.
void HeldNoteIds::release()
{
    if (generator != nullptr)
        for (int id : ids)
            generator->removeUID (id);

    handBack();
}

//==============================================================================
UndoableAction_PianoRollEventList_Add_Events::UndoableAction_PianoRollEventList_Add_Events (PianoRollEventList* l,
                                                                                          const juce::Array<PianoRollEvent>& e)
    : MidiEventListUndoableAction (l, e)
{
}

bool UndoableAction_PianoRollEventList_Add_Events::perform()
{
    list->addEvents (events, false, Timestamp());
    // On a redo this ends the hold begun by undo; on the first run nothing is held and it does
    // nothing. Left out, deleting the action would free ids that notes in the list still use.
    heldIds.handBack();
    return true;
}

bool UndoableAction_PianoRollEventList_Add_Events::undo()
{
    list->removeEvents (events, batchSize, false);
    // From here until a redo, the action answers for the ids. If it is deleted in this state, they
    // are freed.
    heldIds.hold (list->getUIDGenerator(), events);
    return true;
}

//==============================================================================
UndoableAction_PianoRollEventList_Remove_Events::UndoableAction_PianoRollEventList_Remove_Events (PianoRollEventList* l,
                                                                                                const juce::Array<PianoRollEvent>& e)
    : MidiEventListUndoableAction (l, e)
{
}

bool UndoableAction_PianoRollEventList_Remove_Events::perform()
{
    jassert (! events.isEmpty());

    // An empty edit counts as done, since false would report a failure to the undo manager.
    if (events.isEmpty())
        return true;

    list->removeEvents (events, batchSize, false);
    heldIds.hold (list->getUIDGenerator(), events);
    return true;
}

bool UndoableAction_PianoRollEventList_Remove_Events::undo()
{
    list->addEvents (events, false, Timestamp());
    // Must follow every return of the notes, or the action's deletion would free ids now in use.
    heldIds.handBack();
    return true;
}

//==============================================================================
UndoableAction_PianoRollEventList_Resize_Events::UndoableAction_PianoRollEventList_Resize_Events (PianoRollEventList* l,
                                                                                                const juce::Array<PianoRollEvent>& e,
                                                                                                Timestamp change)
    : MidiEventListUndoableAction (l, e), lengthChange (change)
{
}

bool UndoableAction_PianoRollEventList_Resize_Events::perform()
{
    list->resizeEvents (events, lengthChange, batchSize);
    return true;
}

bool UndoableAction_PianoRollEventList_Resize_Events::undo()
{
    // A zero change applied to the kept notes gives them their original lengths, so no negated
    // change is needed.
    list->resizeEvents (events, Timestamp(), batchSize);
    return true;
}

juce::UndoableAction* UndoableAction_PianoRollEventList_Resize_Events::createCoalescedAction (juce::UndoableAction* next)
{
    return mergeDragStep (*this, next, list, events);
}

//==============================================================================
UndoableAction_PianoRollEventList_Move_Events::UndoableAction_PianoRollEventList_Move_Events (PianoRollEventList* l,
                                                                                            const juce::Array<PianoRollEvent>& e,
                                                                                            Timestamp time, int pitch)
    : MidiEventListUndoableAction (l, e), timeShift (time), pitchShift (pitch)
{
}

bool UndoableAction_PianoRollEventList_Move_Events::perform()
{
    list->moveEvents (events, timeShift, pitchShift, batchSize);
    return true;
}

bool UndoableAction_PianoRollEventList_Move_Events::undo()
{
    // Zero shifts put the notes at their kept time and pitch, even when this action stands for a
    // whole drag.
    list->moveEvents (events, Timestamp(), 0, batchSize);
    return true;
}

juce::UndoableAction* UndoableAction_PianoRollEventList_Move_Events::createCoalescedAction (juce::UndoableAction* next)
{
    return mergeDragStep (*this, next, list, events);
}

//==============================================================================
UndoableAction_PianoRollEventList_Set_Events_Velocity::UndoableAction_PianoRollEventList_Set_Events_Velocity (
    PianoRollEventList* l, const juce::Array<PianoRollEvent>& e, float newVelocity)
    : MidiEventListUndoableAction (l, e), velocity (newVelocity)
{
}

bool UndoableAction_PianoRollEventList_Set_Events_Velocity::perform()
{
    // The kept notes stay untouched for undo, so the new velocity goes into a copy, which carries
    // the same ids.
    juce::Array<PianoRollEvent> changed (events);

    for (auto& e : changed)
        e.onVelocity = velocity;

    list->changeEvents (changed);
    return true;
}

bool UndoableAction_PianoRollEventList_Set_Events_Velocity::undo()
{
    list->changeEvents (events);
    return true;
}

// Velocity is an absolute value, not a sum: after steps of 0.4 and 0.7 the merged action sets 0.7,
// and undo restores what each note had before 0.4.
juce::UndoableAction* UndoableAction_PianoRollEventList_Set_Events_Velocity::createCoalescedAction (juce::UndoableAction* next)
{
    return mergeDragStep (*this, next, list, events);
}

//==============================================================================
UndoableAction_PianoRollEventList_Quantize_Events::UndoableAction_PianoRollEventList_Quantize_Events (
    PianoRollEventList* l, juce::Array<PianoRollEvent> e, Timestamp newGrid, double newStrength, bool nearest)
    : MidiEventListUndoableAction (l, std::move (e)), grid (newGrid), roundToNearest (nearest), strength (newStrength)
{
}

bool UndoableAction_PianoRollEventList_Quantize_Events::perform()
{
    // In one exchange: quantizing can reorder the notes, and each merged back on its own
    // would copy the whole list.
    list->exchangeEvents (events, quantizedEvents());
    return true;
}

bool UndoableAction_PianoRollEventList_Quantize_Events::undo()
{
    // By id: the notes stand where quantizing put them.
    list->exchangeEvents (events, events);
    return true;
}

// Worked out afresh from the kept notes at each perform, so a redo gives the same result and a
// partial strength is never applied on top of itself.
juce::Array<PianoRollEvent> UndoableAction_PianoRollEventList_Quantize_Events::quantizedEvents() const
{
    juce::Array<PianoRollEvent> quantized (events);

    for (auto& e : quantized)
        e.quantize (grid, strength, roundToNearest);

    return quantized;
}
