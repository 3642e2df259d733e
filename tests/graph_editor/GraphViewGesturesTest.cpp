// The graph view's mouse gestures in a window on the X server: mouse events go through
// the window's peer as the window system's would, and the real pointer moves along
// (with its button held during drags), since drag steps read the desktop's pointer.

// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/graph_editor/GraphDrawingTestKit.h"

#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/audiograph/AudioGraphView_EditPinProperties.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/ScriptedUser.h"
#include "tests/support/XScreenshot.h"
#include "tests/support/XTestInput.h"

#include <X11/keysym.h>

#include <vector>

namespace
{
using testkit::TestModule;
using testsupport::XTestInput;
using Bytes = std::vector<uint8_t>;

/** The real pointer, button and Ctrl key through the X server, each followed by the same
    event handed to the window's peer. The framework takes the server's event through the
    peer first and finds the test's own a repeat, so both agree on every step: the press
    carries the keys the server says are held, and drag steps read where the pointer is. */
class Hand
{
public:
    explicit Hand (juce::Component& target) : component (target) {}

    void move (juce::Point<int> p)      { placePointer (p); send (p, 0); }
    void down (juce::Point<int> p, int keys = 0)
    {
        // The server's press comes first, with the keys really held, and the framework
        // takes it; the peer's press then repeats a state the framework already has.
        placePointer (p);
        holdControl (keys & juce::ModifierKeys::ctrlModifier);
        XTestInput::press();
        settleUntil ([] { return mainSource().isDragging(); });
        held = juce::ModifierKeys::leftButtonModifier | keys;
        send (p, held);
    }
    void drag (juce::Point<int> p)      { placePointer (p); send (p, held); }
    void up (juce::Point<int> p)
    {
        XTestInput::release();
        settleUntil ([] { return ! mainSource().isDragging(); });
        holdControl (false);
        held = 0;
        send (p, 0);
    }

    /** Hovers at from (coming from elsewhere, so the hover state is taken anew), presses,
        drags through the points and releases at the last. */
    void dragAlong (juce::Point<int> from, std::initializer_list<juce::Point<int>> through, int keys = 0)
    {
        move (from + juce::Point<int> (3, 3));
        move (from);
        down (from, keys);
        auto last = from;

        for (auto p : through)
            drag (last = p);

        up (last);
    }

    void click (juce::Point<int> p)         { move (p); down (p); up (p); }
    void doubleClick (juce::Point<int> p)   { move (p); down (p); up (p); down (p); up (p); }

    /** Double clicks until it has done what it should, three times at most. The framework
        takes a press held for more than 300 ms for a long press, not a click, and on a
        loaded machine the server's press and release can lie that far apart. */
    template <typename Condition>
    void doubleClickUntil (juce::Point<int> p, Condition&& done)
    {
        for (int attempt = 0; attempt < 3 && ! done(); ++attempt)
        {
            // Far enough from the last press not to count as a third click.
            if (attempt > 0)
                testsupport::runMessageLoopUntil ([] { return false; }, 2 * juce::MouseEvent::getDoubleClickTimeout());

            doubleClick (p);
        }
    }

private:
    void placePointer (juce::Point<int> p)
    {
        const auto screen = component.localPointToGlobal (p);
        XTestInput::moveTo (screen);
        XTestInput::runUntil (component, [screen] { return juce::Desktop::getMousePosition() == screen; }, 3000);
        settle();
    }

    static juce::MouseInputSource mainSource()  { return juce::Desktop::getInstance().getMainMouseSource(); }

    /** Lets the framework take what the server sent before the peer's event comes. */
    void settle()
    {
        juce::X11Symbols::getInstance()->xSync (XTestInput::display(), False);
        testsupport::runMessageLoopUntil ([] { return false; }, 20);
        XTestInput::wakeTheFrameworkFor (component);
        testsupport::runMessageLoopUntil ([] { return false; }, 10);
    }

    template <typename Condition>
    void settleUntil (Condition&& done)
    {
        XTestInput::runUntil (component, done, 3000);
        settle();
    }

    void holdControl (bool shouldHold)
    {
        if (shouldHold == controlHeld)
            return;

        auto* display = XTestInput::display();
        const auto code = juce::X11Symbols::getInstance()->xKeysymToKeycode (display, (::KeySym) XK_Control_L);
        XTestFakeKeyEvent (display, code, shouldHold ? True : False, CurrentTime);
        controlHeld = shouldHold;
        settle();
    }

