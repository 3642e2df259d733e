/*
 * Exercises the piano roll module from the outside: its defaults, pin rules, saving and restoring,
 * damaged input, restore limits, undo, unfreezing, shared services and zone edits. The fixture
 * registers the module factories before a test body runs, records alerts in a list, and holds the
 * id generator, undo manager and groove that tests hand to modules. Save tests build a module with
 * varied content, turn its chunk into bytes, read those bytes into a new chunk and restore a
 * second module from it. Undo and service tests instead place modules in a top-level graph and
 * drive it through undoable actions, checking after each step that pointers, order and ids are the
 * expected ones.
 */
#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE/VOXE_RestoreBudget.h"
#include "audio/env/Env.h"
#include "audio/groove/Groove.h"
#include "audio/pianoroll/GraphFreezer.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/pianoroll/PianoRollModuleServices.h"
#include "misc/Chunk.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"
#include "misc/utils.h"
#include "tests/engine/CraftedProjects.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace
{
using namespace VOXE;
using testkit::retained;

// One captured call of the alert handler. Tests compare the number of entries as well as the text,
// so a second alert for the same event is a failure.
struct Alert
{
    juce::String title, message;
};

/** Captures the module's informational alerts and provides the application's services. */
class PianoRollModuleTest : public ::testing::Test
{
protected:
    PianoRollModuleTest()
    {
        registerGraphFactory();
        registerPianoRollModuleFactory();
        // The handler is set for the class, not for one module, and it captures this fixture. It
        // therefore has to be replaced before the fixture goes.
        PianoRollModule::setAlertHandler ([this] (const juce::String& title, const juce::String& message)
        {
            alerts.push_back ({ title, message });
        });
    }

    ~PianoRollModuleTest() override
    {
        // Puts a handler that does nothing in place of the one holding this fixture. The
        // destructor body runs before the members are destroyed, so an alert raised while they go
        // no longer reaches the alerts list.
        PianoRollModule::setAlertHandler ([] (const juce::String&, const juce::String&) {});
    }

    // The index counts only output pins of the one type, so eventsOut (m, 1) is the second output
    // event pin wherever it stands among the module's pins. The casts are unchecked and rely on
    // getPin having been asked for the matching type; a null pin stays null.
    static EventPin* eventsOut (Module& m, int i = 0)          { return static_cast<EventPin*> (m.getPin (Out, Events, i)); }
    static AutomationPin* automationOut (Module& m, int i = 0) { return static_cast<AutomationPin*> (m.getPin (Out, Automation, i)); }

    /** Without a generator the note keeps id 0, as in a list nobody gave ids yet. */
    static void addNote (PianoRollModule::Zone& z, int pitch, double start, double length, bool inventId = true)
    {
        PianoRollEvent note;
        note.pitch = (int16_t) pitch;
        note.channel = 1;
        note.onVelocity = 0.75f;
        note.timestamp = Timestamp (start);
        note.length = Timestamp (length);
        z.eventList->addEvent (note, inventId);
    }

    // Makes the envelope through the module, so that it gets the module's lock, and puts it into
    // the zone's list. The returned pointer is for comparing and shaping only: tests do not delete
    // an envelope once it is in a zone. A null destination is a valid state, meaning an envelope
    // routed to no pin.
    static PianoRollModule::EnvWithDestination* addEnv (PianoRollModule& m, PianoRollModule::Zone& z, AutomationPin* destination)
    {
        auto* env = m.createEnv();
        env->destination = destination;
        z.envs.add (env);
        return env;
    }

    // Takes over the chunk, so a call such as bytesOf (m->createChunk()) leaks nothing. A null
    // chunk or a failed write is reported as a test failure, yet the function still returns
    // whatever bytes were written, because EXPECT_TRUE does not stop the test.
    static juce::MemoryBlock bytesOf (Chunk* chunk)
    {
        std::unique_ptr<Chunk> owned (chunk);
        juce::MemoryOutputStream out;
        EXPECT_TRUE (owned != nullptr && owned->write (out));
        return out.getMemoryBlock();
    }

    // The stream reads straight from the given block without copying it, so the block has to live
    // until read returns. The result of read is not looked at: the damage test needs the chunk in
    // whatever state cut or altered bytes leave it.
    static std::unique_ptr<Chunk> chunkFromBytes (const juce::MemoryBlock& bytes)
    {
        auto chunk = std::make_unique<Chunk> (0, "");
        juce::MemoryInputStream in (bytes, false);
        chunk->read (in);
        return chunk;
    }

    /** A frozen sample made by hand: two lines of one instrument, the second silent. */
    static FrozenGraphSample* makeFrozenSample (Module* generator, int moduleIndex)
    {
        // The caller gets a raw pointer and stores it in a zone's frozenSample. Loop points 4 and
        // 12 lie inside the 16 samples that are allocated below.
        auto* sample = new FrozenGraphSample();
        sample->loopStartSample = 4.0;
        sample->loopEndSample = 12.0;
        sample->sampleRate = 48000.0;
        sample->lengthSamples = 16.0;
        sample->lengthPPQ = 0.04;
        sample->bpm = 120.0;

        auto* frozen = sample->frozenModules.add (new FrozenGraphSample::FrozenModule());
        frozen->module = generator;
        frozen->moduleIndex = moduleIndex;
        // The channels must exist before the loop writes to them: two lines of 16 samples, the
        // same length as lengthSamples.
        EXPECT_TRUE (frozen->allocateChannels (2, 16));

        for (int i = 0; i < 16; ++i)
            frozen->channels[0][i] = 0.5f * (float) std::sin (0.3 * i);

        // Only channel 0 was filled, so channel 1 is dropped here and getChannel (1) gives null,
        // which the save test expects to find again after restoring. Channel 0 stays because it
        // carries signal, for example 0.5 * sin (1.5), about 0.499, at index 5.
        frozen->throwAwayQuietChannels();
        return sample;
    }

    /** Two zones, notes, envelopes on two automation pins, a second output event pin and
        a frozen zone: everything a module saves. */
    PianoRollModule* makeRichModule()
    {
        auto* m = new PianoRollModule();
        // Set before any note is added, so that the notes below can be given ids from the
        // fixture's generator.
        m->setPianoRollEventsUIDGenerator (&ids, true);
        // A new module has three pins, so these two bring it to five. Both new pins get index 1
        // among the outputs of their type, which lets tests tell a properly restored index from a
        // fall back to the first pin.
        m->addPin (new AutomationPin (Out, "Automation 2", 0, 3, 1, 7));
        m->addPin (new EventPin (Out, "Events Out 2", 1));
        m->setEditorSize (900, 700);

        auto& first = *m->getZone (0);
        first.name = "Lead";
        first.lowKey0 = first.lowKey1 = 36;
        first.highKey0 = first.highKey1 = 60;
        first.rootKey = 48;
        first.sliceDistance = 3;
        first.outputPin = eventsOut (*m, 1);
        first.inputMidiChannel = 2;
        first.outputMidiChannel = 5;
        first.envMode = ZoneEnvMode::last;
        // Both notes of this zone, at 0.0 and 2.5, start before this loop end.
        first.eventList->setLoopEnd (Timestamp (8.0));
        addNote (first, 60, 0.0, 1.0);
        addNote (first, 64, 2.5, 0.25);
        // The three envelopes cover the three cases of a saved destination: none, the second
        // automation pin and the first one. Their order matters, since the save test looks them up
        // by position.
        addEnv (*m, first, nullptr);
        auto* shaped = addEnv (*m, first, automationOut (*m, 1));
        EnvPoint point;
        point.duration = 1.5;
        point.level = 0.3f;
        // Adds one point to a new envelope. The save test counts three afterwards, the two it
        // starts with and this one.
        shaped->insertPointAt (1, point, false);
        addEnv (*m, first, automationOut (*m, 0));

        auto* second = m->createZone();
        second->name = "Frozen";
        second->envMode = ZoneEnvMode::add;
        // No output pin is a setting of its own. It has to come back as none and not as the pin
        // that createZone chose.
        second->outputPin = nullptr;
        addNote (*second, 40, 1.0, 3.0);
        // There is no live instrument behind this sample, only the module index 3, so what
        // survives saving is the index and not a pointer.
        second->frozenSample = makeFrozenSample (nullptr, 3);
        // Index -1 appends, so this becomes zone 1, behind the zone each new module starts with.
        m->getZones().insert (-1, second);
        return m;
    }

    std::vector<Alert> alerts;
    // Members are destroyed in reverse order, so the undo history and the id generator go while
    // JUCE is still initialised. The undo manager also goes before the generator, which modules
    // kept alive by its history may still refer to.
    juce::ScopedJuceInitialiser_GUI gui;
    UIDGenerator ids;
    UndoManagerEx undoManager { 100000, 30 };
    ShuffleGroove groove;
};

//==============================================================================
TEST (ZoneEnvMode, IsShownByName)
{
    EXPECT_STREQ (getZoneEnvModeName (ZoneEnvMode::first), "First");
    EXPECT_STREQ (getZoneEnvModeName (ZoneEnvMode::last), "Last");
    EXPECT_STREQ (getZoneEnvModeName (ZoneEnvMode::add), "Add");
    EXPECT_STREQ (getZoneEnvModeName ((ZoneEnvMode) 7), "Add"); // a damaged file's mode plays as add
}

// Fixes the starting state the other tests build on: three pins (one automation output, one event
// input, one event output), one empty zone playing into the event output, and 32 free voices.
TEST_F (PianoRollModuleTest, ANewModuleHasItsPinsZoneAndVoices)
{
    auto m = retained (new PianoRollModule());

    EXPECT_EQ (m->getName(), "PianoRoll");
    EXPECT_FALSE (m->isSleepingEnabled());
    ASSERT_EQ (m->getNumPins(), 3u);

    auto* automation = automationOut (*m);
    ASSERT_NE (automation, nullptr);
    EXPECT_EQ (automation->getName(), "Automation");
    EXPECT_EQ (automation->graphPinExternalInputSource, AutomationPin::MidiControllerFilter);
    EXPECT_EQ (automation->MIDIFilter_hardwareIO + automation->MIDIFilter_midiChannel
                 + automation->MIDIFilter_controllerType + automation->MIDIFilter_controllerNumber, 0);

    auto* trigger = static_cast<EventPin*> (m->getPin (In, Events, 0));
    ASSERT_NE (trigger, nullptr);
    EXPECT_EQ (trigger->getName(), "Trigger/Record In");
    EXPECT_EQ (trigger->getCorrespondingHardwareIO(), 0);
    ASSERT_NE (eventsOut (*m), nullptr);
    EXPECT_EQ (eventsOut (*m)->getName(), "Events Out");
    EXPECT_EQ (eventsOut (*m)->getCorrespondingHardwareIO(), 0);

    ASSERT_EQ (m->getZones().size(), 1);
    const auto& zone = *m->getZone (0);
    EXPECT_EQ (zone.rootKey, 60);
    EXPECT_EQ (zone.inputMidiChannel, -1);
    EXPECT_EQ (zone.outputMidiChannel, 0);
    EXPECT_EQ (zone.envMode, ZoneEnvMode::first);
    EXPECT_EQ (zone.outputPin, eventsOut (*m));
    EXPECT_EQ (zone.sliceDistance, 0);
    EXPECT_EQ (zone.frozenSample, nullptr);
    ASSERT_NE (zone.eventList, nullptr);
    EXPECT_EQ (zone.eventList->getNumEvents(), 0);
    EXPECT_EQ (zone.envs.size(), 0);

    EXPECT_EQ (m->getNumActiveVoices(), 0);
    EXPECT_EQ (m->getNumFreeVoices(), 32);

    int w = 0, h = 0;
    m->getMinimumSize (w, h);
    EXPECT_EQ (w, 754);
    EXPECT_EQ (h, 592);
    EXPECT_EQ (m->getEditorWidth(), 754);
    EXPECT_EQ (m->getEditorHeight(), 592);
    // -1 stands for no edited zone; the same value returns when the edited zone is removed.
    EXPECT_EQ (m->getLastEditedZone(), -1);
    EXPECT_FALSE (m->isPlaying());
    EXPECT_FALSE (m->isRecording());

    auto* env = m->createEnv();
    // An envelope is guarded by the lock of the module that made it, so holding that one lock
    // covers the module and its envelopes together.
    EXPECT_EQ (env->getCriticalSection(), &m->getLockObject());
    EXPECT_EQ (env->destination, nullptr);
    // This envelope was never put into a zone, so the test still owns it and has to delete it.
    delete env;
}

// Pins can be added only as event or automation outputs. Removal also depends on the count: one
// output event pin must remain, while automation pins may go down to none. A pin asked for from
// another module is refused.
TEST_F (PianoRollModuleTest, OnlyOutputEventAndAutomationPinsComeAndGo)
{
    auto m = retained (new PianoRollModule());
    auto other = retained (new testkit::TestModule ("other", 0, 0, 0, 1, 0, 1));

    EXPECT_TRUE (m->canPinBeAdded (Out, Events));
    EXPECT_TRUE (m->canPinBeAdded (Out, Automation));
    EXPECT_FALSE (m->canPinBeAdded (Out, Audio));
    EXPECT_FALSE (m->canPinBeAdded (In, Events));
    EXPECT_FALSE (m->canPinBeAdded (In, Automation));

    EXPECT_FALSE (m->canPinBeRemoved (m->getPin (In, Events, 0)));
    EXPECT_FALSE (m->canPinBeRemoved (eventsOut (*m)));   // the last output event pin
    EXPECT_TRUE (m->canPinBeRemoved (automationOut (*m))); // even the last automation pin
    EXPECT_FALSE (m->canPinBeRemoved (other->getPin (Out, Events, 0)));

    m->addPin (new EventPin (Out, "Events Out 2", 0));
    // With two output event pins either may go, the original one included. The rule looks at how
    // many are left, not at which pin came first.
    EXPECT_TRUE (m->canPinBeRemoved (eventsOut (*m, 0)));
    EXPECT_TRUE (m->canPinBeRemoved (eventsOut (*m, 1)));
}

// Comparing the bytes of a second save with the first catches values lost or altered on the way,
// even ones no check below names. It can't show that the indexes were tied to the right objects,
// so the pointers are checked separately afterwards.
TEST_F (PianoRollModuleTest, SaveRestoreSaveGivesTheSameBytes)
{
    auto original = retained (makeRichModule());
    const auto saved = bytesOf (original->createChunk());

    auto restored = retained (new PianoRollModule());
    ASSERT_TRUE (restored->restoreFromChunk (*chunkFromBytes (saved)));
    EXPECT_EQ (bytesOf (restored->createChunk()), saved);

    // The saved indexes name the restored pins.
    ASSERT_EQ (restored->getZones().size(), 2);
    auto& first = *restored->getZone (0);
    auto& second = *restored->getZone (1);
    EXPECT_EQ (first.outputPin, eventsOut (*restored, 1));
    ASSERT_EQ (first.envs.size(), 3);
    EXPECT_EQ (first.envs[0]->destination, nullptr);
    EXPECT_EQ (first.envs[1]->destination, automationOut (*restored, 1));
    EXPECT_EQ (first.envs[1]->getNumPoints(), 3);
    EXPECT_EQ (first.envs[2]->destination, automationOut (*restored, 0));
    // Restored envelopes must use the lock of the module they now belong to, just like those made
    // by createEnv.
    EXPECT_EQ (first.envs[1]->getCriticalSection(), &restored->getLockObject());
    EXPECT_EQ (first.eventList->getNumEvents(), 2);
    EXPECT_EQ (first.envMode, ZoneEnvMode::last);
    EXPECT_EQ (second.outputPin, nullptr);
    EXPECT_EQ (restored->getEditorWidth(), 900);

    ASSERT_NE (second.frozenSample, nullptr);
    ASSERT_EQ (second.frozenSample->frozenModules.size(), 1);
    const auto* frozen = second.frozenSample->frozenModules[0];
    EXPECT_EQ (frozen->moduleIndex, 3);
    ASSERT_NE (frozen->getChannel (0), nullptr);
    EXPECT_EQ (frozen->getChannel (1), nullptr);
    // Compared exactly, without a tolerance: the sample data must pass through the file unchanged.
    EXPECT_EQ (frozen->getChannel (0)[5], original->getZone (1)->frozenSample->frozenModules[0]->getChannel (0)[5]);

    // With the project's generator set, restored notes get fresh ids at once.
    auto withIds = retained (new PianoRollModule());
    withIds->setPianoRollEventsUIDGenerator (&ids, true);
    withIds->restoreFromChunk (*chunkFromBytes (saved));
    // The original and the restored module draw from the same generator. Collecting the original's
    // three ids first means that a failed insert below shows either a clash with the original or
    // an id used twice among the restored notes. Six different ids are in the set at the end.
    std::set<int> seen;

    for (int z = 0; z < 2; ++z)
        for (int i = 0; i < original->getZone (z)->eventList->getNumEvents(); ++i)
            seen.insert (original->getZone (z)->eventList->getEvent (i)->id);

    for (int z = 0; z < 2; ++z)
    {
        for (int i = 0; i < withIds->getZone (z)->eventList->getNumEvents(); ++i)
        {
            const int id = withIds->getZone (z)->eventList->getEvent (i)->id;
            EXPECT_TRUE (ids.isTaken (id));
            EXPECT_TRUE (seen.insert (id).second) << "id " << id << " given twice";
        }
    }
}

TEST_F (PianoRollModuleTest, OlderRevisionsKeepTheZonesTheyCannotRead)
{
    auto source = retained (new PianoRollModule());

    // Builds a saved module by hand with a chosen revision number. The width and height differ
    // from the defaults of 754 and 592, so the editor size after restoring shows how far the chunk
    // was read. The zone list, when asked for, is present but empty.
    auto makeChunk = [&] (int16_t revision, bool withZones)
    {
        auto chunk = std::make_unique<Chunk> (PianoRollModule::chunkId, PianoRollModule::className);
        chunk->addString ("class", PianoRollModule::className);
        chunk->addInt16 ("revision", revision);
        // The qualified call skips the piano roll's own createChunk and yields just the base class
        // part, which is nested here under its own name.
        chunk->addChunk ("Module", source->Module::createChunk());
        chunk->addInt32 ("width", 800);
        chunk->addInt32 ("height", 600);
        chunk->addChunk ("pins", source->createPinsChunk());

        if (withZones)
            chunk->addChunk ("zones", new Chunk (ZoneList::chunkId, ZoneList::chunkName));

        return chunk;
    };

    {
        SCOPED_TRACE ("revision 2: an alert, and the default zone stays");
        auto m = retained (new PianoRollModule());
        // Restoring still reports success here. The width becomes 800, so the fields before the
        // zones are read, while the zones can't be and the default one with root key 60 is kept.
        EXPECT_TRUE (m->restoreFromChunk (*makeChunk (2, false)));

        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].message, "Can't load PianoRollModule data from V1.1.0.0 - V1.1.2.0 yet.");
        EXPECT_EQ (alerts[0].title, getAppName ("Warning"));
        ASSERT_EQ (m->getZones().size(), 1);
        EXPECT_EQ (m->getZone (0)->rootKey, 60);
        EXPECT_EQ (m->getEditorWidth(), 800);
        EXPECT_EQ (m->getNumPins(), 3u);
    }

    // The next two cases expect no alert at all, so the one from revision 2 has to be dropped
    // first.
    alerts.clear();

    {
        SCOPED_TRACE ("revision 3 without zones: none");
        auto m = retained (new PianoRollModule());
        // An empty zone list is a valid list: it replaces the default zone and leaves none. This
        // differs from revision 2, where the list can't be read and the default zone stays.
        EXPECT_TRUE (m->restoreFromChunk (*makeChunk (3, true)));
        EXPECT_EQ (m->getZones().size(), 0);
        EXPECT_TRUE (alerts.empty());
    }

    {
        SCOPED_TRACE ("another revision: only the module part");
        auto m = retained (new PianoRollModule());
        // For a revision the module does not know, restoring succeeds but ignores the fields after
        // the base part. The editor width stays 754 although the chunk says 800, and the default
        // zone stays too.
        EXPECT_TRUE (m->restoreFromChunk (*makeChunk (7, true)));
        EXPECT_EQ (m->getZones().size(), 1);
        EXPECT_EQ (m->getEditorWidth(), 754);
        EXPECT_TRUE (alerts.empty());
    }
}

