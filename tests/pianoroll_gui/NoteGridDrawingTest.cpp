/*
 * Paints the note grid, its ruler and the resizer bar into images and compares single pixels or
 * counts of pixels with colours worked out from the components' own colour ids. Most tests call
 * paint directly through the system's renderer, so no window is involved; the last one opens the
 * whole window and reads a screenshot. Positions come from the grid's own beat and pitch mappings,
 * which the first test pins down with plain numbers, so a failure there can make the later ones
 * fail too. Translucent colours are blended over the background before they are compared.
 */
#include <gtest/gtest.h>

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/env/EnvTestKit.h"

#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "audio/pianoroll/gui/PianoRollMeter.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "Source/Resources.h"
#include "misc/utils.h"
#include "tests/pianoroll_gui/NoteGridTestKit.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/XScreenshot.h"

namespace
{

using notegridtest::Scene;

/** Within 3 steps a channel: the window's pictures are blended a step apart here and there. */
::testing::AssertionResult isColour (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    // A tolerance of 0 asks for the exact colour, which suits opaque fills and pixels compared
    // within one picture.
    return testsupport::isColour (actual, expected, tolerance);
}

using testsupport::over;

// All three channels have to be low, so a strongly coloured pixel with one dark channel does not
// count as text.
bool isDark (juce::Colour c)        { return c.getRed() < 60 && c.getGreen() < 60 && c.getBlue() < 60; }

/** Grids drawn into RGB32 images through the system's renderer. The default scene is
    800 x 508: 100 pixels a beat over 0..8, 4 pixels a row over pitches 0..127. */
class NoteGridDrawing : public envtest::RendererTest
{
protected:
    void SetUp() override
    {
        RendererTest::SetUp();

        if (IsSkipped())
            return;

        // Labels and beat numbers in the font the application registers at start-up.
        setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
        OxRendererFontManager::getInstance()->loadFont ("SV-Bold", createInputStreamForResource ("sv_font.ttf"));
    }

    void TearDown() override
    {
        // This runs after a skipped set-up as well. The override is not tied to the fixture, so it
        // is cleared here or it would carry over into later tests.
        RendererTest::TearDown();
        setBundleFolderOverride ({});
    }

    // Calls the component's paint alone, so child components do not appear in the picture. The
    // image starts out cleared, and its type decides which renderer the Graphics object draws
    // with.
    static juce::Image paintThroughRenderer (juce::Component& c)
    {
        juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true, OxImageType());
        juce::Graphics g (image);
        c.paint (g);
        return image;
    }

    juce::Colour background() const     { return scene.grid.getColour (PianoRollView::backgroundColourId); }
    // The note colour lets the background through, so the expected pixel is the blend of the two
    // and not the colour id's value.
    juce::Colour noteOnBackground() const
    {
        return over (scene.grid.getColour (PianoRollView::noteColourId), background());
    }

    Scene scene;
};

TEST_F (NoteGridDrawing, RowsRunFromTheBottomEdgeUp)
{
    // 508 pixels shared by the 127 rows from 0 up to 127 give 4 pixels a row.
    EXPECT_DOUBLE_EQ (scene.grid.getNoteHeight(), 4.0);
    // Pixel rows count from 0, so the lowest of 508 is 507. 127 rows of 4 pixels further up is 507
    // - 508 = -1, just off the picture, which is why the view's upper limit has no row of its own.
    EXPECT_DOUBLE_EQ (scene.grid.noteToY (0.0), 507.0) << "pitch 0's bottom edge";
    EXPECT_DOUBLE_EQ (scene.grid.noteToY (127.0), -1.0) << "pitch 126's top edge: 127 lies above";
    EXPECT_DOUBLE_EQ (scene.grid.yToNote (507.0), 0.0);
    EXPECT_DOUBLE_EQ (scene.grid.beatToX (2.5), 250.0);
    EXPECT_DOUBLE_EQ (scene.grid.xToBeat (250.0), 2.5);

    scene.grid.mouseToCoords (250, 505);
    // A view that does not run forward is refused, so no mapping divides by zero.
    scene.grid.setViewRange (3.0, 3.0, 0.0, 127.0);
    // Start and end were both 3.0, a view of zero length, so the former end of 8 beats must still
    // stand.
    EXPECT_DOUBLE_EQ (scene.grid.getViewEndBeat(), 8.0);
}

