/*
 * Keeps the connection arrays of a pin and the block content behind them: sample lines, an event
 * list or a single value. Pins start unattached; once a module adopts one, prepareToPlay sizes its
 * buffers and then prepares its connections. For audio, replacement buffers are allocated first,
 * exchanged under the parent graph's lock and freed after it is released, so rendering waits only
 * for pointer swaps. During a block an audio pin's lines may be its own, borrowed from a source or
 * stale, and clear, copyViewedLines and handSpentLinesTo move between these states.
 * computeQuietness then records whether the block carried anything.
 */
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/misc/fast_functions.h"

#include <cstring>
#include <new>

namespace VOXE
{

//==============================================================================
Pin::Pin (Direction d, MediaType type, const juce::String& pinName)
    : direction (d), mediaType (type)
{
    name = pinName;
}

Pin::~Pin()
{
    // A module removes its connections before it lets go of its pins.
    jassert (numIncoming == 0 && numOutgoing == 0);
    // Frees the arrays alone; the Connection objects they pointed to must be gone by now, as the
    // assertion above checks.
    freeResizedCopy (incoming);
    freeResizedCopy (outgoing);
}

void Pin::setName (const juce::String& newName)
{
    GraphObject::setName (newName);

    // The new name is already stored when the module hears of it, and a pin no module has adopted
    // yet has nobody to tell.
    if (parentModule != nullptr)
        parentModule->pinChanged (this);
}

void Pin::prepareToPlay (double sampleRate, int blockSize)
{
    for (unsigned i = 0; i < numIncoming; ++i)
        incoming[i]->prepareToPlay (sampleRate, blockSize);

    for (unsigned i = 0; i < numOutgoing; ++i)
        outgoing[i]->prepareToPlay (sampleRate, blockSize);
}

Pin* Pin::createPin (MediaType type, Direction d, const juce::String& pinName, int numAudioLines)
{
    switch (type)
    {
        case Automation: return new AutomationPin (d, pinName, 0u);
        case Events:     return new EventPin (d, pinName, -1);
        case Audio:      return new AudioPin (d, pinName, numAudioLines, -1);
        default:         return nullptr;
    }
}

unsigned Pin::getNumConnections (int d) const noexcept
{
    switch (d)
    {
        case In:             return numIncoming;
        case Out:            return numOutgoing;
        case BothDirections: return numIncoming + numOutgoing;
        // Debug builds stop here; in release builds an unknown direction counts as no connections.
        default:             jassertfalse; return 0;
    }
}

Connection** Pin::getConnections (Direction d) const noexcept
{
    jassert (d == In || d == Out);
    return d == In ? incoming : outgoing;
}

Connection* Pin::getConnectionTo (const Pin& other) const noexcept
{
    // Pins are compared by address, and an outgoing match wins over an incoming one.
    for (unsigned i = 0; i < numOutgoing; ++i)
        if (outgoing[i]->destinationPin == &other)
            return outgoing[i];

    for (unsigned i = 0; i < numIncoming; ++i)
        if (incoming[i]->sourcePin == &other)
            return incoming[i];

    return nullptr;
}

// These return references, so code that changes connections can replace the array and its count
// the same way for either direction.
unsigned& Pin::connectionCount (Direction d) noexcept          { return d == In ? numIncoming : numOutgoing; }
Connection**& Pin::connectionArray (Direction d) noexcept      { return d == In ? incoming : outgoing; }

void Pin::lockParentGraphOfParentModule() const
{
    // Unlocking repeats this test, so the pin must keep the same parent module between the two
    // calls, or the lock and unlock would not match.
    if (parentModule != nullptr)
        parentModule->lockParentGraph();
}

void Pin::unlockParentGraphOfParentModule() const
{
    if (parentModule != nullptr)
        parentModule->unlockParentGraph();
}

//==============================================================================
namespace
{
    float* newSilentLine (int numSamples)
    {
        // At least one sample is allocated, so a size of 0 or less still gives a valid line; null
        // means only that memory ran out.
        auto* line = new (std::nothrow) float[(size_t) juce::jmax (1, numSamples)];

        if (line != nullptr)
            std::fill (line, line + juce::jmax (1, numSamples), 0.0f);

        return line;
    }

