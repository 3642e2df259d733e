#include "audio/pianoroll/PianoRollModule.h"

#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE/VOXE_RestoreBudget.h"
#include "audio/groove/Groove.h"
#include "audio/pianoroll/GraphFreezer.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModuleEditor.h"
#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "audio/pianoroll/recorder/PianoRollEventListRecorder.h"
#include "misc/Chunk.h"
#include "misc/UIDGenerator.h"
#include "misc/utils.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

using namespace VOXE;

const char* getZoneEnvModeName (ZoneEnvMode mode) noexcept
{
    switch (mode)
    {
        case ZoneEnvMode::first:    return "First";
        case ZoneEnvMode::last:     return "Last";
        case ZoneEnvMode::add:
        default:                    return "Add";
    }
}

namespace
{
    /** The open piano-roll editors per command manager. All of them register the same
        command ids, which must stay until the last of them closes. Message thread only. */
    std::map<juce::ApplicationCommandManager*, int>& openEditorsByCommandManager()
    {
        static std::map<juce::ApplicationCommandManager*, int> counts;
        return counts;
    }

    PianoRollModule::AlertHandler& alertHandler()
    {
        // Informational only: nothing waits for the user, so no modal loop is run.
        static PianoRollModule::AlertHandler handler = [] (const juce::String& title, const juce::String& message)
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message);
        };

        return handler;
    }

    constexpr int numPooledDelays = 100;
    constexpr int pooledDelayLength = 1000;
    constexpr int auditionBufferBytes = 4096;
    /** Largest editor size taken from a file; anything above is a damaged value. */
    constexpr int maxEditorSize = 10000;
    constexpr int numSliceDistances = 10;

    /** Reads a sub-chunk item at the cursor (moving past exactly one item); null when
        the item is something else. */
    Chunk* nextSubChunk (Chunk& parent)
    {
        if (! parent.hasMoreItems())
            return nullptr;

        if (parent.getItemType() != Chunk::TypeChunk)
        {
            parent.advance();
            return nullptr;
        }

        return parent.getChunk (true);
    }

    int indexAmongPins (const Pin* pin, Direction direction, MediaType type)
    {
        if (pin == nullptr || pin->getParentModule() == nullptr)
            return -1;

        const Module* owner = pin->getParentModule();
        Pin** pins = owner->getPins (direction, type);

        for (unsigned i = 0; i < owner->getNumPins (direction, type); ++i)
            if (pins[i] == pin)
                return (int) i;

        return -1;
    }
}

//==============================================================================
PianoRollModule::EnvWithDestination::EnvWithDestination (PianoRollModule* owner)
    : Env (owner != nullptr ? &owner->getLockObject() : nullptr), module (owner)
{
}

PianoRollModule::EnvWithDestination::~EnvWithDestination() = default;

Chunk* PianoRollModule::EnvWithDestination::createChunk() const
{
    auto* chunk = new Chunk (chunkId, chunkName);
    chunk->addInt32 ("destination", (int32_t) indexAmongPins (destination, Out, Automation));
    chunk->addChunk ("env", Env::createChunk());
    return chunk;
}

bool PianoRollModule::EnvWithDestination::restoreFromChunk (Chunk* chunk)
{
    if (chunk == nullptr)
        return false;

    chunk->top();
    const int32_t destinationIndex = chunk->getInt32();

    destination = nullptr;

    if (module != nullptr && ! chunk->hasReadError() && destinationIndex >= 0)
        destination = static_cast<AutomationPin*> (module->getPin (Out, Automation, destinationIndex));

    Chunk* envChunk = nextSubChunk (*chunk);
    return envChunk != nullptr && Env::restoreFromChunk (envChunk);
}

//==============================================================================
PianoRollModule::Zone::Zone() = default;

PianoRollModule::Zone::~Zone()
{
    delete frozenSample;
    frozenSample = nullptr;

    delete eventList;
    eventList = nullptr;

    envs.clear (true);
    deleteParkedEnvs();
}

void PianoRollModule::Zone::deleteParkedEnvs()
{
    for (auto& parked : parkedEnvs)
    {
        if (parked.env->destination != nullptr)
            parked.env->destination->release();

        delete parked.env;
    }

    parkedEnvs.clear();
}

