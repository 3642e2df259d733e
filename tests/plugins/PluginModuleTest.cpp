// The plugin module with the project's own test plugins: pins from the plugin's layout,
// audio, parameters and MIDI through the graph, saved state, damaged VST 2 states, a
// plugin gone missing, latency changes, a VST3 plugin through the same module, and
// bursts of MIDI through the graph and a plugin without allocating.

#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "misc/Chunk.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/plugins/TestPluginFiles.h"
#include "tests/plugins/Vst2StateBytes.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/InertProcessor.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using namespace testkit;

namespace
{
    using testplugins::describe;
    using testplugins::instantiate;
    using testplugins::vst2Plugin;
    using testplugins::vst3Plugin;

    // An audio pin reduced to the three facts the layout tests compare, so that whole vectors of
    // pins can be checked with one EXPECT_EQ. Their order counts as well: the same pins in another
    // sequence are a mismatch.
    struct PinInfo
    {
        juce::String name;
        unsigned lines;
        int channel;

        bool operator== (const PinInfo& o) const { return name == o.name && lines == o.lines && channel == o.channel; }
    };

    // Copies the facts out of the live pins in index order. The cast is unchecked, so it relies on
    // the module listing nothing but AudioPin objects under Audio. A module without audio pins in
    // that direction gives an empty vector, which is what the synth case expects for its inputs.
    std::vector<PinInfo> audioPins (const Module& module, Direction direction)
    {
        std::vector<PinInfo> pins;

        for (unsigned p = 0; p < module.getNumPins (direction, Audio); ++p)
        {
            auto* pin = static_cast<AudioPin*> (module.getPins (direction, Audio)[p]);
            pins.push_back ({ pin->getName(), pin->getNumAudioLines(), pin->getCorrespondingHardwareIO() });
        }

        return pins;
    }

    /** A copy of a test plugin under its own file name (VST 2 plugins are named after
        their file) in a folder of its own, removed with the object. */
    struct PluginCopy
    {
        // The random part of the folder name keeps copies made by tests running at the same time
        // apart. The result of the copying is not reported here, so a test has to check the file,
        // or the plugin loaded from it, before relying on it.
        explicit PluginCopy (const juce::String& name)
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("rackmere_plugin_copy_" + juce::Uuid().toString())),
              file (folder.getChildFile (name + ".so"))
        {
            folder.createDirectory();
            vst2Plugin (name).copyFileTo (file);
        }

        ~PluginCopy()   { folder.deleteRecursively(); }

