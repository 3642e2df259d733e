/*
 * Renders an audio graph block by block, on the calling thread alone or shared with a pool of
 * worker threads, and keeps up the state that rendering relies on. A device block is copied to the
 * graph's input pins, runs through their connections, the modules and the output connections, and
 * is then added into the device's channels. Threads share the modules by claiming them through an
 * atomic state in each one. Edits raise a generation number on the top-level graph, which retires
 * the render plans until the message thread has built new ones. Plans and pools are swapped under
 * the graph lock, between blocks.
 */
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/audiograph/VOXE/VOXE_WorkerThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <xmmintrin.h>

#if JUCE_LINUX
 #include <sched.h>
#endif

namespace VOXE
{

namespace
{
    // Input pins are numbered across the types in this order, and a render plan is looked up by
    // that running number. Changing the order here means changing it wherever plans are built.
    constexpr MediaType typesInOrder[] = { Audio, Events, Automation };

    /** Waiting inside a block. Idle passes back off exponentially, so that threads with
        nothing to claim do not flood the cache lines of the thread doing the work. A
        worker that has waited long gives the processor away for a moment, so that a
        real-time thread spinning on work held by a starved thread cannot lock up a loaded
        machine. The thread that called process never sleeps: its block must end as soon
        as the last module has rendered. */
    class SpinWait
    {
    public:
        enum Kind { neverSleeps, sleepsWhenLong };

        explicit SpinWait (Kind k) noexcept : kind (k) {}

        // The round length doubles before it is used, so the rounds after a reset spin 2, 4, 8,
        // 16, 32 and then 64 times. Six rounds make 126 pauses, and round 317 is the first to pass
        // 20000, at 20030. After the sleep the rounds stay at 64.
        void pause() noexcept
        {
            pausesPerRound = juce::jmin (pausesPerRound * 2, 64);

            for (int i = 0; i < pausesPerRound; ++i)
                _mm_pause();

            if (kind == neverSleeps)
                return;

            totalPauses += pausesPerRound;

            if (totalPauses > 20000)
            {
                totalPauses = 0;
                std::this_thread::sleep_for (std::chrono::microseconds (20));
            }
        }

        void reset() noexcept
        {
            pausesPerRound = 1;
            totalPauses = 0;
        }

    private:
        const Kind kind;
        int pausesPerRound = 1;
        int totalPauses = 0;
    };
}

//==============================================================================
WorkerThread::WorkerThread (int index)
    : juce::Thread ("WorkerThread"), workerIndex (index)
{
}

WorkerThread::~WorkerThread()
{
    graph.store (nullptr);
    pendingCounter.store (nullptr);
    // Minus one waits without a time limit. A thread killed in the middle of a block would never
    // count down, and the thread that started the block would wait forever.
    stopThread (-1);
}

// False means that both kinds of start failed. WorkerPool::start then gives up the whole pool.
bool WorkerThread::start()
{
    juce::Thread::RealtimeOptions options;
    options.priority = 10;

    // A refused real-time start never runs the thread: start it plainly instead.
    return startRealtimeThread (options) || startThread (juce::Thread::Priority::highest);
}

void WorkerThread::run()
{
    if (startEvents == nullptr)
        return;

    // Denormal handling is a setting of each thread's floating-point unit, so the one made in
    // Graph::process does not reach this thread.
    const juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        if (! waitForNextBlock())
            break;

        // The pool clears this pointer when it shuts down, so a worker that wakes late goes
        // through its turn without touching the graph.
        if (auto* g = graph.load())
            g->threadRenderModules (numSamples.load());

        // The pool signals its two events in turn. The switch is needed after each block, even
        // when the worker caught the block by spinning and did not wait on the event at all.
        ownStartEvent ^= 1;

        // This comes last in the turn. Once the count is zero, the thread that started the block
        // returns, and the render context on its stack is gone.
        if (auto* counter = pendingCounter.load())
            counter->fetch_sub (1, std::memory_order_acq_rel);
    }
}

