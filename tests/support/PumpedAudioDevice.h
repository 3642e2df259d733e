/*
 * Lets a test play the part of the audio thread. The device type creates the device, open stores
 * the settings and publishes the device through current(), and start registers the callback that
 * pump then calls directly on the caller's thread. Stop and close undo this in reverse. Nothing
 * here locks, so pumping and reconfiguring belong on one thread or need ordering from outside.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace testsupport
{

/**
    An audio device without a thread: the test calls pump (n) and the device hands
    one block of n samples to whatever the device manager registered with it, so
    that a block runs through the framework's own manager (its callback lock, its
    audioDeviceAboutToStart) on the test's thread, one at a time.
*/
class PumpedAudioDevice : public juce::AudioIODevice
{
public:
    static constexpr const char* typeName = "Pumped";
    // Both buffers are allocated at this length up front, which is why pump refuses a longer
    // block.
    static constexpr int maxBlockSize = 8192;

    // With zero outputs the buffer still has one channel, but the callback is told the true count
    // of zero.
    explicit PumpedAudioDevice (int numOutputChannelsToUse)
        : juce::AudioIODevice (typeName, typeName),
          numOutputs (numOutputChannelsToUse),
          inputs (2, maxBlockSize),
          outputs (juce::jmax (1, numOutputChannelsToUse), maxBlockSize)
    {
        // A new AudioBuffer holds uninitialised memory; clearing it makes the input silent until a
        // test writes to it.
        inputs.clear();
    }

    // Also withdraws the pointer in current(), which would otherwise dangle.
    ~PumpedAudioDevice() override     { close(); }

    /** Current: the device the test pumps (the manager owns it). */
    static PumpedAudioDevice*& current()    { static PumpedAudioDevice* device = nullptr; return device; }

    /** One block; false without a started callback. The outputs stay readable. */
    bool pump (int numSamples)
    {
        if (callback == nullptr || numSamples > maxBlockSize)
            return false;

        // The channel counts are the device's fixed ones, not the masks given to open. The block
        // length may differ from the opened buffer size: after opening with 512, pump (64) hands
        // over 64 samples.
        callback->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 2,
                                                    outputs.getArrayOfWritePointers(), numOutputs,
                                                    numSamples, {});
        return true;
    }

    const juce::AudioBuffer<float>& getOutputs() const noexcept    { return outputs; }
    // Writable so that a test can set the input signal. The callback gets read pointers only, so
    // the samples stay for later blocks until the test changes them.
    juce::AudioBuffer<float>& getInputs() noexcept                 { return inputs; }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int i = 0; i < numOutputs; ++i)
            names.add ("Out " + juce::String (i + 1));
        return names;
    }

    juce::StringArray getInputChannelNames() override           { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override      { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override         { return { 256, 512, 1024 }; }
    int getDefaultBufferSize() override                         { return 512; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        activeInputs = ins;
        activeOutputs = outs;
        // A rate or size of zero or less picks the default, so open with 0 and 0 runs at 44100 Hz
        // with 512 samples.
        sampleRate = rate > 0 ? rate : 44100.0;
        bufferSize = size > 0 ? size : 512;
        opened = true;
        current() = this;
        // An empty string reports success to the device manager.
        return {};
    }

    void close() override
    {
        stop();
        opened = false;

        // Another device may have been opened since and taken the place; closing this one must not
        // clear that newer pointer.
        if (current() == this)
            current() = nullptr;
    }

    bool isOpen() override                      { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
        {
            // The callback prepares itself from this device's rate and block size, so open comes
            // before start, and the callback is stored only once it is ready for blocks.
            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
        }
    }

    void stop() override
    {
        // Cleared before the notification, so a repeated stop, as from close and then the
        // destructor, reports the end only once.
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override                   { return callback != nullptr; }
    juce::String getLastError() override        { return {}; }
    int getCurrentBufferSizeSamples() override  { return bufferSize; }
    double getCurrentSampleRate() override      { return sampleRate; }
    int getCurrentBitDepth() override           { return 32; }
    juce::BigInteger getActiveOutputChannels() const override  { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override   { return activeInputs; }
    int getOutputLatencyInSamples() override    { return 0; }
    int getInputLatencyInSamples() override     { return 0; }

private:
    const int numOutputs;
    juce::AudioBuffer<float> inputs, outputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool opened = false;
};

class PumpedAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit PumpedAudioDeviceType (int numOutputChannelsToUse = 2)
        : juce::AudioIODeviceType (PumpedAudioDevice::typeName), numOutputs (numOutputChannelsToUse) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override          { return { PumpedAudioDevice::typeName }; }
    int getDefaultDeviceIndex (bool) const override                 { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override
    {
        return dynamic_cast<PumpedAudioDevice*> (d) != nullptr ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override               { return false; }

    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        // Ownership passes to the caller. The requested names are ignored, since there is just one
        // kind of device.
        return new PumpedAudioDevice (numOutputs);
    }

private:
    const int numOutputs;
};

} // namespace testsupport
