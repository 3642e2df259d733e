/*
 * Adds and removes a zone's envelopes as undoable steps. Both actions go through the same two
 * helpers, each running the one that reverses the other, so an undone removal puts back the same
 * envelope object rather than a copy. The performed flag records which side owns the envelope: the
 * zone while it is in the list, the action otherwise.
 */
#include "audio/pianoroll/ZoneEnvUndoableActions.h"

#include "audio/pianoroll/PianoRollModuleEditor.h"

//==============================================================================
void appendEnvToZone (PianoRollModule& module, PianoRollModule::Zone& zone, PianoRollModule::EnvWithDestination* env)
{
    // The audio thread walks the envelopes under this lock; their storage never shrinks.
    const VOXE::ScopedModuleLock audioThreadWaits (module);
    zone.envs.add (env);
}

void takeEnvOutOfZone (PianoRollModule& module, PianoRollModule::Zone& zone, PianoRollModule::EnvWithDestination* env)
{
    // The lane would otherwise go on drawing and editing an envelope that may be deleted
    // with this step.
    if (auto* editor = module.getEditor())
        editor->getPianoRollComponent()->envelopeLeavesZone (env);

    // Taken only after the editor has let go of the envelope, so the audio thread isn't held up by
    // that work.
    const VOXE::ScopedModuleLock audioThreadWaits (module);
    zone.envs.removeValue (env, false);
}

//==============================================================================
UndoableAction_Zone_Add_Env::UndoableAction_Zone_Add_Env (PianoRollModule* owner, PianoRollModule::Zone* zoneToChange,
                                                          PianoRollModule::EnvWithDestination* envToAdd)
    : module (owner), env (envToAdd), zone (zoneToChange)
{
}

UndoableAction_Zone_Add_Env::~UndoableAction_Zone_Add_Env()
{
    // Never performed, or undone last: the zone doesn't hold the envelope, so nobody else would
    // delete it. After perform it must survive this action.
    if (! performed)
        delete env;
}

bool UndoableAction_Zone_Add_Env::perform()
{
    performed = true;
    appendEnvToZone (*module, *zone, env);
    return true;
}

bool UndoableAction_Zone_Add_Env::undo()
{
    takeEnvOutOfZone (*module, *zone, env);
    performed = false;
    return true;
}

//==============================================================================
UndoableAction_Zone_Remove_Env::UndoableAction_Zone_Remove_Env (PianoRollModule* owner, PianoRollModule::Zone* zoneToChange,
                                                                PianoRollModule::EnvWithDestination* envToRemove)
    : module (owner), env (envToRemove), zone (zoneToChange)
{
}

UndoableAction_Zone_Remove_Env::~UndoableAction_Zone_Remove_Env()
{
    // The reverse of the add action: once performed, the envelope lives only here; after an undo
    // the zone has it again.
    if (performed)
        delete env;
}

bool UndoableAction_Zone_Remove_Env::perform()
{
    performed = true;
    takeEnvOutOfZone (*module, *zone, env);
    return true;
}

bool UndoableAction_Zone_Remove_Env::undo()
{
    appendEnvToZone (*module, *zone, env);
    performed = false;
    return true;
}
