// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/shell/PumpedMainComponentTest.h"

#include "Source/AudioBlockRenderer.h"
#include "audio/audiograph/VOXE/VOXE.h"
#include "tests/support/AllocationCounter.h"

#include <array>
#include <cmath>
#include <limits>

namespace
{
    using testsupport::PumpedAudioDevice;

    /** Counts the blocks the graph renders it, and their sizes, without allocating. */
    class BlockCounter : public VOXE::Module
    {
    public:
        BlockCounter() : VOXE::Module ("block counter") {}

        void process (int numSamples) override
        {
            // Sizes past the sixteenth block are not kept, but the count goes on, so a long run
            // cannot write outside the fixed array.
            if (numBlocks < (int) sizes.size())
                sizes[(size_t) numBlocks] = numSamples;
            ++numBlocks;
            processOutputConnections (numSamples);
            clearPins (VOXE::In, numSamples);
        }

        int numBlocks = 0;
        std::array<int, 16> sizes {};
    };

    class AudioCallback : public shelltest::PumpedMainComponentTest
    {
    protected:
        // The channel count has to reach the base class at construction, before SetUp() opens
        // anything, so a fixture with another layout passes its own number here.
        explicit AudioCallback (int numOutputChannels = 2) : PumpedMainComponentTest (numOutputChannels) {}

        void SetUp() override
        {
            PumpedMainComponentTest::SetUp();
            // GoogleTest's skip or fatal failure inside the base SetUp() returns from that
            // function alone, so without this check the lines below would go on to use a device
            // that may not be there.
            if (IsSkipped() || HasFatalFailure())
                return;

            // The expected positions are worked out from this rate and block size, so another
            // device format stops the test here instead of failing later with puzzling numbers.
            ASSERT_EQ (device->getCurrentSampleRate(), 44100.0);
            ASSERT_EQ (device->getCurrentBufferSizeSamples(), 512);
            main->setBPM (120.0);
        }

        // In quarter notes. Once a pump has returned, this is where the next block will start:
        // after 86 blocks it reads 86 block lengths, not 85.
        double position() const     { return main->getPlayHead().blockStart.toDouble(); }
        // The highest absolute sample over all output channels, so 0.0f means that every channel
        // is silent in the first numSamples samples.
        float outputMagnitude (int numSamples) const
        {
            float m = 0.0f;
            for (int c = 0; c < device->getOutputs().getNumChannels(); ++c)
                m = juce::jmax (m, device->getOutputs().getMagnitude (c, 0, numSamples));
            return m;
        }
    };

    // 512 samples last 0.01161 s, and 120 BPM is 2 quarter notes a second, which gives 0.02322. It
    // holds only at the rate, block size and tempo that SetUp() establishes.
    constexpr double quarterNotesPerBlock = 512.0 / 44100.0 * 2.0;
}

TEST_F (AudioCallback, TheOwnTransportMovesByTheBlocksSamples)
{
    ASSERT_TRUE (device->pump (512));
    EXPECT_NEAR (main->getPlayHead().blockLength.toDouble(), quarterNotesPerBlock, 1.0e-5);
    EXPECT_NEAR (quarterNotesPerBlock, 0.023220, 1.0e-6);
    EXPECT_TRUE (main->getPlayHead().playing);

    // Starts at 1 because one block has already been pumped, for 86 in all. They cover 86 *
    // 0.02322 = 1.9969 quarter notes, just inside the 0.01 allowed around 2.0.
    for (int i = 1; i < 86; ++i)
        device->pump (512);

    EXPECT_NEAR (position(), 2.0, 0.01);
    // Each block's length is truncated to whole ticks (600000 per quarter note).
    EXPECT_NEAR (position(), 86 * quarterNotesPerBlock, 86.0 / 600000.0);
    EXPECT_EQ (main->getPlayHead().timeInSamples, 86 * 512);

    // A shorter block than prepared moves by its own samples' worth.
    const auto before = position();
    device->pump (256);
    // Half a block is 0.01161 quarter notes. The tolerance of 1.0e-5 is about six ticks, enough
    // for the truncation of a single block.
    EXPECT_NEAR (position() - before, quarterNotesPerBlock / 2.0, 1.0e-5);
}