TEST_F (PianoRollModuleTest, DamagedChunksNeverCrash)
{
    auto original = retained (makeRichModule());
    const auto saved = bytesOf (original->createChunk());
    ASSERT_GT (saved.getSize(), 200u);

    // The result of restoring is deliberately ignored, since both success and failure are allowed.
    // What counts is that the module left behind can be saved, can take a note and can free its
    // voices.
    auto restoreAndSave = [&] (const juce::MemoryBlock& bytes)
    {
        auto m = retained (new PianoRollModule());
        auto chunk = chunkFromBytes (bytes);
        m->restoreFromChunk (*chunk);

        // Whatever was read must be usable: saved again and played.
        delete m->createChunk();
        m->noteOn (40, 0, 1, Timestamp (0.0));
        // The lock is held while the voices are freed. It is declared after the module, so it is
        // released before the module goes.
        const ScopedModuleLock sl (*m);
        m->freeAllVoices();
    };

    // Cuts the data at each length from 0 to 299, where the headers and first fields lie, and then
    // at every thirteenth length to save time. Length 0 covers an empty file.
    for (size_t length = 0; length < saved.getSize(); length += (length < 300 ? 1 : 13))
        restoreAndSave (juce::MemoryBlock (saved.getData(), length));

    // Single damaged bytes: counts, indexes, types and lengths gone wrong.
    for (size_t i = 0; i < saved.getSize(); i += 5)
    {
        // These values push numbers to their extremes. As the top byte of a signed 32-bit count,
        // 0xff makes it negative, 0x7f makes it at least 2130706432, and 0x00 makes it small or
        // leaves it alone.
        for (uint8_t value : { (uint8_t) 0xff, (uint8_t) 0x7f, (uint8_t) 0x00 })
        {
            // Each run starts from a fresh copy, so exactly one byte is altered at a time and a
            // failure can be traced to its position.
            juce::MemoryBlock damaged (saved);
            static_cast<uint8_t*> (damaged.getData())[i] = value;
            restoreAndSave (damaged);
        }
    }
}

