/*
 * Drives a whole piano-roll window as a user would, with drags, wheel turns, key presses and a
 * modal dialog, and checks the ranges, notes and commands that result. Tests bind the list of a
 * Scene to the window, open it on the desktop where input or a focus is needed, act, and then
 * compare. The scroll bars hold the beats and keys to show, and the grid glides towards them, so
 * settle() has to come between a scroll or zoom and a check of the grid. The vertical bar counts
 * downwards from key 127, which turns up in many of the expected numbers. Note changes go through
 * the undo manager of the fixture's scene, which the window shares.
 */
#include <gtest/gtest.h>

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/env/EnvTestKit.h"

#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "audio/pianoroll/gui/QuantizeComponent.h"
#include "tests/pianoroll_gui/NoteGridTestKit.h"
#include "tests/support/PeerMouse.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/ScriptedUser.h"
#include "tests/support/XScreenshot.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using notegridtest::Scene;
using Keys = juce::ModifierKeys;
using testsupport::runMessageLoopUntil;

/** A window of 1000 x 620 pixels: a grid 310 pixels high, which makes 20 rows of 15.5
    pixels at the initial zoom. */
class PianoRollWindow : public envtest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();

        if (IsSkipped())
            return;

        // Of the 620 pixels the grid gets half at first, which is the 310 the tests reckon with.
        window.setBounds (500, 300, 1000, 620);
    }

    void TearDown() override
    {
        window.removeFromDesktop();
        // Lets go of the list while the scene that owns it still exists.
        window.setPianoRollEventList (nullptr);
        RendererTest::TearDown();
    }

    void openWindow()
    {
        window.addToDesktop (0);
        window.setVisible (true);
        // Showing a window takes some turns of the message loop; input sent before there is a peer
        // would have nowhere to go.
        runMessageLoopUntil ([this] { return window.getPeer() != nullptr && window.isShowing(); });
    }

    /** Until the bars and the shown ranges have glided to their targets. */
    bool settle()
    {
        return runMessageLoopUntil ([this]
        {
            // Both ends must agree, so a range that has the right size but is still moving does
            // not count as settled.
            const auto near = [] (juce::Range<double> a, juce::Range<double> b)
            {
                return std::abs (a.getStart() - b.getStart()) < 1.0e-4 && std::abs (a.getEnd() - b.getEnd()) < 1.0e-4;
            };

            // The qualified calls read the range the base class holds, past the bar's own
            // getCurrentRange(); the two agree once the bar has stopped gliding.
            return near (window.getCurrentHorizontalRange(), window.getTargetHorizontalRange())
                && near (window.getCurrentVerticalRange(), window.getTargetVerticalRange())
                && near (window.getHorizontalScrollBar().getCurrentRange(),
                         window.getHorizontalScrollBar().juce::ScrollBar::getCurrentRange())
                && near (window.getVerticalScrollBar().getCurrentRange(),
                         window.getVerticalScrollBar().juce::ScrollBar::getCurrentRange());
        }, 5000);
    }

    /** Every key of the keyboard in the grid's rows lies beside its row: its key covers
        the row's middle, and each C starts where its row does, within a pixel. */
    void expectKeysBesideRows (const char* when)
    {
        auto& grid = window.getGrid();
        auto& keyboard = window.getKeyboard();
        // Takes only rows that are wholly in view: a view from 52.3 to 72.7 gives keys 53 to 71.
        const int low = (int) std::ceil (grid.getViewBottomNote());
        const int high = (int) std::floor (grid.getViewTopNote()) - 1;
        // With no row in view the loop would check nothing and the test would pass for no reason.
        ASSERT_LT (low, high) << when;

        // The view can reach past the keys the keyboard has, so the loop keeps to those both of
        // them show.
        for (int key = juce::jmax (low, keyboard.getRangeStart()); key <= juce::jmin (high, keyboard.getRangeEnd()); ++key)
        {
            // Key and row are each known in their own component's coordinates; both are brought
            // into the window's before they are compared.
            const auto keyArea = window.getLocalArea (&keyboard, keyboard.getRectangleForKey (key));
            const double rowMiddle = grid.getY() + grid.noteToY (key + 0.5) + 0.5;
            EXPECT_TRUE (keyArea.getY() <= rowMiddle && rowMiddle <= keyArea.getBottom())
                << when << ": key " << key << " spans " << keyArea.getY() << ".." << keyArea.getBottom()
                << ", its row's middle is at " << rowMiddle;

            // White keys are taller than a row, so in mid-octave their edges do not meet the row
            // edges. At a C both octaves begin, and as y grows downwards its lower edge is where
            // the row starts.
            if (key % 12 == 0)
            {
                EXPECT_NEAR (keyArea.getBottom(), grid.getY() + grid.noteToY (key) + 1.0, 1.0) << when << ": C " << key;
            }
        }
    }

    // Declared before the window, which holds a pointer to its undo manager and so must be
    // destroyed first.
    Scene scene;
    PianoRollComponent window { &scene.undoManager };
};

