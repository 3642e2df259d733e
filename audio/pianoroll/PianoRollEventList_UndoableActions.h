#pragma once

#include "audio/pianoroll/PianoRollEventList.h"
#include "misc/UndoManagerEx.h"

/*
    The undoable edits of a zone's notes. Each action keeps the notes it works on
    as they were when it was made and applies the whole change through the list's
    operations, which find notes by id. A drag makes a new action at every mouse
    step from the same kept notes with the total change so far; consecutive such
    actions merge, the later one standing for the run.
*/

/** Base of the note-list actions: the list they edit and the notes they work on, as
    they were when the action was made. */
class MidiEventListUndoableAction : public UndoableActionEx
{
public:
    MidiEventListUndoableAction (PianoRollEventList* l, const juce::Array<PianoRollEvent>& e) : list (l), events (e) {}
    /** Takes the notes over: a caller that collected them for this action alone saves a copy. */
    MidiEventListUndoableAction (PianoRollEventList* l, juce::Array<PianoRollEvent>&& e) : list (l), events (std::move (e)) {}

    /** The batch size every action edits in. */
    static constexpr int batchSize = 100;

    /** Made for the same list from equal notes: a step of the same drag. */
    bool keepsSameNotesAs (const PianoRollEventList* otherList, const juce::Array<PianoRollEvent>& otherEvents) const
    {
        return list == otherList && events == otherEvents;
    }

protected:
    PianoRollEventList* const list;
    const juce::Array<PianoRollEvent> events;
};

//==============================================================================
/**
    Keeps the ids of notes that an action has taken out of the list but can still
    bring back. Were they freed, a recorded note could get one of them, and
    bringing the notes back would give two notes the same id. The ids are freed
    once the action can no longer bring the notes back: when it is deleted.
*/
class HeldNoteIds
{
public:
    HeldNoteIds() = default;
    ~HeldNoteIds()                                  { release(); }

    void hold (UIDGenerator* generator, const juce::Array<PianoRollEvent>& notes);
    /** The notes are back in the list, which owns their ids again. */
    void handBack() noexcept                        { generator = nullptr; ids.clearQuick(); }

private:
    void release();

    UIDGenerator* generator = nullptr;
    juce::Array<int> ids;

    JUCE_DECLARE_NON_COPYABLE (HeldNoteIds)
};

//==============================================================================
class UndoableAction_PianoRollEventList_Add_Events : public MidiEventListUndoableAction
{
public:
    UndoableAction_PianoRollEventList_Add_Events (PianoRollEventList* list, const juce::Array<PianoRollEvent>& events);

    bool perform() override;
    bool undo() override;

private:
    HeldNoteIds heldIds;
};

class UndoableAction_PianoRollEventList_Remove_Events : public MidiEventListUndoableAction
{
public:
    UndoableAction_PianoRollEventList_Remove_Events (PianoRollEventList* list, const juce::Array<PianoRollEvent>& events);

    bool perform() override;
    bool undo() override;

private:
    HeldNoteIds heldIds;
};

class UndoableAction_PianoRollEventList_Resize_Events : public MidiEventListUndoableAction
{
public:
    UndoableAction_PianoRollEventList_Resize_Events (PianoRollEventList* list, const juce::Array<PianoRollEvent>& events,
                                                     Timestamp lengthChange);

    bool perform() override;
    bool undo() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

private:
    Timestamp lengthChange;
};

class UndoableAction_PianoRollEventList_Move_Events : public MidiEventListUndoableAction
{
public:
    UndoableAction_PianoRollEventList_Move_Events (PianoRollEventList* list, const juce::Array<PianoRollEvent>& events,
                                                   Timestamp timeShift, int pitchShift);

    bool perform() override;
    bool undo() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

private:
    Timestamp timeShift;
    int pitchShift;
};

class UndoableAction_PianoRollEventList_Set_Events_Velocity : public MidiEventListUndoableAction
{
public:
    UndoableAction_PianoRollEventList_Set_Events_Velocity (PianoRollEventList* list, const juce::Array<PianoRollEvent>& events,
                                                           float velocity);

    bool perform() override;
    /** Puts back the kept notes whole, their selection marks included. */
    bool undo() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

private:
    float velocity;
};

/** Never merges: each quantize is a step of its own. */
class UndoableAction_PianoRollEventList_Quantize_Events : public MidiEventListUndoableAction
{
public:
    /** The notes by value: moved in, the window's freshly collected selection is not copied again. */
    UndoableAction_PianoRollEventList_Quantize_Events (PianoRollEventList* list, juce::Array<PianoRollEvent> events,
                                                       Timestamp grid, double strength, bool roundToNearest);

    bool perform() override;
    bool undo() override;

private:
    juce::Array<PianoRollEvent> quantizedEvents() const;

    Timestamp grid;
    bool roundToNearest;
    double strength;
};
