#pragma once

#include "audio/base/Timestamp.h"
#include "containers/NonShrinkingArray.h"
#include "misc/UIDGenerator.h"
#include "misc/ScopedOptionalLock.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

/**
    A sorted, looped list of timed events with listeners.

    Events are kept by value in one array in start order; among equal starts,
    events that were in the list first come first. Edits run on the message
    thread and never change the array a reader may be looking at: each builds a
    new array outside the owner's lock and holds the lock only to swap arrays and
    give the per-event notices. A reader holding the lock (the audio thread) thus
    sees either the whole old array or the whole new one, and waits at most for a
    pointer swap plus a batch of notices.

    Events are matched by id. Ids come from a generator shared by every list of a
    project: an event in a list owns its id there, and removing it frees the id.

    EventType needs: id, timestamp, length, pitch, selected, getEnd().
*/
template <typename EventType>
class EventListType2
{
public:
    using EventArray = juce::Array<EventType>;

    //==============================================================================
    /**
        Told of every change. The list and event pointers are passed untyped and are
        valid only during the call. The calls marked "locked" come with the owner's
        lock held and must not block; the others come after it was released.
    */
    class Listener
    {
    public:
        /** Anything changed, the loop points included. */
        virtual void eventListChanged (void* /*list*/) {}
        /** Locked. Events were added (or the array was replaced). */
        virtual void eventListEventsAdded (void* /*list*/) {}
        virtual void eventListAboutToBeDestroyed (void* /*list*/) {}
        /** Locked. event is an EventType* that is about to leave the list. */
        virtual void eventListEventAboutToBeRemoved (void* /*list*/, void* /*event*/) {}
        /** Asked before each run of eventListEventAboutToBeRemoved calls. A listener that
            needs only the batch notices says false: a quantize of ten thousand notes
            would otherwise call it ten thousand times with the lock held. */
        virtual bool wantsEachEventAboutToBeRemoved() const { return true; }
        /** events is the EventArray that was given to removeEvents. */
        virtual void eventListEventsRemoved (void* /*list*/, void* /*events*/) {}
        /** Locked. The shifts are measured against the list as it was just before. */
        virtual void eventListEventMoved (void* /*list*/, void* /*event*/, Timestamp /*timeShift*/, int /*pitchShift*/) {}
        /** Locked. event is the list's own event, already resized by lengthChange. */
        virtual void eventListEventResized (void* /*list*/, void* /*event*/, Timestamp /*lengthChange*/) {}

    protected:
        // Listeners are never deleted through this interface.
        ~Listener() = default;
    };

    //==============================================================================
    /** The batch size the undo actions edit in: bounds how long one edit holds the lock. */
    static constexpr int defaultBatchSize = 100;

    /** Loop points are kept within +-2^31 quarter notes (the range of a Timestamp made
        from quarter notes), so the loop length never overflows. */
    static constexpr int64_t loopPointLimitTicks = ((int64_t) 1 << 31) * Timestamp::ticksPerQuarterNote;

    /** The lock is the owner's (not owned, may be null); the generator may be set later. */
    EventListType2 (UIDGenerator* generator, juce::CriticalSection* ownerLock)
        : loopStart (Timestamp::fromTicks (0)),
          loopEnd (Timestamp::fromTicks (4 * Timestamp::ticksPerQuarterNote)),
          lock (ownerLock),
          events (std::make_unique<EventArray>()),
          idGenerator (generator)
    {
        // Players attach on the audio thread: room for every voice a module makes up
        // front (32), its editors and some spare, so that attaching never allocates there.
        listeners.ensureStorageAllocated (48);
    }

    /** Tells the listeners, then frees the ids of the events still in the list.
        Takes no lock: players are detached before a list goes, and the owner's lock
        may already be gone. */
    virtual ~EventListType2()
    {
        callListenersWith (nullptr, [this] (Listener& l) { l.eventListAboutToBeDestroyed (this); });

        if (idGenerator != nullptr)
            for (const auto& e : *events)
                if (e.id > 0) // 0 is no id
                    idGenerator->removeUID (e.id);
    }

    EventListType2 (const EventListType2&) = delete;
    EventListType2& operator= (const EventListType2&) = delete;

