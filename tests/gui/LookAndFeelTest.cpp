/*
 * Has a JUCE look-and-feel draw on small off-screen images and reads the pixels back, or asks it
 * directly for contexts, typefaces, buttons and sizes. The fixture loads a font, creates the skin
 * and makes it the default, then undoes this in reverse order so that the default does not point
 * at a deleted object. The drawing tests go through drawn, which starts from a known background,
 * so whatever differs from it counts as ink. Title bar and window buttons are compared with the
 * header image pixel by pixel; the other drawings are judged by positions, brightness or widths.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/OxTypeface.h"
#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"
#include "gui/look_and_feel/SMImages.h"
#include "gui/look_and_feel/SMLookAndFeel.h"
#include "tests/gui/TestFont.h"
#include "tests/support/DefaultLookAndFeel.h"

#include <functional>
#include <memory>
#include <set>

namespace
{
    /** The skin installed as the default look-and-feel, with the test font registered as
        the interface font; everything is undone after each test. */
    class LookAndFeelTest : public testsupport::GuiTest
    {
    protected:
        void SetUp() override
        {
            GuiTest::SetUp();

            // A skip in the base SetUp returns only from the base method, so it has to be checked
            // here before fonts and skin are set up.
            if (IsSkipped())
                return;

            // A fatal failure in SetUp also keeps the test body from running, so no test draws
            // without the font.
            ASSERT_GT (testfont::byteCount(), 0) << "needs fonts-dejavu-core";
            OxRendererFontManager::getInstance()->loadFont ("SV-Bold", testfont::dejaVuSansBold());

            // Created after the font is loaded, so that the interface font is registered by the
            // time the skin exists and is installed.
            lookAndFeel = std::make_unique<SMLookAndFeel>();
            install (lookAndFeel.get());
        }

        // Also runs after a skipped or failed SetUp, when there may be no skin; resetting an empty
        // pointer does nothing. The default is cleared first because it was installed as a raw
        // pointer.
        void TearDown() override
        {
            install (nullptr);
            lookAndFeel.reset();
            testsupport::forgetInterfaceFonts();
        }

        static void install (juce::LookAndFeel* newDefault)     { testsupport::installDefaultLookAndFeel (newDefault); }

        // The image is created without being cleared (false), so its pixels are undefined until
        // clear fills them with the background.
        static juce::Image canvas (int width, int height, juce::Colour background = juce::Colours::black)
        {
            juce::Image image (juce::Image::RGB, width, height, false, OxImageType());
            image.clear (image.getBounds(), background);
            return image;
        }

        // juce::Image is a reference-counted handle, so the image returned shares the pixels that
        // draw has written.
        static juce::Image drawn (int width, int height, const std::function<void (juce::Graphics&)>& draw,
                                  juce::Colour background = juce::Colours::black)
        {
            auto image = canvas (width, height, background);
            juce::Graphics g (image);
            draw (g);
            return image;
        }

        /** Columns holding any pixel other than the background. */
        static std::set<int> inkColumns (const juce::Image& image, juce::Colour background, int fromRow = 0, int toRow = -1)
        {
            // The set merges the rows and keeps the columns sorted: callers take the leftmost from
            // begin, the rightmost from rbegin, and search with lower_bound. A negative toRow
            // stands for the image height; toRow itself is excluded.
            std::set<int> columns;

            for (int y = fromRow; y < (toRow < 0 ? image.getHeight() : toRow); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y) != background)
                        columns.insert (x);

            return columns;
        }

        // Has to outlive its time as the default look-and-feel, which ends in TearDown.
        std::unique_ptr<SMLookAndFeel> lookAndFeel;
    };
}

