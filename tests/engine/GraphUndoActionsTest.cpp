/*
 * Performs, undoes and redoes the undoable graph edits and compares the graph at each stop.
 * Snapshots carry the comparison: a later one must match the one taken before or after the edit,
 * in bytes, or in its sorted picture where the order may change. Three parameterised suites run
 * tables of factories that build an action on a fresh Scene; they cover the round trip, who keeps
 * an object alive, and refused edits. The plain tests check merging, gains, latency passes and the
 * rendered level. Actions keep graph objects alive, so a test declares the graph first and its
 * action or undo manager afterwards, which lets the graph outlive them.
 */
#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "misc/Chunk.h"
#include "misc/UndoManagerEx.h"
#include "tests/engine/GraphTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

using namespace testkit;

/*
    The graph edits are checked against the graph's saved form: undoing an edit must
    give back the very bytes the graph saved before it, and performing it again the
    bytes it saved after the first perform. Next to the bytes, a readable picture of the
    graph is kept; it also holds what the bytes cannot show (the pins of plain modules,
    whether every module and pin points back at its owner) and is what a failure prints.
*/
namespace
{
    using Bytes = std::vector<uint8_t>;
    using Action = std::unique_ptr<juce::UndoableAction>;

    // Nine significant digits give two different floats different texts, so a gain that is off in
    // its last bit shows up. Whole values stay short: 0 prints as "0", which the strings expected
    // by the drag test rely on.
    std::string number (double value)
    {
        std::ostringstream out;
        out << std::setprecision (9) << value;
        return out.str();
    }

    // Gives x, y, width and height in one text, such as "(20, 40, 120, 50)" for the Scene's
    // source. The drag test compares with this exact form, so a change of format changes its
    // expected strings too.
    std::string boundsOf (const GraphObject& object)
    {
        float x, y, w, h;
        object.getBounds (x, y, w, h);
        return "(" + number (x) + ", " + number (y) + ", " + number (w) + ", " + number (h) + ")";
    }

    // Names a pin as "module.pin", for instance "mixer.in 1". A pin that has been taken out of its
    // module has no owner to ask, so a placeholder stands in for the name.
    std::string endpointOf (const Pin* pin)
    {
        const Module* owner = pin->getParentModule();
        return (owner != nullptr ? owner->getName().toStdString() : std::string ("<no module>")) + "." + pin->getName().toStdString();
    }

    // Appends one line per module, connection and pin, going down into sub-graphs. Connections are
    // gathered at their source end, so the destination end needs no entry. The path prefix, such
    // as "packed/", tells an object inside a sub-graph from one outside that has the same name.
    void describeGraph (const Graph& graph, const std::string& path, std::vector<std::string>& lines)
    {
        auto describeConnection = [&] (const Connection& c)
        {
            lines.push_back (path + "connection " + endpointOf (c.getSourcePin()) + " -> " + endpointOf (c.getDestinationPin())
                             + " gain " + number (c.getMultiplier()) + " delay " + std::to_string (c.getDelay()));
        };

        auto describePins = [&] (const Module& module)
        {
            // Directions, media types and pin indices are walked in a fixed order, so two pins
            // that changed places show up as swapped lines in the unsorted picture.
            for (auto direction : { In, Out })
                for (auto type : { Audio, Events, Automation })
                    for (unsigned p = 0; p < module.getNumPins (direction, type); ++p)
                    {
                        const Pin* pin = module.getPins (direction, type)[p];
                        // The marker is part of the line, so an owner pointer that an edit leaves
                        // wrong makes even the sorted comparison fail against a picture without
                        // it.
                        lines.push_back (path + "pin " + endpointOf (pin) + " " + getDirectionName (direction) + " "
                                         + getMediaTypeName (type) + " at " + boundsOf (*pin)
                                         + (pin->getParentModule() == &module ? "" : " [owner pointer wrong]"));
                    }
        };

        for (unsigned i = 0; i < graph.getNumModules(); ++i)
        {
            const Module& module = *graph.getModule (i);
            lines.push_back (path + "module " + module.getName().toStdString() + " at " + boundsOf (module)
                             + (module.getParentGraph() == &graph ? "" : " [parent pointer wrong]"));

            for (unsigned c = 0; c < module.getNumConnections (Out); ++c)
                describeConnection (*module.getConnections (Out)[c]);

            // The recursive call ends by describing the sub-graph's own pins under the inner path.
            // Describing them here as well would list them twice.
            if (module.isGraph())
                describeGraph (static_cast<const Graph&> (module), path + module.getName().toStdString() + "/", lines);
            else
                describePins (module);
        }

        // Connections that start at the graph's own input pins belong to no module inside it, so
        // the loop above does not reach them. In a Scene this is where Audio In to mixer, gain
        // 0.3, gets its line.
        for (auto type : { Audio, Events, Automation })
            for (unsigned p = 0; p < graph.getNumPins (In, type); ++p)
                for (unsigned c = 0; c < graph.getPins (In, type)[p]->getNumConnections (Out); ++c)
                    describeConnection (*graph.getPins (In, type)[p]->getConnections (Out)[c]);

        describePins (graph);
    }

    // Holds copies and no pointers into the graph, so a snapshot stays valid while the graph is
    // edited further and can be compared several undo cycles later.
    struct Snapshot
    {
        Bytes bytes;
        std::vector<std::string> picture;
    };

    Snapshot snapshotOf (Graph& graph)
    {
        Snapshot s;
        std::unique_ptr<Chunk> chunk (graph.createChunk());
        juce::MemoryOutputStream out;
        // A fatal assertion would return without a value, which a function returning a Snapshot
        // cannot do. A failed write is therefore recorded as a failure and the test goes on.
        EXPECT_TRUE (chunk->write (out));
        auto* data = static_cast<const uint8_t*> (out.getData());
        // The stream owns this memory and ends with the function, so the bytes have to be copied
        // out.
        s.bytes.assign (data, data + out.getDataSize());
        describeGraph (graph, "", s.picture);
        return s;
    }

    std::string indented (const std::vector<std::string>& lines)
    {
        std::string text;

        for (auto& line : lines)
            text += "    " + line + "\n";

        return text;
    }

    ::testing::AssertionResult differs (const Snapshot& expected, const Snapshot& actual, const std::string& why)
    {
        return ::testing::AssertionFailure() << why << "\n  expected:\n" << indented (expected.picture)
                                             << "  actual:\n" << indented (actual.picture);
    }

    /** The same saved bytes, and nothing wrong that the bytes cannot show. */
    ::testing::AssertionResult sameSavedGraph (const Snapshot& expected, const Snapshot& actual)
    {
        // The bytes depend on the order of modules and connections, so this test is the strict
        // one; the pictures are compared once the bytes agree.
        if (expected.bytes != actual.bytes)
        {
            // With both ends given, mismatch stops at the end of the shorter sequence. If 100
            // bytes are the beginning of 120, the reported offset is 100, and the two sizes in the
            // message tell this case from a changed byte.
            const auto firstDifference = std::mismatch (expected.bytes.begin(), expected.bytes.end(),
                                                        actual.bytes.begin(), actual.bytes.end());
            return differs (expected, actual, "saved bytes differ from offset "
                                                  + std::to_string (firstDifference.first - expected.bytes.begin())
                                                  + " (sizes " + std::to_string (expected.bytes.size()) + " and "
                                                  + std::to_string (actual.bytes.size()) + ")");
        }

        if (expected.picture != actual.picture)
            return differs (expected, actual, "same bytes, but the graphs differ");

        return ::testing::AssertionSuccess();
    }

