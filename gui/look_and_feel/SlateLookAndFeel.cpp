/*
 * Paints the flat grey controls of the application with JUCE drawing calls, from a small palette
 * of greys and accents. The palette lives in the colour ids, and updateGenericColours copies it
 * into members which most drawing methods read, so a changed id has no effect on them until that
 * method runs again. Shared helpers give the controls their common frame, two-tone text and mouse
 * feedback. Buttons whose names start with "sm_" are handed to the base class, and the knob uses
 * fixed greys with its measurements taken from getKnobGeometry.
 */
#include "gui/look_and_feel/SlateLookAndFeel.h"

#include "gui/components/ResizableScrollBar.h"
#include "gui/graphics/RadialImageConvolutionKernel.h"
#include "gui/look_and_feel/DrawingHelpers.h"

#include <cmath>

namespace
{
    // A soft blur at hand for shadows and glows drawn from images; no drawing of this
    // look-and-feel uses it yet.
    [[maybe_unused]] const RadialImageConvolutionKernel conv (5);

    // The knob's colours are shades of one grey, fixed rather than taken from the
    // palette: the knob keeps its look whatever greys the application sets.
    const juce::Colour knobBase (0xff404040);

    // A quarter turn as the knob's pointer has always used it (a hair below pi / 2).
    constexpr float quarterTurn = 1.57075f;

    /** The colour with this amount added to red, green and blue, alpha kept. */
    juce::Colour LightenColor (juce::Colour colour, int amount)
    {
        // The sum is clamped as an int before it is narrowed, because a plain cast would wrap: 250
        // + 20 would become 14 instead of 255. For the knob's base grey of 64, an amount of -44
        // gives 20 and +64 gives 128.
        auto channel = [amount] (juce::uint8 value) { return (juce::uint8) juce::jlimit (0, 255, (int) value + amount); };
        return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha());
    }

    /** The point at this distance from the centre, at an angle counted counter-clockwise
        from 3 o'clock. */
    juce::Point<float> GetPoints (float centreX, float centreY, float angle, float distance)
    {
        // The sine is subtracted because y grows downwards on screen, so an angle of a quarter
        // turn gives a point above the centre.
        return { centreX + std::cos (angle) * distance, centreY - std::sin (angle) * distance };
    }

    /** The document window's buttons are named "sm_..." and keep the song-manager faces. */
    bool isSpinvaleLookAndFeelButton (const juce::Button& button)
    {
        // The match is on the component's name, not its text, and it is case-sensitive. Any other
        // button given a name with this prefix would also be drawn by the base class.
        return button.getName().startsWith ("sm_");
    }

    /** A dark frame while the mouse is over the area and a faint light fill while it
        is pressed: every Slate control shows the mouse the same way. */
    void drawMouseOverRect (bool isMouseOver, bool isButtonDown, juce::Graphics& g, int x, int y, int w, int h)
    {
        // The frame is inset by one pixel so that it sits inside a control's own border instead of
        // covering it. Callers draw this last, since both the frame and the pressed fill are
        // translucent layers over the finished control.
        if (isMouseOver)
            SlateLookAndFeel::drawRoundedRect (g, x + 1, y + 1, w - 2, h - 2, juce::Colours::black.withAlpha (0.5f), 0.5f);

        if (isButtonDown)
        {
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            g.fillRoundedRectangle ((float) (x + 1), (float) (y + 1), (float) (w - 2), (float) (h - 2), 1.5f);
        }
    }

    /** The text in the first colour, then again in the second moved by (dx, dy). */
    void drawBewelledText (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                           juce::Justification justification, juce::Colour colour1, juce::Colour colour2, int dx, int dy)
    {
        // The second pass covers most of the first, leaving the first colour as a thin edge. With
        // dx = 0 and dy = 1 that edge lies along the top of the letters, which makes them look cut
        // in.
        g.setColour (colour1);
        g.drawText (text, x, y, w, h, justification, false);
        g.setColour (colour2);
        g.drawText (text, x + dx, y + dy, w, h, justification, false);
    }

    juce::Rectangle<float> circle (float centreX, float centreY, float radius)
    {
        return { centreX - radius, centreY - radius, 2.0f * radius, 2.0f * radius };
    }
}