// Returns true once for each new block and false when the thread has to exit. The private count
// rises by one per call and stays in step with blocksStarted, because the next block may start
// only after this worker has counted down the last one.
bool WorkerThread::waitForNextBlock()
{
    // Blocks often follow each other closely (several devices, offline rendering):
    // watching for the next one a little while is far cheaper than a wake-up.
    const auto spinUntil = juce::Time::getHighResolutionTicks()
                             + juce::Time::secondsToHighResolutionTicks (100.0e-6);

    while (blocksStarted->load (std::memory_order_acquire) == blocksSeen
            && juce::Time::getHighResolutionTicks() < spinUntil
            && ! threadShouldExit())
        _mm_pause();

    // A block that starts between this check and the wait is not missed: its event stays signalled
    // until the next block begins.
    if (blocksStarted->load (std::memory_order_acquire) == blocksSeen)
        startEvents[ownStartEvent]->wait (-1);

    if (threadShouldExit())
        return false;

    ++blocksSeen;
    return true;
}

//==============================================================================
WorkerPool::~WorkerPool()
{
    for (int w = 0; w < numWorkers; ++w)
    {
        workers[w]->graph.store (nullptr);
        workers[w]->pendingCounter.store (nullptr);
        workers[w]->signalThreadShouldExit();
    }

    // A worker may be waiting on either event, depending on how many blocks it has done. Stopping
    // the thread does not wake it from these events, so both are signalled after every worker has
    // been told to exit.
    if (startEvents[0] != nullptr) startEvents[0]->signal();
    if (startEvents[1] != nullptr) startEvents[1]->signal();

    for (int w = 0; w < numWorkers; ++w)
    {
        workers[w]->stopThread (-1);
        delete workers[w];
    }

    delete[] workers;
}

// Starts count workers, or returns false with some of them possibly running. The pool must then be
// destroyed: a worker is counted before its thread starts, so the destructor stops and deletes
// exactly those that were created.
bool WorkerPool::start (Graph& graph, int count)
{
    jassert (workers == nullptr && count > 0);

    workers = new (std::nothrow) WorkerThread*[(size_t) count];

    if (workers == nullptr)
        return false;

    std::fill (workers, workers + count, nullptr);

    // True makes the events manual-reset: one signal lets all workers through, and also those that
    // arrive late.
    startEvents[0] = std::make_unique<juce::WaitableEvent> (true);
    startEvents[1] = std::make_unique<juce::WaitableEvent> (true);

    for (int w = 0; w < count; ++w)
    {
        auto* worker = new (std::nothrow) WorkerThread (w);

        if (worker == nullptr)
            return false;

        // Everything run reads must be in place before the thread starts. Without events it would
        // return at once.
        worker->graph.store (&graph);
        worker->startEvents = startEvents;
        worker->blocksStarted = &blocksStarted;
        workers[numWorkers++] = worker;

        if (! worker->start())
            return false;
    }

    return true;
}

// May be called only when the last block's pending count is back at zero, as the workers still use
// the old event and values until then. With currentStartEvent at 0, event 0 is reset and event 1
// signalled. The next call resets 1 and signals 0, so no worker can run through on the signal of
// an earlier block.
void WorkerPool::startBlock (int numSamples, std::atomic<int>& pending)
{
    for (int w = 0; w < numWorkers; ++w)
    {
        workers[w]->numSamples.store (numSamples);
        workers[w]->pendingCounter.store (&pending);
    }

    startEvents[currentStartEvent]->reset();
    currentStartEvent ^= 1;
    // The count must be set before blocksStarted rises. A spinning worker sees the rise at once
    // and could otherwise subtract from the old count, which this store would then overwrite. The
    // release also publishes the values stored above.
    pending.store (numWorkers, std::memory_order_release);
    blocksStarted.fetch_add (1, std::memory_order_release);
    startEvents[currentStartEvent]->signal();
}

