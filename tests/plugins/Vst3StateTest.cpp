// VST3 states reach plugins only as copies rebuilt from what our own reader checked:
// JUCE's VST3 loader parses a state with JUCE's XML parser and believes the sizes
// inside it. Shown with the project's VST3 test plugin, the way the host hands
// states over.

#include "audio/plugins/AudioPluginToolBox.h"
#include "audio/plugins/PluginStateRestore.h"
#include "tests/plugins/TestPluginFiles.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string_view>

namespace
{
    // The gain a freshly loaded test plugin starts with, on the 0 to 1 parameter scale. The saved
    // states below carry 0.8, so the two outcomes of a restore cannot be confused.
    constexpr float defaultGain = 0.5f;

    class Vst3StateRestoreTest : public testing::Test
    {
    protected:
        // Runs once before the first test of the suite, because JUCE must be up before a plugin is
        // loaded. The matching reset takes it down after the last test instead of leaving it to
        // static destruction.
        static void SetUpTestSuite()     { framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        static void TearDownTestSuite()  { framework.reset(); }

        void SetUp() override
        {
            // A skip raised in SetUp also keeps the test body from running, so load() is not
            // reached without a bundle.
            if (! testplugins::vst3Plugin().isDirectory())
                GTEST_SKIP() << "the test plugins are not built";
        }

        static std::unique_ptr<juce::AudioPluginInstance> load()
        {
            return std::unique_ptr<juce::AudioPluginInstance> (testplugins::instantiate (testplugins::vst3Plugin()));
        }

        // Returns a reference and therefore throws when no parameter matches; GoogleTest reports
        // the exception as a failure of the running test. The reference is valid only as long as
        // the instance lives.
        static juce::AudioProcessorParameter& gainOf (juce::AudioPluginInstance& instance)
        {
            for (auto* parameter : instance.getParameters())
                if (parameter->getName (100) == "Gain")
                    return *parameter;

            throw std::runtime_error ("the test plugin has no gain");
        }

        // The instance that writes the state is destroyed on return, so a test that finds this
        // gain in another instance can only have got it through the bytes.
        static juce::MemoryBlock savedWithGain (float gain)
        {
            auto source = load();
            gainOf (*source).setValueNotifyingHost (gain);
            juce::MemoryBlock state;
            source->getStateInformation (state);
            return state;
        }

        /** The text inside JUCE's wrapping of the state. */
        static juce::String textOf (const juce::MemoryBlock& state)
        {
            // Skips the two 4-byte integers in front and leaves out the closing NUL as well: 8 + 1
            // = 9 bytes. A state of 109 bytes gives 100 bytes of text. The state must hold at
            // least those 9 bytes.
            return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
        }

        /** Text wrapped as JUCE's VST3 host wraps its states. */
        static juce::MemoryBlock wrapBytes (std::string_view text)
        {
            juce::MemoryBlock state;
            juce::MemoryOutputStream out (state, false);
            out.writeInt (0x21324356);
            // The length counts the text alone, without the NUL written after it, which is the
            // layout textOf takes apart.
            out.writeInt ((int) text.size());
            out.write (text.data(), text.size());
            out.writeByte (0);
            return state;
        }

        static juce::MemoryBlock wrap (const juce::String& text)
        {
            // The length has to be in UTF-8 bytes, not characters: a character outside ASCII takes
            // more than one byte, and a character count would then declare too little.
            return wrapBytes ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
        }

    private:
        static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    };
}

TEST_F (Vst3StateRestoreTest, StatesJuceWritesAndFormsItReadsComeBackWhole)
{
    const auto saved = savedWithGain (0.8f);
    const auto text = textOf (saved);
    // Stops here if the saved form is not the expected one. The cuts below return an empty string
    // when a tag is not found, and the cases built from them would then test nothing.
    ASSERT_TRUE (text.contains ("<VST3PluginState>") && text.contains ("<IComponent>")) << text;

    const auto components = text.fromFirstOccurrenceOf ("<VST3PluginState>", false, false)
                                .upToLastOccurrenceOf ("</VST3PluginState>", false, false);
    const auto componentData = text.fromFirstOccurrenceOf ("<IComponent>", false, false)
                                   .upToFirstOccurrenceOf ("</IComponent>", false, false);

    // The broken lines split the component data after its fifth character, so white space falls
    // inside the data and not just around it. The last case leaves the length field alone and adds
    // eight bytes behind the state, so the declared length no longer reaches to the end.
    const struct { const char* what; juce::MemoryBlock state; } cases[] = {
        { "the state as saved", saved },
        // The text that makes JUCE's own parser loop for ever, inside the state.
        { "a processing instruction between texts", wrap ("<VST3PluginState>x<?p?>y" + components + "</VST3PluginState>") },
        { "data broken over lines", wrap ("<VST3PluginState>\n<IComponent>\n" + componentData.substring (0, 5) + "\n "
                                          + componentData.substring (5) + "\n</IComponent>\n</VST3PluginState>") },
        { "a declared length ending before the NUL", [&] { auto s = saved; s.append ("trailing", 8); return s; }() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new instance for each case: a reused one would still have the gain of 0.8 from the
        // case before and pass without restoring anything.
        auto restored = load();
        ASSERT_NE (restored, nullptr);

        // Created after load(), so only lines logged from the restore onwards count.
        const CapturingLogger log;
        EXPECT_TRUE (restorePluginState (*restored, c.state.getData(), c.state.getSize()));
        EXPECT_TRUE (log.getLines().isEmpty()) << log.getLines().joinIntoString ("\n");
        EXPECT_NEAR (gainOf (*restored).getValue(), 0.8f, 1.0e-6f);
    }

    // What JUCE is handed is the state itself, not a look-alike.
    auto restored = load();
    ASSERT_TRUE (restorePluginState (*restored, saved.getData(), saved.getSize()));
    juce::MemoryBlock again;
    restored->getStateInformation (again);
    // Compares everything the plugin saves, not just the gain. Neither instance processes audio in
    // between, so nothing else in the state has a reason to change.
    EXPECT_EQ (again, saved);
}

TEST_F (Vst3StateRestoreTest, ADamagedStateIsRefusedWithALogLineAndThePluginKeepsItsDefaults)
{
    const auto saved = savedWithGain (0.8f);
    const auto text = textOf (saved);

    // Puts sound XML and a correct header around the given data, so that the component data is the
    // only thing wrong with the state.
    const auto withComponentData = [&] (const juce::String& data)
    {
        return wrap ("<VST3PluginState><IComponent>" + data + "</IComponent></VST3PluginState>");
    };

    // The plugin is made with JUCE: its component state ends with JUCE's private data,
    // whose size its loader believes.
    const auto withHugePrivateDataSize = [&]
    {
        juce::MemoryBlock component;
        component.fromBase64Encoding (text.fromFirstOccurrenceOf ("<IComponent>", false, false)
                                          .upToFirstOccurrenceOf ("</IComponent>", false, false));
        // The component ends with an 8-byte size followed by the 15 characters of the marker, so
        // the size starts 23 bytes before the end: at 177 in a block of 200.
        const auto sizeAt = component.getSize() - 15 - 8;
        // Confirms that the offset is right before the size is changed; at a wrong offset the case
        // would damage some other part of the data.
        EXPECT_EQ (juce::String (static_cast<const char*> (component.getData()) + sizeAt + 8, 15), "JUCEPrivateData");
        // Byte 6 of a little-endian 64-bit number counts in units of 2^48, so 0x7f makes the size
        // at least 127 x 2^48. The top byte stays as it was, which keeps a small positive size
        // positive.
        component[sizeAt + 6] = (char) 0x7f;
        return withComponentData (component.toBase64Encoding());
    };

    // Most cases break one thing in an otherwise well-formed state. Cutting 10 bytes removes the
    // NUL and nine bytes of text while the header still declares the full length. The two bytes c0
    // bc are a two-byte spelling of 3c, the character "<", and e2 82 begins a three-byte character
    // that never ends. Those two cases use wrapBytes so that the bytes do not pass through a
    // juce::String. The count 2000000000 stands before four characters, which hold 24 bits, or 3
    // bytes.
    const struct { const char* what; juce::MemoryBlock state; } cases[] = {
        { "a JUCE private data size beyond the state", withHugePrivateDataSize() },
        { "the list that hangs JUCE's parser", wrap ("<KNOWNPLUGINS>x<?p?>y</KNOWNPLUGINS>") },
        { "another document element", wrap (text.replace ("VST3PluginState", "PluginState")) },
        { "a wrong magic number", [&] { auto s = saved; s[0] = 'X'; return s; }() },
        { "only the header", juce::MemoryBlock (saved.getData(), 8) },
        { "a length of 0", [&] { auto s = saved; s.copyFrom ("\0\0\0\0", 4, 4); return s; }() },
        { "a length beyond the bytes", [&] { auto s = saved; s.setSize (s.getSize() - 10); return s; }() },
        { "an overlong character", wrapBytes ("<VST3PluginState>\xc0\xbc</VST3PluginState>") },
        { "a character cut short", wrapBytes ("<VST3PluginState>\xe2\x82</VST3PluginState>") },
        { "text that is not XML", wrap ("<VST3PluginState><IComponent>") },
        { "a byte count beyond the data", withComponentData ("2000000000.ABCD") },
        { "a negative byte count", withComponentData ("-16.ABCD") },
        { "a byte count that is not a number", withComponentData ("x.ABCD") },
        { "data without a byte count", withComponentData ("ABCD") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);

        const CapturingLogger log;
        EXPECT_FALSE (restorePluginState (*plugin, c.state.getData(), c.state.getSize()));

        // A fatal check leaves the whole test, so the cases after a failing one do not run; the
        // trace names the case.
        ASSERT_EQ (log.getLines().size(), 1);
        EXPECT_TRUE (log.getLines()[0].contains ("\"RackmereTest\"")) << log.getLines()[0];
        EXPECT_TRUE (log.getLines()[0].contains ("refused")) << log.getLines()[0];
        // The value 0.8 here would mean that part of a refused state had still been applied.
        EXPECT_FLOAT_EQ (gainOf (*plugin).getValue(), defaultGain);
    }
}
