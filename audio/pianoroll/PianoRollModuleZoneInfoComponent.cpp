/*
 * Shows one zone's settings in a row of labels, boxes and a freeze switch, and turns the user's
 * changes into zone swaps. The zone is held as a list and a row, so getShownZone looks it up anew
 * for each use. refresh fills the controls without notification, because a notified change would
 * come back as an edit. Edits go through applyEdit, which alters a copy and swaps it into the
 * list, by way of the undo manager if there is one; freezing goes straight to the module instead.
 * The panel listens to the list, so changes made elsewhere are shown and removing the shown zone
 * hides it.
 */
#include "audio/pianoroll/PianoRollModuleZoneInfoComponent.h"

#include "Source/Resources.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "misc/UndoManagerEx.h"
#include "misc/utils.h"

#include <memory>

namespace
{
    const juce::Colour fieldBackground { 0xff404040 };

    // Output pins take the ids after this one: pin i gets id i + 2.
    constexpr int noneItemId = 1;
    /** Keys are shown two octaves up, as on the zone editor's piano. */
    constexpr int shownKeyOffset = 24;

    // One handler shared by all panels, created on first use and empty until setAlertHandler fills
    // it.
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

    void setUpField (juce::Label& field)
    {
        field.setFont (juce::Font (15.0f));
        field.setJustificationType (juce::Justification::centredLeft);
        field.setColour (juce::Label::backgroundColourId, fieldBackground);
    }

    // Items get consecutive ids from firstId, which must not be 0: JUCE reads that id as nothing
    // selected.
    void setUpBox (juce::ComboBox& box, const juce::StringArray& items, int firstId)
    {
        box.setEditableText (false);
        box.setJustificationType (juce::Justification::centredLeft);
        box.setTextWhenNothingSelected ({});
        box.setTextWhenNoChoicesAvailable ("(no choices)");
        box.addItemList (items, firstId);
    }

    juce::StringArray numbersFromOne (int count)
    {
        juce::StringArray numbers;

        for (int i = 1; i <= count; ++i)
            numbers.add (juce::String (i));

        return numbers;
    }

    /** Selects by position without telling anyone; a value with no item selects nothing. */
    void showIndex (juce::ComboBox& box, int index)
    {
        // With 16 channels in the box, 0 to 15 select an item, while -1 or 16 becomes id 0. The
        // box is then blank, which shownIndexOr recognises later.
        box.setSelectedId (index >= 0 && index < box.getNumItems() ? box.getItemId (index) : 0, juce::dontSendNotification);
    }

    /** The box's position, or the zone's own value when the box shows none (a value
        from a file that no item stands for is kept, not overwritten). */
    int shownIndexOr (const juce::ComboBox& box, int valueShown)
    {
        const int index = box.getSelectedItemIndex();
        return index >= 0 ? index : valueShown;
    }
}

//==============================================================================
FreezeToggleButton::FreezeToggleButton()
    : juce::ToggleButton ("*"),
      onImage (loadImage ("snowflake_on.png")),
      offImage (loadImage ("snowflake_off.png"))
{
    setMouseCursor (oxGetCursor (OxMouseCursors::handPoint));
}

// Replaces the usual tick box and text by one image, drawn at its own size; hovering and pressing
// look no different, and an image that failed to load leaves the switch blank.
void FreezeToggleButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& image = getToggleState() ? onImage : offImage;

    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

