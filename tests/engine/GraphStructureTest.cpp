// The graph's structure: listeners, adding and removing modules, the rendering
// order, the walk over nested graphs, packing modules into a sub-graph and
// unpacking it again, and the graph-wide queries.

#include "tests/engine/GraphTestKit.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using namespace testkit;

namespace
{

using Reason = GraphListener::NotificationReason;

/** connectTo logs the rendering order for every new connection: keep it off the test output. */
class QuietGraphTest : public ::testing::Test
{
protected:
    // As a fixture member this logger is built before the test body runs and destroyed after it,
    // so it also outlives the graphs that the body creates as locals.
    CapturingLogger quietLog;
};

std::vector<Module*> modulesOf (const Graph& graph)
{
    // The result is a snapshot of raw pointers in rendering order. It can be compared after the
    // graph has changed, but it holds no references, so a pointer in it may dangle once its module
    // is removed.
    return std::vector<Module*> (graph.getModules(), graph.getModules() + graph.getNumModules());
}

/** Joins two pins (latencies recomputed) and gives the connection a gain. */
Connection* join (Pin* a, Pin* b, float gain = 1.0f)
{
    Connection* c = a->connectTo (*b, true);

    // A refused connection comes back as null and is passed on untouched, so that callers can
    // assert on it. Setting the gain without this check would crash instead of failing the test.
    if (c != nullptr)
        c->setMultiplier (gain);

    return c;
}

float gainBetween (const Pin* a, const Pin* b)
{
    // The pins must be given as source, then destination, as the callers do. A missing connection
    // yields -1, which equals none of the positive gains these tests expect, so one comparison
    // checks both that the connection exists and that its gain is right.
    const Connection* c = a->getConnectionTo (*b);
    return c != nullptr ? c->getMultiplier() : -1.0f;
}

struct Bounds
{
    float x, y, w, h;
};

Bounds boundsOf (const GraphObject& object)
{
    // The four values start out uninitialised and are filled through the reference arguments of
    // getBounds.
    Bounds b;
    object.getBounds (b.x, b.y, b.w, b.h);
    return b;
}

int countOf (const NonShrinkingArray<SimpleConnection>& list, const Pin* source, const Pin* destination, float gain)
{
    int n = 0;

    // Pins are compared by address and the gain with a small tolerance, because bridged gains are
    // products such as 0.5 * 0.8. Returning a count rather than a yes or no lets a caller that
    // expects 1 also catch a connection listed twice.
    for (const auto& c : list)
        n += (c.sourcePin == source && c.destinationPin == destination && std::abs (c.multiplier - gain) < 1.0e-6f) ? 1 : 0;

    return n;
}

/** Records every notification; for the reasons that pass a module array, copies the
    array while it is valid (during the call), and runs an optional check in the call. */
class DetailedListener : public GraphListener
{
public:
    // One recorded call. The meaning of a and b depends on the reason: an array address and its
    // length, the address of a single graph, or plain numbers. The modules vector stays empty for
    // the reasons that pass no array.
    struct Note
    {
        Graph* graph;
        Reason reason;
        uint64_t a, b;
        std::vector<Module*> modules;
    };

    void graphChanged (Graph* graph, Reason reason, uint64_t a, uint64_t b) override
    {
        Note note { graph, reason, a, b, {} };

        // For these three reasons a is the address of an array of Module pointers and b is its
        // length. For other reasons a must not be read as an array: ModulesPacked passes the
        // sub-graph itself, and one test sends a plain 7 with GraphRestored.
        if (reason == ModulesAdded || reason == ModulesRemoved || reason == ModulesAboutToBePacked)
        {
            // The value travels as 64 bits, so it is narrowed to the platform's pointer width
            // before it is turned back into a pointer.
            auto** array = reinterpret_cast<Module**> ((juce::pointer_sized_uint) a);
            note.modules.assign (array, array + b);
        }

        // The note is stored before the callback runs, so the check sees its own note as the last
        // one. The callback gets a reference into the vector, so it must not use that reference
        // after causing another notification to this listener or clearing the notes.
        notes.push_back (note);

        if (onChange)
            onChange (notes.back());
    }

    // Detach calls go to the callback alone and are not added to the notes, so tests that count
    // notes are unaffected by them.
    void graphDetachOrAttach (Graph* graph, bool detach) override
    {
        if (onDetach)
            onDetach (graph, detach);
    }

    std::vector<Reason> reasons() const
    {
        std::vector<Reason> r;

        for (auto& n : notes)
            r.push_back (n.reason);

        return r;
    }

    // Returns the earliest note with this reason, or null if there is none. The pointer leads into
    // the vector, so it is valid until the next notification or until the notes are cleared.
    const Note* find (Reason reason) const
    {
        for (auto& n : notes)
            if (n.reason == reason)
                return &n;

        return nullptr;
    }

    std::vector<Note> notes;
    std::function<void (const Note&)> onChange;
    std::function<void (Graph*, bool)> onDetach;
};

/** Writes its number into a shared list when told, to show the order of calls. */
class OrderListener : public GraphListener
{
public:
    // The vector is held by reference and shared by several listeners, so it has to be declared
    // before them and outlive them.
    OrderListener (int number, std::vector<int>& calls) : id (number), log (calls) {}

    void graphChanged (Graph*, Reason, uint64_t, uint64_t) override   { log.push_back (id); }
    void graphDetachOrAttach (Graph*, bool) override                  {}

    int id;
    std::vector<int>& log;
};

/** A module that reports what it sees when it joins and leaves a graph, and when it is deleted. */
class HookModule : public TestModule
{
public:
    // The defaults are values that the tests do not expect: 99 connections, pins connected, listed
    // at -2, no parent. A hook that was never called therefore fails the comparisons instead of
    // passing by accident.
    struct Seen
    {
        double sampleRate = 0.0;
        int blockSize = 0;
        int references = 0;
        Graph* parent = nullptr;
        int listedAt = -2;
        unsigned connections = 99;
        bool pinsConnected = true;
    };

    // Both pointers are optional and not owned. Tests that pass them declare the log or the flag
    // before the graph, because the graph's modules may still write to it while the graph is being
    // destroyed.
    HookModule (const juce::String& name, std::vector<std::string>* sharedLog = nullptr, bool* deletedFlag = nullptr)
        : TestModule (name), log (sharedLog), deleted (deletedFlag) {}

    // The flag lets a test learn that the module is gone without touching the freed object.
    ~HookModule() override
    {
        if (deleted != nullptr)
            *deleted = true;
    }

    void moduleAboutToBeAddedToGraph() override
    {
        // The state is captured at the moment of the call, since the reference count, the parent
        // and the place in the list can differ once the graph has finished adding the module.
        seenWhenAdded = look();
        ++addedCalls;

        if (log != nullptr)
            log->push_back ("added " + getName().toStdString());
    }

    void moduleAboutToBeRemovedFromParentGraph() override
    {
        // Taken while the graph is still removing the module, so it shows how far the removal had
        // got: whether the connections were already cut and whether the parent was still set.
        seenWhenRemoved = look();
        ++removedCalls;

        if (log != nullptr)
            log->push_back ("removing " + getName().toStdString());
    }

    Seen seenWhenAdded, seenWhenRemoved;
    int addedCalls = 0, removedCalls = 0;

private:
    Seen look() const
    {
        Seen s;
        s.sampleRate = getSampleRate();
        s.blockSize = getMaxBlockSize();
        s.references = getReferenceCount();
        s.parent = getParentGraph();
        // Two kinds of absence are kept apart: -2 means the module had no parent graph, while -1
        // from indexOfModule means it had a parent that did not list it yet.
        s.listedAt = s.parent != nullptr ? s.parent->indexOfModule (this) : -2;
        s.connections = getNumConnections (BothDirections);
        s.pinsConnected = isConnected (BothDirections);
        return s;
    }

    std::vector<std::string>* log;
    bool* deleted;
};

/** Fills the device inputs with the same non-trivial signal every block and renders. */
void renderBlocks (TopLevelGraph& top, int blocks)
{
    for (int b = 0; b < blocks; ++b)
    {
        for (int s = 0; s < top.maxBlockSize; ++s)
        {
            // The phase starts again at zero in each block, so a given sample index holds the same
            // input in every block and outputs of different blocks can be compared directly. For
            // example, sample 100 of the first channel is sin (1.3), about 0.964. The second
            // channel differs in shape and level, so swapped channels would show.
            top.inputs[0][(size_t) s] = std::sin (0.013f * (float) s);
            top.inputs[1][(size_t) s] = 0.5f * std::cos (0.029f * (float) s);
        }

        top.render();
    }
}

Graph* newSubGraph (Graph& parent, const juce::String& name)
{
    // The parent takes a reference when the graph is added, and the returned pointer is borrowed:
    // it is good for as long as the parent, or somebody else, holds the sub-graph. Adding also
    // sends ModulesAdded to the listeners, which is why tests clear their notes after building the
    // structure.
    auto* g = new Graph();
    g->setName (name);
    parent.addModule (g);
    return g;
}

} // namespace

