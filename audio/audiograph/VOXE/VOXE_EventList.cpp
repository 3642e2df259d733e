/*
 * Keeps events in sorted arrays, delays them across blocks and remembers which notes are still
 * held. An event list owns two arrays of equal capacity, the live one and a merge target, which
 * trade places after a merge. The delay merges incoming events into a pending list, hands out
 * those inside the block and counts the rest down by the block length, so it has to run once for
 * every block. Storage grows either at the point of use, where a failed allocation empties the
 * container, or ahead of time through reserveForBlocks, where a failure leaves the contents alone.
 */
#include "audio/audiograph/VOXE/VOXE_EventList.h"

#include "audio/base/AudioPlayHeadEx.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace VOXE
{

static_assert (std::is_trivially_copyable_v<Event>, "events are moved as raw bytes");

namespace
{
    // Returns raw memory with no Event constructed in it, or null when memory runs out; callers
    // must check, since nothing is thrown.
    Event* allocateEvents (uint32_t n) noexcept
    {
        return static_cast<Event*> (::operator new ((size_t) n * sizeof (Event), std::nothrow));
    }

    // Null is accepted, so the failure paths can pass both arrays without asking which allocation
    // succeeded.
    void freeEvents (Event* events) noexcept
    {
        ::operator delete (events);
    }

    /** Holds a lock that may be absent (a list no renderer can see yet needs none). */
    class OptionalLock
    {
    public:
        // The same pointer is tested on entry and exit, so a null lock makes both ends do nothing.
        explicit OptionalLock (juce::CriticalSection* l) noexcept : lock (l)    { if (lock != nullptr) lock->enter(); }
        ~OptionalLock()                                                         { if (lock != nullptr) lock->exit(); }

    private:
        juce::CriticalSection* lock;
        JUCE_DECLARE_NON_COPYABLE (OptionalLock)
    };

    // A strict comparison: events with equal keys are not less than each other. Insertion and
    // merging rely on this to keep simultaneous events in the order they arrived.
    bool keyIsLess (const Event& a, const Event& b, EventList::SortMethod method) noexcept
    {
        return method == EventList::ByTimestamp ? a.timestamp < b.timestamp
                                                : a.samplePos < b.samplePos;
    }
}

//==============================================================================
void Event::addSamplePosition (Timestamp blockStart, Timestamp blockLength, int numSamples) noexcept
{
    jassert (numSamples >= 0);

    const int64_t length = blockLength.getTicks();

    if (length <= 0 || numSamples <= 0)
    {
        samplePos = 0;
        return;
    }

    // In whole ticks, so that a floating-point quotient cannot fall just short of a sample.
    // Where a sample is a whole number of ticks long, an event lands on the same sample
    // whatever the block around it; otherwise a block's share can fall a tick either side
    // of where the clock starts a sample, and addSamplePositions with the play head asks
    // the clock itself.
    const int64_t into = juce::jlimit ((int64_t) 0, length - 1, (timestamp - blockStart).getTicks());

    // As into is below length, this test guarantees that into * numSamples fits in 64 bits. The
    // integer division rounds down and stays below numSamples: tick 995 of 1000 in a block of 100
    // samples gives 99500 / 1000 = 99.
    if (length <= std::numeric_limits<int64_t>::max() / numSamples)
        samplePos = (int32_t) (into * numSamples / length);
    else // a block of thousands of quarter notes: no sample lies on a tick anyway
        samplePos = (int32_t) ((double) into / (double) length * numSamples);
}

//==============================================================================
EventList::EventList()
{
    ensureStorageAllocated (initialCapacity);
}

EventList::~EventList()
{
    releaseStorage();
}

// Copies the events but not the other list's capacity; storage already large enough is reused. If
// growth fails, the list ends up empty rather than partly filled.
EventList& EventList::operator= (const EventList& other)
{
    if (this == &other)
        return *this;

    clear();

    if (ensureStorageAllocated (other.numEvents) && other.numEvents > 0)
    {
        std::memcpy (events, other.events, (size_t) other.numEvents * sizeof (Event));
        numEvents = other.numEvents;
    }

    return *this;
}

const Event& EventList::getEvent (uint32_t index) const noexcept
{
    jassert (index < numEvents);
    return events[index];
}

Event& EventList::getEvent (uint32_t index) noexcept
{
    jassert (index < numEvents);
    return events[index];
}

void EventList::releaseStorage() noexcept
{
    freeEvents (events);
    freeEvents (mergeBuffer);
    events = nullptr;
    mergeBuffer = nullptr;
}

// Pointers, count and capacity are reset together, so the list stays usable: the next request for
// storage sees no array and allocates again.
void EventList::makeEmptyAfterFailedGrowth() noexcept
{
    releaseStorage();
    numEvents = 0;
    capacity = 0;
}

// Grows to exactly n, with no headroom, and keeps the present events. On failure the events are
// lost and false is returned, so callers must not write into the arrays afterwards.
bool EventList::ensureStorageAllocated (uint32_t n) noexcept
{
    if (capacity >= n && events != nullptr)
        return true;

    // Both arrays are obtained before the old ones are released, because a merge needs a target as
    // large as the live array.
    auto* newEvents = allocateEvents (n);
    auto* newMergeBuffer = allocateEvents (n);

    if (newEvents == nullptr || newMergeBuffer == nullptr)
    {
        freeEvents (newEvents);
        freeEvents (newMergeBuffer);
        makeEmptyAfterFailedGrowth();
        return false;
    }

    if (numEvents > 0)
        std::memcpy (newEvents, events, (size_t) numEvents * sizeof (Event));

    releaseStorage();
    events = newEvents;
    mergeBuffer = newMergeBuffer;
    capacity = n;
    return true;
}

// Enlarges the storage ahead of rendering. The lock is held only to read the capacity and to
// exchange pointers; allocating and freeing happen outside it, so a renderer waiting for the lock
// is not held up by the heap.
bool EventList::reserveForBlocks (uint32_t minimum, juce::CriticalSection* renderLock) noexcept
{
    uint32_t current;

    {
        const OptionalLock sl (renderLock);
        current = events != nullptr ? capacity : 0;
    }

    // A capacity above the one last reserved means the list had to grow during use, so it is
    // doubled to leave room. With 256 reserved, 300 found and a minimum of 100, the new capacity
    // is 600; without such growth the capacity would stay as it is.
    const bool grewWhileRendering = reservedCapacity > 0 && current > reservedCapacity;
    const uint32_t wanted = juce::jmax (minimum, grewWhileRendering ? current * 2 : current);

    if (wanted <= current)
    {
        reservedCapacity = current;
        return true;
    }

    auto* newEvents = allocateEvents (wanted);
    auto* newMergeBuffer = allocateEvents (wanted);

    if (newEvents == nullptr || newMergeBuffer == nullptr)
    {
        freeEvents (newEvents);
        freeEvents (newMergeBuffer);
        return false;
    }

    {
        const OptionalLock sl (renderLock);

        // Checked again because the list may have grown, or lost its storage, while the lock was
        // free. The event count is also read only here, so events added in the meantime are copied
        // too.
        if (events == nullptr || capacity < wanted)
        {
            if (numEvents > 0 && events != nullptr)
                std::memcpy (newEvents, events, (size_t) numEvents * sizeof (Event));

            std::swap (events, newEvents);
            std::swap (mergeBuffer, newMergeBuffer);
            capacity = wanted;
        }
    }

    // The storage given up, or the new one when the list grew meanwhile.
    freeEvents (newEvents);
    freeEvents (newMergeBuffer);
    // If the list outgrew wanted in the meantime, its capacity now exceeds this value, and the
    // next call will notice the growth.
    reservedCapacity = wanted;
    return true;
}

void EventList::addEvent (const Event& event, SortMethod method, int sampleOffset, double ppqOffset) noexcept
{
    // Copied before any growth, since the event passed in may lie in this list's own array, which
    // growing frees.
    Event copy = event;
    copy.samplePos += sampleOffset;
    copy.timestamp += Timestamp (ppqOffset);

    if (! ensureStorageAllocated (numEvents + 1))
        return;

    // The insertion point: after every event whose key is not greater than the copy's.
    uint32_t insertAt = numEvents;

    // Events mostly arriving in order are appended without a search. Otherwise the scan passes
    // equal keys: adding 20 to 10, 20, 20, 30 gives index 3, and only the 30 moves up.
    if (numEvents > 0 && keyIsLess (copy, events[numEvents - 1], method))
    {
        insertAt = 0;

        while (insertAt < numEvents && ! keyIsLess (copy, events[insertAt], method))
            ++insertAt;

        std::memmove (events + insertAt + 1, events + insertAt, (size_t) (numEvents - insertAt) * sizeof (Event));
    }

    events[insertAt] = copy;
    ++numEvents;
}

// Merges two sorted lists in one pass. The skip limits are compared with the other list's own
// positions and times, before the offsets are added.
void EventList::addEvents (const EventList& other, SortMethod method,
                           int skipBeforeSample, double skipBeforePPQ,
                           int sampleOffset, Timestamp ppqOffset) noexcept
{
    if (other.numEvents == 0)
        return;

    jassert (other.checkTimestampsOrder (BySamplePosition));

    const Timestamp skipBefore (skipBeforePPQ);
    uint32_t first = 0;

    // Only a leading run is dropped: the scan stops at the first event that reaches both limits,
    // and everything after it is merged untested.
    while (first < other.numEvents
            && (other.events[first].samplePos < skipBeforeSample || other.events[first].timestamp < skipBefore))
        ++first;

    const uint32_t numToMerge = other.numEvents - first;

    if (numToMerge == 0)
        return;

    const uint32_t existing = numEvents;

    if (! ensureStorageAllocated (existing + numToMerge))
        return;

    uint32_t e = 0, o = first, out = 0;

    while (e < existing || o < other.numEvents)
    {
        if (o < other.numEvents)
        {
            Event incoming = other.events[o];
            incoming.samplePos += sampleOffset;
            incoming.timestamp += ppqOffset;

            // On equal keys the existing event goes first. Existing 5, 20 merged with incoming 0,
            // 10 at an offset of 10 gives 5, 10, 20, 20, the last being the incoming one.
            if (e >= existing || keyIsLess (incoming, events[e], method))
            {
                mergeBuffer[out++] = incoming;
                ++o;
                continue;
            }
        }

        mergeBuffer[out++] = events[e++];
    }

    // The old live array becomes the next merge target, so the merged events need not be copied
    // back.
    std::swap (events, mergeBuffer);
    numEvents = out;

    jassert (checkTimestampsOrder (method));
}

void EventList::removeFirstEvents (uint32_t n) noexcept
{
    n = juce::jmin (n, numEvents);
    std::memmove (events, events + n, (size_t) (numEvents - n) * sizeof (Event));
    numEvents -= n;
}

// Comparing neighbours is enough to prove the whole order; equal keys pass, as do lists with fewer
// than two events.
bool EventList::checkTimestampsOrder (SortMethod method) const noexcept
{
    for (uint32_t i = 1; i < numEvents; ++i)
        if (keyIsLess (events[i], events[i - 1], method))
            return false;

    return true;
}

void EventList::addSamplePositions (Timestamp blockStart, Timestamp blockLength, int numSamples) noexcept
{
    for (uint32_t i = 0; i < numEvents; ++i)
        events[i].addSamplePosition (blockStart, blockLength, numSamples);
}

void EventList::addSamplePositions (const AudioPlayHeadEx& playHead, int numSamples) noexcept
{
    // The clock is asked only when the block lies on it; otherwise positions are worked out from
    // the block's share of musical time.
    if (numSamples <= 0 || ! playHead.liesOnSampleClock (numSamples))
    {
        addSamplePositions (playHead.blockStart, playHead.blockLength, numSamples);
        return;
    }

    for (uint32_t i = 0; i < numEvents; ++i)
        events[i].samplePos = (int32_t) juce::jlimit ((int64_t) 0, (int64_t) numSamples - 1,
                                                      playHead.samplesFromBlockStart (events[i].timestamp));
}

// Relies on -1 marking a position not yet computed; an empty list counts as done.
bool EventList::checkIfSamplePositionsAdded() const noexcept
{
    for (uint32_t i = 0; i < numEvents; ++i)
        if (events[i].samplePos < 0)
            return false;

    return true;
}

void EventList::log() const
{
    juce::Logger::writeToLog ("---- EVENTLIST " + juce::String::toHexString ((juce::pointer_sized_int) this));

    for (uint32_t i = 0; i < numEvents; ++i)
    {
        const auto& e = events[i];

        if (! e.isNote())
            continue;

        juce::Logger::writeToLog (juce::String (e.isNoteOn() ? "Note On " : "Note Off ")
                                    + juce::String (e.pitch)
                                    + "  Id:" + juce::String (e.noteId)
                                    + " samplePos: " + juce::String (e.samplePos)
                                    + " PPQ: " + juce::String (e.timestamp.toDouble()));
    }
}

//==============================================================================
void EventListDelay::process (const EventList& in, EventList& out, int numSamples) noexcept
{
    // The delay is added to each sample position on entry. With a delay of 150 and blocks of 100,
    // an event at 10 waits at 160, becomes 60 after the first block and leaves at 60 in the
    // second.
    if (in.getNumEvents() > 0)
        pendingEvents.addEvents (in, EventList::BySamplePosition, 0, 0.0, delay, Timestamp());

    out.clear();

    const uint32_t numPending = pendingEvents.getNumEvents();

    // Room for everything pending is secured first, so the additions below cannot run out of space
    // halfway.
    if (! out.ensureStorageAllocated (numPending))
        return;

    uint32_t moved = 0;

    while (moved < numPending && pendingEvents.getEvent (moved).samplePos < numSamples)
        out.addEvent (pendingEvents.getEvent (moved++), EventList::BySamplePosition);

    // What stays is counted from the start of the next block.
    pendingEvents.removeFirstEvents (moved);

    for (uint32_t i = 0; i < pendingEvents.getNumEvents(); ++i)
        pendingEvents.getEvent (i).samplePos -= numSamples;
}

bool EventListDelay::test()
{
    constexpr int blockSize = 100;
    constexpr int delaySamples = 1000;

    EventListDelay d;
    d.setDelay (delaySamples);

    EventList in, out;
    bool ok = true;

    for (int block = 0; block < 20; ++block)
    {
        in.clear();

        if (block == 0)
        {
            Event e;
            e.kind = Event::NoteOn;
            e.samplePos = 10;
            in.addEvent (e, EventList::BySamplePosition);
        }

        d.process (in, out, blockSize);

        // The event waits at 1010 and loses 100 per block, so it should appear only in block 10,
        // back at position 10.
        const bool expected = block == delaySamples / blockSize;
        ok = ok && (out.getNumEvents() == (expected ? 1u : 0u));

        if (expected && out.getNumEvents() == 1)
            ok = ok && out.getEvent (0).samplePos == 10;
    }

    return ok;
}

//==============================================================================
EventListNoteMemory::EventListNoteMemory()
{
    // Sized here, on the thread that makes the connection, not on the audio thread.
    growBy (initialCapacity);
}

EventListNoteMemory::~EventListNoteMemory()
{
    freeEvents (notes);
}

// Unlike reserveForBlocks, a failure here forgets all held notes; a later call can start again
// from zero capacity.
bool EventListNoteMemory::growBy (int extra) noexcept
{
    auto* grown = allocateEvents ((uint32_t) (capacity + extra));

    if (grown == nullptr)
    {
        freeEvents (notes);
        notes = nullptr;
        count = 0;
        capacity = 0;
        return false;
    }

    if (count > 0)
        std::memcpy (grown, notes, (size_t) count * sizeof (Event));

    freeEvents (notes);
    notes = grown;
    capacity += extra;
    return true;
}

bool EventListNoteMemory::reserveForBlocks (int minimum, juce::CriticalSection* renderLock) noexcept
{
    {
        const OptionalLock sl (renderLock);

        if (capacity >= minimum && notes != nullptr)
            return true;
    }

    auto* grown = allocateEvents ((uint32_t) minimum);

    if (grown == nullptr)
        return false;

    {
        const OptionalLock sl (renderLock);

        // The capacity may have changed while the lock was free, so the new array is installed
        // only if still needed. Whichever array is left over is freed after the lock is released.
        if (capacity < minimum || notes == nullptr)
        {
            if (count > 0 && notes != nullptr)
                std::memcpy (grown, notes, (size_t) count * sizeof (Event));

            std::swap (notes, grown);
            capacity = minimum;
        }
    }

    freeEvents (grown);
    return true;
}

// Repeated note-ons of one pitch are stored separately, so each needs its own note-off to be
// forgotten.
void EventListNoteMemory::remember (const Event& noteOn) noexcept
{
    if (count >= capacity && ! growBy (growthStep))
        return;

    notes[count++] = noteOn;
}

// Matches on channel and pitch, not on noteId, and removes the oldest match. A note-off without a
// match changes nothing.
void EventListNoteMemory::forgetOneMatching (const Event& noteOff) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (notes[i].channel == noteOff.channel && notes[i].pitch == noteOff.pitch)
        {
            std::memmove (notes + i, notes + i + 1, (size_t) (count - i - 1) * sizeof (Event));
            --count;
            return;
        }
    }
}

void EventListNoteMemory::process (const EventList& list) noexcept
{
    for (uint32_t i = 0; i < list.getNumEvents(); ++i)
    {
        const auto& e = list.getEvent (i);

        if (e.isNoteOn())
            remember (e);
        else if (e.isNoteOff())
            forgetOneMatching (e);
    }
}

// Each note-off starts as a copy of its note-on, so it keeps the channel, pitch and noteId.
// Emptying the memory afterwards means a second call adds nothing for the same notes.
void EventListNoteMemory::generateNoteOffs (EventList& into, Timestamp time, unsigned samplePos) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        Event off = notes[i];
        off.kind = Event::NoteOff;
        off.samplePos = (int32_t) samplePos;
        off.timestamp = time;
        off.offVelocity = 0.0f;
        into.addEvent (off, EventList::BySamplePosition);
    }

    count = 0;
}

} // namespace VOXE