    /** The same modules, pins and connections (gains and delays included), in any order:
        for edits whose undo appends to the rendering order or to connection lists. */
    ::testing::AssertionResult sameStructure (const Snapshot& expected, const Snapshot& actual)
    {
        // Sorting drops the order but keeps repeats, so a connection listed twice still differs
        // from one listed once. Copies are sorted because a failure prints the pictures in their
        // real order.
        auto sortedExpected = expected.picture, sortedActual = actual.picture;
        std::sort (sortedExpected.begin(), sortedExpected.end());
        std::sort (sortedActual.begin(), sortedActual.end());

        if (sortedExpected != sortedActual)
            return differs (expected, actual, "the graphs differ");

        return ::testing::AssertionSuccess();
    }

    // Connects two pins and then sets the gain. If the engine turns the connection down, the
    // failure is recorded but the test keeps running, and the result is null; the callers here do
    // not use the result.
    Connection* join (Pin& from, Pin& to, float gain)
    {
        Connection* made = from.connectTo (to, true);

        if (made == nullptr)
        {
            ADD_FAILURE() << "could not join " << endpointOf (&from) << " to " << endpointOf (&to);
            return nullptr;
        }

        made->setMultiplier (gain);
        return made;
    }

    //==============================================================================
    /** Modules, pins and sub-graphs whose end a test watches. */
    int watchedObjectsAlive = 0;

    class CountedModule : public TestModule
    {
    public:
        // Counting in the constructor and the destructor follows the object itself, whoever holds
        // references to it, so a test can tell "let go by the graph" from "destroyed".
        explicit CountedModule (const juce::String& name) : TestModule (name)   { ++watchedObjectsAlive; }
        ~CountedModule() override                                               { --watchedObjectsAlive; }
    };

    class CountedPin : public AudioPin
    {
    public:
        CountedPin (Direction direction, const juce::String& name) : AudioPin (direction, name, 2, -1)  { ++watchedObjectsAlive; }
        ~CountedPin() override                                                                          { --watchedObjectsAlive; }
    };

    /** Hung on an object the engine makes (a packed sub-graph) as its editor cache, which
        the object releases when it is destroyed. */
    class DeathWatch : public RefCountedObject
    {
    public:
        DeathWatch()            { ++watchedObjectsAlive; }
        ~DeathWatch() override  { --watchedObjectsAlive; }

        // Counting starts with this call and not with the object's creation, so it can be hung on
        // a sub-graph that exists only once an action has been performed.
        static void watch (GraphObject* object)     { object->setEditorCache (new DeathWatch()); }
    };

    /** Tells how many latency passes ran: each pass asks every module once. */
    class CountingLatencyModule : public LatencyModule
    {
    public:
        using LatencyModule::LatencyModule;
        // Queries made while a test is still joining pins count as well, so a test sets
        // delayQueries to 0 right before the step it measures.
        int getDelay() override     { ++delayQueries; return LatencyModule::getDelay(); }
        int delayQueries = 0;
    };

    /** A module that turns pins down, as one would when memory runs out. */
    class PinRefusingModule : public TestModule
    {
    public:
        using TestModule::TestModule;
        // Calls made from the TestModule constructor do not reach this override, because the
        // derived part does not exist yet. Pins asked for at construction are therefore added, and
        // refusal starts when a test sets refusePins.
        bool addPin (Pin* pin) override     { return refusePins ? false : TestModule::addPin (pin); }
        bool refusePins = false;
    };

    //==============================================================================
    /**
        source -> delay (64 samples) -> mixer in 0
        source -> mixer in 1 (gain 0.4, compensated by 64 samples)
        Audio In -> mixer in 1 (gain 0.3)
        mixer -> Audio Out (gain 0.8)
    */
    struct Scene
    {
        Scene()
        {
            // The bounds cases below pass these x and y values as their start positions, 20, 40
            // for source and 200, 40 for delay, so the two places have to be changed together.
            source->setBounds (20.0f, 40.0f, 120.0f, 50.0f);
            delay->setBounds (200.0f, 40.0f, 120.0f, 50.0f);
            mixer->setBounds (400.0f, 90.0f, 120.0f, 50.0f);

            // The order of these calls matters. The source's output lists delay first and mixer in
            // 1 second, so a restored connection that is appended lands in its old place if it led
            // to the mixer, but not if it led to delay. The table below depends on this when it
            // marks which undo is exact.
            join (*source->audioOut(), *delay->audioIn(), 0.9f);
            join (*delay->audioOut(), *mixer->audioIn (0), 1.0f);
            join (*top.audioIn, *mixer->audioIn (1), 0.3f);
            join (*source->audioOut(), *mixer->audioIn (1), 0.4f);
            join (*mixer->audioOut(), *top.audioOut, 0.8f);
        }

        Graph& graph()     { return *top.graph; }

        // Declared first because the initialisers below add their modules to it. They run before
        // the constructor body, in the order written, which makes the rendering order source,
        // delay, mixer.
        TopLevelGraph top;
        ConstantModule* source = top.add (new ConstantModule (0.5f, "source"));
        LatencyModule* delay = top.add (new LatencyModule (64, "delay"));
        SumModule* mixer = top.add (new SumModule ("mixer"));
        // A second graph, unconnected to the first, for a module that does not belong to the graph
        // under test. It is not part of the snapshots.
        std::unique_ptr<Graph, Releaser> elsewhere = retained (new Graph());
    };

    /** Packs delay and mixer into a sub-graph directly through the engine. */
    Graph* packDelayAndMixer (Scene& scene)
    {
        // Once packed, the sub-graph is held by the scene's graph and the caller gets a plain
        // pointer. That pointer is good for as long as the graph or an action keeps a reference.
        auto* sub = new Graph();
        sub->setName ("packed");
        Module* selection[] = { scene.delay, scene.mixer };
        EXPECT_TRUE (scene.graph().packModulesIntoSubGraph (sub, selection, 2));
        return sub;
    }

    // Returns the connection that runs from source to destination, or null if there is none. The
    // check on the source pin rejects a connection found between the same two pins but running the
    // other way.
    Connection* connectionBetween (Pin& source, Pin& destination)
    {
        Connection* c = source.getConnectionTo (destination);
        return c != nullptr && c->getSourcePin() == &source ? c : nullptr;
    }
}

//==============================================================================
struct OracleCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and consist
    // of letters, digits or underscores.
    const char* name;
    // Builds the action on a fresh scene and hands ownership to the test. It may first edit the
    // scene itself, since the "before" snapshot is taken after it has run.
    std::function<juce::UndoableAction* (Scene&)> make;
    /** False where undo appends to the rendering order or a pin list, so that undo gives
        back the structure but not the saved order. Redo always gives back the same bytes. */
    bool undoKeepsSavedOrder = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of a dump of the struct's bytes.
void PrintTo (const OracleCase& c, std::ostream* out)   { *out << c.name; }

class SavedGraphOracle : public ::testing::TestWithParam<OracleCase> {};

