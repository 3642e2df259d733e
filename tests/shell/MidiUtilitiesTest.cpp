/*
 * Exercises three small MIDI helpers with hand-made keys, notes and blocks. The keyboard
 * translator is judged by the callbacks a recording listener collects, or by asking its static key
 * table directly. The delay and the note memory are judged by the juce::MidiBuffer they fill,
 * which is read back as pairs of sample position and raw bytes so that one expectation covers a
 * whole block. Both keep state between calls, so the order of the blocks and of the note events is
 * part of each test.
 */
#include "audio/midi/MidiDelay.h"
#include "audio/midi/MidiNoteMemory.h"
#include "audio/misc/ComputerKeyboardToMidiTranslator.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace
{
    struct Heard
    {
        bool on;
        int channel, note;
        float velocity;
    };

    /** Writes down what a keyboard listener is told. */
    struct RecordingListener : public juce::MidiKeyboardStateListener
    {
        void handleNoteOn (juce::MidiKeyboardState* state, int channel, int note, float velocity) override
        {
            // The translator plays without any keyboard state behind it, so a listener attached to
            // it must be ready for a null pointer here.
            EXPECT_EQ (state, nullptr);
            heard.push_back ({ true, channel, note, velocity });
        }

        void handleNoteOff (juce::MidiKeyboardState* state, int channel, int note, float) override
        {
            EXPECT_EQ (state, nullptr);
            // The release velocity is dropped and 0 stored instead, so a test cannot draw
            // conclusions from the velocity of an "off" entry.
            heard.push_back ({ false, channel, note, 0.0f });
        }

        std::vector<Heard> heard;
    };

    struct At
    {
        int sample;
        std::vector<juce::uint8> bytes;

        // EXPECT_EQ on vectors of At needs this; both the position and every byte must agree.
        bool operator== (const At& other) const { return sample == other.sample && bytes == other.bytes; }
    };

    // GoogleTest finds this function by its name and namespace and uses it when an expectation
    // fails. The cast to int matters because a juce::uint8 would otherwise be streamed as a
    // character, and std::dec puts the stream back so that the next position is not printed in
    // hex.
    void PrintTo (const At& at, std::ostream* os)
    {
        *os << "@" << at.sample << ":";
        for (auto b : at.bytes)
            *os << " " << std::hex << (int) b << std::dec;
    }

    std::vector<At> contents (const juce::MidiBuffer& buffer)
    {
        std::vector<At> result;
        // Iteration follows the buffer's order, by sample and then by insertion, so expected lists
        // must be written in that order. The bytes are copied because the metadata merely points
        // into the buffer.
        for (const auto metadata : buffer)
            result.push_back ({ metadata.samplePosition, { metadata.data, metadata.data + metadata.numBytes } });
        return result;
    }
}

//==============================================================================
TEST (ComputerKeyboardToMidi, KeysPlayTheirNotesOnChannelOneOrAreConsumedOrPassedOn)
{
    RecordingListener listener;
    ComputerKeyboardToMidiTranslator translator (&listener);

    // Q down and up: middle C at full velocity, then its note-off.
    EXPECT_TRUE (translator.handleVirtualKey (16, true));
    EXPECT_TRUE (translator.handleVirtualKey (16, false));
    ASSERT_EQ (listener.heard.size(), 2u);
    EXPECT_TRUE (listener.heard[0].on);
    EXPECT_EQ (listener.heard[0].channel, 1);
    EXPECT_EQ (listener.heard[0].note, 60);
    EXPECT_EQ (listener.heard[0].velocity, 1.0f);
    EXPECT_FALSE (listener.heard[1].on);
    EXPECT_EQ (listener.heard[1].channel, 1);
    EXPECT_EQ (listener.heard[1].note, 60);

    listener.heard.clear();

    struct Case { int key; bool used; };
    for (const auto& c : { Case { 2, true },        // "1": a gap between black keys, consumed
                           Case { 28, false },      // Return
                           Case { 14, false },      // Backspace
                           Case { 1, false },       // Escape: below the table
                           Case { 54, false },      // right Shift: above it
                           Case { -5, false } })
    {
        // Press and release must give the same answer: a key that is consumed going down but
        // passed on coming up would leave half a keystroke to somebody else.
        EXPECT_EQ (translator.handleVirtualKey (c.key, true), c.used) << c.key;
        EXPECT_EQ (translator.handleVirtualKey (c.key, false), c.used) << c.key;
    }

    EXPECT_TRUE (listener.heard.empty()) << "none of those keys plays";
}

