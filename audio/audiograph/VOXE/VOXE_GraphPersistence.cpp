/*
 * Turns a graph and everything in it into a tree of typed chunks and builds it again from such a
 * tree. Saving nests the parts: each pin or module wraps the chunk of its more general form, and a
 * graph holds its modules, connections and pins. Connections name their ends by module position
 * and pin index, so restoring must keep those positions and make modules and pins before
 * connections. Damaged parts are skipped or replaced by defaults where possible instead of failing
 * the load. A per-thread depth count and a shared budget span nested graphs, which restore inside
 * their parent's restore.
 */
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE/VOXE_RestoreBudget.h"
#include "misc/Chunk.h"
#include "misc/Utf8.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace VOXE
{

namespace
{
    // Chunk ids of the engine's saved forms.
    enum ChunkId : uint32_t
    {
        // These numbers are stored in saved projects, so changing one makes existing projects
        // unreadable.
        graphObjectChunkId     = 4096,
        pinChunkId             = 4097,
        eventPinChunkId        = 4098,
        audioPinChunkId        = 4099,
        // Only read, for older projects; automation pins are now saved under automationPinChunkId.
        oldAutomationPinChunkId = 4100,
        connectionChunkId      = 4101,
        moduleChunkId          = 4102,
        graphChunkId           = 4103,
        pinsChunkId            = 4104,
        modulesChunkId         = 4105,
        connectionsChunkId     = 4106,
        automationPinChunkId   = 4107
    };

    // Revision 3 is written and 0 to 3 are read. Raising the first number to the second without
    // raising the second too would make new saves unreadable.
    constexpr int graphRevision = 3;
    constexpr int firstUnreadableRevision = 4;
    constexpr int maxAudioLinesPerPin = 256;

    /** Takes the next item, whatever it is, and gives it back as a sub-chunk, rewound, when
        it is one of the given id; null otherwise. The cursor always moves past exactly one
        item, so that what follows is read in step. */
    Chunk* nextSubChunk (Chunk& parent, uint32_t expectedId)
    {
        if (! parent.hasMoreItems())
            return nullptr;

        if (parent.getItemType() != Chunk::TypeChunk)
        {
            parent.advance();
            return nullptr;
        }

        Chunk* sub = parent.getChunk (true);
        return (sub != nullptr && sub->getId() == expectedId) ? sub : nullptr;
    }

    juce::String textFromChunk (const char* text)
    {
        return stringFromUtf8 (text).value_or (juce::String()); // a damaged name is dropped
    }

    /** Counts restores in progress on this thread: nested graphs restore inside their
        parent's restore, and only the outermost one may finish the load. */
    thread_local int restoreDepth = 0;

    // Counts through its constructor and destructor, so each early return of a restore brings the
    // depth down again.
    struct RestoreDepthScope
    {
        RestoreDepthScope()     { ++restoreDepth; }
        ~RestoreDepthScope()    { --restoreDepth; }
    };

    std::atomic<bool> restoreDumpsChunks { true };

    void logSkipped (const juce::String& what)
    {
        juce::Logger::writeToLog ("Graph restore: " + what);
    }
}

//==============================================================================
// Factories

ModuleFactory::ModuleFactory()
{
    // Registration follows the object's lifetime: a factory is asked for modules from its
    // construction until its destruction.
    getModuleFactoryList().add (this);
}

ModuleFactory::~ModuleFactory()
{
    getModuleFactoryList().removeValue (this);
}

NonShrinkingArray<ModuleFactory*>& getModuleFactoryList()
{
    // Made by the first factory, whenever that is constructed, and never deleted, so that
    // factories may come and go in any order, also during static destruction.
    static auto* list = new NonShrinkingArray<ModuleFactory*>();
    return *list;
}

// Asks the factories in order of registration; the first to return a module wins. Null means that
// none knows the class.
Module* createModuleForClassName (const juce::String& className)
{
    auto& factories = getModuleFactoryList();

    for (int i = 0; i < factories.size(); ++i)
        if (Module* module = factories[i]->createModuleForName (className))
            return module;

    return nullptr;
}

Module* GraphFactory::createModuleForName (const juce::String& className)
{
    return className == "Graph" ? new Graph() : nullptr;
}

void registerGraphFactory()
{
    // Built on the first call only, and its constructor does the registering, so repeated calls do
    // not list it twice.
    static GraphFactory factory;
    juce::ignoreUnused (factory);
}

//==============================================================================
// Graph objects and pins

Chunk* GraphObject::createChunk() const
{
    // restoreFromChunk reads these items back by position and type, so their order is part of the
    // file format.
    auto* chunk = new Chunk (graphObjectChunkId, "GraphObject");
    chunk->addString ("name", name.toRawUTF8());
    chunk->addFloat ("x", x);
    chunk->addFloat ("y", y);
    chunk->addFloat ("w", w);
    chunk->addFloat ("h", h);
    chunk->addString ("metadata", metadata.toRawUTF8());
    return chunk;
}

bool GraphObject::restoreFromChunk (Chunk& chunk)
{
    chunk.top();

    // A part cut short or garbled changes nothing rather than half the object.
    if (chunk.getId() != graphObjectChunkId
         || ! chunk.nextItemsAre ({ Chunk::TypeString, Chunk::TypeFloat, Chunk::TypeFloat, Chunk::TypeFloat, Chunk::TypeFloat, Chunk::TypeString }))
        return false;

    const juce::String newName = textFromChunk (chunk.getString());
    const float newX = chunk.getFloat();
    const float newY = chunk.getFloat();
    const float newW = chunk.getFloat();
    const float newH = chunk.getFloat();
    const juce::String newMetadata = textFromChunk (chunk.getString());

    // Non-finite numbers from a damaged file would poison every drawing of the object.
    auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };

    // Assigned directly, so that no override of the virtual setName runs in the middle of a
    // restore.
    name = newName;
    setBounds (finite (newX), finite (newY), finite (newW), finite (newH));
    metadata = newMetadata;
    return true;
}