        // The declaration order matters: file is initialised from folder, and members are
        // initialised in the order in which they are declared.
        juce::File folder, file;
    };

    // Serialises the module's chunk so that two saves can be compared byte by byte. A module that
    // gives no chunk yields an empty vector; a caller must rule that out first, because two empty
    // results would compare equal and prove nothing.
    std::vector<uint8_t> savedBytes (Module& module)
    {
        std::unique_ptr<Chunk> chunk (module.createChunk());

        if (chunk == nullptr)
            return {};

        juce::MemoryOutputStream out;
        chunk->write (out);
        auto* p = static_cast<const uint8_t*> (out.getData());
        return { p, p + out.getDataSize() };
    }

    std::vector<uint8_t> savedBytes (Graph& graph)
    {
        std::unique_ptr<Chunk> chunk (graph.createChunk());
        juce::MemoryOutputStream out;
        chunk->write (out);
        auto* p = static_cast<const uint8_t*> (out.getData());
        return { p, p + out.getDataSize() };
    }

    // Sends the graph's chunk through its serialised form and reads it into a new one, so that a
    // later restore works from what a project file would hold and not from the chunk object the
    // graph built. The input stream reads straight from the memory of the output stream, which
    // therefore has to outlive it.
    std::unique_ptr<Chunk> saved (Graph& graph)
    {
        juce::MemoryOutputStream out;
        std::unique_ptr<Chunk> chunk (graph.createChunk());
        chunk->write (out);

        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        auto copy = std::make_unique<Chunk> (0, "");
        copy->read (in);
        return copy;
    }

    /** The processor through which an outer host would see the whole system: four
        parameters, and a note of what reaches them. */
    class OuterProcessor : public InertProcessor<juce::AudioProcessor>,
                           private juce::AudioProcessorListener
    {
    public:
        // The processor takes ownership of the parameters and listens to itself, so whatever
        // reaches them from the graph ends up in heard. Their range of 0 to 1 makes the plain
        // value and the normalised value the same number.
        OuterProcessor()
        {
            for (int i = 0; i < 4; ++i)
                addParameter (new juce::AudioParameterFloat (juce::ParameterID ("p" + juce::String (i), 1), "P" + juce::String (i), 0.0f, 1.0f, 0.0f));

            addListener (this);
        }

        ~OuterProcessor() override  { removeListener (this); }

        // The notifications in order of arrival. Moving parameter 2 to 0.75 leaves "begin 2",
        // "value 2 0.75", "end 2", so one comparison checks the index, the value and the sequence.
        juce::StringArray heard;

        const juce::String getName() const override                { return "outer"; }

    private:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            heard.add ("value " + juce::String (index) + " " + juce::String (value));
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override  { heard.add ("begin " + juce::String (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override    { heard.add ("end " + juce::String (index)); }
        void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) override {}
    };

    /** A user's move of a plugin parameter: a gesture around a new value. */
    void moveParameter (juce::AudioProcessorParameter& parameter, float value)
    {
        parameter.beginChangeGesture();
        // Sets the value and then tells the parameter's listeners. The tests that merely need a
        // parameter at some value call setValue instead.
        parameter.setValueNotifyingHost (value);
        parameter.endChangeGesture();
    }

    /** The test plugins are built with the project; without them (a partial build)
        these tests have nothing to load. */
    class PluginModuleTest : public testing::Test
    {
    protected:
        // A skip issued here keeps the test body from running, though TearDown still runs. The
        // warning handler is installed after that check and captures this fixture, so it must not
        // stay in place longer than the fixture exists.
        void SetUp() override
        {
            VOXE::registerAudioPluginModuleFactory();

            if (! vst2Plugin ("RackmereEffect").existsAsFile())
                GTEST_SKIP() << "the test plugins are not built";

            JUCEAudioPluginModule::setMissingPluginWarningHandler ([this] (const juce::String& title, const juce::String& message)
            {
                warnings.add (title + ": " + message);
            });
        }

        void TearDown() override
        {
            // The handler is shared by the whole program. An empty one takes the place of the one
            // from SetUp, because that one would write to the warnings of a fixture that has been
            // destroyed.
            JUCEAudioPluginModule::setMissingPluginWarningHandler ([] (const juce::String&, const juce::String&) {});
        }

        // Gives the test JUCE's message manager, which the latency test needs to run its dispatch
        // loop. As the first member it is constructed before warnings and destroyed after it.
        juce::ScopedJuceInitialiser_GUI juce;
        juce::StringArray warnings;
    };
}

//==============================================================================
TEST_F (PluginModuleTest, PinsFollowThePluginsLayoutAndMidiAbilities)
{
    struct Case
    {
        const char* plugin;
        bool midiIn, midiOut;
        std::vector<PinInfo> inputs, outputs;
    };

    // A stereo bus becomes one pin of two lines, while three mono outputs become three pins of one
    // line with the hardware channels 0, 1 and 2. The synth has no audio input and so no input pin
    // at all, not a pin without lines.
    const Case cases[] = {
        { "RackmereEffect", true, true, { { "Audio In 1", 2, 0 } }, { { "Audio Out 1", 2, 0 } } },
        { "RackmereSynth", true, false, {}, { { "Audio Out 1", 2, 0 } } },
        { "RackmereOneInThreeOut", false, false, { { "Audio In 1", 1, 0 } },
          { { "Audio Out 1", 1, 0 }, { "Audio Out 2", 1, 1 }, { "Audio Out 3", 1, 2 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.plugin);
        auto* plugin = instantiate (vst2Plugin (c.plugin));
        ASSERT_NE (plugin, nullptr);

        auto module = retained (new JUCEAudioPluginModule (plugin));
        EXPECT_EQ (module->getName(), plugin->getName());
        EXPECT_EQ (audioPins (*module, In), c.inputs);
        EXPECT_EQ (audioPins (*module, Out), c.outputs);

        // A plugin without the MIDI ability has no pin at index 0, and getPin then gives a null
        // pointer. The comparison with the flags of the case therefore covers both presence and
        // absence.
        auto* midiIn = module->getPin (In, Events, 0);
        auto* midiOut = module->getPin (Out, Events, 0);
        EXPECT_EQ (midiIn != nullptr, c.midiIn);
        EXPECT_EQ (midiOut != nullptr, c.midiOut);

        if (midiIn != nullptr)
        {
            EXPECT_EQ (midiIn->getName(), "MIDI In");
        }

        if (midiOut != nullptr)
        {
            EXPECT_EQ (midiOut->getName(), "MIDI Out");
        }

        // Only input automation pins may be added or removed by the user.
        EXPECT_TRUE (module->canPinBeAdded (In, Automation));
        EXPECT_FALSE (module->canPinBeAdded (In, Audio));
        EXPECT_FALSE (module->canPinBeAdded (Out, Automation));
    }
}

// Follows one signal and one controller from the device's side to the plugin and back. The
// plugin's gain is twice its parameter value: the default of 0.5 gives a factor of 1, and a
// controller at 127 gives 1.0 and so a factor of 2.
TEST_F (PluginModuleTest, AudioAndAParameterReachThePluginThroughTheGraph)
{
    TopLevelGraph top;
    auto* module = top.add (new JUCEAudioPluginModule (instantiate (vst2Plugin ("RackmereEffect"))));
    ASSERT_NE (module->getPlugin(), nullptr);

    // The last argument is the index of the plugin parameter that the pin drives, here the first.
    // The pin has to be added to the module before anything can be connected to it.
    auto* gainPin = new AutomationPin (In, "Gain", 0u);
    ASSERT_TRUE (module->addPin (gainPin));

    // Controller 7 on channel 0 of row 0 drives the plugin's first parameter.
    auto* controller = new AutomationPin (In, "CC 7", 0, 0, 0, 7);
    top.graph->addPin (controller);

    ASSERT_NE (top.audioIn->connectTo (*module->getPin (In, Audio, 0), true), nullptr);
    ASSERT_NE (module->getPin (Out, Audio, 0)->connectTo (*top.audioOut, true), nullptr);
    ASSERT_NE (controller->connectTo (*gainPin, true), nullptr);

    // Fills the input channels with one level and renders a single block. With a constant input,
    // any sample past the plugin's latency shows the gain directly, and its exact position does
    // not matter.
    auto renderConstant = [&] (float value)
    {
        for (auto& channel : top.inputs)
            std::fill (channel.begin(), channel.end(), value);

        top.render();
    };

    // The default gain leaves the level alone (after the plugin's own 64 samples).
    for (int block = 0; block < 4; ++block)
        renderConstant (0.25f);

    // Sample 300 of the fourth block lies well after the 64 samples of latency, so the start-up
    // silence has passed.
    EXPECT_NEAR (top.outputs[0][300], 0.25f, 1.0e-6f);
    EXPECT_NEAR (top.outputs[1][300], 0.25f, 1.0e-6f);

    // The highest controller value, 127, stands for the parameter's maximum of 1.0.
    top.inputLists[0]->addEvent (rawMidi (0xB0, 7, 127), EventList::BySamplePosition);

    for (int block = 0; block < 4; ++block)
    {
        renderConstant (0.25f);
        // The controller event is present in the first of the four blocks alone. The later blocks
        // show that the parameter keeps its value once the event has gone.
        top.inputLists[0]->clear();
    }

    // Full gain doubles the input.
    EXPECT_NEAR (top.outputs[0][300], 0.5f, 1.0e-6f);
}

// Checks how an event position outside the block is handled. The note is placed at sample 700 of a
// 512-sample block, so it must be moved to 511, the last valid index, and neither dropped nor
// passed on with a position the plugin could not use.
TEST_F (PluginModuleTest, MidiBeyondTheBlockIsHandedOverAtItsLastSampleAndTheEchoReachesMidiOut)
{
    TopLevelGraph top;
    auto* module = top.add (new JUCEAudioPluginModule (instantiate (vst2Plugin ("RackmereEffect"))));
    ASSERT_NE (module->getPin (Out, Events, 0)->connectTo (*top.midiOut, true), nullptr);

    // Straight into the module's input (a connection would carry it over into the next
    // block instead): the plugin gets it at the block's last sample and echoes it there.
    static_cast<EventPin*> (module->getPin (In, Events, 0))->getEventList().addEvent (noteOn (60, 700), EventList::BySamplePosition);
    top.render();

    const auto& out = *top.outputLists[0];
    // An ASSERT, because the lines below read event 0, which has to exist.
    ASSERT_EQ (out.getNumEvents(), 1u);
    EXPECT_TRUE (out.getEvent (0).isNoteOn());
    EXPECT_EQ (out.getEvent (0).pitch, 60);
    EXPECT_EQ (out.getEvent (0).samplePos, 511);
}

// Saves a module, restores it into an empty one and saves that again. Equal bytes show that
// nothing is lost, reordered or added on the way, including the automation pin the user added.
TEST_F (PluginModuleTest, SavedStateComesBackByteForByte)
{
    auto* plugin = instantiate (vst2Plugin ("RackmereEffect"));
    ASSERT_NE (plugin, nullptr);
    // A value away from the default of 0.5, so that a plugin that was loaded without its state
    // would be noticed.
    plugin->getParameters()[0]->setValue (0.8f);

    auto original = retained (new JUCEAudioPluginModule (plugin));
    original->addPin (new AutomationPin (In, "Gain", 0u));
    const auto first = savedBytes (*original);
    // Without this check a module that saved nothing would pass the byte comparison below with two
    // empty vectors.
    ASSERT_FALSE (first.empty());

    std::unique_ptr<Chunk> chunk (original->createChunk());
    // A module built without a plugin is the starting point of a restore: the chunk's description
    // decides which plugin is loaded into it.
    auto restored = retained (new JUCEAudioPluginModule (nullptr));
    ASSERT_TRUE (restored->restoreFromChunk (*chunk));
    ASSERT_NE (restored->getPlugin(), nullptr);

    EXPECT_NEAR (restored->getPlugin()->getParameters()[0]->getValue(), 0.8f, 1.0e-6f);
    EXPECT_EQ (restored->getNumPins (In, Automation), 1u);
    EXPECT_EQ (savedBytes (*restored), first);
    EXPECT_TRUE (warnings.isEmpty());
}

// Restores a single module from a chunk built by hand. The description is intact and the state is
// not, so the plugin itself must load, keep its default values and still render, with a line in
// the log and no warning about a missing plugin.
TEST_F (PluginModuleTest, ADamagedVst2StateThatOnceCrashedTheHostLeavesThePluginAtItsDefaults)
{
    std::unique_ptr<juce::AudioPluginInstance> effect (instantiate (vst2Plugin ("RackmereEffect")));
    ASSERT_NE (effect, nullptr);

    // The module's chunk as a project keeps it, with a bank whose parameter count
    // sends JUCE's loader a gigabyte before the state.
    const auto state = Vst2StateBytes::crashingBank();
    // The items are added in the order in which the module's own chunk holds them: class,
    // revision, description, state. Reading depends on the position of an item, so this order has
    // to be kept.
    Chunk chunk (JUCEAudioPluginModule::chunkId, "JUCEAudioPluginModule");
    chunk.addString ("class", "JUCEAudioPluginModule");
    chunk.addInt16 ("revision", (int16_t) JUCEAudioPluginModule::chunkRevision);
    chunk.addString ("pluginDescription", PluginDescriptionEx (effect->getPluginDescription()).toXmlDocumentText().toRawUTF8());
    chunk.addBinary ("pluginState", state.data(), state.size(), true);

    // Created before the restore, because the refusal is logged while the state is being loaded.
    const CapturingLogger log;
    TopLevelGraph top;
    auto* module = top.add (new JUCEAudioPluginModule (nullptr));
    ASSERT_TRUE (module->restoreFromChunk (chunk));

    ASSERT_NE (module->getPlugin(), nullptr);
    // 0.5 is the plugin's default, so the damaged bank has changed nothing.
    EXPECT_FLOAT_EQ (module->getPlugin()->getParameters()[0]->getValue(), 0.5f);
    EXPECT_TRUE (log.contains ("\"RackmereEffect\"") && log.contains ("refused"));
    EXPECT_TRUE (warnings.isEmpty());

    // The audio pins are fetched after the restore, since the module had no plugin to take a
    // layout from before it. Rendering a block then shows that the plugin still works after its
    // state was refused.
    top.audioIn->connectTo (*module->getPin (In, Audio, 0), true);
    module->getPin (Out, Audio, 0)->connectTo (*top.audioOut, true);
    top.render();
}

// The same kind of damage, met the way a user would meet it: a complete project is saved, altered
// in its bytes and opened again through the graph. Losing the plugin's state must not cost the
// module or its connections.
TEST_F (PluginModuleTest, AProjectWithADamagedVst2StateOpensWithThePluginAtItsDefaults)
{
    std::vector<uint8_t> project;

    {
        TopLevelGraph top;
        auto* module = top.add (new JUCEAudioPluginModule (instantiate (vst2Plugin ("RackmereEffect"))));
        ASSERT_NE (module->getPlugin(), nullptr);
        // Saved as 0.8, so that finding 0.5 after reopening proves the stored state was not
        // applied.
        module->getPlugin()->getParameters()[0]->setValue (0.8f);
        top.audioIn->connectTo (*module->getPin (In, Audio, 0), true);
        module->getPin (Out, Audio, 0)->connectTo (*top.audioOut, true);
        project = savedBytes (*top.graph);
    }

    // Damaged on disk: the chunk size inside the plugin's state claims a gigabyte.
    const uint8_t marker[] = { 'C', 'c', 'n', 'K' };
    // Finds the first place where the marker occurs in the project's bytes; the offsets below
    // count from there.
    auto state = std::search (project.begin(), project.end(), std::begin (marker), std::end (marker));
    ASSERT_LT (state + 160, project.end());
    // Overwrites the four bytes at the offsets 156 to 159, within the 160 checked above. 1u << 30
    // is 1,073,741,824, written as 40 00 00 00 with the highest byte first.
    Vst2StateBytes::writeBigEndian (&*state + 156, 1u << 30);

    juce::MemoryInputStream in (project.data(), project.size(), false);
    Chunk chunk (0, "");
    // The project itself must still be readable: the damage lies inside the plugin's state, which
    // the chunk carries as plain bytes, so the structure around it is intact.
    ASSERT_TRUE (chunk.read (in));

    const CapturingLogger log;
    TopLevelGraph reopened;
    ASSERT_TRUE (reopened.graph->restoreFromChunk (chunk));

    auto* module = dynamic_cast<JUCEAudioPluginModule*> (reopened.graph->getModule (0));
    ASSERT_NE (module, nullptr);
    ASSERT_NE (module->getPlugin(), nullptr);
    EXPECT_FLOAT_EQ (module->getPlugin()->getParameters()[0]->getValue(), 0.5f);
    // One connection into the plugin and one out of it. They can be restored because the plugin
    // was loaded and its pins exist.
    EXPECT_EQ (reopened.graph->getNumConnectionsInGraph(), 2u);
    EXPECT_TRUE (log.contains ("\"RackmereEffect\"") && log.contains ("refused"));
    reopened.render();
}

// Takes the plugin's file away between saving and reopening. The module must then stand in for the
// plugin: keep its name, pins, connections and saved state, render silence, and write back the
// same bytes, so that the project loses nothing by being saved on a computer without the plugin.
TEST_F (PluginModuleTest, AMissingPluginWarnsOnceAndIsSavedBackUnchanged)
{
    const PluginCopy copy ("RackmereEffect");
    ASSERT_TRUE (copy.file.existsAsFile());

    std::vector<uint8_t> before;
    std::unique_ptr<Chunk> project;

    {
        TopLevelGraph top;
        auto* module = top.add (new JUCEAudioPluginModule (instantiate (copy.file)));
        ASSERT_NE (module->getPlugin(), nullptr);
        module->getPlugin()->getParameters()[0]->setValue (0.3f);
        top.audioIn->connectTo (*module->getPin (In, Audio, 0), true);
        module->getPin (Out, Audio, 0)->connectTo (*top.audioOut, true);
        top.midiIn->connectTo (*module->getPin (In, Events, 0), true);

        // Both results come from the same unchanged graph: the bytes serve as the reference for
        // comparison, the chunk is what gets reopened.
        before = savedBytes (*top.graph);
        project = saved (*top.graph);
    }

    // Deleted after the scope above has ended, when the graph that used the plugin is gone. From
    // here on the path in the saved description leads nowhere.
    ASSERT_TRUE (copy.file.deleteFile());

    TopLevelGraph reopened;
    ASSERT_TRUE (reopened.graph->restoreFromChunk (*project));

    EXPECT_EQ (warnings.size(), 1);
    EXPECT_TRUE (warnings[0].contains ("Couldn't load plugin 'RackmereEffect'! Please go to Preferences and scan your plugins"));

    ASSERT_EQ (reopened.graph->getNumModules(), 1u);
    auto* module = dynamic_cast<JUCEAudioPluginModule*> (reopened.graph->getModule (0));
    ASSERT_NE (module, nullptr);
    EXPECT_EQ (module->getPlugin(), nullptr);
    EXPECT_TRUE (module->hasMissingPluginState());
    EXPECT_EQ (module->getName(), "RackmereEffect");
    // Two audio connections and one for MIDI. They survive because the module has pins for them
    // even without a plugin to ask for its layout.
    EXPECT_EQ (reopened.graph->getNumConnectionsInGraph(), 3u);

    // It renders as an empty module and saves exactly what it was given.
    reopened.render();
    EXPECT_EQ (savedBytes (*reopened.graph), before);

    // Its outputs are silence, whatever lines the renderer hands it: here those of a loud
    // module rendered just before it, whose input pin holds its own copy of the device's.
    auto* loud = reopened.add (new GainModule (1.0f, "loud"));
    // Besides feeding the missing plugin, this connection forces the order of rendering: the new
    // module now has to run first, although it was added last.
    ASSERT_NE (loud->audioOut()->connectTo (*module->getPin (In, Audio, 0), true), nullptr);
    // The restore made the graph's own pins anew.
    auto* halved = reopened.graph->getPin (In, Audio, 0)->connectTo (*loud->audioIn(), true);
    ASSERT_NE (halved, nullptr);
    // A multiplier other than 1 means the device's samples cannot be handed on as they are. With
    // an input of 0.5 the loud module works on 0.25, so the lines it leaves behind are certainly
    // not silent.
    halved->setMultiplier (0.5f);
    // Confirms the order the silence check depends on. If the loud module ran second, its output
    // could not be lying in lines given to the missing plugin.
    ASSERT_EQ (reopened.graph->indexOfModule (loud), 0);

    for (auto& channel : reopened.inputs)
        std::fill (channel.begin(), channel.end(), 0.5f);

    for (int block = 0; block < 3; ++block)
    {
        reopened.render();

        // An exact comparison with zero, with no tolerance: the output has to be written as
        // silence, and even a faint remainder of the other module's signal is a failure.
        for (const auto& channel : reopened.outputs)
            EXPECT_TRUE (std::all_of (channel.begin(), channel.end(), [] (float s) { return s == 0.0f; })) << "block " << block;
    }
}

// The file named in the chunk is gone, but the list of known plugins has an entry with the same
// name and format. The restore should load that one and treat nothing as missing, so there is no
// warning and no preserved state.
TEST_F (PluginModuleTest, AMissingPluginIsReplacedByAKnownOneOfTheSameNameAndFormat)
{
    const PluginCopy copy ("RackmereEffect");
    auto original = retained (new JUCEAudioPluginModule (instantiate (copy.file)));
    ASSERT_NE (original->getPlugin(), nullptr);
    std::unique_ptr<Chunk> chunk (original->createChunk());
    ASSERT_TRUE (copy.file.deleteFile());

    // The known list holds the same plugin in another file.
    auto& list = *AudioPluginToolBox::getInstance()->getPluginList();
    // The list belongs to a singleton and is shared by the whole program. It is emptied first, so
    // that the entry added next is the sole candidate.
    list.clear();
    list.addType (PluginDescriptionEx (*describe (vst2Plugin ("RackmereEffect"))));

    auto restored = retained (new JUCEAudioPluginModule (nullptr));
    ASSERT_TRUE (restored->restoreFromChunk (*chunk));
    // Emptied again before the checks on the restored module, so that a failure there does not
    // leave the entry behind for the tests that follow.
    list.clear();

    ASSERT_NE (restored->getPlugin(), nullptr);
    EXPECT_TRUE (warnings.isEmpty());
    EXPECT_FALSE (restored->hasMissingPluginState());
}

// A description with malformed UTF-8 must count as no description, without taking the plugin state
// down with it. Each text is broken near its start and followed by 200 ordinary characters, which
// gives a measured length and the real end plenty of room to differ.
TEST_F (PluginModuleTest, ADescriptionThatIsNotUtf8IsTakenForNoneAndTheStateIsKept)
{
    // JUCE measured such a text by decoding it and copied it up to its real end.
    const std::string tail (200, 'x');
    // Three ways to be malformed: 0xE0 announces two continuation bytes, but an x follows; 0xC0
    // 0x80 spells NUL in two bytes where one is required; 0xED 0xA0 0x80 decodes to U+D800, a
    // surrogate that UTF-8 does not permit. The string literals end right after the escapes or
    // with another escape, so no following letter is read as a further hex digit.
    const struct { const char* name; std::string description; } cases[] =
    {
        { "stray lead byte", "<PLUGIN name=\"\xe0" + tail + "\"/>" },
        { "overlong NUL",    "<PLUGIN name=\"\xc0\x80" + tail + "\"/>" },
        { "surrogate",       "<PLUGIN name=\"\xed\xa0\x80" + tail + "\"/>" },
    };

    const uint8_t state[] = { 1, 2, 3 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Chunk chunk (JUCEAudioPluginModule::chunkId, "JUCEAudioPluginModule");
        chunk.addString ("class", "JUCEAudioPluginModule");
        chunk.addInt16 ("revision", (int16_t) JUCEAudioPluginModule::chunkRevision);
        chunk.addString ("pluginDescription", c.description.c_str());
        chunk.addBinary ("pluginState", state, sizeof (state), true);

        auto module = retained (new JUCEAudioPluginModule (nullptr));
        ASSERT_TRUE (module->restoreFromChunk (chunk));
        EXPECT_EQ (module->getPlugin(), nullptr);
        // True although no plugin could be named: the flag covers state that is kept without a
        // plugin to receive it.
        EXPECT_TRUE (module->hasMissingPluginState());
        EXPECT_TRUE (warnings.isEmpty()) << "nothing was described, so nothing is named missing";

        // Saved back with its state, without the description.
        std::unique_ptr<Chunk> saved (module->createChunk());
        ASSERT_NE (saved, nullptr);
        // Goes to the first item and then past the class and the revision, which leaves the chunk
        // at the description. Reading it moves on to the binary state, so these calls have to stay
        // in this order.
        saved->top();
        saved->advance();
        saved->advance();
        EXPECT_STREQ (saved->getString(), "");

        uint64_t size = 0;
        bool owned = false;
        const auto* data = static_cast<const uint8_t*> (saved->getBinary (size, owned));
        // The size is asserted before the bytes are compared, because std::equal reads as many
        // bytes as the expected state has and would run past a shorter one.
        ASSERT_EQ (size, sizeof (state));
        EXPECT_TRUE (std::equal (state, state + sizeof (state), data));
    }
}

// Each item of a damaged chunk is read only as what it is: an item of another type, or
// none, is passed over without a read error, and the items after it keep their places.
TEST_F (PluginModuleTest, ChunkItemsOfTheWrongTypeArePassedOverWithoutAReadError)
{
    // The description comes from the real plugin file, so a chunk whose items are usable does lead
    // to a loaded plugin.
    const auto description = describe (vst2Plugin ("RackmereEffect"));
    ASSERT_NE (description, nullptr);
    const auto descriptionText = PluginDescriptionEx (*description).toXmlDocumentText();
    const uint8_t state[] = { 1, 2, 3 };

    // The flag loads plays two parts: it decides whether a valid description and state are added
    // after the items of the case, and whether a plugin is expected. A wrong class or revision
    // still occupies its place, so the description is found in third position. A number in the
    // description's own place leaves nothing to load.
    const struct { const char* what; std::function<void (Chunk&)> fill; bool loads; } cases[] =
    {
        { "a number for the class", [] (Chunk& c) { c.addInt32 ("class", 7); c.addInt16 ("revision", 1); }, true },
        { "a string for the revision", [] (Chunk& c) { c.addString ("class", "JUCEAudioPluginModule"); c.addString ("revision", "1"); }, true },
        { "a number for the description", [] (Chunk& c) { c.addString ("class", "x"); c.addInt16 ("revision", 1); c.addInt32 ("pluginDescription", 1); }, false },
        { "only the class", [] (Chunk& c) { c.addString ("class", "JUCEAudioPluginModule"); }, false },
        { "nothing", [] (Chunk&) {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Chunk chunk (0, "");
        c.fill (chunk);

        // What a complete chunk holds after the header, where the header's items left room.
        if (c.loads)
        {
            chunk.addString ("pluginDescription", descriptionText.toRawUTF8());
            chunk.addBinary ("pluginState", state, sizeof (state), true);
        }

        auto module = retained (new JUCEAudioPluginModule (nullptr));
        // Even an empty chunk counts as restored. What distinguishes the cases is whether the
        // module ends up with a plugin, not the result of the call.
        EXPECT_TRUE (module->restoreFromChunk (chunk));
        // Asking for an item as the wrong type would set the chunk's error flag, so a clear flag
        // shows that the type was checked before the item was read.
        EXPECT_FALSE (chunk.hasReadError());
        EXPECT_EQ (module->getPlugin() != nullptr, c.loads);
    }
}

// Two paths of different latency meet at one output, so the graph has to delay the shorter one.
// When the plugin's latency changes later, that compensating delay must follow without anyone
// editing the graph.
TEST_F (PluginModuleTest, ALatencyChangeOfThePluginRecomputesTheGraphsLatencies)
{
    TopLevelGraph top;
    auto* module = top.add (new JUCEAudioPluginModule (instantiate (vst2Plugin ("RackmereEffect"))));
    ASSERT_NE (module->getPlugin(), nullptr);

    // Two paths into "Audio Out": through the plugin, and straight through.
    top.audioIn->connectTo (*module->getPin (In, Audio, 0), true);
    module->getPin (Out, Audio, 0)->connectTo (*top.audioOut, true);
    auto* direct = top.audioIn->connectTo (*top.audioOut, true);
    ASSERT_NE (direct, nullptr);

    // The plugin reports 64 samples, and the direct connection is held back by the same 64, so
    // both signals arrive together at the output.
    EXPECT_EQ (module->getDelay(), 64);
    EXPECT_EQ (direct->getDelay(), 64u);

    // The "Latency" parameter switches the plugin to 128 samples; the module notices on
    // the message thread.
    module->getPlugin()->getParameters()[1]->setValue (1.0f);

    // Runs the message loop for one polling interval at a time and stops as soon as the new delay
    // shows. The limit of 20 rounds turns a change that is never noticed into a failed check
    // instead of an endless wait.
    for (int i = 0; i < 20 && direct->getDelay() != 128u; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (JUCEAudioPluginModule::latencyPollMilliseconds);

    EXPECT_EQ (module->getDelay(), 128);
    EXPECT_EQ (direct->getDelay(), 128u);
}

// Checks the way back from a plugin parameter to the outer host. The graph follows the connection
// from the module's pin up to a top-level pin, and that pin's parameter index, not the plugin's
// own, is what the host hears.
TEST_F (PluginModuleTest, AMovedPluginParameterReachesTheOuterHostUnderTheTopLevelPinThatFeedsIt)
{
    TopLevelGraph top;
    auto* module = top.add (new JUCEAudioPluginModule (instantiate (vst2Plugin ("RackmereEffect"))));
    ASSERT_NE (module->getPlugin(), nullptr);
    auto& gain = *module->getPlugin()->getParameters()[0];

    auto* gainPin = new AutomationPin (In, "Gain", 0u);
    ASSERT_TRUE (module->addPin (gainPin));
    // The index 2 differs on purpose from the plugin's parameter index 0. If the two were mixed
    // up, the outer processor would record index 0.
    auto* hostPin = new AutomationPin (In, "Host 2", 2u);
    top.graph->addPin (hostPin);
    ASSERT_NE (hostPin->connectTo (*gainPin, true), nullptr);

    // Declared after the graph and so destroyed before it, which is why the graph's pointer to it
    // is cleared at the end of the test.
    OuterProcessor outer;

    // The stand-alone program: no outer host, nobody to tell.
    moveParameter (gain, 0.25f);
    EXPECT_TRUE (outer.heard.isEmpty());

    top.graph->outerProcessor = &outer;
    moveParameter (gain, 0.75f);
    // The gesture has to enclose the value, because a host recording automation uses its begin and
    // end to tell a user's move from other changes.
    EXPECT_EQ (outer.heard, juce::StringArray ({ "begin 2", "value 2 0.75", "end 2" }));
    EXPECT_FLOAT_EQ (outer.getParameters()[2]->getValue(), 0.75f);

    // A plugin parameter that no top-level pin feeds has no outer parameter.
    outer.heard.clear();
    // Removing the connection breaks the path from the gain to parameter 2. The outer processor is
    // still set, so the silence that follows is due to the missing connection.
    ASSERT_TRUE (hostPin->disconnectFrom (*gainPin, true));
    moveParameter (gain, 0.5f);
    EXPECT_TRUE (outer.heard.isEmpty());

    // The outer processor is destroyed before the graph, which must not be left with a pointer to
    // it.
    top.graph->outerProcessor = nullptr;
}

TEST_F (PluginModuleTest, ParameterMovesOnThePluginsThreadLeaveTheGraphAloneWithoutAnOuterHost)
{
    // The walk from a plugin parameter to the top-level pin reads pins and connections
    // that the message thread edits; without an outer host it must not be made at all.
    // (A data race here is what ThreadSanitizer reports.)
    TopLevelGraph top;
    auto* module = top.add (new JUCEAudioPluginModule (instantiate (vst2Plugin ("RackmereEffect"))));
    ASSERT_NE (module->getPlugin(), nullptr);
    // The reference is used by the other thread during the whole test. It stays valid because
    // packing and unpacking move the same module between graphs, with its plugin, and do not
    // create a new one.
    auto& gain = *module->getPlugin()->getParameters()[0];

    auto* gainPin = new AutomationPin (In, "Gain", 0u);
    ASSERT_TRUE (module->addPin (gainPin));
    auto* hostPin = new AutomationPin (In, "Host 0", 0u);
    top.graph->addPin (hostPin);

    constexpr int moves = 2000;
    // Tells the second thread that the edits are still going on. It is atomic because one thread
    // writes it while the other reads it.
    std::atomic<bool> editing { true };

    std::thread pluginThread ([&]
    {
        // Makes at least 2,000 moves and carries on until the editing ends, so the two activities
        // overlap however fast either thread is. The values run from 0 to 0.99 and start again.
        for (int i = 0; i < moves || editing; ++i)
            moveParameter (gain, (float) (i % 100) / 100.0f);
    });

    // Failures are collected here instead of being asserted inside the loops: an ASSERT would
    // return from the test while the thread is still joinable, and the destructor of std::thread
    // would then terminate the program.
    bool edited = true;

    for (int i = 0; i < moves && edited; ++i)
        edited = hostPin->connectTo (*gainPin, false) != nullptr && hostPin->disconnectFrom (*gainPin, false);

    // Packing and unpacking move the module between graphs while the plugin reports.
    for (int i = 0; i < moves / 10 && edited; ++i)
    {
        auto* sub = new Graph();
        // The test holds a reference of its own, so the subgraph still exists when unpack returns,
        // even if the parent graph has let go of it by then. The release at the end of the round
        // gives that reference back.
        sub->retain();
        Module* toPack[] = { module };
        edited = top.graph->packModulesIntoSubGraph (sub, toPack, 1) && top.graph->unpack (sub, nullptr, nullptr);
        sub->release();
    }

    // Has to come before the join. The thread's loop does not end while this is true, so the join
    // would wait for ever.
    editing = false;
    pluginThread.join();
    EXPECT_TRUE (edited);
}

// Repeats the essential steps with the other plugin format: pins, sound, saving and reopening. The
// module is driven exactly as with VST 2, and the expected pins and levels are those of the stereo
// effect used there.
TEST_F (PluginModuleTest, AVst3PluginLoadsRendersAndSavesThroughTheSameModule)
{
    // The VST3 plugin is a folder and not a single file, hence isDirectory. It is checked
    // separately from the VST 2 plugins, so its absence skips this test alone.
    if (! vst3Plugin().isDirectory())
        GTEST_SKIP() << "the VST3 test plugin is not built";

    TopLevelGraph top;
    auto* module = top.add (new JUCEAudioPluginModule (instantiate (vst3Plugin())));
    ASSERT_NE (module->getPlugin(), nullptr);
    EXPECT_EQ (audioPins (*module, In), (std::vector<PinInfo> { { "Audio In 1", 2, 0 } }));
    EXPECT_EQ (audioPins (*module, Out), (std::vector<PinInfo> { { "Audio Out 1", 2, 0 } }));

    top.audioIn->connectTo (*module->getPin (In, Audio, 0), true);
    module->getPin (Out, Audio, 0)->connectTo (*top.audioOut, true);
    module->getPlugin()->getParameters()[0]->setValue (1.0f);

    for (int block = 0; block < 4; ++block)
    {
        for (auto& channel : top.inputs)
            std::fill (channel.begin(), channel.end(), 0.25f);

        top.render();
    }

    // The parameter at 1.0 means a factor of 2, so 0.25 becomes 0.5.
    EXPECT_NEAR (top.outputs[0][300], 0.5f, 1.0e-6f);

    const auto first = savedBytes (*top.graph);
    auto project = saved (*top.graph);

    TopLevelGraph reopened;
    ASSERT_TRUE (reopened.graph->restoreFromChunk (*project));
    EXPECT_TRUE (warnings.isEmpty());
    auto* restored = dynamic_cast<JUCEAudioPluginModule*> (reopened.graph->getModule (0));
    ASSERT_NE (restored, nullptr);
    ASSERT_NE (restored->getPlugin(), nullptr);
    EXPECT_NEAR (restored->getPlugin()->getParameters()[0]->getValue(), 1.0f, 1.0e-6f);
    EXPECT_EQ (savedBytes (*reopened.graph), first);
}

// Sends requests through the wrapper and reads from the plugin's own record what arrived: the
// number of calls, the codes and the raw bytes. That checks the message as the plugin sees it, and
// shows for a path that is too long that no call was made at all.
TEST_F (PluginModuleTest, VendorRequestsReachAVst2PluginWithTheirBytesAndOnlyWhenTheyFit)
{
    PluginInstanceEx vst2 (std::unique_ptr<juce::AudioPluginInstance> (instantiate (vst2Plugin ("RackmereEffect"))));
    ASSERT_TRUE (vst2.isVst2());
    EXPECT_FALSE (vst2.OxcanResizePluginWindow());

    // The plugin is loaded into this process, so its record can be read directly through a
    // pointer. The record belongs to the plugin, and vst2 has to stay alive for as long as the
    // pointer is used.
    const auto* probe = testplugins::probeOf (vst2.getInstance());
    ASSERT_NE (probe, nullptr);

    // 'OxVS', first character in the highest byte.
    constexpr int32_t vendorCode = 0x4f785653;
    // Copies the bytes of the latest request when it is called, since the next request replaces
    // them.
    const auto received = [probe] { return std::vector<uint8_t> (probe->vendorBytes, probe->vendorBytes + probe->vendorBytesSize); };

    // Resize: an ERect of four 16-bit fields, top, left, bottom (the height), right (the width).
    vst2.OxresizePluginWindow (300, 200);
    ASSERT_EQ (probe->vendorCalls, 1);
    EXPECT_EQ (probe->vendorIndex, vendorCode);
    // This value tells the requests apart: 1 for a resize, 5 for loading a file.
    EXPECT_EQ (probe->vendorValue, 1);
    EXPECT_EQ (probe->vendorOpt, 0.0f);
    ASSERT_EQ (probe->vendorBytesSize, 4 * sizeof (int16_t));
    int16_t rectangle[4];
    // Copied, not read through a cast pointer, because a byte buffer need not be aligned for
    // 16-bit values.
    std::memcpy (rectangle, probe->vendorBytes, sizeof (rectangle));
    // The call takes the width first, but the rectangle stores the height before it: 300 by 200
    // arrives as 0, 0, 200, 300.
    EXPECT_EQ (std::vector<int16_t> (std::begin (rectangle), std::end (rectangle)), (std::vector<int16_t> { 0, 0, 200, 300 }));

    // Load: the path's UTF-8 with its NUL, in a buffer of 10,000 bytes. The limit counts
    // bytes, not characters: a path of 9,999 characters may already be too long.
    const juce::String twoByteCharacter (juce::CharPointer_UTF8 ("\xc3\xa9"));
    const auto run = [] (int n) { return juce::String::repeatedString ("x", n); };
    // The long paths lie on both sides of the limit. 9,997 letters and a two-byte character make
    // 9,999 bytes, which fit with the NUL. 9,998 letters and the same character are just 9,999
    // characters but 10,000 bytes, and the NUL would be the 10,001st.
    const std::pair<juce::String, bool> paths[] = {
        { "/tmp/some file.wav", true },
        { juce::String (juce::CharPointer_UTF8 ("/tmp/caf\xc3\xa9 \xe2\x99\xab.wav")), true },
        { run (PluginInstanceEx::maxPathBytes - 1), true },                          // 9,999 bytes and the NUL
        { run (PluginInstanceEx::maxPathBytes - 3) + twoByteCharacter, true },
        { run (PluginInstanceEx::maxPathBytes), false },
        { run (PluginInstanceEx::maxPathBytes - 2) + twoByteCharacter, false },
    };

    for (const auto& [path, fits] : paths)
    {
        // The trace shows the first 40 characters and the size in bytes, so a failure does not
        // print ten thousand letters.
        SCOPED_TRACE (path.substring (0, 40) + " (" + juce::String ((int) path.getNumBytesAsUTF8()) + " bytes)");
        const int callsBefore = probe->vendorCalls;

        EXPECT_EQ (vst2.OxVindleLoad (path), fits);

        if (! fits)
        {
            EXPECT_EQ (probe->vendorCalls, callsBefore) << "a path that does not fit is not sent";
            continue;
        }

        ASSERT_EQ (probe->vendorCalls, callsBefore + 1);
        EXPECT_EQ (probe->vendorIndex, vendorCode);
        EXPECT_EQ (probe->vendorValue, 5);
        EXPECT_EQ (probe->vendorOpt, 0.0f);

        const auto* utf8 = reinterpret_cast<const uint8_t*> (path.toRawUTF8());
        // getNumBytesAsUTF8 leaves out the terminating NUL, and the added 1 puts it into the
        // expected bytes: the plugin needs it to find the end of the path.
        EXPECT_EQ (received(), std::vector<uint8_t> (utf8, utf8 + path.getNumBytesAsUTF8() + 1));
    }

    // The same requests to a plugin that is not VST 2 must do no harm. The resize has no result to
    // check and merely has to return; the load reports failure.
    if (vst3Plugin().isDirectory())
    {
        PluginInstanceEx vst3 (std::unique_ptr<juce::AudioPluginInstance> (instantiate (vst3Plugin())));
        EXPECT_FALSE (vst3.isVst2());
        vst3.OxresizePluginWindow (300, 200);
        EXPECT_FALSE (vst3.OxVindleLoad ("/tmp/a.wav"));
        EXPECT_FALSE (vst3.pollLatencyChange());
    }
}

// Renders one block for each frame rate with a play head standing at two seconds, then reads from
// the plugin's record the time info it was given. The host's rate type and the plugin interface
// number the rates differently, so the values must be translated and not just cast.
TEST_F (PluginModuleTest, AVst2PluginSeesTheInterfacesOwnValuesForThePlayHeadsFrameRate)
{
    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setTimeInSeconds (2.0);
            info.setFrameRate (rate);
            return info;
        }

        FrameRate rate;
    };

    using Rate = juce::AudioPlayHead::FrameRateType;

    // The frame-rate values of the VST 2 time info, and the offset in 80ths of a frame.
    struct Case { Rate rate; int32_t smpteFrameRate, smpteOffset; };
    // The offset is seconds times frames per second times 80: at 24 frames, 2 x 24 x 80 = 3840. At
    // 29.97 the product is about 4795.2, and the fraction is lost. Drop-frame counting at 30 skips
    // frame numbers but does not change the speed, so its offset is the same 4800.
    const Case cases[] = {
        { Rate::fps24,     0, 3840 },
        { Rate::fps25,     1, 4000 },
        { Rate::fps2997,   2, 4795 },
        { Rate::fps30,     3, 4800 },
        { Rate::fps30drop, 5, 4800 },
    };

    PluginInstanceEx plugin (std::unique_ptr<juce::AudioPluginInstance> (instantiate (vst2Plugin ("RackmereEffect"))));
    plugin.prepareToPlay (44100.0, 64);
    const auto* probe = testplugins::probeOf (plugin.getInstance());
    ASSERT_NE (probe, nullptr);

    // Destroyed before the plugin, as it is declared later, so the plugin must be told to forget
    // it at the end of the test.
    FixedPlayHead playHead;
    plugin.getInstance().setPlayHead (&playHead);

    std::vector<float> in (64, 0.0f), out (64, 0.0f);
    // processBlock2 is given no number of lines: a null pointer ends each array. Here there is a
    // single line on either side.
    float* inputs[] = { in.data(), nullptr };
    float* outputs[] = { out.data(), nullptr };
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.rate);
        playHead.rate = c.rate;
        const int blocksBefore = probe->blocksWithTimeInfo;

        plugin.processBlock2 (inputs, outputs, 64, midi);

        // The count shows that the plugin received time info in this very block. Otherwise the
        // values below could be left over from the previous case.
        ASSERT_EQ (probe->blocksWithTimeInfo, blocksBefore + 1);
        EXPECT_EQ (probe->smpteFrameRate, c.smpteFrameRate);
        EXPECT_EQ (probe->smpteOffset, c.smpteOffset);
        EXPECT_NE (probe->timeInfoFlags & 0x4000, 0) << "SMPTE valid";
    }

    plugin.getInstance().setPlayHead (nullptr);
}

// Hands the plugin more lines than it has channels, and then more samples than it was prepared
// for. In both situations the output must be fully written, with silence where the plugin has
// nothing to give.
TEST_F (PluginModuleTest, LinesBeyondThePluginsChannelsGetSilenceAndNothingIsReadOrWrittenOutOfRange)
{
    PluginInstanceEx plugin (std::unique_ptr<juce::AudioPluginInstance> (instantiate (vst2Plugin ("RackmereOneInThreeOut"))));
    plugin.prepareToPlay (44100.0, 64);

    // Two input lines for a one-input plugin, five output lines for three outputs.
    std::vector<std::vector<float>> in (2, std::vector<float> (64, 0.5f));
    // The value 9 cannot result from the plugin's work, so a line that was left untouched is
    // easily told from one that was set to silence.
    std::vector<std::vector<float>> out (5, std::vector<float> (64, 9.0f));
    float* inputs[] = { in[0].data(), in[1].data(), nullptr };
    float* outputs[] = { out[0].data(), out[1].data(), out[2].data(), out[3].data(), out[4].data(), nullptr };
    juce::MidiBuffer midi;

    plugin.processBlock2 (inputs, outputs, 64, midi);

    // Output n is the input times n.
    EXPECT_FLOAT_EQ (out[0][10], 0.5f);
    // The second input line holds 0.5 as well. Had it been mixed in, the outputs would be twice as
    // large, so these values also show that it was ignored.
    EXPECT_FLOAT_EQ (out[1][10], 1.0f);
    EXPECT_FLOAT_EQ (out[2][10], 1.5f);
    EXPECT_FLOAT_EQ (out[3][10], 0.0f);
    // The last sample of the block: the silence has to reach all the way to the end of a surplus
    // line.
    EXPECT_FLOAT_EQ (out[4][63], 0.0f);

    // A block longer than prepared renders silence rather than overrunning the scratch lines.
    std::vector<float> longIn (128, 0.5f), longOut (128, 9.0f);
    float* longInputs[] = { longIn.data(), nullptr };
    float* longOutputs[] = { longOut.data(), nullptr };
    // 128 samples after a preparation for 64. The check on sample 127 shows that the second half
    // of the output is cleared too.
    plugin.processBlock2 (longInputs, longOutputs, 128, midi);
    EXPECT_FLOAT_EQ (longOut[127], 0.0f);
}

//==============================================================================
namespace
{
    /** Sums its audio inputs and passes its events on, allocating nothing. */
    class EventPassThrough : public TestModule
    {
    public:
        explicit EventPassThrough (const juce::String& name) : TestModule (name, 1, 1, 1, 1) {}

    protected:
        void render (int numSamples) override
        {
            TestModule::render (numSamples);
            // Assignment replaces what the output list held, so no events remain from the block
            // before. It needs no memory as long as the list already has room for the events it
            // receives.
            eventOut()->getEventList() = eventIn()->getEventList();
        }
    };

    /** The audio callback's call, with every array made once. */
    struct DeviceBlock
    {
        // Collects raw pointers into the graph kit's buffers and lists. They are not refreshed, so
        // those vectors must not be resized while this object is in use.
        explicit DeviceBlock (TopLevelGraph& t) : top (t)
        {
            for (auto& c : top.inputs)       in.push_back (c.data());
            for (auto& c : top.outputs)      out.push_back (c.data());
            for (auto& l : top.inputLists)   inLists.push_back (l.get());
            for (auto& l : top.outputLists)  outLists.push_back (l.get());
        }

        void render (bool multithreaded)
        {
            // Emptied before the call, so that the number of events read after a block is that
            // block's own.
            for (auto* l : outLists)
                l->clear();

            top.graph->process (in.data(), (unsigned) in.size(), out.data(), (unsigned) out.size(),
                                inLists.data(), (unsigned) inLists.size(), outLists.data(), (unsigned) outLists.size(),
                                top.maxBlockSize, multithreaded, nullptr, nullptr, 0);
        }

        TopLevelGraph& top;
        std::vector<const float*> in;
        std::vector<float*> out;
        std::vector<EventList*> inLists, outLists;
    };
}

TEST_F (PluginModuleTest, BurstsOfMidiThroughTheGraphAndAnEchoingPluginAllocateNothingOnAnyThread)
{
    TopLevelGraph top;
    // The last argument is the row of events the pin stands for. The kit's own MIDI pins use row
    // 0, and these add row 1, so the two streams can be counted separately.
    auto* midiIn2 = new EventPin (In, "MIDI In 2", 1);
    auto* midiOut2 = new EventPin (Out, "MIDI Out 2", 1);
    top.graph->addPin (midiIn2);
    top.graph->addPin (midiOut2);

    // Row 0: notes through two modules, the second fed late enough by a latent path that
    // its event connection delays them. Row 1: through the echoing plugin and back out.
    auto* first = top.add (new EventPassThrough ("first"));
    auto* latent = top.add (new LatencyModule (64, "latent"));
    auto* second = top.add (new EventPassThrough ("second"));
    auto* plugin = top.add (new JUCEAudioPluginModule (instantiate (vst2Plugin ("RackmereEffect"))));

    for (auto [from, to] : { std::pair<Pin*, Pin*> { top.audioIn, first->audioIn() }, { top.audioIn, latent->audioIn() },
                             { latent->audioOut(), second->audioIn() }, { first->audioOut(), second->audioIn() },
                             { second->audioOut(), top.audioOut }, { top.midiIn, first->eventIn() },
                             { first->eventOut(), second->eventIn() }, { second->eventOut(), top.midiOut },
                             { midiIn2, plugin->getPin (In, Events, 0) }, { plugin->getPin (Out, Events, 0), midiOut2 },
                             { top.audioIn, plugin->getPin (In, Audio, 0) }, { plugin->getPin (Out, Audio, 0), top.audioOut } })
        ASSERT_NE (from->connectTo (*to, true), nullptr);

    // The second module gets audio that is 64 samples late, so its events must wait just as long.
    // This confirms that the delaying connection, which has to hold events over between blocks, is
    // really part of what is measured.
    ASSERT_EQ (first->eventOut()->getConnections (Out)[0]->getDelay(), 64u);

    top.graph->prepareMultiThreadedProcessing (4);
    top.graph->setWorkThresholdForWorkers (0.0); // shared however little the modules do
    // Guards the meaning of the result: without worker threads, the count would say nothing about
    // allocations made on them.
    ASSERT_EQ (top.graph->getNumWorkerThreads(), expectedWorkers (4));
    DeviceBlock device (top);

    // The host's own rows are its to prepare, as the graph prepares its lists.
    for (auto* rows : { &top.inputLists, &top.outputLists })
        for (auto& list : *rows)
            ASSERT_TRUE (list->reserveForBlocks (EventList::preparedCapacity, nullptr));

    // Every tenth block brings 160 notes on row 0 (ended in the next block) and 120
    // controller moves on row 1, which the plugin sends back.
    auto fillBlock = [&top] (int block)
    {
        // The references name the same lists that DeviceBlock points to, so filling them is enough
        // to feed the next block.
        auto& row0 = *top.inputLists[0];
        auto& row1 = *top.inputLists[1];
        row0.clear();
        row1.clear();

        // True in the blocks 0 and 1 of every ten: the first starts the notes, the second ends
        // them with the same pitches and channels.
        for (int i = 0; i < 160 && block % 10 < 2; ++i)
        {
            // The 160 notes are 80 pitches, 20 to 99, on the channels 0 and 1. Number 85, for
            // example, is pitch 25 on channel 1 at sample 255. The last position is 477, which
            // lies inside the block of 512.
            const int pitch = 20 + i % 80, channel = i / 80, position = i * 3;
            row0.addEvent (block % 10 == 0 ? noteOn (pitch, position, channel) : noteOff (pitch, position, channel), EventList::BySamplePosition);
        }

        for (int i = 0; i < 120 && block % 10 == 5; ++i)
            row1.addEvent (rawMidi (0xB0, 7, (uint8_t) i, i * 4), EventList::BySamplePosition);

        // Two ordinary events in every block, added after a burst although they lie earlier than
        // many of its notes. Adding by sample position puts them in their place.
        row0.addEvent (noteOn (60, 100), EventList::BySamplePosition);
        row0.addEvent (noteOff (60, 400), EventList::BySamplePosition);
    };

    // A few blocks of ordinary traffic first: the bursts meet the graph as it is prepared.
    for (int block = 0; block < 5; ++block)
    {
        // Block number 3 belongs to neither kind of burst, so these blocks carry the two ordinary
        // notes and nothing else. The first burst thus comes inside the counted part.
        fillBlock (3);
        device.render (true);
    }

    int eventsOutOnRow0 = 0, eventsOutOnRow1 = 0;
    // Counting starts here, after the setup and the first blocks, and covers the worker threads as
    // well as this one. Anything placed below this line that allocates, even in the test itself,
    // would be counted.
    const AllocationCounter::GlobalScope scope;

    for (int block = 0; block < 1000; ++block)
    {
        fillBlock (block);
        device.render (true);
        eventsOutOnRow0 += (int) top.outputLists[0]->getNumEvents();
        eventsOutOnRow1 += (int) top.outputLists[1]->getNumEvents();
    }

    // Read before the other checks, whose failure messages could allocate.
    EXPECT_EQ (scope.allocations(), 0);
    // 2,000 ordinary events plus 160 in each of the 200 burst blocks make 34,000. Notes delayed
    // past the end of a block are counted in the next one. The last block loses none: its later
    // event, at 400, comes out at 464, still inside the block.
    EXPECT_EQ (eventsOutOnRow0, 1000 * 2 + 200 * 160) << "every note should pass both modules";
    // One block in ten carries 120 controller moves, so 100 blocks give 12,000.
    EXPECT_EQ (eventsOutOnRow1, 100 * 120) << "every controller move should come back from the plugin";
}
