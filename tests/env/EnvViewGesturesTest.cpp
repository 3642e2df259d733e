/*
 * Drives an envelope view with synthetic pointer, wheel and menu input, and judges each edit by
 * the envelope's points, its bytes and the undo history. A typical test lays out points, opens the
 * editor, takes the envelope's bytes, makes the gesture, and hands the earlier bytes to
 * expectOneStep, which undoes and redoes the edit. Points hold durations rather than times, so
 * many checks are about which neighbour's duration makes up for a change. The menu tests read the
 * built menu as rows, feed result ids straight to the handler, and finally pick an item in a live
 * popup.
 */
#include <gtest/gtest.h>

#include "tests/env/EnvTestKit.h"

namespace
{

using envtest::bytesOf;
using envtest::durationsOf;
using envtest::setPoints;

/** The view of an editor on the desktop, driven through its window's peer. */
class EnvViewGestures : public envtest::EditorWindowTest
{
protected:
    /** Undo of the last step gives the bytes of before, redo those after, under the name. */
    void expectOneStep (const juce::String& name, const juce::MemoryBlock& before)
    {
        // The state after the edit has to be taken before undoing, as the redo is compared with
        // it. The envelope ends up edited again, so a caller can go on from there. A failing
        // ASSERT here leaves this helper, not the test that called it.
        const auto after = bytesOf (env);
        EXPECT_EQ (undoManager.getUndoDescription(), name);
        ASSERT_TRUE (undoManager.undo());
        EXPECT_TRUE (bytesOf (env) == before) << "undo of " << name;
        ASSERT_TRUE (undoManager.redo());
        EXPECT_TRUE (bytesOf (env) == after) << "redo of " << name;
    }

    /** Presses at from, drags to to in a few steps, releases there. */
    void dragPointer (juce::Point<int> from, juce::Point<int> to)
    {
        envtest::Pointer pointer (view());
        pointer.move (from);
        pointer.down (from);

        // Multiplying before dividing keeps the rounding from adding up and lands the fourth step
        // exactly on the target: a distance of 10 pixels is covered at 2, 5, 7 and 10.
        for (int i = 1; i <= 4; ++i)
            pointer.drag (from + (to - from) * i / 4);

        pointer.up (to);
    }

    // The first number of each point is the time since the previous one, so these points lie at
    // beats 0, 1 and 2.
    void threePoints()
    {
        setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 1.0f } });
    }
};

TEST_F (EnvViewGestures, DraggingAPointMovesItAndSlidesTheLaterOnesOnlyWhenAsked)
{
    for (const bool sliding : { false, true })
    {
        threePoints();
        openEditor();
        view().setSlidingPointMove (sliding);
        // Whatever was recorded up to here is dropped, so a step found afterwards comes from the
        // drag.
        undoManager.clearUndoHistory();
        const auto before = bytesOf (env);

        dragPointer (at (1.0, 0.5), at (1.5, 0.5));

        // The middle point goes from beat 1 to 1.5, so its duration becomes 1.5. Sliding, the last
        // point keeps its duration of 1 and moves to 2.5; otherwise it stays at beat 2 and its
        // duration shrinks to 0.5.
        const std::vector<double> expected { 0.0, 1.5, sliding ? 1.0 : 0.5 };
        EXPECT_EQ (durationsOf (env), expected) << (sliding ? "sliding" : "not sliding");
        EXPECT_FLOAT_EQ (env.getData()[1].level, 0.5f);
        expectOneStep ("Envelope: Move Point", before);
        closeEditor();
    }
}

