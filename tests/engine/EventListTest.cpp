/*
 * Builds small event lists by hand, runs them through insertion, merging, delaying, note tracking
 * and MIDI conversion, and compares the results with worked-out values. The helpers at the top
 * create tagged events, add them one by one, and flatten a list or MIDI buffer into plain vectors,
 * so a single comparison covers count, order and content. Later groups lean on rules pinned down
 * by earlier ones: stable order on ties and an initial room of one hundred events. The last group
 * repeats the same operations thousands of times inside an allocation counter, after all storage
 * has been set up, and expects a count of zero.
 */
#include "audio/audiograph/VOXE/VOXE_EventList.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCE_Midi.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

// The out-of-memory test asks for a few hundred gigabytes; a sanitizer's allocator
// reports that as a fatal error instead of returning null, so the test is skipped there.
#if defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define EVENTLIST_TEST_SANITIZED_ALLOCATOR 1
 #endif
#endif

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // GCC announces its sanitizers through these macros, while Clang answers __has_feature. A
 // compiler that offers both defines the switch twice with the same value, which the preprocessor
 // accepts.
 #define EVENTLIST_TEST_SANITIZED_ALLOCATOR 1
#endif

using VOXE::Event;
using VOXE::EventList;
using VOXE::EventListDelay;
using VOXE::EventListNoteMemory;

namespace
{
    // Times are written as multiples of this. The offset test below takes 0.3 quarter notes as
    // 180000 ticks, which puts Q at 600000, so Q / 2, Q / 3 and 3 * Q / 4 are all exact integers.
    constexpr int64_t Q = Timestamp::ticksPerQuarterNote;

    Timestamp ticks (int64_t t)     { return Timestamp::fromTicks (t); }

    // The pitch doubles as a tag that tells the events of a test apart.
    Event note (Event::Kind kind, int samplePos, int pitch, int channel = 0, Timestamp time = {})
    {
        Event e;
        e.kind = kind;
        e.samplePos = samplePos;
        // Pitch and channel are narrowed to 16 bits, not to the MIDI range, so tests can use tags
        // such as 200 or -1 and channels such as 17.
        e.pitch = (int16_t) pitch;
        e.channel = (int16_t) channel;
        e.timestamp = time;
        // Offset by 1000 so that an id mixed up with a pitch shows: pitch 60 gets id 1060.
        e.noteId = 1000 + pitch;
        // 0.5 is exact in a float, so copies of it can be compared with EXPECT_EQ. A note-off gets
        // 0 here, and its offVelocity stays at the default unless a test sets it.
        e.onVelocity = kind == Event::NoteOn ? 0.5f : 0.0f;
        return e;
    }

    Event noteOn (int samplePos, int pitch, int channel = 0, Timestamp time = {})   { return note (Event::NoteOn, samplePos, pitch, channel, time); }
    Event noteOff (int samplePos, int pitch, int channel = 0, Timestamp time = {})  { return note (Event::NoteOff, samplePos, pitch, channel, time); }

    // The channel sits in the low four bits of the status byte, not in e.channel, and the
    // timestamp stays at zero. The size is fixed at three, so this suits controllers and pitch
    // bend but not two-byte messages.
    Event rawMidi (int samplePos, uint8_t status, uint8_t data1, uint8_t data2)
    {
        Event e;
        e.kind = Event::RawMidi;
        e.samplePos = samplePos;
        e.midiBytes[0] = status;
        e.midiBytes[1] = data1;
        e.midiBytes[2] = data2;
        e.midiSize = 3;
        return e;
    }

    // Goes through addEvent for each item, so the order in the braces decides ties and an
    // out-of-order item is sorted in. With the default method the timestamps play no part in the
    // order and may end up unsorted.
    void addAll (EventList& list, std::initializer_list<Event> events,
                 EventList::SortMethod method = EventList::BySamplePosition)
    {
        for (auto& e : events)
            list.addEvent (e, method);
    }

    // Since pitch is the tag, the returned vector shows which events are present and in what
    // order, and a failed comparison prints both sequences.
    std::vector<int> pitchesOf (const EventList& list)
    {
        std::vector<int> result;

        for (uint32_t i = 0; i < list.getNumEvents(); ++i)
            result.push_back (list.getEvent (i).pitch);

        return result;
    }

    std::vector<int> positionsOf (const EventList& list)
    {
        std::vector<int> result;

        for (uint32_t i = 0; i < list.getNumEvents(); ++i)
            result.push_back (list.getEvent (i).samplePos);

        return result;
    }

    // Ticks are integers, so times can be compared exactly, without a tolerance for floating-point
    // rounding.
    std::vector<int64_t> ticksOf (const EventList& list)
    {
        std::vector<int64_t> result;

        for (uint32_t i = 0; i < list.getNumEvents(); ++i)
            result.push_back (list.getEvent (i).timestamp.getTicks());

        return result;
    }

    // Bytes are held as int because a uint8_t would be printed as a character when a comparison
    // fails.
    struct MidiMessageAt
    {
        int samplePos;
        std::vector<int> bytes;

        bool operator== (const MidiMessageAt& other) const { return samplePos == other.samplePos && bytes == other.bytes; }
    };

    // GoogleTest picks this operator up to print mismatches. The stream is set back to decimal
    // after each byte, otherwise the sample position of the next message would come out in
    // hexadecimal.
    std::ostream& operator<< (std::ostream& os, const MidiMessageAt& m)
    {
        os << "@" << m.samplePos << " [";

        for (auto b : m.bytes)
            os << " 0x" << std::hex << b << std::dec;

        return os << " ]";
    }

    // Each message's data pointer refers to memory inside the buffer, so the bytes are copied out;
    // the result stays valid when the buffer is later cleared or added to.
    std::vector<MidiMessageAt> messagesOf (const juce::MidiBuffer& buffer)
    {
        std::vector<MidiMessageAt> result;

        for (const auto m : buffer)
            result.push_back ({ m.samplePosition, std::vector<int> (m.data, m.data + m.numBytes) });

        return result;
    }

    void addBytes (juce::MidiBuffer& buffer, int samplePos, std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> data (bytes);
        buffer.addEvent (data.data(), (int) data.size(), samplePos);
    }
}

//==============================================================================
struct SamplePositionCase
{
    // Printed when a row fails, since every row runs through the same assertion in the loop.
    const char* what;
    // The event time is absolute, not relative to the block: an event half-way through a block
    // starting at 4 * Q is given as 4 * Q + Q / 2.
    int64_t eventTicks, blockStartTicks, blockLengthTicks;
    int numSamples;
    int expected;
};