//==============================================================================
TEST (GraphDefaults, NewGraphIsAnEmptyUntitledModuleOfDefaultSize)
{
    // No parent holds this graph, so the test keeps a reference of its own for as long as it needs
    // the graph.
    auto graph = retained (new Graph());

    EXPECT_EQ (graph->getName(), juce::String ("Untitled Graph"));
    EXPECT_TRUE (graph->isGraph());

    const auto b = boundsOf (*graph);
    EXPECT_FLOAT_EQ (b.w, 100.0f);
    EXPECT_FLOAT_EQ (b.h, 32.0f);
    EXPECT_EQ (graph->editorX, -1);
    EXPECT_EQ (graph->editorY, -1);
    EXPECT_FLOAT_EQ (graph->zoom, 1.0f);

    EXPECT_EQ (graph->getNumModules(), 0u);
    // An empty graph gives out a null array. Code that walks the modules has to go by the count;
    // modulesOf copes because null plus zero is an empty range.
    EXPECT_EQ (graph->getModules(), nullptr);
    EXPECT_EQ (graph->getNumPins(), 0u);
    EXPECT_EQ (graph->getNumListeners(), 0);
    EXPECT_EQ (graph->getNumWorkerThreads(), 0);
    EXPECT_FALSE (graph->isDetached());
    EXPECT_FALSE (graph->shouldConnectionsEnvFollow());
    EXPECT_TRUE (graph->isPinPointersSwapEnabled());
    EXPECT_EQ (graph->getPlayHead(), nullptr);
    EXPECT_EQ (graph->outerProcessor, nullptr);
    EXPECT_EQ (graph->getLevel(), 0);
    EXPECT_EQ (graph->getDelay(), 0);
    EXPECT_EQ (graph->getParentGraph(), nullptr);
    // With no parent, a graph is its own top-level graph and its level is 0.
    EXPECT_EQ (graph->getTopLevelGraph(), graph.get());

    for (auto d : { In, Out })
        for (auto t : { Audio, Events, Automation })
            EXPECT_TRUE (graph->canPinBeAdded (d, t));
}

//==============================================================================
class GraphListeners : public QuietGraphTest {};

TEST_F (GraphListeners, RegisteringTheSameListenerTwiceKeepsOneRegistration)
{
    // Declared before the graph and therefore destroyed after it. The graph refers to registered
    // listeners by address, and this test body is what keeps them alive.
    ListenerRecorder listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);
    top.graph->addListener (&listener);

    EXPECT_EQ (top.graph->getNumListeners(), 1);

    top.graph->notifyListeners (GraphListener::SelectionChanged, 1, 2);
    ASSERT_EQ (listener.notifications.size(), 1u);
    EXPECT_EQ (listener.notifications[0].graph, top.graph.get());
    EXPECT_EQ (listener.notifications[0].a, 1u);
    EXPECT_EQ (listener.notifications[0].b, 2u);

    // One removal is enough to stop the calls.
    top.graph->removeListener (&listener);
    top.graph->notifyListeners (GraphListener::SelectionChanged, 0, 0);
    EXPECT_EQ (listener.notifications.size(), 1u);
    EXPECT_EQ (top.graph->getNumListeners(), 0);
}

TEST_F (GraphListeners, TheHundredAndFirstListenerIsRefusedSilentlyUntilASlotFrees)
{
    // One listener more than there are slots. The vector is sized once and not changed afterwards,
    // so the registered addresses stay valid.
    std::vector<ListenerRecorder> listeners (Graph::maxListeners + 1);
    TopLevelGraph top;

    for (auto& l : listeners)
        top.graph->addListener (&l);

    EXPECT_EQ (top.graph->getNumListeners(), Graph::maxListeners);

    // One notification and two detach calls give the registered listeners the distinct counts 1
    // and 2 checked below, so both kinds of call are shown to reach every slot, including the
    // last.
    top.graph->notifyListeners (GraphListener::GraphRestored, 0, 0);
    top.graph->detachOrAttach (true);
    top.graph->detachOrAttach (false);

    for (int i = 0; i < Graph::maxListeners; ++i)
    {
        EXPECT_EQ (listeners[(size_t) i].notifications.size(), 1u) << "listener " << i;
        EXPECT_EQ (listeners[(size_t) i].detachCalls.size(), 2u) << "listener " << i;
    }

    // Listeners were added from first to last, so the one that found no slot is the last element.
    // Being refused gives no error: it simply hears nothing.
    auto& refused = listeners.back();
    EXPECT_TRUE (refused.notifications.empty());
    EXPECT_TRUE (refused.detachCalls.empty());

    // Once one leaves, there is room again.
    top.graph->removeListener (&listeners[0]);
    top.graph->addListener (&refused);
    top.graph->notifyListeners (GraphListener::GraphRestored, 0, 0);
    // The newcomer hears the call made after it got a slot and none from before, while the
    // listener that left stays at the one call it had already received.
    EXPECT_EQ (refused.notifications.size(), 1u);
    EXPECT_EQ (listeners[0].notifications.size(), 1u);
}

TEST_F (GraphListeners, ListenersAreCalledInRegistrationOrderAndRemovalKeepsTheOrderOfTheOthers)
{
    std::vector<int> calls;
    OrderListener l1 (1, calls), l2 (2, calls), l3 (3, calls), l4 (4, calls), stranger (5, calls);
    TopLevelGraph top;

    for (auto* l : { &l1, &l2, &l3, &l4 })
        top.graph->addListener (l);

    top.graph->notifyListeners (GraphListener::SelectionChanged, 0, 0);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2, 3, 4 }));

    calls.clear();
    top.graph->removeListener (&l2);
    top.graph->removeListener (&stranger); // not registered: ignored
    top.graph->notifyListeners (GraphListener::SelectionChanged, 0, 0);
    // Removal closes the gap and keeps the order. Filling the gap with the last listener would
    // give 1, 4, 3 here.
    EXPECT_EQ (calls, (std::vector<int> { 1, 3, 4 }));

    calls.clear();
    top.graph->addListener (&l2);
    top.graph->notifyListeners (GraphListener::SelectionChanged, 0, 0);
    // A listener that registers again goes to the end; its former place between 1 and 3 is not
    // kept.
    EXPECT_EQ (calls, (std::vector<int> { 1, 3, 4, 2 }));
}

TEST_F (GraphListeners, NotificationsOfNestedGraphsReachTheTopLevelListenersNamingTheGraphOfTheChange)
{
    DetailedListener listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);

    Graph* sub = newSubGraph (*top.graph, "sub");
    Graph* subSub = newSubGraph (*sub, "sub sub");
    // Building the two nested graphs has already sent ModulesAdded, so those notes are dropped and
    // the indices below start at the calls under test.
    listener.notes.clear();

    // The listener is registered at the top-level graph only, so these calls have to travel up one
    // and two levels. The values 7 and 8 must arrive unchanged, and the graph passed on must be
    // the one that changed, not the one that holds the listener.
    sub->notifyListeners (GraphListener::GraphRestored, 7, 8);
    subSub->notifyListeners (GraphListener::SelectionChanged, 0, 0);

    auto* inner = new TestModule ("inner");
    subSub->addModule (inner);

    ASSERT_EQ (listener.notes.size(), 3u);
    EXPECT_EQ (listener.notes[0].graph, sub);
    EXPECT_EQ (listener.notes[0].reason, GraphListener::GraphRestored);
    EXPECT_EQ (listener.notes[0].a, 7u);
    EXPECT_EQ (listener.notes[0].b, 8u);
    EXPECT_EQ (listener.notes[1].graph, subSub);
    EXPECT_EQ (listener.notes[2].graph, subSub);
    EXPECT_EQ (listener.notes[2].reason, GraphListener::ModulesAdded);
    EXPECT_EQ (listener.notes[2].modules, (std::vector<Module*> { inner }));
}

TEST_F (GraphListeners, DetachOrAttachTellsTheListenersBeforeTheFlagChanges)
{
    DetailedListener listener;
    std::vector<std::pair<bool, bool>> seen; // (detach asked, flag seen in the call)
    TopLevelGraph top;

    listener.onDetach = [&] (Graph* g, bool detach)
    {
        EXPECT_EQ (g, top.graph.get());
        // Reading the flag inside the call is what shows the order: asked to detach, the listener
        // still sees false; asked to attach again, it still sees true. A listener must therefore
        // go by the argument, not by isDetached().
        seen.emplace_back (detach, g->isDetached());
    };

    top.graph->addListener (&listener);

    top.graph->detachOrAttach (true);
    EXPECT_TRUE (top.graph->isDetached());

    top.graph->detachOrAttach (false);
    EXPECT_FALSE (top.graph->isDetached());

    EXPECT_EQ (seen, (std::vector<std::pair<bool, bool>> { { true, false }, { false, true } }));
}

//==============================================================================
class GraphModules : public QuietGraphTest {};

