// Saving graphs into chunk trees and restoring them: the saved form, module factories,
// holes left by unknown module kinds, damaged chunks, the end of a load, and restoring
// into a graph that another thread keeps rendering.

#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "misc/Chunk.h"
#include "tests/engine/CraftedProjects.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace testkit;

namespace
{

//==============================================================================
// Chunk helpers

using ChunkPtr = std::unique_ptr<Chunk>;

// Two chunk trees count as equal in these tests when their serialised bytes are equal, which
// compares ids, names, item order and values in one go.
juce::MemoryBlock bytesOf (const Chunk& chunk)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (chunk.write (out));
    return out.getMemoryBlock();
}

// createChunk hands out a raw pointer that the caller has to delete, so it goes straight into a
// ChunkPtr.
ChunkPtr saved (Graph& graph)
{
    return ChunkPtr (graph.createChunk());
}

ChunkPtr chunkFromBytes (const void* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    auto chunk = std::make_unique<Chunk> (0, "");
    // The result of read is left alone on purpose of the cut and corrupted streams: those tests
    // want whatever partial tree the reader could build, not a refusal.
    chunk->read (in);
    return chunk;
}

/** A separate copy of a chunk tree, for building altered graph chunks from saved parts. */
Chunk* copyOf (const Chunk& chunk)
{
    const auto bytes = bytesOf (chunk);
    // The copy is released as a raw pointer because the callers pass it to addChunk or put it into
    // a ChunkPtr. Going through bytes leaves the source tree in possession of its own parts.
    return chunkFromBytes (bytes.getData(), bytes.getSize()).release();
}

/** The saved form of a module that is not in a graph. */
Chunk* chunkOf (Module* module)
{
    // Callers pass a newly made module straight in. Holding it here keeps it alive while its chunk
    // is made and lets it go on return.
    auto held = retained (module);
    return module->createChunk();
}

/** The values of a saved connection, in the order they are written. */
struct SavedConnection
{
    int32_t mediaType = Audio;
    int32_t delay = 0;
    double multiplier = 1.0;
    int32_t outputModule = 0, outputPinDirection = Out, outputPin = 0;
    int32_t inputModule = 0, inputPinDirection = In, inputPin = 0;

    // Gains are compared exactly. That works for the values compared in these tests, 1.0 and 0.75,
    // which have exact forms as float and as double.
    bool operator== (const SavedConnection& o) const
    {
        return mediaType == o.mediaType && delay == o.delay && multiplier == o.multiplier
            && outputModule == o.outputModule && outputPinDirection == o.outputPinDirection && outputPin == o.outputPin
            && inputModule == o.inputModule && inputPinDirection == o.inputPinDirection && inputPin == o.inputPin;
    }

    // GoogleTest finds this operator and uses it to print the connections of a failed comparison,
    // which would otherwise show as raw bytes.
    friend std::ostream& operator<< (std::ostream& os, const SavedConnection& c)
    {
        return os << "{type " << c.mediaType << ", delay " << c.delay << ", x" << c.multiplier
                  << ", from " << c.outputModule << "/" << c.outputPinDirection << "/" << c.outputPin
                  << " to " << c.inputModule << "/" << c.inputPinDirection << "/" << c.inputPin << "}";
    }
};

// Writes the values as they are given, without checks, so that impossible connections can be built
// too. The order of the items must match readConnection, because items are read in sequence and
// not looked up by name.
Chunk* connectionChunk (const SavedConnection& c)
{
    auto* chunk = new Chunk (4101, "Connection");
    chunk->addInt32 ("mediaType", c.mediaType);
    chunk->addInt32 ("delay", c.delay);
    chunk->addDouble ("multiplier", c.multiplier);
    chunk->addInt32 ("outputModule", c.outputModule);
    chunk->addInt32 ("outputPinDirection", c.outputPinDirection);
    chunk->addInt32 ("outputPin", c.outputPin);
    chunk->addInt32 ("inputModule", c.inputModule);
    chunk->addInt32 ("inputPinDirection", c.inputPinDirection);
    chunk->addInt32 ("inputPin", c.inputPin);
    return chunk;
}

/** Reads the next item, checking its name and type as the saved form has them. */
int32_t readInt32 (Chunk& chunk, const char* itemName)
{
    // The name and type belong to the current item and have to be read first, since getInt32 moves
    // on to the next one.
    EXPECT_STREQ (chunk.getItemName(), itemName);
    EXPECT_EQ (chunk.getItemType(), Chunk::TypeInt32) << itemName;
    return chunk.getInt32();
}

SavedConnection readConnection (Chunk& chunk)
{
    chunk.top();
    EXPECT_EQ (chunk.getId(), 4101u);
    EXPECT_STREQ (chunk.getName(), "Connection");

    SavedConnection c;
    c.mediaType = readInt32 (chunk, "mediaType");
    c.delay = readInt32 (chunk, "delay");
    EXPECT_STREQ (chunk.getItemName(), "multiplier");
    EXPECT_EQ (chunk.getItemType(), Chunk::TypeDouble);
    c.multiplier = chunk.getDouble();
    c.outputModule = readInt32 (chunk, "outputModule");
    c.outputPinDirection = readInt32 (chunk, "outputPinDirection");
    c.outputPin = readInt32 (chunk, "outputPin");
    c.inputModule = readInt32 (chunk, "inputModule");
    c.inputPinDirection = readInt32 (chunk, "inputPinDirection");
    c.inputPin = readInt32 (chunk, "inputPin");
    // Nine items have been read by now. Finding no tenth and no read error means that the saved
    // connection has exactly the expected layout.
    EXPECT_FALSE (chunk.hasMoreItems());
    EXPECT_FALSE (chunk.hasReadError());
    return c;
}

/** The four sub-chunks of a saved graph, rewound. */
struct GraphChunkParts
{
    Chunk* modulePart = nullptr;
    Chunk* modules = nullptr;
    Chunk* connections = nullptr;
    Chunk* pins = nullptr;
};

// Takes the parts in their saved order: Module, Modules, Connections, Pins. The pointers lead into
// graphChunk, which keeps owning them, so they must not be deleted or used after it is gone.
GraphChunkParts partsOf (Chunk& graphChunk)
{
    graphChunk.top();
    // The class name and the revision are read just to move past them to the first part.
    graphChunk.getString();
    graphChunk.getInt16();

    GraphChunkParts parts;
    parts.modulePart = graphChunk.getChunk (true);
    parts.modules = graphChunk.getChunk (true);
    parts.connections = graphChunk.getChunk (true);
    parts.pins = graphChunk.getChunk (true);
    return parts;
}

// Rewinds the list and decodes its connections until the items run out, then compares their number
// with the saved count. The loop does not trust the count, so a wrong one shows up as a failed
// check instead of a short result.
std::vector<SavedConnection> savedConnections (Chunk& graphChunk)
{
    Chunk& list = *partsOf (graphChunk).connections;
    list.top();
    const int32_t count = list.getInt32();

    std::vector<SavedConnection> result;

    while (list.hasMoreItems())
        result.push_back (readConnection (*list.getChunk (true)));

    EXPECT_EQ ((size_t) count, result.size());
    return result;
}

//==============================================================================
// Module kinds and factories for the tests

/** Records the end of a load: who was told, in which order, and what existed by then. */
struct PostLoadRecord
{
    juce::String module;
    Graph* topLevelGraph;
    // Both counts are taken during the call, so a call that came before the connections were
    // joined would leave smaller numbers here.
    unsigned connectionsInTopLevelGraph;
    // 0 if the module has no parent graph.
    unsigned connectionsInParentGraph;
};

// Null turns recording off. PersistentModule::postGraphLoad writes through this pointer, so
// whoever sets it has to reset it before the vector goes out of scope.
std::vector<PostLoadRecord>* postLoadLog = nullptr;

/**
    A kit module that saves itself as every module kind does: its class name first, then
    its module part, its pins and its latency. Restoring rebuilds its pins from the chunk,
    so one kind covers any pin layout.
*/
class PersistentModule : public TestModule
{
public:
    // With the defaults the module has no pins at all. That is how the factory makes one:
    // restoreFromChunk then supplies the pins, and a linesPerAudioPin other than 2 arrives with
    // them.
    PersistentModule (const juce::String& name = {}, int audioIns = 0, int audioOuts = 0,
                      int eventIns = 0, int eventOuts = 0, int automationIns = 0, int automationOuts = 0,
                      int linesPerAudioPin = 2)
        : TestModule (name, audioIns, audioOuts, eventIns, eventOuts, automationIns, automationOuts, linesPerAudioPin)
    {
        ++live;
    }

    ~PersistentModule() override    { --live; }

    // The order here is the order in which restoreFromChunk reads. The class name comes first
    // because the restoring graph needs it to find a factory before there is a module to hand the
    // rest to.
    Chunk* createChunk() override
    {
        auto* chunk = new Chunk (chunkId, "TestModule");
        // Saves the changeable name instead of a fixed text, which lets a test save a module under
        // a kind that has no factory.
        chunk->addString ("class", className.toRawUTF8());
        chunk->addChunk ("Module", Module::createChunk());
        chunk->addChunk ("Pins", createPinsChunk());
        chunk->addInt32 ("latency", latency);
        return chunk;
    }

    bool restoreFromChunk (Chunk& chunk) override
    {
        chunk.top();
        // Skips the class name, which did its work when the factory was chosen.
        chunk.getString();

        // A damaged chunk may have something else in this place. The part is then skipped, and the
        // read error reported at the end decides the result.
        if (Chunk* modulePart = chunk.getChunk (true))
            Module::restoreFromChunk (*modulePart);

        if (Chunk* pinsPart = chunk.getChunk (true))
            restorePinsFromChunk (*pinsPart, false, false);

        latency = chunk.getInt32();
        return ! chunk.hasReadError();
    }

    void postGraphLoad() override
    {
        ++postGraphLoadCalls;

        // The log is shared by all modules, so the order of its entries is the order in which
        // modules were told.
        if (postLoadLog != nullptr)
            postLoadLog->push_back ({ getName(), getTopLevelGraph(),
                                      getTopLevelGraph()->getNumConnectionsInGraph(),
                                      getParentGraph() != nullptr ? getParentGraph()->getNumConnectionsInGraph() : 0u });
    }

    // The tests recognise a saved PersistentModule by this id among the items of a Modules chunk.
    static constexpr uint32_t chunkId = 20001;
    // Constructions minus destructions over the whole test program, so tests compare two readings
    // instead of expecting an absolute number.
    static inline std::atomic<int> live { 0 };

    // Written by createChunk and not read back on restoring: a restored module carries the default
    // again.
    juce::String className { "TestModule" };
    int postGraphLoadCalls = 0;
};

/** A module kind that keeps no state, so it saves nothing. */
class StatelessModule : public PersistentModule
{
public:
    using PersistentModule::PersistentModule;
    // For such a module the graph saves a placeholder with an empty class name, so that the
    // modules behind it keep their saved positions.
    Chunk* createChunk() override   { return nullptr; }
};

/** Makes PersistentModules for the class "TestModule" while it exists. */
class TestModuleFactory : public ModuleFactory
{
public:
    Module* createModuleForName (const juce::String& name) override
    {
        // Null means that this factory does not know the name, which lets the next one in the list
        // answer.
        return name == "TestModule" ? new PersistentModule() : nullptr;
    }
};

/** A factory whose modules carry its label, to tell which factory answered. */
class LabelledFactory : public ModuleFactory
{
public:
    LabelledFactory (const juce::String& kind, const juce::String& labelToUse) : className (kind), label (labelToUse) {}

    Module* createModuleForName (const juce::String& name) override
    {
        // The label becomes the module's name. It shows which factory was asked as long as nothing
        // is restored into the module, because a restore overwrites the name with the saved one.
        return name == className ? new PersistentModule (label) : nullptr;
    }

