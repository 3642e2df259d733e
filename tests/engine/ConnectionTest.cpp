/*
 * Exercises the engine's pins and connections on small graphs built afresh for each test or table
 * row. Most tests follow one path: add modules to a graph, join two pins with connectTo, put
 * samples, events or values on the source pin, call process on the connection and read the
 * destination pin. Driving by hand leaves the test to do the renderer's housekeeping, so inputs
 * are cleared between blocks, and a source is refilled wherever its buffers may have been
 * exchanged. The first block of an audio connection is a fade-in, which is why many audio tests
 * spend one block before the one they measure. The last tests cover waking, events, automation and
 * the level that each connection keeps.
 */
#include "tests/engine/GraphTestKit.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

using namespace testkit;

namespace
{

// The six numbers are audio, event and automation pins, each as inputs then outputs, so this
// module has one audio input and one audio output of the given number of lines. The result is a
// bare pointer that callers hand straight to a graph; no test deletes it.
TestModule* audioModule (const juce::String& name, int lines = 2)
{
    return new TestModule (name, 1, 1, 0, 0, 0, 0, lines);
}

/** Every line of the pin holds its own constant over the first numSamples samples. */
void fillLines (AudioPin& pin, std::vector<float> perLine, int numSamples)
{
    // A pin with more lines than values repeats the last value: { 0.5f } on a three-line pin puts
    // 0.5 on all three. The list must hold at least one value, since size() - 1 wraps round for an
    // empty one.
    for (unsigned l = 0; l < pin.getNumAudioLines(); ++l)
        std::fill (pin.getAudioLines()[l], pin.getAudioLines()[l] + numSamples, perLine[juce::jmin ((size_t) l, perLine.size() - 1)]);
}

/** Whether every one of the first numSamples samples of the line equals the value. */
::testing::AssertionResult lineIs (const float* line, float value, int numSamples)
{
    // The comparison is exact, so it suits silence, samples passed at unity gain and products that
    // float holds exactly, such as 0.5 times 0.5. Ramps are checked with a tolerance instead. The
    // search ends at the first sample that differs and reports its position.
    for (int i = 0; i < numSamples; ++i)
        if (line[i] != value)
            return ::testing::AssertionFailure() << "sample " << i << " is " << line[i] << ", expected " << value;

    return ::testing::AssertionSuccess();
}

// Looks for the very same object, not an equal one. With a count of 0 the array is not read at
// all, so an empty list needs no special care from the caller.
bool lists (Connection** array, unsigned count, const Connection* connection)
{
    for (unsigned i = 0; i < count; ++i)
        if (array[i] == connection)
            return true;

    return false;
}

bool listsOnModule (const Module& module, Direction d, const Connection* connection)
{
    return lists (module.getConnections (d), module.getNumConnections (d), connection);
}

/** A sub-graph inside a top-level graph, with a stereo input and output pin of its own. */
Graph* addSubGraph (TopLevelGraph& top, const juce::String& name = "sub")
{
    // The sub-graph joins the parent first and gets its pins afterwards. Its input pin has two
    // faces: modules of the parent feed it from outside, and it feeds modules inside; the output
    // pin works the other way round.
    auto* sub = top.add (new Graph());
    sub->setName (name);
    sub->addPin (new AudioPin (In, "sub in", 2, -1));
    sub->addPin (new AudioPin (Out, "sub out", 2, -1));
    return sub;
}

AudioPin* audioPinOf (Module& module, Direction d, int index = 0)
{
    // The cast is unchecked and rests on asking getPin for the media type Audio. The index counts
    // among the audio pins of that direction.
    return static_cast<AudioPin*> (module.getPin (d, Audio, index));
}

/** Puts a module to sleep by letting more than two seconds of samples pass. */
void sendToSleep (Module& module, int blockSize)
{
    // The loop has no limit of its own, so the module must be able to fall asleep: sleeping
    // enabled and nothing on its inputs that keeps it awake. At 1000 Hz and blocks of 100 samples
    // it takes about 21 calls.
    while (! module.isSleeping())
        module.superProcess (blockSize);
}

} // namespace

//==============================================================================
// Which pin is the source, and where a connection is listed

TEST (ConnectionShapes, EveryShapeHasTheSameEndsInBothCallOrdersAndIsListedWhereItFeedsOrLeavesAModule)
{
    // One graph serves all the shapes in both call orders, so each round must take its connection
    // apart again. The zero counts at the end of a round hold only because no other connection
    // exists, and the next round relies on them.
    TopLevelGraph top;
    auto* a = top.add (audioModule ("a"));
    auto* b = top.add (audioModule ("b"));
    auto* sub = addSubGraph (top);
    auto* inner1 = audioModule ("inner 1");
    auto* inner2 = audioModule ("inner 2");
    sub->addModule (inner1);
    sub->addModule (inner2);

    struct Shape
    {
        const char* name;
        Pin* source;
        Pin* destination;
        // A module lists a connection only where it takes part as a module. A graph whose own
        // input pin feeds something inside it is not a sender in that sense, so the flag is false;
        // when a sibling feeds that same pin from outside, the sub-graph is an ordinary receiver
        // and the flag is true.
        bool listedOnSourceModule, listedOnDestinationModule;
    };

    const Shape shapes[] = {
        { "siblings, output to input",               a->audioOut(),            b->audioIn(),             true,  true  },
        { "graph input into a module",               top.audioIn,              a->audioIn(),             false, true  },
        { "module out of the graph output",          a->audioOut(),            top.audioOut,             true,  false },
        { "pass-through of the graph",               top.audioIn,              top.audioOut,             false, false },
        { "siblings inside a sub-graph",             inner1->audioOut(),       inner2->audioIn(),        true,  true  },
        { "sub-graph input into an inner module",    audioPinOf (*sub, In),    inner1->audioIn(),        false, true  },
        { "inner module out of the sub-graph output", inner2->audioOut(),      audioPinOf (*sub, Out),   true,  false },
        { "pass-through of a sub-graph",             audioPinOf (*sub, In),    audioPinOf (*sub, Out),   false, false },
        { "module into a sub-graph's input",         a->audioOut(),            audioPinOf (*sub, In),    true,  true  },
    };

    for (const auto& shape : shapes)
    {
        // The second round calls connectTo on the destination with the source as argument. The
        // ends must come out the same, because they follow from the pins' directions and owners,
        // not from who was asked.
        for (const bool sourceFirst : { true, false })
        {
            SCOPED_TRACE (juce::String (shape.name) + (sourceFirst ? ", source first" : ", destination first"));

            Pin& first = sourceFirst ? *shape.source : *shape.destination;
            Pin& second = sourceFirst ? *shape.destination : *shape.source;
            Module& sourceModule = *shape.source->getParentModule();
            Module& destinationModule = *shape.destination->getParentModule();

            ASSERT_TRUE (first.canConnectTo (second, true));
            // The false tells connectTo not to recompute latencies; the tests of making
            // connections show what changes with true.
            Connection* c = first.connectTo (second, false);
            ASSERT_NE (c, nullptr);

            EXPECT_EQ (c->getSourcePin(), shape.source);
            EXPECT_EQ (c->getDestinationPin(), shape.destination);
            EXPECT_EQ (c->getMediaType(), Audio);
            EXPECT_EQ (first.getConnectionTo (second), c);
            EXPECT_EQ (second.getConnectionTo (first), c);

            // Pins list more than modules do: even a graph's own input pin, whose direction is In,
            // holds the connection under Out when it is the source. Asserting the counts first
            // keeps the reads of element 0 within the lists.
            ASSERT_EQ (shape.source->getNumConnections (Out), 1u);
            ASSERT_EQ (shape.destination->getNumConnections (In), 1u);
            EXPECT_EQ (shape.source->getConnections (Out)[0], c);
            EXPECT_EQ (shape.destination->getConnections (In)[0], c);
            EXPECT_EQ (shape.source->getNumConnections (In), 0u);
            EXPECT_EQ (shape.destination->getNumConnections (Out), 0u);

            EXPECT_EQ (listsOnModule (sourceModule, Out, c), shape.listedOnSourceModule);
            EXPECT_EQ (listsOnModule (destinationModule, In, c), shape.listedOnDestinationModule);
            // A connection is never listed against the flow on either module.
            EXPECT_FALSE (listsOnModule (sourceModule, In, c));
            EXPECT_FALSE (listsOnModule (destinationModule, Out, c));

            // Either end takes it apart; afterwards nothing refers to it.
            EXPECT_TRUE (second.disconnectFrom (first, false));
            EXPECT_EQ (shape.source->getNumConnections (BothDirections), 0u);
            EXPECT_EQ (shape.destination->getNumConnections (BothDirections), 0u);
            EXPECT_EQ (sourceModule.getNumConnections (Out), 0u);
            EXPECT_EQ (destinationModule.getNumConnections (In), 0u);
            // The connection is already gone, so a second attempt from the other end finds nothing
            // to remove and says so by returning false.
            EXPECT_FALSE (first.disconnectFrom (second, false));
        }
    }
}