    void send (juce::Point<int> p, int flags)
    {
        auto* peer = component.getPeer();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (&component, p.toFloat()),
                                juce::ModifierKeys (flags), juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        testsupport::runMessageLoopUntil ([] { return false; }, 5);
    }

    juce::Component& component;
    int held = 0;
    bool controlHeld = false;
};

constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

class GraphViewGestures : public graphdrawingtest::GraphEditorTest
{
protected:
    void SetUp() override
    {
        GraphEditorTest::SetUp();

        if (IsSkipped())
            return;

        if (! XTestInput::isAvailable())
            GTEST_SKIP() << "needs XTEST";

        scene.emplace();
        scene->editor.setBounds (100, 100, 800, 600);
        scene->editor.addToDesktop (0);
        scene->editor.setVisible (true);
        scene->show();
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return scene->editor.isShowing(); }));
        hand.emplace (view());
    }

    void TearDown() override
    {
        if (scene)
        {
            history().clearUndoHistory();
            scene->editor.setGraph (nullptr);
            scene->editor.removeFromDesktop();
            scene.reset();
        }

        GraphEditorTest::TearDown();
    }

    AudioGraphView& view()          { return scene->view(); }
    UndoManagerEx& history()        { return scene->undoManager; }
    VOXE::Graph& root()             { return *scene->root.graph; }

    TestModule* addModule (const char* name, float x, float y, int audioIns = 1)
    {
        auto* module = new TestModule (name, audioIns, 1);
        module->setBounds (x, y, 100.0f, 32.0f);
        root().addModule (module);
        view().createModuleImage (module);
        return module;
    }

    juce::Point<int> at (const VOXE::Pin* pin)      { return view().getPinPosition (pin).roundToInt(); }

    static juce::Point<int> centreOf (const VOXE::GraphObject& object)
    {
        float x, y, w, h;
        object.getBounds (x, y, w, h);
        return juce::Rectangle<float> (x, y, w, h).getCentre().roundToInt();
    }

    static juce::Point<float> positionOf (const VOXE::GraphObject& object)
    {
        float x, y, w, h;
        object.getBounds (x, y, w, h);
        return { x, y };
    }

    Bytes savedBytes()
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (VOXE::writeGraphToOutputStream (&root(), out));
        auto* data = static_cast<const uint8_t*> (out.getData());
        return { data, data + out.getDataSize() };
    }

    void connect (VOXE::Pin* from, VOXE::Pin* to, float gain)
    {
        history().beginNewTransaction ("set up");
        history().perform (new VOXE::Undoableaction_Graph_Connect_Pins (from, to, gain));
    }

    /** The last gesture left one step of that name: undone, the graph saves as before;
        redone, as after. */
    void expectOneStep (const juce::String& name, const Bytes& before)
    {
        const auto after = savedBytes();
        EXPECT_NE (after, before) << name << " changed nothing";
        EXPECT_EQ (history().getUndoDescription(), name);
        ASSERT_TRUE (history().undo());
        EXPECT_EQ (savedBytes(), before) << "undo of " << name;
        ASSERT_TRUE (history().redo());
        EXPECT_EQ (savedBytes(), after) << "redo of " << name;
    }

    static float gainBetween (VOXE::Pin* source, VOXE::Pin* destination)
    {
        for (unsigned i = 0; i < source->getNumConnections (VOXE::Out); ++i)
            if (auto* c = source->getConnections (VOXE::Out)[i]; c->getDestinationPin() == destination)
                return c->getMultiplier();

        return -1.0f;
    }

    std::optional<graphdrawingtest::EditorScene> scene;
    std::optional<Hand> hand;
};

//==============================================================================
TEST_F (GraphViewGestures, AnOutputDraggedOntoAnInputConnectsAtFullGainInOneStep)
{
    auto* source = addModule ("source", 100, 100);
    auto* destination = addModule ("destination", 400, 200);
    const auto before = savedBytes();

    // A click on a pin without a drag is no edit.
    hand->click (at (source->audioOut()));
    EXPECT_FALSE (history().canUndo());

    hand->dragAlong (at (source->audioOut()), { { 300, 180 }, at (destination->audioIn()) });
    EXPECT_EQ (gainBetween (source->audioOut(), destination->audioIn()), 1.0f);
    expectOneStep ("Modular View: Connect Pins", before);

    // Drawn the other way, from a free input onto an output.
    auto* third = addModule ("third", 400, 350);
    hand->dragAlong (at (third->audioIn()), { { 300, 300 }, at (source->audioOut()) });
    EXPECT_EQ (gainBetween (source->audioOut(), third->audioIn()), 1.0f);
}

