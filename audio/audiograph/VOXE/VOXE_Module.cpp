/*
 * Implements a graph node that owns pins, sorted into one array per direction and media type, and
 * passes each rendered block from them to its connections. Edits build or release memory outside
 * the graph lock and only swap or shift pointers inside it, so the renderer is held up briefly. In
 * a block, superProcess readies the inputs and runs process, while processOutputConnections
 * measures the outputs, wakes the module if they are audible and then runs the outgoing
 * connections. Sleep and injection state are sample counters that these two functions read, and
 * the latter must follow the writing of the outputs.
 */
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/misc/fast_functions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VOXE
{

namespace
{
    // Once the count reaches this value superProcess stops adding to it, so it ends less than one
    // block above 2^30 and cannot overflow an int, however long the module stays silent.
    constexpr int samplesSinceAwakeCeiling = 0x40000000;

    // The pin arrays in the order in which pins are removed: inputs then outputs,
    // audio, events, automation.
    constexpr Direction directionsInOrder[] = { In, Out };
    constexpr MediaType typesInOrder[] = { Audio, Events, Automation };
}

Module::Module (const juce::String& moduleName)
{
    name = moduleName;
    w = 100.0f;
    h = 32.0f;
}

// Connections go first, while both ends still have their pins; the pins are then released, which
// gives up the reference appendPin took, and the arrays are freed last. No latencies are
// recomputed on the way, as the module is going away.
Module::~Module()
{
    removeAllConnections (false);

    for (int i = 0; i < numDirections * numMediaTypes; ++i)
    {
        for (unsigned p = 0; p < numPins[i]; ++p)
        {
            // Connections into a graph's own pins from inside were removed with its modules.
            pins[i][p]->removeAllConnections (BothDirections, false);
            pins[i][p]->release();
        }

        freeResizedCopy (pins[i]);
    }

    freeResizedCopy (incomingConnections);
    freeResizedCopy (outgoingConnections);
}

//==============================================================================
bool Module::canPinBeAdded (Direction, MediaType)   { return false; }
bool Module::canPinBeRemoved (Pin*)                 { return false; }
void Module::moduleAboutToBeRemovedFromParentGraph() {}
int Module::getDelay()                              { return 0; }
void Module::connectionLatenciesComputed()          {}

// Passes the panic on to each output event pin; audio and automation pins are left alone.
void Module::panic()
{
    Pin** eventPins = getPins (Out, Events);

    for (unsigned i = 0; i < getNumPins (Out, Events); ++i)
        static_cast<EventPin*> (eventPins[i])->panic (false);
}

// A graph announces its own pins, any other module lets its parent announce them, and a module
// without a parent adds silently. Listeners are called before the pin is in the array, so they
// must use the pointer they are given rather than look it up here.
bool Module::addPin (Pin* pin)
{
    jassert (pin != nullptr);

    if (auto* graph = getNextGraph())
        graph->notifyListeners (GraphListener::PinAdded, (uint64_t) (juce::pointer_sized_uint) this, (uint64_t) (juce::pointer_sized_uint) pin);

    return appendPin (pin);
}

// Adds the pin at the end of its array without telling listeners. Returns false, with the module
// and the pin unchanged, when the larger array cannot be allocated.
bool Module::appendPin (Pin* pin)
{
    const int index = pinIndex (pin->getDirection(), pin->getMediaType());
    auto** grown = static_cast<Pin**> (resizingCopy (pins[index], (int) numPins[index], 1, sizeof (Pin*)));

    if (grown == nullptr)
        return false;

    pin->parentModule = this;

    // Before the first prepareToPlay there is no rate or block size to pass on; that call will
    // then prepare the pin with the rest. Doing it before the swap means the renderer never meets
    // an unprepared pin.
    if (sampleRate > 0.0 && maxBlockSize > 0)
        pin->prepareToPlay (sampleRate, maxBlockSize);

    pin->retain();
    grown[numPins[index]] = pin;

    // The copy is already filled, so the lock covers just a pointer swap and a count. Both must
    // change together, or a reader could index past the old array.
    lockParentGraph();
    std::swap (pins[index], grown);
    ++numPins[index];
    unlockParentGraph();

    // After the swap this variable holds the old array, which no reader can still be using once
    // the lock has been held.
    freeResizedCopy (grown);
    return true;
}

// Returns false if the pin is not in this module. Listeners are told while the pin is still in
// place and connected, then its connections are cut, and only then does it leave the array.
bool Module::removePin (Pin* pin, bool notify)
{
    const int position = indexOfPin (pin);

    if (position < 0)
        return false;

    if (notify)
        if (auto* graph = getNextGraph())
            graph->notifyListeners (GraphListener::PinRemoved, (uint64_t) (juce::pointer_sized_uint) this, (uint64_t) (juce::pointer_sized_uint) pin);

    pin->removeAllConnections (BothDirections, true);

    const int index = pinIndex (pin->getDirection(), pin->getMediaType());

    lockParentGraph();
    // Closes the gap and keeps the order: with 4 pins and position 1, the 4 - 1 - 1 = 2 pointers
    // behind it move down one slot. The array keeps its size, and removing the last pin moves
    // nothing.
    std::memmove (pins[index] + position, pins[index] + position + 1, (numPins[index] - (unsigned) position - 1) * sizeof (Pin*));
    --numPins[index];
    unlockParentGraph();

    // Gives up the module's reference, which may destroy the pin, so it comes last and the pin
    // must not be touched here afterwards.
    pin->release();
    return true;
}

// Positions count within the pin's own direction and type. A position out of range is clamped, and
// an unknown pin or an unchanged position does nothing, not even a call to pinChanged.
void Module::movePin (Pin* pin, int newPosition)
{
    const int position = indexOfPin (pin);

    if (position < 0)
        return;

    const int index = pinIndex (pin->getDirection(), pin->getMediaType());
    newPosition = juce::jlimit (0, (int) numPins[index] - 1, newPosition);

    if (newPosition == position)
        return;

    Pin** list = pins[index];

    lockParentGraph();

    // The pins in between shift by one and keep their order. With A B C D, moving D from 3 to 1
    // gives A D B C, and moving A from 0 to 2 gives B C A D.
    if (newPosition < position)
        std::rotate (list + newPosition, list + position, list + position + 1);
    else
        std::rotate (list + position, list + position + 1, list + newPosition + 1);

    unlockParentGraph();
    pinChanged (pin);
}

// Repeated calls with the same values cost nothing unless forced. The values are stored because
// appendPin uses them for pins added later.
void Module::prepareToPlay (double newSampleRate, int newMaxBlockSize, bool force)
{
    if (newSampleRate == sampleRate && newMaxBlockSize == maxBlockSize && ! force)
        return;

    sampleRate = newSampleRate;
    maxBlockSize = newMaxBlockSize;

    for (int i = 0; i < numDirections * numMediaTypes; ++i)
        for (unsigned p = 0; p < numPins[i]; ++p)
            pins[i][p]->prepareToPlay (sampleRate, maxBlockSize);
}

//==============================================================================
// The count changes only under the lock, so a plain load and store do: the renderer
// takes every module's lock each block, and two locked read-modify-writes would cost
// about as much as the lock itself.
void Module::lock() const
{
    moduleLock.enter();
    useCount.store (useCount.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void Module::unlock() const
{
    useCount.store (useCount.load (std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    moduleLock.exit();
}

// Locks the parent, or the graph itself if it has none; a plain module without a parent takes no
// lock. The unlock looks the parent up again, so the parent must not change between the two calls,
// or a different lock would be released.
void Module::lockParentGraph() const
{
    if (Graph* parent = parentGraph.load())
        parent->lock();
    else if (moduleIsGraph)
        lock();

    // Whoever locks the renderer out is about to change what it reads.
    structureChanging();
}

void Module::structureChanging() const noexcept
{
    if (Graph* top = getTopLevelGraph())
        top->structureChanged();
}

void Module::unlockParentGraph() const
{
    if (Graph* parent = parentGraph.load())
        parent->unlock();
    else if (moduleIsGraph)
        unlock();
}

// A graph without a parent is its own top level, and a plain module without one has none.
// Otherwise the answer comes from a cached pointer, which spares a walk up the parents but has to
// be refreshed whenever an ancestor moves.
Graph* Module::getTopLevelGraph() const noexcept
{
    if (parentGraph.load() == nullptr)
        return moduleIsGraph ? const_cast<Graph*> (static_cast<const Graph*> (this)) : nullptr;

    return topLevelGraph.load();
}

// The parent is stored first because the refresh derives the top level from it.
void Module::setParentGraph (Graph* newParent, Graph* knownTopLevelGraph) noexcept
{
    parentGraph = newParent;
    refreshTopLevelGraph (knownTopLevelGraph);
}

// Updates the cached pointer here and in everything nested below. Callers that already know the
// top level pass it in; with null it is asked of the parent.
void Module::refreshTopLevelGraph (Graph* knownTopLevelGraph) noexcept
{
    Graph* parent = parentGraph.load();
    Graph* top = nullptr;

    if (parent != nullptr)
        top = knownTopLevelGraph != nullptr ? knownTopLevelGraph : parent->getTopLevelGraph();

    topLevelGraph = top;

    if (moduleIsGraph)
    {
        auto* graph = static_cast<Graph*> (this);
        // What the children see differs from what is cached here: a root graph stores null for
        // itself but hands itself down. While it is unpacking into another graph, the children get
        // that graph's top level instead.
        Graph* insideTop = top != nullptr ? top
                         : graph->unpackingInto != nullptr ? graph->unpackingInto->getTopLevelGraph()
                         : graph;

        for (unsigned i = 0; i < graph->getNumModules(); ++i)
            graph->getModules()[i]->refreshTopLevelGraph (insideTop);
    }
}

Graph* Module::getNextGraph() const noexcept
{
    return moduleIsGraph ? const_cast<Graph*> (static_cast<const Graph*> (this)) : parentGraph.load();
}

//==============================================================================
Pin** Module::getPins (Direction d, MediaType type) const noexcept
{
    // Only one direction and one type name an array; BothDirections, AllMediaTypes or
    // NoMediaType would index far past the table.
    if ((d != In && d != Out) || type < Audio || type > Automation)
    {
        jassertfalse;
        return nullptr;
    }

    return pins[pinIndex (d, type)];
}

unsigned Module::getNumPins (int d, int type) const noexcept
{
    // The renderer asks for one direction and type many times per block.
    if ((d == In || d == Out) && type >= Audio && type <= Automation)
        return numPins[pinIndex ((Direction) d, (MediaType) type)];

    // Wildcards add up the matching arrays: In with AllMediaTypes on a module with 2 audio and 1
    // event inputs gives 3. Values that match nothing give 0.
    unsigned count = 0;

    for (auto direction : directionsInOrder)
        for (auto mediaType : typesInOrder)
            if ((d == direction || d == BothDirections) && (type == mediaType || type == AllMediaTypes))
                count += numPins[pinIndex (direction, mediaType)];

    return count;
}

unsigned Module::getNumPins() const noexcept
{
    return getNumPins (BothDirections, AllMediaTypes);
}

// Returns null for a wildcard direction or type and for an index out of range, so callers can
// probe without checking the count first.
Pin* Module::getPin (Direction d, MediaType type, int index) const noexcept
{
    jassert ((d == In || d == Out) && type >= Audio && type <= Automation);

    if ((d != In && d != Out) || type < Audio || type > Automation
         || index < 0 || (unsigned) index >= getNumPins (d, type))
        return nullptr;

    return pins[pinIndex (d, type)][index];
}

// Searches only the array the pin's own direction and type point to, and returns -1 for null or
// for a pin of another module.
int Module::indexOfPin (const Pin* pin) const noexcept
{
    if (pin == nullptr)
        return -1;

    const int index = pinIndex (pin->getDirection(), pin->getMediaType());

    for (unsigned p = 0; p < numPins[index]; ++p)
        if (pins[index][p] == pin)
            return (int) p;

    return -1;
}

unsigned Module::getNumConnections (int d) const noexcept
{
    switch (d)
    {
        case In:             return numIncomingConnections;
        case Out:            return numOutgoingConnections;
        case BothDirections: return numIncomingConnections + numOutgoingConnections;
        default:             jassertfalse; return 0;
    }
}

// Needs In or Out. The two lists are separate arrays, so the BothDirections count from
// getNumConnections must not be used to walk either of them.
Connection** Module::getConnections (Direction d) const noexcept
{
    jassert (d == In || d == Out);
    return d == In ? incomingConnections : outgoingConnections;
}

void Module::removeAllPins (bool notify)
{
    for (auto direction : directionsInOrder)
        for (auto type : typesInOrder)
            while (numPins[pinIndex (direction, type)] > 0)
                if (! removePin (pins[pinIndex (direction, type)][0], notify))
                    break;
}

// Latencies are recomputed once at the end instead of after every pin, as each recomputation
// covers the whole graph.
void Module::removeAllConnections (bool recompute)
{
    for (auto direction : directionsInOrder)
        for (auto type : typesInOrder)
            for (unsigned p = 0; p < numPins[pinIndex (direction, type)]; ++p)
                pins[pinIndex (direction, type)][p]->removeAllConnections (direction, false);

    if (recompute)
        computeConnectionLatenciesInternal();
}

void Module::clearPins (Direction d, int numSamples)
{
    // Under a render plan, input lines are only marked: the next block's first connection
    // overwrites them, and whatever reads them first zeroes the ones nobody wrote.
    const bool markAudioInputs = d == In && plannedConnections != nullptr;

    Pin** audioPins = pins[pinIndex (d, Audio)];

    for (unsigned p = 0; p < numPins[pinIndex (d, Audio)]; ++p)
    {
        auto* pin = static_cast<AudioPin*> (audioPins[p]);

        if (markAudioInputs)
            pin->markStale();
        else
            pin->clear (numSamples);
    }

    Pin** eventPins = pins[pinIndex (d, Events)];

    for (unsigned p = 0; p < numPins[pinIndex (d, Events)]; ++p)
        static_cast<EventPin*> (eventPins[p])->clear (numSamples);

    Pin** automationPins = pins[pinIndex (d, Automation)];

    for (unsigned p = 0; p < numPins[pinIndex (d, Automation)]; ++p)
        static_cast<AutomationPin*> (automationPins[p])->clear (numSamples);
}

// Zeroes the audio inputs that clearPins marked and no connection has written since. It has to run
// after the incoming connections and before process reads the lines.
void Module::silenceStaleInputs (int numSamples) noexcept
{
    Pin** audioPins = pins[pinIndex (In, Audio)];

    for (unsigned p = 0; p < numPins[pinIndex (In, Audio)]; ++p)
        static_cast<AudioPin*> (audioPins[p])->silenceIfStale (numSamples);
}

// Follows connections in one direction for at most depth steps: 1 finds direct neighbours only,
// and 0 or less finds nothing.
bool Module::isConnectedTo (const Module* target, Direction d, int depth) const
{
    // Breadth first with a visited set: on diamond-shaped graphs a plain depth-limited
    // search would revisit the same modules exponentially often.
    std::vector<const Module*> frontier { this }, next, visited { this };

    for (int level = 0; level < depth && ! frontier.empty(); ++level)
    {
        next.clear();

        for (const Module* module : frontier)
        {
            Connection** connections = module->getConnections (d);

            for (unsigned i = 0; i < module->getNumConnections (d); ++i)
            {
                const Module* neighbour = d == Out ? connections[i]->getDestinationModule()
                                                   : connections[i]->getSourceModule();

                // Tested before the visited check, so asking a module about itself is true when a
                // feedback loop leads back to it within the depth.
                if (neighbour == target)
                    return true;

                if (neighbour != nullptr && std::find (visited.begin(), visited.end(), neighbour) == visited.end())
                {
                    visited.push_back (neighbour);
                    next.push_back (neighbour);
                }
            }
        }

        std::swap (frontier, next);
    }

    return false;
}

bool Module::isConnected (int d) const noexcept
{
    for (auto direction : directionsInOrder)
    {
        if (d != direction && d != BothDirections)
            continue;

        for (auto type : typesInOrder)
            for (unsigned p = 0; p < numPins[pinIndex (direction, type)]; ++p)
                if (pins[pinIndex (direction, type)][p]->getNumConnections (direction) > 0)
                    return true;
    }

    return false;
}

//==============================================================================
void Module::enableSleeping (bool shouldBeEnabled)
{
    // The setting is a running sum rather than a flag, so calls from several places add up: two
    // enables and one disable leave it one higher.
    const ScopedModuleLock sl (*this);
    sleepingEnableCount += shouldBeEnabled ? 1 : -1;
}

void Module::notifyInjection() noexcept
{
    // Restarts a window of two seconds. At 48000 Hz it is 96000 samples, so with 512-sample blocks
    // superProcess counts it below zero after 188 blocks, unless another injection renews it.
    injectionCountdown.store ((int) (2.0 * sampleRate), std::memory_order_relaxed);
}

//==============================================================================
bool Module::areAudioPinsQuiet (float threshold, int numSamples) const
{
    jassert (numSamples <= maxBlockSize);
    Pin** audioPins = getPins (Out, Audio);

    for (unsigned p = 0; p < getNumPins (Out, Audio); ++p)
    {
        auto* pin = static_cast<AudioPin*> (audioPins[p]);
        // Clamped to the size the pin was prepared for, so a larger request cannot read past the
        // end of its lines.
        const auto n = (unsigned) juce::jlimit (0, pin->getPreparedBlockSize(), numSamples);

        for (unsigned line = 0; line < pin->getNumAudioLines(); ++line)
            if (pin->getAudioLines()[line] != nullptr && x86_sse_check_if_over_threshold (pin->getAudioLines()[line], n, threshold))
                return false;
    }

    return true;
}

// Any event in the list counts as sound, whatever the audio does; automation pins are not looked
// at. The event check comes first because it is cheaper than scanning samples.
bool Module::areOutputPinsQuiet (int numSamples) const
{
    Pin** eventPins = getPins (Out, Events);

    for (unsigned p = 0; p < getNumPins (Out, Events); ++p)
        if (static_cast<EventPin*> (eventPins[p])->getEventList().getNumEvents() > 0)
            return false;

    return areAudioPinsQuiet (AudioPin::quietThreshold, numSamples);
}

unsigned Module::getNumOutputMonoLines() const noexcept
{
    unsigned count = 0;
    Pin** audioPins = getPins (Out, Audio);

    for (unsigned p = 0; p < getNumPins (Out, Audio); ++p)
        count += static_cast<AudioPin*> (audioPins[p])->getNumAudioLines();

    return count;
}

// Numbers the lines of all audio outputs in a row. With pins of 2 and 1 lines, index 2 skips the
// first pin, becomes 0 and picks the only line of the second. Past the end it returns null.
float* Module::getOutputMonoLine (unsigned index) const noexcept
{
    Pin** audioPins = getPins (Out, Audio);

    for (unsigned p = 0; p < getNumPins (Out, Audio); ++p)
    {
        auto* pin = static_cast<AudioPin*> (audioPins[p]);

        if (index < pin->getNumAudioLines())
            return pin->getAudioLines()[index];

        index -= pin->getNumAudioLines();
    }

    return nullptr;
}

//==============================================================================
void Module::superProcess (int numSamples)
{
    if (! isSleeping() || moduleIsGraph)
    {
        silenceStaleInputs (numSamples);
        process (numSamples);
    }
    else if (injectionCountdown.load (std::memory_order_relaxed) >= 0)
    {
        // Asleep, but something injects audio into its outputs: let that flow on.
        clearPins (Out, numSamples);
        processOutputConnections (numSamples);
    }

    // Only the connections into this module wake it, and they all run before it renders
    // (on whichever thread): the count needs no locked read-modify-write.
    if (const int samples = samplesSinceAwake.load (std::memory_order_relaxed); samples < samplesSinceAwakeCeiling)
        samplesSinceAwake.store (samples + numSamples, std::memory_order_relaxed);

    // Notifications may store a new window at any moment, so this is an atomic subtraction: a
    // separate load and store could overwrite a fresh value with an old one. Below zero the window
    // is over and counting stops.
    if (injectionCountdown.load (std::memory_order_relaxed) >= 0)
        injectionCountdown.fetch_sub (numSamples, std::memory_order_relaxed);
}

// Order matters here: quietness is measured on the module's own output, injected audio is mixed in
// next, and the connections then carry the sum.
void Module::processOutputConnections (int numSamples)
{
    // A graph is rendered every block, asleep or not, so it always looks at its outputs:
    // otherwise a sub-graph that fell silent once would never again wake what it feeds.
    Pin** audioPins = pins[pinIndex (Out, Audio)];
    const unsigned numAudioPins = numPins[pinIndex (Out, Audio)];

    if (! isSleeping() || moduleIsGraph)
    {
        // Each kind of pin by its own type: this runs for every module in every block.
        bool heard = false;

        for (unsigned p = 0; p < numAudioPins; ++p)
        {
            auto* pin = static_cast<AudioPin*> (audioPins[p]);
            // Runs for every pin even after one was heard, since each pin keeps its own quiet
            // state and skipping it would leave the previous block's result.
            pin->computeQuietness (numSamples);
            heard = heard || ! pin->isQuiet();
        }

        Pin** eventPins = pins[pinIndex (Out, Events)];

        for (unsigned p = 0; p < numPins[pinIndex (Out, Events)]; ++p)
        {
            auto* pin = static_cast<EventPin*> (eventPins[p]);
            pin->computeQuietness (numSamples);
            heard = heard || ! pin->isQuiet();
        }

        Pin** automationPins = pins[pinIndex (Out, Automation)];

        for (unsigned p = 0; p < numPins[pinIndex (Out, Automation)]; ++p)
        {
            auto* pin = static_cast<AutomationPin*> (automationPins[p]);
            pin->computeQuietness (numSamples);
            heard = heard || ! pin->isQuiet();
        }

        if (heard)
            awake (numSamples, false);
    }

    // Mixed in after the measurement, so injected audio is passed on but does not by itself wake
    // this module.
    for (unsigned p = 0; p < numAudioPins; ++p)
    {
        auto* pin = static_cast<AudioPin*> (audioPins[p]);

        if (pin->hasInjectedAudio.load (std::memory_order_relaxed))
            pin->addUpAudioLines2ToAudioLines (numSamples, true);
    }

    // A render plan replaces the list of outgoing connections with prepared steps, which need
    // renderContext to be set as well. Exactly one of the two paths runs, or the audio would be
    // delivered twice.
    if (plannedConnections != nullptr)
    {
        for (unsigned i = 0; i < plannedConnections->numSteps; ++i)
            Connection::processPlanned (plannedConnections->steps[i], *renderContext, numSamples);
    }
    else
    {
        for (unsigned i = 0; i < numOutgoingConnections; ++i)
            outgoingConnections[i]->process (numSamples);
    }

    // Cleared only after the connections have run, so the flag holds for the whole delivery and
    // each injection is added in one block only.
    for (unsigned p = 0; p < numAudioPins; ++p)
        static_cast<AudioPin*> (audioPins[p])->hasInjectedAudio.store (false, std::memory_order_relaxed);
}

// A graph recomputes its own inside, any other module asks its parent, and without a parent
// nothing needs computing.
void Module::computeConnectionLatenciesInternal()
{
    if (moduleIsGraph)
        static_cast<Graph*> (this)->computeConnectionLatencies();
    else if (Graph* parent = parentGraph.load())
        parent->computeConnectionLatencies();
}

} // namespace VOXE