TEST_F (PianoRollModuleTest, PinIndexesOutsideTheModuleRestoreAsNoPin)
{
    auto original = retained (makeRichModule());
    std::unique_ptr<Chunk> saved (original->createChunk());

    // The same zones on a module that has only its first pins.
    auto fewerPins = retained (new PianoRollModule());
    // Walks the saved items from the top until it reaches the one named "zones". The chunks found
    // this way are used only while saved is alive and are not deleted here. The first item inside
    // the list is the chunk of zone 0.
    auto* zonesChunk = [&]
    {
        saved->top();

        while (saved->hasMoreItems() && juce::String (saved->getItemName()) != "zones")
            saved->advance();

        return saved->getChunk (true);
    }();

    ASSERT_NE (zonesChunk, nullptr);
    auto* zoneChunk = zonesChunk->getChunk (true);
    ASSERT_NE (zoneChunk, nullptr);

    // This module has one output event pin and one automation pin, so only index 0 names anything.
    // The zone is restored directly, without joining the module's list, which is why the test
    // deletes it at the end.
    auto* zone = fewerPins->createZone();
    zone->restoreFromChunk (fewerPins.get(), zoneChunk);

    EXPECT_EQ (zone->outputPin, nullptr);               // index 1 names no event pin here
    ASSERT_EQ (zone->envs.size(), 3);
    EXPECT_EQ (zone->envs[1]->destination, nullptr);    // nor index 1 an automation pin
    EXPECT_EQ (zone->envs[2]->destination, automationOut (*fewerPins));
    delete zone;
}

