#include "audio/pianoroll/gui/PianoRollComponent.h"

#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModuleEditor.h"
#include "audio/pianoroll/player/PianoRollEventListPlayer.h"
#include "misc/ScopedOptionalLock.h"

namespace
{
    const juce::Colour background { 0xff1d1d1d };
    const juce::Colour blackKeyRow { 0xff191919 };
    const juce::Colour gridLine { 0xff2e2e2e };
    const juce::Colour barLine { 0xff3c3c3c };
    const juce::Colour noteColour { 0xffe0a05a };
    const juce::Colour locatorColour { 0xffe8e8e8 };
    const juce::Colour velocityLane { 0xff222222 };

    constexpr int lowestShownKey = 24, highestShownKey = 107;
    constexpr double defaultVisibleBeats = 16.0;

    /** Room made up front so that queueing a few notes on the message thread does not
        reallocate the buffer the audio thread reads. */
    constexpr size_t auditionQueueBytes = 2048;

}

//==============================================================================
PianoRollComponent::PianoRollComponent (UndoManagerEx* undoManagerToUse)
    : undoManager (undoManagerToUse),
      envEditor (undoManagerToUse, false, false, false, 0, false)
{
    setOpaque (true);

    auditionQueue.ensureSize (auditionQueueBytes);

    keyboard.setAvailableRange (lowestShownKey, highestShownKey);
    keyboard.setScrollButtonsVisible (false);
    addAndMakeVisible (keyboard);

    destinations.setTextWhenNothingSelected ({});
    destinations.setTextWhenNoChoicesAvailable ("(no choices)");
    destinations.addListener (this);
    addAndMakeVisible (destinations);

    envEditor.setMouseWheelEnabled (false);
    addChildComponent (envEditor);

    PianoRollComponent::fillDestinationsComboBox();
    PianoRollComponent::showDestination (velocityDestinationId);

    // The play locator follows the tracked player at about the display's pace.
    startTimerHz (30);
}

PianoRollComponent::~PianoRollComponent()
{
    stopTimer();
    destinations.removeListener (this);
}

//==============================================================================
void PianoRollComponent::processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples)
{
    keyboardState.processNextMidiBuffer (buffer, 0, numSamples, true);

    const juce::ScopedLock sl (auditionLock);

    if (! auditionQueue.isEmpty())
    {
        buffer.addEvents (auditionQueue, 0, -1, 0);
        auditionQueue.clear();
    }
}

void PianoRollComponent::setPianoRollEventListPlayerToTrack (PianoRollEventListPlayer* player) noexcept
{
    playerToTrack.store (player, std::memory_order_release);
}

PianoRollEventListPlayer* PianoRollComponent::getPianoRollEventListPlayerToTrack() const noexcept
{
    return playerToTrack.load (std::memory_order_acquire);
}

void PianoRollComponent::auditionMidiMessage (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (auditionLock);
    auditionQueue.addEvent (message, 0);
}

//==============================================================================
void PianoRollComponent::setPianoRollEventList (PianoRollEventList* list)
{
    eventList = list;
    updateLocator();
    repaint();
}

void PianoRollComponent::fillDestinationsComboBox()
{
    destinations.clear (juce::dontSendNotification);
    destinations.addItem ("Velocity", velocityDestinationId);
}

void PianoRollComponent::showDestination (int id)
{
    destinations.setSelectedId (id, juce::dontSendNotification);

    if (id == velocityDestinationId)
        setEnvToEdit (nullptr);

    envEditor.setVisible (id != velocityDestinationId);
    repaint (getLowerLaneArea());
}

void PianoRollComponent::setEnvToEdit (Env* env)
{
    envEditor.removeEnv (0);

    if (env == nullptr)
        return;

    envEditor.addEnv (env);
    envEditor.setEnvToEdit (0, false, false);
    envEditor.setHorizontalViewRange (getVisibleBeats().getStart(), getVisibleBeats().getEnd());
}

void PianoRollComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &destinations)
        showDestination (destinations.getSelectedId());
}