//==============================================================================
void Graph::process (const float** inputChannels, unsigned numInputChannels,
                     float** outputChannels, unsigned numOutputChannels,
                     EventList** inputLists, unsigned numInputLists,
                     EventList** outputLists, unsigned numOutputLists,
                     int numSamples, bool multithreaded,
                     float*, bool* flags, unsigned numFlags)
{
    jassert (! detached.load());

    const juce::ScopedNoDenormals noDenormals;
    const ScopedModuleLock graphLock (*this);

    if (numSamples > maxBlockSize || numSamples <= 0 || sampleRate <= 0.0)
    {
        // Every pin buffer holds maxBlockSize samples: a longer block (a device may change
        // its buffer size under us) would overrun them all. The caller splits such blocks.
        if (numSamples > maxBlockSize)
            numOversizedBlocks.fetch_add (1, std::memory_order_relaxed);

        // A refused block gives silence instead of whatever the device buffers held. With a length
        // of zero or less there is nothing to write.
        for (unsigned c = 0; c < numOutputChannels; ++c)
            if (outputChannels[c] != nullptr && numSamples > 0)
                std::memset (outputChannels[c], 0, (size_t) numSamples * sizeof (float));
    }
    else
    {
        feedInputsFromDevice (inputChannels, numInputChannels, inputLists, numInputLists, numSamples);
        processInternal (multithreaded, numSamples);
        sendOutputsToDevice (outputChannels, numOutputChannels, outputLists, numOutputLists, numSamples);
        clearPins (Out, numSamples);
    }

    for (unsigned i = 0; i < numFlags; ++i)
        flags[i] = false;
}

void Graph::feedInputsFromDevice (const float** inputChannels, unsigned numInputChannels,
                                  EventList** inputLists, unsigned numInputLists, int numSamples)
{
    Pin** audioPins = getPins (In, Audio);

    for (unsigned p = 0; p < getNumPins (In, Audio); ++p)
    {
        auto* pin = static_cast<AudioPin*> (audioPins[p]);
        const int firstChannel = pin->getCorrespondingHardwareIO();

        if (firstChannel < 0)
            continue;

        for (unsigned line = 0; line < pin->getNumAudioLines(); ++line)
        {
            // The sum is made in 64 bits, so that a large channel number cannot overflow. A
            // two-line pin at channel 2 reads channels 2 and 3. With only three input channels,
            // its second line is left as it is.
            const auto channel = (int64_t) firstChannel + line;

            if (channel < numInputChannels && inputChannels[channel] != nullptr && pin->getAudioLines()[line] != nullptr)
                std::memcpy (pin->getAudioLines()[line], inputChannels[channel], (size_t) numSamples * sizeof (float));
        }
    }

    Pin** eventPins = getPins (In, Events);

    for (unsigned p = 0; p < getNumPins (In, Events); ++p)
    {
        auto* pin = static_cast<EventPin*> (eventPins[p]);
        const int row = pin->getCorrespondingHardwareIO();

        if (row < 0 || (unsigned) row >= numInputLists || inputLists[row] == nullptr)
            pin->panic (true);
        else
            pin->getEventList() = *inputLists[row];
    }

    Pin** automationPins = getPins (In, Automation);

    for (unsigned p = 0; p < getNumPins (In, Automation); ++p)
    {
        auto* pin = static_cast<AutomationPin*> (automationPins[p]);
        // As an unsigned number, a negative row becomes very large and fails the range check
        // below, so it needs no test of its own.
        const unsigned row = pin->MIDIFilter_hardwareIO;

        if (row >= numInputLists || inputLists[row] == nullptr)
            continue;

        const EventList& list = *inputLists[row];

        // The value is kept per block and not per sample: when several events match, the last one
        // in the list wins.
        for (uint32_t e = 0; e < list.getNumEvents(); ++e)
        {
            const Event& event = list.getEvent (e);

            if (! event.isRawMidi())
                continue;

            const uint8_t status = event.midiBytes[0];

            if (pin->MIDIFilter_controllerNumber < AutomationPin::pitchBendController)
            {
                if ((status & 0xF0) == 0xB0 && (status & 0x0F) == pin->MIDIFilter_midiChannel
                     && event.midiBytes[1] == pin->MIDIFilter_controllerNumber)
                {
                    // Seven-bit data maps to 0 to 1: 127 gives 1, and 64 gives about 0.504.
                    pin->value = (float) event.midiBytes[2] / 127.0f;
                    pin->noNewValue = false;
                }
            }
            else if (pin->MIDIFilter_controllerNumber == AutomationPin::pitchBendController && (status & 0xF0) == 0xE0)
            {
                // The second data byte holds the upper seven bits. The centre position, 64 and 0,
                // gives 8192 / 16383, or about 0.5, and 127 and 127 give exactly 1.
                pin->value = (float) (event.midiBytes[2] * 128 + event.midiBytes[1]) / 16383.0f;
                pin->noNewValue = false;
            }
        }
    }
}

