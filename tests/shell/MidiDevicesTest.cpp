/*
 * Runs the MIDI input and output registries and the output's timed sending against devices in
 * memory, and in the last test the framework's backend against a real sequencer port. Opening a
 * name gives a shared, counted device, and inputs hand over injected messages when a block grabs
 * them. Outputs queue entries with a due time, which a thread sends once its clock reaches it. The
 * timing tests move that clock by hand through one shared variable, so they can check that a
 * message has left on its due time and not just before.
 */
#include "audio/midi/MidiInputEx.h"
#include "audio/midi/MidiOutputEx.h"
#include "tests/support/InMemoryMidiBackend.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    const juce::MidiMessage noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const juce::MidiMessage noteOff = juce::MidiMessage::noteOff (1, 60);

    /** The registries on devices in memory, deleted after every test. */
    class MidiDevices : public testing::Test
    {
    protected:
        // The registries outlive a test unless deleted here, while the backend is still alive; a
        // leftover would carry open devices into the next test.
        void TearDown() override
        {
            MidiInputExManager::deleteInstance();
            MidiOutputExManager::deleteInstance();
        }

        InMemoryMidiBackend backend;
        MidiInputExManager& inputs = *MidiInputExManager::getInstance();
        MidiOutputExManager& outputs = *MidiOutputExManager::getInstance();
    };

    std::vector<juce::uint8> firstBytes (const juce::MidiBuffer& buffer)
    {
        std::vector<juce::uint8> bytes;
        for (const auto m : buffer)
            bytes.push_back (m.data[0]);
        return bytes;
    }

    /** The clock that output tests move by hand. */
    std::atomic<double> fakeNow { 0.0 };
    // A free function on a global, handed to the output by address. The value is atomic because
    // the sending thread reads it while the test writes it.
    double fakeClock()  { return fakeNow.load(); }

    void blockAt (AudioPlayHeadEx& playHead, double startMs, int numSamples, double rate, int latency)
    {
        playHead.blockStartTime = startMs;
        playHead.blockSize = numSamples;
        playHead.sampleRate = rate;
        playHead.outputLatency = latency;
    }
}

TEST_F (MidiDevices, ANameOpenedTwiceIsOneInputThatOutlivesOneRelease)
{
    backend.addInput ("Keys");
    inputs.prepareToPlay (sampleRate, blockSize);

    auto* first = inputs.open ("Keys");
    auto* second = inputs.open ("Keys");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second);
    EXPECT_EQ (inputs.getReferenceCount (first), 2);
    EXPECT_EQ (backend.getNumOpenInputPorts(), 1);

    // One of two references goes, so the device must stay open and keep delivering; only the
    // second release closes the port.
    inputs.release (second);
    EXPECT_EQ (inputs.getNumOpenInputs(), 1);
    backend.inject ("Keys", { noteOn });
    EXPECT_TRUE (inputs.grabMidiInputs());
    EXPECT_EQ (firstBytes (*first->getMessages()), std::vector<juce::uint8> { 0x90 });

    inputs.release (first);
    EXPECT_EQ (inputs.getNumOpenInputs(), 0);
    EXPECT_EQ (backend.getNumOpenInputPorts(), 0);
}

TEST_F (MidiDevices, NoneOrAnAbsentNameOpensNothing)
{
    backend.addInput ("Keys");
    backend.addOutput ("Synth");
    for (auto name : { "[ None ]", "Gone", "" })
    {
        EXPECT_EQ (inputs.open (name), nullptr) << name;
        EXPECT_EQ (outputs.open (name), nullptr) << name;
    }
    // A failed open must leave no entry behind in either registry.
    EXPECT_EQ (inputs.getNumOpenInputs() + outputs.getNumOpenOutputs(), 0);
}

TEST_F (MidiDevices, ActiveSenseNeverReachesABlock)
{
    backend.addInput ("Keys");
    inputs.prepareToPlay (sampleRate, blockSize);
    auto* input = inputs.open ("Keys");

    // 0xfe is Active Sense. Notes stand on both sides of it to show that this one message is
    // dropped and not the rest of the batch.
    backend.inject ("Keys", { noteOn, juce::MidiMessage (0xfe), noteOff });
    inputs.grabMidiInputs();

    EXPECT_EQ (firstBytes (*input->getMessages()), (std::vector<juce::uint8> { 0x90, 0x80 }));
}

