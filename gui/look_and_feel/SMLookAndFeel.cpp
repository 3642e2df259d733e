/*
 * Paints windows, buttons, alerts, scrollbars, file rows, menus and table headers in one grey
 * skin, partly from embedded pictures and partly from colours and paths. The constructor fetches
 * the pictures and fills the colour table; the drawing methods read both and keep nothing between
 * calls. A window button is known by its text alone: createDocumentWindowButton sets it,
 * drawButtonBackground uses it to pick a face from the header picture, and drawButtonText prints
 * nothing for it. Other buttons and combo boxes share drawButtonFace. Several methods rely on the
 * opacity, colour or font set just before a drawing call, so the order of those calls matters.
 */
#include "gui/look_and_feel/SMLookAndFeel.h"

#include "gui/look_and_feel/SMImages.h"

#include <cmath>

namespace
{
    // The skin's palette.
    const juce::Colour outlineGrey (0xff2c2e30);
    const juce::Colour darkest (0xff181818);
    const juce::Colour buttonTop (0xff696969);
    const juce::Colour panelGrey (67, 70, 74);     // 0xff43464a
    const juce::Colour lightText (0xffcccccc);
    const juce::Colour midGrey (0xff767676);
}

// These strings are an identity, not a caption. windowButtonFaceX compares button texts with them,
// so an ordinary button carrying one of them would be drawn as a window button.
const char* const SMLookAndFeel::minimiseButtonName = "sm_minimise";
const char* const SMLookAndFeel::maximiseButtonName = "sm_maximise";
const char* const SMLookAndFeel::closeButtonName = "sm_close";

// The image cache needs the framework's message manager, so that has to exist before this object.
// The members are counted handles and keep the pixels alive even after the cache lets go of them.
SMLookAndFeel::SMLookAndFeel()
    : headerImage (sm_getHeaderImage()),
      scrollbarButtonsImage (sm_getScrollbarButtonsImage()),
      backgroundTiledImage (sm_getDefaultBackgroundTiledImage()),
      folderIcon (fb_getDefaultFileBrowserFolderImage()),
      documentIcon (fb_getDefaultFileBrowserDocumentFileImage())
{
    setColour (juce::Slider::thumbColourId, juce::Colour (198, 217, 255));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (58, 95, 91).withAlpha (0.9f));
    setColour (juce::PopupMenu::backgroundColourId, lightText);
    setColour (juce::PopupMenu::textColourId, darkest);
    setColour (juce::PopupMenu::highlightedTextColourId, lightText);
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffa0a0a0));
    setColour (juce::TextEditor::outlineColourId, outlineGrey);
    setColour (juce::TextEditor::textColourId, darkest);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xffffcc00));
    setColour (juce::TextEditor::highlightedTextColourId, darkest);
    setColour (juce::TextEditor::backgroundColourId, lightText);
    // Alpha 0, so a shadow drawn in this colour leaves no trace.
    setColour (juce::TextEditor::shadowColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffffcc00));
    // brighter moves each channel towards 255: 255 - 150 / 1.1 gives 118 in place of 105.
    setColour (juce::ListBox::backgroundColourId, juce::Colour (105, 105, 105).brighter (0.1f));
    setColour (juce::ListBox::outlineColourId, outlineGrey);
    setColour (juce::Label::textColourId, lightText);
    setColour (juce::ToggleButton::textColourId, lightText);
    setColour (juce::TextButton::textColourOnId, lightText);
    setColour (juce::TextButton::textColourOffId, lightText);
    setColour (juce::ComboBox::textColourId, lightText);
    setColour (juce::ComboBox::arrowColourId, lightText);
    // drawAlertBox below fills with panelGrey directly, so changing this id alone does not change
    // its background.
    setColour (juce::AlertWindow::backgroundColourId, panelGrey);
    setColour (juce::AlertWindow::textColourId, lightText);
    setColour (juce::AlertWindow::outlineColourId, outlineGrey);
    setColour (juce::ProgressBar::backgroundColourId, lightText);
    setColour (juce::ProgressBar::foregroundColourId, midGrey);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colour (93, 166, 158).withAlpha (0.5f));
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, lightText);
    // drawGroupComponentOutline fills the title tab with this light colour, so the text colour
    // after it has to be dark to be readable.
    setColour (juce::GroupComponent::outlineColourId, lightText);
    setColour (juce::GroupComponent::textColourId, darkest);
    setColour (juce::HyperlinkButton::textColourId, lightText);
}