    juce::String className, label;
};

/** Keeps only the restore's own reports: every restore also dumps its whole chunk tree. */
class RestoreLog : public CapturingLogger
{
protected:
    void logMessage (const juce::String& message) override
    {
        // A dump contains the saved texts, class names included, so without this filter a search
        // of the log could find a name there and not in a report.
        if (message.startsWith ("Graph restore: "))
            CapturingLogger::logMessage (message);
    }
};

// Gives null for a module of another type, such as a sub-graph, so the cast doubles as a check of
// the kind.
PersistentModule* persistentAt (Graph& graph, unsigned index)
{
    return dynamic_cast<PersistentModule*> (graph.getModule (index));
}

//==============================================================================
/**
    A project that uses every saved feature: graph pins of every kind (audio pins with
    one, two and six lines on device channels, event pins on MIDI rows, automation pins
    of both kinds with filter bytes above 127), a latent module that makes compensation
    delays, gains, a sub-graph with a pass-through and connections at both of its ends,
    and connections from the graph's own inputs, to its own outputs and straight through.
*/
struct RichProject
{
    // Builds in dependency order: the graph's pins first, then the modules, then the connections
    // between them. The pins that TopLevelGraph already made keep index 0 of their kind, so those
    // added here start at index 1 for audio inputs, audio outputs and event inputs.
    explicit RichProject (TopLevelGraph& top)
    {
        Graph& g = *top.graph;
        g.setName ("Root");

        // One line on device channel 3. The pin below has six lines from channel 2, so both the
        // line count and the channel differ from the usual stereo pin.
        g.addPin (new AudioPin (In, "Side In", 1, 3));
        g.addPin (new AudioPin (Out, "Surround Out", 6, 2));
        g.addPin (new EventPin (In, "MIDI In 2", 4));
        // The row 200 does not fit a signed byte and would come back as -56 if it were read as
        // one.
        cutoff = new AutomationPin (In, "Cutoff CC", 200, 15, 1, AutomationPin::pitchBendController);
        g.addPin (cutoff);
        // This shorter constructor makes a pin driven by plugin parameter 7 and not by a MIDI
        // controller.
        auto* parameter = new AutomationPin (In, "Plugin Param", 7);
        // The filter fields exist on a parameter pin as well and are saved with it, so one of them
        // is given a value that has to survive.
        parameter->MIDIFilter_midiChannel = 9;
        g.addPin (parameter);
        auto* level = new AutomationPin (Out, "Level Out", 3, 1, 2, 74);
        g.addPin (level);

        source = top.add (new PersistentModule ("source", 1, 1, 1, 1, 2, 1));
        // The height has a fraction, so a save that rounded the bounds to whole numbers would not
        // give the same bytes.
        source->setBounds (10.0f, 20.0f, 120.0f, 40.5f);
        source->setMetadata ("colour=teal");
        source->editorX = 300;
        source->editorY = 200;
        source->editorOpen = true;

        latent = top.add (new PersistentModule ("latent", 1, 1));
        // The path through this module arrives 100 samples late, which makes the direct connection
        // from source to the output wait just as long.
        latent->latency = 100;

        mono = top.add (new PersistentModule ("mono", 1, 1, 0, 0, 0, 0, 1));

        sub = top.add (new Graph());
        sub->setName ("Sub");
        auto* subIn = new AudioPin (In, "sub in", 2, -1);
        auto* subOut = new AudioPin (Out, "sub out", 2, -1);
        auto* subEventsIn = new EventPin (In, "sub events", -1);
        auto* subEventsOut = new EventPin (Out, "sub events out", -1);
        sub->addPin (subIn);
        sub->addPin (subOut);
        sub->addPin (subEventsIn);
        sub->addPin (subEventsOut);

        // Latency inside the sub-graph gives its own connections something to compensate, and
        // makes the sub-graph itself a latent module for the graph around it.
        inner = new PersistentModule ("inner", 1, 1, 1);
        inner->latency = 10;
        sub->addModule (inner);
        EXPECT_NE (subIn->connectTo (*inner->audioIn(), true), nullptr);
        EXPECT_NE (inner->audioOut()->connectTo (*subOut, true), nullptr);
        EXPECT_NE (subEventsIn->connectTo (*subEventsOut, true), nullptr);
        EXPECT_NE (subEventsIn->connectTo (*inner->eventIn(), true), nullptr);

        EXPECT_NE (top.audioIn->connectTo (*source->audioIn(), true), nullptr);
        // Pins are counted within their direction and media type. Index 1 is therefore "Side In",
        // since index 0 is the device input of TopLevelGraph.
        EXPECT_NE (g.getPin (In, Audio, 1)->connectTo (*mono->audioIn(), true), nullptr);
        EXPECT_NE (source->audioOut()->connectTo (*latent->audioIn(), true), nullptr);
        EXPECT_NE (source->audioOut()->connectTo (*top.audioOut, true), nullptr);
        EXPECT_NE (source->audioOut()->connectTo (*subIn, true), nullptr);
        // This connection and the next are kept because their gains are set further down.
        Connection* halved = latent->audioOut()->connectTo (*top.audioOut, true);
        Connection* quartered = subOut->connectTo (*g.getPin (Out, Audio, 1), true);
        EXPECT_NE (mono->audioOut()->connectTo (*g.getPin (Out, Audio, 1), true), nullptr);
        EXPECT_NE (top.midiIn->connectTo (*top.midiOut, true), nullptr);
        EXPECT_NE (g.getPin (In, Events, 1)->connectTo (*source->eventIn(), true), nullptr);
        EXPECT_NE (source->eventOut()->connectTo (*subEventsIn, true), nullptr);
        EXPECT_NE (cutoff->connectTo (*source->automationIn (0), true), nullptr);
        EXPECT_NE (parameter->connectTo (*source->automationIn (1), true), nullptr);
        EXPECT_NE (source->automationOut()->connectTo (*level, true), nullptr);

        // EXPECT_NE does not stop a constructor, so a refused connection has to be passed over
        // here instead of being dereferenced.
        if (halved != nullptr)      halved->setMultiplier (0.5f);
        if (quartered != nullptr)   quartered->setMultiplier (0.25f);
    }

    // These pointers lead into the graph that was passed in, which owns the objects. Restoring
    // that graph or letting it go makes them dangle.
    AutomationPin* cutoff;
    PersistentModule* source;
    PersistentModule* latent;
    PersistentModule* mono;
    Graph* sub;
    PersistentModule* inner;
};

/** The graphs of these tests are built from TestModules, which the fixture's factory makes. */
class GraphPersistence : public ::testing::Test
{
protected:
    // The sub-graphs in these projects need the "Graph" factory. Calling this for every test is
    // harmless, because a second registration changes nothing.
    GraphPersistence()  { registerGraphFactory(); }

    // As a member it is registered for one test and leaves the list when that test ends, so the
    // kinds it makes do not stay known to other tests.
    TestModuleFactory factory;
};

using GraphRestore = GraphPersistence;

} // namespace

//==============================================================================
TEST_F (GraphPersistence, SaveRestoreAndSaveAgainGivesIdenticalBytes)
{
    TopLevelGraph original;
    RichProject project (original);
    const unsigned connectionsSaved = original.graph->getNumConnectionsInGraph();

    // The latent path makes the direct one wait: a saved delay worth comparing.
    ASSERT_NE (original.audioOut->getConnectionTo (*project.source->audioOut()), nullptr);
    // source reaches the output directly and through latent. The second way takes 100 samples and
    // the first none, so the direct connection waits 100 - 0 = 100.
    EXPECT_EQ (original.audioOut->getConnectionTo (*project.source->audioOut())->getDelay(), 100u);

    auto first = saved (*original.graph);
    const auto firstBytes = bytesOf (*first);

    TopLevelGraph restored;
    // Listens during the restore alone. It lives on the stack, so it has to be taken off the graph
    // before the test ends.
    ListenerRecorder listener;
    restored.graph->addListener (&listener);
    ASSERT_TRUE (restored.graph->restoreFromChunk (*first));
    restored.graph->removeListener (&listener);

    // source, latent, mono and the sub-graph. inner is not counted, because it belongs to the
    // sub-graph.
    EXPECT_EQ (restored.graph->getNumModules(), 4u);
    EXPECT_EQ (restored.graph->getNumConnectionsInGraph(), connectionsSaved);
    // A restore announces itself once as a whole, so a listener must not expect a PinAdded for the
    // pins that come with it.
    EXPECT_EQ (listener.count (GraphListener::GraphRestored), 1);
    EXPECT_EQ (listener.count (GraphListener::PinAdded), 0);

    auto again = saved (*restored.graph);
    // The same bytes mean the same delays, gains, names, bounds and filter values, at both graph
    // levels.
    EXPECT_TRUE (bytesOf (*again) == firstBytes) << "the restored graph saves differently";

    // Spot checks that the bytes are compared on a graph that really came back.
    auto* restoredSource = persistentAt (*restored.graph, 0);
    ASSERT_NE (restoredSource, nullptr);
    EXPECT_EQ (restoredSource->getName(), "source");
    EXPECT_EQ (restoredSource->getMetadata(), "colour=teal");
    EXPECT_TRUE (restoredSource->editorOpen);

    auto* restoredCutoff = static_cast<AutomationPin*> (restored.graph->getPin (In, Automation, 0));
    ASSERT_NE (restoredCutoff, nullptr);
    // The automation inputs come back in the order they were added: index 0 is the controller pin
    // and index 1 the parameter pin.
    EXPECT_EQ (restoredCutoff->MIDIFilter_hardwareIO, 200);
    EXPECT_EQ (restoredCutoff->MIDIFilter_controllerNumber, AutomationPin::pitchBendController);
    EXPECT_EQ (static_cast<AutomationPin*> (restored.graph->getPin (In, Automation, 1))->parameterIndex, 7u);

    auto* restoredSub = dynamic_cast<Graph*> (restored.graph->getModule (3));
    ASSERT_NE (restoredSub, nullptr);
    EXPECT_EQ (restoredSub->getParentGraph(), restored.graph.get());
    EXPECT_EQ (restoredSub->getNumModules(), 1u);
    // Audio in to inner, inner to audio out, events straight through and events to inner.
    EXPECT_EQ (restoredSub->getNumConnectionsInGraph(), 4u);
}

