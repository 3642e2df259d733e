#pragma once

#include "audio/env/Env.h"
#include "misc/UndoManagerEx.h"

//==============================================================================
/**
    What an envelope undo action needs of the view that made it: a refresh after
    every change, and, once a point is gone, finding again which handle lies under
    the mouse so that the view's hover state never names a point that no longer
    exists. The envelope view (EnvComponent) implements it.

    Views are never deleted through this interface. Actions outlive the editor that
    made them (they stay in the undo history), so they reach the view only through a
    weak reference: once the view is gone, undo and redo still change the envelope and
    simply refresh nothing.
*/
class EnvView
{
public:
    virtual void repaint() = 0;
    virtual void determinePointUnderMouse() = 0;

protected:
    ~EnvView() = default;

    /** A view calls this first thing in its destructor, so that no action reaches it
        while its derived parts are being torn down. */
    void detachFromActions() noexcept           { masterReference.clear(); }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (EnvView)
};

//==============================================================================
/**
    Base of the undoable edits of an envelope's points.

    Each action keeps whole points (derived values included) so that it can go both
    ways, changes the envelope under the envelope's own lock (its owner's, which the
    audio thread holds while reading levels) followed by Env::Update, and refreshes
    the view after the lock is released.

    The view is held weakly and may be null (nothing is refreshed then). Neither the
    view nor the envelope is owned.

    An index that does not name a point of the envelope when the action runs makes
    perform or undo change nothing and answer false, so the undo manager does not
    keep a step that did nothing, and drops a history that no longer matches the
    envelope.

    Message thread only.
*/
class EnvUndoableAction : public UndoableActionEx
{
public:
    EnvUndoableAction (EnvView* view, Env* env, int index);

    EnvView* getView() const noexcept                   { return view.get(); }
    Env* getEnv() const noexcept                        { return env; }
    int getIndex() const noexcept                       { return index; }

protected:
    /** Runs the change under the envelope's lock (when it has one) followed by
        Update, then refreshes the view. */
    template <typename ChangeFunction>
    void changeEnvelope (ChangeFunction&& change);

    /** True when the index names a point of the envelope. */
    bool isPointIndex (int indexToCheck) const noexcept;

    void refreshView() const;

    juce::WeakReference<EnvView> view;
    Env* const env;
    const juce::CriticalSection* const lock;
    const int index;
};

//==============================================================================
/** Inserts a point; the following point keeps its absolute time. Undo deletes it and
    puts the markers back where they were. */
class UndoableAction_Env_Add_Point : public EnvUndoableAction
{
public:
    UndoableAction_Env_Add_Point (EnvView* view, Env* env, int index, const EnvPoint& point);

    bool perform() override;
    bool undo() override;

private:
    const EnvPoint point;
    Env::TMEnvPointNums markersBefore;
};

//==============================================================================
/** Replaces one point. Consecutive changes of the same point of the same envelope
    merge into one undo step that goes back to the point before the first change. */
class UndoableAction_Env_Modify_Point : public EnvUndoableAction
{
public:
    /** Reads the point at the index as the old point. */
    UndoableAction_Env_Modify_Point (EnvView* view, Env* env, int index, const EnvPoint& newPoint);

    bool perform() override;
    bool undo() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

private:
    EnvPoint oldPoint;
    const EnvPoint newPoint;
};

//==============================================================================
/** Replaces a point and the one after it, as one step; merges like the one-point
    change. */
class UndoableAction_Env_Modify_Two_Points : public EnvUndoableAction
{
public:
    /** Reads the points at index and index + 1 as the old points. */
    UndoableAction_Env_Modify_Two_Points (EnvView* view, Env* env, int index,
                                          const EnvPoint& newPoint, const EnvPoint& newNextPoint);

    bool perform() override;
    bool undo() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override;

private:
    EnvPoint oldPoint, oldNextPoint;
    const EnvPoint newPoint, newNextPoint;
};

//==============================================================================
/** Deletes a point, giving its duration to the following point. Undo re-inserts it,
    gives the following point its duration back and puts the markers back where they
    were (a marker on the deleted point cannot be found again from the indices alone). */
class UndoableAction_Env_Delete_Point : public EnvUndoableAction
{
public:
    /** Reads the point at the index as the old point. */
    UndoableAction_Env_Delete_Point (EnvView* view, Env* env, int index);

    bool perform() override;
    bool undo() override;

private:
    EnvPoint oldPoint;
    Env::TMEnvPointNums markersBefore;
};
