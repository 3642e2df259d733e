// Freezing a zone: the sizes of a rendering, finding the instruments behind a zone, the
// offline rendering itself with small engine modules, and the whole way with the
// piano-roll module and the project's VST 2 synth: live notes, frozen audio played in
// their place, and a saved project that plays the same.

#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/groove/Groove.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "audio/pianoroll/GraphFreezer.h"
#include "audio/pianoroll/PianoRollEvent.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "misc/Chunk.h"
#include "misc/UIDGenerator.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <set>
#include <tuple>
#include <utility>

using namespace testkit;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    constexpr double bpm = 120.0;

    //==============================================================================
    /** Passes its input events on unchanged; stands for the triggering module (and for
        a MIDI effect) where no piano-roll module is needed. Never sleeps, so that a
        note-off after seconds of silence still gets through. */
    class EventThru : public TestModule
    {
    public:
        explicit EventThru (const juce::String& name = "thru")
            : TestModule (name, 0, 0, 1, 1)
        {
            enableSleeping (false);
        }

    protected:
        void render (int) override
        {
            eventOut()->getEventList() = eventIn()->getEventList();
        }
    };

    /**
        While a note is held, the left line plays a ramp that tells every sample since the
        note-on apart and the right line the same times rightGain; all of it comes out
        latency samples late, as from a latent plugin. Notes where the play head stood
        when note events arrived, and which play heads and graph states it rendered under.
    */
    class RampInstrument : public TestModule
    {
    public:
        RampInstrument (int latencySamples, float rightLevel)
            : TestModule ("ramp", 0, 1, 1, 0), rightGain (rightLevel)
        {
            latency = latencySamples;
        }

        static float rampAt (int64_t sinceNoteOn)   { return 0.1f + 0.0001f * (float) (sinceNoteOn % 1000); }

        struct Arrival
        {
            bool noteOn;
            int64_t playHeadSamples;

            bool operator== (const Arrival& o) const    { return noteOn == o.noteOn && playHeadSamples == o.playHeadSamples; }
        };

        std::vector<Arrival> arrivals;
        std::set<AudioPlayHeadEx*> playHeadsSeen;
        bool renderedAttached = false;

    protected:
        void render (int numSamples) override
        {
            Graph* top = getTopLevelGraph();
            AudioPlayHeadEx* playHead = top->getPlayHead();
            playHeadsSeen.insert (playHead);
            renderedAttached = renderedAttached || ! top->isDetached();

            const auto& events = eventIn()->getEventList();
            float* left = audioOut()->getAudioLines()[0];
            float* right = audioOut()->getAudioLines()[1];
            uint32_t next = 0;

            for (int s = 0; s < numSamples; ++s)
            {
                for (; next < events.getNumEvents() && events.getEvent (next).samplePos <= s; ++next)
                {
                    const auto& e = events.getEvent (next);

                    if (! e.isNote())
                        continue;

                    held = e.isNoteOn();
                    sinceNoteOn = 0;
                    arrivals.push_back ({ e.isNoteOn(), playHead != nullptr ? playHead->timeInSamples : -1 });
                }

                history.push_back (held ? rampAt (sinceNoteOn++) : 0.0f);
                const float out = (int) history.size() > latency ? history.front() : 0.0f;

                if ((int) history.size() > latency)
                    history.pop_front();

                left[s] = out;
                right[s] = out * rightGain;
            }
        }

    private:
        float rightGain;
        bool held = false;
        int64_t sinceNoteOn = 0;
        std::deque<float> history;
    };

    /** A graph that takes events and gives audio, so a generator, around a RampInstrument. */
    Graph* makeInstrumentGraph (const juce::String& name, int latency = 0, float rightGain = 1.0f,
                                RampInstrument** inner = nullptr)
    {
        auto* graph = new Graph();
        graph->setName (name);
        auto* in = new EventPin (In, "MIDI", -1);
        auto* out = new AudioPin (Out, "Audio", 2, -1);
        graph->addPin (in);
        graph->addPin (out);

        auto* instrument = new RampInstrument (latency, rightGain);
        graph->addModule (instrument);
        in->connectTo (*instrument->eventIn(), true);
        instrument->audioOut()->connectTo (*out, true);

        if (inner != nullptr)
            *inner = instrument;

        return graph;
    }

    EventPin& eventInOf (Module& m)     { return *static_cast<EventPin*> (m.getPin (In, Events, 0)); }
    EventPin& eventOutOf (Module& m)    { return *static_cast<EventPin*> (m.getPin (Out, Events, 0)); }
    AudioPin& audioOutOf (Module& m)    { return *static_cast<AudioPin*> (m.getPin (Out, Audio, 0)); }

    void connect (Pin& from, Pin& to)
    {
        ASSERT_NE (from.connectTo (to, true), nullptr) << from.getName() << " -> " << to.getName();
    }

    /** A top-level graph at 120 BPM whose play head the tests can watch for. */
    struct EngineRig
    {
        EngineRig()
        {
            top.playHead.tempo = bpm;
            top.graph->addListener (&listener);
        }

        ~EngineRig()
        {
            top.graph->removeListener (&listener);
        }

        FrozenGraphSample* freeze (Graph& graph, Module& trigger, juce::Array<Module*> generators,
                                   double length = 4.0, double loopStart = 0.0, double loopEnd = 4.0)
        {
            graph.computeConnectionLatencies();
            return GraphFreezer::freeze (&graph, &trigger, generators, length, loopStart, loopEnd, 60, 0, 1.0f);
        }

        TopLevelGraph top { sampleRate, blockSize };
        ListenerRecorder listener;
    };
}

