#pragma once

#include <cstdint>

/**
    Counts heap allocations so that tests can assert that a real-time path does
    not allocate, and measures heap bytes so that they can bound what an operation
    takes.

    The test programs replace the global operator new (and, where no sanitizer
    owns the allocator, malloc and its siblings too, so that allocations inside
    JUCE count as well). Counts are kept per thread and for the whole process;
    bytes for the whole process, as the allocator sizes the blocks.
*/
namespace AllocationCounter
{
    /** Allocations made so far by the calling thread. */
    int64_t thisThread() noexcept;

    /** Allocations made so far by every thread. */
    int64_t allThreads() noexcept;

    /** Bytes allocated so far by every thread, freed or not. */
    int64_t bytesAllocated() noexcept;

    /** Bytes of the blocks allocated and not yet freed, by every thread. Blocks that
        were allocated before the counter started and freed since make it smaller
        than the real heap: only differences between two readings mean anything. */
    int64_t liveBytes() noexcept;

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

    /** The highest the live bytes rose above their level at construction, until now.
        There is one peak for the process: scopes must not overlap. */
    class PeakScope
    {
    public:
        PeakScope() noexcept;
        int64_t peakBytes() const noexcept;

    private:
        int64_t start;
    };
}
