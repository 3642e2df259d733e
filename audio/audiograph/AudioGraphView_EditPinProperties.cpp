#include "audio/audiograph/AudioGraphView_EditPinProperties.h"

#include "audio/audiograph/VOXE/VOXE_Pin.h"

namespace
{
    constexpr int margin = 4;
    constexpr int rowHeight = 20;
    constexpr int rowStep = 24;
    constexpr int fieldX = 94;
    constexpr int boxWidth = 100;
    constexpr int numHardwareRows = 30;
    constexpr int numMidiChannels = 16;
    constexpr int numControllers = 128;

    void addNumberedItems (juce::ComboBox& box, int count)
    {
        for (int i = 1; i <= count; ++i)
            box.addItem (juce::String (i), i);
    }

    /** The hardware row a pin of any kind is set to; negative or past the list for none. */
    int hardwareRowOf (VOXE::Pin& pin)
    {
        switch (pin.getMediaType())
        {
            case VOXE::Audio:       return static_cast<VOXE::AudioPin&> (pin).getCorrespondingHardwareIO();
            case VOXE::Events:      return static_cast<VOXE::EventPin&> (pin).getCorrespondingHardwareIO();
            case VOXE::Automation:  return static_cast<VOXE::AutomationPin&> (pin).MIDIFilter_hardwareIO;
            default:                return -1;
        }
    }
}

//==============================================================================
AudioGraphView::EditPinPropertiesComponent::EditPinPropertiesComponent (VOXE::Pin* pinToEdit, bool nameOnly)
    : pin (pinToEdit), mediaType (pinToEdit->getMediaType())
{
    nameLabel.setText ("Name: ", juce::dontSendNotification);
    addAndMakeVisible (nameLabel);

    nameField.setMultiLine (false);
    nameField.setReturnKeyStartsNewLine (false);
    nameField.setReadOnly (false);
    nameField.setScrollbarsShown (true);
    nameField.setCaretVisible (true);
    nameField.setPopupMenuEnabled (true);
    nameField.setText (pin->getName(), false);
    nameField.addListener (this);
    nameField.selectAll();
    addAndMakeVisible (nameField);

    okButton.addListener (this);
    cancelButton.addListener (this);
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);

    if (! nameOnly)
    {
        addHardwareRow();

        if (mediaType == VOXE::Automation)
            addAutomationRows();
    }

    layOut();
    startTimer (100);
}

AudioGraphView::EditPinPropertiesComponent::~EditPinPropertiesComponent()
{
    if (! cancelled)
        applyToPin();
}

void AudioGraphView::EditPinPropertiesComponent::addHardwareRow()
{
    hardwareLabel = std::make_unique<juce::Label> (juce::String(), "Hardware I/O:");
    addAndMakeVisible (*hardwareLabel);

    hardwareBox = std::make_unique<juce::ComboBox>();
    addNumberedItems (*hardwareBox, numHardwareRows);
    hardwareBox->setTextWhenNothingSelected ("[ Not set ]");
    // An index past the list selects nothing, which shows as not set.
    hardwareBox->setSelectedItemIndex (hardwareRowOf (*pin), juce::dontSendNotification);
    addAndMakeVisible (*hardwareBox);

    if (mediaType == VOXE::Audio)
    {
        stereoToggle = std::make_unique<juce::ToggleButton> ("Stereo");
        stereoToggle->setToggleState (static_cast<VOXE::AudioPin*> (pin)->getNumAudioLines() == 2, juce::dontSendNotification);
        addAndMakeVisible (*stereoToggle);
    }
}

void AudioGraphView::EditPinPropertiesComponent::addAutomationRows()
{
    auto& automation = *static_cast<VOXE::AutomationPin*> (pin);

    channelLabel = std::make_unique<juce::Label> (juce::String(), "MIDI Channel:");
    addAndMakeVisible (*channelLabel);

    channelBox = std::make_unique<juce::ComboBox>();
    addNumberedItems (*channelBox, numMidiChannels);
    channelBox->setSelectedItemIndex (automation.MIDIFilter_midiChannel, juce::dontSendNotification);
    addAndMakeVisible (*channelBox);

    controllerLabel = std::make_unique<juce::Label> (juce::String(), "Controller:");
    addAndMakeVisible (*controllerLabel);

    controllerBox = std::make_unique<juce::ComboBox>();
    controllerBox->addItem ("Pitch Bend", pitchBendItemId);

    for (int n = 0; n < numControllers; ++n)
        controllerBox->addItem ("CC " + juce::String (n), n + 1);

    // The byte read as unsigned: pitch bend (128) is the first item's id.
    controllerBox->setSelectedId ((int) automation.MIDIFilter_controllerNumber + 1, juce::dontSendNotification);
    addAndMakeVisible (*controllerBox);
}

