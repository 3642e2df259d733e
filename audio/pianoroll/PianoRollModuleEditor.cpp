#include "audio/pianoroll/PianoRollModuleEditor.h"

#include "audio/base/Timestamp.h"
#include "audio/pianoroll/recorder/PianoRollEventListRecorder.h"

namespace
{
    const juce::Colour background { 0xff1d1d1d };
    const juce::Colour separator { 0xff2a2a2a };
}

//==============================================================================
PianoRollModuleEditor::PianoRollModuleEditor (PianoRollModule* moduleToEdit)
    : module (moduleToEdit),
      pianoRoll (this, moduleToEdit, moduleToEdit->getUndoManager()),
      zonePanel (moduleToEdit, moduleToEdit->getUndoManager())
{
    addAndMakeVisible (pianoRoll);

    zoneChooser.setTextWhenNothingSelected ("(no zone selected)");
    zoneChooser.setTextWhenNoChoicesAvailable ("(no zones)");
    zoneChooser.addListener (this);
    addAndMakeVisible (zoneChooser);

    for (auto* toggle : { &playToggle, &recordToggle, &quantizeToggle })
    {
        toggle->addListener (this);
        addAndMakeVisible (toggle);
    }

    addChildComponent (zonePanel);

    quantizeToggle.setToggleState (module->getRecorder().getQuantizeFactor() != Timestamp(),
                                   juce::dontSendNotification);
    playToggle.setToggleState (module->isPlaying(), juce::dontSendNotification);

    // Like the zone editor, the chooser starts on the first zone.
    fillZoneChooser();

    if (module->getZones().size() > 0)
        zoneEditorComponentZoneSelected (&module->getZones(), 0);

    module->getZones().addListener (this);
}

PianoRollModuleEditor::~PianoRollModuleEditor()
{
    module->getZones().removeListener (this);

    // Closing the editor ends recording and preview.
    module->record (false);
    module->playPause (false, true);

    pianoRoll.setZone (nullptr);
    zoneChooser.removeListener (this);

    for (auto* toggle : { &playToggle, &recordToggle, &quantizeToggle })
        toggle->removeListener (this);
}

//==============================================================================
void PianoRollModuleEditor::refreshZoneInfoComponent()
{
    zonePanel.refresh();
}

void PianoRollModuleEditor::refreshPlayPauseButton()
{
    playToggle.setToggleState (module->isPlaying(), juce::dontSendNotification);
}

void PianoRollModuleEditor::refreshRecordButton()
{
    recordToggle.setToggleState (module->isRecording(), juce::dontSendNotification);
}

void PianoRollModuleEditor::pinWasAdded (VOXE::Pin*)
{
    zonePanel.updateOutputComboBox();
    pianoRoll.updateOutputPinsList();
}

void PianoRollModuleEditor::pinRemoved (VOXE::Pin* pin)
{
    zonePanel.updateOutputComboBox();
    pianoRoll.pinRemoved (pin);
}

void PianoRollModuleEditor::pinChanged (VOXE::Pin*)
{
    zonePanel.updateOutputComboBox();
    pianoRoll.pinChanged();
}

//==============================================================================
void PianoRollModuleEditor::stopRecording()
{
    recordToggle.setToggleState (false, juce::dontSendNotification);
    module->record (false);
}

void PianoRollModuleEditor::zoneEditorComponentZoneSelected (ZoneList* list, int index)
{
    // While the preview plays, recording stays with the zone it was started on.
    if (playToggle.getToggleState())
        stopRecording();

    pianoRoll.setZone (module->getZone (index));
    zonePanel.showInfoForZone (list, index);
    module->setLastEditedZone (index);

    zoneChooser.setSelectedItemIndex (index, juce::dontSendNotification);
}

void PianoRollModuleEditor::zoneListZoneAboutToBeRemoved (ZoneList* list, int index)
{
    stopRecording();

    if (list != nullptr && pianoRoll.getZone() != nullptr && list->get (index) == pianoRoll.getZone())
        pianoRoll.setZone (nullptr);
}

void PianoRollModuleEditor::zoneListChanged (ZoneList* list)
{
    fillZoneChooser();

    // A zone added or removed above the shown one moves it to another row; the panel,
    // the preview and the recorder go on with the same zone.
    if (auto* shown = pianoRoll.getZone())
    {
        const int index = list->indexOf (shown);

        if (index >= 0)
        {
            if (zonePanel.getShownZone() != shown)
                zonePanel.showInfoForZone (list, index);

            if (module->getLastEditedZone() != index)
                module->setLastEditedZone (index);
        }
    }
}

void PianoRollModuleEditor::fillZoneChooser()
{
    auto& zones = module->getZones();
    zoneChooser.clear (juce::dontSendNotification);

    for (int i = 0; i < zones.size(); ++i)
        zoneChooser.addItem (juce::String (i + 1) + ": " + zones.getUnchecked (i)->name, i + 1);

    if (auto* shown = pianoRoll.getZone())
        zoneChooser.setSelectedItemIndex (zones.indexOf (shown), juce::dontSendNotification);
}

void PianoRollModuleEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &zoneChooser && zoneChooser.getSelectedItemIndex() >= 0)
        zoneEditorComponentZoneSelected (&module->getZones(), zoneChooser.getSelectedItemIndex());
}

void PianoRollModuleEditor::buttonClicked (juce::Button* button)
{
    const bool on = button->getToggleState();

    if (button == &playToggle)
        module->playPause (on, true);
    else if (button == &recordToggle)
        module->record (on);
    else if (button == &quantizeToggle)
        module->getRecorder().setQuantizeFactor (on ? Timestamp (recordQuantizeGridInQuarterNotes) : Timestamp());
}

//==============================================================================
void PianoRollModuleEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (separator);
    g.fillRect (8, 245, getWidth() - 16, 1);
    g.fillRect (8, 274, getWidth() - 16, 1);
}

void PianoRollModuleEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    // The zone editor's area; the chooser stands in its top row.
    zoneChooser.setBounds (8, 8, juce::jmin (w - 16, 300), 24);
    zonePanel.setBounds (0, zoneEditorHeight, 1120, 32);
    playToggle.setBounds (3, 248, 61, 24);
    recordToggle.setBounds (72, 248, 128, 24);
    quantizeToggle.setBounds (207, 248, 168, 24);
    pianoRoll.setBounds (0, 280, w, juce::jmax (0, h - 280));

    // Saved with the module, so that the editor opens at this size next time.
    module->setEditorSize (w, h);
}
