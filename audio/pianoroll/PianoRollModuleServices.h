#pragma once

#include "audio/audiograph/VOXE/VOXE.h"

#include "audio/pianoroll/PianoRollModule.h"

#include <juce_gui_basics/juce_gui_basics.h>

class Groove;
class UIDGenerator;
class UndoManagerEx;

/**
    Hands every piano-roll module of one top-level graph the application's services
    (undo manager, command manager, note id generator, swing groove) and keeps the
    module listening to that graph, however the module got there: added by the
    editor, restored with a project, restored inside a sub-graph, imported from a
    graph file, or brought back by an undo.

    It listens to the top-level graph and walks everything that arrives, sub-graphs
    included. It remembers every module it served, so that leaving the graph also takes
    off it the modules that are out of it for now (kept by the undo history inside a
    removed sub-graph), which would otherwise keep a pointer to a graph that may be
    deleted next. The main component owns one per top-level graph. Message thread only.
*/
class PianoRollModuleServices final : private VOXE::GraphListener
{
public:
    /** The command manager and groove may be null (no key commands, straight timing). */
    PianoRollModuleServices (UndoManagerEx& undoManager, juce::ApplicationCommandManager* commandManager,
                             UIDGenerator& eventIdGenerator, Groove* groove);
    /** Stops listening to the graph and takes every module served off it. */
    ~PianoRollModuleServices();

    /** Starts serving a top-level graph (leaving the previous one): every piano-roll
        module already in it is served at once. Null just leaves the current graph. */
    void attachToGraph (VOXE::Graph* topLevelGraph);
    VOXE::Graph* getGraph() const noexcept          { return graph; }

    /** Serves every piano-roll module in the graph and its sub-graphs, e.g. after a
        project was loaded without notifications. */
    void serveAllModules();

    /** Gives one module the services (ids are renumbered the first time only, so that
        a module brought back by undo keeps the ids its edit history refers to) and
        makes it listen to its top-level graph. */
    void serve (PianoRollModule& module);

private:
    void graphChanged (VOXE::Graph* changedGraph, NotificationReason reason, uint64_t a, uint64_t b) override;
    void graphDetachOrAttach (VOXE::Graph*, bool) override {}

    void serveModulesIn (VOXE::Module** modules, uint64_t count);
    void leaveGraph();

    UndoManagerEx& undoManager;
    juce::ApplicationCommandManager* commandManager;
    UIDGenerator& eventIdGenerator;
    Groove* groove;
    VOXE::Graph* graph = nullptr;
    juce::Array<juce::WeakReference<PianoRollModule>> served;

    JUCE_DECLARE_NON_COPYABLE (PianoRollModuleServices)
};
