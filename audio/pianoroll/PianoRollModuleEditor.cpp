/*
 * Wires a zone list, a settings panel, three toggles and a piano-roll view to one module and keeps
 * them on the same zone. A selection in the zone editor arrives at
 * zoneEditorComponentZoneSelected, which passes it to the piano roll, the panel and the module.
 * List changes arrive through the ZoneList callbacks, which drop the shown zone or find its new
 * row. The zone held by the piano roll is the reference for what is shown, because row numbers
 * shift when the list changes. State coming back from the module is put on the toggles without
 * notification, so that buttonClicked does not send it to the module again.
 */
#include "audio/pianoroll/PianoRollModuleEditor.h"

#include "audio/base/Timestamp.h"
#include "audio/pianoroll/recorder/PianoRollEventListRecorder.h"

namespace
{
    const juce::Colour background { 29, 29, 29 };
    const juce::Colour separator { 42, 42, 42 };
}

//==============================================================================
MyZoneEditorComponent::MyZoneEditorComponent (PianoRollModule* moduleToEdit)
    : ZoneEditorComponent (0), module (moduleToEdit)
{
}

Zone* MyZoneEditorComponent::createZone()
{
    return module != nullptr ? module->createZone() : nullptr;
}

//==============================================================================
PianoRollModuleEditor::PianoRollModuleEditor (PianoRollModule* moduleToEdit)
{
    // The pointer is dereferenced from here on, so this editor needs a module, although
    // MyZoneEditorComponent alone copes with null.
    pianoRoll = std::make_unique<PianoRollComponentEx> (this, moduleToEdit, moduleToEdit->getUndoManager());
    zoneEditor = std::make_unique<MyZoneEditorComponent> (moduleToEdit);
    addAndMakeVisible (*pianoRoll);
    addAndMakeVisible (*zoneEditor);

    playToggle = std::make_unique<juce::ToggleButton> ("Play");
    recordToggle = std::make_unique<juce::ToggleButton> ("Record/Monitor");
    quantizeToggle = std::make_unique<juce::ToggleButton> ("Quantize to 1/4 beat");

    for (auto* toggle : { playToggle.get(), recordToggle.get(), quantizeToggle.get() })
    {
        addAndMakeVisible (*toggle);
        toggle->addListener (this);
    }

    // Added hidden: the panel makes itself visible once showInfoForZone gives it a list.
    zonePanel = std::make_unique<PianoRollModuleZoneInfoComponent> (moduleToEdit, moduleToEdit->getUndoManager());
    addChildComponent (*zonePanel);

    // Must be set before the zone list is bound below: the selection that binding reports runs
    // zoneEditorComponentZoneSelected, which uses module, pianoRoll, zonePanel and playToggle.
    module = moduleToEdit;

    // A default Timestamp stands for no quantizing; a factor other than that switches the toggle
    // on.
    quantizeToggle->setToggleState (module->getRecorder().getQuantizeFactor() != Timestamp(), juce::dontSendNotification);
    playToggle->setToggleState (module->isPlaying(), juce::dontSendNotification);

    // Binding the list selects its first zone, which reaches this editor as a selection.
    zoneEditor->setListener (this);
    zoneEditor->setUndoManager (module->getUndoManager());
    zoneEditor->setZoneList (&module->getZones());
    module->getZones().addListener (this);
}

PianoRollModuleEditor::~PianoRollModuleEditor()
{
    // Signed off first, so that no list notice reaches an editor that is being taken apart.
    module->getZones().removeListener (this);

    // Closing the editor ends recording and preview.
    module->record (false);
    module->playPause (false, true);

    pianoRoll->setZone (nullptr);

    for (auto* toggle : { playToggle.get(), recordToggle.get(), quantizeToggle.get() })
        toggle->removeListener (this);

    // The listener goes before the list, so that a selection reported while unbinding cannot reach
    // this editor any more.
    zoneEditor->setListener (nullptr);
    zoneEditor->setZoneList (nullptr);

    pianoRoll.reset();
    zoneEditor.reset();
    playToggle.reset();
    recordToggle.reset();
    quantizeToggle.reset();
    // The panel's destructor signs off from the zone list it shows, so the module and its list
    // must still exist here.
    zonePanel.reset();
}

//==============================================================================
void PianoRollModuleEditor::refreshZoneInfoComponent()
{
    zonePanel->refresh();
}

void PianoRollModuleEditor::refreshPlayPauseButton()
{
    playToggle->setToggleState (module->isPlaying(), juce::dontSendNotification);
}

void PianoRollModuleEditor::refreshRecordButton()
{
    recordToggle->setToggleState (module->isRecording(), juce::dontSendNotification);
}

