#pragma once

#include <cstdint>

/**
    Counts heap allocations so that tests can assert that a real-time path does
    not allocate.

    The test programs replace the global operator new (and, where no sanitizer
    owns the allocator, malloc and its siblings too, so that allocations inside
    JUCE count as well). Counts are kept per thread and for the whole process.
*/
namespace AllocationCounter
{
    /** Allocations made so far by the calling thread. */
    int64_t thisThread() noexcept;

    /** Allocations made so far by every thread. */
    int64_t allThreads() noexcept;

    /** Counts the allocations of the calling thread from construction on. */
    class Scope
    {
    public:
        Scope() noexcept : start (thisThread()) {}
        int64_t allocations() const noexcept { return thisThread() - start; }

    private:
        int64_t start;
    };

    /** Counts the allocations of every thread from construction on. */
    class GlobalScope
    {
    public:
        GlobalScope() noexcept : start (allThreads()) {}
        int64_t allocations() const noexcept { return allThreads() - start; }

    private:
        int64_t start;
    };
}
