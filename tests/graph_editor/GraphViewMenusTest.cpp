// The graph view's popup menus: their items, ids and enabled states as the view builds
// them, every edit they make as one named undo step that undoes and redoes to the saved
// bytes, the plugin wiring of a fresh project, graph files that are refused, the closing
// of editor windows inside a deleted sub-graph, renaming, and one real menu picked
// through its window.

#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/graph_editor/GraphDrawingTestKit.h"

#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "misc/Chunk.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/ScriptedUser.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace
{
using graphdrawingtest::EditorScene;
using VOXE::Audio;
using VOXE::Automation;
using VOXE::Events;
using VOXE::In;
using VOXE::Out;

//==============================================================================
/** One line of a menu as the user reads it: submenu items carry their submenu's name
    in front, separators are "-". */
struct MenuRow
{
    // For an item in a submenu this is the whole path, such as "Add Plugin/RackmereEffect (VST)".
    std::string text;
    // The number that the view's apply methods take as the user's choice; separators get 0.
    int id;
    bool enabled;

    bool operator== (const MenuRow& o) const { return text == o.text && id == o.id && enabled == o.enabled; }
};

// GoogleTest finds this by its name and argument type, so a failed comparison of menus prints
// readable rows instead of raw bytes.
void PrintTo (const MenuRow& r, std::ostream* out)
{
    *out << "{\"" << r.text << "\", " << r.id << (r.enabled ? ", on}" : ", off}");
}

// Walks the menu in display order and calls itself for submenus, lengthening the prefix by the
// submenu's name. A submenu item adds no row of its own, so an empty submenu leaves no trace and
// its own enabled state is not recorded.
void addRows (std::vector<MenuRow>& rows, const juce::PopupMenu& menu, const std::string& prefix)
{
    // The iterator stays on one level by default; the recursion below is what enters submenus, as
    // it has to build the prefix.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            rows.push_back ({ prefix + "-", 0, true });
        else if (item.subMenu != nullptr)
            addRows (rows, *item.subMenu, prefix + item.text.toStdString() + "/");
        else
            rows.push_back ({ prefix + item.text.toStdString(), item.itemID, item.isEnabled });
    }
}

// The rows copy their texts and hold nothing of the menu, so a temporary menu can be passed.
std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    addRows (rows, menu, {});
    return rows;
}

// The four rows take consecutive ids from the base: 20 gives 20 and 21 for audio, 22 for events
// and 23 for automation. Mono and stereo share the first enabled flag, since both are audio pins.
std::vector<MenuRow> addNodeRows (const std::string& submenu, int base, std::array<bool, 3> enabled)
{
    return { { submenu + "/Audio Node (Mono)", base, enabled[0] },
             { submenu + "/Audio Node (Stereo)", base + 1, enabled[0] },
             { submenu + "/Events Node", base + 2, enabled[1] },
             { submenu + "/Automation Node", base + 3, enabled[2] } };
}

template <typename... Parts>
std::vector<MenuRow> joined (const Parts&... parts)
{
    // The fold below appends the parts from left to right, so the arguments stand in menu order.
    std::vector<MenuRow> rows;
    (rows.insert (rows.end(), parts.begin(), parts.end()), ...);
    return rows;
}

/** The id the background menu's "Add Plugin" submenu gives that text, or 0. */
int pluginMenuId (AudioGraphView& view, const juce::String& text)
{
    // Builds a fresh menu, so the plugin must already be in the known list. Ids are looked up by
    // text because they come from that list and are not fixed as those of the other items are.
    for (const auto& row : rowsOf (view.createBackgroundMenu()))
        if (row.text == "Add Plugin/" + text.toStdString())
            return row.id;

    return 0;
}

/** The graph's saved form, as a project file holds it. */
juce::MemoryBlock savedBytes (VOXE::Graph& graph)
{
    // Comparing these blocks compares whole graphs, down to the order in which a pin holds its
    // connections. EXPECT is used because a fatal assertion cannot stand in a function that
    // returns a value.
    juce::MemoryOutputStream out;
    EXPECT_TRUE (VOXE::writeGraphToOutputStream (&graph, out));
    return out.getMemoryBlock();
}

/** A sub-graph at (x, y) with one stereo input and one stereo output node. */
VOXE::Graph* newSubGraph (float x, float y)
{
    // Comes back as a bare pointer that nothing holds yet: the caller adds it to a graph or wraps
    // it in testkit::retained.
    auto* graph = new VOXE::Graph();
    graph->addPin (new VOXE::AudioPin (In, "Audio In", 2, 0));
    graph->addPin (new VOXE::AudioPin (Out, "Audio Out", 2, 0));
    graph->setBounds (x, y, 100.0f, 32.0f);
    return graph;
}

unsigned numConnectionsIn (const VOXE::Graph& graph)
{
    return graph.getNumConnectionsInGraph();
}

//==============================================================================
class GraphViewMenus : public graphdrawingtest::GraphEditorTest
{
protected:
    void SetUp() override
    {
        GraphEditorTest::SetUp();

        if (IsSkipped())
            return;

        // Reached only when the base did not skip, so a skipped test has no scene and dropScene
        // must cope with that.
        freshScene();
    }

    void TearDown() override
    {
        // The scene goes before the base takes down what it set up for it.
        dropScene();
        GraphEditorTest::TearDown();
    }

