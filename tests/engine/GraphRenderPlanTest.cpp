// Rendering from render plans against rendering that works everything out from the graph
// as it is: random graphs with gains (zero among them), gain ramps, latency compensation,
// sleeping and waking, events, a nested graph and edits between blocks must give the same
// samples, the same sleeping and the same connection levels, block after block.

#include "tests/engine/GraphTestKit.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace testkit;

namespace
{

constexpr double sampleRate = 1000.0;   // two seconds of silence are 32 blocks: modules fall asleep
constexpr int blockSize = 64;
constexpr int numBlocks = 160;

/** Deterministic noise that is loud for some blocks and exactly silent for others. */
class BurstModule : public TestModule
{
public:
    BurstModule (int seed, int period, int lines)
        : TestModule ("burst", 0, 1, 0, 0, 0, 0, lines), random (seed), onBlocks (period) {}

protected:
    void render (int numSamples) override
    {
        const bool loud = (block++ / onBlocks) % 2 == 0;

        for (unsigned l = 0; l < audioOut()->getNumAudioLines(); ++l)
            for (int s = 0; s < numSamples; ++s)
                audioOut()->getAudioLines()[l][s] = loud ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
    }

private:
    juce::Random random;
    int onBlocks, block = 0;
};

/** Sums its audio inputs; an event input wakes it. */
class MixerModule : public TestModule
{
public:
    MixerModule (int inputs, int lines) : TestModule ("mixer", inputs, 1, 1, 0, 0, 0, lines) {}
};

/** One random graph, built the same way into any top-level graph from the same seed. */
struct RandomGraph
{
    RandomGraph (TopLevelGraph& top, int seed)
    {
        juce::Random random (seed);
        Graph& g = *top.graph;
        const int numModules = 10 + random.nextInt (14);
        const float gains[] = { 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, -0.75f, 2.0f };
        auto gain = [&] { return gains[random.nextInt ((int) std::size (gains))]; };

        for (int i = 0; i < numModules; ++i)
        {
            const int lines = random.nextInt (4) == 0 ? 1 : 2;
            TestModule* m = nullptr;

            switch (i < 3 ? 0 : random.nextInt (5))
            {
                case 0:  m = new BurstModule (seed * 31 + i, 20 + random.nextInt (40), lines); break;
                case 1:  m = new GainModule (0.5f + random.nextFloat(), "gain", lines); break;
                case 2:  m = new LatencyModule (random.nextInt (3) == 0 ? 0 : 1 + random.nextInt (40), "latency", lines); break;
                default: m = new MixerModule (1 + random.nextInt (3), lines); break;
            }

            modules.push_back (top.add (m));

            // Inputs from earlier modules (or the device), so that the graph stays acyclic.
            for (unsigned p = 0; p < m->getNumPins (In, Audio); ++p)
            {
                const int numSources = 1 + random.nextInt (2);

                for (int k = 0; k < numSources; ++k)
                {
                    const int from = random.nextInt (i + 1) - 1;
                    AudioPin* source = from < 0 ? top.audioIn : modules[(size_t) from]->audioOut();
                    connect (*source, *m->audioIn ((int) p), gain());
                }
            }

            if (m->getNumPins (In, Events) > 0 && random.nextBool())
                connect (*top.midiIn, *m->eventIn(), 1.0f);
        }

        // A nested graph: a latent path and a pass-through between its own pins.
        sub = new Graph();
        sub->addPin (new AudioPin (In, "sub in", 2, -1));
        sub->addPin (new AudioPin (Out, "sub out", 2, -1));
        g.addModule (sub);
        auto* inner = new LatencyModule (7, "inner latency");
        auto* innerGain = new GainModule (0.25f, "inner gain");
        sub->addModule (inner);
        sub->addModule (innerGain);
        auto* subIn = static_cast<AudioPin*> (sub->getPin (In, Audio, 0));
        auto* subOut = static_cast<AudioPin*> (sub->getPin (Out, Audio, 0));
        connect (*subIn, *inner->audioIn(), 1.0f);
        connect (*inner->audioOut(), *innerGain->audioIn(), 1.0f);
        connect (*innerGain->audioOut(), *subOut, 1.0f);
        connect (*subIn, *subOut, 0.5f);
        connect (*modules[(size_t) random.nextInt (numModules)]->audioOut(), *subIn, gain());
        connect (*subOut, *top.audioOut, 1.0f);

        // Whatever feeds nothing goes to the device.
        for (auto* m : modules)
            if (m->audioOut()->getNumConnections (Out) == 0)
                connect (*m->audioOut(), *top.audioOut, gain());

        g.computeConnectionLatencies();
    }