TEST_F (NoteGridDrawing, RowsOfSixteenPixelsCarryLabels)
{
    // Labels are named 24 semitones above the pitch, so the grid's 60 reads C5.
    EXPECT_EQ (noteToString (60 + 24), "C5");
    EXPECT_EQ (noteToString (61 + 24), "C#5");

    scene.add ({ 1.0, 60, 2.0 });

    for (int rowHeight : { 15, 16 })
    {
        // Nine rows, 56..64, of the given height.
        scene.grid.setSize (800, 9 * rowHeight);
        scene.grid.setViewRange (0.0, 8.0, 56.0, 65.0);
        const auto image = paintThroughRenderer (scene.grid);

        const int top = (int) scene.grid.noteToY (61.0);
        // Starts 3 pixels into the note, which begins at x 100, and leaves out its upper and lower
        // edges, so the dark outline is not counted. Both row heights are also too low for a
        // velocity bar, so dark pixels in here can only be text.
        const juce::Rectangle<int> inside (103, top + 2, 40, rowHeight - 4);
        const int textPixels = testsupport::countPixels (image, inside, isDark);

        if (rowHeight == 15)
            EXPECT_EQ (textPixels, 0);
        else
            EXPECT_GT (textPixels, 5);
    }
}

TEST_F (NoteGridDrawing, ShortNotesAreFourPixelsWide)
{
    scene.add ({ 1.0, 60, 0.02 });     // 2 pixels
    const auto image = paintThroughRenderer (scene.grid);
    const int y = (int) scene.grid.noteToY (60.5);

    // Columns 100 and 103 carry the outline, 101 and 102 the note (under the shade of the
    // inner corners, in a bar this small); 104 is the grid again.
    const auto inside = over (juce::Colours::black.withAlpha (0.15f), noteOnBackground());
    // The note would cover just columns 100 and 101. Finding its colour at 102 and the plain grid
    // at 104 shows that it was widened to four.
    EXPECT_TRUE (isColour (image.getPixelAt (101, y), inside));
    EXPECT_TRUE (isColour (image.getPixelAt (102, y), inside));
    EXPECT_FALSE (isColour (image.getPixelAt (103, y), inside));
    EXPECT_TRUE (isColour (image.getPixelAt (104, y), background()));
}