//==============================================================================
TEST_F (PianoRollWindow, BindingAListCentresItsKeysInTheRows)
{
    struct Case { std::vector<int> pitches; double barStart, lowKey, highKey; };
    // Twenty rows are centred on the middle of the lowest and highest pitch: 60 and 64 give 62, so
    // keys 52 to 72, and the bar starts at 127 - 72 = 55. An empty list shows 48 to 68, so the bar
    // starts at 127 - 68 = 59.
    const Case cases[] = { { {}, 59.0, 48.0, 68.0 }, { { 60, 64, 62 }, 55.0, 52.0, 72.0 } };

    for (const auto& c : cases)
    {
        // Lives for one round only, so the list is unbound at the end of the round before it goes.
        Scene notes;

        for (auto pitch : c.pitches)
            notes.add ({ 1.0, pitch });

        window.setPianoRollEventList (&notes.list);
        auto& bar = window.getVerticalScrollBar();
        // 310 pixels at 15.5 pixels a row.
        EXPECT_DOUBLE_EQ (bar.getCurrentRangeSize(), 20.0);
        EXPECT_DOUBLE_EQ (bar.getCurrentRangeStart(), c.barStart);

        // At once, without gliding.
        EXPECT_DOUBLE_EQ (window.getGrid().getViewBottomNote(), c.lowKey);
        EXPECT_DOUBLE_EQ (window.getGrid().getViewTopNote(), c.highKey);
        window.setPianoRollEventList (nullptr);
    }

    // Unbinding leaves the keys where they were.
    EXPECT_DOUBLE_EQ (window.getGrid().getViewBottomNote(), 52.0);
}

