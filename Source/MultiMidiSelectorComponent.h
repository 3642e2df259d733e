#pragma once

#include "audio/midi/MidiInputEx.h"
#include "audio/midi/MidiOutputEx.h"
#include "misc/ApplicationNotificationCenter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

/**
    One column of numbered MIDI rows, all inputs or all outputs: each row chooses a
    device by name and keeps it open through the shared registry of its kind.

    Devices are swapped while the audio callback is locked out, so the audio thread sees
    each row before or after a change, never a device being opened or deleted. Rows are
    kept by name: a device that leaves keeps its name shown and comes back to its row
    when it reappears (a USB notice, or the periodic comparison while shown).
*/
class MultiMidiSelectorComponent : public juce::Component,
                                   public juce::ComboBox::Listener,
                                   public juce::Timer,
                                   public ApplicationNotificationCenter::Listener
{
public:
    struct Listener
    {
        /** A row's device was replaced (names empty for none); the old one is released
            right after. Message thread, under the audio callback lock. */
        virtual void ioAboutToChange (bool isInput, int index, const juce::String& oldName, const juce::String& newName) = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr int maxRows = 256;
    static constexpr const char* noneText = "[ None ]";
    /** Ticks of the 50 ms timer between comparisons of the device list while shown. */
    static constexpr int ticksPerComparison = 21;

    MultiMidiSelectorComponent (int numIOs, bool isInput, juce::CriticalSection* audioCallbackLock);
    ~MultiMidiSelectorComponent() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Re-reads the device list and re-applies every row. */
    void refresh();

    void comboBoxChanged (juce::ComboBox* comboBox) override;

    int getNumIOs() const noexcept                  { return numRows; }
    bool isInputSelector() const noexcept           { return isInput; }

    /** The row's device or null. Audio thread, inside the audio callback. */
    MidiInputEx* getInputIO (int index) const noexcept      { return inputs[(size_t) index]; }
    MidiOutputEx* getOutputIO (int index) const noexcept    { return outputs[(size_t) index]; }

    /** Sets a row's text; the row is applied afterwards on the message thread. Rows
        beyond the last are ignored. */
    void setComboBoxValue (int index, const juce::String& text);
    juce::String getComboBoxValue (int index) const;
    juce::ComboBox* getComboBox (int index) const;
    juce::Label* getLabel (int index) const;

    std::unique_ptr<juce::XmlElement> createXml() const;
    void restoreFromXml (const juce::XmlElement& element);

    void lockAudioCallback();
    void unlockAudioCallback();

    void applicationNotificationMessage (const juce::String& message) override;
    void timerCallback() override;
    void resized() override;

private:
    /** Opens the row's text and swaps the device in; names decides which devices are
        present (the list a refresh read, or a fresh one). */
    void applyRow (int index, const juce::StringArray& presentNames);
    juce::StringArray readDeviceNames() const;

    const int numRows;
    const bool isInput;
    juce::CriticalSection* const audioCallbackLock;

    std::atomic<int> refreshRequested { 0 };
    juce::Array<Listener*> listeners;
    int tickCounter = 0;
    juce::StringArray deviceNames;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::ComboBox> comboBoxes;
    std::array<MidiInputEx*, maxRows> inputs {};
    std::array<MidiOutputEx*, maxRows> outputs {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiMidiSelectorComponent)
};