// Takes a snapshot on each side of the first perform and then goes back and forth three times. A
// fault that shows only when an action runs on a graph its own undo rebuilt appears in the first
// redo or later.
TEST_P (SavedGraphOracle, UndoGivesBackTheSavedGraphFromBeforeAndRedoTheOneFromAfter)
{
    Scene scene;
    // Declared after the scene, so it is destroyed before it and gives up its references while the
    // graph still exists.
    Action action (GetParam().make (scene));
    // Loosens the check after undo and nothing else. The redo below stays strict in both cases,
    // because the same edit has to arrive at the same saved graph.
    const bool exact = GetParam().undoKeepsSavedOrder;
    auto matchesBefore = [exact] (const Snapshot& expected, const Snapshot& actual)
    {
        return exact ? sameSavedGraph (expected, actual) : sameStructure (expected, actual);
    };

    const Snapshot before = snapshotOf (scene.graph());
    ASSERT_TRUE (action->perform());
    const Snapshot after = snapshotOf (scene.graph());
    // Guards against a case that passes because its edit did nothing. The sorted picture is
    // compared, so an edit that merely reordered things would count as no change here.
    ASSERT_FALSE (sameStructure (before, after)) << "the edit changed nothing";

    for (int cycle = 1; cycle <= 3; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        ASSERT_TRUE (action->undo());
        EXPECT_TRUE (matchesBefore (before, snapshotOf (scene.graph()))) << "after undo";
        ASSERT_TRUE (action->perform());
        EXPECT_TRUE (sameSavedGraph (after, snapshotOf (scene.graph()))) << "after redo";
    }

    // The audio thread must still be able to render what the edits left behind.
    scene.top.render();
}

// Each entry gives a name, a factory and, where undo cannot restore the order, false. The lambda
// at the end of the table turns the name into the test's suffix.
INSTANTIATE_TEST_SUITE_P (GraphUndo, SavedGraphOracle, ::testing::Values (
    OracleCase { "AddPin", [] (Scene& s) -> juce::UndoableAction*
    {
        // The graph is itself a module, so this adds a pin to the top-level graph and not to one
        // of the modules inside it.
        return new Undoableaction_Graph_Module_Add_Pin (&s.graph(), new CountedPin (Out, "aux out"));
    } },
    OracleCase { "RemovePin", [] (Scene& s) -> juce::UndoableAction*
    {
        // This pin has two incoming connections, 0.3 from Audio In and 0.4 from source, so undo
        // has to bring back the pin and both of them with their gains.
        return new Undoableaction_Graph_Module_Remove_Pin (s.mixer->audioIn (1));
    } },
    // The pin comes back in its old place, before its siblings.
    OracleCase { "RemovePinThatIsNotTheLast", [] (Scene& s) -> juce::UndoableAction*
    {
        return new Undoableaction_Graph_Module_Remove_Pin (s.mixer->audioIn (0));
    } },
    OracleCase { "ConnectPins", [] (Scene& s) -> juce::UndoableAction*
    {
        // These two pins are not joined in the scene. That matters, because connecting a pair that
        // is already joined is refused, as the refusal table shows.
        return new Undoableaction_Graph_Connect_Pins (s.delay->audioOut(), s.top.audioOut, 0.25f);
    } },
    // The 0.4 connection, named as the editor names it: the destination pin first. Its
    // gain and its 64-sample compensation must come back with it.
    OracleCase { "DisconnectPins", [] (Scene& s) -> juce::UndoableAction*
    {
        return new Undoableaction_Graph_Disconnect_Pins (s.mixer->audioIn (1), s.source->audioOut());
    } },
    OracleCase { "AddModule", [] (Scene& s) -> juce::UndoableAction*
    {
        return new Undoableaction_Graph_Add_Module (&s.graph(), new CountedModule ("extra"));
    } },
    OracleCase { "RemoveModule", [] (Scene& s) -> juce::UndoableAction*
    {
        // The mixer is last in the rendering order, and its connections are the last in their
        // sources' lists. Appending them again on undo therefore gives the old order, and the
        // exact comparison holds.
        return new Undoableaction_Graph_Remove_Module (s.mixer);
    } },
    // The module comes back at the end of the rendering order and its connections at the
    // end of its sources' lists.
    OracleCase { "RemoveModuleFromTheMiddle", [] (Scene& s) -> juce::UndoableAction*
    {
        // After undo the order is source, mixer, delay instead of source, delay, mixer, so the
        // bytes differ. Redo takes delay out again and leaves source, mixer, the same as after the
        // first perform, which is why the redo check can stay exact.
        return new Undoableaction_Graph_Remove_Module (s.delay);
    }, false },
    OracleCase { "ChangeBounds", [] (Scene& s) -> juce::UndoableAction*
    {
        GraphObject* objects[] = { s.source, s.delay };
        const float x[] = { 20.0f, 200.0f }, y[] = { 40.0f, 40.0f };
        // The arrays hold the start positions and the last two arguments the offset from them:
        // source moves from (20, 40) to (55, 52.5) and delay from (200, 40) to (235, 52.5).
        return new Undoableaction_Graph_Change_GraphObject_Bounds (objects, 2, x, y, 35.0f, 12.5f);
    } },
    OracleCase { "SetConnectionMultiplier", [] (Scene& s) -> juce::UndoableAction*
    {
        // Changes the compensated connection from 0.4 to 0.65. Its bounds, pins and delay are not
        // part of the edit, so the gain is what the two snapshots differ in.
        return new Undoableaction_Graph_Set_Connection_Multiplier (connectionBetween (*s.source->audioOut(), *s.mixer->audioIn (1)), 0.65f);
    } },
    OracleCase { "PackupModules", [] (Scene& s) -> juce::UndoableAction*
    {
        Module* selection[] = { s.delay, s.mixer };
        return new Undoableaction_Graph_Packup_Modules (&s.graph(), selection, 2);
    } },
    OracleCase { "UnpackModules", [] (Scene& s) -> juce::UndoableAction*
    {
        // Packing happens inside the factory, before the first snapshot, so the graph that undo
        // must give back is the one with the sub-graph in it.
        return new Undoableaction_Graph_Unpack_Modules (&s.graph(), packDelayAndMixer (s));
    } }),
    [] (const ::testing::TestParamInfo<OracleCase>& info) { return std::string (info.param.name); });

//==============================================================================
struct LifetimeCase
{
    const char* name;
    /** Makes the action; exactly one watched object is alive once it has been performed. */
    std::function<juce::UndoableAction* (Scene&)> make;
    // Chooses the moment at which the action is dropped: after perform and undo if true, after
    // perform alone if false.
    bool undoBeforeDropping;
    // Whether the graph should be a holder at that moment. It decides whether the count is 1 or 0
    // once the action is gone.
    bool graphStillHoldsIt;
    /** For objects the first perform makes. */
    std::function<void (juce::UndoableAction&)> watchAfterPerform = nullptr;
};

void PrintTo (const LifetimeCase& c, std::ostream* out)   { *out << c.name; }

// Shares one global counter between its cases, so the count starts at 0 before each of them and a
// leftover from a failed test cannot shift the next result.
class ActionLifetime : public ::testing::TestWithParam<LifetimeCase>
{
protected:
    void SetUp() override       { watchedObjectsAlive = 0; }
};