// The expected value is (event - start) / length * numSamples, truncated, then limited to
// 0..numSamples - 1. Half-way into 65 samples gives 32.5, hence 32; exactly at the block end gives
// 64, which is limited to 63. The row with INT64_MAX also demands that the scaling does not wrap
// around for huge distances.
TEST (Event, AddSamplePositionMapsTheTimeIntoTheBlockAndClampsIt)
{
    const SamplePositionCase cases[] =
    {
        { "before the block start",             3 * Q,           4 * Q, Q,    64,  0 },
        { "one tick before the block start",    4 * Q - 1,       4 * Q, Q,    64,  0 },
        { "at the block start",                 4 * Q,           4 * Q, Q,    64,  0 },
        { "half-way, even sample count",        4 * Q + Q / 2,   4 * Q, Q,    64,  32 },
        { "half-way, odd sample count",         4 * Q + Q / 2,   4 * Q, Q,    65,  32 },
        { "three quarters",                     4 * Q + 3 * Q / 4, 4 * Q, Q,  512, 384 },
        { "a third, truncated toward zero",     Q / 3,           0,     Q,    100, 33 },
        { "one tick before the block end",      5 * Q - 1,       4 * Q, Q,    64,  63 },
        { "at the block end",                   5 * Q,           4 * Q, Q,    64,  63 },
        { "well after the block end",           9 * Q,           4 * Q, Q,    64,  63 },
        { "at the open end",                    INT64_MAX,       0,     Q,    64,  63 },
        { "single-sample block",                4 * Q + Q / 2,   4 * Q, Q,    1,   0 },
        // A block of no length or no samples must not divide by zero.
        { "block of zero length",               4 * Q + Q / 2,   4 * Q, 0,    64,  0 },
        { "block of negative length",           4 * Q + Q / 2,   4 * Q, -Q,   64,  0 },
        { "block of no samples",                4 * Q + Q / 2,   4 * Q, Q,    0,   0 },
    };

    for (auto& c : cases)
    {
        Event e;
        // A starting value that no row expects, so a call that returned early without writing the
        // position would fail, including in the rows with an empty block where 0 is due.
        e.samplePos = 12345;
        e.timestamp = ticks (c.eventTicks);
        e.addSamplePosition (ticks (c.blockStartTicks), ticks (c.blockLengthTicks), c.numSamples);
        EXPECT_EQ (e.samplePos, c.expected) << c.what;
    }
}

// Position 0 is a valid place in a block, so -1 marks an event that has not been placed yet.
// Merging with a sample threshold of 0 and checkIfSamplePositionsAdded both react to it.
TEST (Event, NewEventHasTimeZeroAndNoSamplePosition)
{
    Event e;
    EXPECT_EQ (e.timestamp.getTicks(), 0);
    EXPECT_EQ (e.samplePos, -1);
}

//==============================================================================
TEST (EventList, NewListIsEmptyWithRoomForOneHundredEvents)
{
    // Later tests depend on this figure: they fill exactly 100 events before forcing growth, and
    // the allocation tests stay below it. The storage already exists before the first event is
    // added.
    EventList list;
    EXPECT_EQ (list.getNumEvents(), 0u);
    EXPECT_EQ (list.getCapacity(), 100u);
    EXPECT_NE (list.getEvents(), nullptr);
}

TEST (EventList, AddingByTimestampPutsANewEventAfterEveryEventWithAnEqualTime)
{
    EventList list;
    // All sample positions are 0 here, so the timestamps alone decide the order.
    addAll (list, { noteOn (0, 1, 0, ticks (Q)),
                    noteOn (0, 2, 0, ticks (Q)),
                    noteOn (0, 3, 0, ticks (Q)) }, EventList::ByTimestamp);

    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 1, 2, 3 }));

    // Earlier than the last: inserted before the first later event, after the equal ones.
    addAll (list, { noteOn (0, 4, 0, ticks (2 * Q)),
                    noteOn (0, 5, 0, ticks (Q)),
                    noteOn (0, 6, 0, ticks (0)),
                    noteOn (0, 7, 0, ticks (2 * Q)) }, EventList::ByTimestamp);

    // Event 4 is appended at 2Q, 5 goes in at Q behind 1, 2 and 3 but ahead of 4, 6 moves to the
    // front, and 7 ties with 4 and lands behind it.
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 6, 1, 2, 3, 5, 4, 7 }));
    EXPECT_TRUE (list.checkTimestampsOrder (EventList::ByTimestamp));
}

TEST (EventList, AddingBySamplePositionInsertsAnEarlierEventAfterEqualPositions)
{
    EventList list;
    addAll (list, { noteOn (0, 1), noteOn (5, 2), noteOn (5, 3), noteOn (9, 4) });

    addAll (list, { noteOn (5, 5),      // after both events at 5, before 9
                    noteOn (2, 6),      // between 0 and 5
                    noteOn (-3, 7),     // at the front
                    noteOn (9, 8) });   // appended after the equal last one

    // Negative positions are sorted like any other number, which is why the event at -3 comes
    // before the one at 0.
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 7, 1, 6, 2, 3, 5, 4, 8 }));
    EXPECT_EQ (positionsOf (list), (std::vector<int> { -3, 0, 2, 5, 5, 5, 9, 9 }));
    EXPECT_TRUE (list.checkTimestampsOrder (EventList::BySamplePosition));
}

// The two trailing arguments shift the stored copy in samples and in quarter notes: 10 + 64 = 74,
// and 2Q plus 0.3 quarter notes.
TEST (EventList, AddEventStoresACopyMovedByTheOffsets)
{
    EventList list;
    auto e = noteOn (10, 60, 4, ticks (2 * Q));
    // These fields are set to values the builder does not produce, so the checks below show that
    // the whole event is copied and not just its position, time and pitch.
    e.eventPin = 7;
    e.tuning = 0.25f;
    e.noteId = 99;

    list.addEvent (e, EventList::BySamplePosition, 64, 0.3);

    ASSERT_EQ (list.getNumEvents(), 1u);
    const auto& stored = list.getEvent (0);
    EXPECT_EQ (stored.samplePos, 74);
    EXPECT_EQ (stored.timestamp.getTicks(), 2 * Q + 180000); // 0.3 quarter notes
    EXPECT_EQ (stored.eventPin, 7);
    EXPECT_EQ (stored.channel, 4);
    EXPECT_EQ (stored.pitch, 60);
    EXPECT_EQ (stored.tuning, 0.25f);
    EXPECT_EQ (stored.onVelocity, 0.5f);
    EXPECT_EQ (stored.noteId, 99);

    EXPECT_EQ (e.samplePos, 10) << "the caller's event is left alone";
    EXPECT_EQ (e.timestamp.getTicks(), 2 * Q);
}

// Growth leaves no spare room: once the list is full, each further single add means another
// reallocation. Code that must not allocate therefore has to reserve its room beforehand with
// ensureStorageAllocated.
TEST (EventList, AddEventGrowsToExactlyTheCountNeededAndKeepsTheEvents)
{
    EventList list;

    for (int i = 0; i < 100; ++i)
        list.addEvent (noteOn (i, i), EventList::BySamplePosition);

    EXPECT_EQ (list.getCapacity(), 100u);

    // Position -1 sends the event that triggers growth to the front, so the same call has to
    // enlarge the storage and shift all 100 existing events by one. Afterwards index i holds pitch
    // i - 1.
    list.addEvent (noteOn (-1, 100), EventList::BySamplePosition);

    EXPECT_EQ (list.getCapacity(), 101u);
    ASSERT_EQ (list.getNumEvents(), 101u);
    EXPECT_EQ (list.getEvent (0).pitch, 100);

    for (uint32_t i = 1; i < 101; ++i)
        EXPECT_EQ (list.getEvent (i).pitch, (int) i - 1);
}

