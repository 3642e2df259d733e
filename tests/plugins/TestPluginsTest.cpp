/*
 * Loads the project's VST 2.x test plugins through the framework's VST format and checks what a
 * host gets from them: descriptions, bus layouts, audio, MIDI, saved state and an editor window.
 * The fixture keeps the framework running for a whole suite, and its helpers build on one another,
 * from file to description to instance to prepared instance. Several tests also compare the host's
 * view with the plugin's own AEffect, reached through effectOf. Entry points that may crash, stop
 * or hang are called in forked children, and the parent reads the outcome from the way the child
 * ended.
 */
#include <gtest/gtest.h>

// The editor test asks the X server what the plugin's window shows, through the
// framework's own X11 declarations; they are only declared when this is set
// before the framework's GUI header is first included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/MessageLoop.h"

// The VST 2.x interface the host is built against, to look inside loaded effects.
// The framework includes it inside a namespace of its own; so does this file.
// FST keeps #warning notes to its own authors behind "defined (__GNUC__) ||
// defined (__clang__)", and GCC before 13 cannot silence #warning by pragma in
// C++, so the two macros are hidden while the header is read.
#pragma push_macro ("__GNUC__")
#pragma push_macro ("__clang__")
#undef __GNUC__
#undef __clang__
namespace vst2
{
   #include <pluginterfaces/vst2.x/aeffectx.h>
}
#pragma pop_macro ("__clang__")
#pragma pop_macro ("__GNUC__")

#if defined (__SANITIZE_ADDRESS__)
 // GCC announces AddressSanitizer with a macro, Clang through __has_feature, so both ways are
 // asked.
 #define RACKMERE_TEST_HAS_LEAK_CHECKER 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (leak_sanitizer)
  #define RACKMERE_TEST_HAS_LEAK_CHECKER 1
 #endif
#endif

#ifndef RACKMERE_TEST_HAS_LEAK_CHECKER
 // The macro ends up defined as 0 or 1 in every build, so the code below tests it with #if; an
 // #ifdef would be true even without a leak checker.
 #define RACKMERE_TEST_HAS_LEAK_CHECKER 0
#endif

#if RACKMERE_TEST_HAS_LEAK_CHECKER
 #include <sanitizer/lsan_interface.h>
#endif

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // The expected values below are worked out from these two. The block must stay longer than 138
    // frames, because the impulse test looks for a peak at frame 128 + 10 of a single block.
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    juce::File pluginsFolder()
    {
        return juce::File (RACKMERE_TEST_PLUGINS_DIR).getChildFile ("vst");
    }

    juce::File pluginFile (const juce::String& name)
    {
        return pluginsFolder().getChildFile (name + ".so");
    }

    // Packs the characters with the first in the highest byte: 'R', 'm', 'F', 'x' gives
    // 0x526d4678. Plain ASCII characters keep the result positive, as the top byte stays below
    // 0x80.
    constexpr int fourCharacterId (char a, char b, char c, char d)
    {
        return (a << 24) | (b << 16) | (c << 8) | d;
    }

    /** The plugin's AEffect, which a VST 2.x instance hands out through its extensions. */
    vst2::AEffect* effectOf (juce::AudioPluginInstance& instance)
    {
        // The instance calls back the visit function that fits its format. If it is not a VST
        // client, nothing is called and the pointer stays null.
        struct FindEffect : juce::ExtensionsVisitor
        {
            void visitVSTClient (const VSTClient& client) override    { effect = client.getAEffectPtr(); }

            ::AEffect* effect = nullptr;
        };

        FindEffect visitor;
        instance.getExtensions (visitor);
        // The framework's AEffect and the one in namespace vst2 are separate types to the
        // compiler, though both stand for the same interface struct, hence the cast. The effect
        // belongs to the instance, so the pointer must not be used after the instance is gone.
        return reinterpret_cast<vst2::AEffect*> (visitor.effect);
    }

    // Returns the first parameter whose name matches exactly, or null when there is none. The
    // instance keeps ownership.
    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    using TimedMessage = std::pair<int, std::vector<juce::uint8>>;

    // Copies each event's frame and raw bytes, since the buffer's own iterator only points into
    // its storage. The copies survive a later processBlock on that buffer, and two lists compare
    // with a plain ==.
    std::vector<TimedMessage> messagesIn (const juce::MidiBuffer& buffer)
    {
        std::vector<TimedMessage> messages;

        for (const auto metadata : buffer)
            messages.emplace_back (metadata.samplePosition,
                                   std::vector<juce::uint8> (metadata.data, metadata.data + metadata.numBytes));

        return messages;
    }

    // Looks at the frames from start up to but not including end, so an empty range counts as
    // silent. The comparison with zero is exact: the faintest leftover sample makes it fail.
    bool isSilent (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
    {
        for (int i = start; i < end; ++i)
            if (buffer.getSample (channel, i) != 0.0f)
                return false;

        return true;
    }
}

//==============================================================================
/** Every test here talks to plugins through the framework's VST format, which needs
    the framework running. */