// The format others read: ids, names and item order of the graph chunk, and connections
// naming their modules by saved position (-1 for the graph's own pins) and their pins by
// index among the pins of that direction and media type.
TEST_F (GraphPersistence, SavedGraphNamesModulesByPositionAndPinsByDirectionAndType)
{
    auto graph = retained (new Graph());
    // Two automation inputs come before the audio input. An index over all inputs would make the
    // audio pin number 2, while its index among the audio inputs is 0, the value expected below.
    graph->addPin (new AutomationPin (In, "first", 0));
    graph->addPin (new AutomationPin (In, "second", 1));
    graph->addPin (new AudioPin (In, "audio", 2, -1));
    graph->addPin (new AudioPin (Out, "audio out", 2, -1));

    auto* first = new PersistentModule ("first", 2, 1);
    auto* second = new PersistentModule ("second", 2, 1, 1, 0, 2);
    auto* sub = new Graph();
    graph->addModule (first);
    graph->addModule (second);
    graph->addModule (sub);

    // Joins to the second audio input, so that the saved pin index is 1 and cannot be confused
    // with a default of 0.
    ASSERT_NE (first->audioOut()->connectTo (*second->audioIn (1), true), nullptr);
    ASSERT_NE (second->audioOut()->connectTo (*graph->getPin (Out, Audio, 0), true), nullptr);
    ASSERT_NE (graph->getPin (In, Automation, 1)->connectTo (*second->automationIn (1), true), nullptr);
    Connection* passThrough = graph->getPin (In, Audio, 0)->connectTo (*graph->getPin (Out, Audio, 0), true);
    ASSERT_NE (passThrough, nullptr);
    passThrough->setMultiplier (0.75f);

    auto chunk = saved (*graph);
    chunk->top();
    EXPECT_EQ (chunk->getId(), 4103u);
    EXPECT_STREQ (chunk->getName(), "Graph");
    // The item name is looked at before each read, because a read moves the chunk to the next
    // item.
    EXPECT_STREQ (chunk->getItemName(), "class");
    EXPECT_STREQ (chunk->getString(), "Graph");
    EXPECT_STREQ (chunk->getItemName(), "revision");
    EXPECT_EQ (chunk->getItemType(), Chunk::TypeInt16);
    EXPECT_EQ (chunk->getInt16(), 3);

    const char* expectedParts[] = { "Module", "Modules", "Connections", "Pins" };
    const uint32_t expectedIds[] = { 4102, 4105, 4106, 4104 };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ (chunk->getItemName(), expectedParts[i]);
        Chunk* part = chunk->getChunk (true);
        ASSERT_NE (part, nullptr);
        EXPECT_EQ (part->getId(), expectedIds[i]) << expectedParts[i];
        EXPECT_STREQ (part->getName(), expectedParts[i]);
    }

    // The class, the revision and four parts are the whole of a graph chunk. An additional item
    // would be a change of the saved format.
    EXPECT_FALSE (chunk->hasMoreItems());

    // partsOf rewinds, so it does not matter that the loop above has already read the chunk to its
    // end.
    Chunk& modules = *partsOf (*chunk).modules;
    EXPECT_EQ (readInt32 (modules, "numModules"), 3);
    // Modules are saved in the order of the graph's list: first, second, sub.
    EXPECT_EQ (modules.getChunk (true)->getId(), PersistentModule::chunkId);
    EXPECT_EQ (modules.getChunk (true)->getId(), PersistentModule::chunkId);
    EXPECT_EQ (modules.getChunk (true)->getId(), 4103u) << "a sub-graph saves as a graph";

    // Module connections in rendering order first, then those of the graph's own inputs.
    const std::vector<SavedConnection> expected {
        { Audio, 0, 1.0, 0, Out, 0, 1, In, 1 },
        { Audio, 0, 1.0, 1, Out, 0, -1, Out, 0 },
        { Audio, 0, 0.75, -1, In, 0, -1, Out, 0 },
        { Automation, 0, 1.0, -1, In, 1, 1, In, 1 },
    };

    // Row one is module 0, output 0, to module 1, input 1. The last row is the graph's own
    // automation input 1 to automation input 1 of module 1, with -1 in place of a module position.
    EXPECT_EQ (savedConnections (*chunk), expected);
}

TEST_F (GraphPersistence, AModuleThatSavesNothingKeepsItsPlaceAndRestoresAsAHole)
{
    auto graph = retained (new Graph());
    auto* before = new PersistentModule ("before", 0, 1);
    auto* stateless = new StatelessModule ("stateless", 1, 1);
    auto* after = new PersistentModule ("after", 1, 0);
    graph->addModule (before);
    graph->addModule (stateless);
    graph->addModule (after);
    // Of the three connections, two touch the module that saves nothing and one passes it by. That
    // last one is what should remain after the restore.
    ASSERT_NE (before->audioOut()->connectTo (*stateless->audioIn(), true), nullptr);
    ASSERT_NE (stateless->audioOut()->connectTo (*after->audioIn(), true), nullptr);
    ASSERT_NE (before->audioOut()->connectTo (*after->audioIn(), true), nullptr);

    auto chunk = saved (*graph);

    Chunk& modules = *partsOf (*chunk).modules;
    // The placeholder counts as a module, so the number matches the saved positions 0, 1 and 2.
    EXPECT_EQ (readInt32 (modules, "numModules"), 3);
    // Steps over the first module without reading it, to reach the placeholder at position 1.
    modules.advance();
    Chunk* placeholder = modules.getChunk (true);
    ASSERT_NE (placeholder, nullptr);
    EXPECT_EQ (placeholder->getId(), 4102u);
    EXPECT_STREQ (placeholder->getName(), "Module");
    // The empty class name is the only item: no pins and no state are saved for this module.
    ASSERT_EQ (placeholder->getNumItems(), 1u);
    EXPECT_STREQ (placeholder->getItemName(), "class");
    EXPECT_STREQ (placeholder->getString(), "");
    EXPECT_EQ (modules.getChunk (true)->getId(), PersistentModule::chunkId);

    auto restored = retained (new Graph());
    ASSERT_TRUE (restored->restoreFromChunk (*chunk));
    // The hole does not become a module. "after" was saved at position 2 and is now module 1, so
    // the index in the restored graph is no longer the saved position.
    ASSERT_EQ (restored->getNumModules(), 2u);
    auto* restoredBefore = persistentAt (*restored, 0);
    auto* restoredAfter = persistentAt (*restored, 1);
    ASSERT_NE (restoredBefore, nullptr);
    ASSERT_NE (restoredAfter, nullptr);
    EXPECT_EQ (restoredAfter->getName(), "after");
    EXPECT_EQ (restored->getNumConnectionsInGraph(), 1u);
    // The saved connection says module 2. It finds its way to the module that now has index 1,
    // because connections are resolved by saved position and not by the new index.
    EXPECT_NE (restoredBefore->audioOut()->getConnectionTo (*restoredAfter->audioIn()), nullptr);
}

// Names and rectangles come from files: text that is not UTF-8 and non-finite numbers
// are dropped, and an object part cut short changes nothing rather than half the object.
TEST_F (GraphPersistence, DamagedObjectDataIsDroppedNotHalfApplied)
{
    // With complete set to false the part stops after y, so the name and two coordinates are
    // readable while the size and the metadata are missing.
    auto objectPart = [] (const char* name, float x, float y, float w, float h, bool complete)
    {
        auto* chunk = new Chunk (4096, "GraphObject");
        chunk->addString ("name", name);
        chunk->addFloat ("x", x);
        chunk->addFloat ("y", y);

        if (complete)
        {
            chunk->addFloat ("w", w);
            chunk->addFloat ("h", h);
            chunk->addString ("metadata", "kept");
        }

        return chunk;
    };

    auto modulePart = [] (Chunk* object)
    {
        Chunk chunk (4102, "Module");
        chunk.addChunk ("graphObject", object);
        chunk.addInt32 ("editorX", 11);
        chunk.addInt32 ("editorY", 12);
        chunk.addBool ("editorOpen", true);
        // The local chunk ends with this call, and with it the object part it was given, so a
        // separate copy is returned.
        return copyOf (chunk);
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    // The second passes JUCE's own UTF-8 check, yet holds an overlong NUL that
    // overruns a String made from it.
    for (auto* damagedName : { "\xff\xfe not text", "\xc0\x80 then more than the String would hold" })
    {
        SCOPED_TRACE (damagedName);
        // Starts with a name of its own, so that the empty name expected below means the damaged
        // one was replaced by nothing, and not that the old one was left.
        auto module = retained (new PersistentModule ("before"));
        ChunkPtr chunk (modulePart (objectPart (damagedName, nan, infinity, 5.0f, -infinity, true)));
        // Calls the base version directly. PersistentModule's override expects a class name as the
        // first item, and this chunk holds just the module part.
        EXPECT_TRUE (module->Module::restoreFromChunk (*chunk));

        float x, y, w, h;
        module->getBounds (x, y, w, h);
        EXPECT_EQ (module->getName(), "");
        // Each number is judged on its own: NaN and both infinities become 0, while the width of 5
        // beside them is kept.
        EXPECT_EQ (x, 0.0f);
        EXPECT_EQ (y, 0.0f);
        EXPECT_EQ (w, 5.0f);
        EXPECT_EQ (h, 0.0f);
        EXPECT_EQ (module->getMetadata(), "kept");
        EXPECT_EQ (module->editorX, 11);
        EXPECT_TRUE (module->editorOpen);
    }
    {
        // The second case: the part ends too early. Here the old name and bounds have to stay, in
        // contrast to the complete part with bad values above.
        auto module = retained (new PersistentModule ("before"));
        module->setBounds (1.0f, 2.0f, 3.0f, 4.0f);
        ChunkPtr chunk (modulePart (objectPart ("after", 9.0f, 9.0f, 9.0f, 9.0f, false)));
        module->Module::restoreFromChunk (*chunk);

        float x, y, w, h;
        module->getBounds (x, y, w, h);
        // "after" could be read from the chunk but was not taken over, so the items have to be
        // read completely before the first of them is applied.
        EXPECT_EQ (module->getName(), "before");
        EXPECT_EQ (x, 1.0f);
        EXPECT_EQ (h, 4.0f);
        EXPECT_EQ (module->editorY, 12) << "the module's own items are still read";
    }
}

// A kind no factory knows leaves its saved position empty: connections naming it are
// dropped, the others still find their modules by their saved positions.
TEST_F (GraphRestore, AModuleOfAnUnknownKindLeavesAHoleAndTheOtherConnectionsStay)
{
    auto graph = retained (new Graph());
    graph->addPin (new AudioPin (In, "in", 2, -1));
    auto* first = new PersistentModule ("first", 0, 1);
    auto* middle = new PersistentModule ("middle", 2, 1);
    auto* last = new PersistentModule ("last", 2, 0);
    // Saved under a class that no factory makes. The module's chunk is otherwise in order.
    middle->className = "Unregistered";
    graph->addModule (first);
    graph->addModule (middle);
    graph->addModule (last);
    ASSERT_NE (first->audioOut()->connectTo (*middle->audioIn(), true), nullptr);
    ASSERT_NE (middle->audioOut()->connectTo (*last->audioIn(), true), nullptr);
    ASSERT_NE (graph->getPin (In, Audio, 0)->connectTo (*middle->audioIn (1), true), nullptr);
    // This connection and the next avoid middle. The three before them name it at one of their
    // ends and have to disappear with it.
    ASSERT_NE (first->audioOut()->connectTo (*last->audioIn (1), true), nullptr);
    ASSERT_NE (graph->getPin (In, Audio, 0)->connectTo (*last->audioIn(), true), nullptr);
    auto chunk = saved (*graph);

    // Made before the restore so that it is there to receive the report.
    RestoreLog log;
    auto restored = retained (new Graph());
    // An unknown kind does not make the restore fail: the rest of the project is loaded and the
    // loss is reported in the log.
    ASSERT_TRUE (restored->restoreFromChunk (*chunk));

    EXPECT_TRUE (log.contains ("Graph restore: no module kind called \"Unregistered\""));
    ASSERT_EQ (restored->getNumModules(), 2u);
    auto* restoredFirst = persistentAt (*restored, 0);
    auto* restoredLast = persistentAt (*restored, 1);
    ASSERT_NE (restoredLast, nullptr);
    EXPECT_EQ (restoredLast->getName(), "last");
    // Five were saved and three of them named position 1, which is empty now, so two are left.
    EXPECT_EQ (restored->getNumConnectionsInGraph(), 2u);
    // last was saved at position 2 and is now module 1. Had the positions been closed up before
    // the connections were read, position 2 would have been past the end.
    EXPECT_NE (restoredFirst->audioOut()->getConnectionTo (*restoredLast->audioIn (1)), nullptr);
    EXPECT_NE (restored->getPin (In, Audio, 0)->getConnectionTo (*restoredLast->audioIn (0)), nullptr);
}

//==============================================================================
TEST (ModuleFactory, TheFirstRegisteredFactoryThatKnowsTheClassMakesTheModule)
{
    // Unusual names, so that a factory registered elsewhere in the test program does not answer
    // for them.
    const juce::String kind ("PersistenceTestKind");
    EXPECT_EQ (createModuleForClassName (kind), nullptr);

    {
        // Held by pointer so that it can go while the two factories made after it are still
        // registered.
        auto first = std::make_unique<LabelledFactory> (kind, "first");
        LabelledFactory otherKind ("PersistenceTestOtherKind", "other");
        LabelledFactory second (kind, "second");

        // first and second both know this name. The answer comes from the one constructed earlier,
        // which makes construction order the order of precedence.
        EXPECT_EQ (retained (createModuleForClassName (kind))->getName(), "first");
        EXPECT_EQ (retained (createModuleForClassName ("PersistenceTestOtherKind"))->getName(), "other");

        // A factory that goes takes itself out of the list: the next one answers.
        first.reset();
        EXPECT_EQ (retained (createModuleForClassName (kind))->getName(), "second");
    }

    // The remaining two factories ended with the block above, so the name is unknown again, as it
    // was at the start.
    EXPECT_EQ (createModuleForClassName (kind), nullptr);
}

// Modules of a kind restore only while its factory is registered.
TEST (ModuleFactory, ModulesOfAKindWithoutAFactoryAreNotRestored)
{
    registerGraphFactory();
    auto graph = retained (new Graph());
    auto* module = new PersistentModule ("a", 0, 1);
    // Changes the class after construction, which is early enough, because it is read when the
    // graph is saved.
    module->className = "PersistenceTestLateKind";
    graph->addModule (module);
    graph->addModule (new Graph());
    auto chunk = saved (*graph);

    auto restored = retained (new Graph());
    // The restore succeeds without the module. The sub-graph that was saved at position 1 is then
    // the first one.
    ASSERT_TRUE (restored->restoreFromChunk (*chunk));
    ASSERT_EQ (restored->getNumModules(), 1u);
    EXPECT_TRUE (restored->getModule (0)->isGraph());

    LabelledFactory lateFactory ("PersistenceTestLateKind", "made late");
    // The same chunk can be restored again, now with a different result, so the failed lookup
    // before was not stored in it.
    ASSERT_TRUE (restored->restoreFromChunk (*chunk));
    ASSERT_EQ (restored->getNumModules(), 2u);
    // The factory made it as "made late". The saved name "a" replaced that when the module was
    // restored.
    EXPECT_EQ (restored->getModule (0)->getName(), "a");
}

TEST (ModuleFactory, GraphFactoryRegistersOnceAndMakesEmptyGraphs)
{
    registerGraphFactory();
    // Tests that ran earlier in this process may have registered factories, so the count is
    // compared with itself and not with a fixed number.
    const int registered = getModuleFactoryList().size();
    registerGraphFactory();
    EXPECT_EQ (getModuleFactoryList().size(), registered);

    auto graph = retained (createModuleForClassName ("Graph"));
    ASSERT_NE (graph.get(), nullptr);
    ASSERT_TRUE (graph->isGraph());
    // The factory returns a bare graph without modules or pins. What belongs into it is read from
    // the chunk afterwards.
    EXPECT_EQ (static_cast<Graph*> (graph.get())->getNumModules(), 0u);
    EXPECT_EQ (graph->getNumPins(), 0u);

    // Names are matched exactly, so a different case or a space at the end is not accepted. The
    // empty name is the one that placeholders are saved under.
    for (const char* other : { "graph", "Graph ", "", "Module" })
        EXPECT_EQ (createModuleForClassName (other), nullptr) << other;
}

//==============================================================================
TEST_F (GraphRestore, PostGraphLoadRunsOnceOnEveryModuleAfterAllConnectionsExist)
{
    auto graph = retained (new Graph());
    graph->addPin (new AudioPin (In, "in", 2, -1));
    // The chain runs in, a, sub, d, with b and c inside sub. The connections lie on two levels,
    // which shows whether a module is told before the other level is joined.
    auto* a = new PersistentModule ("a", 1, 1);
    auto* sub = new Graph();
    auto* d = new PersistentModule ("d", 1, 0);
    graph->addModule (a);
    graph->addModule (sub);
    graph->addModule (d);

    auto* subIn = new AudioPin (In, "sub in", 2, -1);
    auto* subOut = new AudioPin (Out, "sub out", 2, -1);
    sub->addPin (subIn);
    sub->addPin (subOut);
    auto* b = new PersistentModule ("b", 1, 1);
    auto* c = new PersistentModule ("c", 1, 1);
    sub->addModule (b);
    sub->addModule (c);
    ASSERT_NE (subIn->connectTo (*b->audioIn(), true), nullptr);
    ASSERT_NE (b->audioOut()->connectTo (*c->audioIn(), true), nullptr);
    ASSERT_NE (c->audioOut()->connectTo (*subOut, true), nullptr);

    ASSERT_NE (graph->getPin (In, Audio, 0)->connectTo (*a->audioIn(), true), nullptr);
    ASSERT_NE (a->audioOut()->connectTo (*subIn, true), nullptr);
    ASSERT_NE (subOut->connectTo (*d->audioIn(), true), nullptr);
    auto chunk = saved (*graph);

    std::vector<PostLoadRecord> records;
    postLoadLog = &records;
    auto restored = retained (new Graph());
    const bool ok = restored->restoreFromChunk (*chunk);
    // Reset before the first check that could leave the test, since later restores would otherwise
    // write into a vector that no longer exists.
    postLoadLog = nullptr;
    ASSERT_TRUE (ok);

    // A pre-order walk into the sub-graph; each module told once, by the outermost restore.
    ASSERT_EQ (records.size(), 4u);
    // The sub-graph stands between a and d, so its modules are told before d. It is not a
    // PersistentModule and leaves no record itself.
    const char* order[] = { "a", "b", "c", "d" };

    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE (order[i]);
        EXPECT_EQ (records[i].module, order[i]);
        EXPECT_EQ (records[i].topLevelGraph, restored.get());
        // In to a, a to the sub-graph and the sub-graph to d. a is told first and already sees all
        // three.
        EXPECT_EQ (records[i].connectionsInTopLevelGraph, 3u);
    }

    // Inside the sub-graph: its input to b, b to c and c to its output.
    EXPECT_EQ (records[1].connectionsInParentGraph, 3u);
    EXPECT_EQ (records[2].connectionsInParentGraph, 3u);
}

