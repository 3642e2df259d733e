#pragma once

#include "audio/audiograph/VOXE/VOXE_Connection.h"
#include "audio/audiograph/VOXE/VOXE_Module.h"
#include "containers/NonShrinkingArray.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

class AudioPlayHeadEx;

namespace juce
{
    class AudioProcessor;
}

namespace VOXE
{

class WorkerPool;

/**
    Hears of the changes of a graph. Listeners register on the top-level graph and
    are called on the thread that made the change, without the graph's lock.
*/
class GraphListener
{
public:
    enum NotificationReason
    {
        ModulesAdded = 0,           // a: the module array, b: the count
        ModulesRemoved = 1,         // a: the module array, b: the count
        PinAdded = 2,               // a: the module, b: the pin (not yet attached)
        PinRemoved = 3,             // a: the module, b: the pin
        GraphRestored = 4,
        SelectionChanged = 5,
        ModulesAboutToBePacked = 6, // a: the module array, b: the count
        ModulesPacked = 7           // a: the new sub-graph
    };

    /** graph is the graph in which the change happened (the top-level graph or a sub-graph). */
    virtual void graphChanged (Graph* graph, NotificationReason reason, uint64_t a, uint64_t b) = 0;
    /** Told before the graph's detached flag changes. */
    virtual void graphDetachOrAttach (Graph* graph, bool detach) = 0;

protected:
    ~GraphListener() = default;
};

/**
    A module that contains modules and the connections between them. Its module
    list is its rendering order; its own pins are its external inputs and outputs,
    so graphs nest. The top-level graph also holds the listeners, the play head the
    modules read, and the worker threads of multithreaded rendering.

    Every module's process(n) runs with the module locked, after the connections into
    its inputs from the graph's own input pins and from the modules rendered before
    it (in threaded rendering: from all its sources) have run. It reads its inputs,
    writes all n samples of its outputs (clearing them first when it adds into them),
    then calls processOutputConnections(n) and finally clearPins(In, n), so that
    input pins start every block empty and hold only what connections add. Nothing of
    the last block is kept in a module's output lines: while buffers may change hands,
    the renderer hands them to other pins between blocks.
*/
class Graph : public Module
{
public:
    static constexpr int maxListeners = 100;
    static constexpr int maxNestingDepth = 1000;

    Graph();
    /** Stops the worker threads, then removes its own pins and its modules without notification. */
    ~Graph() override;

    bool canPinBeAdded (Direction, MediaType) override     { return true; }
    bool canPinBeRemoved (Pin*) override                    { return true; }
    int getDelay() override                                 { return graphDelay; }

    /** The graph's saved form: its module part, its modules (each in its own kind's
        chunk), the connections inside it and its own pins. */
    Chunk* createChunk() override;
    /** Empties the graph and rebuilds it from a saved graph chunk. False for a chunk this
        version cannot read (a newer revision, another kind, nesting too deep), with the
        graph left empty. Damaged parts are skipped and logged, and so are modules,
        connections and pins beyond the restore's budget (RestoreBudget, one for the whole
        tree of graphs). Connections take their delays from the latency computation, not
        from the chunk. Safe while the graph renders: everything is built aside and
        swapped in under the graph's lock. A top-level restore first dumps the whole
        chunk to the log, unless that is turned off. */
    bool restoreFromChunk (Chunk& chunk) override;

    /** Whether restores dump the chunk they read to the log (on by default). The dump
        lets a project that loads wrongly be diagnosed from its log; it costs time in
        proportion to the file, which tools that restore millions of inputs (the fuzz
        targets) save by turning it off. */
    static void setRestoreDumpsChunks (bool shouldDump) noexcept;
    /** The outgoing connections of the graph's own input event pins send note-offs, then every module panics. */
    void panic() override;

    //==============================================================================
    // Listeners (on a top-level graph)

