// Editing a graph on the message thread while another thread renders it, single-threaded
// and with worker threads. Meant to run clean under ThreadSanitizer as well as to leave a
// consistent graph behind.

#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "tests/engine/GraphTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

using namespace testkit;

namespace
{

/** Keeps the rendering-order dumps that connectTo writes out of the test output. */
class SilentLogger : public juce::Logger
{
public:
    SilentLogger() : previous (juce::Logger::getCurrentLogger())  { juce::Logger::setCurrentLogger (this); }
    ~SilentLogger() override                                       { juce::Logger::setCurrentLogger (previous); }

protected:
    void logMessage (const juce::String&) override {}

private:
    juce::Logger* previous;
};

/** Sums its audio, passes its events on, and sums its automation into a level. Copes with
    any line counts and with pins added after its own. */
class EditableModule : public TestModule
{
public:
    explicit EditableModule (const juce::String& name) : TestModule (name, 1, 1, 1, 1, 1, 1) {}

protected:
    void render (int numSamples) override
    {
        TestModule::render (numSamples);
        eventOut()->getEventList() = eventIn()->getEventList();

        if (! automationIn()->noNewValue)
        {
            automationOut()->value = automationIn()->value;
            automationOut()->noNewValue = false;
        }
    }
};

/** A latent module whose latency makes the edits recompute connection delays. */
class LatentModule : public TestModule
{
public:
    LatentModule (int samples, const juce::String& name) : TestModule (name, 1, 1)
    {
        latency = samples;
        ring.assign ((size_t) samples, 0.0f);
    }

protected:
    void render (int numSamples) override
    {
        clearPins (Out, numSamples);

        if (audioIn()->getNumAudioLines() == 0 || audioOut()->getNumAudioLines() == 0)
            return;

        for (int s = 0; s < numSamples; ++s)
        {
            audioOut()->getAudioLines()[0][s] = ring[(size_t) position];
            ring[(size_t) position] = audioIn()->getAudioLines()[0][s];
            position = (position + 1) % latency;
        }
    }

private:
    std::vector<float> ring;
    int position = 0;
};

/**
    A top-level graph with a path that the edits never touch ("Audio In" through a gain of
    0.5 into "Audio Out"), a pool of modules and a sub-graph that they rewire, and the
    editing operations of a message thread.
*/
class EditedGraph
{
public:
    EditedGraph() : top (44100.0, blockSize)
    {
        fixedGain = top.add (new GainModule (0.5f, "fixed"));
        top.audioIn->connectTo (*fixedGain->audioIn(), true);
        fixedGain->audioOut()->connectTo (*top.audioOut, true);

        for (int i = 0; i < 6; ++i)
            top.add (new EditableModule ("editable " + juce::String (i)));

        top.add (new LatentModule (32, "latent 32"));
        top.add (new LatentModule (100, "latent 100"));

        sub = top.add (new Graph());
        sub->addPin (new AudioPin (In, "sub audio in", 2, -1));
        sub->addPin (new AudioPin (Out, "sub audio out", 2, -1));
        sub->addPin (new EventPin (In, "sub events in", -1));
        sub->addPin (new EventPin (Out, "sub events out", -1));
        sub->addModule (new EditableModule ("inner a"));
        sub->addModule (new EditableModule ("inner b"));
        sub->addModule (new LatentModule (16, "inner latent"));

        // Device input and MIDI for the renderer; set before it starts and then only read by it.
        for (auto& channel : top.inputs)
            std::fill (channel.begin(), channel.end(), 0.5f);

        top.inputLists[0]->addEvent (noteOn (60, 3), EventList::BySamplePosition);
        top.inputLists[0]->addEvent (rawMidi (0xB0, 7, 64, 5), EventList::BySamplePosition);
        top.inputLists[0]->addEvent (noteOff (60, 90), EventList::BySamplePosition);
    }

    static constexpr int blockSize = 128;