//==============================================================================
// Saved delays are not trusted: connections are joined without one, and the latency
// computation that ends every restore gives each its own. Connections of every kind, in
// the root graph and in a nested one, must come back with the original's delays and the
// graph must render exactly as the original, even from a file that claims the longest
// delay everywhere.
TEST_F (GraphRestore, EveryConnectionGetsTheOriginalsDelayWhateverTheFileClaims)
{
    TopLevelGraph original;
    Graph& g = *original.graph;
    // Set up with 0xB0 and 7, the same numbers as the controller event that is sent through both
    // graphs below.
    auto* cutoff = new AutomationPin (In, "cutoff", 0, 0, 0xB0, 7);
    g.addPin (cutoff);

    auto* latent = original.add (new PersistentModule ("latent", 1, 1));
    // The longest way through the root graph takes 100 samples. Connections that arrive at late or
    // at the outputs by a shorter way have to make up the difference.
    latent->latency = 100;
    auto* late = original.add (new PersistentModule ("late", 1, 1, 1, 0, 1));

    auto* sub = original.add (new Graph());
    auto* subIn = new AudioPin (In, "sub in", 2, -1);
    auto* subOut = new AudioPin (Out, "sub out", 2, -1);
    auto* subEventsIn = new EventPin (In, "sub events", -1);
    auto* subEventsOut = new EventPin (Out, "sub events out", -1);
    sub->addPin (subIn);
    sub->addPin (subOut);
    sub->addPin (subEventsIn);
    sub->addPin (subEventsOut);
    auto* inner = new PersistentModule ("inner", 1, 1, 1);
    // The sub-graph takes 30 samples, so what leaves it has 70 of the 100 still to wait.
    inner->latency = 30;
    sub->addModule (inner);

    // Through the latent module on one path, straight in on the others: these must wait.
    const std::pair<Pin*, Pin*> joins[] = {
        { original.audioIn, latent->audioIn() },     { latent->audioOut(), late->audioIn() },
        { original.midiIn, late->eventIn() },        { cutoff, late->automationIn() },
        { late->audioOut(), original.audioOut },     { original.audioIn, original.audioOut },
        { subIn, inner->audioIn() },                 { inner->audioOut(), subOut },
        { subIn, subOut },                           { subEventsIn, inner->eventIn() },
        { subEventsIn, subEventsOut },               { original.audioIn, subIn },
        { subOut, original.audioOut },               { original.midiIn, subEventsIn },
        { subEventsOut, original.midiOut },
    };

    // An ASSERT, because a missing connection would make the lookups below dereference null.
    for (auto& [source, destination] : joins)
        ASSERT_NE (source->connectTo (*destination, true), nullptr) << source->getName() << " to " << destination->getName();

    // A join made from a sub-graph's own pin recomputes only that sub-graph's latencies: the
    // original is brought up to date as a whole, as every restore leaves a graph.
    g.computeConnectionLatencies();

    // The fixture holds delays of every kind, at both levels.
    EXPECT_EQ (cutoff->getConnectionTo (*late->automationIn())->getDelay(), 100u);
    // The audio for late comes through latent and is 100 samples old. The notes from midiIn wait
    // as long so that both arrive together.
    EXPECT_EQ (original.midiIn->getConnectionTo (*late->eventIn())->getDelay(), 100u);
    // 100 for the root graph less the 30 already spent in the sub-graph.
    EXPECT_EQ (subOut->getConnectionTo (*original.audioOut)->getDelay(), 70u);
    // Nothing on this connection is latent, but it runs beside inner and waits for its 30 samples,
    // so that what leaves the sub-graph leaves it aligned.
    EXPECT_EQ (subEventsIn->getConnectionTo (*subEventsOut)->getDelay(), 30u);
    // latent does not lead to the MIDI output, yet the connection still waits 70, because the
    // outputs of a graph are aligned with each other and not just the pins that share a source.
    EXPECT_EQ (subEventsOut->getConnectionTo (*original.midiOut)->getDelay(), 70u);

    auto chunk = saved (g);
    crafted::Compaction claimingTheLongest;
    // Each saved connection then claims a delay of 2147483647 samples. If it were taken over, the
    // restored graph would have to hold that many samples back.
    claimingTheLongest.connectionDelay = std::numeric_limits<int32_t>::max();
    ChunkPtr claimed (crafted::compactCopy (*chunk, claimingTheLongest));

    TopLevelGraph restored;
    ASSERT_TRUE (restored.graph->restoreFromChunk (*claimed));
    // Compared with the chunk of the original and not with the one that was restored, whose delays
    // are the false ones.
    EXPECT_TRUE (bytesOf (*saved (*restored.graph)) == bytesOf (*chunk)) << "a delay differs from the original's";

    // An impulse, a note and a controller through both graphs: the same blocks out.
    for (auto* top : { &original, &restored })
    {
        // Sample 10 of the first block. A connection that waits 100 samples brings this impulse
        // out at 110, so a wrong delay shows as a shifted sample.
        top->inputs[0][10] = 1.0f;
        top->inputLists[0]->addEvent (noteOn (60, 20), EventList::BySamplePosition);
        top->inputLists[0]->addEvent (rawMidi (0xB0, 7, 100, 30), EventList::BySamplePosition);
    }

    // Two silent graphs would compare as equal, so the test has to see at least one sample that is
    // not zero.
    bool anythingCameOut = false;

    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        original.render();
        restored.render();

        for (auto& channel : original.outputs)
            for (float sample : channel)
                anythingCameOut = anythingCameOut || sample != 0.0f;

        // The samples are compared exactly. Both graphs do the same arithmetic, so no tolerance is
        // needed, and an inaccurate delay or gain would not be hidden by one.
        EXPECT_EQ (restored.outputs, original.outputs);
        // The loop below uses the original's count as an index into both lists, so the counts have
        // to agree before it starts.
        ASSERT_EQ (restored.outputLists[0]->getNumEvents(), original.outputLists[0]->getNumEvents());

        for (uint32_t i = 0; i < original.outputLists[0]->getNumEvents(); ++i)
        {
            EXPECT_EQ (restored.outputLists[0]->getEvent (i).samplePos, original.outputLists[0]->getEvent (i).samplePos);
            EXPECT_EQ (restored.outputLists[0]->getEvent (i).pitch, original.outputLists[0]->getEvent (i).pitch);
        }

        // The input belongs to the first block alone. From the second block on, what comes out is
        // what the delays were still holding.
        for (auto* top : { &original, &restored })
        {
            for (auto& channel : top->inputs)
                std::fill (channel.begin(), channel.end(), 0.0f);

            top->inputLists[0]->clear();
        }
    }

    EXPECT_TRUE (anythingCameOut) << "nothing came through to compare";
}