// The pictures go in reverse order of loading: the document icon first, the header last.
SMLookAndFeel::~SMLookAndFeel() = default;

//==============================================================================
namespace
{
    /** The header picture's face cell of a window button, or -1 for other buttons. */
    int windowButtonFaceX (const juce::String& buttonText)
    {
        // Compares the characters, not the pointers, so a button that holds its own copy of the
        // name still matches.
        if (buttonText == SMLookAndFeel::minimiseButtonName)   return SMHeaderLayout::minimiseFaceX;
        if (buttonText == SMLookAndFeel::maximiseButtonName)   return SMHeaderLayout::maximiseFaceX;
        if (buttonText == SMLookAndFeel::closeButtonName)      return SMHeaderLayout::closeFaceX;
        return -1;
    }
}

// Lays a gradient-filled rounded rectangle, one pixel smaller on every side, over a full-size one
// in the outline colour; the part left uncovered is the rim.
void SMLookAndFeel::drawButtonFace (juce::Graphics& g, int width, int height, bool isButtonDown) const
{
    const auto w = (float) width, h = (float) height;

    g.setColour (outlineGrey);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);

    // Pressed, the gradient goes from dark to light but ends at twice the height, so the face
    // shows just its darker half. Released, it ends at the lower edge in a grey of alpha 0.8,
    // which the outline fill beneath darkens a little.
    if (isButtonDown)
        g.setGradientFill ({ darkest, 1.0f, 1.0f, buttonTop, 1.0f, 2.0f * h, false });
    else
        g.setGradientFill ({ buttonTop, 1.0f, 1.0f, panelGrey.withAlpha (0.8f), 1.0f, h - 2.0f, false });

    g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 2.0f);
}

void SMLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool, bool isButtonDown)
{
    using namespace SMHeaderLayout;
    // The text decides between the two looks: a known name gives the left edge of its cell in the
    // header picture, any other text gives -1 and the drawn face.
    const int faceX = windowButtonFaceX (button.getButtonText());

    if (faceX < 0)
    {
        drawButtonFace (g, button.getWidth(), button.getHeight(), isButtonDown);
        return;
    }

    // drawImage uses the opacity of the context's current fill, so a translucent colour set
    // earlier would fade the picture without this.
    g.setOpacity (1.0f);
    // Copies the cell unscaled to the top left corner, which relies on
    // positionDocumentWindowButtons giving the button the size of a face. The three buttons share
    // one pressed face.
    g.drawImage (headerImage, 0, 0, faceWidth, faceHeight, isButtonDown ? pressedFaceX : faceX, faceY, faceWidth, faceHeight);
}

void SMLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The text of a window button is its internal name and would otherwise be printed across the
    // face.
    if (windowButtonFaceX (button.getButtonText()) >= 0)
        return;

    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // The side indents grow with the corner size, are smaller where another button is attached,
    // and never exceed nine tenths of the font height. A 100 x 22 button has a cornerSize of 11: a
    // free side gets 2 + 11 / 2 = 7, a connected one 2 + 11 / 4 = 4. With two free sides the text
    // box is 86 x 14.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.9f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));

    // The last argument turns ellipses off, so a text that is too long loses its end without dots.
    g.drawText (button.getButtonText(), leftIndent, yIndent, button.getWidth() - leftIndent - rightIndent,
                button.getHeight() - yIndent * 2, juce::Justification::centred, false);
}

void SMLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    const auto w = button.getWidth(), h = button.getHeight();

    g.setColour (panelGrey);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 3.0f);

    // Passing true counts focus held by a child component as well.
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, w, h);
    }

    // The box follows the height up to a limit. A button 20 high gives a tickWidth of 15, a box of
    // 16.5 and a top edge at 1.75; the text then starts at 16 + 5 = 21.
    const float tickWidth = juce::jmin (15.0f, (float) h * 0.75f);
    const float box = tickWidth * 1.1f;
    drawTickBox (g, button, 4.0f, ((float) h - box) * 0.5f, box, box, button.getToggleState(), button.isEnabled(),
                 isMouseOverButton, isButtonDown);

    // Has to come after drawTickBox, which leaves its own colour in the context.
    g.setColour (button.findColour (juce::ToggleButton::textColourId));

    // setOpacity replaces the alpha of the current colour, so it would be lost if it came before
    // setColour.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    const int textX = (int) box + 5;
    // Up to 10 lines at a minimum scale of 1, so a long text wraps and is not squeezed.
    g.drawFittedText (button.getButtonText(), textX, 0, w - textX - 2, h, juce::Justification::centredLeft, 10, 1.0f);
}

void SMLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                 bool ticked, bool isEnabled, bool, bool)
{
    // The square takes 0.7 of the width, at the left edge and centred vertically. The remaining
    // space leaves room for the tick, which reaches beyond the square at the top right.
    const float side = w * 0.7f;
    const juce::Rectangle<float> square (x, y + (h - side) * 0.5f, side, side);

    g.setColour (outlineGrey);
    g.fillRect (square);
    g.setColour (lightText);
    g.fillRect (square.reduced (1.0f));

    if (ticked)
    {
        // The points lie on a 9 x 9 grid that the transform stretches to the box: in an 18 x 18
        // box (7, 1) lands 14 right and 2 down from its corner. The transform acts on the points
        // before they are stroked, so the line stays 2.5 thick at any size.
        juce::Path tick;
        tick.startNewSubPath (1.5f, 3.0f);
        tick.lineTo (3.0f, 6.0f);
        tick.lineTo (7.0f, 1.0f);

        g.setColour (isEnabled ? darkest : darkest.brighter (0.4f));
        g.strokePath (tick, juce::PathStrokeType (2.5f), juce::AffineTransform::scale (w / 9.0f, h / 9.0f).translated (x, y));
    }
}

//==============================================================================
void SMLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                  const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    const int w = alert.getWidth(), h = alert.getHeight();
    const bool hasIcon = alert.getAlertType() != juce::MessageBoxIconType::NoIcon;

    g.fillAll (panelGrey);

    // The footer behind the buttons: a dark line, then a strip fading down.
    const int footerHeight = hasIcon ? 33 : 41;
    // Counted up from the bottom: in a window 150 high with an icon the dark line is row 116 and
    // the strip covers rows 117 to 149.
    g.setColour (darkest);
    g.fillRect (0, h - footerHeight - 1, w, 1);
    g.setGradientFill ({ panelGrey.brighter (0.1f), 0.0f, (float) (h - footerHeight), panelGrey, 0.0f, (float) h, false });
    g.fillRect (0, h - footerHeight, w, footerHeight);

    if (hasIcon)
    {
        // The icon ends at x = 64, and the text area further down gives up 80 pixels on its left
        // to stay clear of it.
        const juce::Rectangle<int> iconBox (16, 16, 48, 48);
        juce::Path icon;
        char character;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle ((float) iconBox.getCentreX(), (float) iconBox.getY(),
                              (float) iconBox.getRight(), (float) iconBox.getBottom(),
                              (float) iconBox.getX(), (float) iconBox.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            // Types other than warning and information, the question among them, get the question
            // mark.
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse (iconBox.toFloat());
        }

        icon.setUsingNonZeroWinding (false);
        g.setColour (midGrey);
        g.fillPath (icon);

        g.setColour (juce::Colours::black);
        g.setFont (48.0f);
        // This box is centred on (39, 42), so the character sits slightly left of and below the
        // icon's centre at (40, 40). It may be squeezed to 0.7 of its width to stay on one line.
        g.drawFittedText (juce::String::charToString ((juce::juce_wchar) character), 16, 16, 46, 52,
                          juce::Justification::centred, 1, 0.7f);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, textArea.withTrimmedLeft (hasIcon ? 80 : 0).toFloat());

    // Comes last, because the background and footer fills reach the window's edges and would cover
    // the outline.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0, 0, w, h);
}

int SMLookAndFeel::getAlertWindowButtonHeight()
{
    // Less than either footer height in drawAlertBox, 33 and 41, so a button fits inside the
    // strip.
    return 22;
}

//==============================================================================
void SMLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar&, int, int, int buttonDirection,
                                         bool, bool, bool isButtonDown)
{
    using namespace SMScrollbarButtonsLayout;

    // The direction doubles as the cell index: 2 reads the columns from 26 to 38. A value outside
    // the four cells would read beyond the picture, so it draws no cell.
    if (buttonDirection >= 0 && buttonDirection < numCells)
    {
        g.setOpacity (1.0f);
        g.drawImage (scrollbarButtonsImage, 0, 0, cellSize, cellSize, buttonDirection * cellSize, 0, cellSize, cellSize);
    }

    if (isButtonDown)
    {
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        // Covers pixels 1 to 12 both ways, leaving the first row and column of the 13-pixel cell
        // unlit.
        g.fillRect (1, 1, 12, 12);
    }
}

void SMLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                   bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                   bool, bool isMouseDown)
{
    g.fillAll (juce::Colour (37, 39, 41));

    g.setColour (juce::Colours::black);

    // The frame is one pixel longer than the track at both ends, so its short sides fall outside
    // and just the two long lines show along the track.
    if (isScrollbarVertical)
        g.drawRect (x, y - 1, width, height + 2);
    else
        g.drawRect (x - 1, y, width + 2, height);

    // Lets the thumb be described once for both orientations by swapping the axes. A start of 40
    // and a length of 30 give (1, 40, 11, 30) in a vertical bar and (40, 1, 30, 11) in a
    // horizontal one.
    auto across = [isScrollbarVertical] (int along, int acrossStart, int length, int acrossWidth)
    {
        return isScrollbarVertical ? juce::Rectangle<int> (acrossStart, along, acrossWidth, length)
                                   : juce::Rectangle<int> (along, acrossStart, length, acrossWidth);
    };

    const auto thumb = across (thumbStartPosition, 1, thumbSize, 11);

    g.setColour (juce::Colour (95, 98, 103));
    g.fillRect (thumb);
    g.setColour (juce::Colour (79, 82, 87));
    // One pixel smaller on every side, so the lighter fill beneath remains as an edge.
    g.fillRect (across (thumbStartPosition + 1, 2, thumbSize - 2, 9));

    if (isMouseDown)
    {
        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.fillRect (thumb);
    }
}

juce::ImageEffectFilter* SMLookAndFeel::getScrollbarEffect()
{
    return nullptr;
}

int SMLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar&)
{
    // Follows the bar width, as does the button size below: 18 gives a minimum thumb of 36 and
    // buttons 18 long. Changing the width changes all three.
    return 2 * getDefaultScrollbarWidth();
}

int SMLookAndFeel::getDefaultScrollbarWidth()
{
    return 18;
}

int SMLookAndFeel::getScrollbarButtonSize (juce::ScrollBar&)
{
    return getDefaultScrollbarWidth();
}

//==============================================================================
void SMLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                              juce::Colour, bool isOpen, bool)
{
    // Centres a 9 x 9 box in the area and moves it 2 pixels right and down: an area of 20 x 20 at
    // the origin puts it at (7, 7). floor rounds down for areas smaller than the box too, where
    // integer division would round towards zero.
    const auto box = area.toNearestInt();
    const int bx = box.getX() + (int) std::floor ((box.getWidth() - 9) / 2.0) + 2;
    const int by = box.getY() + (int) std::floor ((box.getHeight() - 9) / 2.0) + 2;

    g.setColour (darkest);
    g.fillRect (bx, by, 9, 9);

    g.setColour (juce::Colour (51, 60, 65));
    g.drawRect (bx, by, 9, 9);
    // The bar is the minus sign, centred in the box with 2 pixels free on both sides; a closed
    // item gets the upright as well, which makes it a plus.
    g.fillRect (bx + 2, by + 4, 5, 1);

    if (! isOpen)
        g.fillRect (bx + 4, by + 2, 1, 5);
}

void SMLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                        const juce::String& filename, juce::Image*,
                                        const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                                        bool isDirectory, bool isItemSelected, int, juce::DirectoryContentsDisplayComponent&)
{
    if (isItemSelected)
        g.fillAll (findColour (juce::DirectoryContentsDisplayComponent::highlightColourId));

    // The icon depends on isDirectory alone; the image the caller passes is ignored.
    const auto& icon = isDirectory ? folderIcon : documentIcon;

    if (icon.isValid())
    {
        g.setOpacity (1.0f);
        // The two heights differ, 11 and 13, and so do the offsets, so both icons end on the same
        // row: 6 + 11 = 4 + 13 = 17. The offsets are fixed and do not follow the row height.
        g.drawImageAt (icon, 4, isDirectory ? 6 : 4);
    }

    g.setColour (findColour (juce::DirectoryContentsDisplayComponent::textColourId));

    // Rows narrower than this have no room for the size and date columns.
    constexpr int widthForColumns = 451;
    constexpr int textX = 22;

    // A directory gets the full width for its name at any row width, and its size and date are not
    // shown.
    if (width < widthForColumns || isDirectory)
    {
        g.drawFittedText (filename, textX, 0, width - textX, height, juce::Justification::centredLeft, 1, 1.0f);
        return;
    }

    // A row 500 wide puts the size at 350 and the date at 400. Taking 8 off each column keeps
    // right-aligned text away from what follows, so the size ends at 392 and the date at 492.
    const int sizeX = juce::roundToInt ((float) width * 0.7f);
    const int dateX = juce::roundToInt ((float) width * 0.8f);

    g.drawFittedText (filename, textX, 0, sizeX - textX, height, juce::Justification::centredLeft, 1, 1.0f);

    // Set after the file name is drawn, so the name keeps the font the context came with and just
    // the two columns use half the row height.
    g.setFont ((float) height * 0.5f);
    g.setColour (juce::Colour (0xff282828));
    g.drawFittedText (fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1, 1.0f);
    g.drawFittedText (fileTimeDescription, dateX, 0, width - dateX - 8, height, juce::Justification::centredRight, 1, 1.0f);
}

juce::Button* SMLookAndFeel::createFileBrowserGoUpButton()
{
    // The caller takes ownership of the returned button.
    auto* button = new juce::DrawableButton ("up", juce::DrawableButton::ImageOnButtonBackground);

    juce::Path arrow;
    // Points up from (50, 100) to (50, 0), with a shaft 40 thick and a head 100 wide and 50 long.
    // Just the proportions count, since the button scales its image to fit.
    arrow.addArrow ({ 50.0f, 100.0f, 50.0f, 0.0f }, 40.0f, 100.0f, 50.0f);

    juce::DrawablePath arrowImage;
    arrowImage.setFill (lightText);
    arrowImage.setPath (arrow);

    // The button keeps its own copy of the drawable, so the local one may go out of scope here.
    button->setImages (&arrowImage);
    return button;
}

//==============================================================================
void SMLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (juce::Colour (0xff404040));
}

void SMLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                                     bool, bool, bool isMouseOverBar, juce::MenuBarComponent& menuBar)
{
    // Tests the flag for the whole bar, not the one for this item, so an item lights up even when
    // the mouse is over a neighbour.
    if (isMouseOverBar)
        g.fillAll (juce::Colour (0xff404040).brighter (0.5f));

    g.setColour (juce::Colour (0xffc0c0c0));
    g.setFont (getMenuBarFont (menuBar, itemIndex, itemText));
    g.drawText (itemText, 4, 0, width, height, juce::Justification::centredLeft, false);
}

void SMLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                  int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    drawButtonFace (g, width, height, isButtonDown);

    // A disabled box keeps its face but shows no arrows.
    if (! box.isEnabled())
        return;

    const auto bx = (float) buttonX, by = (float) buttonY, bw = (float) buttonW, bh = (float) buttonH;

    juce::Path arrows;
    // Two triangles pointing away from each other, as fractions of the button area. In a 20 x 20
    // area the upper one has its tip at 5 and base at 9, the lower one its base at 11 and tip at
    // 15; both are 8 wide.
    arrows.addTriangle (bx + bw * 0.5f, by + bh * 0.24999999f, bx + bw * 0.7f, by + bh * 0.45f, bx + bw * 0.3f, by + bh * 0.45f);
    arrows.addTriangle (bx + bw * 0.5f, by + bh * 0.75f, bx + bw * 0.7f, by + bh * 0.55f, bx + bw * 0.3f, by + bh * 0.55f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrows);
}

void SMLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    const float width = (float) w, height = (float) h;
    const float thickness = juce::jmin (width, height) * 0.075f;

    // Four diagonals from the bottom edge to the right edge, each closer to the corner. At 20 x 20
    // they start at x = 0, 6, 12 and 18 and are 1.5 thick. The ends lie one pixel outside the
    // area, and the dark line runs beside the light one.
    for (int step = 0; step < 4; ++step)
    {
        const float i = 0.3f * (float) step;

        g.setColour (juce::Colours::lightgrey);
        g.drawLine (width * i, height + 1.0f, width + 1.0f, height * i, thickness);

        g.setColour (juce::Colours::darkgrey);
        g.drawLine (width * i + thickness, height + 1.0f, width + 1.0f, height * i + thickness, thickness);
    }
}