TEST_F (MidiDevices, NothingIsDeliveredBeforeTheDeviceStartsAndPreparingDropsTheBacklog)
{
    backend.addInput ("Keys");
    auto* input = inputs.open ("Keys");
    backend.inject ("Keys", { noteOn });

    EXPECT_FALSE (inputs.grabMidiInputs());
    EXPECT_TRUE (input->getMessages()->isEmpty());

    inputs.prepareToPlay (sampleRate, blockSize);
    EXPECT_FALSE (inputs.grabMidiInputs());
}

TEST_F (MidiDevices, AShorterBlockGetsItsMessagesInsideIt)
{
    backend.addInput ("Keys");
    inputs.prepareToPlay (sampleRate, blockSize);
    auto* input = inputs.open ("Keys");
    // Arrival offsets count from this collection. A sleep that runs long only puts the message
    // further past sample 63, so the limited result stays the same.
    inputs.grabMidiInputs();

    // About 880 samples pass before the message arrives: in a 64-sample block it goes to
    // the last sample, not past the block's end.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    backend.inject ("Keys", { noteOn });
    ASSERT_TRUE (inputs.grabMidiInputs (64));

    for (const auto m : *input->getMessages())
        EXPECT_EQ (m.samplePosition, 63);
}

// B and C are neighbours: a loop that steps on after removing B would skip C, which has moved into
// its place.
TEST_F (MidiDevices, ASweepRemovesVanishedNeighboursAndKeepsTheRest)
{
    for (auto name : { "A", "B", "C", "D" })
    {
        backend.addInput (name);
        backend.addOutput (name);
        ASSERT_NE (inputs.open (name), nullptr);
        ASSERT_NE (outputs.open (name), nullptr);
    }
    // Second references to the first and the last name. The sweep must keep their counts at 2, not
    // just keep the devices.
    auto* a = inputs.open ("A");
    auto* d = outputs.open ("D");

    for (auto name : { "B", "C" })
    {
        backend.removeInput (name);
        backend.removeOutput (name);
    }
    inputs.closeAllDevicesNotPresentOnSystem();
    outputs.closeAllDevicesNotPresentOnSystem();

    EXPECT_EQ (inputs.getNumOpenInputs(), 2);
    EXPECT_EQ (outputs.getNumOpenOutputs(), 2);
    EXPECT_EQ (inputs.getReferenceCount (a), 2);
    EXPECT_EQ (outputs.getReferenceCount (d), 2);
    EXPECT_EQ (inputs.open ("D"), inputs.open ("D"));
    EXPECT_EQ (backend.getNumOpenInputPorts(), 2);
    EXPECT_EQ (backend.getNumOpenOutputPorts(), 2);
}

TEST_F (MidiDevices, AnOutputOpenedTwiceIsOneDeviceWithOneThread)
{
    backend.addOutput ("Synth");
    auto* first = outputs.open ("Synth");
    auto* second = outputs.open ("Synth");

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second);
    EXPECT_EQ (outputs.getReferenceCount (first), 2);
    EXPECT_EQ (backend.getNumOpenOutputPorts(), 1);
    EXPECT_TRUE (first->isThreadRunning());

    outputs.release (first);
    EXPECT_TRUE (second->isThreadRunning());
}

TEST_F (MidiDevices, ReleasedWithEntriesQueuedSendsNone)
{
    backend.addOutput ("Synth");
    auto* output = outputs.open ("Synth");
    // Due a minute ahead on the real clock, so the entry is still queued when the output is
    // released.
    ASSERT_TRUE (output->send (noteOn, juce::Time::getMillisecondCounterHiRes() + 60000.0));

    outputs.release (output);

    EXPECT_EQ (backend.getNumOpenOutputPorts(), 0);
    EXPECT_TRUE (backend.getSent().empty());
}