Chunk* Pin::createPinChunk() const
{
    auto* chunk = new Chunk (pinChunkId, "Pin");
    chunk->addChunk ("graphObjectChunk", GraphObject::createChunk());
    chunk->addInt32 ("direction", (int32_t) direction);
    chunk->addInt32 ("mediaType", (int32_t) mediaType);
    return chunk;
}

Chunk* Pin::createChunk() const
{
    return createPinChunk();
}

// Restores the name, rectangle and metadata of an existing pin. The saved direction and media type
// must match this pin's, otherwise nothing changes. It expects the inner pin chunk, not the audio,
// event or automation chunk wrapped around it.
bool Pin::restoreFromChunk (Chunk& chunk)
{
    chunk.top();

    if (chunk.getId() != pinChunkId)
        return false;

    Chunk* objectChunk = nextSubChunk (chunk, graphObjectChunkId);

    if (objectChunk == nullptr || ! chunk.nextItemsAre ({ Chunk::TypeInt32, Chunk::TypeInt32 }))
        return false;

    const int32_t savedDirection = chunk.getInt32();
    const int32_t savedMediaType = chunk.getInt32();

    if (savedDirection != direction || savedMediaType != mediaType)
        return false;

    return GraphObject::restoreFromChunk (*objectChunk);
}

Chunk* AudioPin::createChunk() const
{
    auto* chunk = new Chunk (audioPinChunkId, "AudioPin");
    chunk->addChunk ("pinChunk", createPinChunk());
    chunk->addInt32 ("numAudioLines", (int32_t) numAudioLines);
    // Always true, and read past on restore; it stays because the items behind it are found by
    // position.
    chunk->addBool ("manageAudioLineAllocations", true);
    chunk->addInt32 ("correspondingHardwareIO", correspondingHardwareIO);
    return chunk;
}

Chunk* EventPin::createChunk() const
{
    auto* chunk = new Chunk (eventPinChunkId, "EventPin");
    chunk->addChunk ("pinChunk", createPinChunk());
    chunk->addBool ("manageEventsBufferAllocation", true);
    chunk->addInt32 ("correspondingHardwareIO", correspondingHardwareIO);
    return chunk;
}