TEST_F (AudioCallback, ABlockLongerThanPreparedRendersInChunks)
{
    // The test keeps a plain pointer to read the counts after pumping; the graph calls process()
    // once for each chunk it renders.
    auto* counter = new BlockCounter();
    main->getRootGraph().addModule (counter);

    const auto before = position();
    // Twice the prepared 512 samples, so the graph must run two times within one device callback,
    // and the transport must still move by the whole 1024.
    ASSERT_TRUE (device->pump (1024));
    EXPECT_EQ (counter->numBlocks, 2);
    EXPECT_EQ (counter->sizes[0], 512);
    EXPECT_EQ (counter->sizes[1], 512);
    EXPECT_NEAR (position() - before, 2.0 * quarterNotesPerBlock, 1.0e-5);
    EXPECT_EQ (main->getPlayHead().timeInSamples, 1024);

    // A block of no samples renders nothing and leaves the transport.
    device->pump (0);
    EXPECT_EQ (counter->numBlocks, 2);
    EXPECT_EQ (main->getPlayHead().timeInSamples, 1024);
}

TEST_F (AudioCallback, ADetachedGraphGivesSilenceAndAStillTransport)
{
    // With the metronome at full volume, the silence checked below comes from the detached graph
    // and not from a muted click.
    main->setMetronomeVolume (1.0);

    // Run up to a beat, where the metronome clicks.
    while (position() < 0.9)
        device->pump (512);

    // True detaches and false attaches again. The loop above stops after 39 blocks, at about
    // 0.9056 quarter notes, just short of the beat at 1.0.
    main->graphDetachOrAttach (&main->getRootGraph(), true);
    const auto still = position();

    for (int i = 0; i < 10; ++i)
    {
        device->pump (512);
        EXPECT_EQ (outputMagnitude (512), 0.0f);
    }

    EXPECT_EQ (position(), still);

    main->graphDetachOrAttach (&main->getRootGraph(), false);
    // Ten blocks from 0.9056 reach about 1.138. The fifth runs from 0.9985 to 1.0217 and so holds
    // the beat, which is why the peak is gathered over all ten.
    float loudest = 0.0f;
    for (int i = 0; i < 10; ++i)
    {
        device->pump (512);
        loudest = juce::jmax (loudest, outputMagnitude (512));
    }
    EXPECT_GT (position(), still);
    EXPECT_GT (loudest, 0.1f) << "the metronome clicks once the graph is back";
}

TEST_F (AudioCallback, KeyboardAndRemoteNotesOfOneBlockReachInputListZero)
{
    device->pump (512);

    main->getKeyboardState().noteOn (1, 64, 1.0f);
    // The fractional note is cut, not rounded: 60.9 becomes pitch 60. The 7 does not show up in
    // the event's channel, which is expected to be 0 just as for the keyboard's note.
    main->oxRemoteNoteOnOrOff (7, 60.9f, 0.5f, true);
    device->pump (512);

    const auto& list = main->getBlockRenderer().getInputEventList (0);
    ASSERT_EQ (list.getNumEvents(), 2u);

    // The two notes may come in either order, so they are told apart by pitch.
    bool sawRemote = false;
    for (uint32_t i = 0; i < list.getNumEvents(); ++i)
    {
        const auto& e = list.getEvent (i);
        EXPECT_TRUE (e.isNoteOn());
        EXPECT_EQ (e.channel, 0);
        if (e.pitch == 60)
        {
            sawRemote = true;
            // 0.5 * 127 = 63.5 is cut to 63, which is 0x3f. Rounding here merely undoes the float
            // scaling of a velocity that is already a whole MIDI step.
            EXPECT_EQ (juce::roundToInt (e.onVelocity * 127.0f), 0x3f);   // 90 3C 3F
        }
        else
        {
            EXPECT_EQ (e.pitch, 64);
        }
    }
    EXPECT_TRUE (sawRemote);

    // The list holds the events of the latest block, so a block without new notes must leave it
    // empty.
    device->pump (512);
    EXPECT_EQ (main->getBlockRenderer().getInputEventList (0).getNumEvents(), 0u);
}