namespace
{
    /** One output on the hand-moved clock. */
    class MidiOutputTiming : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The variable is shared by the whole file and keeps the last test's time. It goes
            // back to 0 before the output opens, or new entries could be due at once.
            fakeNow = 0.0;
            backend.addOutput ("Synth");
            ASSERT_TRUE (output.open ("Synth"));
        }

        /** Moves the clock and waits for that many messages to have left in all. */
        bool advanceTo (double now, size_t expectedSent)
        {
            // expectedSent counts from the start of the test, not from the last call. With 0 or an
            // unchanged count the wait ends at once, and the pause after it does the checking.
            fakeNow = now;
            const bool reached = testsupport::waitUntil ([&] { return backend.getSent().size() >= expectedSent; }, 2000);
            // A few of the thread's polls more: nothing else may leave.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            return reached && backend.getSent().size() == expectedSent;
        }

        InMemoryMidiBackend backend;
        // Declared after the backend, so it is destroyed first, while the backend it sends through
        // still exists.
        MidiOutputEx output { &fakeClock };
    };
}

TEST_F (MidiOutputTiming, MessagesAreDueWhenTheirSampleIsHeard)
{
    AudioPlayHeadEx playHead (true);
    blockAt (playHead, 1000.0, 256, 44100.0, 512);
    juce::MidiBuffer block;
    block.addEvent (noteOn, 0);
    block.addEvent (noteOff, 255);
    block.addEvent (noteOff, 256);   // past the block: not this block's

    ASSERT_TRUE (output.sendBuffer (block, &playHead));
    EXPECT_EQ (output.getNumQueued(), 2);

    // 512 / 44100 s = 11.610 ms, 767 / 44100 s = 17.392 ms.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    // The steps lie about 0.01 ms either side of each due time: 1000 + 11.610 = 1011.610 ms for
    // sample 0 and 1000 + 17.392 = 1017.392 ms for sample 255.
    EXPECT_TRUE (advanceTo (1011.60, 0));
    EXPECT_TRUE (advanceTo (1011.62, 1));
    EXPECT_TRUE (advanceTo (1017.38, 1));
    EXPECT_TRUE (advanceTo (1017.40, 2));
    EXPECT_EQ (backend.getSent()[1].bytes, (std::vector<juce::uint8> { 0x80, 60, 0 }));
}

TEST_F (MidiOutputTiming, SysexIsSkippedAndLaterMessagesSent)
{
    AudioPlayHeadEx playHead (true);
    blockAt (playHead, 0.0, 256, 44100.0, 0);
    const juce::uint8 sysexData[] = { 1, 2, 3, 4, 5 };
    juce::MidiBuffer block;
    block.addEvent (noteOn, 0);
    block.addEvent (juce::MidiMessage::createSysExMessage (sysexData, 5), 10);
    block.addEvent (noteOff, 20);

    ASSERT_TRUE (output.sendBuffer (block, &playHead));
    // Sample 20 is due at 0.45 ms, so by 100 ms everything queued has left; a sysex let through
    // would make the count 3.
    ASSERT_TRUE (advanceTo (100.0, 2));
    EXPECT_EQ (backend.getSent()[0].bytes[0], 0x90);
    EXPECT_EQ (backend.getSent()[1].bytes[0], 0x80);
}

TEST_F (MidiOutputTiming, AFullRingRefusesUntilDueEntriesLeft)
{
    // The clock stands at 0 and every entry is due at 10, so none leaves while the ring fills up.
    for (int i = 0; i < MidiOutputEx::ringSize; ++i)
        ASSERT_TRUE (output.send (noteOn, 10.0)) << i;

    EXPECT_FALSE (output.send (noteOff, 10.0));
    EXPECT_EQ (output.getNumQueued(), MidiOutputEx::ringSize);

    ASSERT_TRUE (advanceTo (10.0, (size_t) MidiOutputEx::ringSize));
    EXPECT_TRUE (output.send (noteOff, 20.0));
    EXPECT_TRUE (advanceTo (20.0, (size_t) MidiOutputEx::ringSize + 1));
}

TEST_F (MidiOutputTiming, NoSampleRateQueuesNothing)
{
    AudioPlayHeadEx playHead (true);
    blockAt (playHead, 0.0, 256, 0.0, 0);
    juce::MidiBuffer block;
    block.addEvent (noteOn, 0);

    // A rate of 0 gives no time per sample, so no due time can be worked out and the whole block
    // is refused.
    EXPECT_FALSE (output.sendBuffer (block, &playHead));
    EXPECT_EQ (output.getNumQueued(), 0);
}