void PianoRollModule::Zone::copyFrom (::Zone* other)
{
    auto* source = dynamic_cast<PianoRollModule::Zone*> (other);

    if (source == nullptr)
        return;

    ::Zone::copyFrom (other);
    rootKey = source->rootKey;
    sliceDistance = source->sliceDistance;
    outputPin = source->outputPin;
    inputMidiChannel = source->inputMidiChannel;
    outputMidiChannel = source->outputMidiChannel;
    envMode = source->envMode;
}

void PianoRollModule::Zone::swapWith (::Zone* other)
{
    auto* partner = dynamic_cast<PianoRollModule::Zone*> (other);

    if (partner == nullptr)
        return;

    ::Zone::swapWith (other);
    std::swap (rootKey, partner->rootKey);
    std::swap (sliceDistance, partner->sliceDistance);
    std::swap (outputPin, partner->outputPin);
    std::swap (inputMidiChannel, partner->inputMidiChannel);
    std::swap (outputMidiChannel, partner->outputMidiChannel);
    std::swap (envMode, partner->envMode);
}

Chunk* PianoRollModule::Zone::createChunk()
{
    Chunk* listChunk = eventList != nullptr ? eventList->createChunk() : nullptr;

    if (listChunk == nullptr)
        return nullptr;

    auto* chunk = new Chunk (chunkId, chunkName);
    chunk->addChunk ("zone", ::Zone::createChunk());

    auto* envsChunk = new Chunk (0, "Envs");

    for (auto* env : envs)
        envsChunk->addChunk ("env", env->createChunk());

    chunk->addChunk ("envs", envsChunk);
    chunk->addChunk ("pianoRollEventList", listChunk);
    chunk->addInt32 ("sliceDistance", sliceDistance);
    chunk->addInt32 ("rootKey", rootKey);
    chunk->addInt32 ("outputPin", (int32_t) indexAmongPins (outputPin, Out, Events));
    chunk->addInt32 ("inputMidiChannel", inputMidiChannel);
    chunk->addInt32 ("outputMidiChannel", outputMidiChannel);
    chunk->addInt32 ("envMode", (int32_t) envMode);
    chunk->addBool ("hasFrozenGraphSample", frozenSample != nullptr);

    if (frozenSample != nullptr)
        chunk->addChunk ("frozenSample", frozenSample->createChunk());

    return chunk;
}

void PianoRollModule::Zone::restoreFromChunk (PianoRollModule* module, Chunk* chunk)
{
    if (module == nullptr || chunk == nullptr)
        return;

    chunk->top();
    jassert (chunk->getId() == chunkId);

    if (Chunk* baseChunk = nextSubChunk (*chunk))
        ::Zone::restoreFromChunk (baseChunk);

    if (Chunk* envsChunk = nextSubChunk (*chunk))
    {
        envsChunk->top();

        while (envsChunk->hasMoreItems())
        {
            Chunk* envChunk = nextSubChunk (*envsChunk);

            if (envChunk == nullptr)
                continue;

            auto* env = module->createEnv();
            env->restoreFromChunk (envChunk);
            envs.add (env);
        }
    }

    if (Chunk* listChunk = nextSubChunk (*chunk))
        if (eventList != nullptr)
            eventList->restoreFromChunk (*listChunk);

    // Values from a file: the indexes and channels are brought into their ranges.
    sliceDistance = juce::jlimit (0, numSliceDistances - 1, (int) chunk->getInt32());
    rootKey = juce::jlimit (-1, 127, (int) chunk->getInt32());

    const int32_t outputPinIndex = chunk->getInt32();
    outputPin = outputPinIndex >= 0 ? static_cast<EventPin*> (module->getPin (Out, Events, outputPinIndex)) : nullptr;

    inputMidiChannel = juce::jlimit (-1, 15, (int) chunk->getInt32());
    outputMidiChannel = juce::jlimit (-1, 15, (int) chunk->getInt32());
    envMode = (ZoneEnvMode) chunk->getInt32();

    delete frozenSample;
    frozenSample = nullptr;

    if (chunk->getBool())
    {
        if (Chunk* sampleChunk = nextSubChunk (*chunk))
        {
            // A damaged sample is dropped: the zone plays its notes instead.
            auto sample = std::make_unique<FrozenGraphSample>();

            if (sample->restoreFromChunk (sampleChunk))
                frozenSample = sample.release();
        }
    }
}