// A new piano roll holds megabytes of note and event storage, against the few bytes of
// its name in a file: a project's restore builds only so many of them, logs the rest, and
// what loads plays.
TEST_F (PianoRollModuleTest, ARestoreBuildsABoundedNumberOfThem)
{
    // Lets only the lines about skipped modules through, so the test can compare the whole log
    // with one expected line whatever else is logged during opening.
    class BudgetLog : public CapturingLogger
    {
        void logMessage (const juce::String& m) override  { if (m.contains ("not loaded")) CapturingLogger::logMessage (m); }
    };

    struct Opened
    {
        int64_t peakBytes = 0;
        unsigned numModules = 0;
        juce::StringArray logged;
    };

    // Opens a project made of the given number of piano rolls and returns what it cost and what
    // was logged. The random part of the file name keeps test runs going on at the same time from
    // sharing a file.
    const auto open = [] (int numPianoRolls)
    {
        const auto file = testkit::crafted::manyModulesProject (numPianoRolls, PianoRollModule::className);
        const juce::File project (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("rackmere_piano_rolls_" + juce::Uuid().toString() + ".gra"));
        project.replaceWithData (file.getData(), file.getSize());

        const BudgetLog log;
        testkit::TopLevelGraph target (44100.0, 512);
        Opened opened;
        {
            // Measures only the reading of the project. The target graph and the project bytes
            // were created before, so they don't count towards the peak.
            const AllocationCounter::PeakScope scope;
            EXPECT_EQ (readGraphFromFile (*target.graph, project), GraphFile::opened);
            opened.peakBytes = scope.peakBytes();
        }

        project.deleteFile();
        opened.numModules = target.graph->getNumModules();
        opened.logged = log.getLines();
        // Rendering comes after the count and the log are taken. It shows that the modules that
        // were loaded can play.
        target.render();
        return opened;
    };

    // A single module gives the unit of cost that the larger project is measured against.
    const auto one = open (1);
    ASSERT_EQ (one.numModules, 1u);

    // Asks for 44 more than the limit: with a limit of 256 that is 300 modules, of which 256 are
    // built and 44 are reported in a single line. The expected text spells out 256, so a change of
    // maxPerRestore must be followed there.
    const auto many = open ((int) PianoRollModule::maxPerRestore + 44);
    EXPECT_EQ (many.numModules, PianoRollModule::maxPerRestore);
    EXPECT_EQ (many.logged, juce::StringArray ("Graph restore: 44 modules of the kind \"PianoRollModule\" were not loaded: "
                                               "a restore builds at most 256 of them"));
    // Each costs about what one alone does, give or take the lists that hold them and
    // the room the graph prepares for their events.
    EXPECT_LE (many.peakBytes, (int64_t) PianoRollModule::maxPerRestore * one.peakBytes * 5 / 4);
}

