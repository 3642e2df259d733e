/*
 * Exercises the voices of a PianoRollModule: incoming notes start them, they play their zone's
 * pattern and drive its envelopes, and at the end they return to a pool of free voices. Tests
 * build a VoiceRig, set up zones, then render blocks at chosen positions; notes go from the
 * device's input list through the graph into the module, and results are read from its event and
 * automation pins. Time may jump between blocks, and a key counts as held until its note-off is
 * rendered. A rig keeps its voices from block to block, so the order of the renders matters.
 */
#include "audio/base/AudioPlayHeadEx.h"
#include "audio/env/Env.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/pianoroll/recorder/PianoRollEventListRecorder.h"
#include "misc/UIDGenerator.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace VOXE;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr double bpm = 120.0;
// 120 / 60 / 48000 is 1/24000 quarter note per sample, and 480 samples of it make the 0.02 that
// blockLength spells out in ticks. A change of tempo, rate or block size therefore needs a new
// blockLength too.
constexpr double quarterNotesPerSample = bpm / 60.0 / sampleRate;
// 480 samples at 120 BPM and 48 kHz: exactly 0.02 quarter notes.
const Timestamp blockLength = Timestamp::fromTicks (12000);

// With 12000 ticks for 0.02 there are 600,000 ticks to a quarter note, so the 8.0001 expected
// further down lies 60 ticks, or 2.4 samples, after 8.0.
Timestamp qn (double quarterNotes)   { return Timestamp (quarterNotes); }

/** A piano-roll module fed from the top-level graph's "MIDI In", rendered block by block
    with a hand-driven play head. Blocks may start anywhere: the module reads the play
    head afresh every block. */
class VoiceRig
{
public:
    // Sets what stays the same for every block. Only blockStart changes afterwards, and render
    // writes it.
    VoiceRig()
        : top (sampleRate, blockSize)
    {
        top.playHead.tempo = bpm;
        top.playHead.sampleRate = sampleRate;
        top.playHead.blockSize = blockSize;
        top.playHead.quarterNotesPerSample = quarterNotesPerSample;
        top.playHead.blockLength = blockLength;
        // The play head runs in every test. The module's own Play state is separate and is
        // switched with playPause.
        top.playHead.playing = true;

        module = top.add (new PianoRollModule());
        module->setPianoRollEventsUIDGenerator (&ids, true);
        top.midiIn->connectTo (*module->getPin (In, Events, 0), true);
    }

    // The result of getZone is dereferenced unchecked, so the index must belong to a zone that
    // still exists.
    PianoRollModule::Zone& zone (int index = 0)     { return *module->getZone (index); }
    // The cast is unchecked and relies on getPin returning a pin of the type it was asked for. The
    // same goes for automation().
    EventPin& eventsOut()                           { return *static_cast<EventPin*> (module->getPin (Out, Events, 0)); }
    AutomationPin& automation()                     { return *static_cast<AutomationPin*> (module->getPin (Out, Automation, 0)); }

    // start and length are in quarter notes from the start of the pattern, not positions of the
    // play head: a note at 0.0 sounds at 8.0001 when its key is pressed at 8.0.
    void addNote (PianoRollModule::Zone& z, int pitch, double start, double length)
    {
        PianoRollEvent note;
        note.pitch = (int16_t) pitch;
        note.onVelocity = 1.0f;
        note.timestamp = qn (start);
        note.length = qn (length);
        z.eventList->addEvent (note, true);
    }

    /** Renders the block starting at start with input notes (pitch, channel, on/off) at its start. */
    struct Input
    {
        int pitch;
        int channel;
        bool on;
    };

    void render (Timestamp start, std::initializer_list<Input> inputs = {})
    {
        auto& list = *top.inputLists[0];
        list.clear();

        for (const auto& in : inputs)
        {
            Event e = in.on ? testkit::noteOn (in.pitch, 0, in.channel) : testkit::noteOff (in.pitch, 0, in.channel);
            e.timestamp = start;
            list.addEvent (e, EventList::BySamplePosition);
        }

        // Has to be set before the render, since the module takes the block's position from the
        // play head.
        top.playHead.blockStart = start;
        top.render (blockSize);
        // Leaves no notes behind in the device list, so the input cannot be rendered twice.
        list.clear();
    }

    // Returns a copy, so a test can keep one block's events while it renders the next.
    std::vector<Event> output()
    {
        auto& list = eventsOut().getEventList();
        return std::vector<Event> (list.getEvents(), list.getEvents() + list.getNumEvents());
    }