void Graph::sendOutputsToDevice (float** outputChannels, unsigned numOutputChannels,
                                 EventList** outputLists, unsigned numOutputLists, int numSamples)
{
    // The pins are added in below, so the channels must start from zero. This also silences
    // channels that no pin feeds.
    for (unsigned c = 0; c < numOutputChannels; ++c)
        if (outputChannels[c] != nullptr)
            std::memset (outputChannels[c], 0, (size_t) numSamples * sizeof (float));

    Pin** audioPins = getPins (Out, Audio);

    for (unsigned p = 0; p < getNumPins (Out, Audio); ++p)
    {
        auto* pin = static_cast<AudioPin*> (audioPins[p]);
        const int firstChannel = pin->getCorrespondingHardwareIO();

        if (firstChannel < 0)
            continue;

        for (unsigned line = 0; line < pin->getNumAudioLines(); ++line)
        {
            const auto channel = (int64_t) firstChannel + line;

            if (channel < numOutputChannels && outputChannels[channel] != nullptr && pin->getAudioLines()[line] != nullptr)
                juce::FloatVectorOperations::add (outputChannels[channel], pin->getAudioLines()[line], numSamples);
        }
    }

    Pin** eventPins = getPins (Out, Events);

    for (unsigned p = 0; p < getNumPins (Out, Events); ++p)
    {
        auto* pin = static_cast<EventPin*> (eventPins[p]);
        const int row = pin->getCorrespondingHardwareIO();

        // Events are added to the device's list, so several pins can share a row. Unlike the audio
        // channels, the lists are not emptied here first.
        if (row >= 0 && (unsigned) row < numOutputLists && outputLists[row] != nullptr)
            outputLists[row]->addEvents (pin->getEventList(), EventList::BySamplePosition, 0, 0.0, 0, Timestamp());
    }
}

// Takes no lock itself: the caller must hold this graph's lock, as renderModule does for the
// module it renders.
void Graph::process (int numSamples)
{
    processInternal (false, numSamples);
}

void Graph::processInternal (bool multithreaded, int numSamples)
{
    jassert (sampleRate > 0.0);

    if (sampleRate <= 0.0 || numSamples <= 0 || numSamples > maxBlockSize)
        return;

    // This raw pointer is good for the whole block only because updateOwnRenderPlan exchanges
    // plans under the graph lock. It is null when the plan is out of date, and the steps below
    // then run unplanned.
    const RenderPlan* plan = currentRenderPlan();
    const Graph* top = getTopLevelGraph();
    RenderContext context;
    context.swapBuffers = top != nullptr && top->isPinPointersSwapEnabled();
    context.envFollow = shouldConnectionsEnvFollow();

    clearPins (Out, numSamples);
    // A graph rendered on its own (offline) may still hold lines that stand for silence.
    silenceStaleInputs (numSamples);
    runInputConnections (plan, context, numSamples);

    if (numModules > 0)
    {
        if (multithreaded && workerPool != nullptr)
            renderModulesThreaded (plan, context, numSamples);
        else
            renderModulesInOrder (plan, context, numSamples);
    }

    if (plan != nullptr)
        for (auto* pin : plan->getViewingPins())
            pin->copyViewedLines (numSamples);

    processOutputConnections (numSamples);
    clearPins (In, numSamples);
}

void Graph::runInputConnections (const RenderPlan* plan, const RenderContext& context, int numSamples)
{
    // The number runs on across the types: with two audio pins, the first event pin is number 2.
    // It must advance for every pin, even one without connections, or the later pins would get
    // another pin's steps.
    unsigned pinNumber = 0;

    for (auto type : typesInOrder)
    {
        Pin** inputs = getPins (In, type);

        for (unsigned p = 0; p < getNumPins (In, type); ++p, ++pinNumber)
        {
            // Live input must wake what it feeds: the graph's own input pins are
            // nobody's outputs, so their quietness is worked out here.
            inputs[p]->computeQuietness (numSamples);

            if (plan != nullptr)
            {
                const PlannedConnections& planned = plan->forInputPin (pinNumber);

                for (unsigned c = 0; c < planned.numSteps; ++c)
                    Connection::processPlanned (planned.steps[c], context, numSamples);
            }
            else
            {
                Connection** connections = inputs[p]->getConnections (Out);

                for (unsigned c = 0; c < inputs[p]->getNumConnections (Out); ++c)
                    connections[c]->process (numSamples);
            }
        }
    }
}

