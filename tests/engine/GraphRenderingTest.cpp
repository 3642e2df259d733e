// Block rendering of the graph: the device I/O of the top-level graph, sleeping of
// silent modules and audio injection, latency compensation, worker threads, and the
// absence of allocations on the rendering path.

#include "tests/engine/GraphTestKit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <set>
#include <thread>

using namespace testkit;

namespace
{

/** Keeps the rendering-order dumps that connectTo writes out of the test output. */
class SilentLogger : public juce::Logger
{
public:
    // The logger that was current is read in the initialiser, before the body replaces it, so the
    // destructor can put it back. Loggers of this kind must therefore be destroyed in the reverse
    // order of their creation, which local variables in a test guarantee. A null previous logger
    // is restored as null, which JUCE takes as no logging.
    SilentLogger() : previous (juce::Logger::getCurrentLogger())  { juce::Logger::setCurrentLogger (this); }
    ~SilentLogger() override                                       { juce::Logger::setCurrentLogger (previous); }

protected:
    void logMessage (const juce::String&) override {}

private:
    juce::Logger* previous;
};

/** Two seconds of samples: how long a silent module keeps rendering after it was woken. */
constexpr double twoSecondsAt44k = 2.0 * 44100.0;

/** Blocks rendered after waking before a module sleeps: block k starts (k - 1) * blockSize
    samples after waking, and a module sleeps once more than two seconds have passed. */
int blocksAwakeAfterWaking (int blockSize)
{
    // With 512 samples per block, 172 * 512 = 88064 still lies within the 88200 samples of two
    // seconds and 173 * 512 = 88576 does not. The starts 0 to 172 therefore count, and the result
    // is 173. A start exactly on the limit counts as awake, hence the <=.
    int blocks = 0;

    while ((double) blocks * blockSize <= twoSecondsAt44k)
        ++blocks;

    return blocks;
}

//==============================================================================
/** Emits the events it is given in the next block it renders (every block when repeating). */
class NoteSource : public TestModule
{
public:
    explicit NoteSource (const juce::String& name = "notes") : TestModule (name, 0, 0, 0, 1) {}

    // Sample positions are relative to the start of the block. The test thread fills this between
    // blocks without a lock, so it must not be changed while a block is being rendered.
    std::vector<Event> pending;
    bool repeat = false;

protected:
    void render (int numSamples) override
    {
        // Clearing has to come before the events are added, as it would otherwise wipe them again.
        clearPins (Out, numSamples);

        for (auto& e : pending)
            eventOut()->getEventList().addEvent (e, EventList::BySamplePosition);

        // Without repeat an event goes out exactly once, which lets a test place a single note in
        // one chosen block. Nothing is emitted, and nothing is lost, while this module is asleep,
        // because render does not run then.
        if (! repeat)
            pending.clear();
    }
};

/** Sums its audio inputs like any test module and passes its events on, without allocating. */
class EventThru : public TestModule
{
public:
    explicit EventThru (const juce::String& name) : TestModule (name, 1, 1, 1, 1, 1, 0) {}

    // Both counters grow over the life of the module and are atomic because render may run on a
    // worker thread while the test reads them from its own.
    std::atomic<int> eventsSeen { 0 };
    std::atomic<int> automationValuesSeen { 0 };

protected:
    void render (int numSamples) override
    {
        TestModule::render (numSamples);
        // Assignment replaces the whole output list, so events of the previous block need no
        // separate clearing. The audio was already summed by the base class call above.
        eventOut()->getEventList() = eventIn()->getEventList();
        eventsSeen += (int) eventIn()->getEventList().getNumEvents();
        // Counts blocks in which a value arrived, not the number of controller events: several
        // matching events in one block still add one.
        automationValuesSeen += automationIn()->noNewValue ? 0 : 1;
    }
};

/** A latent module with a ring buffer: its output is its input, latency samples later. */
class RingLatencyModule : public TestModule
{
public:
    RingLatencyModule (int samples, const juce::String& name, int lines = 2)
        : TestModule (name, 1, 1, 0, 0, 0, 0, lines)
    {
        latency = samples;
        // One ring per line, exactly as long as the latency, so that coming back to a slot takes
        // latency samples. The minimum of one slot keeps the rings non-empty when the latency is
        // 0, although render does not use them then.
        rings.assign ((size_t) lines, std::vector<float> ((size_t) juce::jmax (1, samples), 0.0f));
    }

protected:
    void render (int numSamples) override
    {
        clearPins (Out, numSamples);
        // The smallest of the three counts bounds the loop, so neither a pin with fewer lines nor
        // a missing ring is indexed out of range. Output lines beyond it keep the zeros written by
        // clearPins.
        const unsigned lines = juce::jmin (audioIn()->getNumAudioLines(), audioOut()->getNumAudioLines(), (unsigned) rings.size());

        for (int s = 0; s < numSamples; ++s)
        {
            for (unsigned l = 0; l < lines; ++l)
            {
                const float in = audioIn()->getAudioLines()[l][s];

                // A ring of one slot would still delay by one sample, so a latency of 0 has to
                // bypass it.
                if (latency == 0)
                {
                    audioOut()->getAudioLines()[l][s] = in;
                }
                else
                {
                    // The old value must be read before the new one is stored. With a latency of
                    // 3, the sample stored in slot 0 at time 0 is read at time 3, when the
                    // position has wrapped round to 0 again. Writing first would return the input
                    // undelayed.
                    audioOut()->getAudioLines()[l][s] = rings[l][(size_t) position];
                    rings[l][(size_t) position] = in;
                }
            }

            // The position is shared by the lines, so it moves once per sample, after the last
            // line was handled. It is kept from one block to the next, which makes the delay
            // independent of the block sizes.
            if (latency > 0 && ++position >= latency)
                position = 0;
        }
    }

private:
    std::vector<std::vector<float>> rings;
    int position = 0;
};

/** A sine on line 0 and its negation on line 1; never quiet, so it never sleeps. */
class SineModule : public TestModule
{
public:
    SineModule (double cyclesPerSample, float amplitude, const juce::String& name)
        : TestModule (name, 0, 1), increment (2.0 * juce::MathConstants<double>::pi * cyclesPerSample), level (amplitude) {}

protected:
    void render (int numSamples) override
    {
        for (int s = 0; s < numSamples; ++s)
        {
            const auto v = (float) (level * std::sin (phase));
            // The phase runs on across blocks, so the waveform does not depend on how the samples
            // are divided into blocks. Two instances with the same parameters that render the same
            // samples give identical output, which the comparison of random graphs relies on.
            phase += increment;
            // Both lines are written without asking for their number, so the output pin must have
            // at least two.
            audioOut()->getAudioLines()[0][s] = v;
            audioOut()->getAudioLines()[1][s] = -v;
        }
    }

private:
    double phase = 0.0, increment;
    float level;
};

/** Notes, on a shared clock, when each of its blocks started and finished, and on which thread. */
class OrderProbe : public TestModule
{
public:
    OrderProbe (const juce::String& name, std::atomic<int>& sharedClock, int sleepMicroseconds = 0)
        : TestModule (name, 1, 1), clock (sharedClock), pause (sleepMicroseconds) {}

    // Overrides process rather than render, so that the two clock readings enclose everything the
    // base class does for the block, including its call of render.
    void process (int numSamples) override
    {
        // Each increment of the shared clock returns a different number, so events on different
        // threads get one common order. If a takes ticks 0 and 3 and b takes 1 and 2, b ran inside
        // a; if joined then takes 4, it started after both had finished.
        started = clock++;
        thread = std::this_thread::get_id();

        // The pause stretches the time between the two ticks, giving another thread a real chance
        // to start a module in between.
        if (pause > 0)
            std::this_thread::sleep_for (std::chrono::microseconds (pause));

        TestModule::process (numSamples);
        finished = clock++;
    }

    std::atomic<int> started { -1 }, finished { -1 };
    std::atomic<std::thread::id> thread;

private:
    // Only a reference is held, so the clock must exist as long as blocks are being rendered with
    // this module.
    std::atomic<int>& clock;
    int pause;
};

//==============================================================================
/** The pointer arrays a device callback hands the graph, made once, so that a block
    itself allocates nothing; also passes flags. */
struct DeviceCallback
{
    // The pointers are taken once and stay in use for later blocks. Resizing a channel or
    // replacing an event list of the top-level graph after this point would leave them dangling.
    explicit DeviceCallback (TopLevelGraph& t) : top (t)
    {
        for (auto& c : top.inputs)       in.push_back (c.data());
        for (auto& c : top.outputs)      out.push_back (c.data());
        for (auto& l : top.inputLists)   inLists.push_back (l.get());
        for (auto& l : top.outputLists)  outLists.push_back (l.get());
    }

    void render (int numSamples, bool multithreaded = false, bool* flags = nullptr, unsigned numFlags = 0)
    {
        // Starting from empty lists means that the number of events a test reads after a block
        // belongs to that block alone and can be summed over many blocks.
        for (auto* l : outLists)
            l->clear();

        top.graph->process (in.data(), (unsigned) in.size(), out.data(), (unsigned) out.size(),
                            inLists.data(), (unsigned) inLists.size(), outLists.data(), (unsigned) outLists.size(),
                            numSamples, multithreaded, nullptr, flags, numFlags);
    }