TEST_F (PianoRollWindow, AListDestroyedWhileShownLeavesTheWindowEmpty)
{
    // Held by pointer so that the list can be destroyed in the middle of the test, with the window
    // still bound to it.
    auto notes = std::make_unique<Scene>();
    notes->add ({ 1.0, 60 }, true);
    window.setPianoRollEventList (&notes->list);
    // Has the grid gather the selected note first, so that it has dealt with notes of the list
    // before they vanish.
    window.getGrid().collectSelectedNotes();

    notes.reset();
    // Nobody called setPianoRollEventList (nullptr): window and grid must have dropped the list by
    // themselves when it was destroyed.
    EXPECT_EQ (window.getPianoRollEventList(), nullptr);
    EXPECT_EQ (window.getGrid().getMidiEventList(), nullptr);

    juce::ApplicationCommandInfo info (PianoRollComponent::copyCommand);
    window.getCommandInfo (PianoRollComponent::copyCommand, info);
    EXPECT_NE (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    // A timer tick may well come after the list has gone, and must get by without one.
    window.timerCallback();
}

TEST_F (PianoRollWindow, TheTimeScrollReachesEightBeatsPastTheLoopAndTheLastNote)
{
    EXPECT_EQ (window.getHorizontalScrollBar().getMaximumRangeLimit(), 16.0) << "before any list";

    scene.list.setLoopEnd (Timestamp (4.0));
    window.setPianoRollEventList (&scene.list);
    // Loop end 4 plus 8 beats.
    EXPECT_EQ (window.getHorizontalScrollBar().getMaximumRangeLimit(), 12.0);

    scene.add ({ 26.0, 60, 4.0 });
    // Has the window work out the limit again now that the list has grown.
    window.adaptSize();
    // The last note ends at 26 + 4 = 30, past the loop end at 4, and 8 beats are added to the
    // later of the two.
    EXPECT_EQ (window.getHorizontalScrollBar().getMaximumRangeLimit(), 38.0);

    window.setPianoRollEventList (nullptr);
    // Without a list only the 8 beats remain, not the 16 from before the first binding.
    EXPECT_EQ (window.getHorizontalScrollBar().getMaximumRangeLimit(), 8.0);
}

TEST_F (PianoRollWindow, TheSplitterGivesTheGridAQuarterToThreeQuartersOfTheHeight)
{
    openWindow();
    auto& splitter = window.getResizer();
    testsupport::PeerMouse mouse (window);

    struct Case { int dragBy; float fraction; };
    // Each drag starts where the last one ended. From the middle, 310 + 62 = 372 pixels is 0.6 of
    // 620; the drags by 1000 pixels run into the limits at 465 and 155 pixels.
    const Case cases[] = { { 62, 0.6f }, { 1000, 0.75f }, { -1000, 0.25f } };

    for (const auto& c : cases)
    {
        // In the window's coordinates: the splitter moves along under the pointer.
        const auto middle = splitter.getBounds().getCentre();
        mouse.move (middle);
        mouse.down (middle);
        // Stops halfway first: a splitter that added each offset to its already moved position
        // would overshoot on the second drag.
        mouse.drag (middle.translated (0, c.dragBy / 2));
        mouse.drag (middle.translated (0, c.dragBy));
        mouse.up (middle.translated (0, c.dragBy));

        EXPECT_NEAR (window.getGridHeightFraction(), c.fraction, 1.0e-6) << c.dragBy;
        EXPECT_EQ (window.getGrid().getHeight(), (int) (620 * c.fraction));
        // The parts stay joined: the splitter sits right under the grid, and the velocity lane
        // still ends at the window's bottom edge.
        EXPECT_EQ (splitter.getY(), window.getGrid().getBottom());
        EXPECT_EQ (window.getVelocityView().getBottom(), 620);
    }
}

TEST_F (PianoRollWindow, KeysStayBesideTheirRowsAfterScrollsAndZooms)
{
    scene.add ({ 1.0, 60 });
    window.setPianoRollEventList (&scene.list);
    openWindow();
    expectKeysBesideRows ("bound");

    envtest::Pointer pointer (window);
    // Over the keyboard at the left edge, 100 pixels below the top of the rows.
    const juce::Point<int> onKeys { 30, window.getGrid().getY() + 100 };
    pointer.move (onKeys);

    // The keyboard scrolls the rows, by fractions of a row too.
    const double barStart = window.getVerticalScrollBar().getCurrentRangeStart();
    pointer.wheel (onKeys, -0.35f);
    ASSERT_TRUE (settle());
    // A turn of 0.35 scrolls 0.5 * 3.5 = 1.75 rows. The bar counts from the top key, so a larger
    // start means lower keys.
    EXPECT_NEAR (window.getVerticalScrollBar().getCurrentRangeStart(), barStart + 0.5 * 3.5, 1.0e-9) << "lower keys";
    expectKeysBesideRows ("after the wheel on the keys");

    window.getVerticalZoom().setZoom (0.8, true);
    ASSERT_TRUE (settle());
    // Row height runs from 8 pixels at zoom 0 by 30 more at zoom 1: 0.8 gives 32, and the initial
    // 15.5 matches zoom 0.25.
    EXPECT_NEAR (window.getGrid().getNoteHeight(), 8.0 + 30.0 * 0.8, 0.05);
    expectKeysBesideRows ("zoomed in");

    window.getVerticalZoom().setZoom (0.0, true);
    ASSERT_TRUE (settle());
    // At 8 pixels a row, almost 39 rows are in view, so small errors in the key positions would
    // add up to more than a row's half.
    expectKeysBesideRows ("zoomed out");

    window.getVerticalScrollBar().setCurrentRange (20.3, 33.7, true);
    ASSERT_TRUE (settle());
    // The bar's end is 20.3 + 33.7 = 54 keys below 127, so the bottom key is 73, while the top
    // edge falls inside a row at 106.7.
    EXPECT_DOUBLE_EQ (window.getGrid().getViewBottomNote(), 127.0 - 54.0);
    expectKeysBesideRows ("thumb resized");

    // The top of the key range.
    window.getVerticalScrollBar().setCurrentRange (0.0, 25.0, true);
    // The view now spans keys 102 to 127, where the range can go no higher.
    ASSERT_TRUE (settle());
    expectKeysBesideRows ("at the top");
}

//==============================================================================
TEST_F (PianoRollWindow, TheWheelZoomsTimeAboutThePointerScrollsKeysOrNudges)
{
    // Lets the time range reach 16 + 8 = 24 beats, so the zooms below are not cut short at the
    // end.
    scene.list.setLoopEnd (Timestamp (16.0));
    window.setPianoRollEventList (&scene.list);
    openWindow();
    window.getHorizontalScrollBar().setCurrentRange (2.0, 8.0, true);
    ASSERT_TRUE (settle());

    window.showDestination (2); // the envelope lane, empty
    auto* envelopeView = window.getEnvView();
    // The last case points at this view, so it has to exist before the table is built.
    ASSERT_NE (envelopeView, nullptr);

    struct Case { const char* where; juce::Component* over; int keys; float deltaY; double factor; };
    // A turn of zero zooms in like a positive one; only a negative turn zooms out. The factors
    // alternate, so the length goes 8, 6, 8, 6, 8 and stays clear of the limits.
    const Case cases[] = {
        { "ruler, deltaY 0", &window.getMeter(), 0, 0.0f, 0.75 },
        { "ruler, down", &window.getMeter(), 0, -0.5f, 1.0 / 0.75 },
        { "grid with Ctrl", &window.getGrid(), Keys::ctrlModifier, 0.5f, 0.75 },
        { "envelope lane", envelopeView, 0, -0.5f, 1.0 / 0.75 },
    };

    for (const auto& c : cases)
    {
        envtest::Pointer pointer (*c.over);
        // A third of the way across, so that a zoom about the middle or the left edge would be
        // caught.
        const juce::Point<int> at { c.over->getWidth() / 3, c.over->getHeight() / 2 };
        pointer.move (at);
        pointer.holdKeys (c.keys);

        const auto before = window.getHorizontalScrollBar().getCurrentRange();
        const double fraction = at.x / (double) c.over->getWidth();
        pointer.wheel (at, c.deltaY);
        const auto after = window.getHorizontalScrollBar().getCurrentRange();

        EXPECT_NEAR (after.getLength(), before.getLength() * c.factor, 1.0e-9) << c.where;
        // The time at the pointer is start + length * fraction. With a fraction of 1/3, the range
        // from 2 to 10 has 4.667 there; at a length of 6 the start must move to 2.667 to keep it.
        EXPECT_NEAR (after.getStart() + after.getLength() * fraction, before.getStart() + before.getLength() * fraction, 1.0e-9)
            << c.where << ": the time under the pointer stays";
        // Releases Ctrl, so that it does not carry over into the next case.
        pointer.holdKeys (0);
    }

    // The velocity lane zooms too.
    window.showDestination (PianoRollComponent::velocityDestinationId);
    envtest::Pointer onLane (window.getVelocityView());
    onLane.move ({ 100, 20 });
    // Only the size is compared here, as the loop above has already checked the fixed point.
    const double size = window.getHorizontalScrollBar().getCurrentRangeSize();
    onLane.wheel ({ 100, 20 }, 0.5f);
    EXPECT_NEAR (window.getHorizontalScrollBar().getCurrentRangeSize(), size * 0.75, 1.0e-9);

    // Without keys the grid scrolls the rows, and leaves the time alone.
    const auto time = window.getHorizontalScrollBar().getCurrentRange();
    const double barStart = window.getVerticalScrollBar().getCurrentRangeStart();
    envtest::Pointer onGrid (window.getGrid());
    onGrid.move ({ 200, 100 });
    onGrid.wheel ({ 200, 100 }, 0.5f);
    ASSERT_TRUE (settle());
    // 0.5 * 5 = 2.5 rows, the same rate as over the keyboard; a smaller bar start shows higher
    // keys.
    EXPECT_NEAR (window.getVerticalScrollBar().getCurrentRangeStart(), barStart - 2.5, 1.0e-9) << "higher keys";
    EXPECT_EQ (window.getHorizontalScrollBar().getCurrentRange(), time);
}

//==============================================================================
TEST_F (PianoRollWindow, SnapItemsGiveTheirGrids)
{
    // The initial choice is announced by a message, so the grid has no snap to compare until the
    // message loop has run.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return window.getGrid().getSnap() == Timestamp (0.25); }, 2000))
        << "\"1/4 Beat\" once the construction's message arrives";
    EXPECT_EQ (window.getSnapComboBox().getText(), "1/4 Beat");

    struct Case { const char* item; double grid; };
    // The position in this table is also the item's index in the box, so the order has to match.
    // Values are in beats, with 0 for no snapping.
    const Case cases[] = { { "Off", 0.0 }, { "Bar", 4.0 }, { "Beat", 1.0 }, { "1/4 Beat", 0.25 }, { "1/16 Beat", 0.125 } };

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        // The synchronous notification runs the handlers before the call returns, so the results
        // can be read on the next lines.
        window.getSnapComboBox().setSelectedItemIndex (i, juce::sendNotificationSync);
        EXPECT_EQ (window.getSnapComboBox().getText(), cases[i].item);
        EXPECT_EQ (window.getGrid().getSnap(), Timestamp (cases[i].grid)) << cases[i].item;
        // The envelope editor keeps a snap of its own and has to follow the same choice.
        EXPECT_EQ (window.getEnvComponent().getSnapX(), cases[i].grid) << cases[i].item;
    }
}

