/*
 * Carries one block at a time from a source pin to a destination pin, for audio, events and
 * automation. process() works out its conditions itself and takes the destination's input lock,
 * while processPlanned() gets them from the render step and context and goes without that lock
 * when the context is exclusive; both end in the transfer() of the media type. The previous gain,
 * the delays, the note memory and a decaying level carry over from block to block, so blocks must
 * come in order. prepareToPlay() has to come before rendering, as the transfers assert a block
 * size.
 */
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/misc/fast_functions.h"

#include <cstring>
#include <new>

namespace VOXE
{

Connection::Connection (Pin& source, Pin& destination, unsigned initialDelay)
    : mediaType (source.getMediaType())
{
    // The transfers cast both pins to the class of the source's media type without checking, so
    // the two types must agree. The assertion tests this in debug builds only.
    jassert (source.getMediaType() == destination.getMediaType());

    // The pins are set before setDelay(), which finds the graph and its lock through the source
    // pin.
    sourcePin = &source;
    destinationPin = &destination;
    multiplier = 1.0f;
    setDelay (initialDelay);
}

Connection::~Connection() = default;

// Null means either a media type that has no connection class or a failed allocation, so callers
// have to test for it.
Connection* Connection::create (Pin& source, Pin& destination, unsigned initialDelay)
{
    switch (source.getMediaType())
    {
        case Audio:      return new (std::nothrow) AudioConnection (source, destination, initialDelay);
        case Events:     return new (std::nothrow) EventConnection (source, destination, initialDelay);
        case Automation: return new (std::nothrow) AutomationConnection (source, destination, initialDelay);
        default:         return nullptr;
    }
}

MediaType Connection::getMediaType() const noexcept
{
    // Asks the pin rather than the stored mediaType, so a connection without a source pin reports
    // NoMediaType.
    return sourcePin != nullptr ? sourcePin->getMediaType() : NoMediaType;
}

// The editor writes the gain on the message thread while the audio thread reads it.
float Connection::getMultiplier() const noexcept
{
    float gain;
    __atomic_load (&multiplier, &gain, __ATOMIC_RELAXED);
    return gain;
}

void Connection::setMultiplier (float gain) noexcept
{
    __atomic_store (&multiplier, &gain, __ATOMIC_RELAXED);
}

float Connection::getEnv() const noexcept
{
    // A raw level of 0.05 gives 0.5, and anything from 0.1 up gives 1, so quiet signals still show
    // clearly.
    return juce::jmin (1.0f, getRawEnv() * 10.0f);
}

void Connection::prepareToPlay (double sampleRate, int newBlockSize)
{
    // A rate of zero or less gives 0 instead of a division by zero.
    invSampleRate = sampleRate > 0.0 ? (float) (1.0 / sampleRate) : 0.0f;
    blockSize = newBlockSize;

    if (mediaType == Events)
    {
        // Room for bursts, made here so that the audio thread does not allocate for them.
        juce::CriticalSection* renderLock = nullptr;

        if (auto* graph = getGraphOfConnection())
            renderLock = &graph->getLockObject();

        eventDelay.reserveForBlocks (EventList::preparedCapacity, renderLock);
        delayedEvents.reserveForBlocks (EventList::preparedCapacity, renderLock);
        noteMemory.reserveForBlocks ((int) EventList::preparedCapacity, renderLock);
    }
}

Graph* Connection::getGraphOfConnection() const noexcept
{
    Module* source = getSourceModule();

    if (source == nullptr)
        return nullptr;

    // A graph's input pin, seen as a source, feeds the modules inside it, so that connection lies
    // in the graph itself. From its output pin the connection leads outside and lies in the
    // parent.
    if (source->isGraph() && sourcePin->getDirection() == In)
        return static_cast<Graph*> (source);

    return source->getParentGraph();
}

void Connection::setDelay (unsigned samples)
{
    if (samples == delay)
        return;

    // Everything the renderer reads changes under the lock held while this connection
    // renders: that of the graph in which it lies.
    juce::CriticalSection* renderLock = nullptr;

    if (auto* graph = getGraphOfConnection())
        renderLock = &graph->getLockObject();

    audioDelay.setDelay ((int) samples, renderLock);

    if (renderLock != nullptr)
        renderLock->enter();

    // Both change within one hold of the lock, so no block rendered under it meets the new number
    // with the old event delay.
    delay = samples;
    eventDelay.setDelay ((int) samples);

    if (renderLock != nullptr)
        renderLock->exit();
}

void Connection::awakeInputAndOutputModules (int numSamples)
{
    // Only the destination is woken, and nothing happens when it has no module.
    if (auto* destination = getDestinationModule())
        destination->awake (numSamples, true);
}

Module* Connection::getDestinationModule() const noexcept
{
    return destinationPin != nullptr ? destinationPin->getParentModule() : nullptr;
}

Module* Connection::getSourceModule() const noexcept
{
    return sourcePin != nullptr ? sourcePin->getParentModule() : nullptr;
}

//==============================================================================
void AudioConnection::process (int numSamples)
{
    jassert (numSamples > 0 && blockSize > 0);

    auto& source = *static_cast<AudioPin*> (sourcePin);
    auto& destination = *static_cast<AudioPin*> (destinationPin);

    // A block longer than either pin was prepared for would run past the end of its lines, so it
    // is dropped whole.
    if (numSamples <= 0 || numSamples > source.getPreparedBlockSize() || numSamples > destination.getPreparedBlockSize())
        return;

    const juce::SpinLock::ScopedLockType guard (destination.getParentModule()->getInputLock());

    const Graph* graph = getGraphOfConnection();
    const Graph* top = destination.getParentModule()->getTopLevelGraph();

    // Lines may change hands only when this is the sole connection at both ends: another reader of
    // the source would find the wrong samples, and another writer's contribution would be lost.
    // Copying first and viewing are left to the planned path.
    transfer (numSamples,
              source.getNumConnections (Out) == 1 && destination.getNumConnections (In) == 1,
              top != nullptr && top->isPinPointersSwapEnabled(),
              graph != nullptr && graph->shouldConnectionsEnvFollow(),
              false);
}

namespace
{
    /** Holds a destination's input lock unless one thread renders the whole graph. */
    class InputGuard
    {
    public:
        InputGuard (Module& destination, bool exclusive) noexcept
            : lock (exclusive ? nullptr : &destination.getInputLock())
        {
            // In an exclusive context the pointer is null and both ends of the guard do nothing.
            if (lock != nullptr)
                lock->enter();
        }