TEST (ComputerKeyboardToMidi, TheLetterRowsAreTwoOctavesOfAPiano)
{
    // Each letter row's white keys climb a C major scale, its black keys on the row above.
    const int bottomWhites[] = { 44, 45, 46, 47, 48, 49, 50, 51, 52, 53 };
    const int topWhites[] = { 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27 };
    // Semitones above the row's first C, one for each white key. The bottom row uses the first
    // ten: key 53 is i = 9 and gives 48 + 16 = 64. The top row uses all twelve: key 27 gives 60 +
    // 19 = 79.
    const int scale[] = { 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19 };

    for (size_t i = 0; i < std::size (bottomWhites); ++i)
        EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (bottomWhites[i]), 48 + scale[i]) << bottomWhites[i];

    for (size_t i = 0; i < std::size (topWhites); ++i)
        EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (topWhites[i]), 60 + scale[i]) << topWhites[i];

    // S D (gap) G H J (gap) L ; above Z..; 2 3 (gap) 5 6 7 (gap) 9 0 (gap) = above Q..
    EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (31), 49);
    // The key above the gap between E and F, where a piano has no black key. It yields no note,
    // yet must differ from notHandled so that the keystroke is still swallowed.
    EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (33), ComputerKeyboardToMidiTranslator::consumed);
    EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (36), 58);
    EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (3), 61);
    EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (8), 70);
    EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (13), 78);
    // Left of the bottom row's first black key. Unlike key 2, which has the same place above the
    // top row and is consumed, this one is not handled at all.
    EXPECT_EQ (ComputerKeyboardToMidiTranslator::noteForKey (30), ComputerKeyboardToMidiTranslator::notHandled);
}

//==============================================================================
TEST (MidiDelay, ANoteLeavesAfterTheDelayAtItsPlaceInTheDueBlock)
{
    struct Case
    {
        const char* name;
        int delay, blockSize, inSample;
        // Where the event must come out: (inSample + delay) divided by blockSize gives the block,
        // the remainder the sample. With 50 + 60 = 110 and blocks of 100, that is block 1, sample
        // 10.
        int dueBlock, dueSample;
    };

    for (const auto& c : { Case { "ten blocks to the sample",       1000, 100, 0,  10, 0 },
                           Case { "within the block",                30,   100, 50, 0,  80 },
                           Case { "across one block boundary",       60,   100, 50, 1,  10 },
                           Case { "no delay",                        0,    100, 99, 0,  99 },
                           Case { "a negative delay is none",        -40,  100, 7,  0,  7 } })
    {
        SCOPED_TRACE (c.name);

        // A new delay for each case, so that nothing pending from the case before can turn up in
        // this one.
        MidiDelay delay;
        delay.setDelay (c.delay);

        // Twenty blocks run well past the latest due block, 10, so an event sent twice or too late
        // is caught as well.
        for (int block = 0; block < 20; ++block)
        {
            juce::MidiBuffer buffer;
            if (block == 0)
                buffer.addEvent (juce::MidiMessage (0x90, 0x40, 0x7f), c.inSample);

            delay.process (buffer, c.blockSize);

            // Outside the due block the buffer must be empty. That includes block 0, so the
            // in-place call has to take the undelayed event out of the buffer it was given.
            const auto expected = block == c.dueBlock ? std::vector<At> { { c.dueSample, { 0x90, 0x40, 0x7f } } }
                                                      : std::vector<At> {};
            EXPECT_EQ (contents (buffer), expected) << "block " << block;
        }
    }
}