// A project's restore has one budget of pins for every module kind: the piano roll's saved
// pins take their share of it when they come first, and when it has run out before them
// the module loads without pins and still plays.
TEST_F (PianoRollModuleTest, ItsSavedPinsShareTheRestoresBudget)
{
    for (const bool pianoRollFirst : { true, false })
    {
        SCOPED_TRACE (pianoRollFirst ? "piano roll first" : "piano roll last");

        testkit::TopLevelGraph source (44100.0, 64);
        auto* roll = makeRichModule();
        auto* crowded = new Graph();

        // The other graph alone holds as many pins as the whole budget. If the piano roll comes
        // first it takes its 5 and this graph gets the remaining maxPins - 5; if it comes last,
        // this graph uses up the budget and the piano roll gets none.
        for (unsigned p = 0; p < RestoreBudget::maxPins; ++p)
            crowded->addPin (new AutomationPin (In, {}, p));

        source.add (pianoRollFirst ? (Module*) roll : (Module*) crowded);
        source.add (pianoRollFirst ? (Module*) crowded : (Module*) roll);
        std::unique_ptr<Chunk> chunk (source.graph->createChunk());

        testkit::TopLevelGraph target (44100.0, 64);
        ASSERT_TRUE (target.graph->restoreFromChunk (*chunk));
        ASSERT_EQ (target.graph->getNumModules(), 2u);
        auto* restoredRoll = dynamic_cast<PianoRollModule*> (target.graph->getModule (pianoRollFirst ? 0 : 1));
        ASSERT_NE (restoredRoll, nullptr);

        EXPECT_EQ (restoredRoll->getNumPins(), pianoRollFirst ? 5u : 0u);
        EXPECT_EQ (restoredRoll->getZones().size(), 2) << "the zones load without their pins";
        EXPECT_EQ (target.graph->getModule (pianoRollFirst ? 1 : 0)->getNumPins() + restoredRoll->getNumPins(), RestoreBudget::maxPins);

        target.playHead.playing = true;
        // A tempo of 125 beats per minute at 44100 Hz, about 0.0000472 quarter notes per sample. A
        // block of 64 samples is then about 0.003 quarter notes long, and the note at 0.0 falls
        // into the first block.
        target.playHead.quarterNotesPerSample = 125.0 / 60.0 / 44100.0;
        target.playHead.blockLength = Timestamp (target.playHead.quarterNotesPerSample * 64);

        for (int block = 0; block < 4; ++block)
        {
            target.render();
            target.playHead.advance();
        }
    }
}

