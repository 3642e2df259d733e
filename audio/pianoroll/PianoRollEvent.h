#pragma once

#include "audio/base/Timestamp.h"
#include "audio/env/Env.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

class Chunk;

/** The kinds of piano-roll event. Only notes exist. */
enum PianoRollEventType : uint8_t
{
    PianoRollEventTypeNote = 1
};

//==============================================================================
/**
    One note of a zone's looped pattern.

    A value type: lists keep notes by value in one contiguous array, and editors,
    undo actions, players and the recorder all work on copies. A note's identity
    is its id, not its address; every list operation finds notes by id.
*/
class PianoRollEvent
{
public:
    //==============================================================================
    /**
        Optional extra data shared by the copies of one note: its per-note
        envelopes. Reference counted, because copies of a note are made freely.
        Nothing creates it today; the note view draws and edits the envelopes of a
        note that has it.
    */
    class ExtendedData
    {
    public:
        //==============================================================================
        /** A per-note envelope with a lock of its own (a note has no owner whose lock
            it could share). */
        class NoteEventEnv;

        ExtendedData() = default;
        virtual ~ExtendedData();

        ExtendedData (const ExtendedData&) = delete;
        ExtendedData& operator= (const ExtendedData&) = delete;

        virtual void retain() noexcept;
        /** Deletes the data when the last reference goes. */
        virtual void release() noexcept;

        int getReferenceCount() const noexcept      { return referenceCount; }

        juce::OwnedArray<NoteEventEnv> envelopes;

    private:
        // Copies of notes are made on the message thread and on the audio thread.
        std::atomic<int> referenceCount { 0 };
    };

    //==============================================================================
    /** Orders notes by start, for juce::Array::sort and the list's ordering. */
    struct Comparator
    {
        static int compareElements (const PianoRollEvent& a, const PianoRollEvent& b) noexcept;
    };

    //==============================================================================
    static constexpr uint32_t chunkId = 4355;
    static constexpr const char* chunkName = "PianoRollEvent";

    /** A note with this id, starting at 0 with length 0, not selected, without
        extended data. The creator sets pin, channel, pitch, tuning and velocities. */
    explicit PianoRollEvent (int id = 0) noexcept;

    /** Copies every field, the selection mark and the shared extended data included. */
    PianoRollEvent (const PianoRollEvent& other) noexcept;
    PianoRollEvent& operator= (const PianoRollEvent& other) noexcept;

    virtual ~PianoRollEvent();

    /** Equal when id, pin, channel, pitch, both velocities, start and length are.
        Type, tuning, selection and extended data are not compared, so a selected
        copy of a note still equals the note. */
    bool operator== (const PianoRollEvent& other) const noexcept;
    bool operator!= (const PianoRollEvent& other) const noexcept    { return ! operator== (other); }

    Timestamp getEnd() const noexcept                               { return timestamp + length; }
    bool isNoteEvent() const noexcept                               { return eventType == PianoRollEventTypeNote; }

    /** Moves the start toward the grid: start * (1 - strength) + gridStart * strength.
        Strength 1 snaps, 0 leaves the note; a zero grid leaves it. The length stays. */
    void quantize (Timestamp grid, double strength, bool roundToNearest) noexcept;

    /** Writes the start's tick count to the logger. */
    void log() const;

    /** A new chunk (the caller owns it). The selection mark and extended data are not saved. */
    Chunk* createChunk() const;

    /** Reads the fields back from the chunk's current item on. A stored type other
        than a note is read no further and leaves the event as it was. Returns false
        when the chunk could not be read (missing or mistyped items). */
    bool restoreFromChunk (Chunk& chunk);

    //==============================================================================
    uint8_t eventType = PianoRollEventTypeNote;
    int32_t id = 0;
    int16_t eventPin = 0;
    int16_t channel = 0;
    /** A MIDI key by convention; arithmetic on it wraps at 16 bits. */
    int16_t pitch = 0;
    float tuning = 0.0f;
    float onVelocity = 0.0f;
    float offVelocity = 0.0f;
    Timestamp timestamp;
    Timestamp length;
    /** One reference held per note that has it; null in every note the system makes. */
    ExtendedData* extendedData = nullptr;
    bool selected = false;
};

//==============================================================================
namespace PianoRollEventDetail
{
    /** Holds the envelope's lock, so that it exists before the Env base receives it. */
    struct OwnLock
    {
        juce::CriticalSection envelopeLock;
    };
}

class PianoRollEvent::ExtendedData::NoteEventEnv : private PianoRollEventDetail::OwnLock,
                                                   public Env
{
public:
    explicit NoteEventEnv (uint32_t value);

    uint32_t getValue() const noexcept      { return value; }

private:
    uint32_t value;
};
