#include "audio/env/Env_UndoableActions.h"
#include "misc/ScopedOptionalLock.h"

namespace
{
    /** The point at the index, or a default point when there is none (the action
        then refuses to run, so the value is never written). */
    EnvPoint readPoint (const Env* env, int index)
    {
        if (env == nullptr)
            return {};

        const ScopedOptionalLock sl (env->getCriticalSection());

        if (index < 0 || index >= env->getNumPoints())
            return {};

        return env->getData()[index];
    }
}

//==============================================================================
EnvUndoableAction::EnvUndoableAction (EnvView* viewToRefresh, Env* envToChange, int pointIndex)
    : view (viewToRefresh),
      env (envToChange),
      lock (envToChange != nullptr ? envToChange->getCriticalSection() : nullptr),
      index (pointIndex)
{
}

template <typename ChangeFunction>
void EnvUndoableAction::changeEnvelope (ChangeFunction&& change)
{
    {
        // The audio thread reads levels under this lock, so it sees either the old
        // points or the new ones with their derived values, never a mix.
        const ScopedOptionalLock sl (lock);
        change();
        env->Update();
    }

    refreshView();
}

bool EnvUndoableAction::isPointIndex (int indexToCheck) const noexcept
{
    return env != nullptr && indexToCheck >= 0 && indexToCheck < env->getNumPoints();
}

void EnvUndoableAction::refreshView() const
{
    if (auto* target = getView())
        target->repaint();
}

//==============================================================================
UndoableAction_Env_Add_Point::UndoableAction_Env_Add_Point (EnvView* view, Env* envToChange, int pointIndex,
                                                            const EnvPoint& pointToInsert)
    : EnvUndoableAction (view, envToChange, pointIndex), point (pointToInsert)
{
}

bool UndoableAction_Env_Add_Point::perform()
{
    // Inserting right after the last point is fine; further out, Env would append
    // at the end and undo would then delete the wrong point (or none).
    if (! (isPointIndex (index) || (env != nullptr && index == env->getNumPoints())))
        return false;

    changeEnvelope ([this]
    {
        markersBefore = env->markers;
        env->insertPointAt (index, point, false);
    });

    return true;
}

bool UndoableAction_Env_Add_Point::undo()
{
    if (! isPointIndex (index))
        return false;

    changeEnvelope ([this]
    {
        env->deletePoint (index);
        env->markers = markersBefore;
    });

    return true;
}

//==============================================================================
UndoableAction_Env_Modify_Point::UndoableAction_Env_Modify_Point (EnvView* view, Env* envToChange, int pointIndex,
                                                                  const EnvPoint& newPointToSet)
    : EnvUndoableAction (view, envToChange, pointIndex),
      oldPoint (readPoint (envToChange, pointIndex)),
      newPoint (newPointToSet)
{
}

bool UndoableAction_Env_Modify_Point::perform()
{
    if (! isPointIndex (index))
        return false;

    changeEnvelope ([this] { env->getData()[index] = newPoint; });
    return true;
}

bool UndoableAction_Env_Modify_Point::undo()
{
    if (! isPointIndex (index))
        return false;

    changeEnvelope ([this] { env->getData()[index] = oldPoint; });
    return true;
}

juce::UndoableAction* UndoableAction_Env_Modify_Point::createCoalescedAction (juce::UndoableAction* nextAction)
{
    // One drag makes an action at every mouse step: the run keeps the point from
    // before its first step.
    auto* next = dynamic_cast<UndoableAction_Env_Modify_Point*> (nextAction);

    if (next == nullptr || next->env != env || next->index != index)
        return nullptr;

    next->oldPoint = oldPoint;
    return next;
}

//==============================================================================
UndoableAction_Env_Modify_Two_Points::UndoableAction_Env_Modify_Two_Points (EnvView* view, Env* envToChange,
                                                                            int pointIndex,
                                                                            const EnvPoint& newPointToSet,
                                                                            const EnvPoint& newNextPointToSet)
    : EnvUndoableAction (view, envToChange, pointIndex),
      oldPoint (readPoint (envToChange, pointIndex)),
      oldNextPoint (readPoint (envToChange, pointIndex + 1)),
      newPoint (newPointToSet),
      newNextPoint (newNextPointToSet)
{
}

bool UndoableAction_Env_Modify_Two_Points::perform()
{
    if (! (isPointIndex (index) && isPointIndex (index + 1)))
        return false;

    changeEnvelope ([this]
    {
        env->getData()[index] = newPoint;
        env->getData()[index + 1] = newNextPoint;
    });

    return true;
}

bool UndoableAction_Env_Modify_Two_Points::undo()
{
    if (! (isPointIndex (index) && isPointIndex (index + 1)))
        return false;

    changeEnvelope ([this]
    {
        env->getData()[index] = oldPoint;
        env->getData()[index + 1] = oldNextPoint;
    });

    return true;
}

juce::UndoableAction* UndoableAction_Env_Modify_Two_Points::createCoalescedAction (juce::UndoableAction* nextAction)
{
    auto* next = dynamic_cast<UndoableAction_Env_Modify_Two_Points*> (nextAction);

    if (next == nullptr || next->env != env || next->index != index)
        return nullptr;

    next->oldPoint = oldPoint;
    next->oldNextPoint = oldNextPoint;
    return next;
}

//==============================================================================
UndoableAction_Env_Delete_Point::UndoableAction_Env_Delete_Point (EnvView* view, Env* envToChange, int pointIndex)
    : EnvUndoableAction (view, envToChange, pointIndex),
      oldPoint (readPoint (envToChange, pointIndex))
{
}

bool UndoableAction_Env_Delete_Point::perform()
{
    if (! isPointIndex (index))
        return false;

    changeEnvelope ([this]
    {
        markersBefore = env->markers;
        env->deletePoint (index);
    });

    // The handle under the mouse may have been the deleted point.
    if (auto* target = getView())
        target->determinePointUnderMouse();

    return true;
}

bool UndoableAction_Env_Delete_Point::undo()
{
    // The point may have been the last one, so its place may be one past the end.
    if (! (isPointIndex (index) || (env != nullptr && index == env->getNumPoints())))
        return false;

    changeEnvelope ([this]
    {
        env->insertPointAt (index, oldPoint, false);
        env->markers = markersBefore;
    });

    return true;
}
