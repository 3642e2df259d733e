/*
 * Holds a zone's notes in start order, answers pitch questions about them and converts them to and
 * from a chunk. The list listens to itself, so a change refreshes a cached pitch range that
 * getBottomAndTopNote returns without a walk. Saving nests a counted block of note chunks in the
 * list's chunk. Loading reads that block into a separate array, sorts it and only then hands it
 * over under the lock, because the search by start depends on the order.
 */
#include "audio/pianoroll/PianoRollEventList.h"

#include "misc/Chunk.h"

#include <algorithm>

// Compiles every member of the list template once, used or not.
template class EventListType2<PianoRollEvent>;

namespace
{
    // The first and third names label items inside a parent chunk; the second is the nested
    // chunk's own name.
    constexpr const char* eventsItemName = "PianoRollEvent";
    constexpr const char* eventsChunkName = "Events";
    constexpr const char* eventItemName = "MidiEvent";

    /** Reads the notes of an "Events" sub-chunk into out; false when the count does not
        match the items or any note is damaged. */
    bool readEvents (Chunk& eventsChunk, juce::Array<PianoRollEvent>& out)
    {
        const int32_t numEvents = eventsChunk.getInt32();

        // The block holds the count plus one item per note, so 3 notes need 4 items. Testing this
        // before allocating stops a damaged count from reserving huge storage, and the 64-bit sum
        // cannot overflow at the largest count.
        if (eventsChunk.hasReadError() || numEvents < 0
            || (int64_t) eventsChunk.getNumItems() != (int64_t) numEvents + 1)
        {
            jassertfalse; // the note count and the stored notes disagree
            return false;
        }

        out.ensureStorageAllocated (numEvents);

        for (int i = 0; i < numEvents; ++i)
        {
            Chunk* eventChunk = eventsChunk.getChunk (true);

            if (eventChunk == nullptr)
                return false;

            // An error left over from earlier reading would make restoreFromChunk reject a good
            // note.
            eventChunk->clearReadError();
            PianoRollEvent event (0);

            // One damaged note fails the whole block; out may be partly filled by then, and the
            // caller drops it.
            if (! event.restoreFromChunk (*eventChunk))
                return false;

            out.add (event);
        }

        return true;
    }

    /** Stored notes are outside input: the list relies on start order, and a negative
        length would make a note end before it starts. */
    void makeSortedWithValidLengths (juce::Array<PianoRollEvent>& events)
    {
        for (auto& e : events)
            e.length.clipToZeroIfLessThanZero();

        // Stable, so notes with equal starts keep their stored order: starts 10, 5, 10 become 5,
        // then both 10s as stored.
        std::stable_sort (events.begin(), events.end(),
                          [] (const PianoRollEvent& a, const PianoRollEvent& b) { return a.timestamp < b.timestamp; });
    }
}

//==============================================================================
PianoRollEventList::PianoRollEventList (UIDGenerator* generator, juce::CriticalSection* ownerLock)
    : EventListType2<PianoRollEvent> (generator, ownerLock)
{
    addListener (this, false);
}

PianoRollEventList::~PianoRollEventList()
{
    // Undoes the constructor's registration while this object is still whole.
    removeListener (this, false);
}

void PianoRollEventList::eventListChanged (void*)
{
    // Each bound starts at the opposite end, so pitches 60 and 64 narrow them to 60 and 64.
    int lowest = 127, highest = 0;

    for (int i = 0; i < getNumEvents(); ++i)
    {
        const int pitch = getEvent (i)->pitch;
        highest = std::max (highest, pitch);
        lowest = std::min (lowest, pitch);
    }

    // Stored only after the walk, so the fields never hold its partial results.
    lowestPitch = lowest;
    highestPitch = highest;
}

void PianoRollEventList::getBottomAndTopNote (int& lowest, int& highest) const noexcept
{
    lowest = lowestPitch;
    highest = highestPitch;
}