//==============================================================================
juce::Range<double> PianoRollComponent::getVisibleBeats() const
{
    if (eventList != nullptr)
    {
        const double start = eventList->getLoopStart().toDouble(), end = eventList->getLoopEnd().toDouble();

        if (end > start)
            return { start, end };
    }

    return { 0.0, defaultVisibleBeats };
}

void PianoRollComponent::timerCallback()
{
    const double previous = locatorPosition;
    updateLocator();

    if (locatorPosition != previous)
        repaint (getNoteArea());
}

void PianoRollComponent::updateLocator()
{
    auto* player = getPianoRollEventListPlayerToTrack();

    if (player == nullptr)
    {
        locatorPosition = -1.0;
        return;
    }

    // The player counts on past the loop end; the locator stays inside the loop.
    const auto beats = getVisibleBeats();
    const double position = player->getPlayPosition().toDouble();
    const double loopLength = beats.getLength();

    locatorPosition = position < beats.getEnd() || loopLength <= 0.0
                        ? position
                        : beats.getStart() + std::fmod (position - beats.getStart(), loopLength);
}

//==============================================================================
juce::Rectangle<int> PianoRollComponent::getNoteArea() const
{
    return getLocalBounds().withTrimmedLeft (keyboardWidth).withTrimmedBottom (lowerLaneHeight);
}

juce::Rectangle<int> PianoRollComponent::getLowerLaneArea() const
{
    return getLocalBounds().removeFromBottom (lowerLaneHeight);
}

void PianoRollComponent::resized()
{
    auto area = getLocalBounds();
    auto lane = area.removeFromBottom (lowerLaneHeight);

    keyboard.setBounds (area.removeFromLeft (keyboardWidth));
    const int numKeys = highestShownKey - lowestShownKey + 1;
    keyboard.setKeyWidth ((float) area.getHeight() / (numKeys * 7.0f / 12.0f));
    keyboard.setLowestVisibleKey (lowestShownKey);

    // The lane's beats line up with the note area's above it.
    auto laneHeader = lane.removeFromTop (laneHeaderHeight);
    destinations.setBounds (laneHeader.removeFromLeft (destinationsWidth).reduced (2));
    envEditor.setBounds (lane.withTrimmedLeft (keyboardWidth));
}

void PianoRollComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);

    const auto notes = getNoteArea();
    const auto beats = getVisibleBeats();
    const int numKeys = highestShownKey - lowestShownKey + 1;
    const float rowHeight = (float) notes.getHeight() / (float) numKeys;

    auto keyToY = [&] (int key) { return (float) notes.getY() + (float) (highestShownKey - key) * rowHeight; };
    auto beatToX = [&] (double beat)
    {
        return (float) notes.getX() + (float) ((beat - beats.getStart()) * notes.getWidth() / beats.getLength());
    };

    for (int key = lowestShownKey; key <= highestShownKey; ++key)
    {
        if (juce::MidiMessage::isMidiNoteBlack (key))
        {
            g.setColour (blackKeyRow);
            g.fillRect ((float) notes.getX(), keyToY (key), (float) notes.getWidth(), rowHeight);
        }
    }

    for (double beat = std::ceil (beats.getStart()); beat <= beats.getEnd(); beat += 1.0)
    {
        g.setColour (std::fmod (beat, 4.0) == 0.0 ? barLine : gridLine);
        g.drawVerticalLine ((int) beatToX (beat), (float) notes.getY(), (float) notes.getBottom());
    }

    if (eventList != nullptr)
    {
        // Collected under the pattern's lock, which the audio thread waits for, and
        // drawn after it is released.
        juce::RectangleList<float> noteBars;

        {
            const ScopedOptionalLock sl (eventList->getLock());

            for (int i = 0; i < eventList->getNumEvents(); ++i)
            {
                const auto* note = eventList->getEvent (i);

                if (note->pitch < lowestShownKey || note->pitch > highestShownKey)
                    continue;

                const float x1 = beatToX (note->timestamp.toDouble()), x2 = beatToX (note->getEnd().toDouble());
                noteBars.addWithoutMerging (juce::Rectangle<float> (x1, keyToY (note->pitch),
                                                                    juce::jmax (2.0f, x2 - x1), rowHeight)
                                                .reduced (0.0f, 0.5f));
            }
        }

        g.setColour (noteColour);
        g.fillRectList (noteBars);
    }

    if (locatorPosition >= beats.getStart() && locatorPosition <= beats.getEnd())
    {
        g.setColour (locatorColour);
        g.drawVerticalLine ((int) beatToX (locatorPosition), (float) notes.getY(), (float) notes.getBottom());
    }

    const auto lane = getLowerLaneArea();
    g.setColour (velocityLane);
    g.fillRect (lane);
    g.setColour (barLine);
    g.drawHorizontalLine (lane.getY(), 0.0f, (float) getWidth());
}

