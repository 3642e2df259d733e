/*
 * Tests the zone editor by itself, over a plain list of zones and an undo history, with no module
 * behind it. A test adds zones, opens the editor on the desktop and then uses the mouse or keys on
 * its bars and names. Results are read from three places: the zones' key ranges, the undo history
 * and a log of the selections reported to the listener. Opening comes after the zones are added,
 * and tests that compare the whole log clear it once the editor is open.
 */
#include <gtest/gtest.h>

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/pianoroll_editor/WindowKit.h"

#include "audio/zones/gui/ZoneEditorComponent.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "misc/UndoManagerEx.h"
#include "misc/utils.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/XScreenshot.h"

#include <tuple>
#include <vector>

namespace
{

using KeyRange = std::pair<int, int>;

/** Every selection the editor reports. */
struct SelectionLog : ZoneEditorComponent::Listener
{
    void zoneEditorComponentZoneSelected (ZoneList*, int index) override   { selections.push_back (index); }
    std::vector<int> selections;
};

//==============================================================================
/** A zone editor 1000 x 208 on the desktop that fits its keys to its width (6 pixels a
    key), over a list of named zones, with an undo history. */
class ZoneEditor : public envtest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();

        if (IsSkipped())
            return;

        if (! windowkit::screenHolds (windowArea))
            GTEST_SKIP() << "needs a screen of 1600 x 1000 pixels";

        // Names and labels in the font the application registers at start-up.
        setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
        OxRendererFontManager::getInstance()->loadFont ("SV-Bold", createInputStreamForResource ("sv_font.ttf"));
    }

    // The editor is a member and outlives this call, so it is taken off the desktop and parted
    // from the zone list before the base class tears down what lies beneath it.
    void TearDown() override
    {
        editor.removeFromDesktop();
        editor.setZoneList (nullptr);
        RendererTest::TearDown();
        setBundleFolderOverride ({});
    }

    /** Zones named "Z0", "Z1", ... with the key ranges given. */
    void addZones (std::initializer_list<KeyRange> ranges)
    {
        for (auto range : ranges)
        {
            auto* zone = new Zone();
            // The size is read before the insertion, so the first zone is "Z0" and the number
            // equals the row.
            zone->name = "Z" + juce::String (zones.size());
            zone->lowKey0 = zone->lowKey1 = range.first;
            zone->highKey0 = zone->highKey1 = range.second;
            zones.insert (-1, zone);
        }
    }

    // The undo manager and the listener are in place before the list is set, so nothing the editor
    // does with the list is missed.
    void openEditor()
    {
        editor.setUndoManager (&undoManager);
        editor.setListener (&log);
        editor.setZoneList (&zones);
        windowkit::showOnDesktop (editor, windowArea);
    }

    // Each end of a range is stored as a pair of values. The edits tested here must keep the pair
    // equal, so one number for each end is enough to return.
    KeyRange keysOf (int index) const
    {
        const auto* zone = zones.get (index);
        EXPECT_EQ (zone->lowKey0, zone->lowKey1);
        EXPECT_EQ (zone->highKey0, zone->highKey1);
        return { zone->lowKey0, zone->highKey0 };
    }

    /** x of a key's left edge in the bars, and y of a zone's row centre. */
    static int xOf (int key)            { return key * 6; }
    // Rows are 14 pixels high, so 7 more is the centre: row 1 gives 14 + 7 = 21.
    static int yOf (int row)            { return row * ZoneEditorView::rowHeight + 7; }

    void press (int keyCode)
    {
        editor.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
    }

    static inline const juce::Rectangle<int> windowArea { 600, 500, 1000, 208 };

    // The order of the members matters. They are destroyed from the last to the first, so the
    // editor goes before the zones, history and log it refers to, and the pointer is built from a
    // view that already exists.
    ZoneList zones { nullptr };
    UndoManagerEx undoManager { 30000, 30 };
    SelectionLog log;
    // A key width of 0 asks for keys fitted to the width; any fixed width, such as the 3 used
    // below, is kept as given.
    ZoneEditorComponent editor { 0 };
    envtest::Pointer pointer { editor.getView() };
};

