// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XScreenshot.h"

#include "gui/IntelligentViewport/IntelligentViewport.h"
#include "gui/components/SlateDocumentWindow.h"
#include "gui/look_and_feel/SMImages.h"

namespace
{
    /** Boxes 100 pixels apart, each filled in a colour of its own with its number
        written in black along its top. */
    class NumberedBoxes : public juce::Component
    {
    public:
        // There are as many rows as columns, so the component measures 20 x 100 = 2000 pixels each
        // way.
        static constexpr int pitch = 100, gap = 5, labelHeight = 30, columns = 20;

        NumberedBoxes()  { setSize (pitch * columns, pitch * columns); setOpaque (true); }

        // Static, so the test can work out what a box must look like. The hue has 20 steps: row 1,
        // column 2 gives (7 + 6) % 20 = 13, a hue of 0.65. Neighbours lie 3 steps apart across and
        // 7 down, so a view that is off by one box shows wrong colours.
        static juce::Colour colourOf (int row, int column)
        {
            return juce::Colour::fromHSV ((float) ((row * 7 + column * 3) % 20) / 20.0f, 0.4f, 0.85f, 1.0f);
        }

        // Row 1, column 2 is the square at (200, 100), drawn in by 5 on each side: 90 x 90 at
        // (205, 105).
        static juce::Rectangle<int> boxAt (int row, int column)
        {
            return juce::Rectangle<int> (column * pitch, row * pitch, pitch, pitch).reduced (gap);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            g.setFont (18.0f);

            const auto clip = g.getClipBounds();

            // Just the boxes the clip reaches are drawn. getBottom is one past the last pixel, so
            // a clip ending at 200 also visits row 2, which then falls outside it.
            for (int row = clip.getY() / pitch; row <= clip.getBottom() / pitch; ++row)
            {
                for (int column = clip.getX() / pitch; column <= clip.getRight() / pitch; ++column)
                {
                    const auto box = boxAt (row, column);
                    g.setColour (colourOf (row, column));
                    g.fillRect (box);
                    g.setColour (juce::Colours::black);
                    // Numbers start at 1 and run along the rows: row 2, column 3 is Box 44.
                    g.drawText ("Box " + juce::String (row * columns + column + 1), box.withHeight (labelHeight),
                                juce::Justification::centred);
                }
            }
        }
    };

    // The names are what the test looks at; the menus themselves are empty, as nothing opens them.
    struct ThreeMenus : juce::MenuBarModel
    {
        juce::StringArray getMenuBarNames() override                         { return { "File", "Edit", "View" }; }
        juce::PopupMenu getMenuForIndex (int, const juce::String&) override  { return {}; }
        void menuItemSelected (int, int) override                            {}
    };

    class MainLikeWindow : public SlateDocumentWindow
    {
    public:
        MainLikeWindow() : SlateDocumentWindow ("Rackmere", background, 30) {}
        void closeButtonPressed() override {}

        // Static, because the constructor passes it to the base class before the object's own
        // members exist. The test also works out the border colour from it.
        static inline const juce::Colour background { 47, 50, 50 };
    };

    /** A small orange badge, as a logo. */
    juce::Image logoPicture()
    {
        // Cleared to transparent, so the corners outside the rounded badge stay see-through.
        juce::Image logo (juce::Image::ARGB, 22, 16, true);
        juce::Graphics g (logo);
        g.setColour (juce::Colours::orange);
        g.fillRoundedRectangle (0.0f, 0.0f, 22.0f, 16.0f, 4.0f);
        return logo;
    }

    // The framework's orange is (255, 165, 0). The limits leave room for blended pixels, while the
    // window's background (47, 50, 50) fails on red.
    bool isOrange (juce::Colour c)
    {
        return c.getRed() > 200 && c.getGreen() > 110 && c.getGreen() < 200 && c.getBlue() < 60;
    }

    // The sum over the three channels, from 0 to 765; alpha is left out.
    int differenceOf (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    }

    using DocumentWindowScreenshotTest = testkit::SlateGuiTest;
}

