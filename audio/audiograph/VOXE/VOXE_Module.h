#pragma once

#include "audio/audiograph/VOXE/VOXE_Pin.h"
#include "audio/audiograph/VOXE/VOXE_RenderPlan.h"

#include <atomic>

class Chunk;

namespace VOXE
{

/**
    A node of the graph with typed input and output pins, a sample rate and block
    size, a lock held while it renders, and the state that lets it sleep after two
    seconds of silence.

    Reference counted: a graph holds one reference on each of its modules, a module
    one on each of its pins.
*/
class Module : public GraphObject
{
public:
    explicit Module (const juce::String& name);
    /** Removes all the module's connections (without recomputing latencies) and releases its pins. */
    ~Module() override;

    //==============================================================================
    /** Whether the editor may add such a pin, or remove this one (graphs accept all). */
    virtual bool canPinBeAdded (Direction direction, MediaType type);
    virtual bool canPinBeRemoved (Pin* pin);

    /** Attaches, prepares and retains the pin; the graph's listeners hear PinAdded first.
        False when memory runs out. */
    virtual bool addPin (Pin* pin);
    /** Removes the pin's connections and releases it; false when the pin is not the module's. */
    virtual bool removePin (Pin* pin, bool notify);
    /** Moves one of the module's pins to another place among the pins of its direction and
        type (at most the last): an undone removal puts the pin back where it was, and its
        place is where it shows on the module and which index the saved graph gives it.
        The module hears of it through pinChanged. */
    void movePin (Pin* pin, int newPosition);

    /** Told after one of the module's pins got a new name or moved to another place. */
    virtual void pinChanged (Pin* pin);
    /** Told after the module was prepared, retained and given its graph, before it is listed there. */
    virtual void moduleAboutToBeAddedToGraph();
    /** Told while the module leaves its graph, after its connections were removed. */
    virtual void moduleAboutToBeRemovedFromParentGraph();

    /** The module's own latency in samples. */
    virtual int getDelay();

    /** Silences hanging notes: the outgoing connections of every output event pin
        send note-offs for the notes that passed them. */
    virtual void panic();

    /** The module's saved form; every kind's chunk starts with its class name. The caller
        owns the chunk; null when the module has nothing to save. */
    virtual Chunk* createChunk();
    /** Restores the module part (editor bounds and window state); kinds call it for their base part. */
    virtual bool restoreFromChunk (Chunk& chunk);

    /** Called after a whole graph was restored, once every connection exists. */
    virtual void postGraphLoad();

    /** Renders one block; see Graph for the contract. Called with the module locked. */
    virtual void process (int numSamples) = 0;

    /** Stores the values and prepares every pin when either changed or when forced. */
    virtual void prepareToPlay (double sampleRate, int maxBlockSize, bool force);

    /** Told on the message thread each time the module's graph has worked out its
        latencies anew (accumulatedDelay of this or another module may have changed),
        so that a module can make room for them before the audio thread needs it. */
    virtual void connectionLatenciesComputed();

    //==============================================================================
    void lock() const;
    void unlock() const;
    bool isLocked() const noexcept                  { return useCount.load() > 0; }
    /** The lock itself, for helpers that take it for a few stores (delay lines). */
    juce::CriticalSection& getLockObject() const noexcept   { return moduleLock; }

    /** Locks the graph whose rendering reads this module's arrays: the parent graph,
        or the module itself when it is a top-level graph; nothing for a module in no graph. */
    void lockParentGraph() const;
    void unlockParentGraph() const;

    Graph* getParentGraph() const noexcept          { return parentGraph; }
    /** The outermost graph; a module without parent answers itself when it is a graph.
        Kept up to date as modules move, so that other threads never walk the chain of
        graphs, whose sub-graphs may be deleted meanwhile. */
    Graph* getTopLevelGraph() const noexcept;
    /** The module itself when it is a graph, else its parent graph. */
    Graph* getNextGraph() const noexcept;
    bool isGraph() const noexcept                   { return moduleIsGraph; }