//==============================================================================
TEST_F (ZoneEditor, FitsWholePixelKeysToItsWidth)
{
    addZones ({ { 0, 127 } });
    openEditor();

    // Besides the keys, 100 and 14 pixels are taken up, as in the fixed case below, leaving 886.
    // Six pixels a key need 768 and fit; seven would need 896.
    EXPECT_EQ (editor.getPiano().getBounds(), juce::Rectangle<int> (100, 0, 768, 25));
    EXPECT_EQ (editor.getPiano().getKeyWidth(), 6);
    EXPECT_EQ (editor.getView().getWidth(), 768);
    EXPECT_EQ (editor.getView().getKeyWidth(), 6);
    EXPECT_EQ (editor.getView().getEdgeTolerance(), 12);
    EXPECT_EQ (editor.getViewport().getBounds(), juce::Rectangle<int> (0, 25, 1000, 173));

    // A fixed key width ignores the frame's width.
    ZoneEditorComponent fixed (3);
    fixed.setSize (1000, 208);
    EXPECT_EQ (fixed.getPiano().getWidth(), 384);
    EXPECT_EQ (fixed.getViewport().getWidth(), 384 + 14 + 100);
}

// Drags the zone at 40..69 beyond each limit. An edge stops at the other edge or at the end of the
// keyboard, while a moved zone keeps its 30 keys: 60 keys to the left would be -20, so it stops at
// 0..29, and 80 to the right stops at 98..127.
TEST_F (ZoneEditor, EdgesAndMovesStopAtTheirLimitsAsOneStepADrag)
{
    struct Case
    {
        const char* what;
        int pressX, dragX;
        KeyRange expected;
        const char* transaction;
    };

    // A zone 30 keys wide at 40..69: its low edge at x 240, its high edge at x 420.
    const Case cases[] =
    {
        { "low edge past the high key",   xOf (40) + 1, xOf (100), { 69, 69 }, "Change Zone Low Key" },
        { "low edge below key 0",         xOf (40) - 5, -50,       { 0, 69 },  "Change Zone Low Key" },
        { "high edge past the low key",   xOf (70) - 1, xOf (10),  { 40, 40 }, "Change Zone High Key" },
        { "high edge above key 127",      xOf (70) + 5, 900,       { 40, 127 }, "Change Zone High Key" },
        { "move left past key 0",         xOf (55),     xOf (55) - 60 * 6, { 0, 29 },  "Move Zone" },
        { "move right past key 127",      xOf (55),     xOf (55) + 80 * 6, { 98, 127 }, "Move Zone" },
    };

    addZones ({ { 0, 10 }, { 40, 69 } });
    openEditor();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        undoManager.clearUndoHistory();

        // Over several positions, the last one beyond the limit.
        windowkit::drag (pointer, { c.pressX, yOf (1) }, { { (c.pressX + c.dragX) / 2, yOf (1) }, { c.dragX, yOf (1) } });
        // The midpoint makes the drag arrive in several moves, so a step recorded for each move
        // would show up in the undo below.
        EXPECT_EQ (keysOf (1), c.expected);
        EXPECT_EQ (editor.getSelectedZone(), 1);
        EXPECT_EQ (undoManager.getUndoDescription(), c.transaction);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (keysOf (1), KeyRange (40, 69)) << "the whole drag is one step";
        EXPECT_FALSE (undoManager.canUndo());
    }

    // A click on a bar selects it and records nothing.
    undoManager.clearUndoHistory();
    // x 30 lies in the bar of keys 0..10, which ends at 66, and is more than 12 pixels from both
    // edges, so the press counts as a move that goes nowhere.
    pointer.click ({ xOf (5), yOf (0) });
    EXPECT_EQ (editor.getSelectedZone(), 0);
    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_EQ (log.selections.back(), 0);
}