//==============================================================================
TEST_F (PianoRollModuleTest, RemovingUsedPinsThroughUndoKeepsTheirBindings)
{
    testkit::TopLevelGraph top;
    auto* m = top.add (new PianoRollModule());
    PianoRollModuleServices services (undoManager, nullptr, ids, &groove);
    services.attachToGraph (top.graph.get());
    // The rest of the test depends on the module and the test sharing this undo manager, so it
    // stops here if the services did not reach a module that was already in the graph.
    ASSERT_EQ (m->getUndoManager(), &undoManager);

    m->addPin (new AutomationPin (Out, "Automation 2", 0, 0, 0, 1));
    m->addPin (new EventPin (Out, "Events Out 2", 0));
    auto* automation2 = automationOut (*m, 1);
    auto* events2 = eventsOut (*m, 1);

    auto& first = *m->getZone (0);
    auto* second = m->createZone();
    m->getZones().insert (-1, second);

    first.outputPin = events2;
    second->outputPin = events2;
    // The unrouted e1 sits between two envelopes that go to the removed pin. Undo must therefore
    // put e0 and e2 back at their old positions; appending them would give e1, e0, e2.
    auto* e0 = addEnv (*m, first, automation2);
    auto* e1 = addEnv (*m, first, nullptr);
    auto* e2 = addEnv (*m, first, automation2);
    auto* f0 = addEnv (*m, *second, automation2);

    // Copies the pointers in list order, so a comparison checks that the very same envelope
    // objects are there and in the same order, not just equal ones.
    auto envsOf = [] (PianoRollModule::Zone& z)
    {
        return std::vector<PianoRollModule::EnvWithDestination*> (z.envs.begin(), z.envs.end());
    };

    using Envs = std::vector<PianoRollModule::EnvWithDestination*>;

    // An automation pin two zones route envelopes to.
    undoManager.beginNewTransaction ("Remove pin");
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Module_Remove_Pin (automation2), "Remove pin"));
    EXPECT_EQ (m->indexOfPin (automation2), -1);
    EXPECT_EQ (envsOf (first), (Envs { e1 }));
    EXPECT_TRUE (envsOf (*second).empty());
    EXPECT_EQ (undoManager.getUndoDescription(), "Remove pin");

    // One undo brings back the pin and the envelopes of both zones, so unbinding them belongs to
    // the same transaction as removing the pin.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_GE (m->indexOfPin (automation2), 0);
    EXPECT_EQ (envsOf (first), (Envs { e0, e1, e2 }));
    EXPECT_EQ (envsOf (*second), (Envs { f0 }));
    EXPECT_EQ (e0->destination, automation2);

    // A second round of redo and undo shows that the remembered positions are still right after
    // having been used once.
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (envsOf (first), (Envs { e1 }));
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (envsOf (first), (Envs { e0, e1, e2 }));

    // An output event pin both zones play into.
    undoManager.beginNewTransaction ("Remove pin");
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Module_Remove_Pin (events2), "Remove pin"));
    // Losing an output pin only clears the zone's pointer; unlike the envelopes, the zone itself
    // stays. Undo has to set the pointer again in both zones.
    EXPECT_EQ (first.outputPin, nullptr);
    EXPECT_EQ (second->outputPin, nullptr);
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (first.outputPin, events2);
    EXPECT_EQ (second->outputPin, events2);

    // Undoing an added pin removes it without the pre-removal action: its envelopes are
    // parked and come back with it.
    auto* automation3 = new AutomationPin (Out, "Automation 3", 0, 0, 0, 2);
    undoManager.beginNewTransaction ("Add pin");
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Module_Add_Pin (m, automation3), "Add pin"));
    auto* g0 = m->createEnv();
    g0->destination = automation3;
    // Placed at index 1 by hand, outside the undo history. The pin's add action knows nothing of
    // this envelope, yet redo has to return it between e0 and e1.
    first.envs.insert (g0, 1);

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (envsOf (first), (Envs { e0, e1, e2 }));
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (envsOf (first), (Envs { e0, g0, e1, e2 }));
    EXPECT_EQ (g0->destination, automation3);
    ASSERT_TRUE (undoManager.undo()); // parked again, and kept until the module goes

    // The removal of automation2 stands when the history goes: its envelopes go with it
    // (the sanitizers check that they are deleted, and deleted once).
    undoManager.beginNewTransaction ("Remove pin");
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Module_Remove_Pin (automation2), "Remove pin"));
    undoManager.clearUndoHistory();
    EXPECT_EQ (envsOf (first), (Envs { e1 }));

    // Takes the module off the graph while both still exist.
    services.attachToGraph (nullptr);
}

TEST_F (PianoRollModuleTest, ADeletedModuleTakesTheEnvelopesOfARemovalThatStands)
{
    testkit::TopLevelGraph top;
    auto* m = top.add (new PianoRollModule());
    // Gives the module its undo manager directly, without the services, so the removal of its pin
    // can be recorded.
    m->setUndoManagerAndApplicationCommandManager (&undoManager, nullptr);
    addEnv (*m, *m->getZone (0), automationOut (*m));

    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Module_Remove_Pin (automationOut (*m)), "Remove pin"));
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Remove_Module (m), "Remove module"));

    // The actions are dropped newest first: the module goes before the pre-removal
    // action, which must not touch it any more.
    undoManager.clearUndoHistory();
    EXPECT_EQ (top.graph->getNumModules(), 0u);
}