    TopLevelGraph& top;
    std::vector<const float*> in;
    std::vector<float*> out;
    std::vector<EventList*> inLists, outLists;
};

void fill (std::vector<float>& channel, float value)
{
    std::fill (channel.begin(), channel.end(), value);
}

// The comparison is exact, without a tolerance, so the tests mostly use values such as 0.25 and
// 0.125 that binary floating point holds exactly. Only the first numSamples samples are examined,
// and the channel must have at least that many; a count of 0 gives true.
bool allSamplesEqual (const std::vector<float>& channel, int numSamples, float value)
{
    for (int s = 0; s < numSamples; ++s)
        if (channel[(size_t) s] != value)
            return false;

    return true;
}

struct SubGraph
{
    Graph* graph;
    AudioPin* in;
    AudioPin* out;
};

/** A sub-graph in the top-level graph with one stereo audio input and output pin. */
SubGraph addSubGraph (TopLevelGraph& top, const juce::String& name = "sub")
{
    // The channel of -1 maps neither pin to the device. The parent graph connects into the input
    // pin and modules inside connect from it; the output pin works the other way round, taking
    // signals from inside and handing them to the parent.
    auto* g = top.add (new Graph());
    g->setName (name);
    auto* in = new AudioPin (In, "sub in", 2, -1);
    auto* out = new AudioPin (Out, "sub out", 2, -1);
    g->addPin (in);
    g->addPin (out);
    return { g, in, out };
}

Connection* connect (Pin& from, Pin& to)
{
    // A refused connection is recorded as a failure with the names of both pins, but the test goes
    // on and gets the null pointer back.
    auto* c = from.connectTo (to, true);
    EXPECT_NE (c, nullptr) << from.getName() << " -> " << to.getName();
    return c;
}

} // namespace

//==============================================================================
// Device I/O of the top-level graph
//==============================================================================

TEST (GraphDeviceIO, InputPinLinesTakeDeviceChannelsFromTheirFirstChannelOn)
{
    SilentLogger quiet;
    TopLevelGraph top; // two device channels
    auto* fromChannel1 = new AudioPin (In, "from channel 1", 2, 1);
    auto* unmapped = new AudioPin (In, "unmapped", 2, -1);
    top.graph->addPin (fromChannel1);
    top.graph->addPin (unmapped);

    auto* main = top.add (new RecorderModule ("main"));
    auto* side = top.add (new RecorderModule ("side"));
    auto* none = top.add (new RecorderModule ("none"));
    connect (*top.audioIn, *main->audioIn());
    connect (*fromChannel1, *side->audioIn());
    connect (*unmapped, *none->audioIn());

    fill (top.inputs[0], 0.25f);
    fill (top.inputs[1], 0.5f);
    top.render(); // new connections fade in over their first block
    top.render();

    ASSERT_EQ (main->blocks.size(), 2u);
    EXPECT_EQ (main->blocks[1].firstSamples, (std::vector<float> { 0.25f, 0.5f }));
    // Line 0 gets channel 1; line 1 would be channel 2, which the device does not have.
    EXPECT_EQ (side->blocks[1].firstSamples, (std::vector<float> { 0.5f, 0.0f }));
    EXPECT_EQ (none->blocks[1].firstSamples, (std::vector<float> { 0.0f, 0.0f }));
}

TEST (GraphDeviceIO, OutputPinsAddIntoTheirChannelsAndEveryOtherChannelIsZeroed)
{
    SilentLogger quiet;
    TopLevelGraph top (44100.0, 512, 4);
    auto* aux = new AudioPin (Out, "aux", 1, 1);      // mono, onto channel 1 as well
    auto* edge = new AudioPin (Out, "edge", 2, 3);    // line 1 would be channel 4: dropped
    auto* unmapped = new AudioPin (Out, "unmapped", 2, -1);
    top.graph->addPin (aux);
    top.graph->addPin (edge);
    top.graph->addPin (unmapped);

    connect (*top.add (new ConstantModule (0.25f, "main"))->audioOut(), *top.audioOut);
    connect (*top.add (new ConstantModule (0.5f, "aux", 1))->audioOut(), *aux);
    connect (*top.add (new ConstantModule (0.125f, "edge"))->audioOut(), *edge);
    connect (*top.add (new ConstantModule (1.0f, "unmapped"))->audioOut(), *unmapped);

    for (int block = 0; block < 3; ++block) // new connections fade in over their first block
    {
        // The marker value 9 tells a channel that was zeroed from one that was left alone. Channel
        // 1 must end at 0.25 + 0.5 = 0.75; adding onto the old contents would give 9.75. Channel 2
        // has no pin and must still change from 9 to 0.
        for (auto& channel : top.outputs)
            fill (channel, 9.0f);

        top.render();
    }

    EXPECT_TRUE (allSamplesEqual (top.outputs[0], 512, 0.25f));
    EXPECT_TRUE (allSamplesEqual (top.outputs[1], 512, 0.75f));   // main line 1 + aux
    EXPECT_TRUE (allSamplesEqual (top.outputs[2], 512, 0.0f));    // nothing maps here
    EXPECT_TRUE (allSamplesEqual (top.outputs[3], 512, 0.125f));
}

TEST (GraphDeviceIO, ShorterBlocksTouchOnlyTheirSamples)
{
    SilentLogger quiet;
    TopLevelGraph top;
    auto* gain = top.add (new GainModule (2.0f));
    connect (*top.audioIn, *gain->audioIn());
    connect (*gain->audioOut(), *top.audioOut);

    for (int block = 0; block < 3; ++block)
    {
        fill (top.inputs[0], 0.25f);
        fill (top.inputs[1], -0.25f);
        fill (top.outputs[0], 9.0f);
        fill (top.outputs[1], 9.0f);
        // The buffers hold 512 samples but only 100 are rendered, so sample 100 is the first one
        // the graph may not touch and must keep the marker 9.
        top.render (100);
    }

    EXPECT_TRUE (allSamplesEqual (top.outputs[0], 100, 0.5f));
    EXPECT_TRUE (allSamplesEqual (top.outputs[1], 100, -0.5f));
    EXPECT_EQ (top.outputs[0][100], 9.0f) << "a block of 100 samples wrote past its end";
}

TEST (GraphDeviceIO, InputEventPinOnARowTheHostDoesNotPassSendsOnlyNoteOffs)
{
    SilentLogger quiet;
    TopLevelGraph top;
    auto* row7 = new EventPin (In, "row 7", 7);
    top.graph->addPin (row7);
    auto* recorder = top.add (new RecorderModule());
    connect (*row7, *recorder->eventIn());

    // A host with eight rows: row 7 exists, and its notes pass the connection.
    for (int i = 0; i < 2; ++i)
    {
        // The kit starts with six rows, so two more make eight and the highest index becomes 7.
        // Input and output lists are extended together to keep the same number of rows on both
        // sides.
        top.inputLists.push_back (std::make_unique<EventList>());
        top.outputLists.push_back (std::make_unique<EventList>());
    }

    top.inputLists[0]->addEvent (noteOn (40, 0), EventList::BySamplePosition); // row 0: not this pin's
    top.inputLists[7]->addEvent (noteOn (60, 5), EventList::BySamplePosition);
    top.inputLists[7]->addEvent (noteOn (64, 20), EventList::BySamplePosition);
    top.render();

    ASSERT_EQ (recorder->blocks.size(), 1u);
    ASSERT_EQ (recorder->blocks[0].events.size(), 2u);
    EXPECT_TRUE (recorder->blocks[0].events[0].isNoteOn());
    EXPECT_EQ (recorder->blocks[0].events[0].pitch, 60);
    EXPECT_EQ (recorder->blocks[0].events[1].pitch, 64);

    // Now the host passes six rows, all of them full of notes: row 7 is out of range.
    top.inputLists.resize (6);
    top.outputLists.resize (6);

    for (auto& list : top.inputLists)
    {
        list->clear();
        // Pitch 70 sits on every remaining row, so if the pin fell back to some other row the note
        // would turn up in the recorder.
        list->addEvent (noteOn (70, 3), EventList::BySamplePosition);
    }

    for (int block = 0; block < 4; ++block)
        top.render();

    ASSERT_EQ (recorder->blocks.size(), 5u);
    // Block 1 is the first one without row 7. The two hanging notes must be released there, at
    // sample 0, since there is no event in the host's lists that could give them a later position.
    const auto& released = recorder->blocks[1].events;
    ASSERT_EQ (released.size(), 2u);

    // A set is compared because the order in which the two notes are released does not matter; the
    // size check above already rules out duplicates.
    std::set<int> releasedPitches;

    for (auto& e : released)
    {
        EXPECT_TRUE (e.isNoteOff());
        EXPECT_EQ (e.samplePos, 0);
        releasedPitches.insert (e.pitch);
    }

    EXPECT_EQ (releasedPitches, (std::set<int> { 60, 64 }));

    // The release happens once: after the note-offs of block 1 the notes no longer count as held,
    // so the remaining three blocks must bring nothing.
    for (size_t b = 2; b < recorder->blocks.size(); ++b)
        EXPECT_TRUE (recorder->blocks[b].events.empty()) << "block " << b;
}