//==============================================================================
PianoRollModule::PianoRollModule()
    : JUCEModule ("PianoRoll"),
      zones (nullptr),
      recorder (std::make_unique<PianoRollEventListRecorder>())
{
    // The module's voices run on the musical position, not on the input's loudness.
    enableSleeping (false);

    getMinimumSize (editorWidth, editorHeight);

    addPin (new AutomationPin (Out, "Automation", 0, 0, 0, 0));
    addPin (new EventPin (In, "Trigger/Record In", 0));
    addPin (new EventPin (Out, "Events Out", 0));

    auto* firstZone = createZone();
    firstZone->rootKey = 60;
    zones.insert (-1, firstZone);

    zones.setCriticalSection (&getLockObject());
    zones.addListener (this);

    for (int i = 0; i < numPooledDelays; ++i)
        delayPool.add (new MonoDelay (pooledDelayLength));

    // Room for twice the first voices, so that the lists of pointers never grow while
    // the voices made up front are in use.
    activeVoices.ensureStorageAllocated (2 * initialNumVoices);
    freeVoices.ensureStorageAllocated (2 * initialNumVoices);

    for (int i = 0; i < initialNumVoices; ++i)
        freeVoices.add (createVoice());

    auditionBuffer.ensureSize (auditionBufferBytes);
}

PianoRollModule::~PianoRollModule()
{
    zones.removeListener (this);

    if (undoManager != nullptr)
        undoManager->removeListener (this);

    stopListeningToGraph();
    closeEditor();

    // An editor made without a window (never expected, but cheap to honour).
    if (editor != nullptr)
        destroyEditor (nullptr);

    recorder->stop();
    recorder->setPianoRollEventListToRecordEventsTo (nullptr);

    deleteAllVoices();
}

//==============================================================================
PianoRollModule::Zone* PianoRollModule::createZone()
{
    auto* zone = new Zone();
    zone->outputPin = static_cast<EventPin*> (getPin (Out, Events, 0));
    zone->sliceDistance = 0;
    zone->eventList = new PianoRollEventList (eventIdGenerator, &getLockObject());
    return zone;
}

PianoRollModule::EnvWithDestination* PianoRollModule::createEnv()
{
    return new EnvWithDestination (this);
}

PianoRollModule::Zone* PianoRollModule::getZone (int index) const noexcept
{
    return static_cast<Zone*> (zones.get (index));
}

//==============================================================================
void PianoRollModule::setUndoManagerAndApplicationCommandManager (UndoManagerEx* newUndoManager,
                                                                  juce::ApplicationCommandManager* newCommandManager)
{
    jassert (newUndoManager != nullptr);
    jassert (undoManager == nullptr || undoManager == newUndoManager); // set once

    if (newUndoManager == undoManager && newCommandManager == commandManager)
        return;

    if (undoManager != nullptr)
        undoManager->removeListener (this);

    undoManager = newUndoManager;
    commandManager = newCommandManager;

    if (undoManager != nullptr)
        undoManager->addListener (this);
}

void PianoRollModule::setPianoRollEventsUIDGenerator (UIDGenerator* generator, bool renumber)
{
    eventIdGenerator = generator;

    for (int i = 0; i < zones.size(); ++i)
        if (auto* zone = getZone (i); zone != nullptr && zone->eventList != nullptr)
            zone->eventList->setUIDGenerator (generator, renumber);
}

void PianoRollModule::setGroove (Groove* newGroove)
{
    {
        const juce::ScopedLock sl (getLockObject());
        groove = newGroove;
    }

    recorder->setGroove (newGroove);
}

//==============================================================================
void PianoRollModule::listenToTopLevelGraph()
{
    Graph* top = getParentGraph() != nullptr ? getTopLevelGraph() : nullptr;

    if (top == listenedGraph)
        return;

    stopListeningToGraph();

    if (top != nullptr)
    {
        top->addListener (this);
        listenedGraph = top;
    }
}