//==============================================================================
TEST (EventList, MergingPutsExistingEventsBeforeNewOnesAtEqualPositions)
{
    EventList list, other;
    addAll (list, { noteOn (5, 1) });
    addAll (other, { noteOn (5, 2), noteOn (10, 3) });

    // After the sort method come two thresholds, a sample position and a time in quarter notes,
    // and then two offsets, in samples and as a Timestamp. With zeros throughout, events at
    // position 0 or later and time 0 or later are merged unmoved.
    list.addEvents (other, EventList::BySamplePosition, 0, 0.0, 0, Timestamp());

    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (positionsOf (list), (std::vector<int> { 5, 5, 10 }));
    EXPECT_EQ (other.getNumEvents(), 2u) << "the merged list is left alone";
}

TEST (EventList, MergingByTimestampInterleavesAndPutsExistingEventsFirstOnEqualTimes)
{
    EventList list, other;
    // The sample positions contradict the times on purpose of the check: merging by position would
    // give 3, 4, 5, 6, 1, 2 instead of the order expected below.
    addAll (list, { noteOn (50, 1, 0, ticks (Q)), noteOn (60, 2, 0, ticks (3 * Q)) }, EventList::ByTimestamp);
    addAll (other, { noteOn (0, 3, 0, ticks (Q / 2)),
                     noteOn (1, 4, 0, ticks (Q)),
                     noteOn (2, 5, 0, ticks (2 * Q)),
                     noteOn (3, 6, 0, ticks (4 * Q)) });

    list.addEvents (other, EventList::ByTimestamp, 0, 0.0, 0, Timestamp());

    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 3, 1, 4, 5, 2, 6 }));
    EXPECT_TRUE (list.checkTimestampsOrder (EventList::ByTimestamp));
}

TEST (EventList, MergingWithOffsetsMovesOnlyTheMergedEvents)
{
    EventList list, other;
    // Only the incoming events move: 0 and 40 become 64 and 104 and interleave with the untouched
    // 30 and 100. Sorting uses the shifted positions, since the unshifted 0 would have gone in
    // front of 30.
    addAll (list, { noteOn (30, 1, 0, ticks (Q)), noteOn (100, 2, 0, ticks (2 * Q)) });
    addAll (other, { noteOn (0, 3, 0, ticks (Q / 4)), noteOn (40, 4, 0, ticks (Q / 2)) });

    // The sample offset does not change the times; only the PPQ offset does.
    list.addEvents (other, EventList::BySamplePosition, 0, 0.0, 64, Timestamp());

    EXPECT_EQ (pitchesOf (list),    (std::vector<int> { 1, 3, 2, 4 }));
    EXPECT_EQ (positionsOf (list),  (std::vector<int> { 30, 64, 100, 104 }));
    // The times are out of order after this merge, which is allowed because the list is kept by
    // sample position.
    EXPECT_EQ (ticksOf (list),      (std::vector<int64_t> { Q, Q / 4, 2 * Q, Q / 2 }));

    EventList shifted;
    // Both offsets act together here: the positions move by 64 samples while the times go from Q /
    // 4 and Q / 2 to 3Q / 4 and Q.
    shifted.addEvents (other, EventList::BySamplePosition, 0, 0.0, 64, ticks (Q / 2));

    EXPECT_EQ (positionsOf (shifted), (std::vector<int> { 64, 104 }));
    EXPECT_EQ (ticksOf (shifted),     (std::vector<int64_t> { Q / 4 + Q / 2, Q }));
}

TEST (EventList, MergingSkipsLeadingEventsBeforeTheThresholdsOnly)
{
    EventList list, undecided;
    addAll (list, { noteOn (3, 1) });
    // Position -1 lies below the sample threshold of 0, so each of these is skipped. The capacity
    // check afterwards confirms that a merge with nothing to add does not grow the storage.
    addAll (undecided, { noteOn (-1, 2), noteOn (-1, 3), noteOn (-1, 4) });

    list.addEvents (undecided, EventList::BySamplePosition, 0, 0.0, 0, Timestamp());

    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 1 })) << "events without a sample position add nothing";
    EXPECT_EQ (list.getCapacity(), 100u);

    // Skipping stops at the first event that passes both thresholds: later ones
    // enter even when they would fail.
    EventList mixed;
    // With both thresholds at 0, event 10 fails on its position and 11 on its time of -0.25
    // quarter notes. Event 12 passes and ends the skipping, so 13 enters despite its time of -1.
    addAll (mixed, { noteOn (-1, 10, 0, ticks (0)),
                     noteOn (2, 11, 0, ticks (-Q / 4)),
                     noteOn (4, 12, 0, ticks (Q)),
                     noteOn (6, 13, 0, ticks (-Q)) });

    list.addEvents (mixed, EventList::BySamplePosition, 0, 0.0, 0, Timestamp());
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 1, 12, 13 }));

    EventList fromSample5;
    // The time threshold of -10 lets all four times through, leaving the position to decide: -1, 2
    // and 4 are below 5, and 6 is the first to pass.
    fromSample5.addEvents (mixed, EventList::BySamplePosition, 5, -10.0, 0, Timestamp());
    EXPECT_EQ (pitchesOf (fromSample5), (std::vector<int> { 13 }));
}

TEST (EventList, MergingAnEmptyListChangesNothing)
{
    EventList list, empty;
    addAll (list, { noteOn (1, 1), noteOn (2, 2) });

    // The offsets are not zero, so the test would notice if they were applied to the events
    // already in the list.
    list.addEvents (empty, EventList::BySamplePosition, 0, 0.0, 64, ticks (Q));

    EXPECT_EQ (positionsOf (list), (std::vector<int> { 1, 2 }));
}

TEST (EventList, MergingGrowsBothArraysToTheSumAndStaysSorted)
{
    EventList list, other;

    // This list takes the even positions 0 to 158 and the other one the odd positions 1 to 99.
    // Merged, the first hundred slots hold positions 0 to 99 without a gap, followed by the 30
    // even positions from 100 on.
    for (int i = 0; i < 80; ++i)
        list.addEvent (noteOn (2 * i, i), EventList::BySamplePosition);

    for (int i = 0; i < 50; ++i)
        other.addEvent (noteOn (2 * i + 1, 200 + i), EventList::BySamplePosition);

    list.addEvents (other, EventList::BySamplePosition, 0, 0.0, 0, Timestamp());

    EXPECT_EQ (list.getNumEvents(), 130u);
    EXPECT_EQ (list.getCapacity(), 130u);
    EXPECT_TRUE (list.checkTimestampsOrder (EventList::BySamplePosition));

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (list.getEvent ((uint32_t) i).samplePos, i);

    // A second merge runs through the swapped arrays, which must both have grown.
    list.addEvents (other, EventList::BySamplePosition, 0, 0.0, 1, Timestamp());

    // 130 + 50 = 180, again without slack. The offset of 1 moves the incoming events to 2..100,
    // where they tie with existing ones, and 158 remains the last position.
    EXPECT_EQ (list.getNumEvents(), 180u);
    EXPECT_EQ (list.getCapacity(), 180u);
    EXPECT_TRUE (list.checkTimestampsOrder (EventList::BySamplePosition));
    EXPECT_EQ (list.getEvent (0).samplePos, 0);
    EXPECT_EQ (list.getEvent (179).samplePos, 158);
}