int PianoRollEventList::findNoteEvent (int pitch, Timestamp start) const noexcept
{
    const int first = findFirstEventWithBiggerOrEqualTimestamp (start);

    if (first < 0)
        return -1;

    // With starts 0, 480, 480, 960 and a search at 480, this tests indexes 1 and 2 and stops at 3.
    // If several notes match, the lowest index wins.
    for (int i = first; i < getNumEvents(); ++i)
    {
        const auto* e = getEvent (i);

        if (e->timestamp > start)
            break;

        if (e->pitch == pitch && e->timestamp == start)
            return i;
    }

    return -1;
}

//==============================================================================
Chunk* PianoRollEventList::createChunk() const
{
    auto chunk = std::make_unique<Chunk> (chunkId, chunkName);
    chunk->addInt16 ("version", chunkVersion);

    auto* eventsChunk = new Chunk (0, eventsChunkName);
    // The count goes first because readEvents takes it before any note.
    eventsChunk->addInt32 ("numEvents", getNumEvents());

    for (int i = 0; i < getNumEvents(); ++i)
        eventsChunk->addChunk (eventItemName, getEvent (i)->createChunk());

    if ((int64_t) eventsChunk->getNumItems() != (int64_t) getNumEvents() + 1)
    {
        jassertfalse;
        // Not yet handed to the outer chunk, so it has to be freed by hand.
        delete eventsChunk;
        return nullptr;
    }

    chunk->addChunk (eventsItemName, eventsChunk);
    chunk->addInt64 ("loopStart", getLoopStart().getTicks());
    chunk->addInt64 ("loopEnd", getLoopEnd().getTicks());

    if (chunk->hasAddError())
        return nullptr;

    return chunk.release();
}

bool PianoRollEventList::restoreFromChunk (Chunk& chunk)
{
    jassert (chunk.getId() == chunkId);
    chunk.clearReadError();

    // This read is needed even where the assertion compiles away, since it moves past the version
    // to the notes item.
    const int16_t version = chunk.getInt16();
    jassert (version == chunkVersion);
    juce::ignoreUnused (version);

    Chunk* eventsChunk = chunk.getChunk (true);
    const int64_t storedLoopStart = chunk.getInt64();
    const int64_t storedLoopEnd = chunk.getInt64();

    if (eventsChunk == nullptr || chunk.hasReadError())
        return false;

    // Everything is read and checked before anything changes, so that a damaged
    // chunk leaves the list whole.
    eventsChunk->clearReadError();
    auto restored = std::make_unique<juce::Array<PianoRollEvent>>();

    if (! readEvents (*eventsChunk, *restored))
        return false;

    makeSortedWithValidLengths (*restored);

    {
        // Held across both calls, so a thread using the same lock cannot see new loop points with
        // old notes.
        ScopedOptionalLock sl (getLock());
        setLoopPoints (Timestamp::fromTicks (storedLoopStart), Timestamp::fromTicks (storedLoopEnd), true);
        replaceEvents (restored, false);
    }

    // Whatever the pointer still holds is freed outside the lock, so other threads need not wait
    // for it.
    restored.reset();

    // Called directly to bring the pitch range up to date; this call tells no other listener.
    eventListChanged (this);
    return true;
}

void PianoRollEventList::exchangeEventsWithArray (const juce::Array<PianoRollEvent>& replacement)
{
    if (replacement.isEmpty() || replacement.size() != getNumEvents())
        return;

    // The caller's array is const, so replaceEvents gets a copy of its own.
    auto copy = std::make_unique<juce::Array<PianoRollEvent>> (replacement);
    replaceEvents (copy, true);
}

//==============================================================================
PianoRollEventList::Iterator::Iterator (PianoRollEventList* listToWalk, bool walkForward) noexcept
    : list (listToWalk),
      position (walkForward ? 0 : listToWalk->getNumEvents() - 1),
      forward (walkForward)
{
}

bool PianoRollEventList::Iterator::getNext (PianoRollEvent*& event) noexcept
{
    // Three notes walked backward give indexes 2, 1, 0 and then -1, where the walk relies on
    // getEvent returning null. Since position is an index, removing the note just returned makes a
    // forward walk skip one, but not a backward walk.
    event = list->getEvent (position);
    position += forward ? 1 : -1;
    return event != nullptr;
}