//==============================================================================
TEST_F (PianoRollWindow, CommandsHaveTheirIdsNamesKeysAndActiveStates)
{
    window.setPianoRollEventList (&scene.list);

    juce::Array<juce::CommandID> ids;
    window.getAllCommands (ids);
    // The comparison covers the order too: 103 comes after 105 in the window's list, unlike in the
    // table below.
    EXPECT_EQ (ids, juce::Array<juce::CommandID> ({ 100, 101, 102, 104, 105, 103, 106 }));

    const auto key = [] (int code, int mods = 0) { return juce::KeyPress (code, mods, 0); };
    const int ctrl = Keys::ctrlModifier;

    struct Row { int id; const char* name; std::vector<juce::KeyPress> keys; };
    const Row rows[] = {
        { 100, "Copy", { key ('c', ctrl) } },
        { 101, "Cut", { key ('x', ctrl) } },
        { 102, "Paste", { key ('v', ctrl) } },
        { 103, "Select All", { key ('a', ctrl) } },
        { 104, "Delete", { key (juce::KeyPress::backspaceKey), key (juce::KeyPress::deleteKey) } },
        { 105, "Duplicate", { key ('d', ctrl) } },
        { 106, "Quantize", { key ('q') } },
    };

    // Asks the window afresh on every call. The states come in the order of rows: Copy, Cut,
    // Paste, Select All, Delete, Duplicate, Quantize.
    const auto activeStates = [&]
    {
        std::vector<bool> states;

        for (const auto& row : rows)
        {
            // A new info each time, so no flag from an earlier query can show through.
            juce::ApplicationCommandInfo info (row.id);
            window.getCommandInfo (row.id, info);
            states.push_back ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0);
        }

        return states;
    };

    for (const auto& row : rows)
    {
        juce::ApplicationCommandInfo info (row.id);
        window.getCommandInfo (row.id, info);
        EXPECT_EQ (info.shortName, row.name);
        EXPECT_EQ (info.description, row.name);
        EXPECT_EQ (info.categoryName, "Edit");
        // Stops the test here on a mismatch, since the loop below indexes by the expected number
        // of keys.
        ASSERT_EQ (info.defaultKeypresses.size(), (int) row.keys.size()) << row.name;

        for (size_t k = 0; k < row.keys.size(); ++k)
            EXPECT_EQ (info.defaultKeypresses[(int) k], row.keys[k]) << row.name;
    }

    // Copy, cut, duplicate and quantize need a selection, paste a clipboard.
    using States = std::vector<bool>;
    // With nothing selected and nothing copied, only Select All and Delete are active.
    EXPECT_EQ (activeStates(), (States { false, false, false, true, true, false, false }));
    // Added straight to the list: the window must find the selection when asked, as no command has
    // told it.
    scene.add ({ 1.0, 60 }, true);
    EXPECT_EQ (activeStates(), (States { true, true, false, true, true, true, true }));
    window.getGrid().copySelectedNotesToClipboard();
    EXPECT_EQ (activeStates(), (States { true, true, true, true, true, true, true }));

    juce::ApplicationCommandTarget::InvocationInfo other (3);
    // Returning false for an id it does not own lets a command manager offer the command to
    // another target.
    EXPECT_FALSE (window.perform (other)) << "not the window's";
}