//==============================================================================
TEST (EventList, ClearAndRemoveFirstEventsKeepTheStorage)
{
    EventList list;
    addAll (list, { noteOn (0, 1), noteOn (1, 2), noteOn (2, 3), noteOn (3, 4) });

    // Removing zero events is allowed and leaves the list as it was.
    list.removeFirstEvents (0);
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 1, 2, 3, 4 }));

    list.removeFirstEvents (3);
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 4 }));

    // Adding after a removal checks that the survivor was moved to the front and that new events
    // follow directly behind it.
    addAll (list, { noteOn (5, 5), noteOn (6, 6) });
    list.removeFirstEvents (1);
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 5, 6 }));

    // Asking for more than the two events left empties the list. The count is unsigned, so a plain
    // 2 - 10 would wrap to a huge number.
    list.removeFirstEvents (10);
    EXPECT_EQ (list.getNumEvents(), 0u);
    EXPECT_EQ (list.getCapacity(), 100u);

    addAll (list, { noteOn (0, 7) });
    // The address is compared after clear() to show that the block is neither freed nor replaced,
    // which the audio thread relies on when it clears a list every block.
    const auto* storage = list.getEvents();
    list.clear();
    EXPECT_EQ (list.getNumEvents(), 0u);
    EXPECT_EQ (list.getCapacity(), 100u);
    EXPECT_EQ (list.getEvents(), storage);
}

TEST (EventList, EnsureStorageAllocatedIsTrueWhenBigEnoughAndOtherwiseGrowsToExactlyN)
{
    EventList list;
    addAll (list, { noteOn (0, 1), noteOn (1, 2) });
    // An unchanged address proves that requests at or below the capacity return without
    // reallocating; 100 is the boundary case.
    const auto* storage = list.getEvents();

    EXPECT_TRUE (list.ensureStorageAllocated (50));
    EXPECT_TRUE (list.ensureStorageAllocated (100));
    EXPECT_EQ (list.getCapacity(), 100u) << "never shrinks";
    EXPECT_EQ (list.getEvents(), storage);

    EXPECT_TRUE (list.ensureStorageAllocated (250));
    EXPECT_EQ (list.getCapacity(), 250u);
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 1, 2 })) << "contents are kept";

    // Two events are already there, so this brings the count to exactly 250 and uses up the
    // reserved room without another growth.
    for (int i = 2; i < 250; ++i)
        list.addEvent (noteOn (i, i + 1), EventList::BySamplePosition);

    EXPECT_EQ (list.getCapacity(), 250u);
}

// Growth that fails does not keep the old contents: the events are gone, the capacity is 0 and
// getEvents() returns null. A caller has to look at the result of ensureStorageAllocated before
// using the list as if nothing had happened.
TEST (EventList, FailedGrowthLeavesAnEmptyListThatCanGrowAgain)
{
   #if EVENTLIST_TEST_SANITIZED_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator aborts on an impossible allocation";
   #else
    // The cast makes the multiplication run in size_t; in 32 bits the product would wrap and
    // describe a much smaller block.
    const size_t impossible = (size_t) UINT32_MAX * sizeof (Event);

    // Some systems grant huge requests without having the memory to back them, so this probe asks
    // first. The nothrow form returns null instead of throwing, and a granted block is released
    // before the test is skipped.
    if (void* probe = ::operator new (impossible, std::nothrow))
    {
        ::operator delete (probe);
        GTEST_SKIP() << "this system hands out " << impossible << " bytes, so growth cannot fail here";
    }

    EventList list;
    addAll (list, { noteOn (0, 1), noteOn (1, 2) });

    EXPECT_FALSE (list.ensureStorageAllocated (UINT32_MAX));
    EXPECT_EQ (list.getNumEvents(), 0u);
    EXPECT_EQ (list.getCapacity(), 0u);
    EXPECT_EQ (list.getEvents(), nullptr);

    // From a capacity of 0 the exact-growth rule gives room for one event, and the list is usable
    // again without being rebuilt.
    list.addEvent (noteOn (7, 3), EventList::BySamplePosition);
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 3 }));
    EXPECT_EQ (list.getCapacity(), 1u);
   #endif
}

TEST (EventList, AssignmentCopiesTheEventsIntoItsOwnStorage)
{
    EventList source;

    // 150 events are more than a new list can hold, so the assignment has to enlarge the target
    // first.
    for (int i = 0; i < 150; ++i)
        source.addEvent (noteOn (i, i % 128, i % 16, ticks (i * 1000)), EventList::BySamplePosition);

    EventList copy;
    // This event must disappear: assignment replaces the contents and does not add to them.
    addAll (copy, { noteOn (0, 99) });
    copy = source;

    ASSERT_EQ (copy.getNumEvents(), 150u);
    EXPECT_GE (copy.getCapacity(), 150u);
    EXPECT_NE (copy.getEvents(), source.getEvents());
    EXPECT_EQ (pitchesOf (copy), pitchesOf (source));
    EXPECT_EQ (positionsOf (copy), positionsOf (source));
    EXPECT_EQ (ticksOf (copy), ticksOf (source));
    // Event 17 was given channel 17 % 16 = 1.
    EXPECT_EQ (copy.getEvent (17).channel, 1);

    // The source is altered and emptied after the copy. If the two lists shared storage, the
    // copy's first pitch would now read 42 instead of 0.
    source.getEvent (0).pitch = 42;
    source.clear();
    EXPECT_EQ (copy.getNumEvents(), 150u);
    EXPECT_EQ (copy.getEvent (0).pitch, 0);

    // Going through a reference makes this a self-assignment without the warning some compilers
    // give for a literal copy = copy. An assignment that cleared the target first would lose all
    // 150 events here.
    const auto& sameList = copy;
    copy = sameList;
    EXPECT_EQ (copy.getNumEvents(), 150u);

    copy = source;
    EXPECT_EQ (copy.getNumEvents(), 0u) << "assigning an empty list empties this one";
}

TEST (EventList, ChecksReportOrderAndMissingSamplePositions)
{
    EventList list;
    // Positions rise while times fall, so the two order checks must give different answers for the
    // same list.
    addAll (list, { noteOn (0, 1, 0, ticks (2 * Q)), noteOn (8, 2, 0, ticks (Q)) });

    EXPECT_TRUE (list.checkTimestampsOrder (EventList::BySamplePosition));
    EXPECT_FALSE (list.checkTimestampsOrder (EventList::ByTimestamp));
    EXPECT_TRUE (list.checkIfSamplePositionsAdded());

    EventList timed;
    addAll (timed, { noteOn (-1, 1, 0, ticks (4 * Q)),
                     noteOn (-1, 2, 0, ticks (4 * Q + Q / 2)),
                     noteOn (-1, 3, 0, ticks (6 * Q)) }, EventList::ByTimestamp);

    EXPECT_FALSE (timed.checkIfSamplePositionsAdded());

    // The block starts at 4Q, lasts Q and has 64 samples. Event 1 maps to 0, event 2 is half-way
    // at 32, and event 3 lies a full block past the end and is held at 63.
    timed.addSamplePositions (ticks (4 * Q), ticks (Q), 64);

    EXPECT_TRUE (timed.checkIfSamplePositionsAdded());
    EXPECT_EQ (positionsOf (timed), (std::vector<int> { 0, 32, 63 }));
}