//==============================================================================
SlateLookAndFeel::SlateLookAndFeel()
{
    // The ids must be filled in before updateGenericColours runs at the end, because it reads them
    // back through findColour.
    setColour (genericColour0, juce::Colour (0xff000000));
    setColour (genericColour1, juce::Colour (0xff262626));
    setColour (genericColour2, juce::Colour (0xff4d4d4d));
    setColour (genericColour3, juce::Colour (0xff595959));
    setColour (genericColour4, juce::Colour (0xffc6c6c6));
    setColour (genericColour5, juce::Colour (0xffeaeaea));
    setColour (genericColour6, juce::Colour (0xffffffff));
    setColour (accentColour0, juce::Colours::orange);
    setColour (accentColour1, juce::Colours::yellow);
    setColour (accentColour2, juce::Colours::red);

    updateGenericColours();
}

SlateLookAndFeel::~SlateLookAndFeel() = default;

// Call this again after changing a generic or accent colour id, since the drawing code uses the
// copies made here. It also writes several other ids, so a custom value for one of those has to be
// set after the call or it is overwritten.
void SlateLookAndFeel::updateGenericColours()
{
    g0 = findColour (genericColour0);
    g1 = findColour (genericColour1);
    g2 = findColour (genericColour2);
    g3 = findColour (genericColour3);
    g4 = findColour (genericColour4);
    g5 = findColour (genericColour5);
    g6 = findColour (genericColour6);
    a256 = findColour (accentColour0);
    a257 = findColour (accentColour1);
    a258 = findColour (accentColour2);

    // These framework ids follow the palette, so framework code that looks them up matches what is
    // drawn here.
    setColour (juce::TabbedComponent::outlineColourId, g0);
    setColour (juce::ComboBox::textColourId, g4);

    // The scrollbar colours are constants, not palette shades. drawScrollbar looks them up by id
    // on each call, so a later change to one shows at the next repaint without a new call to this
    // method.
    setColour (scrollBarLinesColourId, juce::Colour (0xff000000));
    setColour (scrollBarGripColourId, juce::Colour (113, 119, 125));
    setColour (scrollBarBackgroundColourId, juce::Colour (0xff808080).darker (0.4f));
    setColour (scrollBarThumbColourId, juce::Colour (93, 98, 102));
}

//==============================================================================
void SlateLookAndFeel::drawRoundedRect (juce::Graphics& g, int x, int y, int w, int h, juce::Colour colour, float cornerAlpha)
{
    // The four edges stop one pixel short of the corners and never overlap, so a translucent
    // colour keeps an even strength. For a 10 by 10 frame at the origin the top edge covers x from
    // 1 to 8.
    g.setColour (colour);
    g.fillRect (x, y + 1, 1, h - 2);
    g.fillRect (x + w - 1, y + 1, 1, h - 2);
    g.fillRect (x + 1, y, w - 2, 1);
    g.fillRect (x + 1, y + h - 1, w - 2, 1);

    // Rounding is imitated by eight single pixels in a weaker colour: the four outer corners and
    // the four diagonally inside them. cornerAlpha multiplies the colour's own alpha, so 0.33 on a
    // half-transparent colour gives about 0.17.
    g.setColour (colour.withMultipliedAlpha (cornerAlpha));

    const juce::Point<int> corners[] = { { x, y }, { x + w - 1, y }, { x, y + h - 1 }, { x + w - 1, y + h - 1 },
                                         { x + 1, y + 1 }, { x + w - 2, y + 1 }, { x + 1, y + h - 2 }, { x + w - 2, y + h - 2 } };

    for (const auto& corner : corners)
        g.fillRect (corner.x, corner.y, 1, 1);
}

void SlateLookAndFeel::fillRoundedRect (juce::Graphics& g, int x, int y, int w, int h, juce::Colour colour, float cornerAlpha)
{
    // The frame goes first and the interior then covers its four inner corner pixels. With an
    // opaque colour only the outer corners stay soft.
    drawRoundedRect (g, x, y, w, h, colour, cornerAlpha);
    g.setColour (colour);
    g.fillRect (x + 1, y + 1, w - 2, h - 2);
}

