// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

// X error handling is declared through the framework's X11 headers: before its GUI header.
#include "tests/support/GuiTest.h"

#include "tests/shell/ShellTestKit.h"

#include "Source/AudioBlockRenderer.h"
#include "Source/MultiMidiSelectorComponent.h"
#include "Source/PreferencesComponent.h"
#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/audiograph/VOXE/VOXE.h"
#include "tests/shell/PumpedMainComponentTest.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/InMemoryMidiBackend.h"
#include "tests/support/MessageLoop.h"

#include <algorithm>
#include <thread>

namespace
{
    using testsupport::PumpedAudioDevice;

    /** The main component on a pumped device, with MIDI devices in memory present from
        its first start (no preferences file). */
    class MidiRows : public testsupport::GuiTest
    {
    protected:
        void SetUp() override
        {
            GuiTest::SetUp();
            // A skip inside the base's SetUp returns only from there, so this one has to stop by
            // itself before it builds the main component.
            if (IsSkipped())
                return;

            // The devices must be there before the main component is made, as its first start
            // fills the rows from those present.
            for (auto name : { "Keys", "Pads" })
                backend.addInput (name);
            backend.addOutput ("Synth");

            main = std::make_unique<MainComponent>();
            device = PumpedAudioDevice::current();
            ASSERT_NE (device, nullptr);
            // The rows chosen at the first start are applied on the message thread.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            main->setBPM (120.0);
        }

        void TearDown() override
        {
            // The main component's rows use the registries' devices, so it goes first. This also
            // runs after a skip, when main is null and reset does nothing.
            main.reset();
            MidiInputExManager::deleteInstance();
            MidiOutputExManager::deleteInstance();
        }

        MultiMidiSelectorComponent& inputRows() const   { return *main->getPreferences()->getMultiMidiSelectorComponent (true); }

        shelltest::ScopedSettingsFolder settings;
        InMemoryMidiBackend backend;
        shelltest::ScopedPumpedDeviceType pumpedType;
        // Declared after the settings folder, the backend and the device type, so they exist
        // before it and are destroyed after it.
        std::unique_ptr<MainComponent> main;
        PumpedAudioDevice* device = nullptr;
    };
}

TEST_F (MidiRows, AFirstStartFillsTheInputRowsInOrderAndSavesThem)
{
    EXPECT_EQ (inputRows().getComboBoxValue (0), "Keys");
    EXPECT_EQ (inputRows().getComboBoxValue (1), "Pads");
    // Two devices fill two rows; the rows beyond them keep the entry for no device.
    EXPECT_EQ (inputRows().getComboBoxValue (2), "[ None ]");
    ASSERT_NE (inputRows().getInputIO (1), nullptr);

    const auto xml = main->getPreferences()->createXml();
    auto* rows = xml->getChildByName ("MidiInputs");
    ASSERT_NE (rows, nullptr);
    EXPECT_EQ (rows->getStringAttribute ("row0"), "Keys");
    EXPECT_EQ (rows->getStringAttribute ("row1"), "Pads");
    EXPECT_EQ (rows->getStringAttribute ("row5"), "[ None ]");
}

TEST_F (MidiRows, ADeviceNoteAndAKeyboardNoteOfOneBlockBothReachRowZero)
{
    device->pump (512);

    backend.inject ("Keys", { juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100) });
    backend.inject ("Pads", { juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100) });
    // All three notes arrive between two pumps, so they belong to one block. Keys is on row 0 and
    // Pads on row 1, and the keyboard state's note joins row 0.
    main->getKeyboardState().noteOn (1, 64, 1.0f);
    device->pump (512);

    const auto& row0 = main->getBlockRenderer().getInputEventList (0);
    ASSERT_EQ (row0.getNumEvents(), 2u);
    // The sum is 114 in either order, so the test doesn't depend on which of the two comes first.
    EXPECT_EQ (row0.getEvent (0).pitch + row0.getEvent (1).pitch, 50 + 64);
    const auto& row1 = main->getBlockRenderer().getInputEventList (1);
    ASSERT_EQ (row1.getNumEvents(), 1u);
    EXPECT_EQ (row1.getEvent (0).pitch, 40);
}