//==============================================================================
TEST_F (GraphRestore, RestoringTheSameChunkTwiceGivesTheSameGraph)
{
    TopLevelGraph original;
    RichProject project (original);
    auto chunk = saved (*original.graph);

    TopLevelGraph target;
    // The restore has to remove this module, too: the four modules expected below are those of the
    // saved project.
    target.add (new PersistentModule ("already there", 1, 1));

    ASSERT_TRUE (target.graph->restoreFromChunk (*chunk));
    const auto firstBytes = bytesOf (*saved (*target.graph));
    // Both graphs hold source, latent, mono and inner at this point. If the second restore let the
    // first four live on, the next reading would be four higher.
    const int liveAfterFirst = PersistentModule::live.load();

    ASSERT_TRUE (target.graph->restoreFromChunk (*chunk));
    EXPECT_TRUE (bytesOf (*saved (*target.graph)) == firstBytes);
    EXPECT_EQ (target.graph->getNumModules(), 4u);
    // Pins must not pile up either, neither those of the first restore nor the device pins the
    // target was built with.
    EXPECT_EQ (target.graph->getNumPins(), original.graph->getNumPins());
    EXPECT_EQ (PersistentModule::live.load(), liveAfterFirst) << "the first restore's modules must go";
}

// A top-level restore dumps the chunk it reads to the log, for diagnosing projects that
// load wrongly; tools that restore millions of inputs turn that off, and the restore is
// the same without it.
TEST_F (GraphRestore, TheChunkDumpCanBeTurnedOff)
{
    TopLevelGraph original;
    RichProject project (original);
    auto chunk = saved (*original.graph);

    for (const bool dump : { true, false })
    {
        SCOPED_TRACE (dump ? "dumping" : "not dumping");
        // The setting is static and so applies to every graph in the process. It is turned back on
        // right after the restore, before the results are checked.
        Graph::setRestoreDumpsChunks (dump);

        TopLevelGraph target;
        // The plain logger, since RestoreLog filters out the very dump that is looked for here.
        const CapturingLogger log;
        ASSERT_TRUE (target.graph->restoreFromChunk (*chunk));
        Graph::setRestoreDumpsChunks (true);

        EXPECT_EQ (log.contains ("********************** CHUNK ********************"), dump);
        EXPECT_TRUE (bytesOf (*saved (*target.graph)) == bytesOf (*chunk));
    }
}

// Revisions up to the current one read alike; anything this version cannot read leaves
// the graph empty, whatever it held.
TEST_F (GraphRestore, RefusesChunksItCannotReadLeavingTheGraphEmpty)
{
    struct Case
    {
        const char* what;
        uint32_t id;
        const char* className;
        // Saves the revision as an item of another type with the same value, to show that the type
        // is checked and not just the number.
        bool revisionAsInt32;
        int revision;
        bool readable;
    };

    // The readable revisions share one content, so a difference in the outcome comes from the
    // revision alone. 4 is the first value past the current one, and -1 makes sure that a signed
    // comparison has a lower bound as well.
    const Case cases[] {
        { "revision 0", 4103, "Graph", false, 0, true },
        { "revision 1", 4103, "Graph", false, 1, true },
        { "revision 2", 4103, "Graph", false, 2, true },
        { "revision 3", 4103, "Graph", false, 3, true },
        { "revision 4", 4103, "Graph", false, 4, false },
        { "revision 32767", 4103, "Graph", false, 32767, false },
        { "revision -1", 4103, "Graph", false, -1, false },
        { "another class", 4103, "TestModule", false, 3, false },
        { "an empty class", 4103, "", false, 3, false },
        { "another chunk id", 4102, "Graph", false, 3, false },
        { "the revision as an int32", 4103, "Graph", true, 3, false },
    };

    auto source = retained (new Graph());
    source->addPin (new AudioPin (In, "in", 2, -1));
    source->addModule (new PersistentModule ("m", 1, 0));
    ASSERT_NE (source->getPin (In, Audio, 0)->connectTo (*persistentAt (*source, 0)->audioIn(), true), nullptr);
    auto sourceChunk = saved (*source);
    // The parts belong to sourceChunk, which therefore has to live through the loop. Each case
    // adds copies of them to its own chunk.
    const GraphChunkParts parts = partsOf (*sourceChunk);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        Chunk chunk (c.id, "Graph");
        chunk.addString ("class", c.className);

        if (c.revisionAsInt32)
            chunk.addInt32 ("revision", c.revision);
        else
            chunk.addInt16 ("revision", (int16_t) c.revision);

        chunk.addChunk ("Module", copyOf (*parts.modulePart));
        chunk.addChunk ("Modules", copyOf (*parts.modules));
        chunk.addChunk ("Connections", copyOf (*parts.connections));
        chunk.addChunk ("Pins", copyOf (*parts.pins));

        TopLevelGraph target;
        // The target also starts with the device pins of TopLevelGraph. Both have to give way: to
        // one module and one pin if the chunk is readable, to none if it is not.
        target.add (new PersistentModule ("held before", 1, 1));

        EXPECT_EQ (target.graph->restoreFromChunk (chunk), c.readable);

        if (c.readable)
        {
            EXPECT_EQ (target.graph->getNumModules(), 1u);
            EXPECT_EQ (target.graph->getNumPins(), 1u);
            EXPECT_EQ (target.graph->getNumConnectionsInGraph(), 1u);
        }
        else
        {
            // A refused chunk empties the graph instead of leaving the old project in place, so a
            // caller who wants to keep the old one has to save it first.
            EXPECT_EQ (target.graph->getNumModules(), 0u);
            EXPECT_EQ (target.graph->getNumPins(), 0u);
        }
    }
}

//==============================================================================
TEST (GraphPersistencePins, EachSavedPinKindComesBackWithItsSettings)
{
    // The earlier automation pin: the four filter bytes packed lowest first.
    auto oldAutomationChunk = [] (Direction direction, uint32_t packed)
    {
        // Made just to produce a graph-object part with a name, bounds and metadata. The filter
        // values of this pin do not enter the chunk.
        auto pin = retained (new AutomationPin (direction, "", 0, 0, 0, 0));
        pin->setName ("old");
        pin->setBounds (1.0f, 2.0f, 3.0f, 4.0f);
        pin->setMetadata ("m");

        auto* pinPart = new Chunk (4097, "Pin");
        // Calls the base version to get the innermost part alone, since the pin's own createChunk
        // would wrap it in the current format.
        pinPart->addChunk ("graphObjectChunk", pin->GraphObject::createChunk());
        pinPart->addInt32 ("direction", direction);
        pinPart->addInt32 ("mediaType", Automation);

        // The earlier format has the id 4100. The current one is 4107, named AutomationPinV2, and
        // both are read by createPinFromChunk.
        auto chunk = std::make_unique<Chunk> (4100, "AutomationPin");
        chunk->addChunk ("pinChunk", pinPart);
        // A packed value above 0x7FFFFFFF is stored as a negative number, so the reader has to
        // take the bytes apart without carrying the sign along.
        chunk->addInt32 ("filter", (int32_t) packed);
        return chunk;
    };

    {
        // From the lowest byte up: 00 is the row, 02 the channel, 01 the controller type and 07
        // the controller number.
        auto chunk = oldAutomationChunk (In, 0x07010200u);
        auto pin = retained (static_cast<AutomationPin*> (Module::createPinFromChunk (*chunk)));
        ASSERT_NE (pin.get(), nullptr);
        EXPECT_EQ (pin->getDirection(), In);
        // The earlier format has no item for the source. The pin has to come back as a controller
        // pin, the kind that has a filter.
        EXPECT_EQ (pin->graphPinExternalInputSource, AutomationPin::MidiControllerFilter);
        EXPECT_EQ (pin->MIDIFilter_hardwareIO, 0);
        EXPECT_EQ (pin->MIDIFilter_midiChannel, 2);
        EXPECT_EQ (pin->MIDIFilter_controllerType, 1);
        EXPECT_EQ (pin->MIDIFilter_controllerNumber, 7);
        EXPECT_EQ (pin->getName(), "old");
        EXPECT_EQ (pin->getMetadata(), "m");
        EXPECT_EQ (pin->getParentModule(), nullptr);
        EXPECT_EQ (pin->getReferenceCount(), 1) << "a new pin is nobody's until retained";
    }
    {
        // Bytes above 127 in every position, the highest one most of all, must not spill.
        auto chunk = oldAutomationChunk (Out, 0xC8FE8180u);
        auto pin = retained (static_cast<AutomationPin*> (Module::createPinFromChunk (*chunk)));
        ASSERT_NE (pin.get(), nullptr);
        EXPECT_EQ (pin->getDirection(), Out);
        EXPECT_EQ (pin->MIDIFilter_hardwareIO, 0x80);
        EXPECT_EQ (pin->MIDIFilter_midiChannel, 0x81);
        EXPECT_EQ (pin->MIDIFilter_controllerType, 0xFE);
        // The packed value is negative as an int32, and an arithmetic shift by 24 without a mask
        // would give -56 here instead of 200.
        EXPECT_EQ (pin->MIDIFilter_controllerNumber, 0xC8);
    }

    // The current kinds through their own chunks.
    auto viaChunk = [] (Pin* original)
    {
        auto held = retained (original);
        // The media type in the name gives the kinds different names, so a pin restored from the
        // wrong chunk would not match.
        original->setName ("named " + juce::String (original->getMediaType()));
        original->setBounds (5.0f, 6.0f, 7.0f, 8.0f);
        ChunkPtr chunk (original->createChunk());
        auto copy = retained (Module::createPinFromChunk (*chunk));

        EXPECT_NE (copy.get(), nullptr);

        // An ASSERT cannot be used in a lambda that returns a value, so a missing pin is reported
        // above and the rest is skipped here.
        if (copy != nullptr)
        {
            float x, y, w, h;
            copy->getBounds (x, y, w, h);
            EXPECT_EQ (copy->getName(), original->getName());
            EXPECT_EQ (copy->getDirection(), original->getDirection());
            EXPECT_EQ (copy->getMediaType(), original->getMediaType());
            EXPECT_FLOAT_EQ (h, 8.0f);
        }

        return copy;
    };

    auto audio = viaChunk (new AudioPin (Out, "", 6, 11));
    EXPECT_EQ (static_cast<AudioPin*> (audio.get())->getNumAudioLines(), 6u);
    EXPECT_EQ (static_cast<AudioPin*> (audio.get())->getCorrespondingHardwareIO(), 11);
    // 0 and 256 are the two ends of the accepted range. The next test shows that -1 and 257 are
    // refused.
    EXPECT_EQ (static_cast<AudioPin*> (viaChunk (new AudioPin (In, "", 0, -1)).get())->getNumAudioLines(), 0u);
    EXPECT_EQ (static_cast<AudioPin*> (viaChunk (new AudioPin (In, "", 256, -1)).get())->getNumAudioLines(), 256u);

    auto events = viaChunk (new EventPin (In, "", 5));
    EXPECT_EQ (static_cast<EventPin*> (events.get())->getCorrespondingHardwareIO(), 5);

    // Above the range of an int32, so an index that passed through a signed number without being
    // converted back would not compare equal.
    auto* parameterPin = new AutomationPin (In, "", 0xFFFFFFF0u);
    // A parameter pin does not listen to its filter, but the values are kept all the same, here
    // with bytes above 127.
    parameterPin->MIDIFilter_hardwareIO = 250;
    parameterPin->MIDIFilter_controllerNumber = 130;
    auto parameter = viaChunk (parameterPin);
    auto* p = static_cast<AutomationPin*> (parameter.get());
    EXPECT_EQ (p->graphPinExternalInputSource, AutomationPin::PluginParameter);
    EXPECT_EQ (p->parameterIndex, 0xFFFFFFF0u);
    EXPECT_EQ (p->MIDIFilter_hardwareIO, 250);
    EXPECT_EQ (p->MIDIFilter_controllerNumber, 130);

    // Other filter values at and above 127, this time in a pin whose source is the controller
    // filter.
    auto controller = viaChunk (new AutomationPin (Out, "", 3, 15, 255, 128));
    auto* cc = static_cast<AutomationPin*> (controller.get());
    EXPECT_EQ (cc->graphPinExternalInputSource, AutomationPin::MidiControllerFilter);
    EXPECT_EQ (cc->MIDIFilter_hardwareIO, 3);
    EXPECT_EQ (cc->MIDIFilter_midiChannel, 15);
    EXPECT_EQ (cc->MIDIFilter_controllerType, 255);
    EXPECT_EQ (cc->MIDIFilter_controllerNumber, 128);
}