TEST_F (NoteGridDrawing, AVelocityBarFillsItsBoxByTheVelocity)
{
    // An opaque fill leaves nothing underneath to blend with, so the expected shades follow from
    // this colour alone.
    const juce::Colour fill (200, 200, 200);
    juce::Image image (juce::Image::RGB, 100, 60, true, OxImageType());

    {
        juce::Graphics g (image);
        PianoRollView::drawNote (g, 10, 20, 40, 24, fill, {}, 0.5f);
    }

    const int x = 10, y = 20;
    // One sample from each part of the bar: column 30 lies beyond the filled half, column 8 within
    // it. They serve as references for the edge checks below.
    const auto light = image.getPixelAt (x + 30, y + 16), dark = image.getPixelAt (x + 8, y + 16);

    EXPECT_TRUE (isColour (light, over (juce::Colours::black.withAlpha (0.15f), fill)));
    // The velocity part is laid over the box and not beside it, so its shade builds on the light
    // one.
    EXPECT_TRUE (isColour (dark, over (juce::Colours::black.withAlpha (0.35f), light)));

    // A 28 x 5 box at (x + 6, y + 14), its left 14 columns darker.
    for (int row = y + 14; row < y + 19; ++row)
    {
        // Half of 28 columns is 14, so the dark part runs from x + 6 to x + 19 and the light part
        // from x + 20 to x + 33. The columns on either side, x + 5 and x + 34, still have the
        // note's fill.
        EXPECT_TRUE (isColour (image.getPixelAt (x + 6, row), dark, 0));
        EXPECT_TRUE (isColour (image.getPixelAt (x + 19, row), dark, 0));
        EXPECT_TRUE (isColour (image.getPixelAt (x + 20, row), light, 0));
        EXPECT_TRUE (isColour (image.getPixelAt (x + 33, row), light, 0));
        EXPECT_TRUE (isColour (image.getPixelAt (x + 5, row), fill, 0));
        EXPECT_TRUE (isColour (image.getPixelAt (x + 34, row), fill, 0));
    }

    // The rows just above and below the box, to pin its height to 5.
    EXPECT_TRUE (isColour (image.getPixelAt (x + 10, y + 13), fill, 0));
    EXPECT_TRUE (isColour (image.getPixelAt (x + 10, y + 19), fill, 0));

    // The outline, its corners darker still.
    EXPECT_TRUE (isColour (image.getPixelAt (x + 10, y), over (juce::Colours::black.withAlpha (0.5f), fill)));
    EXPECT_LT (image.getPixelAt (x, y).getRed(), image.getPixelAt (x + 10, y).getRed());

    // Too low or too narrow: no bar. A velocity read as anything stays inside the box.
    for (auto [w, h, fraction] : { std::tuple { 30, 24, 0.5f }, { 40, 20, 0.5f }, { 40, 24, 7.0f },
                                   { 40, 24, std::numeric_limits<float>::quiet_NaN() } })
    {
        // Two sizes miss the limit by a single pixel, since the bar needs a width above 30 and a
        // height above 20. The other two have room but carry a velocity of 7 or not a number.
        juce::Image other (juce::Image::RGB, 100, 60, true, OxImageType());
        juce::Graphics g (other);
        PianoRollView::drawNote (g, 10, 20, w, h, fill, {}, fraction);

        const bool barShown = w > 30 && h > 20;
        // Eight rows above the bottom edge is a row inside the box at either height. Any shade but
        // the fill's counts as a bar, because the velocity decides whether it is the dark or the
        // light one.
        EXPECT_EQ (isColour (other.getPixelAt (x + 8, y + h - 8), fill, 0), ! barShown) << w << " x " << h;

        if (barShown)
        {
            // The box ends 6 pixels before the note's right edge. A velocity of 7 used unlimited
            // would paint 7 x 28 = 196 columns and run over this pixel.
            EXPECT_TRUE (isColour (other.getPixelAt (x + w - 6, y + h - 8), fill, 0)) << "past the box, velocity " << fraction;
        }
    }
}

TEST_F (NoteGridDrawing, TheLocatorRepaintsOnlyAroundItself)
{
    scene.grid.setLocatorPos (Timestamp (1.0));
    // The area joins the old line at x 100 and the new one at 110, with 4 pixels to either side:
    // 96 to 114, which is 19 columns over the full height. Leaving out the old position would
    // leave a stale line behind.
    EXPECT_EQ (scene.grid.setLocatorPos (Timestamp (1.1)), juce::Rectangle<int> (96, 0, 19, 508));

    scene.grid.setLocatorPos (Timestamp (3.0));
    EXPECT_EQ (scene.grid.setLocatorPos (Timestamp (0.2)), scene.grid.getLocalBounds()) << "went back";

    // Red exactly while deleting on the fly.
    for (bool deleting : { true, false })
    {
        // The locator stands at 0.2 from the call above, which is x 20.
        scene.grid.setOnTheFlyDeleteActive (deleting);
        const auto image = paintThroughRenderer (scene.grid);
        EXPECT_TRUE (isColour (image.getPixelAt (20, 300), deleting ? juce::Colours::red : juce::Colours::white, 0));
    }
}