TEST (ConnectionShapes, ANewConnectionOfEachKindStartsAtUnityGainWithNoHistory)
{
    // Module a has outputs only and b inputs only, one of each media type. The event connection is
    // made from the destination's side to mix the call orders.
    TopLevelGraph top;
    auto* a = top.add (new TestModule ("a", 0, 1, 0, 1, 0, 1));
    auto* b = top.add (new TestModule ("b", 1, 0, 1, 0, 1, 0));

    auto* audio = a->audioOut()->connectTo (*b->audioIn(), false);
    auto* events = b->eventIn()->connectTo (*a->eventOut(), false);
    auto* automation = a->automationOut()->connectTo (*b->automationIn(), false);
    ASSERT_TRUE (audio != nullptr && events != nullptr && automation != nullptr);

    // The caller never names a class: connectTo picks it from the media type of the pins, and the
    // casts prove the choice.
    EXPECT_NE (dynamic_cast<AudioConnection*> (audio), nullptr);
    EXPECT_NE (dynamic_cast<EventConnection*> (events), nullptr);
    EXPECT_NE (dynamic_cast<AutomationConnection*> (automation), nullptr);
    EXPECT_EQ (audio->getMediaType(), Audio);
    EXPECT_EQ (events->getMediaType(), Events);
    EXPECT_EQ (automation->getMediaType(), Automation);

    for (auto* c : { audio, events, automation })
    {
        // A multiplier of 1 beside a previous multiplier of 0 is what makes the first audio block
        // a fade-in: the gain runs from the previous value to the current one over one block.
        // Starting both at 1 would let new audio set in with a step.
        EXPECT_EQ (c->getMultiplier(), 1.0f);
        EXPECT_EQ (c->getPreviousMultiplier(), 0.0f);
        EXPECT_EQ (c->getRawEnv(), 0.0f);
        EXPECT_EQ (c->getEnv(), 0.0f);
        EXPECT_EQ (c->getDelay(), 0u);
        EXPECT_EQ (c->animationPhase, 0.0f);
    }

    // The module's lists take in all media, so one audio, one event and one automation connection
    // count as three.
    EXPECT_EQ (b->getNumConnections (In), 3u);
    EXPECT_EQ (a->getNumConnections (Out), 3u);
}

//==============================================================================
// Refused connections

TEST (ConnectionRules, RefusedPairsAreNeitherAcceptedNorJoinedInEitherCallOrder)
{
    TopLevelGraph top;
    auto* m1 = top.add (audioModule ("m1"));
    auto* m2 = top.add (audioModule ("m2"));
    auto* m3 = top.add (audioModule ("m3"));
    auto* loose = top.add (audioModule ("unconnected"));
    auto* events = top.add (new TestModule ("events", 0, 0, 1, 1));
    auto* sub = addSubGraph (top);
    auto* inner = audioModule ("inner");
    sub->addModule (inner);

    // These two joins form the chain m1, m2, m3 on which the loop cases depend. The module called
    // loose stays out of it, so a refusal that involves loose comes from the pins themselves and
    // not from a path through the graph.
    ASSERT_NE (m1->audioOut()->connectTo (*m2->audioIn(), false), nullptr);
    ASSERT_NE (m2->audioOut()->connectTo (*m3->audioIn(), false), nullptr);

    // No module takes these pins, so local variables hold them for the length of the test, and
    // their connection lists can still be checked at the end.
    auto withoutModuleOut = retained (new AudioPin (Out, "no module out", 2, -1));
    auto withoutModuleIn = retained (new AudioPin (In, "no module in", 2, -1));

    struct Refused
    {
        const char* name;
        Pin* a;
        Pin* b;
    };

    // A legal pair has matching media, an output feeding an input as seen from one common graph,
    // and no path back. A graph's own pins turn round when seen from inside: its input acts as a
    // source there. So top.audioIn may feed m1 but not inner, which lies a level deeper, and not
    // another source such as m1's output.
    const Refused cases[] = {
        { "direct loop",                                  m2->audioOut(),           m1->audioIn() },
        { "loop through an intermediate module",          m3->audioOut(),           m1->audioIn() },
        { "a module's output into its own input",         loose->audioOut(),        loose->audioIn() },
        { "a pin to itself",                              m1->audioOut(),           m1->audioOut() },
        { "the same pins twice",                          m1->audioOut(),           m2->audioIn() },
        { "audio into events",                            m1->audioOut(),           events->eventIn() },
        { "events into audio",                            events->eventOut(),       loose->audioIn() },
        { "output to a sibling's output",                 m1->audioOut(),           loose->audioOut() },
        { "input to a sibling's input",                   m1->audioIn(),            loose->audioIn() },
        { "graph input into a module two levels down",    top.audioIn,              inner->audioIn() },
        { "inner output straight to the top output",      inner->audioOut(),        top.audioOut },
        { "graph output into an inner module's input",    top.audioOut,             m1->audioIn() },
        { "graph input to an inner module's output",      top.audioIn,              m1->audioOut() },
        { "sub-graph input to a sibling's input",         audioPinOf (*sub, In),    loose->audioIn() },
        { "sibling output to a sub-graph's output",       loose->audioOut(),        audioPinOf (*sub, Out) },
        { "an output pin without module",                 withoutModuleOut.get(),   loose->audioIn() },
        { "an input pin without module",                  loose->audioOut(),        withoutModuleIn.get() },
        { "two pins without module",                      withoutModuleOut.get(),   withoutModuleIn.get() },
    };

    // A wrongly accepted pair could end up in the parent or in the sub-graph, so both are counted.
    // The lambda is evaluated again after each attempt and compared with the count from before the
    // loop.
    auto connectionCount = [&] { return top.graph->getNumConnectionsInGraph() + sub->getNumConnectionsInGraph(); };
    const unsigned before = connectionCount();

    for (const auto& c : cases)
    {
        for (const bool swapped : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (swapped ? ", reversed" : ""));
            Pin& first = swapped ? *c.b : *c.a;
            Pin& second = swapped ? *c.a : *c.b;

            // The question and the attempt are tested separately: canConnectTo must say no, and
            // connectTo must come to the same answer by itself and return null instead of a
            // connection.
            EXPECT_FALSE (first.canConnectTo (second, true));
            EXPECT_EQ (first.connectTo (second, false), nullptr);
            EXPECT_EQ (connectionCount(), before);
        }
    }

    EXPECT_EQ (withoutModuleOut->getNumConnections (BothDirections), 0u);
    EXPECT_EQ (withoutModuleIn->getNumConnections (BothDirections), 0u);
}

TEST (ConnectionRules, ExistingJoinsAreOnlyRefusedWhenAskedAndLegalNeighboursOfRefusedPairsStayAllowed)
{
    TopLevelGraph top;
    auto* m1 = top.add (audioModule ("m1"));
    auto* m2 = top.add (audioModule ("m2"));
    auto* m3 = top.add (audioModule ("m3"));
    ASSERT_NE (m1->audioOut()->connectTo (*m2->audioIn(), false), nullptr);
    ASSERT_NE (m2->audioOut()->connectTo (*m3->audioIn(), false), nullptr);

    // The existing join is a rule matter only when asked.
    EXPECT_FALSE (m2->audioIn()->canConnectTo (*m1->audioOut(), true));
    // With false the existing join is left out of account, and the remaining rules allow the pair.
    // With true the same pair is refused merely for being joined already.
    EXPECT_TRUE (m2->audioIn()->canConnectTo (*m1->audioOut(), false));

    // Skipping ahead along the chain is no loop; a second source into one pin is fine.
    EXPECT_TRUE (m1->audioOut()->canConnectTo (*m3->audioIn(), true));
    // The same pair asked from the destination's side, where the loop search has to work out which
    // pin is the source before it can follow the flow.
    EXPECT_TRUE (m3->audioIn()->canConnectTo (*m1->audioOut(), true));
    // Here m3's input is already fed by m2, so this also shows that an occupied input accepts the
    // graph's input as a further source.
    EXPECT_TRUE (top.audioIn->canConnectTo (*m3->audioIn(), true));
    // A graph's own input and output pins may be joined: a pass-through.
    EXPECT_TRUE (top.audioOut->canConnectTo (*top.audioIn, true));
}

TEST (ConnectionRules, TheLoopSearchOnAWideDiamondGraphVisitsEachModuleOnce)
{
    // 30 layers of two modules, every module joined to both of the next layer: 2^29
    // paths lead from the first layer to the last. A search that follows every path
    // would not finish; each question below has to look at the whole diamond.
    constexpr int numLayers = 30;
    TopLevelGraph top;
    // Building the diamond makes 29 times 4, that is 116 connections, and each connectTo between
    // siblings logs the rendering order. The logger takes those lines in and has to exist before
    // the first join.
    const CapturingLogger quiet;
    std::vector<std::array<TestModule*, 2>> layers;

    for (int layer = 0; layer < numLayers; ++layer)
        layers.push_back ({ top.add (audioModule ("layer " + juce::String (layer) + " a")),
                            top.add (audioModule ("layer " + juce::String (layer) + " b")) });

    // The bound is written as layer + 1 < numLayers because the last layer has no next one to
    // feed. Modules were added layer by layer, so each source already stands before its
    // destinations.
    for (int layer = 0; layer + 1 < numLayers; ++layer)
        for (auto* from : layers[(size_t) layer])
            for (auto* to : layers[(size_t) layer + 1])
                ASSERT_NE (from->audioOut()->connectTo (*to->audioIn(), false), nullptr);

    auto* outsider = top.add (audioModule ("outsider"));
    TestModule* first = layers.front()[0];
    TestModule* last = layers.back()[1];

    // Allowed: nothing in the diamond leads back to the outsider (a full search).
    EXPECT_TRUE (outsider->audioOut()->canConnectTo (*first->audioIn(), true));
    // A limit of 1000 steps is far beyond the 30 layers, so the false answers come from having
    // looked at everything reachable and not from running out of depth.
    EXPECT_FALSE (first->isConnectedTo (outsider, Out, 1000));
    EXPECT_FALSE (first->audioOut()->isConnectedTo (outsider->audioIn(), Out, 1000));
    EXPECT_FALSE (last->isConnectedTo (outsider, In, 1000));

    // Refused: the last layer feeding the first would close a loop.
    EXPECT_FALSE (last->audioOut()->canConnectTo (*first->audioIn(), true));
    // The same question from the other column of the last layer to the other column of the first:
    // every module of a layer reaches both of the next, so the choice of column makes no
    // difference.
    EXPECT_FALSE (layers.back()[0]->audioOut()->canConnectTo (*layers.front()[1]->audioIn(), true));

    // The depth limit counts the shortest path: 29 steps from the first layer to the last.
    EXPECT_TRUE (first->isConnectedTo (last, Out, numLayers - 1));
    // One step short of the 29 needed. Together with the check before it, this pins the limit to
    // the exact number of connections on the way.
    EXPECT_FALSE (first->isConnectedTo (last, Out, numLayers - 2));
    EXPECT_TRUE (last->isConnectedTo (first, In, numLayers - 1));
    EXPECT_FALSE (last->isConnectedTo (first, In, numLayers - 2));

    // The outsider now feeds the first layer, so joining the last layer to the outsider would
    // close a loop through it: outsider, first layer, and on to the last. Before this join the
    // outsider had no outgoing connection.
    ASSERT_NE (outsider->audioOut()->connectTo (*first->audioIn(), false), nullptr);
    EXPECT_FALSE (last->audioOut()->canConnectTo (*outsider->audioIn(), true));
}