//==============================================================================
PianoRollModuleZoneInfoComponent::PianoRollModuleZoneInfoComponent (PianoRollModule* moduleToShow,
                                                                    UndoManagerEx* undoManagerToUse)
    : module (moduleToShow), undoManager (undoManagerToUse)
{
    setUpField (nameField);
    // A double click starts editing, a single click does not, and losing the focus keeps the typed
    // text.
    nameField.setEditable (false, true, false);
    setUpCaption (nameCaption);
    setUpCaption (lowKeyCaption);
    // JUCE labels are read-only unless made editable, so the key range is shown here but not
    // changed.
    setUpField (lowKeyField);
    setUpCaption (highKeyCaption);
    setUpField (highKeyField);

    // The zone stores the position in this list, so reordering or inserting items would change
    // what existing values mean.
    setUpBox (sliceBox, { "None", "1/4 Beat", "1/2 Beat", "1 Beat", "2 Beats", "1 Bar", "2 Bar", "4 Bar", "8 Bar" }, 1);
    setUpCaption (sliceCaption);
    setUpBox (outputBox, {}, 1);
    setUpCaption (outputCaption);

    // Position 0 stands for a root key of -1, and key k sits at position k + 1: key 60 is item 61,
    // labelled as note 84.
    juce::StringArray rootKeys { "No Tranpose" };

    for (int key = 0; key < 128; ++key)
        rootKeys.add (noteToString (key + shownKeyOffset));

    setUpBox (rootKeyBox, rootKeys, 1);
    setUpCaption (rootKeyCaption);

    // The zone counts trigger channels from 0, with -1 for omni, so "1" at position 1 is stored as
    // 0. The output channel has no such extra entry: its position is the stored value.
    auto triggerChannels = numbersFromOne (15);
    triggerChannels.insert (0, "Omni (1-15)");
    setUpBox (triggerChannelBox, triggerChannels, 1);
    setUpCaption (triggerChannelCaption);
    setUpBox (outputChannelBox, numbersFromOne (16), 1);
    setUpCaption (outputChannelCaption);
    // The position is cast to ZoneEnvMode and back, so this order has to follow the enum's values.
    setUpBox (envModeBox, { "First", "Last", "Add" }, 1);
    setUpCaption (envModeCaption);

    // In creation order: later controls lie above earlier ones.
    for (auto* child : std::initializer_list<juce::Component*> {
             &nameField, &nameCaption, &lowKeyCaption, &lowKeyField, &highKeyCaption, &highKeyField,
             &sliceBox, &sliceCaption, &outputBox, &outputCaption, &rootKeyBox, &rootKeyCaption,
             &triggerChannelBox, &triggerChannelCaption, &outputChannelBox, &outputChannelCaption,
             &envModeBox, &envModeCaption, &freezeSwitch })
        addAndMakeVisible (child);

    // Slicing is not offered.
    sliceBox.setVisible (false);
    sliceCaption.setVisible (false);

    for (auto* label : { &nameField, &nameCaption, &lowKeyCaption, &lowKeyField, &highKeyCaption, &highKeyField,
                         &sliceCaption, &outputCaption, &rootKeyCaption, &triggerChannelCaption,
                         &outputChannelCaption, &envModeCaption })
    {
        label->setColour (juce::Label::textWhenEditingColourId, juce::Colours::black);
        label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    }

    nameField.addListener (this);

    for (auto* box : { &sliceBox, &outputBox, &rootKeyBox, &triggerChannelBox, &outputChannelBox, &envModeBox })
        box->addListener (this);

    freezeSwitch.addListener (this);

    // No zone is shown yet, so this lists the pins but selects none.
    updateOutputComboBox();
    setSize (600, 400);
}

PianoRollModuleZoneInfoComponent::~PianoRollModuleZoneInfoComponent()
{
    // The list is not owned by the panel and must still exist here, unless the panel was given a
    // null list before.
    if (zoneList != nullptr)
        zoneList->removeListener (this);

    nameField.removeListener (this);

    for (auto* box : { &sliceBox, &outputBox, &rootKeyBox, &triggerChannelBox, &outputChannelBox, &envModeBox })
        box->removeListener (this);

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

    // Set before refresh(), which finds the zone through the list and this row.
    zoneIndex = index;

    setVisible (zoneList != nullptr);
    refresh();
}

PianoRollModule::Zone* PianoRollModuleZoneInfoComponent::getShownZone() const
{
    if (zoneList == nullptr)
        return nullptr;

    // Null if the row holds no zone of this kind, which callers have to check. The pointer should
    // not be kept across a change to the list.
    return dynamic_cast<PianoRollModule::Zone*> (zoneList->get (zoneIndex));
}