TEST_F (GraphViewGestures, ALiftedConnectionIsReroutedWithItsGainRemovedOrLeftAlone)
{
    auto* top = addModule ("top", 100, 40);
    auto* middle = addModule ("middle", 100, 200);
    auto* bottom = addModule ("bottom", 100, 360);
    auto* destination = addModule ("destination", 450, 200);
    auto* other = addModule ("other", 450, 400);
    connect (middle->audioOut(), destination->audioIn(), 0.6f);
    connect (top->audioOut(), destination->audioIn(), 0.3f);
    connect (bottom->audioOut(), destination->audioIn(), 0.9f);

    const auto input = at (destination->audioIn());
    const auto upperHalf = input - juce::Point<int> (0, 3);
    const auto lowerHalf = input + juce::Point<int> (0, 3);

    // Which one comes off: held over the background, then brought back in place.
    struct Lift { juce::Point<int> press; TestModule* source; };

    for (auto [press, source] : { Lift { upperHalf, top }, Lift { lowerHalf, bottom } })
    {
        const auto steps = history().getUndoDescription();
        hand->move (press + juce::Point<int> (0, 20));
        hand->move (press);
        hand->down (press);
        hand->drag ({ 320, 560 });
        ASSERT_NE (view().getConnectionBeingMoved(), nullptr);
        EXPECT_EQ (view().getConnectionBeingMoved()->getSourcePin(), source->audioOut());
        hand->drag (input);
        hand->up (input);
        EXPECT_EQ (history().getUndoDescription(), steps) << "dropped back in place";
        EXPECT_EQ (destination->audioIn()->getNumConnections (VOXE::In), 3u);
    }

    // Onto another input: re-routed with its gain.
    auto before = savedBytes();
    hand->dragAlong (upperHalf, { { 400, 300 }, at (other->audioIn()) });
    EXPECT_EQ (gainBetween (top->audioOut(), other->audioIn()), 0.3f);
    EXPECT_EQ (gainBetween (top->audioOut(), destination->audioIn()), -1.0f);
    expectOneStep ("Modular View: Connect Pins", before);

    // Onto an output, or the background: it goes; undo brings it back.
    for (auto target : { at (other->audioOut()), juce::Point<int> (320, 560) })
    {
        before = savedBytes();
        hand->dragAlong (upperHalf, { { 400, 300 }, target });
        EXPECT_EQ (destination->audioIn()->getNumConnections (VOXE::In), 1u);
        expectOneStep ("Modular View: Connect Pins", before);
        ASSERT_TRUE (history().undo());
    }
}

TEST_F (GraphViewGestures, TheGainCircleFollowsTheVerticalDragWithinZeroAndOne)
{
    auto* source = addModule ("source", 100, 100);
    auto* destination = addModule ("destination", 400, 100);
    connect (source->audioOut(), destination->audioIn(), 0.5f);
    const auto circle = ((view().getPinPosition (source->audioOut()) + view().getPinPosition (destination->audioIn())) * 0.5f).roundToInt();

    struct Case { int dy; float gain; };

    for (auto [dy, gain] : { Case { -150, 1.0f }, Case { 80, 0.0f } })
    {
        const auto before = savedBytes();
        hand->dragAlong (circle, { circle.translated (0, dy / 2), circle.translated (0, dy) });
        EXPECT_EQ (gainBetween (source->audioOut(), destination->audioIn()), gain) << dy;
        expectOneStep ("Modular View: Change Connection Gain", before);
        ASSERT_TRUE (history().undo());
        EXPECT_EQ (gainBetween (source->audioOut(), destination->audioIn()), 0.5f);
    }
}

TEST_F (GraphViewGestures, AMoveExactlySidewaysWaitsForAVerticalOffset)
{
    auto* module = addModule ("module", 200, 200);
    const auto before = savedBytes();
    const auto grip = centreOf (*module);

    hand->click (grip);
    EXPECT_FALSE (history().canUndo()) << "a click moves nothing";

    hand->move (grip.translated (0, 5));
    hand->move (grip);
    hand->down (grip);
    hand->drag (grip.translated (30, 0));
    EXPECT_EQ (positionOf (*module), juce::Point<float> (200, 200));
    hand->drag (grip.translated (30, 10));
    EXPECT_EQ (positionOf (*module), juce::Point<float> (230, 210));
    hand->up (grip.translated (30, 10));
    expectOneStep ("Move Pin(s)/Module(s)", before);
}