namespace
{
    // Blocks of a quarter of a quarter note, 480 samples at 48 kHz, 10 ms apart: a Clock
    // every 80 samples.
    constexpr int clockBlockSize = 480;
    // 480 samples last 10 ms, so a quarter note is 40 ms or 1920 samples, and 1920 / 24 = 80.
    constexpr double clockSampleRate = 48000.0;

    struct ClockBlock { bool playing; double startQuarterNotes; };
    struct ClockEvent { juce::uint8 status; int block; int sample; };

    struct ClockCase
    {
        const char* name;
        bool clockOn;
        std::vector<ClockBlock> blocks;
        std::vector<ClockEvent> expected;
    };

    void PrintTo (const ClockCase& c, std::ostream* os)    { *os << c.name; }

    std::vector<ClockEvent> clocksOfBlock (int block)
    {
        std::vector<ClockEvent> events;
        for (int sample = 0; sample < clockBlockSize; sample += 80)
            events.push_back ({ 0xf8, block, sample });
        return events;
    }

    // Appends the lists in argument order. first is taken by value, so joining onto startOfPlay
    // leaves the shared list as it is.
    template <typename... Lists>
    std::vector<ClockEvent> join (std::vector<ClockEvent> first, const Lists&... rest)
    {
        (first.insert (first.end(), rest.begin(), rest.end()), ...);
        return first;
    }

    // The first block starts at 100 ms, so with the clock at 0 nothing is due while the blocks are
    // queued.
    double clockBlockStartMs (int block)    { return 100.0 + 10.0 * block; }

    /** Due time as the output works it out, so that the clock can be set exactly on it. */
    double dueTime (const ClockEvent& e)
    {
        // Block 1, sample 80 gives 110 + 80 / 48 = 111.667 ms. Another order of the operations
        // could round differently and miss the output's own value by a bit.
        return clockBlockStartMs (e.block) + e.sample * (1000.0 / clockSampleRate);
    }

    const std::vector<ClockEvent> startOfPlay = join (std::vector<ClockEvent> { { 0xfa, 0, 0 } }, clocksOfBlock (0));

    // MidiOutputTiming already derives from testing::Test, so the parameter comes in through
    // WithParamInterface; TestWithParam would add a second Test base.
    class MidiClockGeneration : public MidiOutputTiming, public testing::WithParamInterface<ClockCase> {};
}

