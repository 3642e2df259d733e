#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class MultiMidiSelectorComponent;
class RackmereAudioDeviceManager;

/**
    The host's preferences: the audio device, the multithreaded-rendering switch
    and the MIDI rows. Building them opens the audio device (the saved one, else
    the default, else "No Audio Hardware") and the saved MIDI devices, so the host
    plays whether the dialog is ever shown or not.
*/
class PreferencesComponent : public juce::Component
{
public:
    /** savedState is the "AudioMidiPreferences" element of prefs.xml, or null. */
    PreferencesComponent (RackmereAudioDeviceManager& deviceManager, int numMidiRows, const juce::XmlElement* savedState);
    ~PreferencesComponent() override;

    /** The input or the output rows. Audio thread too. */
    MultiMidiSelectorComponent* getMultiMidiSelectorComponent (bool inputs) const noexcept;

    /** The switch's state; read by the audio thread every block. */
    bool isMultiThreadedRenderingActive() const noexcept    { return multithreaded.load (std::memory_order_relaxed); }
    void setMultiThreadedRenderingActive (bool shouldBeActive);

    /** "AudioMidiPreferences": the device state, "MidiInputs", "MidiOutputs" and
        "multithreaded_rendering". */
    std::unique_ptr<juce::XmlElement> createXml() const;

    void resized() override;

private:
    RackmereAudioDeviceManager& deviceManager;
    const int numMidiRows;
    juce::ToggleButton multithreadedToggle { "Multithreaded Rendering" };
    std::atomic<bool> multithreaded { true };
    std::unique_ptr<MultiMidiSelectorComponent> midiInputs, midiOutputs;

    JUCE_DECLARE_NON_COPYABLE (PreferencesComponent)
};