TEST_F (GraphViewGestures, TheRubberBandSelectsWhatItTouchesAndAddsWithCtrl)
{
    auto* a = addModule ("a", 100, 100);
    auto* b = addModule ("b", 300, 100);
    auto* c = addModule ("c", 100, 400);

    hand->dragAlong ({ 50, 50 }, { { 150, 120 }, { 320, 120 } });
    EXPECT_TRUE (a->isSelected());
    EXPECT_TRUE (b->isSelected());
    EXPECT_FALSE (c->isSelected());

    hand->dragAlong ({ 50, 380 }, { { 120, 420 } }, ctrl);
    EXPECT_TRUE (a->isSelected() && b->isSelected() && c->isSelected());

    // Ctrl on a selected module deselects it; a plain press on the background clears all.
    hand->move (centreOf (*a));
    hand->down (centreOf (*a), ctrl);
    hand->up (centreOf (*a));
    EXPECT_FALSE (a->isSelected());
    EXPECT_TRUE (b->isSelected());

    hand->click ({ 600, 500 });
    EXPECT_FALSE (b->isSelected() || c->isSelected());
    EXPECT_FALSE (history().canUndo()) << "selection is not an edit";
}

TEST_F (GraphViewGestures, AGraphNodeMovesByItsOuterHalfAndConnectsFromItsInnerHalf)
{
    auto* module = addModule ("module", 300, 300);
    auto* node = scene->root.audioIn;
    node->setBounds (20, 300, 26, 10);

    // The input node's outer half is its left one: pressed there, it is selected and moves.
    auto before = savedBytes();
    hand->dragAlong ({ 26, 305 }, { { 40, 315 }, { 56, 325 } });
    EXPECT_TRUE (node->isSelected());
    EXPECT_EQ (positionOf (*node), juce::Point<float> (50, 320));
    expectOneStep ("Move Pin(s)/Module(s)", before);

    // From its inner half a connection is drawn; a module's pin pressed selects nothing.
    before = savedBytes();
    hand->dragAlong ({ 70, 325 }, { { 200, 320 }, at (module->audioIn()) });
    EXPECT_EQ (gainBetween (node, module->audioIn()), 1.0f);
    EXPECT_FALSE (module->isSelected());
    EXPECT_TRUE (node->isSelected());
    expectOneStep ("Modular View: Connect Pins", before);
}

//==============================================================================
// Keys work while a button is held: an undo or a removal mid-gesture takes what the
// gesture holds out of the graph, and the gesture then ends without an edit.

TEST_F (GraphViewGestures, AGestureWhoseObjectsLeftTheGraphEndsWithoutAnEdit)
{
    enum Gesture { lift, gain, move, connectFrom };
    enum TakeAway { undoTheConnection, deleteTheMover };
    struct Case { const char* name; Gesture gesture; TakeAway takeAway; };

    const Case cases[] = {
        { "lift", lift, undoTheConnection },
        { "gain", gain, undoTheConnection },
        { "move", move, deleteTheMover },
        { "connect", connectFrom, deleteTheMover },
    };

    for (auto& c : cases)
    {
        auto* source = addModule ("source", 100, 100);
        auto* destination = addModule ("destination", 400, 100);
        auto* mover = addModule ("mover", 100, 400);
        connect (source->audioOut(), destination->audioIn(), 0.5f);

        const auto press = c.gesture == lift ? at (destination->audioIn()).translated (0, -3)
                         : c.gesture == gain ? ((view().getPinPosition (source->audioOut())
                                                 + view().getPinPosition (destination->audioIn())) * 0.5f).roundToInt()
                         : c.gesture == move ? centreOf (*mover)
                                             : at (mover->audioOut());
        const auto release = at (mover->audioIn());

        hand->move (press.translated (0, 6));
        hand->move (press);
        hand->down (press);
        hand->drag (press.translated (20, -20));
        ASSERT_NE (view().getDragMode(), AudioGraphView::modeNone) << c.name;

        // As the keys would: the undone connection is deleted at once and a new step
        // drops the redo tail; the deleted module goes with the cleared history.
        if (c.takeAway == undoTheConnection)
        {
            // A gain drag has a step of its own by now, undone first.
            while (source->audioOut()->getNumConnections (VOXE::Out) > 0)
                ASSERT_TRUE (history().undo());

            history().beginNewTransaction ("nudge");
            history().perform (new VOXE::Undoableaction_Graph_Change_GraphObject_Bounds (
                reinterpret_cast<VOXE::GraphObject**> (&source), 1, std::vector<float> { 100 }.data(),
                std::vector<float> { 100 }.data(), 1, 1));
        }
        else
        {
            history().beginNewTransaction ("delete");
            history().perform (new VOXE::Undoableaction_Graph_Remove_Module (mover));
            history().clearUndoHistory();
        }

        const auto afterKeys = savedBytes();
        const auto stepsAfterKeys = history().getUndoDescription();

        hand->drag (press.translated (40, -60));
        hand->drag (release);
        hand->up (release);

        EXPECT_EQ (view().getDragMode(), AudioGraphView::modeNone) << c.name;
        EXPECT_EQ (savedBytes(), afterKeys) << c.name;
        EXPECT_EQ (history().getUndoDescription(), stepsAfterKeys) << c.name;

        history().clearUndoHistory();
        root().removeAllModules (false);
    }
}