    //==============================================================================
    /** lockHeld: the caller already holds the owner's lock (the audio thread does). */
    void addListener (Listener* listener, bool lockHeld)
    {
        ScopedOptionalLock sl (lockHeld ? nullptr : lock);
        listeners.addIfNotAlreadyThere (listener);
    }

    void removeListener (Listener* listener, bool lockHeld)
    {
        ScopedOptionalLock sl (lockHeld ? nullptr : lock);
        listeners.removeValue (listener);
    }

    //==============================================================================
    int getNumEvents() const noexcept                   { return events->size(); }

    /** Points into the list's array: valid until the next edit. Null out of range. */
    EventType* getEvent (int index) const noexcept
    {
        return isPositiveAndBelow (index, events->size()) ? events->getRawDataPointer() + index : nullptr;
    }

    juce::CriticalSection* getLock() const noexcept     { return lock; }
    UIDGenerator* getUIDGenerator() const noexcept      { return idGenerator; }

    //==============================================================================
    Timestamp getLoopStart() const noexcept             { return loopStart; }
    Timestamp getLoopEnd() const noexcept               { return loopEnd; }
    bool getLoopActive() const noexcept                 { return loopActive; }

    /** The player goes round the loop pass by pass, each pass as long as the loop, so an
        end at or before the start would stall it: the end is pushed to one tick after the
        new start when needed. */
    void setLoopStart (Timestamp newStart)
    {
        {
            ScopedOptionalLock sl (lock);
            setLoopPoints (newStart, loopEnd, true);
        }

        callListeners ([this] (Listener& l) { l.eventListChanged (this); });
    }

    /** Pulls the start to one tick before the new end when needed (see setLoopStart). */
    void setLoopEnd (Timestamp newEnd)
    {
        {
            ScopedOptionalLock sl (lock);
            setLoopPoints (loopStart, newEnd, false);
        }

        callListeners ([this] (Listener& l) { l.eventListChanged (this); });
    }

    /** Folds a play position at or after the loop end into the loop; other times are
        returned as they are. */
    Timestamp getPPQTruncated (Timestamp t) const noexcept
    {
        if (loopActive && t >= loopEnd && loopEnd != loopStart)
            return loopStart + ((t - loopStart) % (loopEnd - loopStart));

        return t;
    }

    //==============================================================================
    /** Appends copies of the events that start in [from, to) or still sound at from
        (end at or after it). */
    void getEventsInRange (EventArray& out, Timestamp from, Timestamp to, bool clearFirst) const
    {
        if (clearFirst)
            out.clearQuick();

        for (const auto& e : *events)
        {
            if (e.timestamp >= to)
                break;

            if (e.timestamp >= from || e.getEnd() >= from)
                out.add (e);
        }
    }

    void getSelectedEvents (EventArray& out) const
    {
        out.clearQuick();

        // Counted first: grown one by one, a large selection would be copied again with
        // every reallocation.
        const auto numSelected = std::count_if (events->begin(), events->end(), [] (const EventType& e) { return e.selected; });
        out.ensureStorageAllocated ((int) numSelected);

        for (const auto& e : *events)
            if (e.selected)
                out.add (e);
    }

    int findFirstEventWithId (int id) const noexcept
    {
        for (int i = 0; i < events->size(); ++i)
            if (events->getReference (i).id == id)
                return i;

        return -1;
    }

    /** Index of the first event starting at or after t, or -1. */
    int findFirstEventWithBiggerOrEqualTimestamp (Timestamp t) const noexcept
    {
        const int n = events->size();

        if (n == 0)
            return -1;

        int low = 0, high = n - 1;

        while (low < high)
        {
            const int mid = (low + high) / 2;

            if (events->getReference (mid).timestamp >= t)
                high = mid;
            else
                low = mid + 1;
        }

        return events->getReference (low).timestamp >= t ? low : -1;
    }

    //==============================================================================
    /** A new id from the generator; 0 (no id) when none is set. */
    int inventId()
    {
        jassert (idGenerator != nullptr);
        return idGenerator != nullptr ? idGenerator->createUID() : 0;
    }

    void reserveId (int id)
    {
        if (idGenerator != nullptr)
            idGenerator->reserveUID (id);
    }

