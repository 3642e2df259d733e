// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"

#include "gui/components/ResizableScrollBar.h"

#include <cmath>

namespace
{
    using SlateLookAndFeelTest = testkit::SlateGuiTest;
    using Ids = SlateLookAndFeel::ColourIds;

    // The four bounds single out the accent orange (255, 165, 0) with some room for blending at
    // edges. Yellow fails on its green of 255, red on its green of 0, and the greys and black on
    // the red or blue bound.
    bool isOrange (juce::Colour c)
    {
        return c.getRed() > 200 && c.getGreen() > 110 && c.getGreen() < 200 && c.getBlue() < 60;
    }

    /** The brightest green of any pixel in the area: the text colour where a glyph
        covers pixels fully, on a black background. */
    int brightestGreen (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Starting at 0 means that an area without pixels, or one where no text was drawn on
        // black, reads as no strength at all.
        int brightest = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = juce::jmax (brightest, (int) image.getPixelAt (x, y).getGreen());

        return brightest;
    }
}

// Reads the colours as the constructor left them, then changes a few and runs the update. The
// first half pins the numbers of the ids as well as the values, since the table names the Slate
// colours by number and not by enumerator.
TEST_F (SlateLookAndFeelTest, ThePaletteIdsHoldTheirGreysAccentsAndScrollBarColours)
{
    // The id is a plain int so that Slate's own ids and the framework's enumerators fit in one
    // table.
    struct Case { int id; juce::uint32 argb; };

    // Two entries follow others: the tab outline equals grey 0 and the combo box text equals grey
    // 4. Entry 82 is computed, because darker (0.4f) divides each channel by 1.4: 128 / 1.4 gives
    // 91 after truncation.
    const Case cases[] =
    {
        { 0, 0xff000000 }, { 1, 0xff262626 }, { 2, 0xff4d4d4d }, { 3, 0xff595959 },
        { 4, 0xffc6c6c6 }, { 5, 0xffeaeaea }, { 6, 0xffffffff },
        { 256, juce::Colours::orange.getARGB() }, { 257, juce::Colours::yellow.getARGB() }, { 258, juce::Colours::red.getARGB() },
        { 80, 0xff000000 }, { 81, 0xff71777d }, { 82, juce::Colour (0xff808080).darker (0.4f).getARGB() }, { 83, 0xff5d6266 },
        { juce::TabbedComponent::outlineColourId, 0xff000000 },
        { juce::ComboBox::textColourId, 0xffc6c6c6 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel->findColour (c.id).getARGB(), c.argb) << "id " << c.id;

    // Components elsewhere read the greys through their own findColour.
    juce::Component component;
    // A component without a parent or a look-and-feel of its own asks the default look-and-feel,
    // so this line needs the default one to know the Slate greys.
    EXPECT_EQ (component.findColour (Ids::genericColour2).getARGB(), 0xff4d4d4du);

    // New greys carry over to the framework ids that follow them, not to the scroll bar's.
    lookAndFeel->setColour (Ids::genericColour0, juce::Colour (0xff102030));
    // Grey 4 gets a value unlike grey 0's, so that a mix-up between the outline and the text
    // colour would show in the checks below.
    lookAndFeel->setColour (Ids::genericColour4, juce::Colour (0xff405060));
    // The scroll bar's line colour is set to green to prove that the update writes over it.
    // Without this, a colour that was merely left alone would pass too.
    lookAndFeel->setColour (Ids::scrollBarLinesColourId, juce::Colours::green);
    // Setting a colour stores that one id; the ids that follow the greys change in this call. Code
    // that sets a grey and skips the call leaves the framework ids at their former values.
    lookAndFeel->updateGenericColours();

    EXPECT_EQ (lookAndFeel->findColour (juce::TabbedComponent::outlineColourId).getARGB(), 0xff102030u);
    EXPECT_EQ (lookAndFeel->findColour (juce::ComboBox::textColourId).getARGB(), 0xff405060u);
    // Black is the fixed line colour. Grey 0 started as black too, so its new value 0xff102030 is
    // what tells "reset to the fixed colour" from "copied from grey 0".
    EXPECT_EQ (lookAndFeel->findColour (Ids::scrollBarLinesColourId).getARGB(), 0xff000000u);
}

// Compares the whole image, pixel by pixel, with a picture built from simple rules: corners
// blended at half strength, full-strength edges, and an inside that depends on whether the
// rectangle is filled.
TEST_F (SlateLookAndFeelTest, ARoundedRectHasSoftenedCornersAndItsFillCoversTheInnerOnes)
{
    const juce::Colour background = juce::Colours::white, colour = juce::Colours::blue;
    // Blue at alpha 0.5 over white gives about (127, 127, 255), clearly apart from both the white
    // background and the full blue.
    const auto corner = background.overlaidWith (colour.withAlpha (0.5f));
    // The rectangle covers columns 2 to 8 and rows 3 to 7 of a 12 by 10 image, which leaves a
    // margin on each side to catch stray paint. At this size the four inner corners, columns 3 and
    // 7 on rows 4 and 6, are separate pixels with others between them.
    constexpr int x = 2, y = 3, w = 7, h = 5;

    for (const bool filled : { false, true })
    {
        SCOPED_TRACE (filled ? "filled" : "outlined");

        const auto image = drawn (12, 10, [&] (juce::Graphics& g)
        {
            if (filled)
                SlateLookAndFeel::fillRoundedRect (g, x, y, w, h, colour, 0.5f);
            else
                SlateLookAndFeel::drawRoundedRect (g, x, y, w, h, colour, 0.5f);
        }, background);

        for (int py = 0; py < image.getHeight(); ++py)
        {
            for (int px = 0; px < image.getWidth(); ++px)
            {
                const bool inside = px >= x && px < x + w && py >= y && py < y + h;
                const bool onEdgeColumn = px == x || px == x + w - 1, onEdgeRow = py == y || py == y + h - 1;
                const bool nextToEdgeColumn = px == x + 1 || px == x + w - 2, nextToEdgeRow = py == y + 1 || py == y + h - 2;
                const bool cornerPixel = onEdgeColumn && onEdgeRow;
                const bool innerCorner = nextToEdgeColumn && nextToEdgeRow;

                // An outlined rectangle's inside falls through the chain below without a match, so
                // it keeps this background value.
                juce::Colour expected = background;

                // The order of the tests matters. A corner pixel is also on an edge column, so it
                // has to be asked for first; and the filled case comes before the inner corners,
                // because the fill hides their softening.
                if (! inside)                       expected = background;
                else if (cornerPixel)               expected = corner;
                else if (onEdgeColumn || onEdgeRow) expected = colour;
                else if (filled)                    expected = colour;
                else if (innerCorner)               expected = corner;

                // Red alone stands for green as well, since the two are equal in white, in blue
                // and in their blend. The allowance of 2 covers rounding in the blend.
                const auto shown = image.getPixelAt (px, py);
                EXPECT_LE (std::abs (shown.getRed() - expected.getRed()) + std::abs (shown.getBlue() - expected.getBlue()), 2)
                    << px << ", " << py;
            }
        }
    }
}

// Draws the same button with both look-and-feels and asks whether the images are identical, so the
// test needs no knowledge of what the song manager's face looks like.
TEST_F (SlateLookAndFeelTest, OnlyButtonsNamedWithLowerCaseSmPrefixKeepTheSongManagerFace)
{
    SMLookAndFeel songManager;
    constexpr int w = 60, h = 22;

    struct Case { const char* name; bool drawnBySongManager; };
    // The prefix is matched with its case: "sm_x" counts, while "Sm_x" and "SM_x" get Slate's face
    // like a name without a prefix.
    const Case cases[] = { { "sm_x", true }, { "sm_close", true }, { "Sm_x", false }, { "SM_x", false }, { "x", false } };

    auto face = [&] (juce::LookAndFeel& lf, juce::TextButton& button)
    {
        // Background and text go into one image, so a button that kept just one half of the song
        // manager's face would still count as different.
        return drawn (w, h, [&] (juce::Graphics& g)
        {
            lf.drawButtonBackground (g, button, juce::Colours::red, false, false);
            lf.drawButtonText (g, button, false, false);
        });
    };

    // Walks the first image's size, so both images need the same size. Here they have it, as both
    // come from the lambda above with w and h.
    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The text is empty: the names alone decide.
        juce::TextButton button (c.name, {});
        // A button takes its name as its text when it is constructed. If that stayed, the name
        // would be drawn and would add differences of its own.
        button.setButtonText ({});
        button.setSize (w, h);

        const auto slate = face (*lookAndFeel, button);
        EXPECT_EQ (same (slate, face (songManager, button)), c.drawnBySongManager);

        // Slate's own face: a black frame whose corner pixels are softened.
        if (! c.drawnBySongManager)
        {
            // The middles of the left and top edges are far from the corners, so the frame is at
            // full black there.
            EXPECT_EQ (slate.getPixelAt (0, h / 2), juce::Colour (0xff000000));
            EXPECT_EQ (slate.getPixelAt (w / 2, 0), juce::Colour (0xff000000));
            // At the corner the black is partly see-through, and the light backdrop keeps the
            // pixel brighter than half.
            EXPECT_GT (slate.getPixelAt (0, 0).getBrightness(), 0.5f);
        }
    }
}