//==============================================================================
void SlateLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                             bool isMouseOverButton, bool isButtonDown)
{
    if (isSpinvaleLookAndFeelButton (button))
    {
        // The qualified call bypasses virtual dispatch. An unqualified one would come straight
        // back to this override and recurse without end.
        SMLookAndFeel::drawButtonBackground (g, button, backgroundColour, isMouseOverButton, isButtonDown);
        return;
    }

    const int w = button.getWidth(), h = button.getHeight();

    // The face leaves a one-pixel margin for the frame. It has to come before drawRoundedRect,
    // whose weak inner corner pixels are blended over it. The backgroundColour argument plays no
    // part for these buttons.
    g.setGradientFill ({ g2.brighter (0.15f), 0.0f, 0.0f, g2, 0.0f, (float) h, false });
    g.fillRect (1, 1, w - 2, h - 2);
    drawRoundedRect (g, 0, 0, w, h, g0, 0.33f);
    drawMouseOverRect (isMouseOverButton, isButtonDown, g, 0, 0, w, h);
}

void SlateLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown)
{
    if (isSpinvaleLookAndFeelButton (button))
    {
        SMLookAndFeel::drawButtonText (g, button, isMouseOverButton, isButtonDown);
        return;
    }

    // A disabled button keeps both text colours at a third of their strength, so the engraved look
    // survives the fading.
    const float alpha = button.isEnabled() ? 1.0f : 0.33f;
    drawBewelledText (g, button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                      g1.withMultipliedAlpha (alpha), g4.withMultipliedAlpha (alpha), 0, 1);
}

void SlateLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    const int w = button.getWidth(), h = button.getHeight();
    // Sizes follow the height up to a limit. At a height of 20, tickWidth is 15 and box is 16.5,
    // which puts the box area at y = 1.75. From 20 pixels upwards the tick stops growing and is
    // only centred.
    const float tickWidth = juce::jmin (15.0f, (float) h * 0.75f);
    const float box = tickWidth * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) h - box) * 0.5f, box, box, button.getToggleState(), button.isEnabled(),
                 isMouseOverButton, isButtonDown);

    g.setColour (g4);
    g.setFont (tickWidth);

    // This has to follow setColour, which would otherwise replace the reduced opacity with the
    // alpha of g4.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    // The text starts clear of the visible square, which is smaller than its area: at a height of
    // 20 the square spans x from 4 to 15 and the text begins at 21.
    const int textX = (int) box + 5;
    g.drawFittedText (button.getButtonText(), textX, 0, w - textX - 2, h, juce::Justification::centredLeft, 10, 0.7f);
}

void SlateLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                    bool ticked, bool, bool, bool)
{
    // The square's side is 70 percent of the given width, rounded down, and the height only serves
    // to centre it. A 16.5 by 16.5 area at y = 1.75 gives a side of 11 with its top at 1 + 2 + 2 =
    // 5.
    const int s = (int) (w * 0.7f);
    const int boxX = (int) x;
    const int boxY = (int) y + ((int) h - s) / 2 + 2;

    g.setGradientFill ({ juce::Colours::white.withAlpha (0.0f), 0.0f, 0.0f,
                         juce::Colours::white.withAlpha (0.1f), 0.0f, (float) s, false });
    // This patch is one pixel larger on each side than the square painted next, so only a faint
    // rim of it remains visible.
    g.fillRect (boxX - 1, boxY - 1, s + 2, s + 2);

    g.setColour (g1);
    g.fillRect (boxX, boxY, s, s);
    g.setColour (g2);
    g.fillRect (boxX + 1, boxY + 1, s - 2, s - 2);

    if (ticked)
        fillRoundedRect (g, boxX + 2, boxY + 2, s - 4, s - 4, a256, 0.66f);
}

