/*
 * Row changes take effect in applyRow(), which turns a box's text into an open device or null and
 * swaps it into the slot array under the callback lock. A changed box reaches it through
 * comboBoxChanged(), for one row and with a freshly read list. A changed device list reaches it
 * through the timer and refresh(), which rebuilds the boxes and reapplies each row. The text is
 * the lasting choice and the slot only its current outcome, so saving and restoring deal in text
 * alone.
 */
#include "Source/MultiMidiSelectorComponent.h"

// The row count is clamped, so 0 gives one row and 300 gives 256, which keeps row indices inside
// the fixed slot arrays. The closing refresh() attaches the box listeners and applies each row for
// the first time.
MultiMidiSelectorComponent::MultiMidiSelectorComponent (int numIOs, bool input, juce::CriticalSection* lock)
    : numRows (juce::jlimit (1, maxRows, numIOs)), isInput (input), audioCallbackLock (lock)
{
    jassert (numIOs >= 1 && numIOs <= maxRows);

    ApplicationNotificationCenter::getInstance()->addListener (this);
    startTimer (50);

    for (int i = 0; i < numRows; ++i)
    {
        auto* label = labels.add (new juce::Label ({}, juce::String (isInput ? "MIDI In " : "MIDI Out ") + juce::String (i + 1) + ":"));
        addAndMakeVisible (label);

        auto* box = comboBoxes.add (new juce::ComboBox());
        box->setComponentID (juce::String (i));
        box->setText (noneText, juce::dontSendNotification);
        addAndMakeVisible (box);
    }

    refresh();
}

MultiMidiSelectorComponent::~MultiMidiSelectorComponent()
{
    // The rows' devices stay open: the registries close them at shutdown.
    ApplicationNotificationCenter::getInstance()->removeListener (this);
    stopTimer();
    comboBoxes.clear();
    labels.clear();
}

void MultiMidiSelectorComponent::addListener (Listener* listener)      { listeners.addIfNotAlreadyThere (listener); }
void MultiMidiSelectorComponent::removeListener (Listener* listener)   { listeners.removeFirstMatchingValue (listener); }

juce::StringArray MultiMidiSelectorComponent::readDeviceNames() const
{
    return isInput ? MidiInputExManager::getInstance()->getMidiInputNames()
                   : MidiOutputExManager::getInstance()->getMidiOutputNames();
}

void MultiMidiSelectorComponent::lockAudioCallback()
{
    if (audioCallbackLock != nullptr)
        audioCallbackLock->enter();
}

void MultiMidiSelectorComponent::unlockAudioCallback()
{
    if (audioCallbackLock != nullptr)
        audioCallbackLock->exit();
}

void MultiMidiSelectorComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    applyRow (comboBox->getComponentID().getIntValue(), readDeviceNames());
}

// The slot becomes null when the text is the none entry or names a device not in the list; the box
// keeps its text, so a later refresh can try again.
void MultiMidiSelectorComponent::applyRow (int index, const juce::StringArray& presentNames)
{
    if (! juce::isPositiveAndBelow (index, numRows))
        return;

    const auto wanted = comboBoxes[index]->getText();
    // Only names in the list given are opened: a refresh sweeps with that same list, so
    // a device that appeared since it was read is never held by a row and then deleted.
    const bool present = presentNames.contains (wanted);

    // The lock is re-entrant, so refresh() can already hold it here.
    lockAudioCallback();

    juce::String oldName, newName;
    if (isInput)
    {
        auto& registry = *MidiInputExManager::getInstance();
        auto* old = inputs[(size_t) index];
        auto* opened = present ? registry.open (wanted) : nullptr;
        // The old device is released only after the slot holds its successor and the listeners
        // have returned; an earlier release could leave the row pointing at a deleted device.
        inputs[(size_t) index] = opened;
        oldName = old != nullptr ? old->getName() : juce::String();
        newName = opened != nullptr ? opened->getName() : juce::String();
        for (auto* listener : listeners)
            listener->ioAboutToChange (true, index, oldName, newName);
        registry.release (old);
    }
    else
    {
        auto& registry = *MidiOutputExManager::getInstance();
        auto* old = outputs[(size_t) index];
        auto* opened = present ? registry.open (wanted) : nullptr;
        outputs[(size_t) index] = opened;
        oldName = old != nullptr ? old->getName() : juce::String();
        newName = opened != nullptr ? opened->getName() : juce::String();
        for (auto* listener : listeners)
            listener->ioAboutToChange (false, index, oldName, newName);
        registry.release (old);
    }

    unlockAudioCallback();
}

