/*
 * Keeps the piano-roll modules of one top-level graph supplied with shared services, driven by
 * that graph's notifications. attachToGraph leaves the old graph, subscribes to the new one and
 * serves what is already there; later arrivals come through graphChanged, which unpacks the
 * modules from two integers. Both routes use the same walk and end in serve, which is written to
 * be repeated. The weak references it collects let leaveGraph detach modules that are no longer in
 * the graph.
 */
#include "audio/pianoroll/PianoRollModuleServices.h"

#include "audio/pianoroll/PianoRollModule.h"

using namespace VOXE;

namespace
{
    /** Calls fn for every piano-roll module among the modules and inside those that are graphs. */
    template <typename Fn>
    void forEachPianoRollModule (Module** modules, uint64_t count, Fn&& fn)
    {
        if (modules == nullptr)
            return;

        for (uint64_t i = 0; i < count; ++i)
        {
            Module* module = modules[i];

            if (module == nullptr)
                continue;

            if (auto* pianoRoll = dynamic_cast<PianoRollModule*> (module))
                fn (*pianoRoll);

            if (module->isGraph())
            {
                // Nothing here recurses, so modules in deeper sub-graphs are reached only through
                // this iterator.
                Graph::Iterator walk (static_cast<Graph*> (module), true);

                while (Module* inner = walk.next())
                    if (auto* innerPianoRoll = dynamic_cast<PianoRollModule*> (inner))
                        fn (*innerPianoRoll);
            }
        }
    }

    Module** asModuleArray (uint64_t value) noexcept
    {
        // The address travels in a 64-bit integer; narrowing it to pointer size first suits
        // platforms with 32-bit pointers too.
        return reinterpret_cast<Module**> ((juce::pointer_sized_uint) value);
    }
}

//==============================================================================
PianoRollModuleServices::PianoRollModuleServices (UndoManagerEx& um, juce::ApplicationCommandManager* cm,
                                                  UIDGenerator& ids, Groove* g)
    : undoManager (um), commandManager (cm), eventIdGenerator (ids), groove (g)
{
}

PianoRollModuleServices::~PianoRollModuleServices()
{
    // This calls into the graph, so the graph must still exist, or attachToGraph (nullptr) must
    // have been called before it was deleted.
    leaveGraph();
}

void PianoRollModuleServices::attachToGraph (Graph* topLevelGraph)
{
    // Modules listen to their top-level graph, and leaveGraph compares that graph with this one;
    // with a sub-graph here the two would not match and the modules would stay attached.
    jassert (topLevelGraph == nullptr || topLevelGraph->getParentGraph() == nullptr);

    if (topLevelGraph == graph)
        return;

    leaveGraph();
    graph = topLevelGraph;

    if (graph != nullptr)
    {
        graph->addListener (this);
        serveAllModules();
    }
}

void PianoRollModuleServices::leaveGraph()
{
    if (graph == nullptr)
        return;

    graph->removeListener (this);

    // No module may keep a pointer to a graph this object no longer watches over (it
    // may be deleted next), whether the module is in the graph now or not.
    Module* top = graph;
    forEachPianoRollModule (&top, 1, [this] (PianoRollModule& module) { served.addIfNotAlreadyThere (&module); });

    // Deleted modules show up as null. A module that meanwhile listens to another graph is left
    // alone.
    for (auto& module : served)
        if (module != nullptr && module->getListenedGraph() == graph)
            module->stopListeningToGraph();

    served.clear();
    graph = nullptr;
}

void PianoRollModuleServices::serveAllModules()
{
    if (graph == nullptr)
        return;

    // The graph is itself a module, so it is passed as an array of one and entered through
    // isGraph().
    Module* top = graph;
    forEachPianoRollModule (&top, 1, [this] (PianoRollModule& module) { serve (module); });
}

void PianoRollModuleServices::serve (PianoRollModule& module)
{
    if (module.getUndoManager() == nullptr)
        module.setUndoManagerAndApplicationCommandManager (&undoManager, commandManager);

    // This comparison is what limits the renumbering to the first time.
    if (module.getPianoRollEventsUIDGenerator() != &eventIdGenerator)
        module.setPianoRollEventsUIDGenerator (&eventIdGenerator, true);

    if (module.getGroove() != groove)
        module.setGroove (groove);

    // Outside the conditions above, because a module can have its services and yet not be
    // listening, for instance after leaveGraph took it off.
    module.listenToTopLevelGraph();

    // Modules that have gone are dropped from the list as it is walked anyway.
    served.removeIf ([] (const juce::WeakReference<PianoRollModule>& m) { return m == nullptr; });
    served.addIfNotAlreadyThere (&module);
}

//==============================================================================
void PianoRollModuleServices::graphChanged (Graph*, NotificationReason reason, uint64_t a, uint64_t b)
{
    switch (reason)
    {
        case ModulesAdded:
            // Here a is the address of an array of modules and b their number.
            serveModulesIn (asModuleArray (a), b);
            break;

        case ModulesPacked:
        {
            // Here a is the sub-graph itself, not an array, hence the array of one made from it.
            Module* subGraph = reinterpret_cast<Module*> ((juce::pointer_sized_uint) a);
            serveModulesIn (&subGraph, 1);
            break;
        }

        case GraphRestored:
            // Sub-graph restores are told too; serving everything again is cheap and
            // changes nothing for modules already served.
            serveAllModules();
            break;

        // Removed modules stay in the served list, since undo may hold them while they still point
        // to the graph.
        case ModulesRemoved:
        case PinAdded:
        case PinRemoved:
        case SelectionChanged:
        case ModulesAboutToBePacked:
        default:
            break;
    }
}

void PianoRollModuleServices::serveModulesIn (Module** modules, uint64_t count)
{
    forEachPianoRollModule (modules, count, [this] (PianoRollModule& module) { serve (module); });
}
