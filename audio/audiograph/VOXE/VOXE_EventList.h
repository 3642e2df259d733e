#pragma once

#include "audio/audiograph/VOXE/VOXE_Event.h"

#include <cstdint>

namespace juce
{
    class CriticalSection;
}

class AudioPlayHeadEx;

namespace VOXE
{

/**
    One block's events of a pin, a connection or a MIDI row, kept sorted either
    by musical time or by sample position.

    Storage is kept when the list is cleared, so after the first blocks nothing
    is allocated; when a block brings more events the arrays grow to exactly the
    count needed. If they cannot grow, the operation that needed the room leaves
    the list empty (count and capacity 0) and the next one tries again.
*/
class EventList
{
public:
    enum SortMethod
    {
        ByTimestamp = 0,
        BySamplePosition = 1
    };

    static constexpr uint32_t initialCapacity = 100;

    /** The room that lists rendered by the graph get when they are prepared: enough for
        a dense burst of MIDI (a chord on every channel, a controller sweep) in one block. */
    static constexpr uint32_t preparedCapacity = 1024;

    EventList();
    ~EventList();

    EventList (const EventList&) = delete;
    /** Clears, then copies the other's events (the list stays empty when storage cannot be had). */
    EventList& operator= (const EventList& other);

    uint32_t getNumEvents() const noexcept          { return numEvents; }
    uint32_t getCapacity() const noexcept           { return capacity; }
    const Event& getEvent (uint32_t index) const noexcept;
    Event& getEvent (uint32_t index) noexcept;
    Event* getEvents() noexcept                     { return events; }
    const Event* getEvents() const noexcept         { return events; }

    void clear() noexcept                           { numEvents = 0; }
    /** Drops the first n events (all of them when n is larger), keeping the order of the rest. */
    void removeFirstEvents (uint32_t n) noexcept;

    /** True when the capacity already is n or more; otherwise regrows both arrays to
        exactly n events, keeping the contents. On failure the list is left empty
        with capacity 0 and the result is false. */
    bool ensureStorageAllocated (uint32_t n) noexcept;

    /** Makes room on the message thread for the blocks to come: at least minimum events,
        and twice the capacity when a block had to grow the list since the last time, so
        that a list that once overflowed does not overflow again on the audio thread. The
        storage is allocated here and taken over under renderLock (when not null), the lock
        held while the list is rendered; the contents are kept. False when memory runs out,
        with the list as it was. */
    bool reserveForBlocks (uint32_t minimum, juce::CriticalSection* renderLock) noexcept;

    /** Adds a copy moved by the offsets, after every event with an equal key. */
    void addEvent (const Event& event, SortMethod method, int sampleOffset = 0, double ppqOffset = 0.0) noexcept;

    /** Merges a list sorted by sample position into this sorted list. Leading events of
        the other list are skipped while their position lies before skipBeforeSample or
        their time before skipBeforePPQ; the rest enter moved by the offsets, each after
        the existing events with an equal key. */
    void addEvents (const EventList& other, SortMethod method,
                    int skipBeforeSample, double skipBeforePPQ,
                    int sampleOffset, Timestamp ppqOffset) noexcept;

    bool checkTimestampsOrder (SortMethod method) const noexcept;

    void addSamplePositions (Timestamp blockStart, Timestamp blockLength, int numSamples) noexcept;
    /** Each event's sample in the play head's block of numSamples: on the whole-sample
        clock the one its time falls in, whatever the block size; otherwise its share
        of the block. */
    void addSamplePositions (const AudioPlayHeadEx& playHead, int numSamples) noexcept;
    bool checkIfSamplePositionsAdded() const noexcept;

    /** Writes the note events to the current logger; a debugging aid. */
    void log() const;

private:
    void releaseStorage() noexcept;
    void makeEmptyAfterFailedGrowth() noexcept;

    uint32_t numEvents = 0;
    Event* events = nullptr;
    Event* mergeBuffer = nullptr;
    uint32_t capacity = 0;

    /** The capacity reserveForBlocks last left; touched on the message thread only. */
    uint32_t reservedCapacity = 0;
};

/**
    Delays the events of a connection by a number of samples, carrying the events
    that fall beyond the current block over to the next ones.
*/
class EventListDelay
{
public:
    EventListDelay() = default;

    void setDelay (int samples) noexcept    { delay = samples; }
    int getDelay() const noexcept           { return delay; }

    /** Moves in's events, delayed, into the pending list; fills out with the pending
        events that fall inside this block of numSamples samples. */
    void process (const EventList& in, EventList& out, int numSamples) noexcept;

    /** Drops the pending events. */
    void clear() noexcept                   { pendingEvents.clear(); }

    /** Makes room for the pending events ahead of the blocks (see EventList::reserveForBlocks). */
    bool reserveForBlocks (uint32_t minimum, juce::CriticalSection* renderLock) noexcept
    {
        return pendingEvents.reserveForBlocks (minimum, renderLock);
    }

    /** Self-check: a delay of 1000 samples over twenty blocks of 100 samples. */
    static bool test();

private:
    EventList pendingEvents;
    int delay = 0;
};

/**
    Remembers the notes that are sounding through a connection, so that they can
    be released when the connection goes away or on panic.
*/
class EventListNoteMemory
{
public:
    static constexpr int initialCapacity = 100;
    static constexpr int growthStep = 40;

    EventListNoteMemory();
    ~EventListNoteMemory();

    EventListNoteMemory (const EventListNoteMemory&) = delete;
    EventListNoteMemory& operator= (const EventListNoteMemory&) = delete;

    /** Remembers every note-on of the list; each note-off forgets one remembered note of
        the same channel and pitch, so two note-ons still need two note-offs. */
    void process (const EventList& list) noexcept;

    /** Adds a note-off for every remembered note to into (by sample position) and forgets them. */
    void generateNoteOffs (EventList& into, Timestamp time, unsigned samplePos) noexcept;

    int getNumRemembered() const noexcept   { return count; }
    int getCapacity() const noexcept        { return capacity; }

    /** Makes room for at least minimum notes on the message thread, the storage taken over
        under renderLock (when not null), so that a burst of notes finds it on the audio
        thread. False when memory runs out, with the memory as it was. */
    bool reserveForBlocks (int minimum, juce::CriticalSection* renderLock) noexcept;

private:
    bool growBy (int extra) noexcept;
    void remember (const Event& noteOn) noexcept;
    void forgetOneMatching (const Event& noteOff) noexcept;

    int count = 0;
    Event* notes = nullptr;
    int capacity = 0;
};

/** Loop points in quarter notes. */
struct LoopedEventList
{
    double loopStart = 0.0;
    double loopEnd = 4.0;

    double getLoopStart() const noexcept        { return loopStart; }
    void setLoopStart (double start) noexcept   { loopStart = start; }
    double getLoopEnd() const noexcept          { return loopEnd; }
    void setLoopEnd (double end) noexcept       { loopEnd = end; }
};

} // namespace VOXE
