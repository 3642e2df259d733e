#pragma once

#include "containers/NonShrinkingOwnedArray.h"

/**
    Preallocated objects handed out and taken back, on the audio thread too.

    The pool owns the idle objects; an object handed out belongs to its borrower
    until it is restored. The most recently restored object is handed out first.
    T must be constructible from the integer 0.
*/
template <typename T>
class Pool
{
public:
    Pool() = default;

    /** Puts an object into the idle list; the pool owns it from then on. */
    void add (T* object)            { idle.add (object); }

    /** Creates idle objects until at least n are idle. */
    void ensureNumElements (int n)
    {
        while (idle.size() < n)
            idle.add (new T (0));
    }

    /** Hands out the last idle object; creates one (an allocation) when none is idle. */
    T* request()
    {
        ++handedOut;

        if (idle.size() == 0)
            idle.add (new T (0));

        return idle.removeLast (false);
    }

    void restore (T* object)
    {
        --handedOut;
        idle.add (object);
    }

    /** Makes replacement's objects the idle ones; replacement gets (and owns) the previous
        idle objects. Nothing is allocated, so a lock its borrowers take may be held. */
    void swapIdleWith (NonShrinkingOwnedArray<T>& replacement) noexcept    { idle.swapWith (replacement); }

    /** Calls fn with each idle object. */
    template <typename Fn>
    void forEachIdle (Fn&& fn) const
    {
        for (int i = 0; i < idle.size(); ++i)
            fn (*idle[i]);
    }

    int getNumHandedOut() const noexcept    { return handedOut; }
    int getNumIdle() const noexcept         { return idle.size(); }

private:
    NonShrinkingOwnedArray<T> idle;
    int handedOut = 0;

    JUCE_DECLARE_NON_COPYABLE (Pool)
};
