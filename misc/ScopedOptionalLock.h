#pragma once

#include <juce_core/juce_core.h>

/**
    Holds a lock for its scope when there is one. The models share their owner's
    lock (a piano-roll module's), and a model made without an owner has none.
*/
class ScopedOptionalLock
{
public:
    explicit ScopedOptionalLock (const juce::CriticalSection* lockToHold) noexcept : lock (lockToHold)
    {
        if (lock != nullptr)
            lock->enter();
    }

    ~ScopedOptionalLock()
    {
        if (lock != nullptr)
            lock->exit();
    }

private:
    const juce::CriticalSection* const lock;

    JUCE_DECLARE_NON_COPYABLE (ScopedOptionalLock)
};