//==============================================================================
// Making connections: rendering order, log, latencies

TEST (ConnectionMaking, ConnectToPutsTheSourceBeforeTheDestinationAndLogsTheRenderingOrder)
{
    // The order of adding is x0, m2, x2, m1, which puts m1 behind the module it is about to feed.
    // Only a move can bring the source in front.
    TopLevelGraph top;
    auto* x0 = top.add (audioModule ("x0"));
    auto* m2 = top.add (audioModule ("m2"));
    auto* x2 = top.add (audioModule ("x2"));
    auto* m1 = top.add (audioModule ("m1"));

    CapturingLogger log;
    ASSERT_NE (m1->audioOut()->connectTo (*m2->audioIn(), false), nullptr);

    // The source moves to the place just before its destination, from position 3 to 1. The modules
    // that have no part in the connection keep their order among themselves: x0 stays in front and
    // x2 slides to the end.
    const std::vector<Module*> expectedOrder { x0, m1, m2, x2 };

    for (unsigned i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (top.graph->getModule (i), expectedOrder[i]) << "position " << i;

    const auto lines = log.getLines();
    const int header = lines.indexOf ("****** RENDERING ORDER ******");
    ASSERT_GE (header, 0);
    // The header is followed by one line for each of the four modules, so five lines must exist
    // from the header on before they are read.
    ASSERT_GE (lines.size(), header + 5);
    EXPECT_EQ (lines[header + 1], "0:x0");
    EXPECT_EQ (lines[header + 2], "1:m1");
    EXPECT_EQ (lines[header + 3], "2:m2");
    EXPECT_EQ (lines[header + 4], "3:x2");

    // Already in order: nothing moves, but the order is logged again.
    log.clear();
    ASSERT_NE (x0->audioOut()->connectTo (*x2->audioIn(), false), nullptr);

    for (unsigned i = 0; i < expectedOrder.size(); ++i)
        EXPECT_EQ (top.graph->getModule (i), expectedOrder[i]) << "position " << i;

    EXPECT_TRUE (log.contains ("****** RENDERING ORDER ******"));
    EXPECT_TRUE (log.contains ("3:x2"));

    // A connection that starts at the top-level graph's own pin has no graph above its
    // source: the order is neither changed nor logged.
    log.clear();
    ASSERT_NE (top.audioIn->connectTo (*x2->audioIn(), false), nullptr);
    ASSERT_NE (top.audioIn->connectTo (*top.audioOut, false), nullptr);
    EXPECT_FALSE (log.contains ("RENDERING ORDER"));
    // Module x2 still stands last after being joined to the graph's input.
    EXPECT_EQ (top.graph->getModule (3), x2);
}

TEST (ConnectionMaking, LatenciesAreRecomputedOnlyWhenAsked)
{
    // Two ways lead from source to mix: one through a module that reports a latency of 100
    // samples, and one direct. To meet in time, the direct connection has to be held back by 100
    // samples.
    TopLevelGraph top;
    auto* source = top.add (audioModule ("source"));
    auto* latent = top.add (new LatencyModule (100));
    auto* mix = top.add (new SumModule());

    ASSERT_NE (source->audioOut()->connectTo (*latent->audioIn(), false), nullptr);
    ASSERT_NE (latent->audioOut()->connectTo (*mix->audioIn (0), false), nullptr);
    auto* direct = source->audioOut()->connectTo (*mix->audioIn (1), false);
    ASSERT_NE (direct, nullptr);
    // All joins so far passed false, so the delay keeps its starting value although the latent
    // path is already complete.
    EXPECT_EQ (direct->getDelay(), 0u);

    // The direct path waits for the latent one once a change asks for the recomputation.
    ASSERT_NE (mix->audioOut()->connectTo (*top.audioOut, true), nullptr);
    EXPECT_EQ (direct->getDelay(), 100u);

    // Removing the latent path without recomputing keeps the stale delay; with it, it goes.
    ASSERT_TRUE (latent->audioOut()->disconnectFrom (*mix->audioIn (0), false));
    // The delay is out of date here on purpose: the path it waited for has been cut, and no
    // recomputation has been asked for.
    EXPECT_EQ (direct->getDelay(), 100u);
    ASSERT_TRUE (latent->audioIn()->disconnectFrom (*source->audioOut(), true));
    // With the latent module off the path, nothing arrives late at mix, so the direct connection
    // need not wait.
    EXPECT_EQ (direct->getDelay(), 0u);
}

// A sub-graph's output joined to its parent's device output: the connection lies in the
// parent, whose delays must follow, not only the sub-graph's.
TEST (ConnectionMaking, JoiningASubGraphsPinRecomputesTheGraphTheConnectionLiesIn)
{
    // The latent module makes one input of the device output arrive 100 samples late. A connection
    // from the sub-graph's pin to the same output must then wait 100 samples, although nothing
    // inside the sub-graph has any latency.
    TopLevelGraph top;
    auto* source = top.add (audioModule ("source"));
    auto* latent = top.add (new LatencyModule (100));
    auto* sub = top.add (new Graph());
    auto* subOut = new AudioPin (Out, "out", 2, -1);
    sub->addPin (subOut);

    ASSERT_NE (source->audioOut()->connectTo (*latent->audioIn(), false), nullptr);
    ASSERT_NE (latent->audioOut()->connectTo (*top.audioOut, true), nullptr);

    // Called on a pin of the sub-graph, yet the connection lies one level up. Recomputing only the
    // graph that owns this pin would leave the delay at 0.
    Connection* fromSub = subOut->connectTo (*top.audioOut, true);
    ASSERT_NE (fromSub, nullptr);
    EXPECT_EQ (fromSub->getDelay(), 100u);

    // Going the other way, from the device output's side, gives the same.
    ASSERT_TRUE (top.audioOut->disconnectFrom (*subOut, true));
    // The variable is assigned anew because the disconnect removed the first connection; the
    // earlier pointer must not be used after that.
    fromSub = top.audioOut->connectTo (*subOut, true);
    ASSERT_NE (fromSub, nullptr);
    EXPECT_EQ (fromSub->getDelay(), 100u);
}

//==============================================================================
// Removing and following connections

TEST (ConnectionRemoval, RemoveAllConnectionsTakesOnlyTheAskedDirections)
{
    struct Case
    {
        int direction;
        // What should remain of the two incoming and two outgoing connections that each round sets
        // up. Removing In leaves 0 and 2, removing Out leaves 2 and 0, removing both leaves
        // nothing.
        unsigned incomingLeft, outgoingLeft;
    };

    for (const Case c : { Case { In, 0, 2 }, Case { Out, 2, 0 }, Case { BothDirections, 0, 0 } })
    {
        SCOPED_TRACE (c.direction);

        // A sub-graph's input pin is fed from outside and feeds inside.
        TopLevelGraph top;
        auto* outer1 = top.add (audioModule ("outer 1"));
        auto* outer2 = top.add (audioModule ("outer 2"));
        auto* sub = addSubGraph (top);
        auto* inner1 = audioModule ("inner 1");
        auto* inner2 = audioModule ("inner 2");
        sub->addModule (inner1);
        sub->addModule (inner2);
        AudioPin* pin = audioPinOf (*sub, In);

        ASSERT_NE (outer1->audioOut()->connectTo (*pin, false), nullptr);
        ASSERT_NE (outer2->audioOut()->connectTo (*pin, false), nullptr);
        ASSERT_NE (pin->connectTo (*inner1->audioIn(), false), nullptr);
        ASSERT_NE (pin->connectTo (*inner2->audioIn(), false), nullptr);

        pin->removeAllConnections (c.direction, true);

        EXPECT_EQ (pin->getNumConnections (In), c.incomingLeft);
        EXPECT_EQ (pin->getNumConnections (Out), c.outgoingLeft);
        // The removal must reach the lists of every module and pin at the far ends too. The
        // sub-graph lists just what comes from outside, so its In count follows incomingLeft,
        // while the connections it feeds inside show up on the two inner modules.
        EXPECT_EQ (sub->getNumConnections (In), c.incomingLeft);
        EXPECT_EQ (outer1->getNumConnections (Out) + outer2->getNumConnections (Out), c.incomingLeft);
        EXPECT_EQ (inner1->getNumConnections (In) + inner2->getNumConnections (In), c.outgoingLeft);
        EXPECT_EQ (inner1->audioIn()->getNumConnections (In) + inner2->audioIn()->getNumConnections (In), c.outgoingLeft);
    }
}

TEST (ConnectionRemoval, IsConnectedToFollowsConnectionsWithinTheDepthInTheGivenDirection)
{
    // The audio runs a to b to c, while the events run from a to b only. The difference shows
    // whether a search that starts at an event pin keeps to events.
    TopLevelGraph top;
    auto* a = top.add (new TestModule ("a", 1, 1, 1, 1));
    auto* b = top.add (new TestModule ("b", 1, 1, 1, 1));
    auto* c = top.add (new TestModule ("c", 1, 1, 1, 1));
    ASSERT_NE (a->audioOut()->connectTo (*b->audioIn(), false), nullptr);
    ASSERT_NE (b->audioOut()->connectTo (*c->audioIn(), false), nullptr);
    ASSERT_NE (a->eventOut()->connectTo (*b->eventIn(), false), nullptr);

    // Modules.
    EXPECT_TRUE (a->isConnectedTo (b, Out, 1));
    EXPECT_TRUE (a->isConnectedTo (c, Out, 2));
    EXPECT_FALSE (a->isConnectedTo (c, Out, 1));
    EXPECT_TRUE (c->isConnectedTo (a, In, 2));
    EXPECT_FALSE (c->isConnectedTo (a, In, 1));
    // Nothing feeds a, so looking against the flow finds no module, however large the depth.
    EXPECT_FALSE (a->isConnectedTo (c, In, 10));
    // The depth counts connections that may be crossed. With 0 even a direct neighbour is out of
    // reach, and a negative depth gives the same answer.
    EXPECT_FALSE (a->isConnectedTo (b, Out, 0));
    EXPECT_FALSE (a->isConnectedTo (b, Out, -1));

    // Pins: one step per connection, continuing through the pins of the same media.
    EXPECT_TRUE (a->audioOut()->isConnectedTo (b->audioIn(), Out, 1));
    // A step goes from an output across the connection to b's input; the walk then goes on from
    // b's audio output without using up depth. So c is two steps away, not three.
    EXPECT_TRUE (a->audioOut()->isConnectedTo (c->audioIn(), Out, 2));
    EXPECT_FALSE (a->audioOut()->isConnectedTo (c->audioIn(), Out, 1));
    EXPECT_TRUE (c->audioIn()->isConnectedTo (a->audioOut(), In, 2));
    EXPECT_FALSE (c->audioIn()->isConnectedTo (a->audioOut(), In, 1));
    EXPECT_FALSE (a->audioOut()->isConnectedTo (b->audioIn(), Out, 0));
    // An output pin of an ordinary module has no incoming connections, so a search in that
    // direction ends at once.
    EXPECT_FALSE (a->audioOut()->isConnectedTo (b->audioIn(), In, 5));
    EXPECT_TRUE (a->eventOut()->isConnectedTo (b->eventIn(), Out, 1));
    // The event path ends at b: b's event output leads nowhere, and audio pins are not followed.
    EXPECT_FALSE (a->eventOut()->isConnectedTo (c->audioIn(), Out, 10));
    EXPECT_FALSE (a->eventOut()->isConnectedTo (c->eventIn(), Out, 10));
    // Only In and Out are directions to search in.
    EXPECT_FALSE (a->audioOut()->isConnectedTo (b->audioIn(), BothDirections, 5));
}

TEST (ConnectionRemoval, FollowPinSeriallyWalksSingleConnectionsThroughASubGraphsPins)
{
    TopLevelGraph top;
    auto* outside = top.add (audioModule ("outside"));
    auto* sub = addSubGraph (top);
    auto* inner = audioModule ("inner");
    sub->addModule (inner);
    AudioPin* subIn = audioPinOf (*sub, In);

    // With nothing to follow, the walk returns the pin it started from and not null, so callers
    // get a pin in this case as well.
    EXPECT_EQ (outside->audioOut()->followPinSerially (Out), outside->audioOut());

    ASSERT_NE (outside->audioOut()->connectTo (*subIn, false), nullptr);
    ASSERT_NE (subIn->connectTo (*inner->audioIn(), false), nullptr);

    // The sub-graph's input pin has one connection on each side and is passed through in both
    // directions. The walk ends at inner's input, which is the end of the single connections.
    EXPECT_EQ (outside->audioOut()->followPinSerially (Out), inner->audioIn());
    EXPECT_EQ (inner->audioIn()->followPinSerially (In), outside->audioOut());
    EXPECT_EQ (subIn->followPinSerially (In), outside->audioOut());

    // A pin with two connections in the direction is where the walk stops.
    auto* second = audioModule ("second");
    sub->addModule (second);
    ASSERT_NE (subIn->connectTo (*second->audioIn(), false), nullptr);
    EXPECT_EQ (outside->audioOut()->followPinSerially (Out), subIn);
    // The fork matters only in the direction in which it forks. Going back from inner, each pin
    // has a single incoming connection, so the walk still reaches the outside module.
    EXPECT_EQ (inner->audioIn()->followPinSerially (In), outside->audioOut());
}

//==============================================================================
// Audio connections, driven block by block on the pins of prepared modules

class AudioConnectionTest : public ::testing::Test
{
public:
    // A power of two, so each ramp position i / n is exact in float and the expected gains carry
    // no error of their own. The graph below is prepared for the same block length.
    static constexpr int n = 256;

    const CapturingLogger quietLog;   // connectTo logs the rendering order
    // Declared after the logger: members are built in the order of declaration and destroyed in
    // reverse, so the logger is there before the graph and outlives it.
    TopLevelGraph top { 44100.0, n };

    TestModule* add (const juce::String& name, int lines = 2) { return top.add (audioModule (name, lines)); }

    /** The renderer clears every input after its module ran; driving by hand does the same. */
    static void clearInputs (TestModule& m)   { m.clearPins (In, n); }

    static std::vector<float*> pointers (AudioPin& pin)
    {
        // Returns a copy of the line addresses, not a view of them. A snapshot taken before
        // process therefore keeps the old addresses, and comparing it with a later one tells
        // whether buffers changed hands.
        return std::vector<float*> (pin.getAudioLines(), pin.getAudioLines() + pin.getNumAudioLines());
    }
};

TEST_F (AudioConnectionTest, ANewStereoConnectionFadesInOverItsFirstBlockThenRunsAtUnityGain)
{
    // Without exchanging, the connection adds into the destination and the source keeps its
    // samples. That is why the source is filled once and serves all four blocks.
    top.graph->enablePinPointersSwap (false);
    auto* a = add ("a");
    auto* b = add ("b");
    auto* c = a->audioOut()->connectTo (*b->audioIn(), false);
    ASSERT_NE (c, nullptr);

    const float values[] = { 0.5f, -0.25f };
    fillLines (*a->audioOut(), { values[0], values[1] }, n);

    c->process (n);

    for (unsigned l = 0; l < 2; ++l)
    {
        const float* line = b->audioIn()->getAudioLines()[l];
        EXPECT_EQ (line[0], 0.0f);

        // The gain of sample i is i / n: 0 at the start, 0.5 at sample 128 and 255/256 at the end.
        // It reaches 1 only with the first sample of the next block, so no value is repeated at
        // the border.
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (line[i], values[l] * (float) i / (float) n, 1.0e-5f) << "line " << l << " sample " << i;
    }

    EXPECT_EQ (c->getPreviousMultiplier(), 1.0f);

    for (int block = 0; block < 3; ++block)
    {
        // The connection adds to what the pin holds. Without clearing, the second block would come
        // on top of the first and the sums would grow.
        clearInputs (*b);
        c->process (n);
        EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[0], values[0], n));
        EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[1], values[1], n));
    }
}