//==============================================================================
void SlateLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar&, int width, int height, int buttonDirection,
                                            bool, bool isMouseOverButton, bool isButtonDown)
{
    g.setColour (g2);
    g.fillRect (0, 0, width, height);
    g.setColour (g0);
    g.drawRect (0, 0, width, height);
    g.setColour (g2.darker (0.15f));
    g.drawRect (1, 1, width - 2, height - 2);

    // The arrow sits a third in from the edges, square, nudged to look centred.
    const int t = width / 3;
    // The arrow takes the smaller of the two remaining lengths so that it stays square, and d is
    // the length left over. In a 16 by 20 button t is 5, u is 6 and v is 10, so s is 6 and d is 4:
    // an up arrow starts at y = 5 and a down arrow at 5 + 4 - 1 = 8.
    const int u = width - 2 * t, v = height - 2 * t;
    const int s = juce::jmin (u, v), d = std::abs (u - v);
    const int arrowY = buttonDirection == triangleUp ? t : buttonDirection == triangleRight ? t - 1 : t + d - 1;

    drawTriangleBeveled (g, t, arrowY, s, s, buttonDirection, g4);
    drawMouseOverRect (isMouseOverButton, isButtonDown, g, 0, 0, width, height);
}

void SlateLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStart, int thumbSize, bool, bool)
{
    // An ordinary juce::ScrollBar gives a null pointer here and is simply drawn without grips, so
    // this method serves both kinds of bar.
    const auto* resizableBar = dynamic_cast<ResizableScrollBar*> (&scrollbar);
    const bool resizable = resizableBar != nullptr && resizableBar->isResizable();

    const auto lines = findColour (scrollBarLinesColourId);
    const auto grip = findColour (scrollBarGripColourId);
    const auto thumbFill = findColour (scrollBarThumbColourId);

    g.fillAll (findColour (scrollBarBackgroundColourId));

    // The bar is drawn along x and across y; a vertical bar swaps the two.
    auto rect = [isScrollbarVertical] (int along, int across, int length, int thickness)
    {
        // For example, along 10, across 0, length 30 and thickness 16 becomes a 16 by 30 rectangle
        // at (0, 10) in a vertical bar, and a 30 by 16 one at (10, 0) in a horizontal bar.
        return isScrollbarVertical ? juce::Rectangle<int> (across, along, thickness, length)
                                   : juce::Rectangle<int> (along, across, length, thickness);
    };

    const int trackStart = isScrollbarVertical ? y : x;
    const int trackLength = isScrollbarVertical ? height : width;
    const int thickness = isScrollbarVertical ? width : height;
    const int acrossStart = isScrollbarVertical ? x : y;

    g.setColour (lines);
    g.fillRect (rect (trackStart, 0, trackLength, 1));
    g.fillRect (rect (trackStart, thickness - 1, trackLength, 1));

    // The framework gives no thumb (size 0) when the track is too short for one.
    if (thumbSize <= 0)
        return;

    g.setColour (thumbFill);
    g.fillRect (rect (thumbStart, acrossStart, thumbSize, thickness));
    g.setColour (lines);
    // The dark outline reaches one pixel past each end of the thumb, while the lighter frame drawn
    // next lies one pixel further in across the bar. The two therefore nest without hiding each
    // other.
    g.drawRect (rect (thumbStart - 1, acrossStart, thumbSize + 2, thickness));
    g.setColour (grip);
    g.drawRect (rect (thumbStart, acrossStart + 1, thumbSize, thickness - 2));

    if (! resizable)
        return;

    // Grips at both ends of the thumb: the handles by which its size is dragged.
    auto gripLine = [&] (int along) { g.fillRect (rect (along, 4, 1, thickness - 8)); };

    g.setColour (grip);
    // Each grip is a light line followed by a darker one at the next pixel. A thumb starting at
    // 100 with a size of 40 gets light lines at 105 and 134 and dark ones at 106 and 135.
    gripLine (thumbStart + 5);
    gripLine (thumbStart + thumbSize - 6);
    g.setColour (thumbFill.darker (0.2f));
    gripLine (thumbStart + 6);
    gripLine (thumbStart + thumbSize - 5);
}

int SlateLookAndFeel::getScrollbarButtonSize (juce::ScrollBar& scrollbar)
{
    // The shorter side is the bar's thickness as long as the bar is longer than it is thick, so
    // the buttons come out square in either orientation.
    return juce::jmin (scrollbar.getWidth(), scrollbar.getHeight());
}

//==============================================================================
void SlateLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (g5);
}

void SlateLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                          bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable*, const juce::Colour*)
{
    // The saved state undoes the shifted origin, colour and font on every way out, including the
    // early return for separators. Without it the origin would stay shifted for whatever is drawn
    // next.
    const juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (area.getPosition());

    const int width = area.getWidth(), height = area.getHeight();

    if (isHighlighted && ! isSeparator)
    {
        g.setColour (a256);
        g.fillRect (0, 0, width, height);
    }

    if (isSeparator)
    {
        g.setColour (g1);
        g.drawHorizontalLine (height / 2, 4.0f, (float) (width - 4));
        return;
    }

    // This colour stays in force for the tick, the text and the shortcut, so an inactive item
    // fades as a whole.
    g.setColour (isActive ? g1 : g1.withMultipliedAlpha (0.3f));

    const auto font = getPopupMenuFont();
    g.setFont (font);

    if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        const auto ascent = font.getAscent();
        // The tick is fitted with its proportions kept into x from 2 to 12, inside the 14 pixels
        // that are left free before the text in every row. Ticked and unticked items therefore
        // line up.
        const juce::Rectangle<float> tickArea (2.0f, (float) (height / 2) - 0.5f * ascent, 10.0f, ascent);
        g.fillPath (tick, tick.getTransformToScaleToFit (tickArea, true));
    }

    constexpr int leftBorder = 14;
    g.drawText (text, leftBorder, 0, width - leftBorder - 4, height, juce::Justification::centredLeft, false);

    g.setFont (10.0f);
    g.drawText (shortcutKeyText, 4, 0, width - 8, height, juce::Justification::centredRight, false);

    // The arrow's box is half the row height and ends a quarter of the height from the right edge.
    // In a row 20 high it starts at width - 15 and is 10 wide.
    if (hasSubMenu)
        drawTriangle (g, width + height / 4 - height, height / 4, height / 2, height / 2, triangleRight);
}

juce::Font SlateLookAndFeel::getPopupMenuFont()
{
    return {};
}

void SlateLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent& menuBar)
{
    // The id is looked up through the bar instead of using g3, so a colour set on one menu bar
    // wins. The false argument keeps the bar's parent components out of the search.
    g.fillAll (menuBar.findColour (genericColour3, false));
}

void SlateLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                                        bool isMouseOverItem, bool, bool, juce::MenuBarComponent& menuBar)
{
    if (isMouseOverItem)
    {
        g.setColour (g2.brighter (0.5f));
        g.fillRect (0, 0, width, height);
    }

    // The font the bar measured the item with.
    g.setColour (g4);
    g.setFont (getMenuBarFont (menuBar, itemIndex, itemText));
    g.drawText (itemText, 4, 0, width, height, juce::Justification::centredLeft, true);
}

//==============================================================================
void SlateLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                     int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // The button face, without the mouse frame (that comes last, over everything).
    g.setGradientFill ({ g2.brighter (0.15f), 0.0f, 0.0f, g2, 0.0f, (float) height, false });
    // This repeats the face from drawButtonBackground, which cannot be called here because it
    // needs a juce::Button. Keep the two alike if either changes.
    g.fillRect (1, 1, width - 2, height - 2);
    drawRoundedRect (g, 0, 0, width, height, g0, 0.33f);

    // A dark arrow over a light copy one pixel lower: engraved.
    const int a = buttonW / 3;
    g.setColour (g0);
    drawTriangle (g, buttonX + a + 1, buttonY + a, buttonW - 2 * a, buttonH - 2 * a, triangleDown);
    // The light copy is painted second, so the dark arrow stays visible only where the one-pixel
    // shift uncovers it. With buttonW at 18, a is 6 and both arrows are 6 wide.
    g.setColour (g5);
    drawTriangle (g, buttonX + a + 1, buttonY + a + 1, buttonW - 2 * a, buttonH - 2 * a, triangleDown);

    // The groove between the text and the button.
    g.setColour (g0.withAlpha (0.2f));
    g.drawVerticalLine (buttonX + 1, 3.0f, (float) (buttonY + height - 3));
    g.setColour (g6.withAlpha (0.05f));
    g.drawVerticalLine (buttonX, 3.0f, (float) (height - 3));
    g.drawVerticalLine (buttonX + 2, 3.0f, (float) (height - 3));

    // The false argument means that the mouse being over a child component, such as the text
    // label, does not count as being over the box.
    drawMouseOverRect (box.isMouseOver (false), isButtonDown, g, 0, 0, width, height);
}