TEST_F (GraphModules, AddModulesPreparesRetainsAndParentsEachModuleBeforeListingItThenNotifies)
{
    // The modules' hooks and the listener write into this one log, so their order relative to each
    // other can be checked, not just the order within each kind.
    std::vector<std::string> log;
    DetailedListener listener;
    TopLevelGraph top (48000.0, 256);
    top.graph->addListener (&listener);
    auto* existing = top.add (new TestModule ("existing"));

    // Installed after "existing" was added, so that module's own notification does not end up in
    // the log.
    listener.onChange = [&] (const DetailedListener::Note& note)
    {
        if (note.reason != GraphListener::ModulesAdded)
            return;

        log.push_back ("ModulesAdded");

        // By now every new module is listed.
        for (auto* m : note.modules)
            EXPECT_GE (top.graph->indexOfModule (m), 0);
    };

    Module* batch[] = { new HookModule ("a", &log), new HookModule ("b", &log), new HookModule ("c", &log) };
    top.graph->addModules (batch, 3);

    // All three modules are prepared before the listeners hear anything, and the batch gives a
    // single notification instead of three.
    EXPECT_EQ (log, (std::vector<std::string> { "added a", "added b", "added c", "ModulesAdded" }));
    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { existing, batch[0], batch[1], batch[2] }));

    for (auto* m : batch)
    {
        auto* hook = static_cast<HookModule*> (m);
        EXPECT_EQ (hook->addedCalls, 1);
        EXPECT_DOUBLE_EQ (hook->seenWhenAdded.sampleRate, 48000.0);
        EXPECT_EQ (hook->seenWhenAdded.blockSize, 256);
        // A count of 1 inside the hook shows that the graph took its reference before calling the
        // module. Together with the parent being set and the index being -1, this fixes the order:
        // retain, set the parent, call the hook, then list.
        EXPECT_EQ (hook->seenWhenAdded.references, 1);
        EXPECT_EQ (hook->seenWhenAdded.parent, top.graph.get());
        EXPECT_EQ (hook->seenWhenAdded.listedAt, -1) << "told before it is listed";
        EXPECT_EQ (hook->getReferenceCount(), 1);
        EXPECT_EQ (hook->getParentGraph(), top.graph.get());
        // The block size reaches the module's pins as well as the module itself, so that their
        // buffers match the 256 samples the graph renders.
        EXPECT_EQ (hook->audioIn()->getPreparedBlockSize(), 256);
    }

    // One notification for "existing", one for the whole batch.
    ASSERT_EQ (listener.notes.size(), 2u);
    const auto& last = listener.notes.back();
    EXPECT_EQ (last.reason, GraphListener::ModulesAdded);
    EXPECT_EQ (last.graph, top.graph.get());
    // The address is that of the caller's own array. A listener must copy what it needs during the
    // call, because the array belongs to the caller and may be gone afterwards.
    EXPECT_EQ (last.a, (uint64_t) (juce::pointer_sized_uint) batch);
    EXPECT_EQ (last.b, 3u);
    EXPECT_EQ (last.modules, (std::vector<Module*> (std::begin (batch), std::end (batch))));
}

TEST_F (GraphModules, RemovingAConnectedModuleTellsItAndTheListenersOnlyAfterItsConnectionsAreGone)
{
    std::vector<std::string> log;
    DetailedListener listener;
    // The checks inside the callback would count as passed if it never ran. This flag, tested
    // after the removal, makes sure that it did.
    bool checkedInCall = false;
    TopLevelGraph top;
    top.graph->addListener (&listener);

    auto* source = top.add (new TestModule ("source"));
    auto* middle = top.add (new HookModule ("middle", &log));
    auto* sink = top.add (new TestModule ("sink"));
    // The module gets two sources and two destinations, one each from the graph's own pins and
    // from other modules, so the removal has to clean up at four foreign pins.
    ASSERT_NE (join (top.audioIn, middle->audioIn()), nullptr);
    ASSERT_NE (join (source->audioOut(), middle->audioIn()), nullptr);
    ASSERT_NE (join (middle->audioOut(), sink->audioIn()), nullptr);
    ASSERT_NE (join (middle->audioOut(), top.audioOut), nullptr);

    listener.onChange = [&] (const DetailedListener::Note& note)
    {
        if (note.reason != GraphListener::ModulesRemoved)
            return;

        log.push_back ("ModulesRemoved");
        // A failed ASSERT here leaves just the callback, not the test. The flag then stays false,
        // and the check after the removal fails as well.
        ASSERT_EQ (note.modules, (std::vector<Module*> { middle }));
        EXPECT_EQ (middle->getNumConnections (BothDirections), 0u);
        EXPECT_FALSE (middle->isConnected (BothDirections));
        EXPECT_EQ (top.audioIn->getNumConnections (Out), 0u);
        EXPECT_EQ (source->getNumConnections (Out), 0u);
        EXPECT_EQ (sink->getNumConnections (In), 0u);
        EXPECT_EQ (top.audioOut->getNumConnections (In), 0u);
        // Still listed and still its graph's while the listeners hear of it.
        EXPECT_EQ (top.graph->indexOfModule (middle), 1);
        EXPECT_EQ (middle->getParentGraph(), top.graph.get());
        checkedInCall = true;
    };

    middle->retain(); // kept alive to look at afterwards
    top.graph->removeModule (middle, true);

    EXPECT_TRUE (checkedInCall);
    EXPECT_EQ (log, (std::vector<std::string> { "added middle", "removing middle", "ModulesRemoved" }));
    // The hook already saw no connections, so they are cut before the module is told. A module
    // that needs to know its former neighbours cannot find them out in this hook.
    EXPECT_EQ (middle->seenWhenRemoved.connections, 0u);
    EXPECT_FALSE (middle->seenWhenRemoved.pinsConnected);
    EXPECT_EQ (middle->seenWhenRemoved.parent, top.graph.get());
    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { source, sink }));

    // Balances the retain above. The graph gave up its own reference during the removal, so this
    // is the last one, and the pointer must not be used after it.
    middle->release();
}

TEST_F (GraphModules, RemovedModulesAreReleasedAndOneHeldElsewhereSurvivesWithoutParent)
{
    bool keptDeleted = false, droppedDeleted = false;
    DetailedListener listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);

    // Five modules, of which the ones at positions 3 and 1 are removed in that order. This covers
    // a batch whose order differs from the list's, with survivors before, between and after the
    // gaps.
    auto* a = top.add (new TestModule ("a"));
    auto* kept = top.add (new HookModule ("kept", nullptr, &keptDeleted));
    auto* c = top.add (new TestModule ("c"));
    auto* dropped = top.add (new HookModule ("dropped", nullptr, &droppedDeleted));
    auto* e = top.add (new TestModule ("e"));

    kept->retain(); // as an undo action would
    listener.notes.clear();

    Module* toRemove[] = { dropped, kept };
    top.graph->removeModules (toRemove, 2, true);

    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { a, c, e }));
    EXPECT_TRUE (droppedDeleted);
    ASSERT_FALSE (keptDeleted);
    // Two references, the graph's and the test's, have become one. The module that nobody else
    // held was deleted by the same call.
    EXPECT_EQ (kept->getReferenceCount(), 1);
    EXPECT_EQ (kept->getParentGraph(), nullptr);
    EXPECT_EQ (kept->removedCalls, 1);

    ASSERT_EQ (listener.notes.size(), 1u);
    EXPECT_EQ (listener.notes[0].reason, GraphListener::ModulesRemoved);
    EXPECT_EQ (listener.notes[0].a, (uint64_t) (juce::pointer_sized_uint) toRemove);
    EXPECT_EQ (listener.notes[0].b, 2u);
    EXPECT_EQ (listener.notes[0].modules, (std::vector<Module*> { dropped, kept }));

    // Without notification nobody hears of it.
    top.graph->removeModule (a, false);
    // The count stays at 1, so the flag silences the notification while the module is still taken
    // out.
    EXPECT_EQ (listener.notes.size(), 1u);

    kept->release();
    EXPECT_TRUE (keptDeleted);
}

TEST_F (GraphModules, RemovingAModuleRecomputesTheLatencyCompensation)
{
    TopLevelGraph top;
    auto* latent = top.add (new LatencyModule (100));
    auto* sum = top.add (new SumModule());
    // Two paths run from the device input to the sum: one through the module with 100 samples of
    // latency, one direct. To arrive together, the direct connection must be delayed by 100
    // samples, and the whole graph then reports 100.
    ASSERT_NE (join (top.audioIn, latent->audioIn()), nullptr);
    ASSERT_NE (join (latent->audioOut(), sum->audioIn (0)), nullptr);
    auto* direct = join (top.audioIn, sum->audioIn (1));
    ASSERT_NE (direct, nullptr);
    ASSERT_NE (join (sum->audioOut(), top.audioOut), nullptr);

    ASSERT_EQ (direct->getDelay(), 100u);
    ASSERT_EQ (top.graph->getDelay(), 100);

    // The notification is turned off but the latencies are still recomputed. With the slow path
    // gone there is nothing left to wait for, so the delay on the direct connection must fall back
    // to 0; a stale 100 would make the signal late.
    top.graph->removeModule (latent, false);

    EXPECT_EQ (direct->getDelay(), 0u);
    EXPECT_EQ (top.graph->getDelay(), 0);
}

TEST_F (GraphModules, RemoveAllModulesTakesTheLastUntilNoneIsLeft)
{
    DetailedListener listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);
    auto* a = top.add (new TestModule ("a"));
    auto* b = top.add (new TestModule ("b"));
    auto* c = top.add (new TestModule ("c"));
    ASSERT_NE (join (a->audioOut(), b->audioIn()), nullptr);
    ASSERT_NE (join (b->audioOut(), c->audioIn()), nullptr);
    listener.notes.clear();

    top.graph->removeAllModules (true);

    EXPECT_EQ (top.graph->getNumModules(), 0u);
    EXPECT_EQ (top.graph->getModules(), nullptr);
    EXPECT_EQ (top.graph->getNumConnectionsInGraph(), 0u);

    // Removing them all this way gives one notification for each module, the last module first,
    // not a single one for the batch as removeModules gives.
    ASSERT_EQ (listener.notes.size(), 3u);
    EXPECT_EQ (listener.notes[0].modules, (std::vector<Module*> { c }));
    EXPECT_EQ (listener.notes[1].modules, (std::vector<Module*> { b }));
    EXPECT_EQ (listener.notes[2].modules, (std::vector<Module*> { a }));

    // The graph stays usable.
    auto* again = top.add (new TestModule ("again"));
    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { again }));
}