//==============================================================================
TEST (GraphFreezerPlan, SizesFollowTheLoopTempoAndLatency)
{
    struct Case
    {
        const char* what;
        double length, loopStart, loopEnd, tempo, rate;
        int extraLatency;
        double renderLength, loopStartSample, loopEndSample, lengthSamples;
        int64_t bufferLength;
        int captureBlocks;
    };

    const Case cases[] = {
        { "loop 0..4 at 120 BPM",          4.0, 0.0, 4.0, 120.0, 44100.0,  0, 12.0, 176400.0, 264600.0, 264600.0, 265212, 517 },
        { "an instrument 64 samples late", 4.0, 0.0, 4.0, 120.0, 44100.0, 64, 12.0, 176400.0, 264600.0, 264600.0, 265276, 518 },
        { "an earlier instrument",         4.0, 0.0, 4.0, 120.0, 44100.0, -9, 12.0, 176400.0, 264600.0, 264600.0, 265212, 517 },
        { "loop 2..3 at 60 BPM",           3.0, 2.0, 3.0,  60.0, 48000.0,  0,  5.0, 192000.0, 240000.0, 240000.0, 240612, 469 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto plan = GraphFreezer::RenderPlan::make (c.length, c.loopStart, c.loopEnd, c.tempo, c.rate, blockSize, c.extraLatency);

        ASSERT_TRUE (plan.renderable);
        EXPECT_DOUBLE_EQ (plan.renderLengthPPQ, c.renderLength);
        EXPECT_DOUBLE_EQ (plan.loopStartSample, c.loopStartSample);
        EXPECT_DOUBLE_EQ (plan.loopEndSample, c.loopEndSample);
        EXPECT_DOUBLE_EQ (plan.lengthSamples, c.lengthSamples);
        EXPECT_EQ (plan.bufferLength, c.bufferLength);
        EXPECT_EQ (plan.numCaptureBlocks, c.captureBlocks);
        EXPECT_LE ((int64_t) plan.numCaptureBlocks * blockSize, plan.bufferLength);
    }

    // A minute of audio and one block to wait for quiet.
    EXPECT_EQ (GraphFreezer::RenderPlan::make (4.0, 0.0, 4.0, 120.0, 44100.0, blockSize, 0).maxSettleBlocks, 5168);
}

TEST (GraphFreezerPlan, NothingIsRenderedForSizesThatGiveNoSampleOrTooLongAOne)
{
    struct Case
    {
        const char* what;
        double length, loopStart, loopEnd, tempo, rate;
        int block;
    };

    const double nan = std::nan ("");

    const Case cases[] = {
        { "no length at all",             0.0,    0.0, 0.0,  120.0, 44100.0, blockSize },
        { "a length that is not a number", nan,   0.0, 4.0,  120.0, 44100.0, blockSize },
        { "no tempo",                     4.0,    0.0, 4.0,    0.0, 44100.0, blockSize },
        { "a module never prepared",      4.0,    0.0, 4.0,  120.0,     0.0, 0 },
        { "more than an hour",            8000.0, 0.0, 4.0,  120.0, 44100.0, blockSize },
        { "more than an hour, slowly",    4.0,    0.0, 4.0, 0.001, 44100.0, blockSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (GraphFreezer::RenderPlan::make (c.length, c.loopStart, c.loopEnd, c.tempo, c.rate, c.block, 0).renderable);
    }

    // Just under an hour still renders.
    EXPECT_TRUE (GraphFreezer::RenderPlan::make (7199.0, 0.0, 0.5, 120.0, 44100.0, blockSize, 0).renderable);
}

//==============================================================================
TEST (GraphFreezerSearch, CollectsTheInstrumentsTheZonesEventsReachFirst)
{
    struct Case
    {
        const char* what;
        std::function<void (EngineRig&, Module& zone, Module& fx, Graph& i1, Graph& i2, Graph& sub)> wire;
        std::vector<juce::String> expected;
        bool reachesGraphOutputs;
    };

    const Case cases[] = {
        { "an instrument, then an effect feeding a second instrument",
          [] (EngineRig&, Module& zone, Module& fx, Graph& i1, Graph& i2, Graph&)
          {
              connect (eventOutOf (zone), eventInOf (i1));
              connect (eventOutOf (zone), eventInOf (fx));
              connect (eventOutOf (fx), eventInOf (i2));
          },
          { "i1" }, false },
        { "the effect first: its instrument is not frozen, nor the one after it",
          [] (EngineRig&, Module& zone, Module& fx, Graph& i1, Graph& i2, Graph&)
          {
              connect (eventOutOf (zone), eventInOf (fx));
              connect (eventOutOf (fx), eventInOf (i2));
              connect (eventOutOf (zone), eventInOf (i1));
          },
          {}, false },
        { "two instruments side by side",
          [] (EngineRig&, Module& zone, Module&, Graph& i1, Graph& i2, Graph&)
          {
              connect (eventOutOf (zone), eventInOf (i1));
              connect (eventOutOf (zone), eventInOf (i2));
          },
          { "i1", "i2" }, false },
        { "straight out of the graph, which takes events and gives audio itself",
          [] (EngineRig& rig, Module& zone, Module&, Graph&, Graph&, Graph&)
          {
              connect (eventOutOf (zone), *rig.top.midiOut);
          },
          {}, true },
        { "through an effect out of the graph",
          [] (EngineRig& rig, Module& zone, Module& fx, Graph&, Graph&, Graph&)
          {
              connect (eventOutOf (zone), eventInOf (fx));
              connect (eventOutOf (fx), *rig.top.midiOut);
          },
          {}, true },
        { "an instrument inside a sub-graph behind an effect",
          [] (EngineRig&, Module& zone, Module& fx, Graph&, Graph&, Graph& sub)
          {
              connect (eventOutOf (zone), eventInOf (fx));
              connect (eventOutOf (fx), eventInOf (sub));
          },
          {}, false },
        { "effects in a loop through a sub-graph's pins",
          [] (EngineRig&, Module& zone, Module& fx, Graph&, Graph&, Graph& sub)
          {
              connect (eventOutOf (zone), eventInOf (fx));
              connect (eventOutOf (fx), eventInOf (sub));
              eventInOf (sub).connectToNoCheck (eventOutOf (sub), 0);
              eventOutOf (sub).connectToNoCheck (eventInOf (sub), 0);
          },
          {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        auto* zone = rig.top.add (new EventThru ("zone"));
        auto* fx = rig.top.add (new EventThru ("fx"));
        auto* i1 = rig.top.add (makeInstrumentGraph ("i1"));
        auto* i2 = rig.top.add (makeInstrumentGraph ("i2"));

        // Takes events but gives no audio: not an instrument, though one plays inside.
        auto* sub = rig.top.add (new Graph());
        auto* subIn = new EventPin (In, "MIDI", -1);
        sub->addPin (subIn);
        sub->addPin (new EventPin (Out, "MIDI Out", -1));
        auto* inner = makeInstrumentGraph ("inner");
        sub->addModule (inner);
        connect (*subIn, eventInOf (*inner));

        c.wire (rig, *zone, *fx, *i1, *i2, *sub);

        CapturingLogger log;
        juce::Array<Module*> found;
        EXPECT_EQ (GraphFreezer::getFirstGeneratorOutputPins (&eventOutOf (*zone), found), c.reachesGraphOutputs);

        std::vector<juce::String> names;

        for (auto* m : found)
            names.push_back (m->getName());

        EXPECT_EQ (names, c.expected);
        EXPECT_TRUE (log.contains ("******* FREEZIN' *********"));
        EXPECT_EQ (log.contains ("*** ATTENTION LADIES AND GENTLEMAN: DON'T FREEZE THIS ONE ****"), c.reachesGraphOutputs);
    }

    juce::Array<Module*> none;
    EXPECT_FALSE (GraphFreezer::getFirstGeneratorOutputPins (nullptr, none));
    EventPin loose (Out, "loose", -1);
    EXPECT_FALSE (GraphFreezer::getFirstGeneratorOutputPins (&loose, none));
    EXPECT_TRUE (none.isEmpty());
}

//==============================================================================
TEST (GraphFreezerRendering, CapturesEachInstrumentFromTheNoteOnLinedUpForLatencyAndDropsSilentLines)
{
    EngineRig rig;
    auto* trigger = rig.top.add (new EventThru ("zone"));
    RampInstrument* rampA = nullptr;
    RampInstrument* rampB = nullptr;
    // A leaves its right output silent; B comes 64 samples late, its right line at half level.
    auto* a = rig.top.add (makeInstrumentGraph ("a", 0, 0.0f, &rampA));
    auto* b = rig.top.add (makeInstrumentGraph ("b", 64, 0.5f, &rampB));
    connect (eventOutOf (*trigger), eventInOf (*a));
    connect (eventOutOf (*trigger), eventInOf (*b));

    std::unique_ptr<FrozenGraphSample> sample (rig.freeze (*rig.top.graph, *trigger, { a, b }));
    ASSERT_NE (sample, nullptr);
    ASSERT_EQ (b->getAccumulatedDelay(), 64);

    const auto plan = GraphFreezer::RenderPlan::make (4.0, 0.0, 4.0, bpm, sampleRate, blockSize, 64);
    EXPECT_DOUBLE_EQ (sample->loopStartSample, 176400.0);
    EXPECT_DOUBLE_EQ (sample->loopEndSample, 264600.0);
    EXPECT_DOUBLE_EQ (sample->lengthSamples, 264600.0);
    EXPECT_DOUBLE_EQ (sample->lengthPPQ, 12.0);
    EXPECT_DOUBLE_EQ (sample->sampleRate, sampleRate);
    EXPECT_DOUBLE_EQ (sample->bpm, bpm);

    ASSERT_EQ (sample->frozenModules.size(), 2);
    auto& frozenA = *sample->frozenModules[0];
    auto& frozenB = *sample->frozenModules[1];
    EXPECT_EQ (frozenA.module, a);
    EXPECT_EQ (frozenB.module, b);
    EXPECT_EQ (frozenA.moduleIndex, rig.top.graph->indexOfModule (a));
    EXPECT_EQ (frozenB.moduleIndex, rig.top.graph->indexOfModule (b));

    for (auto* frozen : sample->frozenModules)
    {
        EXPECT_EQ (frozen->numChannels, 2);
        EXPECT_EQ ((int64_t) frozen->numSamples, plan.bufferLength);
    }

    ASSERT_NE (frozenA.getChannel (0), nullptr);
    EXPECT_EQ (frozenA.getChannel (1), nullptr);
    ASSERT_NE (frozenB.getChannel (0), nullptr);
    ASSERT_NE (frozenB.getChannel (1), nullptr);

    // The note is held through the whole capture and starts at its first sample.
    const int64_t captured = (int64_t) plan.numCaptureBlocks * blockSize;
    int mismatches = 0;

    for (int64_t k = 0; k < captured; ++k)
    {
        const float expected = RampInstrument::rampAt (k);
        mismatches += frozenA.getChannel (0)[k] != expected;

        if (k < captured - 64)
        {
            mismatches += frozenB.getChannel (0)[k] != expected;
            mismatches += frozenB.getChannel (1)[k] != expected * 0.5f;
        }
    }

    EXPECT_EQ (mismatches, 0);

    // Moved earlier by 64 samples, the last 64 keep what they held.
    EXPECT_EQ (frozenB.getChannel (0)[captured - 1], RampInstrument::rampAt (captured - 1 - 64));
    EXPECT_EQ (frozenA.getChannel (0)[captured], 0.0f);

    // The note went in with the first captured block and ended after the last one (the
    // panic that follows sends further note-offs, at the same place).
    for (auto* ramp : { rampA, rampB })
    {
        ASSERT_GE (ramp->arrivals.size(), 2u);
        EXPECT_EQ (ramp->arrivals.front(), (RampInstrument::Arrival { true, 0 }));

        for (size_t i = 1; i < ramp->arrivals.size(); ++i)
            EXPECT_EQ (ramp->arrivals[i], (RampInstrument::Arrival { false, captured }));
    }
}

TEST (GraphFreezerRendering, RendersDetachedWithItsOwnPlayHeadAndPutsEverythingBack)
{
    struct Case
    {
        const char* what;
        bool swapping;
        bool detachedBefore;
    };

    const Case cases[] = {
        { "swapping pin pointers, attached", true, false },
        { "not swapping, attached", false, false },
        { "already detached", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        auto* trigger = rig.top.add (new EventThru ("zone"));
        RampInstrument* ramp = nullptr;
        auto* instrument = rig.top.add (makeInstrumentGraph ("a", 0, 1.0f, &ramp));
        connect (eventOutOf (*trigger), eventInOf (*instrument));

        rig.top.graph->enablePinPointersSwap (c.swapping);

        if (c.detachedBefore)
            rig.top.graph->detachOrAttach (true);

        rig.listener.detachCalls.clear();

        std::unique_ptr<FrozenGraphSample> sample (rig.freeze (*rig.top.graph, *trigger, { instrument }));
        ASSERT_NE (sample, nullptr);

        EXPECT_EQ (rig.top.graph->getPlayHead(), &rig.top.playHead);
        EXPECT_EQ (rig.top.graph->isPinPointersSwapEnabled(), c.swapping);
        EXPECT_EQ (rig.top.graph->isDetached(), c.detachedBefore);

        using Calls = std::vector<std::pair<Graph*, bool>>;
        const Calls toldBoth = { { rig.top.graph.get(), true }, { rig.top.graph.get(), false } };
        EXPECT_EQ (rig.listener.detachCalls, c.detachedBefore ? Calls() : toldBoth);

        // Every block was rendered detached, reading the freezer's play head only.
        EXPECT_FALSE (ramp->renderedAttached);
        EXPECT_EQ (ramp->playHeadsSeen.size(), 1u);
        EXPECT_EQ (ramp->playHeadsSeen.count (&rig.top.playHead), 0u);

        // 517 capture blocks: the note-off came when the play head had moved that far.
        ASSERT_GE (ramp->arrivals.size(), 2u);
        EXPECT_EQ (ramp->arrivals[1], (RampInstrument::Arrival { false, 517 * blockSize }));
    }
}

TEST (GraphFreezerRendering, RefusesWithoutTouchingTheGraphWhenThereIsNothingToRender)
{
    struct Case
    {
        const char* what;
        std::function<void (EngineRig&)> prepare;
        double length, loopStart, loopEnd;
    };

    const Case cases[] = {
        { "no play head", [] (EngineRig& rig) { rig.top.graph->setPlayHead (nullptr); }, 4.0, 0.0, 4.0 },
        { "a tempo of 0", [] (EngineRig& rig) { rig.top.playHead.tempo = 0.0; }, 4.0, 0.0, 4.0 },
        { "an empty loop", [] (EngineRig&) {}, 0.0, 0.0, 0.0 },
        { "more than an hour", [] (EngineRig&) {}, 8000.0, 0.0, 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        auto* trigger = rig.top.add (new EventThru ("zone"));
        auto* instrument = rig.top.add (makeInstrumentGraph ("a"));
        connect (eventOutOf (*trigger), eventInOf (*instrument));
        c.prepare (rig);

        const int callsBefore = trigger->processCalls.load();
        rig.listener.detachCalls.clear();

        EXPECT_EQ (rig.freeze (*rig.top.graph, *trigger, { instrument }, c.length, c.loopStart, c.loopEnd), nullptr);
        EXPECT_EQ (trigger->processCalls.load(), callsBefore);
        EXPECT_TRUE (rig.listener.detachCalls.empty());
        EXPECT_TRUE (rig.top.graph->isPinPointersSwapEnabled());
        EXPECT_FALSE (rig.top.graph->isDetached());
    }
}

TEST (GraphFreezerRendering, AModuleInsideASubGraphFreezesAndWhatTheSubGraphSendsOutDoesNotPileUp)
{
    EngineRig rig;
    auto* sub = rig.top.add (new Graph());
    auto* subAudioOut = new AudioPin (Out, "Audio", 2, -1);
    auto* subEventsOut = new EventPin (Out, "MIDI Out", -1);
    sub->addPin (subAudioOut);
    sub->addPin (subEventsOut);

    auto* trigger = new EventThru ("zone");
    sub->addModule (trigger);
    RampInstrument* ramp = nullptr;
    auto* instrument = makeInstrumentGraph ("a", 0, 1.0f, &ramp);
    sub->addModule (instrument);
    connect (eventOutOf (*trigger), eventInOf (*instrument));
    connect (eventOutOf (*trigger), *subEventsOut);
    connect (audioOutOf (*instrument), *subAudioOut);

    // Outside: a module that does not render while the sub-graph is frozen.
    auto* sink = rig.top.add (new RecorderModule ("sink"));
    connect (*subAudioOut, *sink->audioIn());
    connect (*subEventsOut, *sink->eventIn());
    connect (*sink->audioOut(), *rig.top.audioOut);

    std::unique_ptr<FrozenGraphSample> sample (rig.freeze (*sub, *trigger, { instrument }));
    ASSERT_NE (sample, nullptr);
    ASSERT_EQ (sample->frozenModules.size(), 1);
    EXPECT_EQ (sample->frozenModules[0]->moduleIndex, sub->indexOfModule (instrument));
    ASSERT_NE (sample->frozenModules[0]->getChannel (0), nullptr);
    EXPECT_EQ (sample->frozenModules[0]->getChannel (0)[1000], RampInstrument::rampAt (1000));

    // The top-level graph's play head drove the rendering and is back.
    EXPECT_EQ (ramp->playHeadsSeen.count (&rig.top.playHead), 0u);
    EXPECT_EQ (rig.top.graph->getPlayHead(), &rig.top.playHead);
    EXPECT_FALSE (rig.top.graph->isDetached());

    // Live playing goes on without a burst of what was rendered offline.
    EXPECT_TRUE (sink->blocks.empty());
    rig.top.render();
    ASSERT_EQ (sink->blocks.size(), 1u);
    EXPECT_EQ (sink->blocks[0].firstSamples, (std::vector<float> { 0.0f, 0.0f }));
    EXPECT_TRUE (sink->blocks[0].events.empty());
    EXPECT_EQ (rig.top.outputs[0][0], 0.0f);
}

//==============================================================================
namespace
{
    const juce::File testPlugins (RACKMERE_TEST_PLUGINS_DIR);

    juce::File vst2Plugin (const juce::String& name)   { return testPlugins.getChildFile ("vst").getChildFile (name + ".so"); }

    juce::AudioPluginInstance* instantiate (const juce::String& name)
    {
        const auto file = vst2Plugin (name);
        auto& formats = AudioPluginToolBox::getInstance()->getAudioPluginFormatManager();
        juce::OwnedArray<juce::PluginDescription> found;

        for (auto* format : formats.getFormats())
            if (format->fileMightContainThisPluginType (file.getFullPathName()))
                format->findAllTypesForFile (found, file.getFullPathName());

        if (found.isEmpty())
            return nullptr;

        juce::String error;
        return formats.createPluginInstance (*found[0], sampleRate, blockSize, error).release();
    }

    constexpr int triggerKey = 60;
    // The synth plays a note's sine at half the velocity's level: pattern notes have full velocity.
    constexpr double synthLevel = 0.5;

    /** Where a block starting at a sample starts and how long it is, on the clock a live host
        and the freezer run: in whole samples. */
    std::pair<Timestamp, Timestamp> blockAt (int64_t samples)
    {
        AudioPlayHeadEx clock (true);
        clock.blockSize = blockSize;
        clock.quarterNotesPerSample = bpm / 60.0 / sampleRate;
        clock.setSamplePosition (samples);
        return { clock.blockStart, clock.blockLength };
    }

    /** Where the engine puts an event of time t: in the sample of the whole-sample clock
        that its time falls in. */
    int64_t samplePositionOf (Timestamp t)
    {
        AudioPlayHeadEx clock (true);
        clock.quarterNotesPerSample = bpm / 60.0 / sampleRate;
        clock.setSamplePosition (0);
        return clock.samplesFromBlockStart (t);
    }

    /** A pattern note sounds from 0.0001 quarter notes after its time in the pattern
        (the voice starts that much after the triggering note). */
    int64_t soundingSampleOf (double quarterNotes)     { return samplePositionOf (Timestamp (quarterNotes) + Timestamp (0.0001)); }

    /** The synth starts a note with phase 0 at the note's sample, so that sample is 0. */
    ::testing::AssertionResult playsSine (const std::vector<float>& signal, int64_t from, int64_t to, double frequency)
    {
        const double increment = juce::MathConstants<double>::twoPi * frequency / sampleRate;

        for (int64_t s = from; s < to; ++s)
        {
            const double expected = synthLevel * std::sin ((double) (s - from) * increment);

            if (std::abs (signal[(size_t) s] - expected) > 1.0e-3)
                return ::testing::AssertionFailure() << "sample " << s << " is " << signal[(size_t) s] << ", not " << expected;
        }

        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult isSilent (const std::vector<float>& signal, int64_t from, int64_t to)
    {
        for (int64_t s = from; s < to; ++s)
            if (signal[(size_t) s] != 0.0f)
                return ::testing::AssertionFailure() << "sample " << s << " is " << signal[(size_t) s];

        return ::testing::AssertionSuccess();
    }

    /**
        A project with a piano-roll module whose zone plays the VST 2 synth, on the top-level
        graph or inside a sub-graph, rendered block by block as the audio callback would,
        without a device. It can be saved as a graph file and loaded into another rig.
    */
    class Project
    {
    public:
        /** Builds the project: a zone for key 60 playing A4 at 0 for a beat and A5 at 2 for half
            a beat, looped over 0..4. */
        explicit Project (bool inSubGraph)
        {
            configurePlayHead();

            Graph* graph = top.graph.get();
            Pin* midiIn = top.midiIn;
            Pin* audioOut = top.audioOut;

            if (inSubGraph)
            {
                graph = top.add (new Graph());
                graph->setName ("sub");
                auto* subIn = new EventPin (In, "MIDI", -1);
                auto* subOut = new AudioPin (Out, "Audio", 2, -1);
                graph->addPin (subIn);
                graph->addPin (subOut);
                connect (*top.midiIn, *subIn);
                connect (*subOut, *top.audioOut);
                midiIn = subIn;
                audioOut = subOut;
            }

            module = new PianoRollModule();
            graph->addModule (module);
            module->setPianoRollEventsUIDGenerator (&ids, true);

            auto* plugin = instantiate ("RackmereSynth");

            if (plugin == nullptr)
                return;

            synth = new JUCEAudioPluginModule (plugin);
            graph->addModule (synth);

            connect (*midiIn, eventInOf (*module));
            connect (eventOutOf (*module), eventInOf (*synth));
            connect (audioOutOf (*synth), *audioOut);

            auto& z = zone();
            z.lowKey0 = z.highKey0 = triggerKey;
            z.rootKey = triggerKey;
            z.eventList->setLoopStart (Timestamp (0.0));
            z.eventList->setLoopEnd (Timestamp (4.0));
            addNote (69, 0.0, 1.0);
            addNote (81, 2.0, 0.5);

            warmUp();
        }

        /** Loads a saved project. */
        explicit Project (const juce::MemoryBlock& graphFile)
        {
            configurePlayHead();
            juce::MemoryInputStream in (graphFile, false);

            if (checkGraphHeaderAndChecksum (in) != GraphFile::valid)
                return;

            Chunk chunk (0, "");

            if (! chunk.read (in) || ! top.graph->restoreFromChunk (chunk))
                return;

            Graph::Iterator walk (top.graph.get(), true);

            while (Module* m = walk.next())
            {
                if (auto* p = dynamic_cast<PianoRollModule*> (m))
                    module = p;
                else if (auto* s = dynamic_cast<JUCEAudioPluginModule*> (m))
                    synth = s;
            }

            if (module != nullptr)
                module->setPianoRollEventsUIDGenerator (&ids, false);

            warmUp();
        }

        bool isComplete() const     { return module != nullptr && synth != nullptr && synth->getPlugin() != nullptr; }

        PianoRollModule::Zone& zone()   { return *module->getZone (0); }

        void addNote (int pitch, double start, double length)
        {
            PianoRollEvent note;
            note.pitch = (int16_t) pitch;
            note.onVelocity = 1.0f;
            note.timestamp = Timestamp (start);
            note.length = Timestamp (length);
            zone().eventList->addEvent (note, true);
        }

        /** Plays from position 0 for the given beats with the trigger key pressed keyDelay
            after the start of block keyBlock, and returns the left output. Counts the notes
            the zone sent meanwhile. Then lets go of the key. */
        std::vector<float> play (double beats, int keyBlock = 0, Timestamp keyDelay = {})
        {
            std::vector<float> left;
            notesSent = 0;
            const int numBlocks = (int) std::ceil (beats * sampleRate * 60.0 / bpm / blockSize);

            for (int b = 0; b < numBlocks; ++b)
            {
                Event on = testkit::noteOn (triggerKey, 0);
                renderAt ((int64_t) b * blockSize, b == keyBlock ? &on : nullptr, blockSize, keyDelay);
                left.insert (left.end(), top.outputs[0].begin(), top.outputs[0].end());

                const auto& sent = eventOutOf (*module).getEventList();

                for (uint32_t i = 0; i < sent.getNumEvents(); ++i)
                    notesSent += sent.getEvent (i).isNote() ? 1 : 0;
            }

            // Let go and let every voice come to rest (frozen ones fade out).
            Event off = testkit::noteOff (triggerKey, 0);

            for (int b = 0; b < 8; ++b)
                renderAt ((int64_t) (numBlocks + b) * blockSize, b == 0 ? &off : nullptr);

            return left;
        }

        /** Replaces every note of a zone. */
        void setNotes (PianoRollModule::Zone& z, std::initializer_list<std::tuple<int, double, double>> notes)
        {
            while (z.eventList->getNumEvents() > 0)
                z.eventList->removeEvent (0);

            for (const auto& [pitch, start, length] : notes)
            {
                PianoRollEvent note;
                note.pitch = (int16_t) pitch;
                note.onVelocity = 1.0f;
                note.timestamp = Timestamp (start);
                note.length = Timestamp (length);
                z.eventList->addEvent (note, true);
            }
        }

        /** Renders the block at a sample count; an input event comes inputDelay after the
            block's start. */
        void renderAt (int64_t samples, const Event* input, int numSamples = blockSize, Timestamp inputDelay = {})
        {
            auto& list = *top.inputLists[0];
            list.clear();
            top.playHead.blockSize = numSamples;
            top.playHead.setSamplePosition (samples);

            if (input != nullptr)
            {
                Event e = *input;
                e.timestamp = top.playHead.blockStart + inputDelay;
                list.addEvent (e, EventList::BySamplePosition);
            }

            top.render (numSamples);
            list.clear();
        }

        juce::MemoryBlock save()
        {
            juce::MemoryOutputStream out;
            EXPECT_TRUE (writeGraphToOutputStream (top.graph.get(), out));
            return out.getMemoryBlock();
        }

        juce::ScopedJuceInitialiser_GUI gui;
        UIDGenerator ids;
        TopLevelGraph top { sampleRate, blockSize };
        PianoRollModule* module = nullptr;
        JUCEAudioPluginModule* synth = nullptr;
        int notesSent = 0;

    private:
        void configurePlayHead()
        {
            top.playHead.tempo = bpm;
            top.playHead.sampleRate = sampleRate;
            top.playHead.blockSize = blockSize;
            top.playHead.quarterNotesPerSample = bpm / 60.0 / sampleRate;
            top.playHead.playing = true;
        }

        /** Connections start their gain from nothing: a few silent blocks first. */
        void warmUp()
        {
            for (int b = 0; b < 2; ++b)
                renderAt (0, nullptr);
        }
    };

    class FreezeWithSynthTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            registerGraphFactory();
            registerAudioPluginModuleFactory();
            registerPianoRollModuleFactory();

            if (! vst2Plugin ("RackmereSynth").existsAsFile())
                GTEST_SKIP() << "the test plugins are not built";

            JUCEAudioPluginModule::setMissingPluginWarningHandler ([this] (const juce::String&, const juce::String& message)
            {
                alerts.add (message);
            });

            PianoRollModule::setAlertHandler ([this] (const juce::String&, const juce::String& message)
            {
                alerts.add (message);
            });
        }

        void TearDown() override
        {
            JUCEAudioPluginModule::setMissingPluginWarningHandler ([] (const juce::String&, const juce::String&) {});
            PianoRollModule::setAlertHandler (nullptr);
        }

        juce::ScopedJuceInitialiser_GUI gui;
        juce::StringArray alerts;
    };

    /** The samples where sound starts after at least 100 silent ones. */
    std::vector<int64_t> onsetsIn (const std::vector<float>& signal)
    {
        std::vector<int64_t> onsets;
        int64_t silentFor = 100;

        for (size_t s = 0; s < signal.size(); ++s)
        {
            if (std::abs (signal[s]) > 1.0e-4f)
            {
                if (silentFor >= 100)
                    onsets.push_back ((int64_t) s);

                silentFor = 0;
            }
            else
            {
                ++silentFor;
            }
        }

        return onsets;
    }

    float largestStepIn (const std::vector<float>& signal)
    {
        float largest = 0.0f;

        for (size_t s = 1; s < signal.size(); ++s)
            largest = std::max (largest, std::abs (signal[s] - signal[s - 1]));

        return largest;
    }

    /** The captured left channel of the sample's only instrument, as long as the capture. */
    std::vector<float> capturedLeft (const FrozenGraphSample& sample)
    {
        const auto& frozen = *sample.frozenModules[0];
        const float* left = frozen.getChannel (0);
        return left != nullptr ? std::vector<float> (left, left + frozen.numSamples) : std::vector<float>();
    }
}

TEST_F (FreezeWithSynthTest, TheSynthAndAGraphThatTakesEventsAndGivesAudioAreInstrumentsAnEffectIsNot)
{
    auto synth = retained (new JUCEAudioPluginModule (instantiate ("RackmereSynth")));
    auto effect = retained (new JUCEAudioPluginModule (instantiate ("RackmereEffect")));
    ASSERT_NE (synth->getPlugin(), nullptr);
    ASSERT_NE (effect->getPlugin(), nullptr);
    EXPECT_TRUE (GraphFreezer::isGenerator (synth.get()));
    EXPECT_FALSE (GraphFreezer::isGenerator (effect.get()));     // it takes audio in

    auto instrumentGraph = retained (makeInstrumentGraph ("i"));
    auto eventsOnlyGraph = retained (new Graph());
    eventsOnlyGraph->addPin (new EventPin (In, "MIDI", -1));
    auto plain = retained (new TestModule ("plain", 0, 1, 1, 0));

    EXPECT_TRUE (GraphFreezer::isGenerator (instrumentGraph.get()));
    EXPECT_FALSE (GraphFreezer::isGenerator (eventsOnlyGraph.get()));
    EXPECT_FALSE (GraphFreezer::isGenerator (plain.get()));
    EXPECT_FALSE (GraphFreezer::isGenerator (nullptr));
}

TEST_F (FreezeWithSynthTest, AFrozenZonePlaysItsRecordingInPlaceOfTheSynthAndASavedProjectPlaysTheSame)
{
    for (const bool inSubGraph : { false, true })
    {
        SCOPED_TRACE (inSubGraph ? "inside a sub-graph" : "on the top-level graph");
        Project project (inSubGraph);
        ASSERT_TRUE (project.isComplete());

        // Live: the pattern's notes play the synth where they belong.
        const auto live = project.play (5.0);
        const int64_t a4 = soundingSampleOf (0.0), a4End = soundingSampleOf (1.0);
        const int64_t a5 = soundingSampleOf (2.0), a5End = soundingSampleOf (2.5);
        const int64_t again = soundingSampleOf (4.0);

        EXPECT_TRUE (isSilent (live, 0, a4));
        EXPECT_TRUE (playsSine (live, a4, a4End, 440.0));
        EXPECT_TRUE (isSilent (live, a4End, a5));
        EXPECT_TRUE (playsSine (live, a5, a5End, 880.0));
        EXPECT_TRUE (isSilent (live, a5End, again));
        EXPECT_TRUE (playsSine (live, again, again + 2000, 440.0));
        EXPECT_EQ (project.notesSent, 6);   // on and off of both notes, and of the first one again

        // Frozen: the rendering heard what live playing heard.
        ASSERT_TRUE (project.module->setZoneIsFrozen (&project.zone(), true));
        const FrozenGraphSample* sample = project.zone().frozenSample;
        ASSERT_NE (sample, nullptr);
        ASSERT_EQ (sample->frozenModules.size(), 1);
        const auto& frozen = *sample->frozenModules[0];
        EXPECT_EQ (frozen.module, project.synth);
        EXPECT_EQ (frozen.moduleIndex, project.synth->getParentGraph()->indexOfModule (project.synth));
        EXPECT_EQ (frozen.numSamples, 265212);
        EXPECT_NE (frozen.getChannel (1), nullptr);
        EXPECT_DOUBLE_EQ (sample->loopStartSample, 176400.0);
        EXPECT_DOUBLE_EQ (sample->loopEndSample, 264600.0);
        EXPECT_EQ (project.top.graph->getPlayHead(), &project.top.playHead);
        EXPECT_EQ (project.synth->getPlugin()->getPlayHead(), &project.top.playHead);
        EXPECT_FALSE (project.top.graph->isDetached());

        const auto captured = capturedLeft (*sample);
        ASSERT_GE (captured.size(), live.size());
        EXPECT_TRUE (std::equal (live.begin(), live.end(), captured.begin()));

        // Played frozen: no notes go out, the recording comes out of the synth's pins, each
        // note on the sample it sounded on live (the rendering already holds the pattern's
        // small offset after the key).
        const auto frozenPlay = project.play (5.0);
        EXPECT_EQ (project.notesSent, 0);
        int mismatches = 0;

        for (size_t s = 0; s < frozenPlay.size(); ++s)
            mismatches += std::abs (frozenPlay[s] - captured[s]) > 1.0e-6f;

        EXPECT_EQ (mismatches, 0);
        EXPECT_TRUE (playsSine (frozenPlay, a4, a4End, 440.0));

        // Saved and loaded, the zone is still frozen on the loaded synth and plays the same.
        Project loaded (project.save());
        ASSERT_TRUE (loaded.isComplete());
        ASSERT_NE (loaded.zone().frozenSample, nullptr);
        EXPECT_EQ (loaded.zone().frozenSample->frozenModules[0]->module, loaded.synth);
        EXPECT_EQ (loaded.play (5.0), frozenPlay);
        EXPECT_EQ (loaded.notesSent, 0);

        // Unfrozen, the zone plays the synth again.
        ASSERT_TRUE (loaded.module->setZoneIsFrozen (&loaded.zone(), false));
        EXPECT_EQ (loaded.zone().frozenSample, nullptr);
        EXPECT_EQ (loaded.play (5.0), live);
    }

    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
}

TEST_F (FreezeWithSynthTest, FreezingAgainRendersThePatternAsItIsNowAndASilentRenderingLeavesTheZoneAsItWas)
{
    Project project (false);
    ASSERT_TRUE (project.isComplete());

    // Recording would keep the key from triggering the zone: freezing turns it off.
    project.module->record (true);
    ASSERT_TRUE (project.module->setZoneIsFrozen (&project.zone(), true));
    EXPECT_FALSE (project.module->isRecording());
    const auto first = capturedLeft (*project.zone().frozenSample);
    const int64_t e5 = soundingSampleOf (3.0);
    EXPECT_TRUE (isSilent (first, e5, e5 + 1000));

    // A note added since: the new rendering plays the synth, not the earlier recording.
    project.addNote (76, 3.0, 0.5);
    ASSERT_TRUE (project.module->setZoneIsFrozen (&project.zone(), true));
    const auto* second = project.zone().frozenSample;
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (playsSine (capturedLeft (*second), e5, e5 + 1000, 659.2551));

    // Without notes everything captured is silent: refused, the zone keeps its recording.
    while (project.zone().eventList->getNumEvents() > 0)
        project.zone().eventList->removeEvent (0);

    EXPECT_FALSE (project.module->setZoneIsFrozen (&project.zone(), true));
    EXPECT_EQ (project.zone().frozenSample, second);

    // Without a play head nothing is rendered either.
    project.top.graph->setPlayHead (nullptr);
    EXPECT_FALSE (project.module->setZoneIsFrozen (&project.zone(), true));
    EXPECT_EQ (project.zone().frozenSample, second);
    project.top.graph->setPlayHead (&project.top.playHead);

    // Nothing to freeze is no failure: the zone stays as it is.
    project.zone().outputPin = nullptr;
    EXPECT_TRUE (project.module->setZoneIsFrozen (&project.zone(), true));
    EXPECT_EQ (project.zone().frozenSample, second);
}

//==============================================================================
TEST_F (FreezeWithSynthTest, ANoteSwungPastTheLoopEndSoundsEveryPass)
{
    ShuffleGroove groove;
    groove.setAmount (1.0);

    Project project (false);
    ASSERT_TRUE (project.isComplete());
    project.module->setGroove (&groove);
    project.setNotes (project.zone(), { { 69, 3.95, 0.02 } });

    // The key at 8.1966: the note swings past the loop end, and a block ends in between.
    constexpr int keyBlock = 353;
    const auto left = project.play (8.2 + 40.0 + 0.5, keyBlock);
    const auto onsets = onsetsIn (left);
    const Timestamp voiceStart = blockAt (keyBlock * blockSize).first + Timestamp (0.0001);

    ASSERT_EQ (onsets.size(), 10u);

    for (int pass = 0; pass < 10; ++pass)
        EXPECT_NEAR ((double) onsets[(size_t) pass],
                     (double) samplePositionOf (groove.warp (voiceStart + Timestamp (3.95 + 4.0 * pass))), 1.0) << "pass " << pass;

    project.module->setGroove (nullptr);
}

TEST_F (FreezeWithSynthTest, AChordOfAHundredAndTwentyNotesPlaysWholeEveryPass)
{
    Project project (false);
    ASSERT_TRUE (project.isComplete());
    project.setNotes (project.zone(), {});

    for (int pitch = 0; pitch < 120; ++pitch)
        project.addNote (pitch, 1.0, 0.5);

    project.play (12.0);
    EXPECT_EQ (project.notesSent, 3 * 2 * 120); // on and off of every note in each of three passes
}

TEST_F (FreezeWithSynthTest, FrozenAndLivePlayingStayWithinASampleOverTenPasses)
{
    Project project (false);
    ASSERT_TRUE (project.isComplete());

    const auto live = project.play (43.5);
    ASSERT_TRUE (project.module->setZoneIsFrozen (&project.zone(), true));
    const auto frozen = project.play (43.5);

    const auto liveOnsets = onsetsIn (live), frozenOnsets = onsetsIn (frozen);
    ASSERT_EQ (liveOnsets.size(), 22u); // both notes in each of eleven passes
    ASSERT_EQ (frozenOnsets.size(), liveOnsets.size());

    for (size_t i = 0; i < liveOnsets.size(); ++i)
        EXPECT_NEAR ((double) frozenOnsets[i], (double) liveOnsets[i], 1.0) << "note " << i;
}

TEST_F (FreezeWithSynthTest, AFrozenNoteStartsOnTheSampleOfTheLiveOneWhereverTheKeyFalls)
{
    Project project (false);
    ASSERT_TRUE (project.isComplete());
    project.setNotes (project.zone(), { { 69, 0.0, 0.5 } });

    // Keys inside a block: on a sample's start (as played keys arrive), half a sample and
    // 0.3 of a sample later. A sample is about 27.2 ticks at 44.1 kHz.
    constexpr int keyBlock = 3;
    const double ticksPerSample = Timestamp::ticksPerQuarterNote * bpm / 60.0 / sampleRate;
    const std::vector<double> keyDelaysInSamples { 0.0, 100.0, 100.5, 300.3 };
    auto keyDelay = [&] (double samples)
    {
        const int64_t keySample = keyBlock * blockSize + (int64_t) samples;
        const Timestamp onSample = blockAt (keySample).first - blockAt (keyBlock * blockSize).first;
        return onSample + Timestamp::fromTicks ((int64_t) ((samples - std::floor (samples)) * ticksPerSample));
    };

    std::vector<int64_t> liveOnsets;

    for (double delay : keyDelaysInSamples)
    {
        const auto onsets = onsetsIn (project.play (4.5, keyBlock, keyDelay (delay)));
        ASSERT_EQ (onsets.size(), 2u);
        liveOnsets.push_back (onsets[0]);
    }

    ASSERT_TRUE (project.module->setZoneIsFrozen (&project.zone(), true));

    for (size_t i = 0; i < keyDelaysInSamples.size(); ++i)
    {
        const auto onsets = onsetsIn (project.play (4.5, keyBlock, keyDelay (keyDelaysInSamples[i])));
        ASSERT_EQ (onsets.size(), 2u);
        EXPECT_EQ (onsets[0], liveOnsets[i]) << "key " << keyDelaysInSamples[i] << " samples into its block";
    }
}

TEST_F (FreezeWithSynthTest, TwoZonesOnEveryKeyFrozenOneAtATimeEachHoldOnlyTheirOwnNotes)
{
    Project project (false);
    ASSERT_TRUE (project.isComplete());

    // Two zones as new ones are: every key, the first output pin, no transposition.
    auto& first = project.zone();
    first.lowKey0 = 0;
    first.highKey0 = 127;
    first.rootKey = -1;
    project.setNotes (first, { { 69, 0.0, 1.0 } });

    auto* second = project.module->createZone();
    project.module->getZones().insert (-1, second);
    project.setNotes (*second, { { 81, 2.0, 0.5 } });

    const auto live = project.play (5.0);
    const int64_t a4 = soundingSampleOf (0.0), a4End = soundingSampleOf (1.0);
    const int64_t a5 = soundingSampleOf (2.0), a5End = soundingSampleOf (2.5);
    ASSERT_TRUE (playsSine (live, a4, a4End, 440.0));
    ASSERT_TRUE (playsSine (live, a5, a5End, 880.0));

    ASSERT_TRUE (project.module->setZoneIsFrozen (&first, true));
    const auto firstCaptured = capturedLeft (*first.frozenSample);
    EXPECT_TRUE (playsSine (firstCaptured, a4, a4End, 440.0));
    EXPECT_TRUE (isSilent (firstCaptured, a5, a5End));

    // The first zone, frozen, would now add its audio to the second one's rendering.
    ASSERT_TRUE (project.module->setZoneIsFrozen (second, true));
    const auto secondCaptured = capturedLeft (*second->frozenSample);
    EXPECT_TRUE (isSilent (secondCaptured, a4, a4End));
    EXPECT_TRUE (playsSine (secondCaptured, a5, a5End, 880.0));

    // Both frozen, the key sounds as it did live: nothing doubled.
    const auto frozen = project.play (5.0);
    EXPECT_EQ (project.notesSent, 0);
    ASSERT_EQ (frozen.size(), live.size());
    int mismatches = 0;

    for (size_t s = 0; s < live.size(); ++s)
        mismatches += std::abs (frozen[s] - live[s]) > 1.0e-6f;

    EXPECT_EQ (mismatches, 0);
}

TEST_F (FreezeWithSynthTest, AFrozenVoiceStoppedByPlayRecordOrAnotherZoneFadesOut)
{
    struct Case
    {
        const char* name;
        bool preview;   // the preview plays the zone, else the trigger key does
        std::function<void (PianoRollModule&)> stop;
        int voicesLeft; // a preview of another zone waits for its bar
    };

    const Case cases[] {
        { "Play off", true, [] (PianoRollModule& m) { m.playPause (false, false); }, 0 },
        { "another zone shown", true, [] (PianoRollModule& m) { m.setLastEditedZone (1); }, 1 },
        { "Record on", false, [] (PianoRollModule& m) { m.record (true); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Project project (false);
        ASSERT_TRUE (project.isComplete());
        project.module->getZones().insert (-1, project.module->createZone());
        ASSERT_TRUE (project.module->setZoneIsFrozen (&project.zone(), true));
        project.module->setLastEditedZone (0);

        if (c.preview)
            project.module->playPause (true, false);

        // The zone starts at sample 0 (the preview at the bar) and is stopped in the middle of
        // the first note. Blocks are short, so a voice cut after one block would be cut in the
        // middle of the fade.
        constexpr int shortBlock = 64;
        std::vector<float> left;
        const int stopBlock = (int) (0.5 * sampleRate * 60.0 / bpm / shortBlock);
        const Event key = testkit::noteOn (triggerKey, 0);

        for (int b = 0; b < stopBlock + 100; ++b)
        {
            if (b == stopBlock)
                c.stop (*project.module);

            project.renderAt ((int64_t) b * shortBlock, (b == 0 && ! c.preview) ? &key : nullptr, shortBlock);
            left.insert (left.end(), project.top.outputs[0].begin(), project.top.outputs[0].begin() + shortBlock);
        }

        const int64_t stopped = (int64_t) stopBlock * shortBlock;
        EXPECT_TRUE (playsSine (left, soundingSampleOf (0.0), stopped, 440.0));

        // A 440 Hz sine at 0.5 moves at most 0.031 from one sample to the next; a cut would jump.
        EXPECT_LT (largestStepIn (left), 0.035f);
        EXPECT_TRUE (isSilent (left, (int64_t) left.size() - shortBlock, (int64_t) left.size()));
        EXPECT_EQ (project.module->getNumActiveVoices(), c.voicesLeft);

        project.module->playPause (false, false);
        project.module->record (false);
    }
}

TEST_F (FreezeWithSynthTest, AFrozenZoneAllocatesNothingWhileItPlaysAfterALatencyChange)
{
    Project project (false);
    ASSERT_TRUE (project.isComplete());
    ASSERT_TRUE (project.module->setZoneIsFrozen (&project.zone(), true));

    auto& top = project.top;
    auto& input = *top.inputLists[0];
    input.ensureStorageAllocated (16);

    // The test kit's render builds its device arrays every block; these are built once.
    std::vector<const float*> ins;
    std::vector<float*> outs;
    std::vector<EventList*> inLists, outLists;

    for (auto& c : top.inputs)       ins.push_back (c.data());
    for (auto& c : top.outputs)      outs.push_back (c.data());
    for (auto& l : top.inputLists)   inLists.push_back (l.get());
    for (auto& l : top.outputLists)  outLists.push_back (l.get());

    float loudest = 0.0f;
    int64_t allocations = 0;

    for (int b = 0; b < 1000; ++b)
    {
        if (b == 100)
        {
            // While the note sounds, a latent module starts feeding the synth too: it now
            // sounds 2048 samples after the piano roll, longer than the delay lines were
            // made for (the sounding voice's included), and the frozen audio must wait as long.
            auto* latent = new EventThru ("latent");
            latent->latency = 2048;
            project.top.graph->addModule (latent);
            connect (eventOutOf (*latent), eventInOf (*project.synth));
            ASSERT_EQ (project.synth->getAccumulatedDelay() - project.module->getAccumulatedDelay(), 2048);
        }

        const AllocationCounter::Scope audioThread;
        input.clear();
        top.playHead.setSamplePosition ((int64_t) b * blockSize);

        if (b == 0)
        {
            Event on = testkit::noteOn (triggerKey, 0);
            on.timestamp = top.playHead.blockStart;
            input.addEvent (on, EventList::BySamplePosition);
        }

        top.graph->process (ins.data(), (unsigned) ins.size(), outs.data(), (unsigned) outs.size(),
                            inLists.data(), (unsigned) inLists.size(), outLists.data(), (unsigned) outLists.size(),
                            blockSize, false, nullptr, nullptr, 0);

        allocations += audioThread.allocations();

        for (float v : top.outputs[0])
            loudest = std::max (loudest, std::abs (v));
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (loudest, 0.4f); // the frozen audio did play
    EXPECT_EQ (project.module->getNumActiveVoices(), 1);
}