    /** A new editor over a new root with the four nodes, and no known plugins. */
    void freshScene()
    {
        // One test calls this again for each of its rows; the old scene and the known plugins must
        // be gone before the new scene is built.
        dropScene();
        scene.emplace();
        scene->show();

        // These hooks belong to the new view and have to be set again for each scene. They replace
        // the view's dialogs with answers from the fixture's fields, so a test steers them by
        // changing a field, even after this call.
        auto& dialogs = view().getMenuDialogs();
        dialogs.editNewPin = [this] (VOXE::Pin* pin, bool withHardware)
        {
            // Recorded before the answer is given, so a cancelled form is counted as well.
            pinsAsked.push_back ({ pin->getName(), withHardware });
            return confirmPins;
        };
        dialogs.showAlert = [this] (const juce::String& message) { alerts.add (message); };
        dialogs.chooseGraphFile = [this] { return chosenGraphFile; };
    }

    void dropScene()
    {
        if (scene.has_value())
        {
            // Undo actions can hold the last reference to modules removed from the graph. Clearing
            // them first lets those modules go while the view and the root still exist.
            scene->undoManager.clearUndoHistory();
            scene.reset();
        }

        // The list belongs to the toolbox singleton and outlives the scene; without this, one
        // test's plugins would appear in the next test's menus.
        plugins().clear();
    }

    static PluginListEx& plugins()      { return *AudioPluginToolBox::getInstance()->getPluginList(); }

    // Puts the plugin in the list the menu reads, without loading it into a graph. A failed
    // assertion leaves only this function, and the caller goes on.
    static void knowPlugin (const char* name)
    {
        auto description = testplugins::describe (testplugins::vst2Plugin (name));
        ASSERT_NE (description, nullptr) << name;
        plugins().addType (PluginDescriptionEx (*description));
    }

    // These go through the scene at each call and so follow freshScene. A reference kept from
    // before that call would dangle.
    AudioGraphView& view()              { return scene->view(); }
    VOXE::Graph& root()                 { return *scene->root.graph; }
    UndoManagerEx& undo()               { return scene->undoManager; }

    /** Adds a module the root then holds. */
    template <typename M>
    M* add (M* module)
    {
        root().addModule (module);
        return module;
    }

    // Puts the plugin straight into the root, past the menu: there is no undo step, no wiring and
    // no editor window.
    VOXE::JUCEAudioPluginModule* addPlugin (const char* name)
    {
        auto* module = add (newPluginModule (name));
        module->setBounds (300.0f, 200.0f, 100.0f, 32.0f);
        return module;
    }

    void addPluginFromMenu (const char* name, juce::Point<float> at = { 200.0f, 150.0f })
    {
        // Must come before the lookup, which otherwise finds only the hint row.
        knowPlugin (name);
        const int id = pluginMenuId (view(), juce::String (name) + " (VST)");
        // An id of 0 would count as a dismissed menu and add nothing, so a failed lookup stops
        // here.
        ASSERT_NE (id, 0) << name;
        view().applyBackgroundMenuResult (id, at);
    }

    // Optional so that a test can destroy and rebuild it, and so that it can be absent after a
    // skip.
    std::optional<EditorScene> scene;
    // The answer the pin form gives: true confirms it, false cancels.
    bool confirmPins = true;
    // The name of each pin the form was shown for and whether it had its hardware row, in order.
    // freshScene does not empty it.
    std::vector<std::pair<juce::String, bool>> pinsAsked;
    juce::StringArray alerts;
    // What the file chooser returns; the default empty File stands for a cancelled chooser.
    juce::File chosenGraphFile;
};

//==============================================================================
TEST_F (GraphViewMenus, TheBackgroundMenuOffersTheAddItemsAndAHintWithoutKnownPlugins)
{
    // The plugin rows are the varying part; what follows them is the same with and without known
    // plugins.
    const auto background = [] (std::vector<MenuRow> pluginRows)
    {
        return joined (pluginRows,
                       std::vector<MenuRow> { { "-", 0, true }, { "Add Piano Roll", 54, true }, { "-", 0, true } },
                       addNodeRows ("Add Input Node", 10, { true, true, true }),
                       addNodeRows ("Add Output Node", 20, { true, true, true }),
                       std::vector<MenuRow> { { "-", 0, true }, { "Add New Graph Module", 50, true },
                                              { "Add Graph Module from File", 52, true } });
    };

    EXPECT_EQ (rowsOf (view().createBackgroundMenu()),
               background ({ { "Add Plugin/No Plugins in list! Please go to Preferences and scan for plugins first!", 9999, false } }));

    // The hint is never an edit.
    const auto before = savedBytes (root());
    // The item is disabled in the menu, but the id is passed directly here, so the handler itself
    // must ignore it.
    view().applyBackgroundMenuResult (9999, {});
    EXPECT_EQ (savedBytes (root()), before);
    EXPECT_FALSE (undo().canUndo());

    // The same view must offer these in its next menu: the list is read each time the menu is
    // built.
    knowPlugin ("RackmereEffect");
    knowPlugin ("RackmereNonReplacing");
    EXPECT_EQ (rowsOf (view().createBackgroundMenu()),
               background ({ { "Add Plugin/RackmereEffect (VST)", 843383796, true },
                             { "Add Plugin/RackmereNonReplacing (VST)", 843383797, true } }));
}