Chunk* AutomationPin::createChunk() const
{
    auto* chunk = new Chunk (automationPinChunkId, "AutomationPinV2");
    chunk->addChunk ("pinChunk", createPinChunk());
    // The fields are stored as signed bytes and cast back to unsigned on reading: 200 is saved as
    // -56 and comes back as 200.
    chunk->addInt8 ("graphPinExternalInputSource", (int8_t) graphPinExternalInputSource);
    chunk->addInt8 ("MIDIFilter_hardwareIO", (int8_t) MIDIFilter_hardwareIO);
    chunk->addInt8 ("MIDIFilter_midiChannel", (int8_t) MIDIFilter_midiChannel);
    chunk->addInt8 ("MIDIFilter_controllerType", (int8_t) MIDIFilter_controllerType);
    chunk->addInt8 ("MIDIFilter_controllerNumber", (int8_t) MIDIFilter_controllerNumber);
    chunk->addInt32 ("parameterIndex", (int32_t) parameterIndex);
    return chunk;
}

//==============================================================================
// Modules

Chunk* Module::createChunk()
{
    // Holds no class name. For a module to be recreated, the first item of the chunk its kind
    // saves must be a class string, as in Graph::createChunk, because Graph::restoreFromChunk
    // picks the factory's product by it.
    auto* chunk = new Chunk (moduleChunkId, "Module");
    chunk->addChunk ("graphObject", GraphObject::createChunk());
    chunk->addInt32 ("editorX", editorX);
    chunk->addInt32 ("editorY", editorY);
    chunk->addBool ("editorOpen", editorOpen);
    return chunk;
}

// Damage is not reported: a missing or garbled object part or editor state leaves the current
// values, and the result is true either way. The three editor values are taken together or not at
// all.
bool Module::restoreFromChunk (Chunk& chunk)
{
    chunk.top();
    jassert (chunk.getId() == moduleChunkId);

    if (Chunk* objectChunk = nextSubChunk (chunk, graphObjectChunkId))
        GraphObject::restoreFromChunk (*objectChunk);

    if (chunk.nextItemsAre ({ Chunk::TypeInt32, Chunk::TypeInt32, Chunk::TypeBool }))
    {
        editorX = chunk.getInt32();
        editorY = chunk.getInt32();
        editorOpen = chunk.getBool();
    }

    return true;
}

// Pins are written by direction, then media type, then index. Restoring appends them in the same
// order, which keeps the indices that saved connections refer to.
Chunk* Module::createPinsChunk() const
{
    auto* chunk = new Chunk (pinsChunkId, "Pins");
    chunk->addInt32 ("numPins", (int32_t) getNumPins());

    for (auto direction : { In, Out })
        for (auto type : { Audio, Events, Automation })
            for (unsigned p = 0; p < getNumPins (direction, type); ++p)
                chunk->addChunk ("Pin", getPins (direction, type)[p]->createChunk());

    return chunk;
}