class TestPluginsFixture : public testing::Test
{
protected:
    // Runs before the first test of a suite. The aliases below share this class but are suites of
    // their own by name, so the framework is started and shut down once for each of them.
    static void SetUpTestSuite()
    {
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    // By now the tests' own instances and formats have been destroyed, so none of them outlives
    // the framework.
    static void TearDownTestSuite()
    {
        gui.reset();
    }

    // Gives an empty array when the format finds no plugin in the file. The array owns the
    // descriptions, so it must be kept for as long as a reference into it is used.
    juce::OwnedArray<juce::PluginDescription> describe (const juce::String& name)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, pluginFile (name).getFullPathName());
        return types;
    }

    // Returns null on failure and drops the error text, so callers check the pointer. The instance
    // is not prepared for playing yet; load does that as a further step.
    std::unique_ptr<juce::AudioPluginInstance> instantiate (const juce::PluginDescription& description)
    {
        juce::String error;
        return format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    }

    /** The file's only plugin, ready to play. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& name)
    {
        auto types = describe (name);

        if (types.size() != 1)
        {
            // ADD_FAILURE is used because the ASSERT macros only work in functions that return
            // void. The empty pointer then lets the caller's own ASSERT_NE end the test.
            ADD_FAILURE() << name << " describes " << types.size() << " plugins";
            return {};
        }

        auto instance = instantiate (*types[0]);

        if (instance == nullptr)
            ADD_FAILURE() << name << " gives no instance";
        else
            instance->prepareToPlay (sampleRate, blockSize);

        return instance;
    }

    // A member, so each test gets a format of its own; it is constructed after SetUpTestSuite has
    // started the framework.
    juce::VSTPluginFormat format;

    // Static because the suite-wide functions have no test object to work on, and inline so that
    // it needs no separate definition.
    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

using TestPluginsFiles = TestPluginsFixture;
using TestPluginsDescriptions = TestPluginsFixture;
using TestPluginsEffect = TestPluginsFixture;
using TestPluginsSynth = TestPluginsFixture;
using TestPluginsOneInThreeOut = TestPluginsFixture;
using TestPluginsNonReplacing = TestPluginsFixture;

//==============================================================================
TEST_F (TestPluginsFiles, EveryVariantIsFoundByAScanOfOneFolder)
{
    const juce::StringArray expected { "RackmereEffect", "RackmereSynth", "RackmereOneInThreeOut",
                                       "RackmereNonReplacing", "RackmereShell", "RackmereEditor",
                                       "RackmereNullEntry", "RackmereCrash", "RackmereStop",
                                       "RackmereHang", "RackmereSlow", "RackmereFork", "RackmereResizingEditor" };

    // The first false keeps the search out of subfolders. The search only picks out candidate
    // files; reading their types, which enters the plugin, is left to findAllTypesForFile. That is
    // why the crashing and hanging plugins can lie in the same folder.
    const auto found = format.searchPathsForPlugins (juce::FileSearchPath (pluginsFolder().getFullPathName()), false, false);

    juce::StringArray foundNames;

    for (auto& path : found)
        foundNames.add (juce::File (path).getFileNameWithoutExtension());

    // Every expected file must be there, but a further plugin does not fail the test as long as
    // its name starts with the common prefix, which the next loop checks.
    for (auto& name : expected)
        EXPECT_TRUE (foundNames.contains (name)) << name << " is missing from " << pluginsFolder().getFullPathName();

    for (auto& name : foundNames)
        EXPECT_TRUE (name.startsWith ("Rackmere")) << name;
}

//==============================================================================
TEST_F (TestPluginsDescriptions, EachFileDescribesItsOnePlugin)
{
    struct Expected
    {
        const char* name;
        int uniqueId;
        int inputs, outputs;
        bool isInstrument;
        const char* category;
    };

    const Expected cases[] =
    {
        { "RackmereEffect",        fourCharacterId ('R', 'm', 'F', 'x'), 2, 2, false, "Effect" },
        { "RackmereSynth",         fourCharacterId ('R', 'm', 'S', 'y'), 0, 2, true,  "Synth" },
        { "RackmereOneInThreeOut", fourCharacterId ('R', 'm', '1', '3'), 1, 3, false, "Effect" },
        { "RackmereNonReplacing",  fourCharacterId ('R', 'm', 'N', 'r'), 2, 2, false, "Effect" },
        { "RackmereEditor",        fourCharacterId ('R', 'm', 'E', 'd'), 2, 2, false, "Effect" },
        { "RackmereResizingEditor", fourCharacterId ('R', 'm', 'E', 'r'), 2, 2, false, "Effect" },
    };

    for (const auto& expected : cases)
    {
        SCOPED_TRACE (expected.name);

        // An ASSERT that fails here leaves the whole test, so the remaining cases are not tried;
        // the EXPECT checks below let the loop go on.
        const auto types = describe (expected.name);
        ASSERT_EQ (types.size(), 1);
        const auto& description = *types[0];

        EXPECT_EQ (description.name, expected.name);
        EXPECT_EQ (description.descriptiveName, expected.name);
        EXPECT_EQ (description.manufacturerName, "Rackmere Tests");
        EXPECT_EQ (description.pluginFormatName, "VST");
        EXPECT_EQ (description.fileOrIdentifier, pluginFile (expected.name).getFullPathName());
        EXPECT_EQ (description.uniqueId, expected.uniqueId);
        EXPECT_EQ (description.numInputChannels, expected.inputs);
        EXPECT_EQ (description.numOutputChannels, expected.outputs);
        EXPECT_EQ (description.isInstrument, expected.isInstrument);
        EXPECT_EQ (description.category, expected.category);
        // Only a file that holds several plugins sets this; the shell test expects the opposite.
        EXPECT_FALSE (description.hasSharedContainer);

        // A description from a scan must be enough to make the plugin again. The identifier is
        // then read from the live effect, so the host's description and the plugin itself have to
        // agree.
        auto instance = instantiate (description);
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getName(), expected.name);
        EXPECT_EQ (effectOf (*instance)->uniqueID, expected.uniqueId);
    }
}

TEST_F (TestPluginsDescriptions, TheShellListsTwoSubPluginsAndMakesEach)
{
    const auto types = describe ("RackmereShell");
    ASSERT_EQ (types.size(), 2);

    struct Expected
    {
        const char* name;
        int uniqueId;
        int inputs;
        bool isInstrument;
    };

    const Expected cases[] =
    {
        { "Rackmere Shell A", fourCharacterId ('R', 'm', 'S', 'A'), 2, false },
        { "Rackmere Shell B", fourCharacterId ('R', 'm', 'S', 'B'), 0, true },
    };

    // Compares by position, so the shell has to list A before B.
    for (int i = 0; i < 2; ++i)
    {
        const auto& expected = cases[i];
        const auto& description = *types[i];
        SCOPED_TRACE (expected.name);

        EXPECT_EQ (description.name, expected.name);
        EXPECT_EQ (description.uniqueId, expected.uniqueId);
        // Both sub-plugins give the same path, so the path alone cannot tell which one to make;
        // the unique identifier has to.
        EXPECT_EQ (description.fileOrIdentifier, pluginFile ("RackmereShell").getFullPathName());
        EXPECT_TRUE (description.hasSharedContainer);
        EXPECT_EQ (description.numInputChannels, expected.inputs);
        EXPECT_EQ (description.numOutputChannels, 2);
        EXPECT_EQ (description.isInstrument, expected.isInstrument);

        // The host asks for the sub-plugin by its identifier when it loads the file.
        auto instance = instantiate (description);
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->getName(), expected.name);
        EXPECT_EQ (effectOf (*instance)->uniqueID, expected.uniqueId);
    }
}

TEST_F (TestPluginsDescriptions, ANullEntryPointGivesNoTypesAndNoInstance)
{
    EXPECT_EQ (describe ("RackmereNullEntry").size(), 0);

    // The scan yields nothing to instantiate from, so the description is filled in by hand with
    // just the format and the file.
    juce::PluginDescription description;
    description.pluginFormatName = "VST";
    description.fileOrIdentifier = pluginFile ("RackmereNullEntry").getFullPathName();

    juce::String error;
    EXPECT_EQ (format.createInstanceFromDescription (description, sampleRate, blockSize, error), nullptr);
    // A failure has to come with a reason as well as a null pointer.
    EXPECT_TRUE (error.isNotEmpty());
}

//==============================================================================
TEST_F (TestPluginsEffect, LatencyParameterSetsTheInitialDelay)
{
    auto types = describe ("RackmereEffect");
    ASSERT_EQ (types.size(), 1);
    // Uses instantiate rather than load, so that the first latency checks see the instance before
    // prepareToPlay has been called on it.
    auto instance = instantiate (*types[0]);
    ASSERT_NE (instance, nullptr);

    auto* gain = parameterNamed (*instance, "Gain");
    auto* latency = parameterNamed (*instance, "Latency");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (latency, nullptr);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (latency->getValue(), 0.0f);

    // This points at the plugin's live struct, so a change to initialDelay shows here at once,
    // while the host's own figure follows only when it prepares the plugin again.
    auto* effect = effectOf (*instance);
    EXPECT_EQ (effect->initialDelay, 64);
    EXPECT_EQ (instance->getLatencySamples(), 64);

    // Parameter values run from 0 to 1; the two ends stand for 64 and 128 samples.
    latency->setValueNotifyingHost (1.0f);
    EXPECT_EQ (effect->initialDelay, 128);

    // The host reads the new latency when it prepares the plugin.
    instance->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (instance->getLatencySamples(), 128);

    // Going back down shows that the delay follows the parameter in both directions. Only the
    // effect is checked, as the host has not prepared it again.
    latency->setValueNotifyingHost (0.0f);
    EXPECT_EQ (effect->initialDelay, 64);
}

TEST_F (TestPluginsEffect, AnImpulseComesOutDelayedByTheLatencyAndScaledByTheGain)
{
    struct Case
    {
        float gain, latency;
        int expectedDelay;
        float expectedPeak;
    };

    // The expected peak is twice the gain value, so 0.25 gives 0.5 and 1.0 gives 2.0. The last
    // case has a peak of zero, which means the whole block must be silent.
    const Case cases[] =
    {
        { 0.5f,  0.0f, 64,  1.0f },    // the defaults pass audio unchanged, only delayed
        { 0.25f, 0.0f, 64,  0.5f },
        { 1.0f,  1.0f, 128, 2.0f },
        { 0.0f,  1.0f, 128, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "gain " << c.gain << ", latency " << c.latency);

        // A fresh instance for each case starts with an empty delay line, so no impulse from the
        // case before can come out here.
        auto instance = load ("RackmereEffect");
        ASSERT_NE (instance, nullptr);
        parameterNamed (*instance, "Gain")->setValueNotifyingHost (c.gain);
        parameterNamed (*instance, "Latency")->setValueNotifyingHost (c.latency);
        // The second prepareToPlay is needed because load has already prepared the plugin with the
        // default latency; the host takes up the new one only now.
        instance->prepareToPlay (sampleRate, blockSize);
        EXPECT_EQ (instance->getLatencySamples(), c.expectedDelay);

        // An impulse on the left at 0 and half of one on the right at 10 tell the
        // channels apart.
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 10, 0.5f);

        juce::MidiBuffer midi;
        // Processes in place: the buffer holds the input before the call and the output after it.
        // With gain 0.25 and latency 0, the left impulse moves from frame 0 to 64 with height 0.5,
        // the right one from 10 to 74 with height 0.25.
        instance->processBlock (buffer, midi);

        EXPECT_FLOAT_EQ (buffer.getSample (0, c.expectedDelay), c.expectedPeak);
        EXPECT_FLOAT_EQ (buffer.getSample (1, c.expectedDelay + 10), 0.5f * c.expectedPeak);

        // With the two expected peaks wiped out, anything left in the block is sound that should
        // not be there, such as an undelayed copy of the input.
        buffer.setSample (0, c.expectedDelay, 0.0f);
        buffer.setSample (1, c.expectedDelay + 10, 0.0f);
        EXPECT_TRUE (isSilent (buffer, 0, 0, blockSize));
        EXPECT_TRUE (isSilent (buffer, 1, 0, blockSize));
    }
}

TEST_F (TestPluginsEffect, EchoesMidiAtTheSameFramesInTheSameBlock)
{
    auto instance = load ("RackmereEffect");
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());

    // These are the inner bytes only; createSysExMessage puts the 0xf0 and 0xf7 around them, so
    // the message in the buffer is six bytes long.
    const juce::uint8 sysexData[] = { 0x7d, 0x01, 0x02, 0x03 };

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 99), 200);
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysexData, (int) sizeof (sysexData)), 300);
    // The last frame of the block, 511, checks the upper edge: an event there must neither be lost
    // nor slip into the next block.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), blockSize - 1);
    // Taken before processing, because processBlock replaces the contents of the same MIDI buffer
    // with what the plugin sends.
    const auto sent = messagesIn (midi);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    instance->processBlock (buffer, midi);

    EXPECT_EQ (messagesIn (midi), sent);

    // Each event comes back once.
    midi.clear();
    // With nothing sent in, an event that comes out now would be a leftover from the first block.
    instance->processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (TestPluginsEffect, StateRoundTripsThroughTheChunk)
{
    auto original = load ("RackmereEffect");
    ASSERT_NE (original, nullptr);
    // The flag says that the plugin saves its state as one block of its own making rather than as
    // bare parameter values. Without it the rest of the test would not exercise the chunk.
    EXPECT_NE (effectOf (*original)->flags & vst2::effFlagsProgramChunks, 0);

    // Both values differ from the defaults of 0.5 and 0, so a restore that did nothing would show.
    parameterNamed (*original, "Gain")->setValueNotifyingHost (0.8f);
    parameterNamed (*original, "Latency")->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Three blocks make the plugin's block count differ from that of the newly loaded instance the
    // state is restored into.
    for (int i = 0; i < 3; ++i)
    {
        buffer.clear();
        original->processBlock (buffer, midi);
    }

    juce::MemoryBlock state;
    original->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = load ("RackmereEffect");
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_FLOAT_EQ (parameterNamed (*restored, "Gain")->getValue(), 0.8f);
    EXPECT_FLOAT_EQ (parameterNamed (*restored, "Latency")->getValue(), 1.0f);
    // Read from the effect without another prepareToPlay, so restoring the chunk must itself bring
    // the delay in line with the latency parameter.
    EXPECT_EQ (effectOf (*restored)->initialDelay, 128);

    // The chunk also carries the count of blocks processed: the restored plugin
    // gives back exactly the same state, until it processes a block of its own.
    juce::MemoryBlock restoredState;
    restored->getStateInformation (restoredState);
    EXPECT_EQ (restoredState, state);

    // Even a silent block counts. The parameters stay as they were, so the count is what makes the
    // state differ afterwards.
    buffer.clear();
    restored->processBlock (buffer, midi);
    restored->getStateInformation (restoredState);
    EXPECT_NE (restoredState, state);
}

TEST_F (TestPluginsEffect, AChunkOfSomethingElseChangesNothing)
{
    auto original = load ("RackmereEffect");
    ASSERT_NE (original, nullptr);
    // Values away from the defaults are needed here: if the spoiled chunk were accepted, they
    // would turn up in the other instance.
    parameterNamed (*original, "Gain")->setValueNotifyingHost (0.8f);
    parameterNamed (*original, "Latency")->setValueNotifyingHost (1.0f);

    juce::MemoryBlock state;
    original->getStateInformation (state);

    // Spoil the chunk's own marker; the host's frame around it stays valid.
    const juce::uint8 marker[] = { 'R', 'm', 'C', 'k' };
    auto* bytes = static_cast<juce::uint8*> (state.getData());
    // std::search returns the end pointer when the marker is missing, so the check below must come
    // before the write through found.
    auto* found = std::search (bytes, bytes + state.getSize(), std::begin (marker), std::end (marker));
    ASSERT_NE (found, bytes + state.getSize());
    found[0] = 'X';

    auto other = load ("RackmereEffect");
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());

    // These are the defaults, so the instance has kept the values it was loaded with.
    EXPECT_FLOAT_EQ (parameterNamed (*other, "Gain")->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (parameterNamed (*other, "Latency")->getValue(), 0.0f);
    EXPECT_EQ (effectOf (*other)->initialDelay, 64);
}

//==============================================================================
// The host describes buses of a plugin without inputs through speaker arrangements
// it allocates itself; under AddressSanitizer this shows whether it sizes them
// right for the interface's declaration.
TEST_F (TestPluginsSynth, InstantiatesWithNoInputsAndAStereoOutput)
{
    auto instance = load ("RackmereSynth");
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_NE (effectOf (*instance)->flags & vst2::effFlagsIsSynth, 0);

    const auto layout = instance->getBusesLayout();
    EXPECT_EQ (layout.getMainInputChannels(), 0);
    ASSERT_EQ (layout.outputBuses.size(), 1);
    EXPECT_EQ (layout.outputBuses[0], juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    // The buffer needs as many channels as the larger of inputs and outputs: here none in and two
    // out, so two.
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    // No note has been sent yet, so the synth must stay quiet.
    EXPECT_TRUE (isSilent (buffer, 0, 0, blockSize));
    EXPECT_TRUE (isSilent (buffer, 1, 0, blockSize));
}

TEST_F (TestPluginsSynth, PlaysASineFromTheNoteOnToTheNoteOff)
{
    auto instance = load ("RackmereSynth");
    ASSERT_NE (instance, nullptr);

    constexpr int noteOnFrame = 100;
    constexpr int noteOffFrame = 50;
    // The phase advance per frame for note 69, the A at 440 Hz: about 0.0627 radians at 44100 Hz.
    const double phaseStep = 2.0 * juce::MathConstants<double>::pi * 440.0 / sampleRate;
    // The sine starts at phase zero on the note-on frame itself, so that frame is 0 and the next
    // about 0.031. The peak is 0.5 at full velocity.
    const auto expectedSample = [&] (int framesSinceNoteOn) { return 0.5 * std::sin (phaseStep * framesSinceNoteOn); };

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127), noteOnFrame);
    instance->processBlock (buffer, midi);

    EXPECT_TRUE (isSilent (buffer, 0, 0, noteOnFrame));

    for (int i = noteOnFrame; i < blockSize; ++i)
    {
        // The tolerance leaves room for rounding in single-precision samples, while the right
        // channel below must equal the left exactly.
        ASSERT_NEAR (buffer.getSample (0, i), expectedSample (i - noteOnFrame), 1.0e-4) << "frame " << i;
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << "frame " << i;
    }

    buffer.clear();
    // The note-on has to be removed from the buffer, or the second block would start the note
    // again.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 69, (juce::uint8) 0), noteOffFrame);
    instance->processBlock (buffer, midi);

    for (int i = 0; i < noteOffFrame; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), expectedSample (blockSize - noteOnFrame + i), 1.0e-4) << "frame " << i;

    // The note stops dead at the note-off frame; there is no release tail.
    EXPECT_TRUE (isSilent (buffer, 0, noteOffFrame, blockSize));
    EXPECT_TRUE (isSilent (buffer, 1, noteOffFrame, blockSize));
}

//==============================================================================
TEST_F (TestPluginsOneInThreeOut, HasOneMonoInputAndThreeMonoOutputs)
{
    auto instance = load ("RackmereOneInThreeOut");
    ASSERT_NE (instance, nullptr);

    // The bus counts are asserted because the loop below uses the buses by index. Three mono
    // outputs must appear as three buses, not as one bus of three channels.
    ASSERT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::mono());
    ASSERT_EQ (instance->getBusCount (false), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (instance->getChannelLayoutOfBus (false, i), juce::AudioChannelSet::mono());
        EXPECT_EQ (instance->getBus (false, i)->getName(), "Out " + juce::String (i + 1));
    }

    // Output n carries the input times n; what the outputs held before is overwritten.
    juce::AudioBuffer<float> buffer (3, blockSize);
    buffer.clear();

    for (int i = 0; i < blockSize; ++i)
    {
        // Channel 0 is both the input and the first output. The ramp gives every frame a different
        // value: at frame 256 the input is 0.5, so the outputs must be 0.5, 1.0 and 1.5. The 9.0
        // and -9.0 would show up in a sum if the outputs were added to instead of overwritten.
        buffer.setSample (0, i, (float) i / blockSize);
        buffer.setSample (1, i, 9.0f);
        buffer.setSample (2, i, -9.0f);
    }

    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (channel, i), (float) (channel + 1) * ((float) i / blockSize))
                << "channel " << channel << ", frame " << i;
}

//==============================================================================
TEST_F (TestPluginsNonReplacing, PassesAudioThroughTheAccumulatingCall)
{
    auto instance = load ("RackmereNonReplacing");
    ASSERT_NE (instance, nullptr);

    auto* effect = effectOf (*instance);
    // These checks make sure that the plugin offers only the accumulating call, which adds its
    // output to whatever the buffer holds. Otherwise the host could take the replacing call and
    // the test would prove nothing about this one.
    EXPECT_EQ (effect->flags & vst2::effFlagsCanReplacing, 0);
    EXPECT_EQ (effect->processReplacing, nullptr);
    EXPECT_NE (effect->process, nullptr);

    juce::MidiBuffer midi;

    // Two blocks: what the plugin adds to must start from silence every time.
    for (int block = 0; block < 2; ++block)
    {
        SCOPED_TRACE (testing::Message() << "block " << block);

        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int i = 0; i < blockSize; ++i)
        {
            // The ramp moves up by one step in the second block, so output left from the first
            // cannot pass for the right answer. On the right, an output that was not cleared would
            // give -0.5 instead of -0.25.
            buffer.setSample (0, i, (float) (i + block) / blockSize);
            buffer.setSample (1, i, -0.25f);
        }

        // A copy of the samples, needed because processBlock writes its output over the input.
        juce::AudioBuffer<float> input (buffer);
        instance->processBlock (buffer, midi);

        // Adding a sample to silence does not change it, so the comparison can be exact.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), input.getSample (channel, i))
                    << "channel " << channel << ", frame " << i;
    }
}

//==============================================================================
class TestPluginsEditor : public TestPluginsFixture
{
protected:
    // This hides the base class's function of the same name, so it has to call that one itself,
    // and first: hasDisplay asks the framework's desktop, which needs the framework running.
    static void SetUpTestSuite()
    {
        TestPluginsFixture::SetUpTestSuite();

        // The framework sets X properties that only a window manager defines (bare
        // Xvfb has none). A real application installs the framework's forgiving X
        // error handlers; a test program is not one, and Xlib's default handler
        // would end the process. The handler stays: errors arrive late, and it is
        // harmless for everything after.
        if (hasDisplay())
            juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
    }

    // Xlib ignores the returned value; what matters is that the handler returns instead of ending
    // the process.
    static int ignoreXError (::Display*, ::XErrorEvent*)    { return 0; }

    // The environment is looked at first, so without DISPLAY the desktop is not asked at all.
    static bool hasDisplay()
    {
        return std::getenv ("DISPLAY") != nullptr
            && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    // The framework's own connection, borrowed: it must not be closed here.
    static ::Display* display()
    {
        return juce::XWindowSystem::getInstance()->getDisplay();
    }

    // On X11 the handle is the window's numeric identifier carried in a pointer, so it goes
    // through an integer of pointer size. It is 0 while the component has no native window.
    static ::Window nativeWindowOf (juce::Component& component)
    {
        return (::Window) (juce::pointer_sized_uint) component.getWindowHandle();
    }

    // Returns 0 both when the window has no children and when the query fails, so callers treat
    // the two alike. Xlib lists children from the bottom of the stack up; the first is the lowest.
    static ::Window firstChildOf (::Window window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        ::Window root = 0, parent = 0, first = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;

        // Held until the function returns, so that the query and the freeing of its answer are
        // covered by one lock.
        const juce::XWindowSystemUtilities::ScopedXLock xLock;

        if (x11->xQueryTree (display(), window, &root, &parent, &children, &numChildren) != 0 && numChildren > 0)
            first = children[0];

        // Xlib allocates the list and leaves it to the caller to free.
        if (children != nullptr)
            x11->xFree (children);

        return first;
    }

    /** The pixel's red, green and blue, or nothing when the window cannot be read. */
    static std::optional<juce::uint32> rgbAt (::Window window, int x, int y)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        const juce::XWindowSystemUtilities::ScopedXLock xLock;

        // Fetches a single pixel. The call gives null when the server refuses, for example because
        // the window is not on screen yet.
        auto* image = x11->xGetImage (display(), window, x, y, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return std::nullopt;

        // The value must be taken out before the image is destroyed.
        const auto pixel = (juce::uint32) XGetPixel (image, 0, 0);
        x11->xDestroyImage (image);
        // Keeps the low 24 bits, so a filled top byte, as in 0xff00ff00, does not keep a pixel
        // from matching 0x00ff00.
        return pixel & 0xffffffu;
    }

    /** While one exists, nothing this thread allocates counts as a leak. The
        framework's VST editor asks X for the children of its window each time it
        looks for the plugin's window and never frees the answer. */
    struct FrameworkLeaksIgnored
    {
        FrameworkLeaksIgnored()
        {
           #if RACKMERE_TEST_HAS_LEAK_CHECKER
            // Disabling counts per thread, so each call needs its enabling call on the same
            // thread. Tying the pair to one object's lifetime keeps it balanced when an ASSERT
            // leaves the test early; a copied object would enable once too often.
            __lsan_disable();
           #endif
        }

        ~FrameworkLeaksIgnored()
        {
           #if RACKMERE_TEST_HAS_LEAK_CHECKER
            __lsan_enable();
           #endif
        }

        JUCE_DECLARE_NON_COPYABLE (FrameworkLeaksIgnored)
    };

    static bool runUntil (const std::function<bool()>& condition)
    {
        // The wait is for windows to be created and drawn.
        return testsupport::runMessageLoopUntil (condition);
    }
};

