// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/XCursorProbe.h"


#include <climits>
#include <cstdint>
#include <vector>

namespace
{
    using Index = OxMouseCursors::MouseCursorIndex;
    using testsupport::ShownCursor;

    // One row for each table index from 1 to 20, with the hot spot in the picture's own pixels.
    // The rows are both what the tests ask for and what they expect back. Index 0 has no row: it
    // stands for the normal cursor and is checked by itself.
    struct Slot
    {
        int index;
        const char* imageName;
        int hotSpotX, hotSpotY;
    };

    // The cursor table the editors and controls rely on.
    const Slot slots[] =
    {
        { 1,  "Crayon.png",          0,  0 },
        { 2,  "CrayonNoQ.png",       0,  0 },
        { 3,  "Delete.png",          0,  0 },
        { 4,  "Move.png",            11, 10 },
        { 5,  "MoveNoQ.png",         11, 10 },
        { 6,  "Hand_Point.png",      0,  0 },
        { 7,  "UpDownResize.png",    6,  9 },
        { 8,  "UpDownResize.png",    6,  9 },
        { 9,  "LeftResize.png",      10, 6 },
        { 10, "LeftResizeNoQ.png",   10, 6 },
        { 11, "RightResize.png",     10, 6 },
        { 12, "RightResizeNoQ.png",  10, 6 },
        { 13, "Select.png",          0,  0 },
        { 14, "LeftRightResize.png", 15, 10 },
        { 15, "UpDownResize.png",    7,  13 },
        { 16, "Brush.png",           3,  13 },
        { 17, "Copy.png",            0,  0 },
        { 18, "Slice.png",           0,  0 },
        { 19, "SliceNoQ.png",        0,  0 },
        { 20, "Pipette.png",         0,  15 },
    };

    // Takes a plain int, so that a test can also ask for values that no enumerator has. The
    // reference is passed on uncopied, which lets a test compare the addresses of two results.
    const juce::MouseCursor& cursorAt (int index)
    {
        return oxGetCursor ((Index) index);
    }

    /** The pixels the framework hands the X server for a cursor over this picture. */
    std::vector<std::uint32_t> cursorPixels (const juce::Image& picture)
    {
        // Row by row from the top, each from left to right. The vector is compared element by
        // element with the pixels the probe reports, so a different order would fail even for the
        // right picture.
        std::vector<std::uint32_t> argb;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                argb.push_back (picture.getPixelAt (x, y).getARGB());

        return argb;
    }