        ~InputGuard()
        {
            if (lock != nullptr)
                lock->exit();
        }

    private:
        juce::SpinLock* lock;
        JUCE_DECLARE_NON_COPYABLE (InputGuard)
    };
}

void Connection::processPlanned (const RenderStep& step, const RenderContext& context, int numSamples)
{
    // The step's kind must fit the connection's real class, since the casts below are not checked.
    Connection& c = *step.connection;

    switch (step.kind)
    {
        case RenderStep::audio:
        case RenderStep::audioExchangeable:
        case RenderStep::audioViewable:
        {
            auto& connection = static_cast<AudioConnection&> (c);
            auto& source = *static_cast<AudioPin*> (c.sourcePin);
            auto& destination = *static_cast<AudioPin*> (c.destinationPin);

            if (numSamples <= 0 || numSamples > source.getPreparedBlockSize() || numSamples > destination.getPreparedBlockSize())
                return;

            // Declared before the transfer and released on return, so the lock spans the whole
            // change to the destination.
            const InputGuard guard (*destination.getParentModule(), context.exclusive);
            connection.transfer (numSamples, step.kind == RenderStep::audioExchangeable, context.swapBuffers, context.envFollow, true,
                                 step.kind == RenderStep::audioViewable && context.swapBuffers);
            return;
        }

        case RenderStep::events:
        {
            const InputGuard guard (*c.getDestinationModule(), context.exclusive);
            static_cast<EventConnection&> (c).transfer (numSamples);
            return;
        }

        case RenderStep::automation:
        {
            const InputGuard guard (*c.getDestinationModule(), context.exclusive);
            static_cast<AutomationConnection&> (c).transfer (numSamples);
            return;
        }
    }
}

void AudioConnection::transfer (int numSamples, bool exchangeable, bool swapBuffers, bool envFollow, bool firstCopies, bool viewable)
{
    auto& source = *static_cast<AudioPin*> (sourcePin);
    auto& destination = *static_cast<AudioPin*> (destinationPin);
    Module* destinationModule = destination.getParentModule();

    if (! source.isQuiet() || source.hasInjectedAudio.load (std::memory_order_relaxed))
        destinationModule->awake (numSamples, true);

    // Read once, because the editor may change the gain during the block: the choice of branch,
    // the mixing and the value kept for the next block must all use the same number.
    const float gain = getMultiplier();
    const unsigned s = source.getNumAudioLines();
    const unsigned d = destination.getNumAudioLines();
    float** in = source.audioLines;
    float** out = destination.audioLines;
    const auto n = (unsigned) numSamples;

    float candidate = decayedEnv (numSamples);

    // Exchanging moves pointers, so it cannot apply a gain or a delay. The previous gain must be 1
    // as well: going from 0.5 to 1.0 takes the last branch for one block, and the next block can
    // exchange.
    const bool exchange = exchangeable && swapBuffers
                       && d > 0 && (s == d || s == 1)
                       && delay == 0 && gain == 1.0f && previousMultiplier == 1.0f
                       // Buffers of different lengths must never change hands.
                       && source.getPreparedBlockSize() == destination.getPreparedBlockSize();

    if (exchange)
    {
        // Never viewing: the pin has no other input. Kept safe all the same.
        destination.copyViewedLines (numSamples);

        // Measured before the swap; afterwards the source's pointers lead to what the destination
        // held.
        if (envFollow)
            candidate = juce::jmax (candidate, source.getPeak (numSamples));

        if (s == d)
        {
            for (unsigned i = 0; i < d; ++i)
                std::swap (in[i], out[i]);
        }
        else
        {
            // A mono source hands over its single line, and the other destination lines are copied
            // from that line in its new place.
            std::swap (in[0], out[0]);

            for (unsigned i = 1; i < d; ++i)
                std::memcpy (out[i], out[0], n * sizeof (float));
        }

        // The source keeps what the destination held: silence, or lines standing for it.
        source.setContent (destination.getContent());
        // Must follow the line above, or the source would be marked as signal as well.
        destination.setContent (AudioPin::Content::signal);
    }
    else if (delay == 0 && s == d && gain == previousMultiplier)
    {
        if (envFollow)
            candidate = juce::jmax (candidate, source.getPeak (numSamples));

        // Viewing saves the copy but leaves the destination reading lines that belong to the
        // source. A later connection into this pin therefore has to resolve the view before it
        // adds anything.
        if (viewable && gain == 1.0f && d > 0 && destination.holdsSilence()
             && source.getPreparedBlockSize() == destination.getPreparedBlockSize())
        {
            // What adding into silence at unity gain gives is the source's lines themselves.
            destination.viewSourceLines (in);
        }
        else if (float** viewed = destination.getViewedLines())
        {
            // The second contribution: the pin's own lines get the first and this one, in one pass.
            for (unsigned i = 0; i < d; ++i)
                x86_sse_sum_with_gain (viewed[i], in[i], gain, out[i], n);

            // The sum now stands in the pin's own lines, so these are the ones to read from here
            // on.
            destination.stopViewing();
        }
        else if (firstCopies && destination.holdsSilence())
        {
            // Exactly what adding into silence gives, without reading the destination.
            for (unsigned i = 0; i < d; ++i)
            {
                if (gain == 1.0f)
                    std::memcpy (out[i], in[i], n * sizeof (float));
                else
                    juce::FloatVectorOperations::multiply (out[i], in[i], gain, (int) n);
            }
        }
        else
        {
            // The loop adds to whatever the lines hold, so lines that merely stand for silence
            // must be cleared first.
            destination.silenceIfStale (numSamples);

            for (unsigned i = 0; i < d; ++i)
                x86_sse_mul_addup (in[i], out[i], gain, n);
        }

        if (d > 0)
            destination.setContent (AudioPin::Content::signal);
    }
    else
    {
        // Reached on a gain change, a delay or unequal line counts. The calls below add to the
        // destination's own lines, so a view is first turned into real samples and stale lines are
        // cleared.
        destination.copyViewedLines (numSamples);
        destination.silenceIfStale (numSamples);
        bool added = true;

        // One source line feeds both out and out + 1. The old and the new gain are both passed, as
        // the block starts from the one and ends at the other.
        if (s == 1 && d == 2)
            candidate = juce::jmax (candidate, audioDelay.process (in, 0, out, out + 1, 0, 1, previousMultiplier, gain, numSamples));
        else if (s == 2 && d == 2)
            candidate = juce::jmax (candidate, audioDelay.process (in, 0, out, nullptr, 0, 2, previousMultiplier, gain, numSamples));
        else if (s == 1 && d == 1)
            candidate = juce::jmax (candidate, audioDelay.process (in, 0, out, nullptr, 0, 1, previousMultiplier, gain, numSamples));
        else
            // Other line counts (a stereo source into a mono pin, more than two lines with a
            // gain change or a delay) add nothing; the level only decays.
            added = false;

        if (added)
            destination.setContent (AudioPin::Content::signal);
    }

    // Kept whichever branch ran. After a change from 1.0 to 0.5 the next block finds both gains
    // equal and takes the cheaper branch again, if there is no delay and the line counts match.
    previousMultiplier = gain;
    setEnv (candidate);
}

//==============================================================================
void EventConnection::process (int numSamples)
{
    const juce::SpinLock::ScopedLockType guard (getDestinationModule()->getInputLock());
    transfer (numSamples);
}

void EventConnection::transfer (int numSamples)
{
    jassert (numSamples >= 1 && blockSize > 0);

    auto& source = static_cast<EventPin&> (*sourcePin);
    auto& destination = static_cast<EventPin&> (*destinationPin);
    Module* destinationModule = destination.getParentModule();

    setEnv (decayedEnv (numSamples));

    const bool sourceHadEvents = source.getEventList().getNumEvents() > 0;

    if (sourceHadEvents)
        destinationModule->awake (numSamples, true);

    eventDelay.process (source.getEventList(), delayedEvents, numSamples);
    // Fed from the delayed list, which is what the destination gets, so panic() can end the notes
    // that were passed on.
    noteMemory.process (delayedEvents);
    destination.getEventList().addEvents (delayedEvents, EventList::BySamplePosition, 0, 0.0, 0, Timestamp());

    // Events have no peak to measure, so a fixed level stands for them; getEnv() turns 0.3 into a
    // full 1.
    if (sourceHadEvents)
        setEnv (0.3f);

    previousMultiplier = getMultiplier();
}

void EventConnection::panic()
{
    // The note-offs go straight into the destination's list, past eventDelay, so a delay does not
    // hold them back.
    noteMemory.generateNoteOffs (static_cast<EventPin&> (*destinationPin).getEventList(), Timestamp(), 0);
}

//==============================================================================
void AutomationConnection::process (int numSamples)
{
    const juce::SpinLock::ScopedLockType guard (getDestinationModule()->getInputLock());
    transfer (numSamples);
}

void AutomationConnection::transfer (int numSamples)
{
    jassert (blockSize > 0 && numSamples <= blockSize);

    auto& source = static_cast<AutomationPin&> (*sourcePin);
    auto& destination = static_cast<AutomationPin&> (*destinationPin);
    Module* destinationModule = destination.getParentModule();

    // A module fed by automation never sleeps.
    destinationModule->awake (numSamples, true);

    float candidate = decayedEnv (numSamples);

    // The level follows the source's value as it is, without the gain, and never drops below the
    // decayed level.
    if (! source.noNewValue && source.value > candidate)
        candidate = source.value;

    previousMultiplier = getMultiplier();
    setEnv (candidate);

    if (! source.noNewValue)
    {
        // Several connections add up in one pin, held within 0 to 1: 0.7 and 0.5 give 1.0. Without
        // a new source value the destination keeps both its value and its flag.
        destination.value = juce::jlimit (0.0f, 1.0f, destination.value + source.value);
        destination.noNewValue = false;
    }
}

} // namespace VOXE