//==============================================================================
TEST_F (PianoRollModuleTest, ZonesFrozenFromARemovedInstrumentAreUnfrozenOnce)
{
    // The ways in which an instrument can stop being the source of a frozen zone, and one in which
    // it leaves together with the zone that uses it.
    enum class Change { removeInstrument, removeSubGraphHoldingIt, removeItsAudioOutput, packIt, removeSubGraphHoldingBoth };

    struct Case
    {
        const char* what;
        Change change;
        // Also fixes the number of alerts: one when zones are unfrozen, however many there are,
        // and none otherwise.
        bool unfrozen;
    };

    const Case cases[] = {
        { "the instrument is deleted",                     Change::removeInstrument,          true },
        { "a sub-graph holding it is deleted",             Change::removeSubGraphHoldingIt,   true },
        { "its output audio pin is removed",               Change::removeItsAudioOutput,      true },
        { "it is packed into a sub-graph",                 Change::packIt,                    true },
        { "it leaves together with the module",            Change::removeSubGraphHoldingBoth, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        alerts.clear();

        testkit::TopLevelGraph top;
        auto* synth = new testkit::TestModule ("synth", 0, 1, 1, 0);
        auto* module = new PianoRollModule();
        Graph* holder = top.graph.get();

        // For the sub-graph cases the instrument goes two levels deep. The comma expression below
        // first adds an inner graph and then fetches it, so holder ends up as the inner graph
        // while the outer one is module 0 of the top-level graph.
        if (c.change == Change::removeSubGraphHoldingIt || c.change == Change::removeSubGraphHoldingBoth)
        {
            holder = top.add (new Graph());
            // A level deeper, so that the search must go into nested sub-graphs.
            holder = static_cast<Graph*> ((holder->addModule (new Graph()), holder->getModule (0)));
        }

        holder->addModule (synth);
        (c.change == Change::removeSubGraphHoldingBoth ? holder : top.graph.get())->addModule (module);
        // The module listens to the top-level graph even when it sits in a nested sub-graph, so
        // removals at any level above it can reach it.
        ASSERT_EQ (module->getListenedGraph(), top.graph.get());

        // Two zones are frozen from the same instrument, so that the test can tell one alert per
        // action from one alert per zone.
        auto* second = module->createZone();
        module->getZones().insert (-1, second);
        module->getZone (0)->frozenSample = makeFrozenSample (synth, 0);
        second->frozenSample = makeFrozenSample (synth, 0);

        // Keeps the instrument alive after its removal, since the frozen samples hold plain
        // pointers to it.
        auto keepSynth = retained (synth);

        switch (c.change)
        {
            case Change::removeInstrument:          top.graph->removeModule (synth, true); break;
            case Change::removeItsAudioOutput:      synth->removePin (synth->audioOut(), true); break;
            case Change::packIt:
            {
                Module* toPack[] = { synth };
                // Packing takes the instrument out of the graph it was in, so it counts as a
                // removal although the instrument lives on in the new sub-graph.
                top.graph->packModulesIntoSubGraph (new Graph(), toPack, 1);
                break;
            }
            case Change::removeSubGraphHoldingIt:
            case Change::removeSubGraphHoldingBoth:
            {
                // Holds the removed sub-graph for the checks. In the last case the module is
                // inside it, so the checks have to be made before this block ends, and continue
                // skips the ones after the switch.
                auto keep = retained (top.graph->getModule (0));
                top.graph->removeModule (keep.get(), true);

                EXPECT_EQ (module->getZone (0)->frozenSample == nullptr, c.unfrozen);
                EXPECT_EQ (alerts.size(), c.unfrozen ? 1u : 0u);
                continue;
            }
        }

        EXPECT_EQ (module->getZone (0)->frozenSample == nullptr, c.unfrozen);
        EXPECT_EQ (module->getZone (1)->frozenSample == nullptr, c.unfrozen);
        ASSERT_EQ (alerts.size(), c.unfrozen ? 1u : 0u);

        if (c.unfrozen)
        {
            EXPECT_EQ (alerts[0].message, "Some Zones were unfrozen as result of your last action.");
            EXPECT_EQ (alerts[0].title, getAppName ("Information"));
        }
    }
}

//==============================================================================
TEST_F (PianoRollModuleTest, ServicesReachModulesHoweverTheyEnterTheProject)
{
    testkit::TopLevelGraph top;
    auto* early = top.add (new PianoRollModule());

    PianoRollModuleServices services (undoManager, nullptr, ids, &groove);
    services.attachToGraph (top.graph.get());

    // A module counts as served only when all four links are in place: undo manager, id generator,
    // groove and the top-level graph it listens to.
    auto isServed = [&] (PianoRollModule& m)
    {
        return m.getUndoManager() == &undoManager && m.getPianoRollEventsUIDGenerator() == &ids
                && m.getGroove() == &groove && m.getListenedGraph() == top.graph.get();
    };

    EXPECT_TRUE (isServed (*early)) << "already in the graph";

    auto* added = top.add (new PianoRollModule());
    EXPECT_TRUE (isServed (*added)) << "added";

    // Imported: a graph restored on its own (its module then listens to it), added after.
    juce::MemoryBlock subGraphBytes;
    {
        auto source = retained (new Graph());
        auto* inner = new PianoRollModule();
        source->addModule (inner);
        // Added without an id, so a non-zero id later can only come from the services reaching the
        // module on import.
        addNote (*inner->getZone (0), 60, 0.0, 1.0, false);
        subGraphBytes = bytesOf (source->createChunk());
    }

    auto* imported = new Graph();
    ASSERT_TRUE (imported->restoreFromChunk (*chunkFromBytes (subGraphBytes)));
    auto* importedModule = dynamic_cast<PianoRollModule*> (imported->getModule (0));
    ASSERT_NE (importedModule, nullptr);
    EXPECT_EQ (importedModule->getListenedGraph(), imported);

    top.add (imported);
    EXPECT_TRUE (isServed (*importedModule)) << "imported inside a sub-graph";
    const int noteId = importedModule->getZone (0)->eventList->getEvent (0)->id;
    EXPECT_NE (noteId, 0);
    EXPECT_TRUE (ids.isTaken (noteId));

    // Brought back by undo, it keeps the ids its edit history refers to.
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Remove_Module (imported), "Remove"));
    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (isServed (*importedModule)) << "brought back by undo";
    EXPECT_EQ (importedModule->getZone (0)->eventList->getEvent (0)->id, noteId);

    // A module removed directly stops listening at once and has to be connected again by undo. One
    // that leaves inside a sub-graph behaves differently, as the end of this test shows.
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Remove_Module (added), "Remove"));
    EXPECT_EQ (added->getListenedGraph(), nullptr);
    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (isServed (*added)) << "directly removed, brought back by undo";

    // Unpacked: it moves into the top-level graph and keeps listening there.
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Unpack_Modules (top.graph.get(), imported), "Unpack"));
    EXPECT_EQ (importedModule->getParentGraph(), top.graph.get());
    EXPECT_TRUE (isServed (*importedModule)) << "unpacked";
    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (isServed (*importedModule)) << "packed again by undo";

    // A whole project restored into the top-level graph.
    const auto projectBytes = bytesOf (top.graph->createChunk());
    // The history refers to modules that the restore is about to replace, so it is dropped first.
    // The module pointers from above are not used after this point; the restored modules are found
    // by walking the graph.
    undoManager.clearUndoHistory();
    ASSERT_TRUE (top.graph->restoreFromChunk (*chunkFromBytes (projectBytes)));

    int served = 0;
    Graph::Iterator walk (top.graph.get(), true);

    while (Module* module = walk.next())
    {
        if (auto* pianoRoll = dynamic_cast<PianoRollModule*> (module))
        {
            EXPECT_TRUE (isServed (*pianoRoll)) << "restored with a project";
            ++served;
        }
    }

    // Counts the early module, the added one and the one inside the imported sub-graph. The walk
    // has to enter sub-graphs to find the third, and the count keeps the loop from passing by
    // finding nothing.
    EXPECT_EQ (served, 3);

    // Leaving the graph takes every module off it, also one that only the undo history
    // keeps, inside a removed sub-graph.
    auto* removedGraph = new Graph();
    auto* removedModule = new PianoRollModule();
    removedGraph->addModule (removedModule);
    top.add (removedGraph);
    ASSERT_TRUE (undoManager.perform (new Undoableaction_Graph_Remove_Module (removedGraph), "Remove"));
    // Removing the sub-graph leaves the module inside it listening to the top-level graph. Walking
    // the graph can't find this module any more, so detaching has to reach it in some other way.
    EXPECT_EQ (removedModule->getListenedGraph(), top.graph.get());

    services.attachToGraph (nullptr);
    EXPECT_EQ (removedModule->getListenedGraph(), nullptr);
    walk = Graph::Iterator (top.graph.get(), true);

    while (Module* module = walk.next())
    {
        if (auto* pianoRoll = dynamic_cast<PianoRollModule*> (module))
        {
            EXPECT_EQ (pianoRoll->getListenedGraph(), nullptr);
        }
    }
}

