// Feeds arbitrary bytes to the frozen-sample reader, as a damaged project file would.
// A sample that is accepted must save and load back to the same bytes, and must play
// (held, released and drained) into real instruments of a graph without reading or
// writing outside any buffer, whatever its lengths, loop points and channel counts.

#include "audio/pianoroll/GraphFreezer.h"
#include "misc/Chunk.h"
#include "tests/engine/GraphTestKit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
    using namespace testkit;

    constexpr int blockSize = 64;
    constexpr double sampleRate = 44100.0;

    /** A piano roll driving instruments of several shapes and latencies, so that saved
        module indexes find stereo, mono, two-pin and line-less modules, or none. */
    struct Stage
    {
        Stage()
        {
            auto* pianoRoll = top.add (new TestModule ("piano roll", 0, 0, 0, 1));
            auto* stereo = top.add (new TestModule ("stereo", 0, 1, 1, 0));
            auto* mono = top.add (new TestModule ("mono", 0, 1, 1, 0, 0, 0, 1));
            auto* twoPins = top.add (new TestModule ("two pins", 0, 2, 1, 0));
            auto* silent = top.add (new TestModule ("no audio", 0, 0, 1, 0));

            mono->latency = 64;
            twoPins->latency = 1500; // longer than the pool's lines

            for (auto* instrument : { stereo, mono, twoPins, silent })
                pianoRoll->eventOut()->connectTo (*instrument->eventIn(), false);

            top.graph->computeConnectionLatencies();
            pianoRollDelay = pianoRoll->getAccumulatedDelay();

            for (int i = 0; i < 100; ++i)
                pool.add (new MonoDelay (FrozenGraphSamplePlayer::preallocatedDelayLength));
        }

        TopLevelGraph top { sampleRate, blockSize };
        int pianoRollDelay = 0;
        Pool<MonoDelay> pool;
        FrozenGraphSamplePlayer player { &pool };
    };

    Stage& stage()
    {
        static Stage s;
        return s;
    }

    juce::MemoryBlock save (const FrozenGraphSample& sample)
    {
        std::unique_ptr<Chunk> chunk (sample.createChunk());
        juce::MemoryOutputStream out;

        if (! chunk->write (out))
            __builtin_trap();

        return out.getMemoryBlock();
    }

    void checkRoundTrip (const FrozenGraphSample& sample)
    {
        const auto first = save (sample);
        juce::MemoryInputStream in (first, false);
        Chunk chunk (0, "");
        FrozenGraphSample reloaded;

        if (! chunk.read (in) || ! reloaded.restoreFromChunk (&chunk))
            __builtin_trap();

        if (save (reloaded) != first)
            __builtin_trap();
    }

    void play (FrozenGraphSample& sample, Stage& s)
    {
        auto& player = s.player;
        juce::CriticalSection lock;
        FrozenGraphSamplePlayer::prepareDelayLines (s.pool, lock, sample.getNumOutputLines(),
                                                    sample.getLargestLatencyBeyond (s.pianoRollDelay),
                                                    [&] (auto&& visit) { visit (player); });

        player.setFrozenGraphSample (&sample);
        player.setPlayHeadToPPQ (s.pianoRollDelay, 10, -0.001);

        const double bpm = 150.0;
        const double blockLengthPPQ = blockSize / sampleRate * bpm / 60.0;
        bool finished = false;

        for (int block = 0; block < 64 && ! finished; ++block)
        {
            if (block == 8)
            {
                // Released in the middle of a block, as a note-off does.
                finished = player.process (s.pianoRollDelay, blockLengthPPQ, 0, 20, bpm);
                player.release();
                finished = player.process (s.pianoRollDelay, blockLengthPPQ, 20, blockSize - 20, bpm);
            }
            else
            {
                finished = player.process (s.pianoRollDelay, blockLengthPPQ, 0, blockSize, bpm);
            }

            s.top.render();
        }

        player.setFrozenGraphSample (nullptr);
        player.restoreAllUsedMonoDelaysBackToPool();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    Chunk chunk (0, "");

    if (! chunk.read (in))
        return 0;

    FrozenGraphSample sample;

    if (! sample.restoreFromChunk (&chunk))
    {
        // A refused chunk leaves the sample as it was: new and empty.
        if (sample.frozenModules.size() != 0 || sample.lengthSamples != 0.0)
            __builtin_trap();

        return 0;
    }

    checkRoundTrip (sample);

    auto& s = stage();
    sample.resolveModules (s.top.graph.get());
    play (sample, s);

    sample.fillWithTestSound();
    play (sample, s);

    for (auto* frozen : sample.frozenModules)
        frozen->throwAwayQuietChannels();

    checkRoundTrip (sample);
    return 0;
}
