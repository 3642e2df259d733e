/*
 * Keeps a graph's module list and the operations that edit or walk it: adding, removing,
 * reordering, panic, selection, bounds and counting. An edit of the list starts from a copy,
 * changes it aside and hands it to exchangeModuleArray, which swaps it in under the graph's lock,
 * so a copy that cannot be allocated leaves the list as it was. Modules are retained on the way in
 * and released only after the swap has taken them out. Listeners sit on the top-level graph, and
 * notifyListeners climbs there from whichever graph changed.
 */
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/audiograph/VOXE/VOXE_WorkerThread.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace VOXE
{

namespace
{
    uint64_t asNotificationValue (const void* pointer) noexcept
    {
        // Going through the pointer-sized unsigned type makes the widening to 64 bits fill with
        // zeros where pointers are 32 bits wide.
        return (uint64_t) (juce::pointer_sized_uint) pointer;
    }
}

Graph::Graph()
    : Module ("Untitled Graph")
{
    moduleIsGraph = true;
}

Graph::~Graph()
{
    // The workers go first, because they render the modules removed below.
    unprepareMultiThreadedProcessing();
    removeAllPins (false);
    removeAllModules (false);
    freeResizedCopy (modules);
    modules = nullptr;
    delete renderPlan.exchange (nullptr);
}

//==============================================================================
void Graph::addListener (GraphListener* listener)
{
    jassert (parentGraph == nullptr); // listeners belong on the top-level graph

    if (listener == nullptr || numListeners >= maxListeners)
        return;

    for (int i = 0; i < numListeners; ++i)
        if (listeners[i] == listener)
            return;

    listeners[numListeners++] = listener;
}

void Graph::removeListener (GraphListener* listener)
{
    jassert (parentGraph == nullptr);

    for (int i = 0; i < numListeners; ++i)
    {
        if (listeners[i] == listener)
        {
            // Closes the gap and keeps the calling order: removing index 1 of 5 moves 3 pointers
            // down, then slot 4 is nulled.
            std::memmove (listeners + i, listeners + i + 1, (size_t) (numListeners - i - 1) * sizeof (GraphListener*));
            listeners[--numListeners] = nullptr;
            return;
        }
    }
}

void Graph::notifyListeners (GraphListener::NotificationReason reason, uint64_t a, uint64_t b)
{
    Graph* top = getTopLevelGraph();

    // A listener may unregister itself while it is being told.
    GraphListener* toTell[maxListeners];
    const int count = top->numListeners;
    std::copy (top->listeners, top->listeners + count, toTell);

    for (int i = 0; i < count; ++i)
        toTell[i]->graphChanged (this, reason, a, b);
}

// Tells only the listeners registered on this very graph, without climbing to the top-level graph
// as notifyListeners does. During the calls isDetached() still gives the old value.
void Graph::detachOrAttach (bool detach)
{
    GraphListener* toTell[maxListeners];
    const int count = numListeners;
    std::copy (listeners, listeners + count, toTell);

    for (int i = 0; i < count; ++i)
        toTell[i]->graphDetachOrAttach (this, detach);

    detached.store (detach);
}

//==============================================================================
Module* Graph::getModule (unsigned index) const noexcept
{
    jassert (index < numModules);
    return modules[index];
}

int Graph::indexOfModule (const Module* module) const noexcept
{
    for (unsigned i = 0; i < numModules; ++i)
        if (modules[i] == module)
            return (int) i;

    return -1;
}

// Takes ownership of newModules, which may be null when newCount is 0. After the swap the
// parameter holds the old array, which is freed only once the lock is left: the renderer can no
// longer be reading it, and the lock is not held for the deallocation.
void Graph::exchangeModuleArray (Module** newModules, unsigned newCount)
{
    lock();
    structureChanging();
    std::swap (modules, newModules);
    numModules = newCount;
    unlock();

    freeResizedCopy (newModules);
}

void Graph::addModule (Module* module)
{
    addModules (&module, 1);
}

void Graph::addModules (Module** modulesToAdd, unsigned count)
{
    jassert (count > 0);

    if (count == 0)
        return;

    auto** grown = static_cast<Module**> (resizingCopy (modules, (int) numModules, (int) count, sizeof (Module*)));

    if (grown == nullptr)
        return;

    // Each module is prepared, retained and given its parent before the exchange, so the renderer
    // first meets it ready to run. numModules stays unchanged meanwhile: adding 2 modules to 3
    // fills slots 3 and 4, and the exchange then sets the count to 5.
    for (unsigned i = 0; i < count; ++i)
    {
        Module* module = modulesToAdd[i];
        module->prepareToPlay (sampleRate, maxBlockSize, false);
        module->retain();
        module->setParentGraph (this);
        module->moduleAboutToBeAddedToGraph();
        grown[numModules + i] = module;
    }

    exchangeModuleArray (grown, numModules + count);

    // The array passed on is the caller's own, for addModule just the address of its parameter, so
    // a listener must read it during the call and not keep the pointer.
    notifyListeners (GraphListener::ModulesAdded, asNotificationValue (modulesToAdd), count);
}

void Graph::removeModule (Module* module, bool notify)
{
    removeModules (&module, 1, notify);
}

void Graph::removeModules (Module** modulesToRemove, unsigned count, bool notify)
{
    // A full-size copy is taken before anything is touched, so running out of memory leaves
    // modules and connections alone. A null result is acceptable only for an empty list.
    auto** remaining = static_cast<Module**> (resizingCopy (modules, (int) numModules, 0, sizeof (Module*)));

    if (remaining == nullptr && numModules > 0)
        return;

    // Connections go without a latency computation each: one follows for the whole graph.
    for (unsigned i = 0; i < count; ++i)
    {
        jassert (modulesToRemove[i]->parentGraph == this);
        modulesToRemove[i]->removeAllConnections (false);
        modulesToRemove[i]->moduleAboutToBeRemovedFromParentGraph();
    }

    // Listeners hear of the removal while the modules are still listed and still have their
    // parent, but already without connections.
    if (count > 0 && notify)
        notifyListeners (GraphListener::ModulesRemoved, asNotificationValue (modulesToRemove), count);

    // Looked up in sorted order, so that removing thousands of modules at once is not
    // quadratic.
    std::vector<Module*> removing (modulesToRemove, modulesToRemove + count);
    std::sort (removing.begin(), removing.end());
    unsigned kept = 0;

    // Survivors are packed to the front in their old order, which is the rendering order: removing
    // B and D from A B C D writes A to slot 0 and C to slot 1, with kept ending at 2.
    for (unsigned i = 0; i < numModules; ++i)
        if (! std::binary_search (removing.begin(), removing.end(), modules[i]))
            remaining[kept++] = modules[i];

    if (kept == 0)
    {
        // Nothing left: the array itself goes.
        freeResizedCopy (remaining);
        remaining = nullptr;
    }

    exchangeModuleArray (remaining, kept);

    // Only now that the renderer cannot reach the modules is the reference taken in addModules
    // given back; a module may be deleted here if it was the last one.
    for (unsigned i = 0; i < count; ++i)
    {
        Module* module = modulesToRemove[i];
        module->setParentGraph (nullptr);
        module->release();
    }

    computeConnectionLatencies();
}

void Graph::removeAllModules (bool notify)
{
    if (notify)
    {
        // Listeners are told of each module as it goes, the last first, and each notice
        // finds the modules before it still in the graph.
        while (numModules > 0)
        {
            Module* last = modules[numModules - 1];
            const unsigned before = numModules;
            removeModule (last, notify);

            if (numModules == before)
                break; // could not be removed (out of memory)
        }

        return;
    }

    // Quietly (emptying or deleting the graph): all in one go, the last first as above,
    // with one exchange and one latency computation rather than one per module.
    if (numModules == 0)
        return;

    // The list is copied because removeModules still reads its argument after the exchange has
    // freed the graph's old array.
    std::vector<Module*> all (modules, modules + numModules);
    std::reverse (all.begin(), all.end());
    removeModules (all.data(), (unsigned) all.size(), false);
}

void Graph::init()
{
    jassert (parentGraph == nullptr);
    removeAllPins (false);
    removeAllModules (false);
}

// Nothing happens when either module is not in this graph or the source already renders first.
// With A B C D, source D (3) and destination B (1), two pointers move one slot later and D lands
// in slot 1, giving A D B C; the other modules keep their relative order.
void Graph::makeSureModuleIsInFrontOfModuleInRenderingList (Module* source, Module* destination)
{
    const int sourceIndex = indexOfModule (source);
    const int destinationIndex = indexOfModule (destination);

    if (sourceIndex < 0 || destinationIndex < 0 || destinationIndex > sourceIndex)
        return;

    auto** reordered = static_cast<Module**> (resizingCopy (modules, (int) numModules, 0, sizeof (Module*)));

    if (reordered == nullptr)
        return;

    // The source takes the destination's place; the destination and everything up to
    // the source's old place move one later.
    std::memmove (reordered + destinationIndex + 1, reordered + destinationIndex,
                  (size_t) (sourceIndex - destinationIndex) * sizeof (Module*));
    reordered[destinationIndex] = source;

    exchangeModuleArray (reordered, numModules);
}

void Graph::panic()
{
    Pin** eventPins = getPins (In, Events);

    for (unsigned i = 0; i < getNumPins (In, Events); ++i)
    {
        // The Out side of the graph's own input pin leads to the inside; connections feeding the
        // pin from the parent graph are not touched here.
        Connection** connections = eventPins[i]->getConnections (Out);

        for (unsigned c = 0; c < eventPins[i]->getNumConnections (Out); ++c)
            static_cast<EventConnection*> (connections[c])->panic();
    }

    for (unsigned i = 0; i < numModules; ++i)
        modules[i]->panic();
}

//==============================================================================
void Graph::setAllGraphObjectsSelected (bool shouldBeSelected)
{
    for (unsigned i = 0; i < numModules; ++i)
        modules[i]->setSelected (shouldBeSelected);

    for (int i = 0; i < numDirections * numMediaTypes; ++i)
        for (unsigned p = 0; p < numPins[i]; ++p)
            pins[i][p]->setSelected (shouldBeSelected);

    notifyListeners (GraphListener::SelectionChanged, 0, 0);
}

// Empty without modules, even if the graph has pins. Modules and pins spanning x from 50 to 250
// give a left edge of 40 and a width of 270.
juce::Rectangle<float> Graph::getRectEncompassingAllModulesAndPins() const
{
    if (numModules == 0)
        return {};

    float minX = std::numeric_limits<float>::max(), minY = std::numeric_limits<float>::max();
    // Starts from lowest(), since min() is the smallest positive float and would hide edges at
    // negative coordinates.
    float maxRight = std::numeric_limits<float>::lowest(), maxBottom = std::numeric_limits<float>::lowest();

    auto include = [&] (const GraphObject& object)
    {
        float ox, oy, ow, oh;
        object.getBounds (ox, oy, ow, oh);
        minX = juce::jmin (minX, ox);
        minY = juce::jmin (minY, oy);
        maxRight = juce::jmax (maxRight, ox + ow);
        maxBottom = juce::jmax (maxBottom, oy + oh);
    };

    for (unsigned i = 0; i < numModules; ++i)
        include (*modules[i]);

    for (int i = 0; i < numDirections * numMediaTypes; ++i)
        for (unsigned p = 0; p < numPins[i]; ++p)
            include (*pins[i][p]);

    // Width and height are measured from 0, not from the left and top edges.
    return { juce::jmax (0.0f, minX - 10.0f), juce::jmax (0.0f, minY - 10.0f), maxRight + 20.0f, maxBottom + 20.0f };
}

// Counts each connection at its source end only, so none is counted twice. One that ends at the
// graph's output pin is found through the module it leaves.
unsigned Graph::getNumConnectionsInGraph() const noexcept
{
    unsigned count = 0;

    for (unsigned i = 0; i < numModules; ++i)
        count += modules[i]->getNumConnections (Out);

    for (int type = Audio; type <= Automation; ++type)
    {
        Pin** inputs = getPins (In, (MediaType) type);

        for (unsigned p = 0; p < getNumPins (In, type); ++p)
            count += inputs[p]->getNumConnections (Out);
    }

    return count;
}

void Graph::setShouldConnectionsEnvFollow (bool shouldFollow)
{
    // Requests must be balanced: after two with true and one with false the count is 1, and the
    // connections still follow.
    connectionsEnvFollowCount += shouldFollow ? 1 : -1;
}

int Graph::getLevel() const noexcept
{
    int level = 0;

    for (const Graph* g = parentGraph; g != nullptr; g = g->getParentGraph())
        ++level;

    return level;
}

//==============================================================================
Graph::Iterator::Iterator (Graph* graph, bool shouldRecurse)
    : current (graph), recursive (shouldRecurse)
{
}

// positions[d] is the index of the next module to visit at depth d, and it is advanced before
// descending, so a return to the parent resumes after the sub-graph. A top level of A, G and C,
// with B inside G, yields A, G, B, C, then null. The way back up relies on parent pointers and
// indices, so the tree must not be edited during a walk.
Module* Graph::Iterator::next()
{
    if (current == nullptr)
        return nullptr;

    // A loop rather than a single step, because several levels can end at the same module, and an
    // empty sub-graph ends at once.
    while (positions[depth] >= current->getNumModules())
    {
        if (depth == 0)
            return nullptr;

        --depth;
        current = current->getParentGraph();
    }

    Module* module = current->getModule (positions[depth]++);

    // The depth check keeps positions within its bounds; a sub-graph at the limit is still
    // returned, but not entered.
    if (recursive && module->isGraph() && depth + 1 < maxNestingDepth)
    {
        current = static_cast<Graph*> (module);
        positions[++depth] = 0;
    }

    return module;
}

} // namespace VOXE