TEST_F (AudioConnectionTest, WithSwappingAOneToOneStereoConnectionExchangesBuffersFromItsSecondBlock)
{
    ASSERT_TRUE (top.graph->isPinPointersSwapEnabled());
    auto* a = add ("a");
    auto* b = add ("b");
    auto* c = b->audioIn()->connectTo (*a->audioOut(), false);
    ASSERT_NE (c, nullptr);

    fillLines (*a->audioOut(), { 0.5f, -0.25f }, n);
    // Both snapshots are taken before any processing, since the first block must leave the
    // addresses alone and the second must trade them.
    const auto sourceBuffers = pointers (*a->audioOut());
    const auto destinationBuffers = pointers (*b->audioIn());

    // The first block fades in through the delay line: the buffers stay where they are.
    c->process (n);
    EXPECT_EQ (pointers (*a->audioOut()), sourceBuffers);
    EXPECT_EQ (pointers (*b->audioIn()), destinationBuffers);
    // Clears what the fade-in wrote. It has to happen before the next block, because the exchange
    // hands these buffers to the source as they are, and the source is checked for silence below.
    clearInputs (*b);

    c->process (n);
    EXPECT_EQ (pointers (*b->audioIn()), sourceBuffers);
    EXPECT_EQ (pointers (*a->audioOut()), destinationBuffers);
    EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[0], 0.5f, n));
    EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[1], -0.25f, n));
    // The source now holds the destination's cleared buffers.
    EXPECT_TRUE (lineIs (a->audioOut()->getAudioLines()[0], 0.0f, n));

    // The next block exchanges them back.
    fillLines (*a->audioOut(), { 0.125f, 1.0f }, n);
    // At this point b still holds the 0.5 and -0.25 of the last block. The new samples were
    // written through the pin, into the buffers a received in the first exchange, so clearing b
    // does not touch them.
    clearInputs (*b);
    c->process (n);
    EXPECT_EQ (pointers (*b->audioIn()), destinationBuffers);
    EXPECT_EQ (pointers (*a->audioOut()), sourceBuffers);
    EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[0], 0.125f, n));
    EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[1], 1.0f, n));
}

TEST_F (AudioConnectionTest, ChangingTheMultiplierRampsOverExactlyOneBlockThenAddsAtTheNewGain)
{
    auto* a = add ("a");
    auto* b = add ("b");
    auto* c = a->audioOut()->connectTo (*b->audioIn(), false);
    ASSERT_NE (c, nullptr);

    fillLines (*a->audioOut(), { 0.5f, -1.0f }, n);
    c->process (n);
    // The first block only gets the fade-in out of the way; the previous multiplier is then 1, the
    // starting point of the ramp tested next.
    clearInputs (*b);

    c->setMultiplier (0.5f);
    EXPECT_EQ (c->getMultiplier(), 0.5f);
    const auto destinationBuffers = pointers (*b->audioIn());

    c->process (n);

    for (int i = 0; i < n; ++i)
    {
        const float gain = 1.0f - 0.5f * (float) i / (float) n;
        ASSERT_NEAR (b->audioIn()->getAudioLines()[0][i], 0.5f * gain, 1.0e-5f) << "sample " << i;
        ASSERT_NEAR (b->audioIn()->getAudioLines()[1][i], -1.0f * gain, 1.0e-5f) << "sample " << i;
    }

    // After the block the new gain counts as the previous one. From here on there is no difference
    // to ramp over, which makes the following blocks constant.
    EXPECT_EQ (c->getPreviousMultiplier(), 0.5f);

    for (int block = 0; block < 2; ++block)
    {
        clearInputs (*b);
        c->process (n);
        EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[0], 0.25f, n));
        EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[1], -0.5f, n));
    }

    // A gain other than 1 adds: the buffers never change hands.
    EXPECT_EQ (pointers (*b->audioIn()), destinationBuffers);
}