//==============================================================================
TEST_F (GraphViewGestures, DoubleClicksToggleAPluginsWindowAndEnterSubGraphsAsUndoableSteps)
{
    auto* plugin = newPluginModule ("RackmereEditor");
    plugin->setBounds (100, 100, 100, 32);
    root().addModule (plugin);
    view().createModuleImage (plugin);

    auto pause = [] { testsupport::runMessageLoopUntil ([] { return false; }, 600); };

    hand->doubleClickUntil (centreOf (*plugin), [&] { return plugin->isEditorOpen(); });
    EXPECT_TRUE (plugin->isEditorOpen());
    pause();
    hand->doubleClickUntil (centreOf (*plugin), [&] { return ! plugin->isEditorOpen(); });
    EXPECT_FALSE (plugin->isEditorOpen());
    EXPECT_FALSE (history().canUndo()) << "a window is no edit";

    auto* outer = new VOXE::Graph();
    outer->setBounds (300, 300, 100, 32);
    root().addModule (outer);
    view().createModuleImage (outer);
    auto* inner = new VOXE::Graph();
    inner->setBounds (200, 200, 100, 32);
    outer->addModule (inner);

    pause();
    hand->doubleClickUntil (centreOf (*outer), [&] { return scene->editor.getAudioGraph() == outer; });
    ASSERT_EQ (scene->editor.getAudioGraph(), outer);
    EXPECT_EQ (history().getUndoDescription(), "Enter Graph Module");

    pause();
    hand->doubleClickUntil (centreOf (*inner), [&] { return scene->editor.getAudioGraph() == inner; });
    ASSERT_EQ (scene->editor.getAudioGraph(), inner);

    ASSERT_TRUE (history().undo());
    EXPECT_EQ (scene->editor.getAudioGraph(), outer);
    ASSERT_TRUE (history().undo());
    EXPECT_EQ (scene->editor.getAudioGraph(), &root());
    EXPECT_FALSE (history().canUndo());

    ASSERT_TRUE (history().redo());
    EXPECT_EQ (scene->editor.getAudioGraph(), outer);

    // Left by Escape's way, outside the history: undo still shows the enclosing graph.
    view().goBack();
    ASSERT_EQ (scene->editor.getAudioGraph(), &root());
    ASSERT_TRUE (history().undo());
    EXPECT_EQ (scene->editor.getAudioGraph(), &root());
    ASSERT_TRUE (history().redo());
    EXPECT_EQ (scene->editor.getAudioGraph(), outer);
}