TEST_F (EnvViewGestures, APointStopsAtItsNeighboursAndTheFirstPointStays)
{
    threePoints();
    openEditor();

    dragPointer (at (1.0, 0.5), at (2.7, 0.5));
    // The pointer went to 2.7, but the point stops at its neighbour on beat 2, which is left with
    // a duration of 0.
    EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 2.0, 0.0 }));

    threePoints();
    // Pixel column 1 lies left of beat 0, so the point stops on the first one. The last point
    // stays at beat 2 and its duration grows from 1 to 2.
    dragPointer (at (1.0, 0.5), { 1, at (0.0, 0.5).y });
    EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 0.0, 2.0 }));

    threePoints();
    // The two drags above may leave steps of their own, which would make the canUndo check below
    // fail.
    undoManager.clearUndoHistory();
    const auto before = bytesOf (env);
    dragPointer (at (0.0, 0.0), at (0.8, 0.6));
    EXPECT_TRUE (bytesOf (env) == before);
    EXPECT_FALSE (undoManager.canUndo()) << "an empty move leaves no step";
}

TEST_F (EnvViewGestures, SnappingPlacesPointsOnTheGridUnlessShiftIsHeld)
{
    struct Case { bool shift; double expected; };

    // On a grid of 0.25, beat 1.37 is 0.12 from 1.25 and 0.13 from 1.5, so it snaps to 1.25. With
    // Shift the pointer's own time is kept.
    for (const auto c : { Case { false, 1.25 }, Case { true, 1.37 } })
    {
        threePoints();
        openEditor();
        view().setSnapX (0.25);
        undoManager.clearUndoHistory();
        const auto before = bytesOf (env);

        envtest::Pointer pointer (view());
        pointer.move (at (1.0, 0.5));
        pointer.down (at (1.0, 0.5));
        // The key is held from after the press until after the release, so it covers both drags
        // and the release itself.
        pointer.holdKeys (c.shift ? juce::ModifierKeys::shiftModifier : 0);
        pointer.drag (at (1.2, 0.5));
        pointer.drag (at (1.37, 0.5));
        pointer.up (at (1.37, 0.5));
        pointer.holdKeys (0);

        // The duration is measured from the previous point, at 0.
        EXPECT_NEAR (env.getData()[1].duration, c.expected, 1.0e-9) << (c.shift ? "with Shift" : "snapped");
        // The last point does not move, so its duration takes up the difference: 0.75 when
        // snapped, 0.63 with Shift.
        EXPECT_NEAR (env.Point_GetTime (2), 2.0, 1.0e-9);
        expectOneStep ("Envelope: Move Point", before);
        closeEditor();
    }
}

TEST_F (EnvViewGestures, DraggingATensionHandleBendsTheSegmentTowardItsLaterEnd)
{
    struct Case { float from, to; int pixelsUp; float expected; };

    // A pixel is worth 0.01 of tension, so 30 pixels give 0.3, while 150 would give 1.5 and are
    // held at 1. The same upward drag gives a negative tension on a falling segment.
    const Case cases[] =
    {
        { 0.0f, 1.0f, 30, 0.3f }, { 1.0f, 0.0f, 30, -0.3f },
        { 0.0f, 1.0f, 150, 1.0f }, { 1.0f, 0.0f, 150, -1.0f },
    };

    for (const auto& c : cases)
    {
        setPoints (env, { { 0.0, c.from }, { 4.0, c.to } });
        openEditor();
        undoManager.clearUndoHistory();
        const auto before = bytesOf (env);

        // The handle of a straight segment lies at its middle.
        const auto handle = at (2.0, 0.5);
        // A segment goes by the index of the point it ends at, which also holds its tension.
        // Checking the hit first tells a missed handle from a wrong tension.
        ASSERT_EQ (view().getCurvePointUnderMouse (handle.x, handle.y), 1);

        envtest::Pointer pointer (view());
        pointer.move (handle);
        pointer.down (handle);

        // Screen y grows downwards, so dragging up means subtracting: 30 pixels are covered at 6,
        // 12, 18, 24 and 30.
        for (int i = 1; i <= 5; ++i)
            pointer.drag (handle - juce::Point<int> (0, c.pixelsUp * i / 5));

        pointer.up (handle - juce::Point<int> (0, c.pixelsUp));

        EXPECT_NEAR (env.getData()[1].tension, c.expected, 1.0e-6) << c.from << " to " << c.to << ", " << c.pixelsUp;
        expectOneStep ("Envelope: Change Point Tension", before);
        closeEditor();
    }
}