juce::Label* SlateLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    // The combo box takes ownership of the returned label and deletes it, so each call must hand
    // over a new object.
    auto* label = new juce::Label ({}, {});
    label->setFont (juce::Font());
    return label;
}

//==============================================================================
void SlateLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int, int y, int, int height,
                                              float sliderPos, float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    // sliderPos is used as an x coordinate in pixels and the style is not consulted, so this suits
    // horizontal sliders. The thumb's radius stays at 6 whatever the slider's height.
    drawRoundShadedButton (g, sliderPos, (float) y + 0.5f * (float) height, 6.0f);
}

void SlateLookAndFeel::drawRoundShadedButton (juce::Graphics& g, float centreX, float centreY, float radius)
{
    // Discs are stacked from the dark rim inwards, so their order matters. At radius 6, r1 is 5.4
    // and its disc is shifted down by 0.54, reaching 5.94 below the centre and so staying within
    // the rim.
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillEllipse (circle (centreX, centreY, radius));

    const float r1 = 0.9f * radius;
    g.setColour (juce::Colour (0x80202020));
    g.fillEllipse (circle (centreX, centreY + 0.1f * r1, r1));

    const float r2 = 0.95f * r1;
    g.setGradientFill ({ juce::Colour (0xffa0a0a0), centreX, centreY - r1, juce::Colour (0xff707070), centreX, centreY + r1, false });
    g.fillEllipse (circle (centreX, centreY, r2));

    g.setGradientFill ({ juce::Colour (0xffb0b0b0).withAlpha (0.25f), centreX, centreY - r1,
                         juce::Colour (0xff606060).withAlpha (0.25f), centreX, centreY + r1, false });
    // The translucent sheen is one pixel larger than the face, which softens the edge between the
    // face and the dark rim. At radius 6 it reaches 6.13, slightly past the rim itself.
    g.fillEllipse (circle (centreX, centreY, r2 + 1.0f));
}

SlateLookAndFeel::KnobGeometry SlateLookAndFeel::getKnobGeometry (int x, int y, int width, int height)
{
    // All radii derive from the width, and the height only places the centre. A width of 100 gives
    // a track radius of 40.5, an outline of 1, a shadow radius of 32.5, a knob radius of about
    // 30.63, a dot radius capped at 2.67 and a dot distance of about 25.67.
    KnobGeometry k;
    k.centreX = (float) x + 0.5f * (float) width;
    k.centreY = (float) y + 0.5f * (float) height;
    k.trackRadius = std::floor (0.4f * (float) width) + 0.5f;
    k.trackOutlineWidth = std::floor (0.04f * k.trackRadius);

    k.shadowRadius = std::floor (0.8f * k.trackRadius) + 0.5f;
    k.knobRadius = k.shadowRadius - (1.4f + 0.46666682f);
    k.dotRadius = juce::jlimit (1.5f, 2.6666667f, 0.1f * k.knobRadius);
    k.dotDistance = 0.925f * k.knobRadius - k.dotRadius;
    return k;
}

void SlateLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto k = getKnobGeometry (x, y, width, height);
    const float cx = k.centreX, cy = k.centreY, r = k.trackRadius;
    // A negative minimum alone decides this, so a range of -10 to 0 also counts as bipolar. The
    // value pie then starts from the middle of the travel, wherever zero lies in the range.
    const bool bipolar = slider.getMinimum() < 0.0;

    // The track: a pie over the whole travel, shaded from below.
    juce::Path track;
    // The pie runs right to the centre because the knob painted later hides its inner part,
    // leaving only a ring in view.
    track.addPieSegment (circle (cx, cy, r), startAngle, endAngle, 0.0f);
    // This gradient is radial, centred on the track's lowest point. It darkens from grey 64 there
    // to 52 at one radius away and keeps that shade beyond.
    g.setGradientFill ({ LightenColor (knobBase, 0), cx, cy + r, LightenColor (knobBase, -12), cx, cy + 2.0f * r, true });
    g.fillPath (track);

    // The value: from the start, or from the middle for a bipolar slider, with a thin
    // marker that shows where the middle is.
    const float valueAngle = startAngle + sliderPos * (endAngle - startAngle);
    juce::Path value;

    if (bipolar)
    {
        const float middle = 0.5f * (startAngle + endAngle);
        // The smaller angle goes first on either side of the middle. With a travel from 1.2 pi to
        // 2.8 pi the middle is 2 pi, and a position of 0.25 gives 1.6 pi, so the pie covers 1.6 pi
        // to 2 pi.
        value.addPieSegment (circle (cx, cy, r), juce::jmin (middle, valueAngle), juce::jmax (middle, valueAngle), 0.0f);
        value.addPieSegment (circle (cx, cy, r), middle - 0.025f, middle + 0.025f, 0.0f);
    }
    else
    {
        value.addPieSegment (circle (cx, cy, r), startAngle, valueAngle, 0.0f);
    }

    g.setColour (juce::Colours::orange);
    g.fillPath (value);

    const auto shadow = LightenColor (knobBase, -32).withAlpha (0.6f);
    g.setColour (shadow);
    // The outline width is rounded down to whole pixels, so it is zero for a track radius below
    // 25. The colour set for this stroke is also the one that fills the shadow below.
    g.strokePath (track, juce::PathStrokeType (k.trackOutlineWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The knob's shadow falls below it, onto a dark ring.
    const float shadowRadius = k.shadowRadius;
    juce::Path lowerHalf;
    // The angles run clockwise from 3 o'clock through 6 to 9 o'clock, giving the lower half of an
    // ellipse that is narrower but taller than the ring. At a shadow radius of 32.5 it reaches
    // about 37.4 down, so nearly 5 pixels show beneath the ring.
    lowerHalf.addCentredArc (cx, cy, shadowRadius - 2.0f, 1.15f * shadowRadius, 0.0f, quarterTurn, 3.0f * quarterTurn, true);
    g.fillPath (lowerHalf);

    g.setColour (LightenColor (knobBase, -44).withAlpha (0.6f));
    g.fillEllipse (circle (cx, cy, shadowRadius));

    // The knob, lit from above.
    g.setGradientFill ({ LightenColor (knobBase, 24), cx, cy - shadowRadius, LightenColor (knobBase, -28), cx, cy + shadowRadius, true });
    g.fillEllipse (circle (cx, cy, k.knobRadius));
    // The rim is lit from the top down to the knob's centre, and its lower half keeps the end
    // colour. The stroke adds 0.7 outside knobRadius, which still leaves a dark gap before the
    // edge of the ring.
    g.setGradientFill ({ LightenColor (knobBase, 64), cx, cy - shadowRadius, LightenColor (knobBase, -8), cx, cy, false });
    g.drawEllipse (circle (cx, cy, k.knobRadius), 1.4f);

    // The pointer dot, near the knob's rim.
    const float pointerAngle = endAngle + quarterTurn - sliderPos * (endAngle - startAngle);
    // JUCE's slider angles run clockwise from 12 o'clock, while GetPoints counts the other way
    // from 3 o'clock. The conversion uses endAngle in place of -startAngle, so the dot meets the
    // end of the value only if the two angles add up to a multiple of a full turn. From 1.2 pi to
    // 2.8 pi, a position of 0.5 gives about 2.5 pi, which is straight up.
    const auto dot = GetPoints (cx, cy, pointerAngle, k.dotDistance);
    g.setColour (juce::Colours::orange);
    g.fillEllipse (circle (dot.x, dot.y, k.dotRadius));
}

//==============================================================================
void SlateLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                                  const juce::Justification&, juce::GroupComponent&)
{
    const juce::Font font;
    g.setFont (font);

    const int ascent = (int) font.getAscent();
    // The frame's top edge is lowered by half the ascent so that it runs through the middle of the
    // title. An ascent of 13 puts the dark line at y = 6 and the light one at 7.
    const int half = ascent / 2;
    const int frameHeight = h - half;
    const int textWidth = font.getStringWidth (text);

    // An etched frame: a light line with a dark one up and left of it.
    g.setColour (g3.brighter (0.15f));
    // Both rectangles are one pixel smaller than the space for the frame, so the shifted pair
    // still fits: this one ends at the bottom edge and the dark one at the right edge.
    g.drawRect (0, half + 1, w - 1, frameHeight - 1);
    g.setColour (g3.darker (0.3f));
    g.drawRect (1, half, w - 1, frameHeight - 1);

    g.setColour (g3);
    // This patch breaks the frame behind the title, with 4 pixels to spare on each side of the
    // text. It must come after the frame and before the text, and it blends in only if the group
    // stands on a g3 background.
    g.fillRect (4, 0, textWidth + 8, ascent);
    g.setColour (g4);
    g.drawText (text, 8, 0, textWidth, ascent, juce::Justification::topLeft, false);
}