TEST (EventList, LogWritesAHeaderAndOneLinePerNoteEvent)
{
    EventList list;
    auto on = noteOn (3, 60, 0, ticks (Q / 2));
    // Replaces the builder's id of 1060 so that the expected line is short and its id cannot be
    // confused with the pitch.
    on.noteId = 7;
    addAll (list, { on, rawMidi (4, 0xB0, 7, 100), noteOff (5, 61, 0, ticks (Q)) });

    // The logger has to be in place before log() runs, because it gathers the lines as they are
    // written.
    CapturingLogger logger;
    list.log();

    const auto lines = logger.getLines();
    // Three events produce three lines: the header and the two notes. The raw MIDI event is left
    // out.
    ASSERT_EQ (lines.size(), 3);
    // The header carries the address of the list in hexadecimal, which tells several lists apart
    // in one log.
    EXPECT_EQ (lines[0], "---- EVENTLIST " + juce::String::toHexString ((juce::pointer_sized_int) &list));
    EXPECT_TRUE (lines[1].startsWith ("Note On 60  Id:7")) << lines[1];
    EXPECT_TRUE (lines[1].contains ("samplePos: 3")) << lines[1];
    EXPECT_TRUE (lines[1].contains ("PPQ: 0.5")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("Note Off 61")) << lines[2];
    EXPECT_TRUE (lines[2].contains ("samplePos: 5")) << lines[2];
}

//==============================================================================
TEST (EventListDelay, ZeroDelayPassesEventsThroughInTheSameBlock)
{
    // No setDelay call is made, so this also checks that a new delay starts at zero.
    EventListDelay delay;
    EventList in, out;
    addAll (in, { noteOn (0, 1, 2, ticks (Q)), rawMidi (10, 0xB3, 7, 99), noteOff (63, 2, 2, ticks (2 * Q)) });
    // The output is replaced on each call and not appended to, so this event must be gone
    // afterwards; if it stayed, the count would be 4.
    addAll (out, { noteOn (5, 50) }); // left over from an earlier block

    delay.process (in, out, 64);

    EXPECT_EQ (positionsOf (out), positionsOf (in));
    EXPECT_EQ (ticksOf (out), ticksOf (in));
    ASSERT_EQ (out.getNumEvents(), 3u);
    EXPECT_TRUE (out.getEvent (0).isNoteOn());
    EXPECT_EQ (out.getEvent (0).channel, 2);
    EXPECT_TRUE (out.getEvent (1).isRawMidi());
    EXPECT_EQ (out.getEvent (1).midiBytes[0], 0xB3);
    EXPECT_TRUE (out.getEvent (2).isNoteOff());

    in.clear();
    delay.process (in, out, 64);
    EXPECT_EQ (out.getNumEvents(), 0u) << "nothing was held back";
}

TEST (EventListDelay, DelayedEventsComeOutInTheBlockTheyFallInto)
{
    EventListDelay delay;
    // The delay is given in samples and is longer than the 64-sample blocks used here, so each
    // event has to wait for at least one later call.
    delay.setDelay (100);
    EventList in, out;

    // Block 0: 10 -> 110 (block 1, sample 46); 60 -> 160 (block 2, sample 32).
    addAll (in, { noteOn (10, 1, 0, ticks (Q)), noteOn (60, 2, 0, ticks (3 * Q)) });
    delay.process (in, out, 64);
    EXPECT_EQ (out.getNumEvents(), 0u);

    in.clear();
    delay.process (in, out, 64);
    EXPECT_EQ (pitchesOf (out), (std::vector<int> { 1 }));
    EXPECT_EQ (positionsOf (out), (std::vector<int> { 46 }));
    EXPECT_EQ (ticksOf (out), (std::vector<int64_t> { Q })) << "the delay does not touch the times";

    // The input is still empty. Each call moves time on by its block length, so process has to be
    // called for silent blocks too, or pending events would not come due.
    delay.process (in, out, 64);
    EXPECT_EQ (pitchesOf (out), (std::vector<int> { 2 }));
    EXPECT_EQ (positionsOf (out), (std::vector<int> { 32 }));
    EXPECT_EQ (ticksOf (out), (std::vector<int64_t> { 3 * Q }));

    delay.process (in, out, 64);
    EXPECT_EQ (out.getNumEvents(), 0u);
}