void PianoRollModuleZoneInfoComponent::refresh()
{
    // Without a zone the fields keep their last contents; just the output box is rebuilt.
    if (auto* zone = getShownZone())
    {
        nameField.setText (zone->name, juce::dontSendNotification);
        lowKeyField.setText (noteToString (zone->lowKey0 + shownKeyOffset), juce::dontSendNotification);
        highKeyField.setText (noteToString (zone->highKey0 + shownKeyOffset), juce::dontSendNotification);
        showIndex (sliceBox, zone->sliceDistance);
        showIndex (rootKeyBox, zone->rootKey + 1);
        showIndex (triggerChannelBox, zone->inputMidiChannel + 1);
        showIndex (outputChannelBox, zone->outputMidiChannel);
        showIndex (envModeBox, (int) zone->envMode);
        // There is no separate flag: a zone counts as frozen when it has a frozen sample.
        freezeSwitch.setToggleState (zone->frozenSample != nullptr, juce::dontSendNotification);
    }

    updateOutputComboBox();
}

void PianoRollModuleZoneInfoComponent::updateOutputComboBox()
{
    // Without notification: the box's own default would post a change that edits the zone.
    outputBox.clear (juce::dontSendNotification);
    outputBox.addItem ("None", noneItemId);

    if (module == nullptr)
        return;

    const int numPins = (int) module->getNumPins (VOXE::Out, VOXE::Events);
    // "None" stays selected if the zone has no pin, or if its pin is not among the module's
    // outputs.
    int shownPinId = noneItemId;
    auto* zone = getShownZone();

    for (int i = 0; i < numPins; ++i)
    {
        if (auto* pin = module->getPin (VOXE::Out, VOXE::Events, i))
        {
            outputBox.addItem (pin->getName(), i + 2);

            // By position, not by name: two pins may share a name.
            if (zone != nullptr && pin == zone->outputPin)
                shownPinId = i + 2;
        }
    }

    // With no zone the box stays as clear() left it, with nothing selected.
    if (zone != nullptr)
        outputBox.setSelectedId (shownPinId, juce::dontSendNotification);
}

//==============================================================================
void PianoRollModuleZoneInfoComponent::zoneListZoneAboutToBeRemoved (ZoneList* list, int index)
{
    // Applies just to the shown row. If a zone above it goes, the panel keeps its row number until
    // its owner passes the new one.
    if (list == zoneList && index == zoneIndex)
        showInfoForZone (nullptr, 0);
}

void PianoRollModuleZoneInfoComponent::zoneListChanged (ZoneList* list)
{
    // The list is unchanged, so this amounts to a refresh of whatever zone is in the row now.
    if (list == zoneList)
        showInfoForZone (list, zoneIndex);
}

//==============================================================================
void PianoRollModuleZoneInfoComponent::applyEdit (const std::function<void (PianoRollModule::Zone&)>& change,
                                                  const char* transactionName, ZoneSwapKind kind)
{
    auto* zone = getShownZone();

    if (zone == nullptr || module == nullptr)
        return;

    // The change is made on a copy, so the zone in the list is not touched until the swap and the
    // undo action has a complete zone to exchange.
    std::unique_ptr<PianoRollModule::Zone> edited (module->createZone());
    edited->copyFrom (zone);
    change (*edited);

    if (undoManager != nullptr)
    {
        // A transaction of its own makes each edit a separate undo step.
        undoManager->beginNewTransaction (transactionName);
        // release() gives up ownership here, since the action can stay in the undo history long
        // after this call.
        undoManager->perform (new Undoableaction_ZoneList_SwapZone (zoneList, zoneIndex, edited.release(), kind));
    }
    else
    {
        // Without undo the copy remains owned here and is destroyed on return.
        zoneList->swapZoneWith (zoneIndex, *edited);
    }
}