TEST (GraphDeviceIO, AutomationInputPinsFollowTheirControllerOrPitchBend)
{
    SilentLogger quiet;
    TopLevelGraph top;
    auto* cc7 = new AutomationPin (In, "CC 7 channel 0", 0, 0, 0, 7);
    auto* bend = new AutomationPin (In, "bend", 0, 3, 0, AutomationPin::pitchBendController); // channel is not matched
    auto* farRow = new AutomationPin (In, "row 6 CC 7", 6, 0, 0, 7);                           // six rows: out of range
    top.graph->addPin (cc7);
    top.graph->addPin (bend);
    top.graph->addPin (farRow);

    auto* cc7Recorder = top.add (new RecorderModule ("cc7"));
    auto* bendRecorder = top.add (new RecorderModule ("bend"));
    auto* farRecorder = top.add (new RecorderModule ("far"));
    connect (*cc7, *cc7Recorder->automationIn());
    connect (*bend, *bendRecorder->automationIn());
    connect (*farRow, *farRecorder->automationIn());

    // The two value fields are compared only when the matching flag says that a value arrives, so
    // the zeros in the other cases are mere fillers.
    struct Case
    {
        std::vector<Event> row0;
        bool ccArrives;
        float ccValue;
        bool bendArrives;
        float bendValue;
    };

    // In the first case controller 7 on channel 0 is sent as 16 and then as 64, and 64 / 127 must
    // remain. Its pitch bend has a low byte of 0 and a high byte of 64, which gives 64 * 128 =
    // 8192 out of 16383. The note in the fourth case has pitch 7, which must not be mistaken for
    // controller 7. In the last case a controller value of 0 still counts as arriving.
    const Case cases[] = {
        // Later matching events overwrite earlier ones; channel 1 and controller 8 do not match.
        { { rawMidi (0xB0, 0x07, 0x10, 0), rawMidi (0xB1, 0x07, 0x7F, 5), rawMidi (0xB0, 0x07, 0x40, 10),
            rawMidi (0xB0, 0x08, 0x7F, 20), rawMidi (0xE5, 0x00, 0x40, 30) },
          true, 64.0f / 127.0f, true, 8192.0f / 16383.0f },
        { { rawMidi (0xB1, 0x07, 0x40) }, false, 0.0f, false, 0.0f },
        { {}, false, 0.0f, false, 0.0f },
        { { noteOn (7, 0) }, false, 0.0f, false, 0.0f },
        { { rawMidi (0xE0, 0x7F, 0x7F), rawMidi (0xB0, 0x07, 0x00, 1) }, true, 0.0f, true, 1.0f },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        for (auto& list : top.inputLists)
            list->clear();

        for (auto& e : cases[i].row0)
        {
            top.inputLists[0]->addEvent (e, EventList::BySamplePosition);
            // Row 5 is the last one there is. Copying the events to it shows that the pin on row 6
            // is not simply moved to the nearest existing row.
            top.inputLists[5]->addEvent (e, EventList::BySamplePosition);
        }

        top.render();

        // Each call of render adds one entry to every recorder, so the last entry belongs to the
        // current case. Five blocks are far too few for a recorder to fall asleep and miss one.
        const auto& ccBlock = cc7Recorder->blocks.back();
        const auto& bendBlock = bendRecorder->blocks.back();
        EXPECT_EQ (ccBlock.automationArrived, cases[i].ccArrives) << "case " << i;
        EXPECT_EQ (bendBlock.automationArrived, cases[i].bendArrives) << "case " << i;

        if (cases[i].ccArrives)
        {
            EXPECT_FLOAT_EQ (ccBlock.automationValue, cases[i].ccValue) << "case " << i;
        }

        if (cases[i].bendArrives)
        {
            EXPECT_FLOAT_EQ (bendBlock.automationValue, cases[i].bendValue) << "case " << i;
        }

        EXPECT_FALSE (farRecorder->blocks.back().automationArrived) << "case " << i;
    }
}

TEST (GraphDeviceIO, OutputEventPinsMergeIntoTheirRowsBySamplePosition)
{
    SilentLogger quiet;
    TopLevelGraph top;
    auto* secondOnRow0 = new EventPin (Out, "second row 0", 0);
    auto* row2 = new EventPin (Out, "row 2", 2);
    auto* row9 = new EventPin (Out, "row 9", 9);
    top.graph->addPin (secondOnRow0);
    top.graph->addPin (row2);
    top.graph->addPin (row9);

    auto* late = top.add (new NoteSource ("late"));
    auto* early = top.add (new NoteSource ("early"));
    auto* other = top.add (new NoteSource ("other"));
    // The source that was added first has the later events. Appending one pin's list after the
    // other would give 30, 400, 10, 300, whereas merging by position gives 10, 30, 300, 400.
    late->pending = { noteOn (60, 30), noteOff (60, 400) };
    early->pending = { noteOn (50, 10), noteOn (51, 300) };
    other->pending = { noteOn (70, 5) };
    // Repeating in both blocks shows that a row starts empty each time: the second block must
    // again hold four events, not eight.
    late->repeat = early->repeat = other->repeat = true;

    connect (*late->eventOut(), *top.midiOut);
    connect (*early->eventOut(), *secondOnRow0);
    connect (*other->eventOut(), *row2);
    // Row 9 lies beyond the six rows of the host. Its pin gets the same note as row 2, which must
    // go nowhere and must not disturb the other rows.
    connect (*other->eventOut(), *row9);

    for (int block = 0; block < 2; ++block)
    {
        top.render();

        const auto& row0 = *top.outputLists[0];
        ASSERT_EQ (row0.getNumEvents(), 4u) << "block " << block;
        EXPECT_EQ (row0.getEvent (0).samplePos, 10);
        EXPECT_EQ (row0.getEvent (1).samplePos, 30);
        EXPECT_EQ (row0.getEvent (2).samplePos, 300);
        EXPECT_EQ (row0.getEvent (3).samplePos, 400);
        EXPECT_TRUE (row0.getEvent (3).isNoteOff());

        ASSERT_EQ (top.outputLists[2]->getNumEvents(), 1u);
        EXPECT_EQ (top.outputLists[2]->getEvent (0).pitch, 70);

        for (int row : { 1, 3, 4, 5 })
            EXPECT_EQ (top.outputLists[(size_t) row]->getNumEvents(), 0u) << "row " << row;
    }
}

TEST (GraphDeviceIO, ProcessClearsTheFlagsItIsGiven)
{
    TopLevelGraph top;
    DeviceCallback device (top);
    // Four flags exist but the graph is told of three, so the fourth shows whether the given count
    // is respected.
    bool flags[4] = { true, true, true, true };

    device.render (512, false, flags, 3);

    EXPECT_FALSE (flags[0]);
    EXPECT_FALSE (flags[1]);
    EXPECT_FALSE (flags[2]);
    EXPECT_TRUE (flags[3]);
}

TEST (GraphDeviceIO, BlockLongerThanPreparedRendersSilenceAndIsCountedWithoutLogging)
{
    SilentLogger quiet;
    TopLevelGraph top; // prepared for 512
    auto* constant = top.add (new ConstantModule (0.25f));
    connect (*constant->audioOut(), *top.audioOut);

    // All channels are enlarged before the first block, so the later blocks of 1024 samples stay
    // within the buffers. The non-zero input also ensures that silence at the output is not simply
    // the input passed on.
    for (auto* channels : { &top.inputs, &top.outputs })
        for (auto& c : *channels)
            c.assign (1024, 0.5f);

    top.render (512);
    top.render (512);
    ASSERT_TRUE (allSamplesEqual (top.outputs[0], 512, 0.25f));
    // The count is taken after two normal blocks, so the comparison further down proves that an
    // oversized block does not call the module at all, not even for the part that would fit.
    const int callsBefore = constant->processCalls;

    // It replaces the silent logger only now, after the connection has been made, so that the dump
    // written by connectTo is not among the captured lines.
    CapturingLogger log;

    for (int block = 0; block < 3; ++block)
    {
        for (auto& c : top.outputs)
            fill (c, 9.0f);

        top.render (1024);

        EXPECT_TRUE (allSamplesEqual (top.outputs[0], 1024, 0.0f)) << "block " << block;
        EXPECT_TRUE (allSamplesEqual (top.outputs[1], 1024, 0.0f)) << "block " << block;
    }

    // The audio thread neither logs nor allocates: it counts, for the message thread.
    EXPECT_EQ (log.getLines().size(), 0);
    EXPECT_EQ (top.graph->getNumOversizedBlocks(), 3u);
    EXPECT_EQ (constant->processCalls, callsBefore);

    // A single block has to give the full 0.25 at once: the skipped blocks must not make the
    // connection fade in again.
    top.render (512);
    EXPECT_TRUE (allSamplesEqual (top.outputs[0], 512, 0.25f)) << "rendering resumes with a block that fits";
}

//==============================================================================
// Sleeping and injection
//==============================================================================

TEST (GraphSleeping, SilentModuleRendersTwoSecondsThenIsSkippedWithItsOutputConnections)
{
    SilentLogger quiet;
    TopLevelGraph top;
    // Below the quiet threshold: the module counts as silent although it writes something.
    auto* hum = top.add (new ConstantModule (0.0005f, "hum"));
    auto* toOutput = connect (*hum->audioOut(), *top.audioOut);
    toOutput->setMultiplier (0.5f); // adds, so a connection running on a stale buffer would show

    const int awakeBlocks = blocksAwakeAfterWaking (512);
    ASSERT_EQ (awakeBlocks, 173);

    for (int block = 1; block <= 200; ++block)
    {
        top.render();
        const bool shouldRun = block <= awakeBlocks;

        // The number of calls follows the block number up to 173 and then stands still, which
        // shows both that the module is not put to sleep too early and that it is not called
        // afterwards.
        EXPECT_EQ (hum->processCalls, juce::jmin (block, awakeBlocks)) << "block " << block;
        // The last sample is looked at because the new connection fades in over the first block
        // and its earliest samples may still be zero. The value is exactly zero once the module
        // and its connection are skipped.
        EXPECT_EQ (top.outputs[0][511] != 0.0f, shouldRun) << "block " << block;

        if (block == awakeBlocks)
        {
            // By the last awake block the fade is long over, so the output is 0.0005 * 0.5.
            EXPECT_FLOAT_EQ (top.outputs[0][511], 0.00025f);
        }
    }

    EXPECT_TRUE (hum->isSleeping());
}