TEST_F (AudioCallback, RemoteNotesAreLimitedAndNonFiniteOnesDropped)
{
    // An expectedPitch of -1 marks a note that must be dropped. Otherwise values are limited and
    // then cut: note -3 gives 0, 1.0e20 gives 127, and velocity 0.25 * 127 = 31.75 gives 31.
    struct Case { float note, velocity; int expectedPitch; int expectedVelocity; bool on; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    for (const auto& c : { Case { -3.0f, 0.5f, 0, 63, true },
                           Case { 1.0e20f, 4.0f, 127, 127, true },
                           Case { 72.2f, -1.0f, 72, 0, true },
                           Case { 61.0f, 0.25f, 61, 31, false },
                           Case { nan, 0.5f, -1, 0, true },
                           Case { 60.0f, inf, -1, 0, true } })
    {
        // An empty block between cases keeps one case's events out of the next one's list.
        device->pump (512);
        main->oxRemoteNoteOnOrOff (0, c.note, c.velocity, c.on);
        device->pump (512);

        const auto& list = main->getBlockRenderer().getInputEventList (0);

        if (c.expectedPitch < 0)
        {
            EXPECT_EQ (list.getNumEvents(), 0u) << c.note << " " << c.velocity;
            continue;
        }

        ASSERT_EQ (list.getNumEvents(), 1u) << c.note;
        const auto& e = list.getEvent (0);
        EXPECT_EQ (e.pitch, c.expectedPitch);
        // A note-on of velocity 0 is a note-off on the wire.
        EXPECT_EQ (e.isNoteOn(), c.on && c.expectedVelocity > 0) << c.note;
        // The case with on == false ends up as a note-off, so its expected velocity of 31 is not
        // compared.
        if (e.isNoteOn())
        {
            EXPECT_EQ (juce::roundToInt (e.onVelocity * 127.0f), c.expectedVelocity) << c.note;
        }
    }
}

TEST_F (AudioCallback, AThousandBlocksAfterWarmUpAllocateNothing)
{
    // The click is audible so that the metronome's own rendering falls under the allocation count
    // too.
    main->setMetronomeVolume (0.5);

    EXPECT_EQ (shelltest::allocationsOverAThousandBlocks (*main, *device), 0);
    EXPECT_GT (*main->getCpuLoadAddress(), 0.0f);
}

namespace
{
    class MonoAudioCallback : public AudioCallback
    {
    protected:
        MonoAudioCallback() : AudioCallback (1) {}
    };

    // 200 blocks at 120 BPM cover about 4.64 quarter notes, so several beats pass. Channel 0 is
    // read because it exists in both the stereo and the mono layout.
    float loudestOverTwoBeats (MainComponent& main, PumpedAudioDevice& device)
    {
        main.setMetronomeVolume (1.0);
        float loudest = 0.0f;

        for (int i = 0; i < 200; ++i)
        {
            device.pump (512);
            loudest = juce::jmax (loudest, device.getOutputs().getMagnitude (0, 0, 512));
        }

        return loudest;
    }
}

TEST_F (AudioCallback, TwoOutputChannelsGetTheClick)
{
    EXPECT_GT (loudestOverTwoBeats (*main, *device), 0.1f);
}

TEST_F (MonoAudioCallback, OneOutputChannelGetsNoClick)
{
    // Compared with exactly zero at full metronome volume: with one output channel the click must
    // be left out altogether, not just made quieter.
    EXPECT_EQ (loudestOverTwoBeats (*main, *device), 0.0f);
}

namespace
{
    /** A host's transport, as a plugin host hands it for one block. */
    class HostPlayHead : public juce::AudioPlayHead
    {
    public:
        // Gives the same position on every call, so each block rendered with this play head starts
        // again at 8.0 quarter notes.
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (120.0);
            info.setIsPlaying (true);
            info.setPpqPosition (8.0);
            return info;
        }
    };

    // Takes the first pin of that direction and type without a check, so the root graph must have
    // at least one.
    VOXE::Pin& rootPin (MainComponent& main, VOXE::Direction direction, VOXE::MediaType type)
    {
        return *main.getRootGraph().getPins (direction, type)[0];
    }
}