//==============================================================================
void SMLookAndFeel::drawTitleBar (juce::Graphics& g, int width, int height)
{
    using namespace SMHeaderLayout;

    if (headerImage.isNull() || width <= 0 || height <= 0)
        return;

    // Source and destination keep equal sizes, so the picture is never stretched; in a bar taller
    // than the picture the rows beneath stay unpainted.
    const int rows = juce::jmin (height, headerImage.getHeight());
    const int columns = juce::jmin (width, headerImage.getWidth());

    g.setOpacity (1.0f);
    g.drawImage (headerImage, 0, 0, columns, rows, 0, 0, columns, rows);

    // Tiles only where the clip can show them.
    const auto clip = g.getClipBounds();
    // Column 1023, where the picture's own copy of the tile ends. In a wider bar the tiles start
    // over the three end columns that came along with the left part.
    const int firstTile = tileX + tileWidth;
    // Skips whole tiles left of the clip: a clip starting at 1060 gives 1023 + 32 = 1055. jmax
    // keeps a clip that starts further left from moving the first tile back over the left part.
    int x = firstTile + juce::jmax (0, (clip.getX() - firstTile) / tileWidth) * tileWidth;
    const int end = juce::jmin (width, clip.getRight());

    for (; x < end; x += tileWidth)
        g.drawImage (headerImage, x, 0, tileWidth, rows, tileX, 0, tileWidth, rows);

    // Has to follow the tiles, because the last one can run past the bar's end. In a bar 1100 wide
    // it spans 1087 to 1118, and the end piece then covers 1097 to 1099.
    g.drawImage (headerImage, width - capWidth, 0, capWidth, rows, capX, 0, capWidth, rows);
}

void SMLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                int titleSpaceX, int titleSpaceW, const juce::Image*,
                                                bool drawTitleTextOnLeft)
{
    drawTitleBar (g, w, h);

    const juce::Font font ((float) h * 0.65f, juce::Font::bold);
    g.setFont (font);
    g.setColour (juce::Colour (0xffb0b0b0));

    const auto title = window.getName();
    // The title is centred in the whole bar, then pushed back into the free space. With w = 400, a
    // text 100 wide and a space of 200 from x = 6 it would start at 150 and end at 250, so it
    // moves to 106. As textW never exceeds the space, the move cannot take it left of titleSpaceX.
    const int textW = juce::jmin (titleSpaceW, font.getStringWidth (title));
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);

    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    g.drawText (title, textX, 0, textW, h, juce::Justification::centredLeft, true);
}

juce::Button* SMLookAndFeel::createDocumentWindowButton (int buttonType)
{
    const char* name = buttonType == juce::DocumentWindow::closeButton    ? closeButtonName
                     : buttonType == juce::DocumentWindow::minimiseButton ? minimiseButtonName
                     : buttonType == juce::DocumentWindow::maximiseButton ? maximiseButtonName
                     : nullptr;

    if (name == nullptr)
    {
        jassertfalse;   // the framework has no other window buttons
        return nullptr;
    }

    // The name also becomes the button's text, which is what windowButtonFaceX looks at. The empty
    // second argument is the tooltip, and the caller owns the button.
    return new juce::TextButton (name, {});
}

void SMLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                   int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                                   juce::Button* closeButton, bool positionTitleBarButtonsOnLeft)
{
    using namespace SMHeaderLayout;
    const bool onLeft = positionTitleBarButtonsOnLeft;
    const int y = titleBarY + (titleBarH - faceWidth) / 2;
    // Leaves 4 pixels between the close button and the bar's end on either side: on the right, 22
    // is that gap plus the face width of 18.
    int x = onLeft ? titleBarX + 4 : titleBarX + titleBarW - 22;

    // Close outermost; on the left the minimise button comes next, on the right the maximise one.
    struct Slot { juce::Button* button; int stepAfter; };
    // A step leads from one button's left edge to the next one's, so it is negative when going
    // inwards from the right. On the left, with the bar at 0, the buttons land at 4, 26 and 48.
    const Slot slots[] = { { closeButton,                                onLeft ? 22 : -18 },
                           { onLeft ? minimiseButton : maximiseButton,   onLeft ? 22 : -14 },
                           { onLeft ? maximiseButton : minimiseButton,   0 } };

    for (const auto& slot : slots)
    {
        // A missing button takes no step, so the next one moves into its place and no gap remains.
        if (slot.button == nullptr)
            continue;

        slot.button->setBounds (x, y, faceWidth, faceHeight);
        x += slot.stepAfter;
    }
}