TEST_F (GraphModules, InitEmptiesATopLevelGraphOfPinsAndModulesWithoutNotification)
{
    bool deleted = false;
    DetailedListener listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);
    // The graph holds the only reference to this module, so the deleted flag proves that init
    // released it and did not just forget it.
    auto* m = top.add (new HookModule ("m", nullptr, &deleted));
    auto* sub = newSubGraph (*top.graph, "sub");
    sub->addModule (new TestModule ("inner"));
    ASSERT_NE (join (top.audioIn, m->audioIn()), nullptr);
    ASSERT_NE (join (m->audioOut(), top.audioOut), nullptr);
    listener.notes.clear();

    // This takes out the graph's own pins as well, so top.audioIn and the other device pins no
    // longer belong to the graph, and the test leaves them alone from here on.
    top.graph->init();

    EXPECT_EQ (top.graph->getNumPins(), 0u);
    EXPECT_EQ (top.graph->getNumModules(), 0u);
    EXPECT_TRUE (deleted);
    EXPECT_TRUE (listener.notes.empty());
    EXPECT_EQ (top.graph->getNumListeners(), 1) << "listeners stay registered";
}

//==============================================================================
class GraphRenderingOrder : public QuietGraphTest {};

TEST_F (GraphRenderingOrder, MakeSureModuleIsInFrontMovesOnlyASourceThatComesAfterItsDestination)
{
    struct Case
    {
        const char* what;
        int source, destination; // index into the five modules, 5 for a module outside the graph
        std::vector<int> expected;
    };

    // The source is taken out and put in at the destination's place, and those in between move
    // back by one. In the first case, moving 3 to position 1 turns 0 1 2 3 4 into 0 3 1 2 4;
    // swapping the two would give 0 3 2 1 4. When the source is already in front, or either module
    // is not in the list, nothing moves.
    const Case cases[] = {
        { "source after destination", 3, 1, { 0, 3, 1, 2, 4 } },
        { "last before first",        4, 0, { 4, 0, 1, 2, 3 } },
        { "neighbours",               2, 1, { 0, 2, 1, 3, 4 } },
        { "already in front",         1, 3, { 0, 1, 2, 3, 4 } },
        { "same module",              2, 2, { 0, 1, 2, 3, 4 } },
        { "source not in the graph",  5, 1, { 0, 1, 2, 3, 4 } },
        { "destination not in graph", 3, 5, { 0, 1, 2, 3, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TopLevelGraph top;
        std::vector<Module*> m;

        for (int i = 0; i < 5; ++i)
            m.push_back (top.add (new TestModule ("m" + juce::String (i))));

        // Index 5 of the table. It is in no graph, so the test holds the reference, and the call
        // has to cope with a module it cannot find in its list.
        auto outsider = retained (new TestModule ("outsider"));
        m.push_back (outsider.get());

        top.graph->makeSureModuleIsInFrontOfModuleInRenderingList (m[(size_t) c.source], m[(size_t) c.destination]);

        std::vector<Module*> expected;

        for (int i : c.expected)
            expected.push_back (m[(size_t) i]);

        EXPECT_EQ (modulesOf (*top.graph), expected);
    }
}

TEST_F (GraphRenderingOrder, ConnectingALaterSourceToAnEarlierDestinationMovesTheSourceInFront)
{
    for (bool fromDestination : { false, true })
    {
        SCOPED_TRACE (fromDestination ? "called on the destination pin" : "called on the source pin");
        TopLevelGraph top;
        auto* a = top.add (new TestModule ("a"));
        auto* m2 = top.add (new TestModule ("M2"));
        auto* b = top.add (new TestModule ("b"));
        auto* m1 = top.add (new TestModule ("M1"));

        // The connection may be requested from either end. In both cases it must run from the
        // output pin to the input pin, and the order must be corrected in the same way.
        auto* c = fromDestination ? m2->audioIn()->connectTo (*m1->audioOut(), true)
                                  : m1->audioOut()->connectTo (*m2->audioIn(), true);
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getSourcePin(), m1->audioOut());
        // The list was a, M2, b, M1. M1 moves from position 3 to M2's position 1, and M2 and b
        // each move back by one.
        EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { a, m1, m2, b }));

        // Connections from and to the graph's own pins do not move anything.
        ASSERT_NE (join (top.audioIn, b->audioIn()), nullptr);
        ASSERT_NE (join (a->audioOut(), top.audioOut), nullptr);
        // The graph's own pins belong to the graph itself, which is not an entry in its own list
        // of modules, so there is nothing to reorder.
        EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { a, m1, m2, b }));
    }
}

TEST_F (GraphRenderingOrder, AChainJoinedBackToFrontPassesASignalThroughInTheSameBlock)
{
    // Modules added as sink, gain, source and joined source -> gain -> sink end up
    // in signal order, so a change at the source reaches the output in the same block
    // (in the order they were added it would take two blocks more).
    TopLevelGraph top;
    auto* sink = top.add (new GainModule (1.0f, "sink"));
    auto* gain = top.add (new GainModule (0.5f, "gain"));
    auto* source = top.add (new ConstantModule (0.0f, "source"));

    // Starting from sink, gain, source, the first connection moves gain in front of sink, giving
    // gain, sink, source. The second moves source in front of gain, giving source, gain, sink. The
    // third ends at the graph's own output pin and moves nothing.
    ASSERT_NE (join (gain->audioOut(), sink->audioIn()), nullptr);
    ASSERT_NE (join (source->audioOut(), gain->audioIn()), nullptr);
    ASSERT_NE (join (sink->audioOut(), top.audioOut), nullptr);
    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { source, gain, sink }));

    top.render(); // the new connections fade in on silence
    source->value = 1.0f;
    top.render();
    // Even the first sample of the block must carry the new value: 1.0 from the source, times 0.5,
    // times 1.0.
    EXPECT_NEAR (top.outputs[0][0], 0.5f, 1.0e-6f);
    EXPECT_NEAR (top.outputs[1][300], 0.5f, 1.0e-6f);
}

//==============================================================================
class GraphIterator : public QuietGraphTest {};

TEST_F (GraphIterator, WalksDepthFirstGivingEachSubGraphBeforeItsModules)
{
    TopLevelGraph top;
    Graph* g1 = newSubGraph (*top.graph, "g1");
    Graph* g2 = newSubGraph (*top.graph, "g2");
    // The expected order is written down while the graphs are filled: g1, its three modules, g2,
    // its three modules. Those are the 8 entries checked below; the starting graph is not one of
    // them.
    std::vector<Module*> expected { g1 };

    for (int i = 0; i < 3; ++i)
    {
        auto* m = new TestModule ("g1 m" + juce::String (i));
        g1->addModule (m);
        expected.push_back (m);
    }

    expected.push_back (g2);

    for (int i = 0; i < 3; ++i)
    {
        auto* m = new TestModule ("g2 m" + juce::String (i));
        g2->addModule (m);
        expected.push_back (m);
    }

    std::vector<Module*> recursive;
    Graph::Iterator walk (top.graph.get(), true);

    while (auto* m = walk.next())
        recursive.push_back (m);

    EXPECT_EQ (recursive.size(), 8u);
    EXPECT_EQ (recursive, expected);
    EXPECT_EQ (walk.next(), nullptr) << "stays at the end";

    std::vector<Module*> flat;
    Graph::Iterator flatWalk (top.graph.get(), false);

    while (auto* m = flatWalk.next())
        flat.push_back (m);

    EXPECT_EQ (flat, (std::vector<Module*> { g1, g2 }));
}

TEST_F (GraphIterator, ClimbsBackOutOfDeeplyNestedGraphsAndStopsAtItsStartingGraph)
{
    // Levels 0 to 20 give 21 leaves and 20 nested graphs. With the tail added below, the walk has
    // to return 42 modules.
    constexpr int depth = 20;
    TopLevelGraph top;
    std::vector<Graph*> graphs { top.graph.get() };
    std::vector<Module*> expected;

    // Each level holds a leaf, then the next level's graph; the deepest only a leaf.
    for (int level = 0; level <= depth; ++level)
    {
        auto* leaf = new TestModule ("leaf " + juce::String (level));
        graphs.back()->addModule (leaf);
        expected.push_back (leaf);

        if (level < depth)
        {
            Graph* next = newSubGraph (*graphs.back(), "level " + juce::String (level + 1));
            graphs.push_back (next);
            expected.push_back (next);
        }
    }

    // It follows the first nested graph in the top-level list. To reach it after the deepest leaf,
    // the walk has to climb out of 20 graphs in a row, each of which has just ended.
    auto* tail = top.add (new TestModule ("tail"));
    expected.push_back (tail);

    std::vector<Module*> walked;
    Graph::Iterator walk (top.graph.get(), true);

    while (auto* m = walk.next())
        walked.push_back (m);

    EXPECT_EQ (walked, expected);
    EXPECT_EQ (graphs.back()->getLevel(), depth);
    EXPECT_EQ (graphs[3]->getLevel(), 3);

    // Started inside, the walk ends with that graph's modules and never reaches the tail.
    std::vector<Module*> fromInside;
    Graph::Iterator inner (graphs[depth - 1], true);

    while (auto* m = inner.next())
        fromInside.push_back (m);

    // The last four entries are the leaf of level 19, the graph of level 20, its leaf and the
    // tail. The walk that starts in the graph of level 19 gives the first three of them.
    EXPECT_EQ (fromInside, (std::vector<Module*> (expected.end() - 4, expected.end() - 1)));

    Graph::Iterator flat (top.graph.get(), false);
    EXPECT_EQ (flat.next(), expected[0]);
    EXPECT_EQ (flat.next(), graphs[1]);
    EXPECT_EQ (flat.next(), tail);
    EXPECT_EQ (flat.next(), nullptr);

    auto empty = retained (new Graph());
    // With no modules at all, the first call already returns null.
    Graph::Iterator nothing (empty.get(), true);
    EXPECT_EQ (nothing.next(), nullptr);
}

