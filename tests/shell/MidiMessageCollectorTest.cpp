#include "audio/midi/MidiMessageCollectorEx.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // The collector's clock, moved by hand.
    double nowMs = 0.0;
    double testClock()  { return nowMs; }

    struct Delivered
    {
        int sample;
        int note;
    };

    std::vector<Delivered> collect (MidiMessageCollectorEx& collector, int numSamples)
    {
        juce::MidiBuffer block;
        collector.removeNextBlockOfMessages (block, numSamples);

        std::vector<Delivered> result;
        for (const auto metadata : block)
            result.push_back ({ metadata.samplePosition, metadata.getMessage().getNoteNumber() });
        return result;
    }

    /** A collector on the hand-moved clock, reset at this rate with the clock at startMs. */
    class ClockedCollector : public MidiMessageCollectorEx
    {
    public:
        explicit ClockedCollector (double sampleRate, double startMs = 0.0) : MidiMessageCollectorEx (&testClock)
        {
            nowMs = startMs;
            reset (sampleRate);
        }
    };

    juce::MidiMessage note (int number)
    {
        return juce::MidiMessage::noteOn (1, number, (juce::uint8) 100).withTimeStamp (1.0);
    }

    struct ArrivalCase
    {
        const char* name;
        double sampleRate;
        int blockSize;
        double arrivalMs;
        int expectedSample;
    };

    class CollectorArrival : public testing::TestWithParam<ArrivalCase> {};
}

// Where a message lands in the next block: its arrival time after the last collection,
// in samples, limited to the block.
TEST_P (CollectorArrival, LandsAtItsArrivalOffset)
{
    const auto& c = GetParam();
    ClockedCollector collector (c.sampleRate, 1000.0);

    nowMs += c.arrivalMs;
    collector.addMessageToQueue (note (60));

    const auto delivered = collect (collector, c.blockSize);
    ASSERT_EQ (delivered.size(), 1u);
    EXPECT_EQ (delivered[0].sample, c.expectedSample);
}

INSTANTIATE_TEST_SUITE_P (Table, CollectorArrival, testing::Values (
    ArrivalCase { "TwoAndAHalfMsAt48k", 48000.0, 512, 2.5, 120 },
    ArrivalCase { "TwentyMsInA256Block", 44100.0, 256, 20.0, 255 },
    ArrivalCase { "AtOnce", 44100.0, 512, 0.0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (MidiMessageCollector, MessagesOfOneInstantKeepTheirOrder)
{
    ClockedCollector collector (44100.0);
    nowMs = 1.0;

    for (int n : { 64, 60, 67 })
        collector.addMessageToQueue (note (n));

    const auto delivered = collect (collector, 512);
    ASSERT_EQ (delivered.size(), 3u);
    EXPECT_EQ (delivered[0].note, 64);
    EXPECT_EQ (delivered[1].note, 60);
    EXPECT_EQ (delivered[2].note, 67);
    EXPECT_EQ (delivered[0].sample, delivered[2].sample);
}

// A stalled audio thread: the queue keeps only the last second.
TEST (MidiMessageCollector, AGapOfOneAndAHalfSecondsDropsTheFirstHalfSecond)
{
    ClockedCollector collector (1000.0);   // one sample per millisecond keeps the arithmetic plain

    nowMs = 100.0;  collector.addMessageToQueue (note (1));
    nowMs = 400.0;  collector.addMessageToQueue (note (2));
    nowMs = 700.0;  collector.addMessageToQueue (note (3));
    nowMs = 1500.0; collector.addMessageToQueue (note (4));

    const auto delivered = collect (collector, 64);
    ASSERT_EQ (delivered.size(), 2u);
    EXPECT_EQ (delivered[0].note, 3);
    EXPECT_EQ (delivered[1].note, 4);
    EXPECT_EQ (delivered[0].sample, 63);
    EXPECT_EQ (delivered[1].sample, 63);
}

// Audio stopped for a day: the arrival offset is limited, not overflowed, and the message
// still lands on the block's last sample.
TEST (MidiMessageCollector, AnArrivalAfterADayWithoutCollectionStillLands)
{
    ClockedCollector collector (96000.0);

    nowMs = 24.0 * 3600.0 * 1000.0;
    collector.addMessageToQueue (note (5));

    const auto delivered = collect (collector, 256);
    ASSERT_EQ (delivered.size(), 1u);
    EXPECT_EQ (delivered[0].sample, 255);
}

TEST (MidiMessageCollector, AnEmptyCollectionLeavesTheDestinationAndRestartsTheClock)
{
    ClockedCollector collector (48000.0);

    juce::MidiBuffer block;
    block.addEvent (note (10), 7);
    nowMs = 50.0;
    collector.removeNextBlockOfMessages (block, 256);
    EXPECT_EQ (block.getNumEvents(), 1);

    // Measured from the collection at 50 ms, not from the reset.
    nowMs = 51.0;
    collector.addMessageToQueue (note (11));
    const auto delivered = collect (collector, 256);
    ASSERT_EQ (delivered.size(), 1u);
    EXPECT_EQ (delivered[0].sample, 48);
}

TEST (MidiMessageCollector, KeyboardNotesArriveAsNoteOnsAndOffs)
{
    ClockedCollector collector (44100.0);

    juce::MidiKeyboardState keyboard;
    keyboard.addListener (&collector);
    keyboard.noteOn (1, 60, 0.5f);
    keyboard.noteOff (1, 60, 0.0f);
    keyboard.removeListener (&collector);

    juce::MidiBuffer block;
    collector.removeNextBlockOfMessages (block, 128);
    std::vector<juce::MidiMessage> messages;
    for (const auto metadata : block)
        messages.push_back (metadata.getMessage());

    ASSERT_EQ (messages.size(), 2u);
    EXPECT_TRUE (messages[0].isNoteOn());
    EXPECT_EQ (messages[0].getVelocity(), 64);
    EXPECT_TRUE (messages[1].isNoteOff());
}

// A producer that outruns the audio thread fills the reserved room and no more: what does
// not fit is dropped, nothing is allocated, and the oldest messages are the ones kept.
// Dropping the messages of more than a second ago keeps the room as well.
TEST (MidiMessageCollector, MessagesBeyondTheReservedRoomAreDroppedWithoutAllocating)
{
    nowMs = 1000.0;
    MidiMessageCollectorEx collector (&testClock);
    collector.reset (44100.0);

    const auto fitting = MidiMessageCollectorEx::reservedQueueBytes / MidiMessageCollectorEx::bytesPerEvent (3);

    {
        AllocationCounter::Scope scope;

        for (int i = 0; i < fitting + 100; ++i)
            collector.addMessageToQueue (note (i % 128));

        // Two seconds later: the old ones go, the new one fits.
        nowMs += 2000.0;
        collector.addMessageToQueue (note (1));

        for (int i = 0; i < fitting + 100; ++i)
            collector.addMessageToQueue (note (2));

        EXPECT_EQ (scope.allocations(), 0);
    }

    juce::MidiBuffer block;
    block.ensureSize ((size_t) MidiMessageCollectorEx::reservedQueueBytes);
    collector.removeNextBlockOfMessages (block, 512);

    EXPECT_EQ (block.getNumEvents(), fitting);
    EXPECT_EQ (block.begin().operator*().getMessage().getNoteNumber(), 1);
}