    /** With renumber, every event gets a fresh id from the new generator (after a
        project load the stored ids mean nothing); the old ids are not freed. */
    void setUIDGenerator (UIDGenerator* generator, bool renumber)
    {
        idGenerator = generator;

        if (renumber && generator != nullptr)
        {
            // Players key their pending note-offs by id.
            ScopedOptionalLock sl (lock);

            for (auto& e : *events)
                e.id = generator->createUID();
        }
    }

    //==============================================================================
    /**
        Merges copies of the events (in start order) into the list, shifted by
        timeShift. With inventIds each copy gets a new id; otherwise its own id is
        reserved. An empty array tells no listener.
    */
    void addEvents (const EventArray& eventsToAdd, bool inventIds, Timestamp timeShift)
    {
        if (eventsToAdd.isEmpty())
            return;

        EventArray incoming (eventsToAdd);

        for (auto& e : incoming)
        {
            if (inventIds)
                e.id = inventId();
            else
                reserveId (e.id);
        }

        auto replacement = std::make_unique<EventArray>();
        combine (*events, incoming.getRawDataPointer(), incoming.size(), timeShift, 0, *replacement);

        {
            ScopedOptionalLock sl (lock);
            events.swap (replacement);
            callListenersLocked ([this] (Listener& l) { l.eventListEventsAdded (this); });
        }

        callListeners ([this] (Listener& l) { l.eventListChanged (this); });
        replacement.reset();

        jassert (checkConsistency());
    }

    /** Adds one event (with a new id when asked); returns the id it carries in the list. */
    int addEvent (EventType event, bool inventNewId)
    {
        if (inventNewId)
            event.id = inventId();

        EventArray single;
        single.add (event);
        addEvents (single, false, Timestamp());
        return event.id;
    }

    /**
        Removes the events (given in list order, matched by id) in batches, each batch
        one swap under the lock, then tells eventListEventsRemoved and eventListChanged.

        releaseIds: free the removed events' ids. An undo action that can bring the
        events back passes false and frees the ids itself once it no longer can, so
        that no new event is given one of them meanwhile.
    */
    void removeEvents (const EventArray& eventsToRemove, int batchSize, bool releaseIds = true)
    {
        if (eventsToRemove.isEmpty())
            return;

        juce::Array<int> removedIds;
        forEachBatch (eventsToRemove, batchSize, [&] (const EventType* batch, int count)
        {
            removeBatch (batch, count, removedIds);
        });

        callListeners ([&] (Listener& l) { l.eventListEventsRemoved (this, (void*) &eventsToRemove); });
        callListeners ([this] (Listener& l) { l.eventListChanged (this); });

        if (releaseIds && idGenerator != nullptr)
            for (int id : removedIds)
                if (id > 0)
                    idGenerator->removeUID (id);
    }

    void removeEvent (int index)
    {
        if (auto* e = getEvent (index))
        {
            EventArray single;
            single.add (*e);
            removeEvents (single, defaultBatchSize);
        }
    }

