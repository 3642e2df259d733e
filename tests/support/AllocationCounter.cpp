/*
 * Counts heap allocations and bytes by standing in front of the allocator. With a sanitizer, two
 * hooks registered at static initialisation report blocks; otherwise this code defines malloc, its
 * siblings and the global operator new and delete, which forward to glibc. Both routes end in the
 * same counting helpers, which update one thread-local count and four process-wide atomics. The
 * public functions read those counters, and a PeakScope resets the shared peak when it starts.
 * Counting code runs inside malloc itself, so it must not allocate, or it would call itself again.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <new>

#include <malloc.h>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define RACKMERE_SANITIZED_ALLOCATOR 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // GCC announces its sanitizers through these macros, Clang through __has_feature above. A
 // compiler that offers both repeats an identical definition, which the preprocessor accepts.
 #define RACKMERE_SANITIZED_ALLOCATOR 1
#endif

namespace
{
    // Plain thread-local integers: touching them never allocates.
    thread_local int64_t threadAllocations = 0;
    // Constant-initialised, so the counters are ready for allocations made by static constructors
    // that run earlier than this file's.
    std::atomic<int64_t> processAllocations { 0 };
    std::atomic<int64_t> processBytes { 0 };
    // Signed, because freeing a block that was never counted can take it below zero.
    std::atomic<int64_t> processLiveBytes { 0 };
    std::atomic<int64_t> processPeakLiveBytes { 0 };

    inline void countOne() noexcept
    {
        // Needs no atomic, since each thread touches its own copy; the process total is shared and
        // does.
        ++threadAllocations;
        processAllocations.fetch_add (1, std::memory_order_relaxed);
    }

    inline void countBlock (size_t size) noexcept
    {
        processBytes.fetch_add ((int64_t) size, std::memory_order_relaxed);
        // fetch_add returns the value from before, so the size is added again: 1000 live bytes and
        // a block of 24 give 1024.
        const auto live = processLiveBytes.fetch_add ((int64_t) size, std::memory_order_relaxed) + (int64_t) size;

        // Most allocations do not set a new peak: one relaxed load is all they cost.
        auto peak = processPeakLiveBytes.load (std::memory_order_relaxed);

        // A failed exchange reloads peak. With live 300 against peak 200, another thread storing
        // 350 makes the exchange fail, and the loop ends because 300 is no longer higher.
        while (live > peak && ! processPeakLiveBytes.compare_exchange_weak (peak, live, std::memory_order_relaxed))
        {
        }
    }

    inline void uncountBlock (size_t size) noexcept
    {
        // The peak stays where it is, which is how a block already freed remains visible to a
        // PeakScope.
        processLiveBytes.fetch_sub ((int64_t) size, std::memory_order_relaxed);
    }
}

int64_t AllocationCounter::thisThread() noexcept      { return threadAllocations; }
int64_t AllocationCounter::allThreads() noexcept      { return processAllocations.load (std::memory_order_relaxed); }
int64_t AllocationCounter::bytesAllocated() noexcept  { return processBytes.load (std::memory_order_relaxed); }
int64_t AllocationCounter::liveBytes() noexcept       { return processLiveBytes.load (std::memory_order_relaxed); }

AllocationCounter::PeakScope::PeakScope() noexcept
    : start (liveBytes())
{
    // Lowers the shared peak to the present level, so earlier, higher peaks are forgotten. From
    // 1000 live bytes, a rise to 1500 and a fall to 1100 leave peakBytes() at 500.
    processPeakLiveBytes.store (start, std::memory_order_relaxed);
}

int64_t AllocationCounter::PeakScope::peakBytes() const noexcept
{
    return processPeakLiveBytes.load (std::memory_order_relaxed) - start;
}

#if RACKMERE_SANITIZED_ALLOCATOR

// The sanitizer owns malloc: it tells us about every allocation instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size (const volatile void*);

namespace
{
    // Runs on the allocating thread, so the per-thread count goes to the right one.
    void onMalloc (const volatile void*, size_t size) { countOne(); countBlock (size); }

    // Called before the block is released, while the sanitizer still knows its size.
    void onFree (const volatile void* p) { if (p != nullptr) uncountBlock (__sanitizer_get_allocated_size (p)); }

    // The runtime only installs a pair of hooks, never a lone malloc hook.
    [[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
}

#else

// glibc's own allocator entry points, which the replacements below forward to.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void  __libc_free (void*);

namespace
{
    // Blocks are counted at the size the allocator gave them, the only size free can learn.
    void* counted (void* p) noexcept
    {
        // A request that fails still counts as an allocation, but adds no bytes.
        countOne();

        if (p != nullptr)
            countBlock (malloc_usable_size (p));

        return p;
    }

    void uncounted (void* p) noexcept
    {
        if (p != nullptr)
            uncountBlock (malloc_usable_size (p));
    }
}

extern "C" void* malloc (size_t size) noexcept               { return counted (__libc_malloc (size)); }
extern "C" void* calloc (size_t n, size_t size) noexcept     { return counted (__libc_calloc (n, size)); }
// The size has to be read first: after __libc_free the block is no longer ours to ask about.
extern "C" void  free (void* p) noexcept                     { uncounted (p); __libc_free (p); }

extern "C" void* realloc (void* p, size_t size) noexcept
{
    // The old block's size must be read before it is handed back; a failed
    // reallocation leaves it as it was.
    const size_t oldSize = p != nullptr ? malloc_usable_size (p) : 0;
    void* result = __libc_realloc (p, size);

    // Null for a non-zero size means failure, with the old block still live. Null for size zero
    // means glibc freed the block, so its bytes must still be taken off below.
    if (result == nullptr && size != 0)
        return nullptr;

    // Taking the old size off first keeps both blocks from counting at once. Growing from 64 to
    // 256 usable bytes raises the live bytes by 192, the total allocated by 256.
    uncountBlock (oldSize);
    return counted (result);
}

extern "C" void* memalign (size_t alignment, size_t size) noexcept       { return counted (__libc_memalign (alignment, size)); }
extern "C" void* aligned_alloc (size_t alignment, size_t size) noexcept  { return counted (__libc_memalign (alignment, size)); }

extern "C" int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    void* p = counted (__libc_memalign (alignment, size));

    // The error is the return value, and *result is left untouched.
    if (p == nullptr)
        return 12; // ENOMEM

    *result = p;
    return 0;
}

// The replaceable global operator new, in all its forms, ends in the counting malloc.
void* operator new (size_t size)
{
    // operator new must not return null for an empty request, which malloc (0) is allowed to do,
    // so one byte is asked for.
    if (void* p = malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (size_t size)                                  { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept    { return malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept  { return malloc (size == 0 ? 1 : size); }

void* operator new (size_t size, std::align_val_t alignment)
{
    void* p = nullptr;

    // posix_memalign requires at least pointer alignment: with 8-byte pointers, a requested 4
    // becomes 8.
    if (posix_memalign (&p, std::max (sizeof (void*), (size_t) alignment), size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}

void* operator new[] (size_t size, std::align_val_t alignment)      { return operator new (size, alignment); }

void* operator new (size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    void* p = nullptr;
    return posix_memalign (&p, std::max (sizeof (void*), (size_t) alignment), size == 0 ? 1 : size) == 0 ? p : nullptr;
}

void* operator new[] (size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new (size, alignment, tag);
}

// Every form of delete can end in free, as glibc releases aligned blocks the same way. The size
// and alignment arguments are ignored because free asks the allocator for the block's size.
void operator delete (void* p) noexcept                                             { free (p); }
void operator delete[] (void* p) noexcept                                           { free (p); }
void operator delete (void* p, size_t) noexcept                                     { free (p); }
void operator delete[] (void* p, size_t) noexcept                                   { free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                      { free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                    { free (p); }
void operator delete (void* p, std::align_val_t) noexcept                           { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                         { free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept                   { free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept                 { free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept    { free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept  { free (p); }

#endif