TEST_F (EnvViewGestures, ARightClickOnATensionHandleResetsItsTension)
{
    setPoints (env, { { 0.0, 0.0f }, { 4.0, 1.0f, EnvPointMode::singleCurve, 0.7f } });
    openEditor();
    const auto before = bytesOf (env);

    // With a tension of 0.7 the handle is off the middle of the segment, so the view is asked for
    // its level.
    const auto handle = at (2.0, view().getCurveTensionPointY (&env, 1));
    envtest::Pointer pointer (view());
    pointer.move (handle);
    pointer.down (handle, juce::ModifierKeys::rightButtonModifier);
    pointer.up (handle);

    EXPECT_EQ (env.getData()[1].tension, 0.0f);
    expectOneStep ("Envelope: Reset Tension of Point", before);
}

TEST_F (EnvViewGestures, DoubleClickingEmptySpaceAddsASmoothPointOnTheGrid)
{
    setPoints (env, { { 0.0, 0.0f }, { 2.0, 1.0f } });
    openEditor();
    view().setSnapX (0.25);
    const auto before = bytesOf (env);

    envtest::Pointer (view()).doubleClick (at (1.1, 0.3));

    ASSERT_EQ (env.getNumPoints(), 3);
    const auto& added = env.getData()[1];
    // Beat 1.1 is nearest to 1.0 on the 0.25 grid. The level has no grid here; it comes from a
    // whole pixel row, hence the wider tolerance below.
    EXPECT_DOUBLE_EQ (added.duration, 1.0);
    EXPECT_EQ (added.mode, EnvPointMode::smooth);
    EXPECT_FLOAT_EQ (added.tension, 0.5f);
    EXPECT_NEAR (added.level, 0.3f, 0.005f);
    EXPECT_DOUBLE_EQ (env.Point_GetTime (2), 2.0);   // the later point keeps its time
    expectOneStep ("Envelope: Add Point", before);
}

TEST_F (EnvViewGestures, APointAddedOnACoarseGridStaysBetweenItsNeighbours)
{
    struct Case { const char* what; double secondPoint; bool sliding, locked; double at; };

    // On a grid of whole beats, 0.6 goes to beat 1, past the point at 0.7, and 1.3 goes to beat 1
    // as well, before the point at 1.2.
    const Case cases[] =
    {
        // The grid's nearest beat lies past the next point, and the later points slide.
        { "past the next point", 0.7, true, false, 0.6 },
        // Appended after a locked last point, the grid's nearest beat lies before it.
        { "before the last point", 1.2, false, true, 1.3 },
    };

    for (const auto& c : cases)
    {
        setPoints (env, { { 0.0, 0.0f }, { c.secondPoint, 1.0f } });
        openEditor();
        editor->setEnvToEdit (0, c.locked, false);
        // The view has to reach past the envelope's end, or the second case could not click at
        // 1.3, beyond the last point at 1.2.
        editor->setHorizontalViewRange (0.0, 4.0);
        view().setSlidingPointMove (c.sliding);
        view().setSnapX (1.0);

        undoManager.clearUndoHistory();
        const auto before = bytesOf (env);

        envtest::Pointer (view()).doubleClick (at (c.at, 0.3));

        // The envelope refuses negative durations by itself, so a point placed out of
        // order shows only on undo, which would hand the neighbour a wrong duration.
        ASSERT_EQ (env.getNumPoints(), 3) << c.what;
        for (const auto d : durationsOf (env))
            EXPECT_GE (d, 0.0) << c.what;

        expectOneStep ("Envelope: Add Point", before);

        closeEditor();
    }
}