    /**
        Takes out every event that has the id of an event in eventsToRemove (given in any
        order) and merges copies of eventsToAdd, with their own ids, in their place: one
        new array, one swap under the lock. Listeners hear eventListEventAboutToBeRemoved
        for each event taken out (in list order) and eventListEventsAdded under the lock,
        then eventListEventsRemoved (with eventsToRemove) and eventListChanged once each.
        Afterwards the added events' ids are taken and the ids of removed events that did
        not come back are free, as after a removal followed by an addition. Costs about
        n log n in the number of events given, where removing and adding them one by one
        would copy the list for each.
    */
    void exchangeEvents (const EventArray& eventsToRemove, const EventArray& eventsToAdd)
    {
        if (eventsToRemove.isEmpty() && eventsToAdd.isEmpty())
            return;

        const IdSet idsToRemove (idsOf (eventsToRemove));

        // Merged as they would be one by one: after equal starts already there, and in
        // the given order among themselves. Quantized notes are mostly in order already.
        const auto byStart = [] (const EventType& a, const EventType& b) { return a.timestamp < b.timestamp; };
        EventArray sortedCopy;
        const EventArray* incoming = &eventsToAdd;

        if (! std::is_sorted (eventsToAdd.begin(), eventsToAdd.end(), byStart))
        {
            sortedCopy = eventsToAdd;
            std::stable_sort (sortedCopy.begin(), sortedCopy.end(), byStart);
            incoming = &sortedCopy;
        }

        // One walk: the events that stay, with the incoming ones merged in.
        auto replacement = std::make_unique<EventArray>();
        replacement->ensureStorageAllocated (events->size() + incoming->size());
        std::vector<int> removedIndexes;
        int next = 0;

        for (int i = 0; i < events->size(); ++i)
        {
            const auto& existing = events->getReference (i);

            if (idsToRemove.contains (existing.id))
            {
                removedIndexes.push_back (i);
                continue;
            }

            for (; next < incoming->size() && incoming->getReference (next).timestamp < existing.timestamp; ++next)
                replacement->add (incoming->getReference (next));

            replacement->add (existing);
        }

        for (; next < incoming->size(); ++next)
            replacement->add (incoming->getReference (next));

        {
            ScopedOptionalLock sl (lock);

            callListenersLocked ([&] (Listener& l)
            {
                if (l.wantsEachEventAboutToBeRemoved())
                    for (int index : removedIndexes)
                        l.eventListEventAboutToBeRemoved (this, (void*) &events->getReference (index));
            });

            events.swap (replacement);

            if (! incoming->isEmpty())
                callListenersLocked ([this] (Listener& l) { l.eventListEventsAdded (this); });
        }

        // An id that leaves and comes back stays taken: freeing and reserving it again
        // would only cost (and log a line for every note).
        std::vector<int> removedIds;
        removedIds.reserve (removedIndexes.size());

        for (int index : removedIndexes)
            removedIds.push_back (replacement->getReference (index).id);

        const IdSet incomingIds (idsOf (*incoming)), idsRemoved (removedIds);

        if (idGenerator != nullptr)
            for (int id : removedIds)
                if (id > 0 && ! incomingIds.contains (id))
                    idGenerator->removeUID (id);

        if (! removedIndexes.empty())
            callListeners ([&] (Listener& l) { l.eventListEventsRemoved (this, (void*) &eventsToRemove); });

        for (const auto& e : *incoming)
            if (! idsRemoved.contains (e.id))
                reserveId (e.id);

        callListeners ([this] (Listener& l) { l.eventListChanged (this); });
        replacement.reset();

        jassert (checkConsistency());
    }

    /**
        Moves the events, given as they were before the move, by the shifts. Every
        call starts from the events as given, so a drag can pass growing totals; the
        listeners hear only the change against the list's current state. Given
        events that are not in the list are skipped.
    */
    void moveEvents (const EventArray& eventsToMove, Timestamp timeShift, int pitchShift, int batchSize)
    {
        forEachBatch (eventsToMove, batchSize, [&] (const EventType* batch, int count)
        {
            moveBatch (batch, count, timeShift, pitchShift);
        });

        callListeners ([this] (Listener& l) { l.eventListChanged (this); });
    }

    /** Gives each event (found by id) its given length plus the change, never below 0.
        Like moves, repeated calls with growing changes do not accumulate. */
    void resizeEvents (const EventArray& eventsToResize, Timestamp lengthChange, int batchSize)
    {
        forEachBatch (eventsToResize, batchSize, [&] (const EventType* batch, int count)
        {
            resizeBatch (batch, count, lengthChange);
        });

        callListeners ([this] (Listener& l) { l.eventListChanged (this); });
    }

    /** Replaces each list event that has a given event's id and start with the given
        one, every field. Given events must be in list order. */
    void changeEvents (const EventArray& changed)
    {
        int p = 0;

        for (int i = 0; i < events->size() && p < changed.size(); ++i)
        {
            auto& listEvent = events->getReference (i);
            const auto& given = changed.getReference (p);

            if (listEvent.id == given.id && listEvent.timestamp == given.timestamp)
            {
                ScopedOptionalLock sl (lock);
                listEvent = given;
                ++p;
            }
        }

        callListeners ([this] (Listener& l) { l.eventListChanged (this); });
    }

    //==============================================================================
    /** Appends to out the events of a that b lacks, walking both in order and
        matching by id. out must not be a. */
    static void diff (const EventArray& a, const EventArray& b, EventArray& out)
    {
        jassert (&out != &a);
        diff (a, b.getRawDataPointer(), b.size(), out);
    }

    /** True when no event starts before the one before it. */
    bool checkConsistency() const noexcept
    {
        for (int i = 1; i < events->size(); ++i)
            if (events->getReference (i).timestamp < events->getReference (i - 1).timestamp)
                return false;

        return true;
    }

protected:
    //==============================================================================