void PianoRollModule::stopListeningToGraph()
{
    if (listenedGraph != nullptr)
    {
        listenedGraph->removeListener (this);
        listenedGraph = nullptr;
    }
}

//==============================================================================
void PianoRollModule::playPause (bool play, bool refreshButton)
{
    auto setPlaying = [this, play]
    {
        const juce::ScopedLock sl (getLockObject());
        previewPlaying = play;
    };

    // Only this thread writes the flag, so it may read it unlocked.
    if (previewPlaying != play)
    {
        // Recorded times count from the bar at which the preview started: a key held over
        // a stop or a start belongs to no take. The take ends between the last block that
        // hands over its events and the first block of the next one.
        if (! play)
            setPlaying();

        recorder->endTake();

        if (play)
            setPlaying();
    }

    if (editor != nullptr && refreshButton)
        editor->refreshPlayPauseButton();
}

void PianoRollModule::record (bool on)
{
    if (on)
    {
        recorder->start();
        const juce::ScopedLock sl (getLockObject());
        recording = true;
    }
    else
    {
        {
            const juce::ScopedLock sl (getLockObject());
            recording = false;
        }

        recorder->stop();
    }
}

void PianoRollModule::setLastEditedZone (int index)
{
    {
        const juce::ScopedLock sl (getLockObject());
        lastEditedZone = index;
    }

    auto* zone = getZone (index);
    recorder->setPianoRollEventListToRecordEventsTo (zone != nullptr ? zone->eventList : nullptr);
}

//==============================================================================
void PianoRollModule::setAlertHandler (AlertHandler handler)
{
    alertHandler() = std::move (handler);
}

void PianoRollModule::showAlert (const juce::String& title, const juce::String& message)
{
    if (auto& handler = alertHandler())
        handler (title, message);
}

//==============================================================================
bool PianoRollModule::canPinBeAdded (Direction direction, MediaType type)
{
    return direction == Out && (type == Events || type == Automation);
}

bool PianoRollModule::canPinBeRemoved (Pin* pin)
{
    if (pin == nullptr || pin->getParentModule() != this || pin->getDirection() != Out)
        return false;

    if (pin->getMediaType() == Automation)
        return true;

    return pin->getMediaType() == Events && getNumPins (Out, Events) > 1;
}

bool PianoRollModule::addPin (Pin* pin)
{
    if (! JUCEModule::addPin (pin))
        return false;

    // A pin that comes back (an undone removal) gets back its parked envelopes.
    if (pin->getDirection() == Out && pin->getMediaType() == Automation)
        rebindParkedEnvs();

    if (editor != nullptr)
        editor->pinWasAdded (pin);

    return true;
}

bool PianoRollModule::removePin (Pin* pin, bool notify)
{
    if (pin != nullptr && pin->getParentModule() == this)
    {
        const juce::ScopedLock sl (getLockObject());

        if (monitorPin == pin)
            monitorPin = nullptr;

        for (int i = 0; i < zones.size(); ++i)
            if (auto* zone = getZone (i); zone != nullptr && zone->outputPin == pin)
                zone->outputPin = nullptr;

        // Envelopes a pre-removal action took are no longer in the zones; any others
        // are parked so that the pin's return binds them again.
        if (pin->getDirection() == Out && pin->getMediaType() == Automation)
            parkEnvsRoutedTo (static_cast<AutomationPin*> (pin));

        forgetPinInVoices (pin);
    }

    const bool removed = JUCEModule::removePin (pin, notify);

    if (editor != nullptr)
        editor->pinRemoved (pin);

    return removed;
}

void PianoRollModule::parkEnvsRoutedTo (AutomationPin* pin)
{
    for (int i = 0; i < zones.size(); ++i)
    {
        auto* zone = getZone (i);

        if (zone == nullptr)
            continue;

        for (int e = 0; e < zone->envs.size(); ++e)
        {
            auto* env = zone->envs[e];

            if (env->destination != pin)
                continue;

            // Kept alive while parked, so that a new pin at the same address is never
            // taken for this one.
            pin->retain();
            zone->parkedEnvs.push_back ({ e, env });
            zone->envs.remove (e, false);
            --e;
        }
    }
}