TEST_F (EnvViewGestures, DoubleClickingAPointDeletesItOnlyWithThreePointsOrMore)
{
    setPoints (env, { { 0.0, 0.0f }, { 2.0, 1.0f } });
    openEditor();
    const auto twoPoints = bytesOf (env);

    envtest::Pointer pointer (view());
    pointer.doubleClick (at (2.0, 1.0));
    EXPECT_TRUE (bytesOf (env) == twoPoints);

    threePoints();
    const auto before = bytesOf (env);
    pointer.doubleClick (at (0.0, 0.0));
    EXPECT_EQ (env.getNumPoints(), 3) << "the first point stays";

    settle();
    pointer.doubleClick (at (1.0, 0.5));
    ASSERT_EQ (env.getNumPoints(), 2);
    // The last point keeps its time, so its duration has grown from 1 to 2.
    EXPECT_DOUBLE_EQ (env.Point_GetTime (1), 2.0);
    // The bytes from before the refused double click still serve, as that click changed nothing.
    expectOneStep ("Envelope: Delete Point", before);
}

TEST_F (EnvViewGestures, TheWheelAsksTheListenerForZoomedRanges)
{
    // Stands in for the editor as listener and keeps the last range asked for: start, end, bottom,
    // top. It applies nothing to the view, and -1 means that nothing was asked.
    struct Recorder : EnvComponent::Listener
    {
        void envComponentEnvZoom (EnvComponent*, double s, double e, double b, double t) override { asked = { s, e, b, t }; }
        void envComponentEnvMove (EnvComponent*, double, double) override {}
        void envComponentEnvMouseUp (EnvComponent*) override {}
        std::array<double, 4> asked { -1.0, -1.0, -1.0, -1.0 };
    } recorder;

    setPoints (env, { { 0.0, 0.0f }, { 6.0, 1.0f } });
    openEditor();
    view().setListener (&recorder);
    envtest::Pointer pointer (view());

    struct Case { double time, level; float delta; int keys; std::array<double, 4> expected; };

    // One wheel step halves or doubles the range about the pointer. In at beat 2, 0..4 becomes
    // 1..3. Out at beat 1, a width of 8 would start at -1, so the range is held to 0 and to the
    // envelope's end at 6. With the command key, levels 0..1 shrink to 0.25..0.75 too.
    const Case cases[] =
    {
        { 2.0, 0.5, 1.0f, 0, { 1.0, 3.0, 0.0, 1.0 } },                                   // in at the centre
        { 1.0, 0.5, -1.0f, 0, { 0.0, 6.0, 0.0, 1.0 } },                                  // out: 0..8 cut at 6
        { 2.0, 0.5, 1.0f, juce::ModifierKeys::commandModifier, { 1.0, 3.0, 0.25, 0.75 } }, // levels too
    };

    for (const auto& c : cases)
    {
        view().setHorizontalViewRange (0.0, 4.0);
        pointer.holdKeys (c.keys);
        pointer.move (at (c.time, c.level));
        pointer.wheel (at (c.time, c.level), c.delta);
        pointer.holdKeys (0);

        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (recorder.asked[(size_t) i], c.expected[(size_t) i], 1.0e-9) << c.time << " " << c.delta << " [" << i << "]";
    }

    // Switched off, the wheel changes nothing here.
    recorder.asked = { -1.0, -1.0, -1.0, -1.0 };
    // The -1 values were put back first because the last case left its range there; finding them
    // again shows that the listener was not called.
    view().setMouseWheelEnabled (false);
    pointer.wheel (at (2.0, 0.5), 1.0f);
    EXPECT_EQ (recorder.asked[0], -1.0);
    // The recorder is a local that ends with this test, so the view must be given its editor back
    // before then.
    view().setListener (editor.get());
}

//==============================================================================
/** Items of a menu: text, id, enabled, ticked; section headers with id 0. */
struct MenuRow
{
    juce::String text;
    int id;
    bool enabled, ticked;

    bool operator== (const MenuRow& o) const { return text == o.text && id == o.id && enabled == o.enabled && ticked == o.ticked; }
};

// gtest finds this function through the namespace of the type and uses it to print rows in failure
// messages, instead of their raw bytes.
void PrintTo (const MenuRow& r, std::ostream* out)
{
    *out << "{\"" << r.text << "\", " << r.id << (r.enabled ? ", enabled" : ", disabled") << (r.ticked ? ", ticked}" : "}");
}