// Measures strength as the brightest green found in the drawn text, then compares disabled with
// enabled as a ratio. With the text grey at 198, a third comes to about 65 for the button and a
// half to 99 for the toggle.
TEST_F (SlateLookAndFeelTest, DisabledButtonTextIsAThirdAsStrongAndDisabledToggleTextHalf)
{
    // The name lacks the "sm_" prefix, so Slate draws this text itself.
    juce::TextButton button ("b", {});
    button.setButtonText ("HELLO");
    button.setSize (140, 40);

    juce::ToggleButton toggle ("TOGGLE");
    toggle.setSize (140, 24);

    auto textStrength = [&] (juce::Button& b, bool enabled)
    {
        // The drawing calls below carry flags for hover and press but none for enabled, so the
        // state has to be set on the button beforehand.
        b.setEnabled (enabled);

        const auto image = drawn (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g)
        {
            if (auto* text = dynamic_cast<juce::TextButton*> (&b))
            {
                // The height is set on the graphics context before the call. Strokes of letters
                // this tall are wider than a pixel, which the brightest-pixel measurement relies
                // on.
                g.setFont (30.0f);
                lookAndFeel->drawButtonText (g, *text, false, false);
            }
            else
            {
                // This draws the tick box along with the text, which is why the measured area
                // leaves out the first 18 columns for a toggle.
                lookAndFeel->drawToggleButton (g, *dynamic_cast<juce::ToggleButton*> (&b), false, false);
            }
        }, juce::Colours::black);

        // Right of the toggle's tick box.
        return brightestGreen (image, b.getLocalBounds().withTrimmedLeft (dynamic_cast<juce::ToggleButton*> (&b) != nullptr ? 18 : 0));
    };

    const int buttonEnabled = textStrength (button, true), buttonDisabled = textStrength (button, false);
    const int toggleEnabled = textStrength (toggle, true), toggleDisabled = textStrength (toggle, false);

    // Full strength is near the text grey, 4 (the glyph rasteriser never quite covers
    // a pixel whole); the weaker text keeps about the same share of it, a little more
    // where the dark shadow copy shows through.
    EXPECT_NEAR (buttonEnabled, 0xc6, 8);
    EXPECT_NEAR (toggleEnabled, 0xc6, 8);
    // The cast keeps the division from being done in integers, where any weaker text would come
    // out as 0.
    EXPECT_NEAR ((double) buttonDisabled / buttonEnabled, 0.33, 0.06);
    EXPECT_NEAR ((double) toggleDisabled / toggleEnabled, 0.5, 0.06);
}