TEST_F (AudioConnectionTest, AMonoSourceIntoAStereoPinExchangesLineZeroAndCopiesItIntoLineOne)
{
    auto* a = add ("mono", 1);
    auto* b = add ("stereo", 2);
    auto* c = a->audioOut()->connectTo (*b->audioIn(), false);
    ASSERT_NE (c, nullptr);

    float* source = a->audioOut()->getAudioLines()[0];

    // A rising line instead of a constant, so that a shifted or only partly copied block would
    // show.
    for (int i = 0; i < n; ++i)
        source[i] = 0.001f * (float) (i + 1);

    // First block: the delay line writes the faded-in mono line into both lines.
    c->process (n);

    for (int i = 0; i < n; ++i)
    {
        const float expected = source[i] * (float) i / (float) n;
        ASSERT_NEAR (b->audioIn()->getAudioLines()[0][i], expected, 1.0e-6f) << "sample " << i;
        ASSERT_NEAR (b->audioIn()->getAudioLines()[1][i], expected, 1.0e-6f) << "sample " << i;
    }

    clearInputs (*b);
    float* formerLine0 = b->audioIn()->getAudioLines()[0];
    float* formerLine1 = b->audioIn()->getAudioLines()[1];

    c->process (n);

    EXPECT_EQ (b->audioIn()->getAudioLines()[0], source);
    EXPECT_EQ (a->audioOut()->getAudioLines()[0], formerLine0);
    EXPECT_EQ (b->audioIn()->getAudioLines()[1], formerLine1);

    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ (b->audioIn()->getAudioLines()[0][i], 0.001f * (float) (i + 1)) << "sample " << i;
        ASSERT_EQ (b->audioIn()->getAudioLines()[1][i], 0.001f * (float) (i + 1)) << "sample " << i;
    }
}

TEST_F (AudioConnectionTest, BuffersAreNotExchangedUnlessTheConnectionIsTheOnlyPathBetweenPinsOfOneBlockSize)
{
    struct Case
    {
        const char* name;
        // Runs after the connection under test is made and before its first block, so it can
        // change a pin, the graph or the neighbouring connections.
        std::function<void (AudioConnectionTest&, TestModule& source, TestModule& destination)> arrange;
    };

    // Each row removes one condition for an exchange. Trading buffers with a second destination
    // would take the samples away before the other connection reads them; trading with a second
    // source would throw out what that source had already added. Buffers made for different block
    // sizes are not interchangeable either.
    const Case cases[] = {
        { "pins prepared for different block sizes", [] (AudioConnectionTest&, TestModule&, TestModule& d)
            { d.audioIn()->prepareToPlay (44100.0, 2 * n); } },
        { "swapping disabled", [] (AudioConnectionTest& t, TestModule&, TestModule&)
            { t.top.graph->enablePinPointersSwap (false); } },
        { "source feeding two destinations", [] (AudioConnectionTest& t, TestModule& s, TestModule&)
            { ASSERT_NE (s.audioOut()->connectTo (*t.add ("other destination")->audioIn(), false), nullptr); } },
        { "destination fed by two sources", [] (AudioConnectionTest& t, TestModule&, TestModule& d)
            { ASSERT_NE (t.add ("other source")->audioOut()->connectTo (*d.audioIn(), false), nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The rows share one graph, and one of them turns swapping off, so it is turned on again
        // for each. The two modules are new every time and carry no connections from earlier rows.
        top.graph->enablePinPointersSwap (true);
        auto* a = add ("a");
        auto* b = add ("b");
        auto* connection = a->audioOut()->connectTo (*b->audioIn(), false);
        ASSERT_NE (connection, nullptr);
        c.arrange (*this, *a, *b);

        fillLines (*a->audioOut(), { 0.5f, -0.5f }, n);
        connection->process (n);
        clearInputs (*b);

        // Taken after arrange, since preparing a pin again may give it other buffers, and after
        // the fade-in block, which moves none anyway.
        const auto sourceBuffers = pointers (*a->audioOut());
        const auto destinationBuffers = pointers (*b->audioIn());
        connection->process (n);

        EXPECT_EQ (pointers (*a->audioOut()), sourceBuffers);
        EXPECT_EQ (pointers (*b->audioIn()), destinationBuffers);
        EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[0], 0.5f, n));
        EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[1], -0.5f, n));
        // The samples are still on the source, which is a second sign that they were added and not
        // traded.
        EXPECT_TRUE (lineIs (a->audioOut()->getAudioLines()[0], 0.5f, n));
    }
}

TEST_F (AudioConnectionTest, ACompensationDelayMovesAudioLaterOnEveryDelayedLineLayout)
{
    struct Case
    {
        int sourceLines, destinationLines;
    };

    for (const Case layout : { Case { 1, 1 }, Case { 1, 2 }, Case { 2, 2 } })
    {
        SCOPED_TRACE (juce::String (layout.sourceLines) + " into " + juce::String (layout.destinationLines));
        auto* a = add ("a", layout.sourceLines);
        auto* b = add ("b", layout.destinationLines);
        auto* c = a->audioOut()->connectTo (*b->audioIn(), false);
        ASSERT_NE (c, nullptr);
        // Set before the first block, so the silent fade-in block already runs through a delay of
        // 10 samples and the impulse later meets a settled gain of 1.
        c->setDelay (10);
        EXPECT_EQ (c->getDelay(), 10u);

        // A silent block to finish the fade-in.
        c->process (n);
        clearInputs (*b);

        // Impulses at sample 250: line 0 carries 1, line 1 (of a stereo source) 0.5.
        const float heights[] = { 1.0f, 0.5f };
        a->audioOut()->clear (n);

        for (unsigned l = 0; l < a->audioOut()->getNumAudioLines(); ++l)
            a->audioOut()->getAudioLines()[l][250] = heights[l];

        // The impulse leaves 10 samples late, at 250 + 10 = 260. That is past the end of this
        // block of 256, so the destination must stay silent here.
        c->process (n);

        for (unsigned l = 0; l < b->audioIn()->getNumAudioLines(); ++l)
            EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[l], 0.0f, n)) << "line " << l;

        a->audioOut()->clear (n);
        clearInputs (*b);
        // The source is silent now, so whatever arrives comes out of the delay line. Position 260
        // of the first block is 260 - 256 = 4 of this one.
        c->process (n);

        for (unsigned l = 0; l < b->audioIn()->getNumAudioLines(); ++l)
        {
            const float expected = layout.sourceLines == 1 ? 1.0f : heights[l];
            const float* line = b->audioIn()->getAudioLines()[l];
            EXPECT_TRUE (lineIs (line, 0.0f, 4)) << "line " << l;
            EXPECT_EQ (line[4], expected) << "line " << l;
            // Starts behind the impulse at index 4 and covers the remaining 251 samples. With the
            // checks before it, this shows that the impulse arrives once and is not spread.
            EXPECT_TRUE (lineIs (line + 5, 0.0f, n - 5)) << "line " << l;
        }

        // The delayed rows measure what they added, whether or not the graph asks to follow.
        EXPECT_FLOAT_EQ (c->getRawEnv(), 1.0f);
    }
}

TEST_F (AudioConnectionTest, LineLayoutsOutsideTheRenderingTableAddNothing)
{
    struct Case
    {
        const char* name;
        int sourceLines, destinationLines;
        unsigned delay;
        bool swapping;
        // Whether samples arrive once the fade-in is over. The first block is expected to be
        // silent in every row, because it goes through the delay line, and none of these layouts
        // is rendered there.
        bool rendersFromSecondBlock;
    };

    const Case cases[] = {
        { "stereo into mono",                     2, 1, 0, true,  false },
        { "stereo into mono without swapping",    2, 1, 0, false, false },
        { "three lines while fading in",          3, 3, 0, false, true  },
        { "three lines with a delay",             3, 3, 5, true,  false },
        { "mono into three lines, not swapping",  1, 3, 0, false, false },
        { "mono into three lines, swapping",      1, 3, 0, true,  true  },
    };

    for (const auto& layout : cases)
    {
        SCOPED_TRACE (layout.name);
        top.graph->enablePinPointersSwap (layout.swapping);
        auto* a = add ("a", layout.sourceLines);
        auto* b = add ("b", layout.destinationLines);
        auto* c = a->audioOut()->connectTo (*b->audioIn(), false);
        ASSERT_NE (c, nullptr);
        c->setDelay (layout.delay);

        for (int block = 0; block < 3; ++block)
        {
            // Refilled for each block because a row that exchanges buffers leaves the source with
            // the destination's cleared ones.
            fillLines (*a->audioOut(), { 0.5f }, n);
            c->process (n);

            const bool rendered = block > 0 && layout.rendersFromSecondBlock;

            for (unsigned l = 0; l < b->audioIn()->getNumAudioLines(); ++l)
                EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[l], rendered ? 0.5f : 0.0f, n)) << "block " << block << " line " << l;

            clearInputs (*b);
        }
    }
}