void PianoRollModuleEditor::pinWasAdded (VOXE::Pin*)
{
    zonePanel->updateOutputComboBox();
    pianoRoll->updateOutputPinsList();
}

void PianoRollModuleEditor::pinAboutToBeRemoved (VOXE::Pin*) {}

void PianoRollModuleEditor::pinRemoved (VOXE::Pin* pin)
{
    // The panel rebuilds its choices from the pins the module reports at this moment, so the
    // removed pin drops out only if the module has already let go of it.
    zonePanel->updateOutputComboBox();
    pianoRoll->pinRemoved (pin);
}

void PianoRollModuleEditor::pinChanged (VOXE::Pin*)
{
    zonePanel->updateOutputComboBox();
    pianoRoll->pinChanged();
}

//==============================================================================
void PianoRollModuleEditor::stopRecording()
{
    recordToggle->setToggleState (false, juce::dontSendNotification);
    module->record (false);
}

void PianoRollModuleEditor::zoneEditorComponentZoneSelected (ZoneList* list, int index)
{
    // While the preview plays, recording stays with the zone it was started on.
    if (playToggle->getToggleState())
        stopRecording();

    // The piano roll takes the zone itself, the panel a list and a row. Both mean the same zone
    // because the list bound in the constructor is the module's own.
    pianoRoll->setZone (module->getZone (index));
    zonePanel->showInfoForZone (list, index);
    module->setLastEditedZone (index);
}

void PianoRollModuleEditor::zoneListZoneAboutToBeRemoved (ZoneList* list, int index)
{
    // Recording ends whichever zone goes, since the module knows its last edited zone by row and a
    // removal can shift the rows.
    stopRecording();

    if (list != nullptr && pianoRoll->getZone() != nullptr && list->get (index) == pianoRoll->getZone())
        pianoRoll->setZone (nullptr);
}

void PianoRollModuleEditor::zoneListChanged (ZoneList* list)
{
    // A zone put back or taken out above the shown one moves it to another row; the
    // zone editor's mark, the panel, the preview and the recorder go on with the same zone.
    auto* shown = pianoRoll->getZone();

    if (shown == nullptr)
        return;

    // Looked up by pointer, as the old row may be stale: with the zone of row 2 shown and row 0
    // removed, this gives 1, and the mark, the panel and the module move to 1.
    const int index = list->indexOf (shown);

    if (index < 0)
        return;

    // A notified selection would run zoneEditorComponentZoneSelected, which stops recording while
    // the preview plays.
    zoneEditor->setSelectedZoneWithoutNotification (index);

    // The panel looks its zone up by row, so after a shift it finds a different zone there and has
    // to be given the new row.
    if (zonePanel->getShownZone() != shown)
        zonePanel->showInfoForZone (list, index);

    if (module->getLastEditedZone() != index)
        module->setLastEditedZone (index);
}

void PianoRollModuleEditor::buttonClicked (juce::Button* button)
{
    // JUCE flips a toggle before telling its listeners, so this is the state the user asked for.
    const bool on = button->getToggleState();

    if (button == playToggle.get())
        module->playPause (on, true);
    else if (button == recordToggle.get())
        module->record (on);
    else if (button == quantizeToggle.get())
        module->getRecorder().setQuantizeFactor (on ? Timestamp (recordQuantizeGridInQuarterNotes) : Timestamp());
}

void PianoRollModuleEditor::textEditorReturnKeyPressed (juce::TextEditor&)
{
    grabKeyboardFocus();
}

void PianoRollModuleEditor::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    grabKeyboardFocus();
}

//==============================================================================
void PianoRollModuleEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (separator);
    // The two lines frame the row of toggles, which resized() places from y = 248 to 272; move
    // them together.
    g.drawHorizontalLine (245, 8.0f, (float) getWidth() - 8.0f);
    g.drawHorizontalLine (274, 8.0f, (float) getWidth() - 8.0f);
}

void PianoRollModuleEditor::resized()
{
    // For h = 600 the piano roll gets 322 pixels from y = 280 and so ends at 602.
    const int w = getWidth(), h = getHeight();

    zoneEditor->setBounds (0, 0, w, zoneEditorHeight);
    zonePanel->setBounds (0, zoneEditorHeight, 1120, 32);
    playToggle->setBounds (3, 248, 61, 24);
    recordToggle->setBounds (72, 248, 128, 24);
    quantizeToggle->setBounds (207, 248, 168, 24);
    // Two pixels past the bottom edge, so that the window's own bottom line is hidden.
    pianoRoll->setBounds (0, 280, w, h - 278);

    // Saved with the module, so that the editor opens at this size next time.
    module->setEditorSize (w, h);
}