void PianoRollModule::rebindParkedEnvs()
{
    for (int i = 0; i < zones.size(); ++i)
    {
        auto* zone = getZone (i);

        if (zone == nullptr || zone->parkedEnvs.empty())
            continue;

        std::vector<Zone::ParkedEnv> stillParked;
        std::vector<Zone::ParkedEnv> returning;

        for (auto& parked : zone->parkedEnvs)
        {
            auto* pin = parked.env->destination;
            const bool pinIsBack = pin != nullptr && pin->getParentModule() == this && indexOfPin (pin) >= 0;
            (pinIsBack ? returning : stillParked).push_back (parked);
        }

        if (returning.empty())
            continue;

        // Parked in the order they left, each with the index it had then: put back in
        // reverse, so that every one lands where it was.
        zone->envs.ensureStorageAllocated (zone->envs.size() + (int) returning.size());

        {
            const juce::ScopedLock sl (getLockObject());

            for (auto it = returning.rbegin(); it != returning.rend(); ++it)
                zone->envs.insert (it->env, juce::jmin (it->envIndex, zone->envs.size()));

            zone->parkedEnvs.swap (stillParked);
        }

        for (auto& parked : returning)
            parked.env->destination->release();
    }
}

void PianoRollModule::pinChanged (Pin* pin)
{
    if (editor != nullptr)
        editor->pinChanged (pin);
}

int PianoRollModule::indexOfOutputPin (const Pin* pin, MediaType type) const noexcept
{
    Pin** pins = getPins (Out, type);

    for (unsigned i = 0; i < getNumPins (Out, type); ++i)
        if (pins[i] == pin)
            return (int) i;

    return -1;
}

//==============================================================================
void PianoRollModule::moduleAboutToBeAddedToGraph()
{
    listenToTopLevelGraph();
}

void PianoRollModule::moduleAboutToBeRemovedFromParentGraph()
{
    stopListeningToGraph();
    JUCEModule::moduleAboutToBeRemovedFromParentGraph();
}

void PianoRollModule::graphChanged (Graph*, NotificationReason reason, uint64_t a, uint64_t b)
{
    switch (reason)
    {
        case PinRemoved:
        {
            auto* module = reinterpret_cast<Module*> ((juce::pointer_sized_uint) a);
            auto* pin = reinterpret_cast<Pin*> ((juce::pointer_sized_uint) b);

            if (module != nullptr && pin != nullptr && pin->getDirection() == Out && pin->getMediaType() == Audio)
                dereferenceFrozenZonesFromModules (&module, 1);

            break;
        }

        case ModulesRemoved:
        {
            auto** modules = reinterpret_cast<Module**> ((juce::pointer_sized_uint) a);

            // Leaving together with its instruments (itself or inside a removed
            // sub-graph), the module keeps its frozen zones: undoing the removal brings
            // both back, and an unpacked sub-graph moves them together.
            for (uint64_t i = 0; i < b; ++i)
                for (const Module* m = this; m != nullptr; m = m->getParentGraph())
                    if (modules[i] == m)
                        return;

            dereferenceFrozenZonesFromModules (modules, (int) b);
            break;
        }

        case ModulesAboutToBePacked:
            dereferenceFrozenZonesFromModules (reinterpret_cast<Module**> ((juce::pointer_sized_uint) a), (int) b);
            break;

        case ModulesAdded:
        case PinAdded:
        case GraphRestored:
        case SelectionChanged:
        case ModulesPacked:
        default:
            break;
    }
}

void PianoRollModule::graphDetachOrAttach (Graph*, bool) {}

void PianoRollModule::dereferenceFrozenZonesFromModules (Module** modules, int count)
{
    if (modules == nullptr || count <= 0)
        return;

    // The generators may sit anywhere inside a removed or packed sub-graph.
    std::vector<Module*> affected;

    for (int i = 0; i < count; ++i)
    {
        Module* module = modules[i];

        if (module == nullptr)
            continue;

        affected.push_back (module);

        if (module->isGraph())
        {
            Graph::Iterator walk (static_cast<Graph*> (module), true);

            while (Module* inner = walk.next())
                affected.push_back (inner);
        }
    }

    int numUnfrozen = 0;

    for (int i = 0; i < zones.size(); ++i)
    {
        auto* zone = getZone (i);

        if (zone == nullptr || zone->frozenSample == nullptr
             || ! zone->frozenSample->doesReferToAnyModule (affected.data(), (unsigned) affected.size()))
            continue;

        delete takeFrozenSample (zone);
        ++numUnfrozen;
    }

    if (numUnfrozen == 0)
        return;

    showAlert (getAppName ("Information"), "Some Zones were unfrozen as result of your last action.");

    if (editor != nullptr)
        editor->refreshZoneInfoComponent();
}