void MultiMidiSelectorComponent::refresh()
{
    // One reading of the list serves both the rows and the sweep (see applyRow).
    deviceNames = readDeviceNames();

    // Held across the rows and the sweep, so the callback cannot run between a row letting go of a
    // device and the registry closing it.
    lockAudioCallback();

    for (int i = 0; i < numRows; ++i)
    {
        auto* box = comboBoxes[i];
        box->removeListener (this);
        // clear() also drops the shown text, so it is saved first and put back even if no item
        // matches, which keeps an absent device's name.
        const auto text = box->getText();
        box->clear (juce::dontSendNotification);
        box->addItem (noneText, 1);
        // ID 1 is the none entry and JUCE reserves 0 for no selection, so device 0 gets ID 2.
        for (int d = 0; d < deviceNames.size(); ++d)
            box->addItem (deviceNames[d], d + 2);
        box->setText (text, juce::sendNotification);
        box->addListener (this);
        // setText() notifies later, from the message loop, so the row is applied directly: the
        // sweep below needs every slot up to date.
        applyRow (i, deviceNames);
    }

    if (isInput)
        MidiInputExManager::getInstance()->closeAllDevicesNotPresentOnSystem (deviceNames);
    else
        MidiOutputExManager::getInstance()->closeAllDevicesNotPresentOnSystem (deviceNames);

    unlockAudioCallback();
}

void MultiMidiSelectorComponent::setComboBoxValue (int index, const juce::String& text)
{
    if (juce::isPositiveAndBelow (index, numRows))
        comboBoxes[index]->setText (text, juce::sendNotification);
}

juce::String MultiMidiSelectorComponent::getComboBoxValue (int index) const
{
    return juce::isPositiveAndBelow (index, numRows) ? comboBoxes[index]->getText() : juce::String();
}

juce::ComboBox* MultiMidiSelectorComponent::getComboBox (int index) const   { return comboBoxes[index]; }
juce::Label* MultiMidiSelectorComponent::getLabel (int index) const         { return labels[index]; }

std::unique_ptr<juce::XmlElement> MultiMidiSelectorComponent::createXml() const
{
    auto element = std::make_unique<juce::XmlElement> (isInput ? "MidiInputs" : "MidiOutputs");
    // XML names cannot begin with a digit: row k is stored as "row" followed by k.
    for (int i = 0; i < numRows; ++i)
        element->setAttribute ("row" + juce::String (i), comboBoxes[i]->getText());
    return element;
}

void MultiMidiSelectorComponent::restoreFromXml (const juce::XmlElement& element)
{
    // A row missing from the element, as when fewer rows were saved, reads as empty and shows the
    // none entry.
    for (int i = 0; i < numRows; ++i)
    {
        const auto text = element.getStringAttribute ("row" + juce::String (i));
        if (text.isEmpty())
            comboBoxes[i]->setSelectedId (1, juce::dontSendNotification);
        else
            comboBoxes[i]->setText (text, juce::sendNotification);
    }
}

void MultiMidiSelectorComponent::applicationNotificationMessage (const juce::String& message)
{
    // Any thread: only the flag is set, the timer refreshes.
    if (message == ApplicationNotificationCenter::deviceAddedOrRemoved)
        refreshRequested = 1;
}

void MultiMidiSelectorComponent::timerCallback()
{
    bool listChanged = false;

    // Ticks count only while showing, so 21 ticks of 50 ms compare the list about every 1.05
    // seconds.
    if (isShowing() && ++tickCounter >= ticksPerComparison)
    {
        tickCounter = 0;
        listChanged = readDeviceNames() != deviceNames;
    }

    // The flag is taken before refreshing, so a notice that arrives during the refresh sets it
    // again and gets a refresh on a later tick.
    int expected = 1;
    const bool requested = refreshRequested.compare_exchange_strong (expected, 0);

    if (requested || listChanged)
        refresh();
}

void MultiMidiSelectorComponent::resized()
{
    for (int i = 0; i < numRows; ++i)
    {
        const int y = 8 + 28 * i;
        labels[i]->setBounds (8, y, 76, 20);
        comboBoxes[i]->setBounds (84, y, getWidth() - 92, 20);
    }
}
