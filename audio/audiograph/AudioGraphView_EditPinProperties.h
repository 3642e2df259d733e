#pragma once

#include "audio/audiograph/AudioGraphView.h"
#include "audio/audiograph/VOXE/VOXE_Types.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The "Node Properties" form: a pin's name and, for a node of a graph, its hardware
    input or output row, whether an audio node is stereo, and the MIDI channel and
    controller an automation node listens to.

    The pin is changed only when the form goes after it was confirmed (OK or Return),
    directly and outside the undo history. The renderer reads the hardware settings
    while it renders, so each is written under the lock of the graph that renders the pin.

    Message thread only; the form never owns the pin.
*/
class AudioGraphView::EditPinPropertiesComponent : public juce::Button::Listener,
                                                   public juce::Component,
                                                   public juce::TextEditor::Listener,
                                                   private juce::Timer,
                                                   public juce::ComboBox::Listener
{
public:
    /** nameOnly leaves out every row but the name (the form for a module's pin). */
    EditPinPropertiesComponent (VOXE::Pin* pinToEdit, bool nameOnly);
    /** Writes the form into the pin when it was confirmed. */
    ~EditPinPropertiesComponent() override;

    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void comboBoxChanged (juce::ComboBox*) override;

    bool isCancelled() const noexcept                   { return cancelled; }

    juce::TextEditor& getNameField() noexcept           { return nameField; }
    /** The rows of the full form; null where the pin's kind or the name-only form has none. */
    juce::ComboBox* getHardwareBox() const noexcept     { return hardwareBox.get(); }
    juce::ToggleButton* getStereoToggle() const noexcept { return stereoToggle.get(); }
    juce::ComboBox* getChannelBox() const noexcept      { return channelBox.get(); }
    juce::ComboBox* getControllerBox() const noexcept   { return controllerBox.get(); }

    /** The controller box's item for pitch bend; controller n has the id n + 1. */
    static constexpr int pitchBendItemId = 129;

private:
    void timerCallback() override;
    void parentHierarchyChanged() override;

    void addHardwareRow();
    void addAutomationRows();
    void layOut();
    /** Ends the dialog window the form is shown in with that result. */
    void closeDialog (int result);
    void applyToPin();

    VOXE::Pin* pin;
    VOXE::MediaType mediaType;
    bool cancelled = true;

    juce::Label nameLabel;
    juce::TextEditor nameField;
    juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };

    std::unique_ptr<juce::Label> hardwareLabel;
    std::unique_ptr<juce::ComboBox> hardwareBox;
    std::unique_ptr<juce::ToggleButton> stereoToggle;
    std::unique_ptr<juce::Label> channelLabel, controllerLabel;
    std::unique_ptr<juce::ComboBox> channelBox, controllerBox;

    JUCE_DECLARE_NON_COPYABLE (EditPinPropertiesComponent)
};