void PianoRollModule::postGraphLoad()
{
    Graph* graph = getParentGraph();

    if (graph == nullptr)
        return;

    for (int i = 0; i < zones.size(); ++i)
    {
        auto* zone = getZone (i);

        if (zone == nullptr || zone->frozenSample == nullptr)
            continue;

        zone->frozenSample->resolveModules (graph);
    }

    // Loaded audio may feed more lines than the pool was stocked for. The latencies are
    // worked out after this, and the module is told of them again then.
    prepareFrozenPlayback();
}

void PianoRollModule::prepareToPlay (double newSampleRate, int newMaxBlockSize, bool force)
{
    JUCEModule::prepareToPlay (newSampleRate, newMaxBlockSize, force);
}

void PianoRollModule::connectionLatenciesComputed()
{
    prepareFrozenPlayback();
}

//==============================================================================
void PianoRollModule::zoneListZoneAboutToBeRemoved (ZoneList*, int index)
{
    record (false);

    // The recorder must not keep writing into a list that is going away.
    if (index == lastEditedZone)
        recorder->setPianoRollEventListToRecordEventsTo (nullptr);
}

void PianoRollModule::zoneListZoneAboutToBeRemovedLocked (ZoneList*, int index)
{
    auto* zone = getZone (index);

    if (zone == nullptr)
        return;

    if (previewZone == zone)
        previewZone = nullptr;

    // The edited zone's index must keep naming the same zone, or none.
    if (index == lastEditedZone)
        lastEditedZone = -1;
    else if (index < lastEditedZone)
        --lastEditedZone;

    releaseVoicesOfZone (zone);
}

void PianoRollModule::zoneListChanged (ZoneList*)
{
    // A zone back in the list (an undone removal) may carry parked envelopes whose
    // pin has returned meanwhile.
    rebindParkedEnvs();
}

//==============================================================================
juce::UndoableAction* PianoRollModule::aboutToPerformUndoableAction (juce::UndoableAction* action)
{
    auto* removal = dynamic_cast<Undoableaction_Graph_Module_Remove_Pin*> (action);

    if (removal == nullptr || removal->getPin() == nullptr)
        return nullptr;

    // Returned to the manager, which performs it first in the same transaction, so
    // that undoing the transaction brings the pin back before the bindings.
    return new Undoableaction_Pre_Graph_Module_Remove_Pin (this, &zones, removal->getPin());
}

//==============================================================================
Undoableaction_Pre_Graph_Module_Remove_Pin::Undoableaction_Pre_Graph_Module_Remove_Pin (PianoRollModule* m,
                                                                                        ZoneList* list,
                                                                                        VOXE::Pin* p)
    : module (m), zoneList (list), pin (p)
{
    for (int z = 0; z < zoneList->size(); ++z)
    {
        auto* zone = dynamic_cast<PianoRollModule::Zone*> (zoneList->get (z));

        if (zone == nullptr)
            continue;

        if (zone->outputPin == pin)
            zoneIndices.add (z);

        for (int e = 0; e < zone->envs.size(); ++e)
            if (zone->envs[e]->destination == pin)
                removedEnvs.add ({ z, e, zone->envs[e] });
    }
}

Undoableaction_Pre_Graph_Module_Remove_Pin::~Undoableaction_Pre_Graph_Module_Remove_Pin()
{
    // While the removal stands nobody else owns the envelopes. The module may be gone
    // by now: only the envelopes are touched.
    if (performed)
        for (auto& entry : removedEnvs)
            delete entry.env;
}