//==============================================================================
void SMLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool,
                                                     bool isMouseOver, bool isMouseDragging)
{
    float alpha = 0.5f;

    if (isMouseOver || isMouseDragging)
    {
        g.fillAll (juce::Colour (205, 55, 0).withAlpha (0.5f));
        alpha = 1.0f;
    }

    const float cx = (float) w * 0.5f, cy = (float) h * 0.5f;
    // The dot's size follows the bar's shorter side: a bar 8 wide and 200 high gets a radius of
    // 3.2.
    const float cr = (float) juce::jmin (w, h) * 0.4f;

    // A radial gradient centred at the dot's lower edge and reaching about five radii. The dot's
    // top is two radii away, so it gets roughly 40 percent of the way from white to black.
    g.setGradientFill ({ juce::Colours::white.withAlpha (alpha), cx + cr * 0.1f, cy + cr,
                         juce::Colours::black.withAlpha (alpha), cx, cy - cr * 4.0f, true });
    g.fillEllipse (cx - cr, cy - cr, cr * 2.0f, cr * 2.0f);
}

void SMLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                               const juce::Justification&, juce::GroupComponent& group)
{
    const float alpha = group.isEnabled() ? 1.0f : 0.5f;
    constexpr int tabHeight = 18;
    // An empty title gives a width of 0, otherwise the text gets 8 pixels more than its width.
    const int tabW = text.isEmpty() ? 0 : juce::Font (15.0f).getStringWidth (text) + 8;

    g.setColour (midGrey);
    g.fillRect (0, 0, tabW, tabHeight);
    g.fillRect (0, tabHeight, w, h - tabHeight);

    g.setColour (outlineGrey);
    g.drawRect (0, 0, tabW, tabHeight);
    g.drawRect (0, tabHeight, w, h - tabHeight);

    g.setColour (group.findColour (juce::GroupComponent::outlineColourId).withMultipliedAlpha (alpha));
    // Has to follow the outlines: it covers rows 1 to 18, and row 18 is the top line of the body's
    // frame, so the tab opens into the body without a line between them.
    g.fillRect (1, 1, tabW - 2, tabHeight);

    g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (alpha));
    g.drawText (text, 0, 1, tabW, tabHeight, juce::Justification::centred, true);
}

//==============================================================================
void SMLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    if (backgroundTiledImage.isValid())
    {
        // The anchor is one whole tile from the origin, which gives the same pattern as an anchor
        // at 0.
        g.setTiledImageFill (backgroundTiledImage, SMPictureSizes::backgroundTile, SMPictureSizes::backgroundTile, 1.0f);
        g.fillAll();
    }

    g.setColour (juce::Colour (117, 122, 129));

    // Passing true counts visible columns, and getColumnPosition takes an index among those. Each
    // line stops a pixel early, which leaves a gap between neighbouring columns.
    for (int i = header.getNumColumns (true); --i >= 0;)
    {
        const auto column = header.getColumnPosition (i);
        g.fillRect (column.getX(), header.getHeight() - 5, column.getWidth() - 1, 1);
    }
}

void SMLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                           int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const juce::Colour plain (172, 174, 176), lit (208, 217, 230);

    if (isMouseDown)
    {
        g.setColour (lit);
        // Starts on the row of the line that drawTableHeaderBackground draws and is one pixel
        // thicker, so a pressed column's line is covered. The lit colour stays set for the name
        // below.
        g.fillRect (0, height - 5, width - 1, 2);
    }
    else
    {
        g.setColour (isMouseOver ? lit : plain);
    }

    g.drawFittedText (columnName, 2, 0, width - 14, height, juce::Justification::topLeft, 1, 1.0f);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        // The triangle is 7 wide and ends 7 pixels before the right edge: in a column 100 wide it
        // spans 86 to 93. It points up for forwards and down for backwards, and keeps the plain
        // colour even when the name is lit.
        const float x0 = (float) width - 14.0f;
        juce::Path triangle;

        if (forwards)
            triangle.addTriangle (x0, 12.0f, x0 + 3.5f, 6.0f, x0 + 7.0f, 12.0f);
        else
            triangle.addTriangle (x0, 6.0f, x0 + 3.5f, 12.0f, x0 + 7.0f, 6.0f);

        g.setColour (plain);
        g.fillPath (triangle);
    }
}