    /** The caller holds the lock. Copes with a listener removing itself. */
    template <typename Callback>
    void callListenersLocked (Callback&& callback)
    {
        for (int i = 0; i < listeners.size(); ++i)
        {
            auto* listener = listeners[i];
            callback (*listener);

            if (i < listeners.size() && listeners[i] != listener)
                --i;
        }
    }

    /**
        For the notices given without the lock. The audio thread registers and
        unregisters players under the lock, so the listener array is read under it:
        a snapshot is taken, and each listener is called only if it is still
        registered (a callback may have removed or deleted another listener).
    */
    template <typename Callback>
    void callListeners (Callback&& callback)
    {
        callListenersWith (lock, std::forward<Callback> (callback));
    }

    template <typename Callback>
    void callListenersWith (juce::CriticalSection* listenersLock, Callback&& callback)
    {
        juce::Array<Listener*> snapshot;
        snapshot.ensureStorageAllocated (16);

        {
            ScopedOptionalLock sl (listenersLock);

            for (auto* l : listeners)
                snapshot.add (l);
        }

        for (auto* listener : snapshot)
        {
            bool stillRegistered;

            {
                ScopedOptionalLock sl (listenersLock);
                stillRegistered = listeners.contains (listener);
            }

            if (stillRegistered)
                callback (*listener);
        }
    }

    /** Swaps in a whole new array under the lock, telling eventListEventsAdded when asked.
        On return, replacement holds the old array for the caller to delete outside the lock. */
    void replaceEvents (std::unique_ptr<EventArray>& replacement, bool tellEventsAdded)
    {
        ScopedOptionalLock sl (lock);
        events.swap (replacement);

        if (tellEventsAdded)
            callListenersLocked ([this] (Listener& l) { l.eventListEventsAdded (this); });
    }

    /** Used by restores: the point set wins where the pair would be invalid. */
    void setLoopPoints (Timestamp newStart, Timestamp newEnd, bool startWins) noexcept
    {
        const auto limit = Timestamp::fromTicks (loopPointLimitTicks);
        newStart = juce::jlimit (-limit, limit, newStart);
        newEnd = juce::jlimit (-limit, limit, newEnd);

        if (newEnd < newStart + Timestamp::tick)
        {
            if (startWins)
            {
                if (newStart >= limit)
                    newStart = limit - Timestamp::tick;

                newEnd = newStart + Timestamp::tick;
            }
            else
            {
                if (newEnd <= -limit)
                    newEnd = -limit + Timestamp::tick;

                newStart = newEnd - Timestamp::tick;
            }
        }

        loopStart = newStart;
        loopEnd = newEnd;
    }

private:
    //==============================================================================
    static bool isPositiveAndBelow (int i, int n) noexcept      { return i >= 0 && i < n; }

    /** The ids of some events, asked for once per event of the list. Ids are handed out
        from 1 upwards, so a table indexed by id usually answers; ids far beyond the
        events' count (from a file) are looked up in a sorted list instead. */
    class IdSet
    {
    public:
        explicit IdSet (const std::vector<int>& ids)
        {
            int largest = 0;

            for (int id : ids)
                largest = std::max (largest, id);

            if ((int64_t) largest <= 4 * (int64_t) ids.size() + 4096)
            {
                table.resize ((size_t) largest + 1, false);

                for (int id : ids)
                    if (id >= 0)
                        table[(size_t) id] = true;
            }

            for (int id : ids)
                if (id < 0 || (size_t) id >= table.size())
                    others.push_back (id);

            std::sort (others.begin(), others.end());
        }

        bool contains (int id) const noexcept
        {
            if (id >= 0 && (size_t) id < table.size())
                return table[(size_t) id];

            return std::binary_search (others.begin(), others.end(), id);
        }

    private:
        std::vector<bool> table;
        std::vector<int> others;
    };

    static std::vector<int> idsOf (const EventArray& given)
    {
        std::vector<int> ids;
        ids.reserve ((size_t) given.size());

        for (const auto& e : given)
            ids.push_back (e.id);

        return ids;
    }

    template <typename BatchFn>
    static void forEachBatch (const EventArray& given, int batchSize, BatchFn&& fn)
    {
        const int n = given.size();
        const int step = batchSize > 0 ? batchSize : std::max (1, n);

        for (int start = 0; start < n; start += step)
            fn (given.getRawDataPointer() + start, std::min (step, n - start));
    }

