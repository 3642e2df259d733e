/*
 * Paces an audio callback from a software thread. The device type hands out the device, open sizes
 * the buffers, start prepares the callback and launches the thread, and run passes it block after
 * block until stop. The callback pointer is shared between the controlling thread and run, guarded
 * by callbackLock. The buffers and the rate rest on call order instead: open closes the device
 * first, which ends the thread before they change.
 */
#include "audio/devices/NoAudioHardwareDevice.h"

NoAudioHardwareDeviceType::NoAudioHardwareDeviceType()
    : juce::AudioIODeviceType (typeName)
{
}

juce::StringArray NoAudioHardwareDeviceType::getDeviceNames (bool) const
{
    return { deviceName };
}

int NoAudioHardwareDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int NoAudioHardwareDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    // A null or foreign device fails the cast and gives -1.
    return dynamic_cast<NoAudioHardwareDevice*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* NoAudioHardwareDeviceType::createDevice (const juce::String& outputDeviceName,
                                                              const juce::String& inputDeviceName)
{
    // An empty name counts as a match, so a request naming one side or neither still gets the
    // device; a foreign name on either side gives null.
    const auto isOurs = [] (const juce::String& name) { return name.isEmpty() || name == deviceName; };

    if (isOurs (outputDeviceName) && isOurs (inputDeviceName))
        return new NoAudioHardwareDevice();

    return nullptr;
}

//==============================================================================
NoAudioHardwareDevice::NoAudioHardwareDevice()
    : juce::AudioIODevice (NoAudioHardwareDeviceType::deviceName, NoAudioHardwareDeviceType::typeName),
      juce::Thread ("No Audio Hardware")
{
}

NoAudioHardwareDevice::~NoAudioHardwareDevice()
{
    // The thread has to end before the members it reads are destroyed.
    close();
}

juce::StringArray NoAudioHardwareDevice::getOutputChannelNames()     { return { "Output 1", "Output 2" }; }
juce::StringArray NoAudioHardwareDevice::getInputChannelNames()      { return { "Input 1", "Input 2" }; }

juce::Array<double> NoAudioHardwareDevice::getAvailableSampleRates()
{
    return { 44100.0, 48000.0, 88200.0, 96000.0 };
}

juce::Array<int> NoAudioHardwareDevice::getAvailableBufferSizes()
{
    return { 64, 128, 256, 512, 1024, 2048 };
}

juce::String NoAudioHardwareDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                          double newSampleRate, int bufferSizeSamples)
{
    close();

    activeInputs = inputChannels;
    // Clears the bits from channel 2 upward: with bits 0 to 3 set the highest is 3, so 2 bits are
    // cleared; a mask within two channels gives a count of 0.
    activeInputs.setRange (numChannels, juce::jmax (0, activeInputs.getHighestBit() + 1 - numChannels), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (numChannels, juce::jmax (0, activeOutputs.getHighestBit() + 1 - numChannels), false);

    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    bufferSize = bufferSizeSamples > 0 ? juce::jmin (bufferSizeSamples, 8192) : getDefaultBufferSize();

    // run hands the inputs out through read pointers, so one clear here is enough; the outputs are
    // cleared again for every block.
    inputs.setSize (numChannels, bufferSize);
    inputs.clear();
    outputs.setSize (numChannels, bufferSize);
    opened = true;
    return {};
}

void NoAudioHardwareDevice::close()
{
    stop();
    opened = false;
}

void NoAudioHardwareDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr)
        return;

    stop();
    // The callback is prepared before run can see it, so no block reaches it unprepared.
    newCallback->audioDeviceAboutToStart (this);

    {
        const juce::ScopedLock sl (callbackLock);
        callback = newCallback;
    }

    startThread (juce::Thread::Priority::highest);
}

void NoAudioHardwareDevice::stop()
{
    // Done without holding callbackLock: run needs that lock to finish its block, and holding it
    // here would stall both until the timeout.
    stopThread (2000);

    juce::AudioIODeviceCallback* old = nullptr;

    {
        const juce::ScopedLock sl (callbackLock);
        // Taking the pointer out under the lock means a second stop finds null and does not notify
        // the callback twice.
        std::swap (old, callback);
    }

    if (old != nullptr)
        old->audioDeviceStopped();
}

bool NoAudioHardwareDevice::isPlaying()
{
    const juce::ScopedLock sl (callbackLock);
    return callback != nullptr;
}

void NoAudioHardwareDevice::run()
{
    // Blocks are due on a fixed grid from the start, so the pace does not drift
    // with the time each callback takes; after a stall longer than a block the grid
    // restarts instead of rushing through the missed blocks.
    const auto blockMs = 1000.0 * bufferSize / sampleRate;
    auto nextBlockDue = juce::Time::getMillisecondCounterHiRes();
    const juce::AudioIODeviceCallbackContext context {};

    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (callbackLock);

            if (callback != nullptr)
            {
                outputs.clear();
                callback->audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), numChannels,
                                                            outputs.getArrayOfWritePointers(), numChannels,
                                                            bufferSize, context);
            }
        }

        nextBlockDue += blockMs;
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // With 512 samples at 44100 Hz a block lasts 11.6 ms. A block due at 11.6 is still caught
        // up at 20 ms, but at 30 ms the grid restarts from 30.
        if (nextBlockDue < now - blockMs)
            nextBlockDue = now;

        const auto waitMs = nextBlockDue - now;

        // Cutting 11.6 down to 11 ms adds no drift, because the next due time comes from the grid
        // and not from the wake-up.
        if (waitMs > 0.0)
            wait (juce::jmax (1, (int) waitMs));
    }
}