// Brings an edit to the state the case asks for, destroys the action while the scene lives on, and
// reads from the counter who was holding the object. An added module that was undone goes from 1
// to 0; one that was kept stays at 1, held by the graph.
TEST_P (ActionLifetime, WhatOnlyTheActionHoldsDiesWithTheAction)
{
    const auto& c = GetParam();
    Scene scene;
    Action action (c.make (scene));

    ASSERT_TRUE (action->perform());

    // Needed for packing, where the sub-graph comes into being during perform, so there is nothing
    // to watch before it.
    if (c.watchAfterPerform != nullptr)
        c.watchAfterPerform (*action);

    if (c.undoBeforeDropping)
    {
        ASSERT_TRUE (action->undo());
    }

    // Whatever the graph let go of, the action still holds.
    EXPECT_EQ (watchedObjectsAlive, 1);

    // Dropped by hand and not at the end of the scope, so the next line can see what the action
    // alone was holding.
    action.reset();
    EXPECT_EQ (watchedObjectsAlive, c.graphStillHoldsIt ? 1 : 0);

    // Rendering after the action's objects are gone exercises the graph without them. A module or
    // pin that was destroyed but is still listed would be used here.
    scene.top.render();
}

namespace
{
    juce::UndoableAction* addWatchedModule (Scene& s)
    {
        return new Undoableaction_Graph_Add_Module (&s.graph(), new CountedModule ("extra"));
    }

    juce::UndoableAction* removeWatchedModule (Scene& s)
    {
        // The module gets a connection on each side, so the action has connections to record as
        // well as a module to hold.
        auto* extra = s.top.add (new CountedModule ("extra"));
        join (*s.source->audioOut(), *extra->audioIn(), 0.7f);
        join (*extra->audioOut(), *s.top.audioOut, 1.0f);
        return new Undoableaction_Graph_Remove_Module (extra);
    }

    juce::UndoableAction* addWatchedPin (Scene& s)
    {
        // The mixer already has "in 0" and "in 1", so this becomes its third audio input.
        return new Undoableaction_Graph_Module_Add_Pin (s.mixer, new CountedPin (In, "in 2"));
    }

    juce::UndoableAction* removeWatchedPin (Scene& s)
    {
        auto* pin = new CountedPin (In, "in 2");
        // The pin must belong to the mixer before it is joined. The connection from delay then
        // gives the removal something to put back.
        s.mixer->addPin (pin);
        join (*s.delay->audioOut(), *pin, 0.2f);
        return new Undoableaction_Graph_Module_Remove_Pin (pin);
    }

    juce::UndoableAction* packWatchedSubGraph (Scene& s)
    {
        Module* selection[] = { s.delay, s.mixer };
        return new Undoableaction_Graph_Packup_Modules (&s.graph(), selection, 2);
    }

    // The cast relies on the table pairing this function with packWatchedSubGraph; with another
    // kind of action it would be undefined behaviour.
    void watchCreatedSubGraph (juce::UndoableAction& action)
    {
        DeathWatch::watch (static_cast<Undoableaction_Graph_Packup_Modules&> (action).getCreatedSubGraph());
    }

    juce::UndoableAction* unpackWatchedSubGraph (Scene& s)
    {
        // The graph holds the packed sub-graph before the action exists. After the unpack that
        // reference is gone and the action's remains.
        Graph* sub = packDelayAndMixer (s);
        DeathWatch::watch (sub);
        return new Undoableaction_Graph_Unpack_Modules (&s.graph(), sub);
    }
}

// The two flags go together by kind of edit. For adding and packing, the graph holds the object
// unless the edit was undone; for removing and unpacking, it holds the object just when the edit
// was undone. New cases should keep to this pattern.
INSTANTIATE_TEST_SUITE_P (GraphUndo, ActionLifetime, ::testing::Values (
    LifetimeCase { "AddedModuleUndone",      addWatchedModule,      true,  false },
    LifetimeCase { "AddedModuleKept",        addWatchedModule,      false, true },
    LifetimeCase { "RemovedModule",          removeWatchedModule,   false, false },
    LifetimeCase { "RemovedModuleRestored",  removeWatchedModule,   true,  true },
    LifetimeCase { "AddedPinUndone",         addWatchedPin,         true,  false },
    LifetimeCase { "AddedPinKept",           addWatchedPin,         false, true },
    LifetimeCase { "RemovedPin",             removeWatchedPin,      false, false },
    LifetimeCase { "RemovedPinRestored",     removeWatchedPin,      true,  true },
    LifetimeCase { "PackedSubGraphUndone",   packWatchedSubGraph,   true,  false, watchCreatedSubGraph },
    LifetimeCase { "PackedSubGraphKept",     packWatchedSubGraph,   false, true,  watchCreatedSubGraph },
    LifetimeCase { "UnpackedSubGraph",       unpackWatchedSubGraph, false, false },
    LifetimeCase { "UnpackedSubGraphRestored", unpackWatchedSubGraph, true, true }),
    [] (const ::testing::TestParamInfo<LifetimeCase>& info) { return std::string (info.param.name); });

//==============================================================================
TEST (GraphUndoRemovePin, UndoRestoresThreeConnectionsWithTheirGainsInOneLatencyPass)
{
    // One path reaches target through 64 samples of latency and two reach it directly, so the
    // direct ones need 64 samples of compensation. Restoring the pin must bring back three gains
    // and these delays.
    TopLevelGraph top;
    auto* first = top.add (new ConstantModule (1.0f, "first"));
    auto* late = top.add (new CountingLatencyModule (64, "late"));
    auto* second = top.add (new ConstantModule (1.0f, "second"));
    auto* third = top.add (new ConstantModule (1.0f, "third"));
    auto* target = top.add (new GainModule (1.0f, "target"));
    join (*first->audioOut(), *late->audioIn(), 1.0f);
    join (*late->audioOut(), *target->audioIn(), 0.5f);
    join (*second->audioOut(), *target->audioIn(), 0.25f);
    join (*third->audioOut(), *target->audioIn(), 0.75f);
    join (*target->audioOut(), *top.audioOut, 1.0f);

    // Kept to check later that undo returns this very pin object and not a new one with the same
    // name. The action holds it while it is out of the module.
    Pin* pin = target->audioIn();
    const Snapshot before = snapshotOf (*top.graph);

    Undoableaction_Graph_Module_Remove_Pin action (pin);
    EXPECT_EQ (action.getPin(), pin);
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (target->getNumPins (In, Audio), 0u);

    // Joining and removing have already asked this module for its delay. Setting the count to 0
    // here leaves the queries made by the undo.
    late->delayQueries = 0;
    ASSERT_TRUE (action.undo());

    EXPECT_EQ (late->delayQueries, 1) << "each reconnection but the last must leave the latencies alone";
    ASSERT_EQ (target->audioIn(), pin);
    EXPECT_EQ (pin->getNumConnections (In), 3u);

    struct Expected { Pin* from; float gain; unsigned delay; };

    // The late path expects no added delay because it is the longest one. The two direct paths
    // expect 64, which lines all three up at the pin.
    for (auto e : { Expected { late->audioOut(), 0.5f, 0 }, Expected { second->audioOut(), 0.25f, 64 }, Expected { third->audioOut(), 0.75f, 64 } })
    {
        const Connection* c = connectionBetween (*e.from, *pin);
        ASSERT_NE (c, nullptr) << endpointOf (e.from);
        EXPECT_FLOAT_EQ (c->getMultiplier(), e.gain) << endpointOf (e.from);
        EXPECT_EQ (c->getDelay(), e.delay) << endpointOf (e.from);
    }

    EXPECT_TRUE (sameSavedGraph (before, snapshotOf (*top.graph)));
}