    void connect (Pin& from, Pin& to, float gain)
    {
        if (auto* c = from.connectTo (to, false))
        {
            c->setMultiplier (gain);
            connections.push_back (c);
        }
    }

    /** The edits made between blocks: gains that ramp, sleeping switched off and on,
        connections made and removed (new structure, new latencies). */
    void edit (int block, TopLevelGraph& top, juce::Random& random)
    {
        if (block % 17 == 5)
            for (int k = 0; k < 3; ++k)
                connections[(size_t) random.nextInt ((int) connections.size())]->setMultiplier (random.nextFloat() * 1.5f - 0.25f);

        if (block == 40)
            connections[(size_t) random.nextInt ((int) connections.size())]->setMultiplier (0.0f);

        // Sources that stay awake through their silent stretches keep feeding modules
        // that have fallen asleep.
        if (block == 60)
            for (int m = 0; m < 3; ++m)
                modules[(size_t) m]->enableSleeping (false);

        if (block == 90)
            for (int m = 0; m < 3; ++m)
                modules[(size_t) m]->enableSleeping (true);

        // Connections against the rendering order: the source moves ahead of its new
        // destination, which can leave other pairs out of order (delayed by one block).
        if (block == 100)
        {
            for (int k = 0; k < 3; ++k)
            {
                auto* from = modules[modules.size() - 1 - (size_t) random.nextInt ((int) modules.size() / 2)];
                auto* to = modules[(size_t) random.nextInt ((int) modules.size() / 2)];

                if (from != to && to->getNumPins (In, Audio) > 0)
                    connect (*from->audioOut(), *to->audioIn ((int) to->getNumPins (In, Audio) - 1), 1.0f);
            }

            top.graph->computeConnectionLatencies();
        }

        if (block == 70 || block == 110)
        {
            auto* from = modules[(size_t) random.nextInt ((int) modules.size() / 2)];
            auto* to = modules[modules.size() - 1 - (size_t) random.nextInt ((int) modules.size() / 2)];

            if (from != to && to->getNumPins (In, Audio) > 0)
                connect (*from->audioOut(), *to->audioIn(), 0.5f);

            top.graph->computeConnectionLatencies();
        }

        if (block == 130)
        {
            auto* c = connections.back();
            connections.pop_back();
            c->getSourcePin()->disconnectFrom (*c->getDestinationPin(), true);
        }
    }

    std::vector<TestModule*> modules;
    std::vector<Connection*> connections;
    Graph* sub = nullptr;
};

/** Device input for one block: loud for a while, then silent, so that sleeping comes and goes. */
void feedDevice (TopLevelGraph& top, int block)
{
    for (size_t c = 0; c < top.inputs.size(); ++c)
        for (int s = 0; s < blockSize; ++s)
            top.inputs[c][(size_t) s] = (block / 45) % 2 == 0 ? std::sin (0.01f * (float) (block * blockSize + s) + (float) c) : 0.0f;

    auto& midi = *top.inputLists[0];
    midi.clear();

    if (block % 50 == 47)
    {
        Event e = noteOn (60, 3);
        midi.addEvent (e, EventList::BySamplePosition, 0, 0.0);
    }
}

} // namespace