TEST (GraphSleeping, ModuleWithSleepingDisabledKeepsRendering)
{
    SilentLogger quiet;
    TopLevelGraph top;
    auto* silent = top.add (new ConstantModule (0.0f));
    // Two calls that disable and one that enables leave one disabling call open, so the module
    // stays awake for all 200 blocks.
    silent->enableSleeping (false);
    silent->enableSleeping (false);
    silent->enableSleeping (true); // still disabled: the calls are counted

    for (int block = 0; block < 200; ++block)
        top.render();

    EXPECT_EQ (silent->processCalls, 200);
    EXPECT_FALSE (silent->isSleeping());

    // This closes the last disabling call. The time since waking went on counting meanwhile, and
    // 200 * 512 = 102400 samples are more than 88200, so the module counts as asleep at once,
    // without another block.
    silent->enableSleeping (true);
    EXPECT_TRUE (silent->isSleeping()) << "200 blocks are more than two seconds";
}

TEST (GraphSleeping, NoteThroughAnEventConnectionWakesASleepingModuleBeforeItWouldRender)
{
    SilentLogger quiet;
    TopLevelGraph top;
    auto* source = top.add (new NoteSource());
    // The source itself writes nothing for 200 blocks. If it could sleep, its render would not run
    // when the note is put into pending, and the note would never leave it.
    source->enableSleeping (false);
    auto* sleeper = top.add (new RecorderModule ("sleeper"));
    connect (*source->eventOut(), *sleeper->eventIn());

    for (int block = 0; block < 200; ++block)
        top.render();

    ASSERT_TRUE (sleeper->isSleeping());
    const size_t renderedWhileAwake = sleeper->blocks.size();
    EXPECT_EQ ((int) renderedWhileAwake, blocksAwakeAfterWaking (512));

    // The sleeper has to be woken by the arriving note before the graph decides whether to skip
    // it. If that decision came first, the note would be missed or would arrive a block late.
    source->pending = { noteOn (60, 100) };
    top.render();

    ASSERT_EQ (sleeper->blocks.size(), renderedWhileAwake + 1) << "the note must wake it in the same block";
    ASSERT_EQ (sleeper->blocks.back().events.size(), 1u);
    EXPECT_EQ (sleeper->blocks.back().events[0].pitch, 60);
    EXPECT_EQ (sleeper->blocks.back().events[0].samplePos, 100);
    EXPECT_FALSE (sleeper->isSleeping());
}

TEST (GraphSleeping, InjectedAudioFlowsFromASleepingModuleForTwoSecondsAfterTheLastNotification)
{
    SilentLogger quiet;
    TopLevelGraph top;
    auto* frozen = top.add (new ConstantModule (0.0f, "frozen"));
    connect (*frozen->audioOut(), *top.audioOut);

    for (int block = 0; block < 200; ++block)
        top.render();

    ASSERT_TRUE (frozen->isSleeping());
    const int callsWhileAwake = frozen->processCalls;

    auto inject = [&] (float value, bool notify)
    {
        auto* pin = frozen->audioOut();

        for (unsigned l = 0; l < pin->getNumAudioLines(); ++l)
            std::fill (pin->getAudioLines2()[l], pin->getAudioLines2()[l] + 512, value * (float) (l + 1));

        // The flag is raised anew for every block together with the data.
        pin->hasInjectedAudio = true;

        if (notify)
            frozen->notifyInjection();
    };

    // Each of these blocks notifies again, so the two seconds start over each time and the audio
    // must flow in all five.
    for (int block = 0; block < 5; ++block)
    {
        inject (0.25f, true);
        top.render();
        EXPECT_TRUE (allSamplesEqual (top.outputs[0], 512, 0.25f)) << "block " << block;
        EXPECT_TRUE (allSamplesEqual (top.outputs[1], 512, 0.5f)) << "block " << block;
    }

    // No more notifications: what is still written flows for two seconds of samples.
    int flowingBlocks = 0;

    for (int block = 0; block < 200; ++block)
    {
        inject (0.25f, false);
        top.render();

        if (top.outputs[0][0] == 0.25f)
            ++flowingBlocks;
        else
            EXPECT_EQ (top.outputs[0][0], 0.0f);
    }

    // The last notification came before the fifth block of the loop above, which already used up
    // the first of the 173 blocks. That leaves 172 of the 200 blocks here, and the other 28 must
    // be silent.
    EXPECT_EQ (flowingBlocks, blocksAwakeAfterWaking (512) - 1);
    EXPECT_EQ (frozen->processCalls, callsWhileAwake) << "injection must not render the sleeping module";
    EXPECT_TRUE (frozen->isSleeping());
}

TEST (GraphSleeping, SamplesSinceAwakeStopsGrowingAtItsCeiling)
{
    // This is 2 to the power of 30, half the positive range of an int, so even a large block added
    // just below the ceiling cannot overflow the counter.
    constexpr int ceiling = 0x40000000;
    constexpr int blockSize = 100000; // does not divide the ceiling
    auto module = retained (new ConstantModule (0.0f));
    module->prepareToPlay (44100.0, blockSize, false);

    int previous = 0;
    int blocksAtCeiling = 0;

    // 10738 blocks of 100000 samples take the counter to 1073800000, just past the ceiling of
    // 1073741824. The loop runs 11737 times, so 999 blocks are left in which the value must not
    // move.
    for (int block = 0; block < ceiling / blockSize + 1000; ++block)
    {
        {
            // The module is driven directly, without a graph, so the test itself has to hold the
            // module's lock around the call. The inner scope releases it before the counter is
            // read.
            const ScopedModuleLock sl (*module);
            module->superProcess (blockSize);
        }

        const int now = module->getSamplesSinceAwake();
        ASSERT_GE (now, previous) << "block " << block;
        // The counter may pass the ceiling by less than one block, because the last addition
        // starts from a value below it.
        ASSERT_LT (now, ceiling + blockSize) << "block " << block;

        if (previous >= ceiling)
        {
            ASSERT_EQ (now, previous) << "block " << block;
            ++blocksAtCeiling;
        }

        previous = now;
    }

    EXPECT_GT (blocksAtCeiling, 900);
    EXPECT_TRUE (module->isSleeping());
    // A block of 100000 samples is longer than the 88200 samples of two seconds, so the second
    // block already finds the module asleep. The counter nevertheless goes on growing through the
    // skipped blocks.
    EXPECT_EQ (module->processCalls, 1); // only the first block was within two seconds

    // Waking must also work from the ceiling: the counter returns to 0 and the module is awake
    // again.
    module->awake (blockSize, false);
    EXPECT_EQ (module->getSamplesSinceAwake(), 0);
    EXPECT_FALSE (module->isSleeping());
}

TEST (GraphSleeping, LiveInputWakesModulesFedOnlyByGraphInputs)
{
    SilentLogger quiet;
    TopLevelGraph top (44100.0, 512, 4);
    auto* subOutput = new AudioPin (Out, "sub output", 2, 2);
    top.graph->addPin (subOutput);

    // Directly from "Audio In".
    auto* direct = top.add (new GainModule (2.0f, "direct"));
    connect (*top.audioIn, *direct->audioIn());
    connect (*direct->audioOut(), *top.audioOut);

    // Through a sub-graph's own input pin.
    auto sub = addSubGraph (top);
    auto* inner = new GainModule (3.0f, "inner");
    sub.graph->addModule (inner);
    connect (*top.audioIn, *sub.in);
    connect (*sub.in, *inner->audioIn());
    connect (*inner->audioOut(), *sub.out);
    connect (*sub.out, *subOutput);

    // The inputs are silent and 200 blocks exceed two seconds, so both modules fall asleep, the
    // one behind the top-level pin as well as the one inside the sub-graph.
    for (int block = 0; block < 200; ++block)
        top.render();

    ASSERT_TRUE (direct->isSleeping());
    ASSERT_TRUE (inner->isSleeping());
    const int directCalls = direct->processCalls, innerCalls = inner->processCalls;

    fill (top.inputs[0], 0.125f);
    fill (top.inputs[1], -0.125f);
    // One block is enough to prove the point: both modules must run in the very block that brings
    // the signal, giving 0.125 * 2 = 0.25 on the first pair of channels and 0.125 * 3 = 0.375 on
    // the second.
    top.render();

    EXPECT_EQ (direct->processCalls, directCalls + 1);
    EXPECT_EQ (inner->processCalls, innerCalls + 1);
    EXPECT_TRUE (allSamplesEqual (top.outputs[0], 512, 0.25f));
    EXPECT_TRUE (allSamplesEqual (top.outputs[1], 512, -0.25f));
    EXPECT_TRUE (allSamplesEqual (top.outputs[2], 512, 0.375f));
    EXPECT_TRUE (allSamplesEqual (top.outputs[3], 512, -0.375f));

    // Input below the quiet threshold does not wake them.
    fill (top.inputs[0], 0.0f);
    fill (top.inputs[1], 0.0f);

    // The signal above restarted the two seconds, so the module has to be brought to sleep again
    // before the quiet input is tried.
    for (int block = 0; block < 200; ++block)
        top.render();

    ASSERT_TRUE (direct->isSleeping());
    const int callsAsleep = direct->processCalls;
    fill (top.inputs[0], 0.0009f);
    top.render();
    EXPECT_EQ (direct->processCalls, callsAsleep);
}