TEST_F (MidiRows, AClockOnRowZeroDrivesTheTransportAndItsTempoOutlivesIt)
{
    const double blockMs = 512.0 / 44100.0 * 1000.0;
    // A block lasts 11.61 ms and a clock interval at 90 BPM 27.78 ms, so 150 blocks take about
    // 1.74 s and bring around 63 clocks.
    const double clockMs = 60000.0 / (90.0 * 24.0);
    device->pump (512);

    // Blocks come at the device's pace and the clock's messages arrive between them,
    // as from a device's MIDI thread.
    const double start = juce::Time::getMillisecondCounterHiRes();
    backend.inject ("Keys", { juce::MidiMessage::midiStart() });
    int clocksSent = 0;
    for (int block = 1; block <= 150; ++block)
    {
        const double blockDue = start + block * blockMs;
        // Each pump waits for its time, so samples and real time keep step; messages are placed in
        // a block by when they arrive.
        while (juce::Time::getMillisecondCounterHiRes() < blockDue)
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            // Each clock's time is reckoned from the start, so one sent late does not push back
            // those after it.
            if (now >= start + clocksSent * clockMs)
            {
                backend.inject ("Keys", { juce::MidiMessage::midiClock() });
                ++clocksSent;
            }
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        device->pump (512);
    }

    EXPECT_NEAR (main->getBPM(), 90.0, 3.0);
    const auto followedPosition = main->getPlayHead().blockStart.toDouble();
    // Each clock is 1/24 of a quarter note, so 63 clocks make about 2.6. The margin takes in
    // jitter and the length of the block.
    EXPECT_NEAR (followedPosition, clocksSent / 24.0, 0.5);

    // No clock for more than a second of samples: the own transport goes on at 90.
    for (int block = 0; block < 100; ++block)
        device->pump (512);
    // 100 blocks are 51200 samples, 1.16 s at 44.1 kHz. Samples count here, not real time, so the
    // pumps need not wait.
    const double tempo = main->getBPM();
    EXPECT_NEAR (tempo, 90.0, 3.0);
    const auto before = main->getPlayHead().blockStart.toDouble();
    device->pump (512);
    // At 90 BPM a block moves 1.5 * 0.01161 = 0.0174 quarter notes. The tempo read back is used,
    // since it is only near 90 and this margin is tight.
    EXPECT_NEAR (main->getPlayHead().blockStart.toDouble() - before, tempo / 60.0 * 512.0 / 44100.0, 1.0e-4);
    EXPECT_GT (before, followedPosition);
}

TEST_F (MidiRows, MidiInWiredToMidiOutLeavesThroughOutputRowZeroWhenDue)
{
    auto& outputs = *main->getPreferences()->getMultiMidiSelectorComponent (false);
    outputs.setComboBoxValue (0, "Synth");
    // The chosen device is opened on the message thread, so the loop has to run before getOutputIO
    // can give it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_NE (outputs.getOutputIO (0), nullptr);

    auto& graph = main->getRootGraph();
    VOXE::Undoableaction_Graph_Connect_Pins connect (graph.getPin (VOXE::In, VOXE::Events, 0),
                                               graph.getPin (VOXE::Out, VOXE::Events, 0), 1.0f);
    ASSERT_TRUE (connect.perform());

    device->pump (512);
    main->getKeyboardState().noteOn (1, 64, 1.0f);
    backend.inject ("Keys", { juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100) });
    // This time and the one after the pump enclose the moment the block starts; the send times are
    // checked against them.
    const double beforeBlock = juce::Time::getMillisecondCounterHiRes();
    device->pump (512);
    const double afterBlock = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (testsupport::waitUntil ([&] { return backend.getSent().size() >= 2; }, 2000));
    std::vector<int> pitches;
    for (const auto& sent : backend.getSent())
    {
        EXPECT_EQ (sent.device, "Synth");
        EXPECT_EQ (sent.bytes[0], 0x90);
        pitches.push_back (sent.bytes[1]);
        // Due at the block's start plus the sample's offset (no device latency here), and
        // sent within a few of the thread's 1 ms polls.
        EXPECT_GE (sent.timeMs, beforeBlock);
        EXPECT_LE (sent.timeMs, afterBlock + 512.0 / 44.1 + 5.0);
    }
    // Sorted because either note may leave first, depending on where each landed in the block.
    std::sort (pitches.begin(), pitches.end());
    EXPECT_EQ (pitches, (std::vector<int> { 50, 64 }));
}