    /** One edit of the message thread, chosen at random. */
    void edit (juce::Random& rng)
    {
        const int what = rng.nextInt (100);

        if (what < 35)       connectRandomPins (rng);
        else if (what < 60)  disconnectRandomConnection (rng);
        else if (what < 75)  changeRandomLineCount (rng);
        else if (what < 85)  addRandomPin (rng);
        else if (what < 95)  removeAddedPin (rng);
        else if (what < 98)  changeRandomGain (rng);
        else                 replaceRandomModule (rng);
    }

    /** Every pin the edits may touch: all but the fixed path's. */
    std::vector<Pin*> editablePins() const
    {
        std::vector<Pin*> result;

        auto addPinsOf = [&] (Module& m)
        {
            for (auto d : { In, Out })
                for (auto t : { Audio, Events, Automation })
                    for (unsigned i = 0; i < m.getNumPins (d, t); ++i)
                        result.push_back (m.getPin (d, t, (int) i));
        };

        addPinsOf (*top.graph);
        Graph::Iterator it (top.graph.get(), true);

        while (auto* m = it.next())
            if (m != fixedGain)
                addPinsOf (*m);

        return result;
    }

    /** Every module in the tree, sub-graphs and their modules included. */
    std::vector<Module*> allModules() const
    {
        std::vector<Module*> result { top.graph.get() };
        Graph::Iterator it (top.graph.get(), true);

        while (auto* m = it.next())
            result.push_back (m);

        return result;
    }

    TopLevelGraph top;
    GainModule* fixedGain;
    Graph* sub;
    std::vector<std::pair<Module*, Pin*>> addedPins;
    int edits = 0, connectionsMade = 0, connectionsRemoved = 0, lineChanges = 0, pinsAdded = 0, pinsRemoved = 0, modulesReplaced = 0;

private:
    bool isFixed (const Pin* p) const
    {
        return p == top.audioIn || p == top.audioOut || p->getParentModule() == fixedGain;
    }

    template <typename Predicate>
    Pin* randomPin (juce::Random& rng, Predicate&& accept)
    {
        std::vector<Pin*> candidates;

        for (auto* p : editablePins())
            if (accept (p))
                candidates.push_back (p);

        return candidates.empty() ? nullptr : candidates[(size_t) rng.nextInt ((int) candidates.size())];
    }

    void connectRandomPins (juce::Random& rng)
    {
        // Sixteen tries to find two pins that may be joined.
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            auto* a = randomPin (rng, [] (Pin*) { return true; });

            if (a == nullptr)
                return;

            auto* b = randomPin (rng, [a] (Pin* p) { return p->getMediaType() == a->getMediaType() && p != a; });

            if (b == nullptr || ! a->canConnectTo (*b, true))
                continue;

            if (auto* c = a->connectTo (*b, true))
            {
                // Gain 1 lets single-fed audio connections exchange buffers.
                c->setMultiplier (rng.nextBool() ? 1.0f : 0.5f);
                ++connectionsMade;
            }

            return;
        }
    }

    void disconnectRandomConnection (juce::Random& rng)
    {
        auto* p = randomPin (rng, [] (Pin* pin) { return pin->getNumConnections (BothDirections) > 0; });

        if (p == nullptr)
            return;

        const auto direction = p->getNumConnections (Out) > 0 && (p->getNumConnections (In) == 0 || rng.nextBool()) ? Out : In;
        auto* c = p->getConnections (direction)[rng.nextInt ((int) p->getNumConnections (direction))];
        Pin* other = c->getSourcePin() == p ? c->getDestinationPin() : c->getSourcePin();

        // The fixed path stays.
        if (c->getSourcePin() == fixedGain->audioOut() || c->getDestinationPin() == fixedGain->audioIn())
            return;

        if (p->disconnectFrom (*other, true))
            ++connectionsRemoved;
    }

