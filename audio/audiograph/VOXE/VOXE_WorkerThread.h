#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace VOXE
{

class Graph;

/**
    One of the top-level graph's render threads. Between blocks it waits on the
    start event of its own index; for each block it renders its share of the
    modules and counts itself off in the graph's pending counter.
*/
class WorkerThread : public juce::Thread
{
public:
    explicit WorkerThread (int index);
    ~WorkerThread() override;

    /** Starts with real-time scheduling, or plainly at high priority where that is refused. */
    bool start();

    void run() override;

    std::atomic<int> numSamples { 0 };
    std::atomic<Graph*> graph { nullptr };
    std::atomic<std::atomic<int>*> pendingCounter { nullptr };
    const int workerIndex;
    int ownStartEvent = 0;
    std::unique_ptr<juce::WaitableEvent>* startEvents = nullptr;

    /** Counted up by the graph as it signals each block; lets a worker that is still
        spinning after its last block start the next one without a wake-up. */
    std::atomic<uint64_t>* blocksStarted = nullptr;
    /** The blocks this worker has started; set to the graph's count before it starts. */
    uint64_t blocksSeen = 0;

private:
    bool waitForNextBlock();
};

} // namespace VOXE