// A constant delay keeps events in the order they came in, so those of a later block belong behind
// the ones still waiting. All three arrive in one output list although they were handed over in
// two separate calls.
TEST (EventListDelay, EventsOfLaterBlocksQueueBehindThePendingOnes)
{
    EventListDelay delay;
    delay.setDelay (100);
    EventList in, out;

    // Block 0: 50 -> 150 (block 2, sample 22). Block 1: 0 and 20 -> 164 and 184
    // (block 2, samples 36 and 56).
    addAll (in, { noteOn (50, 1) });
    delay.process (in, out, 64);

    in.clear();
    addAll (in, { noteOn (0, 2), noteOn (20, 3) });
    delay.process (in, out, 64);
    EXPECT_EQ (out.getNumEvents(), 0u);

    in.clear();
    delay.process (in, out, 64);
    EXPECT_EQ (pitchesOf (out), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (positionsOf (out), (std::vector<int> { 22, 36, 56 }));
}

TEST (EventListDelay, ClearDropsThePendingEvents)
{
    EventListDelay delay;
    delay.setDelay (100);
    EventList in, out;
    addAll (in, { noteOn (10, 1) });
    delay.process (in, out, 64);

    // Without this, the event at 10 + 100 = 110 would come out at sample 46 of the next block. The
    // two calls that follow run up to sample 191, well past that point.
    delay.clear();

    in.clear();
    delay.process (in, out, 64);
    delay.process (in, out, 64);
    EXPECT_EQ (out.getNumEvents(), 0u);
}

// The class brings its own check along; running it here makes its failure visible together with
// the other tests.
TEST (EventListDelay, SelfTestPasses)
{
    EXPECT_TRUE (EventListDelay::test());
}

//==============================================================================
TEST (EventListNoteMemory, StartsEmptyWithRoomForOneHundredNotes)
{
    EventListNoteMemory memory;
    EXPECT_EQ (memory.getNumRemembered(), 0);
    EXPECT_EQ (memory.getCapacity(), 100);

    EventList into;
    // With nothing remembered, the target list is left without events.
    memory.generateNoteOffs (into, Timestamp(), 0);
    EXPECT_EQ (into.getNumEvents(), 0u);
}

// Each note-on is stored as an entry of its own, even when channel and pitch repeat, so a note
// started twice is also released twice. The raw controller between them is not counted.
TEST (EventListNoteMemory, ANoteTwiceOnGivesTwoNoteOffsOnPanic)
{
    EventListNoteMemory memory;
    EventList played;
    addAll (played, { noteOn (3, 60, 2), rawMidi (4, 0xB2, 1, 1), noteOn (9, 60, 2) });
    memory.process (played);
    EXPECT_EQ (memory.getNumRemembered(), 2);

    EventList into;
    // All releases take the time and sample position given here; where the notes originally
    // started has no influence.
    memory.generateNoteOffs (into, ticks (5 * Q), 17);

    ASSERT_EQ (into.getNumEvents(), 2u);

    for (uint32_t i = 0; i < 2; ++i)
    {
        const auto& off = into.getEvent (i);
        EXPECT_TRUE (off.isNoteOff());
        EXPECT_EQ (off.channel, 2);
        EXPECT_EQ (off.pitch, 60);
        EXPECT_EQ (off.samplePos, 17);
        EXPECT_EQ (off.timestamp.getTicks(), 5 * Q);
    }

    // Generating the note-offs also empties the memory, so the call doubles as a reset.
    EXPECT_EQ (memory.getNumRemembered(), 0);
    into.clear();
    memory.generateNoteOffs (into, Timestamp(), 0);
    EXPECT_EQ (into.getNumEvents(), 0u) << "a second panic has nothing left to release";
}

TEST (EventListNoteMemory, EachNoteOffForgetsOneNoteOfTheSameChannelAndPitch)
{
    EventListNoteMemory memory;
    EventList played;

    // A note and its release: nothing to release on panic.
    addAll (played, { noteOn (0, 40), noteOff (10, 40) });
    memory.process (played);
    EXPECT_EQ (memory.getNumRemembered(), 0);

    // Releases of notes that are not sounding are harmless.
    played.clear();
    // Neither release finds a matching entry, so the count must stay at 0 and not drop below it.
    addAll (played, { noteOff (0, 41), noteOff (1, 60, 1) });
    memory.process (played);
    EXPECT_EQ (memory.getNumRemembered(), 0);

    // Two ons of 60 on channel 0 and one on channel 1; one off on channel 0.
    played.clear();
    // After this block the memory holds (0, 60), (0, 60), (1, 60) and (0, 62), as channel and
    // pitch. The next block takes out one (0, 60) and the (0, 62), finds nothing for the second
    // release of 62, and adds (0, 64).
    addAll (played, { noteOn (0, 60, 0), noteOn (1, 60, 0), noteOn (2, 60, 1), noteOn (3, 62, 0) });
    memory.process (played);
    played.clear();
    addAll (played, { noteOff (0, 60, 0), noteOff (1, 62, 0),
                      noteOff (2, 62, 0),      // a second release of 62 must not touch 60
                      noteOn (3, 64, 0) });
    memory.process (played);

    EventList into;
    memory.generateNoteOffs (into, Timestamp(), 0);

    std::vector<std::pair<int, int>> released;

    for (uint32_t i = 0; i < into.getNumEvents(); ++i)
        released.emplace_back (into.getEvent (i).channel, into.getEvent (i).pitch);

    // The order matters as well: the releases share one sample position and ties keep insertion
    // order, so this is the order in which the memory holds its entries.
    EXPECT_EQ (released, (std::vector<std::pair<int, int>> { { 0, 60 }, { 1, 60 }, { 0, 64 } }));
}

TEST (EventListNoteMemory, RetriggeredNoteInOneBlockIsRememberedOnce)
{
    EventListNoteMemory memory;
    EventList played;
    addAll (played, { noteOn (0, 60) });
    memory.process (played);

    played.clear();
    // Both events are at sample 32, and adding keeps the release in front. The count goes from 1
    // to 0 and back to 1; a release that was missed would leave 2.
    addAll (played, { noteOff (32, 60), noteOn (32, 60) });
    memory.process (played);

    EXPECT_EQ (memory.getNumRemembered(), 1);
}

TEST (EventListNoteMemory, GrowsInStepsOfFortyWhenFull)
{
    EventListNoteMemory memory;
    EventList played;

    // Exactly 100 notes fill the memory to its limit, and the check below shows that being full
    // does not yet cause growth. i / 128 is 0 throughout, so all are on channel 0.
    for (int i = 0; i < 100; ++i)
        played.addEvent (noteOn (i, i % 128, i / 128), EventList::BySamplePosition);

    memory.process (played);
    EXPECT_EQ (memory.getCapacity(), 100);

    played.clear();

    for (int i = 0; i < 50; ++i)
        played.addEvent (noteOn (i, 100 + i), EventList::BySamplePosition);

    {
        // The input list is filled before the scope opens, so the counted allocations come from
        // process() alone.
        AllocationCounter::Scope scope;
        memory.process (played);
        EXPECT_GE (scope.allocations(), 1) << "the 101st note makes the memory grow";
    }

    EXPECT_EQ (memory.getNumRemembered(), 150);
    // 150 notes need two steps of forty: 100, 140, 180.
    EXPECT_EQ (memory.getCapacity(), 180);

    EventList into;
    memory.generateNoteOffs (into, Timestamp(), 0);
    ASSERT_EQ (into.getNumEvents(), 150u);

    // All note-offs share sample 0, so their order in the list is the order in which the memory
    // kept them. Pitches above 127 serve purely as tags here.
    for (uint32_t i = 0; i < 150; ++i)
        EXPECT_EQ (into.getEvent (i).pitch, (int) i) << "all notes kept across the growth, in order";
}

TEST (EventListNoteMemory, NoteOffsAreAddedBySamplePositionAmongExistingEvents)
{
    EventListNoteMemory memory;
    EventList played;
    addAll (played, { noteOn (0, 60) });
    memory.process (played);

    EventList into;
    addAll (into, { noteOn (0, 1), noteOn (10, 2), noteOn (20, 3) });
    // The release ties with event 2 at sample 10 and goes behind it, ahead of event 3 at 20.
    memory.generateNoteOffs (into, Timestamp(), 10);

    EXPECT_EQ (pitchesOf (into), (std::vector<int> { 1, 2, 60, 3 }));
}

//==============================================================================
TEST (MidiConversion, MidiBufferBecomesNotesAndRawControllerAndPitchBendEvents)
{
    juce::MidiBuffer buffer;
    // The upper half of a status byte gives the kind of message and the lower half the channel,
    // counted from 0. 0x92 is therefore a note-on for channel 2, where JUCE's own
    // MidiMessage::getChannel() would answer 3.
    addBytes (buffer, 0,   { 0x92, 60, 100 });  // note-on
    addBytes (buffer, 10,  { 0x83, 61, 40 });   // note-off with release velocity
    addBytes (buffer, 20,  { 0x95, 62, 0 });    // note-on of velocity 0: a note-off
    addBytes (buffer, 30,  { 0xB3, 7, 99 });    // controller
    addBytes (buffer, 40,  { 0xE1, 0x00, 0x40 }); // pitch bend
    addBytes (buffer, 50,  { 0xA0, 60, 10 });   // polyphonic pressure: dropped
    addBytes (buffer, 50,  { 0xC0, 5 });        // program change: dropped
    addBytes (buffer, 50,  { 0xD0, 5 });        // channel pressure: dropped
    buffer.addEvent (juce::MidiMessage::createSysExMessage ("\x01\x02", 2), 50); // system: dropped
    addBytes (buffer, 256, { 0x90, 64, 127 });

    EventList list;
    // At 1/512 quarter note per sample, 256 samples make exactly half a beat, so the expected time
    // of the last event involves no rounding.
    const double ppqPerSample = 1.0 / 512.0;
    // The last two arguments ask for the list to be cleared first and, with -1, for each note to
    // keep the channel found in its status byte.
    VOXE::juceMidiBufferToEventList (buffer, list, ticks (8 * Q), ppqPerSample, true, -1);

    ASSERT_EQ (list.getNumEvents(), 6u);
    EXPECT_EQ (positionsOf (list), (std::vector<int> { 0, 10, 20, 30, 40, 256 }));
    EXPECT_EQ (list.getEvent (5).timestamp.getTicks(), 8 * Q + Q / 2) << "block start + 256 samples of 1/512 beat";
    // 40 / 512 is 0.078125 quarter notes. The expectation goes through the same conversion from a
    // double, so both sides round alike.
    EXPECT_EQ (list.getEvent (4).timestamp.getTicks(), 8 * Q + Timestamp (40.0 / 512.0).getTicks());

    for (uint32_t i = 0; i < list.getNumEvents(); ++i)
        EXPECT_EQ (list.getEvent (i).eventPin, 0);

    const auto& on = list.getEvent (0);
    EXPECT_TRUE (on.isNoteOn());
    EXPECT_EQ (on.channel, 2);
    EXPECT_EQ (on.pitch, 60);
    EXPECT_FLOAT_EQ (on.onVelocity, 100.0f / 127.0f);
    // A MIDI message carries neither a note id nor a tuning, so both must come out as 0 and not
    // hold leftovers.
    EXPECT_EQ (on.noteId, 0);
    EXPECT_EQ (on.tuning, 0.0f);
    EXPECT_EQ (on.timestamp.getTicks(), 8 * Q);

    const auto& off = list.getEvent (1);
    EXPECT_TRUE (off.isNoteOff());
    EXPECT_EQ (off.channel, 3);
    EXPECT_EQ (off.pitch, 61);
    EXPECT_FLOAT_EQ (off.offVelocity, 40.0f / 127.0f);

    const auto& zeroVelocity = list.getEvent (2);
    EXPECT_TRUE (zeroVelocity.isNoteOff());
    EXPECT_EQ (zeroVelocity.channel, 5);
    EXPECT_EQ (zeroVelocity.pitch, 62);
    // A note-on with velocity 0 has no release velocity to pass on, so 0 is stored.
    EXPECT_EQ (zeroVelocity.offVelocity, 0.0f);

    // Controllers and pitch bend are kept byte for byte instead of being decoded, so their channel
    // stays inside the status byte.
    for (uint32_t i : { 3u, 4u })
    {
        const auto& raw = list.getEvent (i);
        EXPECT_TRUE (raw.isRawMidi());
        EXPECT_EQ (raw.midiSize, 3);
    }

    EXPECT_EQ ((std::vector<int> { list.getEvent (3).midiBytes[0], list.getEvent (3).midiBytes[1], list.getEvent (3).midiBytes[2] }),
               (std::vector<int> { 0xB3, 7, 99 }));
    EXPECT_EQ ((std::vector<int> { list.getEvent (4).midiBytes[0], list.getEvent (4).midiBytes[1], list.getEvent (4).midiBytes[2] }),
               (std::vector<int> { 0xE1, 0x00, 0x40 }));

    EXPECT_TRUE (list.getEvent (5).isNoteOn());
    EXPECT_EQ (list.getEvent (5).onVelocity, 1.0f);
}

TEST (MidiConversion, ChannelArgumentReplacesNoteChannelsButNotRawStatusBytes)
{
    juce::MidiBuffer buffer;
    addBytes (buffer, 0, { 0x92, 60, 100 });
    addBytes (buffer, 1, { 0x8A, 61, 0 });
    addBytes (buffer, 2, { 0xB3, 7, 99 });

    EventList list;
    // Both notes, sent on channels 2 and 10, move to channel 5.
    VOXE::juceMidiBufferToEventList (buffer, list, Timestamp(), 0.001, true, 5);

    ASSERT_EQ (list.getNumEvents(), 3u);
    EXPECT_EQ (list.getEvent (0).channel, 5);
    EXPECT_EQ (list.getEvent (1).channel, 5);
    EXPECT_EQ (list.getEvent (2).midiBytes[0], 0xB3) << "a controller keeps its own channel";

    // Writing the list back shows that the raw message survives both directions with the channel
    // it arrived on.
    juce::MidiBuffer written;
    VOXE::eventListToJuceMidiBuffer (list, written, true);
    EXPECT_EQ (messagesOf (written)[2], (MidiMessageAt { 2, { 0xB3, 7, 99 } }));

    // An out-of-range channel argument still yields a channel of 0..15.
    VOXE::juceMidiBufferToEventList (buffer, list, Timestamp(), 0.001, true, 17);
    // 17 wraps around sixteen to 1; limiting it to the highest channel would have given 15.
    EXPECT_EQ (list.getEvent (0).channel, 1);
}

TEST (MidiConversion, MidiIsAppendedInSampleOrderOrReplacesTheListWhenClearingFirst)
{
    juce::MidiBuffer buffer;
    addBytes (buffer, 10, { 0x90, 60, 100 });
    addBytes (buffer, 20, { 0x80, 60, 0 });

    EventList list;
    addAll (list, { noteOn (15, 1, 0, ticks (Q)) });

    // Without clearing, the event at 15 stays and the incoming ones at 10 and 20 are sorted in
    // around it, not simply put at the end.
    VOXE::juceMidiBufferToEventList (buffer, list, Timestamp(), 0.001, false, -1);
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 60, 1, 60 }));

    VOXE::juceMidiBufferToEventList (buffer, list, Timestamp(), 0.001, true, -1);
    EXPECT_EQ (pitchesOf (list), (std::vector<int> { 60, 60 }));
    EXPECT_EQ (positionsOf (list), (std::vector<int> { 10, 20 }));
}