//==============================================================================
PianoRollComponentEx::PianoRollComponentEx (PianoRollModuleEditor* owner, PianoRollModule* moduleToEdit,
                                            UndoManagerEx* undoManagerToUse)
    : PianoRollComponent (undoManagerToUse),
      editor (owner),
      module (moduleToEdit)
{
    fillDestinationsComboBox();
    showDestination (velocityDestinationId);
}

PianoRollComponentEx::~PianoRollComponentEx()
{
    setZone (nullptr);
}

void PianoRollComponentEx::setZone (PianoRollModule::Zone* newZone)
{
    zone = newZone;
    setPianoRollEventList (zone != nullptr ? zone->eventList : nullptr);
    showDestination (velocityDestinationId);
}

void PianoRollComponentEx::fillDestinationsComboBox()
{
    PianoRollComponent::fillDestinationsComboBox();

    if (module == nullptr)
        return;

    const int numPins = (int) module->getNumPins (VOXE::Out, VOXE::Automation);

    for (int k = 0; k < numPins; ++k)
        if (auto* pin = module->getPin (VOXE::Out, VOXE::Automation, k))
            destinations.addItem (pin->getName(), k + 2);
}

VOXE::Pin* PianoRollComponentEx::getPinForDestination (int id) const
{
    if (module == nullptr || id < 2)
        return nullptr;

    return module->getPin (VOXE::Out, VOXE::Automation, id - 2);
}

void PianoRollComponentEx::showDestination (int id)
{
    PianoRollComponent::showDestination (id);
    shownPin = getPinForDestination (id);

    if (id == velocityDestinationId)
        return;

    Env* envToShow = nullptr;

    if (zone != nullptr)
    {
        if (auto* pin = getPinForDestination (id))
        {
            for (auto* env : zone->envs)
            {
                if (env != nullptr && env->destination == pin)
                {
                    envToShow = env;
                    break;
                }
            }
        }
    }

    setEnvToEdit (envToShow);
}

void PianoRollComponentEx::updateOutputPinsList()
{
    const auto shownText = destinations.getText();
    fillDestinationsComboBox();
    destinations.setText (shownText, juce::dontSendNotification);
}

void PianoRollComponentEx::pinRemoved (VOXE::Pin* pin)
{
    auto* stillShown = pin == shownPin ? nullptr : shownPin;
    fillDestinationsComboBox();

    // The envelope of the removed pin may have left the zone with it (and may be deleted
    // already), so the lane lets go of it now rather than on a later message. Another
    // pin's lane stays, under the id that pin has now.
    int id = velocityDestinationId;

    if (stillShown != nullptr && module != nullptr)
        for (unsigned i = 0; i < module->getNumPins (VOXE::Out, VOXE::Automation); ++i)
            if (module->getPin (VOXE::Out, VOXE::Automation, (int) i) == stillShown)
                id = (int) i + 2;

    showDestination (id);
}

void PianoRollComponentEx::pinChanged()
{
    const int shownIndex = destinations.getSelectedItemIndex();
    fillDestinationsComboBox();
    destinations.setSelectedItemIndex (shownIndex, juce::sendNotificationSync);
}

//==============================================================================
juce::ApplicationCommandTarget* PianoRollComponentEx::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void PianoRollComponentEx::getAllCommands (juce::Array<juce::CommandID>&)
{
    // The note-editing commands come with the note grid; until then the frame
    // offers none, and the application's other targets are asked instead.
}

void PianoRollComponentEx::getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) {}

bool PianoRollComponentEx::perform (const InvocationInfo&)
{
    return false;
}