void PianoRollModuleZoneInfoComponent::comboBoxChanged (juce::ComboBox*)
{
    // Whichever box changed, all of them are written: the zone is what the boxes show.
    applyEdit ([this] (PianoRollModule::Zone& zone)
    {
        // This box is hidden but still carries the zone's value, so it is written back like the
        // others.
        zone.sliceDistance = shownIndexOr (sliceBox, zone.sliceDistance);
        // The fallback is shifted like a position: a root key of 200 has no item among the 129, so
        // 201 comes back and 200 is stored again.
        zone.rootKey = shownIndexOr (rootKeyBox, zone.rootKey + 1) - 1;
        zone.inputMidiChannel = shownIndexOr (triggerChannelBox, zone.inputMidiChannel + 1) - 1;
        zone.outputMidiChannel = shownIndexOr (outputChannelBox, zone.outputMidiChannel);
        zone.envMode = (ZoneEnvMode) shownIndexOr (envModeBox, (int) zone.envMode);

        // Position 0 is "None" and gives -1, so no pin; position 3 gives pin 2. An empty selection
        // gives -2 and also ends without a pin.
        const int pinIndex = outputBox.getSelectedItemIndex() - 1;
        zone.outputPin = pinIndex >= 0 ? dynamic_cast<VOXE::EventPin*> (module->getPin (VOXE::Out, VOXE::Events, pinIndex))
                                       : nullptr;
    }, "Change Zone", ZoneSwapKind::settings);
}

void PianoRollModuleZoneInfoComponent::labelTextChanged (juce::Label* label)
{
    // The other labels are not editable, and just the name field has this listener.
    if (label != &nameField)
        return;

    applyEdit ([this] (PianoRollModule::Zone& zone) { zone.name = nameField.getText(); },
               "Change Zone Name", ZoneSwapKind::rename);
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

    // The click has already flipped the switch, so this is the wish, not the zone's state. The
    // early exits below have to flip it back.
    const bool freeze = freezeSwitch.getToggleState();

    if (freeze && zone->outputPin == nullptr)
    {
        // Without notification, as otherwise buttonClicked would run again and try to unfreeze the
        // zone.
        freezeSwitch.setToggleState (false, juce::dontSendNotification);
        showWarning (noOutputPinWarning);
        return;
    }

    // The check above guarantees a pin when freezing; when unfreezing, the condition ends at
    // freeze and the pin is not touched.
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

    // Looked up again because freezing may have changed the list. The switch then shows the actual
    // result, so after a failed freeze it goes back to off.
    const auto* zoneAfter = getShownZone();
    freezeSwitch.setToggleState (zoneAfter != nullptr && zoneAfter->frozenSample != nullptr, juce::dontSendNotification);

    // Reached by a failed unfreeze as well as a failed freeze.
    if (! succeeded)
        showWarning (freezeFailedWarning);
}

//==============================================================================
void PianoRollModuleZoneInfoComponent::setAlertHandler (AlertHandler handler)
{
    // An empty handler brings back the message box in showWarning.
    alertHandler() = std::move (handler);
}

void PianoRollModuleZoneInfoComponent::showWarning (const juce::String& message)
{
    const auto title = getAppName ("Warning");

    // A handler that is set replaces the message box entirely and runs before this call returns.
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
    lowKeyCaption.setBounds (255, 17, 53, 21);
    lowKeyField.setBounds (260, 1, 48, 16);
    highKeyCaption.setBounds (311, 17, 53, 21);
    highKeyField.setBounds (316, 1, 48, 16);
    // The hidden slice controls lie to the right of the freeze switch, which ends at x = 746, so
    // hiding them leaves no gap in the row.
    sliceBox.setBounds (798, 1, 86, 16);
    sliceCaption.setBounds (793, 17, 77, 21);
    outputBox.setBounds (536, 1, 86, 16);
    outputCaption.setBounds (532, 17, 77, 21);
    rootKeyBox.setBounds (371, 1, 86, 16);
    rootKeyCaption.setBounds (367, 17, 77, 21);
    triggerChannelBox.setBounds (152, 1, 100, 16);
    triggerChannelCaption.setBounds (148, 17, 112, 21);
    outputChannelBox.setBounds (629, 1, 91, 16);
    outputChannelCaption.setBounds (625, 17, 112, 21);
    envModeBox.setBounds (465, 1, 63, 16);
    envModeCaption.setBounds (461, 17, 77, 21);
    // Starting at -1 centres the 20-pixel switch on the 16-pixel fields: both have their middle at
    // y = 9.
    freezeSwitch.setBounds (726, -1, 20, 20);
}
