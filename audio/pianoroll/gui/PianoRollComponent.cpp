#include "audio/pianoroll/gui/PianoRollComponent.h"

#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModuleEditor.h"
#include "audio/pianoroll/player/PianoRollEventListPlayer.h"
#include "gui/mousecursors/OxMouseCursors.h"

namespace
{
    const juce::Colour background { 0xff1d1d1d };

    constexpr int lowestShownKey = 24, highestShownKey = 107;
    constexpr double defaultVisibleBeats = 16.0;
}

//==============================================================================
PianoRollComponent::PianoRollComponent (UndoManagerEx* undoManagerToUse)
    : undoManager (undoManagerToUse),
      envEditor (undoManagerToUse, false, false, false, 0, false),
      grid (this, undoManagerToUse)
{
    setOpaque (true);

    addAndMakeVisible (grid);
    addAndMakeVisible (meter);
    addAndMakeVisible (resizer);
    resizer.setMouseCursor (oxGetCursor (OxMouseCursors::upDownResize));
    addChildComponent (velocityView);
    addChildComponent (velocitySide);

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
    grid.collectMidiEvents (buffer);
}

void PianoRollComponent::setPianoRollEventListPlayerToTrack (PianoRollEventListPlayer* player) noexcept
{
    playerToTrack.store (player, std::memory_order_release);
}

PianoRollEventListPlayer* PianoRollComponent::getPianoRollEventListPlayerToTrack() const noexcept
{
    return playerToTrack.load (std::memory_order_acquire);
}

//==============================================================================
void PianoRollComponent::setPianoRollEventList (PianoRollEventList* list)
{
    eventList = list;
    grid.setMidiEventList (list);
    updateLocator();
    adaptSize();
}

void PianoRollComponent::adaptSize()
{
    const auto beats = getVisibleBeats();
    grid.setViewRange (beats.getStart(), beats.getEnd(), lowestShownKey, highestShownKey + 1);
    envEditor.setHorizontalViewRange (beats.getStart(), beats.getEnd());
    meter.repaint();
    velocityView.repaint();
}

void PianoRollComponent::performScroll (bool right, bool left, bool down, bool up)
{
    const double beatStep = (grid.getViewEndBeat() - grid.getViewStartBeat()) / 8.0;
    const double beatShift = (right ? beatStep : 0.0) - (left ? beatStep : 0.0);
    const double rowShift = (up ? 1.0 : 0.0) - (down ? 1.0 : 0.0);

    if (beatShift == 0.0 && rowShift == 0.0)
        return;

    grid.setViewRange (grid.getViewStartBeat() + beatShift, grid.getViewEndBeat() + beatShift,
                       grid.getViewBottomNote() + rowShift, grid.getViewTopNote() + rowShift);
    envEditor.setHorizontalViewRange (grid.getViewStartBeat(), grid.getViewEndBeat());
    meter.repaint();
    velocityView.repaint();
}

void PianoRollComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.originalComponent == &grid && e.mods.isShiftDown() && wheel.deltaY != 0.0f)
    {
        grid.shiftSelectedNotes (wheel.deltaY > 0.0f);
        return;
    }

    Component::mouseWheelMove (e, wheel);
}

void PianoRollComponent::notesChanged()
{
    velocityView.repaint();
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
    velocityView.setVisible (id == velocityDestinationId);
    velocitySide.setVisible (id == velocityDestinationId);
}

void PianoRollComponent::setEnvToEdit (Env* env)
{
    envEditor.removeEnv (0);

    if (env == nullptr)
        return;

    envEditor.addEnv (env);
    envEditor.setEnvToEdit (0, false, false);
    envEditor.setHorizontalViewRange (grid.getViewStartBeat(), grid.getViewEndBeat());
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
    {
        const auto strip = grid.setLocatorPos (Timestamp (locatorPosition));
        meter.repaint (strip.getX(), 0, strip.getWidth(), meter.getHeight());
    }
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
void PianoRollComponent::resized()
{
    auto area = getLocalBounds();
    auto lane = area.removeFromBottom (lowerLaneHeight);
    auto keys = area.removeFromLeft (keyboardWidth);

    meter.setBounds (area.removeFromTop (meterHeight));
    keys.removeFromTop (meterHeight);
    grid.setBounds (area);

    keyboard.setBounds (keys);
    const int numKeys = highestShownKey - lowestShownKey + 1;
    keyboard.setKeyWidth ((float) keys.getHeight() / (numKeys * 7.0f / 12.0f));
    keyboard.setLowestVisibleKey (lowestShownKey);

    // The bar carries the destinations box; the lane's beats line up with the grid's above it.
    auto bar = lane.removeFromTop (laneHeaderHeight);
    resizer.setBounds (bar);
    destinations.setBounds (bar.removeFromLeft (destinationsWidth).reduced (2));
    velocitySide.setBounds (lane.removeFromLeft (keyboardWidth));
    velocityView.setBounds (lane);
    envEditor.setBounds (lane);
}

void PianoRollComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}