TEST_F (GraphViewMenus, TheModuleMenuFollowsTheModuleKindAndTheSelection)
{
    // The effect's "Gain" (0) is free; "Latency" (1) already feeds an automation input.
    auto* effect = addPlugin ("RackmereEffect");
    ASSERT_NE (effect->getPlugin(), nullptr);
    // The 1 is the index of the parameter this pin drives. The menu adds it to 1000 for its item,
    // so 1001 must come up disabled while 1000 stays on.
    effect->addPin (new VOXE::AutomationPin (In, "Latency", 1u));

    auto* subGraph = add (newSubGraph (50.0f, 50.0f));
    auto* pianoRoll = add (new PianoRollModule());

    const std::vector<MenuRow> common = { { "Delete selected objects", 1, true }, { "Rename", 2, true },
                                          { "Pack up into sub-Graph", 30, true } };
    const auto unpack = [] (bool enabled) { return std::vector<MenuRow> { { "Unpack", 31, enabled }, { "-", 0, true } }; };

    // Nothing is selected here, so "Unpack" is off. A plugin module gets one item per parameter
    // instead of the submenus for input and output nodes.
    EXPECT_EQ (rowsOf (view().createModuleMenu (*effect)),
               joined (common, unpack (false),
                       std::vector<MenuRow> { { "Add Automation Input Node/Gain", 1000, true },
                                              { "Add Automation Input Node/Latency", 1001, false } }));

    // "Unpack" only when every selected object is a sub-graph.
    subGraph->setSelected (true);
    EXPECT_EQ (rowsOf (view().createModuleMenu (*subGraph)),
               joined (common, unpack (true),
                       addNodeRows ("Add Input Node", 10, { true, true, true }),
                       addNodeRows ("Add Output Node", 20, { true, true, true })));

    // Each function selects or deselects one object that is not a sub-graph, while the sub-graph
    // stays selected beside it.
    const std::vector<std::pair<const char*, std::function<void (bool)>>> alsoSelected = {
        { "a plugin module", [&] (bool s) { effect->setSelected (s); } },
        { "a graph node", [&] (bool s) { root().getPin (In, Audio, 0)->setSelected (s); } },
    };

    for (const auto& [what, select] : alsoSelected)
    {
        select (true);
        EXPECT_FALSE (view().areAllSelectedGraphObjectsGraphs()) << what;
        // Taken back so that the next row is tested with its own object only.
        select (false);
    }

    // With an empty selection "all are graphs" would hold trivially; the view has to answer false,
    // or "Unpack" would be offered with nothing to unpack.
    subGraph->setSelected (false);
    EXPECT_FALSE (view().areAllSelectedGraphObjectsGraphs()) << "nothing selected";

    // A piano roll offers the pins its kind accepts.
    using namespace VOXE;
    // The flags are asked of the module and not written out, so this checks that menu and module
    // agree whatever a piano roll accepts.
    EXPECT_EQ (rowsOf (view().createModuleMenu (*pianoRoll)),
               joined (common, unpack (false),
                       addNodeRows ("Add Input Node", 10, { pianoRoll->canPinBeAdded (In, Audio), pianoRoll->canPinBeAdded (In, Events),
                                                            pianoRoll->canPinBeAdded (In, Automation) }),
                       addNodeRows ("Add Output Node", 20, { pianoRoll->canPinBeAdded (Out, Audio), pianoRoll->canPinBeAdded (Out, Events),
                                                             pianoRoll->canPinBeAdded (Out, Automation) })));
}

TEST_F (GraphViewMenus, TheNodeAndConnectionMenusNameWhatCanBeDone)
{
    auto* subGraph = add (newSubGraph (50.0f, 50.0f));
    auto* effect = addPlugin ("RackmereEffect");

    const std::vector<MenuRow> removeConnections = { { "Remove connections from Node", 1, true } };
    // A pin on a module in the shown graph is deleted by itself, with id 4. A node of the shown
    // graph is one of its selectable objects, so its item, with id 3, deletes the selection.
    EXPECT_EQ (rowsOf (view().createNodeMenu (*subGraph->getPin (In, Audio, 0))),
               joined (std::vector<MenuRow> { { "Delete Node", 4, true } }, removeConnections));
    EXPECT_EQ (rowsOf (view().createNodeMenu (*root().getPin (Out, Audio, 0))),
               joined (std::vector<MenuRow> { { "Delete selected objects", 3, true } }, removeConnections));

    // A plugin's own audio pins stay.
    auto* pluginPin = effect->getPin (In, Audio, 0);
    ASSERT_NE (pluginPin, nullptr);
    // The view's static check must give the module's own answer.
    EXPECT_EQ (effect->canPinBeRemoved (pluginPin), AudioGraphView::canPinBeRemoved (pluginPin));
    if (! effect->canPinBeRemoved (pluginPin))
    {
        // For a pin that has to stay, the delete row is left out altogether, not shown disabled.
        EXPECT_EQ (rowsOf (view().createNodeMenu (*pluginPin)), removeConnections);
    }

    EXPECT_FALSE (AudioGraphView::canPinBeRemoved (nullptr));
    EXPECT_EQ (rowsOf (view().createConnectionMenu()), (std::vector<MenuRow> { { "Remove connection", 1, true } }));
}

