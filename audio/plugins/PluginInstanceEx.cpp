/*
 * Wraps a hosted plugin so that audio can be rendered from and to separate line arrays, and
 * reaches a VST 2 plugin's own effect structure for what JUCE does not offer. Preparing sizes the
 * scratch buffers and must come before rendering, which otherwise only outputs silence. Rendering
 * copies the input lines into the scratch channels, lets the plugin work on them in place and
 * copies the result out. The vendor requests and the latency poll look the effect up on each call
 * and do nothing for other formats.
 */
#include "audio/plugins/PluginInstanceEx.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <cstring>

namespace
{
    constexpr int midiRoomBytes = 8192;

    int countLines (float** lines) noexcept
    {
        int n = 0;

        if (lines != nullptr)
            while (lines[n] != nullptr)
                ++n;

        return n;
    }

    /** The plugin's own effect, which a VST 2 instance hands out through its extensions;
        null for other formats. */
    AEffect* vst2EffectOf (juce::AudioPluginInstance& instance)
    {
        struct FindEffect : juce::ExtensionsVisitor
        {
            // Only this visit is overridden, so an instance that reports itself as another kind of
            // client leaves the pointer null.
            void visitVSTClient (const VSTClient& client) override    { effect = client.getAEffectPtr(); }

            AEffect* effect = nullptr;
        };

        FindEffect visitor;
        instance.getExtensions (visitor);
        return visitor.effect;
    }
}

bool PluginInstanceEx::isVst2 (const juce::AudioPluginInstance& instance)
{
    juce::PluginDescription description;
    instance.fillInPluginDescription (description);
    return description.pluginFormatName == "VST";
}

bool PluginInstanceEx::isVst3 (const juce::AudioPluginInstance& instance)
{
    juce::PluginDescription description;
    instance.fillInPluginDescription (description);
    return description.pluginFormatName == "VST3";
}

bool PluginInstanceEx::keepsVst2StateInChunks (juce::AudioPluginInstance& instance)
{
    auto* effect = vst2EffectOf (instance);
    return effect != nullptr && (effect->flags & effFlagsProgramChunks) != 0;
}

// The format is read from the member, not the parameter, which has been moved from by then. This
// relies on instance being declared before vst2.
PluginInstanceEx::PluginInstanceEx (std::unique_ptr<juce::AudioPluginInstance> pluginInstance)
    : instance (std::move (pluginInstance)),
      vst2 (instance != nullptr && isVst2 (*instance))
{
    jassert (instance != nullptr);
}

PluginInstanceEx::~PluginInstanceEx() = default;

void* PluginInstanceEx::getVst2Effect() const noexcept
{
    return vst2 ? vst2EffectOf (*instance) : nullptr;
}