    /** A listener already registered, or a 101st one, is not added. */
    void addListener (GraphListener* listener);
    void removeListener (GraphListener* listener);
    int getNumListeners() const noexcept            { return numListeners; }
    /** Calls the top-level graph's listeners with this graph as the graph argument. */
    void notifyListeners (GraphListener::NotificationReason reason, uint64_t a, uint64_t b);

    /** Tells the listeners, then sets the flag. A detached graph is not rendered. */
    void detachOrAttach (bool detach);
    bool isDetached() const noexcept                { return detached.load(); }

    //==============================================================================
    // Modules
    unsigned getNumModules() const noexcept         { return numModules; }
    Module** getModules() const noexcept            { return modules; }
    Module* getModule (unsigned index) const noexcept;
    int indexOfModule (const Module* module) const noexcept;

    void addModule (Module* module);
    void addModules (Module** modulesToAdd, unsigned count);
    void removeModule (Module* module, bool notify);
    void removeModules (Module** modulesToRemove, unsigned count, bool notify);
    /** Removes the last module until none is left. Without notification (emptying or
        deleting the graph) they all go in one removal. */
    void removeAllModules (bool notify);

    /** Empties a top-level graph: its own pins, then its modules, without notification. */
    void init();

    /** Moves source just before destination when it renders after it. */
    void makeSureModuleIsInFrontOfModuleInRenderingList (Module* source, Module* destination);

    /** Packs modules of this graph into subGraph, bridging the connections that cross
        the boundary through new pins of subGraph. False, changing nothing, when a
        module is not in this graph. */
    bool packModulesIntoSubGraph (Graph* subGraph, Module** modulesToPack, unsigned count);

    /** Puts subGraph's modules back into this graph where subGraph was, joining across
        its former pins directly; paths that end up between the same two pins become one
        connection whose gain is their sum, and a path that ends up beside a direct
        connection between the same pins adds its gain to it. Records, when asked, the
        connections removed, those actually made, and the direct connections that took a
        path's gain with their previous gains. False, changing nothing, when subGraph is
        not a module of this graph or memory runs out. */
    bool unpack (Graph* subGraph, NonShrinkingArray<SimpleConnection>* removed, NonShrinkingArray<SimpleConnection>* made,
                 NonShrinkingArray<SimpleConnection>* strengthened = nullptr);

    /** Takes an unpack back: this graph's module list and subGraph's become the saved ones
        again (the saved list of this graph holding subGraph at its old place), and subGraph
        is attached as addModule attaches a module, without being listed twice. The lists
        are copied before either graph's lock is taken. False, changing nothing, when
        memory runs out. */
    bool restoreUnpackedSubGraph (Graph* subGraph, Module* const* savedModules, unsigned numSavedModules,
                                  Module* const* savedSubGraphModules, unsigned numSavedSubGraphModules);

    //==============================================================================
    void setAllGraphObjectsSelected (bool shouldBeSelected);
    juce::Rectangle<float> getRectEncompassingAllModulesAndPins() const;
    /** Does nothing. */
    void distributeModulesInGUI() {}
    /** The connections a saved graph holds: those leaving the modules and the graph's own input pins. */
    unsigned getNumConnectionsInGraph() const noexcept;

    /** Counted request that the audio connections of this graph follow their signal's level. */
    void setShouldConnectionsEnvFollow (bool shouldFollow);
    bool shouldConnectionsEnvFollow() const noexcept    { return connectionsEnvFollowCount.load (std::memory_order_relaxed) > 0; }

    void setPlayHead (AudioPlayHeadEx* newPlayHead) noexcept    { playHead.store (newPlayHead); }
    AudioPlayHeadEx* getPlayHead() const noexcept               { return playHead.load(); }

    /** The nesting depth, 0 for a top-level graph. */
    int getLevel() const noexcept;

    /** The processor through which the whole system is hosted as a plugin; null in the application. */
    std::atomic<juce::AudioProcessor*> outerProcessor { nullptr };

    /** Display scale of the graph editor; the engine never reads it. */
    float zoom = 1.0f;

