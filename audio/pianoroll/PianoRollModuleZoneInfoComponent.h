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
};

//==============================================================================
/**
    The one-row panel of the piano-roll module editor that shows the settings of
    the selected zone: its name, its output pin and whether it is frozen into
    rendered audio. The output pin is edited as one undoable exchange of the zone's
    settings, so the panel keeps no zone state of its own; it redraws from the zone
    whenever the zone list reports a change.

    Message thread only.
*/
class PianoRollModuleZoneInfoComponent : public juce::Component,
                                         public ZoneList::Listener,
                                         private juce::ComboBox::Listener,
                                         private juce::Button::Listener
{
public:
    PianoRollModuleZoneInfoComponent (PianoRollModule* module, UndoManagerEx* undoManager);
    ~PianoRollModuleZoneInfoComponent() override;

    /** Shows the zone at the index of the list (null: none, and the panel hides). */
    void showInfoForZone (ZoneList* list, int index);
    /** Makes the controls show the zone's current settings again. */
    void refresh();
    /** Rebuilds the output box from the module's output event pins and selects the
        zone's output pin in it. */
    void updateOutputComboBox();

    /** The piano-roll zone shown, or null. */
    PianoRollModule::Zone* getShownZone() const;

    // ZoneList::Listener
    void zoneListZoneAboutToBeRemoved (ZoneList* list, int index) override;
    void zoneListChanged (ZoneList* list) override;

    void resized() override;

    juce::ComboBox& getOutputComboBox() noexcept            { return outputBox; }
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
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

    void freezeSwitchClicked();
    void changeOutputPin (int outputBoxIndex);
    static void showWarning (const juce::String& message);

    ZoneList* zoneList = nullptr;
    int zoneIndex = -1;
    PianoRollModule* const module;
    UndoManagerEx* const undoManager;

    juce::Label nameField;
    juce::Label nameCaption { {}, "Zone Name" };
    juce::ComboBox outputBox;
    juce::Label outputCaption { {}, "Output" };
    FreezeToggleButton freezeSwitch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollModuleZoneInfoComponent)
};