TEST_F (PianoRollWindow, KeysReachTheCommandsAndEachPasteLandsAQuarterLater)
{
    window.setPianoRollEventList (&scene.list);
    scene.add ({ 1.0, 60 }, true);
    scene.add ({ 2.0, 62 });
    openWindow();

    juce::ApplicationCommandManager commands;
    commands.registerAllCommandsForTarget (&window);
    // The mappings turn key presses that reach the window into commands, so the test covers the
    // default keys as well as perform().
    window.addKeyListener (commands.getKeyMappings());
    window.getGrid().grabKeyboardFocus();
    // Key presses go to the focused component first and then up through its parents, so the focus
    // has to be inside the window.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.getGrid().hasKeyboardFocus (false); }, 3000));

    auto* peer = window.getPeer();
    const auto press = [&] (int code, int mods = 0) { peer->handleKeyPress (juce::KeyPress (code, mods, 0)); };
    const int ctrl = Keys::ctrlModifier;

    press ('c', ctrl);
    press ('v', ctrl);
    press ('v', ctrl);
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Paste Notes");
    // The copied note starts at 1.0; the first paste lands at 1.25 and the second at 1.5, in front
    // of the unselected note at 2.0.
    EXPECT_EQ (scene.starts(), (std::vector<double> { 1.0, 1.25, 1.5, 2.0 }));

    press ('a', ctrl);
    EXPECT_EQ (window.getGrid().getSelectedEvents().size(), 4);

    // Select All has just taken in the four notes, pasted ones included, so deleting the selection
    // empties the list.
    press (juce::KeyPress::backspaceKey);
    EXPECT_EQ (scene.list.getNumEvents(), 0);

    // The manager is local and the window outlives it, so the listener must go before the manager
    // does.
    window.removeKeyListener (commands.getKeyMappings());
}

