#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MultiMidiSelectorComponent;
class PreferencesAudioMidiTab;
class RackmereAudioDeviceManager;

/**
    The host's preferences, shown as two tabs: "Audio/MIDI" (the audio device, the
    multithreaded-rendering switch and the MIDI rows) and "Plugins" (the plugin
    scanner over the known-plugin list).

    The main component keeps one for the whole run, whether the dialog is ever shown
    or not: building it opens the audio device and the saved MIDI devices, and the
    audio thread reads the switch and the rows through it every block.
*/
class PreferencesComponent : public juce::Component
{
public:
    static constexpr int tabBarDepth = 30;
    static constexpr int defaultWidth = 1000, defaultHeight = 735;
    static juce::Colour tabColour()     { return juce::Colour (118, 118, 118); }

    /** savedState is the "AudioMidiPreferences" element of prefs.xml, or null. */
    PreferencesComponent (RackmereAudioDeviceManager& deviceManager, int numMidiRows, const juce::XmlElement* savedState);
    ~PreferencesComponent() override;

    /** The input or the output rows. Audio thread too. */
    MultiMidiSelectorComponent* getMultiMidiSelectorComponent (bool inputs) const noexcept;

    /** The switch's state; read by the audio thread every block. */
    bool isMultiThreadedRenderingActive() const noexcept;
    void setMultiThreadedRenderingActive (bool shouldBeActive);

    /** "AudioMidiPreferences": the device state, "MidiInputs", "MidiOutputs" and
        "multithreaded_rendering". */
    std::unique_ptr<juce::XmlElement> createXml() const;

    juce::TabbedComponent& getTabs() noexcept               { return tabs; }
    PreferencesAudioMidiTab& getAudioMidiTab() noexcept     { return *audioMidiTab; }

    void resized() override;

private:
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    // Owned by the tabs; set once, before the audio thread can ask for it.
    PreferencesAudioMidiTab* audioMidiTab = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PreferencesComponent)
};
