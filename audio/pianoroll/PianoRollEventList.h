#pragma once

#include "audio/containers/EventListType2.h"
#include "audio/pianoroll/PianoRollEvent.h"

#include <cstdint>

class Chunk;

/**
    The notes of one zone: the sorted, looped event list plus the range of
    pitches in it, a lookup of a note by key and start, and the list's chunk.

    The list is its own first listener, so its pitch range is up to date before any
    other listener hears eventListChanged.
*/
class PianoRollEventList : public EventListType2<PianoRollEvent>,
                           public EventListType2<PianoRollEvent>::Listener
{
public:
    static constexpr uint32_t chunkId = 4354;
    static constexpr const char* chunkName = "MidiEventList";
    static constexpr int16_t chunkVersion = 1;

    /** Both are the owner's: the project's id generator and the module's lock. */
    PianoRollEventList (UIDGenerator* generator, juce::CriticalSection* ownerLock);
    ~PianoRollEventList() override;

    /** Recomputes the pitch range. */
    void eventListChanged (void* list) override;
    bool wantsEachEventAboutToBeRemoved() const override { return false; }

    /** The lowest and highest pitch in the list; 127 and 0 when it is empty. */
    void getBottomAndTopNote (int& lowest, int& highest) const noexcept;

    /** Index of a note of this pitch starting exactly at start, or -1. The editors use
        it to avoid stacking a second note on the same key and time. */
    int findNoteEvent (int pitch, Timestamp start) const noexcept;

    /** A new chunk (the caller owns it), or null when it could not be built. */
    Chunk* createChunk() const;

    /**
        Restores the loop points and the notes. Project files are outside input:
        a chunk whose note count, items or values do not add up leaves the notes as
        they were; the notes read are sorted by start and negative lengths become 0,
        and the loop points are kept valid. Restored notes carry their stored ids,
        which the project loader replaces (setUIDGenerator with renumbering).
        Returns true when the notes were restored.
    */
    bool restoreFromChunk (Chunk& chunk);

    /** Replaces the notes with copies of an array of the same size (nothing when the
        sizes differ or it is empty), then tells eventListEventsAdded. */
    void exchangeEventsWithArray (const juce::Array<PianoRollEvent>& replacement);

    //==============================================================================
    /** Walks the notes from the first forward or from the last backward, giving
        pointers into the list's storage. Takes no lock. */
    class Iterator
    {
    public:
        Iterator (PianoRollEventList* list, bool forward) noexcept;

        /** The next note, or null and false past the end. */
        bool getNext (PianoRollEvent*& event) noexcept;
        bool getNext (PianoRollEvent** event) noexcept      { return getNext (*event); }

    private:
        PianoRollEventList* list;
        int position;
        bool forward;
    };

private:
    int lowestPitch = 127;
    int highestPitch = 0;
};
