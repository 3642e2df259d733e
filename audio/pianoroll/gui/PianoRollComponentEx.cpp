#include "audio/pianoroll/gui/PianoRollComponentEx.h"

#include "audio/pianoroll/ZoneEnvUndoableActions.h"

//==============================================================================
PianoRollComponentEx::PianoRollComponentEx (PianoRollModuleEditor* owner, PianoRollModule* moduleToEdit,
                                            UndoManagerEx* undoManagerToUse)
    : PianoRollComponent (undoManagerToUse),
      editor (owner),
      module (moduleToEdit),
      undoManager (undoManagerToUse)
{
    fillDestinationsComboBox();
    showDestination (velocityDestinationId);

    jassert (undoManager != nullptr);

    if (undoManager != nullptr)
        undoManager->addListener (this);
}

PianoRollComponentEx::~PianoRollComponentEx()
{
    if (undoManager != nullptr)
        undoManager->removeListener (this);

    setZone (nullptr);
}

void PianoRollComponentEx::setZone (PianoRollModule::Zone* newZone)
{
    zone = newZone;
    setPianoRollEventList (zone != nullptr ? zone->eventList : nullptr);

    // Without a zone there are no envelopes to choose.
    fillDestinationsComboBox();
    showDestination (velocityDestinationId);
}

//==============================================================================
void PianoRollComponentEx::fillDestinationsComboBox()
{
    PianoRollComponent::fillDestinationsComboBox();

    if (module != nullptr)
    {
        const int numPins = (int) module->getNumPins (VOXE::Out, VOXE::Automation);

        for (int k = 0; k < numPins; ++k)
            if (auto* pin = module->getPin (VOXE::Out, VOXE::Automation, k))
                destinations.addItem (pin->getName(), k + firstPinDestinationId);
    }

    destinations.addItem ("[ Remove Env ]", removeEnvDestinationId);

    for (int i = 0; i < destinations.getNumItems(); ++i)
        if (const int id = destinations.getItemId (i); id >= firstPinDestinationId && id != removeEnvDestinationId)
            destinations.setItemEnabled (id, zone != nullptr);

    destinations.setItemEnabled (removeEnvDestinationId, shownEnv != nullptr);
}

VOXE::AutomationPin* PianoRollComponentEx::getPinForDestination (int id) const
{
    if (module == nullptr || id < firstPinDestinationId || id == removeEnvDestinationId)
        return nullptr;

    return dynamic_cast<VOXE::AutomationPin*> (module->getPin (VOXE::Out, VOXE::Automation, id - firstPinDestinationId));
}

void PianoRollComponentEx::showDestination (int id)
{
    if (id == removeEnvDestinationId)
    {
        removeShownEnv();
        return;
    }

    auto* pin = getPinForDestination (id);

    // With no zone, or no such pin, there is no envelope to show: the velocities stay.
    if (id != velocityDestinationId && (zone == nullptr || pin == nullptr))
        id = velocityDestinationId;

    PianoRollComponent::showDestination (id);
    shownPin = id != velocityDestinationId ? pin : nullptr;
    showEnv (shownPin != nullptr ? findOrCreateEnvFor (pin) : nullptr);

    destinations.setItemEnabled (removeEnvDestinationId, shownEnv != nullptr);
}

void PianoRollComponentEx::showEnv (PianoRollModule::EnvWithDestination* env)
{
    shownEnv = env;

    // On the velocities the envelope editor keeps no envelope either, hidden or not:
    // the one it held may leave the zone and be deleted.
    if (env != nullptr)
        setEnvToEdit (env);
    else
        getEnvEditor().removeEnv (0);
}

PianoRollModule::EnvWithDestination* PianoRollComponentEx::findOrCreateEnvFor (VOXE::AutomationPin* pin)
{
    for (auto* env : zone->envs)
        if (env != nullptr && env->destination == pin)
            return env;

    auto* env = module->createEnv();

    if (env == nullptr)
        return nullptr;

    env->destination = pin;

    if (undoManager != nullptr)
    {
        // Named as the zone editor's addition of a zone.
        undoManager->beginNewTransaction ("Add Zone");
        undoManager->perform (new UndoableAction_Zone_Add_Env (module, zone, env));
    }
    else
    {
        appendEnvToZone (*module, *zone, env);
    }

    return env;
}

void PianoRollComponentEx::removeShownEnv()
{
    auto* env = shownEnv;
    showDestination (velocityDestinationId);

    // Only an envelope the zone holds: anything else is not the zone's to delete.
    if (env == nullptr || zone == nullptr || zone->envs.indexOf (env) < 0)
        return;

    if (undoManager != nullptr)
    {
        undoManager->beginNewTransaction ("Remove Env");
        undoManager->perform (new UndoableAction_Zone_Remove_Env (module, zone, env));
    }
    else
    {
        takeEnvOutOfZone (*module, *zone, env);
        delete env;
    }
}

void PianoRollComponentEx::envelopeLeavesZone (Env* env)
{
    if (env != nullptr && env == shownEnv)
        showDestination (velocityDestinationId);
}

void PianoRollComponentEx::aboutToUndoUndoableAction (juce::UndoableAction* action)
{
    if (auto* addition = dynamic_cast<UndoableAction_Zone_Add_Env*> (action))
        envelopeLeavesZone (addition->getEnv());
}

//==============================================================================
void PianoRollComponentEx::updateOutputPinsList()
{
    // The box shows the same pin, under the id it has now: by its place, not its name,
    // as two pins may share a name.
    const int shownId = shownPin != nullptr ? destinationIdOf (shownPin) : destinations.getSelectedId();
    fillDestinationsComboBox();
    destinations.setSelectedId (shownId, juce::dontSendNotification);
}

void PianoRollComponentEx::pinRemoved (VOXE::Pin* pin)
{
    auto* stillShown = pin == shownPin ? nullptr : shownPin;
    fillDestinationsComboBox();

    // The envelope of the removed pin has left the zone with it, so the lane lets go of
    // it now rather than on a later message. Another pin's lane stays, under the id
    // that pin has now.
    showDestination (destinationIdOf (stillShown));
}

void PianoRollComponentEx::pinChanged()
{
    updateOutputPinsList();
}

int PianoRollComponentEx::destinationIdOf (const VOXE::Pin* pin) const
{
    if (pin != nullptr && module != nullptr)
        for (unsigned i = 0; i < module->getNumPins (VOXE::Out, VOXE::Automation); ++i)
            if (module->getPin (VOXE::Out, VOXE::Automation, (int) i) == pin)
                return (int) i + firstPinDestinationId;

    return velocityDestinationId;
}