TEST (GraphRenderPlan, RandomGraphsRenderExactlyAsWithoutAPlan)
{
    const CapturingLogger quietLog;   // connectTo logs the rendering order

    for (int seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));

        TopLevelGraph planned (sampleRate, blockSize), unplanned (sampleRate, blockSize);
        unplanned.keepRenderPlansCurrent = false;

        RandomGraph a (planned, seed), b (unplanned, seed);
        ASSERT_EQ (a.connections.size(), b.connections.size());

        juce::Random editsA (seed), editsB (seed);
        int sleptBlocks = 0, rampedBlocks = 0, soundingSamples = 0;

        for (int block = 0; block < numBlocks; ++block)
        {
            a.edit (block, planned, editsA);
            b.edit (block, unplanned, editsB);
            feedDevice (planned, block);
            feedDevice (unplanned, block);

            for (auto* c : a.connections)
                rampedBlocks += c->getMultiplier() != c->getPreviousMultiplier() ? 1 : 0;

            planned.render();
            unplanned.render();

            ASSERT_TRUE (planned.graph->hasCurrentRenderPlan());
            ASSERT_TRUE (a.sub->hasCurrentRenderPlan());
            ASSERT_FALSE (unplanned.graph->hasCurrentRenderPlan());
            ASSERT_FALSE (b.sub->hasCurrentRenderPlan());

            for (size_t c = 0; c < planned.outputs.size(); ++c)
                for (int s = 0; s < blockSize; ++s)
                {
                    ASSERT_EQ (planned.outputs[c][(size_t) s], unplanned.outputs[c][(size_t) s])
                        << "block " << block << " channel " << c << " sample " << s;
                    soundingSamples += planned.outputs[c][(size_t) s] != 0.0f ? 1 : 0;
                }

            for (size_t m = 0; m < a.modules.size(); ++m)
            {
                ASSERT_EQ (a.modules[m]->getSamplesSinceAwake(), b.modules[m]->getSamplesSinceAwake()) << "block " << block << " module " << m;
                ASSERT_EQ (a.modules[m]->processCalls.load(), b.modules[m]->processCalls.load()) << "block " << block << " module " << m;
                sleptBlocks += a.modules[m]->isSleeping() ? 1 : 0;
            }

            for (size_t c = 0; c < a.connections.size(); ++c)
            {
                ASSERT_EQ (a.connections[c]->getRawEnv(), b.connections[c]->getRawEnv()) << "block " << block << " connection " << c;
                ASSERT_EQ (a.connections[c]->getDelay(), b.connections[c]->getDelay());
            }
        }

        // The cases the comparison is meant to cover did occur.
        EXPECT_GT (soundingSamples, numBlocks * blockSize / 4);
        EXPECT_GT (sleptBlocks, 0);
        EXPECT_GT (rampedBlocks, 0);
    }
}

TEST (GraphRenderPlan, APinReadingItsSourceDirectlyKeepsWhatArrivedAfterItsModuleRendered)
{
    const CapturingLogger quietLog;

    // b feeds c and d; c -> a puts c ahead of a, and so ahead of b: c renders before its
    // source b and takes b's block one block late. c's pin reads b's lines directly (its
    // only input, from a source that feeds two pins), so it must keep them past the block.
    auto build = [] (TopLevelGraph& top)
    {
        auto* a = top.add (new GainModule (0.5f, "a"));
        auto* b = top.add (new BurstModule (7, 3, 2));
        auto* c = top.add (new GainModule (2.0f, "c"));
        auto* d = top.add (new GainModule (1.0f, "d"));
        b->audioOut()->connectTo (*c->audioIn(), false);
        b->audioOut()->connectTo (*d->audioIn(), false);
        c->audioOut()->connectTo (*a->audioIn(), false);
        a->audioOut()->connectTo (*top.audioOut, false);
        d->audioOut()->connectTo (*top.audioOut, false);
        top.graph->computeConnectionLatencies();
        return std::vector<TestModule*> { a, b, c, d };
    };

    TopLevelGraph planned (sampleRate, blockSize), unplanned (sampleRate, blockSize);
    unplanned.keepRenderPlansCurrent = false;
    const auto modules = build (planned);
    build (unplanned);

    ASSERT_EQ (planned.graph->indexOfModule (modules[2]), 0) << "c renders first";

    for (int block = 0; block < 12; ++block)
    {
        planned.render();
        unplanned.render();
        ASSERT_TRUE (planned.graph->hasCurrentRenderPlan());

        for (size_t c = 0; c < planned.outputs.size(); ++c)
            for (int s = 0; s < blockSize; ++s)
                ASSERT_EQ (planned.outputs[c][(size_t) s], unplanned.outputs[c][(size_t) s])
                    << "block " << block << " channel " << c << " sample " << s;
    }
}

TEST (GraphRenderPlan, AnEditLeavesThePlanStaleUntilTheMessageLoopMakesItAnew)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const CapturingLogger quietLog;
    TopLevelGraph top (sampleRate, blockSize);
    top.keepRenderPlansCurrent = false;

    top.graph->updateRenderPlans();
    ASSERT_TRUE (top.graph->hasCurrentRenderPlan());

    auto* sub = new Graph();
    top.add (sub);
    auto* inner = new GainModule (0.5f);
    sub->addModule (inner);
    EXPECT_FALSE (top.graph->hasCurrentRenderPlan()) << "an edit anywhere in the tree";
    EXPECT_FALSE (sub->hasCurrentRenderPlan());

    // Blocks meanwhile render without a plan.
    top.render();

    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return top.graph->hasCurrentRenderPlan() && sub->hasCurrentRenderPlan(); }));

    // A new block size brings new buffers, which the plans do not outlive either.
    top.graph->prepareToPlay (sampleRate, 2 * blockSize, false);
    EXPECT_FALSE (top.graph->hasCurrentRenderPlan());
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return top.graph->hasCurrentRenderPlan(); }));
}