TEST (MidiDelay, IntoAnotherBufferItAddsAndLeavesTheInput)
{
    MidiDelay delay;
    // Against blocks of 100, the note at 10 is due at 160, which is block 1, sample 60, and the
    // one at 90 is due at 240, which is block 2, sample 40.
    delay.setDelay (150);

    juce::MidiBuffer input, output;
    input.addEvent (juce::MidiMessage (0x90, 60, 100), 10);
    input.addEvent (juce::MidiMessage (0x80, 60, 0), 90);
    input.addEvent (juce::MidiMessage (0x90, 61, 100), 100);    // beyond the block: not taken
    output.addEvent (juce::MidiMessage (0xb0, 7, 1), 3);

    delay.process (input, output, 100);
    EXPECT_EQ (input.getNumEvents(), 3);
    EXPECT_EQ (contents (output), (std::vector<At> { { 3, { 0xb0, 7, 1 } } }));

    output.clear();
    // Without this the same events would be fed in a second time and delayed again.
    input.clear();
    delay.process (input, output, 100);
    EXPECT_EQ (contents (output), (std::vector<At> { { 60, { 0x90, 60, 100 } } }));

    // What is still on its way is forgotten.
    delay.clear();
    output.clear();
    // This is the block in which the note-off would have left at sample 40, so an empty output
    // shows that clear() dropped it.
    delay.process (input, output, 100);
    EXPECT_TRUE (output.isEmpty());
}

//==============================================================================
TEST (MidiNoteMemory, FollowsTheNotesOfABlockAndEndsThoseStillHeld)
{
    MidiNoteMemory memory;
    EXPECT_TRUE (memory.isEmpty());

    juce::MidiBuffer played;
    played.addEvent (juce::MidiMessage (0x92, 64, 30), 0);    // twice on channel 3 ...
    played.addEvent (juce::MidiMessage (0x92, 64, 90), 5);
    played.addEvent (juce::MidiMessage (0x82, 64, 0), 9);     // ... ended once
    played.addEvent (juce::MidiMessage (0x90, 40, 100), 12);
    played.addEvent (juce::MidiMessage (0x90, 40, 0), 13);    // a note-on of velocity 0 ends it
    played.addEvent (juce::MidiMessage (0xb0, 64, 127), 14);  // not a note
    memory.processMidiBuffer (played);

    ASSERT_EQ (memory.getNumNotes(), 1);
    // Start values that differ from the expected ones, so an output argument left unwritten fails
    // the test.
    juce::uint8 channel = 0xff, note = 0xff, velocity = 0;
    memory.getNote (0, channel, note, velocity);
    // The memory counts channels from 0, like the low four bits of the status byte: 0x92 gives 2,
    // which musicians call channel 3.
    EXPECT_EQ (channel, 2);
    EXPECT_EQ (note, 64);
    EXPECT_EQ (velocity, 127) << "only held, whatever it was played at";

    juce::MidiBuffer ends;
    memory.produceNoteOffs (ends, 33);
    // The note is ended by a note-on of velocity 0 (0x92), not by a 0x82 message. This call leaves
    // the memory filled; the clearing variant below empties it.
    EXPECT_EQ (contents (ends), (std::vector<At> { { 33, { 0x92, 64, 0 } } }));
    EXPECT_FALSE (memory.isEmpty());

    ends.clear();
    memory.produceNoteOffsAndClear (ends, 0);
    EXPECT_EQ (ends.getNumEvents(), 1);
    EXPECT_TRUE (memory.isEmpty());
}

TEST (MidiNoteMemory, ANoteOffEndsTheFirstMatchingNoteOnlyAndKeepsTheOrder)
{
    MidiNoteMemory memory;
    memory.noteOn (0, 60, 10);
    memory.noteOn (1, 60, 20);
    memory.noteOn (0, 62, 30);
    memory.noteOn (0, 60, 40);

    // Takes out the entry of velocity 10, the first with channel 0 and note 60. The other three
    // close up in their old order, so the entry of velocity 40 ends at index 2.
    memory.noteOff (0, 60);
    memory.noteOff (5, 99);     // nothing held there

    juce::MidiBuffer ends;
    memory.produceNoteOffs (ends, 0);
    EXPECT_EQ (contents (ends), (std::vector<At> { { 0, { 0x91, 60, 0 } },
                                                   { 0, { 0x90, 62, 0 } },
                                                   { 0, { 0x90, 60, 0 } } }));

    juce::uint8 channel = 0, note = 0, velocity = 0;
    memory.getNote (2, channel, note, velocity);
    EXPECT_EQ (velocity, 40) << "the later note of the pair stays, with its velocity";
}