    //==============================================================================
    /** The pins of one direction and one type; null for any other direction or type. */
    Pin** getPins (Direction direction, MediaType type) const noexcept;
    /** BothDirections and AllMediaTypes count across directions and types. */
    unsigned getNumPins (int direction, int type) const noexcept;
    unsigned getNumPins() const noexcept;
    /** Null when the index is outside the pins of that direction and type. */
    Pin* getPin (Direction direction, MediaType type, int index) const noexcept;
    int indexOfPin (const Pin* pin) const noexcept;

    unsigned getNumConnections (int direction) const noexcept;
    Connection** getConnections (Direction direction) const noexcept;

    /** All the module's pins: inputs then outputs; audio, events, automation; by index. */
    Chunk* createPinsChunk() const;
    /** Adds the pins saved in a pins chunk (no PinAdded is told). Without keepExistingPins the
        current pins are removed first; with automationPinsOnly other pins are dropped. Pins
        beyond the restore's budget (RestoreBudget) are skipped. */
    void restorePinsFromChunk (Chunk& chunk, bool keepExistingPins, bool automationPinsOnly);
    /** A new pin (no module, no reference) from a saved pin chunk; null for anything else. */
    static Pin* createPinFromChunk (Chunk& chunk);

    /** Removes every pin through removePin: inputs then outputs, audio, events, automation. */
    void removeAllPins (bool notify);
    /** Every pin drops the connections of its own direction; then latencies are recomputed when asked. */
    void removeAllConnections (bool recompute);
    void clearPins (Direction direction, int numSamples);
    /** Zeroes the input lines that stand for silence, before something reads them as they are. */
    void silenceStaleInputs (int numSamples) noexcept;

    /** Whether target is reachable through connections in the direction within depth modules. */
    bool isConnectedTo (const Module* target, Direction direction, int depth) const;
    bool isConnected (int direction) const noexcept;

    double getSampleRate() const noexcept           { return sampleRate; }
    int getMaxBlockSize() const noexcept            { return maxBlockSize; }
    int getAccumulatedDelay() const noexcept        { return accumulatedDelay; }

    //==============================================================================
    // Sleeping
    bool isSleepingEnabled() const noexcept         { return sleepingEnableCount.load (std::memory_order_relaxed) >= 0; }
    /** Counted: every false must later be balanced by a true. */
    void enableSleeping (bool shouldBeEnabled);
    /** Sleeping is enabled and more than two seconds of samples have passed since waking. */
    bool isSleeping() const noexcept
    {
        return isSleepingEnabled() && (double) samplesSinceAwake.load (std::memory_order_relaxed) > 2.0 * sampleRate;
    }
    /** Wakes the module; clears its inputs first when asked and it was sleeping. */
    void awake (int numSamples, bool clearInputs)
    {
        if (clearInputs && isSleeping())
            clearPins (In, numSamples);

        samplesSinceAwake.store (0, std::memory_order_relaxed);
    }
    /** Keeps the output connections of a sleeping module running for two more seconds. */
    void notifyInjection() noexcept;
    int getSamplesSinceAwake() const noexcept       { return samplesSinceAwake.load (std::memory_order_relaxed); }

    //==============================================================================
    // Outputs, for offline rendering
    bool areAudioPinsQuiet (float threshold, int numSamples) const;
    bool areOutputPinsQuiet (int numSamples) const;
    unsigned getNumOutputMonoLines() const noexcept;
    float* getOutputMonoLine (unsigned index) const noexcept;

    //==============================================================================
    // Rendering, for every module kind.

    /** The engine's per-module step, with the module locked: processes it unless it
        sleeps, keeps injected audio flowing while it does, and counts samples. */
    void superProcess (int numSamples);

    /** Called by every process implementation after it has written its outputs. */
    void processOutputConnections (int numSamples);

    /** Recomputes the latencies of the graph around the module: its own when it is a
        graph, else its parent's. */
    void computeConnectionLatenciesInternal();