std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;

    // The iterator stays on the top level of the menu. Separators are dropped, so rows do not
    // count them, unlike the child index used on the live popup further down.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (! item.isSeparator)
            rows.push_back ({ item.text, item.itemID, item.isEnabled, item.isTicked });
    }

    return rows;
}

// The modes are listed in menu order, not by number. An item's id is 100 plus its mode, so "Hold",
// mode 2, has id 102, and the row whose mode equals tickedMode is ticked.
std::vector<MenuRow> modeRows (bool enabled, int tickedMode)
{
    const std::pair<const char*, int> modes[] =
    {
        { "Hold", 2 }, { "Smooth", 10 }, { "Single Curve", 0 }, { "Single Curve2", 7 }, { "Single Curve3", 11 },
        { "Double Curve", 1 }, { "Double Curve2", 8 }, { "Double Curve3", 12 }, { "Half Sine", 9 },
        { "Stairs", 3 }, { "Smooth Stairs", 4 }, { "Pulse", 5 }, { "Wave", 6 },
    };

    std::vector<MenuRow> rows;
    for (const auto& m : modes)
        rows.push_back ({ m.first, 100 + m.second, enabled, m.second == tickedMode });

    return rows;
}

TEST_F (EnvViewGestures, ThePointMenuOffersWhatThePointAllows)
{
    setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f, EnvPointMode::stairs }, { 1.0, 0.25f }, { 1.0, 1.0f, EnvPointMode::wave } });
    openEditor();

    auto expected = [] (const juce::String& header, bool hasDelete, bool editable, int mode, const juce::String& paste, bool canPaste)
    {
        std::vector<MenuRow> rows { { header, 0, true, false } };

        if (hasDelete)
            rows.push_back ({ "Delete Point", 1, editable, false });

        for (const auto& r : modeRows (editable, mode))
            rows.push_back (r);

        rows.push_back ({ "Copy Value", 3000, true, false });
        rows.push_back ({ paste, 3001, canPaste, false });
        return rows;
    };

    // The first point shows its delete item and modes disabled, but its value can still be copied.
    // Pasting stays disabled until some value has been copied.
    EXPECT_EQ (rowsOf (view().createPointMenu (0)), expected ("Point 1/4", true, false, EnvPointMode::singleCurve, "Paste Value", false));
    EXPECT_EQ (rowsOf (view().createPointMenu (1)), expected ("Point 2/4", true, true, EnvPointMode::stairs, "Paste Value", false));

    view().handlePointMenuResult (1, EnvComponent::copyValueItem);
    EXPECT_EQ (rowsOf (view().createPointMenu (3)), expected ("Point 4/4", true, true, EnvPointMode::wave, "Paste Value 50.00%", true));

    // A locked last point cannot be deleted from the menu, nor dragged.
    editor->setEnvToEdit (0, true, false);
    editor->setHorizontalViewRange (0.0, 4.0);
    // A locked last point loses the delete item altogether, where the first point has it disabled;
    // its modes can still be chosen.
    EXPECT_EQ (rowsOf (view().createPointMenu (3)), expected ("Point 4/4", false, true, EnvPointMode::wave, "Paste Value 50.00%", true));

    const auto before = bytesOf (env);
    dragPointer (at (3.0, 1.0), at (3.5, 0.5));
    EXPECT_TRUE (bytesOf (env) == before);
}