TEST (GraphPersistencePins, PinChunksThatMakeNoSensePinGiveNoPin)
{
    // Builds an audio pin chunk that is valid except for what the arguments change. A refusal
    // therefore comes from the direction, the line count or the missing part, and not from
    // something else in the chunk.
    auto audioChunk = [] (int32_t direction, int32_t lines, bool withGraphObject = true)
    {
        auto pin = retained (new AudioPin (In, "p", 2, 0));
        auto* pinPart = new Chunk (4097, "Pin");

        // Without this item the direction comes first, at the place where a chunk is expected.
        if (withGraphObject)
            pinPart->addChunk ("graphObjectChunk", pin->GraphObject::createChunk());

        pinPart->addInt32 ("direction", direction);
        pinPart->addInt32 ("mediaType", Audio);

        auto chunk = std::make_unique<Chunk> (4099, "AudioPin");
        chunk->addChunk ("pinChunk", pinPart);
        chunk->addInt32 ("numAudioLines", lines);
        chunk->addBool ("manageAudioLineAllocations", true);
        chunk->addInt32 ("correspondingHardwareIO", 0);
        return chunk;
    };

    // The case owns its chunk and cannot be copied, which is why the cases are moved in with
    // push_back and not given as a list.
    struct Case { const char* what; ChunkPtr chunk; };
    std::vector<Case> cases;
    // One above the largest accepted count.
    cases.push_back ({ "257 lines", audioChunk (In, 257) });
    cases.push_back ({ "-1 lines", audioChunk (In, -1) });
    cases.push_back ({ "a huge line count", audioChunk (In, std::numeric_limits<int32_t>::max()) });
    cases.push_back ({ "direction 2", audioChunk (2, 2) });
    cases.push_back ({ "direction BothDirections", audioChunk (BothDirections, 2) });
    cases.push_back ({ "no graph-object chunk", audioChunk (In, 2, false) });

    {
        auto pin = retained (new EventPin (In, "p", 0));
        // The base version saves what the pin kinds have in common. With its id alone there is no
        // telling which kind to make.
        ChunkPtr plain (pin->Pin::createChunk());
        cases.push_back ({ "a plain pin chunk", std::move (plain) });
    }
    {
        auto truncated = std::make_unique<Chunk> (4107, "AutomationPinV2");
        auto pin = retained (new AutomationPin (In, "p", 1));
        ChunkPtr full (pin->createChunk());
        full->top();
        // The inner part is owned by full, so the new chunk is given a copy.
        truncated->addChunk ("pinChunk", copyOf (*full->getChunk (true)));
        // The source is the last item here. The filter that should follow is missing, and the pin
        // must not be made with made-up values in its place.
        truncated->addInt8 ("graphPinExternalInputSource", 2);
        cases.push_back ({ "an automation pin without its filter", std::move (truncated) });
    }
    {
        auto wrongType = std::make_unique<Chunk> (4098, "EventPin");
        auto pin = retained (new EventPin (In, "p", 0));
        ChunkPtr full (pin->createChunk());
        full->top();
        wrongType->addChunk ("pinChunk", copyOf (*full->getChunk (true)));
        wrongType->addBool ("manageEventsBufferAllocation", true);
        // Has the right name in the right place, but a text where the row number is expected.
        // Reading by position alone would not notice.
        wrongType->addString ("correspondingHardwareIO", "zero");
        cases.push_back ({ "an event pin with a text for its row", std::move (wrongType) });
    }
    // A known id is not enough to make a pin, even though the kind could be told from it.
    cases.push_back ({ "an empty chunk of a pin id", std::make_unique<Chunk> (4099, "AudioPin") });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Pin* pin = Module::createPinFromChunk (*c.chunk);
        EXPECT_EQ (pin, nullptr);

        // Takes charge of a pin that should not exist, so that a failing case does not leak as
        // well.
        if (pin != nullptr)
            retained (pin);
    }
}

// What a module keeps and takes when it restores its pins: plugin modules keep the pins
// their plugin gave them and take only automation pins, other kinds replace them all.
TEST (GraphPersistencePins, RestoringPinsKeepsOrReplacesThemAsAsked)
{
    ChunkPtr pinsChunk;
    {
        // Saves four pins: one audio output with three lines, one event input and two automation
        // inputs. The donor may go before the restore, because the chunk stands on its own.
        auto donor = retained (new PersistentModule ("donor", 0, 1, 1, 0, 2, 0, 3));
        pinsChunk.reset (donor->createPinsChunk());
    }

    struct Case
    {
        bool keepExistingPins, automationPinsOnly;
        std::vector<juce::String> expectedNames; // In then Out; audio, events, automation
        // The module starts with one audio input and one automation input, so replacing its pins
        // reports two removals and keeping them reports none.
        int pinsRemovedNotified;
    };

    // In the rows that keep pins, "automation in 0" appears twice: once the module's own and once
    // the donor's. Names are not made unique, and the kept pin stands before the new one.
    const Case cases[] {
        { false, false, { "events in 0", "automation in 0", "automation in 1", "out 0" }, 2 },
        { true, false, { "in 0", "events in 0", "automation in 0", "automation in 0", "automation in 1", "out 0" }, 0 },
        { true, true, { "in 0", "automation in 0", "automation in 0", "automation in 1" }, 0 },
        { false, true, { "automation in 0", "automation in 1" }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("keep ") + (c.keepExistingPins ? "yes" : "no") + ", automation only " + (c.automationPinsOnly ? "yes" : "no"));

        // Rate and block size are given so that the module is prepared before its pins are
        // restored, which the block-size check below depends on.
        TopLevelGraph top (48000.0, 256);
        ListenerRecorder listener;
        top.graph->addListener (&listener);
        auto* module = top.add (new PersistentModule ("module", 1, 0, 0, 0, 1));

        module->restorePinsFromChunk (*pinsChunk, c.keepExistingPins, c.automationPinsOnly);
        top.graph->removeListener (&listener);

        std::vector<juce::String> names;

        // Walks in the same order as expectedNames is written. A change to one of them has to be
        // made to the other.
        for (auto direction : { In, Out })
            for (auto type : { Audio, Events, Automation })
                for (unsigned p = 0; p < module->getNumPins (direction, type); ++p)
                {
                    Pin* pin = module->getPins (direction, type)[p];
                    names.push_back (pin->getName());
                    EXPECT_EQ (pin->getParentModule(), module);
                    // One reference, the module's own: neither the chunk nor the restore keeps
                    // hold of the pin.
                    EXPECT_EQ (pin->getReferenceCount(), 1);

                    if (auto* audio = dynamic_cast<AudioPin*> (pin))
                    {
                        EXPECT_EQ (audio->getPreparedBlockSize(), 256) << "pins of a prepared module come prepared";
                    }
                }

        EXPECT_EQ (names, c.expectedNames);
        // As with a whole graph, restored pins are not reported one by one, although removed ones
        // are.
        EXPECT_EQ (listener.count (GraphListener::PinAdded), 0);
        EXPECT_EQ (listener.count (GraphListener::PinRemoved), c.pinsRemovedNotified);
    }
}

// The pins are those really in the chunk: the count only says whether to look at all.
TEST (GraphPersistencePins, RestoringPinsTakesThePinsPresentWhateverTheCountSays)
{
    auto donor = retained (new PersistentModule ("donor", 2, 1));
    ChunkPtr honest (donor->createPinsChunk());

    // Copies the honest pins into a chunk that declares another count. A plain number before them
    // and a chunk that is not a pin behind them show that the restore passes over both.
    auto withCount = [&] (int32_t count)
    {
        auto chunk = std::make_unique<Chunk> (4104, "Pins");
        chunk->addInt32 ("numPins", count);
        chunk->addInt32 ("stray", 5);
        // The lambda runs once for each count, so the source has to be rewound each time and its
        // own count skipped.
        honest->top();
        honest->getInt32();

        while (honest->hasMoreItems())
            chunk->addChunk ("Pin", copyOf (*honest->getChunk (true)));

        chunk->addChunk ("Pin", new Chunk (4096, "GraphObject"));
        return chunk;
    };

    // Too few, correct and far too many give the same three pins. The large values also show that
    // no room is reserved by the count, which for the last one would mean over two thousand
    // million pins.
    for (int32_t count : { 1, 3, 1000000, std::numeric_limits<int32_t>::max() })
    {
        auto module = retained (new PersistentModule ("m"));
        module->restorePinsFromChunk (*withCount (count), false, false);
        EXPECT_EQ (module->getNumPins(), 3u) << "count " << count;
    }

    // Zero or less means no pins, even though three are there.
    for (int32_t count : { 0, -1 })
    {
        auto module = retained (new PersistentModule ("m"));
        module->restorePinsFromChunk (*withCount (count), false, false);
        EXPECT_EQ (module->getNumPins(), 0u) << "count " << count;
    }
}

//==============================================================================
namespace
{
    /** A graph chunk of two modules (each with one audio and one event pin in and out)
        and one graph input pin, with the given connection items. */
    ChunkPtr twoModuleGraphChunk (const std::function<void (Chunk& connections)>& addConnections,
                                  int32_t declaredConnections = 1)
    {
        // A throwaway graph that supplies the parts a project needs besides its modules: its own
        // module part and a pins part with one audio input.
        auto frame = retained (new Graph());
        frame->addPin (new AudioPin (In, "in", 2, -1));

        auto chunk = std::make_unique<Chunk> (4103, "Graph");
        chunk->addString ("class", "Graph");
        chunk->addInt16 ("revision", 3);
        // The base version gives the inner Module part alone. The graph's own createChunk would
        // save a complete graph in this place.
        chunk->addChunk ("Module", frame->Module::createChunk());

        auto* modules = new Chunk (4105, "Modules");
        modules->addInt32 ("numModules", 2);
        modules->addChunk ("Module", chunkOf (new PersistentModule ("a", 1, 1, 1, 1)));
        modules->addChunk ("Module", chunkOf (new PersistentModule ("b", 1, 1, 1, 1)));
        chunk->addChunk ("Modules", modules);

        auto* connections = new Chunk (4106, "Connections");
        // The count is written as given and does not depend on what the callback adds, so a test
        // can declare a number that is wrong.
        connections->addInt32 ("numConnections", declaredConnections);
        addConnections (*connections);
        chunk->addChunk ("Connections", connections);

        // Pins come last in the saved order, although the connections name them. A restore
        // therefore has to build the pins before it joins anything.
        chunk->addChunk ("Pins", frame->createPinsChunk());
        return chunk;
    }

