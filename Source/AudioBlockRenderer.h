#pragma once

#include "audio/base/AudioPlayHeadEx.h"
#include "audio/audiograph/VOXE/VOXE_EventList.h"
#include "audio/midi/MidiClockFollower.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace VOXE
{
    class Graph;
}

class Metronome;
class MidiMessageCollectorEx;
class MidiInputEx;
class MultiMidiSelectorComponent;

/**
    One audio block of the host, as the main component's device callback runs it:
    MIDI of the rows into the root graph's input lists, the transport, the graph,
    the graph's MIDI out of its output lists, the metronome, the transport's step
    and the CPU load.

    The transport is the host's own (MIDI clock following joins it with the MIDI
    device rows). It never stops: every rendered block plays, and the position only
    advances.

    A block longer than the root graph is prepared for renders in chunks of the
    prepared size, the transport stepped per chunk, because the graph renders
    oversized blocks as silence. A block of no samples renders nothing.

    Everything the block touches is allocated ahead, so that after the first blocks
    the audio thread allocates nothing.
*/
class AudioBlockRenderer
{
public:
    static constexpr int numMidiRows = 6;
    /** Device channels beyond these are left silent. */
    static constexpr int maxChannels = 256;

    AudioBlockRenderer (VOXE::Graph& rootGraph, AudioPlayHeadEx& playHead,
                        MidiMessageCollectorEx& rowZeroCollector, Metronome& metronome);
    ~AudioBlockRenderer();

    /** The device's rate and block size; message thread, before blocks run. */
    void prepareToPlay (double sampleRate, int blockSize);

    /** One device block. Without ready preferences, or while the graph is detached,
        the outputs are cleared and nothing else happens. Audio thread. */
    void renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int numSamples, bool preferencesReady, bool multithreaded,
                      const MultiMidiSelectorComponent* midiInputRows = nullptr,
                      const MultiMidiSelectorComponent* midiOutputRows = nullptr);

    /** One block for a host that runs this engine as a plugin: the host's transport
        and MIDI stand in for the device's. The collector's messages join the host's,
        everything goes into MIDI row 0, and the graph's MIDI out replaces the buffer's
        contents. Silent while the graph is detached. Audio thread. */
    void renderPluginBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                            int numSamples, juce::MidiBuffer& midi, juce::AudioPlayHead* hostPlayHead,
                            float* controllerValues, bool* controllerFlags, unsigned numControllers,
                            bool multithreaded);

    /** Held for the whole block; a detach waits for the block in progress. */
    juce::CriticalSection& getAudioLock() noexcept          { return audioLock; }
    void setGraphDetached (bool detached);
    bool isGraphDetached() const noexcept                   { return graphDetached; }

    /** Smoothed share of the block time spent rendering, 0..100. Read on any thread. */
    float getCpuLoad() const noexcept                       { return cpuLoad.load (std::memory_order_relaxed); }
    const std::atomic<float>* getCpuLoadAddress() const noexcept   { return &cpuLoad; }

    /** Blocks rendered through the graph so far; read on any thread, to tell whether
        audio runs. */
    uint64_t getNumRenderedBlocks() const noexcept          { return renderedBlocks.load (std::memory_order_relaxed); }

    /** What the last block's MIDI row k carried into the graph. */
    const VOXE::EventList& getInputEventList (int row) const    { return *inputLists[(size_t) row]; }

    double getSampleRate() const noexcept                   { return sampleRate; }
    int getBlockSize() const noexcept                       { return blockSize; }

    /** Room for a dense burst of MIDI in one block. */
    static constexpr int reservedMidiBytes = 16384;

private:
    void renderChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                      int chunkStart, int chunkSamples, bool multithreaded);
    void fillInputRows (int chunkStart, int chunkSamples);
    void addChunkOf (const juce::MidiBuffer& block, int chunkStart, int chunkSamples, VOXE::EventList& list);
    void sendOutputRows (int chunkStart);
    void followClock (int numSamples);
    void moveTransport (int chunkStart, int chunkSamples, int numSamples);

    VOXE::Graph& graph;
    AudioPlayHeadEx& playHead;
    MidiMessageCollectorEx& collector;
    Metronome& metronome;

    juce::CriticalSection audioLock;
    bool graphDetached = false;
    std::atomic<float> cpuLoad { 0.0f };
    std::atomic<uint64_t> renderedBlocks { 0 };

    double sampleRate = 0.0;
    int blockSize = 0;

    std::array<std::unique_ptr<VOXE::EventList>, numMidiRows> inputLists, outputLists;
    std::array<VOXE::EventList*, numMidiRows> inputListPointers {}, outputListPointers {};

    juce::MidiBuffer blockMidi, chunkMidi, outputMidi;
    MidiClockFollower clockFollower;
    MidiClockFollower::Info clock;
    bool externalClock = false;     // this block's transport comes from the clock on row 0
    double blockStartTime = 0.0;
    int blockSamples = 0;
    const MultiMidiSelectorComponent* inputRows = nullptr;
    const MultiMidiSelectorComponent* outputRows = nullptr;
    std::array<MidiInputEx*, numMidiRows> rowInputs {};
    std::array<const float*, maxChannels> chunkInputs {};
    std::array<float*, maxChannels> chunkOutputs {};
    Timestamp nextBlockStart;

    JUCE_DECLARE_NON_COPYABLE (AudioBlockRenderer)
};