void Graph::renderModule (Module& module, unsigned index, const RenderPlan* plan, const RenderContext& context, int numSamples)
{
    const ScopedModuleLock sl (module);

    if (plan != nullptr)
        module.setPlannedConnections (&plan->forModule (index), &context);

    module.superProcess (numSamples);
    // Both pointers lead to data that belongs to the current block, so the module must not keep
    // them after it has rendered.
    module.setPlannedConnections (nullptr, nullptr);
}

void Graph::renderModulesInOrder (const RenderPlan* plan, const RenderContext& context, int numSamples)
{
    // Takes the list as it stands and checks no readiness. The plan's entries are found by
    // position, so the module list must be the one the plan was built from.
    for (unsigned i = 0; i < numModules; ++i)
    {
        if (plan != nullptr && i + 1 < numModules)
            plan->prefetchForModule (*modules[i + 1], i + 1);

        // Only where buffers may change hands at all: whoever reads a module's output
        // lines after the block (a freeze) turns that off.
        if (plan != nullptr && context.swapBuffers)
        {
            // The input's lines are handed over just before the module renders, so it can write
            // into memory that was used a moment ago. Only this path does so, not the shared one
            // in renderShareOfModules.
            const RecycledLines& recycled = plan->recycledLinesFor (i);

            if (recycled.output != nullptr && ! modules[i]->isSleeping())
                recycled.spentInput->handSpentLinesTo (*recycled.output);
        }

        renderModule (*modules[i], i, plan, context, numSamples);
    }
}

//==============================================================================
bool Graph::isReadyToRender (const Module& module) const noexcept
{
    // The modules must not form a loop through two or more of them: each would wait for the other,
    // and renderShareOfModules would not end. A module connected to itself is let through below.
    Connection** incoming = module.getConnections (In);

    for (unsigned c = 0; c < module.getNumConnections (In); ++c)
    {
        const Module* source = incoming[c]->getSourceModule();

        // The graph's own input pins have run already.
        if (source == this || source == &module)
            continue;

        // State 0 is unclaimed, 1 is claimed and 2 is rendered. The acquire pairs with the release
        // that stores 2, so the source's output is visible to the thread that reads it.
        if (source->renderState.load (std::memory_order_acquire) != 2)
            return false;
    }

    return true;
}

bool Graph::shouldWakeWorkers() const noexcept
{
    // A threshold of zero or less turns the measuring off and wakes the workers for each block.
    const double threshold = workThresholdForWorkers.load (std::memory_order_relaxed);

    if (threshold <= 0.0)
        return true;

    // The smallest recent value decides, so one block slowed by an interruption does not wake the
    // workers: all the measured blocks must be above the limit. With a threshold of 50, they are
    // woken above 50 and then kept until one block falls to 25 or less.
    const double work = *std::min_element (workOfRecentBlocks, workOfRecentBlocks + numBlocksMeasured);

    // Some hysteresis, so that a graph near the threshold does not change sides every block.
    return work > (lastBlockUsedWorkers.load (std::memory_order_relaxed) ? 0.5 * threshold : threshold);
}

// Overwrites the oldest entry of a ring. Its index is not atomic, so only the thread that renders
// the block may call this.
void Graph::noteWorkOfBlock (double microseconds) noexcept
{
    workOfRecentBlocks[nextBlockMeasured] = microseconds;
    nextBlockMeasured = (nextBlockMeasured + 1) % numBlocksMeasured;
}