// The record is filled when the action runs, so connections made after the action was
// made (or between an undo and a redo) come back too.
TEST (GraphUndoRemoval, UndoRestoresEveryConnectionPresentWhenTheRemovalRan)
{
    // The same scenario runs for two kinds of removal, one taking the input pin out and the other
    // the whole module.
    const std::vector<std::pair<const char*, std::function<juce::UndoableAction* (GainModule&)>>> removals
    {
        { "pin",    [] (GainModule& m) -> juce::UndoableAction* { return new Undoableaction_Graph_Module_Remove_Pin (m.audioIn()); } },
        { "module", [] (GainModule& m) -> juce::UndoableAction* { return new Undoableaction_Graph_Remove_Module (&m); } }
    };

    for (auto& removal : removals)
    {
        SCOPED_TRACE (removal.first);
        TopLevelGraph top;
        ConstantModule* sources[] = { top.add (new ConstantModule (1.0f, "a")), top.add (new ConstantModule (1.0f, "b")),
                                      top.add (new ConstantModule (1.0f, "c")), top.add (new ConstantModule (1.0f, "d")) };
        auto* target = top.add (new GainModule (1.0f, "target"));
        join (*sources[0]->audioOut(), *target->audioIn(), 0.1f);

        // Made while target has a single connection. Two more are joined before perform, so a
        // record filled at construction would give back one connection instead of three.
        Action action (removal.second (*target));

        join (*sources[1]->audioOut(), *target->audioIn(), 0.2f);
        join (*sources[2]->audioOut(), *target->audioIn(), 0.3f);
        const Snapshot withThree = snapshotOf (*top.graph);

        ASSERT_TRUE (action->perform());
        ASSERT_TRUE (action->undo());
        EXPECT_TRUE (sameSavedGraph (withThree, snapshotOf (*top.graph))) << "made with one connection, performed with three";

        // Joined between undo and the next perform, together with the output connection below,
        // which makes five. A record kept from the first run would bring back three.
        join (*sources[3]->audioOut(), *target->audioIn(), 0.4f);
        join (*target->audioOut(), *top.audioOut, 0.5f);
        const Snapshot withFive = snapshotOf (*top.graph);

        // For the pin case the output connection stays in place throughout; for the module case it
        // is removed and must come back as well.
        ASSERT_TRUE (action->perform());
        ASSERT_TRUE (action->undo());
        EXPECT_TRUE (sameSavedGraph (withFive, snapshotOf (*top.graph))) << "redone with more connections than before";
    }
}

//==============================================================================
TEST (GraphUndoDisconnect, UndoingADisconnectOfPinsThatWereApartJoinsNothing)
{
    Scene scene;
    const Snapshot before = snapshotOf (scene.graph());

    // The source reaches mixer in 0 through delay, not directly, so there is no connection between
    // these two pins to remove.
    Undoableaction_Graph_Disconnect_Pins action (scene.mixer->audioIn (0), scene.source->audioOut());
    // Disconnecting pins that are apart counts as done, not as refused. The action must then
    // remember that it removed nothing, or its undo would create a connection the graph did not
    // have.
    EXPECT_TRUE (action.perform());
    EXPECT_TRUE (action.undo());

    EXPECT_EQ (connectionBetween (*scene.source->audioOut(), *scene.mixer->audioIn (0)), nullptr);
    EXPECT_TRUE (sameSavedGraph (before, snapshotOf (scene.graph())));
}

// The connection a multiplier change was made for is deleted by a disconnection, and its
// undo makes a new one between the same pins: the change must find that one.
TEST (GraphUndoMultiplier, FindsTheConnectionThatUndoingADisconnectionMade)
{
    Scene scene;
    // The pins live through the whole test while the connection between them is deleted and made
    // again, so it is looked up from the pins each time and no pointer to it is kept.
    Pin& source = *scene.source->audioOut();
    Pin& destination = *scene.mixer->audioIn (1);

    Undoableaction_Graph_Set_Connection_Multiplier gainChange (connectionBetween (source, destination), 0.65f);
    Undoableaction_Graph_Disconnect_Pins disconnect (&destination, &source);

    ASSERT_TRUE (gainChange.perform());
    ASSERT_TRUE (disconnect.perform());

    // While the pins are apart, the change has nothing to write to and joins nothing.
    const Snapshot apart = snapshotOf (scene.graph());
    // Both report success although there is nothing to write to. The snapshot shows that they did
    // not bring the connection back by themselves.
    EXPECT_TRUE (gainChange.undo());
    EXPECT_TRUE (gainChange.perform());
    EXPECT_TRUE (sameSavedGraph (apart, snapshotOf (scene.graph())));

    ASSERT_TRUE (disconnect.undo());
    ASSERT_NE (connectionBetween (source, destination), nullptr);
    // The disconnection ran while the gain was 0.65, so that is the value it recorded and
    // restored, not the 0.4 from the start.
    EXPECT_FLOAT_EQ (connectionBetween (source, destination)->getMultiplier(), 0.65f);

    // The new connection is a different object from the one the change was made with, yet the
    // change writes its old gain, 0.4, to it and then 0.65 again.
    ASSERT_TRUE (gainChange.undo());
    EXPECT_FLOAT_EQ (connectionBetween (source, destination)->getMultiplier(), 0.4f);
    ASSERT_TRUE (gainChange.perform());
    EXPECT_FLOAT_EQ (connectionBetween (source, destination)->getMultiplier(), 0.65f);
}

//==============================================================================
// A refused action is deleted by the undo manager and leaves nothing behind: not in the
// transaction it was performed into, not in the graph, not in memory.
struct RefusalCase
{
    const char* name;
    // The factory may prepare the scene so that the edit is bound to fail. Such preparation
    // belongs to the original state, because the snapshot follows it.
    std::function<juce::UndoableAction* (Scene&)> make;
};

void PrintTo (const RefusalCase& c, std::ostream* out)   { *out << c.name; }

class RefusedAction : public ::testing::TestWithParam<RefusalCase>
{
protected:
    void SetUp() override       { watchedObjectsAlive = 0; }
};

// Performs an accepted move and then the refused edit in the same transaction. The graph, the
// action count and the counter must look as they did after the move alone, and a single undo must
// lead back to the start.
TEST_P (RefusedAction, LeavesNoTraceInTheTransactionOrTheGraph)
{
    Scene scene;
    UndoManagerEx manager (30000, 30);
    // A plain pointer, since the undo manager takes the action over in perform. It must not be
    // used after that call.
    auto* refused = GetParam().make (scene);
    const Snapshot original = snapshotOf (scene.graph());

    manager.beginNewTransaction ("Modular View: Edit");
    GraphObject* moved[] = { scene.source };
    const float x[] = { 20.0f }, y[] = { 40.0f };
    // Moves source from x = 20 to x = 30. With an accepted action already in the transaction, a
    // refusal that disturbed its neighbours would be noticed.
    ASSERT_TRUE (manager.perform (new Undoableaction_Graph_Change_GraphObject_Bounds (moved, 1, x, y, 10.0f, 0.0f)));
    const Snapshot afterFirst = snapshotOf (scene.graph());

    EXPECT_FALSE (manager.perform (refused));

    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 1);
    // Ten units is the share of the move alone, so the refused action has added nothing to the
    // manager's account.
    EXPECT_EQ (manager.getNumberOfUnitsTakenUpByStoredCommands(), 10);
    EXPECT_TRUE (sameSavedGraph (afterFirst, snapshotOf (scene.graph())));
    // The case with a CountedPin is the one that tests this: the pin must die with the refused
    // action. The other cases make no counted object and stay at 0.
    EXPECT_EQ (watchedObjectsAlive, 0);

    ASSERT_TRUE (manager.undo());
    // One undo empties the history, so the refused action has left no transaction of its own
    // behind.
    EXPECT_FALSE (manager.canUndo());
    EXPECT_TRUE (sameSavedGraph (original, snapshotOf (scene.graph())));
}

