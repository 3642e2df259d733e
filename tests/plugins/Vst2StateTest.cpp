// VST 2 states are checked before JUCE's loader reads them: the checker on its own
// with hand-made states, then the one way states reach plugins, with the project's
// own test plugins.

#include "audio/plugins/AudioPluginToolBox.h"
#include "audio/plugins/PluginStateRestore.h"
#include "audio/plugins/Vst2StateValidator.h"
#include "tests/plugins/TestPluginFiles.h"
#include "tests/plugins/Vst2StateBytes.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
    using Plugin = Vst2StateValidator::Plugin;
    using State = Vst2StateBytes;

    // Three programs, the second one current.
    const Plugin withPrograms { 3, 1, false };
    // One program, the state kept in a chunk (like the test effect).
    const Plugin withChunks { 1, 0, true };

    // Builds a validator for this one plugin and lets it judge the whole buffer. The plugin
    // matters as much as the bytes: `State::bank (1, 2, 1)` passes for `withChunks`, whose current
    // program is 0, and fails for `withPrograms`, whose current program is 1.
    juce::Result check (const Plugin& plugin, const State& state)
    {
        return Vst2StateValidator (plugin).check (state.data(), state.size());
    }

    // One row of a table. `state` has to be held by value: the calls that damage a state return a
    // reference to the temporary they were called on, and a reference member would outlive it.
    struct Case
    {
        const char* what;
        State state;
        // What the validator is told about the plugin. The restore tests fill it in but read only
        // `state`, as there a loaded plugin receives the bytes.
        Plugin plugin;
    };
}

//==============================================================================
TEST (Vst2StateValidator, AcceptsEveryFormJucesLoaderTakes)
{
    // Edges of what passes, each row paired with a plugin it suits. A count of 0 is accepted
    // because programs 0 and 1 are both present and the current one is 1. The byte size may be 0
    // or the length after its own field: `bankChunk (20, 20)` is 180 bytes long, so 180 - 8 = 172.
    const Case cases[] = {
        { "a bank of every program", State::bank (3, 2, 3), withPrograms },
        { "a bank of fewer programs than the plugin has", State::bank (2, 2, 2), withPrograms },
        { "a bank counting no programs but holding the current one", State::bank (0, 2, 2), withPrograms },
        { "a bank for a plugin that keeps chunks", State::bank (1, 2, 1), withChunks },
        { "a program", State::program (2), withPrograms },
        { "a bank chunk", State::bankChunk (20, 20), withChunks },
        { "a program chunk", State::programChunk (20, 20), withChunks },
        { "an empty chunk", State::bankChunk (0, 0), withChunks },
        { "a byte size counting the rest", State::bankChunk (20, 20).number (4, 172), withChunks },
        { "version 0", State::program (2).number (12, 0), withPrograms },
        { "markers in the other byte order", State::program (2).marker (0, "KncC").marker (8, "kCxF"), withPrograms },
        // Saved by another version of the plugin: the loader sets the values the plugin has.
        { "a bank of more parameters than the plugin has", State::bank (3, 3, 3), withPrograms },
        { "a program of fewer parameters than the plugin has", State::program (1), withPrograms },
        // JUCE writes program names as UTF-8.
        { "a program chunk name beyond ASCII", State::programChunk (20, 20).text (28, "Caf\xc3\xa9", 6), withChunks },
        { "a bank program name beyond ASCII", State::bank (3, 2, 3).text (State::bankHeaderSize + 28, "\xff", 1), withPrograms },
    };

    // The checks in the loop are `EXPECT`, so one wrong verdict doesn't hide the rows after it.
    for (const auto& c : cases)
    {
        const auto result = check (c.plugin, c.state);
        EXPECT_TRUE (result.wasOk()) << c.what << ": " << result.getErrorMessage();
    }
}

