#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class MultiMidiSelectorComponent;
class RackmereAudioDeviceManager;

/**
    The "Audio/MIDI" page of the preferences: the audio device with its rate, block
    size and channels, the multithreaded-rendering switch, the MIDI input and output
    rows and a button that reads the MIDI devices again.

    Building it opens the audio device (the saved one, else the default, else "No
    Audio Hardware") and, through the rows, the saved MIDI devices.
*/
class PreferencesAudioMidiTab : public juce::Component,
                                public juce::Slider::Listener,
                                public juce::Button::Listener
{
public:
    /** savedState is the "AudioMidiPreferences" element of prefs.xml, or null. */
    PreferencesAudioMidiTab (RackmereAudioDeviceManager& deviceManager, int numMidiRows, const juce::XmlElement* savedState);
    ~PreferencesAudioMidiTab() override;

    MultiMidiSelectorComponent* getMultiMidiSelectorComponent (bool inputs) const noexcept;

    /** Read by the audio thread every block: a copy of the toggle's state, since the
        toggle itself belongs to the message thread. */
    bool isMultiThreadedRenderingActive() const noexcept    { return multithreaded.load (std::memory_order_relaxed); }
    void setMultiThreadedRenderingActive (bool shouldBeActive);

    /** "AudioMidiPreferences": the device state, "MidiInputs", "MidiOutputs" and
        "multithreaded_rendering". */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Either button re-reads the MIDI devices into both columns of rows. */
    void buttonClicked (juce::Button*) override;
    /** The page has no slider; kept for the listener interface. */
    void sliderValueChanged (juce::Slider*) override {}

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr const char* clockNote =
        "NOTE: Synchronisation to external MIDI Clock automatically activates when MIDI Clock signal present on MIDI In 1.";
    static constexpr juce::uint32 clockNoteColour = 0xffc0c0c0;
    /** Where the note is drawn, top-left aligned. */
    static juce::Rectangle<int> clockNoteArea()     { return { 40, 645, 1000, 20 }; }

    juce::AudioDeviceSelectorComponent& getDeviceSelector() noexcept    { return *deviceSelector; }
    juce::ToggleButton& getMultiThreadedToggle() noexcept               { return multithreadedToggle; }
    juce::TextButton& getRescanButton() noexcept                        { return rescanButton; }
    juce::GroupComponent& getAudioGroup() noexcept                      { return audioGroup; }
    juce::GroupComponent& getMidiGroup() noexcept                       { return midiGroup; }

private:
    RackmereAudioDeviceManager& deviceManager;

    juce::GroupComponent audioGroup { {}, "Audio" };
    juce::GroupComponent midiGroup { {}, "MIDI" };
    std::unique_ptr<juce::AudioDeviceSelectorComponent> deviceSelector;
    juce::ToggleButton multithreadedToggle { "Multithreaded Rendering" };
    std::atomic<bool> multithreaded { true };
    std::unique_ptr<MultiMidiSelectorComponent> midiInputs, midiOutputs;
    juce::TextButton rescanButton { "Rescan MIDI Devices" };

    JUCE_DECLARE_NON_COPYABLE (PreferencesAudioMidiTab)
};