INSTANTIATE_TEST_SUITE_P (GraphUndo, RefusedAction, ::testing::Values (
    // Also must not touch the gain of the connection that is already there.
    RefusalCase { "ConnectingPinsThatAreAlreadyJoined", [] (Scene& s) -> juce::UndoableAction*
    {
        return new Undoableaction_Graph_Connect_Pins (s.source->audioOut(), s.mixer->audioIn (1), 0.1f);
    } },
    RefusalCase { "ConnectingPinsOfOneDirection", [] (Scene& s) -> juce::UndoableAction*
    {
        // Both pins are inputs, so neither can be the source of a connection.
        return new Undoableaction_Graph_Connect_Pins (s.delay->audioIn(), s.mixer->audioIn (0), 1.0f);
    } },
    RefusalCase { "PackingAModuleOfAnotherGraph", [] (Scene& s) -> juce::UndoableAction*
    {
        auto* foreign = new TestModule ("foreign");
        s.elsewhere->addModule (foreign);
        // One module fits and one does not. The edit must be refused as a whole, without moving
        // delay into a sub-graph first.
        Module* selection[] = { s.delay, foreign };
        return new Undoableaction_Graph_Packup_Modules (&s.graph(), selection, 2);
    } },
    RefusalCase { "AddingAPinTheModuleTurnsDown", [] (Scene& s) -> juce::UndoableAction*
    {
        // Made without audio pins and told to refuse after it has joined the graph. The module
        // itself is there in the original snapshot; the pin must not appear in it.
        auto* module = s.top.add (new PinRefusingModule ("refusing", 0, 0));
        module->refusePins = true;
        return new Undoableaction_Graph_Module_Add_Pin (module, new CountedPin (In, "refused"));
    } }),
    [] (const ::testing::TestParamInfo<RefusalCase>& info) { return std::string (info.param.name); });

//==============================================================================
TEST (GraphUndoBounds, ADragPastTheLeftEdgeStopsTheGroupAtZeroAndIsOneAction)
{
    TopLevelGraph top;
    auto* left = top.add (new TestModule ("left"));
    auto* right = top.add (new TestModule ("right"));
    left->setBounds (40.0f, 20.0f, 100.0f, 60.0f);
    right->setBounds (100.0f, 50.0f, 80.0f, 40.0f);

    GraphObject* selection[] = { left, right };
    // The start positions stay the same for the whole drag, and the offsets below count from them
    // and not from the previous step. The newest action can therefore replace the one before it.
    const float startX[] = { 40.0f, 100.0f }, startY[] = { 20.0f, 50.0f };

    UndoManagerEx manager (30000, 30);
    manager.beginNewTransaction ("Modular View: Move");

    // The second step already passes the edge: left would land at x = -10 and right at 50, so both
    // shift by 10, to 0 and 60. The third must work from the start positions again, or the
    // correction would add up.
    for (auto offset : { std::make_pair (-20.0f, -5.0f), std::make_pair (-50.0f, -15.0f), std::make_pair (-70.0f, -30.0f) })
        ASSERT_TRUE (manager.perform (new Undoableaction_Graph_Change_GraphObject_Bounds (selection, 2, startX, startY,
                                                                                          offset.first, offset.second)));

    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ (manager.getNumberOfUnitsTakenUpByStoredCommands(), 10);

    // left would land at (-30, -10): the group moves back by (30, 10) and keeps its shape.
    EXPECT_EQ (boundsOf (*left), "(0, 0, 100, 60)");
    // Offset (-70, -30) would take right from (100, 50) to (30, 20). Moving back by (30, 10) gives
    // (60, 30), which keeps the distance of 60 and 30 to left.
    EXPECT_EQ (boundsOf (*right), "(60, 30, 80, 40)");

    // Goes back to the positions from before the drag in one step, not to those of the second
    // offset.
    ASSERT_TRUE (manager.undo());
    EXPECT_EQ (boundsOf (*left), "(40, 20, 100, 60)");
    EXPECT_EQ (boundsOf (*right), "(100, 50, 80, 40)");

    ASSERT_TRUE (manager.redo());
    EXPECT_EQ (boundsOf (*left), "(0, 0, 100, 60)");
    EXPECT_EQ (boundsOf (*right), "(60, 30, 80, 40)");
}

TEST (GraphUndoMultiplier, AGainDragIsOneActionThatUndoesToTheGainBeforeIt)
{
    Scene scene;
    Connection* dragged = connectionBetween (*scene.source->audioOut(), *scene.mixer->audioIn (1));
    Connection* other = connectionBetween (*scene.mixer->audioOut(), *scene.top.audioOut);

    UndoManagerEx manager (30000, 30);
    manager.beginNewTransaction ("Modular View: Change Gain");

    // The second action is made when the gain is already 0.5 and the third when it is 0.6. Merging
    // must therefore hand the 0.4 from before the drag on to the newer action, or undo would stop
    // at a value in between.
    for (float gain : { 0.5f, 0.6f, 0.7f })
        ASSERT_TRUE (manager.perform (new Undoableaction_Graph_Set_Connection_Multiplier (dragged, gain)));

    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 1);
    EXPECT_FLOAT_EQ (dragged->getMultiplier(), 0.7f);

    // Another connection's gain is a change of its own.
    ASSERT_TRUE (manager.perform (new Undoableaction_Graph_Set_Connection_Multiplier (other, 0.1f)));
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 2);

    // Both actions are in one transaction, so one undo takes back the drag and the other
    // connection's change together.
    ASSERT_TRUE (manager.undo());
    EXPECT_FLOAT_EQ (dragged->getMultiplier(), 0.4f);
    EXPECT_FLOAT_EQ (other->getMultiplier(), 0.8f);

    ASSERT_TRUE (manager.redo());
    EXPECT_FLOAT_EQ (dragged->getMultiplier(), 0.7f);
    EXPECT_FLOAT_EQ (other->getMultiplier(), 0.1f);
}

