/*
 * Renders audio under the audio lock, one block at a time, in one of two ways. For a device,
 * renderBlock clears the outputs, gathers the MIDI, lets a running clock on row 0 set the position
 * and cuts the block into chunks; each chunk steps the transport, fills the event lists, runs the
 * graph, sends its MIDI and adds the metronome. For a plugin host, renderPluginBlock does one pass
 * with the host's position and a single MIDI row. Both share the play head, the event lists and
 * the channel pointer arrays, which is why they hold the lock throughout. Until prepareToPlay has
 * set a sample rate, both give silence.
 */
#include "Source/AudioBlockRenderer.h"

#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCE_Midi.h"
#include "Source/MultiMidiSelectorComponent.h"
#include "audio/midi/MidiInputEx.h"
#include "audio/midi/MidiMessageCollectorEx.h"
#include "audio/midi/MidiOutputEx.h"
#include "audio/misc/Metronome.h"

#include <algorithm>

// Everything the collector can hold fits the row-0 buffers and input list 0 as reserved
// (each 3-byte note is one event of the list).
static_assert (MidiMessageCollectorEx::reservedQueueBytes <= AudioBlockRenderer::reservedMidiBytes);
static_assert (MidiMessageCollectorEx::reservedQueueBytes / MidiMessageCollectorEx::bytesPerEvent (3)
               <= (int) VOXE::EventList::preparedCapacity);

AudioBlockRenderer::AudioBlockRenderer (VOXE::Graph& rootGraph, AudioPlayHeadEx& playHeadToUse,
                                        MidiMessageCollectorEx& rowZeroCollector, Metronome& metronomeToUse)
    : graph (rootGraph), playHead (playHeadToUse), collector (rowZeroCollector), metronome (metronomeToUse)
{
    // The graph takes plain pointer arrays, so they are filled once here. They stay valid because
    // the lists are emptied and refilled but not replaced.
    for (size_t row = 0; row < (size_t) numMidiRows; ++row)
    {
        inputLists[row] = std::make_unique<VOXE::EventList>();
        outputLists[row] = std::make_unique<VOXE::EventList>();
        inputLists[row]->ensureStorageAllocated (VOXE::EventList::preparedCapacity);
        outputLists[row]->ensureStorageAllocated (VOXE::EventList::preparedCapacity);
        inputListPointers[row] = inputLists[row].get();
        outputListPointers[row] = outputLists[row].get();
    }

    // MidiBuffer keeps its storage when cleared, so these three can be reused on the audio thread
    // without allocating while a block's MIDI stays within the reserved 16384 bytes.
    blockMidi.ensureSize (reservedMidiBytes);
    chunkMidi.ensureSize (reservedMidiBytes);
    outputMidi.ensureSize (reservedMidiBytes);
}

AudioBlockRenderer::~AudioBlockRenderer() = default;

void AudioBlockRenderer::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // Takes no lock, so it relies on being called while no block is running.
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    clockFollower.prepareToPlay (sampleRate, blockSize);
    // Creates the manager if it does not exist yet. renderBlock looks it up without creating it,
    // which keeps that work off the audio thread.
    MidiInputExManager::getInstance()->prepareToPlay (sampleRate, blockSize);
}

void AudioBlockRenderer::setGraphDetached (bool detached)
{
    // Once this returns after a detach, no block is inside the graph, and later blocks stop at the
    // flag.
    const juce::ScopedLock sl (audioLock);
    graphDetached = detached;
}

