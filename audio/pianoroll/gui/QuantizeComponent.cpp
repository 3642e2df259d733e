#include "audio/pianoroll/gui/QuantizeComponent.h"

QuantizeComponent::QuantizeComponent (Timestamp& gridToEdit, double& amountToEdit, bool& toNearestToEdit)
    : grid (gridToEdit),
      amount (amountToEdit),
      toNearest (toNearestToEdit)
{
    for (auto* toggle : { &beatToggle, &sixteenthToggle, &thirtySecondToggle, &sixtyFourthToggle, &barToggle })
    {
        toggle->setRadioGroupId (1);
        toggle->addListener (this);
        addAndMakeVisible (toggle);
    }

    amountSlider.setRange (0.0, 100.0, 1.0);
    amountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    amountSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 20);
    amountSlider.addListener (this);
    addAndMakeVisible (amountSlider);

    for (auto* button : { &quantizeButton, &cancelButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    amountLabel.setFont (juce::Font (15.0f, juce::Font::plain));
    amountLabel.setJustificationType (juce::Justification::centredLeft);
    amountLabel.setEditable (false, false, false);
    amountLabel.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    amountLabel.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (amountLabel);

    toNearestToggle.setName ("new toggle button");
    toNearestToggle.setToggleState (toNearest, juce::dontSendNotification);
    toNearestToggle.addListener (this);
    addAndMakeVisible (toNearestToggle);

    // The notification writes the same amount back; it only has to arrive after the
    // references are in place, which they are.
    amountSlider.setValue (amount * 100.0, juce::sendNotificationAsync);

    for (const auto& choice : gridChoices())
    {
        if (grid == Timestamp (choice.numerator, choice.denominator))
        {
            choice.toggle->setToggleState (true, juce::dontSendNotification);
            break;
        }
    }

    setSize (240, 150);

    // Return must reach the dialog: its children never take the focus from it.
    for (auto* child : getChildren())
    {
        child->setWantsKeyboardFocus (false);
        child->setMouseClickGrabsKeyboardFocus (false);
    }

    setWantsKeyboardFocus (true);
    startTimer (100);
}

QuantizeComponent::~QuantizeComponent()
{
    stopTimer();
}

std::array<QuantizeComponent::GridChoice, 5> QuantizeComponent::gridChoices()
{
    return { { { &barToggle, 4, 1 }, { &beatToggle, 1, 1 }, { &sixteenthToggle, 1, 4 },
               { &thirtySecondToggle, 1, 8 }, { &sixtyFourthToggle, 1, 16 } } };
}

juce::ToggleButton* QuantizeComponent::getGridToggle (const juce::String& text)
{
    for (const auto& choice : gridChoices())
        if (choice.toggle->getButtonText() == text)
            return choice.toggle;

    return nullptr;
}

void QuantizeComponent::resized()
{
    barToggle.setBounds (8, 8, 48, 24);
    beatToggle.setBounds (8, 32, 55, 24);
    sixteenthToggle.setBounds (80, 8, 72, 24);
    thirtySecondToggle.setBounds (80, 32, 72, 24);
    sixtyFourthToggle.setBounds (160, 8, 72, 24);
    amountLabel.setBounds (8, 64, 63, 24);
    amountSlider.setBounds (80, 64, 144, 24);
    toNearestToggle.setBounds (8, 90, 150, 24);
    quantizeButton.setBounds (8, 120, 80, 24);
    cancelButton.setBounds (96, 120, 136, 24);
}

void QuantizeComponent::timerCallback()
{
    if (focusAttempts++ == 0)
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
        {
            // The dialog window keeps a focus it is given for itself, and it is given it
            // whenever the window system activates it (on Linux also after it is put on
            // top, which opens a new window): it hands it to this dialog instead.
            modal->setWantsKeyboardFocus (false);

            // It may open behind the piano-roll window's own top-level window.
            modal->setAlwaysOnTop (true);
            modal->toFront (false);
        }
    }

    // The window may be activated only after the first try: try again until Return
    // reaches the dialog.
    grabKeyboardFocus();

    if (hasKeyboardFocus (false) || focusAttempts >= maxFocusAttempts)
        stopTimer();
}

bool QuantizeComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        quantizeButton.triggerClick();
        return true;
    }

    return false;
}

void QuantizeComponent::closeModalState (int result)
{
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (result);
}

void QuantizeComponent::buttonClicked (juce::Button* button)
{
    for (const auto& choice : gridChoices())
    {
        if (button == choice.toggle)
        {
            // The radio group tells of the toggle it switches off too.
            if (choice.toggle->getToggleState())
                grid = Timestamp (choice.numerator, choice.denominator);

            return;
        }
    }

    if (button == &toNearestToggle)
        toNearest = toNearestToggle.getToggleState();
    else if (button == &quantizeButton)
        closeModalState (1);
    else if (button == &cancelButton)
        closeModalState (0);
}

void QuantizeComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &amountSlider)
        amount = amountSlider.getValue() * 0.01;
}
