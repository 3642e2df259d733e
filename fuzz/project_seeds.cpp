// Writes the seed projects of fuzz_project into a folder (run by hand when the file format
// grows, from a build whose test plugins are built):
//   make_project_seeds <folder>
//
// Real projects saved through the program's own save, holding every module kind: nested
// graphs, plugin modules with the project's own VST 2 effect (latent, so that connections
// carry compensation delays), a plugin that cannot be found, the project's VST3 plugin,
// and a piano roll with zones, notes, envelopes and a frozen zone. Then small copies of the
// crafted projects that once made restores unbounded: connections claiming the longest
// delay, pins with the most audio lines, many connections, modules saved as bare names.

#include "Source/ModuleKinds.h"
#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/pianoroll/GraphFreezer.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "misc/UIDGenerator.h"
#include "tests/engine/CraftedProjects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
    using namespace VOXE;

    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    /** The root graph with the pins of the program's root graph. */
    Graph* rootGraph()
    {
        auto* g = new Graph();
        g->retain();
        g->addPin (new AudioPin (In, "Audio In", 2, 0));
        g->addPin (new EventPin (In, "MIDI In", 0));
        g->addPin (new AudioPin (Out, "Audio Out", 2, 0));
        g->addPin (new EventPin (Out, "MIDI Out", 0));
        g->prepareToPlay (sampleRate, blockSize, false);
        return g;
    }

    Pin* pin (Module* m, Direction d, MediaType t, int i = 0) { return m->getPin (d, t, i); }

    void join (Pin* source, Pin* destination)
    {
        if (source == nullptr || destination == nullptr || source->connectTo (*destination, true) == nullptr)
            std::fprintf (stderr, "could not join %s and %s\n", source != nullptr ? source->getName().toRawUTF8() : "?",
                          destination != nullptr ? destination->getName().toRawUTF8() : "?");
    }

    /** A new instance of the first type in one of the project's test plugins, or null. */
    std::unique_ptr<juce::AudioPluginInstance> testPlugin (const juce::String& relativePath)
    {
        const auto file = juce::File (RACKMERE_TEST_PLUGINS_DIR).getChildFile (relativePath).getFullPathName();
        auto& formats = AudioPluginToolBox::getInstance()->getAudioPluginFormatManager();
        juce::OwnedArray<juce::PluginDescription> found;

        for (auto* format : formats.getFormats())
            if (format->fileMightContainThisPluginType (file))
                format->findAllTypesForFile (found, file);

        if (found.isEmpty())
            return nullptr;

        juce::String error;
        return formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    }

    /** The project's VST 2 effect with its latency parameter set, in a module with an
        automation pin on its gain. */
    JUCEAudioPluginModule* effectModule (const juce::String& name, float latencyValue)
    {
        auto instance = testPlugin ("vst/RackmereEffect.so");

        if (instance == nullptr)
            return nullptr;

        if (auto* latency = instance->getParameters()[1])
            latency->setValue (latencyValue);

        auto* module = new JUCEAudioPluginModule (instance.release());
        module->setName (name);
        module->addPin (new AutomationPin (In, "Gain", 0u));
        return module;
    }

    /** The project's VST3 plugin with its gain changed, so that its state says something. */
    JUCEAudioPluginModule* vst3Module()
    {
        auto instance = testPlugin ("vst3/RackmereTest.vst3");

        if (instance == nullptr)
            return nullptr;

        if (auto* gain = instance->getParameters()[0])
            gain->setValueNotifyingHost (0.8f);

        return new JUCEAudioPluginModule (instance.release());
    }

    void addNote (PianoRollModule::Zone& zone, int pitch, double start, double length)
    {
        PianoRollEvent note;
        note.pitch = (int16_t) pitch;
        note.channel = 1;
        note.onVelocity = 0.75f;
        note.timestamp = Timestamp (start);
        note.length = Timestamp (length);
        zone.eventList->addEvent (note, true);
    }

    PianoRollModule::EnvWithDestination* addEnv (PianoRollModule& module, PianoRollModule::Zone& zone, AutomationPin* destination)
    {
        auto* env = module.createEnv();
        env->destination = destination;
        zone.envs.add (env);
        return env;
    }

    /** Two zones of notes with envelopes on both automation pins, and a frozen zone. */
    PianoRollModule* pianoRoll (UIDGenerator& ids)
    {
        auto* m = new PianoRollModule();
        m->setPianoRollEventsUIDGenerator (&ids, true);
        m->addPin (new AutomationPin (Out, "Automation 2", 0, 3, 1, 7));
        m->addPin (new EventPin (Out, "Events Out 2", 1));

        auto* automation = static_cast<AutomationPin*> (pin (m, Out, Automation, 0));
        auto* automation2 = static_cast<AutomationPin*> (pin (m, Out, Automation, 1));

        auto& lead = *m->getZone (0);
        lead.name = "Lead";
        lead.lowKey0 = lead.lowKey1 = 36;
        lead.highKey0 = lead.highKey1 = 84;
        lead.rootKey = 60;
        lead.eventList->setLoopEnd (Timestamp (4.0));
        addNote (lead, 60, 0.0, 0.5);
        addNote (lead, 64, 0.25, 0.5);
        addNote (lead, 67, 1.0, 1.5);

        auto* shaped = addEnv (*m, lead, automation);
        EnvPoint point;
        point.duration = 0.5;
        point.level = 0.3f;
        shaped->insertPointAt (1, point, false);
        addEnv (*m, lead, automation2);

        auto* bass = m->createZone();
        bass->name = "Bass";
        bass->lowKey0 = bass->lowKey1 = 0;
        bass->highKey0 = bass->highKey1 = 35;
        bass->envMode = ZoneEnvMode::add;
        bass->outputPin = static_cast<EventPin*> (pin (m, Out, Events, 1));
        addNote (*bass, 36, 0.0, 2.0);
        addEnv (*m, *bass, automation);
        m->getZones().insert (-1, bass);

        auto* frozenZone = m->createZone();
        frozenZone->name = "Frozen";
        addNote (*frozenZone, 48, 0.5, 1.0);

        auto* sample = new FrozenGraphSample();
        sample->sampleRate = sampleRate;
        sample->lengthSamples = 64.0;
        sample->loopStartSample = 16.0;
        sample->loopEndSample = 48.0;
        sample->lengthPPQ = 0.1;
        sample->bpm = 125.0;
        auto* frozen = sample->frozenModules.add (new FrozenGraphSample::FrozenModule());
        frozen->moduleIndex = 1;

        if (frozen->allocateChannels (2, 64))
            for (int i = 0; i < 64; ++i)
                frozen->channels[0][i] = frozen->channels[1][i] = 0.5f * (float) std::sin (0.2 * i);

        frozenZone->frozenSample = sample;
        m->getZones().insert (-1, frozenZone);
        return m;
    }

    void save (Graph* graph, const juce::File& file)
    {
        if (! writeGraphToFile (graph, file))
            std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
    }

    void save (const juce::MemoryBlock& bytes, const juce::File& file)
    {
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
            std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 1;

    const juce::ScopedJuceInitialiser_GUI framework;
    registerModuleKinds();
    JUCEAudioPluginModule::setMissingPluginWarningHandler ([] (const juce::String&, const juce::String&) {});

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    UIDGenerator ids;

    {
        // Every module kind: a latent effect played by a piano roll, with a direct path
        // beside it that waits for it; a bus graph holding a graph with a second effect.
        auto* g = rootGraph();
        auto* effect = effectModule ("Effect", 1.0f);
        auto* roll = pianoRoll (ids);

        if (effect == nullptr)
        {
            std::fprintf (stderr, "the test effect is not built\n");
            return 1;
        }

        g->addModule (roll);
        g->addModule (effect);

        join (pin (g, In, Audio), pin (effect, In, Audio));
        join (pin (effect, Out, Audio), pin (g, Out, Audio));
        join (pin (g, In, Audio), pin (g, Out, Audio));
        join (pin (g, In, Events), pin (roll, In, Events));
        join (pin (roll, Out, Events), pin (effect, In, Events));
        join (pin (roll, Out, Automation), pin (effect, In, Automation));
        join (pin (effect, Out, Events), pin (g, Out, Events));

        auto* bus = new Graph();
        bus->setName ("Bus");
        bus->addPin (new AudioPin (In, "bus in", 2, -1));
        bus->addPin (new AudioPin (Out, "bus out", 2, -1));
        bus->addPin (new EventPin (In, "bus notes", -1));
        g->addModule (bus);

        auto* inner = new Graph();
        inner->setName ("Inner");
        inner->addPin (new AudioPin (In, "inner in", 2, -1));
        inner->addPin (new AudioPin (Out, "inner out", 1, -1));
        inner->addPin (new EventPin (In, "inner notes", -1));
        bus->addModule (inner);

        auto* innerEffect = effectModule ("Inner Effect", 0.0f);
        inner->addModule (innerEffect);
        join (pin (inner, In, Audio), pin (innerEffect, In, Audio));
        join (pin (inner, In, Events), pin (innerEffect, In, Events));
        join (pin (innerEffect, Out, Audio), pin (inner, Out, Audio));
        join (pin (inner, In, Audio), pin (inner, Out, Audio));

        join (pin (bus, In, Audio), pin (inner, In, Audio));
        join (pin (bus, In, Events), pin (inner, In, Events));
        join (pin (inner, Out, Audio), pin (bus, Out, Audio));
        join (pin (effect, Out, Audio), pin (bus, In, Audio));
        join (pin (roll, Out, Events, 1), pin (bus, In, Events));
        join (pin (bus, Out, Audio), pin (g, Out, Audio));

        save (g, folder.getChildFile ("every_module_kind.gra"));
        g->release();
    }

    {
        // A plugin that cannot be found keeps its saved pins and state.
        auto* g = rootGraph();
        auto* effect = effectModule ("Effect", 0.0f);

        if (effect != nullptr)
        {
            g->addModule (effect);
            join (pin (g, In, Audio), pin (effect, In, Audio));
            join (pin (effect, Out, Audio), pin (g, Out, Audio));

            std::unique_ptr<Chunk> chunk (g->createChunk());
            juce::MemoryOutputStream out;
            writeStreamHeader (out);
            chunk->write (out);

            // The plugin's file and name as another machine's, the same length.
            auto bytes = out.getMemoryBlock();
            auto* text = static_cast<char*> (bytes.getData());

            for (size_t i = 0; i + 14 <= bytes.getSize(); ++i)
                if (std::memcmp (text + i, "RackmereEffect", 14) == 0)
                    std::memcpy (text + i, "ElsewhereFxZ93", 14);

            juce::MemoryOutputStream moved;
            moved.write (bytes.getData(), bytes.getSize());
            addChecksumToOutputStream (moved, GraphFile::checksumOffset);
            save (moved.getMemoryBlock(), folder.getChildFile ("missing_plugin.gra"));
        }

        g->release();
    }

    {
        // A VST3 plugin, whose state is XML inside JUCE's binary wrapping.
        auto* g = rootGraph();

        if (auto* plugin = vst3Module())
        {
            g->addModule (plugin);
            join (pin (g, In, Audio), pin (plugin, In, Audio));
            join (pin (plugin, Out, Audio), pin (g, Out, Audio));
            join (pin (g, In, Events), pin (plugin, In, Events));
            save (g, folder.getChildFile ("vst3_plugin.gra"));
        }
        else
        {
            std::fprintf (stderr, "the VST3 test plugin is not built\n");
        }

        g->release();
    }

    // Small crafted projects of the kinds that once made restores unbounded (the largest
    // are regression tests): they show the fuzzer the shapes, and stay quick to run.
    save (testkit::crafted::savedDelaysProject (2), folder.getChildFile ("saved_delays.gra"));
    save (testkit::crafted::widePinsProject (4, 64, 1), folder.getChildFile ("wide_pins.gra"));
    save (testkit::crafted::widePinsProject (4, 64, 2), folder.getChildFile ("wide_pins_nested.gra"));
    save (testkit::crafted::manyConnectionsProject (3), folder.getChildFile ("many_connections.gra"));
    save (testkit::crafted::manyModulesProject (3, "PianoRollModule"), folder.getChildFile ("bare_piano_rolls.gra"));

    return 0;
}
