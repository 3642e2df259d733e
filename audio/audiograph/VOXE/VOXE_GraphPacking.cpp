/*
 * Moves modules between a graph and a sub-graph inside it without losing the signal paths that
 * cross the boundary. Packing replaces each crossing connection by two that meet at a new
 * sub-graph pin; unpacking multiplies the gains along each path through such a pin and joins the
 * ends directly. Both first collect the wanted connections as pin pairs with gains, then move the
 * modules, and only then connect. New module arrays are allocated up front, so a lack of memory is
 * reported before the graph has changed. Undoing an unpack puts saved module lists back.
 */
#include "audio/audiograph/VOXE/VOXE_Graph.h"

#include <cstring>
#include <limits>
#include <vector>

namespace VOXE
{

namespace
{
    bool contains (Module* const* list, unsigned count, const Module* module) noexcept
    {
        for (unsigned i = 0; i < count; ++i)
            if (list[i] == module)
                return true;

        return false;
    }

    constexpr Direction directionsInOrder[] = { In, Out };
    constexpr MediaType typesInOrder[] = { Audio, Events, Automation };

    /** Makes each connection with its gain; a refused one is skipped. Those made are
        recorded in made when it is given. A bridge between pins already joined directly
        (a pass-through beside a direct path) adds its gain to that connection instead of
        being refused, so no path is lost; the connection's previous gain is recorded in
        strengthened. */
    void makeRecordedConnections (const std::vector<SimpleConnection>& toMake, NonShrinkingArray<SimpleConnection>* made,
                                  NonShrinkingArray<SimpleConnection>* strengthened)
    {
        for (const auto& c : toMake)
        {
            if (Connection* existing = c.sourcePin->getConnectionTo (*c.destinationPin))
            {
                // The gain from before the addition is what gets recorded: 0.5 strengthened by
                // 0.25 plays at 0.75 and is listed with 0.5.
                const float previous = existing->getMultiplier();
                existing->setMultiplier (previous + c.multiplier);

                if (strengthened != nullptr)
                    strengthened->add ({ c.sourcePin, c.destinationPin, previous });
            }
            else if (Connection* connection = c.sourcePin->connectTo (*c.destinationPin, false))
            {
                connection->setMultiplier (c.multiplier);

                if (made != nullptr)
                    made->add (c);
            }
        }
    }

