#pragma once

#include "audio/pianoroll/PianoRollModuleZoneInfoComponent.h"
#include "audio/pianoroll/gui/PianoRollComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The editor of a piano-roll module, shown in the module's own window: from top
    to bottom the zone chooser, the zone panel, the toggles "Play",
    "Record/Monitor" and "Quantize to 1/4 beat", and the piano-roll frame bound to
    the selected zone.

    The module creates it when its window opens, keeps it informed of pin changes
    and deletes it when the window closes. Closing it stops recording and preview.

    Message thread only.
*/
class PianoRollModuleEditor : public juce::Component,
                              public ZoneList::Listener,
                              public juce::Button::Listener,
                              private juce::ComboBox::Listener
{
public:
    explicit PianoRollModuleEditor (PianoRollModule* module);
    ~PianoRollModuleEditor() override;

    /** The piano-roll frame; never null while the editor exists. */
    PianoRollComponentEx* getPianoRollComponent() noexcept          { return &pianoRoll; }

    /** The zone panel shows its zone's current settings again. */
    void refreshZoneInfoComponent();
    /** The "Play" toggle shows the module's isPlaying(), without a click notification. */
    void refreshPlayPauseButton();
    /** The "Record/Monitor" toggle shows the module's isRecording(), without a click
        notification (freezing switches recording off behind the toggle's back). */
    void refreshRecordButton();

    // Pin notices from the module.
    void pinWasAdded (VOXE::Pin* pin);
    void pinRemoved (VOXE::Pin* pin);
    void pinChanged (VOXE::Pin* pin);

    /** A zone was chosen: it is shown in the frame and the panel and becomes the
        module's last edited zone, into which the recorder records. */
    void zoneEditorComponentZoneSelected (ZoneList* list, int index);

    // ZoneList::Listener
    void zoneListZoneAboutToBeRemoved (ZoneList* list, int index) override;
    void zoneListChanged (ZoneList* list) override;

    // juce::Button::Listener
    void buttonClicked (juce::Button* button) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ToggleButton& getPlayToggle() noexcept                    { return playToggle; }
    juce::ToggleButton& getRecordToggle() noexcept                  { return recordToggle; }
    juce::ToggleButton& getQuantizeToggle() noexcept                { return quantizeToggle; }
    juce::ComboBox& getZoneChooser() noexcept                       { return zoneChooser; }
    PianoRollModuleZoneInfoComponent& getZoneInfoComponent() noexcept { return zonePanel; }

    static constexpr int zoneEditorHeight = 208;
    static constexpr double recordQuantizeGridInQuarterNotes = 0.25;

private:
    void comboBoxChanged (juce::ComboBox* box) override;
    void fillZoneChooser();
    void stopRecording();

    PianoRollModule* const module;
    PianoRollComponentEx pianoRoll;
    juce::ComboBox zoneChooser;
    juce::ToggleButton playToggle { "Play" };
    juce::ToggleButton recordToggle { "Record/Monitor" };
    juce::ToggleButton quantizeToggle { "Quantize to 1/4 beat" };
    PianoRollModuleZoneInfoComponent zonePanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollModuleEditor)
};
