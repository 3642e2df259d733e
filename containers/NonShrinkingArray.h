#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

/**
    An array of plain values whose storage only grows.

    Removing and clearing never free memory, so an array sized beforehand (with
    ensureStorageAllocated, or by growing once on the message thread) can be
    filled and emptied on the audio thread without touching the allocator.
    Elements are moved and regrown as raw bytes, so T must be trivially copyable.
    No lock: the owner decides which thread may touch it.
*/
template <typename T>
class NonShrinkingArray
{
    static_assert (std::is_trivially_copyable_v<T>, "elements are moved as raw bytes");

public:
    NonShrinkingArray()
        : data (allocate (1))
    {
        std::memset (static_cast<void*> (data), 0, sizeof (T));
    }

    ~NonShrinkingArray()
    {
        clear();
        ::operator delete (data);
    }

    NonShrinkingArray (const NonShrinkingArray&) = delete;
    NonShrinkingArray& operator= (const NonShrinkingArray&) = delete;

    /** Grows to n plus headroom (max(5, n / 2)) when the capacity is below n. */
    void ensureStorageAllocated (int n)
    {
        if (capacity >= n)
            return;

        const int newCapacity = n + std::max (5, n / 2);
        T* grown = allocate (newCapacity);

        if (numUsed > 0)
            std::memcpy (static_cast<void*> (grown), data, (size_t) numUsed * sizeof (T));

        ::operator delete (data);
        data = grown;
        capacity = newCapacity;
    }

    void add (const T& value)
    {
        if (numUsed >= capacity)
        {
            // The value may be one of our own elements: copy it before the block moves.
            const T copy = value;
            ensureStorageAllocated (numUsed + 1);
            data[numUsed++] = copy;
            return;
        }

        data[numUsed++] = value;
    }

    void addIfNotAlreadyThere (const T& value)
    {
        if (indexOf (value) < 0)
            add (value);
    }

    /** Out-of-range indices change nothing. */
    void remove (int index) noexcept
    {
        if (index < 0 || index >= numUsed)
            return;

        std::memmove (static_cast<void*> (data + index), data + index + 1, (size_t) (numUsed - index - 1) * sizeof (T));
        --numUsed;
    }

    void removeValue (const T& value) noexcept
    {
        remove (indexOf (value));
    }

    int indexOf (const T& value) const noexcept
    {
        for (int i = 0; i < numUsed; ++i)
            if (data[i] == value)
                return i;

        return -1;
    }

    bool contains (const T& value) const noexcept   { return indexOf (value) >= 0; }

    void clear() noexcept                           { numUsed = 0; }
    int size() const noexcept                       { return numUsed; }
    int getCapacity() const noexcept                { return capacity; }

    T& operator[] (int index) noexcept
    {
        jassert (index >= 0 && index < numUsed);
        return data[index];
    }

    const T& operator[] (int index) const noexcept
    {
        jassert (index >= 0 && index < numUsed);
        return data[index];
    }

    T* begin() noexcept                 { return data; }
    T* end() noexcept                   { return data + numUsed; }
    const T* begin() const noexcept     { return data; }
    const T* end() const noexcept       { return data + numUsed; }

private:
    static T* allocate (int n)
    {
        return static_cast<T*> (::operator new ((size_t) std::max (1, n) * sizeof (T)));
    }

    T* data;
    int numUsed = 0;
    int capacity = 0;
};
