#include "audio/audiograph/VOXE/VOXE_Graph.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VOXE
{

namespace
{
    /** Which of two joinable pins is the source, following the allowed shapes. */
    struct Ends
    {
        Pin* source;
        Pin* destination;
    };

    Ends chooseEnds (Pin& a, Pin& b)
    {
        Module* moduleA = a.getParentModule();
        Module* moduleB = b.getParentModule();

        if (a.getDirection() == b.getDirection())
        {
            // One of them is a graph's own pin and the other a pin of a module inside it:
            // the graph's input pin feeds inside, its output pin collects from inside.
            const bool aIsTheGraphsPin = moduleB != nullptr && moduleB->getParentGraph() == moduleA;
            Pin& graphPin = aIsTheGraphsPin ? a : b;
            Pin& innerPin = aIsTheGraphsPin ? b : a;

            return a.getDirection() == In ? Ends { &graphPin, &innerPin } : Ends { &innerPin, &graphPin };
        }

        // A pass-through of one graph starts at the graph's input pin; everything else
        // at the output pin.
        if (moduleA != nullptr && moduleA == moduleB)
            return a.getDirection() == In ? Ends { &a, &b } : Ends { &b, &a };

        return a.getDirection() == Out ? Ends { &a, &b } : Ends { &b, &a };
    }

    /** Appends a connection to a pointer array in a copy one entry longer. */
    Connection** copyWithAppended (Connection** array, unsigned count, Connection* connection)
    {
        auto** copy = static_cast<Connection**> (resizingCopy (array, (int) count, 1, sizeof (Connection*)));

        if (copy != nullptr)
            copy[count] = connection;

        return copy;
    }

    /** Removes the first entry holding the connection, moving the later ones down. */
    void removeFromArray (Connection** array, unsigned& count, const Connection* connection) noexcept
    {
        for (unsigned i = 0; i < count; ++i)
        {
            if (array[i] == connection)
            {
                std::memmove (array + i, array + i + 1, (count - i - 1) * sizeof (Connection*));
                --count;
                return;
            }
        }
    }
}

//==============================================================================
bool Pin::canConnectTo (Pin& other, bool checkExisting)
{
    if (&other == this || mediaType != other.mediaType)
        return false;

    if (checkExisting && getConnectionTo (other) != nullptr)
        return false;

    Module* a = parentModule;
    Module* b = other.parentModule;

    if (a == nullptr || b == nullptr)
        return false;

    if (a == b)
    {
        // A graph's input-to-output pass-through. Any other pair of pins on one module
        // would be a loop through that module, which threaded rendering could never
        // schedule.
        return a->isGraph() && direction != other.direction;
    }

    Graph* parentA = a->getParentGraph();
    Graph* parentB = b->getParentGraph();

    if (parentA == nullptr || parentA != parentB || direction == other.direction)
    {
        // Between a graph's own pin and a pin of a module directly inside it.
        return direction == other.direction && (a == parentB || b == parentA);
    }

    // Siblings: refused when the destination already reaches the source.
    Module* source = direction == Out ? a : b;
    Module* destination = direction == Out ? b : a;
    return ! destination->isConnectedTo (source, Out, (int) parentA->getNumModules() + 2);
}

Connection* Pin::connectTo (Pin& other, bool recomputeLatencies)
{
    if (! canConnectTo (other, true))
        return nullptr;

    Connection* connection = connectToNoCheck (other, 0);

    if (connection == nullptr)
        return nullptr;

    Module* sourceModule = connection->getSourceModule();
    Module* destinationModule = connection->getDestinationModule();

    if (sourceModule != destinationModule && sourceModule->getParentGraph() != nullptr
         && sourceModule->getParentGraph() == destinationModule->getParentGraph())
        sourceModule->getParentGraph()->makeSureModuleIsInFrontOfModuleInRenderingList (sourceModule, destinationModule);

    if (recomputeLatencies)
        recomputeLatenciesAround();

    if (auto* graph = sourceModule->getParentGraph())
    {
        juce::Logger::writeToLog ("****** RENDERING ORDER ******");

        for (unsigned i = 0; i < graph->getNumModules(); ++i)
            juce::Logger::writeToLog (juce::String (i) + ":" + graph->getModule (i)->getName());
    }

    return connection;
}

void Pin::recomputeLatenciesAround() const
{
    if (parentModule == nullptr)
        return;

    // A graph's own pin carries connections inside the graph and outside it, in its
    // parent: both graphs compute their delays again, the inner one first.
    if (parentModule->isGraph())
        static_cast<Graph*> (parentModule)->computeConnectionLatencies();

    if (Graph* parent = parentModule->getParentGraph())
        parent->computeConnectionLatencies();
}

Connection* Pin::connectToNoCheck (Pin& other, unsigned initialDelay)
{
    jassert (mediaType == other.mediaType);

    const Ends ends = chooseEnds (*this, other);
    Pin& source = *ends.source;
    Pin& destination = *ends.destination;
    Module* sourceModule = source.parentModule;
    Module* destinationModule = destination.parentModule;

    if (sourceModule == nullptr || destinationModule == nullptr)
        return nullptr;

    Connection* connection = Connection::create (source, destination, initialDelay);

    if (connection == nullptr)
        return nullptr;

    connection->prepareToPlay (sourceModule->getSampleRate(), sourceModule->getMaxBlockSize());

    // Listed on the modules only where it leaves a module's output or feeds a module's input.
    const bool listOnSourceModule = source.direction == Out;
    const bool listOnDestinationModule = destination.direction == In;

    auto** newSourceOutgoing = copyWithAppended (source.outgoing, source.numOutgoing, connection);
    auto** newDestinationIncoming = copyWithAppended (destination.incoming, destination.numIncoming, connection);
    auto** newModuleOutgoing = listOnSourceModule ? copyWithAppended (sourceModule->outgoingConnections, sourceModule->numOutgoingConnections, connection) : nullptr;
    auto** newModuleIncoming = listOnDestinationModule ? copyWithAppended (destinationModule->incomingConnections, destinationModule->numIncomingConnections, connection) : nullptr;

    if (newSourceOutgoing == nullptr || newDestinationIncoming == nullptr
         || (listOnSourceModule && newModuleOutgoing == nullptr)
         || (listOnDestinationModule && newModuleIncoming == nullptr))
    {
        freeResizedCopy (newSourceOutgoing);
        freeResizedCopy (newDestinationIncoming);
        freeResizedCopy (newModuleOutgoing);
        freeResizedCopy (newModuleIncoming);
        delete connection;
        return nullptr;
    }

    source.lockParentGraphOfParentModule();

    std::swap (source.outgoing, newSourceOutgoing);
    ++source.numOutgoing;
    std::swap (destination.incoming, newDestinationIncoming);
    ++destination.numIncoming;

    if (listOnSourceModule)
    {
        std::swap (sourceModule->outgoingConnections, newModuleOutgoing);
        ++sourceModule->numOutgoingConnections;
    }

    if (listOnDestinationModule)
    {
        std::swap (destinationModule->incomingConnections, newModuleIncoming);
        ++destinationModule->numIncomingConnections;
    }

    source.unlockParentGraphOfParentModule();

    // These now hold the replaced arrays.
    freeResizedCopy (newSourceOutgoing);
    freeResizedCopy (newDestinationIncoming);
    freeResizedCopy (newModuleOutgoing);
    freeResizedCopy (newModuleIncoming);

    return connection;
}

bool Pin::disconnectFrom (Pin& other, bool recomputeLatencies)
{
    Connection* connection = nullptr;

    for (unsigned i = 0; i < numOutgoing && connection == nullptr; ++i)
        if (outgoing[i]->destinationPin == &other)
            connection = outgoing[i];

    for (unsigned i = 0; i < numIncoming && connection == nullptr; ++i)
        if (incoming[i]->sourcePin == &other)
            connection = incoming[i];

    if (connection == nullptr)
        return false;

    Pin& source = *connection->sourcePin;
    Pin& destination = *connection->destinationPin;
    Module* sourceModule = source.parentModule;
    Module* destinationModule = destination.parentModule;

    lockParentGraphOfParentModule();

    removeFromArray (source.outgoing, source.numOutgoing, connection);
    removeFromArray (destination.incoming, destination.numIncoming, connection);

    if (sourceModule != nullptr)
        removeFromArray (sourceModule->outgoingConnections, sourceModule->numOutgoingConnections, connection);

    if (destinationModule != nullptr)
        removeFromArray (destinationModule->incomingConnections, destinationModule->numIncomingConnections, connection);

    if (connection->getMediaType() == Events)
        static_cast<EventConnection*> (connection)->panic();

    unlockParentGraphOfParentModule();

    delete connection;

    if (recomputeLatencies)
        recomputeLatenciesAround();

    return true;
}

void Pin::removeAllConnections (int d, bool recomputeLatencies)
{
    if (d == Out || d == BothDirections)
        while (numOutgoing > 0)
            disconnectFrom (*outgoing[numOutgoing - 1]->destinationPin, false);

    if (d == In || d == BothDirections)
        while (numIncoming > 0)
            disconnectFrom (*incoming[numIncoming - 1]->sourcePin, false);

    if (recomputeLatencies)
        recomputeLatenciesAround();
}

bool Pin::isConnectedTo (const Pin* target, Direction d, int depth) const
{
    if (d != In && d != Out)
    {
        jassertfalse;
        return false;
    }

    // Breadth first with a visited set: each pin is looked at once, and the first
    // time a pin is met is along a shortest path, so the depth limit is exact.
    std::vector<const Pin*> frontier { this }, next, visited { this };

    for (int level = 0; level < depth && ! frontier.empty(); ++level)
    {
        next.clear();

        for (const Pin* pin : frontier)
        {
            Connection** connections = pin->getConnections (d);

            for (unsigned i = 0; i < pin->getNumConnections (d); ++i)
            {
                const Pin* reached = d == Out ? connections[i]->destinationPin : connections[i]->sourcePin;

                if (reached == target)
                    return true;

                const Module* module = reached->parentModule;

                if (module == nullptr)
                    continue;

                Pin** onward = module->getPins (d, mediaType);

                for (unsigned p = 0; p < module->getNumPins (d, mediaType); ++p)
                {
                    if (std::find (visited.begin(), visited.end(), onward[p]) == visited.end())
                    {
                        visited.push_back (onward[p]);
                        next.push_back (onward[p]);
                    }
                }
            }
        }

        std::swap (frontier, next);
    }

    return false;
}

Pin* Pin::followPinSerially (Direction d)
{
    Pin* current = this;
    // A chain of single connections cannot be longer than the pins it passes; the
    // bound also ends a walk around a loop of pass-throughs.
    for (int steps = 0; steps < 100000 && current->getNumConnections (d) == 1; ++steps)
    {
        Connection* only = current->getConnections (d)[0];
        current = d == Out ? only->destinationPin : only->sourcePin;
    }

    return current;
}

} // namespace VOXE
