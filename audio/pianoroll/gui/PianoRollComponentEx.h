#pragma once

#include "audio/pianoroll/PianoRollModule.h"
#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "misc/UndoManagerEx.h"

#include <juce_gui_basics/juce_gui_basics.h>

class PianoRollModuleEditor;

//==============================================================================
/**
    The piano-roll window of a piano-roll module's editor, bound to one zone of the
    module. Its lower lane shows the zone's notes' velocities or one of the zone's
    envelopes, one per automation output pin of the module; the first look at a pin
    gives the zone its envelope for it as an undoable step, "[ Remove Env ]" takes the
    shown one out again.

    The lane never keeps an envelope that leaves the zone: it goes back to the
    velocities first, whether the envelope leaves by an undo, a redo, a removal or
    with its pin.

    The window it derives from is the command target the module registers with the
    application.
*/
class PianoRollComponentEx : public PianoRollComponent,
                             public UndoManagerEx::Listener
{
public:
    /** Id of the item that removes the shown envelope from the zone. */
    static constexpr int removeEnvDestinationId = 10000;
    /** The id of the module's first automation output pin; the others follow. */
    static constexpr int firstPinDestinationId = 2;

    PianoRollComponentEx (PianoRollModuleEditor* editor, PianoRollModule* module, UndoManagerEx* undoManager);
    ~PianoRollComponentEx() override;

    /** Shows the zone's notes (null: none) and the velocity lane. */
    void setZone (PianoRollModule::Zone* zone);
    PianoRollModule::Zone* getZone() const noexcept                 { return zone; }
    PianoRollModuleEditor* getEditor() const noexcept               { return editor; }

    /** The zone envelope the lane shows; null while it shows velocities. */
    PianoRollModule::EnvWithDestination* getShownEnv() const noexcept { return shownEnv; }

    /** After a pin was added: refills the destinations and keeps showing the same pin. */
    void updateOutputPinsList();
    /** After a pin was removed: refills the destinations; the lane goes back to velocity
        when it showed the removed pin, and keeps its choice otherwise. */
    void pinRemoved (VOXE::Pin* pin);
    /** After a pin was renamed or moved: refills the destinations and keeps showing the same pin. */
    void pinChanged();

    /** The envelope is about to leave the zone: when the lane shows it, the lane goes
        back to the velocities. */
    void envelopeLeavesZone (Env* env);

    /** "Velocity", the names of the module's automation output pins, "[ Remove Env ]". */
    void fillDestinationsComboBox() override;
    /** Velocity, a pin's envelope (made on the first look) or the removal of the shown one. */
    void showDestination (int id) override;

    // UndoManagerEx::Listener
    void aboutToUndoUndoableAction (juce::UndoableAction* action) override;

private:
    /** The destination id that shows the pin; velocity's when it is none of the module's
        automation output pins. */
    int destinationIdOf (const VOXE::Pin* pin) const;
    /** The module's automation output pin shown by the destination id, or null. */
    VOXE::AutomationPin* getPinForDestination (int id) const;
    /** The zone's first envelope routed to the pin; one is made (as an undoable step)
        when there is none. Null when none can be made. */
    PianoRollModule::EnvWithDestination* findOrCreateEnvFor (VOXE::AutomationPin* pin);
    void removeShownEnv();
    void showEnv (PianoRollModule::EnvWithDestination* env);

    PianoRollModule::Zone* zone = nullptr;
    PianoRollModuleEditor* const editor;
    PianoRollModule* const module;
    UndoManagerEx* const undoManager;

    PianoRollModule::EnvWithDestination* shownEnv = nullptr;
    /** The automation pin whose envelope the lane shows; null for velocity. */
    VOXE::Pin* shownPin = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollComponentEx)
};
