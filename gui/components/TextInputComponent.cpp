/*
 * Lays out the panel at fixed positions and turns each way of closing it into one call of
 * finish(), which passes the result to the modal component. The constructor starts a timer whose
 * first tick moves the keyboard focus to the editor.
 */
#include "gui/components/TextInputComponent.h"

TextInputComponent::TextInputComponent()
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setReadOnly (false);
    editor.setScrollbarsShown (true);
    editor.setCaretVisible (true);
    editor.setPopupMenuEnabled (true);
    editor.addListener (this);
    addAndMakeVisible (editor);
    editor.setBounds (8, 8, 150, 24);

    okButton.addListener (this);
    addAndMakeVisible (okButton);
    okButton.setBounds (8, 40, 55, 24);

    cancelButton.addListener (this);
    addAndMakeVisible (cancelButton);
    cancelButton.setBounds (80, 40, 80, 24);

    setSize (width, height);

    // The panel is not on screen yet: the focus is given once it can be.
    startTimer (20);
}

TextInputComponent::~TextInputComponent()
{
    editor.removeListener (this);
    okButton.removeListener (this);
    cancelButton.removeListener (this);
}

void TextInputComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 1);
}

void TextInputComponent::inputAttemptWhenModal()
{
    // A click elsewhere while the panel is modal raises it; true also asks for the keyboard focus.
    toFront (true);
}

void TextInputComponent::timerCallback()
{
    // A juce::Timer repeats until stopped; without this the editor would take the focus back every
    // 20 ms.
    stopTimer();
    editor.grabKeyboardFocus();
}

void TextInputComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    finish (1);
}

void TextInputComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    finish (0);
}

void TextInputComponent::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
    {
        finish (1);
    }
    else if (button == &cancelButton)
    {
        editor.clear();
        finish (0);
    }
}

void TextInputComponent::finish (int result)
{
    // The outermost parent, or the panel itself when it has none, must be the component that was
    // made modal.
    if (auto* topLevel = getTopLevelComponent())
        topLevel->exitModalState (result);
}