void AudioBlockRenderer::renderBlock (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                      int numSamples, bool preferencesReady, bool multithreaded,
                                      const MultiMidiSelectorComponent* midiInputRows,
                                      const MultiMidiSelectorComponent* midiOutputRows)
{
    const juce::ScopedLock sl (audioLock);
    // Taken after the lock is held, so time spent waiting for a detach does not count as CPU load.
    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    // The load and the transport both divide by the number of samples, so an empty block must end
    // here.
    if (numSamples <= 0)
        return;

    // Done before the early return, so that one is silent, and before the channel count is
    // limited, so channels past maxChannels are silent too.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);

    if (graphDetached || ! preferencesReady || sampleRate <= 0.0)
        return;

    // The pointer arrays hold maxChannels entries; a larger count would write past their end.
    numInputs = juce::jmin (numInputs, maxChannels);
    numOutputs = juce::jmin (numOutputs, maxChannels);

    inputRows = midiInputRows;
    outputRows = midiOutputRows;

    // Only the block being rendered: messages land inside it, also in a block shorter
    // than the prepared size.
    if (auto* registry = MidiInputExManager::getInstanceWithoutCreating())
        registry->grabMidiInputs (numSamples);

    // Looked up once per block, so the clock follower and every chunk read the same inputs. Rows
    // the selector does not have stay null.
    for (int row = 0; row < numMidiRows; ++row)
        rowInputs[(size_t) row] = inputRows != nullptr && row < inputRows->getNumIOs() ? inputRows->getInputIO (row) : nullptr;

    blockSamples = numSamples;
    blockStartTime = juce::Time::getMillisecondCounterHiRes();
    playHead.blockStartTime = blockStartTime;
    // Needs rowInputs, and must precede the first chunk because a running clock replaces the play
    // head's position.
    followClock (numSamples);

    // Row 0's own messages (on-screen keyboard, remote notes) for the whole block;
    // each chunk takes those that fall inside it.
    blockMidi.clear();
    collector.removeNextBlockOfMessages (blockMidi, numSamples);

    // With a prepared size of 512, a block of 1200 samples renders as chunks of 512, 512 and 176.
    // A graph that reports no size gets the block whole.
    const auto chunkSize = graph.getMaxBlockSize() > 0 ? graph.getMaxBlockSize() : numSamples;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
        renderChunk (inputs, numInputs, outputs, numOutputs, chunkStart,
                     juce::jmin (chunkSize, numSamples - chunkStart), multithreaded);

    renderedBlocks.fetch_add (1, std::memory_order_relaxed);

    // The block's duration is the yardstick: 480 samples at 48000 Hz last 10 ms, so 2.5 ms of work
    // is 25 percent. A tenth of that enters the smoothed value, which rises from 0 to 2.5 after
    // one such block.
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startTime;
    const auto percent = juce::jlimit (0.0, 100.0, elapsedMs * 0.001 / (numSamples / sampleRate) * 100.0);
    cpuLoad.store ((float) (0.9 * cpuLoad.load (std::memory_order_relaxed) + 0.1 * percent),
                   std::memory_order_relaxed);
}

