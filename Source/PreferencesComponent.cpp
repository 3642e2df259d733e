#include "Source/PreferencesComponent.h"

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

    if (savedState != nullptr)
    {
        if (auto* inputs = savedState->getChildByName ("MidiInputs"))
            savedMidiInputs = std::make_unique<juce::XmlElement> (*inputs);

        if (auto* outputs = savedState->getChildByName ("MidiOutputs"))
            savedMidiOutputs = std::make_unique<juce::XmlElement> (*outputs);
    }

    setSize (1000, 735);
}

PreferencesComponent::~PreferencesComponent() = default;

MultiMidiSelectorComponent* PreferencesComponent::getMultiMidiSelectorComponent (bool) const noexcept
{
    return nullptr;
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

    element->addChildElement (rowsElement ("MidiInputs").release());
    element->addChildElement (rowsElement ("MidiOutputs").release());
    element->setAttribute ("multithreaded_rendering", isMultiThreadedRenderingActive() ? 1 : 0);
    return element;
}

std::unique_ptr<juce::XmlElement> PreferencesComponent::rowsElement (const juce::String& tag) const
{
    const auto& saved = tag == "MidiInputs" ? savedMidiInputs : savedMidiOutputs;

    if (saved != nullptr)
        return std::make_unique<juce::XmlElement> (*saved);

    // XML names cannot begin with a digit: a row's attribute is "row" and its index,
    // so that the file stays well-formed and reads back.
    auto rows = std::make_unique<juce::XmlElement> (tag);

    for (int row = 0; row < numMidiRows; ++row)
        rows->setAttribute ("row" + juce::String (row), "[ None ]");

    return rows;
}

void PreferencesComponent::resized()
{
    multithreadedToggle.setBounds (22, 26, getWidth() - 52, 20);
}