// Builds a pin from any of the four saved kinds, or returns null when the chunk is of another
// kind, incomplete or out of range. The caller owns the pin until a module adopts it.
Pin* Module::createPinFromChunk (Chunk& chunk)
{
    chunk.top();
    const uint32_t kind = chunk.getId();

    if (kind != eventPinChunkId && kind != audioPinChunkId && kind != oldAutomationPinChunkId && kind != automationPinChunkId)
        return nullptr;

    Chunk* pinChunk = nextSubChunk (chunk, pinChunkId);

    if (pinChunk == nullptr)
        return nullptr;

    Chunk* objectChunk = nextSubChunk (*pinChunk, graphObjectChunkId);

    // Only the direction is needed: the chunk's id decides which kind of pin is made, so the media
    // type saved behind it is not read.
    if (objectChunk == nullptr || ! pinChunk->nextItemsAre ({ Chunk::TypeInt32 }))
        return nullptr;

    const int32_t savedDirection = pinChunk->getInt32();

    if (savedDirection != In && savedDirection != Out)
        return nullptr;

    // What each kind saves behind its pin part.
    const bool complete = kind == eventPinChunkId ? chunk.nextItemsAre ({ Chunk::TypeBool, Chunk::TypeInt32 })
                        : kind == audioPinChunkId ? chunk.nextItemsAre ({ Chunk::TypeInt32, Chunk::TypeBool, Chunk::TypeInt32 })
                        : kind == oldAutomationPinChunkId ? chunk.nextItemsAre ({ Chunk::TypeInt32 })
                        : chunk.nextItemsAre ({ Chunk::TypeInt8, Chunk::TypeInt8, Chunk::TypeInt8, Chunk::TypeInt8, Chunk::TypeInt8, Chunk::TypeInt32 });

    if (! complete)
        return nullptr;

    const auto direction = (Direction) savedDirection;
    std::unique_ptr<Pin> pin;

    switch (kind)
    {
        case eventPinChunkId:
        {
            chunk.getBool();
            const int32_t row = chunk.getInt32();
            pin = std::make_unique<EventPin> (direction, juce::String(), row);
            break;
        }

        case audioPinChunkId:
        {
            const int32_t lines = chunk.getInt32();
            chunk.getBool();
            const int32_t channel = chunk.getInt32();

            // Checked before the pin is constructed, so a damaged count cannot ask for a huge
            // number of lines: 256 is accepted, 257 drops the pin.
            if (lines < 0 || lines > maxAudioLinesPerPin)
                return nullptr;

            pin = std::make_unique<AudioPin> (direction, juce::String(), lines, channel);
            break;
        }

        case oldAutomationPinChunkId:
        {
            // The four filter bytes packed into one integer, lowest byte first.
            const auto packed = (uint32_t) chunk.getInt32();
            // For example, 0x04030201 gives hardware IO 1, channel 2, controller type 3 and
            // controller number 4.
            pin = std::make_unique<AutomationPin> (direction, juce::String(),
                                                   (uint8_t) (packed & 0xff), (uint8_t) ((packed >> 8) & 0xff),
                                                   (uint8_t) ((packed >> 16) & 0xff), (uint8_t) ((packed >> 24) & 0xff));
            break;
        }

        // Can only be automationPinChunkId, as other ids were turned away at the top.
        default:
        {
            const auto source = (uint8_t) chunk.getInt8();
            const auto hardwareIO = (uint8_t) chunk.getInt8();
            const auto channel = (uint8_t) chunk.getInt8();
            const auto controllerType = (uint8_t) chunk.getInt8();
            const auto controllerNumber = (uint8_t) chunk.getInt8();
            const auto parameterIndex = (uint32_t) chunk.getInt32();

            auto automation = std::make_unique<AutomationPin> (direction, juce::String(), hardwareIO, channel, controllerType, controllerNumber);
            automation->graphPinExternalInputSource = source;
            automation->parameterIndex = parameterIndex;
            pin = std::move (automation);
            break;
        }
    }

    // The pins are made nameless and get their name here. The result is ignored on purpose: a pin
    // with a damaged object part still exists and holds its index for the pins after it.
    pin->GraphObject::restoreFromChunk (*objectChunk);
    return pin.release();
}

// Appends the saved pins to this module, first removing the present ones unless keepExistingPins
// is set. With automationPinsOnly, audio and event pins in the chunk are dropped. A chunk with the
// wrong id changes nothing.
void Module::restorePinsFromChunk (Chunk& chunk, bool keepExistingPins, bool automationPinsOnly)
{
    chunk.top();

    if (chunk.getId() != pinsChunkId)
    {
        jassertfalse;
        return;
    }

    // A module restored on its own opens a budget of its own; within a project's restore
    // its pins draw on that restore's.
    RestoreBudget::Scope budget;

    if (! keepExistingPins)
        removeAllPins (true);

    // Any removal has already happened, so a saved count below 1 leaves the module without pins,
    // or with just those it was told to keep.
    if (! chunk.nextItemsAre ({ Chunk::TypeInt32 }) || chunk.getInt32() < 1)
        return;

    // The count is not trusted: the pins are those really present in the chunk.
    while (chunk.hasMoreItems())
    {
        if (chunk.getItemType() != Chunk::TypeChunk)
        {
            chunk.advance();
            continue;
        }

        Chunk* pinChunk = chunk.getChunk (true);
        Pin* pin = pinChunk != nullptr ? createPinFromChunk (*pinChunk) : nullptr;

        if (pin == nullptr)
            continue;

        if (automationPinsOnly && pin->getMediaType() != Automation)
        {
            delete pin;
            continue;
        }

        // Checked before the pin is adopted: adopting prepares its lines.
        const unsigned lines = pin->getMediaType() == Audio ? static_cast<AudioPin*> (pin)->getNumAudioLines() : 0;

        if (! budget.takePin (lines))
        {
            delete pin;
            continue;
        }

        // Once appended, the pin belongs to the module. A refused one is still ours, and ends the
        // restore of the remaining pins.
        if (! appendPin (pin))
        {
            delete pin;
            return;
        }
    }
}

//==============================================================================
// Connections