TEST_F (TestPluginsEditor, DrawsGreenInAChildOfTheEditorWindow)
{
    // Without a display there is no window to look at, so the test is reported as skipped rather
    // than failed.
    if (! hasDisplay())
        GTEST_SKIP() << "no X display";

    constexpr juce::uint32 green = 0x00ff00;

    auto types = describe ("RackmereEditor");
    ASSERT_EQ (types.size(), 1);
    auto instance = instantiate (*types[0]);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    // Declared before the editor, so that if the test ends early the editor is still destroyed
    // while leaks are being ignored.
    const FrameworkLeaksIgnored leaksIgnored;
    // The caller owns the editor and must delete it before the instance. Being declared after the
    // instance gives that order on an early return too.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 200);
    EXPECT_EQ (editor->getHeight(), 100);

    editor->setTopLeftPosition (40, 40);
    // Gives the editor a native window of its own; until then there is no window whose children
    // could be searched.
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Looks the child up anew at each call, as it may not exist yet or may have been replaced. The
    // middle and a point near the corner must both be green. A pixel that cannot be read compares
    // unequal to green, so the wait simply goes on.
    const auto showsGreen = [&]
    {
        const auto child = firstChildOf (nativeWindowOf (*editor));
        return child != 0 && rgbAt (child, 100, 50) == green && rgbAt (child, 2, 2) == green;
    };

    ASSERT_TRUE (runUntil (showsGreen));

    const auto pluginWindow = firstChildOf (nativeWindowOf (*editor));
    ::XWindowAttributes attributes {};
    // Returns zero on failure, in which case the attributes could not be relied on. The window's
    // size must match the editor's, 200 by 100.
    ASSERT_NE (juce::X11Symbols::getInstance()->xGetWindowAttributes (display(), pluginWindow, &attributes), 0);
    EXPECT_EQ (attributes.width, 200);
    EXPECT_EQ (attributes.height, 100);

    // Hiding the editor closes the plugin's window; showing it again opens a new one.
    editor->setVisible (false);
    EXPECT_TRUE (runUntil ([&] { return firstChildOf (nativeWindowOf (*editor)) == 0; }));

    editor->setVisible (true);
    EXPECT_TRUE (runUntil (showsGreen));

    // Destroyed here explicitly, while the instance still exists and leaks are still being
    // ignored.
    editor.reset();
}

