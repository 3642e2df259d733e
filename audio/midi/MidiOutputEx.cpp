#include "audio/midi/MidiOutputEx.h"

MidiOutputEx::MidiOutputEx (Clock clockToUse)
    : juce::Thread ("MidiOutputExThread"), clock (clockToUse), ring ((size_t) ringSize)
{
    // A block's worth of messages is copied here on the audio thread.
    blockBuffer.ensureSize (4096);
}

MidiOutputEx::~MidiOutputEx()
{
    close();
}

bool MidiOutputEx::open (const juce::String& newName)
{
    if (port != nullptr && newName == name)
        return true;

    close();
    port = MidiDeviceBackend::getCurrent().openOutput (newName);
    if (port == nullptr)
        return false;

    name = newName;
    startThread (juce::Thread::Priority::highest);
    return true;
}

void MidiOutputEx::close()
{
    stopThread (-1);
    port.reset();
    name.clear();
}

bool MidiOutputEx::send (const juce::MidiMessage& message, double dueTimeMs) noexcept
{
    return sendBytes (message.getRawData(), message.getRawDataSize(), dueTimeMs);
}

bool MidiOutputEx::sendBytes (const juce::uint8* data, int numBytes, double dueTimeMs) noexcept
{
    if (numBytes < 1 || numBytes > 3 || data[0] == 0xf0 || count.load() >= ringSize)
        return false;

    auto& entry = ring[(size_t) writeIndex];
    entry.dueTime = dueTimeMs;
    entry.numBytes = numBytes;
    std::memcpy (entry.bytes, data, (size_t) numBytes);

    writeIndex = (writeIndex + 1) % ringSize;
    // Only now the sending thread may see the entry.
    count.fetch_add (1);
    return true;
}

bool MidiOutputEx::sendBuffer (const juce::MidiBuffer& buffer, const AudioPlayHeadEx* playHead) noexcept
{
    if (playHead == nullptr || ! (playHead->sampleRate > 0.0))
        return false;

    const int numSamples = playHead->blockSize;
    const double msPerSample = 1000.0 / playHead->sampleRate;
    const double firstSampleTime = playHead->blockStartTime + playHead->outputLatency * msPerSample;

    blockBuffer.clear();
    blockBuffer.addEvents (buffer, 0, numSamples, 0);

    for (const auto metadata : blockBuffer)
        sendBytes (metadata.data, metadata.numBytes, firstSampleTime + metadata.samplePosition * msPerSample);

    return true;
}

void MidiOutputEx::run()
{
    while (! threadShouldExit())
    {
        const double now = clock();

        while (count.load() > 0 && now >= ring[(size_t) readIndex].dueTime)
        {
            const auto& entry = ring[(size_t) readIndex];
            if (port != nullptr)
                port->sendNow (entry.bytes, entry.numBytes);

            readIndex = (readIndex + 1) % ringSize;
            count.fetch_sub (1);
        }

        juce::Thread::sleep (1);
    }
}

JUCE_IMPLEMENT_SINGLETON (MidiOutputExManager)

MidiOutputExManager::MidiOutputExManager()
{
    outputs.reserve (16);
}

MidiOutputExManager::~MidiOutputExManager()
{
    clearSingletonInstance();
}

MidiOutputEx* MidiOutputExManager::open (const juce::String& name)
{
    if (! MidiDeviceBackend::getCurrent().getOutputNames().contains (name))
        return nullptr;

    for (auto& output : outputs)
        if (output->getName() == name)
        {
            ++output->referenceCount;
            return output.get();
        }

    auto output = std::make_unique<RefCountedMidiOutputEx>();
    output->referenceCount = 1;
    if (! output->open (name))
        return nullptr;

    outputs.push_back (std::move (output));
    return outputs.back().get();
}

void MidiOutputExManager::release (MidiOutputEx* output)
{
    if (output == nullptr)
        return;

    for (auto it = outputs.begin(); it != outputs.end(); ++it)
        if (it->get() == output)
        {
            if (--(*it)->referenceCount <= 0)
                outputs.erase (it);
            return;
        }

    jassertfalse;   // not one of ours: already swept, or released once too often
}

void MidiOutputExManager::closeAllDevicesNotPresentOnSystem (const juce::StringArray& presentNames)
{
    for (size_t i = 0; i < outputs.size();)
    {
        if (presentNames.contains (outputs[i]->getName()))
            ++i;
        else
            outputs.erase (outputs.begin() + (std::ptrdiff_t) i);
    }
}

void MidiOutputExManager::closeAllDevicesNotPresentOnSystem()
{
    closeAllDevicesNotPresentOnSystem (getMidiOutputNames());
}

juce::StringArray MidiOutputExManager::getMidiOutputNames() const
{
    return MidiDeviceBackend::getCurrent().getOutputNames();
}

int MidiOutputExManager::getReferenceCount (const MidiOutputEx* output) const noexcept
{
    for (auto& each : outputs)
        if (each.get() == output)
            return each->referenceCount;
    return 0;
}
