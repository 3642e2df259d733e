/*
 * Implements the graph edits that the undo history can take back and repeat, each as a perform()
 * and undo() pair, where perform() also serves as redo. Actions that remove or disconnect
 * something note the connections and gains that go with it and put them back in undo(). Those that
 * add or remove pins, modules or sub-graphs hold a reference from construction to destruction, so
 * an object outside the graph stays alive while the history may need it. Moves and gain changes
 * can merge with a following action of the same kind and target.
 */
#include "audio/audiograph/AudioGraphNew_UndoableActions.h"

namespace VOXE
{

namespace
{
    /** Appends every connection of the pin, arriving ones first. */
    void recordConnectionsOf (const Pin& pin, ConnectionRecord& record)
    {
        for (auto direction : { In, Out })
            for (unsigned i = 0; i < pin.getNumConnections (direction); ++i)
            {
                // Kept as end pins and gain, not as a Connection pointer, because reconnect() has
                // to ask the source pin for a new connection.
                const Connection* c = pin.getConnections (direction)[i];
                record.push_back ({ c->getSourcePin(), c->getDestinationPin(), c->getMultiplier() });
            }
    }

    /** Appends every connection registered on the module, incoming ones first. */
    void recordConnectionsOf (const Module& module, ConnectionRecord& record)
    {
        for (auto direction : { In, Out })
            for (unsigned i = 0; i < module.getNumConnections (direction); ++i)
            {
                const Connection* c = module.getConnections (direction)[i];
                record.push_back ({ c->getSourcePin(), c->getDestinationPin(), c->getMultiplier() });
            }
    }

    /** Makes the recorded connections again; latencies are recomputed with the last one. */
    void reconnect (const ConnectionRecord& record)
    {
        for (size_t i = 0; i < record.size(); ++i)
        {
            // Latencies are computed once for the whole batch: for three connections connectTo
            // gets false, false, true. A connection that cannot be made is skipped.
            const bool last = i + 1 == record.size();

            if (Connection* made = record[i].sourcePin->connectTo (*record[i].destinationPin, last))
                made->setMultiplier (record[i].multiplier);
        }
    }