//==============================================================================
TEST_F (GraphViewGestures, ADoubleClickOnAPinOpensItsPropertiesFormOutsideTheHistory)
{
    auto* module = addModule ("synth", 300, 200);
    scene->root.audioIn->setBounds (20, 300, 26, 10);

    struct Case
    {
        const char* name;
        VOXE::Pin* pin;
        int formHeight;
        int closingKey;
        const char* nameBefore;
        const char* nameAfter;
    };

    const Case cases[] =
    {
        { "a node of the shown graph, Return acts as OK", scene->root.audioIn, 86, juce::KeyPress::returnKey, "Audio In", "Mic" },
        { "a module's pin gets the name alone, Escape keeps it", module->audioIn(), 62, juce::KeyPress::escapeKey, "in 0", "in 0" },
    };

    for (const auto& c : cases)
    {
        testsupport::runMessageLoopUntil ([] { return false; }, 600);

        int shownHeight = 0;
        juce::String shownTitle, shownName;
        bool acted = false;
        const auto deadline = juce::Time::getMillisecondCounter() + 8000;

        // A form that does not come up as it should is closed, so the test fails
        // rather than hangs in the dialog's loop.
        testsupport::ScriptedUser user ([&]
        {
            auto* window = testsupport::findOnDesktop<juce::DialogWindow>();
            auto* form = window != nullptr ? dynamic_cast<AudioGraphView::EditPinPropertiesComponent*> (window->getContentComponent())
                                           : nullptr;

            if (form == nullptr || ! form->getNameField().hasKeyboardFocus (false))
            {
                if (juce::Time::getMillisecondCounter() < deadline)
                    return false;

                if (window != nullptr)
                    window->exitModalState (-1);

                return true;
            }

            shownTitle = window->getName();
            shownName = form->getNameField().getText();
            shownHeight = form->getHeight();
            auto* peer = form->getPeer();
            for (auto ch : juce::String ("Mic"))
                peer->handleKeyPress (juce::KeyPress ((int) ch, juce::ModifierKeys(), ch));

            peer->handleKeyPress (juce::KeyPress (c.closingKey));
            acted = true;
            return true;
        });

        hand->doubleClick (at (c.pin));
        testsupport::runMessageLoopUntil ([&] { return user.isDone()
                                                      && testsupport::findOnDesktop<juce::DialogWindow>() == nullptr; });

        EXPECT_TRUE (acted) << c.name << ": the form came up with its name field focused";
        EXPECT_EQ (testsupport::findOnDesktop<juce::DialogWindow>(), nullptr) << c.name << ": the key closed the form";
        EXPECT_EQ (shownTitle, "Node Properties") << c.name;
        EXPECT_EQ (shownName, juce::String (c.nameBefore)) << c.name;
        EXPECT_EQ (shownHeight, c.formHeight) << c.name;
        EXPECT_EQ (juce::String (c.pin->getName()), c.nameAfter) << c.name;
        EXPECT_FALSE (history().canUndo()) << c.name;
        EXPECT_EQ (view().getDragMode(), AudioGraphView::modeNone) << c.name;
    }
}

//==============================================================================
TEST_F (GraphViewGestures, OnScreenTheBandAndTheConnectionBeingDrawnShowWhileHeld)
{
    auto* source = addModule ("source", 100, 100);
    auto* destination = addModule ("destination", 400, 250);
    const auto white = [] (juce::Colour c) { return c.getBrightness() > 0.9f && c.getSaturation() < 0.1f; };

    auto screenOfView = [this]
    {
        testsupport::runMessageLoopUntil ([] { return false; }, 150);
        return testsupport::captureScreenArea (view().getScreenBounds());
    };

    // A band from (50, 50) to (250, 200): its top edge is a white line over the background.
    hand->move ({ 50, 50 });
    hand->down ({ 50, 50 });
    hand->drag ({ 150, 120 });
    hand->drag ({ 250, 200 });
    auto shot = screenOfView();
    testsupport::keepScreenshot (shot, "graph_gestures_rubber_band");
    EXPECT_GT (testsupport::countPixels (shot, { 60, 49, 180, 3 }, white), 150);
    EXPECT_TRUE (source->isSelected());
    hand->up ({ 250, 200 });

    // Held a few pixels off the destination's input: the line snaps to it, and the
    // pin's name shows beside it.
    const auto input = at (destination->audioIn());
    hand->move (at (source->audioOut()));
    hand->down (at (source->audioOut()));
    hand->drag ({ 300, 200 });
    hand->drag (input.translated (4, -3));
    shot = screenOfView();
    testsupport::keepScreenshot (shot, "graph_gestures_connection_snapping");
    EXPECT_EQ (view().getHoveredPin(), destination->audioIn());
    EXPECT_GT (testsupport::countPixels (shot, juce::Rectangle<int> (at (source->audioOut()), input).reduced (20, 0), white), 30);
    const auto yellow = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 180 && c.getBlue() < 90; };
    EXPECT_GT (testsupport::countPixels (shot, { input.x - 36, input.y - 6, 24, 12 }, yellow), 10) << "the pin's label";
    hand->up (input.translated (4, -3));
    EXPECT_EQ (gainBetween (source->audioOut(), destination->audioIn()), 1.0f);
}

} // namespace