// Merging hands back the newer action itself, which the manager then keeps.
TEST (GraphUndoCoalescing, MergesOnlyTheSameSelectionOrConnectionIntoTheNewerAction)
{
    Scene scene;
    const float x[] = { 0.0f, 0.0f }, y[] = { 0.0f, 0.0f };
    // The same two modules in two orders. Actions merge when the selections match entry by entry,
    // so the swapped list counts as another selection.
    GraphObject* pair[] = { scene.source, scene.delay };
    GraphObject* swapped[] = { scene.delay, scene.source };

    using Bounds = Undoableaction_Graph_Change_GraphObject_Bounds;
    Bounds step1 (pair, 2, x, y, 1.0f, 0.0f), step2 (pair, 2, x, y, 2.0f, 0.0f);
    Bounds otherOrder (swapped, 2, x, y, 2.0f, 0.0f), fewer (pair, 1, x, y, 2.0f, 0.0f);

    // The actions live on the stack and are not performed, since the question is just which
    // pointer comes back. Null means that the two stay separate.
    EXPECT_EQ (step1.createCoalescedAction (&step2), &step2);
    EXPECT_EQ (step1.createCoalescedAction (&otherOrder), nullptr);
    EXPECT_EQ (step1.createCoalescedAction (&fewer), nullptr);

    using Gain = Undoableaction_Graph_Set_Connection_Multiplier;
    Connection* c = connectionBetween (*scene.source->audioOut(), *scene.mixer->audioIn (1));
    Gain gain1 (c, 0.5f), gain2 (c, 0.6f);
    Gain elsewhere (connectionBetween (*scene.mixer->audioOut(), *scene.top.audioOut), 0.6f);

    EXPECT_EQ (gain1.createCoalescedAction (&gain2), &gain2);
    EXPECT_EQ (gain1.createCoalescedAction (&elsewhere), nullptr);
    // Two kinds of action must not merge, whichever of them is the older, so the pair is tried
    // both ways round.
    EXPECT_EQ (step1.createCoalescedAction (&gain2), nullptr);
    EXPECT_EQ (gain1.createCoalescedAction (&step2), nullptr);
}

//==============================================================================
TEST (GraphUndoPack, RedoPacksIntoTheSameSubGraphObject)
{
    Scene scene;
    Module* selection[] = { scene.delay, scene.mixer };
    Undoableaction_Graph_Packup_Modules action (&scene.graph(), selection, 2);
    // The sub-graph is made by perform, so there is none to ask for yet.
    EXPECT_EQ (action.getCreatedSubGraph(), nullptr);

    ASSERT_TRUE (action.perform());
    Graph* sub = action.getCreatedSubGraph();
    ASSERT_NE (sub, nullptr);
    EXPECT_GE (scene.graph().indexOfModule (sub), 0);
    EXPECT_EQ (scene.delay->getParentGraph(), sub);

    ASSERT_TRUE (action.undo());
    // The sub-graph has left the graph, but the action still holds it, so the pointer can be
    // compared again after the redo.
    EXPECT_EQ (scene.graph().indexOfModule (sub), -1);
    EXPECT_EQ (scene.delay->getParentGraph(), &scene.graph());
    EXPECT_EQ (scene.mixer->getParentGraph(), &scene.graph());

    ASSERT_TRUE (action.perform());
    // Later actions in an undo history may point at this sub-graph or its pins. Redo has to bring
    // back the same object for them to find it.
    EXPECT_EQ (action.getCreatedSubGraph(), sub);
    EXPECT_GE (scene.graph().indexOfModule (sub), 0);
    EXPECT_EQ (sub->getNumModules(), 2u);
    EXPECT_EQ (scene.mixer->getParentGraph(), sub);
}

TEST (GraphUndoPack, AnEmptySelectionIsStoredAndChangesNothing)
{
    Scene scene;
    UndoManagerEx manager (30000, 30);
    const Snapshot before = snapshotOf (scene.graph());

    // C++ has no arrays of length zero, so one null entry provides the pointer and the count of 0
    // says that there is nothing to read.
    Module* none[] = { nullptr };
    auto* action = new Undoableaction_Graph_Packup_Modules (&scene.graph(), none, 0);
    EXPECT_TRUE (manager.perform (action, "Modular View: Pack"));

    EXPECT_TRUE (manager.canUndo());
    EXPECT_EQ (manager.getUndoDescription(), "Modular View: Pack");
    // The manager accepted the action and keeps it, so the pointer is still good here, unlike
    // after a refusal.
    EXPECT_EQ (action->getCreatedSubGraph(), nullptr);
    EXPECT_TRUE (sameSavedGraph (before, snapshotOf (scene.graph())));

    ASSERT_TRUE (manager.undo());
    ASSERT_TRUE (manager.redo());
    EXPECT_TRUE (sameSavedGraph (before, snapshotOf (scene.graph())));
}

// a -> [packed: inner] -> b, with the sub-graph between the two in the rendering order.
TEST (GraphUndoUnpack, UndoListsTheSubGraphOnceAtItsOldPlaceWithItsModules)
{
    TopLevelGraph top;
    auto* a = top.add (new ConstantModule (0.5f, "a"));
    auto* inner = top.add (new GainModule (0.5f, "inner"));
    auto* b = top.add (new GainModule (1.0f, "b"));
    join (*a->audioOut(), *inner->audioIn(), 0.5f);
    join (*inner->audioOut(), *b->audioIn(), 1.0f);
    join (*b->audioOut(), *top.audioOut, 1.0f);

    auto* sub = new Graph();
    Module* selection[] = { inner };
    ASSERT_TRUE (top.graph->packModulesIntoSubGraph (sub, selection, 1));
    // The sub-graph has taken the place of inner, at index 1 between a and b. Unpacking gives that
    // place back to inner, and undo must give it to the sub-graph again.
    ASSERT_EQ (top.graph->indexOfModule (sub), 1);

    // Renders three blocks and reads the last sample of the third on the first channel, so the
    // level compared is a settled one and not the first samples after an edit.
    auto renderedLevel = [&top]
    {
        for (int block = 0; block < 3; ++block)
            top.render();

        return top.outputs[0].back();
    };

    // The constant 0.5 times the connection's 0.5 times inner's gain of 0.5 is 0.125; the rest of
    // the path has gain 1. The level must be the same packed, unpacked and after undo.
    ASSERT_FLOAT_EQ (renderedLevel(), 0.125f);
    const Snapshot before = snapshotOf (*top.graph);

    Undoableaction_Graph_Unpack_Modules action (top.graph.get(), sub);
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (top.graph->indexOfModule (sub), -1);
    EXPECT_EQ (top.graph->indexOfModule (inner), 1);
    EXPECT_EQ (inner->getParentGraph(), top.graph.get());
    EXPECT_FLOAT_EQ (renderedLevel(), 0.125f);

    ASSERT_TRUE (action.undo());

    // Compares pointers, so the original objects must be back in their places; modules with the
    // right names would not be enough.
    const Module* expectedOrder[] = { a, sub, b };
    ASSERT_EQ (top.graph->getNumModules(), 3u);

    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ (top.graph->getModule (i), expectedOrder[i]) << "position " << i;

    // Both directions of ownership are checked. The sub-graph has to list inner once, and inner
    // has to name the sub-graph as its parent and no longer the top-level graph.
    EXPECT_EQ (sub->getParentGraph(), top.graph.get());
    ASSERT_EQ (sub->getNumModules(), 1u);
    EXPECT_EQ (sub->getModule (0), inner);
    EXPECT_EQ (inner->getParentGraph(), sub);
    EXPECT_TRUE (sameSavedGraph (before, snapshotOf (*top.graph)));
    EXPECT_FLOAT_EQ (renderedLevel(), 0.125f);
}

