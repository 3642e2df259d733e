#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/**
    The framework's device manager with the host's own device type added after the
    system's (ALSA, JACK): "No Audio Hardware", which openFallbackIfNothingOpen
    opens when no hardware device could be, so the host always plays.
*/
class RackmereAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    RackmereAudioDeviceManager() = default;

    /** Opens "No Audio Hardware" when no device is open; the choice is not stored as
        the user's, so the next start tries the hardware again. */
    void openFallbackIfNothingOpen();

    /** For tests: a device type that every manager made from now on lists first
        (and so opens by default); an empty function removes it. */
    using DeviceTypeFactory = std::function<std::unique_ptr<juce::AudioIODeviceType>()>;
    static void setTestDeviceTypeFactory (DeviceTypeFactory factory);

protected:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};