//==============================================================================
// The entry points that crash, stop or hang are only ever called in a child process
// of their own, as an out-of-process scanner would.
namespace
{
    // Tells apart the ways a child can end, as far as the parent can see them from its wait
    // status.
    enum class EntryOutcome
    {
        returnedAnEffect,
        returnedNothing,
        // Also the answer when no child process could be created.
        couldNotLoad,
        crashed,
        stopped,
        stillRunning
    };

    // The switch has no default, which lets compilers warn when an outcome is added without its
    // text. The final return serves a value outside the enumeration.
    const char* describeOutcome (EntryOutcome outcome)
    {
        switch (outcome)
        {
            case EntryOutcome::returnedAnEffect:   return "returned an effect";
            case EntryOutcome::returnedNothing:    return "returned nothing";
            case EntryOutcome::couldNotLoad:       return "could not be loaded";
            case EntryOutcome::crashed:            return "crashed";
            case EntryOutcome::stopped:            return "stopped";
            case EntryOutcome::stillRunning:       return "still running";
        }

        return "?";
    }

    // Kept away from 0 and 1, so a plugin that ends the process with one of those usual codes is
    // not taken for one of these results; it counts as crashed. Exit codes only carry eight bits,
    // so new ones must stay below 256.
    enum ChildExitCode
    {
        childGotAnEffect = 10,
        childGotNothing = 11,
        childCouldNotLoad = 12
    };