// source feeds two inputs of the sub-graph (gains 0.5 and 0.25) that both feed one inner pin.
TEST (GraphUndoUnpack, CoincidingBridgesBecomeOneConnectionCarryingBothAndUndoGivesBackTheSavedGraph)
{
    TopLevelGraph top;
    auto* source = top.add (new ConstantModule (1.0f, "source"));
    auto* sub = top.add (new Graph());
    sub->setName ("sub");
    auto* inputA = new AudioPin (In, "a", 2, -1);
    auto* inputB = new AudioPin (In, "b", 2, -1);
    auto* output = new AudioPin (Out, "out", 2, -1);
    sub->addPin (inputA);
    sub->addPin (inputB);
    sub->addPin (output);
    auto* inner = new GainModule (1.0f, "inner");
    sub->addModule (inner);

    // The two paths carry 0.5 and 0.25 to the same inner pin, which adds up to 0.75. Unpacking
    // removes the pins that kept them apart.
    join (*source->audioOut(), *inputA, 0.5f);
    join (*source->audioOut(), *inputB, 0.25f);
    join (*inputA, *inner->audioIn(), 1.0f);
    join (*inputB, *inner->audioIn(), 1.0f);
    join (*inner->audioOut(), *output, 1.0f);
    join (*output, *top.audioOut, 1.0f);

    auto renderedLevel = [&top]
    {
        for (int block = 0; block < 3; ++block)
            top.render();

        return top.outputs[0].back();
    };

    ASSERT_FLOAT_EQ (renderedLevel(), 0.75f);
    const Snapshot before = snapshotOf (*top.graph);

    UndoManagerEx manager (30000, 30);
    ASSERT_TRUE (manager.perform (new Undoableaction_Graph_Unpack_Modules (top.graph.get(), sub), "Modular View: Unpack"));

    Connection* bridge = connectionBetween (*source->audioOut(), *inner->audioIn());
    ASSERT_NE (bridge, nullptr);
    // A pair of pins has one connection at most, so the two bridges are added: 0.5 x 1 + 0.25 x 1
    // = 0.75. Keeping just one of them would change the level to 0.5 or 0.25.
    EXPECT_FLOAT_EQ (bridge->getMultiplier(), 0.75f);
    EXPECT_EQ (inner->getNumConnections (In), 1u);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.75f);

    // From here on bridge is not used again, because undo takes the bridging connection out and
    // restores the two separate paths.
    ASSERT_TRUE (manager.undo());
    EXPECT_TRUE (sameSavedGraph (before, snapshotOf (*top.graph)));
    EXPECT_FLOAT_EQ (renderedLevel(), 0.75f);

    ASSERT_TRUE (manager.redo());
    EXPECT_FLOAT_EQ (renderedLevel(), 0.75f);
    ASSERT_TRUE (manager.undo());
    EXPECT_TRUE (sameSavedGraph (before, snapshotOf (*top.graph)));
}

// source feeds the sub-graph's input, which passes straight to its output and on to the
// device (gain 0.5), while source also feeds the device directly (gain 0.25).
TEST (GraphUndoUnpack, APassThroughBesideADirectConnectionAddsItsGainToItAndUndoGivesItsGainBack)
{
    TopLevelGraph top;
    auto* source = top.add (new ConstantModule (1.0f, "source"));
    auto* sub = top.add (new Graph());
    sub->setName ("sub");
    auto* input = new AudioPin (In, "in", 2, -1);
    auto* output = new AudioPin (Out, "out", 2, -1);
    sub->addPin (input);
    sub->addPin (output);

    // The path through the sub-graph brings 0.5 x 1 x 1 = 0.5 and the direct one 0.25, so the
    // device receives 0.75.
    join (*source->audioOut(), *input, 0.5f);
    join (*input, *output, 1.0f);
    join (*output, *top.audioOut, 1.0f);
    join (*source->audioOut(), *top.audioOut, 0.25f);

    auto renderedLevel = [&top]
    {
        for (int block = 0; block < 3; ++block)
            top.render();

        return top.outputs[0].back();
    };

    ASSERT_FLOAT_EQ (renderedLevel(), 0.75f);

    UndoManagerEx manager (30000, 30);
    ASSERT_TRUE (manager.perform (new Undoableaction_Graph_Unpack_Modules (top.graph.get(), sub), "Modular View: Unpack"));

    // Unpacking needs a connection between two pins that are already joined. It adds the 0.5 of
    // the vanished path to the existing 0.25 instead of making a second connection.
    Connection* direct = connectionBetween (*source->audioOut(), *top.audioOut);
    ASSERT_NE (direct, nullptr);
    EXPECT_FLOAT_EQ (direct->getMultiplier(), 0.75f);
    EXPECT_FLOAT_EQ (renderedLevel(), 0.75f);

    // Undo gives the direct connection its own gain back and the sub-graph its path.
    // (The path into the sub-graph is joined again after the direct one, so the source
    // pin lists the two in the other order.)
    for (int round = 0; round < 2; ++round)
    {
        // Two rounds show that the added gain does not pile up: redo must start from 0.25 again
        // and reach 0.75, not 1.25.
        ASSERT_TRUE (manager.undo());
        EXPECT_FLOAT_EQ (connectionBetween (*source->audioOut(), *top.audioOut)->getMultiplier(), 0.25f);
        EXPECT_FLOAT_EQ (connectionBetween (*source->audioOut(), *input)->getMultiplier(), 0.5f);
        EXPECT_NE (connectionBetween (*input, *output), nullptr);
        EXPECT_EQ (top.graph->indexOfModule (sub), 1);
        EXPECT_FLOAT_EQ (renderedLevel(), 0.75f);

        ASSERT_TRUE (manager.redo());
        EXPECT_FLOAT_EQ (connectionBetween (*source->audioOut(), *top.audioOut)->getMultiplier(), 0.75f);
        EXPECT_FLOAT_EQ (renderedLevel(), 0.75f);
    }
}

// Two unpacks asked for one sub-graph: the second finds nothing to unpack.
TEST (GraphUndoUnpack, AnUnpackThatDidNotHappenIsRefusedSoThatNoUndoListsTheSubGraphAgain)
{
    TopLevelGraph top;
    auto* sub = top.add (new Graph());
    auto* inner = new GainModule (1.0f, "inner");
    sub->addModule (inner);
    // A reference of the test's own keeps the sub-graph alive whatever the actions do, so the
    // counts read below are read from a live object.
    const auto holder = retained (sub);

    UndoManagerEx manager (30000, 30);
    ASSERT_TRUE (manager.perform (new Undoableaction_Graph_Unpack_Modules (top.graph.get(), sub), "Modular View: Unpack"));
    const Snapshot unpacked = snapshotOf (*top.graph);

    // The sub-graph is no longer in the graph, so this must fail. An action that was accepted
    // would list the sub-graph a second time when undone.
    EXPECT_FALSE (manager.perform (new Undoableaction_Graph_Unpack_Modules (top.graph.get(), sub), "Modular View: Unpack"));
    EXPECT_TRUE (sameSavedGraph (unpacked, snapshotOf (*top.graph)));
    EXPECT_EQ (sub->getReferenceCount(), 2); // ours and the first action's

    // This undoes the first unpack. The graph again holds the sub-graph as its single module, with
    // inner back inside it.
    ASSERT_TRUE (manager.undo());
    EXPECT_EQ (top.graph->getNumModules(), 1u);
    EXPECT_EQ (top.graph->indexOfModule (sub), 0);
    EXPECT_EQ (inner->getParentGraph(), sub);
    EXPECT_EQ (sub->getReferenceCount(), 3); // the graph's too
    // The refused perform was given a transaction name too, but with no action in it there must be
    // nothing left to undo.
    EXPECT_FALSE (manager.canUndo());
}