TEST_F (GraphViewMenus, NewPinsAreNamedAndShapedByTheirId)
{
    // For pins that are not audio, lines is 0 and is not looked at.
    struct Case { int id; VOXE::Direction direction; VOXE::MediaType type; const char* name; int lines; };
    const Case cases[] = {
        { 10, In, Audio, "Audio In", 1 },       { 11, In, Audio, "Audio In", 2 },
        { 12, In, Events, "Events In", 0 },     { 13, In, Automation, "Automation In", 0 },
        { 20, Out, Audio, "Audio Out", 1 },     { 21, Out, Audio, "Audio Out", 2 },
        { 22, Out, Events, "Events Out", 0 },   { 23, Out, Automation, "Automation Out", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // 10 and 20 are the ids at which the input and output rows start, the bases addNodeRows is
        // given. Id 21 is thus the second output row, a stereo node. Nothing else holds the new
        // pin, so it is retained for the length of the pass.
        auto pin = testkit::retained (view().createPinForResult (c.id, 10, 20));
        EXPECT_EQ (pin->getDirection(), c.direction);
        EXPECT_EQ (pin->getMediaType(), c.type);
        EXPECT_EQ (pin->getName(), c.name);

        float x, y, w, h;
        pin->getBounds (x, y, w, h);
        // The exact position is left open: only the range from 100 up to, not including, 200 is
        // required on both axes. The size is fixed at 25 by 10.
        EXPECT_TRUE (x >= 100.0f && x < 200.0f && y >= 100.0f && y < 200.0f) << x << ", " << y;
        EXPECT_EQ (juce::Point<float> (w, h), juce::Point<float> (25.0f, 10.0f));

        if (auto* audio = dynamic_cast<VOXE::AudioPin*> (pin.get()))
        {
            EXPECT_EQ ((int) audio->getNumAudioLines(), c.lines);
        }

        // Holds for ids 13 and 23 alike: a new automation pin starts out filtering MIDI controller
        // 1.
        if (auto* automation = dynamic_cast<VOXE::AutomationPin*> (pin.get()))
        {
            EXPECT_EQ (automation->graphPinExternalInputSource, VOXE::AutomationPin::MidiControllerFilter);
            EXPECT_EQ (automation->MIDIFilter_controllerNumber, 1);
        }
    }
}

//==============================================================================
/** An edit from a menu, made on a graph its setUp has prepared. */
struct MenuEdit
{
    // The text the undo manager must report after the edit.
    const char* transactionName;
    std::function<void()> edit;
};

TEST_F (GraphViewMenus, EveryEditIsOneNamedStepThatUndoesAndRedoesToTheSavedBytes)
{
    // A saved graph file of a sub-graph with two nodes, for "Add Graph Module from File".
    juce::TemporaryFile graphFile (".gra");
    {
        // Retained only inside this block; from here on the sub-graph exists as a file alone.
        auto saved = testkit::retained (newSubGraph (0.0f, 0.0f));
        saved->setName ("From File");
        ASSERT_TRUE (VOXE::writeGraphToFile (saved.get(), graphFile.getFile()));
    }

    // The root holds a sub-graph wired between its audio nodes, with a module inside,
    // and the effect plugin fed with MIDI; each edit starts from there.
    auto* subGraph = add (newSubGraph (100.0f, 100.0f));
    // Gives the sub-graph contents, so that unpacking has a module to move and undoing a removal
    // has nested data to restore.
    subGraph->addModule (new PianoRollModule());
    auto* effect = addPlugin ("RackmereEffect");
    ASSERT_NE (root().getPin (In, Audio, 0)->connectTo (*subGraph->getPin (In, Audio, 0), true), nullptr);
    ASSERT_NE (subGraph->getPin (Out, Audio, 0)->connectTo (*root().getPin (Out, Audio, 0), true), nullptr);
    // Fed from another node than the sub-graph: packing two modules fed from one pin and
    // undoing it gives that pin its connections back in another order.
    ASSERT_NE (root().getPin (In, Events, 0)->connectTo (*effect->getPin (In, Events, 0), true), nullptr);
    // Set once for the whole table: the edit with id 52 gets this file from the chooser hook.
    chosenGraphFile = graphFile.getFile();
    knowPlugin ("RackmereEffect");

    // Looks the connection up when the edit runs, by its pin. A pointer taken before the loop
    // would have to survive the undo and redo of all earlier edits. The pin must have at least one
    // outgoing connection.
    const auto connectionOf = [] (VOXE::Pin* pin) { return pin->getConnections (Out)[0]; };

    // The rows keep pointers to the sub-graph and the effect, so they rely on each undo putting
    // those same objects back into the root. Packing and unpacking, ids 30 and 31, share one
    // transaction name. The removal selects two modules and a graph node together, to show that
    // mixed objects still make one step.
    const std::vector<MenuEdit> edits = {
        { "Modular View: Add Plugin", [this] {
              view().applyBackgroundMenuResult (pluginMenuId (view(), "RackmereEffect (VST)"), { 400.0f, 300.0f }); } },
        { "Modular View: Add Piano Roll", [this] { view().applyBackgroundMenuResult (54, { 10.0f, 300.0f }); } },
        { "Modular View: Add Graph", [this] { view().applyBackgroundMenuResult (50, { 10.0f, 400.0f }); } },
        { "Modular View: Add Graph from File", [this] { view().applyBackgroundMenuResult (52, { 10.0f, 500.0f }); } },
        { "Modular View: Add Pin", [this] { view().applyBackgroundMenuResult (12, {}); } },
        { "Modular View: Add Pin to Module", [&] { view().applyModuleMenuResult (22, *subGraph); } },
        { "Modular View: Add Automation Input Pin", [&] { view().applyModuleMenuResult (1001, *effect); } },
        { "Modular View: Pack up", [&] {
              subGraph->setSelected (true);
              effect->setSelected (true);
              view().applyModuleMenuResult (30, *subGraph); } },
        { "Modular View: Pack up", [&] {   // unpacking
              subGraph->setSelected (true);
              view().applyModuleMenuResult (31, *subGraph); } },
        { "Modular View: Remove selected object(s)", [&] {
              subGraph->setSelected (true);
              effect->setSelected (true);
              root().getPin (Out, Audio, 0)->setSelected (true);
              view().applyModuleMenuResult (1, *subGraph); } },
        { "Modular View: Remove Pin", [&] { view().applyNodeMenuResult (4, *subGraph->getPin (In, Audio, 0)); } },
        { "Modular View: Disconnect Pins", [&] {
              view().applyConnectionMenuResult (1, *connectionOf (subGraph->getPin (Out, Audio, 0))); } },
    };

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.transactionName);
        // With an empty history at the start, having nothing left after one undo proves that the
        // edit was a single step.
        undo().clearUndoHistory();
        const auto before = savedBytes (root());

        e.edit();
        // Some edits select objects. Without this, a leftover selection could be taken in by a
        // later edit, such as the packing, which acts on whatever is selected.
        root().setAllGraphObjectsSelected (false);

        // A redo brings a plugin back without its window: the window is not the edit.
        while (! VOXE::JUCEModuleWindow::getActiveWindows().isEmpty())
            VOXE::JUCEModuleWindow::getActiveWindows().getFirst()->getModule()->closeEditor();

        const auto after = savedBytes (root());

        // Guards the comparisons below, which would say nothing about an edit that changed no
        // bytes.
        EXPECT_NE (after, before);
        EXPECT_EQ (undo().getUndoDescription(), e.transactionName);
        // Fatal, because the following rows need the root back in its starting state.
        ASSERT_TRUE (undo().undo());
        EXPECT_FALSE (undo().canUndo()) << "one step";
        EXPECT_EQ (savedBytes (root()), before);
        ASSERT_TRUE (undo().redo());
        EXPECT_EQ (savedBytes (root()), after);
        // The second undo returns the root to that state for the next row.
        ASSERT_TRUE (undo().undo());
    }
}