TEST (MidiConversion, EventsAreWrittenWithNoteOffsAsZeroVelocityNoteOns)
{
    EventList list;

    // Overrides the builder's fixed 0.5, because these rows are about how a velocity is scaled by
    // 127, truncated and limited.
    auto velocityOn = [] (int pos, int pitch, int channel, float velocity)
    {
        auto e = noteOn (pos, pitch, channel);
        e.onVelocity = velocity;
        return e;
    };

    auto releasedOff = noteOff (1, 61, 3);
    releasedOff.offVelocity = 0.7f;

    addAll (list, { velocityOn (0, 60, 2, 1.0f),
                    releasedOff,                      // release velocity is not sent
                    velocityOn (2, 62, 0, 0.005f),    // 0.635 truncates to 0
                    velocityOn (3, 63, 0, 0.5f),      // 63.5 truncates to 63
                    velocityOn (4, 64, 0, 1.5f),      // clamped to 127
                    velocityOn (5, 65, 0, -0.2f),     // clamped to 0
                    velocityOn (6, 200, 0, 1.0f),     // pitch & 0x7F = 72
                    velocityOn (7, 66, 17, 1.0f),     // channel 17 goes out on channel 1
                    noteOff (8, -1, 15),              // pitch & 0x7F = 127
                    rawMidi (9, 0xE1, 0x00, 0x40) });

    juce::MidiBuffer buffer;
    // Expected nowhere below, so it has to vanish when the buffer is cleared by the conversion.
    addBytes (buffer, 0, { 0xB0, 1, 1 }); // stale
    VOXE::eventListToJuceMidiBuffer (list, buffer, true);

    // Releases appear with a 0x9 status and velocity 0, so the note-off on channel 3 is written as
    // 0x93, not 0x83.
    const std::vector<MidiMessageAt> expected
    {
        { 0, { 0x92, 60, 127 } },
        { 1, { 0x93, 61, 0 } },
        { 2, { 0x90, 62, 0 } },
        { 3, { 0x90, 63, 63 } },
        { 4, { 0x90, 64, 127 } },
        { 5, { 0x90, 65, 0 } },
        { 6, { 0x90, 72, 127 } },
        { 7, { 0x91, 66, 127 } },
        { 8, { 0x9F, 127, 0 } },
        { 9, { 0xE1, 0x00, 0x40 } },
    };

    EXPECT_EQ (messagesOf (buffer), expected);

    // Without clearing, the events are added to what the buffer holds.
    EventList one;
    addAll (one, { noteOn (3, 70) });
    VOXE::eventListToJuceMidiBuffer (one, buffer, false);
    // Just the count is checked, 10 + 1. The new message shares sample 3 with an older one, and
    // their relative order is left open.
    EXPECT_EQ (messagesOf (buffer).size(), expected.size() + 1);
}