    void changeRandomLineCount (juce::Random& rng)
    {
        auto* p = randomPin (rng, [this] (Pin* pin) { return pin->getMediaType() == Audio && ! isFixed (pin); });

        if (p != nullptr && static_cast<AudioPin*> (p)->setNumAudioLines ((unsigned) (1 + rng.nextInt (3))))
            ++lineChanges;
    }

    void addRandomPin (juce::Random& rng)
    {
        auto modules = allModules();
        Module* owner = modules[(size_t) rng.nextInt ((int) modules.size())];

        if (owner == fixedGain)
            return;

        const auto direction = rng.nextBool() ? In : Out;
        const bool onTheDevice = owner == top.graph.get();
        Pin* pin = nullptr;

        switch (rng.nextInt (3))
        {
            case 0:  pin = new AudioPin (direction, "added audio", 1 + rng.nextInt (2), onTheDevice ? rng.nextInt (3) - 1 : -1); break;
            case 1:  pin = new EventPin (direction, "added events", onTheDevice ? std::array<int, 3> { -1, 0, 7 }[(size_t) rng.nextInt (3)] : -1); break;
            default: pin = new AutomationPin (direction, "added automation", 0, 0, 0, 7); break;
        }

        if (owner->addPin (pin))
        {
            addedPins.push_back ({ owner, pin });
            ++pinsAdded;
        }
        else
        {
            pin->release();
        }
    }

    void removeAddedPin (juce::Random& rng)
    {
        if (addedPins.empty())
            return;

        const auto index = (size_t) rng.nextInt ((int) addedPins.size());
        auto [owner, pin] = addedPins[index];
        addedPins.erase (addedPins.begin() + (long) index);

        if (owner->removePin (pin, true))
            ++pinsRemoved;
    }

    void changeRandomGain (juce::Random& rng)
    {
        auto* p = randomPin (rng, [this] (Pin* pin) { return pin->getNumConnections (Out) > 0 && ! isFixed (pin); });

        if (p != nullptr)
            p->getConnections (Out)[0]->setMultiplier (rng.nextFloat());
    }

    void replaceRandomModule (juce::Random& rng)
    {
        std::vector<Module*> candidates;

        for (unsigned i = 0; i < top.graph->getNumModules(); ++i)
        {
            auto* m = top.graph->getModule (i);

            if (m != fixedGain && ! m->isGraph())
                candidates.push_back (m);
        }

        if (candidates.empty())
            return;

        Module* leaving = candidates[(size_t) rng.nextInt ((int) candidates.size())];

        // Its added pins go with it.
        addedPins.erase (std::remove_if (addedPins.begin(), addedPins.end(), [leaving] (auto& entry) { return entry.first == leaving; }),
                         addedPins.end());

        top.graph->removeModule (leaving, true);
        top.add (new EditableModule ("replacement " + juce::String (++modulesReplaced)));
    }
};