//==============================================================================
TEST_F (PianoRollModuleTest, RemovingAZoneKeepsTheEditedZoneIndexTruthful)
{
    auto m = retained (new PianoRollModule());

    // With the zone that each new module starts with, this makes four, at indexes 0 to 3.
    for (int i = 0; i < 3; ++i)
        m->getZones().insert (-1, m->createZone());

    m->setLastEditedZone (2);
    // Removing zone 0 moves the edited zone from index 2 to 1. The next removal takes the last of
    // the three that remain, behind the edited zone, so the index stays 1.
    m->getZones().remove (0, true);
    EXPECT_EQ (m->getLastEditedZone(), 1) << "an earlier zone went: the index follows its zone";

    m->getZones().remove (2, true);
    EXPECT_EQ (m->getLastEditedZone(), 1) << "a later zone went";

    // Recording is switched on just before the edited zone goes, to show that its removal stops
    // recording as well as clearing the index.
    m->record (true);
    m->getZones().remove (1, true);
    EXPECT_EQ (m->getLastEditedZone(), -1) << "the edited zone went";
    EXPECT_FALSE (m->isRecording());
}

TEST_F (PianoRollModuleTest, ZoneCopiesAndSwapsMoveSettingsButNeverContent)
{
    auto m = retained (new PianoRollModule());
    auto& listed = *m->getZone (0);
    addNote (listed, 60, 0.0, 1.0);
    addEnv (*m, listed, automationOut (*m));
    auto* sample = makeFrozenSample (nullptr, 0);
    listed.frozenSample = sample;
    auto* listedNotes = listed.eventList;

    ::Zone plain;
    // This is a zone of the base type, without the piano roll's own settings. Copying from it
    // brings none of its values across: the listed zone shows the default name and low key 0, not
    // "plain" and 10.
    plain.name = "plain";
    plain.lowKey0 = 10;
    listed.copyFrom (&plain);
    EXPECT_EQ (listed.name, "Unnamed Zone");
    EXPECT_EQ (listed.lowKey0, 0);

    std::unique_ptr<PianoRollModule::Zone> edit (m->createZone());
    edit->name = "edited";
    edit->rootKey = 30;
    edit->sliceDistance = 4;
    edit->outputPin = nullptr;
    edit->inputMidiChannel = 3;
    edit->outputMidiChannel = -1;
    edit->envMode = ZoneEnvMode::add;
    auto* editNotes = edit->eventList;

    // Exchanges settings in both directions: root key 30 goes to the listed zone and 60 to the
    // edited one. Notes, envelopes and the frozen sample stay with the zone that has them, which
    // the pointers taken beforehand confirm.
    m->getZones().swapZoneWith (0, *edit);

    EXPECT_EQ (listed.name, "edited");
    EXPECT_EQ (listed.rootKey, 30);
    EXPECT_EQ (listed.sliceDistance, 4);
    EXPECT_EQ (listed.outputPin, nullptr);
    EXPECT_EQ (listed.inputMidiChannel, 3);
    EXPECT_EQ (listed.outputMidiChannel, -1);
    EXPECT_EQ (listed.envMode, ZoneEnvMode::add);
    EXPECT_EQ (edit->rootKey, 60);
    EXPECT_EQ (edit->outputPin, eventsOut (*m));

    EXPECT_EQ (listed.eventList, listedNotes);
    EXPECT_EQ (listed.envs.size(), 1);
    EXPECT_EQ (listed.frozenSample, sample);
    EXPECT_EQ (edit->eventList, editNotes);
    EXPECT_EQ (edit->envs.size(), 0);
    EXPECT_EQ (edit->frozenSample, nullptr);
}

// Modules are made by their class name, "PianoRollModule", with upper and lower case respected.
// The name shown to users, "PianoRoll", is a different string and gives null. The first call goes
// through the factories that the fixture registered, the later ones ask a factory directly.
TEST_F (PianoRollModuleTest, TheFactoryMakesModulesByClassName)
{
    std::unique_ptr<Module> made (createModuleForClassName ("PianoRollModule"));
    EXPECT_NE (dynamic_cast<PianoRollModule*> (made.get()), nullptr);

    PianoRollModuleFactory factory;
    EXPECT_EQ (factory.createModuleForName ("PianoRoll"), nullptr);
    EXPECT_EQ (factory.createModuleForName ("pianorollmodule"), nullptr);
}

} // namespace