TEST_F (GraphViewMenus, EditsThatChangeNothingLeaveTheHistoryAlone)
{
    auto* effect = addPlugin ("RackmereEffect");
    auto* subGraph = add (newSubGraph (100.0f, 100.0f));
    // The two modules were added directly, so the history is still empty when this is taken.
    const auto before = savedBytes (root());

    // Nothing selected to pack, unpack or delete; a cancelled pin; a choice dismissed;
    // the file chooser cancelled or naming a file that is not there.
    view().applyModuleMenuResult (30, *effect);
    view().applyModuleMenuResult (31, *subGraph);
    view().applyModuleMenuResult (1, *subGraph);
    view().removeSelectedObjects();
    // From here the form is cancelled, once for a node of the graph and once for a pin of a
    // module.
    confirmPins = false;
    view().applyBackgroundMenuResult (10, {});
    view().applyModuleMenuResult (20, *subGraph);
    // 0 is what a menu gives when it is closed without a choice.
    view().applyModuleMenuResult (0, *subGraph);
    view().applyBackgroundMenuResult (0, {});
    chosenGraphFile = juce::File();
    view().applyBackgroundMenuResult (52, {});
    // A path that is set but has no file behind it, unlike the empty File above.
    chosenGraphFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("not-there.txt");
    view().applyBackgroundMenuResult (52, {});

    EXPECT_EQ (savedBytes (root()), before);
    EXPECT_FALSE (undo().canUndo());
    // A missing file is passed over in silence; the alert is kept for files that exist but cannot
    // be used.
    EXPECT_TRUE (alerts.isEmpty());
    // The two cancelled pins did reach the form, so they were stopped by its answer and not
    // earlier.
    EXPECT_EQ (pinsAsked.size(), 2u);
}