bool Undoableaction_Pre_Graph_Module_Remove_Pin::perform()
{
    performed = true;

    if (removedEnvs.isEmpty())
        return true;

    // The action takes the envelopes out itself, so that the removal that follows
    // finds none to park and the action alone owns them.
    const juce::ScopedLock sl (module->getLockObject());

    for (auto& entry : removedEnvs)
        if (auto* zone = dynamic_cast<PianoRollModule::Zone*> (zoneList->get (entry.zoneIndex)))
            zone->envs.removeValue (entry.env, false);

    return true;
}

bool Undoableaction_Pre_Graph_Module_Remove_Pin::undo()
{
    performed = false;

    // Nothing recorded: the pin was not this module's, which may not even exist now.
    if (zoneIndices.isEmpty() && removedEnvs.isEmpty())
        return true;

    for (auto& entry : removedEnvs)
        if (auto* zone = dynamic_cast<PianoRollModule::Zone*> (zoneList->get (entry.zoneIndex)))
            zone->envs.ensureStorageAllocated (zone->envs.size() + removedEnvs.size());

    {
        const juce::ScopedLock sl (module->getLockObject());

        for (auto index : zoneIndices)
            if (auto* zone = dynamic_cast<PianoRollModule::Zone*> (zoneList->get (index)))
                zone->outputPin = static_cast<VOXE::EventPin*> (pin);

        restoreRemovedEnvs();
    }

    // The zones play into the pin and route to it again: whoever shows them (the zone
    // panel) looked at them when the pin came back a moment ago, before this.
    zoneList->notifyListenersOfZoneListChange();

    return true;
}

void Undoableaction_Pre_Graph_Module_Remove_Pin::restoreRemovedEnvs()
{
    for (auto& entry : removedEnvs)
    {
        auto* zone = dynamic_cast<PianoRollModule::Zone*> (zoneList->get (entry.zoneIndex));

        if (zone != nullptr)
        {
            zone->envs.insert (entry.env, juce::jmin ((int) entry.envIndex, zone->envs.size()));
        }
        else
        {
            // The zone is not where it was (never with a consistent history): the
            // envelope is parked with the first zone rather than lost.
            jassertfalse;

            if (auto* first = module->getZone (0))
            {
                pin->retain();
                first->parkedEnvs.push_back ({ entry.envIndex, entry.env });
            }
            else
            {
                delete entry.env;
            }
        }
    }
}

//==============================================================================
void PianoRollModule::getMinimumSize (int& width, int& height)
{
    width = minimumEditorWidth;
    height = minimumEditorHeight;
}

juce::Component* PianoRollModule::createEditor (bool& resizable)
{
    resizable = true;
    editor = new PianoRollModuleEditor (this);
    PianoRollComponentEx* frame = editor->getPianoRollComponent();

    if (commandManager != nullptr && frame != nullptr)
    {
        editorCommandManager = commandManager;
        ++openEditorsByCommandManager()[commandManager];
        commandManager->registerAllCommandsForTarget (frame);
        commandManager->getKeyMappings()->resetToDefaultMappings();
    }

    {
        const juce::ScopedLock sl (editorLock);
        editorPianoRoll = frame;
    }

    editor->setSize (editorWidth, editorHeight);
    return editor;
}

void PianoRollModule::destroyEditor (juce::Component*)
{
    jassert (editor != nullptr);

    if (editor == nullptr)
        return;

    PianoRollComponentEx* frame = editor->getPianoRollComponent();

    if (auto* manager = std::exchange (editorCommandManager, nullptr); manager != nullptr && frame != nullptr)
    {
        auto& counts = openEditorsByCommandManager();

        if (--counts[manager] <= 0)
        {
            counts.erase (manager);
            juce::Array<juce::CommandID> commands;
            static_cast<juce::ApplicationCommandTarget*> (frame)->getAllCommands (commands);

            for (auto id : commands)
                manager->removeCommand (id);
        }
    }

    {
        const juce::ScopedLock sl (editorLock);
        editorPianoRoll = nullptr;
    }

    auto* toDelete = editor;
    editor = nullptr;
    delete toDelete;
}