TEST_F (PianoRollWindow, SelectingAllByKeyRedrawsTheVelocityLane)
{
    window.setPianoRollEventList (&scene.list);
    scene.add ({ 1.0, 60 }, true);
    scene.add ({ 2.0, 62 });
    openWindow();
    // A view still gliding would change the lane's pixels by itself and make the comparison below
    // pass wrongly.
    ASSERT_TRUE (settle());

    juce::ApplicationCommandManager commands;
    commands.registerAllCommandsForTarget (&window);
    window.addKeyListener (commands.getKeyMappings());
    window.getGrid().grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.getGrid().hasKeyboardFocus (false); }, 3000));

    // The second note's stalk turns to the selected colour: nothing but the command tells the lane.
    const auto lane = [&] { return testsupport::captureScreenArea (window.getVelocityView().getScreenBounds()); };
    // The condition is never met, so this simply runs the message loop for 300 milliseconds to let
    // pending repaints reach the screen.
    runMessageLoopUntil ([] { return false; }, 300);
    const auto before = lane();
    window.getPeer()->handleKeyPress (juce::KeyPress ('a', Keys::ctrlModifier, 0));

    // Takes a new picture on each poll, because the repaint comes some time after the key press.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! testsupport::samePixels (lane(), before); }, 2000));
    window.removeKeyListener (commands.getKeyMappings());
}

//==============================================================================
/** The quantize dialog as it runs modally, found from inside its loop. */
QuantizeComponent* findQuantizeDialog()
{
    // Looks the dialog up by type and title, since perform() hands out no pointer to it while it
    // runs.
    auto* dialog = testsupport::findOnDesktop<juce::DialogWindow> ([] (juce::DialogWindow& d) { return d.getName() == "Quantize"; });
    auto* content = dialog != nullptr ? dynamic_cast<QuantizeComponent*> (dialog->getContentComponent()) : nullptr;

    // Ready once its focus timer has given it the keys.
    return content != nullptr && content->hasKeyboardFocus (false) ? content : nullptr;
}

// Returns every grid that is on rather than the first, so comparing with a single name also shows
// that the others are off.
std::vector<juce::String> toggledGrids (QuantizeComponent& dialog)
{
    std::vector<juce::String> on;

    for (auto* text : { "Bar", "Beat", "1/16th", "1/32th", "1/64th" })
        if (dialog.getGridToggle (text)->getToggleState())
            on.push_back (text);

    return on;
}

