/*
 * Builds the list of device types and selects the hardware-free one when nothing else opened.
 * createAudioDeviceTypes sets the order of the list, and openFallbackIfNothingOpen later finds its
 * entry by type name.
 */
#include "audio/devices/RackmereAudioDeviceManager.h"

#include "audio/devices/NoAudioHardwareDevice.h"

namespace
{
    RackmereAudioDeviceManager::DeviceTypeFactory& testDeviceTypeFactory()
    {
        static RackmereAudioDeviceManager::DeviceTypeFactory factory;
        return factory;
    }
}

void RackmereAudioDeviceManager::setTestDeviceTypeFactory (DeviceTypeFactory factory)
{
    testDeviceTypeFactory() = std::move (factory);
}

void RackmereAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    if (auto& factory = testDeviceTypeFactory())
        if (auto type = factory())
            types.add (type.release());

    // The system's types go in before the silent one, so hardware comes first when the manager
    // picks a default.
    juce::AudioDeviceManager::createAudioDeviceTypes (types);
    types.add (new NoAudioHardwareDeviceType());
}

void RackmereAudioDeviceManager::openFallbackIfNothingOpen()
{
    if (getCurrentAudioDevice() != nullptr)
        return;

    if (getCurrentAudioDeviceType() != NoAudioHardwareDeviceType::typeName)
        setCurrentAudioDeviceType (NoAudioHardwareDeviceType::typeName, false);

    if (getCurrentAudioDevice() == nullptr)
    {
        // Already the current type (no other type listed a device), yet not opened.
        AudioDeviceSetup setup;
        // Both sides need the name, since an empty name in the setup means no device; rate and
        // block size stay at their defaults for the manager to choose.
        setup.outputDeviceName = NoAudioHardwareDeviceType::deviceName;
        setup.inputDeviceName = NoAudioHardwareDeviceType::deviceName;
        setAudioDeviceSetup (setup, false);
    }
}