TEST_F (GraphViewMenus, ANewNodeLandsAtThePressPointAfterTheFormIsConfirmed)
{
    // A press and release with no drag mode leaves its position in the view. The menu result below
    // is given an empty point, so the node can only have 240, 120 from this press.
    view().beginDrag (AudioGraphView::modeNone, { 240.0f, 120.0f });
    view().endDrag();
    const auto numInputsBefore = root().getNumPins (In, Audio);

    view().applyBackgroundMenuResult (11, {});

    // Fatal, since the entry is read by index next.
    ASSERT_EQ (pinsAsked.size(), 1u);
    EXPECT_EQ (pinsAsked[0], std::make_pair (juce::String ("Audio In"), true)) << "the form with its hardware row";
    ASSERT_EQ (root().getNumPins (In, Audio), numInputsBefore + 1);

    // New pins are appended, so the old count is the index of the new one.
    auto* node = root().getPin (In, Audio, (int) numInputsBefore);
    float x, y, w, h;
    node->getBounds (x, y, w, h);
    EXPECT_EQ (juce::Rectangle<float> (x, y, w, h), juce::Rectangle<float> (240.0f, 120.0f, 25.0f, 10.0f));

    // A module's new pin gets the form without it.
    auto* subGraph = add (newSubGraph (100.0f, 100.0f));
    // 23 is the automation output; the pin must land on the sub-graph and not on the root.
    view().applyModuleMenuResult (23, *subGraph);
    ASSERT_EQ (pinsAsked.size(), 2u);
    EXPECT_EQ (pinsAsked[1], std::make_pair (juce::String ("Automation Out"), false));
    EXPECT_EQ (subGraph->getNumPins (Out, Automation), 1u);
}

TEST_F (GraphViewMenus, RemovingANodesConnectionsTakesThoseInsideTheShownGraphOutsideTheHistory)
{
    auto* subGraph = add (newSubGraph (100.0f, 100.0f));
    auto* inner = new testkit::TestModule ("inner");
    subGraph->addModule (inner);
    // This one pin has two sides: an incoming connection from the root's node, and an outgoing one
    // to the module inside the sub-graph.
    auto* subIn = subGraph->getPin (In, Audio, 0);
    auto* rootIn = root().getPin (In, Audio, 0);
    ASSERT_NE (rootIn->connectTo (*subIn, true), nullptr);
    ASSERT_NE (subIn->connectTo (*inner->audioIn(), true), nullptr);

    // Shown from inside, the sub-graph's input node keeps what arrives from the parent.
    scene->editor.setGraph (subGraph);
    view().applyNodeMenuResult (1, *subIn);
    EXPECT_EQ (subIn->getNumConnections (Out), 0u);
    EXPECT_EQ (subIn->getNumConnections (In), 1u);
    EXPECT_FALSE (undo().canUndo());

    // From the root, a module's pin loses both sides.
    ASSERT_NE (subIn->connectTo (*inner->audioIn(), true), nullptr);
    // Shows the root again. The inner connection has just been remade, so both sides are present
    // before the second removal.
    scene->show();
    view().applyNodeMenuResult (1, *subIn);
    EXPECT_EQ (subIn->getNumConnections (VOXE::BothDirections), 0u);
    EXPECT_FALSE (undo().canUndo());
}