int SlateLookAndFeel::getTabButtonSpaceAroundImage()
{
    return 0;
}

int SlateLookAndFeel::getTabButtonOverlap (int)
{
    return 0;
}

void SlateLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const int w = button.getWidth(), h = button.getHeight();
    const bool front = button.isFrontTab();
    const auto base = front ? g3 : g2;

    g.setGradientFill ({ base.brighter (0.1f), 0.0f, 0.0f, base, 0.0f, (float) h, false });
    g.fillRect (0, 0, w, h);

    // The front tab's frame runs past its bottom edge: it opens onto the page below.
    g.setColour (g0);
    // The extra pixel of width pushes the right side out of the button's area, where it is
    // clipped. Because tabs do not overlap, the next tab's left side serves as the single dividing
    // line.
    g.drawRect (0, 0, w + 1, front ? h + 2 : h);
    g.setColour (g3);
    g.drawRect (1, 1, w - 1, h - 2);
    g.setColour (juce::Colour (0x80000000));
    g.fillRect (1, 1, 1, 1);
    g.fillRect (w - 1, 1, 1, 1);

    // The name is drawn here, before the mouse feedback, so that the feedback lies over it.
    drawBewelledText (g, button.getName(), 4, 0, w - 8, h, juce::Justification::centredLeft, g1, g4, 0, 1);
    drawMouseOverRect (isMouseOver, isMouseDown, g, 1, 1, w - 1, h - 2);
}

// Left empty because drawTabButton has already drawn the name; drawing it here as well could
// double it.
void SlateLookAndFeel::drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool, bool)
{
}

// Left empty so that no shadow or line is added behind the front tab, whose open bottom edge is
// meant to run into the page.
void SlateLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int)
{
}

//==============================================================================
void SlateLookAndFeel::drawBevel (juce::Graphics& g, int x, int y, int w, int h, bool inset, float darkAlpha, float lightAlpha)
{
    // Below two pixels the opposite edges would fall on each other, so nothing is drawn.
    if (w < 2 || h < 2)
        return;

    const auto dark = juce::Colours::black.withAlpha (darkAlpha);
    const auto light = juce::Colours::white.withAlpha (lightAlpha);

    // The right and bottom edges come first, then the left and top. A raised bevel has light at
    // the top left and dark at the bottom right, and inset swaps the two.
    g.setColour (inset ? light : dark);
    g.fillRect (x + w - 1, y, 1, h - 1);
    g.fillRect (x, y + h - 1, w, 1);

    g.setColour (inset ? dark : light);
    g.fillRect (x, y, 1, h - 1);
    g.fillRect (x, y, w, 1);
}

void SlateLookAndFeel::drawBox (juce::Graphics& g, int x, int y, int size)
{
    g.setGradientFill ({ juce::Colours::white.withAlpha (0.0f), 0.0f, 0.0f,
                         juce::Colours::white.withAlpha (0.1f), 0.0f, (float) size, false });
    g.fillRect (x, y, size, size);
    g.setColour (juce::Colours::black);
    // The black frame lies one pixel inside the patch, so the faint gradient shows both as a rim
    // around it and as the fill within. A size of 12 gives a frame of 10.
    g.drawRect (x + 1, y + 1, size - 2, size - 2);
}
