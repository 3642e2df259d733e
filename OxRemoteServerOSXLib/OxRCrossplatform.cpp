/*
 * Maps the library's critical sections onto pthread mutexes and writes its diagnostic lines. The
 * section calls pass their pthread results to one check that ends the program on failure, so
 * callers have no error to handle. A section must be initialised before it is entered, and its
 * thread must leave it as often as it entered.
 */
#include "OxRCrossplatform.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    /** A mutex call that fails leaves the library's state unknown: end the program. */
    void checkMutexCall (int ret, const char* wrapper)
    {
        if (ret != 0)
        {
            std::fprintf (stderr, "%s: assertion \"ret == 0\" failed (%d)\n", wrapper, ret);
            std::abort();
        }
    }
}

void InitializeCriticalSection (CRITICAL_SECTION* section)
{
    pthread_mutexattr_t attributes;
    checkMutexCall (pthread_mutexattr_init (&attributes), "InitializeCriticalSection");
    // With a plain mutex, a thread that calls back in while it holds the lock would block on
    // itself.
    checkMutexCall (pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_RECURSIVE), "InitializeCriticalSection");
    checkMutexCall (pthread_mutex_init (&section->mutex, &attributes), "InitializeCriticalSection");
    pthread_mutexattr_destroy (&attributes);
}

void EnterCriticalSection (CRITICAL_SECTION* section)
{
    checkMutexCall (pthread_mutex_lock (&section->mutex), "EnterCriticalSection");
}

void LeaveCriticalSection (CRITICAL_SECTION* section)
{
    checkMutexCall (pthread_mutex_unlock (&section->mutex), "LeaveCriticalSection");
}

void DeleteCriticalSection (CRITICAL_SECTION* section)
{
    checkMutexCall (pthread_mutex_destroy (&section->mutex), "DeleteCriticalSection");
}

void oxrDiagnostic (const char* text)
{
    std::printf ("%s\n", text);
    // Flushed at once, so that the line is not lost in the buffer if the program aborts.
    std::fflush (stdout);
}

void REPORT (const char*, ...)
{
}