void AudioBlockRenderer::renderPluginBlock (const float* const* inputs, int numInputs,
                                            float* const* outputs, int numOutputs, int numSamples,
                                            juce::MidiBuffer& midi, juce::AudioPlayHead* hostPlayHead,
                                            float* controllerValues, bool* controllerFlags,
                                            unsigned numControllers, bool multithreaded)
{
    const juce::ScopedLock sl (audioLock);

    if (numSamples <= 0)
        return;

    if (graphDetached || sampleRate <= 0.0)
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);

        return;
    }

    // Also turns a negative count into 0, which the pointer arithmetic below depends on.
    numInputs = juce::jlimit (0, maxChannels, numInputs);
    numOutputs = juce::jlimit (0, maxChannels, numOutputs);

    // The graph adds into the outputs. A host usually hands one buffer for both
    // directions: those channels hold the input until the graph has read it. Channels
    // that are outputs only may hold anything and start silent.
    for (int channel = 0; channel < numOutputs; ++channel)
    {
        chunkOutputs[(size_t) channel] = outputs[channel];

        if (outputs[channel] != nullptr && std::find (inputs, inputs + numInputs, outputs[channel]) == inputs + numInputs)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);
    }

    for (int channel = 0; channel < numInputs; ++channel)
        chunkInputs[(size_t) channel] = inputs[channel];

    collector.removeNextBlockOfMessages (midi, numSamples);
    playHead.fillFromJUCEAudioPlayHead (hostPlayHead, numSamples, sampleRate);

    // The play head is filled first, because the conversion places each message by the block's
    // start and its quarter notes per sample.
    inputLists[0]->clear();
    VOXE::juceMidiBufferToEventList (midi, *inputLists[0], playHead.blockStart,
                                     playHead.quarterNotesPerSample, false, -1);
    // The messages are in the list by now; the buffer is emptied to receive the graph's own MIDI.
    midi.clear();

    // Only row 0 is passed in each direction, and the block goes to the graph whole, without
    // chunks.
    graph.process (chunkInputs.data(), (unsigned) numInputs, chunkOutputs.data(), (unsigned) numOutputs,
                   inputListPointers.data(), 1, outputListPointers.data(), 1,
                   numSamples, multithreaded, controllerValues, controllerFlags, numControllers);

    if (numOutputs >= 2 && outputs[0] != nullptr && outputs[1] != nullptr)
    {
        // This buffer refers to the output channels without copying them, so the metronome writes
        // straight into the output.
        juce::AudioBuffer<float> firstTwoOutputs (chunkOutputs.data(), 2, numSamples);
        metronome.process (firstTwoOutputs, 0, numSamples, 0, 2,
                           playHead.blockStart, playHead.blockStart + playHead.blockLength);
    }

    VOXE::eventListToJuceMidiBuffer (*outputLists[0], midi, false);
    outputLists[0]->clear();

    // Comes after the metronome, which still reads this block's start and length.
    playHead.advance();
    renderedBlocks.fetch_add (1, std::memory_order_relaxed);
}

void AudioBlockRenderer::renderChunk (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                      int chunkStart, int chunkSamples, bool multithreaded)
{
    // Must come first: the MIDI conversion uses the chunk's start and its quarter notes per
    // sample, both settled here.
    moveTransport (chunkStart, chunkSamples, blockSamples);

    for (auto& list : inputLists)
        list->clear();

    fillInputRows (chunkStart, chunkSamples);

    // The pointers are shifted so that the graph sees each chunk from index 0; a missing channel
    // stays null.
    for (int channel = 0; channel < numInputs; ++channel)
        chunkInputs[(size_t) channel] = inputs[channel] != nullptr ? inputs[channel] + chunkStart : nullptr;

    for (int channel = 0; channel < numOutputs; ++channel)
        chunkOutputs[(size_t) channel] = outputs[channel] != nullptr ? outputs[channel] + chunkStart : nullptr;

    graph.process (chunkInputs.data(), (unsigned) numInputs, chunkOutputs.data(), (unsigned) numOutputs,
                   inputListPointers.data(), (unsigned) numMidiRows,
                   outputListPointers.data(), (unsigned) numMidiRows,
                   chunkSamples, multithreaded, nullptr, nullptr, 0);

    sendOutputRows (chunkStart);

    if (numOutputs >= 2 && chunkOutputs[0] != nullptr && chunkOutputs[1] != nullptr)
    {
        juce::AudioBuffer<float> firstTwoOutputs (chunkOutputs.data(), 2, chunkSamples);
        metronome.process (firstTwoOutputs, 0, chunkSamples, 0, 2,
                           playHead.blockStart, playHead.blockStart + playHead.blockLength);
    }

    // Takes over the end computed by moveTransport, so the next chunk begins exactly where this
    // one ended.
    playHead.blockStart = nextBlockStart;
    playHead.timeInSamples += chunkSamples;
    playHead.timeInSeconds += chunkSamples / sampleRate;
}

