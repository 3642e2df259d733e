#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A small panel (168 × 72) that asks for one line of text: an editor over "OK" and
    "Cancel". Shown modally: "OK" or Return ends the top-level component's modal state
    with 1; "Cancel" empties the editor and ends it with 0; Escape ends it with 0 and
    keeps the text. The editor takes the keyboard focus shortly after the panel is
    made, once it is on screen.
*/
class TextInputComponent : public juce::Component,
                           public juce::TextEditor::Listener,
                           public juce::Button::Listener,
                           private juce::Timer
{
public:
    TextInputComponent();
    ~TextInputComponent() override;

    juce::String getText() const                { return editor.getText(); }
    juce::TextEditor& getEditor() noexcept      { return editor; }
    juce::Button& getOkButton() noexcept        { return okButton; }
    juce::Button& getCancelButton() noexcept    { return cancelButton; }

    void paint (juce::Graphics&) override;
    void inputAttemptWhenModal() override;

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;

    static constexpr int width = 168, height = 72;

private:
    void timerCallback() override;
    void finish (int result);

    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };
    juce::TextEditor editor;

    JUCE_DECLARE_NON_COPYABLE (TextInputComponent)
};