void Graph::renderModulesThreaded (const RenderPlan* plan, const RenderContext& context, int numSamples)
{
    // Readiness would take the modules in list order anyway when every source comes first:
    // then a block rendered on this thread alone needs no claims at all.
    const bool inListOrder = plan != nullptr && plan->sourcesComeFirst();
    const bool wakeWorkers = shouldWakeWorkers();

    if (wakeWorkers || ! inListOrder)
    {
        // Blocks rendered in plain list order skip this and leave old states behind, so any block
        // that uses claims has to clear them first. The workers see the cleared states through the
        // release in startBlock.
        for (unsigned i = 0; i < numModules; ++i)
            modules[i]->renderState.store (0, std::memory_order_relaxed);

        firstUnclaimedModule.store (0, std::memory_order_relaxed);
    }

    if (! wakeWorkers)
    {
        // The same order of readiness as with the workers, on this thread alone: a module
        // still waits for every source, wherever the rendering order put it.
        const auto start = juce::Time::getHighResolutionTicks();

        if (inListOrder)
            renderModulesInOrder (plan, context, numSamples);
        else
            renderShareOfModules (plan, context, numSamples, false, false);

        // Without workers, the elapsed time is the work. With workers, the module times of all
        // threads are summed instead, so four threads busy for 20 microseconds each count as 80,
        // and both kinds of block compare with the same threshold.
        noteWorkOfBlock (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start) * 1.0e6);
        lastBlockUsedWorkers.store (false, std::memory_order_relaxed);
        return;
    }

    // Several threads now run connections: each keeps the others out of its destination.
    RenderContext shared = context;
    shared.exclusive = false;
    // Plain fields are enough here: they are written before startBlock publishes the block and
    // cleared after the last worker has counted down.
    threadedPlan = plan;
    threadedContext = &shared;

    busyTicks.store (0, std::memory_order_relaxed);
    workerPool->startBlock (numSamples, pendingWorkers);

    // The calling thread takes its share too, which is why a pool has one worker fewer than the
    // cores in use.
    renderShareOfModules (plan, shared, numSamples, false, true);

    SpinWait wait (SpinWait::neverSleeps);

    // Having nothing left to claim does not mean that all is rendered. Returning earlier would end
    // the life of the shared context while workers still use it, and let output connections read
    // unfinished modules.
    while (pendingWorkers.load (std::memory_order_acquire) != 0)
        wait.pause();

    threadedPlan = nullptr;
    threadedContext = nullptr;

    // Each worker adds its ticks before it counts down, so the sum is complete by now.
    noteWorkOfBlock (juce::Time::highResolutionTicksToSeconds (busyTicks.load (std::memory_order_acquire)) * 1.0e6);
    lastBlockUsedWorkers.store (true, std::memory_order_relaxed);
}

void Graph::threadRenderModules (int numSamples)
{
    if (const RenderContext* context = threadedContext)
    {
        renderShareOfModules (threadedPlan, *context, numSamples, true, true);
    }
    else
    {
        // Called outside a shared block: nothing is planned, and nothing is exclusive.
        RenderContext unplanned;
        unplanned.exclusive = false;
        renderShareOfModules (nullptr, unplanned, numSamples, true, true);
    }
}

// Claims and renders modules until none is left unclaimed, then returns, though other threads may
// still be rendering theirs. With A feeding B and C on its own, one thread takes A, while another
// finds B not ready, renders C and looks again for B.
void Graph::renderShareOfModules (const RenderPlan* plan, const RenderContext& context, int numSamples, bool isWorker, bool timeModules)
{
    SpinWait wait (isWorker ? SpinWait::sleepsWhenLong : SpinWait::neverSleeps);
    int64_t ownBusyTicks = 0;

    for (;;)
    {
        // Start at the first module nobody has claimed yet.
        unsigned first = firstUnclaimedModule.load (std::memory_order_relaxed);

        while (first < numModules && modules[first]->renderState.load (std::memory_order_acquire) != 0)
            ++first;

        unsigned seen = firstUnclaimedModule.load (std::memory_order_relaxed);

        // The shared start only moves forward. A failed exchange reloads seen, and the loop ends
        // when another thread has already got as far. It is merely a shortcut, as each module's
        // state is checked again below, so relaxed order is enough.
        while (seen < first && ! firstUnclaimedModule.compare_exchange_weak (seen, first, std::memory_order_relaxed))
        {
        }

        bool outstanding = false;
        bool claimedAny = false;

        for (unsigned i = first; i < numModules; ++i)
        {
            Module* module = modules[i];

            if (module->renderState.load (std::memory_order_acquire) != 0)
                continue;

            if (! isReadyToRender (*module))
            {
                outstanding = true;
                continue;
            }

            int expected = 0;

            // Two threads can both find a module ready, but only one of them changes 0 to 1 and
            // renders it. The loser makes another pass.
            if (! module->renderState.compare_exchange_strong (expected, 1, std::memory_order_acq_rel))
            {
                outstanding = true;
                continue;
            }

            claimedAny = true;
            const auto started = timeModules ? juce::Time::getHighResolutionTicks() : 0;

            renderModule (*module, i, plan, context, numSamples);

            if (timeModules)
                ownBusyTicks += juce::Time::getHighResolutionTicks() - started;

            // Publishes the output to the threads that test readiness, so it must follow the
            // rendering.
            module->renderState.store (2, std::memory_order_release);
        }

        if (! outstanding)
        {
            if (timeModules)
                busyTicks.fetch_add (ownBusyTicks, std::memory_order_acq_rel);

            return;
        }

        // A module just rendered may have made others ready, so the next pass follows at once.
        // Waiting starts only after a pass that claimed nothing.
        if (claimedAny)
            wait.reset();
        else
            wait.pause();
    }
}