    /** While a graph renders the module under its render plan: the module's connections
        as planned and what holds for the block. Set and cleared around superProcess by
        the thread that renders the module. */
    void setPlannedConnections (const PlannedConnections* planned, const RenderContext* context) noexcept
    {
        plannedConnections = planned;
        renderContext = context;
    }

    /** Short lock that keeps the connections feeding this module (or, for a graph,
        its own output pins) from writing into it at the same time on different threads. */
    juce::SpinLock& getInputLock() const noexcept   { return inputLock; }

    int editorX = -1, editorY = -1;
    bool editorOpen = false;

    /** Scratch value written while the module's graph saves itself. */
    int saveIndex = 0;

protected:
    friend class Graph;
    friend class Pin;

    static int pinIndex (Direction direction, MediaType type) noexcept  { return (int) direction * numMediaTypes + (int) type; }

    // Read by threads other than the message thread (plugins report parameter changes
    // from their own), while packing and unpacking move modules between graphs.
    std::atomic<Graph*> parentGraph { nullptr };
    std::atomic<Graph*> topLevelGraph { nullptr };

    /** Sets the parent and the outermost graph of this module and, for a graph, of every
        module inside it (message thread). A caller that already knows where the new parent
        will end up names that graph, so nobody sees a parent that is about to move. */
    void setParentGraph (Graph* newParent, Graph* knownTopLevelGraph = nullptr) noexcept;
    void refreshTopLevelGraph (Graph* knownTopLevelGraph) noexcept;
    unsigned numPins[numDirections * numMediaTypes] = {};
    Pin** pins[numDirections * numMediaTypes] = {};

    double sampleRate = 0.0;
    int maxBlockSize = 0;

    unsigned numIncomingConnections = 0, numOutgoingConnections = 0;
    Connection** incomingConnections = nullptr;
    Connection** outgoingConnections = nullptr;

    int accumulatedDelay = 0;

    // Written once per threaded block and read by every render thread: on a cache line
    // of its own, away from the fields the rendering thread writes all the time.
    alignas (64) std::atomic<int> renderState { 0 };
    char renderStatePadding[64 - sizeof (std::atomic<int>)] = {};

    mutable juce::CriticalSection moduleLock;
    mutable std::atomic<int> useCount { 0 };
    mutable juce::SpinLock inputLock;

    std::atomic<int> sleepingEnableCount { 0 };
    std::atomic<int> samplesSinceAwake { 0 };
    std::atomic<int> injectionCountdown { 0 };

    bool moduleIsGraph = false;

    const PlannedConnections* plannedConnections = nullptr;
    const RenderContext* renderContext = nullptr;

    /** Tells the module's tree of graphs that its structure is changing (under the lock
        of the graph whose rendering reads it), so that render plans are made anew. */
    void structureChanging() const noexcept;

private:
    /** Adopts the pin into its array (prepared, retained, swapped in under the parent
        graph's lock); false, with nothing changed, when the array cannot grow. */
    bool appendPin (Pin* pin);

    Connection**& moduleConnectionArray (Direction d) noexcept;
    unsigned& moduleConnectionCount (Direction d) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Module)
};

/** Locks a module for the scope (lock/unlock, which count their users). */
class ScopedModuleLock
{
public:
    explicit ScopedModuleLock (const Module& m) : module (m)    { module.lock(); }
    ~ScopedModuleLock()                                         { module.unlock(); }

private:
    const Module& module;
    JUCE_DECLARE_NON_COPYABLE (ScopedModuleLock)
};

/** Locks a module's parent graph for the scope. */
class ScopedParentGraphLock
{
public:
    explicit ScopedParentGraphLock (const Module* m) : module (m) { if (module != nullptr) module->lockParentGraph(); }
    ~ScopedParentGraphLock()                                    { if (module != nullptr) module->unlockParentGraph(); }

private:
    const Module* module;
    JUCE_DECLARE_NON_COPYABLE (ScopedParentGraphLock)
};

} // namespace VOXE