TEST_F (NoteGridDrawing, WithoutAListOnlyTheGridAndThePlayLocatorShow)
{
    scene.add ({ 1.0, 60 });
    const auto withList = paintThroughRenderer (scene.grid);
    EXPECT_TRUE (isColour (withList.getPixelAt (3, 4), juce::Colours::lightblue)) << "the loop-start flag";

    scene.grid.setMidiEventList (nullptr);
    const auto image = paintThroughRenderer (scene.grid);
    const int y = (int) scene.grid.noteToY (60.5);

    EXPECT_FALSE (isColour (image.getPixelAt (3, 4), juce::Colours::lightblue));
    // The middle of where the note was drawn, clear of the locator at x 111, so only the missing
    // note can make this the background.
    EXPECT_TRUE (isColour (image.getPixelAt (160, y), background()));
    EXPECT_TRUE (isColour (image.getPixelAt (111, 300), juce::Colours::white, 0)) << "the play locator at 1.11";

    // The octave rows: the default look-and-feel gives them the row line colour.
    EXPECT_EQ (scene.grid.getColour (PianoRollView::octaveRowLineColourId),
               scene.grid.getColour (PianoRollView::rowLineColourId));
}

TEST_F (NoteGridDrawing, AnotherKindOfContextDrawsNoBars)
{
    scene.add ({ 1.0, 60 });
    const int y = (int) scene.grid.noteToY (60.5);

    // A plain software image with the framework's own renderer instead of the system's. The grid
    // must cope with a context it cannot draw note bars on.
    juce::Image image (juce::Image::RGB, 800, 508, true, juce::SoftwareImageType());
    juce::LowLevelGraphicsSoftwareRenderer context (image);
    juce::Graphics g (context);
    scene.grid.paint (g);

    EXPECT_TRUE (isColour (image.getPixelAt (160, y), background()));
    // The same scene through the usual renderer does show the note, so its absence above is due to
    // the context and not to the scene.
    EXPECT_TRUE (isColour (paintThroughRenderer (scene.grid).getPixelAt (160, y), noteOnBackground()));
}

TEST_F (NoteGridDrawing, SelectedAndHighlightedNotesTakeTheirColours)
{
    const int plain = scene.add ({ 1.0, 60 });
    scene.add ({ 3.0, 60 }, true);
    scene.grid.setVelocityEventUnderMouse (scene.find (plain));

    const auto image = paintThroughRenderer (scene.grid);
    const int y = (int) scene.grid.noteToY (60.5);

    // Beat 3.5 is the middle of the selected note, and 1.5 below that of the highlighted one. The
    // highlight contrasts the note colour first and blends it afterwards.
    EXPECT_TRUE (isColour (image.getPixelAt (350, y), over (scene.grid.getColour (PianoRollView::selectedNoteColourId), background())));
    EXPECT_TRUE (isColour (image.getPixelAt (150, y),
                           over (scene.grid.getColour (PianoRollView::noteColourId).contrasting (0.25f), background())));
}

TEST_F (NoteGridDrawing, DamagedNotesDrawWithoutHarm)
{
    scene.addDamagedNotes();
    // An infinite velocity, on rows 30 pixels high so that the velocity bar is drawn and has to
    // deal with it.
    scene.add ({ 1.0, 60, 1.0, std::numeric_limits<float>::infinity() });
    scene.grid.setSize (800, 9 * 30);
    scene.grid.setViewRange (0.0, 8.0, 56.0, 65.0);

    const auto image = paintThroughRenderer (scene.grid);
    // 60.9 is 3 pixels below the row's upper limit, which is inside the outline but above the
    // velocity bar, so the plain note colour is expected.
    EXPECT_TRUE (isColour (image.getPixelAt (150, (int) scene.grid.noteToY (60.9)), noteOnBackground()));
}