//==============================================================================
// Latency compensation
//==============================================================================

TEST (GraphLatency, ParallelPathsAreDelayedToArriveTogether)
{
    // The delays are 512 and 768 samples, so the three sizes cover a block as long as a delay, one
    // that does not divide it, and one that is much shorter. The graph is prepared for 512 in each
    // case.
    for (int blockSize : { 512, 300, 64 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        SilentLogger quiet;
        TopLevelGraph top (44100.0, 512, 6);
        auto* latentOut = new AudioPin (Out, "latent out", 2, 2);
        auto* dryOut = new AudioPin (Out, "dry out", 2, 4);
        top.graph->addPin (latentOut);
        top.graph->addPin (dryOut);

        auto* latent = top.add (new LatencyModule (512, "latent"));
        auto* direct = top.add (new GainModule (1.0f, "direct"));
        auto* mix = top.add (new SumModule ("mix"));
        auto* tail = top.add (new LatencyModule (256, "tail"));

        auto* inToLatent = connect (*top.audioIn, *latent->audioIn());
        auto* inToDirect = connect (*top.audioIn, *direct->audioIn());
        auto* latentToMix = connect (*latent->audioOut(), *mix->audioIn (0));
        auto* directToMix = connect (*direct->audioOut(), *mix->audioIn (1));
        auto* mixToTail = connect (*mix->audioOut(), *tail->audioIn());
        auto* tailToOut = connect (*tail->audioOut(), *top.audioOut);
        auto* latentToOut = connect (*latent->audioOut(), *latentOut);
        auto* passThrough = connect (*top.audioIn, *dryOut);

        // The largest accumulated delay D is 512 + 256.
        EXPECT_EQ (inToLatent->getDelay(), 0u);
        EXPECT_EQ (inToDirect->getDelay(), 0u);
        EXPECT_EQ (latentToMix->getDelay(), 0u);
        // The latent path reaches the mix after 512 samples and the direct path after 0, so the
        // direct connection has to wait 512. The mix then stands at 512, and the tail adds 256 for
        // a total of 768.
        EXPECT_EQ (directToMix->getDelay(), 512u);
        EXPECT_EQ (mixToTail->getDelay(), 0u);
        EXPECT_EQ (tailToOut->getDelay(), 0u);
        // At a device output each path is brought up to the total of 768. The latent module is
        // already at 512, so 256 are missing; the input that goes straight to the output is at 0
        // and needs all 768.
        EXPECT_EQ (latentToOut->getDelay(), 768u - 512u);
        EXPECT_EQ (passThrough->getDelay(), 768u);
        EXPECT_EQ (mix->getAccumulatedDelay(), 512);
        EXPECT_EQ (top.graph->getDelay(), 768);

        // An impulse on both input channels reaches every output on one sample.
        const int warmUp = 3, impulseAt = juce::jmin (100, blockSize - 5);
        // The impulse is due at warmUp * blockSize + impulseAt + 768, and three more blocks are
        // recorded after that, so a copy that arrives late would also be seen.
        const int total = 768 + impulseAt + (warmUp + 3) * blockSize;
        std::vector<std::vector<float>> recorded (6);

        for (int rendered = 0, block = 0; rendered < total; rendered += blockSize, ++block)
        {
            // Clearing the inputs in every block keeps the impulse to one sample in one block;
            // otherwise it would be repeated at the same place in each later block.
            fill (top.inputs[0], 0.0f);
            fill (top.inputs[1], 0.0f);

            if (block == warmUp)
                top.inputs[0][impulseAt] = top.inputs[1][impulseAt] = 1.0f;

            top.render (blockSize);

            for (size_t c = 0; c < 6; ++c)
                recorded[c].insert (recorded[c].end(), top.outputs[c].begin(), top.outputs[c].begin() + blockSize);
        }

        const size_t expectedAt = (size_t) (warmUp * blockSize + impulseAt + 768);
        // Channels 0 and 1 carry the mix, where the two paths coincide and add up to 2. If they
        // were one sample apart, two impulses of 1 would appear instead. The other four channels
        // carry a single path each.
        const float expectedValue[] = { 2.0f, 2.0f, 1.0f, 1.0f, 1.0f, 1.0f };

        for (size_t c = 0; c < 6; ++c)
        {
            for (size_t s = 0; s < recorded[c].size(); ++s)
            {
                const float expected = s == expectedAt ? expectedValue[c] : 0.0f;

                if (std::abs (recorded[c][s] - expected) > 1.0e-6f)
                {
                    ADD_FAILURE() << "channel " << c << " sample " << s << ": " << recorded[c][s]
                                  << " where " << expected << " was expected (impulse due at " << expectedAt << ")";
                    // One report per channel is enough: a misplaced impulse would otherwise be
                    // reported twice, and noise for every sample.
                    break;
                }
            }
        }
    }
}

TEST (GraphLatency, ReportedLatencyIsClampedToTenSecondsOfSamples)
{
    constexpr int tenSeconds = 441000;

    // The pairs lie on both sides of each limit: a negative latency counts as none, exactly ten
    // seconds pass unchanged, and one sample more is cut back. The largest int shows that the
    // limit is applied before any sum could overflow.
    const std::pair<int, int> cases[] = {
        { -5, 0 }, { 0, 0 }, { 1000, 1000 }, { tenSeconds, tenSeconds }, { tenSeconds + 1, tenSeconds }, { INT_MAX, tenSeconds },
    };

    for (auto [reported, expected] : cases)
    {
        SCOPED_TRACE ("reported " + std::to_string (reported));
        SilentLogger quiet;
        TopLevelGraph top;
        auto* plugin = top.add (new TestModule ("plugin"));
        // The latency has to be in place before the connections are made, because the delays are
        // worked out when connecting and no recomputation is requested here.
        plugin->latency = reported;
        auto* mix = top.add (new SumModule());

        connect (*top.audioIn, *plugin->audioIn());
        auto* pluginToMix = connect (*plugin->audioOut(), *mix->audioIn (0));
        auto* bypass = connect (*top.audioIn, *mix->audioIn (1));

        EXPECT_EQ (plugin->getAccumulatedDelay(), expected);
        EXPECT_EQ (pluginToMix->getDelay(), 0u);
        // The bypass arrives at the mix with no delay of its own, so it has to make up the whole
        // clamped latency, while the connection from the plugin itself needs nothing.
        EXPECT_EQ (bypass->getDelay(), (unsigned) expected);
        EXPECT_EQ (top.graph->getDelay(), expected);

        top.render(); // a clamped delay line still renders
    }
}

TEST (GraphLatency, SubGraphDelayPropagatesToTheParent)
{
    SilentLogger quiet;
    TopLevelGraph top;
    auto sub = addSubGraph (top);
    auto* direct = top.add (new GainModule (1.0f, "direct"));
    auto* mix = top.add (new SumModule());

    connect (*top.audioIn, *sub.in);
    connect (*top.audioIn, *direct->audioIn());
    auto* subToMix = connect (*sub.out, *mix->audioIn (0));
    auto* directToMix = connect (*direct->audioOut(), *mix->audioIn (1));
    connect (*mix->audioOut(), *top.audioOut);
    EXPECT_EQ (directToMix->getDelay(), 0u);

    // The latent module is added when the parent's connections already exist. Connecting it inside
    // the sub-graph must therefore change a delay one level up, from 0 to 512 on the direct path.
    auto* latent = new LatencyModule (512, "inner latent");
    sub.graph->addModule (latent);
    connect (*sub.in, *latent->audioIn());
    connect (*latent->audioOut(), *sub.out);

    EXPECT_EQ (sub.graph->getDelay(), 512);
    EXPECT_EQ (directToMix->getDelay(), 512u);
    EXPECT_EQ (subToMix->getDelay(), 0u);
    EXPECT_EQ (top.graph->getDelay(), 512);

    // A plugin inside changes its latency and asks for a recomputation.
    for (int newLatency : { 1024, 0, 300 })
    {
        latent->latency = newLatency;
        latent->computeConnectionLatenciesInternal();
        EXPECT_EQ (sub.graph->getDelay(), newLatency);
        EXPECT_EQ (directToMix->getDelay(), (unsigned) newLatency);
        EXPECT_EQ (top.graph->getDelay(), newLatency);
    }
}

//==============================================================================
// Worker threads
//==============================================================================

TEST (GraphThreads, WorkerCountFollowsTheCoresAndOneCoreRendersOnTheCallingThread)
{
    SilentLogger quiet;
    TopLevelGraph top;
    std::atomic<int> clock { 0 };
    auto* a = top.add (new OrderProbe ("a", clock));
    auto* b = top.add (new OrderProbe ("b", clock));
    connect (*top.audioIn, *a->audioIn());
    connect (*a->audioOut(), *b->audioIn());
    connect (*b->audioOut(), *top.audioOut);

    // The input of channel 0 changes with every block, so an output left over from an earlier
    // block would not match. The last of the 20 blocks has number 19, and 19 * 0.01 rounded to a
    // float is the same value as 0.19f, which is why the exact comparison holds.
    auto renderAndCheck = [&] (const char* when)
    {
        for (int block = 0; block < 20; ++block)
        {
            fill (top.inputs[0], (float) block * 0.01f);
            fill (top.inputs[1], 0.5f);
            top.render (512, true);
        }

        EXPECT_TRUE (allSamplesEqual (top.outputs[0], 512, 0.19f)) << when;
        EXPECT_TRUE (allSamplesEqual (top.outputs[1], 512, 0.5f)) << when;
    };

    EXPECT_EQ (top.graph->getNumWorkerThreads(), 0);

    top.graph->prepareMultiThreadedProcessing (4);
    EXPECT_EQ (top.graph->getNumWorkerThreads(), expectedWorkers (4));
    renderAndCheck ("four cores");

    // Preparing twice with the same number must not add a second set of threads to the first.
    top.graph->prepareMultiThreadedProcessing (4);
    EXPECT_EQ (top.graph->getNumWorkerThreads(), expectedWorkers (4));
    renderAndCheck ("four cores again");

    top.graph->prepareMultiThreadedProcessing (2);
    EXPECT_EQ (top.graph->getNumWorkerThreads(), expectedWorkers (2));
    renderAndCheck ("two cores");

    top.graph->prepareMultiThreadedProcessing (1);
    EXPECT_EQ (top.graph->getNumWorkerThreads(), 0);
    renderAndCheck ("one core");
    // Each probe holds the thread of its latest block, so this looks at the last block rendered
    // with one core. It was asked to be multithreaded, yet without workers it has to run here.
    EXPECT_EQ (a->thread.load(), std::this_thread::get_id());
    EXPECT_EQ (b->thread.load(), std::this_thread::get_id());

    // Starting again after a setting without workers is a case of its own, as there are no running
    // threads to build on.
    top.graph->prepareMultiThreadedProcessing (3);
    EXPECT_EQ (top.graph->getNumWorkerThreads(), expectedWorkers (3));
    renderAndCheck ("three cores after one");

    top.graph->unprepareMultiThreadedProcessing();
    EXPECT_EQ (top.graph->getNumWorkerThreads(), 0);
    renderAndCheck ("unprepared");
}

#if JUCE_LINUX
TEST (GraphThreads, WorkerCountNeverExceedsTheProcessorsTheProcessMayUse)
{
    SilentLogger quiet;
    cpu_set_t original;
    // A process id of 0 means the calling thread. The original set is kept so that it can be
    // restored at the end for the tests that follow in the same process.
    ASSERT_EQ (sched_getaffinity (0, sizeof (original), &original), 0);

    if (CPU_COUNT (&original) < 2)
        GTEST_SKIP() << "needs two processors";

    // Two of the processors this thread may use: the workers it starts inherit that.
    cpu_set_t two;
    CPU_ZERO (&two);

    // Takes the first two processors out of the allowed set instead of simply 0 and 1, since a
    // container or a launcher may have excluded those.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET (cpu, &original))
        {
            CPU_SET (cpu, &two);
            ++taken;
        }

    ASSERT_EQ (sched_setaffinity (0, sizeof (two), &two), 0);
    EXPECT_EQ (Graph::getNumAllowedCores(), 2u);

    {
        TopLevelGraph top;
        // Eight cores are asked for while two are allowed. The smaller number counts, and one of
        // the two belongs to the calling thread.
        top.graph->prepareMultiThreadedProcessing (8);
        EXPECT_EQ (top.graph->getNumWorkerThreads(), 1) << "two processors leave room for one worker";
        top.graph->unprepareMultiThreadedProcessing();
    }

    ASSERT_EQ (sched_setaffinity (0, sizeof (original), &original), 0);
    EXPECT_EQ (Graph::getNumAllowedCores(), (unsigned) CPU_COUNT (&original));
}
#endif

/** Keeps its thread busy for a while without giving the processor away. */
class SpinningModule : public TestModule
{
public:
    SpinningModule (const juce::String& name, int microseconds) : TestModule (name, 1, 1), duration (microseconds) {}

    void setDuration (int microseconds)     { duration = microseconds; }

    // The thread is noted and the time is spent here, before the base class runs, so the busy time
    // lies within the call of process. With a duration of 0 the loop ends almost at once.
    void process (int numSamples) override
    {
        thread = std::this_thread::get_id();
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (duration);

        while (std::chrono::steady_clock::now() < until)
        {
        }

        TestModule::process (numSamples);
    }

    std::atomic<std::thread::id> thread;

private:
    // Atomic because the test thread changes it through setDuration while a worker may read it in
    // process.
    std::atomic<int> duration;
};

TEST (GraphThreads, LightGraphsRenderOnTheCallingThreadAloneAndBusyOnesShareTheWork)
{
    SilentLogger quiet;

    // A threshold far from both, so that a slow machine (or a sanitizer) does not blur them.
    constexpr double threshold = 3000.0;

    for (int microseconds : { 0, 1000 })
    {
        SCOPED_TRACE (std::to_string (microseconds) + " us per module");
        TopLevelGraph top;
        top.graph->prepareMultiThreadedProcessing (4);
        top.graph->setWorkThresholdForWorkers (threshold);
        std::vector<SpinningModule*> modules;

        for (int i = 0; i < 6; ++i)
        {
            modules.push_back (top.add (new SpinningModule ("m" + juce::String (i), microseconds)));
            connect (*top.audioIn, *modules.back()->audioIn());
            connect (*modules.back()->audioOut(), *top.audioOut);
        }

        fill (top.inputs[0], 0.125f);
        int blocksShared = 0;
        std::set<std::thread::id> threads;

        for (int block = 0; block < 30; ++block)
        {
            top.render (512, true);
            blocksShared += top.graph->didLastBlockUseWorkers() ? 1 : 0;

            // Reading the threads after every block collects each thread that rendered any of the
            // modules, even if it did so in just one block.
            for (auto* m : modules)
                threads.insert (m->thread.load());

            if (block > 0) // new connections fade in over their first block
            {
                // Six modules each pass on 0.125 and their outputs add up to 0.75. A module that
                // was left out or rendered twice into the sum would change the result.
                EXPECT_TRUE (allSamplesEqual (top.outputs[0], 512, 6 * 0.125f)) << "block " << block;
            }
        }

        if (microseconds == 0)
        {
            EXPECT_EQ (blocksShared, 0);
            EXPECT_EQ (threads, std::set<std::thread::id> { std::this_thread::get_id() });
        }
        else
        {
            // The first eight blocks are measured alone; from then on they share.
            EXPECT_EQ (blocksShared, 22);
            EXPECT_TRUE (top.graph->didLastBlockUseWorkers());
        }
    }
}

TEST (GraphThreads, AGraphThatTurnsLightAndBusyAgainRendersEveryModuleEachTime)
{
    // Blocks rendered alone in list order leave the workers' claims as the last shared
    // block left them: the next shared block must start from nothing claimed.
    SilentLogger quiet;
    TopLevelGraph top;
    top.graph->prepareMultiThreadedProcessing (4);
    top.graph->setWorkThresholdForWorkers (3000.0);
    std::vector<SpinningModule*> modules;

    for (int i = 0; i < 6; ++i)
    {
        modules.push_back (top.add (new SpinningModule ("m" + juce::String (i), 1000)));
        connect (*top.audioIn, *modules.back()->audioIn());
        connect (*modules.back()->audioOut(), *top.audioOut);
    }

    fill (top.inputs[0], 0.125f);
    std::vector<bool> shared;

    for (int phase = 0; phase < 3; ++phase)
    {
        // The middle phase drops the waiting, and the last phase returns to the load of the first.
        // The change is made between blocks, so all modules of a block have the same duration.
        for (auto* m : modules)
            m->setDuration (phase == 1 ? 0 : 1000);

        for (int block = 0; block < 12; ++block)
        {
            top.render (512, true);
            shared.push_back (top.graph->didLastBlockUseWorkers());

            // Only the very first block of the test has fading connections; the first blocks of
            // the later phases are checked as well, as that is where the way of rendering changes.
            if (phase > 0 || block > 0) // new connections fade in over their first block
            {
                EXPECT_TRUE (allSamplesEqual (top.outputs[0], 512, 6 * 0.125f)) << "phase " << phase << ", block " << block;
            }
        }
    }

    // Busy, then light (alone from its first block on), then busy again: each kind was seen.
    EXPECT_TRUE (shared[11]);
    EXPECT_FALSE (shared[13]);
    EXPECT_TRUE (shared.back());
}

TEST (GraphThreads, ModuleFedByTwoModulesRendersOnlyAfterBoth)
{
    SilentLogger quiet;
    TopLevelGraph top;
    top.graph->prepareMultiThreadedProcessing (4);
    std::atomic<int> clock { 0 };
    // The two sources take different times, so a module that waited for just one of them would
    // start about two milliseconds before the slower one has finished.
    auto* a = top.add (new OrderProbe ("a", clock, 3000));
    auto* b = top.add (new OrderProbe ("b", clock, 1000));
    auto* joined = top.add (new OrderProbe ("joined", clock));
    auto* independent = top.add (new OrderProbe ("independent", clock));

    connect (*top.audioIn, *a->audioIn());
    connect (*top.audioIn, *b->audioIn());
    connect (*a->audioOut(), *joined->audioIn());
    connect (*b->audioOut(), *joined->audioIn());
    connect (*top.audioIn, *independent->audioIn());
    connect (*joined->audioOut(), *top.audioOut);
    connect (*independent->audioOut(), *top.audioOut);

    int blocksWithIndependentBeforeAFinished = 0;
    std::set<std::thread::id> threads;

    for (int block = 0; block < 40; ++block)
    {
        fill (top.inputs[0], 0.125f);
        fill (top.inputs[1], 0.25f);
        top.render (512, true);

        // A tick later than both finishing ticks means that neither source was still rendering
        // when the joined module read their outputs.
        EXPECT_GT (joined->started, a->finished) << "block " << block;
        EXPECT_GT (joined->started, b->finished) << "block " << block;
        // Whether another thread picks the module up in time depends on the scheduler, so such
        // blocks are only counted, and one in 40 is enough.
        blocksWithIndependentBeforeAFinished += independent->started < a->finished ? 1 : 0;

        for (auto* probe : { a, b, joined, independent })
            threads.insert (probe->thread.load());

        if (block > 1)
        {
            // Both paths, each adding the input twice or once.
            EXPECT_TRUE (allSamplesEqual (top.outputs[0], 512, 0.375f)) << "block " << block;
            EXPECT_TRUE (allSamplesEqual (top.outputs[1], 512, 0.75f)) << "block " << block;
        }
    }

    // A module fed only by the graph's input pins is ready at once, so another thread
    // takes it while a is still rendering.
    EXPECT_GT (blocksWithIndependentBeforeAFinished, 0);
    EXPECT_GT (threads.size(), 1u);
}

/** Keeps its thread busy without giving the processor away: long on a worker, short on
    the thread that renders the blocks, so that this thread ends up waiting for workers. */
class BusyModule : public TestModule
{
public:
    BusyModule (const juce::String& name, std::thread::id blockThread)
        : TestModule (name, 1, 1), callingThread (blockThread) {}

    void process (int numSamples) override
    {
        const bool onAWorker = std::this_thread::get_id() != callingThread;
        // 20 ms against half a millisecond means that the calling thread runs out of modules to
        // take long before a worker is done with its own, and then has to wait for it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (onAWorker ? 20000 : 500);

        while (std::chrono::steady_clock::now() < until)
        {
        }

        // The flag stays set until the test clears it before the next block, so it tells whether
        // this module went to a worker in the current block.
        renderedOnAWorker = renderedOnAWorker || onAWorker;
        TestModule::process (numSamples);
    }

    std::atomic<bool> renderedOnAWorker { false };

private:
    const std::thread::id callingThread;
};

/** Each sleep or blocking wait of the calling thread counts one. */
long voluntaryContextSwitchesOfThisThread()
{
    // RUSAGE_THREAD limits the figures to the calling thread, so the sleeps of the workers do not
    // count. The number grows over the life of the thread, so only the difference of two readings
    // is meaningful.
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST (GraphThreads, TheCallingThreadWaitsForWorkersWithoutSleeping)
{
    SilentLogger quiet;
    TopLevelGraph top;
    top.graph->prepareMultiThreadedProcessing (4);
    std::vector<BusyModule*> busy;

    for (int i = 0; i < 6; ++i)
    {
        busy.push_back (top.add (new BusyModule ("busy " + juce::String (i), std::this_thread::get_id())));
        connect (*busy.back()->audioOut(), *top.audioOut);
    }

    // This block comes before the first reading of the counter, so what happens just once, at the
    // start, is not counted.
    top.render (512, true);

    // Only blocks in which a worker held a module for 20 ms make this thread wait; on a
    // loaded machine the workers may come too late to claim any.
    int blocksWaitedFor = 0;
    const long switchesBefore = voluntaryContextSwitchesOfThisThread();

    for (int block = 0; block < 200 && blocksWaitedFor < 5; ++block)
    {
        // The flags are cleared between blocks, when no worker is rendering, so a module taken by
        // a worker in an earlier block cannot be counted again.
        for (auto* m : busy)
            m->renderedOnAWorker = false;

        top.render (512, true);
        blocksWaitedFor += std::any_of (busy.begin(), busy.end(), [] (BusyModule* m) { return m->renderedOnAWorker.load(); }) ? 1 : 0;
    }

    const long switches = voluntaryContextSwitchesOfThisThread() - switchesBefore;

    ASSERT_EQ (blocksWaitedFor, 5);
    // A wait that slept would give the processor away several times in each of them; a
    // rare contended lock may still block once.
    EXPECT_LT (switches, blocksWaitedFor) << switches;
}

TEST (GraphThreads, SourceLeftBehindItsDestinationIsOneBlockLateOnlyWhenSingleThreaded)
{
    SilentLogger quiet;

    // Threaded blocks of modules that do this little render on the calling thread alone,
    // unless the workers are asked to share every block: in the same order of readiness.
    for (auto [multithreaded, workThreshold] : { std::pair { false, Graph::defaultWorkThresholdForWorkers },
                                                 std::pair { true, 0.0 },
                                                 std::pair { true, Graph::defaultWorkThresholdForWorkers } })
    {
        SCOPED_TRACE (! multithreaded ? "single-threaded" : workThreshold > 0.0 ? "threaded, alone" : "threaded, shared");
        TopLevelGraph top;
        top.graph->prepareMultiThreadedProcessing (4);
        top.graph->setWorkThresholdForWorkers (workThreshold);
        auto* x = top.add (new GainModule (1.0f, "x"));
        auto* y = top.add (new GainModule (1.0f, "y"));
        auto* z = top.add (new GainModule (1.0f, "z"));

        connect (*top.audioIn, *y->audioIn());
        connect (*y->audioOut(), *z->audioIn());
        // The modules were added as x, y, z. This connection makes z move in front of x, giving z,
        // x, y, so z now stands at 0 and its source y at 2, as the assertions confirm.
        connect (*z->audioOut(), *x->audioIn()); // z moves before x, and so before its own source y
        connect (*x->audioOut(), *top.audioOut);

        ASSERT_EQ (top.graph->indexOfModule (z), 0);
        ASSERT_EQ (top.graph->indexOfModule (y), 2);

        // These silent blocks let the fade-ins finish, so the 0 or 0.5 measured next depends only
        // on the order of rendering.
        for (int block = 0; block < 4; ++block)
            top.render (512, multithreaded);

        fill (top.inputs[0], 0.5f);
        top.render (512, multithreaded);
        const float firstBlock = top.outputs[0][0];
        top.render (512, multithreaded);
        const float secondBlock = top.outputs[0][0];

        // Rendered in list order, z reads what y wrote in the block before, which is still
        // silence, so the step from 0 to 0.5 appears one block late. By readiness the order is y,
        // z, x, and the step passes through in the same block.
        EXPECT_EQ (firstBlock, multithreaded ? 0.5f : 0.0f);
        EXPECT_EQ (secondBlock, 0.5f);

        if (multithreaded)
        {
            EXPECT_EQ (top.graph->didLastBlockUseWorkers(), workThreshold == 0.0);
        }
    }
}

namespace
{
    /** Whether every connection between modules leaves a module that renders earlier. */
    bool renderingOrderIsTopological (Graph& graph)
    {
        for (unsigned i = 0; i < graph.getNumModules(); ++i)
        {
            Module* m = graph.getModule (i);

            for (unsigned c = 0; c < m->getNumConnections (In); ++c)
            {
                Module* source = m->getConnections (In)[c]->getSourceModule();

                // Connections from the graph's own input pins are left out, as the graph is not
                // among its own modules and has no place in the order. An index equal to i would
                // be a module feeding itself and also fails.
                if (source != &graph && graph.indexOfModule (source) >= (int) i)
                    return false;
            }
        }

        return true;
    }

    /** Builds the same random graph of modules for the same seed: sine sources, stereo and
        mono gains, and latent modules, joined as a random DAG fed from "Audio In" and the
        sources, with random connection gains; the sinks go to "Audio Out". Every module's
        output stays within the magnitude of its inputs. */
    void buildRandomGraph (TopLevelGraph& top, juce::int64 seed, int numModules)
    {
        // Every random choice comes from this one generator in a fixed sequence, so the same seed
        // and number of modules give the same graph twice. An additional draw anywhere would
        // change everything after it.
        juce::Random rng (seed);
        std::vector<TestModule*> topological;

        for (int i = 0; i < numModules; ++i)
        {
            const juce::String name ("m" + juce::String (i));
            const int kind = rng.nextInt (10);
            TestModule* m;

            // The first three modules are sines whatever was drawn, so there is always something
            // to hear even while the input is silent. The kind is drawn for them all the same.
            if (i < 3 || kind == 0)
                m = new SineModule (0.001 + rng.nextDouble() * 0.05, 0.5f, name);
            else if (kind == 1)
                m = new RingLatencyModule (std::array<int, 4> { 1, 16, 100, 512 }[(size_t) rng.nextInt (4)], name);
            else if (kind == 2)
                m = new GainModule (1.0f, name, 1);
            else
                m = new GainModule (1.0f, name);

            topological.push_back (m);
        }

        // Added in dependency order: the pairwise reordering of connectTo only keeps the
        // rendering order a valid one then, and only then does single-threaded rendering
        // deliver every signal within the block (see the test below).
        for (auto* m : topological)
            top.add (m);

        for (size_t j = 0; j < topological.size(); ++j)
        {
            auto* destination = topological[j];

            if (destination->getNumPins (In, Audio) == 0)
                continue;

            const int wanted = 1 + rng.nextInt (3);

            for (int k = 0; k < wanted; ++k)
            {
                // The draw gives -1 to j - 1, where -1 stands for the graph's input pin. Module 4,
                // for example, can be fed by the input or by modules 0 to 3. Since sources always
                // come earlier in the list, no cycle can arise.
                const int from = rng.nextInt ((int) j + 1) - 1;
                Pin* source = from < 0 ? static_cast<Pin*> (top.audioIn) : topological[(size_t) from]->audioOut();

                // A connection that is refused comes back as null and is left out, so a module can
                // end up with fewer connections than wanted.
                if (auto* c = source->connectTo (*destination->audioIn(), true))
                    c->setMultiplier (rng.nextBool() ? 1.0f : 0.25f + 0.75f * rng.nextFloat());
            }

            // Dividing by the number of connections keeps chains of gains from growing: three
            // inputs within 1 add up to at most 3, and 0.9 / 3 brings that back to 0.9. The
            // minimum of 1 avoids a division by zero.
            if (auto* gain = dynamic_cast<GainModule*> (destination))
                gain->gain = 0.9f / (float) juce::jmax (1u, destination->audioIn()->getNumConnections (In));
        }

        // The sinks are collected before any is connected, because each one's share of the output
        // depends on how many there are.
        std::vector<TestModule*> sinks;

        for (auto* m : topological)
            if (m->audioOut()->getNumConnections (Out) == 0)
                sinks.push_back (m);

        for (auto* m : sinks)
            if (auto* c = m->audioOut()->connectTo (*top.audioOut, true))
                c->setMultiplier (1.0f / (float) sinks.size());
    }
}

TEST (GraphThreads, ThreadedRenderingMatchesSingleThreadedOnRandomGraphs)
{
    SilentLogger quiet;

    for (juce::int64 seed : { 11, 2024 })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        TopLevelGraph single, threaded;
        buildRandomGraph (single, seed, 50);
        buildRandomGraph (threaded, seed, 50);
        ASSERT_EQ (single.graph->getNumModules(), 50u);
        ASSERT_EQ (threaded.graph->getNumConnectionsInGraph(), single.graph->getNumConnectionsInGraph());
        ASSERT_EQ (threaded.graph->getDelay(), single.graph->getDelay());
        // Single-threaded rendering follows the list order, so a source placed behind its
        // destination would be one block late there but not in the threaded graph, and the outputs
        // would differ for that reason alone.
        ASSERT_TRUE (renderingOrderIsTopological (*single.graph));

        threaded.graph->prepareMultiThreadedProcessing (4);
        threaded.graph->setWorkThresholdForWorkers (0.0); // shared however little the modules do
        ASSERT_EQ (threaded.graph->getNumWorkerThreads(), expectedWorkers (4));

        // A generator of its own supplies block sizes and input, with a seed derived from that of
        // the graph, so a failing run can be repeated.
        juce::Random rng (seed * 7 + 1);
        float largestDifference = 0.0f;
        double energy = 0.0;
        int firstBadBlock = -1;

        for (int block = 0; block < 1000; ++block)
        {
            // Half of the blocks have the full 512 samples and the others any length from 1 to
            // 512, about 384 on average. The 400 silent blocks therefore last for some 150000
            // samples, well over the 88200 after which modules fall asleep.
            const int n = rng.nextBool() ? 512 : 1 + rng.nextInt (512);
            // A long silent stretch lets the modules fed from the input fall asleep and wake again.
            const bool silentInput = block >= 300 && block < 700;

            for (size_t c = 0; c < 2; ++c)
            {
                for (int s = 0; s < n; ++s)
                {
                    const float v = silentInput ? 0.0f : rng.nextFloat() * 2.0f - 1.0f;
                    single.inputs[c][(size_t) s] = threaded.inputs[c][(size_t) s] = v;
                }
            }

            single.render (n, false);
            threaded.render (n, true);

            for (size_t c = 0; c < 2; ++c)
            {
                for (int s = 0; s < n; ++s)
                {
                    const float difference = std::abs (single.outputs[c][(size_t) s] - threaded.outputs[c][(size_t) s]);
                    // Two silent outputs would also match, so the magnitude of the output is
                    // summed up to prove that there was a signal to compare.
                    energy += std::abs (single.outputs[c][(size_t) s]);

                    // Only the first block that differs is kept, since later differences may
                    // merely follow from it through the delay lines.
                    if (difference > 1.0e-6f && firstBadBlock < 0)
                        firstBadBlock = block;

                    largestDifference = juce::jmax (largestDifference, difference);
                }
            }
        }

        EXPECT_LE (largestDifference, 1.0e-6f) << "first differing block " << firstBadBlock;
        EXPECT_GT (energy, 1000.0) << "the random graph should produce sound";
    }
}

//==============================================================================
// Allocations
//==============================================================================

namespace
{
    /** Audio through gains, a latent module and a mix; notes and a controller through event
        and automation connections, one of which is delayed to match the latent path. */
    struct BusyGraph
    {
        BusyGraph()
        {
            auto* cc7 = new AutomationPin (In, "CC 7", 0, 0, 0, 7);
            top.graph->addPin (cc7);

            auto* gain = top.add (new GainModule (0.5f));
            auto* latent = top.add (new RingLatencyModule (64, "latent"));
            first = top.add (new EventThru ("first"));
            second = top.add (new EventThru ("second"));

            connect (*top.audioIn, *gain->audioIn());
            connect (*gain->audioOut(), *latent->audioIn());
            connect (*latent->audioOut(), *second->audioIn());
            connect (*top.audioIn, *first->audioIn());
            connect (*first->audioOut(), *second->audioIn());
            connect (*second->audioOut(), *top.audioOut);
            connect (*top.midiIn, *first->eventIn());
            // The second module is reached through the latent one after 64 samples, while the
            // events of the first leave with no delay, so this connection has to hold them back by
            // 64. That takes the event delay into the measured path as well.
            delayedEvents = connect (*first->eventOut(), *second->eventIn());
            connect (*second->eventOut(), *top.midiOut);
            connect (*cc7, *first->automationIn());
        }

        void fillBlock (int block)
        {
            // The sine goes on from block to block without a jump, and the second channel is
            // shifted by one radian so that the two differ. At half amplitude it is loud enough to
            // keep the modules awake.
            for (size_t c = 0; c < 2; ++c)
                for (size_t s = 0; s < 512; ++s)
                    top.inputs[c][s] = 0.5f * (float) std::sin (0.01 * (double) (block * 512 + (int) s) + (double) c);

            auto& row0 = *top.inputLists[0];
            row0.clear();
            // The note starts and ends in the same block, so none is left hanging. Delayed by 64
            // samples, its events move from 10 and 300 to 74 and 364, still within the 512 samples
            // of the block.
            row0.addEvent (noteOn (60 + block % 12, 10), EventList::BySamplePosition);
            row0.addEvent (rawMidi (0xB0, 0x07, (uint8_t) (block % 128), 50), EventList::BySamplePosition);
            row0.addEvent (noteOff (60 + block % 12, 300), EventList::BySamplePosition);
        }

        // Declared before the graph, so the silent logger is in place when the constructor makes
        // its connections and is removed only after the graph has been destroyed.
        SilentLogger quiet;
        TopLevelGraph top;
        EventThru* first;
        EventThru* second;
        Connection* delayedEvents;
    };
}

TEST (GraphRenderingAllocations, SingleThreadedBlocksAllocateNothingAfterTheFirst)
{
    BusyGraph busy;
    ASSERT_EQ (busy.delayedEvents->getDelay(), 64u);
    // Made before anything is counted, because building the pointer arrays allocates.
    DeviceCallback device (busy.top);

    busy.fillBlock (0);
    device.render (512);

    int64_t allocations = 0;
    int eventsOut = 0;

    for (int block = 1; block <= 1000; ++block)
    {
        busy.fillBlock (block);
        // The scope begins after the input has been filled, so only what the device callback does
        // is counted. A new one for each block leaves out what the test itself does in between.
        const AllocationCounter::Scope scope;
        device.render (512);
        allocations += scope.allocations();
        eventsOut += (int) busy.top.outputLists[0]->getNumEvents();
    }

    EXPECT_EQ (allocations, 0);
    // Two notes events per block over 1000 blocks make 2000, and the limit leaves a little room.
    // Without this check a graph that lost its events would pass as free of allocations.
    EXPECT_GE (eventsOut, 1990) << "notes should flow to the output";
    EXPECT_GE (busy.second->eventsSeen, 1990);
    // One controller event per block gives one value per block: the first block, which is not
    // measured, and the 1000 that are.
    EXPECT_EQ (busy.first->automationValuesSeen, 1001);
}

TEST (GraphRenderingAllocations, ThreadedBlocksAllocateNothingOnAnyThread)
{
    BusyGraph busy;
    busy.top.graph->prepareMultiThreadedProcessing (4);
    busy.top.graph->setWorkThresholdForWorkers (0.0); // shared however little the modules do
    ASSERT_EQ (busy.top.graph->getNumWorkerThreads(), expectedWorkers (4));
    DeviceCallback device (busy.top);

    // The first blocks may still allocate, on this thread and on the workers, so a few of them run
    // before the counting starts.
    for (int block = 0; block < 5; ++block)
    {
        busy.fillBlock (block);
        device.render (512, true);
    }

    int eventsOut = 0;
    // One scope spans all 1000 blocks and every thread, so unlike in the single-threaded test the
    // filling of the input is counted too and must not allocate either.
    const AllocationCounter::GlobalScope scope;

    for (int block = 5; block < 1005; ++block)
    {
        busy.fillBlock (block);
        device.render (512, true);
        eventsOut += (int) busy.top.outputLists[0]->getNumEvents();
    }

    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_GE (eventsOut, 1990);
}