//==============================================================================
Chunk* PianoRollModule::createChunk()
{
    Chunk* zonesChunk = zones.createChunk();

    if (zonesChunk == nullptr)
        return nullptr;

    auto* chunk = new Chunk (chunkId, className);
    chunk->addString ("class", className);
    chunk->addInt16 ("revision", chunkRevision);
    chunk->addChunk ("Module", Module::createChunk());
    chunk->addInt32 ("width", editorWidth);
    chunk->addInt32 ("height", editorHeight);
    chunk->addChunk ("pins", createPinsChunk());
    chunk->addChunk ("zones", zonesChunk);
    return chunk;
}

bool PianoRollModule::restoreFromChunk (Chunk& chunk)
{
    // The chunk comes from a file: its id is whatever the file says (the class name
    // chose this kind), and a chunk without its header holds nothing to read.
    chunk.top();

    if (! chunk.nextItemsAre ({ Chunk::TypeString, Chunk::TypeInt16 }))
        return true;

    chunk.getString(); // the class name, known already
    const int16_t revision = chunk.getInt16();

    if (Chunk* modulePart = nextSubChunk (chunk))
        Module::restoreFromChunk (*modulePart);

    if (revision != 2 && revision != 3)
        return true;

    if (revision == 3)
        zones.removeAll (true);

    if (chunk.nextItemsAre ({ Chunk::TypeInt32, Chunk::TypeInt32 }))
    {
        const int32_t savedWidth = chunk.getInt32();
        const int32_t savedHeight = chunk.getInt32();
        editorWidth = juce::jlimit (minimumEditorWidth, maxEditorSize, (int) savedWidth);
        editorHeight = juce::jlimit (minimumEditorHeight, maxEditorSize, (int) savedHeight);
    }

    if (chunk.getItemType() == Chunk::TypeChunk && std::strcmp (chunk.getItemName(), "pins") == 0)
        if (Chunk* pinsChunk = chunk.getChunk (true))
            restorePinsFromChunk (*pinsChunk, false, false);

    if (revision == 2)
    {
        showAlert (getAppName ("Warning"), "Can't load PianoRollModule data from V1.1.0.0 - V1.1.2.0 yet.");
        return true;
    }

    if (chunk.getItemType() == Chunk::TypeChunk && std::strcmp (chunk.getItemName(), "zones") == 0)
    {
        if (Chunk* zonesChunk = chunk.getChunk (true))
        {
            zones.restoreFromChunk (zonesChunk, [this] (Chunk& zoneChunk) -> ::Zone*
            {
                auto* zone = createZone();
                zone->restoreFromChunk (this, &zoneChunk);

                // Stored ids mean nothing to this project's generator: fresh ones keep
                // the ids unique among all lists.
                if (eventIdGenerator != nullptr && zone->eventList != nullptr)
                    zone->eventList->setUIDGenerator (eventIdGenerator, true);

                return zone;
            });
        }
    }

    return true;
}

//==============================================================================
void PianoRollModule::addRecordInputPinIfNeeded()
{
    if (getNumPins (In, Events) == 1)
        addPin (new EventPin (In, "Record In", 0));
}

bool PianoRollModule::areBothInputPinsConnectedToOneSamePin()
{
    Graph* graph = getParentGraph();

    if (graph == nullptr || getNumPins (In, Events) != 2)
        return false;

    Pin* first = getPin (In, Events, 0);
    Pin* second = getPin (In, Events, 1);
    Pin** graphInputs = graph->getPins (In, Events);

    for (unsigned i = 0; i < graph->getNumPins (In, Events); ++i)
        if (graphInputs[i]->isConnectedTo (first, Out, 1000) && graphInputs[i]->isConnectedTo (second, Out, 1000))
            return true;

    return false;
}

//==============================================================================
VOXE::Module* PianoRollModuleFactory::createModuleForName (const juce::String& name)
{
    return name == PianoRollModule::className ? new PianoRollModule() : nullptr;
}

void registerPianoRollModuleFactory()
{
    static PianoRollModuleFactory factory;
    juce::ignoreUnused (factory);

    // A new piano roll holds its first zone's note and event storage, ~2 MB, against the
    // few bytes its chunk takes; real projects hold a few dozen of them.
    VOXE::RestoreBudget::limitModulesOfKind (PianoRollModule::className, PianoRollModule::maxPerRestore);
}