TEST_F (AudioConnectionTest, WhenTheLineLayoutLeavesTheTableTheLevelOnlyDecays)
{
    auto* a = add ("a");
    auto* b = add ("b");
    auto* c = a->audioOut()->connectTo (*b->audioIn(), false);
    ASSERT_NE (c, nullptr);

    fillLines (*a->audioOut(), { 0.8f }, n);
    c->process (n);
    const float level = c->getRawEnv();
    // The fade-in is loudest at its last sample, where the gain is 255/256, so the level is 0.8
    // times that, about 0.797, and not the full 0.8.
    EXPECT_NEAR (level, 0.8f * (float) (n - 1) / (float) n, 1.0e-5f);

    // Stereo into one line is a layout that adds nothing. It is changed only after a regular
    // block, so there is a level left to decay.
    ASSERT_TRUE (b->audioIn()->setNumAudioLines (1));
    clearInputs (*b);
    top.graph->setShouldConnectionsEnvFollow (true);

    c->process (n);
    EXPECT_TRUE (lineIs (b->audioIn()->getAudioLines()[0], 0.0f, n));
    // The graph is asked to follow the level, so the fall is not due to a missing request: the
    // source still holds 0.8, but nothing was carried. One block takes off 256 / 44100, about
    // 0.0058.
    EXPECT_NEAR (c->getRawEnv(), level - (float) n / 44100.0f, 1.0e-6f);
    // Withdraws the request made above; requests are counted, so each one needs its counterpart.
    top.graph->setShouldConnectionsEnvFollow (false);
}

TEST_F (AudioConnectionTest, EnvFollowsTheSourceOnlyWhileTheGraphOfTheConnectionCountsARequest)
{
    auto* a = add ("a");
    auto* b = add ("b");
    auto* c = a->audioOut()->connectTo (*b->audioIn(), false);
    ASSERT_NE (c, nullptr);

    // A silent first block ends the fade-in without raising the level.
    c->process (n);
    clearInputs (*b);
    ASSERT_EQ (c->getRawEnv(), 0.0f);

    // The fall in one block: one unit per second times the length of the block, about 0.0058.
    const float decay = (float) n / 44100.0f;

    // Plays one block through either path and returns the level after it. The source is filled
    // every time because an exchange leaves it with cleared buffers, and the two lines have
    // opposite signs, so the level has to come from magnitudes.
    auto blockAt = [&] (float value, bool swapping)
    {
        top.graph->enablePinPointersSwap (swapping);
        fillLines (*a->audioOut(), { value, -value }, n);
        c->process (n);
        clearInputs (*b);
        return c->getRawEnv();
    };

    // Not requested: the exchanging and the adding rows leave the level at 0.
    EXPECT_EQ (blockAt (0.8f, true), 0.0f);
    EXPECT_EQ (blockAt (0.8f, false), 0.0f);

    // Requests are counted, not switched: two made and one withdrawn leave one, so following stays
    // on. A plain flag would be off after the third call.
    top.graph->setShouldConnectionsEnvFollow (true);
    top.graph->setShouldConnectionsEnvFollow (true);
    top.graph->setShouldConnectionsEnvFollow (false);
    ASSERT_TRUE (top.graph->shouldConnectionsEnvFollow());

    EXPECT_FLOAT_EQ (blockAt (0.8f, true), 0.8f);
    // The block's peak of 0.6 lies below the decayed level of about 0.794, so the level just goes
    // on falling. A peak above it, such as the 0.9 in the next block, is taken over at once.
    EXPECT_NEAR (blockAt (0.6f, false), 0.8f - decay, 1.0e-6f);
    EXPECT_FLOAT_EQ (blockAt (0.9f, true), 0.9f);

    // The last request withdrawn: the level falls one unit per second of audio.
    top.graph->setShouldConnectionsEnvFollow (false);
    ASSERT_FALSE (top.graph->shouldConnectionsEnvFollow());
    EXPECT_NEAR (blockAt (0.9f, true), 0.9f - decay, 1.0e-6f);
    // The second block without a request takes off another step, so about 0.888 is left. The path,
    // exchanging or adding, makes no difference to the decay.
    EXPECT_NEAR (blockAt (0.9f, false), 0.9f - 2.0f * decay, 1.0e-6f);
}

TEST_F (AudioConnectionTest, EnvFollowIsDecidedByTheGraphInWhichTheConnectionLies)
{
    enum Where { TopSiblings, IntoSubGraphInput, FromSubGraphInput, SubGraphSiblings };

    struct Case
    {
        const char* name;
        Where where;
        // Exactly one of the two graphs asks in each row. This way a level that rises tells which
        // graph was consulted.
        bool topFollows, subFollows;
        bool follows;
    };

    const Case cases[] = {
        { "siblings in the top graph, top asks",              TopSiblings,        true,  false, true  },
        { "siblings in the top graph, sub-graph asks",        TopSiblings,        false, true,  false },
        { "into the sub-graph's input, top asks",             IntoSubGraphInput,  true,  false, true  },
        { "into the sub-graph's input, sub-graph asks",       IntoSubGraphInput,  false, true,  false },
        { "from the sub-graph's input, sub-graph asks",       FromSubGraphInput,  false, true,  true  },
        { "from the sub-graph's input, top asks",             FromSubGraphInput,  true,  false, false },
        { "siblings inside the sub-graph, sub-graph asks",    SubGraphSiblings,   false, true,  true  },
        { "siblings inside the sub-graph, top asks",          SubGraphSiblings,   true,  false, false },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        // A graph of its own for each row, since the requests are counted and not withdrawn at the
        // end of the round.
        TopLevelGraph local { 44100.0, n };
        auto* sub = addSubGraph (local);
        auto* inner = audioModule ("inner");
        sub->addModule (inner);
        AudioPin* source = nullptr;
        AudioPin* destination = nullptr;

        // The sub-graph's input pin appears both as a destination and as a source. Fed from
        // outside, the connection lies in the top graph; feeding inner, it lies in the sub-graph,
        // although the pin is the same.
        switch (row.where)
        {
            case TopSiblings:
                source = local.add (audioModule ("a"))->audioOut();
                destination = local.add (audioModule ("b"))->audioIn();
                break;
            case IntoSubGraphInput:
                source = local.add (audioModule ("a"))->audioOut();
                destination = audioPinOf (*sub, In);
                break;
            case FromSubGraphInput:
                source = audioPinOf (*sub, In);
                destination = inner->audioIn();
                break;
            case SubGraphSiblings:
            {
                auto* innerSource = audioModule ("inner source");
                sub->addModule (innerSource);
                source = innerSource->audioOut();
                destination = inner->audioIn();
                break;
            }
        }

        auto* c = source->connectTo (*destination, false);
        ASSERT_NE (c, nullptr);
        // A silent block ends the fade-in and leaves the level at 0. That matters because the
        // fade-in path measures the level without being asked, which would hide the decision
        // tested here.
        c->process (n);
        destination->clear (n);

        if (row.topFollows) local.graph->setShouldConnectionsEnvFollow (true);
        if (row.subFollows) sub->setShouldConnectionsEnvFollow (true);

        fillLines (*source, { 0.7f }, n);
        c->process (n);
        EXPECT_FLOAT_EQ (c->getRawEnv(), row.follows ? 0.7f : 0.0f);
    }
}

TEST (ConnectionRendering, AGraphPassThroughCarriesEachBlockOfDeviceInputToTheOutput)
{
    TopLevelGraph top (44100.0, 256);
    ASSERT_NE (top.audioOut->connectTo (*top.audioIn, false), nullptr);

    for (int block = 0; block < 4; ++block)
    {
        // Each block gets its own value, from 0.1 to 0.4, so a block that arrived one round late
        // would not pass for the right one. The right channel carries the opposite sign, which
        // would reveal mixed-up channels.
        const float value = 0.1f * (float) (block + 1);
        std::fill (top.inputs[0].begin(), top.inputs[0].end(), value);
        std::fill (top.inputs[1].begin(), top.inputs[1].end(), -value);
        top.render();

        if (block == 0)
        {
            // The pass-through fades in like any new connection, so the first block is compared
            // with a ramp; the later ones must arrive unchanged, down to the last bit.
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR (top.outputs[0][(size_t) i], value * (float) i / 256.0f, 1.0e-6f) << "sample " << i;
        }
        else
        {
            EXPECT_TRUE (lineIs (top.outputs[0].data(), value, 256)) << "block " << block;
            EXPECT_TRUE (lineIs (top.outputs[1].data(), -value, 256)) << "block " << block;
        }
    }
}

TEST (ConnectionRendering, ExchangedBuffersCarryNoStaleAudioThroughAChainOfModules)
{
    TopLevelGraph top (44100.0, 128);
    auto* first = top.add (new GainModule (1.0f, "first"));
    auto* second = top.add (new GainModule (2.0f, "second"));
    ASSERT_NE (top.audioIn->connectTo (*first->audioIn(), false), nullptr);
    ASSERT_NE (first->audioOut()->connectTo (*second->audioIn(), false), nullptr);
    ASSERT_NE (second->audioOut()->connectTo (*top.audioOut, false), nullptr);

    for (int block = 0; block < 6; ++block)
    {
        // The value alternates between 0.25 and -0.125, so leftovers of an earlier block would
        // alter the sum. Doubling gives 0.5 and -0.25, which float holds exactly, hence the exact
        // comparison below.
        const float value = block % 2 == 0 ? 0.25f : -0.125f;
        std::fill (top.inputs[0].begin(), top.inputs[0].end(), value);
        std::fill (top.inputs[1].begin(), top.inputs[1].end(), 0.0f);
        top.render();

        // Three connections fade in during the first block, one behind the other, so its output is
        // no simple ramp and is left unchecked.
        if (block > 0)
        {
            EXPECT_TRUE (lineIs (top.outputs[0].data(), 2.0f * value, 128)) << "block " << block;
            EXPECT_TRUE (lineIs (top.outputs[1].data(), 0.0f, 128)) << "block " << block;
        }
    }
}

//==============================================================================
// Waking destinations