//==============================================================================
TEST_F (GraphViewMenus, APluginAddedToAFreshProjectIsWiredToItsNodesOnlyWhenItTakesMidi)
{
    struct Case
    {
        const char* what;
        const char* plugin;
        // A function, because it has to build into the root that freshScene makes for its row.
        std::function<VOXE::Graph*()> prepare;   // the graph to show
        // 4 stands for events in and out and audio in and out; the other rows expect no wiring at
        // all.
        unsigned expectedNewConnections;
    };

    // The first row meets all the conditions and each other row breaks one: a plugin that takes no
    // MIDI, a root that already has a module, a shown graph that is not the root.
    const Case cases[] = {
        { "the effect into the empty root", "RackmereEffect", [this] { return &root(); }, 4 },
        { "the pass-through into the empty root", "RackmereNonReplacing", [this] { return &root(); }, 0 },
        { "the effect as a second module", "RackmereEffect",
          [this] { add (new PianoRollModule()); return &root(); }, 0 },
        { "the effect into a sub-graph", "RackmereEffect",
          [this] { return add (newSubGraph (100.0f, 100.0f)); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshScene();

        auto* shown = c.prepare();
        scene->editor.setGraph (shown);
        // prepare has run and the graph is shown; the history is emptied and the counts are taken
        // only now, so they measure the menu's edit alone.
        undo().clearUndoHistory();
        const auto modulesBefore = shown->getNumModules();
        const auto connectionsBefore = numConnectionsIn (*shown);
        const auto before = savedBytes (root());

        addPluginFromMenu (c.plugin, { 220.0f, 130.0f });

        // Also catches a failed lookup inside addPluginFromMenu, whose own assertion does not end
        // this test.
        ASSERT_EQ (shown->getNumModules(), modulesBefore + 1);
        EXPECT_EQ (numConnectionsIn (*shown), connectionsBefore + c.expectedNewConnections);
        // The graph appends new modules, so the last one is the plugin just added.
        auto* module = dynamic_cast<VOXE::JUCEAudioPluginModule*> (shown->getModule (shown->getNumModules() - 1));
        ASSERT_NE (module, nullptr);
        EXPECT_EQ (module->getListener(), &view());
        float x, y, w, h;
        module->getBounds (x, y, w, h);
        EXPECT_EQ (juce::Point<float> (x, y), juce::Point<float> (220.0f, 130.0f));

        // The count alone could hide wrong pairs, so the four connections are checked by their
        // ends.
        if (c.expectedNewConnections == 4)
        {
            using VOXE::Graph;
            auto& g = *shown;
            EXPECT_NE (g.getPin (In, Events, 0)->getConnectionTo (*module->getPin (In, Events, 0)), nullptr);
            EXPECT_NE (module->getPin (Out, Events, 0)->getConnectionTo (*g.getPin (Out, Events, 0)), nullptr);
            EXPECT_NE (g.getPin (In, Audio, 0)->getConnectionTo (*module->getPin (In, Audio, 0)), nullptr);
            EXPECT_NE (module->getPin (Out, Audio, 0)->getConnectionTo (*g.getPin (Out, Audio, 0)), nullptr);
        }

        // The editor opened with it, and one undo takes module, wiring and window away.
        EXPECT_NE (VOXE::JUCEModuleWindow::findWindowFor (module), nullptr);
        ASSERT_TRUE (undo().undo());
        EXPECT_FALSE (undo().canUndo());
        EXPECT_EQ (shown->getNumModules(), modulesBefore);
        EXPECT_EQ (savedBytes (root()), before);
    }
}

TEST_F (GraphViewMenus, AGraphFileThatIsCorruptOrDoesNotRestoreIsRefused)
{
    // A graph file whose content passes the checksum but is no graph: a module's chunk.
    juce::TemporaryFile noGraph (".gra");
    {
        auto pianoRoll = testkit::retained (new PianoRollModule());
        // The order matters: header, then chunk, then the checksum, which is put at its offset in
        // the header once the content it covers is written.
        const std::unique_ptr<Chunk> chunk (pianoRoll->createChunk());
        juce::MemoryOutputStream bytes;
        VOXE::writeStreamHeader (bytes);
        ASSERT_TRUE (chunk->write (bytes));
        ASSERT_TRUE (addChecksumToOutputStream (bytes, VOXE::GraphFile::checksumOffset));
        ASSERT_TRUE (noGraph.getFile().replaceWithData (bytes.getData(), bytes.getDataSize()));

        // Proves that the file gets past the checksum and fails as an unreadable graph. Otherwise
        // both files would test the same refusal.
        juce::MemoryInputStream in (bytes.getData(), bytes.getDataSize(), false);
        auto check = testkit::retained (new VOXE::Graph());
        ASSERT_EQ (VOXE::readGraphFromStream (*check, in), VOXE::GraphFile::unreadableGraph) << "the fixture";
    }

    // A good graph file with one byte changed behind its header.
    juce::TemporaryFile corrupted (".gra");
    {
        auto saved = testkit::retained (newSubGraph (0.0f, 0.0f));
        ASSERT_TRUE (VOXE::writeGraphToFile (saved.get(), corrupted.getFile()));
        juce::MemoryBlock bytes;
        corrupted.getFile().loadFileAsData (bytes);
        // The exclusive or flips one bit, so the byte differs whatever it held, and the checksum
        // no longer matches.
        bytes[(size_t) VOXE::GraphFile::headerSize + 5] ^= 0x10;
        ASSERT_TRUE (corrupted.getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    }

    const auto before = savedBytes (root());

    for (const auto* file : { &noGraph, &corrupted })
    {
        // Emptied for each file, so the comparison below also demands exactly one alert.
        alerts.clear();
        // The chosen name counts through its ".gra" namesake.
        chosenGraphFile = file->getFile().withFileExtension ("txt");
        view().applyBackgroundMenuResult (52, { 50.0f, 50.0f });

        EXPECT_EQ (alerts, juce::StringArray ("Wrong file type or file corrupt!")) << file->getFile().getFileName();
        EXPECT_EQ (savedBytes (root()), before);
        EXPECT_FALSE (undo().canUndo());
        // A refusal must also leave the view's menu state, or the view would go on as if a menu
        // were open.
        EXPECT_FALSE (view().isMenuOrRenameActive());
    }
}

TEST_F (GraphViewMenus, DeletingASubGraphClosesTheEditorWindowsInsideIt)
{
    // A plugin two levels down, and one beside the sub-graph, each with its window open.
    auto* outer = add (newSubGraph (100.0f, 100.0f));
    auto* inner = newSubGraph (100.0f, 100.0f);
    outer->addModule (inner);
    auto* deepPlugin = newPluginModule ("RackmereEffect");
    inner->addModule (deepPlugin);
    auto* besidePlugin = addPlugin ("RackmereEffect");

    // The windows are opened by hand because these modules did not come through the menu.
    for (auto* plugin : { deepPlugin, besidePlugin })
        ASSERT_NE (plugin->openEditor(), nullptr);

    outer->setSelected (true);
    // The removal has to look for open editors through all levels below the selection; the plugin
    // sits in a sub-graph of the selected one.
    view().removeSelectedObjects();

    // The pointer is still good here, since the undo history keeps the removed modules alive.
    EXPECT_EQ (VOXE::JUCEModuleWindow::findWindowFor (deepPlugin), nullptr);
    EXPECT_FALSE (deepPlugin->isEditorOpen());
    EXPECT_NE (VOXE::JUCEModuleWindow::findWindowFor (besidePlugin), nullptr) << "not selected";
    EXPECT_EQ (root().indexOfModule (outer), -1);

    // The history holds the last reference to the removed sub-graph.
    undo().clearUndoHistory();
    besidePlugin->closeEditor();
    // The condition stays false, so the loop runs out its limit of 50 and delivers waiting
    // messages before the scene is taken down.
    testsupport::runMessageLoopUntil ([] { return false; }, 50);
}

//==============================================================================
TEST_F (GraphViewMenus, ARenameKeepsTheTypedNameWhicheverWayItEnds)
{
    // The fractions show how the rename field is placed: 120.4 and 80.7 become 120 and 80, cut off
    // and not rounded.
    auto* subGraph = add (newSubGraph (120.4f, 80.7f));
    view().createModuleImage (subGraph);
    scene->editor.setBounds (0, 0, 800, 600);
    // The field needs a visible component on the desktop above it to take the keyboard focus.
    scene->editor.addToDesktop (0);
    scene->editor.setVisible (true);

    // Each way ends through the editor's own messages, as typing would.
    const std::vector<std::pair<const char*, std::function<void (juce::TextEditor&)>>> endings = {
        { "Return", [] (juce::TextEditor& e) { e.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); } },
        { "Escape", [] (juce::TextEditor& e) { e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "focus lost", [] (juce::TextEditor& e) { e.focusLost (juce::Component::focusChangedDirectly); } },
    };

    for (const auto& [how, end] : endings)
    {
        SCOPED_TRACE (how);
        // 2 is the "Rename" item. The call returns while the rename is still open, so the checks
        // below see it in progress.
        EXPECT_FALSE (view().applyModuleMenuResult (2, *subGraph)) << "the press ends at the rename";

        // The view keeps one field for all renames: it is a child of the view while a rename runs
        // and has no parent afterwards.
        auto& editor = view().getRenameEditor();
        EXPECT_TRUE (view().isMenuOrRenameActive());
        EXPECT_EQ (editor.getParentComponent(), &view());
        EXPECT_EQ (editor.getText(), subGraph->getName());
        float x, y, w, h;
        subGraph->getBounds (x, y, w, h);
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (120, 80, (int) w, 22));

        editor.setText (juce::String ("Renamed by ") + how);
        end (editor);
        // TextEditor reports these endings through posted messages, so the rename is finished only
        // after the loop has run; the field losing its parent is the sign of that.
        testsupport::runMessageLoopUntil ([&] { return editor.getParentComponent() == nullptr; }, 2000);

        // Escape counts as an ending and not as a cancel: the typed name stays.
        EXPECT_EQ (subGraph->getName(), juce::String ("Renamed by ") + how);
        EXPECT_EQ (editor.getParentComponent(), nullptr);
        EXPECT_FALSE (view().isMenuOrRenameActive());
    }

    // Three renames have been made, and none of them is an undo step.
    EXPECT_FALSE (undo().canUndo());
    scene->editor.removeFromDesktop();
}

TEST_F (GraphViewMenus, ARealPopupMenuIsOpenedByTheRightButtonAndPickedThroughItsWindow)
{
    scene->editor.setBounds (100, 100, 800, 600);
    scene->editor.addToDesktop (0);
    scene->editor.setVisible (true);
    // With this hook empty the view opens a real menu window, and the press below waits in it.
    view().getMenuDialogs().showMenu = nullptr;
    testsupport::runMessageLoopUntil ([this] { return scene->editor.isShowing(); }, 2000);

    // Down past "Add Plugin" (a submenu) and the separator to "Add Piano Roll", then Return.
    bool picked = false;
    // Set up before the press, because the press does not return until the menu is closed. The
    // function is tried again as long as it returns false.
    testsupport::ScriptedUser user ([&]
    {
        auto* menu = juce::Component::getCurrentlyModalComponent();

        // Keys are sent through the window's peer, so the menu has to be on screen and have one
        // first.
        if (menu == nullptr || ! menu->isShowing() || menu->getPeer() == nullptr)
            return false;

        EXPECT_TRUE (view().isMenuOrRenameActive());
        auto* peer = menu->getPeer();
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        picked = true;
        return true;
    });

    // The start of the waiting time. The difference below is unsigned and stays right even if the
    // counter wraps.
    const auto safety = juce::Time::getMillisecondCounter();
    testsupport::ScriptedUser watchdog ([&]
    {
        // If the menu is not closed within ten seconds, it is dismissed. The press then returns
        // and the test fails on its checks instead of hanging.
        if (juce::Time::getMillisecondCounter() - safety < 10000)
            return false;

        juce::PopupMenu::dismissAllActiveMenus();
        return true;
    });

    testsupport::PeerMouse mouse (view());
    const juce::Point<int> press (300, 200);
    mouse.move (press);
    mouse.down (press, juce::ModifierKeys::rightButtonModifier);   // runs the menu's loop
    mouse.up (press);

    // Tells a menu that was really used from one the watchdog had to dismiss.
    EXPECT_TRUE (picked);
    EXPECT_FALSE (view().isMenuOrRenameActive());
    // Fatal, because the module is read by index afterwards.
    ASSERT_EQ (root().getNumModules(), 1u);
    EXPECT_NE (dynamic_cast<PianoRollModule*> (root().getModule (0)), nullptr);
    EXPECT_EQ (undo().getUndoDescription(), "Modular View: Add Piano Roll");

    float x, y, w, h;
    root().getModule (0)->getBounds (x, y, w, h);
    // The piano roll lands where the button went down, at 300, 200, not where the menu item was.
    EXPECT_EQ (juce::Point<float> (x, y), press.toFloat());

    scene->editor.removeFromDesktop();
}

} // namespace
