// Feeds arbitrary bytes to the graph file reader, as a damaged project would reach it.
// The header check is run but its verdict ignored (as when a project is opened without
// checking), so that the restore itself is what gets explored; every graph the restore
// accepts must then render, on one thread and with worker threads.

#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "misc/Chunk.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
    constexpr int blockSize = 64;

    struct Renderer
    {
        Renderer()
        {
            VOXE::registerGraphFactory();
            juce::Logger::setCurrentLogger (&quiet);
            // The dump of every restored chunk would cost more than the restore itself.
            VOXE::Graph::setRestoreDumpsChunks (false);
            graph->retain();
            graph->prepareToPlay (44100.0, blockSize, false);
            graph->prepareMultiThreadedProcessing (2);

            for (auto& list : inputStorage)  inputLists.push_back (&list);
            for (auto& list : outputStorage) outputLists.push_back (&list);
        }

        ~Renderer()
        {
            graph->release();
            juce::Logger::setCurrentLogger (nullptr);
        }

        void render (bool multithreaded)
        {
            const float* in[] = { input[0], input[1] };
            float* out[] = { output[0], output[1] };

            for (auto* list : outputLists)
                list->clear();

            graph->process (in, 2, out, 2, inputLists.data(), (unsigned) inputLists.size(),
                            outputLists.data(), (unsigned) outputLists.size(), blockSize, multithreaded, nullptr, nullptr, 0);
        }

        struct Quiet : juce::Logger { void logMessage (const juce::String&) override {} } quiet;
        VOXE::Graph* graph = new VOXE::Graph();
        float input[2][blockSize] = {};
        float output[2][blockSize] = {};
        VOXE::EventList inputStorage[6], outputStorage[6];
        std::vector<VOXE::EventList*> inputLists, outputLists;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Renderer renderer;

    juce::MemoryInputStream stream (data, size, false);
    VOXE::checkGraphHeaderAndChecksum (stream);

    if (size < (size_t) VOXE::GraphFile::headerSize)
        return 0;

    stream.setPosition (VOXE::GraphFile::headerSize);
    Chunk chunk (0, "");
    chunk.read (stream);

    if (! renderer.graph->restoreFromChunk (chunk))
        return 0;

    for (int block = 0; block < 2; ++block)
    {
        renderer.render (false);
        renderer.render (true);
    }

    return 0;
}
