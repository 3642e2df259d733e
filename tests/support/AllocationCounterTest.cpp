#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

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