void editWhileRendering (bool multithreaded)
{
    SilentLogger quiet;
    EditedGraph g;

    if (multithreaded)
    {
        g.top.graph->prepareMultiThreadedProcessing (4);
        g.top.graph->setWorkThresholdForWorkers (0.0); // shared however little the modules do
        ASSERT_EQ (g.top.graph->getNumWorkerThreads(), expectedWorkers (4));
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocksRendered { 0 };

    std::thread audioThread ([&]
    {
        while (! stop.load())
        {
            g.top.render (EditedGraph::blockSize, multithreaded);
            ++blocksRendered;
            // A device leaves gaps between its callbacks.
            std::this_thread::sleep_for (std::chrono::microseconds (20));
        }
    });

    juce::Random rng (multithreaded ? 4242 : 1717);

    for (int i = 0; i < 10000; ++i)
    {
        g.edit (rng);

        // Let the renderer in now and then, so that edits and blocks interleave throughout.
        if (i % 50 == 0)
        {
            const int seen = blocksRendered.load();

            while (blocksRendered.load() == seen)
                std::this_thread::yield();
        }
    }

    stop = true;
    audioThread.join();

    EXPECT_GE (blocksRendered.load(), 200);
    EXPECT_GT (g.connectionsMade, 1000);
    EXPECT_GT (g.connectionsRemoved, 1000);
    EXPECT_GT (g.lineChanges, 500);
    EXPECT_GT (g.pinsAdded, 300);
    EXPECT_GT (g.pinsRemoved, 300);

    // No audio buffer may have ended up in two pins (or two lines) at once.
    std::set<float*> buffers;
    size_t lines = 0;

    for (auto* m : g.allModules())
    {
        for (auto d : { In, Out })
        {
            for (unsigned i = 0; i < m->getNumPins (d, Audio); ++i)
            {
                auto* pin = static_cast<AudioPin*> (m->getPin (d, Audio, (int) i));

                for (unsigned l = 0; l < pin->getNumAudioLines(); ++l)
                {
                    ASSERT_NE (pin->getAudioLines()[l], nullptr);
                    buffers.insert (pin->getAudioLines()[l]);
                    buffers.insert (pin->getAudioLines2()[l]);
                    lines += 2;
                }
            }
        }
    }

    EXPECT_EQ (buffers.size(), lines) << "audio buffers are shared between pins";

    // With everything else unplugged from "Audio Out", the fixed path renders as it should.
    while (g.top.audioOut->getNumConnections (In) > 1)
    {
        Connection** incoming = g.top.audioOut->getConnections (In);
        Pin* source = incoming[0]->getSourcePin() == g.fixedGain->audioOut() ? incoming[1]->getSourcePin() : incoming[0]->getSourcePin();
        g.top.audioOut->disconnectFrom (*source, true);
    }

    for (int block = 0; block < 40; ++block)
        g.top.render (EditedGraph::blockSize, multithreaded);

    for (size_t c = 0; c < 2; ++c)
        for (int s = 0; s < EditedGraph::blockSize; ++s)
            ASSERT_EQ (g.top.outputs[c][(size_t) s], 0.25f) << "channel " << c << " sample " << s;
}

/**
    Renders blocks of a graph on a thread of its own, as a device would, until it is
    destroyed; the test's thread is the message thread.
*/
class RenderingThread
{
public:
    RenderingThread (TopLevelGraph& graphToRender, int blockSize, bool multithreaded,
                     std::function<void()> checkBlock = {})
        : thread ([this, &graphToRender, blockSize, multithreaded, checkBlock]
          {
              while (! stop.load())
              {
                  graphToRender.render (blockSize, multithreaded);

                  if (checkBlock)
                      checkBlock();

                  ++blocksRendered;
                  // A device leaves gaps between its callbacks.
                  std::this_thread::sleep_for (std::chrono::microseconds (20));
              }
          })
    {
    }

    ~RenderingThread()
    {
        stop = true;
        thread.join();
    }

    /** Returns once another block has been rendered, or after ten seconds. */
    bool waitForNextBlock() const
    {
        const int seen = blocksRendered.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (blocksRendered.load() == seen)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::yield();
        }

        return true;
    }

    std::atomic<int> blocksRendered { 0 };

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

} // namespace