// Most rows start from a state that the accepting test lets through and spoil one thing in it, so
// that a refusal can be traced to that field. Keep this when adding rows: a state with two faults
// would go on being refused after the check for one of them was lost.
TEST (Vst2StateValidator, RefusesWhatWouldTakeTheLoaderOutsideTheStateOrThatItDoesNotLoad)
{
    // Two values per program give 56 + 4 * 2 = 64 bytes, so the second program starts at 156 + 64
    // = 220. Adding 4, 8, 24 or 28 to that reaches its byte size, kind, parameter count or name.
    const auto secondProgram = State::bankHeaderSize + State::programSize (2);

    // Several sizes sit just past a limit. The header's count fills bytes 24 to 27, so 27 bytes
    // lose its last one; a chunk of 21 is one more than the 20 bytes there; `program (2)` needs 64
    // bytes and 60 leave out its second value. The 28 x's fill a name field to its end, with no
    // room for a terminating zero. Counts of 0x7fffffff are there because four bytes for each
    // would no longer fit in 32 bits.
    const Case cases[] = {
        { "an empty state", State(), withChunks },
        { "a header cut short", State::bankChunk (20, 20).resize (27), withChunks },
        { "a bank chunk header cut before the size", State::bankChunk (20, 20).resize (100), withChunks },
        { "a program chunk header cut before the size", State::programChunk (20, 20).resize (50), withChunks },
        { "a wrong marker", State::bankChunk (20, 20).marker (0, "CcnX"), withChunks },
        { "a kind the loader does not know", State::bankChunk (20, 20).marker (8, "FxCh"), withChunks },
        { "a newer version", State::bankChunk (20, 20).number (12, 2), withChunks },
        { "a byte size claiming more", State::bankChunk (20, 20).number (4, 1000), withChunks },
        { "a byte size claiming less", State::bankChunk (20, 20).number (4, 20), withChunks },
        { "a negative byte size", State::bankChunk (20, 20).number (4, -1), withChunks },
        { "a chunk larger than the bytes", State::bankChunk (21, 20), withChunks },
        { "a program chunk larger than the bytes", State::programChunk (100, 20), withChunks },
        { "a huge chunk size", State::bankChunk (0x7fffffff, 20), withChunks },
        { "a negative chunk size", State::bankChunk (-1, 20), withChunks },
        { "a negative program count in a chunk", State::bankChunk (20, 20).number (24, -1), withChunks },
        { "a program chunk name without its end", State::programChunk (20, 20).text (28, "xxxxxxxxxxxxxxxxxxxxxxxxxxxx", 28), withChunks },
        { "a chunk for a plugin that keeps none", State::bankChunk (20, 20), withPrograms },
        { "a bank counting more programs than it holds", State::bank (3, 2, 2), withPrograms },
        { "a bank counting more programs than the plugin has", State::bank (4, 2, 4), withPrograms },
        { "a huge program count", State::bank (3, 2, 3).number (24, 0x7fffffff), withPrograms },
        { "a negative program count", State::bank (3, 2, 3).number (24, -1), withPrograms },
        { "a bank without the current program", State::bank (1, 2, 1), withPrograms },
        { "a bank for a plugin with no current program", State::bank (3, 2, 3), Plugin { 3, -1, false } },
        { "a bank whose second program has other parameters", State::bank (3, 2, 3).number (secondProgram + 24, 3), withPrograms },
        { "a bank whose first program counts negative parameters", State::crashingBank(), withChunks },
        { "a bank whose first program counts huge parameters", State::bank (3, 2, 3).number (State::bankHeaderSize + 24, 0x7fffffff), withPrograms },
        { "a bank with a spoiled program marker", State::bank (3, 2, 3).marker (secondProgram + 8, "FxBk"), withPrograms },
        { "a bank program whose name has no end", State::bank (3, 2, 3).text (secondProgram + 28, "xxxxxxxxxxxxxxxxxxxxxxxxxxxx", 28), withPrograms },
        { "a bank program whose byte size lies", State::bank (3, 2, 3).number (secondProgram + 4, 999), withPrograms },
        { "a program of negative parameters", State::program (2).number (24, -5), withPrograms },
        { "a program missing a value", State::program (2).resize (60), withPrograms },
        { "a program cut in its header", State::program (2).resize (40), withPrograms },
    };

    for (const auto& c : cases)
    {
        const auto result = check (c.plugin, c.state);
        EXPECT_TRUE (result.failed()) << c.what;
        // A refusal has to come with a reason, not just a failed result.
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << c.what;
    }
}