TEST_F (AudioCallback, ThePluginEntryRendersWithTheHostsTransportMidiAndBuffers)
{
    auto& graph = main->getRootGraph();
    // Joining the root graph's inputs straight to its outputs makes whatever comes in go out
    // again, so the host's buffers show both sides of the path.
    ASSERT_NE (rootPin (*main, VOXE::In, VOXE::Events).connectTo (rootPin (*main, VOXE::Out, VOXE::Events), true), nullptr);
    ASSERT_NE (rootPin (*main, VOXE::In, VOXE::Audio).connectTo (rootPin (*main, VOXE::Out, VOXE::Audio), true), nullptr);

    HostPlayHead host;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // Refills the buffer on each call, because the previous block's output has overwritten the
    // input. The MIDI buffer is not refilled: it carries the notes in and holds the graph's output
    // afterwards.
    const auto runBlock = [&]
    {
        // The host's buffer carries the input and takes the output in place.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 512);

        main->processPluginVersion (nullptr, buffer.getArrayOfReadPointers(), 2, buffer.getArrayOfWritePointers(), 2,
                                    512, midi, &host, nullptr, nullptr, 0);
    };

    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 10);
    main->oxRemoteNoteOnOrOff (0, 60.0f, 0.5f, true);
    runBlock();

    // Both notes went in on row 0 and came back out through the graph's MIDI out.
    EXPECT_EQ (main->getBlockRenderer().getInputEventList (0).getNumEvents(), 2u);
    int notesBack = 0;
    for (const auto metadata : midi)
        notesBack += metadata.getMessage().isNoteOn() ? 1 : 0;
    // Exactly two shows that the host's MIDI buffer is replaced and not added to: with its own
    // note left in place, there would be three.
    EXPECT_EQ (notesBack, 2);

    // The input passes through once (a fresh connection starts a hair below unity), not
    // doubled: the graph adds into outputs that held the input.
    EXPECT_NEAR (buffer.getMagnitude (0, 0, 512), 0.25f, 0.01f);
    EXPECT_NEAR (buffer.getMagnitude (1, 0, 512), 0.25f, 0.01f);

    // The host's position, then one block of it.
    EXPECT_NEAR (main->getPlayHead().blockStart.toDouble(), 8.0 + quarterNotesPerBlock, 1.0e-5);

    // Outputs apart from the inputs start silent, whatever the host left in them.
    juce::AudioBuffer<float> inputs (2, 512), outputs (2, 512);
    inputs.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (outputs.getWritePointer (c), 0.5f, 512);
    // Removes the notes the first block put out, which would otherwise go in again as input.
    midi.clear();
    main->processPluginVersion (nullptr, inputs.getArrayOfReadPointers(), 2, outputs.getArrayOfWritePointers(), 2,
                                512, midi, &host, nullptr, nullptr, 0);
    EXPECT_EQ (outputs.getMagnitude (0, 512), 0.0f);

    // Detached: silence, and the transport stands.
    main->graphDetachOrAttach (&graph, true);
    const auto still = main->getPlayHead().blockStart;
    // The buffer is filled with 0.25 again before the call, so a zero result means the detached
    // path wrote silence over it instead of leaving it alone.
    runBlock();
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (main->getPlayHead().blockStart == still);
    main->graphDetachOrAttach (&graph, false);
}

namespace
{
    /** Remembers the kinds of note event that reach its event input. */
    class NoteRecorder : public VOXE::Module
    {
    public:
        NoteRecorder() : VOXE::Module ("note recorder")
        {
            addPin (new VOXE::EventPin (VOXE::In, "in", -1));
        }

        void process (int numSamples) override
        {
            // The cast relies on the constructor's pin being the first event input, index 0.
            auto& list = static_cast<VOXE::EventPin*> (getPin (VOXE::In, VOXE::Events, 0))->getEventList();

            // Anything that is not a note-on counts as a note-off. The events are read before the
            // input pins are cleared at the end.
            for (uint32_t i = 0; i < list.getNumEvents(); ++i)
                (list.getEvent (i).isNoteOn() ? noteOns : noteOffs) += 1;

            clearPins (VOXE::In, numSamples);
        }

        int noteOns = 0, noteOffs = 0;
    };
}

// A row's device replaced while a note of the old one is held: the note ends. Pins of
// other rows keep theirs.
TEST_F (AudioCallback, ReplacingAnInputRowsDeviceEndsTheNotesHeldThroughIt)
{
    auto* recorder = new NoteRecorder();
    main->getRootGraph().addModule (recorder);
    ASSERT_NE (rootPin (*main, VOXE::In, VOXE::Events).connectTo (*recorder->getPin (VOXE::In, VOXE::Events, 0), true),
               nullptr);

    // The key is never released in this test, so a note-off that arrives later can only come from
    // the device change.
    main->getKeyboardState().noteOn (1, 64, 1.0f);
    device->pump (512);
    device->pump (512);
    ASSERT_EQ (recorder->noteOns, 1);

    // Both calls pass the same names and differ in the row alone. Keyboard notes arrive on row 0,
    // so a change on row 3 must leave the held note sounding.
    main->ioAboutToChange (true, 3, "old", "new");
    device->pump (512);
    EXPECT_EQ (recorder->noteOffs, 0);

    main->ioAboutToChange (true, 0, "old", "new");
    // The note-off reaches the graph as an event of the next rendered block, so a block has to be
    // pumped before the count can change.
    device->pump (512);
    EXPECT_EQ (recorder->noteOffs, 1);
}