//==============================================================================
TEST_F (NoteGridDrawing, TheRulerNumbersEveryFourthBeat)
{
    PianoRollMeter ruler (&scene.grid);
    ruler.setSize (800, 16);

    // The ruler's background has 32 in each channel, so a red value above 60 picks out the
    // numbers, including most of their softened edges.
    const auto isText = [] (juce::Colour c) { return c.getRed() > 60; };
    // Repeats the mapping by hand, so the ruler is checked against the view range and not against
    // its own arithmetic. Beat 4 gives 800 x 1.5 / 10.7, which is x 112.
    const auto beatX = [] (double beat, double start, double end) { return (int) (800 * (beat - start) / (end - start)); };

    scene.grid.setViewRange (2.5, 13.2, 0.0, 127.0);
    // A time before the view keeps the locator out of the picture, where its bright line would be
    // counted as text.
    scene.grid.setLocatorPos (Timestamp (-1.0));
    auto image = paintThroughRenderer (ruler);

    int inBoxes = 0;

    for (int beat : { 4, 8, 12 })
    {
        const int x = beatX (beat, 2.5, 13.2);
        const int count = testsupport::countPixels (image, { x - 20, 0, 40, 16 }, isText);
        EXPECT_GT (count, 5) << beat;
        inBoxes += count;
    }

    // The whole ruler has no more bright pixels than the three boxes together, so beats 5, 6 and
    // 7, for instance, carry no number.
    EXPECT_EQ (testsupport::countPixels (image, image.getBounds(), isText), inBoxes) << "no other numbers";

    // 0..3.9: only 0, its box centred on the left edge.
    scene.grid.setViewRange (0.0, 3.9, 0.0, 127.0);
    image = paintThroughRenderer (ruler);
    // Half of the box lies beyond the left edge, which leaves 20 columns. Beat 4 is just past the
    // end of the view, so the rest must be empty.
    EXPECT_GT (testsupport::countPixels (image, { 0, 0, 20, 16 }, isText), 0);
    EXPECT_EQ (testsupport::countPixels (image, { 20, 0, 780, 16 }, isText), 0);

    // The play locator, red while deleting on the fly.
    scene.grid.setLocatorPos (Timestamp (2.0));
    scene.grid.setOnTheFlyDeleteActive (true);
    image = paintThroughRenderer (ruler);
    EXPECT_TRUE (isColour (image.getPixelAt (beatX (2.0, 0.0, 3.9), 8), juce::Colours::red, 0));

    // Without a grid the ruler has no range to number. It must still fill all of its 12800 pixels
    // with the background.
    ruler.setPianoRollView (nullptr);
    image = paintThroughRenderer (ruler);
    EXPECT_EQ (testsupport::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c == juce::Colour (32, 32, 32); }),
               800 * 16);
}

TEST_F (NoteGridDrawing, TheResizerIsAFramedBar)
{
    PianoRollResizer bar;
    bar.setSize (300, 10);
    const auto image = paintThroughRenderer (bar);
    const juce::Colour fill (89, 89, 89);

    // From the edge inwards: a black line, a slightly lightened line, then the fill. The last
    // corner is read as well, to show that the frame closes at the far end.
    EXPECT_TRUE (isColour (image.getPixelAt (0, 5), juce::Colours::black, 0));
    EXPECT_TRUE (isColour (image.getPixelAt (1, 5), over (juce::Colours::white.withAlpha (0.15f), fill)));
    EXPECT_TRUE (isColour (image.getPixelAt (150, 5), fill, 0));
    EXPECT_TRUE (isColour (image.getPixelAt (299, 9), juce::Colours::black, 0));

    bar.setColour (FramedPanelColours::fillColourId, juce::Colours::green);
    bar.sendLookAndFeelChange();
    EXPECT_TRUE (isColour (paintThroughRenderer (bar).getPixelAt (150, 5), juce::Colours::green, 0));
}