    // Stands in for the host's callback and answers 0 to every request. An entry point may call it
    // before it returns, so it cannot be left null.
    vst2::VstIntPtr answerNothing (vst2::AEffect*, int, int, vst2::VstIntPtr, void*, float)
    {
        return 0;
    }

    /** Loads the file in a forked child and calls its entry point there; gives up
        waiting (and kills the child) after the given time. */
    EntryOutcome callEntryPointInAChild (const juce::File& file, int millisecondsToWait)
    {
        using EntryPoint = vst2::AEffect* (*) (vst2::audioMasterCallback);
        // Built before the fork. The child has only the thread that called fork, so a heap lock
        // held by another thread at that moment would stay locked there; the child should do as
        // little as possible of its own.
        const std::string path = file.getFullPathName().toStdString();

        const pid_t child = fork();

        if (child < 0)
            return EntryOutcome::couldNotLoad;

        if (child == 0)
        {
            // Whatever the plugin or a sanitizer prints about its end stays out of
            // the test's output.
            const int nowhere = open ("/dev/null", O_WRONLY);

            // If the null device cannot be opened the child carries on, and its output merely goes
            // where the test's goes.
            if (nowhere >= 0)
            {
                dup2 (nowhere, STDOUT_FILENO);
                dup2 (nowhere, STDERR_FILENO);
            }

            // RTLD_NOW resolves the symbols at once, so a missing one shows as a failed load and
            // not as a crash in the entry point.
            void* library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
            auto* entry = library != nullptr ? reinterpret_cast<EntryPoint> (dlsym (library, "VSTPluginMain")) : nullptr;

            // The child leaves with _exit, not exit: running the exit handlers and flushing the
            // output buffers copied from the parent could repeat the parent's work and text.
            if (entry == nullptr)
                _exit (childCouldNotLoad);

            // This is reached only when the entry point returns. A crash, a stop or a hang happens
            // inside the call, and the parent sees it from outside.
            _exit (entry (answerNothing) != nullptr ? childGotAnEffect : childGotNothing);
        }

        const auto giveUpTime = juce::Time::getMillisecondCounter() + (juce::uint32) millisecondsToWait;
        int status = 0;

        for (;;)
        {
            // WNOHANG makes the call return 0 while the child is still running, so the loop can
            // watch the time. WUNTRACED reports a stopped child too; without it, one would look
            // like a hang until the time ran out.
            const pid_t result = waitpid (child, &status, WNOHANG | WUNTRACED);

            if (result == child)
                break;

            // A failed wait is reported like a timeout.
            if (result < 0 || juce::Time::getMillisecondCounter() > giveUpTime)
            {
                // SIGKILL cannot be caught or ignored, so the blocking wait that follows ends
                // soon. That wait collects the child, which would otherwise remain as a zombie.
                kill (child, SIGKILL);
                waitpid (child, &status, 0);
                return EntryOutcome::stillRunning;
            }

            juce::Thread::sleep (10);
        }

        if (WIFSTOPPED (status))
        {
            // A stopped child has not ended and would stay around for good. SIGKILL works on it
            // without its being continued first.
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            return EntryOutcome::stopped;
        }

        if (WIFEXITED (status))
        {
            // An exit code counts only if it is one of the child's own three; any other drops out
            // of the switch to the result at the end.
            switch (WEXITSTATUS (status))
            {
                case childGotAnEffect:   return EntryOutcome::returnedAnEffect;
                case childGotNothing:    return EntryOutcome::returnedNothing;
                case childCouldNotLoad:  return EntryOutcome::couldNotLoad;
                default:                 break;   // a sanitizer ends a crashing process with a code of its own
            }
        }

        // Reached when a signal killed the child or when it exited with an unknown code.
        return EntryOutcome::crashed;
    }
}