void PluginInstanceEx::prepareToPlay (double sampleRate, int maxBlockSize)
{
    instance->prepareToPlay (sampleRate, maxBlockSize);

    // Read after the plugin was prepared, so the scratch matches the layout it has then. The
    // plugin works in place, so the larger of the two counts is needed: 2 inputs and 6 outputs
    // take 6 channels. At least one is kept for plugins without audio.
    const int channels = juce::jmax (1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    scratch.setSize (channels, juce::jmax (1, maxBlockSize), false, true, false);
    scratchMidi.ensureSize (midiRoomBytes);
    preparedBlockSize = maxBlockSize;
}

void PluginInstanceEx::processBlock2 (float** inputs, float** outputs, int numSamples, juce::MidiBuffer& midi)
{
    const int numInputLines = countLines (inputs);
    const int numOutputLines = countLines (outputs);

    auto clearOutputs = [&] (int firstLine)
    {
        for (int line = firstLine; line < numOutputLines; ++line)
            juce::FloatVectorOperations::clear (outputs[line], numSamples);
    };

    // Held from the suspension test to the end of the block. JUCE takes the same lock to suspend a
    // plugin, so it cannot become suspended halfway through.
    const juce::ScopedLock sl (instance->getCallbackLock());

    const int pluginInputs = instance->getTotalNumInputChannels();
    const int pluginOutputs = instance->getTotalNumOutputChannels();
    const int channels = juce::jmax (pluginInputs, pluginOutputs);

    // A plugin that changed its layout since it was prepared, or a block longer than
    // prepared for, cannot be handed our scratch channels.
    if (instance->isSuspended() || numSamples <= 0 || numSamples > preparedBlockSize || channels > scratch.getNumChannels())
    {
        // Nothing was rendered, so the outputs must not keep old samples, and the input MIDI must
        // not pass for the plugin's output.
        clearOutputs (0);
        midi.clear();
        return;
    }

    // Inputs are all copied before any output line is written, so the two arrays may share
    // buffers. Channels without a line are cleared because the scratch still holds the previous
    // block.
    for (int c = 0; c < channels; ++c)
    {
        if (c < pluginInputs && c < numInputLines)
            juce::FloatVectorOperations::copy (scratch.getWritePointer (c), inputs[c], numSamples);
        else
            juce::FloatVectorOperations::clear (scratch.getWritePointer (c), numSamples);
    }

    scratchMidi.clear();

    // With 512 samples an event at 600 moves to 511 and one at -3 to 0. The early return above
    // ensures numSamples is at least 1, so the range is valid.
    for (const auto metadata : midi)
        scratchMidi.addEvent (metadata.data, metadata.numBytes, juce::jlimit (0, numSamples - 1, metadata.samplePosition));

    // Refers to the scratch channels: no allocation for up to 32 channels.
    juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), juce::jmax (1, channels), numSamples);
    instance->processBlock (block, scratchMidi);

    const int copied = juce::jmin (pluginOutputs, numOutputLines);

    for (int line = 0; line < copied; ++line)
        juce::FloatVectorOperations::copy (outputs[line], scratch.getReadPointer (line), numSamples);

    clearOutputs (copied);

    // What the plugin sent is the block's MIDI from here on; the input MIDI is gone.
    midi.swapWith (scratchMidi);
    // After the swap the scratch holds the caller's input events, which are dropped here.
    scratchMidi.clear();
}

intptr_t PluginInstanceEx::dispatchVendorRequest (int value, void* ptr)
{
    auto* effect = static_cast<AEffect*> (getVst2Effect());

    if (effect == nullptr || effect->dispatcher == nullptr)
        return 0;

    return (intptr_t) effect->dispatcher (effect, vendorSpecificOpcode, vendorCode, value, ptr, 0.0f);
}

void PluginInstanceEx::OxresizePluginWindow (short width, short height)
{
    // The rectangle lives on the stack, so it is valid for the plugin only during the call. A
    // width of 800 and a height of 600 give { 0, 0, 600, 800 }.
    ERect rect { 0, 0, height, width }; // top, left, bottom, right
    dispatchVendorRequest (resizeRequest, &rect);
}

bool PluginInstanceEx::OxVindleLoad (const juce::String& path)
{
    // Counted in UTF-8 bytes with the terminating NUL, not in characters, so the longest path that
    // fits has 9999 bytes.
    const auto bytes = path.getNumBytesAsUTF8() + 1;

    if (bytes > (size_t) maxPathBytes || ! isVst2())
        return false;

    // The buffer has the full request size however short the path is, and is zeroed beyond it.
    juce::HeapBlock<char> buffer ((size_t) maxPathBytes, true);
    std::memcpy (buffer.get(), path.toRawUTF8(), bytes);
    return dispatchVendorRequest (loadFileRequest, buffer.get()) != 0;
}

bool PluginInstanceEx::pollLatencyChange()
{
    auto* effect = static_cast<AEffect*> (getVst2Effect());

    if (effect == nullptr)
        return false;

    // The plugin may write this field on another thread, hence the atomic read. Relaxed order is
    // enough because no other data is read on the strength of it.
    const int reported = __atomic_load_n (&effect->initialDelay, __ATOMIC_RELAXED);

    if (reported < 0 || reported == instance->getLatencySamples())
        return false;

    // Storing the value makes the next poll quiet: a move from 0 to 512 returns true once, then
    // false until the field changes again.
    instance->setLatencySamples (reported);
    return true;
}
