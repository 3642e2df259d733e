#pragma once

#include "audio/base/Timestamp.h"

#include <cstdint>

namespace VOXE
{

/**
    One event of a block: a note-on, a note-off or a raw MIDI message of up to
    three bytes, with its musical time and its sample position inside the block.

    A plain record, copied field by field; which fields matter depends on kind.
*/
struct Event
{
    enum Kind : uint16_t
    {
        NoteOn  = 0,
        NoteOff = 1,
        RawMidi = 1024
    };

    /** For an event played from a piano-roll note, that note's event-pin number;
        0 for events converted from MIDI. Carried along, never read by the engine. */
    int32_t eventPin = 0;
    /** Position inside the current block, in samples; -1 while not yet computed. */
    int32_t samplePos = -1;
    Timestamp timestamp;
    uint16_t kind = NoteOn;

    // Note-on and note-off.
    int16_t channel = 0;        // 0..15
    int16_t pitch = 0;
    float tuning = 0.0f;
    float onVelocity = 0.0f;    // 0..1
    float offVelocity = 0.0f;   // 0..1
    int32_t noteId = 0;

    // Raw MIDI, in place of channel and pitch.
    uint8_t midiBytes[3] = { 0, 0, 0 };
    uint8_t midiSize = 0;       // at most 3

    bool isNoteOn() const noexcept   { return kind == NoteOn; }
    bool isNoteOff() const noexcept  { return kind == NoteOff; }
    bool isRawMidi() const noexcept  { return kind == RawMidi; }
    bool isNote() const noexcept     { return kind == NoteOn || kind == NoteOff; }

    /** Sets samplePos to where the timestamp falls in a block of numSamples samples
        that starts at blockStart and lasts blockLength, clamped into the block.
        A block of no length or no samples gives position 0. */
    void addSamplePosition (Timestamp blockStart, Timestamp blockLength, int numSamples) noexcept;
};

} // namespace VOXE