    float** newLineArray (unsigned count)
    {
        // Null is the proper result for no lines, so callers must look at the count before they
        // take null for a failure.
        if (count == 0)
            return nullptr;

        auto** lines = new (std::nothrow) float*[count];

        // Null entries let freeLines run over an array that was only partly filled, and mark lines
        // that have no buffer yet.
        if (lines != nullptr)
            std::fill (lines, lines + count, nullptr);

        return lines;
    }
}

AudioPin::AudioPin (Direction d, const juce::String& pinName, int lines, int hardwareIO)
    : Pin (d, Audio, pinName),
      numAudioLines ((unsigned) juce::jmax (0, lines)),
      correspondingHardwareIO (hardwareIO)
{
    audioLines = newLineArray (numAudioLines);
    audioLines2 = newLineArray (numAudioLines);

    // When either array is missing the pin falls back to no lines at all, so loops over
    // numAudioLines never index a null array.
    if (numAudioLines > 0 && (audioLines == nullptr || audioLines2 == nullptr))
    {
        delete[] audioLines;
        delete[] audioLines2;
        audioLines = audioLines2 = nullptr;
        numAudioLines = 0;
    }
}

AudioPin::~AudioPin()
{
    freeLines (audioLines, 0, numAudioLines);
    freeLines (audioLines2, 0, numAudioLines);
    delete[] audioLines;
    delete[] audioLines2;
}

// Frees the lines from "from" up to but not including "to"; the pointer array itself stays with
// the caller.
void AudioPin::freeLines (float** lines, unsigned from, unsigned to) noexcept
{
    if (lines == nullptr)
        return;

    for (unsigned i = from; i < to; ++i)
    {
        delete[] lines[i];
        lines[i] = nullptr;
    }
}

void AudioPin::copyViewedLines (int numSamples) noexcept
{
    if (viewedLines == nullptr)
        return;

    // Never copies past the pin's own buffers: with 512 samples asked and 256 prepared, 256 are
    // copied.
    const int n = juce::jmin (numSamples, preparedBlockSize);

    for (unsigned i = 0; i < numAudioLines; ++i)
        if (audioLines[i] != nullptr && n > 0)
            std::memcpy (audioLines[i], viewedLines[i], (size_t) n * sizeof (float));

    // Dropped only after the copy, which reads through it. The content state is left alone, since
    // the pin's own lines now hold the same signal.
    viewedLines = nullptr;
}

// Exchanges buffer pointers without copying samples. This pin stays stale, so whatever the
// output's old buffers contain still counts as silence. The block sizes must match because each
// buffer's length is known only through its pin's preparedBlockSize.
void AudioPin::handSpentLinesTo (AudioPin& output) noexcept
{
    if (content != Content::stale || viewedLines != nullptr || output.viewedLines != nullptr
         || numAudioLines != output.numAudioLines || preparedBlockSize != output.preparedBlockSize)
        return;

    for (unsigned i = 0; i < numAudioLines; ++i)
        std::swap (audioLines[i], output.audioLines[i]);
}

void AudioPin::clear (int numSamples)
{
    const int n = juce::jmin (numSamples, preparedBlockSize);
    // The view is dropped rather than zeroed: the viewed lines belong to the source pin, which
    // other connections may still read.
    viewedLines = nullptr;

    for (unsigned i = 0; i < numAudioLines; ++i)
        if (audioLines[i] != nullptr && n > 0)
            std::memset (audioLines[i], 0, (size_t) n * sizeof (float));

    content = Content::silent;
}

void AudioPin::prepareToPlay (double rate, int blockSize)
{
    // An unchanged block size keeps the buffers and their samples; a size of 0 or less is ignored
    // here, though the connections are still prepared with it.
    if (blockSize != preparedBlockSize && blockSize > 0)
    {
        // New buffers are made aside and exchanged where the renderer cannot see half of it.
        auto** newLines = newLineArray (numAudioLines);
        auto** newLines2 = newLineArray (numAudioLines);
        // A pin without lines gets two null arrays, which counts as complete, so its block size is
        // still updated.
        bool complete = numAudioLines == 0 || (newLines != nullptr && newLines2 != nullptr);

        for (unsigned i = 0; complete && i < numAudioLines; ++i)
        {
            newLines[i] = newSilentLine (blockSize);
            newLines2[i] = newSilentLine (blockSize);
            complete = newLines[i] != nullptr && newLines2[i] != nullptr;
        }

        if (complete)
        {
            lockParentGraphOfParentModule();
            std::swap (audioLines, newLines);
            std::swap (audioLines2, newLines2);
            preparedBlockSize = blockSize;
            content = Content::silent;
            unlockParentGraphOfParentModule();
        }

        // After a successful exchange these hold the old buffers; after a failed allocation they
        // hold the partly made new ones, and the pin keeps its old buffers and block size. The
        // same clean-up serves both.
        freeLines (newLines, 0, numAudioLines);
        freeLines (newLines2, 0, numAudioLines);
        delete[] newLines;
        delete[] newLines2;
    }

    Pin::prepareToPlay (rate, blockSize);
}

void AudioPin::computeQuietness (int numSamples)
{
    // The range is limited to what is prepared, and the loop stops at the first line over the
    // threshold. A pin with no lines or no buffers yet comes out quiet.
    const auto n = (unsigned) juce::jlimit (0, preparedBlockSize, numSamples);
    bool isQuietNow = true;

    for (unsigned i = 0; i < numAudioLines && isQuietNow; ++i)
        if (audioLines[i] != nullptr && x86_sse_check_if_over_threshold (audioLines[i], n, quietThreshold))
            isQuietNow = false;

    setQuiet (isQuietNow);
}

bool AudioPin::setNumAudioLines (unsigned count)
{
    if (count == numAudioLines)
        return true;

    auto** newLines = newLineArray (count);
    auto** newLines2 = newLineArray (count);

    if (count > 0 && (newLines == nullptr || newLines2 == nullptr))
    {
        delete[] newLines;
        delete[] newLines2;
        return false;
    }

    // Lines below this index survive. Going from 2 to 4 lines keeps 0 and 1 and makes 2 and 3;
    // going from 4 to 2 makes none and later frees the old 2 and 3.
    const unsigned kept = juce::jmin (count, numAudioLines);

    for (unsigned i = kept; i < count; ++i)
    {
        // Before the first prepareToPlay the new entries stay null, and that call makes the
        // buffers.
        if (preparedBlockSize > 0)
        {
            newLines[i] = newSilentLine (preparedBlockSize);
            newLines2[i] = newSilentLine (preparedBlockSize);

            if (newLines[i] == nullptr || newLines2[i] == nullptr)
            {
                // Goes up to and including line i, as one of its two buffers may have been
                // allocated. The entries below kept are still null, and the pin itself has not
                // been touched.
                freeLines (newLines, kept, i + 1);
                freeLines (newLines2, kept, i + 1);
                delete[] newLines;
                delete[] newLines2;
                return false;
            }
        }
    }

    // Remembered because numAudioLines is overwritten before the old lines are freed.
    const unsigned oldCount = numAudioLines;

    lockParentGraphOfParentModule();

    // The renderer exchanges line buffers between pins: the ones that stay are taken
    // over only here, where it cannot be in the middle of that.
    for (unsigned i = 0; i < kept; ++i)
    {
        newLines[i] = audioLines[i];
        newLines2[i] = audioLines2[i];
    }

    std::swap (audioLines, newLines);
    std::swap (audioLines2, newLines2);
    numAudioLines = count;
    unlockParentGraphOfParentModule();

    // newLines now holds the old arrays: free the lines that did not stay, then the arrays.
    freeLines (newLines, kept, oldCount);
    // Starts at kept because the lower entries are the same buffers the pin now uses; freeing them
    // would leave the pin with dangling lines.
    freeLines (newLines2, kept, oldCount);
    delete[] newLines;
    delete[] newLines2;
    return true;
}

void AudioPin::setCorrespondingHardwareIO (int channel)
{
    lockParentGraphOfParentModule();
    correspondingHardwareIO = channel;
    unlockParentGraphOfParentModule();
}

float AudioPin::getPeak (int numSamples) const noexcept
{
    const auto n = (unsigned) juce::jlimit (0, preparedBlockSize, numSamples);
    float peak = 0.0f;

    for (unsigned i = 0; i < numAudioLines; ++i)
        if (audioLines[i] != nullptr)
            peak = juce::jmax (peak, x86_sse_find_peak (audioLines[i], n));

    return peak;
}

void AudioPin::addUpAudioLines2ToAudioLines (int numSamples, bool clearLines2) noexcept
{
    const auto n = (unsigned) juce::jlimit (0, preparedBlockSize, numSamples);

    for (unsigned i = 0; i < numAudioLines; ++i)
    {
        if (audioLines[i] == nullptr || audioLines2[i] == nullptr)
            continue;

        x86_sse_addup (audioLines2[i], audioLines[i], n);

        // If the injected lines are not cleared, their samples remain and another call would add
        // them a second time.
        if (clearLines2)
            std::memset (audioLines2[i], 0, n * sizeof (float));
    }
}

//==============================================================================
EventPin::EventPin (Direction d, const juce::String& pinName, int hardwareIO)
    : Pin (d, Events, pinName),
      eventList (new EventList()),
      correspondingHardwareIO (hardwareIO)
{
}

EventPin::~EventPin()
{
    delete eventList;
}

void EventPin::clear (int)
{
    // The sample count is ignored: the whole list is emptied, wherever in the block its events
    // lie.
    eventList->clear();
}

void EventPin::prepareToPlay (double rate, int blockSize)
{
    // The list is rendered under the lock of the graph that renders the pin's module
    // (the module itself for a top-level graph's own pins).
    juce::CriticalSection* renderLock = nullptr;

    if (auto* module = getParentModule())
    {
        if (auto* graph = module->getParentGraph())
            renderLock = &graph->getLockObject();
        else if (module->isGraph())
            renderLock = &module->getLockObject();
    }

    // The lock remains null when the pin has no module, or a module that is neither a graph nor
    // inside one.
    eventList->reserveForBlocks (EventList::preparedCapacity, renderLock);
    Pin::prepareToPlay (rate, blockSize);
}

void EventPin::computeQuietness (int)
{
    setQuiet (eventList->getNumEvents() == 0);
}

void EventPin::setCorrespondingHardwareIO (int row)
{
    // Setting the same row again must not cut sounding notes, so it returns before the note-offs.
    if (row == correspondingHardwareIO)
        return;

    lockParentGraphOfParentModule();
    panic (false);
    correspondingHardwareIO = row;
    unlockParentGraphOfParentModule();
}

void EventPin::panic (bool lockModule)
{
    // Decided once, so the unlock below always matches the lock. setCorrespondingHardwareIO passes
    // false, as it already holds the parent graph's lock.
    const bool locking = lockModule && getParentModule() != nullptr;

    if (locking)
        getParentModule()->lock();

    auto** connections = getConnections (Out);

    for (unsigned i = 0; i < getNumConnections (Out); ++i)
        static_cast<EventConnection*> (connections[i])->panic();

    if (locking)
        getParentModule()->unlock();
}

//==============================================================================
AutomationPin::AutomationPin (Direction d, const juce::String& pinName,
                              uint8_t hardwareIO, uint8_t midiChannel, uint8_t controllerType, uint8_t controllerNumber)
    : Pin (d, Automation, pinName),
      graphPinExternalInputSource (MidiControllerFilter),
      MIDIFilter_hardwareIO (hardwareIO),
      MIDIFilter_midiChannel (midiChannel),
      MIDIFilter_controllerType (controllerType),
      MIDIFilter_controllerNumber (controllerNumber),
      parameterIndex (0)
{
}

// Binds the pin to a parameter; the MIDI filter fields are zeroed so that they hold defined
// values. createPin arrives here with index 0.
AutomationPin::AutomationPin (Direction d, const juce::String& pinName, unsigned index)
    : Pin (d, Automation, pinName),
      graphPinExternalInputSource (PluginParameter),
      MIDIFilter_hardwareIO (0),
      MIDIFilter_midiChannel (0),
      MIDIFilter_controllerType (0),
      MIDIFilter_controllerNumber (0),
      parameterIndex (index)
{
}

void AutomationPin::clear (int)
{
    value = 0.0f;
    // A value of 0 can also be a real one, so this flag is what tells an empty block from a block
    // that carried 0.
    noNewValue = true;
}

void AutomationPin::computeQuietness (int)
{
    // Quiet means that no value arrived, not that the value is low: a new value of 0 still makes
    // the pin not quiet.
    setQuiet (noNewValue);
}

} // namespace VOXE