    /** Sizes a record for what it is about to hold; false when memory runs out. */
    bool prepareRecord (ConnectionRecord& record, size_t count)
    {
        // On a redo the record still holds the connections of the earlier perform(), which undo()
        // would otherwise make again as well.
        record.clear();

        try
        {
            // Room for the whole record is taken here, so memory runs out before the graph is
            // changed, not halfway through the push_back calls.
            record.reserve (count);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }

        return true;
    }
}

//==============================================================================
Undoableaction_Graph_Module_Add_Pin::Undoableaction_Graph_Module_Add_Pin (Module* m, Pin* p)
    : module (m), pin (p)
{
    module->retain();
    pin->retain();
}

Undoableaction_Graph_Module_Add_Pin::~Undoableaction_Graph_Module_Add_Pin()
{
    pin->release();
    module->release();
}

bool Undoableaction_Graph_Module_Add_Pin::perform()
{
    return module->addPin (pin);
}

bool Undoableaction_Graph_Module_Add_Pin::undo()
{
    module->removePin (pin, true);
    return true;
}

//==============================================================================
Undoableaction_Graph_Module_Remove_Pin::Undoableaction_Graph_Module_Remove_Pin (Pin* p)
    : module (p->getParentModule()), pin (p)
{
    // The module is read now, while the pin is still in it, because perform() takes the pin out;
    // the pin must have a parent here.
    jassert (module != nullptr);
    module->retain();
    pin->retain();
}

Undoableaction_Graph_Module_Remove_Pin::~Undoableaction_Graph_Module_Remove_Pin()
{
    pin->release();
    module->release();
}

bool Undoableaction_Graph_Module_Remove_Pin::perform()
{
    // Sized for the connections the pin has now, which on a redo may differ from when
    // the action was made.
    if (! prepareRecord (record, pin->getNumConnections (BothDirections)))
        return false;

    // The connections and the index are taken before removePin, since a pin outside the module has
    // neither.
    recordConnectionsOf (*pin, record);
    position = module->indexOfPin (pin);
    module->removePin (pin, true);
    return true;
}

bool Undoableaction_Graph_Module_Remove_Pin::undo()
{
    // Back in its old place, not behind its siblings: the module shows its pins and the
    // saved graph numbers them in that order.
    module->addPin (pin);
    // addPin puts the pin last, so one that was at index 1 of 4 comes back at 3 and is moved to 1.
    module->movePin (pin, position);
    reconnect (record);
    return true;
}

//==============================================================================
Undoableaction_Graph_Connect_Pins::Undoableaction_Graph_Connect_Pins (Pin* pinA, Pin* pinB, float gain)
    : a (pinA), b (pinB), multiplier (gain)
{
}

bool Undoableaction_Graph_Connect_Pins::perform()
{
    // A null result means that nothing was joined. Reporting false then keeps undo() from parting
    // pins that this action did not join.
    Connection* made = a->connectTo (*b, true);

    if (made == nullptr)
        return false;

    // Set on each perform(), because a redo makes the connection anew.
    made->setMultiplier (multiplier);
    return true;
}

bool Undoableaction_Graph_Connect_Pins::undo()
{
    a->disconnectFrom (*b, true);
    return true;
}

//==============================================================================
Undoableaction_Graph_Disconnect_Pins::Undoableaction_Graph_Disconnect_Pins (Pin* pinA, Pin* pinB)
    : a (pinA), b (pinB)
{
}

bool Undoableaction_Graph_Disconnect_Pins::perform()
{
    // Looked up again on each perform(), as undo() must restore what this run found. The gain has
    // to be read before the disconnect removes the connection.
    const Connection* existing = a->getConnectionTo (*b);
    wasConnected = existing != nullptr;

    if (wasConnected)
        rememberedMultiplier = existing->getMultiplier();

    b->disconnectFrom (*a, true);
    return true;
}

bool Undoableaction_Graph_Disconnect_Pins::undo()
{
    // Pins that were not joined before stay apart.
    if (! wasConnected)
        return true;

    if (Connection* made = a->connectTo (*b, true))
        made->setMultiplier (rememberedMultiplier);

    return true;
}

//==============================================================================
Undoableaction_Graph_Add_Module::Undoableaction_Graph_Add_Module (Graph* g, Module* m)
    : module (m), graph (g)
{
    module->retain();
}

Undoableaction_Graph_Add_Module::~Undoableaction_Graph_Add_Module()
{
    module->release();
}

bool Undoableaction_Graph_Add_Module::perform()
{
    graph->addModule (module);
    return true;
}

bool Undoableaction_Graph_Add_Module::undo()
{
    graph->removeModule (module, true);
    return true;
}

//==============================================================================
Undoableaction_Graph_Remove_Module::Undoableaction_Graph_Remove_Module (Module* m)
    : graph (m->getParentGraph()), module (m)
{
    jassert (graph != nullptr);
    module->retain();
}

Undoableaction_Graph_Remove_Module::~Undoableaction_Graph_Remove_Module()
{
    module->release();
}

bool Undoableaction_Graph_Remove_Module::perform()
{
    // Both refusals come before the graph is touched: a module outside any graph, or no memory for
    // its connections.
    if (graph == nullptr || ! prepareRecord (record, module->getNumConnections (BothDirections)))
        return false;

    recordConnectionsOf (*module, record);
    graph->removeModule (module, true);
    return true;
}

bool Undoableaction_Graph_Remove_Module::undo()
{
    graph->addModule (module);
    reconnect (record);
    return true;
}

//==============================================================================
Undoableaction_Graph_Change_GraphObject_Bounds::Undoableaction_Graph_Change_GraphObject_Bounds (GraphObject** objectsToMove, unsigned count,
                                                                                                const float* x, const float* y,
                                                                                                float offsetX, float offsetY)
    : dx (offsetX), dy (offsetY)
{
    // With any input missing the lists stay empty, and perform() and undo() then succeed without
    // moving anything.
    if (count == 0 || objectsToMove == nullptr || x == nullptr || y == nullptr)
        return;

    try
    {
        objects.assign (objectsToMove, objectsToMove + count);
        startX.assign (x, x + count);
        startY.assign (y, y + count);
    }
    catch (const std::bad_alloc&)
    {
        // Emptying all three keeps them at one length: perform() and undo() index the start
        // positions by the object's index, and a partly filled set would be read past its end.
        objects.clear();
        startX.clear();
        startY.clear();
    }
}

bool Undoableaction_Graph_Change_GraphObject_Bounds::perform()
{
    // The group keeps its shape: a move that would push any of it past 0 shifts the whole
    // group back until its smallest coordinate is 0.
    float shiftX = 0.0f, shiftY = 0.0f;

    for (size_t i = 0; i < objects.size(); ++i)
    {
        // The shift starts at 0 and only goes down, so a move that stays positive is left alone.
        // With starts 10 and 50 and dx -30 the sums are -20 and 20, shiftX becomes -20, and the
        // objects land at 0 and 40, still 40 apart.
        shiftX = juce::jmin (shiftX, startX[i] + dx);
        shiftY = juce::jmin (shiftY, startY[i] + dy);
    }

    for (size_t i = 0; i < objects.size(); ++i)
    {
        float ox, oy, w, h;
        // Only the size is used: the position comes from the stored starts, so repeating perform()
        // does not add the offset twice.
        objects[i]->getBounds (ox, oy, w, h);
        objects[i]->setBounds (startX[i] + dx - shiftX, startY[i] + dy - shiftY, w, h);
    }

    return true;
}

bool Undoableaction_Graph_Change_GraphObject_Bounds::undo()
{
    for (size_t i = 0; i < objects.size(); ++i)
    {
        float ox, oy, w, h;
        objects[i]->getBounds (ox, oy, w, h);
        objects[i]->setBounds (startX[i], startY[i], w, h);
    }

    return true;
}

juce::UndoableAction* Undoableaction_Graph_Change_GraphObject_Bounds::createCoalescedAction (juce::UndoableAction* next)
{
    auto* newer = dynamic_cast<Undoableaction_Graph_Change_GraphObject_Bounds*> (next);

    // The lists are compared element by element, so the same objects in another order do not
    // merge. The merged step undoes to the newer action's start positions.
    if (newer != nullptr && newer->objects == objects)
        return newer;

    return nullptr;
}

//==============================================================================
Undoableaction_Graph_Set_Connection_Multiplier::Undoableaction_Graph_Set_Connection_Multiplier (Connection* connection, float gain)
    : sourcePin (connection->getSourcePin()),
      destinationPin (connection->getDestinationPin()),
      newMultiplier (gain),
      oldMultiplier (connection->getMultiplier())
{
}

// Looked up by its end pins each time, because another step's undo or redo may have replaced the
// Connection object since.
Connection* Undoableaction_Graph_Set_Connection_Multiplier::findConnection() const
{
    Connection** leaving = sourcePin->getConnections (Out);

    for (unsigned i = 0; i < sourcePin->getNumConnections (Out); ++i)
        if (leaving[i]->getDestinationPin() == destinationPin)
            return leaving[i];

    return nullptr;
}

bool Undoableaction_Graph_Set_Connection_Multiplier::perform()
{
    // A connection that is gone is no failure: the change is skipped and the step counts as done.
    if (Connection* connection = findConnection())
        connection->setMultiplier (newMultiplier);

    return true;
}

bool Undoableaction_Graph_Set_Connection_Multiplier::undo()
{
    if (Connection* connection = findConnection())
        connection->setMultiplier (oldMultiplier);

    return true;
}

juce::UndoableAction* Undoableaction_Graph_Set_Connection_Multiplier::createCoalescedAction (juce::UndoableAction* next)
{
    auto* newer = dynamic_cast<Undoableaction_Graph_Set_Connection_Multiplier*> (next);

    if (newer == nullptr || newer->sourcePin != sourcePin || newer->destinationPin != destinationPin)
        return nullptr;

    // Takes over the older start value: steps of 1.0 to 0.8 and 0.8 to 0.5 become one whose undo
    // goes back to 1.0.
    newer->oldMultiplier = oldMultiplier;
    return newer;
}

//==============================================================================
Undoableaction_Graph_Packup_Modules::Undoableaction_Graph_Packup_Modules (Graph* g, Module** modulesToPack, unsigned count)
    : graph (g)
{
    if (modulesToPack != nullptr)
        modules.assign (modulesToPack, modulesToPack + count);
}

Undoableaction_Graph_Packup_Modules::~Undoableaction_Graph_Packup_Modules()
{
    if (subGraph != nullptr)
        subGraph->release();
}

bool Undoableaction_Graph_Packup_Modules::perform()
{
    if (modules.empty())
        return true;

    // Made on the first perform() and reused on a redo, so that later steps in the history that
    // refer to this sub-graph still meet the same object.
    if (subGraph == nullptr)
    {
        subGraph = new Graph();
        subGraph->retain();
    }

    return graph->packModulesIntoSubGraph (subGraph, modules.data(), (unsigned) modules.size());
}

bool Undoableaction_Graph_Packup_Modules::undo()
{
    // Null when there was nothing to pack. The unpack needs no records, since a redo packs the
    // same module list again.
    if (subGraph != nullptr)
        graph->unpack (subGraph, nullptr, nullptr);

    return true;
}

//==============================================================================
Undoableaction_Graph_Unpack_Modules::Undoableaction_Graph_Unpack_Modules (Graph* parent, Graph* sub)
    : parentGraph (parent), subGraph (sub)
{
    if (subGraph != nullptr)
    {
        subGraph->retain();
        // Both module lists are copied in their order before perform() changes them, because
        // undo() hands them to restoreUnpackedSubGraph.
        savedSubGraphModules.assign (subGraph->getModules(), subGraph->getModules() + subGraph->getNumModules());
    }

    savedParentModules.assign (parentGraph->getModules(), parentGraph->getModules() + parentGraph->getNumModules());
}

Undoableaction_Graph_Unpack_Modules::~Undoableaction_Graph_Unpack_Modules()
{
    if (subGraph != nullptr)
        subGraph->release();
}

bool Undoableaction_Graph_Unpack_Modules::perform()
{
    if (subGraph == nullptr)
        return true;

    // An unpack that did not happen has nothing to undo: an undo would list the
    // sub-graph a second time.
    return parentGraph->unpack (subGraph, &removedConnections, &madeConnections, &strengthenedConnections);
}

bool Undoableaction_Graph_Unpack_Modules::undo()
{
    if (subGraph == nullptr)
        return true;

    // The steps go in a fixed order: first the gains of connections that were only changed, then
    // the connections the unpack made, then the module lists, and last the connections it removed,
    // which need their modules back in place.
    for (int i = 0; i < strengthenedConnections.size(); ++i)
    {
        const auto& c = strengthenedConnections[i];

        if (Connection* existing = c.sourcePin->getConnectionTo (*c.destinationPin))
            existing->setMultiplier (c.multiplier);
        else
            jassertfalse;
    }

    for (int i = 0; i < madeConnections.size(); ++i)
    {
        // The call stands outside the jassert, whose check is for debug builds only. The false
        // puts off the latencies, which are computed once at the end.
        const bool removed = madeConnections[i].sourcePin->disconnectFrom (*madeConnections[i].destinationPin, false);
        jassert (removed);
        juce::ignoreUnused (removed);
    }

    parentGraph->restoreUnpackedSubGraph (subGraph, savedParentModules.data(), (unsigned) savedParentModules.size(),
                                          savedSubGraphModules.data(), (unsigned) savedSubGraphModules.size());

    for (int i = 0; i < removedConnections.size(); ++i)
    {
        const auto& c = removedConnections[i];

        if (Connection* made = c.sourcePin->connectTo (*c.destinationPin, false))
            made->setMultiplier (c.multiplier);
        else
            jassertfalse;
    }

    // The connections inside the sub-graph were made again without their compensation
    // delays: its own latencies come first, then the parent's.
    subGraph->computeConnectionLatencies();
    parentGraph->computeConnectionLatencies();
    return true;
}

} // namespace VOXE