// Kinds, channels, pitches and sample positions survive the trip; velocity loses precision and
// note ids are not transmitted. The release travels as a note-on of velocity 0 and is turned back
// into a note-off on the way in.
TEST (MidiConversion, RoundTripKeepsNotesControllersAndPositions)
{
    EventList original;
    addAll (original, { noteOn (0, 60, 4), rawMidi (5, 0xB4, 64, 127), noteOff (31, 60, 4) });

    juce::MidiBuffer buffer;
    VOXE::eventListToJuceMidiBuffer (original, buffer, true);

    EventList back;
    // Times are not carried by the buffer either. They are rebuilt from the block start and 1/64
    // quarter note per sample, while the positions are taken from the buffer directly.
    VOXE::juceMidiBufferToEventList (buffer, back, ticks (Q), 1.0 / 64.0, true, -1);

    ASSERT_EQ (back.getNumEvents(), 3u);
    EXPECT_EQ (positionsOf (back), (std::vector<int> { 0, 5, 31 }));
    EXPECT_TRUE (back.getEvent (0).isNoteOn());
    EXPECT_EQ (back.getEvent (0).channel, 4);
    EXPECT_EQ (back.getEvent (0).onVelocity, 63.0f / 127.0f); // 0.5 went out as 63
    EXPECT_TRUE (back.getEvent (1).isRawMidi());
    EXPECT_EQ (back.getEvent (1).midiBytes[1], 64);
    EXPECT_TRUE (back.getEvent (2).isNoteOff());
    EXPECT_EQ (back.getEvent (2).channel, 4);
    EXPECT_EQ (back.getEvent (2).pitch, 60);
}

//==============================================================================
// The audio thread adds and removes events every block: within the storage that
// was reserved beforehand, none of this may touch the heap.

TEST (EventListAllocation, AddingMergingAndRemovingWithinCapacityNeverAllocates)
{
    // The lists get their room for 100 events when constructed, which has to happen before the
    // counting scope opens.
    EventList byTime, byPosition, other, copy;
    addAll (other, { noteOn (1, 1), noteOn (4, 2), noteOn (4, 3), noteOn (9, 4) });

    // One flag carries the outcome out of the loop, so the assertions run after the last round and
    // not 10000 times among the counted calls.
    bool ordered = true;
    AllocationCounter::Scope scope;

    for (int round = 0; round < 10000; ++round)
    {
        byTime.clear();
        byPosition.clear();

        for (int i = 0; i < 20; ++i)
        {
            // Stepping by 7 modulo 32 yields 20 different positions in a jumbled order, so many
            // adds have to insert in the middle. The round number shifts the pattern each time.
            const int pos = (i * 7 + round) % 32;
            byTime.addEvent (noteOn (pos, i, 0, ticks ((int64_t) pos * 1000)), EventList::ByTimestamp, 1, 0.25);
            byPosition.addEvent (noteOff (pos, i), EventList::BySamplePosition);
        }

        // The offset runs through 0..7, so the four merged events fall on changing places, and
        // ties are met as well.
        byPosition.addEvents (other, EventList::BySamplePosition, 0, 0.0, round % 8, Timestamp());
        byTime.addEvents (other, EventList::ByTimestamp, 0, 0.0, 0, ticks (round));
        byPosition.removeFirstEvents (5);
        copy = byPosition;

        // 20 added plus 4 merged make 24 in each list, and removing the first 5 leaves the copy
        // with 19. The peak of 24 is far below the capacity of 100.
        ordered = ordered && byTime.checkTimestampsOrder (EventList::ByTimestamp)
                          && byPosition.checkTimestampsOrder (EventList::BySamplePosition)
                          && byTime.getNumEvents() == 24
                          && copy.getNumEvents() == 19;
    }

    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_TRUE (ordered);
    EXPECT_EQ (byTime.getCapacity(), 100u);
    EXPECT_EQ (byPosition.getCapacity(), 100u);
}

TEST (EventListAllocation, DelayAndNoteMemoryNeverAllocateWithinCapacity)
{
    EventListDelay delay;
    // Set before counting starts, and long enough that events are pending at every block boundary.
    delay.setDelay (100);
    EventListNoteMemory memory;
    EventList in, out, panic;
    int64_t eventsOut = 0, noteOffsOut = 0;

    AllocationCounter::Scope scope;

    for (int block = 0; block < 10000; ++block)
    {
        in.clear();

        // Even blocks start the four pitches 60 to 63 at samples 0, 16, 32 and 48, and odd blocks
        // release them at the same places.
        for (int i = 0; i < 4; ++i)
            in.addEvent (block % 2 == 0 ? noteOn (i * 16, 60 + i) : noteOff (i * 16, 60 + i), EventList::BySamplePosition);

        // This happens in blocks 0, 3, ... 9999, which is 3334 times. The note goes in between
        // those at 32 and 48, so it also exercises an insertion in the middle.
        if (block % 3 == 0)
            in.addEvent (noteOn (40, 90), EventList::BySamplePosition); // never released

        delay.process (in, out, 64);
        // The memory is fed with the delayed output, not the input, so it tracks the notes that
        // have actually been passed on.
        memory.process (out);
        eventsOut += out.getNumEvents();

        // Every third block leaves a note on pitch 90 that nothing releases. Fifty blocks gather
        // at most 17 of them, and this flush keeps the memory below its 100 entries; without it,
        // the thousands left over would force it to grow.
        if (block % 50 == 49)
        {
            panic.clear();
            memory.generateNoteOffs (panic, Timestamp(), 0);
            noteOffsOut += panic.getNumEvents();
        }
    }

    EXPECT_EQ (scope.allocations(), 0);
    // Still pending at the end: all five events of the last block and the two
    // latest of the block before.
    EXPECT_EQ (eventsOut, 4 * 10000 + 3334 - 7);
    EXPECT_GT (noteOffsOut, 0);
    // A capacity still at its starting value confirms that the memory did not grow on the way.
    EXPECT_EQ (memory.getCapacity(), 100);
}

TEST (EventListAllocation, MidiConversionsNeverAllocateWithinReservedBuffers)
{
    EventList list, back;
    addAll (list, { noteOn (0, 60, 1), rawMidi (3, 0xB1, 7, 100), rawMidi (4, 0xE1, 0, 64), noteOff (60, 60, 1) });

    juce::MidiBuffer buffer;
    // Reserved before counting begins. Four messages of three bytes fit many times over, and each
    // round clears the buffer before writing.
    buffer.ensureSize (4096);
    size_t converted = 0;

    AllocationCounter::Scope scope;

    for (int round = 0; round < 10000; ++round)
    {
        VOXE::eventListToJuceMidiBuffer (list, buffer, true);
        // Clearing first keeps the result at four events per round; appending would pass the
        // list's 100 events in the 26th round and allocate.
        VOXE::juceMidiBufferToEventList (buffer, back, ticks (round), 0.001, true, -1);
        converted += back.getNumEvents();
    }

    EXPECT_EQ (scope.allocations(), 0);
    // All four events come back each time, which shows that the zero count belongs to conversions
    // that did their work.
    EXPECT_EQ (converted, 4u * 10000u);
}
