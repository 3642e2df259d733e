#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/**
    An audio device that needs no hardware: two silent inputs, two outputs that go
    nowhere, and its own thread that calls the callback at the pace a real device
    would (one block per block duration, on the wall clock). The host opens it when
    no sound card can be opened, so that the graph keeps rendering, the transport
    keeps moving and everything that follows the audio thread keeps working.
*/
class NoAudioHardwareDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "No Audio Hardware";
    static constexpr const char* deviceName = "No Audio Hardware";

    NoAudioHardwareDeviceType();

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override      { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;
};

class NoAudioHardwareDevice : public juce::AudioIODevice,
                              private juce::Thread
{
public:
    NoAudioHardwareDevice();
    ~NoAudioHardwareDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override                 { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                              { return opened; }

    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;

    juce::String getLastError() override                { return {}; }
    int getCurrentBufferSizeSamples() override          { return bufferSize; }
    double getCurrentSampleRate() override              { return sampleRate; }
    int getCurrentBitDepth() override                   { return 32; }
    juce::BigInteger getActiveOutputChannels() const override  { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override   { return activeInputs; }
    int getOutputLatencyInSamples() override            { return 0; }
    int getInputLatencyInSamples() override             { return 0; }

    static constexpr int numChannels = 2;

private:
    void run() override;

    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioBuffer<float> inputs, outputs;
    double sampleRate = 44100.0;
    int bufferSize = 512;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (NoAudioHardwareDevice)
};