Chunk* Connection::createChunk (Graph* savedGraph) const
{
    // The saved graph itself, whose own pins can be an end, is written as -1. For other modules
    // saveIndex must be current, so this may only run while Graph::createChunk saves that graph.
    // findPin in the restore reverses the mapping.
    auto positionOf = [savedGraph] (const Module* module) { return module == savedGraph ? -1 : module->saveIndex; };

    const Module* source = getSourceModule();
    const Module* destination = getDestinationModule();

    auto* chunk = new Chunk (connectionChunkId, "Connection");
    chunk->addInt32 ("mediaType", (int32_t) getMediaType());
    // Written to keep the item order; the restore reads past it and computes the delays anew.
    chunk->addInt32 ("delay", (int32_t) delay);
    chunk->addDouble ("multiplier", (double) getMultiplier());
    chunk->addInt32 ("outputModule", positionOf (source));
    chunk->addInt32 ("outputPinDirection", (int32_t) sourcePin->getDirection());
    chunk->addInt32 ("outputPin", source->indexOfPin (sourcePin));
    chunk->addInt32 ("inputModule", positionOf (destination));
    chunk->addInt32 ("inputPinDirection", (int32_t) destinationPin->getDirection());
    chunk->addInt32 ("inputPin", destination->indexOfPin (destinationPin));
    return chunk;
}

//==============================================================================
// Graphs

Chunk* Graph::createChunk()
{
    // The restore takes the parts in the order they are added at the end: module part, modules,
    // connections, pins. They cannot be reordered without changing how they are read.
    auto* chunk = new Chunk (graphChunkId, "Graph");
    chunk->addString ("class", "Graph");
    chunk->addInt16 ("revision", (int16_t) graphRevision);

    Chunk* modulePart = Module::createChunk();

    auto* modulesChunk = new Chunk (modulesChunkId, "Modules");
    modulesChunk->addInt32 ("numModules", (int32_t) numModules);

    std::vector<const Connection*> connections;

    for (unsigned i = 0; i < numModules; ++i)
    {
        Module* module = modules[i];
        // Connections are only gathered in this loop and written after it, because a connection
        // from module 0 to module 5 needs the position of module 5, which is not yet set here.
        module->saveIndex = (int) i;

        for (unsigned c = 0; c < module->getNumConnections (Out); ++c)
            connections.push_back (module->getConnections (Out)[c]);

        Chunk* moduleChunk = module->createChunk();

        // A module with nothing to save still takes its place, so that the positions
        // of the later modules, by which connections name them, stay right.
        if (moduleChunk == nullptr)
        {
            moduleChunk = new Chunk (moduleChunkId, "Module");
            moduleChunk->addString ("class", "");
        }

        modulesChunk->addChunk ("Module", moduleChunk);
    }

    // Each connection is collected at its source. The modules' outputs were covered above, which
    // leaves those that start at this graph's own input pins and lead inwards, including
    // pass-throughs to its output pins.
    for (auto type : { Audio, Events, Automation })
        for (unsigned p = 0; p < getNumPins (In, type); ++p)
            for (unsigned c = 0; c < getPins (In, type)[p]->getNumConnections (Out); ++c)
                connections.push_back (getPins (In, type)[p]->getConnections (Out)[c]);

    auto* connectionsChunk = new Chunk (connectionsChunkId, "Connections");
    connectionsChunk->addInt32 ("numConnections", (int32_t) connections.size());

    for (auto* connection : connections)
        connectionsChunk->addChunk ("Connection", connection->createChunk (this));

    chunk->addChunk ("Module", modulePart);
    chunk->addChunk ("Modules", modulesChunk);
    chunk->addChunk ("Connections", connectionsChunk);
    chunk->addChunk ("Pins", createPinsChunk());
    return chunk;
}

void Graph::setRestoreDumpsChunks (bool shouldDump) noexcept
{
    restoreDumpsChunks.store (shouldDump);
}