//==============================================================================
void Graph::prepareToPlay (double newSampleRate, int newMaxBlockSize, bool force)
{
    Module::prepareToPlay (newSampleRate, newMaxBlockSize, force);

    for (unsigned i = 0; i < numModules; ++i)
        modules[i]->prepareToPlay (newSampleRate, newMaxBlockSize, force);

    // New buffers count as an edit: the plans are made anew through the message loop.
}

//==============================================================================
void Graph::structureChanged() noexcept
{
    // Plans are checked against the top-level graph's number, so an edit inside a nested graph
    // must be reported to the top one to retire them.
    structureGeneration.fetch_add (1, std::memory_order_acq_rel);

    // Without a message loop the plans cannot be made anew, and a stale plan is never
    // used: the graph renders as it did before plans. Posting would fail on every edit.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        renderPlanUpdater.triggerAsyncUpdate();
}

void Graph::RenderPlanUpdater::handleAsyncUpdate()
{
    graph.updateRenderPlans();
}

// Returns the plan only if it was built for this top-level graph and its present generation,
// otherwise null. An edit thus takes effect at once, without waiting for the message thread.
const RenderPlan* Graph::currentRenderPlan() const noexcept
{
    const RenderPlan* plan = renderPlan.load (std::memory_order_acquire);
    const Graph* top = getTopLevelGraph();

    if (plan == nullptr || top == nullptr
         || ! plan->isFor (*top, top->structureGeneration.load (std::memory_order_acquire)))
        return nullptr;

    // Cannot differ while the generation fits; checked anyway, as it is free.
    return plan->getNumModules() == numModules ? plan : nullptr;
}

void Graph::updateRenderPlans()
{
    Graph* top = getTopLevelGraph();

    if (top == nullptr)
        return;

    // Read before anything is built: an edit made meanwhile raises the number, and the new plan is
    // then taken as out of date instead of trusted.
    const uint64_t generation = top->structureGeneration.load (std::memory_order_acquire);
    top->updateOwnRenderPlan (*top, generation);

    Iterator iterator (top, true);

    while (Module* module = iterator.next())
        if (module->isGraph())
            static_cast<Graph*> (module)->updateOwnRenderPlan (*top, generation);
}

void Graph::updateOwnRenderPlan (const Graph& top, uint64_t generation)
{
    if (const RenderPlan* existing = renderPlan.load (std::memory_order_acquire))
        if (existing->isFor (top, generation))
            return;

    // Without memory for a plan the graph renders unplanned, which gives the same result.
    std::unique_ptr<RenderPlan> replaced (RenderPlan::build (*this, top, generation).release());

    {
        const ScopedModuleLock sl (*this);
        // The new plan is released before the exchange, and the pointer then takes over the old
        // one. The slow building stays outside the lock, which covers only this swap. A failed
        // build stores null.
        replaced.reset (renderPlan.exchange (replaced.release(), std::memory_order_acq_rel));
    }

    // The old plan goes here, on the message thread, after the renderer has let go of it.
}

unsigned Graph::getNumAllowedCores() noexcept
{
   #if JUCE_LINUX
    // A process bound to 4 of 16 cores gets 4 here, so the pool does not start threads that would
    // compete for the same cores.
    cpu_set_t allowed;
    CPU_ZERO (&allowed);

    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0 && CPU_COUNT (&allowed) > 0)
        return (unsigned) CPU_COUNT (&allowed);
   #endif

    return (unsigned) juce::jmax (1, juce::SystemStats::getNumCpus());
}

int Graph::getNumWorkerThreads() const noexcept
{
    return workerPool != nullptr ? workerPool->size() : 0;
}

