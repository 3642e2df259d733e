/*
 * Turns drags, wheel turns and menu choices into tempo changes that all pass through
 * changeValueTo. A press or a wheel turn first picks the step from the pointer's x; a press then
 * either opens the menu or starts a drag, which works from the last y seen until the button is
 * released.
 */
#include "gui/components/BPMSlider.h"

namespace
{
    constexpr int lowestMenuTempo = 80;
    constexpr int highestMenuTempo = 190;
}

BPMSlider::BPMSlider (const juce::String& name, const juce::Justification& textJustification)
    : juce::Slider (name),
      justification (textJustification)
{
    // The field draws its value itself: a text box would only cover it.
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

BPMSlider::~BPMSlider() = default;

void BPMSlider::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void BPMSlider::adjustStepSizeForX (int x)
{
    // The halving is in integers: with a width of 101, x = 49 gives 1.0 and x = 50 gives 0.001.
    step = x < getWidth() / 2 ? 1.0 : 0.001;
}

void BPMSlider::changeValueTo (double newValue)
{
    // The slider limits the value to its range.
    setValue (newValue, juce::sendNotificationAsync);
}

void BPMSlider::mouseDown (const juce::MouseEvent& e)
{
    adjustStepSizeForX (e.x);
    dragging = false;

    if (e.mods.isPopupMenu())
    {
        // dragging stays false here, so the mouseDrag and mouseUp that follow leave the value and
        // the pointer alone.
        showPopup();
        return;
    }

    dragging = true;
    lastMouseY = e.y;

    // The drag goes on past the screen's edges, with the pointer hidden.
    e.source.enableUnboundedMouseMovement (true);
}

void BPMSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // y grows downwards, hence the minus: from 120 with step 1, a move from y 50 to 45 gives 125,
    // range permitting. The step is not picked again, so a drag across the middle of the field
    // keeps it.
    changeValueTo (getValue() - step * (e.y - lastMouseY));
    lastMouseY = e.y;
    repaint();
}

void BPMSlider::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
        e.source.enableUnboundedMouseMovement (false);

    dragging = false;
}

void BPMSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    adjustStepSizeForX (e.x);

    // Just the sign of deltaY counts, not its size; zero changes nothing.
    if (wheel.deltaY > 0.0f)
        changeValueTo (getValue() + step);
    else if (wheel.deltaY < 0.0f)
        changeValueTo (getValue() - step);
}

void BPMSlider::showPopup()
{
    juce::PopupMenu menu;

    for (int tempo = lowestMenuTempo; tempo <= highestMenuTempo; tempo += 10)
        menu.addItem (tempo, juce::String (tempo));

    menu.addSeparator();
    menu.addItem (halveItemId, "/2");
    menu.addItem (doubleItemId, "*2");

    // Asynchronous: the field may be gone by the time the user chooses.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [safeThis = juce::Component::SafePointer<BPMSlider> (this)] (int itemId)
                        {
                            if (safeThis != nullptr)
                                safeThis->popupItemChosen (itemId);
                        });
}

void BPMSlider::popupItemChosen (int itemId)
{
    // A dismissed menu gives 0, which matches no branch. The tempos start at 80, so they cannot
    // clash with the identifiers 1 and 2.
    if (itemId == halveItemId)
        changeValueTo (getValue() / 2.0);
    else if (itemId == doubleItemId)
        changeValueTo (getValue() * 2.0);
    else if (itemId >= lowestMenuTempo && itemId <= highestMenuTempo)
        changeValueTo (itemId);
}

void BPMSlider::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::Slider::backgroundColourId));

    g.setColour (findColour (juce::Slider::textBoxTextColourId));
    g.setFont (font);
    g.drawText (juce::String (getValue(), 3), getLocalBounds(), justification, false);
}
