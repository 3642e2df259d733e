/*
 * Brings up the audio device from the saved state, then builds the controls that change it and the
 * two MIDI selectors that work under its callback lock, and last restores their rows. createXml()
 * writes the tree that the constructor reads, so names and the place of the device state must
 * change in both. The rendering switch is held twice, as the toggle's state and as a separate
 * flag, and the setter and the click handler keep the two equal.
 */
#include "Source/PreferencesAudioMidiTab.h"

#include "Source/MultiMidiSelectorComponent.h"
#include "audio/devices/RackmereAudioDeviceManager.h"

namespace
{
    // The selector offers every channel a device has; the framework's channel lists
    // then keep each one on.
    constexpr int deviceChannels = 256;
}

// The selectors keep a pointer to the manager's callback lock, so the manager must outlive this
// tab.
PreferencesAudioMidiTab::PreferencesAudioMidiTab (RackmereAudioDeviceManager& manager, int numMidiRows,
                                                  const juce::XmlElement* savedState)
    : deviceManager (manager)
{
    // The framework ignores a first child that is not its own device state; what it
    // could not open is not worth a message, since the fallback device plays instead.
    deviceManager.initialise (deviceChannels, deviceChannels,
                              savedState != nullptr ? savedState->getFirstChildElement() : nullptr,
                              true, {}, nullptr);
    deviceManager.openFallbackIfNothingOpen();

    addAndMakeVisible (audioGroup);
    addAndMakeVisible (midiGroup);

    // The framework's own MIDI input and output choices are switched off, as the rows below take
    // their place; channels are listed one by one, not as stereo pairs.
    deviceSelector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager,
                                                                           deviceChannels, deviceChannels,
                                                                           deviceChannels, deviceChannels,
                                                                           false, false, false, false);
    addAndMakeVisible (*deviceSelector);

    // A first start renders on every core; a saved file without the switch does not.
    setMultiThreadedRenderingActive (savedState == nullptr
                                         || savedState->getBoolAttribute ("multithreaded_rendering", false));
    multithreadedToggle.addListener (this);
    addAndMakeVisible (multithreadedToggle);

    // The rows swap devices under the callback lock, so a block never sees a device
    // being opened or deleted.
    midiInputs = std::make_unique<MultiMidiSelectorComponent> (numMidiRows, true, &deviceManager.getAudioCallbackLock());
    midiOutputs = std::make_unique<MultiMidiSelectorComponent> (numMidiRows, false, &deviceManager.getAudioCallbackLock());
    addAndMakeVisible (*midiInputs);
    addAndMakeVisible (*midiOutputs);

    rescanButton.addListener (this);
    addAndMakeVisible (rescanButton);

    if (savedState != nullptr)
    {
        if (auto* inputs = savedState->getChildByName ("MidiInputs"))
            midiInputs->restoreFromXml (*inputs);

        if (auto* outputs = savedState->getChildByName ("MidiOutputs"))
            midiOutputs->restoreFromXml (*outputs);
    }
}

PreferencesAudioMidiTab::~PreferencesAudioMidiTab()
{
    rescanButton.removeListener (this);
    multithreadedToggle.removeListener (this);
}

MultiMidiSelectorComponent* PreferencesAudioMidiTab::getMultiMidiSelectorComponent (bool inputs) const noexcept
{
    return inputs ? midiInputs.get() : midiOutputs.get();
}

// The toggle changes without a notification, so buttonClicked() and its device refresh do not run.
void PreferencesAudioMidiTab::setMultiThreadedRenderingActive (bool shouldBeActive)
{
    multithreadedToggle.setToggleState (shouldBeActive, juce::dontSendNotification);
    multithreaded.store (shouldBeActive);
}

std::unique_ptr<juce::XmlElement> PreferencesAudioMidiTab::createXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("AudioMidiPreferences");

    // The device state goes in first because the constructor hands the first child to
    // initialise(); when there is none, MidiInputs takes that place and is ignored there.
    if (auto deviceState = deviceManager.createStateXml())
        element->addChildElement (deviceState.release());

    element->addChildElement (midiInputs->createXml().release());
    element->addChildElement (midiOutputs->createXml().release());
    element->setAttribute ("multithreaded_rendering", isMultiThreadedRenderingActive() ? 1 : 0);
    return element;
}

void PreferencesAudioMidiTab::buttonClicked (juce::Button* button)
{
    // The toggle has already flipped when its click is reported, so this reads the new state.
    if (button == &multithreadedToggle)
        multithreaded.store (multithreadedToggle.getToggleState());

    midiInputs->refresh();
    midiOutputs->refresh();
}

void PreferencesAudioMidiTab::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (clockNoteColour));
    g.drawText (clockNote, clockNoteArea(), juce::Justification::topLeft, false);
}

void PreferencesAudioMidiTab::resized()
{
    const int w = getWidth();

    audioGroup.setBounds (10, 10, w - 20, 220);
    midiGroup.setBounds (10, 250, w - 20, 430);
    deviceSelector->setBounds (26, 26, w - 52, 188);
    // JUCE's selector may settle its own height when laid out, so the toggle hangs from its actual
    // bottom edge rather than from 26 + 188 = 214.
    multithreadedToggle.setBounds (22, deviceSelector->getBottom() - 10, w - 52, 20);
    // A height of 168 fits six rows: the sixth starts at 8 + 28 * 5 = 148 and is 20 high.
    midiInputs->setBounds (26, 266, w - 52, 168);
    midiOutputs->setBounds (26, 456, w - 52, 168);
    rescanButton.setBounds (w - 174, midiOutputs->getBottom() + 20, 140, 20);
}