TEST_F (PianoRollWindow, TheQuantizeDialogRunsModallyAndKeepsItsSettings)
{
    window.setPianoRollEventList (&scene.list);
    scene.add ({ 1.0, 60 }, true);
    scene.add ({ 6.0, 62 }, true);
    scene.add ({ 3.0, 64 });
    openWindow();

    // The starting values differ from what the first dialog should show (100 and false), so a
    // script that never ran cannot pass for one that did.
    struct Seen { std::vector<juce::String> grids; double amount = -1.0; bool toNearest = true; };

    /** Opens the dialog with Q, notes what it opens on, lets act() change it, then sends the key. */
    const auto runDialog = [&] (std::function<void (QuantizeComponent&)> act, int closingKey)
    {
        Seen seen;
        bool gaveUp = false;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        // Set up before the command is performed, because perform() does not return until the
        // dialog is closed. The script is tried again until it returns true.
        testsupport::ScriptedUser user ([&]
        {
            auto* dialog = findQuantizeDialog();

            if (dialog == nullptr)
            {
                // A dialog that never takes the keys must not hang the tests.
                if (juce::Time::getMillisecondCounter() > deadline)
                    if (auto* modal = juce::Component::getCurrentlyModalComponent())
                        return gaveUp = true, modal->exitModalState (0), true;

                return false;
            }

            // Read before act() changes anything, so this is what the dialog opened with.
            seen = { toggledGrids (*dialog), dialog->getAmountSlider().getValue(), dialog->getToNearestToggle().getToggleState() };
            act (*dialog);
            // Comes last, as the key closes the dialog and the pointer must not be used after
            // that.
            dialog->getPeer()->handleKeyPress (juce::KeyPress (closingKey, 0, 0));
            return true;
        });

        juce::ApplicationCommandTarget::InvocationInfo quantize (PianoRollComponent::quantizeCommand);
        // Blocks in the dialog's modal loop, from inside which the script above does its work.
        EXPECT_TRUE (window.perform (quantize));
        EXPECT_TRUE (user.isDone());
        EXPECT_FALSE (gaveUp) << "the dialog never had the keyboard focus";
        EXPECT_EQ (findQuantizeDialog(), nullptr) << "closed and deleted";
        return seen;
    };

    // Bar at 50 %, Return: one step, each selected note halfway to the bar line before it.
    auto seen = runDialog ([] (QuantizeComponent& dialog)
    {
        testsupport::click (*dialog.getGridToggle ("Bar"));
        dialog.getAmountSlider().setValue (50.0, juce::sendNotificationSync);
    }, juce::KeyPress::returnKey);

    EXPECT_EQ (seen.grids, std::vector<juce::String> { "1/16th" });
    EXPECT_EQ (seen.amount, 100.0);
    EXPECT_FALSE (seen.toNearest);
    EXPECT_EQ (scene.undoManager.getUndoDescription(), "Quantize selected notes");
    // The bar line before 1.0 is 0 and the one before 6.0 is 4. Half of each distance gives 0.5
    // and 5.0, and the unselected note stays at 3.0.
    EXPECT_EQ (scene.starts(), (std::vector<double> { 0.5, 3.0, 5.0 }));
    ASSERT_TRUE (scene.undoManager.undo());
    EXPECT_EQ (scene.starts(), (std::vector<double> { 1.0, 3.0, 6.0 }));
    // A single undo brought both notes back and emptied the history, so they moved in one step.
    EXPECT_FALSE (scene.undoManager.canUndo()) << "one step";

    // "1/32th", Escape: no note moves, but the next dialog opens on it.
    seen = runDialog ([] (QuantizeComponent& dialog) { testsupport::click (*dialog.getGridToggle ("1/32th")); },
                      juce::KeyPress::escapeKey);
    // The first dialog's choices outlast both its closing and the undo of the notes it moved.
    EXPECT_EQ (seen.grids, std::vector<juce::String> { "Bar" });
    EXPECT_EQ (seen.amount, 50.0);
    EXPECT_EQ (scene.starts(), (std::vector<double> { 1.0, 3.0, 6.0 }));
    EXPECT_FALSE (scene.undoManager.canUndo());

    // Changes nothing and only reads what the cancelled dialog left behind.
    seen = runDialog ([] (QuantizeComponent&) {}, juce::KeyPress::escapeKey);
    EXPECT_EQ (seen.grids, std::vector<juce::String> { "1/32th" });
    // The window holds the grid as a length in beats: a bar of 4 beats divided by 32 is 1/8.
    EXPECT_EQ (window.getQuantizeGrid(), Timestamp (1, 8));
}

} // namespace