TEST_P (MidiClockGeneration, ClocksLeaveAtTheirSamples)
{
    const auto& c = GetParam();
    output.setSendMidiClock (c.clockOn);

    AudioPlayHeadEx playHead (true);
    for (size_t i = 0; i < c.blocks.size(); ++i)
    {
        blockAt (playHead, clockBlockStartMs ((int) i), clockBlockSize, clockSampleRate, 0);
        playHead.playing = c.blocks[i].playing;
        playHead.blockStart = Timestamp (c.blocks[i].startQuarterNotes);
        playHead.blockLength = Timestamp (1, 4);
        // The buffer is empty, so what is sent comes from the clock alone. The call must return
        // true even with the clock off and nothing to queue.
        ASSERT_TRUE (output.sendBuffer (juce::MidiBuffer(), &playHead));
    }

    // The clock steps onto every due time in turn: just before it, only the earlier
    // events have left; on it, those due then too.
    size_t sentBefore = 0;
    for (size_t i = 0; i < c.expected.size();)
    {
        const double due = dueTime (c.expected[i]);
        size_t through = i;
        // Start and the first Clock share 100 ms, so they go as one step: through becomes 2 and
        // both must have left. The exact comparison works since equal block and sample numbers go
        // through the same arithmetic.
        while (through < c.expected.size() && dueTime (c.expected[through]) == due)
            ++through;

        ASSERT_TRUE (advanceTo (due - 0.001, sentBefore)) << "before block " << c.expected[i].block << " sample " << c.expected[i].sample;
        ASSERT_TRUE (advanceTo (due, through)) << "at block " << c.expected[i].block << " sample " << c.expected[i].sample;
        sentBefore = i = through;
    }
    // Goes to the end of the last block to catch extra events. For the case with no expected
    // events this is the only check on the count.
    ASSERT_TRUE (advanceTo (clockBlockStartMs ((int) c.blocks.size()), c.expected.size()));

    const auto sent = backend.getSent();
    for (size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_EQ (sent[i].bytes, std::vector<juce::uint8> { c.expected[i].status }) << "event " << i;
}

// The second case expects 1 + 4 * 6 = 25 events. In the stop case the stopped block gives 0xfc
// alone, with no Clock at its first sample.
INSTANTIATE_TEST_SUITE_P (Cases, MidiClockGeneration, testing::Values (
    ClockCase { "StartOfPlayGivesStartThenClockOnOneSample", true, { { true, 0.0 } }, startOfPlay },
    ClockCase { "TwentyFourClocksPerQuarterNote", true,
                { { true, 0.0 }, { true, 0.25 }, { true, 0.5 }, { true, 0.75 } },
                join (startOfPlay, clocksOfBlock (1), clocksOfBlock (2), clocksOfBlock (3)) },
    ClockCase { "StopGivesStopAtTheBlockStart", true, { { true, 0.0 }, { false, 0.25 } },
                join (startOfPlay, std::vector<ClockEvent> { { 0xfc, 1, 0 } }) },
    // A locate while playing: 24 per quarter note from the new place, not every clock
    // of the skipped hundred quarter notes at once.
    ClockCase { "ALocateClocksOnFromTheNewPlace", true, { { true, 0.0 }, { true, 100.0 } },
                join (startOfPlay, clocksOfBlock (1)) },
    ClockCase { "SwitchedOffSendsNoClock", false, { { true, 0.0 }, { false, 0.25 } }, {} }),
    [] (const testing::TestParamInfo<ClockCase>& info) { return std::string (info.param.name); });

TEST_F (MidiOutputTiming, PreparingTheClockSetsTheSongPositionToTheTop)
{
    output.prepareMidiClock();
    EXPECT_TRUE (backend.getSent().empty());   // the clock is off

    output.setSendMidiClock (true);
    // These messages are sent at once and not queued, so they can be read without moving the clock
    // or waiting.
    output.prepareMidiClock();

    const auto sent = backend.getSent();
    ASSERT_EQ (sent.size(), 3u);
    EXPECT_EQ (sent[0].bytes, (std::vector<juce::uint8> { 0xf2, 0, 0 }));
    EXPECT_EQ (sent[1].bytes, (std::vector<juce::uint8> { 0xf8 }));
    EXPECT_EQ (sent[2].bytes, (std::vector<juce::uint8> { 0xf2, 0, 0 }));
}

// The framework's sequencer ports, where the machine has a sequencer: a virtual output
// port of this process is opened by name as an input, and what it sends arrives.
TEST (SequencerBackend, AVirtualPortIsOpenedByNameAndDelivers)
{
    if (! juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "no sequencer on this machine";

    juce::ScopedJuceInitialiser_GUI framework;
    JuceMidiDeviceBackend backend;
    auto virtualPort = juce::MidiOutput::createNewDevice ("Rackmere Test Port");
    ASSERT_NE (virtualPort, nullptr);
    ASSERT_TRUE (testsupport::waitUntil ([&] { return backend.getInputNames().contains ("Rackmere Test Port"); }, 2000));

    struct Receiver : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
        {
            if (m.isNoteOn())
                received = m.getNoteNumber();
        }
        // Written on the MIDI thread and read on this one. -1 is no note number, so it can't be
        // mistaken for a received note.
        std::atomic<int> received { -1 };
    } receiver;

    // Declared after receiver, so the port closes before the object its callbacks go to is
    // destroyed.
    auto port = backend.openInput ("Rackmere Test Port", receiver);
    ASSERT_NE (port, nullptr);
    virtualPort->sendMessageNow (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    EXPECT_TRUE (testsupport::waitUntil ([&] { return receiver.received.load() == 61; }, 2000));

    // The kernel's own ports ("Timer", "Announce") take no rows.
    const auto names = backend.getInputNames();
    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        if (JuceMidiDeviceBackend::isSystemPort (device))
        {
            EXPECT_FALSE (names.contains (device.name)) << device.name;
        }
    }
}
