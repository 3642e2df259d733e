#pragma once

// Project files made to ask a restore for much more than their size: connections that
// claim the longest delay a file can hold, many pins with the most audio lines a pin
// may have, many connections, and many modules saved as little more than their names. They are written as compactly as a crafted file can be, without the names and
// object data that readers do without, so that a small file holds a lot.
// The tests restore them; the project fuzz target keeps them as seeds.

#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "misc/Chunk.h"
#include "misc/utils.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace testkit::crafted
{

using namespace VOXE;

/** What a compact copy leaves out or changes. */
struct Compaction
{
    /** Every connection claims this delay in place of its own. */
    std::optional<int32_t> connectionDelay;
    /** Graph objects keep no name, place or metadata, and pins not the media type that
        their kind already tells: all that is left is what a restore needs. */
    bool dropObjectData = false;
};

/** A copy of the chunk tree with every chunk and item name empty, compacted further as asked. */
inline Chunk* compactCopy (Chunk& chunk, const Compaction& compaction = {})
{
    constexpr uint32_t graphObjectChunkId = 4096, pinChunkId = 4097, connectionChunkId = 4101;
    auto* copy = new Chunk (chunk.getId(), "");

    if (compaction.dropObjectData && chunk.getId() == graphObjectChunkId)
        return copy;

    // A pin part needs its graph-object part and its direction.
    const int itemsToCopy = compaction.dropObjectData && chunk.getId() == pinChunkId ? 2 : std::numeric_limits<int>::max();

    chunk.top();

    for (int index = 0; index < itemsToCopy && chunk.hasMoreItems(); ++index)
    {
        switch (chunk.getItemType())
        {
            case Chunk::TypeBool:   copy->addBool ("", chunk.getBool()); break;
            case Chunk::TypeString: copy->addString ("", chunk.getString()); break;
            case Chunk::TypeInt64:  copy->addInt64 ("", chunk.getInt64()); break;
            case Chunk::TypeFloat:  copy->addFloat ("", chunk.getFloat()); break;
            case Chunk::TypeDouble: copy->addDouble ("", chunk.getDouble()); break;
            case Chunk::TypeInt8:   copy->addInt8 ("", chunk.getInt8()); break;
            case Chunk::TypeInt16:  copy->addInt16 ("", chunk.getInt16()); break;
            case Chunk::TypeChunk:  copy->addChunk ("", compactCopy (*chunk.getChunk (true), compaction)); break;

            case Chunk::TypeInt32:
            {
                const int32_t value = chunk.getInt32();
                const bool isDelay = chunk.getId() == connectionChunkId && index == 1;
                copy->addInt32 ("", isDelay ? compaction.connectionDelay.value_or (value) : value);
                break;
            }

            case Chunk::TypeBinary:
            {
                uint64_t size = 0;
                bool owned = false;
                const void* data = chunk.getBinary (size, owned);
                copy->addBinary ("", data, size, true);
                break;
            }

            default:
                chunk.advance();
                break;
        }
    }

    chunk.top();
    return copy;
}

/** The graph as a project file in the graph file frame, written compactly. */
inline juce::MemoryBlock compactProjectFile (Graph& graph, const Compaction& compaction)
{
    const std::unique_ptr<Chunk> saved (graph.createChunk());
    const std::unique_ptr<Chunk> compact (compactCopy (*saved, compaction));

    juce::MemoryOutputStream file;
    writeStreamHeader (file);
    compact->write (file);
    addChecksumToOutputStream (file, GraphFile::checksumOffset);
    return file.getMemoryBlock();
}

/** Deletes the graph through its reference count. */
struct HeldGraph
{
    HeldGraph()     { graph->retain(); }
    ~HeldGraph()    { graph->release(); }

    Graph* graph = new Graph();
};

/** A root graph whose n stereo audio inputs each pass straight to each of its n stereo
    outputs: n * n connections from 2 n pins, every one claiming the longest delay. Joined
    with the delays as saved, each would hold two lines of ten seconds (3.5 MB at 44.1 kHz). */
inline juce::MemoryBlock savedDelaysProject (int pinsPerSide)
{
    HeldGraph root;

    for (int i = 0; i < pinsPerSide; ++i)
    {
        root.graph->addPin (new AudioPin (In, "in", 2, -1));
        root.graph->addPin (new AudioPin (Out, "out", 2, -1));
    }

    for (int i = 0; i < pinsPerSide; ++i)
        for (int o = 0; o < pinsPerSide; ++o)
            root.graph->getPin (In, Audio, i)->connectTo (*root.graph->getPin (Out, Audio, o), false);

    Compaction compaction;
    compaction.connectionDelay = std::numeric_limits<int32_t>::max();
    compaction.dropObjectData = true;
    return compactProjectFile (*root.graph, compaction);
}

/** Graphs nested levels deep (the root is the first level), holding numPins audio input
    pins of linesPerPin lines between them, shared out as evenly as they go, the root taking
    what is left. Each line is two buffers of a block once the pin is prepared. */
inline juce::MemoryBlock widePinsProject (int numPins, int linesPerPin, int levels)
{
    HeldGraph root;
    Graph* level = root.graph;
    const int perLevel = numPins / levels;

    for (int l = 1; l <= levels; ++l)
    {
        const int pinsHere = l == 1 ? numPins - perLevel * (levels - 1) : perLevel;

        for (int p = 0; p < pinsHere; ++p)
            level->addPin (new AudioPin (In, {}, linesPerPin, -1));

        if (l < levels)
        {
            auto* inner = new Graph();
            level->addModule (inner);
            level = inner;
        }
    }

    Compaction compaction;
    compaction.dropObjectData = true;
    return compactProjectFile (*root.graph, compaction);
}

/** A root graph whose n event inputs each go straight to each of its n event outputs:
    n * n connections from 2 n pins, each some 70 bytes of the file, while every
    connection holds ~30 KB of event storage. */
inline juce::MemoryBlock manyConnectionsProject (int pinsPerSide)
{
    HeldGraph root;

    for (int i = 0; i < pinsPerSide; ++i)
    {
        root.graph->addPin (new EventPin (In, "in", -1));
        root.graph->addPin (new EventPin (Out, "out", -1));
    }

    for (int i = 0; i < pinsPerSide; ++i)
        for (int o = 0; o < pinsPerSide; ++o)
            root.graph->getPin (In, Events, i)->connectTo (*root.graph->getPin (Out, Events, o), false);

    Compaction compaction;
    compaction.dropObjectData = true;
    return compactProjectFile (*root.graph, compaction);
}

/** A root graph of numModules modules of the class, each saved as nothing but its class
    name: the module kind's restore finds no data and the module keeps what it was made
    with, a few bytes of file for all a new module holds. */
inline juce::MemoryBlock manyModulesProject (int numModules, const char* className)
{
    constexpr uint32_t moduleChunkId = 4102, graphChunkId = 4103, pinsChunkId = 4104,
                       modulesChunkId = 4105, connectionsChunkId = 4106;

    auto* modules = new Chunk (modulesChunkId, "");
    modules->addInt32 ("", numModules);

    for (int m = 0; m < numModules; ++m)
    {
        auto* module = new Chunk (0, "");
        module->addString ("", className);
        modules->addChunk ("", module);
    }

    auto* connections = new Chunk (connectionsChunkId, "");
    connections->addInt32 ("", 0);
    auto* pins = new Chunk (pinsChunkId, "");
    pins->addInt32 ("", 0);

    Chunk graph (graphChunkId, "");
    graph.addString ("", "Graph");
    graph.addInt16 ("", 3);
    graph.addChunk ("", new Chunk (moduleChunkId, ""));
    graph.addChunk ("", modules);
    graph.addChunk ("", connections);
    graph.addChunk ("", pins);

    juce::MemoryOutputStream file;
    writeStreamHeader (file);
    graph.write (file);
    addChecksumToOutputStream (file, GraphFile::checksumOffset);
    return file.getMemoryBlock();
}

} // namespace testkit::crafted