    //==============================================================================
    // Rendering

    /** Renders one block of a top-level graph: device audio, MIDI rows and controller
        values into its own input pins, the modules, then its own output pins into the
        device outputs and output lists. The first numFlags flags are false on return. */
    void process (const float** inputChannels, unsigned numInputChannels,
                  float** outputChannels, unsigned numOutputChannels,
                  EventList** inputLists, unsigned numInputLists,
                  EventList** outputLists, unsigned numOutputLists,
                  int numSamples, bool multithreaded,
                  float* spare, bool* flags, unsigned numFlags);

    /** The blocks rendered as silence because they were longer than the prepared block
        size. Counted on the audio thread, which must not log; for the message thread to report. */
    uint32_t getNumOversizedBlocks() const noexcept     { return numOversizedBlocks.load (std::memory_order_relaxed); }

    /** How a sub-graph renders, as a module. */
    void process (int numSamples) override;
    void processInternal (bool multithreaded, int numSamples);

    /** Also prepares every module. */
    void prepareToPlay (double sampleRate, int maxBlockSize, bool force) override;

    /** Starts numCores - 1 worker threads (none for one core); nothing when that many run.
        Never more than the processors this process may run on allow (getNumAllowedCores):
        a worker without a processor of its own only takes turns with the others.
        Safe while blocks render: the workers are made aside and handed over between two
        blocks, which meanwhile render on the calling thread alone. */
    void prepareMultiThreadedProcessing (unsigned numCores);
    /** Stops the worker threads; blocks render on the calling thread alone from then on. */
    void unprepareMultiThreadedProcessing();
    int getNumWorkerThreads() const noexcept;

    /** The processors this process may run on (its affinity), at least 1. */
    static unsigned getNumAllowedCores() noexcept;

    /** Multithreaded blocks wake the workers only while the modules' work per block, the
        least of the last few blocks, is above this many microseconds; below it, waking
        them costs more than sharing the work saves, and the calling thread renders the
        modules alone in the same order of readiness. 0 always wakes them. */
    void setWorkThresholdForWorkers (double microseconds) noexcept  { workThresholdForWorkers.store (microseconds); }
    static constexpr double defaultWorkThresholdForWorkers = 300.0;

    /** Whether the last multithreaded block was shared with the workers. */
    bool didLastBlockUseWorkers() const noexcept    { return lastBlockUsedWorkers.load (std::memory_order_relaxed); }

    /** A worker thread's share of a multithreaded block. */
    void threadRenderModules (int numSamples);

    void enablePinPointersSwap (bool shouldSwap);
    bool isPinPointersSwapEnabled() const noexcept      { return pinPointersSwap.load (std::memory_order_relaxed); }

    /** Makes the render plans of this graph's tree anew where an edit has left them stale
        (message thread). Until then such a graph renders by working everything out from
        the graph as it is, with the same result, only slower. Edits (preparing for a new
        block size among them) ask for this on their own through the message loop. */
    void updateRenderPlans();
    /** Whether this graph has a plan that fits its structure as it is. */
    bool hasCurrentRenderPlan() const noexcept      { return currentRenderPlan() != nullptr; }

    /** Told under the renderer's lock, by anything that changes what it reads, on the
        top-level graph of the tree. */
    void structureChanged() noexcept;

    /** Sets every connection's compensation delay so that all paths into a module
        arrive equally late. */
    void computeConnectionLatencies();

    /** A module's reported latency is clamped to this many seconds of samples. */
    static constexpr double maxModuleLatencySeconds = 10.0;

    //==============================================================================
    /** Depth-first pre-order walk over the modules, into sub-graphs when recursive. */
    class Iterator
    {
    public:
        Iterator (Graph* graph, bool recursive);
        Module* next();

    private:
        Graph* current;
        int depth = 0;
        bool recursive;
        unsigned positions[maxNestingDepth] = {};
    };

private:
    friend class Module;
    /** While an unpack takes this sub-graph out of its parent, the graph its modules are
        moving into: they keep seeing that graph's outermost graph, never this one, which
        may be deleted once the unpack is done. */
    Graph* unpackingInto = nullptr;