//==============================================================================
class GraphPacking : public QuietGraphTest {};

TEST_F (GraphPacking, PackingOneModuleBetweenDeviceInAndOutBridgesThroughNamedPinsAndKeepsTheSignal)
{
    DetailedListener listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);
    // The neighbours are not connected to anything. They are there to show where the sub-graph
    // lands: the packed module was between them, at position 1, and the sub-graph comes after
    // both.
    auto* before = top.add (new TestModule ("before"));
    auto* m = top.add (new GainModule (2.0f, "Filter"));
    auto* after = top.add (new TestModule ("after"));
    m->setBounds (200.0f, 150.0f, 100.0f, 32.0f);
    ASSERT_NE (join (top.audioIn, m->audioIn(), 0.7f), nullptr);
    ASSERT_NE (join (m->audioOut(), top.audioOut, 0.6f), nullptr);

    renderBlocks (top, 3);
    // At sample 100 this is sin (1.3) times the two connection gains 0.7 and 0.6 and the module's
    // own gain of 2, about 0.809. The same value must come out again after packing.
    const float expected = std::sin (0.013f * 100.0f) * 0.7f * 2.0f * 0.6f;
    ASSERT_NEAR (top.outputs[0][100], expected, 1.0e-5f);

    listener.notes.clear();
    bool checkedBeforePacking = false;

    // The check runs during the notification, since that is the last moment at which a listener
    // can still see the old parent and the old connections, for example to remember them for undo.
    listener.onChange = [&] (const DetailedListener::Note& note)
    {
        if (note.reason != GraphListener::ModulesAboutToBePacked)
            return;

        // Nothing has changed yet.
        EXPECT_EQ (m->getParentGraph(), top.graph.get());
        EXPECT_NE (top.audioIn->getConnectionTo (*m->audioIn()), nullptr);
        checkedBeforePacking = true;
    };

    auto* sub = new Graph();
    Module* toPack[] = { m };
    ASSERT_TRUE (top.graph->packModulesIntoSubGraph (sub, toPack, 1));
    EXPECT_TRUE (checkedBeforePacking);

    // The sub-graph takes the module's place at the end of the rendering order.
    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { before, after, sub }));
    EXPECT_EQ (modulesOf (*sub), (std::vector<Module*> { m }));
    EXPECT_EQ (m->getParentGraph(), sub);
    // A count of 1 after the move means that the old graph's reference was given up and the new
    // one was taken, without a leak and without deleting the module on the way.
    EXPECT_EQ (m->getReferenceCount(), 1);
    EXPECT_EQ (sub->getReferenceCount(), 1);
    EXPECT_EQ (sub->getParentGraph(), top.graph.get());

    const auto sb = boundsOf (*sub);
    EXPECT_FLOAT_EQ (sb.x, 200.0f);
    EXPECT_FLOAT_EQ (sb.y, 150.0f);
    EXPECT_FLOAT_EQ (sb.w, 100.0f);
    EXPECT_FLOAT_EQ (sb.h, 32.0f);

    ASSERT_EQ (sub->getNumPins (In, AllMediaTypes), 1u);
    ASSERT_EQ (sub->getNumPins (Out, AllMediaTypes), 1u);
    auto* pinIn = static_cast<AudioPin*> (sub->getPin (In, Audio, 0));
    auto* pinOut = static_cast<AudioPin*> (sub->getPin (Out, Audio, 0));
    ASSERT_NE (pinIn, nullptr);
    ASSERT_NE (pinOut, nullptr);

    EXPECT_EQ (pinIn->getName(), juce::String ("Filter in 0"));
    EXPECT_EQ (pinOut->getName(), juce::String ("Filter out 0"));
    EXPECT_EQ (pinIn->getNumAudioLines(), 2u);
    EXPECT_EQ (pinOut->getNumAudioLines(), 2u);
    // The new pin must already have buffers of the graph's block size, because the graph may
    // render right after packing.
    EXPECT_EQ (pinIn->getPreparedBlockSize(), top.maxBlockSize);

    const auto ib = boundsOf (*pinIn);
    const auto ob = boundsOf (*pinOut);
    EXPECT_FLOAT_EQ (ib.x, 10.0f);
    EXPECT_FLOAT_EQ (ib.y, 10.0f);
    EXPECT_FLOAT_EQ (ib.w, 25.0f);
    EXPECT_FLOAT_EQ (ib.h, 10.0f);
    EXPECT_FLOAT_EQ (ob.x, 800.0f);
    EXPECT_FLOAT_EQ (ob.y, 10.0f);
    EXPECT_FLOAT_EQ (ob.w, 25.0f);
    EXPECT_FLOAT_EQ (ob.h, 10.0f);

    // The former gains now sit on the connection from "Audio In" and on the one
    // inside the sub-graph to its output pin.
    EXPECT_EQ (top.audioIn->getConnectionTo (*m->audioIn()), nullptr);
    EXPECT_FLOAT_EQ (gainBetween (top.audioIn, pinIn), 0.7f);
    // A crossing connection is split in two, and the halves must multiply to the old gain: 0.7 *
    // 1.0 on the way in and 0.6 * 1.0 on the way out. Putting the gain on both halves would apply
    // it twice.
    EXPECT_FLOAT_EQ (gainBetween (pinIn, m->audioIn()), 1.0f);
    EXPECT_FLOAT_EQ (gainBetween (m->audioOut(), pinOut), 0.6f);
    EXPECT_FLOAT_EQ (gainBetween (pinOut, top.audioOut), 1.0f);
    // The outer graph counts the connections from its input pin and from the sub-graph's output.
    // The sub-graph counts the ones from its own input pin and from the packed module.
    EXPECT_EQ (top.graph->getNumConnectionsInGraph(), 2u);
    EXPECT_EQ (sub->getNumConnectionsInGraph(), 2u);

    // Notified: about to be packed with the modules, the sub-graph added, packed.
    std::vector<Reason> reasons;

    // Packing also changes connections, so notifications with other reasons may come in between.
    // Only the order of these three is checked.
    for (auto r : listener.reasons())
        if (r == GraphListener::ModulesAboutToBePacked || r == GraphListener::ModulesAdded || r == GraphListener::ModulesPacked)
            reasons.push_back (r);

    EXPECT_EQ (reasons, (std::vector<Reason> { GraphListener::ModulesAboutToBePacked, GraphListener::ModulesAdded, GraphListener::ModulesPacked }));

    const auto* aboutTo = listener.find (GraphListener::ModulesAboutToBePacked);
    ASSERT_NE (aboutTo, nullptr);
    EXPECT_EQ (aboutTo->graph, top.graph.get());
    EXPECT_EQ (aboutTo->a, (uint64_t) (juce::pointer_sized_uint) toPack);
    EXPECT_EQ (aboutTo->b, 1u);

    const auto* added = listener.find (GraphListener::ModulesAdded);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->modules, (std::vector<Module*> { sub }));

    const auto* packed = listener.find (GraphListener::ModulesPacked);
    ASSERT_NE (packed, nullptr);
    EXPECT_EQ (packed->graph, top.graph.get());
    // Here a is the address of the sub-graph itself, not of an array, and b is 0. The listener
    // therefore must not copy modules for this reason.
    EXPECT_EQ (packed->a, (uint64_t) (juce::pointer_sized_uint) sub);
    EXPECT_EQ (packed->b, 0u);

    // The signal path is unchanged once the new connections have faded in.
    renderBlocks (top, 3);
    EXPECT_NEAR (top.outputs[0][100], expected, 1.0e-5f);
}