    class MouseCursorsTest : public testkit::BuiltBundleGuiTest
    {
    protected:
        void SetUp() override
        {
            BuiltBundleGuiTest::SetUp();

            // A skip in the base class only returns from the base class's SetUp, so it has to be
            // asked for here before going on.
            if (IsSkipped())
                return;

            if (! shownCursor.isAvailable())
                GTEST_SKIP() << "the X server cannot report its cursor image";

            // A window under the pointer: the server shows the cursor it asks for.
            window.setBounds (1100, 600, 120, 90);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        void TearDown() override
        {
            // GoogleTest calls TearDown after a skipped SetUp too. The window was never on the
            // desktop then, and this call has nothing to do.
            window.removeFromDesktop();
            BuiltBundleGuiTest::TearDown();
        }

        ShownCursor::Picture show (const juce::MouseCursor& cursor, const std::function<bool (const ShownCursor::Picture&)>& isExpected)
        {
            window.setMouseCursor (cursor);
            return shownCursor.waitFor (window, isExpected);
        }

        ShownCursor shownCursor;
        juce::Component window;
    };
}

TEST_F (MouseCursorsTest, SlotZeroAndEveryIndexOutOfRangeGiveTheNormalCursor)
{
    EXPECT_EQ (cursorAt (0), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // 21 is the first index after the last row and -1 the one just before the table; the others
    // are the far ends of int.
    for (int index : { 21, -1, 1000, INT_MIN, INT_MAX })
    {
        SCOPED_TRACE (index);
        // The addresses are compared: an index out of range gives the very object of slot 0, not
        // just an equal cursor.
        EXPECT_EQ (&cursorAt (index), &cursorAt (0));
    }

    for (auto& slot : slots)
        EXPECT_NE (cursorAt (slot.index), juce::MouseCursor (juce::MouseCursor::NormalCursor)) << slot.index;

    // Replacing a slot out of range must not write past the table.
    auto& cursors = *OxMouseCursors::getInstance();
    cursors.changeMouseCursor ((Index) 21, juce::MouseCursor::CrosshairCursor);
    cursors.changeMouseCursor ((Index) -1, juce::MouseCursor::CrosshairCursor);
    EXPECT_EQ (cursorAt (0), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // A valid index does replace the cursor, and the next lookup sees it: brush is index 16 of the
    // table.
    cursors.changeMouseCursor (OxMouseCursors::brush, juce::MouseCursor::CrosshairCursor);
    EXPECT_EQ (cursorAt (16), juce::MouseCursor (juce::MouseCursor::CrosshairCursor));
}

TEST_F (MouseCursorsTest, EverySlotShowsItsPictureWithItsHotSpot)
{
    for (auto& slot : slots)
    {
        SCOPED_TRACE (juce::String (slot.index) + " " + slot.imageName);

        const auto picture = loadImage (slot.imageName);
        ASSERT_TRUE (picture.isValid());
        ASSERT_GT (picture.getWidth(), 4);   // the archive's picture, not the placeholder

        // The picture aims where the cursor clicks: its hot spot lies on it, drawn.
        ASSERT_LT (slot.hotSpotX, picture.getWidth());
        ASSERT_LT (slot.hotSpotY, picture.getHeight());
        EXPECT_GT (picture.getPixelAt (slot.hotSpotX, slot.hotSpotY).getAlpha(), 0);

        const auto expectedPixels = cursorPixels (picture);
        // The hot spot is part of the condition because the picture alone does not tell every slot
        // apart: UpDownResize.png has it at (6, 9) in slots 7 and 8, but at (7, 13) in slot 15.
        const auto shown = show (cursorAt (slot.index), [&] (const ShownCursor::Picture& p)
        {
            return p.hotSpotX == slot.hotSpotX && p.hotSpotY == slot.hotSpotY && p.argb == expectedPixels;
        });

        EXPECT_EQ (shown.width, picture.getWidth());
        EXPECT_EQ (shown.height, picture.getHeight());
        EXPECT_EQ (shown.hotSpotX, slot.hotSpotX);
        EXPECT_EQ (shown.hotSpotY, slot.hotSpotY);
        EXPECT_TRUE (shown.argb == expectedPixels);
    }
}

TEST_F (MouseCursorsTest, WithoutAnArchiveEverySlotIsAPlaceholderAndNothingFails)
{
    const auto bundle = juce::File::createTempFile (".app");
    // createTempFile only picks an unused name. This call makes the bundle folder along with the
    // two below it, and leaves Resources empty.
    ASSERT_TRUE (bundle.getChildFile ("Contents/Resources").createDirectory());
    setBundleFolderOverride (bundle);

    for (auto& slot : slots)
    {
        SCOPED_TRACE (slot.index);
        EXPECT_NE (cursorAt (slot.index), juce::MouseCursor (juce::MouseCursor::NormalCursor));

        // A hot spot on the 4 x 4 placeholder gives a blank cursor; the server refuses
        // the others, which only must not bring anything down.
        const bool hotSpotOnPlaceholder = slot.hotSpotX < 4 && slot.hotSpotY < 4;
        // For a hot spot outside the placeholder the condition holds at once, so the test does not
        // sit out a wait for a picture that will not come. One coordinate is enough: slot 16 at
        // (3, 13) fits across but not down.
        const auto shown = show (cursorAt (slot.index), [&] (const ShownCursor::Picture& p)
        {
            return ! hotSpotOnPlaceholder || (p.width == 4 && p.height == 4);
        });

        if (hotSpotOnPlaceholder)
        {
            EXPECT_EQ (shown.width, 4);
            EXPECT_EQ (shown.height, 4);
            EXPECT_TRUE (shown.isAllTransparent());
        }
    }

    testkit::forgetCursorsAndArchive();
    // The checks in the loop are all EXPECT, so a failing slot does not return early and leave the
    // folder behind.
    bundle.deleteRecursively();
}
