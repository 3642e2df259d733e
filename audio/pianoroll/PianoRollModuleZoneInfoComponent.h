#pragma once

#include "audio/pianoroll/PianoRollModule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class UndoManagerEx;

//==============================================================================
/** The zone panel's freeze switch: a snowflake that is lit while the zone is frozen. */
class FreezeToggleButton : public juce::ToggleButton
{
public:
    FreezeToggleButton();

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    juce::Image onImage, offImage;
};

//==============================================================================
/**
    The one-row panel of the piano-roll module editor that shows and edits the
    settings of the selected zone: name, key range, trigger and output MIDI
    channels, root key, envelope mode, output pin, and whether the zone is frozen
    into rendered audio.

    Every edit is made on a copy of the zone and applied as one undoable exchange of
    the zone's settings, so the panel keeps no zone state of its own; it redraws from
    the zone whenever the zone list reports a change.

    Message thread only.
*/
class PianoRollModuleZoneInfoComponent : public juce::Component,
                                         public ZoneList::Listener,
                                         public juce::Label::Listener,
                                         public juce::ComboBox::Listener,
                                         public juce::Button::Listener
{
public:
    PianoRollModuleZoneInfoComponent (PianoRollModule* module, UndoManagerEx* undoManager);
    ~PianoRollModuleZoneInfoComponent() override;

    /** Shows the zone at the index of the list (null: none, and the panel hides). */
    void showInfoForZone (ZoneList* list, int index);
    /** Makes the controls show the zone's current settings again. */
    void refresh();
    /** Rebuilds the output box from the module's output event pins and selects the
        zone's output pin in it, by its position among them. */
    void updateOutputComboBox();

    /** The piano-roll zone shown, or null. */
    PianoRollModule::Zone* getShownZone() const;

    // ZoneList::Listener
    void zoneListZoneAboutToBeRemoved (ZoneList* list, int index) override;
    void zoneListChanged (ZoneList* list) override;

    // The edits.
    void labelTextChanged (juce::Label* label) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    void resized() override;

    juce::Label& getNameField() noexcept                    { return nameField; }
    juce::Label& getLowKeyField() noexcept                  { return lowKeyField; }
    juce::Label& getHighKeyField() noexcept                 { return highKeyField; }
    juce::ComboBox& getSliceDistanceComboBox() noexcept     { return sliceBox; }
    juce::ComboBox& getOutputComboBox() noexcept            { return outputBox; }
    juce::ComboBox& getRootKeyComboBox() noexcept           { return rootKeyBox; }
    juce::ComboBox& getTriggerChannelComboBox() noexcept    { return triggerChannelBox; }
    juce::ComboBox& getOutputChannelComboBox() noexcept     { return outputChannelBox; }
    juce::ComboBox& getEnvModeComboBox() noexcept           { return envModeBox; }
    FreezeToggleButton& getFreezeSwitch() noexcept          { return freezeSwitch; }

    //==============================================================================
    /** Warnings go through this handler (title, message). The default shows an
        asynchronous warning box titled with the application's name; tests capture
        them instead. An empty handler restores the default. */
    using AlertHandler = std::function<void (const juce::String& title, const juce::String& message)>;
    static void setAlertHandler (AlertHandler handler);

    static constexpr const char* noOutputPinWarning = "Can't freeze a Zone that has not output Pin specified.";
    static constexpr const char* nothingToFreezeWarning = "There's nothing to freeze! No plugins are attached to Zone's output Pin.";
    static constexpr const char* freezeFailedWarning = "Couldn't freeze, most probably because there's a plugin involved which has non-0 delay.";

private:
    /** Exchanges the shown zone's settings with a copy the change wrote into, as one
        named undoable step. */
    void applyEdit (const std::function<void (PianoRollModule::Zone&)>& change,
                    const char* transactionName, ZoneSwapKind kind);
    void freezeSwitchClicked();
    static void showWarning (const juce::String& message);

    ZoneList* zoneList = nullptr;
    int zoneIndex = -1;
    PianoRollModule* const module;
    UndoManagerEx* const undoManager;

    juce::Label nameField;
    juce::Label nameCaption { {}, "Zone Name" };
    juce::Label lowKeyCaption { {}, "Low Key" };
    juce::Label lowKeyField;
    juce::Label highKeyCaption { {}, "High Key" };
    juce::Label highKeyField;
    juce::ComboBox sliceBox;
    juce::Label sliceCaption { {}, "Per-Key-Slice" };
    juce::ComboBox outputBox;
    juce::Label outputCaption { {}, "Output" };
    juce::ComboBox rootKeyBox;
    juce::Label rootKeyCaption { {}, "Root Key" };
    juce::ComboBox triggerChannelBox;
    juce::Label triggerChannelCaption { {}, "Trigger In MIDI Channel" };
    juce::ComboBox outputChannelBox;
    juce::Label outputChannelCaption { {}, "Output MIDI Channel" };
    juce::ComboBox envModeBox;
    juce::Label envModeCaption { {}, "Env Mode" };
    FreezeToggleButton freezeSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollModuleZoneInfoComponent)
};