TEST (ConnectionWaking, EachKindWakesItsSleepingDestinationOnlyForWhatItCarriesAndDropsWhatWaited)
{
    enum Kind { AudioKind, EventKind, AutomationKind };

    struct Case
    {
        const char* name;
        Kind kind;
        // Puts on the source's pin what the connection is to carry. It runs once the destination
        // sleeps, and leaves the pin as it was where nothing is to be sent.
        std::function<void (TestModule& source)> arrange;
        bool wakes;
    };

    // Audio wakes by its level or by the injection flag, even if the samples are silent, and
    // events wake by being present. Automation wakes its destination even without a new value, so
    // a module fed by automation does not stay asleep.
    const Case cases[] = {
        { "audio above the threshold", AudioKind, [] (TestModule& s) { fillLines (*s.audioOut(), { 0.01f }, 100); }, true },
        { "audio below the threshold", AudioKind, [] (TestModule& s) { fillLines (*s.audioOut(), { 0.0005f }, 100); }, false },
        { "quiet audio with injection", AudioKind, [] (TestModule& s) { s.audioOut()->hasInjectedAudio = true; }, true },
        { "an event", EventKind, [] (TestModule& s) { s.eventOut()->getEventList().addEvent (noteOn (60, 3), EventList::BySamplePosition); }, true },
        { "no events", EventKind, [] (TestModule&) {}, false },
        { "automation without a new value", AutomationKind, [] (TestModule&) {}, true },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TopLevelGraph top (1000.0, 100);
        auto* source = top.add (new TestModule ("source", 0, 1, 0, 1, 0, 1));
        auto* destination = top.add (new TestModule ("destination", 1, 0, 1, 0, 1, 0));

        // The casts to Pin* are needed because the branches of a conditional expression must share
        // a type, and the three pin classes are different ones.
        Pin* from = row.kind == AudioKind ? (Pin*) source->audioOut() : row.kind == EventKind ? (Pin*) source->eventOut() : (Pin*) source->automationOut();
        Pin* to = row.kind == AudioKind ? (Pin*) destination->audioIn() : row.kind == EventKind ? (Pin*) destination->eventIn() : (Pin*) destination->automationIn();
        auto* c = from->connectTo (*to, false);
        ASSERT_NE (c, nullptr);

        sendToSleep (*destination, 100);
        // Remembered after the module fell asleep, to show later that the connection wakes it
        // without running it.
        const int callsWhileAsleep = destination->processCalls.load();

        // What reached the sleeping module's inputs before: stale, to be dropped on waking.
        fillLines (*destination->audioIn(), { 0.3f }, 100);
        // Pitch 40 marks the leftover note; the event row sends pitch 60, so the two can be told
        // apart afterwards.
        destination->eventIn()->getEventList().addEvent (noteOn (40, 1), EventList::BySamplePosition);
        destination->automationIn()->value = 0.4f;
        destination->automationIn()->noNewValue = false;

        row.arrange (*source);
        // Has to come after arrange has written the samples and before the connection runs, so
        // that the decision to wake rests on the block just filled.
        source->audioOut()->computeQuietness (100);
        c->process (100);

        EXPECT_EQ (! destination->isSleeping(), row.wakes);
        EXPECT_EQ (destination->processCalls.load(), callsWhileAsleep);

        if (row.wakes)
        {
            // Waking starts the count anew. Were the old count kept, the module could fall asleep
            // again right after.
            EXPECT_EQ (destination->getSamplesSinceAwake(), 0);
        }

        // Stale content survives exactly when the module was left asleep; of the
        // carried content a sample at the start of the fade-in adds nothing.
        const bool stale = ! row.wakes;
        // Sample 0 tells old from new: the fade-in gain is 0 there, so a woken module shows 0
        // whatever was carried, while the 0.3 of an undisturbed one remains.
        EXPECT_EQ (destination->audioIn()->getAudioLines()[0][0], stale ? 0.3f : 0.0f);
        EXPECT_EQ (destination->automationIn()->value, stale ? 0.4f : 0.0f);

        const auto& events = destination->eventIn()->getEventList();
        bool staleNote = false;

        // Searches the whole list for the marker instead of counting events, since the event row
        // leaves the list with the newly delivered note in it.
        for (uint32_t i = 0; i < events.getNumEvents(); ++i)
            staleNote = staleNote || events.getEvent (i).pitch == 40;

        EXPECT_EQ (staleNote, stale);
    }
}

TEST (ConnectionWaking, AModuleFedByAutomationIsRenderedEveryBlockWhileOneFedBySilenceSleeps)
{
    TopLevelGraph top (1000.0, 100);
    auto* source = top.add (new TestModule ("source", 0, 1, 0, 0, 0, 1));
    auto* viaAutomation = top.add (new TestModule ("automation fed", 0, 0, 0, 0, 1, 0));
    auto* viaAudio = top.add (new TestModule ("audio fed", 1, 0));
    // The source has no inputs that could keep it awake. It must run in each block so that its
    // automation connection keeps on feeding the destination.
    source->enableSleeping (false);

    ASSERT_NE (source->automationOut()->connectTo (*viaAutomation->automationIn(), false), nullptr);
    ASSERT_NE (source->audioOut()->connectTo (*viaAudio->audioIn(), false), nullptr);

    // 60 blocks of 100 samples are 6000 samples, or six seconds at 1000 Hz. A module falls asleep
    // after little more than 2000 silent samples, so the audio-fed one has ample time to do so.
    constexpr int blocks = 60;   // three seconds

    for (int block = 0; block < blocks; ++block)
        top.render();

    EXPECT_EQ (source->processCalls.load(), blocks);
    EXPECT_EQ (viaAutomation->processCalls.load(), blocks);
    EXPECT_LT (viaAudio->processCalls.load(), blocks);
    EXPECT_TRUE (viaAudio->isSleeping());
    EXPECT_FALSE (viaAutomation->isSleeping());
}

//==============================================================================
// Event connections

class EventConnectionTest : public ::testing::Test
{
public:
    static constexpr int n = 256;

    const CapturingLogger quietLog;   // connectTo logs the rendering order
    TopLevelGraph top { 44100.0, n };
    // These initialisers use top, so both modules have to be declared after it.
    TestModule* source = top.add (new TestModule ("source", 0, 0, 0, 1));
    TestModule* destination = top.add (new TestModule ("destination", 0, 0, 1, 0));

    EventList& sent()       { return source->eventOut()->getEventList(); }
    EventList& received()   { return destination->eventIn()->getEventList(); }

    void send (const Event& e) { sent().addEvent (e, EventList::BySamplePosition); }

    /** Runs one block of the connection; the source's list is emptied afterwards as its module's next block would. */
    void runBlock (Connection& c)
    {
        c.process (n);
        // The connection reads the source's list without emptying it. Without this line the same
        // events would be sent again in the next block.
        sent().clear();
    }
};

TEST_F (EventConnectionTest, ADelayLongerThanTheBlockDeliversTheEventInTheNextBlock)
{
    // Both ways of giving a delay must act alike. The rounds share the two modules, so the
    // connection is removed at the end of each.
    for (const bool atCreation : { false, true })
    {
        SCOPED_TRACE (atCreation ? "delay given when joining" : "delay set afterwards");
        Connection* c = nullptr;

        if (atCreation)
        {
            c = source->eventOut()->connectToNoCheck (*destination->eventIn(), 300);
        }
        else
        {
            c = source->eventOut()->connectTo (*destination->eventIn(), false);
            ASSERT_NE (c, nullptr);
            c->setDelay (300);
        }

        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getDelay(), 300u);

        send (noteOn (60, 10));
        runBlock (*c);
        EXPECT_EQ (received().getNumEvents(), 0u);
        received().clear();

        runBlock (*c);
        ASSERT_EQ (received().getNumEvents(), 1u);
        // The event was sent at sample 10 with a delay of 300, so it is due at 310. That lies
        // beyond the block of 256 and becomes 310 - 256 = 54 in the next one.
        EXPECT_EQ (received().getEvent (0).samplePos, 54);
        EXPECT_EQ (received().getEvent (0).pitch, 60);
        EXPECT_TRUE (received().getEvent (0).isNoteOn());
        received().clear();

        runBlock (*c);
        // One more block shows that the event has left the delay line and is not delivered twice.
        EXPECT_EQ (received().getNumEvents(), 0u);

        ASSERT_TRUE (source->eventOut()->disconnectFrom (*destination->eventIn(), false));
        // The note was struck but not released, so disconnecting puts a note-off into the
        // destination's list. It is removed here, or the next round would not start with an empty
        // list.
        received().clear();
    }
}

TEST_F (EventConnectionTest, EventsPassUnscaledAndMergeByPositionWithWhatTheDestinationHolds)
{
    auto* c = source->eventOut()->connectTo (*destination->eventIn(), false);
    ASSERT_NE (c, nullptr);
    c->setMultiplier (0.25f);

    // Placed between the two events about to be sent, at sample 20 against 10 and 30. Merely
    // appending would give pitches 50, 60, 62 instead of 60, 50, 62.
    received().addEvent (noteOn (50, 20), EventList::BySamplePosition);
    send (noteOn (60, 10, 0, 0.75f));
    send (noteOn (62, 30));
    runBlock (*c);

    ASSERT_EQ (received().getNumEvents(), 3u);
    EXPECT_EQ (received().getEvent (0).pitch, 60);
    // The velocity arrives as sent: a multiplier of 0.25 would have made it 0.1875. The multiplier
    // is still taken over as the previous one, although it does nothing to events.
    EXPECT_EQ (received().getEvent (0).onVelocity, 0.75f);
    EXPECT_EQ (received().getEvent (1).pitch, 50);
    EXPECT_EQ (received().getEvent (2).pitch, 62);
    EXPECT_EQ (c->getPreviousMultiplier(), 0.25f);
}

TEST_F (EventConnectionTest, DisconnectingWhileNotesHangSendsTheirNoteOffsAtSampleZero)
{
    auto* c = source->eventOut()->connectTo (*destination->eventIn(), false);
    ASSERT_NE (c, nullptr);

    // 60 is struck twice and released once; 64 on channel 2 is struck and released.
    send (noteOn (60, 10));
    send (noteOn (60, 20));
    send (noteOff (60, 30));
    send (noteOn (64, 40, 2));
    runBlock (*c);
    received().clear();
    send (noteOff (64, 5, 2));
    runBlock (*c);
    received().clear();

    // The destination already holds an event of the block: the note-off goes before it.
    received().addEvent (noteOn (70, 7), EventList::BySamplePosition);
    ASSERT_TRUE (destination->eventIn()->disconnectFrom (*source->eventOut(), false));

    // Pitch 60 has two strikes and one release, so one strike is still open and gets one note-off.
    // Pitch 64 on channel 2 is even and gets none. With the note already in the list, that makes
    // two events.
    ASSERT_EQ (received().getNumEvents(), 2u);
    const Event& off = received().getEvent (0);
    EXPECT_TRUE (off.isNoteOff());
    EXPECT_EQ (off.pitch, 60);
    EXPECT_EQ (off.channel, 0);
    EXPECT_EQ (off.samplePos, 0);
    EXPECT_EQ (received().getEvent (1).pitch, 70);
}