TEST_F (EnvViewGestures, PointMenuResultsAreOneUndoStepEach)
{
    setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 0.25f } });
    openEditor();

    struct Case { int point, result; juce::String name; };

    // The cases build on each other: each starts from what the one before left. The paste puts
    // 0.25 over the second point's 0.5, and the deletion then leaves two points.
    const Case cases[] =
    {
        { 2, 100 + EnvPointMode::pulse, "Envelope: Set Point Mode" },
        { 1, EnvComponent::pasteValueItem, "Envelope: Paste Point Value" },
        { 1, EnvComponent::deletePointItem, "Envelope: Delete Point" },
    };

    view().handlePointMenuResult (2, EnvComponent::copyValueItem);
    EXPECT_FLOAT_EQ (view().getCopiedLevel(), 0.25f);

    for (const auto& c : cases)
    {
        const auto before = bytesOf (env);
        view().handlePointMenuResult (c.point, c.result);
        // Without a change, undo and redo would compare equal bytes and prove nothing.
        EXPECT_FALSE (bytesOf (env) == before) << c.name;
        expectOneStep (c.name, before);
    }

    // Down to the first point through the menu: it needs only a later point.
    view().handlePointMenuResult (1, EnvComponent::deletePointItem);
    // Unlike a double click, which needs three points, the menu deletes down to a single one. The
    // first point then stays, whatever is asked.
    EXPECT_EQ (env.getNumPoints(), 1);
    view().handlePointMenuResult (0, EnvComponent::deletePointItem);
    EXPECT_EQ (env.getNumPoints(), 1);
}

TEST_F (EnvViewGestures, ARealPopupMenuIsPickedWithTheMouse)
{
    setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 0.25f } });
    openEditor();
    undoManager.clearUndoHistory();

    // Pick "Hold" in the menu of the second point: header, "Delete Point", separator, "Hold".
    const int holdIndex = 3;
    bool picked = false;

    // The menu takes no release in its first quarter second, and highlights what the
    // pointer rests on at its own pace: the driver moves on, clicks, then lets go.
    int stage = 0, attempts = 0;
    double stageTime = 0.0;
    juce::Point<int> centre;

    // The driver must exist before the right press below, which does not return until the menu is
    // closed. It is called repeatedly meanwhile and makes at most one pointer step a call.
    envtest::ModalDriver driver ([&]
    {
        auto* menuWindow = juce::Component::getCurrentlyModalComponent();
        const double now = juce::Time::getMillisecondCounterHiRes();

        // Until the menu is showing and has enough children, there is no item whose position could
        // be used.
        if (menuWindow == nullptr || menuWindow->getNumChildComponents() <= holdIndex || ! menuWindow->isShowing())
            return false;

        envtest::Pointer pointer (*menuWindow);

        switch (stage)
        {
            case 0:
                // An item's bounds are relative to the menu window, the same component the pointer
                // works on. Starting 3 pixels above the centre makes the next stage a real
                // movement within the item.
                centre = menuWindow->getChildComponent (holdIndex)->getBounds().getCentre();
                pointer.move (centre - juce::Point<int> (0, 3));
                break;
            case 1:
                if (now < stageTime + 350.0)
                    return false;
                pointer.move (centre);
                break;
            case 2:
                if (now < stageTime + 150.0)
                    return false;
                pointer.down (centre);
                break;
            case 3:
                if (now < stageTime + 100.0)
                    return false;
                pointer.up (centre);
                picked = true;
                break;
            default:
                // Still open half a second after the click: a loaded machine let the menu
                // miss the highlight. Start over, and give up (the test fails, not hangs)
                // after a few tries.
                if (now < stageTime + 500.0)
                    return false;
                picked = false;
                // The count goes up before it is compared, so four failed tries start over and the
                // fifth dismisses the menu, which lets the blocked press return.
                if (++attempts < 5)
                {
                    stage = 0;
                    return false;
                }
                juce::PopupMenu::dismissAllActiveMenus();
                return true;
        }

        // A stage that is still waiting returns before this, so each delay is measured from the
        // last step that was made.
        ++stage;
        stageTime = now;
        return false;
    });

    envtest::Pointer pointer (view());
    pointer.move (at (1.0, 0.5));
    pointer.down (at (1.0, 0.5), juce::ModifierKeys::rightButtonModifier);   // runs the menu's loop
    pointer.up (at (1.0, 0.5));

    EXPECT_TRUE (picked);
    // The picked flag says no more than that the click was sent; the mode shows that the item was
    // chosen.
    EXPECT_EQ (env.getData()[1].mode, EnvPointMode::hold);
    EXPECT_EQ (undoManager.getUndoDescription(), "Envelope: Set Point Mode");
}

} // namespace
