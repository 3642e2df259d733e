#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace VOXE
{

class AudioPin;
class Connection;
class Graph;
class Module;
class Pin;

/** One connection's work in a planned block, with what can be known of it ahead. */
struct RenderStep
{
    enum Kind : uint8_t
    {
        audio,
        /** The only path between its pins: may hand the source's buffers over. */
        audioExchangeable,
        /** Into an ordinary module's pin: when it comes first into the pin, at unity gain,
            the pin may read the source's lines directly. */
        audioViewable,
        events,
        automation
    };

    Connection* connection = nullptr;
    Kind kind = audio;
    /** What the step touches besides the connection, fixed while the plan holds: the
        renderer fetches them into the cache ahead of the step. */
    Pin* destination = nullptr;
    Module* destinationModule = nullptr;
};

/** The connections one module (or one of the graph's own input pins) runs, in order. */
struct PlannedConnections
{
    const RenderStep* steps = nullptr;
    unsigned numSteps = 0;
};

/** Lines that may change hands before a module renders: the input pin of the module
    rendered just before it, whose lines that module has just read and now stand for
    silence, and the module's output pin, whose lines it will overwrite. Handing the
    still-cached lines to the output keeps a chain of modules working on the same few
    lines, as a graph that reuses its buffers does, instead of touching two more cold
    lines per module. */
struct RecycledLines
{
    AudioPin* spentInput = nullptr;
    AudioPin* output = nullptr;
};

/** What holds for every connection of one graph in one block. */
struct RenderContext
{
    /** One thread renders the graph's modules: connections need not keep each other out of their destinations. */
    bool exclusive = true;
    /** The top-level graph lets buffers change hands. */
    bool swapBuffers = true;
    /** The graph's connections follow their signal's level for display. */
    bool envFollow = false;
};

/**
    How one graph renders a block, worked out on the message thread from its structure,
    so that the audio thread walks flat arrays instead of the graph: for each module in
    rendering order, and for each of the graph's own input pins, the connections it runs
    and which of them may exchange buffers.

    A plan belongs to one structure generation of its tree of graphs (Graph::
    getStructureGeneration): any edit that the renderer could see makes it stale, and a
    stale plan is never used. What changes without an edit (gains, delays, sleeping,
    block lengths, buffer sizes) is read by each step as it runs.
*/
class RenderPlan
{
public:
    /** The plan of the graph as it is now; null when memory runs out. Message thread. */
    static std::unique_ptr<RenderPlan> build (const Graph& graph, const Graph& topLevelGraph, uint64_t generation);

    bool isFor (const Graph& topLevelGraph, uint64_t generation) const noexcept
    {
        return topLevel == &topLevelGraph && builtForGeneration == generation;
    }

    unsigned getNumModules() const noexcept                             { return (unsigned) modules.size(); }
    const PlannedConnections& forModule (unsigned index) const noexcept  { return modules[index]; }
    /** The graph's own input pins: audio, events, automation, each by index. */
    const PlannedConnections& forInputPin (unsigned index) const noexcept { return inputPins[index]; }
    unsigned getNumInputPins() const noexcept                            { return (unsigned) inputPins.size(); }

    /** Every module comes after the modules it takes input from: rendering in order is
        then rendering in order of readiness. */
    bool sourcesComeFirst() const noexcept                               { return everySourceFirst; }

    /** Asks the processor to bring what rendering the module at this index reads into its
        cache, while it still works on the module before: modules, pins and connections lie
        all over the heap, and the renderer would otherwise wait on each in turn. */
    void prefetchForModule (const Module& module, unsigned index) const noexcept;

    /** Before the module at this index renders in list order: the lines it may take over. */
    const RecycledLines& recycledLinesFor (unsigned index) const noexcept { return recycled[index]; }

    /** The pins that may read their source's lines directly. */
    const std::vector<AudioPin*>& getViewingPins() const noexcept         { return viewingPins; }

private:
    RenderPlan() = default;

    const Graph* topLevel = nullptr;
    uint64_t builtForGeneration = 0;
    std::vector<RenderStep> steps;
    std::vector<PlannedConnections> modules, inputPins;
    std::vector<RecycledLines> recycled;
    std::vector<AudioPin*> viewingPins;
    bool everySourceFirst = false;
};

} // namespace VOXE
