#include "gui/components/OxMidiKeyboardComponent.h"

#include "gui/look_and_feel/DrawingHelpers.h"

namespace
{
    // The framework's keyboard makes its down button, then its up button, before
    // anything else becomes a child.
    juce::Component& frameworkScrollButton (juce::Component& keyboard, int index)
    {
        auto* button = dynamic_cast<juce::Button*> (keyboard.getChildComponent (index));
        jassert (button != nullptr);
        return *button;
    }
}

OxMidiKeyboardComponent::OxMidiKeyboardComponent (juce::MidiKeyboardState& state, Orientation orientation)
    : juce::MidiKeyboardComponent (state, orientation),
      scrollDown (frameworkScrollButton (*this, 0)),
      scrollUp (frameworkScrollButton (*this, 1))
{
    setScrollButtonWidth (maxScrollButtonWidth);
}

//==============================================================================
void OxMidiKeyboardComponent::drawWhiteKeyFace (juce::Graphics& g, juce::Rectangle<int> key, juce::Colour face) const
{
    // A one-pixel edge left, right and below.
    g.setColour (whiteKeyEdge);
    g.fillRect (key);
    g.setColour (face);
    g.fillRect (key.getX() + 1, key.getY(), key.getWidth() - 2, key.getHeight() - 1);
}

void OxMidiKeyboardComponent::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                             bool isDown, bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    const auto key = area.toNearestIntEdges();
    const auto orientation = getOrientation();

    auto face = isDown ? findColour (keyDownOverlayColourId) : whiteKeyFace;

    if (isOver)
        face = face.overlaidWith (findColour (mouseOverKeyOverlayColourId));

    if (orientation == horizontalKeyboard)
    {
        drawWhiteKeyFace (g, key, face);
    }
    else
    {
        // The label follows below, in this keyboard's font.
        juce::MidiKeyboardComponent::drawWhiteNote (midiNoteNumber, g, area, isDown, isOver,
                                                    lineColour, juce::Colours::transparentBlack);
    }

    const auto text = getWhiteNoteText (midiNoteNumber);

    if (text.isNotEmpty())
    {
        const auto justification = orientation == verticalKeyboardFacingLeft  ? juce::Justification::centredLeft
                                 : orientation == verticalKeyboardFacingRight ? juce::Justification::centredRight
                                                                              : juce::Justification::centredBottom;
        g.setColour (textColour);
        g.setFont (juce::Font (juce::jmin (12.0f, getKeyWidth() * 0.9f)).withHorizontalScale (0.8f));
        g.drawFittedText (text, key.getX() + 1, key.getY() + 2, key.getWidth() - 4, key.getHeight() - 4,
                          justification, 1, 0.7f);
    }

    // The keyboard ends on a blank white key of the same size, after the last one along
    // the keyboard's length.
    if (midiNoteNumber == getRangeEnd())
    {
        const auto next = orientation == verticalKeyboardFacingLeft  ? key.translated (0, key.getHeight())
                        : orientation == verticalKeyboardFacingRight ? key.translated (0, -key.getHeight())
                                                                     : key.translated (key.getWidth(), 0);
        drawWhiteKeyFace (g, next, whiteKeyFace);
    }
}

void OxMidiKeyboardComponent::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area,
                                             bool isDown, bool isOver, juce::Colour noteFillColour)
{
    if (getOrientation() != horizontalKeyboard)
    {
        juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, noteFillColour);
        return;
    }

    // Pressed or hovered, a black key looks the same: a light rim below a dark outline
    // under the face.
    const auto key = area.toNearestIntEdges().toFloat();
    constexpr float corner = 2.0f;

    g.setColour (blackKeyRim);
    g.fillRoundedRectangle (key.withTrimmedTop (1.0f), corner);
    g.setColour (blackKeyOutline);
    g.fillRoundedRectangle (key.withTrimmedBottom (1.0f), corner);
    g.setColour (blackKeyFace);
    g.fillRoundedRectangle (key.withTrimmedBottom (3.0f), corner);
}

void OxMidiKeyboardComponent::drawUpDownButton (juce::Graphics& g, int w, int h, bool, bool, bool movesOctavesUp)
{
    // The whole button is painted here, so the framework's drawing underneath would never
    // show; hover and press are not shown.
    g.fillAll (buttonBackground);

    g.setColour (buttonInnerFrame);
    g.drawRect (2, 0, w - 4, h, 1);

    g.setColour (buttonSideLines);
    for (const auto x : { 0, 1, w - 2, w - 1 })
        g.fillRect (x, 0, 1, h);

    drawTriangleBeveled (g, w / 2 - 5, h / 2 - 5, 10, 10, movesOctavesUp ? triangleRight : triangleLeft, buttonArrow);
}

//==============================================================================
void OxMidiKeyboardComponent::setScrollButtonsVisible (bool canScroll)
{
    // The framework lays the keyboard out again when its switch changes.
    scrollingAllowed = canScroll;
    juce::MidiKeyboardComponent::setScrollButtonsVisible (canScroll);
}

juce::Component& OxMidiKeyboardComponent::getScrollButton (bool movesOctavesUp) const noexcept
{
    return movesOctavesUp ? scrollUp : scrollDown;
}

float OxMidiKeyboardComponent::getRangeLength() const
{
    return getKeyPosition (getRangeEnd(), getKeyWidth()).getEnd()
         - getKeyPosition (getRangeStart(), getKeyWidth()).getStart();
}

void OxMidiKeyboardComponent::resized()
{
    // The setters below lay the keyboard out again themselves: this pass finishes it.
    if (getWidth() < 1 || getHeight() < 1 || layingOut)
        return;

    const juce::ScopedValueSetter<bool> busy (layingOut, true);

    const auto length = isHorizontal() ? getWidth() : getHeight();
    const auto depth = isHorizontal() ? getHeight() : getWidth();

    setBlackNoteLengthProportion ((float) juce::roundToInt (depth * blackKeyLengthRatio) / (float) depth);

    // The framework's layout: back to the range start when the whole range fits, the
    // first key kept where the range's end stays in view, and its key offset.
    juce::KeyboardComponentBase::resized();

    const auto shown = scrollingAllowed
                    && (getLowestVisibleKey() > getRangeStart() || getRangeLength() > (float) length);

    placeScrollButtons (shown, juce::jmin (maxScrollButtonWidth, length / 2));
    repaint();
}

void OxMidiKeyboardComponent::placeScrollButtons (bool shown, int size)
{
    scrollDown.setVisible (shown);
    scrollUp.setVisible (shown);

    if (! shown)
        return;

    const auto w = getWidth(), h = getHeight();

    switch (getOrientation())
    {
        case horizontalKeyboard:
            scrollDown.setBounds (-1, 0, size + 1, h);
            scrollUp.setBounds (w - size, 0, size + 1, h);
            break;

        case verticalKeyboardFacingLeft:
            scrollDown.setBounds (0, 0, w, size);
            scrollUp.setBounds (0, h - size, w, size);
            break;

        case verticalKeyboardFacingRight:
        default:
            scrollDown.setBounds (0, h - size, w, size);
            scrollUp.setBounds (0, 0, w, size);
            break;
    }
}