void AudioBlockRenderer::followClock (int numSamples)
{
    // The clock on row 0 drives the transport while it runs; when it stops, the own
    // transport goes on from where it ended, at the tempo it gave.
    externalClock = false;
    if (auto* row0 = rowInputs[0])
    {
        // The follower gets the whole block's messages in one call, before any chunk is cut from
        // them.
        clock = clockFollower.process (*row0->getMessages(), numSamples, playHead.outputLatency);
        if (clock.isRunning)
        {
            externalClock = true;
            playHead.blockStart = clock.position;
            playHead.tempo.store (clock.bpm);
        }
    }
}

void AudioBlockRenderer::moveTransport (int chunkStart, int chunkSamples, int numSamples)
{
    const auto start = playHead.blockStart;

    if (externalClock)
    {
        // The block spans the follower's prediction; chunks take their share of it, the
        // last one ending exactly where the follower said.
        const auto span = clock.endPosition - clock.position;
        // Each end is measured from the block's start, so rounding does not build up: after 512 of
        // 1024 samples the position is halfway through the span.
        nextBlockStart = chunkStart + chunkSamples >= numSamples
                             ? clock.endPosition
                             : clock.position + Timestamp (span.toDouble() * (chunkStart + chunkSamples) / numSamples);
    }
    else
    {
        // At 120 BPM and 48000 Hz, a chunk of 480 samples covers 120 / 60 * 480 / 48000 = 0.02
        // quarter notes.
        nextBlockStart = start + Timestamp (playHead.tempo.load() / 60.0 * chunkSamples / sampleRate);
    }

    playHead.playing = true;
    playHead.blockSize = chunkSamples;
    playHead.blockLength = nextBlockStart - start;
    // chunkSamples is at least 1 here, since empty blocks never reach the chunk loop.
    playHead.quarterNotesPerSample = playHead.blockLength.toDouble() / chunkSamples;
}

void AudioBlockRenderer::fillInputRows (int chunkStart, int chunkSamples)
{
    for (int row = 0; row < numMidiRows; ++row)
        if (auto* input = rowInputs[(size_t) row])
            addChunkOf (*input->getMessages(), chunkStart, chunkSamples, *inputLists[(size_t) row]);

    // Row 0 also carries the host's own MIDI: on-screen keyboard, remote notes.
    addChunkOf (blockMidi, chunkStart, chunkSamples, *inputLists[0]);
}

void AudioBlockRenderer::sendOutputRows (int chunkStart)
{
    // Due times count from the chunk's own first sample.
    playHead.blockStartTime = blockStartTime + chunkStart * 1000.0 / sampleRate;

    for (int row = 0; row < numMidiRows; ++row)
    {
        auto& list = *outputLists[(size_t) row];
        auto* output = outputRows != nullptr && row < outputRows->getNumIOs() ? outputRows->getOutputIO (row) : nullptr;

        // An output that sends its own clock needs every chunk, also one without events.
        if (output != nullptr && (list.getNumEvents() > 0 || output->getSendMidiClock()))
        {
            VOXE::eventListToJuceMidiBuffer (list, outputMidi, true);
            output->sendBuffer (outputMidi, &playHead);
        }
        // Emptied also when the row has no output, or its events would pile up from chunk to
        // chunk.
        list.clear();
    }
}

void AudioBlockRenderer::addChunkOf (const juce::MidiBuffer& block, int chunkStart, int chunkSamples, VOXE::EventList& list)
{
    chunkMidi.clear();

    // Positions become relative to the chunk. For the chunk that starts at 512 and is 512 long, a
    // message at 700 lands at 188, while one at 300 is skipped because the first chunk already
    // took it.
    for (const auto metadata : block)
    {
        const auto position = metadata.samplePosition - chunkStart;

        if (position >= 0 && position < chunkSamples)
            chunkMidi.addEvent (metadata.data, metadata.numBytes, position);
    }

    if (! chunkMidi.isEmpty())
        VOXE::juceMidiBufferToEventList (chunkMidi, list, playHead.blockStart,
                                         playHead.quarterNotesPerSample, false, -1);
}