TEST (GraphConcurrency, PackingUnpackingAndUndoingTheUnpackWhileBlocksRender)
{
    SilentLogger quiet;

    for (bool multithreaded : { false, true })
    {
        SCOPED_TRACE (multithreaded ? "with worker threads" : "single-threaded");

        // source -> first -> second -> Audio Out; first and second are packed and unpacked.
        TopLevelGraph top (44100.0, 128);
        auto* source = top.add (new ConstantModule (0.5f, "source"));
        auto* first = top.add (new GainModule (1.0f, "first"));
        auto* second = top.add (new GainModule (0.5f, "second"));
        source->audioOut()->connectTo (*first->audioIn(), true);
        first->audioOut()->connectTo (*second->audioIn(), true);
        second->audioOut()->connectTo (*top.audioOut, true);

        if (multithreaded)
        {
            top.graph->prepareMultiThreadedProcessing (4);
            top.graph->setWorkThresholdForWorkers (0.0); // shared however little the modules do
        }

        {
            const RenderingThread renderer (top, 128, multithreaded);

            for (int cycle = 0; cycle < 100; ++cycle)
            {
                Module* selection[] = { first, second };
                Undoableaction_Graph_Packup_Modules pack (top.graph.get(), selection, 2);
                ASSERT_TRUE (pack.perform());
                ASSERT_TRUE (renderer.waitForNextBlock());

                Graph* sub = pack.getCreatedSubGraph();
                Undoableaction_Graph_Unpack_Modules unpack (top.graph.get(), sub);
                ASSERT_TRUE (unpack.perform());
                ASSERT_EQ (first->getParentGraph(), top.graph.get());
                ASSERT_TRUE (renderer.waitForNextBlock());

                ASSERT_TRUE (unpack.undo());
                ASSERT_EQ (first->getParentGraph(), sub);
                ASSERT_TRUE (renderer.waitForNextBlock());

                ASSERT_TRUE (pack.undo());
                ASSERT_EQ (second->getParentGraph(), top.graph.get());
            }
        }

        for (int block = 0; block < 4; ++block)
            top.render (128, multithreaded);

        ASSERT_EQ (top.graph->getNumModules(), 3u);
        EXPECT_TRUE (std::all_of (top.outputs[0].begin(), top.outputs[0].end(), [] (float v) { return v == 0.25f; }));
    }
}

TEST (GraphConcurrency, SwitchingWorkerThreadsOnAndOffWhileBlocksRender)
{
    SilentLogger quiet;

    // Two parallel paths, 0.5 x 0.5 and 0.25 x 1, meet in "Audio Out".
    TopLevelGraph top (44100.0, 64);
    auto* a = top.add (new ConstantModule (0.5f, "a"));
    auto* halving = top.add (new GainModule (0.5f, "halving"));
    auto* b = top.add (new ConstantModule (0.25f, "b"));
    auto* keeping = top.add (new GainModule (1.0f, "keeping"));
    a->audioOut()->connectTo (*halving->audioIn(), true);
    halving->audioOut()->connectTo (*top.audioOut, true);
    b->audioOut()->connectTo (*keeping->audioIn(), true);
    keeping->audioOut()->connectTo (*top.audioOut, true);

    // The first blocks ramp the new connections' gains in.
    for (int block = 0; block < 4; ++block)
        top.render (64, true);

    std::atomic<int> wrongBlocks { 0 };

    {
        const RenderingThread renderer (top, 64, true, [&]
        {
            for (auto& channel : top.outputs)
                if (! std::all_of (channel.begin(), channel.end(), [] (float v) { return v == 0.5f; }))
                    ++wrongBlocks;
        });

        top.graph->setWorkThresholdForWorkers (0.0); // shared however little the modules do

        for (int i = 0; i < 1000; ++i)
        {
            top.graph->prepareMultiThreadedProcessing (3);

            // Now and then another number of workers replaces those running.
            if (i % 2 == 1)
                top.graph->prepareMultiThreadedProcessing (4);

            if (i % 100 == 0)
            {
                ASSERT_TRUE (renderer.waitForNextBlock());
            }

            top.graph->unprepareMultiThreadedProcessing();
        }

        ASSERT_TRUE (renderer.waitForNextBlock());
        EXPECT_GT (renderer.blocksRendered.load(), 10);
    }

    EXPECT_EQ (wrongBlocks.load(), 0);
    EXPECT_EQ (top.graph->getNumWorkerThreads(), 0);
}

TEST (GraphConcurrency, EditingWhileRenderingSingleThreaded)
{
    editWhileRendering (false);
}

TEST (GraphConcurrency, EditingWhileRenderingWithWorkerThreads)
{
    editWhileRendering (true);
}
