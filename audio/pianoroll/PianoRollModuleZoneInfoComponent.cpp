#include "audio/pianoroll/PianoRollModuleZoneInfoComponent.h"

#include "misc/UndoManagerEx.h"
#include "misc/utils.h"

namespace
{
    const juce::Colour fieldBackground { 0xff404040 };
    const juce::Colour snowflakeOn { 0xff8fd3ff };
    const juce::Colour snowflakeOff { 0xff5a5a5a };

    constexpr int noneItemId = 1;

    PianoRollModuleZoneInfoComponent::AlertHandler& alertHandler()
    {
        static PianoRollModuleZoneInfoComponent::AlertHandler handler;
        return handler;
    }

    void setUpCaption (juce::Label& caption)
    {
        caption.setFont (juce::Font (11.8f));
        caption.setJustificationType (juce::Justification::topLeft);
        caption.setEditable (false);
    }
}

//==============================================================================
FreezeToggleButton::FreezeToggleButton()
    : juce::ToggleButton ("*")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void FreezeToggleButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    // A six-armed snowflake, lit while the zone is frozen.
    const auto centre = getLocalBounds().toFloat().getCentre();
    const float radius = (float) juce::jmin (getWidth(), getHeight()) * 0.5f - 2.0f;

    auto colour = getToggleState() ? snowflakeOn : snowflakeOff;
    g.setColour (isMouseOver ? colour.brighter (0.3f) : colour);

    for (int arm = 0; arm < 3; ++arm)
    {
        const float angle = juce::MathConstants<float>::pi * (float) arm / 3.0f;
        const juce::Point<float> offset (radius * std::sin (angle), radius * std::cos (angle));
        g.drawLine ({ centre - offset, centre + offset }, 1.5f);
    }
}

//==============================================================================
PianoRollModuleZoneInfoComponent::PianoRollModuleZoneInfoComponent (PianoRollModule* moduleToShow,
                                                                    UndoManagerEx* undoManagerToUse)
    : module (moduleToShow), undoManager (undoManagerToUse)
{
    nameField.setFont (juce::Font (15.0f));
    nameField.setJustificationType (juce::Justification::centredLeft);
    nameField.setColour (juce::Label::backgroundColourId, fieldBackground);
    addAndMakeVisible (nameField);

    setUpCaption (nameCaption);
    addAndMakeVisible (nameCaption);

    outputBox.setEditableText (false);
    outputBox.setJustificationType (juce::Justification::centredLeft);
    outputBox.setTextWhenNothingSelected ({});
    outputBox.setTextWhenNoChoicesAvailable ("(no choices)");
    outputBox.addListener (this);
    addAndMakeVisible (outputBox);

    setUpCaption (outputCaption);
    addAndMakeVisible (outputCaption);

    freezeSwitch.addListener (this);
    addAndMakeVisible (freezeSwitch);

    updateOutputComboBox();
    setSize (600, 400);
}

PianoRollModuleZoneInfoComponent::~PianoRollModuleZoneInfoComponent()
{
    if (zoneList != nullptr)
        zoneList->removeListener (this);

    outputBox.removeListener (this);
    freezeSwitch.removeListener (this);
}

//==============================================================================
void PianoRollModuleZoneInfoComponent::showInfoForZone (ZoneList* list, int index)
{
    // Staying with the same list keeps the subscription: signing off and on again
    // from inside one of its notices would put this panel at the end of the very
    // listener list being walked, to be told again.
    if (list != zoneList)
    {
        if (zoneList != nullptr)
            zoneList->removeListener (this);

        zoneList = list;

        if (zoneList != nullptr)
            zoneList->addListener (this);
    }

    zoneIndex = index;

    setVisible (zoneList != nullptr);
    refresh();
}

PianoRollModule::Zone* PianoRollModuleZoneInfoComponent::getShownZone() const
{
    if (zoneList == nullptr)
        return nullptr;

    return dynamic_cast<PianoRollModule::Zone*> (zoneList->get (zoneIndex));
}

void PianoRollModuleZoneInfoComponent::refresh()
{
    if (auto* zone = getShownZone())
    {
        nameField.setText (zone->name, juce::dontSendNotification);
        freezeSwitch.setToggleState (zone->frozenSample != nullptr, juce::dontSendNotification);
    }

    updateOutputComboBox();
}

