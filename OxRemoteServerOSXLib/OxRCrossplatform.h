#pragma once

#include <pthread.h>

/*
    The library's platform layer: recursive mutexes under the names the rest of the
    library uses for them, a scoped lock, and the diagnostic output.
*/

struct CRITICAL_SECTION
{
    pthread_mutex_t mutex;
};

/** Creates a recursive mutex: callbacks run under the library's locks and may call back in. */
void InitializeCriticalSection (CRITICAL_SECTION* section);
void EnterCriticalSection (CRITICAL_SECTION* section);
void LeaveCriticalSection (CRITICAL_SECTION* section);
void DeleteCriticalSection (CRITICAL_SECTION* section);

/** A recursive mutex that lives as long as its owner and cannot be copied. */
class OxRMutex
{
public:
    OxRMutex() { InitializeCriticalSection (&section); }
    ~OxRMutex() { DeleteCriticalSection (&section); }

    OxRMutex (const OxRMutex&) = delete;
    OxRMutex& operator= (const OxRMutex&) = delete;

    void lock() { EnterCriticalSection (&section); }
    void unlock() { LeaveCriticalSection (&section); }

private:
    CRITICAL_SECTION section;
};

class OxRScopedLock
{
public:
    explicit OxRScopedLock (OxRMutex& m) : mutex (m) { mutex.lock(); }
    ~OxRScopedLock() { mutex.unlock(); }

    OxRScopedLock (const OxRScopedLock&) = delete;
    OxRScopedLock& operator= (const OxRScopedLock&) = delete;

private:
    OxRMutex& mutex;
};

/** One diagnostic line on the standard output; it changes nothing. */
void oxrDiagnostic (const char* text);

/** Verbose tracing: compiled in, says nothing. */
void REPORT (const char* format, ...);
