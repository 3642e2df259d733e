/*
 * Builds the preferences pages into a tabbed component and passes the host's questions about MIDI
 * rows, multithreaded rendering and saved state on to the Audio/MIDI page. The tabs own the pages,
 * and audioMidiTab is a borrowed pointer to the first one. The forwarding methods test it, so
 * without a page they answer null or false, or do nothing.
 */
#include "Source/PreferencesComponent.h"

#include "Source/PreferencesAudioMidiTab.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "audio/plugins/plugin_scanner/IPCPluginScanner.h"
#include "audio/plugins/plugin_scanner/PluginScannerComponent.h"
#include "misc/utils.h"

PreferencesComponent::PreferencesComponent (RackmereAudioDeviceManager& deviceManager, int numMidiRows,
                                            const juce::XmlElement* savedState)
{
    tabs.setTabBarDepth (tabBarDepth);
    addAndMakeVisible (tabs);

    audioMidiTab = new PreferencesAudioMidiTab (deviceManager, numMidiRows, savedState);
    // The final true hands the page to the tabs, so removing this tab would leave audioMidiTab
    // dangling.
    tabs.addTab ("Audio/MIDI", tabColour(), audioMidiTab, true);

    // The scanner program lives in its bundle among the host's resources.
    const auto scanner = getScannerProgram (workingDirFile ("Scanling32.app"));
    tabs.addTab ("Plugins", tabColour(),
                 new PluginScannerComponent (scanner, *AudioPluginToolBox::getInstance()->getPluginList(),
                                             getDefaultScannerMailbox()),
                 true);

    tabs.setCurrentTabIndex (0);
    // Calls resized() at once, so it comes after the tabs are filled; of the 735 pixels, the
    // 30-pixel bar leaves at most 705 for a page.
    setSize (defaultWidth, defaultHeight);
}

PreferencesComponent::~PreferencesComponent()
{
    // The tabs delete both pages.
    audioMidiTab = nullptr;
}

MultiMidiSelectorComponent* PreferencesComponent::getMultiMidiSelectorComponent (bool inputs) const noexcept
{
    return audioMidiTab != nullptr ? audioMidiTab->getMultiMidiSelectorComponent (inputs) : nullptr;
}

bool PreferencesComponent::isMultiThreadedRenderingActive() const noexcept
{
    return audioMidiTab != nullptr && audioMidiTab->isMultiThreadedRenderingActive();
}

void PreferencesComponent::setMultiThreadedRenderingActive (bool shouldBeActive)
{
    if (audioMidiTab != nullptr)
        audioMidiTab->setMultiThreadedRenderingActive (shouldBeActive);
}

std::unique_ptr<juce::XmlElement> PreferencesComponent::createXml() const
{
    return audioMidiTab != nullptr ? audioMidiTab->createXml() : nullptr;
}

void PreferencesComponent::resized()
{
    tabs.setBounds (getLocalBounds());
}