void PianoRollModuleZoneInfoComponent::updateOutputComboBox()
{
    outputBox.clear (juce::dontSendNotification);
    outputBox.addItem ("None", noneItemId);

    if (module == nullptr)
        return;

    const int numPins = (int) module->getNumPins (VOXE::Out, VOXE::Events);

    for (int i = 0; i < numPins; ++i)
        if (auto* pin = module->getPin (VOXE::Out, VOXE::Events, i))
            outputBox.addItem (pin->getName(), i + 2);

    // Chosen by name, as shown: of two pins with one name the first is selected.
    if (auto* zone = getShownZone())
        outputBox.setText (zone->outputPin != nullptr ? zone->outputPin->getName() : juce::String ("None"),
                           juce::dontSendNotification);
}

//==============================================================================
void PianoRollModuleZoneInfoComponent::zoneListZoneAboutToBeRemoved (ZoneList* list, int index)
{
    if (list == zoneList && index == zoneIndex)
        showInfoForZone (nullptr, 0);
}

void PianoRollModuleZoneInfoComponent::zoneListChanged (ZoneList* list)
{
    if (list == zoneList)
        showInfoForZone (list, zoneIndex);
}

//==============================================================================
void PianoRollModuleZoneInfoComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &outputBox)
        changeOutputPin (outputBox.getSelectedItemIndex());
}

void PianoRollModuleZoneInfoComponent::changeOutputPin (int outputBoxIndex)
{
    auto* zone = getShownZone();

    if (zone == nullptr || module == nullptr)
        return;

    // The edit is a copy of the zone with the new setting, exchanged with the listed
    // zone as one undoable step.
    auto* edited = module->createZone();
    edited->copyFrom (zone);
    edited->outputPin = outputBoxIndex >= 1
                          ? dynamic_cast<VOXE::EventPin*> (module->getPin (VOXE::Out, VOXE::Events, outputBoxIndex - 1))
                          : nullptr;

    if (undoManager != nullptr)
    {
        undoManager->beginNewTransaction ("Change Zone");
        undoManager->perform (new Undoableaction_ZoneList_SwapZone (zoneList, zoneIndex, edited, ZoneSwapKind::settings));
    }
    else
    {
        zoneList->swapZoneWith (zoneIndex, *edited);
        delete edited;
    }
}

void PianoRollModuleZoneInfoComponent::buttonClicked (juce::Button* button)
{
    if (button == &freezeSwitch)
        freezeSwitchClicked();
}

void PianoRollModuleZoneInfoComponent::freezeSwitchClicked()
{
    auto* zone = getShownZone();

    if (zone == nullptr || module == nullptr)
        return;

    const bool freeze = freezeSwitch.getToggleState();

    if (freeze && zone->outputPin == nullptr)
    {
        freezeSwitch.setToggleState (false, juce::dontSendNotification);
        showWarning (noOutputPinWarning);
        return;
    }

    if (freeze && zone->outputPin->getNumConnections (VOXE::Out) == 0)
    {
        freezeSwitch.setToggleState (false, juce::dontSendNotification);
        showWarning (nothingToFreezeWarning);
        return;
    }

    // Unfreezing goes this way too, also for a zone whose output pin is gone.
    if (freeze)
        juce::MouseCursor::showWaitCursor();

    const bool succeeded = module->setZoneIsFrozen (zone, freeze);

    if (freeze)
        juce::MouseCursor::hideWaitCursor();

    const auto* zoneAfter = getShownZone();
    freezeSwitch.setToggleState (zoneAfter != nullptr && zoneAfter->frozenSample != nullptr, juce::dontSendNotification);

    if (! succeeded)
        showWarning (freezeFailedWarning);
}

//==============================================================================
void PianoRollModuleZoneInfoComponent::setAlertHandler (AlertHandler handler)
{
    alertHandler() = std::move (handler);
}

void PianoRollModuleZoneInfoComponent::showWarning (const juce::String& message)
{
    const auto title = getAppName ("Warning");

    if (auto& handler = alertHandler())
    {
        handler (title, message);
        return;
    }

    // Not modal: freezing happens on the message thread, which must keep running.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

//==============================================================================
void PianoRollModuleZoneInfoComponent::resized()
{
    nameField.setBounds (8, 1, 136, 16);
    nameCaption.setBounds (3, 18, 141, 22);
    outputBox.setBounds (536, 1, 86, 16);
    outputCaption.setBounds (532, 17, 77, 21);
    freezeSwitch.setBounds (726, -1, 20, 20);
}