TEST_F (GraphPacking, CrossingConnectionsGetPinsStackedPerDirectionInCollectedOrder)
{
    TopLevelGraph top;
    auto* source = top.add (new ConstantModule (1.0f, "source", 1));
    auto* a = top.add (new GainModule (1.0f, "A", 1));
    auto* r = top.add (new RecorderModule ("R"));
    auto* c = top.add (new GainModule (1.0f, "C"));
    // The smallest x, 150, comes from R and the smallest y, 90, from C. The sub-graph's corner is
    // thus the position of neither module, and taking both values from a single one would fail the
    // test.
    a->setBounds (300.0f, 200.0f, 100.0f, 32.0f);
    r->setBounds (150.0f, 400.0f, 100.0f, 32.0f);
    c->setBounds (500.0f, 90.0f, 100.0f, 32.0f);

    // Three of these connections cross the border: source to A and the MIDI input to R on the way
    // in, C to the device output on the way out. The ones from A to R and from R to C stay inside
    // and must not get pins.
    ASSERT_NE (join (source->audioOut(), a->audioIn(), 0.25f), nullptr);
    ASSERT_NE (join (top.midiIn, r->eventIn()), nullptr);
    auto* aToR = join (a->audioOut(), r->audioIn(), 0.9f);
    auto* rToC = join (r->audioOut(), c->audioIn());
    ASSERT_NE (aToR, nullptr);
    ASSERT_NE (rToC, nullptr);
    ASSERT_NE (join (c->audioOut(), top.audioOut, 0.3f), nullptr);

    auto* sub = new Graph();
    Module* toPack[] = { a, r, c };
    ASSERT_TRUE (top.graph->packModulesIntoSubGraph (sub, toPack, 3));

    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { source, sub }));
    EXPECT_EQ (modulesOf (*sub), (std::vector<Module*> { a, r, c }));

    // The smallest x and y of the packed modules.
    const auto sb = boundsOf (*sub);
    EXPECT_FLOAT_EQ (sb.x, 150.0f);
    EXPECT_FLOAT_EQ (sb.y, 90.0f);
    EXPECT_FLOAT_EQ (sb.w, 100.0f);
    EXPECT_FLOAT_EQ (sb.h, 32.0f);

    // Two incoming crossings: one audio, one events, stacked in one column.
    ASSERT_EQ (sub->getNumPins (In, AllMediaTypes), 2u);
    auto* audioPin = static_cast<AudioPin*> (sub->getPin (In, Audio, 0));
    auto* eventPin = sub->getPin (In, Events, 0);
    ASSERT_NE (audioPin, nullptr);
    ASSERT_NE (eventPin, nullptr);
    EXPECT_EQ (audioPin->getName(), juce::String ("A in 0"));
    EXPECT_EQ (audioPin->getNumAudioLines(), 1u) << "as many lines as the inside pin";
    EXPECT_EQ (eventPin->getName(), juce::String ("R events in 0"));
    EXPECT_FLOAT_EQ (boundsOf (*audioPin).x, 10.0f);
    EXPECT_FLOAT_EQ (boundsOf (*audioPin).y, 10.0f);
    EXPECT_FLOAT_EQ (boundsOf (*eventPin).x, 10.0f);
    // Pins of one direction share a column whatever their media type: the first is at y 10 and the
    // next 30 lower, at 40. Output pins start again at y 10 in a column of their own.
    EXPECT_FLOAT_EQ (boundsOf (*eventPin).y, 40.0f);

    ASSERT_EQ (sub->getNumPins (Out, AllMediaTypes), 1u);
    auto* outPin = sub->getPin (Out, Audio, 0);
    ASSERT_NE (outPin, nullptr);
    EXPECT_EQ (outPin->getName(), juce::String ("C out 0"));
    EXPECT_FLOAT_EQ (boundsOf (*outPin).x, 800.0f);
    EXPECT_FLOAT_EQ (boundsOf (*outPin).y, 10.0f);

    EXPECT_FLOAT_EQ (gainBetween (source->audioOut(), audioPin), 0.25f);
    EXPECT_FLOAT_EQ (gainBetween (audioPin, a->audioIn()), 1.0f);
    EXPECT_NE (top.midiIn->getConnectionTo (*eventPin), nullptr);
    EXPECT_NE (eventPin->getConnectionTo (*r->eventIn()), nullptr);
    EXPECT_FLOAT_EQ (gainBetween (c->audioOut(), outPin), 0.3f);
    EXPECT_FLOAT_EQ (gainBetween (outPin, top.audioOut), 1.0f);

    // Connections between packed modules move with them untouched.
    EXPECT_EQ (a->audioOut()->getConnectionTo (*r->audioIn()), aToR);
    EXPECT_EQ (r->audioOut()->getConnectionTo (*c->audioIn()), rToC);
    EXPECT_FLOAT_EQ (aToR->getMultiplier(), 0.9f);
}

TEST_F (GraphPacking, PackThenUnpackRestoresTheOrderTheGainsAndTheRenderedOutput)
{
    TopLevelGraph top;
    auto* a = top.add (new GainModule (0.5f, "A"));
    auto* b = top.add (new GainModule (-2.0f, "B"));
    ASSERT_NE (join (top.audioIn, a->audioIn(), 0.8f), nullptr);
    ASSERT_NE (join (a->audioOut(), b->audioIn()), nullptr);
    ASSERT_NE (join (b->audioOut(), top.audioOut, 0.6f), nullptr);

    renderBlocks (top, 3);
    // A copy, because the output buffers are overwritten by the next render. It can be compared
    // with later blocks because renderBlocks feeds the same input into each of them.
    const auto reference = top.outputs;
    ASSERT_NEAR (reference[0][200], std::sin (0.013f * 200.0f) * 0.8f * 0.5f * -2.0f * 0.6f, 1.0e-5f);

    auto* sub = new Graph();
    Module* toPack[] = { a, b };
    ASSERT_TRUE (top.graph->packModulesIntoSubGraph (sub, toPack, 2));
    ASSERT_EQ (modulesOf (*top.graph), (std::vector<Module*> { sub }));

    // The first blocks of the new connections fade in; compare after that.
    renderBlocks (top, 3);

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < top.maxBlockSize; s += 37)
            EXPECT_NEAR (top.outputs[(size_t) ch][(size_t) s], reference[(size_t) ch][(size_t) s], 1.0e-5f) << "packed, channel " << ch << " sample " << s;

    NonShrinkingArray<SimpleConnection> removed, made;
    // The graph holds the only reference to the sub-graph, so it is gone after this call. The
    // entries in the removed list still name its pins, which is why just the size of that list is
    // looked at here.
    top.graph->unpack (sub, &removed, &made);

    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { a, b }));
    EXPECT_EQ (a->getParentGraph(), top.graph.get());
    EXPECT_EQ (b->getParentGraph(), top.graph.get());
    EXPECT_EQ (a->getReferenceCount(), 1);
    EXPECT_EQ (b->getReferenceCount(), 1);
    EXPECT_FLOAT_EQ (gainBetween (top.audioIn, a->audioIn()), 0.8f);
    EXPECT_FLOAT_EQ (gainBetween (a->audioOut(), b->audioIn()), 1.0f);
    EXPECT_FLOAT_EQ (gainBetween (b->audioOut(), top.audioOut), 0.6f);
    EXPECT_EQ (top.graph->getNumConnectionsInGraph(), 3u);
    // The four are the two halves of the incoming crossing and the two of the outgoing one. Two
    // direct connections replace them, and with the untouched one from A to B the graph ends up
    // with three again.
    EXPECT_EQ (removed.size(), 4);
    EXPECT_EQ (made.size(), 2);
    EXPECT_EQ (countOf (made, top.audioIn, a->audioIn(), 0.8f), 1);
    EXPECT_EQ (countOf (made, b->audioOut(), top.audioOut, 0.6f), 1);

    renderBlocks (top, 3);

    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < top.maxBlockSize; s += 37)
            EXPECT_NEAR (top.outputs[(size_t) ch][(size_t) s], reference[(size_t) ch][(size_t) s], 1.0e-5f) << "unpacked, channel " << ch << " sample " << s;
}

TEST_F (GraphPacking, AModuleOfAnotherGraphMakesPackingFailWithoutNotificationOrChange)
{
    enum Intruder { OfAnotherGraph, InNoGraph, InsideASubGraph, TheSubGraphItself };

    for (auto intruder : { OfAnotherGraph, InNoGraph, InsideASubGraph, TheSubGraphItself })
    {
        SCOPED_TRACE ((int) intruder);
        DetailedListener listener;
        TopLevelGraph top;
        top.graph->addListener (&listener);

        auto* a = top.add (new TestModule ("a"));
        auto* b = top.add (new TestModule ("b"));
        auto* nested = newSubGraph (*top.graph, "nested");
        auto* deep = new TestModule ("deep");
        nested->addModule (deep);
        ASSERT_NE (join (top.audioIn, a->audioIn(), 0.7f), nullptr);
        ASSERT_NE (join (a->audioOut(), b->audioIn()), nullptr);

        auto other = retained (new Graph());
        auto* foreign = new TestModule ("foreign");
        other->addModule (foreign);
        auto loose = retained (new TestModule ("loose"));

        auto target = retained (new Graph());
        // Packing empties the sub-graph it is given before filling it. A pin that survives the
        // failed call shows that the modules were checked before anything was cleared.
        target->addPin (new AudioPin (In, "kept pin", 2, -1));

        // The last case asks the graph to pack the target sub-graph into itself, which must be
        // refused like a module from elsewhere.
        Module* bad = intruder == OfAnotherGraph  ? (Module*) foreign
                    : intruder == InNoGraph       ? (Module*) loose.get()
                    : intruder == InsideASubGraph ? (Module*) deep
                                                  : (Module*) target.get();

        const auto orderBefore = modulesOf (*top.graph);
        listener.notes.clear();

        // The unsuitable module stands between two good ones. The whole list therefore has to be
        // checked before the first module is moved, or a would already have changed graphs when
        // the failure is found.
        Module* toPack[] = { a, bad, b };
        EXPECT_FALSE (top.graph->packModulesIntoSubGraph (target.get(), toPack, 3));

        EXPECT_TRUE (listener.notes.empty());
        EXPECT_EQ (modulesOf (*top.graph), orderBefore);
        EXPECT_EQ (a->getParentGraph(), top.graph.get());
        EXPECT_EQ (b->getParentGraph(), top.graph.get());
        EXPECT_FLOAT_EQ (gainBetween (top.audioIn, a->audioIn()), 0.7f);
        EXPECT_NE (a->audioOut()->getConnectionTo (*b->audioIn()), nullptr);
        EXPECT_EQ (target->getNumModules(), 0u);
        EXPECT_EQ (target->getNumPins(), 1u) << "the sub-graph is left as it was";
        EXPECT_EQ (target->getParentGraph(), nullptr);
        EXPECT_EQ (foreign->getParentGraph(), other.get());
        EXPECT_EQ (deep->getParentGraph(), nested);
    }
}

