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

    /** Counted up by the pool as it signals each block; lets a worker that is still
        spinning after its last block start the next one without a wake-up. */
    std::atomic<uint64_t>* blocksStarted = nullptr;
    /** The blocks this worker has started. */
    uint64_t blocksSeen = 0;

private:
    bool waitForNextBlock();
};

/**
    The worker threads of a top-level graph and the pair of start events they wait on.
    A pool is made and started aside, handed to the graph between two blocks, and
    stopped once the graph has let go of it, so that no block ever sees workers or
    events being replaced.
*/
class WorkerPool
{
public:
    WorkerPool() = default;
    /** Asks every worker to stop and waits for it. */
    ~WorkerPool();

    /** Makes and starts count workers that render the graph; false when not all of
        them could be had (the destructor still stops those that were). */
    bool start (Graph& graph, int count);

    int size() const noexcept       { return numWorkers; }

    /** Sends every worker into the next block; each counts itself off in pending,
        which is set to the number of workers first. Called with the graph locked. */
    void startBlock (int numSamples, std::atomic<int>& pending);

private:
    WorkerThread** workers = nullptr;
    int numWorkers = 0;
    std::unique_ptr<juce::WaitableEvent> startEvents[2];
    int currentStartEvent = 1;
    std::atomic<uint64_t> blocksStarted { 0 };

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};

} // namespace VOXE