void Graph::prepareMultiThreadedProcessing (unsigned numCores)
{
    jassert (parentGraph == nullptr);

    const unsigned usableCores = juce::jmin (numCores, getNumAllowedCores());
    // The thread that calls process is one of the cores: 8 usable cores give 7 workers, and 1
    // gives none.
    const int wanted = usableCores >= 2 ? (int) usableCores - 1 : 0;

    if (wanted == getNumWorkerThreads())
        return;

    unprepareMultiThreadedProcessing();

    if (wanted == 0)
        return;

    // A pool that could not be started in full is stopped again as it goes.
    std::unique_ptr<WorkerPool> pool (new (std::nothrow) WorkerPool());

    // The threads are started without the lock, so blocks go on rendering without workers in the
    // meantime. After a failure there is no pool, and a later call with the same number tries
    // again.
    if (pool == nullptr || ! pool->start (*this, wanted))
        return;

    const ScopedModuleLock sl (*this);
    workerPool = std::move (pool);
}

void Graph::unprepareMultiThreadedProcessing()
{
    std::unique_ptr<WorkerPool> retired;

    {
        // Getting the lock means that no block is using the pool, and the next one finds none.
        const ScopedModuleLock sl (*this);
        retired = std::move (workerPool);
    }

    // Stopped outside the lock: its workers have finished the last block they were
    // given, and blocks already render without them.
    retired.reset();
}

void Graph::enablePinPointersSwap (bool shouldSwap)
{
    jassert (parentGraph == nullptr);
    // The flag is read at the start of a block, by nested graphs through their top-level graph.
    // The lock keeps it from changing while this graph renders.
    const ScopedModuleLock sl (*this);
    pinPointersSwap.store (shouldSwap);
}

//==============================================================================
void Graph::computeConnectionLatencies()
{
    // A module's latency is trusted only this far: a plugin reporting nonsense must not
    // make every connection allocate minutes of delay line.
    const int latencyCeiling = (int) (maxModuleLatencySeconds * (sampleRate > 0.0 ? sampleRate : 192000.0));

    auto delayOfSource = [this] (const Connection* c)
    {
        const Module* source = c->getSourceModule();
        return (source == nullptr || source == this) ? 0 : source->accumulatedDelay;
    };

    for (unsigned i = 0; i < numModules; ++i)
        modules[i]->accumulatedDelay = 0;

    int largest = 0;

    // A source must stand before the modules it feeds. One further down the list still has the
    // zero set above and counts as undelayed.
    for (unsigned i = 0; i < numModules; ++i)
    {
        Module* module = modules[i];
        Connection** incoming = module->getConnections (In);
        const unsigned numIncoming = module->getNumConnections (In);
        int latestArrival = 0;

        for (unsigned c = 0; c < numIncoming; ++c)
            latestArrival = juce::jmax (latestArrival, delayOfSource (incoming[c]));

        // Negative latencies count as zero. If sources arrive after 100 and 30 samples, the second
        // connection is delayed by 70, and a module with 20 of its own passes its output on at
        // 120.
        module->accumulatedDelay = latestArrival + juce::jlimit (0, latencyCeiling, module->getDelay());
        largest = juce::jmax (largest, module->accumulatedDelay);

        for (unsigned c = 0; c < numIncoming; ++c)
            incoming[c]->setDelay ((unsigned) (latestArrival - delayOfSource (incoming[c])));
    }

    // The graph's outputs are aligned to the largest delay of all its modules, even one that feeds
    // no output. A connection straight from the graph's input is delayed by the whole amount.
    for (auto type : typesInOrder)
    {
        Pin** outputs = getPins (Out, type);

        for (unsigned p = 0; p < getNumPins (Out, type); ++p)
        {
            Connection** incoming = outputs[p]->getConnections (In);

            for (unsigned c = 0; c < outputs[p]->getNumConnections (In); ++c)
                incoming[c]->setDelay ((unsigned) (largest - delayOfSource (incoming[c])));
        }
    }

    for (unsigned i = 0; i < numModules; ++i)
        modules[i]->connectionLatenciesComputed();

    // Only a changed total is passed up, since the parent's connections were aligned to the old
    // one. The calls end at the top-level graph, which has no parent.
    if (largest != graphDelay)
    {
        graphDelay = largest;

        if (Graph* parent = parentGraph.load())
            parent->computeConnectionLatencies();
    }
}

} // namespace VOXE