void AudioGraphView::EditPinPropertiesComponent::layOut()
{
    nameLabel.setBounds (margin, margin, 80, rowHeight);
    nameField.setBounds (fieldX, margin, 200, rowHeight);
    int y = margin + rowStep;

    if (hardwareBox != nullptr)
    {
        hardwareLabel->setBounds (margin, y, 88, rowHeight);
        hardwareBox->setBounds (fieldX, y, boxWidth, rowHeight);

        if (stereoToggle != nullptr)
            stereoToggle->setBounds (hardwareBox->getRight() + margin, y, 100, rowHeight);

        y += rowStep;
    }

    for (auto [label, box] : { std::pair (channelLabel.get(), channelBox.get()),
                               std::pair (controllerLabel.get(), controllerBox.get()) })
    {
        if (box == nullptr)
            continue;

        label->setBounds (margin, y, 80, rowHeight);
        box->setBounds (fieldX, y, boxWidth, rowHeight);
        y += rowStep;
    }

    y += 10;
    okButton.setBounds (83, y, 65, rowHeight);
    cancelButton.setBounds (okButton.getRight() + margin, y, 65, rowHeight);
    setSize (nameField.getRight() + 8, okButton.getBottom() + margin);
}

//==============================================================================
void AudioGraphView::EditPinPropertiesComponent::timerCallback()
{
    // Once shown: typing replaces the name at once.
    stopTimer();
    nameField.setSelectAllWhenFocused (true);
    nameField.grabKeyboardFocus();
}

void AudioGraphView::EditPinPropertiesComponent::parentHierarchyChanged()
{
    // The window system may hand the new window the focus after the name field took it,
    // and a window that wants the focus keeps it for itself then. The dialog's window has
    // no use for keys of its own (Escape reaches it from the field), so it passes the
    // focus on to the form, whose first field is the name.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->setWantsKeyboardFocus (false);
}

void AudioGraphView::EditPinPropertiesComponent::buttonClicked (juce::Button* button)
{
    if (button == &okButton)
    {
        cancelled = false;
        closeDialog (1);
    }
    else if (button == &cancelButton)
    {
        nameField.clear();
        closeDialog (0);
    }
}

void AudioGraphView::EditPinPropertiesComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    buttonClicked (&okButton);
}

void AudioGraphView::EditPinPropertiesComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // The name field keeps Escape from its window: it closes the dialog from there as
    // it does from anywhere else in it, with nothing applied.
    closeDialog (0);
}

void AudioGraphView::EditPinPropertiesComponent::comboBoxChanged (juce::ComboBox*)
{
    // The boxes are read when the form is applied, not as they change.
}

void AudioGraphView::EditPinPropertiesComponent::closeDialog (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void AudioGraphView::EditPinPropertiesComponent::applyToPin()
{
    pin->setName (nameField.getText());

    switch (mediaType)
    {
        case VOXE::Audio:
        {
            auto& audio = *static_cast<VOXE::AudioPin*> (pin);

            if (hardwareBox != nullptr)
                audio.setCorrespondingHardwareIO (hardwareBox->getSelectedItemIndex());

            if (stereoToggle != nullptr)
                audio.setNumAudioLines (stereoToggle->getToggleState() ? 2u : 1u);

            break;
        }

        case VOXE::Events:
            if (hardwareBox != nullptr)
                static_cast<VOXE::EventPin*> (pin)->setCorrespondingHardwareIO (hardwareBox->getSelectedItemIndex());

            break;

        case VOXE::Automation:
        {
            if (hardwareBox == nullptr)
                break;

            auto& automation = *static_cast<VOXE::AutomationPin*> (pin);

            // The renderer reads the three bytes together on every block: all of them
            // change while it is locked out, as the other pins' setters do theirs. No
            // selection ("[ Not set ]") stores 255, a row no device list has.
            automation.lockParentGraphOfParentModule();
            automation.MIDIFilter_hardwareIO = (uint8_t) hardwareBox->getSelectedItemIndex();

            if (controllerBox != nullptr)
                automation.MIDIFilter_controllerNumber = (uint8_t) (controllerBox->getSelectedId() - 1);

            if (channelBox != nullptr)
                automation.MIDIFilter_midiChannel = (uint8_t) channelBox->getSelectedItemIndex();

            automation.unlockParentGraphOfParentModule();
            break;
        }

        default:
            break;
    }
}

//==============================================================================
bool AudioGraphView::editPinProperties (VOXE::Pin* pin, bool withHardware)
{
    auto form = std::make_unique<EditPinPropertiesComponent> (pin, ! withHardware);
    const int result = showDialog ("Node Properties", form.get());

    // Going applies the form when it was confirmed.
    form.reset();
    return result > 0;
}

int AudioGraphView::showDialog (const juce::String& title, juce::Component* content)
{
    return juce::DialogWindow::showModalDialog (title, content, nullptr, juce::Colour (0xff606060), true, false, false);
}