//==============================================================================
TEST_F (NoteGridDrawing, TheWindowShowsNotesVelocitiesAndFlagsOnScreen)
{
    PianoRollComponent window (&scene.undoManager);
    window.setBounds (600, 350, 1000, 600);
    window.setPianoRollEventList (&scene.list);

    // Notes start 0.4 beats apart and last 0.35, each a row and a tenth of velocity above the one
    // before. Note 0 is thus at beat 0.5 with velocity 0.2, and note 2, the first selected one, at
    // 1.3 with pitch 60 and velocity 0.4.
    for (int i = 0; i < 8; ++i)
        scene.add ({ 0.5 + 0.4 * i, 58 + i, 0.35, 0.2f + 0.1f * (float) i }, i == 2 || i == 5);

    window.addToDesktop (0);
    window.setVisible (true);
    // The window system maps the window in its own time, so messages have to be handled until it
    // is really showing.
    testsupport::runMessageLoopUntil ([&] { return window.getPeer() != nullptr && window.isShowing(); });

    // Rows tall enough for labels and velocity bars.
    auto& grid = window.getGrid();
    ASSERT_TRUE (notegridtest::showRange (window, 0.0, 4.0, 54.0, 70.0));

    // The pointer on the first note's knob highlights it in the lane and the grid.
    auto& lane = window.getVelocityView();
    envtest::Pointer pointer (lane);
    // A knob stands at its note's start, and its height follows the velocity from the bottom up:
    // 0.2 puts it at 80 percent of the lane's height from the top.
    pointer.move ({ (int) grid.beatToX (0.5), (int) (lane.getHeight() * (1.0f - 0.2f)) });
    ASSERT_EQ (grid.getVelocityEventUnderMouse(), scene.list.getEvent (0));

    // The condition never holds, so messages run for the full 300 milliseconds. That gives the
    // repaint for the highlight time to reach the screen before the picture is taken.
    testsupport::runMessageLoopUntil ([] { return false; }, 300);
    const auto screen = testsupport::captureScreenArea (window.getScreenBounds());
    testsupport::keepScreenshot (screen, "piano_roll_window");
    ASSERT_TRUE (screen.isValid());

    // The picture covers the window alone, so the grid's position within the window is added to
    // its own coordinates.
    const auto gridAt = [&] (double beat, double pitch)
    {
        return screen.getPixelAt (grid.getX() + (int) grid.beatToX (beat), grid.getY() + (int) grid.noteToY (pitch));
    };

    const auto background = grid.getColour (PianoRollView::backgroundColourId);
    // Beat 1.2 falls in note 1, which runs from 0.9 to 1.25 on pitch 59. The next two samples hit
    // note 2, which is selected, and note 0, which is under the pointer.
    EXPECT_TRUE (isColour (gridAt (1.2, 59.5), noteOnBackground())) << "a plain note, above its velocity bar";
    EXPECT_TRUE (isColour (gridAt (1.6, 60.5), over (grid.getColour (PianoRollView::selectedNoteColourId), background)))
        << "a selected note";
    EXPECT_TRUE (isColour (gridAt (0.8, 58.5), over (grid.getColour (PianoRollView::noteColourId).contrasting (0.25f), background)))
        << "the highlighted note";
    EXPECT_TRUE (isColour (screen.getPixelAt (grid.getX() + 3, grid.getY() + 4), juce::Colours::lightblue))
        << "the loop-start flag";
    // The end flag reaches back from beat 4, the right limit of the view, so it is read 3 pixels
    // to the left of it.
    EXPECT_TRUE (isColour (screen.getPixelAt (grid.getX() + (int) grid.beatToX (4.0) - 3, grid.getY() + 4),
                           juce::Colours::lightblue)) << "the loop-end flag";

    // A selected note's knob ring in the lane.
    const auto selectedRing = screen.getPixelAt (lane.getX() + (int) grid.beatToX (1.3) - 3,
                                                 lane.getY() + (int) (lane.getHeight() * (1.0f - 0.4f)));
    // Asks for a clear lead of red over green and not for one exact shade, since the ring is thin
    // and its edges blend with what lies beneath.
    EXPECT_GT (selectedRing.getRed(), selectedRing.getGreen() + 40) << selectedRing.toDisplayString (false);

    // The window comes off the screen first and then lets go of the list, which belongs to the
    // fixture's scene and outlives this local window.
    window.removeFromDesktop();
    window.setPianoRollEventList (nullptr);
}

} // namespace