    /** Two paths between the same pins become one connection carrying both: their gains add up. */
    void addBridge (std::vector<SimpleConnection>& toMake, const SimpleConnection& bridge)
    {
        // Two sub-graph pins fed by the same source and leading to the same destination with gains
        // 0.5 and 0.25 end as one entry of 0.75.
        for (auto& c : toMake)
        {
            if (c.sourcePin == bridge.sourcePin && c.destinationPin == bridge.destinationPin)
            {
                c.multiplier += bridge.multiplier;
                return;
            }
        }

        toMake.push_back (bridge);
    }
}

// Moves the given modules of this graph into subGraph, which is emptied first and then added to
// this graph. Returns false, with both graphs unchanged, when an entry is null, belongs elsewhere
// or is the sub-graph itself, or when memory runs out.
bool Graph::packModulesIntoSubGraph (Graph* subGraph, Module** modulesToPack, unsigned count)
{
    jassert (subGraph != nullptr && subGraph != this);

    // Everything is checked before anyone is told or anything changes.
    for (unsigned i = 0; i < count; ++i)
        if (modulesToPack[i] == nullptr || modulesToPack[i]->getParentGraph() != this || modulesToPack[i] == subGraph)
            return false;

    // An empty selection only resets the sub-graph: it is not added to this graph, and the packing
    // notifications are not sent.
    if (count == 0)
    {
        subGraph->init();
        return true;
    }

    // The new module lists are allocated before anything changes.
    auto** packed = static_cast<Module**> (resizingCopy (modulesToPack, (int) count, 0, sizeof (Module*)));
    // Sized for the whole present list, though only the first numRemaining slots get filled. There
    // is at least one module here, so a null result can only mean a lack of memory.
    auto** remaining = static_cast<Module**> (resizingCopy (nullptr, 0, (int) numModules, sizeof (Module*)));

    if (packed == nullptr || remaining == nullptr)
    {
        freeResizedCopy (packed);
        freeResizedCopy (remaining);
        return false;
    }

    subGraph->init();

    notifyListeners (GraphListener::ModulesAboutToBePacked, (uint64_t) (juce::pointer_sized_uint) modulesToPack, count);

    // The top left corner of the packed modules' common area becomes the sub-graph's position; its
    // own width and height stay.
    float minX = std::numeric_limits<float>::max(), minY = std::numeric_limits<float>::max();

    for (unsigned i = 0; i < count; ++i)
    {
        float mx, my, mw, mh;
        modulesToPack[i]->getBounds (mx, my, mw, mh);
        minX = juce::jmin (minX, mx);
        minY = juce::jmin (minY, my);
    }

    // The connections that cross the boundary, incoming ones first.
    std::vector<Connection*> crossingIn, crossingOut;

    // Collected before any is cut: bridge disconnects pins, which would change the connection
    // lists while these loops walk them.
    for (unsigned i = 0; i < count; ++i)
    {
        Module* module = modulesToPack[i];

        for (unsigned c = 0; c < module->getNumConnections (In); ++c)
            if (! contains (modulesToPack, count, module->getConnections (In)[c]->getSourceModule()))
                crossingIn.push_back (module->getConnections (In)[c]);
    }

    for (unsigned i = 0; i < count; ++i)
    {
        Module* module = modulesToPack[i];

        for (unsigned c = 0; c < module->getNumConnections (Out); ++c)
            if (! contains (modulesToPack, count, module->getConnections (Out)[c]->getDestinationModule()))
                crossingOut.push_back (module->getConnections (Out)[c]);
    }

    float sx, sy, sw, sh;
    subGraph->getBounds (sx, sy, sw, sh);
    subGraph->setBounds (minX, minY, sw, sh);

    std::vector<SimpleConnection> toMake;
    int numInputPins = 0, numOutputPins = 0;

    // Splits one crossing connection at a new pin. The segment leading into the new pin carries
    // the old gain and the one leaving it 1.0, so a gain of 0.5 stays 0.5 over the whole path.
    // Each crossing gets a pin of its own, even where two share an outside pin.
    auto bridge = [&] (Connection* crossing, bool incoming)
    {
        Pin* inside = incoming ? crossing->getDestinationPin() : crossing->getSourcePin();
        Pin* outside = incoming ? crossing->getSourcePin() : crossing->getDestinationPin();
        const float gain = crossing->getMultiplier();
        const int lines = inside->getMediaType() == Audio ? (int) static_cast<AudioPin*> (inside)->getNumAudioLines() : 0;

        Pin* newPin = Pin::createPin (crossing->getMediaType(), incoming ? In : Out,
                                      inside->getParentModule()->getName() + " " + inside->getName(), lines);

        if (newPin == nullptr)
            return;

        if (! subGraph->addPin (newPin))
        {
            // The sub-graph did not adopt the pin, so it is still ours to delete.
            delete newPin;
            return;
        }

        int& placed = incoming ? numInputPins : numOutputPins;
        // Inputs are stacked at the left and outputs at the right, 30 apart and counted
        // separately: the third input pin lands at y = 10 + 30 * 2 = 70.
        newPin->setBounds (incoming ? 10.0f : 800.0f, 10.0f + 30.0f * (float) placed++, 25.0f, 10.0f);

        if (incoming)
        {
            toMake.push_back ({ outside, newPin, gain });
            toMake.push_back ({ newPin, inside, 1.0f });
        }
        else
        {
            toMake.push_back ({ inside, newPin, gain });
            toMake.push_back ({ newPin, outside, 1.0f });
        }

        // This comes last because it ends the crossing connection, whose pins and gain were read
        // above.
        outside->disconnectFrom (*inside, true);
    };

    for (auto* c : crossingIn)
        bridge (c, true);

    for (auto* c : crossingOut)
        bridge (c, false);

    // The modules and their references pass to the sub-graph. They leave this graph's
    // rendering order before they take their new parent, which the renderer reads.
    unsigned numRemaining = 0;

    for (unsigned i = 0; i < numModules; ++i)
        if (! contains (modulesToPack, count, modules[i]))
            remaining[numRemaining++] = modules[i];

    exchangeModuleArray (remaining, numRemaining);

    for (unsigned i = 0; i < count; ++i)
        modulesToPack[i]->setParentGraph (subGraph, getTopLevelGraph()); // the sub-graph joins this graph next

    subGraph->exchangeModuleArray (packed, count);

    // The sub-graph has to be in this graph, with its modules already moved, before the recorded
    // connections to its pins are made.
    addModule (subGraph);

    makeRecordedConnections (toMake, nullptr, nullptr);

    subGraph->computeConnectionLatencies();
    computeConnectionLatencies();
    notifyListeners (GraphListener::ModulesPacked, (uint64_t) (juce::pointer_sized_uint) subGraph, 0);
    return true;
}

// Dissolves a sub-graph of this graph, putting its modules in its place in the list. The optional
// lists receive what an undo needs: the connections removed, those made, and the former gains of
// those strengthened. Returns false, leaving the lists as they were, when subGraph is not in this
// graph or memory runs out.
bool Graph::unpack (Graph* subGraph, NonShrinkingArray<SimpleConnection>* removed, NonShrinkingArray<SimpleConnection>* made,
                    NonShrinkingArray<SimpleConnection>* strengthened)
{
    const int position = indexOfModule (subGraph);

    if (position < 0)
        return false;

    // Allocated before anything changes: the sub-graph's modules take its place.
    auto** merged = static_cast<Module**> (resizingCopy (nullptr, 0, (int) (numModules + subGraph->getNumModules()), sizeof (Module*)));

    if (merged == nullptr)
        return false;

    if (removed != nullptr)
        removed->clear();

    if (made != nullptr)
        made->clear();

    if (strengthened != nullptr)
        strengthened->clear();

    std::vector<SimpleConnection> toMake;

    auto record = [] (NonShrinkingArray<SimpleConnection>* list, const SimpleConnection& c)
    {
        if (list != nullptr)
            list->add (c);
    };

    // Input pins must come before output pins. A pass-through is bridged from its input pin while
    // the output pin still has its outside connections; cutting the input pin then removes the
    // inner connection, so the output pin's turn neither bridges nor records it again.
    for (auto direction : directionsInOrder)
    {
        for (auto type : typesInOrder)
        {
            for (unsigned p = 0; p < subGraph->getNumPins (direction, type); ++p)
            {
                Pin* pin = subGraph->getPins (direction, type)[p];
                // A graph's own pin is joined on both sides: an input pin has arriving connections
                // from outside and leaving ones inside, an output pin the reverse.
                Connection** arriving = pin->getConnections (In);
                Connection** leaving = pin->getConnections (Out);
                const unsigned numArriving = pin->getNumConnections (In);
                const unsigned numLeaving = pin->getNumConnections (Out);

                for (unsigned i = 0; i < numArriving; ++i)
                    record (removed, { arriving[i]->getSourcePin(), arriving[i]->getDestinationPin(), arriving[i]->getMultiplier() });

                for (unsigned i = 0; i < numLeaving; ++i)
                    record (removed, { leaving[i]->getSourcePin(), leaving[i]->getDestinationPin(), leaving[i]->getMultiplier() });

                // Every arriving connection is paired with every leaving one: 2 arriving and 3
                // leaving give 6 paths. Each path's gain is the product of its parts, so 0.5 into
                // the pin and 0.5 out of it make 0.25.
                for (unsigned a = 0; a < numArriving; ++a)
                {
                    for (unsigned l = 0; l < numLeaving; ++l)
                    {
                        Pin* target = leaving[l]->getDestinationPin();
                        const float gain = arriving[a]->getMultiplier() * leaving[l]->getMultiplier();

                        if (target->getParentModule() == subGraph)
                        {
                            // A pass-through inside the sub-graph: join straight across to
                            // wherever its output pin leads outside.
                            for (unsigned o = 0; o < target->getNumConnections (Out); ++o)
                            {
                                Connection* onward = target->getConnections (Out)[o];
                                addBridge (toMake, { arriving[a]->getSourcePin(), onward->getDestinationPin(), gain * onward->getMultiplier() });
                            }

                            continue;
                        }

                        addBridge (toMake, { arriving[a]->getSourcePin(), target, gain });
                    }
                }

                // Cut only after both lists have been read, since the bridges take their pins and
                // gains from these connections.
                pin->removeAllConnections (BothDirections, false);
            }
        }
    }

    // This extra reference keeps the sub-graph alive through its removal, because its module list
    // is still read below. The release at the end gives it back.
    subGraph->retain();
    subGraph->unpackingInto = this;
    removeModule (subGraph, true);
    subGraph->unpackingInto = nullptr;

    const unsigned numInner = subGraph->getNumModules();
    Module** inner = subGraph->getModules();

    for (unsigned i = 0; i < numInner; ++i)
        inner[i]->setParentGraph (this);

    // The sub-graph has left the list by now, so position is the index of the module that followed
    // it. With A, S, B and S holding X, Y, position is 1 and the merged list reads A, X, Y, B.
    const auto before = (unsigned) juce::jmin (position, (int) numModules);
    std::copy (modules, modules + before, merged);
    std::copy (inner, inner + numInner, merged + before);
    std::copy (modules + before, modules + numModules, merged + before + numInner);
    exchangeModuleArray (merged, numModules + numInner);

    makeRecordedConnections (toMake, made, strengthened);
    computeConnectionLatencies();

    // Its modules belong to this graph now: the sub-graph lets go without releasing them.
    subGraph->exchangeModuleArray (nullptr, 0);
    subGraph->release();
    return true;
}

// Undoes the module side of unpack from the two lists as they stood before it; connections are not
// touched here. Returns false before changing anything when a list cannot be copied.
bool Graph::restoreUnpackedSubGraph (Graph* subGraph, Module* const* savedModules, unsigned numSavedModules,
                                     Module* const* savedSubGraphModules, unsigned numSavedSubGraphModules)
{
    auto** parentList = static_cast<Module**> (resizingCopy (savedModules, (int) numSavedModules, 0, sizeof (Module*)));
    auto** subGraphList = static_cast<Module**> (resizingCopy (savedSubGraphModules, (int) numSavedSubGraphModules, 0, sizeof (Module*)));

    // resizingCopy also gives null for an empty list, which is a valid state to go back to, so
    // null counts as a failure only where there was something to copy.
    if ((numSavedModules > 0 && parentList == nullptr) || (numSavedSubGraphModules > 0 && subGraphList == nullptr))
    {
        freeResizedCopy (parentList);
        freeResizedCopy (subGraphList);
        return false;
    }

    // The sub-graph is attached before it is listed, as addModules attaches a module.
    subGraph->prepareToPlay (sampleRate, maxBlockSize, false);
    // Only the sub-graph needs a new reference. Its modules were never released by unpack, so
    // their references simply go back with them.
    subGraph->retain();
    subGraph->setParentGraph (this);
    subGraph->moduleAboutToBeAddedToGraph();

    {
        // Its modules (and their references) leave this graph's rendering order and go
        // back to the sub-graph in one step under the lock: no block may render a module
        // while its parent changes.
        const ScopedModuleLock sl (*this);
        structureChanging();
        // After the swap parentList holds the array that was in use. It is freed below, once the
        // lock is released, so the lock is not held during the deallocation.
        std::swap (modules, parentList);
        numModules = numSavedModules;

        for (unsigned i = 0; i < numSavedSubGraphModules; ++i)
            savedSubGraphModules[i]->setParentGraph (subGraph, getTopLevelGraph());

        subGraph->exchangeModuleArray (subGraphList, numSavedSubGraphModules);
    }

    freeResizedCopy (parentList);

    // The event carries the address of a module array. This one is a single local pointer, so
    // listeners may use it only during the call.
    Module* added = subGraph;
    notifyListeners (GraphListener::ModulesAdded, (uint64_t) (juce::pointer_sized_uint) &added, 1);
    return true;
}

} // namespace VOXE
