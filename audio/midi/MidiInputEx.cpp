/*
 * Queues MIDI from open devices and hands it out in blocks. The manager keeps one input per device
 * name and counts its users; opening adds a user, and releasing the last one deletes the input,
 * which closes its port. Device callbacks fill an input's queue, and grabMidiInputs() empties the
 * queues into the block buffers. prepareToPlay() must come first, since with a block size of 0
 * nothing is moved.
 */
#include "audio/midi/MidiInputEx.h"

MidiInputEx::~MidiInputEx()
{
    // Stops the callbacks while the queue they write to still exists.
    close();
}

bool MidiInputEx::open (const juce::String& newName)
{
    close();
    // Kept even if opening fails, so a name doesn't prove that a port is open; isOpen() does.
    name = newName;
    port = MidiDeviceBackend::getCurrent().openInput (newName, *this);
    return port != nullptr;
}

void MidiInputEx::close()
{
    // Deleting the port waits for the device's thread to leave its callback.
    port.reset();
}

void MidiInputEx::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (message.isActiveSense())
        return;
    addMessageToQueue (message);
}

void MidiInputEx::prepareToPlay (double sampleRate, int newBlockSize)
{
    blockSize = newBlockSize;
    reset (sampleRate);
}

bool MidiInputEx::grabMessages (int numSamples)
{
    messages.clear();
    // If 512 was prepared and 1024 is asked for, the whole queue is still taken, with positions
    // limited to 0 .. 511.
    const int samples = juce::jmin (numSamples, blockSize);
    if (samples > 0)
        removeNextBlockOfMessages (messages, samples);
    return ! messages.isEmpty();
}

JUCE_IMPLEMENT_SINGLETON (MidiInputExManager)

MidiInputExManager::MidiInputExManager()
{
    // Room for every input a selector can open, so that opening does not reallocate
    // under the audio thread's feet (the list only changes under the callback lock anyway).
    inputs.reserve (16);
}

MidiInputExManager::~MidiInputExManager()
{
    // Clears the singleton pointer so that it does not keep pointing at the deleted manager.
    clearSingletonInstance();
}

MidiInputEx* MidiInputExManager::open (const juce::String& name)
{
    // Checked before the open inputs, so one whose device has gone gains no new reference.
    if (! MidiDeviceBackend::getCurrent().getInputNames().contains (name))
        return nullptr;

    for (auto& input : inputs)
        if (input->getName() == name)
        {
            ++input->referenceCount;
            return input.get();
        }

    auto input = std::make_unique<RefCountedMidiInputEx>();
    // Prepared before opening, because the device may call back at once and the queue needs its
    // sample rate by then.
    input->prepareToPlay (sampleRate, blockSize);
    input->referenceCount = 1;
    if (! input->open (name))
        return nullptr;

    // Added only after a successful open. The vector holds pointers, so inputs handed out earlier
    // stay where they are if it grows.
    inputs.push_back (std::move (input));
    return inputs.back().get();
}

void MidiInputExManager::release (MidiInputEx* input)
{
    if (input == nullptr)
        return;

    for (auto it = inputs.begin(); it != inputs.end(); ++it)
        if (it->get() == input)
        {
            if (--(*it)->referenceCount <= 0)
                inputs.erase (it);
            return;
        }

    jassertfalse;   // not one of ours: already swept, or released once too often
}

bool MidiInputExManager::grabMidiInputs (int numSamples)
{
    bool any = false;
    // The grab stands left of the ||, so that an input with messages does not keep later ones from
    // being emptied.
    for (auto& input : inputs)
        any = input->grabMessages (numSamples) || any;
    return any;
}

void MidiInputExManager::prepareToPlay (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    for (auto& input : inputs)
        input->prepareToPlay (sampleRate, blockSize);
}

void MidiInputExManager::closeAllDevicesNotPresentOnSystem (const juce::StringArray& presentNames)
{
    // Reference counts are ignored here, so holders must drop their pointers to removed inputs.
    // After an erase the next input sits at i, hence no increment.
    for (size_t i = 0; i < inputs.size();)
    {
        if (presentNames.contains (inputs[i]->getName()))
            ++i;
        else
            inputs.erase (inputs.begin() + (std::ptrdiff_t) i);
    }
}

void MidiInputExManager::closeAllDevicesNotPresentOnSystem()
{
    closeAllDevicesNotPresentOnSystem (getMidiInputNames());
}

juce::StringArray MidiInputExManager::getMidiInputNames() const
{
    return MidiDeviceBackend::getCurrent().getInputNames();
}

int MidiInputExManager::getReferenceCount (const MidiInputEx* input) const noexcept
{
    // The pointer is compared but not followed, so null or an unknown input gives 0.
    for (auto& each : inputs)
        if (each.get() == input)
            return each->referenceCount;
    return 0;
}