    /** The walk behind diff: returns how many events of b (a prefix) were matched in a. */
    static int diff (const EventArray& a, const EventType* b, int bSize, EventArray& out)
    {
        int p = 0;

        for (const auto& e : a)
        {
            if (p < bSize && b[p].id == e.id)
                ++p;
            else
                out.add (e);
        }

        return p;
    }

    static decltype (EventType::pitch) wrapPitch (int pitch) noexcept
    {
        using PitchType = decltype (EventType::pitch);
        using UnsignedPitch = std::make_unsigned_t<PitchType>;
        return (PitchType) (UnsignedPitch) (unsigned) pitch;
    }

    /** Merges the incoming events (shifted) into the existing ones; ties keep the
        existing events first. */
    static void combine (const EventArray& existing, const EventType* incoming, int numIncoming,
                         Timestamp timeShift, int pitchShift, EventArray& out)
    {
        out.ensureStorageAllocated (existing.size() + numIncoming);
        int e = 0, i = 0;

        while (e < existing.size() || i < numIncoming)
        {
            if (i >= numIncoming
                || (e < existing.size() && existing.getReference (e).timestamp <= incoming[i].timestamp + timeShift))
            {
                out.add (existing.getReference (e++));
                continue;
            }

            EventType shifted (incoming[i++]);
            shifted.timestamp = shifted.timestamp + timeShift;
            shifted.pitch = wrapPitch (shifted.pitch + pitchShift);
            out.add (shifted);
        }

        jassert (out.size() == existing.size() + numIncoming);
    }

    void removeBatch (const EventType* batch, int count, juce::Array<int>& removedIds)
    {
        auto remaining = std::make_unique<EventArray>();
        const int matched = diff (*events, batch, count, *remaining);

        if (matched == 0)
            return;

        {
            ScopedOptionalLock sl (lock);

            callListenersLocked ([&] (Listener& l)
            {
                if (l.wantsEachEventAboutToBeRemoved())
                    for (int j = 0; j < matched; ++j)
                        l.eventListEventAboutToBeRemoved (this, (void*) (batch + j));
            });

            events.swap (remaining);
        }

        for (int j = 0; j < matched; ++j)
            removedIds.add (batch[j].id);
    }

    void moveBatch (const EventType* batch, int count, Timestamp timeShift, int pitchShift)
    {
        auto remaining = std::make_unique<EventArray>();
        const int matched = diff (*events, batch, count, *remaining);

        // Events that are not in the list are not added: their ids are not taken.
        if (matched == 0)
            return;

        const auto& current = events->getReference (findFirstEventWithId (batch[0].id));
        const Timestamp reportedTimeShift = batch[0].timestamp + timeShift - current.timestamp;
        const int reportedPitchShift = batch[0].pitch + pitchShift - current.pitch;

        auto replacement = std::make_unique<EventArray>();
        combine (*remaining, batch, matched, timeShift, pitchShift, *replacement);

        {
            ScopedOptionalLock sl (lock);
            events.swap (replacement);

            callListenersLocked ([&] (Listener& l)
            {
                for (int j = 0; j < matched; ++j)
                    l.eventListEventMoved (this, (void*) (batch + j), reportedTimeShift, reportedPitchShift);
            });
        }
    }

    void resizeBatch (const EventType* batch, int count, Timestamp lengthChange)
    {
        int p = 0;

        for (int i = 0; i < events->size() && p < count; ++i)
        {
            auto& listEvent = events->getReference (i);

            if (listEvent.id != batch[p].id)
                continue;

            ScopedOptionalLock sl (lock);
            Timestamp newLength = batch[p].length + lengthChange;
            newLength.clipToZeroIfLessThanZero();
            const Timestamp change = newLength - listEvent.length;
            listEvent.length = newLength;

            callListenersLocked ([&] (Listener& l) { l.eventListEventResized (this, (void*) &listEvent, change); });
            ++p;
        }
    }

    //==============================================================================
    Timestamp loopStart, loopEnd;
    bool loopActive = true;
    juce::CriticalSection* lock;
    std::unique_ptr<EventArray> events;
    NonShrinkingArray<Listener*> listeners;
    UIDGenerator* idGenerator;
};