TEST_F (EventConnectionTest, DisconnectingAfterEveryNoteWasReleasedSendsNothing)
{
    auto* c = source->eventOut()->connectTo (*destination->eventIn(), false);
    ASSERT_NE (c, nullptr);

    send (noteOn (60, 10));
    send (noteOn (61, 11, 3));
    runBlock (*c);
    // Released in another order than struck and on different channels, so the memory has to match
    // pitch and channel together for both notes to come out even.
    send (noteOff (61, 0, 3));
    send (noteOff (60, 100));
    runBlock (*c);
    received().clear();

    ASSERT_TRUE (source->eventOut()->disconnectFrom (*destination->eventIn(), false));
    EXPECT_EQ (received().getNumEvents(), 0u);
}

TEST_F (EventConnectionTest, ANoteStillInsideTheDelayIsReleasedOnlyOnceItHasPassed)
{
    // The note memory remembers what left the delay line, not what entered it.
    auto* c = source->eventOut()->connectTo (*destination->eventIn(), false);
    ASSERT_NE (c, nullptr);
    c->setDelay (300);

    send (noteOn (60, 10));
    runBlock (*c);
    received().clear();

    // Still in the delay line: nothing has sounded, so there is nothing to release.
    static_cast<EventConnection*> (c)->panic();
    // The note at sample 10 is due at 310 and has not reached the destination. A note-off now
    // would release something that was not heard.
    EXPECT_EQ (received().getNumEvents(), 0u);

    // In this block the note comes out at sample 54 and is remembered as sounding. The list is
    // cleared next, so the only event left after panic is the note-off.
    runBlock (*c);
    received().clear();
    static_cast<EventConnection*> (c)->panic();
    ASSERT_EQ (received().getNumEvents(), 1u);
    EXPECT_TRUE (received().getEvent (0).isNoteOff());
    EXPECT_EQ (received().getEvent (0).samplePos, 0);

    // panic forgets what it released.
    received().clear();
    // Disconnecting also releases open notes, but panic has already settled this one. A second
    // note-off here would mean the memory had been kept.
    ASSERT_TRUE (source->eventOut()->disconnectFrom (*destination->eventIn(), false));
    EXPECT_EQ (received().getNumEvents(), 0u);
}

//==============================================================================
// Automation connections

TEST (AutomationConnection, ValuesFromSeveralConnectionsAddUpClampedToTheUnitRange)
{
    struct Case
    {
        float first, second;
        bool secondHasValue;
        float expected;
    };

    // The first sum is 1.3 and is cut to 1; the second stays within the range at 0.5. In the third
    // row the 0.9 is only an old value without the mark of being new, so it is left out and 0.4
    // remains.
    const Case cases[] = {
        { 0.7f, 0.6f, true,  1.0f },
        { 0.2f, 0.3f, true,  0.5f },
        { 0.4f, 0.9f, false, 0.4f },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (juce::String (row.first) + " + " + juce::String (row.second));
        TopLevelGraph top;
        auto* s1 = top.add (new TestModule ("s1", 0, 0, 0, 0, 0, 1));
        auto* s2 = top.add (new TestModule ("s2", 0, 0, 0, 0, 0, 1));
        auto* d = top.add (new TestModule ("d", 0, 0, 0, 0, 1, 0));
        auto* c1 = s1->automationOut()->connectTo (*d->automationIn(), false);
        auto* c2 = s2->automationOut()->connectTo (*d->automationIn(), false);
        ASSERT_TRUE (c1 != nullptr && c2 != nullptr);

        // The gain of a connection does not scale automation.
        c1->setMultiplier (0.5f);

        s1->automationOut()->value = row.first;
        s1->automationOut()->noNewValue = false;
        s2->automationOut()->value = row.second;
        s2->automationOut()->noNewValue = ! row.secondHasValue;

        // Each connection adds to what the destination holds, so both must run before the value is
        // read; the clamping belongs to the adding.
        c1->process (512);
        c2->process (512);

        EXPECT_FLOAT_EQ (d->automationIn()->value, row.expected);
        // The mark for a new value stays set even when the connection that runs last had nothing
        // to deliver, as in the third row.
        EXPECT_FALSE (d->automationIn()->noNewValue);
        EXPECT_EQ (c1->getPreviousMultiplier(), 0.5f);
    }
}

TEST (AutomationConnection, ASourceWithoutANewValueLeavesTheDestinationWithout)
{
    TopLevelGraph top;
    auto* s = top.add (new TestModule ("s", 0, 0, 0, 0, 0, 1));
    auto* d = top.add (new TestModule ("d", 0, 0, 0, 0, 1, 0));
    auto* c = s->automationOut()->connectTo (*d->automationIn(), false);
    ASSERT_NE (c, nullptr);

    // A value is present but marked as not new. The mark decides, so 0.9 must appear neither on
    // the destination nor in the level.
    s->automationOut()->value = 0.9f;
    s->automationOut()->noNewValue = true;
    c->process (512);

    EXPECT_TRUE (d->automationIn()->noNewValue);
    EXPECT_EQ (d->automationIn()->value, 0.0f);
    EXPECT_EQ (c->getRawEnv(), 0.0f);
}

//==============================================================================
// The level envelope

TEST (ConnectionEnvelope, GetEnvShowsTheLevelTenfoldUpToOne)
{
    TopLevelGraph top (1000.0, 100);
    auto* s = top.add (new TestModule ("s", 0, 0, 0, 1, 0, 1));
    auto* d = top.add (new TestModule ("d", 0, 0, 1, 0, 1, 0));
    auto* events = s->eventOut()->connectTo (*d->eventIn(), false);
    auto* automation = s->automationOut()->connectTo (*d->automationIn(), false);
    ASSERT_TRUE (events != nullptr && automation != nullptr);

    // Events set the level to 0.3.
    s->eventOut()->getEventList().addEvent (noteOn (60, 0), EventList::BySamplePosition);
    events->process (100);
    EXPECT_FLOAT_EQ (events->getRawEnv(), 0.3f);
    // Tenfold, 0.3 would be 3, so the shown level stops at 1. The 0.05 of the automation below
    // stays under that bound and shows as 0.5.
    EXPECT_FLOAT_EQ (events->getEnv(), 1.0f);

    // Automation raises it to the value carried.
    s->automationOut()->value = 0.05f;
    s->automationOut()->noNewValue = false;
    automation->process (100);
    EXPECT_FLOAT_EQ (automation->getRawEnv(), 0.05f);
    EXPECT_FLOAT_EQ (automation->getEnv(), 0.5f);
}

TEST (ConnectionEnvelope, TheLevelFallsOneUnitPerSecondOfAudioAtTheRateOfTheConnectionsPins)
{
    TopLevelGraph top (1000.0, 100);
    auto* s = top.add (new TestModule ("s", 0, 0, 0, 1, 0, 1));
    auto* d = top.add (new TestModule ("d", 0, 0, 1, 0, 1, 0));
    auto* events = s->eventOut()->connectTo (*d->eventIn(), false);
    auto* automation = s->automationOut()->connectTo (*d->automationIn(), false);
    ASSERT_TRUE (events != nullptr && automation != nullptr);

    s->eventOut()->getEventList().addEvent (noteOn (60, 0), EventList::BySamplePosition);
    events->process (100);
    s->eventOut()->getEventList().clear();

    s->automationOut()->value = 0.25f;
    s->automationOut()->noNewValue = false;
    automation->process (100);

    // A smaller new value does not lower the level; it only goes on decaying.
    s->automationOut()->value = 0.1f;
    automation->process (100);
    // The level had been 0.25 and one block of 100 samples at 1000 Hz takes off 0.1, which leaves
    // 0.15. The new value of 0.1 is smaller and therefore changes nothing.
    EXPECT_NEAR (automation->getRawEnv(), 0.15f, 1.0e-6f);
    s->automationOut()->noNewValue = true;

    // Starts from the 0.3 set by the note and falls by 0.1 in each block without events. The
    // repeated 0 shows that the level stops there.
    for (const float expected : { 0.2f, 0.1f, 0.0f, 0.0f })
    {
        events->process (100);
        EXPECT_NEAR (events->getRawEnv(), expected, 1.0e-6f);
        // The tolerance of the check before it would let a tiny negative level pass, so the bound
        // at 0 is tested on its own.
        EXPECT_GE (events->getRawEnv(), 0.0f);
    }

    // From 0.15 the level goes to 0.05; the next step would lead to -0.05 and is held at 0.
    for (const float expected : { 0.05f, 0.0f, 0.0f })
    {
        automation->process (100);
        EXPECT_NEAR (automation->getRawEnv(), expected, 1.0e-6f);
        EXPECT_GE (automation->getRawEnv(), 0.0f);
    }

    // Preparing the graph anew prepares the connections through their pins.
    top.graph->prepareToPlay (2000.0, 100, false);
    s->eventOut()->getEventList().addEvent (noteOn (60, 0), EventList::BySamplePosition);
    events->process (100);
    s->eventOut()->getEventList().clear();
    events->process (100);
    // At 2000 Hz a block of 100 samples lasts 0.05 seconds, so the 0.3 of the note falls to 0.25.
    // At the former rate it would have been 0.2, which shows that the connection uses the new one.
    EXPECT_NEAR (events->getRawEnv(), 0.25f, 1.0e-6f);
}
