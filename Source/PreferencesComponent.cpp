#include "Source/PreferencesComponent.h"

#include "Source/MultiMidiSelectorComponent.h"
#include "audio/devices/RackmereAudioDeviceManager.h"

PreferencesComponent::PreferencesComponent (RackmereAudioDeviceManager& manager, int rows,
                                            const juce::XmlElement* savedState)
    : deviceManager (manager), numMidiRows (rows)
{
    // The framework ignores a first child that is not its own device state.
    deviceManager.initialise (256, 256, savedState != nullptr ? savedState->getFirstChildElement() : nullptr,
                              true, {}, nullptr);
    deviceManager.openFallbackIfNothingOpen();

    setMultiThreadedRenderingActive (savedState == nullptr
                                         || savedState->getBoolAttribute ("multithreaded_rendering", false));
    multithreadedToggle.onClick = [this] { multithreaded.store (multithreadedToggle.getToggleState()); };
    addAndMakeVisible (multithreadedToggle);

    // The rows swap devices under the callback lock, so a block never sees a device
    // being opened or deleted.
    midiInputs = std::make_unique<MultiMidiSelectorComponent> (rows, true, &deviceManager.getAudioCallbackLock());
    midiOutputs = std::make_unique<MultiMidiSelectorComponent> (rows, false, &deviceManager.getAudioCallbackLock());
    addAndMakeVisible (*midiInputs);
    addAndMakeVisible (*midiOutputs);

    if (savedState != nullptr)
    {
        if (auto* inputs = savedState->getChildByName ("MidiInputs"))
            midiInputs->restoreFromXml (*inputs);

        if (auto* outputs = savedState->getChildByName ("MidiOutputs"))
            midiOutputs->restoreFromXml (*outputs);
    }

    setSize (1000, 735);
}

PreferencesComponent::~PreferencesComponent() = default;

MultiMidiSelectorComponent* PreferencesComponent::getMultiMidiSelectorComponent (bool inputs) const noexcept
{
    return inputs ? midiInputs.get() : midiOutputs.get();
}

void PreferencesComponent::setMultiThreadedRenderingActive (bool shouldBeActive)
{
    multithreadedToggle.setToggleState (shouldBeActive, juce::dontSendNotification);
    multithreaded.store (shouldBeActive);
}

std::unique_ptr<juce::XmlElement> PreferencesComponent::createXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("AudioMidiPreferences");

    if (auto deviceState = deviceManager.createStateXml())
        element->addChildElement (deviceState.release());

    element->addChildElement (midiInputs->createXml().release());
    element->addChildElement (midiOutputs->createXml().release());
    element->setAttribute ("multithreaded_rendering", isMultiThreadedRenderingActive() ? 1 : 0);
    return element;
}

void PreferencesComponent::resized()
{
    multithreadedToggle.setBounds (22, 26, getWidth() - 52, 20);
    midiInputs->setBounds (26, 266, getWidth() - 52, 168);
    midiOutputs->setBounds (26, 456, getWidth() - 52, 168);
}
