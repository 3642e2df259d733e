/*
 * Drives the device that stands in when there is no sound hardware, first directly and then
 * through the device manager. The first test opens it, lets it call a counting callback for half a
 * second and checks the rate, channels and silence of the blocks. The counters are atomic because
 * the test thread sleeps and reads them while blocks arrive. The second test closes whatever the
 * manager has open and asks for the fallback.
 */
#include "audio/devices/NoAudioHardwareDevice.h"
#include "audio/devices/RackmereAudioDeviceManager.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    struct CountingCallback : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* ins, int numIns, float* const* outs, int numOuts,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            // Packs both counts into one number: 2 inputs and 2 outputs give 2 * 10 + 2 = 22.
            channels = numIns * 10 + numOuts;
            for (int c = 0; c < numIns; ++c)
                for (int i = 0; i < numSamples; ++i)
                    if (ins[c][i] != 0.0f)
                        inputsSilent = false;
            for (int c = 0; c < numOuts; ++c)
                juce::FloatVectorOperations::fill (outs[c], 0.5f, numSamples);
            blockSize = numSamples;
            ++blocks;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override   { ++starts; }
        void audioDeviceStopped() override                              { ++stops; }

        std::atomic<int> blocks { 0 }, starts { 0 }, stops { 0 }, channels { 0 }, blockSize { 0 };
        std::atomic<bool> inputsSilent { true };
    };
}

TEST (NoAudioHardware, CallsBackAtTheDevicesOwnPace)
{
    NoAudioHardwareDeviceType type;
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice (NoAudioHardwareDeviceType::deviceName, {}));
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getOutputChannelNames().size(), 2);
    EXPECT_EQ (device->getInputChannelNames().size(), 2);

    // The channel arguments are bit masks: 3 is binary 11, so channels 0 and 1 are on. The
    // returned string is an error text, empty on success.
    ASSERT_TRUE (device->open (3, 3, 44100.0, 512).isEmpty());
    CountingCallback callback;
    device->start (&callback);
    EXPECT_EQ (callback.starts.load(), 1);

    // 44100 / 512 blocks a second: about 43 in half a second, not as many as the CPU allows.
    juce::Thread::sleep (500);
    // Read before stop(), so the count covers just the half second of sleep.
    const auto blocks = callback.blocks.load();
    device->stop();

    EXPECT_GE (blocks, 35);
    EXPECT_LE (blocks, 50);
    EXPECT_EQ (callback.stops.load(), 1);
    EXPECT_EQ (callback.channels.load(), 22);
    EXPECT_EQ (callback.blockSize.load(), 512);
    EXPECT_TRUE (callback.inputsSilent.load());

    // A device still running would add about four blocks in these 50 ms.
    const auto afterStop = callback.blocks.load();
    juce::Thread::sleep (50);
    EXPECT_EQ (callback.blocks.load(), afterStop);
}

TEST (NoAudioHardware, IsListedLastAndOpensWhenNothingElseIsOpen)
{
    juce::ScopedJuceInitialiser_GUI gui;
    RackmereAudioDeviceManager manager;
    manager.initialise (2, 2, nullptr, true);

    const auto& types = manager.getAvailableDeviceTypes();
    ASSERT_FALSE (types.isEmpty());
    EXPECT_EQ (types.getLast()->getTypeName(), juce::String (NoAudioHardwareDeviceType::typeName));

    // initialise() may have opened real hardware on this machine; closing it gives the fallback
    // the same starting point everywhere.
    manager.closeAudioDevice();
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);
    manager.openFallbackIfNothingOpen();

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), juce::String (NoAudioHardwareDeviceType::typeName));

    // The fallback is not the user's choice: nothing to save for it.
    EXPECT_EQ (manager.createStateXml(), nullptr);
}
