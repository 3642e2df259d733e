#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

// The counter is what every "does not allocate" assertion rests on: it must see
// allocations made through new, through malloc inside the framework, and on other
// threads, and must not see anything on the thread that did not allocate.
namespace
{
    // Keeps the compiler from eliding an allocation whose result is never used.
    void* volatile escaped = nullptr;
}

TEST (AllocationCounter, SeesNewAndFrameworkAllocationsOnThisThread)
{
    AllocationCounter::Scope scope;
    auto* p = new int (3);
    escaped = p;
    delete p;
    EXPECT_GE (scope.allocations(), 1);

    AllocationCounter::Scope frameworkScope;
    juce::HeapBlock<float> block (1000); // std::malloc inside JUCE
    escaped = block.get();
    EXPECT_GE (frameworkScope.allocations(), 1);
}

TEST (AllocationCounter, CountsPerThreadAndForTheWholeProcess)
{
    AllocationCounter::GlobalScope everywhere;
    int64_t quietThreadCount = -1, busyThreadCount = -1;

    // Allocating on the busy thread must not show up on the quiet one.
    std::thread busy ([&] { AllocationCounter::Scope s; std::vector<int> v (100); escaped = v.data(); busyThreadCount = s.allocations(); });
    std::thread quiet ([&] { AllocationCounter::Scope s; volatile int x = 0; x = x + 1; quietThreadCount = s.allocations(); });
    busy.join();
    quiet.join();

    EXPECT_GE (busyThreadCount, 1);
    EXPECT_EQ (quietThreadCount, 0);
    EXPECT_GE (everywhere.allocations(), 1);
}

// Byte figures bound what an operation may take: a block must count at its size, leave
// the live bytes when freed, and a peak must see a block that is already gone again.
TEST (AllocationCounter, MeasuresBytesAndThePeakOfLiveBytes)
{
    constexpr int64_t big = 1 << 20, small = 1 << 16;

    const int64_t allocatedBefore = AllocationCounter::bytesAllocated();
    const int64_t liveBefore = AllocationCounter::liveBytes();
    AllocationCounter::PeakScope peak;

    auto* first = static_cast<char*> (std::malloc ((size_t) big));
    escaped = first;
    EXPECT_GE (AllocationCounter::liveBytes() - liveBefore, big);
    std::free (first);

    auto second = std::make_unique<char[]> ((size_t) small);
    escaped = second.get();

    const int64_t live = AllocationCounter::liveBytes() - liveBefore;
    EXPECT_GE (live, small);
    EXPECT_LT (live, big / 2) << "the freed block still counts as live";
    EXPECT_GE (peak.peakBytes(), big);
    EXPECT_LT (peak.peakBytes(), big + small + 4096);
    EXPECT_GE (AllocationCounter::bytesAllocated() - allocatedBefore, big + small);

    // A reallocation counts as the new block only.
    auto* grown = static_cast<char*> (std::realloc (nullptr, (size_t) small));
    grown = static_cast<char*> (std::realloc (grown, (size_t) big));
    escaped = grown;
    EXPECT_GE (AllocationCounter::liveBytes() - liveBefore, big + small);
    EXPECT_LT (AllocationCounter::liveBytes() - liveBefore, big + 2 * small + 4096);
    std::free (grown);
}

TEST (CapturingLogger, CapturesWhileAliveAndRestoresThePreviousLogger)
{
    auto* before = juce::Logger::getCurrentLogger();

    {
        CapturingLogger logger;
        juce::Logger::writeToLog ("hello");
        EXPECT_TRUE (logger.contains ("hello"));
        EXPECT_EQ (logger.getLines().size(), 1);
    }

    EXPECT_EQ (juce::Logger::getCurrentLogger(), before);
}