//==============================================================================
TEST_F (LookAndFeelTest, ImagesGetTheRendererButSingleChannelOnesAndFontsBecomeOxTypefaces)
{
    struct Case { const char* label; juce::Image image; bool expectOxRenderer; };

    // The pixel format decides, not the image type: a 3-byte software image gets the renderer too,
    // a single-channel one does not.
    const Case cases[] =
    {
        { "RGB32",          juce::Image (juce::Image::RGB, 8, 8, true, OxImageType()),                      true },
        { "ARGB",           juce::Image (juce::Image::ARGB, 8, 8, true, OxImageType()),                     true },
        { "3-byte RGB",     juce::Image (juce::Image::RGB, 8, 8, true, juce::SoftwareImageType()),          true },
        { "single channel", juce::Image (juce::Image::SingleChannel, 8, 8, true, juce::SoftwareImageType()), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        const auto context = lookAndFeel->createGraphicsContext (c.image, {}, juce::RectangleList<int> (c.image.getBounds()));
        ASSERT_NE (context, nullptr);
        EXPECT_EQ (dynamic_cast<OxRenderer*> (context.get()) != nullptr, c.expectOxRenderer);
        // Holds for both outcomes: an OxRenderer also has to be usable as the framework's software
        // renderer.
        EXPECT_NE (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (context.get()), nullptr);
    }

    // Installed as the default, it is behind every software image of the system's type.
    auto image = canvas (8, 8);
    juce::Graphics g (image);
    EXPECT_NE (dynamic_cast<OxRenderer*> (&g.getInternalContext()), nullptr);

    // The same image type as the canvas above, so the single channel alone accounts for the
    // different renderer.
    auto mask = juce::Image (juce::Image::SingleChannel, 8, 8, true, OxImageType());
    juce::Graphics maskGraphics (mask);
    EXPECT_EQ (dynamic_cast<OxRenderer*> (&maskGraphics.getInternalContext()), nullptr);

    // Fonts: a new typeface on every request, through the framework's fonts too.
    const juce::Font font ("SV-Bold", 14.0f, juce::Font::plain);
    // Both typefaces are held while they are compared. If the first were released early, the
    // second could be given the same address and look like the same object.
    const auto first = lookAndFeel->getTypefaceForFont (font);
    const auto second = lookAndFeel->getTypefaceForFont (font);
    EXPECT_NE (dynamic_cast<OxTypeface*> (first.get()), nullptr);
    EXPECT_NE (first.get(), second.get());

    EXPECT_NE (dynamic_cast<OxTypeface*> (font.getTypefacePtr().get()), nullptr);
    EXPECT_NE (dynamic_cast<OxTypeface*> (juce::Font().getTypefacePtr().get()), nullptr);
    // Four letters at height 20 have to measure wider than 20, which fails if the typeface reports
    // no widths.
    EXPECT_GT (juce::Font (20.0f).getStringWidthFloat ("Text"), 20.0f);
}

TEST_F (LookAndFeelTest, TheTitleBarIsTheHeaderWithItsTileRepeatedAndItsCapAtTheRight)
{
    using namespace SMHeaderLayout;
    const auto header = sm_getHeaderImage();
    ASSERT_EQ (header.getBounds(), juce::Rectangle<int> (width, height));

    // Drawn on a wider canvas: up to 1023 wide, a tile (from x 1023) or header columns
    // past the bar would show right of it, where only the background may be. Wider bars
    // end in a tile cut by the caller's clip.
    const juce::Colour background (0xffff00ff);

    for (const int barWidth : { 3, 1023, 1027, 1200 })
    {
        SCOPED_TRACE (barWidth);
        constexpr int barHeight = mainTitleBarHeight;
        // Wider by one tile than both the bar and the header, so a surplus tile or leftover header
        // columns would be visible beyond the bar.
        const int canvasWidth = juce::jmax (barWidth, width) + tileWidth;

        const auto bar = drawn (canvasWidth, barHeight, [&] (juce::Graphics& g) { lookAndFeel->drawTitleBar (g, barWidth, barHeight); },
                                background);

        if (barWidth <= capX)
        {
            EXPECT_TRUE (inkColumns (bar.getClippedImage ({ barWidth, 0, canvasWidth - barWidth, barHeight }), background).empty());
        }

        // The header column each column of the bar shows.
        auto sourceColumn = [&] (int x)
        {
            // The cap is tested first because it wins wherever it overlaps the rest. If the bar is
            // narrower than the cap, its column 0 shows capX + capWidth - barWidth: the cap keeps
            // its right edge and loses its left.
            if (x >= barWidth - capWidth)    return capX + x - (barWidth - capWidth);
            if (x < capX)                    return x;
            // Tiles count from capX, so column capX + tileWidth starts again at tileX.
            return tileX + (x - capX) % tileWidth;
        };

        // Counted instead of asserted per pixel, so a shifted bar gives one message and not
        // thousands.
        int mismatches = 0;

        for (int x = 0; x < barWidth; ++x)
            for (int y = 0; y < barHeight; ++y)
                if (bar.getPixelAt (x, y) != header.getPixelAt (sourceColumn (x), y))
                    ++mismatches;

        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (LookAndFeelTest, WindowButtonsShowTheirHeaderFacesAndAllShowOnePressedFace)
{
    using namespace SMHeaderLayout;
    const auto header = sm_getHeaderImage();

    struct Case { int type; const char* name; int faceX; };

    const Case cases[] =
    {
        { juce::DocumentWindow::minimiseButton, "sm_minimise", minimiseFaceX },
        { juce::DocumentWindow::maximiseButton, "sm_maximise", maximiseFaceX },
        { juce::DocumentWindow::closeButton,    "sm_close",    closeFaceX },
    };

    // Compares the image with the header cell whose left edge is cellX. The faces share one row of
    // the header, so faceY is fixed.
    auto sameAsFace = [&] (const juce::Image& image, int cellX)
    {
        for (int y = 0; y < faceHeight; ++y)
            for (int x = 0; x < faceWidth; ++x)
                if (image.getPixelAt (x, y) != header.getPixelAt (cellX + x, faceY + y))
                    return false;

        return true;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The caller owns the button it gets, hence the unique_ptr.
        std::unique_ptr<juce::Button> button (lookAndFeel->createDocumentWindowButton (c.type));
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getName(), c.name);
        EXPECT_EQ (button->getButtonText(), c.name);
        button->setSize (faceWidth, faceHeight);

        for (const bool pressed : { false, true })
        {
            // Background and text are drawn one after the other on the same image. An exact match
            // with the header therefore also shows that neither the red passed in nor the button's
            // text, such as sm_close, leaves a trace.
            const auto face = drawn (faceWidth, faceHeight, [&] (juce::Graphics& g)
            {
                lookAndFeel->drawButtonBackground (g, *button, juce::Colours::red, false, pressed);
                lookAndFeel->drawButtonText (g, *dynamic_cast<juce::TextButton*> (button.get()), false, pressed);
            });

            EXPECT_TRUE (sameAsFace (face, pressed ? pressedFaceX : c.faceX)) << (pressed ? "pressed" : "up");
        }
    }

    // There are no other window buttons.
    EXPECT_EQ (std::unique_ptr<juce::Button> (lookAndFeel->createDocumentWindowButton (3)), nullptr);
    // The button types are single bits, 1, 2 and 4. The 3 above is minimise and maximise combined,
    // and 0 is no button.
    EXPECT_EQ (std::unique_ptr<juce::Button> (lookAndFeel->createDocumentWindowButton (0)), nullptr);

    // Other buttons get the gradient face: light at the top, darker at the bottom.
    juce::TextButton other ("OK");
    other.setSize (faceWidth, faceHeight);
    const auto face = drawn (faceWidth, faceHeight, [&] (juce::Graphics& g)
    {
        lookAndFeel->drawButtonBackground (g, other, juce::Colours::red, false, false);
    });

    EXPECT_FALSE (sameAsFace (face, pressedFaceX));
    // Both samples lie two rows in from their edge.
    EXPECT_GT (face.getPixelAt (9, 2).getBrightness(), face.getPixelAt (9, faceHeight - 3).getBrightness());
}

TEST_F (LookAndFeelTest, WindowButtonsLineUpFromTheOuterEdgeOfTheTitleBar)
{
    struct Case
    {
        const char* label;
        bool onLeft, withClose;
        int closeX, maximiseX, minimiseX;
    };

    // The bar starts at x = 10 and is 300 wide, so its right edge is 310. On the right, close sits
    // at 288, maximise 18 further in at 270 and minimise another 14 in at 256. On the left the
    // order from the edge is close, minimise, maximise, at 14, 36 and 58. Without close, maximise
    // moves up to 288 and minimise follows at 274.
    const Case cases[] =
    {
        { "right",               false, true,  10 + 300 - 22, 10 + 300 - 40, 10 + 300 - 54 },
        { "left",                true,  true,  10 + 4,        10 + 48,       10 + 26 },
        { "right, without close", false, false, -1,           10 + 300 - 22, 10 + 300 - 36 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // Created without buttons of its own (0) and not added to the desktop (false); the buttons
        // to be placed are the three below.
        juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
        juce::TextButton close, maximise, minimise;
        lookAndFeel->positionDocumentWindowButtons (window, 10, 4, 300, 25, &minimise, &maximise,
                                                    c.withClose ? &close : nullptr, c.onLeft);

        // Integer division makes this 4 + 3 = 7. With buttons 19 high in a bar of 25, three rows
        // stay free above and three below.
        const int y = 4 + (25 - 18) / 2;

        if (c.withClose)
        {
            EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (c.closeX, y, 18, 19));
        }

        EXPECT_EQ (maximise.getBounds(), juce::Rectangle<int> (c.maximiseX, y, 18, 19));
        EXPECT_EQ (minimise.getBounds(), juce::Rectangle<int> (c.minimiseX, y, 18, 19));
    }
}

TEST_F (LookAndFeelTest, AlertFootersAreShorterWithAnIconWhichMovesTheText80PixelsRight)
{
    constexpr int w = 320, h = 200;
    const juce::Colour panel (67, 70, 74), darkLine (0xff181818);

    // A value of -1 means not found, for the line as well as for the text.
    struct Drawn { int lineRow, textLeft; };

    // Draws one alert and measures it: the dark line is searched for down the middle column of the
    // lower half, the text by its leftmost ink.
    auto drawAlert = [&] (juce::MessageBoxIconType icon)
    {
        juce::AlertWindow alert ("Title", "Message", icon);
        alert.setSize (w, h);

        juce::AttributedString text ("Some words");
        text.setColour (juce::Colours::white);
        text.setFont (juce::Font (16.0f));
        juce::TextLayout layout;
        // 200 is also what the text area's 280 pixels leave after a shift of 80, so the same
        // layout fits with and without an icon.
        layout.createLayout (text, 200.0f);

        const auto image = drawn (w, h, [&] (juce::Graphics& g)
        {
            lookAndFeel->drawAlertBox (g, alert, { 10, 90, 280, 40 }, layout);
        });

        Drawn result { -1, -1 };

        for (int y = h / 2; y < h; ++y)
            if (image.getPixelAt (w / 2, y) == darkLine)
            {
                // EXPECT and not ASSERT, because a fatal assertion cannot be used in a lambda that
                // returns a value.
                EXPECT_EQ (result.lineRow, -1) << "one dark line";
                result.lineRow = y;
            }

        // Below the dark line the footer runs to the bottom, lighter than the panel.
        EXPECT_GT (image.getPixelAt (w / 2, result.lineRow + 1).getBrightness(), panel.getBrightness());
        EXPECT_EQ (image.getPixelAt (w / 2, result.lineRow - 1), panel);

        // The cut-out leaves out the outermost column on each side, and its rows, 90 to 129, end
        // above the dark line (row 158 or 166). It starts at x = 1, so its column numbers are one
        // too small and the next line adds 1.
        const auto ink = inkColumns (image.getClippedImage ({ 1, 90, w - 2, 40 }), panel);
        result.textLeft = ink.empty() ? -1 : *ink.begin() + 1;
        return result;
    };

    const auto plain = drawAlert (juce::MessageBoxIconType::NoIcon);
    // 41 rows below the line put it at row 200 - 41 - 1 = 158. The 33 rows expected with an icon
    // put it at 166.
    EXPECT_EQ (h - plain.lineRow - 1, 41);

    for (auto icon : { juce::MessageBoxIconType::WarningIcon, juce::MessageBoxIconType::InfoIcon,
                       juce::MessageBoxIconType::QuestionIcon })
    {
        SCOPED_TRACE ((int) icon);
        const auto withIcon = drawAlert (icon);
        EXPECT_EQ (h - withIcon.lineRow - 1, 33);
        // Stops if no text was found (-1), before a shift is measured from it.
        ASSERT_GE (plain.textLeft, 10);
        EXPECT_EQ (withIcon.textLeft, plain.textLeft + 80);
    }
}

TEST_F (LookAndFeelTest, FileRowsShowSizeAndDateOnlyForFilesFrom451PixelsWide)
{
    // The thread is not started and no directory is set: these objects exist because the drawing
    // call takes a directory component.
    juce::TimeSliceThread thread ("file rows");
    juce::DirectoryContentsList list (nullptr, thread);
    juce::FileListComponent display (list);

    struct Case { const char* label; int width; bool isDirectory; bool expectColumns; };

    const Case cases[] =
    {
        { "file, 450", 450, false, false },
        { "file, 451", 451, false, true },
        { "directory, 451", 451, true, false },
        { "directory, 800", 800, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // The size and date strings are passed for directories and narrow rows too, so leaving
        // them out is up to the skin.
        const auto row = drawn (c.width, 20, [&] (juce::Graphics& g)
        {
            lookAndFeel->drawFileBrowserRow (g, c.width, 20, {}, "name", nullptr, "12 KB", "1 Jan 2020",
                                             c.isDirectory, false, 0, display);
        }, juce::Colours::white);

        const auto ink = inkColumns (row, juce::Colours::white);
        ASSERT_FALSE (ink.empty());
        EXPECT_LT (*ink.begin(), 22) << "the icon";

        // At a width of 451 the columns start at 316 and 361, so ink from 316 to 352 counts as the
        // size and from 361 to 442 as the date.
        const int sizeX = juce::roundToInt (0.7f * (float) c.width), dateX = juce::roundToInt (0.8f * (float) c.width);
        // lower_bound finds the first ink at or after the column's start. The upper limit is
        // needed as well, or ink of the date would pass for the size.
        const bool inSizeColumn = ink.lower_bound (sizeX) != ink.end() && *ink.lower_bound (sizeX) < dateX - 8;
        const bool inDateColumn = ink.lower_bound (dateX) != ink.end() && *ink.lower_bound (dateX) < c.width - 8;

        EXPECT_EQ (inSizeColumn, c.expectColumns);
        EXPECT_EQ (inDateColumn, c.expectColumns);
        // Sub-pixel text may tint one pixel past its box.
        EXPECT_LE (*ink.rbegin(), c.expectColumns ? c.width - 8 : 150);
    }
}

TEST_F (LookAndFeelTest, AColumnSortedBothWaysShowsTheUpwardArrow)
{
    juce::TableHeaderComponent header;

    auto column = [&] (int flags)
    {
        return drawn (60, 20, [&] (juce::Graphics& g)
        {
            lookAndFeel->drawTableHeaderColumn (g, header, {}, 1, 60, 20, false, false, flags);
        });
    };

    auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    const auto forwards = column (juce::TableHeaderComponent::sortedForwards);
    const auto backwards = column (juce::TableHeaderComponent::sortedBackwards);
    // The flags are bits, so a column can carry both directions at once; the forward one is
    // expected to win.
    const auto both = column (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards);

    EXPECT_TRUE (samePixels (both, forwards));
    EXPECT_FALSE (samePixels (both, backwards));
    // Rules out that the match above holds merely because the flags have no effect.
    EXPECT_FALSE (samePixels (column (0), forwards));

    // Up: the arrow is wider at its bottom row (11) than at its top (6).
    auto widthOfRow = [] (const juce::Image& image, int y)
    {
        // Counts pixels in columns 40 to 59, the right-hand third of the header column. The black
        // background has brightness 0 and stays below the threshold.
        int n = 0;

        for (int x = 40; x < 60; ++x)
            n += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;

        return n;
    };

    EXPECT_GT (widthOfRow (forwards, 11), widthOfRow (forwards, 6));
    // The reverse of the upward arrow, measured on the same two rows.
    EXPECT_LT (widthOfRow (backwards, 11), widthOfRow (backwards, 6));
}

TEST_F (LookAndFeelTest, SizesItAnswers)
{
    juce::ScrollBar scrollBar (true);

    EXPECT_EQ (lookAndFeel->getAlertWindowButtonHeight(), 22);
    EXPECT_EQ (lookAndFeel->getDefaultScrollbarWidth(), 18);
    EXPECT_EQ (lookAndFeel->getScrollbarButtonSize (scrollBar), 18);
    // The shortest thumb is twice the bar's width of 18, while the buttons above are as long as
    // the bar is wide.
    EXPECT_EQ (lookAndFeel->getMinimumScrollbarThumbSize (scrollBar), 36);
    // A null effect means that scrollbars are drawn without one.
    EXPECT_EQ (lookAndFeel->getScrollbarEffect(), nullptr);
}