// Each edge reaches 12 pixels outward. The low edge at 240 still answers at 228 but not at 227.
// The piano marks the key under the pointer, 228 / 6 = 38, except over the part that moves the
// zone, where the mark is -1.
TEST_F (ZoneEditor, ThePointerNearAnEdgeResizesAndTheRestMoves)
{
    addZones ({ { 40, 69 }, { 60, 61 } });
    openEditor();
    auto& view = editor.getView();

    struct Case { juce::Point<int> at; int zone; ZoneEditorView::DragMode mode; int highlighted; };

    const Case cases[] =
    {
        { { xOf (40) - 12, yOf (0) }, 0, ZoneEditorView::lowEdge, 38 },
        { { xOf (40) - 13, yOf (0) }, -1, ZoneEditorView::none, 37 },
        { { xOf (70) + 11, yOf (0) }, 0, ZoneEditorView::highEdge, 71 },
        { { xOf (55), yOf (0) }, 0, ZoneEditorView::move, -1 },
        // Two keys wide: both edges are in reach, the side of the centre decides.
        { { xOf (61) - 1, yOf (1) }, 1, ZoneEditorView::lowEdge, 60 },
        { { xOf (61) + 1, yOf (1) }, 1, ZoneEditorView::highEdge, 61 },
        { { xOf (61), yOf (2) }, -1, ZoneEditorView::none, 61 },
    };

    for (const auto& c : cases)
    {
        // Only moves, without pressing: the zone and the mode are decided while hovering, before a
        // drag begins.
        pointer.move (c.at);
        EXPECT_EQ (view.getZoneUnderMouse(), c.zone) << c.at.toString();
        EXPECT_EQ (view.getDragMode(), c.mode) << c.at.toString();
        EXPECT_EQ (editor.getPiano().getHighlightedKey(), c.highlighted) << c.at.toString();
    }
}

TEST_F (ZoneEditor, KeysSelectAndDelete)
{
    addZones ({ { 0, 10 }, { 20, 30 }, { 40, 50 } });
    openEditor();
    editor.getNamesComponent().grabKeyboardFocus();
    log.selections.clear();

    // Up on the first and Down on the last are taken but change nothing.
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    // Four presses but two reports: Up on row 0 and the third Down on row 2 do not reach the
    // listener.
    EXPECT_EQ (log.selections, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (editor.getSelectedZone(), 2);

    // Deleting the last zone leaves nothing selected and tells nobody.
    log.selections.clear();
    press (juce::KeyPress::deleteKey);
    EXPECT_EQ (zones.size(), 2);
    // The index stays at 2 although only rows 0 and 1 are left. After the undo it points at the
    // restored zone again, so two Ups lead to row 0.
    EXPECT_EQ (editor.getSelectedZone(), 2);
    EXPECT_TRUE (log.selections.empty());
    EXPECT_EQ (undoManager.getUndoDescription(), "Remove Zone");

    // Deleting a middle zone selects the one that took its row.
    ASSERT_TRUE (undoManager.undo());
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::upKey);
    ASSERT_EQ (editor.getSelectedZone(), 0);
    log.selections.clear();
    press (juce::KeyPress::backspaceKey);
    EXPECT_EQ (zones.size(), 2);
    EXPECT_EQ (zones.get (0)->name, "Z1");
    // Row 0 is reported although the index has not changed, because another zone, Z1, now stands
    // there.
    EXPECT_EQ (log.selections, (std::vector<int> { 0 }));

    // With the selection past the end, Delete does nothing.
    editor.selectZone (5, false);
    press (juce::KeyPress::deleteKey);
    EXPECT_EQ (zones.size(), 2);
}

