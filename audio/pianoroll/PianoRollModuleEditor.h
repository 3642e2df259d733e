#pragma once

#include "audio/pianoroll/PianoRollModuleZoneInfoComponent.h"
#include "audio/pianoroll/gui/PianoRollComponentEx.h"
#include "audio/zones/gui/ZoneEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The zone editor of a piano-roll module: its new zones are the module's. */
class MyZoneEditorComponent : public ZoneEditorComponent
{
public:
    explicit MyZoneEditorComponent (PianoRollModule* module);

    /** A zone playing into the module's first output event pin. */
    Zone* createZone() override;

private:
    PianoRollModule* const module;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyZoneEditorComponent)
};

//==============================================================================
/**
    The editor of a piano-roll module, shown in the module's own window: from top
    to bottom the zone editor, the zone panel, the toggles "Play",
    "Record/Monitor" and "Quantize to 1/4 beat", and the piano-roll window bound to
    the selected zone.

    The module creates it when its window opens, keeps it informed of pin changes
    and deletes it when the window closes. Closing it stops recording and preview.

    Message thread only.
*/
class PianoRollModuleEditor : public juce::Component,
                              public juce::TextEditor::Listener,
                              public ZoneEditorComponent::Listener,
                              public ZoneList::Listener,
                              public juce::Button::Listener
{
public:
    explicit PianoRollModuleEditor (PianoRollModule* module);
    ~PianoRollModuleEditor() override;

    /** The piano-roll window; never null while the editor exists. */
    PianoRollComponentEx* getPianoRollComponent() noexcept          { return pianoRoll.get(); }

    /** The zone panel shows its zone's current settings again. */
    void refreshZoneInfoComponent();
    /** The "Play" toggle shows the module's isPlaying(), without a click notification. */
    void refreshPlayPauseButton();
    /** The "Record/Monitor" toggle shows the module's isRecording(), without a click
        notification (freezing switches recording off behind the toggle's back). */
    void refreshRecordButton();

    // Pin notices from the module.
    void pinWasAdded (VOXE::Pin* pin);
    void pinAboutToBeRemoved (VOXE::Pin* pin);
    void pinRemoved (VOXE::Pin* pin);
    void pinChanged (VOXE::Pin* pin);

    /** A zone was chosen: it is shown in the window and the panel and becomes the
        module's last edited zone, into which the recorder records. */
    void zoneEditorComponentZoneSelected (ZoneList* list, int index) override;

    // ZoneList::Listener
    void zoneListZoneAboutToBeRemoved (ZoneList* list, int index) override;
    void zoneListChanged (ZoneList* list) override;

    // juce::Button::Listener
    void buttonClicked (juce::Button* button) override;

    // juce::TextEditor::Listener: Return and Escape give the focus back to the editor.
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ToggleButton& getPlayToggle() noexcept                    { return *playToggle; }
    juce::ToggleButton& getRecordToggle() noexcept                  { return *recordToggle; }
    juce::ToggleButton& getQuantizeToggle() noexcept                { return *quantizeToggle; }
    MyZoneEditorComponent& getZoneEditor() noexcept                 { return *zoneEditor; }
    PianoRollModuleZoneInfoComponent& getZoneInfoComponent() noexcept { return *zonePanel; }

    static constexpr int zoneEditorHeight = 208;
    static constexpr double recordQuantizeGridInQuarterNotes = 0.25;

private:
    void stopRecording();

    PianoRollModule* module = nullptr;
    std::unique_ptr<PianoRollComponentEx> pianoRoll;
    std::unique_ptr<MyZoneEditorComponent> zoneEditor;
    std::unique_ptr<juce::ToggleButton> playToggle, recordToggle, quantizeToggle;
    std::unique_ptr<PianoRollModuleZoneInfoComponent> zonePanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollModuleEditor)
};