// A plain TEST without the fixture, since the plugins are loaded directly with dlopen and not
// through the framework's format.
TEST (TestPluginsEntryPoints, MisbehavingEntryPointsOnlyAffectTheirOwnProcess)
{
    struct Case
    {
        const char* name;
        int millisecondsToWait;
        EntryOutcome expected;
    };

    // The waits for an outcome are generous; the hang's wait is how long it must
    // still be running to count as hanging.
    const Case cases[] =
    {
        { "RackmereEffect",    20000, EntryOutcome::returnedAnEffect },
        { "RackmereNullEntry", 20000, EntryOutcome::returnedNothing },
        { "RackmereCrash",     20000, EntryOutcome::crashed },
        { "RackmereStop",      20000, EntryOutcome::stopped },
        { "RackmereHang",      1000,  EntryOutcome::stillRunning },
    };

    for (const auto& c : cases)
    {
        const auto outcome = callEntryPointInAChild (pluginFile (c.name), c.millisecondsToWait);
        // EXPECT lets the remaining plugins be tried after a mismatch, and the message gives both
        // outcomes in words because the enumeration has no readable output of its own.
        EXPECT_EQ (outcome, c.expected) << c.name << " " << describeOutcome (outcome)
                                        << ", expected: " << describeOutcome (c.expected);
    }
}
