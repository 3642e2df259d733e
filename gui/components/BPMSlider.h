#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The tempo field of the main window's title row: a slider drawn as plain text with
    three decimals.

    Dragging up raises the value and dragging down lowers it, one step per pixel; the
    wheel moves it one step per notch. The step is a whole unit when the pointer is on
    the left half of the field and a thousandth on the right half, so the same gesture
    sets the tempo roughly or finely. A popup-menu click offers the usual tempos 80 to
    190 and halving or doubling.

    The owner sets the range (every change is limited to it) and listens for changes,
    which are sent asynchronously.

    Message thread only.
*/
class BPMSlider : public juce::Slider
{
public:
    BPMSlider (const juce::String& name, const juce::Justification& justification);
    ~BPMSlider() override;

    void setFont (const juce::Font& newFont);

    /** Opens the tempo menu at the pointer; the choice is applied when it is made. */
    virtual void showPopup();

    /** One unit on the left half of the field, a thousandth on the right half. */
    virtual void adjustStepSizeForX (int x);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** The menu's items other than the tempos, which carry their tempo as identifier. */
    enum PopupItemIds
    {
        halveItemId = 1,
        doubleItemId = 2
    };

private:
    void popupItemChosen (int itemId);
    void changeValueTo (double newValue);

    juce::Justification justification;
    juce::Font font;
    double step = 0.25;
    int lastMouseY = 0;

    // Only a press that is not a popup-menu click starts a drag.
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BPMSlider)
};
