#pragma once

#include "audio/pianoroll/PianoRollModule.h"

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    Gives a zone an envelope: perform appends it to the zone's envelopes, undo takes
    it out again. Whoever holds the envelope owns it: the zone while it is in the
    zone's list, this action while it is not.

    Before the envelope leaves the zone, the module's open editor lets go of it, so
    the lane never shows an envelope the zone no longer holds.
*/
class UndoableAction_Zone_Add_Env : public juce::UndoableAction
{
public:
    UndoableAction_Zone_Add_Env (PianoRollModule* module, PianoRollModule::Zone* zone,
                                 PianoRollModule::EnvWithDestination* env);
    ~UndoableAction_Zone_Add_Env() override;

    bool perform() override;
    bool undo() override;

    PianoRollModule::EnvWithDestination* getEnv() const noexcept    { return env; }

private:
    PianoRollModule* const module;
    PianoRollModule::EnvWithDestination* const env;
    PianoRollModule::Zone* const zone;
    bool performed = false;

    JUCE_DECLARE_NON_COPYABLE (UndoableAction_Zone_Add_Env)
};

//==============================================================================
/**
    Takes an envelope out of a zone and keeps it; undo appends it to the zone's
    envelopes again, at the end. The action owns the envelope while it is out.

    Before the envelope leaves the zone (also when the step is redone), the module's
    open editor lets go of it.
*/
class UndoableAction_Zone_Remove_Env : public juce::UndoableAction
{
public:
    UndoableAction_Zone_Remove_Env (PianoRollModule* module, PianoRollModule::Zone* zone,
                                    PianoRollModule::EnvWithDestination* env);
    ~UndoableAction_Zone_Remove_Env() override;

    bool perform() override;
    bool undo() override;

private:
    PianoRollModule* const module;
    PianoRollModule::EnvWithDestination* const env;
    PianoRollModule::Zone* const zone;
    bool performed = false;

    JUCE_DECLARE_NON_COPYABLE (UndoableAction_Zone_Remove_Env)
};

//==============================================================================
/** Under the module's lock: the envelope joins the end of the zone's envelopes. */
void appendEnvToZone (PianoRollModule& module, PianoRollModule::Zone& zone, PianoRollModule::EnvWithDestination* env);

/** The module's open editor lets go of the envelope, then, under the module's lock, it
    leaves the zone's envelopes without being deleted. */
void takeEnvOutOfZone (PianoRollModule& module, PianoRollModule::Zone& zone, PianoRollModule::EnvWithDestination* env);