// Adding a zone opens its name for editing at once. The add and the rename are two steps in the
// history, so the single undo at the end takes back the name and leaves the zone.
TEST_F (ZoneEditor, ANewZoneIsNamedByTyping)
{
    addZones ({ { 0, 127 } });
    openEditor();
    auto& names = editor.getNamesComponent();

    testsupport::click (editor.getAddButton());
    ASSERT_EQ (zones.size(), 2);
    EXPECT_EQ (zones.get (1)->name, "Unnamed Zone");
    EXPECT_EQ (undoManager.getUndoDescription(), "Add Zone");
    EXPECT_EQ (editor.getSelectedZone(), 1);
    ASSERT_EQ (names.getZoneBeingRenamed(), 1);

    auto* field = names.getRenameLabel().getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    // Keys go to whatever has the focus, so typing has to wait until the field has it.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([field] { return field->hasKeyboardFocus (false); }, 2000));

    auto* peer = editor.getPeer();
    // Selects the whole default name, so that the letters replace it rather than being added to
    // it.
    peer->handleKeyPress (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));

    for (auto c : juce::String ("Bass"))
        peer->handleKeyPress (juce::KeyPress ((int) c, {}, c));

    EXPECT_EQ (field->getText(), "Bass");
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    // The result of the wait is not checked here; the comparison after it fails if the name never
    // arrived.
    testsupport::runMessageLoopUntil ([this] { return zones.get (1)->name == "Bass"; }, 1000);
    EXPECT_EQ (zones.get (1)->name, "Bass");
    EXPECT_EQ (undoManager.getUndoDescription(), "Change Zone Name");

    // The field goes once the focus has left it.
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&names] { return names.getZoneBeingRenamed() < 0; }, 1000));

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (zones.get (1)->name, "Unnamed Zone");
}

// A single click on row 1 selects and leaves the name alone, with -1 for no rename. A double click
// on row 0 selects it too and lays the label over that row, 100 wide and 14 high.
TEST_F (ZoneEditor, ClicksOnTheNamesSelectAndDoubleClicksRename)
{
    addZones ({ { 0, 10 }, { 20, 30 } });
    openEditor();
    envtest::Pointer onNames (editor.getNamesComponent());
    log.selections.clear();

    onNames.click ({ 20, yOf (1) });
    EXPECT_EQ (log.selections, (std::vector<int> { 1 }));
    EXPECT_EQ (editor.getNamesComponent().getZoneBeingRenamed(), -1);

    onNames.doubleClick ({ 20, yOf (0) });
    EXPECT_EQ (editor.getSelectedZone(), 0);
    EXPECT_EQ (editor.getNamesComponent().getZoneBeingRenamed(), 0);
    EXPECT_EQ (editor.getNamesComponent().getRenameLabel().getBounds(), juce::Rectangle<int> (0, 0, 100, 14));
}

// Reads single pixels from a screenshot. Key 15 lies inside the first zone and key 80 inside the
// second, so each point falls on its bar.
TEST_F (ZoneEditor, SelectedBarsAndNamesStandOut)
{
    addZones ({ { 10, 20 }, { 64, 100 } });
    openEditor();
    editor.selectZone (1, false);

    editor.getPiano().setHighlightedKey (62);
    // Never true, so the loop runs for the full 200 ms and the selection and highlight get
    // painted.
    testsupport::runMessageLoopUntil ([] { return false; }, 200);

    const auto image = testsupport::captureScreenArea (editor.getScreenBounds());
    testsupport::keepScreenshot (image, "ZoneEditor");
    const int top = 25;   // the bars start below the piano

    auto at = [&] (int x, int y) { return image.getPixelAt (x, y); };

    EXPECT_TRUE (testsupport::isColour (at (100 + xOf (15), top + yOf (0)), editor.getZoneColour(), 3));
    EXPECT_TRUE (testsupport::isColour (at (100 + xOf (80), top + yOf (1)), editor.getSelectedZoneColour(), 3));
    // x 90 is near the right end of the 100 pixel names column, clear of the short names, so it
    // shows the background.
    EXPECT_TRUE (testsupport::isColour (at (90, top + yOf (1)), editor.getSelectedNameColour(), 3));
    EXPECT_TRUE (testsupport::isColour (at (90, top + yOf (0)), editor.getNamesBackgroundColour(), 3));
    // Beside the bars, the striped keys: key 60 is white, key 61 black (grey).
    EXPECT_TRUE (testsupport::isColour (at (100 + xOf (61) + 3, top + yOf (2)), juce::Colours::grey, 3));
    // Row 2 has no zone, so the stripes are bare there, and 3 more pixels is the middle of a key 6
    // wide.
    EXPECT_TRUE (testsupport::isColour (at (100 + xOf (60) + 3, top + yOf (2)), juce::Colours::white, 3));
}

} // namespace
