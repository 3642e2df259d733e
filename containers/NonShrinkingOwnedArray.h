#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <new>

/**
    An array of owned objects whose pointer storage only grows.

    The array deletes the objects it holds when asked to, and all remaining ones
    when it is destroyed. Removing and clearing never free the pointer block, so
    the audio thread can take objects out and put them back without allocating.
    No lock: the owner decides which thread may touch it.
*/
template <typename T>
class NonShrinkingOwnedArray
{
public:
    NonShrinkingOwnedArray()
        : slots (allocate (1)), capacity (1)
    {
    }

    ~NonShrinkingOwnedArray()
    {
        clear (true);
        ::operator delete (slots);
    }

    NonShrinkingOwnedArray (const NonShrinkingOwnedArray&) = delete;
    NonShrinkingOwnedArray& operator= (const NonShrinkingOwnedArray&) = delete;

    /** Grows the pointer block to exactly n slots when it holds fewer. */
    void ensureStorageAllocated (int n)
    {
        if (capacity >= n)
            return;

        T** grown = allocate (n);

        if (numUsed > 0)
            std::memcpy (grown, slots, (size_t) numUsed * sizeof (T*));

        ::operator delete (slots);
        slots = grown;
        capacity = n;
    }

    /** Exchanges contents and storage with other; nothing is allocated or deleted. */
    void swapWith (NonShrinkingOwnedArray& other) noexcept
    {
        std::swap (slots, other.slots);
        std::swap (numUsed, other.numUsed);
        std::swap (capacity, other.capacity);
    }

    /** Appends the object; the array owns it from then on. */
    void add (T* object)
    {
        if (numUsed >= capacity)
            ensureStorageAllocated (numUsed + std::max (5, numUsed / 2));

        slots[numUsed++] = object;
    }

    /** Inserts at index; an index outside 0..size-1 appends. Grows by one slot when full. */
    void insert (T* object, int index)
    {
        if (index < 0 || index >= numUsed)
        {
            add (object);
            return;
        }

        ensureStorageAllocated (numUsed + 1);
        std::memmove (slots + index + 1, slots + index, (size_t) (numUsed - index) * sizeof (T*));
        slots[index] = object;
        ++numUsed;
    }

    /** Out-of-range indices change nothing. */
    void remove (int index, bool deleteObject)
    {
        if (index < 0 || index >= numUsed)
            return;

        if (deleteObject)
            delete slots[index];

        std::memmove (slots + index, slots + index + 1, (size_t) (numUsed - index - 1) * sizeof (T*));
        --numUsed;
    }

    void removeValue (T* object, bool deleteObject)
    {
        remove (indexOf (object), deleteObject);
    }

    /** Takes the last object out: deleted (and null returned) when asked, otherwise
        handed to the caller, who owns it from then on. Null when empty. */
    T* removeLast (bool deleteObject)
    {
        if (numUsed == 0)
            return nullptr;

        T* object = slots[--numUsed];

        if (deleteObject)
        {
            delete object;
            return nullptr;
        }

        return object;
    }

    int indexOf (const T* object) const noexcept
    {
        for (int i = 0; i < numUsed; ++i)
            if (slots[i] == object)
                return i;

        return -1;
    }

    void clear (bool deleteObjects)
    {
        if (deleteObjects)
            for (int i = 0; i < numUsed; ++i)
                delete slots[i];

        numUsed = 0;
    }

    int size() const noexcept           { return numUsed; }
    int getCapacity() const noexcept    { return capacity; }

    /** The object at index, or null outside 0..size-1. */
    T* operator[] (int index) const noexcept
    {
        return (index >= 0 && index < numUsed) ? slots[index] : nullptr;
    }

    T** begin() const noexcept          { return slots; }
    T** end() const noexcept            { return slots + numUsed; }

private:
    static T** allocate (int n)
    {
        return static_cast<T**> (::operator new ((size_t) std::max (1, n) * sizeof (T*)));
    }

    T** slots;
    int numUsed = 0;
    int capacity;
};