TEST_F (GraphPacking, PackingNothingOnlyEmptiesTheSubGraphAndTellsNobody)
{
    DetailedListener listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);
    auto* a = top.add (new TestModule ("a"));
    listener.notes.clear();

    auto target = retained (new Graph());
    target->addPin (new AudioPin (In, "old pin", 2, -1));
    target->addModule (new TestModule ("old module"));

    // An empty request is a success, not an error, and a null array is fine when the count is 0.
    // The sub-graph is still cleared of its old contents, but it is not added to the graph.
    EXPECT_TRUE (top.graph->packModulesIntoSubGraph (target.get(), nullptr, 0));

    EXPECT_TRUE (listener.notes.empty());
    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { a }));
    EXPECT_EQ (target->getNumPins(), 0u);
    EXPECT_EQ (target->getNumModules(), 0u);
    EXPECT_EQ (target->getParentGraph(), nullptr);
}

//==============================================================================
class GraphUnpacking : public QuietGraphTest {};

TEST_F (GraphUnpacking, BridgesEachOutsideSourceToEachInsideDestinationWithTheGainsMultiplied)
{
    DetailedListener listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);
    auto* source = top.add (new ConstantModule (1.0f, "source"));
    auto* sub = newSubGraph (*top.graph, "sub");
    auto holder = retained (sub); // as an undo action would keep it
    auto* pin = new AudioPin (In, "in", 2, -1);
    sub->addPin (pin);
    auto* p = new GainModule (1.0f, "P");
    auto* q = new GainModule (1.0f, "Q");
    sub->addModule (p);
    sub->addModule (q);

    // One outside source and two inside destinations give two bridges, with the gains along each
    // path multiplied: 0.5 * 1.0 = 0.5 to P and 0.5 * 0.8 = 0.4 to Q.
    ASSERT_NE (join (source->audioOut(), pin, 0.5f), nullptr);
    ASSERT_NE (join (pin, p->audioIn(), 1.0f), nullptr);
    ASSERT_NE (join (pin, q->audioIn(), 0.8f), nullptr);

    NonShrinkingArray<SimpleConnection> removed, made;
    removed.add ({ nullptr, nullptr, 9.0f }); // stale entries are dropped first
    made.add ({ nullptr, nullptr, 9.0f });
    listener.notes.clear();

    top.graph->unpack (sub, &removed, &made);

    EXPECT_FLOAT_EQ (gainBetween (source->audioOut(), p->audioIn()), 0.5f);
    EXPECT_FLOAT_EQ (gainBetween (source->audioOut(), q->audioIn()), 0.4f);
    EXPECT_EQ (source->getNumConnections (Out), 2u);

    // One outer and two inner connections. The exact size also shows that the stale entry put in
    // above is gone.
    ASSERT_EQ (removed.size(), 3);
    EXPECT_EQ (countOf (removed, source->audioOut(), pin, 0.5f), 1);
    EXPECT_EQ (countOf (removed, pin, p->audioIn(), 1.0f), 1);
    EXPECT_EQ (countOf (removed, pin, q->audioIn(), 0.8f), 1);

    ASSERT_EQ (made.size(), 2);
    EXPECT_EQ (countOf (made, source->audioOut(), p->audioIn(), 0.5f), 1);
    EXPECT_EQ (countOf (made, source->audioOut(), q->audioIn(), 0.4f), 1);

    // The emptied sub-graph is out of the graph; its pin has nothing left.
    EXPECT_EQ (sub->getParentGraph(), nullptr);
    // The sub-graph and its pin can still be looked at because the holder keeps them alive; its
    // reference is the one counted below.
    EXPECT_EQ (sub->getNumModules(), 0u);
    EXPECT_EQ (pin->getNumConnections (BothDirections), 0u);
    EXPECT_EQ (sub->getReferenceCount(), 1);
    EXPECT_EQ (p->getParentGraph(), top.graph.get());
    EXPECT_EQ (p->getReferenceCount(), 1);

    const auto* gone = listener.find (GraphListener::ModulesRemoved);
    ASSERT_NE (gone, nullptr);
    EXPECT_EQ (gone->modules, (std::vector<Module*> { sub }));
}

TEST_F (GraphUnpacking, PutsTheModulesWhereTheSubGraphWasInTheRenderingOrder)
{
    TopLevelGraph top;
    auto* x = top.add (new TestModule ("x"));
    auto* sub = newSubGraph (*top.graph, "sub");
    auto* y = top.add (new TestModule ("y"));
    auto* p = new TestModule ("p");
    auto* q = new TestModule ("q");
    sub->addModule (p);
    sub->addModule (q);

    // Both lists are optional; a caller that does not need to undo the step can pass null.
    top.graph->unpack (sub, nullptr, nullptr);

    // The modules take the sub-graph's slot between x and y and keep their own order. Appending
    // them after y could put a source behind its destination and delay its signal by a block.
    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { x, p, q, y }));

    // Unpacking a graph that is not a module of this one does nothing.
    auto stranger = retained (new Graph());
    stranger->addModule (new TestModule ("s"));
    top.graph->unpack (stranger.get(), nullptr, nullptr);
    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { x, p, q, y }));
    EXPECT_EQ (stranger->getNumModules(), 1u);
}

TEST_F (GraphUnpacking, APassThroughInsideTheSubGraphBecomesADirectConnectionThatStillCarriesTheSignal)
{
    TopLevelGraph top;
    // A new graph has this switched on, as the defaults test shows. Here the signal is followed
    // through the sub-graph with it switched off.
    top.graph->enablePinPointersSwap (false);
    auto* source = top.add (new ConstantModule (1.0f, "source"));
    auto* sub = newSubGraph (*top.graph, "sub");
    auto* sink = top.add (new GainModule (1.0f, "sink"));
    auto* in = new AudioPin (In, "in", 2, -1);
    auto* out = new AudioPin (Out, "out", 2, -1);
    sub->addPin (in);
    sub->addPin (out);

    // The input pin is joined straight to the output pin, with no module in between. The path from
    // source to sink therefore has three connections, whose gains multiply to 0.8 * 0.5 * 1.0 =
    // 0.4.
    ASSERT_NE (join (in, out, 0.5f), nullptr);
    ASSERT_NE (join (source->audioOut(), in, 0.8f), nullptr);
    ASSERT_NE (join (out, sink->audioIn(), 1.0f), nullptr);
    ASSERT_NE (join (sink->audioOut(), top.audioOut), nullptr);

    renderBlocks (top, 3);
    ASSERT_NEAR (top.outputs[0][100], 0.4f, 1.0e-6f);

    NonShrinkingArray<SimpleConnection> removed, made;
    top.graph->unpack (sub, &removed, &made);

    EXPECT_EQ (modulesOf (*top.graph), (std::vector<Module*> { source, sink }));
    EXPECT_FLOAT_EQ (gainBetween (source->audioOut(), sink->audioIn()), 0.4f);

    // Bridging the input pin and the output pin separately would leave a connection ending at a
    // pin of the removed sub-graph. The chain has to collapse into a single connection from source
    // to sink that replaces all three.
    ASSERT_EQ (made.size(), 1);
    EXPECT_EQ (countOf (made, source->audioOut(), sink->audioIn(), 0.4f), 1);
    EXPECT_EQ (removed.size(), 3);

    renderBlocks (top, 3);
    EXPECT_NEAR (top.outputs[0][100], 0.4f, 1.0e-6f);
    EXPECT_NEAR (top.outputs[1][300], 0.4f, 1.0e-6f);
}

//==============================================================================
class GraphQueries : public QuietGraphTest {};