    // The valid connection that the damaged ones are derived from: audio output 0 of module 0 to
    // audio input 0 of module 1.
    const SavedConnection aToB { Audio, 0, 1.0, 0, Out, 0, 1, In, 0 };
}

// Each damaged or impossible connection is skipped and logged; the valid one before it
// stays, and nothing else changes.
TEST_F (GraphRestore, DamagedOrImpossibleConnectionsAreSkipped)
{
    // Takes the connection by value, changes the copy and returns it, so aToB itself stays valid
    // for the next row.
    auto with = [] (SavedConnection c, auto change) { change (c); return c; };

    struct Case
    {
        const char* what;
        SavedConnection connection;
    };

    // The rows built with change one field of aToB, so the refusal can be put down to that field.
    // The loop back is impossible because module 0 already feeds module 1 by then, and the last
    // row names an output pin that this graph does not have.
    const Case cases[] {
        { "the same connection again", aToB },
        { "a loop back", { Audio, 0, 1.0, 1, Out, 0, 0, In, 0 } },
        { "a module joined to itself", { Audio, 0, 1.0, 0, Out, 0, 0, In, 0 } },
        { "two inputs of sibling modules", { Audio, 0, 1.0, 0, In, 0, 1, In, 0 } },
        { "a graph input pin to itself", { Audio, 0, 1.0, -1, In, 0, -1, In, 0 } },
        { "a position past the modules", with (aToB, [] (auto& c) { c.inputModule = 2; }) },
        { "position -2", with (aToB, [] (auto& c) { c.outputModule = -2; }) },
        { "the lowest position", with (aToB, [] (auto& c) { c.outputModule = std::numeric_limits<int32_t>::min(); }) },
        { "a pin index past the pins", with (aToB, [] (auto& c) { c.outputPin = 1; }) },
        { "pin index -1", with (aToB, [] (auto& c) { c.inputPin = -1; }) },
        { "the largest pin index", with (aToB, [] (auto& c) { c.inputPin = std::numeric_limits<int32_t>::max(); }) },
        { "direction 2", with (aToB, [] (auto& c) { c.outputPinDirection = 2; }) },
        { "direction BothDirections", with (aToB, [] (auto& c) { c.inputPinDirection = BothDirections; }) },
        { "direction -1", with (aToB, [] (auto& c) { c.inputPinDirection = -1; }) },
        { "media type 3", with (aToB, [] (auto& c) { c.mediaType = 3; }) },
        { "media type -1", with (aToB, [] (auto& c) { c.mediaType = -1; }) },
        { "AllMediaTypes", with (aToB, [] (auto& c) { c.mediaType = AllMediaTypes; }) },
        { "NoMediaType", with (aToB, [] (auto& c) { c.mediaType = NoMediaType; }) },
        { "a media type the pins do not have", with (aToB, [] (auto& c) { c.mediaType = Automation; }) },
        { "a missing graph output pin", { Audio, 0, 1.0, 0, Out, 0, -1, Out, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto chunk = twoModuleGraphChunk ([&] (Chunk& connections)
        {
            // The valid connection goes first. The repeated connection and the loop need it to be
            // there before they can be refused.
            connections.addChunk ("Connection", connectionChunk (aToB));
            connections.addChunk ("Connection", connectionChunk (c.connection));
        });

        RestoreLog log;
        auto graph = retained (new Graph());
        // A connection that cannot be made does not fail the restore.
        ASSERT_TRUE (graph->restoreFromChunk (*chunk));

        ASSERT_EQ (graph->getNumModules(), 2u);
        auto* a = persistentAt (*graph, 0);
        auto* b = persistentAt (*graph, 1);
        EXPECT_EQ (graph->getNumConnectionsInGraph(), 1u);
        EXPECT_NE (a->audioOut()->getConnectionTo (*b->audioIn()), nullptr);
        EXPECT_EQ (graph->getModule (0), a) << "a skipped connection must not reorder the modules";
        EXPECT_TRUE (log.contains ("Graph restore: ")) << "a skipped connection is logged";
    }
}

// Connection items that are not connections, counts that lie, and saved numbers that
// would be harmful as they are.
TEST_F (GraphRestore, DamagedConnectionItemsAndValuesAreHandled)
{
    auto chunk = twoModuleGraphChunk ([] (Chunk& connections)
    {
        // Ends after two of nine items.
        auto* truncated = new Chunk (4101, "Connection");
        truncated->addInt32 ("mediaType", Audio);
        truncated->addInt32 ("delay", 0);
        connections.addChunk ("Connection", truncated);

        auto* wrongTypes = new Chunk (4101, "Connection");
        wrongTypes->addInt32 ("mediaType", Audio);
        wrongTypes->addFloat ("delay", 0.0f);
        wrongTypes->addDouble ("multiplier", 1.0);

        // With these the chunk has nine items, as a sound connection does, so the count cannot
        // give it away. What is wrong are the types, beginning with a float where the delay should
        // be an int32.
        for (int i = 0; i < 6; ++i)
            wrongTypes->addInt32 ("end", 0);

        connections.addChunk ("Connection", wrongTypes);

        // Items that are not connections are passed over one by one: the connection
        // right after them must still load.
        connections.addInt32 ("stray", 7);
        connections.addChunk ("Module", new Chunk (4102, "Module"));

        // Valid ends with an absurd delay and non-finite gains.
        connections.addChunk ("Connection", connectionChunk ({ Audio, std::numeric_limits<int32_t>::max(),
                                                               std::numeric_limits<double>::quiet_NaN(), 0, Out, 0, 1, In, 0 }));
        // A negative delay and an infinite gain, on the event pins.
        connections.addChunk ("Connection", connectionChunk ({ Events, -5, std::numeric_limits<double>::infinity(),
                                                               0, Out, 0, 1, In, 0 }));
        // A saved delay without a reason, but a usable gain: 0.5 has to be kept while the other
        // two gains are replaced.
        connections.addChunk ("Connection", connectionChunk ({ Audio, 12345, 0.5, -1, In, 0, 0, In, 0 }));
    }, 1000000000);

    RestoreLog log;
    TopLevelGraph top;
    ASSERT_TRUE (top.graph->restoreFromChunk (*chunk));
    EXPECT_TRUE (log.contains ("Graph restore: a damaged connection"));

    Graph& graph = *top.graph;
    ASSERT_EQ (graph.getNumModules(), 2u);
    auto* a = persistentAt (graph, 0);
    auto* b = persistentAt (graph, 1);
    // Audio from a to b, events from a to b, and the graph's input to a. The declared thousand
    // million plays no part.
    EXPECT_EQ (graph.getNumConnectionsInGraph(), 3u);

    Connection* events = a->eventOut()->getConnectionTo (*b->eventIn());
    Connection* fromGraph = graph.getPin (In, Audio, 0)->getConnectionTo (*a->audioIn());
    ASSERT_NE (events, nullptr);
    ASSERT_NE (fromGraph, nullptr);
    // An infinite gain becomes 1, the gain of a connection that was not changed, and the
    // connection itself is kept.
    EXPECT_FLOAT_EQ (events->getMultiplier(), 1.0f);
    EXPECT_FLOAT_EQ (fromGraph->getMultiplier(), 0.5f);

    // Nothing is latent here, so the recomputed delays are all zero whatever was saved.
    EXPECT_EQ (events->getDelay(), 0u);
    EXPECT_EQ (fromGraph->getDelay(), 0u);

    // Rendered before the last checks, so that the values taken from the file are put to use and
    // not just stored.
    top.render();

    Connection* audio = a->audioOut()->getConnectionTo (*b->audioIn());
    ASSERT_NE (audio, nullptr) << "lost together with the sub-chunk of another kind before it";
    EXPECT_FLOAT_EQ (audio->getMultiplier(), 1.0f);
    EXPECT_EQ (audio->getDelay(), 0u);
}

// The parts of a graph chunk, damaged one at a time: what is valid still loads.
TEST_F (GraphRestore, DamagedGraphPartsLoadWhatIsValid)
{
    TopLevelGraph sourceTop;
    RichProject project (sourceTop);
    auto good = saved (*sourceTop.graph);
    const int all = (int) sourceTop.graph->getNumConnectionsInGraph();
    // For the case where the number of connections is not checked. It cannot be mistaken for a
    // real count, which is never negative.
    const int any = -1;

    // Rebuilds the graph chunk, letting each part be replaced.
    auto rebuilt = [&] (std::function<Chunk* (int index, Chunk& original)> partFor)
    {
        // Read afresh for each case, because reading moves the position in the shared chunk.
        // partFor returns the chunk to use for a part, or null to leave it out.
        const GraphChunkParts parts = partsOf (*good);
        Chunk* originals[] = { parts.modulePart, parts.modules, parts.connections, parts.pins };
        const char* names[] = { "Module", "Modules", "Connections", "Pins" };

        auto chunk = std::make_unique<Chunk> (4103, "Graph");
        chunk->addString ("class", "Graph");
        chunk->addInt16 ("revision", 3);

        for (int i = 0; i < 4; ++i)
            if (Chunk* part = partFor (i, *originals[i]))
                chunk->addChunk (names[i], part);

        return chunk;
    };

    // Returns a copy, since the good chunk has to stay complete for the cases that follow.
    auto keep = [&] (int, Chunk& original) { return copyOf (original); };

    struct Case
    {
        const char* what;
        ChunkPtr chunk;
        unsigned modules;
        bool pinsExpected;
        int connections;
    };

    std::vector<Case> cases;
    // Class and revision are enough for a readable graph chunk. The result is an empty graph,
    // without the device pins it had before.
    cases.push_back ({ "no parts at all", rebuilt ([] (int, Chunk&) { return (Chunk*) nullptr; }), 0, false, 0 });
    cases.push_back ({ "an empty module part", rebuilt ([&] (int i, Chunk& o) { return i == 0 ? new Chunk (4102, "Module") : keep (i, o); }), 4, true, all });
    // The pins stand where the modules should be and the other way round. Each part is checked for
    // its id and not used in the wrong role, and with no modules and no pins the connections have
    // nothing to join.
    cases.push_back ({ "parts in the wrong places", rebuilt ([&] (int i, Chunk& o)
    {
        const GraphChunkParts parts = partsOf (*good);
        return i == 1 ? copyOf (*parts.pins) : i == 3 ? copyOf (*parts.modules) : keep (i, o);
    }), 0, false, 0 });

    cases.push_back ({ "modules that are not module chunks, and lying counts", rebuilt ([&] (int i, Chunk& o)
    {
        if (i != 1)
            return keep (i, o);

        auto* modules = new Chunk (4105, "Modules");
        // A negative count does not hide the modules that follow it: all four are expected to
        // load.
        modules->addInt32 ("numModules", -7);
        // Rewinds the original and skips its count, so that the loop below starts at its first
        // module.
        o.top();
        o.getInt32();
        modules->addString ("stray", "TestModule");

        while (o.hasMoreItems())
        {
            auto* moduleChunk = o.getChunk (true);
            modules->addChunk ("Module", copyOf (*moduleChunk));
        }

        // Carries the id of a module, but its class is a number, so there is no name to ask the
        // factories for.
        auto* classless = new Chunk (PersistentModule::chunkId, "TestModule");
        classless->addInt32 ("class", 5);
        modules->addChunk ("Module", classless);
        modules->addChunk ("Module", new Chunk (0, ""));
        return modules;
    }), 4, true, all });

    cases.push_back ({ "a connections part with no count", rebuilt ([&] (int i, Chunk& o)
    {
        // Without the count there is nothing to read, so the modules and pins load and stay
        // unconnected.
        return i == 2 ? new Chunk (4106, "Connections") : keep (i, o);
    }), 4, true, 0 });

    cases.push_back ({ "pins of impossible kinds", rebuilt ([&] (int i, Chunk& o)
    {
        if (i != 3)
            return keep (i, o);

        // Declares three and delivers three items, none of which can become a pin: a plain pin, an
        // empty audio pin and a bool that is merely called Pin.
        auto* pins = new Chunk (4104, "Pins");
        pins->addInt32 ("numPins", 3);
        pins->addChunk ("Pin", new Chunk (4097, "Pin"));
        pins->addChunk ("Pin", new Chunk (4099, "AudioPin"));
        pins->addBool ("Pin", true);
        return pins;
    }), 4, false, any });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TopLevelGraph top;
        EXPECT_TRUE (top.graph->restoreFromChunk (*c.chunk));
        EXPECT_EQ (top.graph->getNumModules(), c.modules);
        // Compares whether there are pins at all and not how many, which is enough to tell a
        // loaded pins part from a dropped one.
        EXPECT_EQ (top.graph->getNumPins() > 0, c.pinsExpected);

        if (c.connections != any)
        {
            EXPECT_EQ ((int) top.graph->getNumConnectionsInGraph(), c.connections);
        }

        // Whatever came back must render and save.
        top.render();
        // A second block, so that whatever the first one left in the delays is used as well.
        top.render();
        auto resaved = saved (*top.graph);
        EXPECT_GT (bytesOf (*resaved).getSize(), 0u);
    }
}

// A saved project cut short or with a byte changed anywhere: the chunk reader gives a
// partial tree, and restoring it must neither crash nor build a graph that cannot render.
TEST_F (GraphRestore, TruncatedOrCorruptedStreamsRestoreWithoutHarm)
{
    TopLevelGraph sourceTop;
    RichProject project (sourceTop);
    const auto bytes = bytesOf (*saved (*sourceTop.graph));
    const auto* data = static_cast<const uint8_t*> (bytes.getData());

    // One graph takes all the damaged restores in turn. What one of them leaves behind would have
    // to be coped with by the next.
    TopLevelGraph top;

    auto restoreAndRender = [&] (const void* streamData, size_t size)
    {
        auto chunk = chunkFromBytes (streamData, size);
        // The result does not matter here: a damaged stream may be refused or partly loaded. The
        // test is that the call and the block after it complete.
        top.graph->restoreFromChunk (*chunk);
        top.render (64);
    };

    // Every restore dumps the whole tree to the log, so the cuts and changes are spread
    // over the stream rather than made at every byte.
    for (size_t length = 0; length < bytes.getSize(); length += 41)
        restoreAndRender (data, length);

    // A copy to change, while data keeps the intact bytes to restore from.
    std::vector<uint8_t> corrupted (data, data + bytes.getSize());

    for (size_t position = 0, n = 0; position < corrupted.size(); position += 23, ++n)
    {
        // Taken in turn: position 0 becomes 0xFF, 23 becomes 0x00, 46 has its lowest bit flipped,
        // 69 becomes 0x80, and 92 starts over with 0xFF.
        const uint8_t replacements[] = { 0xFF, 0x00, (uint8_t) (data[position] ^ 0x01), 0x80 };
        corrupted[position] = replacements[n % 4];
        restoreAndRender (corrupted.data(), corrupted.size());
        // Puts the byte back, so each round has at most one byte that differs from the saved
        // project.
        corrupted[position] = data[position];
    }

    // And the intact stream still restores fully into the same graph afterwards.
    auto chunk = chunkFromBytes (data, bytes.getSize());
    ASSERT_TRUE (top.graph->restoreFromChunk (*chunk));
    // After that many failed or partial restores, the graph saves the same bytes as the source, so
    // nothing of them is left in it.
    EXPECT_TRUE (bytesOf (*saved (*top.graph)) == bytes);
}

// Every graph level is two chunk levels, so no stream can carry a nesting this deep; a
// chunk tree built in memory can, and the restore must stop at the limit.
TEST_F (GraphRestore, GraphsNestedPastTheLimitStayEmpty)
{
    // Two more than the limit, so that the first graph past the limit has something inside it that
    // could wrongly be loaded.
    const int levels = Graph::maxNestingDepth + 2;

    // Wraps a module chunk into a graph chunk that has it as its one module. The new chunk takes
    // the given one over, so calling this repeatedly builds the tree from the inside out.
    auto levelChunk = [] (Chunk* onlyModule)
    {
        auto frame = retained (new Graph());
        auto* chunk = new Chunk (4103, "Graph");
        chunk->addString ("class", "Graph");
        chunk->addInt16 ("revision", 3);
        chunk->addChunk ("Module", frame->Module::createChunk());
        auto* modules = new Chunk (4105, "Modules");
        modules->addInt32 ("numModules", 1);
        modules->addChunk ("Module", onlyModule);
        chunk->addChunk ("Modules", modules);
        auto* connections = new Chunk (4106, "Connections");
        connections->addInt32 ("numConnections", 0);
        chunk->addChunk ("Connections", connections);
        chunk->addChunk ("Pins", frame->createPinsChunk());
        return chunk;
    };

    Chunk* innermost = chunkOf (new PersistentModule ("deepest"));

    // Runs levels - 1 times. The call after the loop adds the outermost graph, which makes as many
    // graphs as levels says.
    for (int level = levels; level > 1; --level)
        innermost = levelChunk (innermost);

    ChunkPtr chunk (levelChunk (innermost));

    RestoreLog log;
    auto graph = retained (new Graph());
    // Reaching the limit cuts the project off there but does not fail the restore.
    ASSERT_TRUE (graph->restoreFromChunk (*chunk));
    EXPECT_TRUE (log.contains ("Graph restore: graphs nested deeper than"));

    // Levels 1 to the limit each hold their sub-graph; the next one is there but empty.
    Graph* current = graph.get();

    // The root counts as level 0 for getLevel, so maxNestingDepth steps down lead to a graph whose
    // level equals the limit.
    for (int level = 1; level <= Graph::maxNestingDepth; ++level)
    {
        ASSERT_EQ (current->getNumModules(), 1u) << "level " << level;
        ASSERT_TRUE (current->getModule (0)->isGraph()) << "level " << level;
        current = static_cast<Graph*> (current->getModule (0));
    }

    // Its chunk holds one more graph, which was not loaded.
    EXPECT_EQ (current->getNumModules(), 0u);
    EXPECT_EQ (current->getLevel(), Graph::maxNestingDepth);
}

//==============================================================================
namespace
{
    /** Projects of different shapes, saved from graphs with the root graph's device pins. */
    std::vector<ChunkPtr> differentProjects()
    {
        // The shapes differ in modules, pins and latency, so going from one to the next makes the
        // restore tear down and build up each of these. The graphs themselves end with their
        // blocks and the chunks remain.
        std::vector<ChunkPtr> projects;

        {
            TopLevelGraph top;
            RichProject project (top);
            projects.push_back (saved (*top.graph));
        }
        {
            // Pins on device channels and MIDI rows the device does not have.
            TopLevelGraph top;
            // Restoring and rendering must cope with a pin whose channel lies outside the device's
            // buffers.
            top.graph->addPin (new AudioPin (In, "far channel", 2, 40));
            top.graph->addPin (new EventPin (Out, "far row", 90));
            auto* gain = top.add (new PersistentModule ("gain", 1, 1, 1, 1));
            auto* delayed = top.add (new PersistentModule ("delayed", 1, 1));
            // Makes the path through gain wait 300 samples, so this project brings delays for the
            // renderer to run while the graph is replaced.
            delayed->latency = 300;
            EXPECT_NE (top.audioIn->connectTo (*gain->audioIn(), true), nullptr);
            EXPECT_NE (top.graph->getPin (In, Audio, 1)->connectTo (*delayed->audioIn(), true), nullptr);
            EXPECT_NE (gain->audioOut()->connectTo (*top.audioOut, true), nullptr);
            EXPECT_NE (delayed->audioOut()->connectTo (*top.audioOut, true), nullptr);
            EXPECT_NE (top.midiIn->connectTo (*gain->eventIn(), true), nullptr);
            EXPECT_NE (gain->eventOut()->connectTo (*top.graph->getPin (Out, Events, 1), true), nullptr);
            projects.push_back (saved (*top.graph));
        }
        {
            // Only the device pins, passing straight through.
            TopLevelGraph top;
            EXPECT_NE (top.audioIn->connectTo (*top.audioOut, true), nullptr);
            EXPECT_NE (top.midiIn->connectTo (*top.midiOut, true), nullptr);
            projects.push_back (saved (*top.graph));
        }
        {
            // A bare graph without device pins. Restoring it leaves the renderer with nothing to
            // process.
            auto empty = retained (new Graph());
            projects.push_back (saved (*empty));
        }

        return projects;
    }

    void restoreProjectsWhileRendering (bool multithreaded)
    {
        // These tests do not use the fixture, so the factory is made here. It has to be there for
        // as long as modules are restored.
        TestModuleFactory factory;
        registerGraphFactory();
        const auto projects = differentProjects();

        TopLevelGraph top;

        if (multithreaded)
        {
            // Done before the renderer starts, so that the worker threads are not set up under a
            // running render.
            top.graph->prepareMultiThreadedProcessing (3);
            top.graph->setWorkThresholdForWorkers (0.0); // shared however little the modules do
        }

        std::atomic<bool> stop { false };
        std::atomic<int> blocksRendered { 0 };

        // The renderer shares the graph with the restoring thread without a lock in the test:
        // keeping the two apart is the graph's own task and the thing being tested. The flag and
        // the counter are atomic for the same reason of sharing.
        std::thread renderer ([&]
        {
            while (! stop.load())
            {
                top.render (-1, multithreaded);
                ++blocksRendered;
            }
        });

        // With four projects each is restored ten times, after a different one each time.
        const int rounds = 40;

        for (int round = 0; round < rounds; ++round)
        {
            // An EXPECT, not an ASSERT: leaving the function here would destroy a thread that is
            // still running, and that ends the program.
            EXPECT_TRUE (top.graph->restoreFromChunk (*projects[(size_t) round % projects.size()]));

            // Let the renderer get through a few blocks of every restored graph.
            const int seen = blocksRendered.load();

            // The block being rendered when seen was read may have begun before the restore was
            // over. If seen is 10, that block is number 11, while 12 and 13 run entirely on the
            // restored graph.
            while (blocksRendered.load() < seen + 3)
                std::this_thread::yield();
        }

        stop = true;
        // From here on the graph belongs to this thread alone, which taking down the workers and
        // saving rely on.
        renderer.join();

        if (multithreaded)
            top.graph->unprepareMultiThreadedProcessing();

        // The last restore is whole: it saves as the project it came from.
        Chunk& last = *projects[(size_t) (rounds - 1) % projects.size()];
        // The last round is 39, and 39 % 4 = 3 picks the bare graph. Its chunk is restored into a
        // second graph without a renderer, and the two must then save the same bytes.
        TopLevelGraph reference;
        ASSERT_TRUE (reference.graph->restoreFromChunk (last));
        EXPECT_TRUE (bytesOf (*saved (*top.graph)) == bytesOf (*saved (*reference.graph)));
    }
}

TEST (GraphRestoreConcurrency, RestoringProjectsWhileAnotherThreadRenders)
{
    restoreProjectsWhileRendering (false);
}

TEST (GraphRestoreConcurrency, RestoringProjectsWhileWorkerThreadsRender)
{
    restoreProjectsWhileRendering (true);
}