// Draws three bars with the same thumb and probes single pixels. The look-and-feel receives a
// plain ScrollBar reference each time, so it has to find out from the object itself whether the
// ends can be dragged.
TEST_F (SlateLookAndFeelTest, OnlyAResizableBarHasGripsAtTheEndsOfItsThumb)
{
    juce::ScrollBar plain (true);
    // The two bars differ in their third argument alone, so that argument is what switches the
    // grips on.
    ResizableScrollBar fixedEnds (true, true, false, true), resizable (true, true, true, true);

    // The thumb and the light grip are the palette's colours 83 and 81. The dark grip divides the
    // thumb's channels by 1.2, so its red goes from 93 to 77.
    const auto thumb = juce::Colour (0xff5d6266), lightGrip = juce::Colour (0xff71777d), darkGrip = thumb.darker (0.2f);
    // The thumb takes rows 50 to 129. Row 10 is therefore plain track, and row 70 is clear of the
    // grips at both ends.
    constexpr int w = 18, h = 200, thumbStart = 50, thumbSize = 80;

    struct Case { const char* name; juce::ScrollBar& bar; bool grips; };
    const Case cases[] = { { "framework bar", plain, false }, { "fixed ends", fixedEnds, false }, { "resizable", resizable, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto image = drawn (w, h, [&] (juce::Graphics& g)
        {
            lookAndFeel->drawScrollbar (g, c.bar, 0, 0, w, h, true, thumbStart, thumbSize, false, false);
        });

        // The track: background between two black lines.
        EXPECT_EQ (image.getPixelAt (0, 10), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (w - 1, 10), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (8, 10), juce::Colour (0xff808080).darker (0.4f));

        // The thumb: black frame, the grip colour inside it, then the fill.
        EXPECT_EQ (image.getPixelAt (8, thumbStart - 1), juce::Colours::black);
        EXPECT_EQ (image.getPixelAt (8, thumbStart), lightGrip);
        EXPECT_EQ (image.getPixelAt (1, thumbStart + 20), lightGrip);
        EXPECT_EQ (image.getPixelAt (8, thumbStart + 20), thumb);

        // The grips run across from x 4 to w - 4, near both ends.
        for (const int x : { 4, 9, w - 5 })
        {
            // A grip is a light line with a dark one below it: rows 55 and 56 near the top, 124
            // and 125 near the bottom. On a bar without grips the same pixels show the plain
            // thumb.
            EXPECT_EQ (image.getPixelAt (x, thumbStart + 5), c.grips ? lightGrip : thumb) << x;
            EXPECT_EQ (image.getPixelAt (x, thumbStart + 6), c.grips ? darkGrip : thumb) << x;
            EXPECT_EQ (image.getPixelAt (x, thumbStart + thumbSize - 6), c.grips ? lightGrip : thumb) << x;
            EXPECT_EQ (image.getPixelAt (x, thumbStart + thumbSize - 5), c.grips ? darkGrip : thumb) << x;
        }

        // Columns 3 and 14 are the first ones outside the grip, which fills columns 4 to 13 of the
        // 18.
        EXPECT_EQ (image.getPixelAt (3, thumbStart + 5), thumb);
        EXPECT_EQ (image.getPixelAt (w - 4, thumbStart + 5), thumb);
    }

    resizable.setSize (20, 300);
    // For this upright bar of 20 by 300 the button is as long as the bar is wide.
    EXPECT_EQ (lookAndFeel->getScrollbarButtonSize (resizable), 20);
}

TEST_F (SlateLookAndFeelTest, KnobGeometryKeepsTheDotBetweenItsLimitsAndDropsTheOutlineOfSmallTracks)
{
    struct Case { int width; float trackRadius, outlineWidth, dotRadius; };

    // The dot radii agree with a tenth of the knob radius, held between 1.5 and 2.6667. Width 62
    // has a knob radius of 17.6333 and so 1.7633; width 30 would give 0.86 and is raised to 1.5;
    // width 100 would give 3.06 and is cut to 2.6667.
    const Case cases[] =
    {
        { 30,  12.5f, 0.0f, 1.5f },
        { 62,  24.5f, 0.0f, 1.7633f },      // the largest track without an outline
        { 64,  25.5f, 1.0f, 1.8633f },
        { 100, 40.5f, 1.0f, 2.6666667f },
        { 400, 160.5f, 6.0f, 2.6666667f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        const auto k = SlateLookAndFeel::getKnobGeometry (10, 20, c.width, c.width);

        // The left offset of 10 must be carried into the centre: a width of 30 puts it at 25.
        EXPECT_FLOAT_EQ (k.centreX, 10.0f + 0.5f * (float) c.width);
        EXPECT_FLOAT_EQ (k.trackRadius, c.trackRadius);
        EXPECT_FLOAT_EQ (k.trackOutlineWidth, c.outlineWidth);
        // The table holds these radii rounded to a few decimals, hence an absolute tolerance
        // instead of the float comparison used for the others.
        EXPECT_NEAR (k.dotRadius, c.dotRadius, 1.0e-4f);
        // For width 30: 0.8 times 12.5 is 10, plus 0.5 and less 1.8667 gives a knob radius of
        // 8.6333. The dot then sits at 0.925 times that less its own radius, about 6.486, which
        // keeps it inside the knob.
        EXPECT_FLOAT_EQ (k.knobRadius, std::floor (0.8f * c.trackRadius) + 0.5f - 1.8666668f);
        EXPECT_FLOAT_EQ (k.dotDistance, 0.925f * k.knobRadius - k.dotRadius);
    }
}

TEST_F (SlateLookAndFeelTest, AKnobFillsItsValueFromTheStartOrFromTheMiddleAndItsDotPointsThere)
{
    // The framework's usual travel: from 7 o'clock clockwise to 5 o'clock.
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;
    constexpr int size = 100;
    // The probe points are taken from the same geometry function that the test above pins down, so
    // they stay in place if the proportions change.
    const auto k = SlateLookAndFeel::getKnobGeometry (0, 0, size, size);

    // A point between the knob's ring and the track's edge, at an angle clockwise from 12 o'clock.
    auto onTrack = [&] (float angle)
    {
        // Screen y grows downwards and the angle starts at 12 o'clock, so x takes the sine and y
        // subtracts the cosine. The distance is halfway between shadow and track edge, clear of
        // both.
        const float distance = 0.5f * (k.shadowRadius + k.trackRadius);
        return juce::Point<int> (juce::roundToInt (k.centreX + std::sin (angle) * distance),
                                 juce::roundToInt (k.centreY - std::cos (angle) * distance));
    };

    struct Case
    {
        const char* name;
        // A minimum below 0 with a maximum of 1 makes the range bipolar, which moves the start of
        // the fill to the middle of the travel.
        double minimum;
        float position;
        std::vector<std::pair<float, bool>> anglesShownOrange;
    };

    const float pi = juce::MathConstants<float>::pi;
    // The travel is 1.6 pi long, so position 0.75 points to 2.4 pi, 0.25 to 1.6 pi and 0.5 to 2
    // pi, the top. The probes sit on both sides of these ends. In the middle case a narrow mark at
    // the top remains, already gone 0.05 pi to either side.
    const Case cases[] =
    {
        { "from the start", 0.0, 0.75f,  { { 1.3f * pi, true }, { 2.0f * pi, true }, { 2.35f * pi, true }, { 2.5f * pi, false }, { 2.7f * pi, false } } },
        { "bipolar, right", -1.0, 0.75f, { { 1.3f * pi, false }, { 1.9f * pi, false }, { 2.05f * pi, true }, { 2.35f * pi, true }, { 2.5f * pi, false } } },
        { "bipolar, left", -1.0, 0.25f,  { { 1.3f * pi, false }, { 1.65f * pi, true }, { 1.95f * pi, true }, { 2.1f * pi, false } } },
        { "bipolar, middle", -1.0, 0.5f, { { 2.0f * pi, true }, { 1.95f * pi, false }, { 2.05f * pi, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::Slider slider;
        // The slider supplies its range to the drawing, while the position arrives as a separate
        // argument; the slider's value is not set here.
        slider.setRange (c.minimum, 1.0);

        const auto image = drawn (size, size, [&] (juce::Graphics& g)
        {
            lookAndFeel->drawRotarySlider (g, 0, 0, size, size, c.position, start, end, slider);
        });

        for (const auto& [angle, orange] : c.anglesShownOrange)
        {
            const auto p = onTrack (angle);
            EXPECT_EQ (isOrange (image.getPixelAt (p.x, p.y)), orange) << angle / pi << " pi";
        }

        // The dot lies on the value's angle, inside the knob.
        const float valueAngle = start + c.position * (end - start);
        const auto dot = juce::Point<float> (k.centreX + std::sin (valueAngle) * k.dotDistance,
                                             k.centreY - std::cos (valueAngle) * k.dotDistance).roundToInt();
        EXPECT_TRUE (isOrange (image.getPixelAt (dot.x, dot.y)));

        // Just outside the dot the knob is grey.
        const auto beside = juce::Point<float> (k.centreX + std::sin (valueAngle) * (k.dotDistance - 2.0f * k.dotRadius - 1.5f),
                                                k.centreY - std::cos (valueAngle) * (k.dotDistance - 2.0f * k.dotRadius - 1.5f)).roundToInt();
        // This sample lies two dot radii and 1.5 pixels nearer to the centre than the dot's own
        // centre, so rounding to whole pixels cannot bring it back onto the dot.
        EXPECT_FALSE (isOrange (image.getPixelAt (beside.x, beside.y)));
    }
}

TEST_F (SlateLookAndFeelTest, PopupItemsHighlightInOrangeButSeparatorsNeverAndSubMenusShowTheirArrow)
{
    constexpr int w = 120, h = 20;
    // These are the palette's greys 5 and 1.
    const auto background = juce::Colour (0xffeaeaea), text = juce::Colour (0xff262626);

    struct Case
    {
        const char* name;
        bool separator, active, highlighted, subMenu;
    };

    const Case cases[] =
    {
        { "highlighted item",                 false, true,  true,  false },
        { "highlighted separator",            true,  true,  true,  false },
        { "separator",                        true,  true,  false, false },
        { "inactive item with a sub-menu",    false, false, false, true },
        { "highlighted item with a sub-menu", false, true,  true,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto image = drawn (w, h, [&] (juce::Graphics& g)
        {
            // The background goes first, as it would otherwise cover the item.
            lookAndFeel->drawPopupMenuBackground (g, w, h);
            lookAndFeel->drawPopupMenuItem (g, { 0, 0, w, h }, c.separator, c.active, c.highlighted, false, c.subMenu,
                                            "Item", {}, nullptr, nullptr);
        });

        int orange = 0;

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                orange += isOrange (image.getPixelAt (x, y)) ? 1 : 0;

        const bool wholeItemOrange = c.highlighted && ! c.separator;
        // More than half of the 2400 pixels is enough, because the item's text and arrow cover
        // part of the orange.
        EXPECT_EQ (orange > w * h / 2, wholeItemOrange);

        if (c.separator)
        {
            EXPECT_EQ (orange, 0);
            // The separator is a single row, 10, from column 4 to column 115. The pixels just
            // outside both ends and the row above it have to stay background.
            EXPECT_EQ (image.getPixelAt (3, h / 2), background);
            EXPECT_EQ (image.getPixelAt (4, h / 2), text);
            EXPECT_EQ (image.getPixelAt (w - 5, h / 2), text);
            EXPECT_EQ (image.getPixelAt (w - 4, h / 2), background);
            EXPECT_EQ (image.getPixelAt (w / 2, h / 2 - 1), background);
        }

        // The arrow: its box is (105, 5, 10, 10), and its fourth column from the left
        // crosses row 10 whole. The text grey, faded when inactive.
        if (c.separator)
            continue;

        const auto arrowPixel = image.getPixelAt (110, 10);
        const auto itemBackground = wholeItemOrange ? juce::Colours::orange : background;

        if (c.subMenu)
        {
            // An inactive arrow is the text grey at 0.3 of its alpha: over the light grey, red
            // comes to 0.7 * 234 + 0.3 * 38, about 175.
            const auto expected = itemBackground.overlaidWith (c.active ? text : text.withMultipliedAlpha (0.3f));
            EXPECT_NEAR (arrowPixel.getRed(), expected.getRed(), 2);
            EXPECT_NEAR (arrowPixel.getGreen(), expected.getGreen(), 2);
        }
        else
        {
            EXPECT_EQ (arrowPixel, itemBackground);
        }
    }
}

// The drawing works from a copy of the accent that is taken when the colours are updated, so a
// newly set accent stays unseen until then.
TEST_F (SlateLookAndFeelTest, ATickedBoxShowsANewAccentOnlyAfterTheColoursAreUpdated)
{
    juce::ToggleButton toggle;
    constexpr int size = 20;

    auto centreOfTickBox = [&] (bool ticked)
    {
        const auto image = drawn (size, size + 6, [&] (juce::Graphics& g)
        {
            lookAndFeel->drawTickBox (g, toggle, 0.0f, 0.0f, (float) size, (float) size, ticked, true, false, false);
        });

        // s = 14: the box from (0, 5), the accent square from (2, 7) to (11, 16).
        return image.getPixelAt (7, 12);
    };

    EXPECT_EQ (centreOfTickBox (false), juce::Colour (0xff4d4d4d));
    EXPECT_EQ (centreOfTickBox (true), juce::Colours::orange);

    lookAndFeel->setColour (SlateLookAndFeel::accentColour0, juce::Colours::blue);
    // Still orange: this pins the delay. Looking the colour up at drawing time would turn the
    // square blue here.
    EXPECT_EQ (centreOfTickBox (true), juce::Colours::orange);

    lookAndFeel->updateGenericColours();
    EXPECT_EQ (centreOfTickBox (true), juce::Colours::blue);
}

TEST_F (SlateLookAndFeelTest, TheMenuBarShowsItsOwnColourThreeOverWhatLiesBehind)
{
    juce::MenuBarComponent bar;
    constexpr int w = 40, h = 10;

    auto backgroundOf = [&]
    {
        // The red backdrop makes a see-through menu bar visible as red, which a neutral backdrop
        // could hide.
        return drawn (w, h, [&] (juce::Graphics& g) { lookAndFeel->drawMenuBarBackground (g, w, h, false, bar); },
                      juce::Colours::red).getPixelAt (w / 2, h / 2);
    };

    EXPECT_EQ (backgroundOf(), juce::Colour (0xff595959));

    // A colour set on the bar itself wins over the look-and-feel's grey, even when it is fully
    // transparent and so paints nothing.
    bar.setColour (SlateLookAndFeel::genericColour3, juce::Colour (0x00000000));
    EXPECT_EQ (backgroundOf(), juce::Colours::red);

    // A parent's setting is not the bar's own.
    juce::Component parent;
    parent.setColour (SlateLookAndFeel::genericColour3, juce::Colours::green);
    parent.addChildComponent (bar);
    // The bar's own transparent colour has to go first; otherwise it would answer before the
    // parent's green had a chance to be picked up.
    bar.removeColour (SlateLookAndFeel::genericColour3);
    EXPECT_EQ (backgroundOf(), juce::Colour (0xff595959));
    parent.removeChildComponent (&bar);
}
