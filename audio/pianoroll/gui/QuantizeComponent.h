#pragma once

#include "audio/base/Timestamp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

//==============================================================================
/**
    The content of the "Quantize" dialog: the grid as five note values, the amount in
    percent and the rounding mode, with the buttons "Quantize" and "Cancel".

    The three settings belong to the piano-roll window, which passes them by reference
    and keeps them for its next dialog; each control writes its setting as soon as it
    changes, so a cancelled dialog still leaves its choices behind. The dialog ends the
    modal loop it runs in with 1 for "Quantize" (or Return) and 0 for "Cancel".
*/
class QuantizeComponent : public juce::Component,
                          public juce::Timer,
                          public juce::Button::Listener,
                          public juce::Slider::Listener
{
public:
    QuantizeComponent (Timestamp& grid, double& amount, bool& toNearest);
    ~QuantizeComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void timerCallback() override;

    /** The grid toggle of that text ("Bar", "Beat", "1/16th", "1/32th", "1/64th"), or null. */
    juce::ToggleButton* getGridToggle (const juce::String& text);
    juce::Slider& getAmountSlider() noexcept                 { return amountSlider; }
    juce::ToggleButton& getToNearestToggle() noexcept        { return toNearestToggle; }
    juce::TextButton& getQuantizeButton() noexcept           { return quantizeButton; }
    juce::TextButton& getCancelButton() noexcept             { return cancelButton; }

private:
    struct GridChoice
    {
        juce::ToggleButton* toggle;
        int numerator, denominator;
    };

    /** The grid toggles with their fractions of a quarter note, in the order an
        existing grid is matched against them. */
    std::array<GridChoice, 5> gridChoices();
    static void closeModalState (int result);

    static constexpr int maxFocusAttempts = 20;

    Timestamp& grid;
    double& amount;
    bool& toNearest;

    juce::ToggleButton beatToggle { "Beat" }, sixteenthToggle { "1/16th" }, thirtySecondToggle { "1/32th" },
                       sixtyFourthToggle { "1/64th" }, barToggle { "Bar" };
    juce::Slider amountSlider;
    juce::TextButton quantizeButton { "Quantize" }, cancelButton { "Cancel" };
    juce::Label amountLabel { "new label", "Amount" };
    juce::ToggleButton toNearestToggle { "quantize to nearest" };
    int focusAttempts = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuantizeComponent)
};