    static std::vector<Event> noteOnsIn (const std::vector<Event>& events)
    {
        std::vector<Event> ons;

        for (const auto& e : events)
            if (e.isNoteOn())
                ons.push_back (e);

        return ons;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    // The module holds a pointer to this generator. Members are destroyed in reverse order, so it
    // has to stay declared before top to outlive the graph; gui comes first for the same reason,
    // to keep JUCE running until everything else is gone.
    UIDGenerator ids;
    testkit::TopLevelGraph top;
    PianoRollModule* module;
};

//==============================================================================
TEST (PianoRollVoices, ZonesAreChosenByKeyRangeAndTriggerChannel)
{
    struct Case
    {
        const char* what;
        int secondZoneLow;      // -1: no second zone
        int triggerChannel;     // of the first zone
        int note;
        int channel;
        int expectedVoices;
    };

    const Case cases[] = {
        { "inside 36..48 on any channel",        -1, -1,  40, 3, 1 },
        { "above the range",                     -1, -1,  49, 3, 0 },
        { "on the range's edges",                -1, -1,  36, 0, 1 },
        { "two overlapping zones",               40, -1,  40, 3, 2 },
        { "only the second zone",                40, -1,  50, 3, 1 },
        { "trigger channel 2, note on 3",        -1,  2,  40, 3, 0 },
        { "trigger channel 2, note on 2",        -1,  2,  40, 2, 1 },
        { "a key outside MIDI",                  -1, -1, 200, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VoiceRig rig;
        rig.zone().lowKey0 = 36;
        rig.zone().highKey0 = 48;
        rig.zone().inputMidiChannel = c.triggerChannel;

        if (c.secondZoneLow >= 0)
        {
            auto* second = rig.module->createZone();
            second->lowKey0 = c.secondZoneLow;
            second->highKey0 = 60;
            // Index -1 appends, so the new zone becomes zone 1 and the rig's first zone stays zone
            // 0.
            rig.module->getZones().insert (-1, second);
        }

        // With the second zone at 40..60, key 40 also lies in 36..48 and starts two voices, while
        // key 50 lies only in the second zone and starts one.
        rig.render (qn (8.0), { { c.note, c.channel, true } });
        EXPECT_EQ (rig.module->getNumActiveVoices(), c.expectedVoices);

        // The matching note-off ends them all in its block.
        rig.render (qn (9.0), { { c.note, c.channel, false } });
        EXPECT_EQ (rig.module->getNumActiveVoices(), 0);
        // Zero active voices alone would not show a lost voice; the free count proves that each
        // one went back to the pool.
        EXPECT_EQ (rig.module->getNumFreeVoices(), PianoRollModule::initialNumVoices);
    }
}

// The expected pitch is pattern pitch + trigger key - root key, limited to 0..127: 125 + 64 - 60 =
// 129 gives 127, and 2 + 50 - 60 = -8 gives 0. A root key of -1 switches transposition off.
TEST (PianoRollVoices, TranspositionFollowsTheRootKeyWithinMidiRange)
{
    struct Case
    {
        const char* what;
        int rootKey;
        int patternPitch;
        int triggerKey;
        int expectedPitch;
    };

    const Case cases[] = {
        { "root 60, key 64 raises by 4",        60,  60, 64,  64 },
        { "root 60, key 55 lowers by 5",        60,  60, 55,  55 },
        { "limited to 127",                     60, 125, 64, 127 },
        { "limited to 0",                       60,   2, 50,   0 },
        { "no root key plays unchanged",        -1,  60, 64,  60 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VoiceRig rig;
        rig.zone().rootKey = c.rootKey;
        rig.addNote (rig.zone(), c.patternPitch, 0.0, 0.5);

        rig.render (qn (8.0), { { c.triggerKey, 0, true } });
        const auto ons = VoiceRig::noteOnsIn (rig.output());

        // The pattern note lasts 0.5 and the block only 0.02, so exactly one note-on can fall into
        // it.
        ASSERT_EQ (ons.size(), 1u);
        EXPECT_EQ (ons[0].pitch, c.expectedPitch);
        EXPECT_EQ (ons[0].timestamp, qn (8.0001)); // the pattern starts just after its note
    }
}

TEST (PianoRollVoices, EnvelopeModesTimeTheZonesEnvelopes)
{
    // The default envelope rises from 0 at 0 to 1 at 4 quarter notes. The pattern loops
    // over 8 quarter notes so that the positions below are not folded.
    const Env reference (nullptr);
    // Expected values come from an Env of the same default shape, so the test checks which
    // position a mode reads and does not depend on the curve between the end points.
    auto level = [&] (double position) { return reference.getLevelForPosition (position); };

    struct Case
    {
        const char* what;
        ZoneEnvMode mode;
        std::vector<double> noteTimes;
        double blockAt;
        double expected;
    };

    // Positions are the distance from a note to the block at 11.0. With notes at 8.0 and 10.0,
    // "first" reads 11 - 8 = 3 and "last" reads 11 - 10 = 1; "add" with notes at 10.0 and 10.5
    // sums the levels at 1 and 0.5.
    const Case cases[] = {
        { "first: from the earliest overlapping note",  ZoneEnvMode::first, { 8.0, 10.0 },       11.0, level (3.0) },
        { "last: both restart at the newest note",      ZoneEnvMode::last,  { 8.0, 10.0 },       11.0, level (1.0) },
        { "add: each note's own level, summed",         ZoneEnvMode::add,   { 10.0, 10.5 },      11.0, level (1.0) + level (0.5) },
        { "add: the sum never exceeds 1",               ZoneEnvMode::add,   { 8.0, 9.0, 10.0 },  11.0, 1.0 },
        { "a single note in any mode",                  ZoneEnvMode::first, { 9.0 },             11.0, level (2.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VoiceRig rig;
        auto& z = rig.zone();
        z.envMode = c.mode;
        z.eventList->setLoopEnd (qn (8.0));

        auto* env = rig.module->createEnv();
        env->destination = &rig.automation();
        z.envs.add (env);

        int pitch = 40;

        for (double t : c.noteTimes)
            rig.render (qn (t), { { pitch++, 0, true } });

        rig.render (qn (c.blockAt));
        EXPECT_FALSE (rig.automation().noNewValue);
        EXPECT_NEAR (rig.automation().value, c.expected, 1.0e-6);
    }
}

TEST (PianoRollVoices, EnvelopesOfSeveralZonesAddUpOnOnePin)
{
    VoiceRig rig;
    const Env reference (nullptr);
    auto* second = rig.module->createZone();
    rig.module->getZones().insert (-1, second);

    for (auto* z : { &rig.zone (0), &rig.zone (1) })
    {
        z->eventList->setLoopEnd (qn (8.0));
        auto* env = rig.module->createEnv();
        env->destination = &rig.automation();
        z->envs.add (env);
    }

    rig.render (qn (10.0), { { 40, 0, true } }); // both zones take every key
    rig.render (qn (11.0));

    EXPECT_NEAR (rig.automation().value, 2.0 * reference.getLevelForPosition (1.0), 1.0e-6);
}

TEST (PianoRollVoices, PlayStartsThePreviewAtTheNextBarAndFollowsTheEditedZone)
{
    VoiceRig rig;
    rig.addNote (rig.zone(), 60, 0.0, 2.0);
    // Set so that transposition is possible at all: with a root key of -1, the unchanged pitch
    // expected below would prove nothing about the preview.
    rig.zone().rootKey = 60;

    auto* second = rig.module->createZone();
    rig.module->getZones().insert (-1, second);
    rig.addNote (*second, 72, 0.0, 1.0);

    rig.module->setLastEditedZone (0);
    rig.module->playPause (true, false);

    std::vector<Event> seen;
    // Shared by both renderUntil calls, so the second goes on exactly where the first stopped.
    // From 5.3 to 9.5 that is 210 blocks without a gap.
    Timestamp at = qn (5.3);

    auto renderUntil = [&] (double end)
    {
        seen.clear();

        for (; at < qn (end); at += blockLength)
        {
            rig.render (at);
            const auto out = rig.output();
            seen.insert (seen.end(), out.begin(), out.end());
        }
    };

    renderUntil (9.5);

    ASSERT_EQ (seen.size(), 1u);
    EXPECT_TRUE (seen[0].isNoteOn());
    EXPECT_EQ (seen[0].timestamp, qn (8.0001));
    EXPECT_EQ (seen[0].pitch, 60); // the preview voice is never transposed

    // Switching zones while playing: the old preview ends at the block start (its
    // sounding note is cut there), the new zone starts at the next bar.
    rig.module->setLastEditedZone (1);
    const Timestamp switchedAt = at;
    renderUntil (12.5);

    // The first pattern's note would last until 10.0001, so its note-off here can only come from
    // the switch. The second pattern's note runs from 12.0001 to 13.0001 and still sounds at 12.5,
    // which leaves a note for the Play-off check to end.
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_TRUE (seen[0].isNoteOff());
    EXPECT_EQ (seen[0].pitch, 60);
    EXPECT_GE (seen[0].timestamp, switchedAt);
    EXPECT_LE (seen[0].timestamp, switchedAt + Timestamp::tick);
    EXPECT_TRUE (seen[1].isNoteOn());
    EXPECT_EQ (seen[1].pitch, 72);
    EXPECT_EQ (seen[1].timestamp, qn (12.0001));

    // Play off: the preview voice is released and its notes end in that block.
    rig.module->playPause (false, false);
    rig.render (at);
    EXPECT_EQ (rig.module->getNumActiveVoices(), 0);
    ASSERT_EQ (rig.output().size(), 1u);
    EXPECT_TRUE (rig.output()[0].isNoteOff());
    EXPECT_EQ (rig.output()[0].pitch, 72);
}

TEST (PianoRollVoices, ThirtyThreeOverlappingNotesMakeAThirtyThirdVoice)
{
    VoiceRig rig;
    rig.addNote (rig.zone(), 60, 0.0, 1.0);

    std::vector<VoiceRig::Input> ons, offs;

    for (int i = 0; i < 33; ++i)
    {
        ons.push_back ({ 40 + i, 0, true });
        offs.push_back ({ 40 + i, 0, false });
    }

    // Does the work of render for a vector, because an initializer_list cannot be built from one
    // at run time.
    auto renderAll = [&] (Timestamp start, const std::vector<VoiceRig::Input>& inputs)
    {
        auto& list = *rig.top.inputLists[0];
        list.clear();

        for (const auto& in : inputs)
        {
            Event e = in.on ? testkit::noteOn (in.pitch, 0) : testkit::noteOff (in.pitch, 0);
            e.timestamp = start;
            list.addEvent (e, EventList::BySamplePosition);
        }

        rig.top.playHead.blockStart = start;
        rig.top.render (blockSize);
        list.clear();
    };

    renderAll (qn (8.0), ons);
    EXPECT_EQ (rig.module->getNumActiveVoices(), 33);
    EXPECT_EQ (rig.module->getNumFreeVoices(), 0);
    EXPECT_EQ (VoiceRig::noteOnsIn (rig.output()).size(), 33u);

    renderAll (qn (8.5), offs);
    EXPECT_EQ (rig.module->getNumActiveVoices(), 0);
    // The extra voice stays in the pool after its note, which now holds 33 instead of the initial
    // 32.
    EXPECT_EQ (rig.module->getNumFreeVoices(), 33);
}

// Without a play head there is no position to play at. The marker and the 0.25 show that the
// module neither cleared nor wrote its outputs in that block, while the emptied input pin keeps
// the unplayed note from turning up in a later one.
TEST (PianoRollVoices, NoPlayHeadLeavesTheOutputsAloneButEmptiesTheInputs)
{
    VoiceRig rig;
    rig.top.graph->setPlayHead (nullptr);

    Event marker = testkit::noteOn (99, 3);
    rig.eventsOut().getEventList().addEvent (marker, EventList::BySamplePosition);
    rig.automation().value = 0.25f;
    rig.automation().noNewValue = false;

    rig.render (qn (8.0), { { 40, 0, true } });

    ASSERT_EQ (rig.eventsOut().getEventList().getNumEvents(), 1u);
    EXPECT_EQ (rig.eventsOut().getEventList().getEvent (0).pitch, 99);
    EXPECT_EQ (rig.automation().value, 0.25f);
    EXPECT_FALSE (rig.automation().noNewValue);
    EXPECT_EQ (rig.module->getNumActiveVoices(), 0);

    auto* input = static_cast<EventPin*> (rig.module->getPin (In, Events, 0));
    EXPECT_EQ (input->getEventList().getNumEvents(), 0u);
}

TEST (PianoRollVoices, RecordMonitorsTheInputAndEndsMonitoredNotesWhenTurnedOff)
{
    VoiceRig rig;
    rig.addNote (rig.zone(), 60, 0.0, 1.0);
    rig.module->setLastEditedZone (0);

    // A voice sounding when recording starts is released at the next block start.
    rig.render (qn (8.0), { { 40, 0, true } });
    ASSERT_EQ (rig.module->getNumActiveVoices(), 1);

    rig.module->record (true);
    rig.render (qn (8.5), { { 45, 2, true } });

    // Key 45 starts no voice while recording; it only passes through to the output with its own
    // pitch and channel.
    EXPECT_EQ (rig.module->getNumActiveVoices(), 0);
    const auto monitored = rig.output();
    // Only note-ons are counted, because this block may also carry the note-off of pattern note
    // 60, cut while it was sounding.
    ASSERT_EQ (VoiceRig::noteOnsIn (monitored).size(), 1u);
    EXPECT_EQ (VoiceRig::noteOnsIn (monitored)[0].pitch, 45);
    EXPECT_EQ (VoiceRig::noteOnsIn (monitored)[0].channel, 2);

    rig.module->record (false);
    rig.render (qn (9.0));
    const auto afterwards = rig.output();
    ASSERT_EQ (afterwards.size(), 1u);
    EXPECT_TRUE (afterwards[0].isNoteOff());
    EXPECT_EQ (afterwards[0].pitch, 45);
    EXPECT_EQ (afterwards[0].timestamp, qn (9.0));
    EXPECT_EQ (afterwards[0].samplePos, 0);
}

TEST (PianoRollVoices, AKeyHeldOverAStopOfPlayWhileRecordingMakesNoNote)
{
    VoiceRig rig;
    rig.module->setLastEditedZone (0);
    rig.module->record (true);
    rig.module->playPause (true, false);

    // The take from bar 8: a key pressed at 8.5 is still held when Play stops.
    rig.render (qn (8.0));
    rig.render (qn (8.5), { { 64, 0, true } });
    rig.module->playPause (false, false);
    // Gives the module a block with its Play off between the two takes.
    rig.render (qn (9.0));

    // The next take starts at bar 12; let go at 13.0, and a key played through in it.
    rig.module->playPause (true, false);
    rig.render (qn (12.0));
    rig.render (qn (13.0), { { 64, 0, false }, { 67, 0, true } });
    rig.render (qn (13.5), { { 67, 0, false } });
    // Called by hand, as no message loop runs here to fire the timer; the recorded notes are
    // looked up in the zone's list only after it.
    rig.module->getRecorder().timerCallback();

    const auto& list = *rig.zone().eventList;
    // The release of 64 at 13.0 has no matching press in this take and must not pair with the one
    // from 8.5. Key 67 is stored relative to the take's start: 13.0 - 12.0 = 1.0, with length 13.5
    // - 13.0 = 0.5.
    ASSERT_EQ (list.getNumEvents(), 1);
    EXPECT_EQ (list.getEvent (0)->pitch, 67);
    EXPECT_EQ (list.getEvent (0)->timestamp, qn (1.0));
    EXPECT_EQ (list.getEvent (0)->length, qn (0.5));
    rig.module->record (false);
}

TEST (PianoRollVoices, ARemovedZonesVoicesEndTheirNotesOnItsPin)
{
    VoiceRig rig;
    rig.addNote (rig.zone(), 60, 0.0, 2.0);
    rig.module->setLastEditedZone (0);

    rig.render (qn (8.0), { { 60, 0, true } });
    ASSERT_EQ (VoiceRig::noteOnsIn (rig.output()).size(), 1u);

    rig.module->getZones().remove (0, true);
    EXPECT_EQ (rig.module->getLastEditedZone(), -1);

    rig.render (qn (8.5));
    const auto out = rig.output();
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOff());
    EXPECT_EQ (out[0].pitch, 60);
    EXPECT_GE (out[0].timestamp, qn (8.5));
    EXPECT_LE (out[0].timestamp, qn (8.5) + Timestamp::tick);
    EXPECT_EQ (rig.module->getNumActiveVoices(), 0);
}

TEST (PianoRollVoices, FreeAllVoicesDropsPendingNotes)
{
    VoiceRig rig;
    rig.addNote (rig.zone(), 60, 0.0, 2.0);

    rig.render (qn (8.0), { { 40, 0, true } });
    ASSERT_EQ (rig.module->getNumActiveVoices(), 1);

    {
        // The lock is held for the call and released before the next render.
        const ScopedModuleLock sl (*rig.module);
        rig.module->freeAllVoices();
    }

    EXPECT_EQ (rig.module->getNumActiveVoices(), 0);
    EXPECT_EQ (rig.module->getNumFreeVoices(), PianoRollModule::initialNumVoices);

    // The voice comes back for another note: nothing of the old one is sent, so the new
    // note's pattern starts clean.
    rig.render (qn (20.0), { { 41, 0, true } });
    const auto out = rig.output();
    // A leftover note-off for the old pattern note, due at 10.0001, would show up here as a second
    // event.
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].isNoteOn());
    EXPECT_EQ (out[0].timestamp, qn (20.0001));
}

TEST (PianoRollVoices, TheAudioPathAllocatesNothingAfterWarmUpWithThirtyTwoVoices)
{
    VoiceRig rig;
    // Both notes start and end within one block of 0.02: they span 0.0001 to 0.0051 and 0.0101 to
    // 0.0151. Each voice thus sends four events in its first block.
    rig.addNote (rig.zone(), 60, 0.0, 0.005);
    rig.addNote (rig.zone(), 64, 0.01, 0.005);

    auto* env = rig.module->createEnv();
    env->destination = &rig.automation();
    rig.zone().envs.add (env);
    rig.zone().envMode = ZoneEnvMode::add;

    auto& list = *rig.top.inputLists[0];
    list.ensureStorageAllocated (64);

    // The test kit's render builds its device arrays every block; these are built once.
    std::vector<const float*> ins;
    std::vector<float*> outs;
    std::vector<EventList*> inLists, outLists;

    // These arrays keep raw pointers into the rig's buffers, so the buffers must not be resized or
    // replaced from here on.
    for (auto& c : rig.top.inputs)       ins.push_back (c.data());
    for (auto& c : rig.top.outputs)      outs.push_back (c.data());
    for (auto& l : rig.top.inputLists)   inLists.push_back (l.get());
    for (auto& l : rig.top.outputLists)  outLists.push_back (l.get());

    auto renderBlock = [&]
    {
        rig.top.graph->process (ins.data(), (unsigned) ins.size(), outs.data(), (unsigned) outs.size(),
                                inLists.data(), (unsigned) inLists.size(), outLists.data(), (unsigned) outLists.size(),
                                blockSize, false, nullptr, nullptr, 0);
    };

    auto block = [&] (Timestamp start, bool on)
    {
        list.clear();

        for (int i = 0; i < PianoRollModule::initialNumVoices; ++i)
        {
            Event e = on ? testkit::noteOn (40 + i, 0) : testkit::noteOff (40 + i, 0);
            e.timestamp = start;
            list.addEvent (e, EventList::BySamplePosition);
        }

        rig.top.playHead.blockStart = start;
        renderBlock();
    };

    // Warm-up: one full round of 32 notes on and off lets buffers grow to the size they need
    // before counting starts.
    block (qn (8.0), true);
    block (qn (8.5), false);

    const AllocationCounter::Scope counter;
    block (qn (16.0), true);
    // Read into plain variables between the blocks, since the next render changes both, and
    // checked only after the count is taken, so that the test macros' own allocations stay out of
    // it.
    const int voicesStarted = rig.module->getNumActiveVoices();
    const auto notesStarted = rig.eventsOut().getEventList().getNumEvents();
    list.clear();
    rig.top.playHead.blockStart = qn (16.02);
    renderBlock();
    block (qn (16.5), false);
    const auto allocations = counter.allocations();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (voicesStarted, PianoRollModule::initialNumVoices);
    EXPECT_EQ (notesStarted, 4u * PianoRollModule::initialNumVoices); // both pattern notes of every voice, on and off
    EXPECT_EQ (rig.module->getNumActiveVoices(), 0);
    EXPECT_EQ (rig.module->getNumFreeVoices(), PianoRollModule::initialNumVoices);
}

} // namespace

// At 11.0 the remaining voice is 1 quarter note old but must read position 11 - 8 = 3, so the
// run's start has to outlive the voice that set it. VoiceRig and the VOXE names are still visible
// here, because an unnamed namespace's contents and using-directives reach the scope around it.
TEST (PianoRollVoices, InModeFirstALaterVoiceKeepsTheRunsStartAfterTheFirstNoteEnds)
{
    const Env reference (nullptr);

    VoiceRig rig;
    auto& z = rig.zone();
    z.envMode = ZoneEnvMode::first;
    z.eventList->setLoopEnd (qn (8.0));

    auto* env = rig.module->createEnv();
    env->destination = &rig.automation();
    z.envs.add (env);

    rig.render (qn (8.0), { { 40, 0, true } });
    rig.render (qn (10.0), { { 41, 0, true } });
    rig.render (qn (10.5), { { 40, 0, false } });
    ASSERT_EQ (rig.module->getNumActiveVoices(), 1);

    // Only the second voice is left, and it still counts from the run's first note.
    rig.render (qn (11.0));
    EXPECT_NEAR (rig.automation().value, reference.getLevelForPosition (3.0), 1.0e-6);
}