// Replaces this graph's contents with the saved ones: own module part, modules, pins, then
// connections, and finally the load callbacks and latencies. False means the chunk is not a
// readable graph, is nested too deeply, or memory ran out; single damaged parts are logged or
// skipped and the result is still true.
bool Graph::restoreFromChunk (Chunk& chunk)
{
    // Nested graphs are created by class name like other modules, so their factory must be listed
    // before the modules are read.
    registerGraphFactory();
    const RestoreDepthScope depth;
    RestoreBudget::Scope budget; // one for the whole project: nested graphs share it

    // Runs before any check, so the former contents are gone even when the chunk is then refused.
    init();

    // The depth already includes this restore, so exactly maxNestingDepth levels are read. This
    // bounds the recursion a file can cause; the parent ignores the failure and keeps the refused
    // graph as an empty module.
    if (restoreDepth > maxNestingDepth)
    {
        logSkipped ("graphs nested deeper than " + juce::String (maxNestingDepth) + " levels are not read");
        return false;
    }

    chunk.top();

    if (restoreDepth == 1 && restoreDumpsChunks.load())
        chunk.print (0);

    // Printing may have moved the cursor, so reading starts again from the first item.
    chunk.top();

    if (chunk.getId() != graphChunkId || ! chunk.nextItemsAre ({ Chunk::TypeString }) || std::strcmp (chunk.getString(), "Graph") != 0)
    {
        logSkipped ("not a graph");
        return false;
    }

    // A missing or mistyped revision becomes -1 and is refused along with those that are too new.
    const int revision = chunk.nextItemsAre ({ Chunk::TypeInt16 }) ? chunk.getInt16() : -1;

    if (revision < 0 || revision >= firstUnreadableRevision)
    {
        logSkipped ("revision " + juce::String (revision) + " cannot be read");
        return false;
    }

    // Each call moves past one item, so a damaged part comes back as null without shifting the
    // ones behind it.
    Chunk* modulePart = nextSubChunk (chunk, moduleChunkId);
    Chunk* modulesChunk = nextSubChunk (chunk, modulesChunkId);
    Chunk* connectionsChunk = nextSubChunk (chunk, connectionsChunkId);
    Chunk* pinsChunk = nextSubChunk (chunk, pinsChunkId);

    if (modulePart != nullptr)
        Module::restoreFromChunk (*modulePart);

    // Modules are built aside, each with its saved position (null where no factory knows
    // the class), and become part of the graph in one exchange under its lock.
    std::vector<Module*> restored;

    if (modulesChunk != nullptr)
    {
        modulesChunk->top();
        if (modulesChunk->nextItemsAre ({ Chunk::TypeInt32 }))
            modulesChunk->getInt32(); // the count: what is really there is what counts

        while (modulesChunk->hasMoreItems())
        {
            if (modulesChunk->getItemType() != Chunk::TypeChunk)
            {
                modulesChunk->advance();
                continue;
            }

            Chunk* moduleChunk = modulesChunk->getChunk (true);
            Module* module = nullptr;

            // The class name must come first. Without it the entry stays null but still takes its
            // position below.
            if (moduleChunk != nullptr && moduleChunk->getItemType() == Chunk::TypeString)
            {
                const juce::String className = textFromChunk (moduleChunk->getString());
                moduleChunk->top();

                // Taken before the module is made: making it is what costs. A chunk of a
                // kind no factory knows takes its share too, which also bounds the log.
                if (budget.takeModule (className))
                {
                    module = createModuleForClassName (className);

                    if (module == nullptr)
                        logSkipped ("no module kind called \"" + className + "\"");
                }
            }

            if (module != nullptr)
            {
                // The module is prepared before it restores, and gets its parent only afterwards.
                // A nested graph therefore has no parent during its own restore and needs the
                // depth count to know that it is not the outermost.
                module->prepareToPlay (sampleRate, maxBlockSize, false);
                module->retain();
                module->restoreFromChunk (*moduleChunk);
                module->setParentGraph (this);
                module->moduleAboutToBeAddedToGraph();
            }

            // Nulls are kept here and left out of listed. With saved modules A, unknown, C the
            // graph holds A and C, yet a connection naming position 2 still finds C in restored.
            restored.push_back (module);
        }
    }

    // Must precede the connections, which may name this graph's own pins through position -1.
    if (pinsChunk != nullptr)
        restorePinsFromChunk (*pinsChunk, true, false);

    std::vector<Module*> listed;

    for (auto* module : restored)
        if (module != nullptr)
            listed.push_back (module);

    if (! listed.empty())
    {
        auto** newModules = static_cast<Module**> (resizingCopy (listed.data(), (int) listed.size(), 0, sizeof (Module*)));

        if (newModules == nullptr)
        {
            // The graph never took these modules over, so the reference retained for each is given
            // back here.
            for (auto* module : listed)
            {
                module->setParentGraph (nullptr);
                module->release();
            }

            return false;
        }

        // The references retained above pass to the graph along with the list, so they are not
        // released here.
        exchangeModuleArray (newModules, (unsigned) listed.size());
    }

    if (connectionsChunk != nullptr)
    {
        auto findPin = [&] (int32_t position, int32_t direction, int32_t index, MediaType type) -> Pin*
        {
            // Checked as a plain number before the cast, since a damaged file can hold any value.
            // Positions get the same care: anything but -1 or an index into restored gives no pin.
            if (direction != In && direction != Out)
                return nullptr;

            Module* module = position == -1 ? this
                           : (position >= 0 && (size_t) position < restored.size()) ? restored[(size_t) position]
                           : nullptr;

            return module != nullptr ? module->getPin ((Direction) direction, type, index) : nullptr;
        };

        connectionsChunk->top();
        if (connectionsChunk->nextItemsAre ({ Chunk::TypeInt32 }))
            connectionsChunk->getInt32(); // the count, likewise

        // Ends even on damaged input, because nextSubChunk moves past one item also when it
        // returns null.
        while (connectionsChunk->hasMoreItems())
        {
            Chunk* c = nextSubChunk (*connectionsChunk, connectionChunkId);

            if (c == nullptr)
                continue;

            if (! c->nextItemsAre ({ Chunk::TypeInt32, Chunk::TypeInt32, Chunk::TypeDouble, Chunk::TypeInt32, Chunk::TypeInt32,
                                     Chunk::TypeInt32, Chunk::TypeInt32, Chunk::TypeInt32, Chunk::TypeInt32 }))
            {
                logSkipped ("a damaged connection");
                continue;
            }

            // Read in exactly the order in which Connection::createChunk adds them.
            const int32_t type = c->getInt32();
            c->getInt32(); // the saved delay: see below
            // A gain that is not finite is replaced by 1.0 when the connection is made, so the
            // path itself survives.
            const double gain = c->getDouble();
            const int32_t sourcePosition = c->getInt32();
            const int32_t sourceDirection = c->getInt32();
            const int32_t sourceIndex = c->getInt32();
            const int32_t destinationPosition = c->getInt32();
            const int32_t destinationDirection = c->getInt32();
            const int32_t destinationIndex = c->getInt32();

            // Relies on Audio being the lowest and Automation the highest media type value; the
            // casts below need a value in that range.
            if (type < Audio || type > Automation)
            {
                logSkipped ("a damaged connection");
                continue;
            }

            Pin* source = findPin (sourcePosition, sourceDirection, sourceIndex, (MediaType) type);
            Pin* destination = findPin (destinationPosition, destinationDirection, destinationIndex, (MediaType) type);

            if (source == nullptr || destination == nullptr)
            {
                logSkipped ("a connection to a missing module or pin");
                continue;
            }

            // Only what could have been joined by hand: no loops, no impossible shapes.
            if (! source->canConnectTo (*destination, true))
            {
                logSkipped ("a connection the graph cannot hold, between \"" + source->getName()
                             + "\" and \"" + destination->getName() + "\"");
                continue;
            }

            // Taken only once the connection is known to be possible, so damaged or impossible
            // ones use up none of the budget.
            if (! budget.takeConnection())
                continue;

            // Joined without a delay: the latency computation that ends the restore gives every
            // connection, of every kind and at every level, the delay it needs. A saved one is
            // not trusted: a few bytes could claim ten seconds of delay line per connection.
            if (Connection* made = source->connectToNoCheck (*destination, 0))
                made->setMultiplier (std::isfinite (gain) ? (float) gain : 1.0f);
        }
    }

    notifyListeners (GraphListener::GraphRestored, 0, 0);

    // Only the outermost restore finishes the load, once every module and connection of
    // the whole tree exists.
    if (parentGraph == nullptr && restoreDepth == 1)
    {
        // The depth is tested besides the parent because a nested graph has no parent yet at this
        // point; without it, its modules would get postGraphLoad early and then again from the
        // outermost walk, which goes through nested graphs too.
        Iterator walk (this, true);

        while (Module* module = walk.next())
            module->postGraphLoad();
    }

    // Connections were made with a delay of 0, so this step is what aligns them. Nested graphs
    // have already done the same at the end of their own restore.
    computeConnectionLatencies();
    return true;
}

} // namespace VOXE