TEST_F (DocumentWindowScreenshotTest, TheScreenShowsTheTitleRowMenusAndTheLabelledBoxesOfTheViewport)
{
    using namespace SMHeaderLayout;
    const auto header = sm_getHeaderImage();
    const juce::Point<int> scrolledTo (150, 230);

    // Declared before the window, so the model outlives it even when an assertion leaves the test
    // early.
    ThreeMenus menus;
    MainLikeWindow window;
    window.setMenuBar (&menus);
    window.setLogoImage (logoPicture());

    // Neither object is deleted here: the window takes over the viewport through setContentOwned,
    // and the viewport owns the component it views.
    auto* viewport = new IntelligentViewport (nullptr, false, 20);
    viewport->setViewedComponent (new NumberedBoxes());
    window.setContentOwned (viewport, false);
    window.setBounds (testkit::windowArea);
    window.setVisible (true);

    viewport->getHorizontalScrollBar()->setCurrentRangeStart (scrolledTo.x);
    viewport->getVerticalScrollBar()->setCurrentRangeStart (scrolledTo.y);

    auto* view = viewport->getViewedComponent();
    // The bars glide to a new start, so the view arrives later. It moves against the scroll:
    // scrolled to (150, 230), it stands at (-150, -230).
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return view->getPosition() == -scrolledTo; }));

    // Where things are in the window.
    const auto holder = viewport->getHolderComponent()->getBounds() + viewport->getPosition();
    const auto strip = window.getDragStrip()->getBounds();
    const auto bar = window.getMenuBarComponent()->getBounds();
    const auto close = window.getCloseButton()->getBounds();
    // The drag strip begins where the menus end: left of this line text is looked for, right of it
    // the bare header.
    const int menusRight = strip.getX();

    /** Box fills in the holder that differ from their box's colour, and boxes shown
        whole whose label band holds no dark text. */
    struct Findings { int wrongFills = 0, sampledFills = 0, unlabelledBoxes = 0, wholeBoxes = 0; };

    // Counts instead of asserting, so that it can judge each capture during the wait and once more
    // the final one.
    auto examineView = [&] (const juce::Image& shot)
    {
        Findings f;

        for (int row = 0; row < NumberedBoxes::columns; ++row)
        {
            for (int column = 0; column < NumberedBoxes::columns; ++column)
            {
                // From the view's coordinates to the window's: less the scroll, plus the holder's
                // corner. Row 3, column 2 is at (205, 305) in the view, so at (55, 75) in the
                // holder.
                const auto box = NumberedBoxes::boxAt (row, column) - scrolledTo + holder.getPosition();

                // A box cut by the holder's edge is passed over, which also keeps the samples off
                // the scroll bars.
                if (! holder.contains (box))
                    continue;

                ++f.wholeBoxes;
                const auto fill = NumberedBoxes::colourOf (row, column);

                // Below the label: the fill, all of it.
                for (int y = box.getY() + NumberedBoxes::labelHeight + 2; y < box.getBottom() - 1; y += 6)
                    for (int x = box.getX() + 1; x < box.getRight() - 1; x += 6)
                    {
                        ++f.sampledFills;
                        // A difference of up to 6, summed over the channels, still counts as the
                        // same colour.
                        f.wrongFills += differenceOf (shot.getPixelAt (x, y), fill) > 6 ? 1 : 0;
                    }

                // The fills have a brightness of about 0.85, so a pixel counts as text below about
                // 0.45. A label needs at least 30 such pixels in its band of 90 x 30.
                int darkPixels = 0;

                for (int y = box.getY(); y < box.getY() + NumberedBoxes::labelHeight; ++y)
                    for (int x = box.getX(); x < box.getRight(); ++x)
                        darkPixels += shot.getPixelAt (x, y).getBrightness() < fill.getBrightness() - 0.4f ? 1 : 0;

                f.unlabelledBoxes += darkPixels < 30 ? 1 : 0;
            }
        }

        return f;
    };

    // The header picture starts at the window's corner, so both are read at the same coordinates.
    // The rows start at 3, as the border darkens the top ones.
    auto titleRowMismatches = [&] (const juce::Image& shot)
    {
        int wrong = 0;

        for (int y = 3; y < 25; ++y)
            for (int x = menusRight; x < strip.getRight(); ++x)
                wrong += shot.getPixelAt (x, y) != header.getPixelAt (x, y) ? 1 : 0;

        return wrong;
    };

    // Captured once the server shows it all painted.
    juce::Image shot;
    // The result of the wait is not asserted: if it gives up, the last capture is still saved and
    // the separate checks below tell which part is wrong.
    testsupport::runMessageLoopUntil ([&]
    {
        shot = testsupport::captureScreenArea (window.getScreenBounds());

        if (! shot.isValid())
            return false;

        const auto f = examineView (shot);
        // Without a whole box in view the two counts after it would be 0 as well, hence the test
        // for wholeBoxes.
        return titleRowMismatches (shot) == 0 && f.wholeBoxes > 0 && f.wrongFills == 0 && f.unlabelledBoxes == 0;
    });

    ASSERT_TRUE (shot.isValid());

    // Written before the checks, so there is a picture when they fail. The old file goes first,
    // because a FileOutputStream continues at the end of an existing one.
    const auto file = juce::File (RACKMERE_TEST_OUTPUT_DIR).getChildFile ("document_window.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out));
    }

    // The title row: the header picture where nothing stands on it (the menu bar's
    // background lets it through), and the darkened border around the window.
    EXPECT_EQ (titleRowMismatches (shot), 0);
    // Black at about half strength over the background: (47, 50, 50) becomes roughly (23, 25, 25).
    const auto border = MainLikeWindow::background.overlaidWith (juce::Colour (0x80000000));
    EXPECT_EQ (shot.getPixelAt (300, 1), border);
    EXPECT_EQ (shot.getPixelAt (1, 200), border);
    EXPECT_EQ (shot.getPixelAt (shot.getWidth() - 2, 200), border);

    // The menu names, light over the header, each in its own item.
    int menuTextPixels = 0;

    // Text is found by how far it differs from the header at the same place; the limit of 90 keeps
    // slight blending out.
    for (int y = bar.getY(); y < bar.getBottom(); ++y)
        for (int x = bar.getX(); x < menusRight; ++x)
            menuTextPixels += differenceOf (shot.getPixelAt (x, y), header.getPixelAt (x, y)) > 90 ? 1 : 0;

    EXPECT_GT (menuTextPixels, 60);

    // The logo left of the menus; the close button's face from the header.
    int orangeInLogo = 0;

    // The badge has at most 22 x 16 = 352 pixels at its own size, so 100 asks for a clearly
    // visible logo, not for an exact place.
    for (int y = 3; y < 25; ++y)
        for (int x = 3; x < bar.getX(); ++x)
            orangeInLogo += isOrange (shot.getPixelAt (x, y)) ? 1 : 0;

    EXPECT_GT (orangeInLogo, 100);

    int closeFaceMismatches = 0;

    // Unlike the title row, the face is read from another place in the header picture, starting at
    // (closeFaceX, faceY), and must match it pixel for pixel.
    for (int y = 0; y < close.getHeight(); ++y)
        for (int x = 0; x < close.getWidth(); ++x)
            closeFaceMismatches += shot.getPixelAt (close.getX() + x, close.getY() + y) != header.getPixelAt (closeFaceX + x, faceY + y) ? 1 : 0;

    EXPECT_EQ (closeFaceMismatches, 0);

    // The view: every box shown whole has its colour and its label.
    const auto f = examineView (shot);
    // The two lower limits ensure that the zeros after them rest on enough boxes and samples.
    EXPECT_GE (f.wholeBoxes, 12);
    EXPECT_GT (f.sampledFills, 1000);
    EXPECT_EQ (f.wrongFills, 0);
    EXPECT_EQ (f.unlabelledBoxes, 0);

    // The bars in the Slate colours: background and thumb along the vertical bar.
    const int barX = holder.getRight() + 10;
    int trackPixels = 0, thumbPixels = 0;

    // The column lies 10 pixels into a bar 20 thick. Both colours must turn up, as the 2000 pixel
    // view is longer than the holder and the thumb cannot fill the track.
    for (int y = holder.getY(); y < holder.getBottom(); ++y)
    {
        trackPixels += shot.getPixelAt (barX, y) == juce::Colour (0xff808080).darker (0.4f) ? 1 : 0;
        thumbPixels += shot.getPixelAt (barX, y) == juce::Colour (0xff5d6266) ? 1 : 0;
    }

    EXPECT_GT (trackPixels, 20);
    EXPECT_GT (thumbPixels, 20);

    window.setMenuBar (nullptr);
}