TEST_F (GraphQueries, EncompassingRectangleCoversModulesAndOwnPinsMeasuredFromZero)
{
    struct Item
    {
        bool isPin;
        Bounds bounds;
    };

    struct Case
    {
        const char* what;
        std::vector<Item> items;
        Bounds expected;
    };

    // The corner is the smallest x and y less a margin of 10, but not below 0. Width and height
    // are the right and bottom edges, measured from zero, plus 20. For the module at 50, 60 of
    // size 100 by 32, that is x 40, y 50, width 150 + 20 = 170 and height 92 + 20 = 112. Pins
    // count only when there is at least one module.
    const Case cases[] = {
        { "empty graph",              {},                                                              { 0, 0, 0, 0 } },
        { "only pins",                { { true, { 800, 10, 25, 10 } } },                               { 0, 0, 0, 0 } },
        { "one module",               { { false, { 50, 60, 100, 32 } } },                             { 40, 50, 170, 112 } },
        { "near the origin",          { { false, { 5, 3, 100, 32 } } },                               { 0, 0, 125, 55 } },
        { "two modules",              { { false, { 50, 60, 100, 32 } }, { false, { 300, 200, 100, 32 } } }, { 40, 50, 420, 252 } },
        { "module and own pin",       { { false, { 50, 60, 100, 32 } }, { true, { 800, 10, 25, 10 } } },    { 40, 0, 845, 112 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto graph = retained (new Graph());

        for (const auto& item : c.items)
        {
            GraphObject* object;

            if (item.isPin)
            {
                auto* pin = new AudioPin (Out, "pin", 2, -1);
                graph->addPin (pin);
                object = pin;
            }
            else
            {
                auto* m = new TestModule ("m");
                graph->addModule (m);
                object = m;
            }

            // The bounds are set after adding, so the position in the table is the one in effect
            // when the rectangle is computed.
            object->setBounds (item.bounds.x, item.bounds.y, item.bounds.w, item.bounds.h);
        }

        const auto r = graph->getRectEncompassingAllModulesAndPins();
        EXPECT_FLOAT_EQ (r.getX(), c.expected.x);
        EXPECT_FLOAT_EQ (r.getY(), c.expected.y);
        EXPECT_FLOAT_EQ (r.getWidth(), c.expected.w);
        EXPECT_FLOAT_EQ (r.getHeight(), c.expected.h);
    }
}

TEST_F (GraphQueries, SelectingAllMarksModulesAndOwnPinsButNotWhatLiesInsideThem)
{
    DetailedListener listener;
    TopLevelGraph top;
    top.graph->addListener (&listener);
    auto* m = top.add (new TestModule ("m"));
    auto* sub = newSubGraph (*top.graph, "sub");
    auto* inner = new TestModule ("inner");
    sub->addModule (inner);
    listener.notes.clear();

    top.graph->setAllGraphObjectsSelected (true);

    EXPECT_TRUE (m->isSelected());
    EXPECT_TRUE (sub->isSelected());
    EXPECT_TRUE (top.audioIn->isSelected());
    EXPECT_TRUE (top.midiIn->isSelected());
    EXPECT_TRUE (top.audioOut->isSelected());
    EXPECT_TRUE (top.midiOut->isSelected());
    EXPECT_FALSE (inner->isSelected());
    // The graph's own pins are selected but the pins of its modules are not, just as the contents
    // of a sub-graph are not.
    EXPECT_FALSE (m->audioIn()->isSelected());

    // One notification covers the whole change, however many objects it touched, and it carries no
    // details: both values are 0.
    ASSERT_EQ (listener.notes.size(), 1u);
    EXPECT_EQ (listener.notes[0].reason, GraphListener::SelectionChanged);
    EXPECT_EQ (listener.notes[0].graph, top.graph.get());
    EXPECT_EQ (listener.notes[0].a, 0u);
    EXPECT_EQ (listener.notes[0].b, 0u);

    top.graph->setAllGraphObjectsSelected (false);
    EXPECT_FALSE (m->isSelected());
    EXPECT_FALSE (sub->isSelected());
    EXPECT_FALSE (top.audioOut->isSelected());
    EXPECT_EQ (listener.notes.size(), 2u);

    // Selecting inside a sub-graph tells the top-level listeners, naming the sub-graph.
    sub->setAllGraphObjectsSelected (true);
    EXPECT_TRUE (inner->isSelected());
    EXPECT_FALSE (m->isSelected());
    EXPECT_EQ (listener.notes.back().graph, sub);
}

TEST_F (GraphQueries, ConnectionsInGraphCountModuleOutputsAndOwnInputPinsOnly)
{
    TopLevelGraph top;
    EXPECT_EQ (top.graph->getNumConnectionsInGraph(), 0u);

    auto* a = top.add (new TestModule ("a"));
    auto* b = top.add (new TestModule ("b"));
    auto* r = top.add (new RecorderModule ("r"));
    auto* sub = newSubGraph (*top.graph, "sub");
    auto* subIn = new AudioPin (In, "in", 2, -1);
    sub->addPin (subIn);
    auto* subOut = new AudioPin (Out, "out", 2, -1);
    sub->addPin (subOut);
    auto* inner = new TestModule ("inner");
    sub->addModule (inner);

    ASSERT_NE (join (top.audioIn, a->audioIn()), nullptr);      // own input pin
    ASSERT_NE (join (a->audioOut(), b->audioIn()), nullptr);    // module output
    ASSERT_NE (join (a->audioOut(), top.audioOut), nullptr);    // module output into own output pin
    ASSERT_NE (join (b->audioOut(), subIn), nullptr);           // module output into a sub-graph
    ASSERT_NE (join (top.audioIn, top.audioOut), nullptr);      // pass-through
    ASSERT_NE (join (top.midiIn, r->eventIn()), nullptr);       // own input event pin
    ASSERT_NE (join (subOut, top.audioOut), nullptr);           // the sub-graph's output, as a module's
    ASSERT_NE (join (subIn, inner->audioIn()), nullptr);        // inside the sub-graph: not counted here
    ASSERT_NE (join (inner->audioOut(), subOut), nullptr);      // inside the sub-graph: not counted here

    // Three connections start at the graph's own input pins: to a, to the device output and to r.
    // Four start at outputs of its modules: a to b, a to the device output, b to the sub-graph,
    // and the sub-graph to the device output. Counting at the source end keeps the pass-through
    // from being counted twice.
    EXPECT_EQ (top.graph->getNumConnectionsInGraph(), 7u);
    EXPECT_EQ (sub->getNumConnectionsInGraph(), 2u);
}

TEST_F (GraphQueries, LevelIsTheNestingDepth)
{
    TopLevelGraph top;
    Graph* one = newSubGraph (*top.graph, "one");
    Graph* two = newSubGraph (*one, "two");
    Graph* three = newSubGraph (*two, "three");

    EXPECT_EQ (top.graph->getLevel(), 0);
    EXPECT_EQ (one->getLevel(), 1);
    EXPECT_EQ (two->getLevel(), 2);
    EXPECT_EQ (three->getLevel(), 3);
    // The search for the top-level graph goes all the way up, not just to the direct parent.
    EXPECT_EQ (three->getTopLevelGraph(), top.graph.get());
}

TEST (GraphEnvFollow, RequestsAreCountedAndFollowingLastsWhileTheCountIsAboveZero)
{
    auto graph = retained (new Graph());
    // The count may go below zero and is not cut off there. It runs 1, 2, 1, 0, -1, 0, 1, so the
    // request in the sixth step only makes up for the surplus release before it, and following
    // starts again with the seventh.
    const std::pair<bool, bool> steps[] = {
        // request, following afterwards
        { true, true }, { true, true }, { false, true }, { false, false },
        { false, false }, { true, false }, { true, true },
    };

    int step = 0;

    for (auto [request, following] : steps)
    {
        graph->setShouldConnectionsEnvFollow (request);
        EXPECT_EQ (graph->shouldConnectionsEnvFollow(), following) << "step " << step++;
    }
}

TEST_F (GraphQueries, PanicSendsNoteOffsFromOwnInputEventPinsAndThroughEveryModuleAndSubGraph)
{
    TopLevelGraph top;
    auto* first = top.add (new RecorderModule ("first"));
    auto* second = top.add (new RecorderModule ("second"));
    auto* sub = newSubGraph (*top.graph, "sub");
    auto* subEvents = new EventPin (In, "events", -1);
    sub->addPin (subEvents);
    auto* inside = new RecorderModule ("inside");
    sub->addModule (inside);

    // The note can reach the recorders in three ways: straight from the graph's own input, through
    // another module, and through the input pin of a sub-graph. Panic has to follow all three.
    ASSERT_NE (join (top.midiIn, first->eventIn()), nullptr);
    ASSERT_NE (join (first->eventOut(), second->eventIn()), nullptr);
    ASSERT_NE (join (top.midiIn, subEvents), nullptr);
    ASSERT_NE (join (subEvents, inside->eventIn()), nullptr);

    top.inputLists[0]->addEvent (noteOn (60, 10), EventList::BySamplePosition);
    top.render();
    // The test owns this input list and empties it itself, so the note is not in the device input
    // any more when panic is called.
    top.inputLists[0]->clear();

    for (auto* r : { first, second, inside })
    {
        // One block with one event for each recorder shows that the note went all the way through
        // the chain and into the sub-graph within a single render.
        ASSERT_EQ (r->blocks.size(), 1u) << r->getName();
        ASSERT_EQ (r->blocks[0].events.size(), 1u) << r->getName();
        // Starting from empty lists matters for the checks after panic: whatever is found there
        // then must have been put there by it.
        ASSERT_EQ (r->eventIn()->getEventList().getNumEvents(), 0u) << "inputs are cleared after rendering";
    }

    top.graph->panic();

    for (auto* r : { first, second, inside })
    {
        SCOPED_TRACE (r->getName());
        auto& list = r->eventIn()->getEventList();
        // No render follows the panic, so the note-offs are already waiting in the input lists
        // when the call returns. There is exactly one for each recorder, with the pitch of the
        // sounding note, and at sample 0 rather than at the note's own position 10.
        ASSERT_EQ (list.getNumEvents(), 1u);
        EXPECT_TRUE (list.getEvent (0).isNoteOff());
        EXPECT_EQ (list.getEvent (0).pitch, 60);
        EXPECT_EQ (list.getEvent (0).samplePos, 0);
    }

    // The notes are forgotten: a second panic sends nothing more.
    for (auto* r : { first, second, inside })
        r->eventIn()->getEventList().clear();

    // The lists were emptied by hand just before, because without a render the first note-offs
    // would still be there and would look like new ones.
    top.graph->panic();

    for (auto* r : { first, second, inside })
        EXPECT_EQ (r->eventIn()->getEventList().getNumEvents(), 0u) << r->getName();
}