    void exchangeModuleArray (Module** newModules, unsigned newCount);
    void renderModulesThreaded (const RenderPlan* plan, const RenderContext& context, int numSamples);
    /** Claims and renders ready modules until every module is claimed. Only a worker
        ever sleeps while it waits for sources another thread renders. With timeModules,
        the time spent in the modules is added to busyTicks. */
    void renderShareOfModules (const RenderPlan* plan, const RenderContext& context, int numSamples, bool isWorker, bool timeModules);
    /** Whether this threaded block is worth the workers, from the work of the last ones. */
    bool shouldWakeWorkers() const noexcept;
    void noteWorkOfBlock (double microseconds) noexcept;
    void renderModulesInOrder (const RenderPlan* plan, const RenderContext& context, int numSamples);
    void feedInputsFromDevice (const float** inputChannels, unsigned numInputChannels,
                               EventList** inputLists, unsigned numInputLists, int numSamples);
    void sendOutputsToDevice (float** outputChannels, unsigned numOutputChannels,
                              EventList** outputLists, unsigned numOutputLists, int numSamples);
    bool isReadyToRender (const Module& module) const noexcept;

    /** This graph's plan when it fits the structure as it is now, else null. */
    const RenderPlan* currentRenderPlan() const noexcept;
    void updateOwnRenderPlan (const Graph& top, uint64_t generation);
    void renderModule (Module& module, unsigned index, const RenderPlan* plan, const RenderContext& context, int numSamples);
    void runInputConnections (const RenderPlan* plan, const RenderContext& context, int numSamples);

    unsigned numModules = 0;
    Module** modules = nullptr;

    int graphDelay = 0;
    std::atomic<bool> detached { false };
    std::atomic<int> connectionsEnvFollowCount { 0 };

    GraphListener* listeners[maxListeners] = {};
    int numListeners = 0;

    std::atomic<bool> pinPointersSwap { true };

    // Multithreaded rendering (top-level graph only). The pool is exchanged under the
    // graph's lock, which the audio thread holds for a whole block.
    std::unique_ptr<WorkerPool> workerPool;
    std::atomic<int> pendingWorkers { 0 };
    std::atomic<unsigned> firstUnclaimedModule { 0 };

    // The modules' work in the last blocks; audio thread only. The least of them is the
    // measure: a thread that lost its processor for a while only ever makes a block look
    // longer. In shared blocks every thread adds its modules' time to busyTicks.
    static constexpr int numBlocksMeasured = 8;
    std::atomic<double> workThresholdForWorkers { defaultWorkThresholdForWorkers };
    double workOfRecentBlocks[numBlocksMeasured] = {};
    int nextBlockMeasured = 0;
    std::atomic<int64_t> busyTicks { 0 };
    std::atomic<bool> lastBlockUsedWorkers { false };
    std::atomic<uint32_t> numOversizedBlocks { 0 };

    std::atomic<AudioPlayHeadEx*> playHead { nullptr };

    // Render plans. The generation counts the structural edits of the tree (on its
    // top-level graph); a plan is exchanged under the graph's lock, which its renderer
    // holds for the whole block, and the old one is freed after the lock is left.
    std::atomic<uint64_t> structureGeneration { 1 };
    std::atomic<RenderPlan*> renderPlan { nullptr };
    // What the workers of a threaded block read: set before they start.
    const RenderPlan* threadedPlan = nullptr;
    const RenderContext* threadedContext = nullptr;

    class RenderPlanUpdater : public juce::AsyncUpdater
    {
    public:
        explicit RenderPlanUpdater (Graph& g) : graph (g) {}
        void handleAsyncUpdate() override;

    private:
        Graph& graph;
    };

    RenderPlanUpdater renderPlanUpdater { *this };
};

} // namespace VOXE
