// Writing and reading a chunk tree of 10,000 and of 100,000 items: the time must
// grow linearly with the number of items (a ratio near 10).

#include "BenchSupport.h"

#include "misc/Chunk.h"

namespace
{
    // A project-like tree: sub-chunks of 100 mixed items each.
    std::unique_ptr<Chunk> makeTree (int numItems)
    {
        auto root = std::make_unique<Chunk> (1, "root");
        const int itemsPerSubChunk = 100;

        // The sub-chunk itself counts as an item, the root does not: 10,000 items make 100
        // sub-chunks of 99 values each.
        for (int made = 0; made < numItems;)
        {
            auto* sub = new Chunk (2, "note list");
            root->addChunk ("notes", sub);
            ++made;

            // The second condition cuts the last sub-chunk short when the total is no multiple of
            // 100: 250 items end with one holding 49 values.
            for (int i = 0; i < itemsPerSubChunk - 1 && made < numItems; ++i, ++made)
            {
                switch (i % 5)
                {
                    case 0: sub->addInt64 ("start", (int64_t) i * 600000); break;
                    case 1: sub->addDouble ("velocity", 0.5 + i * 0.001); break;
                    case 2: sub->addInt32 ("pitch", 60 + i % 12); break;
                    case 3: sub->addString ("name", "a note name"); break;
                    default: sub->addBool ("selected", (i & 1) != 0); break;
                }
            }
        }

        return root;
    }

    void BM_ChunkWriteRead (benchmark::State& state)
    {
        const int numItems = (int) state.range (0);
        // Built once, before timing starts, so the loop measures writing and reading only.
        const auto tree = makeTree (numItems);

        for (auto _ : state)
        {
            juce::MemoryOutputStream out;
            tree->write (out);

            // Passing false makes the stream read straight from the memory of out, without a copy,
            // so out must outlive it and stay unchanged meanwhile.
            juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
            // A fresh target each time keeps items from piling up across iterations; destroying it
            // is timed too.
            Chunk readBack (0, "");
            benchmark::DoNotOptimize (readBack.read (in));
        }

        state.SetItemsProcessed (state.iterations() * numItems);
    }
}

int main (int argc, char** argv)
{
    bench::configure (benchmark::RegisterBenchmark ("ChunkWriteRead", BM_ChunkWriteRead)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond));

    // These names must match the reported ones, name/argument; a denominator not found reads as 0
    // and its ratio is not printed.
    return bench::runAndPrintRatios (argc, argv, {
        { "time for 100,000 items / time for 10,000 items (linear: about 10)", "ChunkWriteRead/100000", "ChunkWriteRead/10000" },
    });
}
