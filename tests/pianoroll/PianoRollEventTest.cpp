/*
 * Checks a single PianoRollEvent apart from any list: its initial state, equality, quantizing, its
 * stored form and the shared extended data. Tables of cases cover equality and quantizing, one row
 * for each rule. The storage tests write an event to a Chunk and either compare the bytes or read
 * it back into another event, with damaged and unknown input included. The last test follows the
 * reference count of the extended data through copies and assignments.
 */
#include "audio/pianoroll/PianoRollEvent.h"
#include "misc/Chunk.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

namespace
{
    // Fills every field that equality compares, so a field lost on the way through a chunk has a
    // definite value to differ from.
    PianoRollEvent makeNote (int id, double start, double length, int pitch)
    {
        PianoRollEvent note (id);
        note.timestamp = Timestamp (start);
        note.length = Timestamp (length);
        note.pitch = (int16_t) pitch;
        note.channel = 3;
        note.eventPin = 1;
        note.onVelocity = 0.8f;
        note.offVelocity = 0.1f;
        return note;
    }

    // Returns a copy of the written bytes, so the result doesn't depend on the stream, which ends
    // with the function.
    juce::MemoryBlock bytesOf (const Chunk& chunk)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (chunk.write (out));
        return out.getMemoryBlock();
    }

    TEST (PianoRollEvent, NewEventIsAnUnselectedNoteAtZero)
    {
        const PianoRollEvent note (42);
        EXPECT_TRUE (note.isNoteEvent());
        EXPECT_EQ (note.id, 42);
        EXPECT_EQ (note.timestamp.getTicks(), 0);
        EXPECT_EQ (note.length.getTicks(), 0);
        EXPECT_FALSE (note.selected);
        EXPECT_EQ (note.extendedData, nullptr);
        EXPECT_EQ (makeNote (1, 2.5, 0.5, 60).getEnd(), Timestamp (3.0));
    }

    //==============================================================================
    struct EqualityCase
    {
        const char* change;
        std::function<void (PianoRollEvent&)> apply;
        // Whether the event should still equal the original after the change; true marks a field
        // that equality ignores.
        bool staysEqual;
    };

    TEST (PianoRollEvent, EqualityComparesIdentityTimingAndVelocitiesOnly)
    {
        // Each row changes one field to a value that differs from the original, so a wrong result
        // points to that field alone. Two events that differ only in selection, tuning or type
        // count as equal, so code that needs those has to compare them itself.
        const EqualityCase cases[] = {
            { "selected",    [] (PianoRollEvent& e) { e.selected = true; },                    true },
            { "tuning",      [] (PianoRollEvent& e) { e.tuning = 0.3f; },                      true },
            { "eventType",   [] (PianoRollEvent& e) { e.eventType = 5; },                      true },
            { "offVelocity", [] (PianoRollEvent& e) { e.offVelocity = 0.2f; },                 false },
            { "onVelocity",  [] (PianoRollEvent& e) { e.onVelocity = 0.7f; },                  false },
            { "id",          [] (PianoRollEvent& e) { e.id = 8; },                             false },
            { "eventPin",    [] (PianoRollEvent& e) { e.eventPin = 2; },                       false },
            { "channel",     [] (PianoRollEvent& e) { e.channel = 4; },                        false },
            { "pitch",       [] (PianoRollEvent& e) { e.pitch = 61; },                         false },
            { "timestamp",   [] (PianoRollEvent& e) { e.timestamp = Timestamp (1.0); },        false },
            { "length",      [] (PianoRollEvent& e) { e.length = Timestamp (2.0); },           false },
        };

        const auto original = makeNote (7, 1.5, 0.5, 60);

        for (const auto& c : cases)
        {
            auto changed = original;
            c.apply (changed);
            EXPECT_EQ (changed == original, c.staysEqual) << c.change;
        }

        // Velocities are compared as plain floats, and NaN equals nothing, so such an event isn't
        // even equal to itself.
        auto withNaN = original;
        withNaN.onVelocity = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE (withNaN == withNaN);
    }

    //==============================================================================
    struct QuantizeCase
    {
        double start, grid, strength;
        bool roundToNearest;
        double expected;
    };

    TEST (PianoRollEvent, QuantizeMovesTheStartTowardTheGrid)
    {
        // Strength is the part of the way to the grid line that is covered: 1.5 rounded down aims
        // at 1.0, and half of that way ends at 1.25. Strength 0 or a grid of 0 leaves the start
        // alone. Rounding down goes toward earlier times, so -0.3 becomes -1, where cutting off
        // the fraction would give 0.
        const QuantizeCase cases[] = {
            { 1.4,  1.0,  1.0, true,  1.0 },
            { 1.6,  1.0,  1.0, true,  2.0 },
            { 1.6,  1.0,  1.0, false, 1.0 },
            { 1.5,  1.0,  0.5, false, 1.25 },
            { 1.5,  1.0,  0.0, true,  1.5 },
            { 1.37, 0.0,  1.0, true,  1.37 },
            { 1.37, 0.0,  0.3, false, 1.37 },
            { 0.9,  0.25, 1.0, true,  1.0 },
            { -0.3, 1.0,  1.0, false, -1.0 },
        };

        for (const auto& c : cases)
        {
            auto note = makeNote (1, c.start, 0.75, 60);
            note.quantize (Timestamp (c.grid), c.strength, c.roundToNearest);
            EXPECT_EQ (note.timestamp, Timestamp (c.expected)) << c.start << " grid " << c.grid << " strength " << c.strength;
            // Quantizing shifts the whole note: the length stays, so the end moves along with the
            // start.
            EXPECT_EQ (note.length, Timestamp (0.75));
        }
    }

    //==============================================================================
    TEST (PianoRollEvent, ChunkHasTheStoredLayout)
    {
        // Four different bytes in the id make the byte order visible in the output.
        PianoRollEvent note (0x01020304);
        note.eventType = 7; // only notes are ever written
        note.eventPin = 2;
        note.channel = 9;
        note.pitch = 60;
        note.tuning = 0.5f;
        note.onVelocity = 1.0f;
        note.offVelocity = 0.25f;
        note.timestamp = Timestamp (1.5);
        // A negative length is written as it stands; the event itself doesn't correct it.
        note.length = Timestamp::fromTicks (-600000);
        note.selected = true;

        // Pins down the names, types, order and values of the stored fields. A change to any of
        // them fails here, even if saving and restoring still agree with each other.
        const char* golden =
            "03110000" "5069616e6f526f6c6c4576656e7400" "0a000000"
            "09" "6576656e745479706500" "01"
            "03" "696400" "04030201"
            "0a" "6576656e7450696e00" "0200"
            "0a" "6368616e6e656c00" "0900"
            "0a" "706974636800" "3c00"
            "05" "74756e696e6700" "0000003f"
            "05" "6f6e56656c6f6369747900" "0000803f"
            "05" "6f666656656c6f6369747900" "0000803e"
            "04" "74696d657374616d7000" "a0bb0d0000000000"
            "04" "6c656e67746800" "40d8f6ffffffffff";

        std::unique_ptr<Chunk> chunk (note.createChunk());
        ASSERT_NE (chunk, nullptr);
        // Both blocks are temporaries that last until the whole expression is done, so the pointer
        // stays valid while it is read. A group size of 0 writes the digits without spaces.
        EXPECT_EQ (juce::String::toHexString (bytesOf (*chunk).getData(), (int) bytesOf (*chunk).getSize(), 0),
                   juce::String (golden));
    }

    TEST (PianoRollEvent, SavedAndRestoredNoteEqualsTheOriginalButIsNotSelected)
    {
        auto original = makeNote (77, 3.25, 0.125, 72);
        original.tuning = -0.5f;
        original.selected = true;

        std::unique_ptr<Chunk> chunk (original.createChunk());
        PianoRollEvent restored (0);
        ASSERT_TRUE (restored.restoreFromChunk (*chunk));

        EXPECT_TRUE (restored == original);
        // Equality ignores tuning and selection, so both need a check of their own. Tuning is
        // stored, while selection is not and comes back as false.
        EXPECT_EQ (restored.tuning, -0.5f);
        EXPECT_FALSE (restored.selected);
    }

    TEST (PianoRollEvent, RestoreLeavesTheEventAloneForUnknownKindsAndDamagedChunks)
    {
        Chunk otherKind (PianoRollEvent::chunkId, PianoRollEvent::chunkName);
        // A type other than that of a note is reported as success, yet nothing is taken over: the
        // id stays 5, not 99.
        otherKind.addInt8 ("eventType", 2);
        otherKind.addInt32 ("id", 99);

        PianoRollEvent note (5);
        EXPECT_TRUE (note.restoreFromChunk (otherKind));
        EXPECT_TRUE (note == PianoRollEvent (5));

        // A truncated note: the fields read so far are not applied.
        Chunk truncated (PianoRollEvent::chunkId, PianoRollEvent::chunkName);
        // The type says this is a note, so the missing fields count as damage and the restore
        // fails. Values have to be collected first and applied only when all of them were read.
        truncated.addInt8 ("eventType", 1);
        truncated.addInt32 ("id", 99);
        truncated.addInt16 ("eventPin", 3);

        EXPECT_FALSE (note.restoreFromChunk (truncated));
        EXPECT_TRUE (note == PianoRollEvent (5));
    }

    //==============================================================================
    TEST (PianoRollEvent, CopiesShareTheExtendedDataByReference)
    {
        auto* data = new PianoRollEvent::ExtendedData();
        data->envelopes.add (new PianoRollEvent::ExtendedData::NoteEventEnv (3));
        data->retain(); // the test's own reference keeps it observable

        {
            PianoRollEvent holder (1);
            holder.extendedData = data;
            // Setting the plain pointer counts nothing, so the holder's reference is added by
            // hand. It is released when the holder is destroyed.
            data->retain();

            PianoRollEvent copy (holder);
            EXPECT_EQ (data->getReferenceCount(), 3);

            PianoRollEvent other (2);
            // Assignment adds a reference for the target: the test, holder, copy and other now
            // make 4.
            other = copy;
            EXPECT_EQ (data->getReferenceCount(), 4);

            // The new value has no extended data, so the target just gives up its reference and
            // the count falls back to 3.
            other = PianoRollEvent (3);
            EXPECT_EQ (data->getReferenceCount(), 3);

            copy = copy; // self-assignment keeps the reference
            EXPECT_EQ (data->getReferenceCount(), 3);
        }

        // The three events have each released their reference on leaving the block, and only the
        // test's own is left. The envelope can still be read because of it.
        EXPECT_EQ (data->getReferenceCount(), 1);
        EXPECT_EQ (data->envelopes[0]->getValue(), 3u);
        // Gives up the last reference, so the data must not be used after this.
        data->release();
    }
}
