/*
 * Takes a built plugin bundle through the steps of a host: find it on disk, read its description,
 * create an instance, prepare it, then pass audio, MIDI and state through it. The fixture keeps
 * JUCE and the plugin format alive for a test and chains its helpers from description to instance
 * to prepared instance. A null from one step is handed on by the next, so the tests check the
 * instance before using it. The bundle tests do without the fixture because they look only at
 * files and exported symbols. The lifetime test starts and stops JUCE itself in every round, since
 * that is what it examines.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>
#include <sys/utsname.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// The project's VST3 test plugin (testplugins/vst3), loaded through JUCE's VST3
// hosting: a stereo gain with MIDI echo, 32 samples of latency and a state holding
// the gain and the number of blocks processed.

namespace
{
    constexpr double sampleRate = 44100.0;
    // Passed to prepareToPlay as the largest block to expect, so no buffer given to processBlock
    // may be longer; the tests use exactly this length.
    constexpr int blockSize = 512;

    juce::File getBundle()
    {
        return juce::File (RACKMERE_TEST_PLUGINS_DIR).getChildFile ("vst3").getChildFile ("RackmereTest.vst3");
    }

    // Where JUCE's VST3 hosting looks for the library inside a bundle: a folder named
    // after the machine's architecture.
    juce::File getBundleLibrary()
    {
        utsname names {};
        // uname returns 0 on success; the fixed name is used only if it fails. On an x86_64
        // machine the folder becomes "x86_64-linux".
        const juce::String machine = uname (&names) == 0 ? names.machine : "x86_64";

        return getBundle().getChildFile ("Contents").getChildFile (machine + "-linux").getChildFile ("RackmereTest.so");
    }

    // Returns the first parameter whose name matches exactly, or null. The processor owns the
    // parameter, so the pointer must not outlive it.
    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* parameter : processor.getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }

    void fill (juce::AudioBuffer<float>& buffer, float value)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, buffer.getNumSamples());
    }

    //==============================================================================
    class Vst3TestPluginHosting : public testing::Test
    {
    protected:
        std::unique_ptr<juce::PluginDescription> findDescription()
        {
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, getBundle().getFullPathName());

            // Gives null for no type and also for several, so the callers never work with an
            // arbitrary pick from the list.
            if (types.size() != 1)
                return {};

            // The array deletes whatever it still holds when it goes out of scope. Taking the
            // description out of it first passes ownership to the caller.
            return std::unique_ptr<juce::PluginDescription> (types.removeAndReturn (0));
        }

        std::unique_ptr<juce::AudioPluginInstance> createInstance()
        {
            auto description = findDescription();

            if (description == nullptr)
                return {};

            juce::String error;
            auto instance = format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
            // Does not end the function, so a failed creation is recorded here and the null
            // instance still goes back to the caller.
            EXPECT_TRUE (error.isEmpty()) << error;
            return instance;
        }

        std::unique_ptr<juce::AudioPluginInstance> createPreparedInstance()
        {
            auto instance = createInstance();

            if (instance != nullptr)
            {
                // Buses are switched on before prepareToPlay because the channel layout has to be
                // settled when the plugin sets itself up for processing.
                instance->enableAllBuses();
                instance->prepareToPlay (sampleRate, blockSize);
            }

            return instance;
        }

        static void processSilentBlocks (juce::AudioPluginInstance& instance, int numBlocks)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int i = 0; i < numBlocks; ++i)
            {
                // Both containers carry input in and output back, so they are emptied before each
                // block; otherwise the output of one block would be the input of the next.
                buffer.clear();
                midi.clear();
                instance.processBlock (buffer, midi);
            }
        }

        // Declared before the format on purpose: members are destroyed in reverse order, so the
        // format goes while JUCE is still running. Instances are locals of the test bodies and are
        // gone before either.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::VST3PluginFormat format;
    };
}

//==============================================================================
TEST (Vst3TestPluginBundle, UsesTheLinuxVst3Layout)
{
    EXPECT_TRUE (getBundle().isDirectory()) << getBundle().getFullPathName();
    EXPECT_TRUE (getBundleLibrary().existsAsFile()) << getBundleLibrary().getFullPathName();
}

TEST (Vst3TestPluginBundle, ExportsOnlyTheVst3EntryPoints)
{
    // Loading the library runs no plugin code beyond static initialisation.
    auto* handle = dlopen (getBundleLibrary().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    // These are the names a VST3 host on Linux looks up: the factory that lists the classes, and
    // the calls made after loading and before unloading the module.
    EXPECT_NE (dlsym (handle, "GetPluginFactory"), nullptr);
    EXPECT_NE (dlsym (handle, "ModuleEntry"), nullptr);
    EXPECT_NE (dlsym (handle, "ModuleExit"), nullptr);

    // The plugin's own code and its copy of JUCE stay inside the module.
    EXPECT_EQ (dlsym (handle, "_Z18createPluginFilterv"), nullptr);
    // These are mangled C++ names, here juce::MessageManager::getInstance() and below it the
    // constructor of juce::AudioProcessor. The lookup goes through the handle, so a copy of JUCE
    // in the test program cannot answer it.
    EXPECT_EQ (dlsym (handle, "_ZN4juce14MessageManager11getInstanceEv"), nullptr);
    EXPECT_EQ (dlsym (handle, "_ZN4juce14AudioProcessorC2Ev"), nullptr);

    dlclose (handle);
}

//==============================================================================
TEST_F (Vst3TestPluginHosting, FindsTheBundlesType)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, getBundle().getFullPathName());

    // Must be fatal: getFirst() returns null for an empty array, and the next line dereferences
    // it.
    ASSERT_EQ (types.size(), 1);
    const auto& type = *types.getFirst();

    EXPECT_EQ (type.name, "RackmereTest");
    EXPECT_EQ (type.pluginFormatName, "VST3");
    EXPECT_EQ (type.manufacturerName, "Rackmere");
    EXPECT_EQ (type.numInputChannels, 2);
    EXPECT_EQ (type.numOutputChannels, 2);
    EXPECT_FALSE (type.isInstrument);
    EXPECT_TRUE (format.fileMightContainThisPluginType (getBundle().getFullPathName()));
}

TEST_F (Vst3TestPluginHosting, CreatesAnInstance)
{
    // The instance is not prepared here, so these properties have to be right straight after
    // creation.
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "RackmereTest");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    EXPECT_FALSE (instance->hasEditor());

    // Gain, and the bypass parameter JUCE's wrapper adds.
    EXPECT_EQ (instance->getParameters().size(), 2);
    EXPECT_NE (instance->getBypassParameter(), nullptr);

    auto* gain = findParameter (*instance, "Gain");
    ASSERT_NE (gain, nullptr);
    // Values are on the 0 to 1 scale. The plugin multiplies by twice the value, so 0.5 stands for
    // an unchanged signal.
    EXPECT_FLOAT_EQ (gain->getValue(), 0.5f);
    EXPECT_FLOAT_EQ (gain->getDefaultValue(), 0.5f);
}

TEST_F (Vst3TestPluginHosting, DefaultGainLeavesTheSignalUnchanged)
{
    auto instance = createPreparedInstance();
    ASSERT_NE (instance, nullptr);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Each sample differs from its neighbours, and channel 1 runs one sample ahead of channel 0,
    // so swapped or shifted output would show up.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (channel, i, std::sin ((float) (i + channel) * 0.01f));

    // processBlock overwrites the buffer with its output, so the input must be copied beforehand
    // to have something to compare with.
    juce::AudioBuffer<float> original (buffer);
    instance->processBlock (buffer, midi);

    // Output is compared with input at the same index: although the plugin reports 32 samples of
    // latency, the signal is not expected to arrive later.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (channel, i), original.getSample (channel, i)) << channel << " " << i;
}

TEST_F (Vst3TestPluginHosting, ProcessBlockAppliesTheGain)
{
    auto instance = createPreparedInstance();
    ASSERT_NE (instance, nullptr);

    auto* gain = findParameter (*instance, "Gain");
    ASSERT_NE (gain, nullptr);
    gain->setValue (0.25f); // output = input x 0.25 x 2

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    fill (buffer, 0.8f);
    instance->processBlock (buffer, midi);

    for (int channel = 0; channel < 2; ++channel)
    {
        // 0.8 x 0.25 x 2 = 0.4. Checking the first and the last sample shows that the new gain
        // holds for the whole block, with no ramp from the default at its start.
        EXPECT_FLOAT_EQ (buffer.getSample (channel, 0), 0.4f);
        EXPECT_FLOAT_EQ (buffer.getSample (channel, blockSize - 1), 0.4f);
    }

    gain->setValue (1.0f);
    // Refilled before each round because the buffer still holds the previous output. Here 0.3 x 1
    // x 2 = 0.6.
    fill (buffer, 0.3f);
    instance->processBlock (buffer, midi);

    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.6f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 0.6f);

    gain->setValue (0.0f);
    fill (buffer, 0.3f);
    instance->processBlock (buffer, midi);

    // An exact comparison works because a product with zero is exactly zero. The magnitude is the
    // largest absolute value over all channels, so one sample left over would fail the test.
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
}

TEST_F (Vst3TestPluginHosting, EchoesMidiInput)
{
    auto instance = createPreparedInstance();
    ASSERT_NE (instance, nullptr);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();

    juce::MidiBuffer midi;
    // The two events differ in type, channel, note and position, so a mix-up of any of these
    // between them is noticed.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    midi.addEvent (juce::MidiMessage::noteOff (3, 64, (juce::uint8) 40), 300);

    instance->processBlock (buffer, midi);

    std::vector<std::pair<juce::MidiMessage, int>> events;

    // Iterating yields views into the MIDI buffer's own memory. The messages are copied out so
    // that they stay valid when the buffer is cleared further down.
    for (const auto metadata : midi)
        events.emplace_back (metadata.getMessage(), metadata.samplePosition);

    ASSERT_EQ (events.size(), 2u);

    EXPECT_TRUE (events[0].first.isNoteOn());
    EXPECT_EQ (events[0].first.getChannel(), 1);
    EXPECT_EQ (events[0].first.getNoteNumber(), 60);
    // VST3 carries velocity as a floating-point number from 0 to 1, so 100 travels as about 0.787
    // and may come back one step off.
    EXPECT_NEAR (events[0].first.getVelocity(), 100, 1);
    EXPECT_EQ (events[0].second, 10);

    EXPECT_TRUE (events[1].first.isNoteOff());
    EXPECT_EQ (events[1].first.getChannel(), 3);
    EXPECT_EQ (events[1].first.getNoteNumber(), 64);
    EXPECT_EQ (events[1].second, 300);

    // No input, no output.
    midi.clear();
    instance->processBlock (buffer, midi);
    // An event here would have to be left over from the block before, since this block was given
    // none.
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (Vst3TestPluginHosting, StateRoundTrips)
{
    juce::MemoryBlock state;

    {
        auto instance = createPreparedInstance();
        ASSERT_NE (instance, nullptr);

        findParameter (*instance, "Gain")->setValue (0.75f);
        processSilentBlocks (*instance, 3); // the gain reaches the plugin; the block count becomes 3
        instance->getStateInformation (state);
    }

    ASSERT_GT (state.getSize(), 0u);

    auto restored = createPreparedInstance();
    ASSERT_NE (restored, nullptr);

    juce::MemoryBlock freshState;
    restored->getStateInformation (freshState);
    // Guards the comparison further down: the new instance has a gain of 0.5 and no blocks
    // processed, against 0.75 and 3. If these states were equal, a restore that did nothing would
    // pass.
    EXPECT_NE (freshState, state);

    restored->setStateInformation (state.getData(), (int) state.getSize());

    auto* gain = findParameter (*restored, "Gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.75f);

    juce::MemoryBlock restoredState;
    restored->getStateInformation (restoredState);
    // Equal bytes mean that the block count came back too, which the gain parameter alone cannot
    // show.
    EXPECT_EQ (restoredState, state);

    // The restored gain is the one the plugin processes with: 0.5 x 0.75 x 2.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    fill (buffer, 0.5f);
    restored->processBlock (buffer, midi);
    // Reading the parameter only shows what the host side believes; the processed sample shows
    // that the plugin's own side has the value as well.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.75f);

    // The block count carries on from the restored one: the state now differs.
    juce::MemoryBlock laterState;
    restored->getStateInformation (laterState);
    // One block was processed after the restore, so the count goes from 3 to 4 while the gain
    // stays the same. Had the count not moved on, the states would be equal.
    EXPECT_NE (laterState, state);
}

TEST_F (Vst3TestPluginHosting, ReportsItsLatency)
{
    auto instance = createPreparedInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getLatencySamples(), 32);
}

//==============================================================================
TEST (Vst3TestPluginLifetime, LoadsAndUnloadsRepeatedly)
{
    // Each round loads the module, runs it, and (with the last initialiser gone)
    // unloads it again, which stops the plugin's own JUCE and its message thread.
    for (int round = 0; round < 3; ++round)
    {
        // Must come first in the loop body: locals are destroyed in reverse order, so the
        // instance, the descriptions and the format are gone before JUCE shuts down at the end of
        // the round.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        juce::VST3PluginFormat format;

        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, getBundle().getFullPathName());
        ASSERT_EQ (types.size(), 1);

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types.getFirst(), sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;

        instance->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        fill (buffer, 0.5f);
        instance->processBlock (buffer, midi);
        // At the default gain 0.5 x 0.5 x 2 gives the input back, which shows that the module
        // loaded in this round really processes.
        EXPECT_FLOAT_EQ (buffer.getSample (1, 7), 0.5f);
        // Ends what prepareToPlay began, after the last block and before the instance is
        // destroyed.
        instance->releaseResources();
    }
}
