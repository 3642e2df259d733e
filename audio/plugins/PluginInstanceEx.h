#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    A hosted plugin instance with the operations the system needs beyond JUCE's:
    rendering from separate line arrays, the vendor-specific editor-resize and
    file-load requests, and following a VST 2 plugin's latency.

    It owns JUCE's instance and wraps it rather than adding to JUCE's classes.
*/
class PluginInstanceEx
{
public:
    /** Four characters packed big-endian: the code of the vendor-specific requests. */
    static constexpr int vendorCode = ('O' << 24) | ('x' << 16) | ('V' << 8) | 'S';
    static constexpr int vendorSpecificOpcode = 50;
    static constexpr int resizeRequest = 1;
    static constexpr int loadFileRequest = 5;
    static constexpr int maxPathBytes = 10000;

    explicit PluginInstanceEx (std::unique_ptr<juce::AudioPluginInstance> instance);
    ~PluginInstanceEx();

    juce::AudioPluginInstance& getInstance() noexcept              { return *instance; }
    const juce::AudioPluginInstance& getInstance() const noexcept  { return *instance; }

    /** Prepares the plugin and the scratch channels and MIDI room that let
        processBlock2 hand JUCE a buffer without allocating. Message thread. */
    void prepareToPlay (double sampleRate, int maxBlockSize);

    /** Renders one block. inputs and outputs hold one pointer per line, each followed by
        a null pointer. Lines the plugin does not have are ignored (inputs) or cleared
        (outputs); channels of the plugin without a line get silence. MIDI is handed over
        at sample positions clamped into the block; on return midi holds what the plugin
        sent. A suspended plugin renders silence and no MIDI. */
    void processBlock2 (float** inputs, float** outputs, int numSamples, juce::MidiBuffer& midi);

    /** Whether the plugin's editor can be told to resize. No format answers yes. */
    bool OxcanResizePluginWindow() const noexcept                   { return false; }

    /** Asks a VST 2 plugin to resize its editor (vendor-specific request). */
    void OxresizePluginWindow (short width, short height);

    /** Asks a VST 2 plugin to load a file (vendor-specific request); false when it did
        not, for other formats, and for paths longer than the request can carry. */
    bool OxVindleLoad (const juce::String& path);

    /** JUCE never hears when a VST 2 plugin changes its latency: this reads the plugin's
        own latency field and, when it moved, tells JUCE (which tells its listeners).
        Message thread. True when it changed. */
    bool pollLatencyChange();

    bool isVst2() const noexcept                                    { return vst2; }

    /** Whether the instance is of JUCE's VST 2 format. */
    static bool isVst2 (const juce::AudioPluginInstance& instance);

    /** Whether the instance is of JUCE's VST3 format. */
    static bool isVst3 (const juce::AudioPluginInstance& instance);

    /** Whether a VST 2 instance saves its state as a chunk of its own rather than as
        parameter values; false for other formats. */
    static bool keepsVst2StateInChunks (juce::AudioPluginInstance& instance);

private:
    void* getVst2Effect() const noexcept;
    intptr_t dispatchVendorRequest (int value, void* ptr);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    const bool vst2;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer scratchMidi;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (PluginInstanceEx)
};
