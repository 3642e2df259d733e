/*
 * Checks the built-in pictures of the look-and-feel against the layout constants that drawing code
 * uses to cut them up. Each loader is called for its picture's size, alpha and caching; then the
 * header strip and the scrollbar buttons are examined cell by cell. Most checks come down to
 * comparing two equally large areas of one picture, so they catch artwork and constants that have
 * drifted apart. The loaders need the framework running, which the fixture arranges once for the
 * whole suite.
 */
#include "gui/look_and_feel/SMImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
    /** The framework's image cache, which the loaders go through, runs a timer. */
    class SMImagesTest : public testing::Test
    {
    protected:
        static void SetUpTestSuite()      { framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        // Released here and not left to static destruction, so the framework shuts down while the
        // objects it relies on still exist.
        static void TearDownTestSuite()   { framework.reset(); }

    private:
        static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    };

    // Exact comparison, alpha included; an empty area counts as equal. Both areas should lie
    // within the picture, because outside it getPixelAt gives transparent black, and two stretches
    // of that would match.
    bool sameArea (const juce::Image& image, juce::Rectangle<int> a, juce::Point<int> bTopLeft)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (image.getPixelAt (a.getX() + x, a.getY() + y) != image.getPixelAt (bTopLeft.x + x, bTopLeft.y + y))
                    return false;

        return true;
    }
}

TEST_F (SMImagesTest, EachPictureDecodesAtItsSizeAndFormat)
{
    struct Case
    {
        const char* name;
        juce::Image (*load)();
        int width, height;
        bool hasAlpha;
    };

    const Case cases[] =
    {
        { "header",             sm_getHeaderImage,                         1026, 52, false },
        { "scrollbar buttons",  sm_getScrollbarButtonsImage,               52, 13, true },
        { "background tile",    sm_getDefaultBackgroundTiledImage,         22, 22, true },
        { "folder icon",        fb_getDefaultFileBrowserFolderImage,       12, 11, true },
        { "document icon",      fb_getDefaultFileBrowserDocumentFileImage, 12, 13, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Holding the image keeps its pixels alive until the second load, so equal addresses there
        // mean one shared picture and not reused memory.
        const auto image = c.load();

        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_EQ (image.hasAlphaChannel(), c.hasAlpha);

        // From the cache the second time.
        EXPECT_EQ (c.load().getPixelData(), image.getPixelData());
    }
}

TEST_F (SMImagesTest, TheHeaderTilesWithoutASeamAndKeepsEachButtonFaceInsideItsCell)
{
    using namespace SMHeaderLayout;

    const auto header = sm_getHeaderImage();
    // The coordinates below are only meaningful at this width, so a mismatch ends the test.
    ASSERT_EQ (header.getWidth(), width);

    // The tile repeats to the right of the left part: it must continue the 32 columns
    // before it, or every repetition would show a seam.
    EXPECT_TRUE (sameArea (header, { tileX, 0, tileWidth, height }, { tileX - tileWidth, 0 }));

    const int faces[] = { pressedFaceX, closeFaceX, minimiseFaceX, maximiseFaceX };

    for (int faceX : faces)
    {
        SCOPED_TRACE (faceX);

        // The cell's edges are the plain bar, as it is further right at the same place
        // in the streak pattern; its middle is not.
        const juce::Point<int> plainBar (faceX + 10 * tileWidth, faceY);
        const juce::Rectangle<int> cell (faceX, faceY, faceWidth, faceHeight);

        EXPECT_TRUE (sameArea (header, cell.withWidth (1), plainBar));
        // Trimming all but one column leaves the cell's right edge, so the plain area moves by the
        // same faceWidth - 1 to stay in step. The bottom edge is handled alike.
        EXPECT_TRUE (sameArea (header, cell.withTrimmedLeft (faceWidth - 1), plainBar.translated (faceWidth - 1, 0)));
        EXPECT_TRUE (sameArea (header, cell.withHeight (1), plainBar));
        EXPECT_TRUE (sameArea (header, cell.withTrimmedTop (faceHeight - 1), plainBar.translated (0, faceHeight - 1)));
        // Both areas start four pixels in, so the same places are compared. One differing pixel is
        // enough to prove that something is drawn there.
        EXPECT_FALSE (sameArea (header, cell.reduced (4), plainBar.translated (4, 4)));

        // Every face is a picture of its own.
        for (int otherX : faces)
            EXPECT_TRUE (otherX == faceX || ! sameArea (header, cell, { otherX, faceY })) << otherX;
    }
}

TEST_F (SMImagesTest, TheFourScrollbarButtonsAreRoundedAndDiffer)
{
    using namespace SMScrollbarButtonsLayout;

    const auto buttons = sm_getScrollbarButtonsImage();
    ASSERT_EQ (buttons.getWidth(), cellSize * numCells);

    for (int k = 0; k < numCells; ++k)
    {
        SCOPED_TRACE (k);
        const juce::Rectangle<int> cell (k * cellSize, 0, cellSize, cellSize);

        // A see-through top left pixel is what shows the rounding, while the centre must be solid.
        EXPECT_LT (buttons.getPixelAt (cell.getX(), 0).getAlpha(), 255);
        EXPECT_EQ (buttons.getPixelAt (cell.getCentreX(), cell.getCentreY()).getAlpha(), 255);

        // Starts after k so that each pair is compared once: six comparisons for four cells, and
        // none left for the last.
        for (int other = k + 1; other < numCells; ++other)
            EXPECT_FALSE (sameArea (buttons, cell, { other * cellSize, 0 }));
    }
}