// JUCE's loader reads program names as ASCII text and asserts on any other byte: it is
// given a copy whose names hold only ASCII, and nothing else changes.
TEST (Vst2StateValidator, TheLoadersCopyHasAsciiProgramNames)
{
    // 156 + 64 = 220, as the bank below also has two values per program.
    const auto secondProgram = State::bankHeaderSize + State::programSize (2);
    // Bytes beyond ASCII at offset 28, which is a name in a program or program chunk but lies in
    // the spare bytes of a bank chunk.
    const State chunkWithFutureBytes = State::bankChunk (20, 20).text (28, "\xc3\xa9t\xc3\xa9", 6);

    // `names` lists where each 28-byte name field starts. The lengths passed to `text` include the
    // terminating zero, so what is left of "Default" behind it is no longer part of the name. The
    // program chunk also has 0xff after that zero, at byte 34, which must stay as it is. The
    // bank's third name is left plain to show that ASCII names come through unchanged.
    const struct { const char* what; State state; Plugin plugin; std::vector<size_t> names; } cases[] =
    {
        { "a program", State::program (2).text (28, "Caf\xc3\xa9", 6), withPrograms, { 28 } },
        { "a program chunk", State::programChunk (20, 20).text (28, "Caf\xc3\xa9\0\xff", 7), withChunks, { 28 } },
        { "a bank's programs", State::bank (3, 2, 3).text (State::bankHeaderSize + 28, "\xff\xfe", 3)
                                                  .text (secondProgram + 28, "A\xe2\x82\xac", 5), withPrograms,
          { State::bankHeaderSize + 28, secondProgram + 28, secondProgram + State::programSize (2) + 28 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const Vst2StateValidator validator (c.plugin);
        // The copy is asked for only once the state has passed. The assertion keeps that order and
        // ends the test if it fails.
        ASSERT_TRUE (validator.check (c.state.data(), c.state.size()).wasOk());

        const auto copy = validator.withAsciiProgramNames (c.state.data(), c.state.size());
        ASSERT_EQ (copy.getSize(), c.state.size());
        const auto* bytes = static_cast<const uint8_t*> (copy.getData());

        for (size_t i = 0; i < c.state.size(); ++i)
        {
            // Within a name, up to its end, only ASCII; the rest as it was.
            const bool inName = std::any_of (c.names.begin(), c.names.end(), [&] (size_t name)
            {
                // True while no zero has been seen between the start of the name and byte `i`. The
                // test `i >= name` has to come first, since `i - name` is unsigned and would wrap
                // round to a huge length. For the first byte the length is 0, nothing is searched,
                // and the byte counts as part of the name.
                return i >= name && i < name + 28 && std::memchr (c.state.bytes.data() + name, 0, i - name) == nullptr;
            });

            if (inName && c.state.bytes[i] >= 0x80)
                EXPECT_EQ (bytes[i], '?') << "byte " << i;
            else
                EXPECT_EQ (bytes[i], c.state.bytes[i]) << "byte " << i;
        }

        // Replacing characters must not turn a valid state into one the check refuses.
        EXPECT_TRUE (validator.check (copy.getData(), copy.getSize()).wasOk());
    }

    // A bank chunk holds no name the loader reads.
    const Vst2StateValidator validator (withChunks);
    const auto copy = validator.withAsciiProgramNames (chunkWithFutureBytes.data(), chunkWithFutureBytes.size());
    // The whole chunk state must come back unchanged, including the bytes at offset 28.
    EXPECT_EQ (std::memcmp (copy.getData(), chunkWithFutureBytes.data(), chunkWithFutureBytes.size()), 0);
}

//==============================================================================
namespace
{
    // Values the effect has when freshly loaded. The tests save 0.8 and 1.0, and hand-made
    // programs hold 0.25, so a state that got through would show against both defaults.
    constexpr float defaultGain = 0.5f, defaultLatency = 0.0f;

    /** States reach the project's own VST 2 plugins the way the host hands them over. */
    class PluginStateRestoreTest : public testing::Test
    {
    protected:
        // One JUCE initialiser serves all tests of the suite. The plugins are locals of the tests
        // and are gone before `TearDownTestSuite` releases it.
        static void SetUpTestSuite()     { framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        static void TearDownTestSuite()  { framework.reset(); }

        void SetUp() override
        {
            // Skipping in `SetUp` also keeps the test body from running. Only the effect's file is
            // looked for here; the other plugins are checked for null where they are loaded.
            if (! testplugins::vst2Plugin ("RackmereEffect").existsAsFile())
                GTEST_SKIP() << "the test plugins are not built";
        }

        static std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& name)
        {
            return std::unique_ptr<juce::AudioPluginInstance> (testplugins::instantiate (testplugins::vst2Plugin (name)));
        }

        // Sets both parameters away from their defaults, so a state saved from this effect can be
        // told from that of an untouched one.
        static std::unique_ptr<juce::AudioPluginInstance> effectWithGain (float gain)
        {
            auto effect = load ("RackmereEffect");
            effect->getParameters()[0]->setValue (gain);
            effect->getParameters()[1]->setValue (1.0f);
            return effect;
        }

        static void expectDefaults (juce::AudioPluginInstance& effect)
        {
            EXPECT_FLOAT_EQ (effect.getParameters()[0]->getValue(), defaultGain);
            EXPECT_FLOAT_EQ (effect.getParameters()[1]->getValue(), defaultLatency);
        }

        // The two forms put their fields at different offsets: for the effect, the chunk size is
        // at 156 in the whole bank and at 56 in the current program.
        static juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance, bool wholeBank = true)
        {
            juce::MemoryBlock state;

            if (wholeBank)
                instance.getStateInformation (state);
            else
                instance.getCurrentProgramStateInformation (state);

            return state;
        }

        /** The plugin still plays: a block goes through it. */
        static void expectItPlays (juce::AudioPluginInstance& instance)
        {
            // The order is JUCE's contract: prepare, process, release, with a block no longer than
            // the 512 samples announced. The output isn't examined; getting through the calls is
            // the test.
            instance.prepareToPlay (44100.0, 512);
            juce::AudioBuffer<float> buffer (2, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            instance.processBlock (buffer, midi);
            instance.releaseResources();
        }

    private:
        static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    };

    // Copies a state that JUCE wrote into the editable form. Since the bytes are copied, the block
    // may be a temporary.
    State realState (const juce::MemoryBlock& block)
    {
        State state;
        state.bytes.assign (static_cast<const uint8_t*> (block.getData()),
                            static_cast<const uint8_t*> (block.getData()) + block.getSize());
        return state;
    }
}

TEST_F (PluginStateRestoreTest, StatesJuceWritesForEveryTestPluginPassAndComeBack)
{
    for (auto* name : { "RackmereEffect", "RackmereSynth", "RackmereOneInThreeOut", "RackmereNonReplacing" })
    {
        for (const bool wholeBank : { true, false })
        {
            SCOPED_TRACE (juce::String (name) + (wholeBank ? " bank" : " program"));
            auto original = load (name);
            ASSERT_NE (original, nullptr);

            // Guards the two indexed accesses below, as a plugin with fewer parameters has nothing
            // there to set.
            if (original->getParameters().size() >= 2)
            {
                original->getParameters()[0]->setValue (0.8f);
                original->getParameters()[1]->setValue (1.0f);
            }

            const auto saved = stateOf (*original, wholeBank);
            auto restored = load (name);
            ASSERT_NE (restored, nullptr);

            // Created after both plugins are loaded, so only what restoring writes is counted.
            const CapturingLogger log;
            EXPECT_TRUE (restorePluginState (*restored, saved.getData(), saved.getSize()));
            EXPECT_TRUE (log.getLines().isEmpty()) << log.getLines().joinIntoString ("\n");
            // `restored` started as a fresh instance, so saving it again must give the same bytes
            // as the original, in the same form.
            EXPECT_EQ (stateOf (*restored, wholeBank), saved);
        }
    }

    // The values themselves are back.
    auto original = effectWithGain (0.8f);
    // Equal bytes alone would also result if a state left the parameters out, so here the values
    // are read back.
    const auto saved = stateOf (*original);
    auto restored = load ("RackmereEffect");
    ASSERT_TRUE (restorePluginState (*restored, saved.getData(), saved.getSize()));
    EXPECT_FLOAT_EQ (restored->getParameters()[0]->getValue(), 0.8f);
    EXPECT_FLOAT_EQ (restored->getParameters()[1]->getValue(), 1.0f);
}

TEST_F (PluginStateRestoreTest, ADamagedStateIsRefusedWithALogLineAndThePluginKeepsItsDefaults)
{
    auto source = effectWithGain (0.8f);
    const auto bank = realState (stateOf (*source));
    const auto program = realState (stateOf (*source, false));
    // More than 160 bytes means that the chunk size at 156 and at least one chunk byte exist. On a
    // shorter state `number` would lengthen it instead of damaging a field.
    ASSERT_GT (bank.size(), 160u);

    // `State (bank)` makes a fresh copy for each row, because `number`, `marker` and `resize`
    // change the object they are called on. A chunk size equal to the whole state is too large by
    // the 160 bytes in front of the chunk.
    const Case cases[] = {
        { "a truncated header", State (bank).resize (20), withChunks },
        { "a header cut before the chunk", State (bank).resize (100), withChunks },
        { "a wrong marker", State (bank).marker (0, "XXXX"), withChunks },
        { "a byte size that lies", State (bank).number (4, 100000), withChunks },
        { "a chunk beyond the bytes", State (bank).number (156, (int32_t) bank.size()), withChunks },
        { "a program chunk beyond the bytes", State (program).number (56, 1 << 30), withChunks },
        { "a negative chunk size", State (bank).number (156, -20), withChunks },
        { "more programs than present", State::bank (1, 2, 1).number (24, 2), withChunks },
        { "a program missing a value", State::program (2).resize (60), withChunks },
        { "huge counts", State::bank (1, 2, 1).number (24, 0x7fffffff).number (State::bankHeaderSize + 24, 0x7fffffff), withChunks },
        { "the bank that crashed the host", State::crashingBank(), withChunks },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new effect for each row, so neither its values nor a crash can stem from an earlier
        // state.
        auto effect = load ("RackmereEffect");
        ASSERT_NE (effect, nullptr);

        const CapturingLogger log;
        EXPECT_FALSE (restorePluginState (*effect, c.state.data(), c.state.size()));

        ASSERT_EQ (log.getLines().size(), 1);
        EXPECT_TRUE (log.getLines()[0].contains ("\"RackmereEffect\"")) << log.getLines()[0];
        EXPECT_TRUE (log.getLines()[0].contains ("refused")) << log.getLines()[0];
        // Shows that no part of a state was applied before the refusal: saved states would bring a
        // gain of 0.8, hand-made ones 0.25, and the default is 0.5.
        expectDefaults (*effect);
        expectItPlays (*effect);
    }
}

TEST_F (PluginStateRestoreTest, AnEmptyStateIsNotHandedOverAndNotLogged)
{
    auto effect = effectWithGain (0.8f);
    const CapturingLogger log;
    // False here means that nothing was handed over, which differs from a refusal in leaving no
    // log line. The gain of 0.8 must survive, so the plugin isn't reset either.
    EXPECT_FALSE (restorePluginState (*effect, nullptr, 0));
    EXPECT_TRUE (log.getLines().isEmpty());
    EXPECT_FLOAT_EQ (effect->getParameters()[0]->getValue(), 0.8f);
}

TEST_F (PluginStateRestoreTest, StatesKeptAsXmlAndDuplicatesGoThroughTheSameCheck)
{
    auto* toolBox = AudioPluginToolBox::getInstance();
    auto original = effectWithGain (0.8f);

    auto duplicate = toolBox->duplicatePlugin (*original);
    ASSERT_NE (duplicate, nullptr);
    // 0.8 rather than the default 0.5 shows that the duplicate received the state and isn't merely
    // a new instance.
    EXPECT_FLOAT_EQ (duplicate->getParameters()[0]->getValue(), 0.8f);

    auto xml = toolBox->getXmlFromPlugin (*original, 1);
    auto fromXml = toolBox->createPluginFromXml (*xml);
    ASSERT_NE (fromXml, nullptr);
    EXPECT_FLOAT_EQ (fromXml->getParameters()[0]->getValue(), 0.8f);

    // The kept state, damaged: its chunk claims far more than there is.
    auto damaged = realState (stateOf (*original)).number (156, 1 << 30);
    // Only the `data` attribute is replaced, so the same XML that worked above now differs in its
    // state alone. Group size 0 writes the hex digits without spaces.
    xml->setAttribute ("data", juce::String::toHexString (damaged.data(), (int) damaged.size(), 0));

    const CapturingLogger log;
    auto fromDamagedXml = toolBox->createPluginFromXml (*xml);
    // A refused state doesn't cost the plugin: it is still created, with its default values.
    ASSERT_NE (fromDamagedXml, nullptr);
    expectDefaults (*fromDamagedXml);
    EXPECT_TRUE (log.contains ("\"RackmereEffect\"") && log.contains ("refused"));
}