TEST_F (MidiRows, AnOutputSendingItsClockGetsEveryBlockAlsoOnesWithoutEvents)
{
    auto& outputs = *main->getPreferences()->getMultiMidiSelectorComponent (false);
    outputs.setComboBoxValue (0, "Synth");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    auto* synth = outputs.getOutputIO (0);
    ASSERT_NE (synth, nullptr);
    synth->setSendMidiClock (true);

    // 40 blocks of 512 samples at 120 BPM span 0.929 quarter notes: Start, then a Clock
    // every 24th of a quarter note from the first block's start, 23 in all.
    for (int block = 0; block < 40; ++block)
        device->pump (512);

    ASSERT_TRUE (testsupport::waitUntil ([&] { return backend.getSent().size() >= 24; }, 2000));
    const auto sent = backend.getSent();
    // 0.929 * 24 = 22.3, so clocks 0 to 22 fall within the blocks; with the Start that makes 24
    // messages.
    ASSERT_EQ (sent.size(), 24u);
    EXPECT_EQ (sent[0].bytes, std::vector<juce::uint8> { 0xfa });
    for (size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ (sent[i].bytes, std::vector<juce::uint8> { 0xf8 }) << i;
}

TEST_F (MidiRows, SixInputAndSixOutputRowsAllocateNothingOverAThousandBlocks)
{
    auto& outputs = *main->getPreferences()->getMultiMidiSelectorComponent (false);
    for (int row = 0; row < 6; ++row)
    {
        // Each row gets a device of its own, since one name on several rows would be one shared
        // input or output.
        const auto name = "Device " + juce::String (row);
        backend.addInput (name);
        backend.addOutput (name);
        inputRows().setComboBoxValue (row, name);
        outputs.setComboBoxValue (row, name);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    for (int row = 0; row < 6; ++row)
    {
        // Checked first, because rows without a device would pass the count without doing the
        // work.
        ASSERT_NE (inputRows().getInputIO (row), nullptr) << row;
        ASSERT_NE (outputs.getOutputIO (row), nullptr) << row;
    }


    EXPECT_EQ (shelltest::allocationsOverAThousandBlocks (*main, *device), 0);
}

TEST_F (MidiRows, ANewDeviceOnARowEndsTheNotesHeldThroughIt)
{
    auto& outputs = *main->getPreferences()->getMultiMidiSelectorComponent (false);
    outputs.setComboBoxValue (0, "Synth");
    // Pads is already on row 1 from the first start, so row 3 shares that open input. Changing row
    // 3 later leaves it in use by row 1.
    inputRows().setComboBoxValue (3, "Pads");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_NE (inputRows().getInputIO (3), nullptr);

    // A graph input on row 3, wired to MIDI Out.
    auto& graph = main->getRootGraph();
    auto* rowThree = new VOXE::EventPin (VOXE::In, "Row 3", 3);
    graph.addPin (rowThree);
    VOXE::Undoableaction_Graph_Connect_Pins connect (rowThree, graph.getPin (VOXE::Out, VOXE::Events, 0), 1.0f);
    ASSERT_TRUE (connect.perform());

    device->pump (512);
    backend.inject ("Pads", { juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100) });
    device->pump (512);
    // The note-on has left through Synth, so from here on a note is held that needs a note-off.
    ASSERT_TRUE (testsupport::waitUntil ([&] { return backend.getSent().size() >= 1; }, 2000));

    auto& pending = static_cast<VOXE::EventPin*> (graph.getPin (VOXE::Out, VOXE::Events, 0))->getEventList();
    // Empty before the change, so the one event found afterwards must come from it.
    ASSERT_EQ (pending.getNumEvents(), 0u);

    backend.addInput ("Drums");
    inputRows().setComboBoxValue (3, "Drums");
    // Applies the change without pumping a block, as a block would pass the note-off on and empty
    // the list.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_EQ (inputRows().getInputIO (3)->getName(), "Drums");

    // The row's connections were told to end what passed them: the note-off waits in
    // the pin they lead to.
    ASSERT_EQ (pending.getNumEvents(), 1u);
    EXPECT_EQ (pending.getEvent (0).pitch, 45);
    EXPECT_FALSE (pending.getEvent (0).isNoteOn());
}
