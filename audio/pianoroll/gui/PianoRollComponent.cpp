/*
 * Keeps one time range and one key range and shows them alike in the note grid, keyboard, ruler
 * and lower lane. Scroll bars, zoom control and wheel end up in the target ranges; each timer tick
 * moves the current ranges toward them and pushes the result to the children. The bar, the zoom
 * control and the key range are tied by one formula, so a change in one is worked back into the
 * others without a second notification. The same tick reads the player's position, deletes passed
 * notes if the key is held, and only then moves the locator. Edits go through named undo
 * transactions to the grid.
 */
#include "audio/pianoroll/gui/PianoRollComponent.h"

#include "audio/base/AudioPlayHeadEx.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"
#include "audio/pianoroll/PianoRollModuleEditor.h"
#include "audio/pianoroll/gui/QuantizeComponent.h"
#include "audio/pianoroll/player/PianoRollEventListPlayer.h"
#include "gui/components/KeyboardFocusReturn.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "misc/UndoManagerEx.h"

#include <cmath>

namespace
{
    // The vertical bar counts downward from this key, so bar position and key are mirrored: key =
    // 127 - position. A bar range of 50 to 72 shows keys 55 to 77.
    constexpr double highestKey = 127.0;
    /** Beats the horizontal scroll range reaches past the loop and the last note. */
    constexpr double scrollRoomAfterNotes = 8.0;
    /** Row heights: 8 pixels at zoom 0, 38 at zoom 1. */
    constexpr double smallestRowHeight = 8.0, rowHeightPerZoom = 30.0;
    /** Snap grids in beats of the snap box's items "Off", "Bar", "Beat", "1/4 Beat", "1/16 Beat". */
    constexpr double snapGrids[] = { 0.0, 4.0, 1.0, 0.25, 0.125 };
    // One wheel move inward multiplies the visible time by 0.75, one outward divides by it, so the
    // two cancel out.
    constexpr double wheelZoomFactor = 0.75;
}

//==============================================================================
VerticalZoomComponent::VerticalZoomComponent()
{
    setMouseCursor (oxGetCursor (OxMouseCursors::upDownResizeLow));
}

VerticalZoomComponent::~VerticalZoomComponent() = default;

// The change message is synchronous: with notify set, listeners have already refitted the key
// range when this returns. Pass false when the value was itself derived from the bar, or the bar
// would be set again from its own change.
void VerticalZoomComponent::setZoom (double newZoom, bool notify)
{
    zoom = juce::jlimit (0.0, 1.0, newZoom);

    if (notify)
        sendSynchronousChangeMessage();

    repaint();
}

// The lookup also asks the parents, so a colour set on an enclosing component applies here. The
// colours are kept in members, which paint reads without any lookup.
void VerticalZoomComponent::lookAndFeelChanged()
{
    background = findColour (backgroundColourId, true);
    innerFrame = findColour (innerFrameColourId, true);
    outerFrame = findColour (outerFrameColourId, true);
    levelBox = findColour (levelBoxColourId, true);
    repaint();
}

void VerticalZoomComponent::mouseDown (const juce::MouseEvent& e)
{
    // Lets the drag go on past the edge of the screen, so the whole zoom range can be reached
    // wherever the press began.
    e.source.enableUnboundedMouseMovement (true, false);
    zoomAtPress = zoom;
}

void VerticalZoomComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the zoom at the press, not added up per event, so going back to the press
    // point restores the old value. 100 pixels cover the full range: from 0.25, a drag of 50
    // pixels down gives 0.75, which is rows of 30.5 pixels.
    zoom = juce::jlimit (0.0, 1.0, zoomAtPress + e.getDistanceFromDragStartY() / 100.0);
    repaint();
    sendSynchronousChangeMessage();
}

void VerticalZoomComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (background);
    g.setColour (outerFrame);
    g.drawRect (0, 0, w, h, 1);
    g.setColour (innerFrame);
    g.drawRect (1, 1, w - 2, h - 2, 1);

    // The box grows from the middle both ways. At a width of 16 the quarter is 4, so its height
    // runs from 2 pixels at zoom 0 to 10 at zoom 1.
    const int quarter = w / 4;
    const int half = (int) (zoom * quarter);
    g.setColour (levelBox);
    g.drawRect (quarter, h / 2 - half - 1, w - 2 * quarter, 2 * half + 2, 2);
}

//==============================================================================
PianoRollComponent::PianoRollComponent (UndoManagerEx* undoManagerToUse)
    : envEditor (undoManagerToUse, false, false, false, 0, false),
      undoManager (undoManagerToUse),
      grid (this, undoManagerToUse)
{
    for (auto* child : std::initializer_list<juce::Component*> { &horizontalBar, &verticalBar, &keyboardHolder,
                                                                 &splitter, &meter, &snapSelector })
        addAndMakeVisible (child);

    snapSelector.setEditableText (false);
    snapSelector.setJustificationType (juce::Justification::centredLeft);
    snapSelector.setTextWhenNothingSelected ("Off");
    snapSelector.setTextWhenNoChoicesAvailable ("(no choices)");
    // Item order must match snapGrids, because comboBoxChanged uses the selected index, not the
    // id, to look up the grid.
    snapSelector.addItem ("Off", 1);
    snapSelector.addItem ("Bar", 2);
    snapSelector.addItem ("Beat", 3);
    snapSelector.addItem ("1/4 Beat", 4);
    snapSelector.addItem ("1/16 Beat", 5);
    snapSelector.addListener (this);

    addAndMakeVisible (grid);
    snapLabel.setFont (juce::Font (15.0f, juce::Font::plain));
    snapLabel.setJustificationType (juce::Justification::centredLeft);
    snapLabel.setEditable (false, false, false);
    snapLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (snapLabel);
    addAndMakeVisible (velocityView);
    addAndMakeVisible (leftVelocitySide);
    addAndMakeVisible (rightVelocitySide);
    addAndMakeVisible (verticalZoom);
    destinations.addListener (this);
    addAndMakeVisible (destinations);
    // Added without being made visible: the lane starts on the velocities, and showDestination
    // swaps the two.
    addChildComponent (envEditor);

    keyboard.setScrollButtonsVisible (false);
    keyboard.setWantsKeyboardFocus (false);
    keyboard.setMouseClickGrabsKeyboardFocus (false);
    keyboard.addMouseListener (this, false);
    keyboardHolder.addAndMakeVisible (keyboard);

    meter.addMouseListener (this, false);
    verticalBar.setRangeLimits (0.0, highestKey, juce::sendNotificationAsync);
    horizontalBar.setRangeLimits (0.0, 16.0, juce::sendNotificationAsync);
    horizontalBar.setMinRangeSize (0.01);
    verticalBar.setSingleStepSize (0.5);
    horizontalBar.addListener (this);
    verticalBar.addListener (this);
    horizontalBar.setCurrentRange (0.0, 6.0, true);
    verticalBar.setCurrentRange (48.0, 70.0, true);
    // Set before the listener is added, so this first message does not reach
    // changeListenerCallback while the grid still has no height.
    verticalZoom.setZoom (0.25, true);
    verticalZoom.addChangeListener (this);
    horizontalBar.setRangeLimits (0.0, horizontalBar.getMaximumRangeLimit(), juce::sendNotificationAsync);

    snapSelector.setMouseCursor (oxGetCursor (OxMouseCursors::handPoint));
    // Calls resized at once, which gives the grid its height and fits the number of rows to it.
    // The children and bar limits it works with must be set up before this point.
    setSize (600, 400);
    splitter.addMouseListener (this, false);
    grid.addMouseListener (this, false);
    meter.setPianoRollView (&grid);
    startTimer (0);
    keyboard.setOctaveForMiddleC (5);
    setDefaultMouseCursors();

    // Selects "1/4 Beat", a grid of 0.25 beats. The notification is asynchronous, so the snap
    // reaches the grid from the message loop, not here.
    snapSelector.setSelectedItemIndex (3, juce::sendNotificationAsync);
    // Named with its class because a virtual call in a constructor would run this version anyway.
    // The selection below is reported asynchronously, after construction, so showDestination can
    // then reach a subclass's override.
    PianoRollComponent::fillDestinationsComboBox();
    destinations.setSelectedItemIndex (0, juce::sendNotificationAsync);
    // Hands the starting ranges to the children, including the envelope and the ruler, without
    // waiting for a glide.
    resizeViewAndPianoRollToCurrentViewRange (true);
    envEditor.setMouseWheelEnabled (false);

    // A child's wheel it does not use reaches this frame as the frame's own event, which
    // says nothing of where it happened: the frame listens to the children it zooms or
    // scrolls for instead. The lane and the envelope view are among them.
    envEditor.addMouseListener (this, false);
    velocityView.addMouseListener (this, false);

    if (auto* view = envEditor.getView())
        view->addMouseListener (this, false);
}

PianoRollComponent::~PianoRollComponent()
{
    // Goes first, while the bars and the grid are still whole: it takes this component off the
    // list's listeners, unbinds the grid and resets the scroll limit.
    setPianoRollEventList (nullptr);
    // No tick may arrive once the members it works on start to go.
    stopTimer();

    horizontalBar.removeListener (this);
    verticalBar.removeListener (this);
    verticalZoom.removeChangeListener (this);
    snapSelector.removeListener (this);
    destinations.removeListener (this);

    for (auto* child : std::initializer_list<juce::Component*> { &keyboard, &meter, &splitter, &grid, &envEditor, &velocityView })
        child->removeMouseListener (this);

    if (auto* view = envEditor.getView())
        view->removeMouseListener (this);
}

//==============================================================================
void PianoRollComponent::processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples)
{
    // The last argument adds the notes clicked on the on-screen keyboard to the buffer. Audition
    // notes are collected afterwards, so the keyboard state does not see them in this block and
    // their keys do not light up.
    keyboardState.processNextMidiBuffer (buffer, 0, numSamples, true);
    grid.collectMidiEvents (buffer);
}

void PianoRollComponent::setPianoRollEventListPlayerToTrack (PianoRollEventListPlayer* player) noexcept
{
    // Release here pairs with acquire in the getter: whatever was written to the player before
    // this store is visible to the timer callback that loads the pointer.
    playerToTrack.store (player, std::memory_order_release);
}

PianoRollEventListPlayer* PianoRollComponent::getPianoRollEventListPlayerToTrack() const noexcept
{
    return playerToTrack.load (std::memory_order_acquire);
}

//==============================================================================
void PianoRollComponent::setPianoRollEventList (PianoRollEventList* list)
{
    if (eventList != nullptr)
        eventList->removeListener (this, false);

    // The old list is left before the new one is stored, and the grid is switched together with
    // it, so both always show the same notes. Binding the same list again is harmless to the
    // order: it is removed once and added once.
    eventList = list;
    grid.setMidiEventList (list);

    if (eventList != nullptr)
        eventList->addListener (this, false);

    adaptSize();

    if (eventList == nullptr)
        return;

    const double rows = verticalBar.getCurrentRangeSize();
    int bottom = 48, top = (int) rows + 48;

    if (eventList->getNumEvents() > 0)
        eventList->getBottomAndTopNote (bottom, top);

    // The notes' keys in the middle of the rows; an empty list shows keys from 48 up.
    const double start = juce::jlimit (0.0, juce::jmax (0.0, highestKey - rows),
                                       highestKey - top - (rows - (top - bottom)) * 0.5);
    // With 22 rows and notes from 60 to 72 the start is 127 - 72 - 5 = 50, which shows keys 55 to
    // 77 with five spare rows on either side. The limits keep the range on the keyboard, and with
    // more than 127 rows the start is 0. This has to precede the next call, which reads the bar's
    // end as the lowest key.
    verticalBar.setCurrentRange (start, rows, true);
    adjustVerticalRange (true);
}

void PianoRollComponent::adaptSize()
{
    double end = 0.0;

    if (eventList != nullptr)
    {
        end = juce::jmax (end, eventList->getLoopStart().toDouble(), eventList->getLoopEnd().toDouble());

        // Each note is checked, since the one that ends last need not be the last in the list.
        // With a loop to 16 and a note ending at 18 the limit becomes 26; without a list it is 8.
        for (int i = 0; i < eventList->getNumEvents(); ++i)
            end = juce::jmax (end, eventList->getEvent (i)->getEnd().toDouble());
    }

    horizontalBar.setRangeLimits (0.0, end + scrollRoomAfterNotes, juce::sendNotificationAsync);
}

void PianoRollComponent::performScroll (bool right, bool left, bool below, bool above)
{
    // Left wins over right and below over above if both are asked. A positive vertical step goes
    // to lower keys, because the bar counts down from the highest key.
    if (left)
        horizontalBar.moveScrollbarInSteps (-1, juce::sendNotificationAsync);
    else if (right)
        horizontalBar.moveScrollbarInSteps (1, juce::sendNotificationAsync);

    if (below)
        verticalBar.moveScrollbarInSteps (1, juce::sendNotificationAsync);
    else if (above)
        verticalBar.moveScrollbarInSteps (-1, juce::sendNotificationAsync);
}

void PianoRollComponent::notesChanged()
{
    velocityView.repaint();
}

//==============================================================================
void PianoRollComponent::resizeViewAndPianoRollToCurrentViewRange (bool updateKeyboard)
{
    // The children get the current ranges, not the targets, so during a glide they all show the
    // same intermediate state. Callers pass false for updateKeyboard when only the time moved,
    // which spares laying out the keys.
    grid.setViewRange (currentStart, currentEnd, currentLowKey, currentHighKey);

    if (updateKeyboard)
        computeMidiKeyboardComponentBounds();

    envEditor.setHorizontalViewRange (currentStart, currentEnd);
    velocityView.repaint();
    meter.repaint();
}

void PianoRollComponent::adjustVerticalRange (bool apply)
{
    const double gridHeight = grid.getHeight();
    const double barEnd = verticalBar.getCurrentRange().getEnd();

    // The bar's end stands for the lowest key, so rows are added or removed at the top. With a
    // grid 310 pixels high and zoom 0.25, a row is 15.5 pixels and 20 rows fit; a bar end of 79
    // gives keys 48 to 68.
    targetLowKey = highestKey - barEnd;
    const double rows = gridHeight / (smallestRowHeight + rowHeightPerZoom * verticalZoom.getZoom());
    targetHighKey = targetLowKey + rows;

    // A grid without height yields no rows. The bar then keeps its range, so the lowest key is
    // still known when the grid gets a height.
    if (rows > 0.0)
    {
        verticalBar.setCurrentRange (highestKey - targetLowKey - rows, rows, true);
        // The bar's thumb is held to the same span as the zoom control: for 310 pixels, 38.75 rows
        // at zoom 0 and about 8.2 at zoom 1.
        verticalBar.setMaxRangeSize (gridHeight / smallestRowHeight);
        verticalBar.setMinRangeSize (gridHeight / (smallestRowHeight + rowHeightPerZoom));
    }

    // Without apply only the targets have changed, and the timer glides the view there.
    if (apply)
    {
        currentLowKey = targetLowKey;
        currentHighKey = targetHighKey;
        resizeViewAndPianoRollToCurrentViewRange (true);
    }
}

void PianoRollComponent::computeMidiKeyboardComponentBounds()
{
    const double keys = currentHighKey - currentLowKey;

    // No rows or no column height would make the row height below infinite or zero.
    if (keys <= 0.0 || keyboardHolder.getHeight() <= 0)
        return;

    const float rowHeight = (float) keyboardHolder.getHeight() / (float) keys;
    // An octave has 7 white keys beside 12 rows, so a white key is 12/7 of a row wide. Keys and
    // rows meet exactly at the octave's ends, which is why the keyboard must begin at a C.
    keyboard.setKeyWidth (computeMidiKeyboardKeyWidth (rowHeight));

    // The keyboard starts at the C at or below the lowest row and reaches an octave above
    // the column, so that the fraction of a row scrolled shifts it rather than its keys.
    const int lowest = juce::jlimit (0, 127, (int) currentLowKey);
    const int octaveStart = lowest - lowest % 12;
    const int highest = juce::jlimit (octaveStart, 127, (int) currentHighKey + 1);
    // The range comes before the lowest visible key, which the keyboard limits to the range it has
    // at that moment.
    keyboard.setAvailableRange (octaveStart, highest);
    keyboard.setLowestVisibleKey (octaveStart);

    const double octave = 12.0 * rowHeight;
    // Low keys lie at the bottom. With a column of 240 pixels, 20 rows and a lowest key of 50.5, a
    // row is 12 pixels and the octave starts at 48: the top is -144 + 30 = -114 and the height
    // 384. The bottom is then 30 pixels below the column, which hides exactly the 2.5 rows from 48
    // to 50.5.
    keyboard.setBounds (0, (int) (-octave - (octaveStart - currentLowKey) * rowHeight),
                        keyboardHolder.getWidth(), keyboardHolder.getHeight() + (int) octave);
}

void PianoRollComponent::handleSmoothResizingAndMoving()
{
    // These are the shares of the old value kept per tick, so the smaller one moves faster. From 0
    // toward 10 the time ends go 3, 5.1, 6.57 and the key ends 7, 9.1, 9.73.
    const double slow = 0.7f, fast = 0.3f;
    // A tenth of a pixel in beats: 6 beats across 600 pixels give 0.001. Without a width the
    // tolerance is 0.
    const double horizontalTolerance = grid.getWidth() > 0 ? 0.1 * (targetEnd - targetStart) / grid.getWidth() : 0.0;
    const double verticalTolerance = grid.getHeight() > 0 ? 0.1 * (targetHighKey - targetLowKey) / grid.getHeight() : 0.0;

    // Each end glides toward its target; within a tenth of a pixel it lands there, so
    // that the view comes to rest exactly where the bars point.
    const auto glide = [] (double& current, double target, double keep, double tolerance)
    {
        if (current == target)
            return false;

        current = keep * current + (1.0 - keep) * target;

        if (std::abs (current - target) <= tolerance)
            current = target;

        return true;
    };

    bool horizontalMoving = glide (currentStart, targetStart, slow, horizontalTolerance);
    // The glide call stands left of the ||, so the second end moves even when the first already
    // did. Swapping the operands would skip it.
    horizontalMoving = glide (currentEnd, targetEnd, slow, horizontalTolerance) || horizontalMoving;
    bool verticalMoving = glide (currentLowKey, targetLowKey, fast, verticalTolerance);
    verticalMoving = glide (currentHighKey, targetHighKey, fast, verticalTolerance) || verticalMoving;

    // While loop locators are dragged the ranges go on gliding, but the children are not given the
    // new view. The keyboard is laid out again only if the keys moved.
    if ((horizontalMoving || verticalMoving) && ! grid.isMovingLoopLocators())
        resizeViewAndPianoRollToCurrentViewRange (verticalMoving);
}

//==============================================================================
Timestamp PianoRollComponent::computeLocatorPos() const
{
    // Loaded once into a local, because the audio thread may store another player between the null
    // check and the use.
    auto* player = getPianoRollEventListPlayerToTrack();

    if (player == nullptr || eventList == nullptr)
        return {};

    auto position = player->getPlayPosition();

    if (playHeadForSync != nullptr)
        position = playHeadForSync->getAccuratePosition (position, true);

    return eventList->getPPQTruncated (position);
}

void PianoRollComponent::putInListOrder (juce::Array<PianoRollEvent>& notes) const
{
    // The set drops repeated ids. Walking the list afterwards gives its own order and its present
    // values; a note no longer in the list is left out. The caller makes sure that eventList is
    // not null.
    juce::SortedSet<int> ids;

    for (const auto& note : notes)
        ids.add (note.id);

    notes.clearQuick();

    for (int i = 0; i < eventList->getNumEvents(); ++i)
        if (ids.contains (eventList->getEvent (i)->id))
            notes.add (*eventList->getEvent (i));
}

bool PianoRollComponent::handleOnTheFlyDelete (Timestamp previous, Timestamp now)
{
    // Focus on any child counts too. Without the focus test the key would also delete notes while
    // typing elsewhere.
    const bool deleting = juce::KeyPress::isKeyCurrentlyDown (onTheFlyDeleteKey) && hasKeyboardFocus (true);

    // Set at each call, before the early return, so that letting go of the key unmutes the player
    // at the next tick.
    if (auto* player = getPianoRollEventListPlayerToTrack())
        player->setMuted (deleting);

    if (! deleting || eventList == nullptr)
        return deleting;

    // Used when the list has no lock of its own, since ScopedLock needs some lock to refer to.
    const juce::CriticalSection unsharedLock;
    const auto from = eventList->getPPQTruncated (previous);
    const auto to = eventList->getPPQTruncated (now);
    juce::Array<PianoRollEvent> passed;

    {
        const juce::ScopedLock sl (eventList->getLock() != nullptr ? *eventList->getLock() : unsharedLock);

        // Both positions are folded into the loop, so an end before the start means a wrap. In a
        // loop from 4 to 8, going from 7.9 to 8.1 gives 7.9 and 4.1: the spans are 7.9 to 8 and 4
        // to 4.1.
        if (to >= from)
        {
            eventList->getEventsInRange (passed, from, to, true);
        }
        else
        {
            // The locator went round the loop: the end of the loop, then its start. The
            // list removes notes given in its own order, each once, and a long note may
            // sound in both spans.
            eventList->getEventsInRange (passed, from, eventList->getLoopEnd(), true);
            eventList->getEventsInRange (passed, eventList->getLoopStart(), to, false);
            putInListOrder (passed);
        }
    }

    if (! passed.isEmpty())
    {
        // Runs after the scoped lock is released; passed holds copies of the notes. Each tick that
        // passes notes makes its own undo step, and one that passes none leaves the history alone.
        performNamedEdit ("On-the-fly delete notes", new UndoableAction_PianoRollEventList_Remove_Events (eventList, passed));
    }

    return deleting;
}

void PianoRollComponent::setLocatorPos (Timestamp position)
{
    // Kept as the starting point of the next tick's deletion span.
    locatorPosition = position;
    const auto shown = eventList != nullptr ? eventList->getPPQTruncated (position) : Timestamp();
    const auto strip = grid.setLocatorPos (shown);
    // The grid and the ruler share the same left edge and width, so the strip the grid reports
    // fits the ruler as it is and only that part is redrawn.
    meter.repaint (strip.getX(), 0, strip.getWidth(), meter.getHeight());
}

void PianoRollComponent::timerCallback()
{
    // The ranges move first, so that the locator is placed in the view of this tick.
    handleSmoothResizingAndMoving();

    const auto position = computeLocatorPos();
    // Has to run before setLocatorPos, which overwrites the previous position that marks the start
    // of the span.
    const bool deleting = handleOnTheFlyDelete (locatorPosition, position);
    setLocatorPos (position);
    grid.setOnTheFlyDeleteActive (deleting);
}

//==============================================================================
void PianoRollComponent::setDefaultMouseCursors()
{
    keyboard.setMouseCursor (oxGetCursor (OxMouseCursors::handPoint));
    splitter.setMouseCursor (oxGetCursor (OxMouseCursors::upDownResizeLow));
}

void PianoRollComponent::fillDestinationsComboBox()
{
    destinations.clear (juce::dontSendNotification);
    // The id, not the index, tells showDestination which lane to show. Ids in a combo box must not
    // be 0, which stands for no selection.
    destinations.addItem ("Velocity", velocityDestinationId);
}

void PianoRollComponent::showDestination (int id)
{
    // Silent, because comboBoxChanged calls this method and would otherwise be started again by
    // it.
    destinations.setSelectedId (id, juce::dontSendNotification);

    const bool showVelocities = id == velocityDestinationId;

    // Back on the velocities the lane lets go of its envelope, which may leave the zone
    // (and be deleted) while it is not shown.
    if (showVelocities)
        setEnvToEdit (nullptr);

    // The two lanes share the same bounds, so exactly one is visible. Any id other than the
    // velocity one shows the envelope editor.
    velocityView.setVisible (showVelocities);
    envEditor.setVisible (! showVelocities);
    envEditor.setHorizontalViewRange (currentStart, currentEnd);
}

void PianoRollComponent::setEnvToEdit (Env* env)
{
    // The lane holds one envelope at a time, always at index 0: the old one goes before the new
    // one is added and selected there. With null the lane stays empty and lastEnvSet is cleared as
    // well.
    envEditor.removeEnv (0);

    if (env != nullptr)
    {
        envEditor.addEnv (env);
        envEditor.setEnvToEdit (0, false, false);
    }

    lastEnvSet = env;

    // Selecting an envelope makes the editor show it from 0 to its last point; the lane
    // lines up with the grid above it instead.
    envEditor.setHorizontalViewRange (currentStart, currentEnd);
}

//==============================================================================
void PianoRollComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &snapSelector)
    {
        const int index = snapSelector.getSelectedItemIndex();

        // The index is -1 when nothing is selected; the grid then keeps its last snap.
        if (index < 0 || index >= (int) std::size (snapGrids))
            return;

        grid.setSnap (Timestamp (snapGrids[index]));

        // The envelope view snaps to the same beats as the notes above it.
        if (auto* view = envEditor.getView())
            view->setSnapX (snapGrids[index]);
    }
    else if (box == &destinations)
    {
        showDestination (destinations.getSelectedId());
        resized();
    }
}

void PianoRollComponent::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar == &verticalBar)
    {
        // Only the targets are set here, and the timer brings the view there. The bar is mirrored:
        // a range of 50 to 72 becomes keys 55 to 77.
        const auto range = verticalBar.getCurrentRange();
        targetLowKey = highestKey - range.getEnd();
        targetHighKey = targetLowKey + range.getLength();

        // Resizing the bar's thumb zooms: the zoom control follows.
        if (range.getLength() > 0.0 && grid.getHeight() > 0)
            verticalZoom.setZoom ((grid.getHeight() / range.getLength() - smallestRowHeight) / rowHeightPerZoom, false);
    }
    else if (bar == &horizontalBar)
    {
        // The time axis is not mirrored, so the bar's range is taken over directly in beats.
        const auto range = horizontalBar.getCurrentRange();
        targetStart = range.getStart();
        targetEnd = range.getEnd();
    }
}

void PianoRollComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &verticalZoom)
        adjustVerticalRange (false);
}

//==============================================================================
void PianoRollComponent::eventListChanged (void*)
{
    grid.repaint();
    velocityView.repaint();
}

void PianoRollComponent::eventListEventsRemoved (void*, void*)
{
    // The grid listens to the same list and mends its selection itself.
}

void PianoRollComponent::eventListAboutToBeDestroyed (void* list)
{
    // A notice about a list that is not the bound one must not unbind the current notes.
    if (list != eventList)
        return;

    // A list being destroyed takes no lock: its owner's may be gone already.
    eventList->removeListener (this, true);
    // Cleared before the call below, which would otherwise remove this listener a second time, by
    // the ordinary way, from the dying list. The call then unbinds the grid and resets the scroll
    // limit.
    eventList = nullptr;
    setPianoRollEventList (nullptr);
}

//==============================================================================
void PianoRollComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = getLookAndFeel().getDefaultScrollbarWidth();
    // Children are placed from the bounds of those already placed: ruler below the bar, grid below
    // the ruler, splitter below the grid, lane below the splitter. Keep that order, or a child is
    // laid out from old bounds.
    const int areaWidth = w - b - keyboardWidth;

    snapLabel.setBounds (16, -2, 40, b);
    snapSelector.setBounds (2, 14, 65, b);

    horizontalBar.setBounds (keyboardWidth, 0, areaWidth, b);
    meter.setBounds (keyboardWidth, horizontalBar.getBottom(), areaWidth, b);
    verticalZoom.setBounds (meter.getRight(), 0, b, b);

    // The fraction is of the whole height, and the lane takes what is left. At a height of 400, a
    // fraction of 0.5 and a ruler ending at 20, the grid runs from 20 to 220, the splitter to 228,
    // and the lane gets 172 pixels.
    grid.setBounds (keyboardWidth, meter.getBottom(), areaWidth, (int) (h * gridHeightFraction));
    verticalBar.setBounds (w - b, meter.getY(), b, meter.getHeight() + grid.getHeight());
    keyboardHolder.setBounds (0, grid.getY(), keyboardWidth, grid.getHeight());

    splitter.setBounds (0, grid.getBottom(), w, splitterHeight);
    velocityView.setBounds (keyboardWidth, splitter.getBottom(), areaWidth, h - splitter.getBottom());
    leftVelocitySide.setBounds (0, velocityView.getY(), keyboardWidth, velocityView.getHeight());
    rightVelocitySide.setBounds (w - b, velocityView.getY(), b, velocityView.getHeight());
    destinations.setBounds (4, splitter.getBottom() + 4, velocityView.getX() - 8, b);

    // Needs the grid's new height. It applies at once, so the rows do not glide while the window
    // is being sized.
    adjustVerticalRange (true);
    computeMidiKeyboardComponentBounds();
    envEditor.setBounds (velocityView.getBounds());
}

//==============================================================================
void PianoRollComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    mouseWheelMoveInternal (e, wheel.deltaX, wheel.deltaY);
}

void PianoRollComponent::mouseWheelMoveInternal (const juce::MouseEvent& e, float deltaX, float deltaY)
{
    auto* source = e.eventComponent;

    // A wheel move over a child has already come in through the listener; acting on this one too
    // would zoom or scroll twice.
    if (source == this)
        return;

    // Checked before the zoom, so Shift wins if the command key is held as well. Only the sign of
    // the wheel counts, not its size.
    if (source == &grid && e.mods.isShiftDown())
    {
        grid.shiftSelectedNotes (deltaY > 0.0f);
        return;
    }

    if (source == &meter || source == envEditor.getView() || source == &velocityView
         || (source == &grid && e.mods.isCommandDown()))
    {
        zoomHorizontallyAbout (e, deltaY);
        return;
    }

    // Whatever is left, such as the keyboard or the grid without modifiers, scrolls the rows. The
    // details are built anew because only the two deltas were passed on.
    juce::MouseWheelDetails wheel;
    wheel.deltaX = deltaX;
    wheel.deltaY = deltaY;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    verticalBar.mouseWheelMove (e.getEventRelativeTo (&verticalBar), wheel);
}

void PianoRollComponent::zoomHorizontallyAbout (const juce::MouseEvent& e, float deltaY)
{
    const int width = e.eventComponent->getWidth();

    if (width <= 0)
        return;

    // Uses the bar's range, not the gliding one, so quick wheel moves build on each other instead
    // of on a half-finished view.
    const auto range = horizontalBar.getCurrentRange();
    const double fraction = e.position.x / (double) width;
    const double anchor = range.getStart() + range.getLength() * fraction;
    const double factor = deltaY >= 0.0f ? wheelZoomFactor : 1.0 / wheelZoomFactor;
    // The time under the pointer stays put. With 0 to 8 shown and the pointer a quarter across,
    // the anchor is 2; zooming in gives a start of 2 - 1.5 = 0.5 and a length of 6, and a quarter
    // of the way across is again 2.
    horizontalBar.setCurrentRange (anchor - range.getLength() * fraction * factor, range.getLength() * factor, true);
}

void PianoRollComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &splitter)
        gridHeightFractionAtPress = gridHeightFraction;
    else if (e.eventComponent == &grid)
        velocityView.repaint();
}

void PianoRollComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == &splitter && getHeight() > 0)
    {
        // Screen positions are used because the splitter moves with the drag, which would shift
        // positions measured inside it. In a window 400 high, 40 pixels down from 0.5 give 0.6;
        // the limits keep a quarter of the height for the grid at least.
        const float moved = (float) (e.getScreenY() - e.getMouseDownScreenY()) / (float) getHeight();
        gridHeightFraction = juce::jlimit (0.25f, 0.75f, gridHeightFractionAtPress + moved);
        resized();
    }
    else if (e.eventComponent == &grid)
    {
        velocityView.repaint();
    }
}

void PianoRollComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        velocityView.repaint();
}

//==============================================================================
bool PianoRollComponent::showQuantizeWindow()
{
    QuantizeComponent content (quantizeGrid, quantizeAmount, quantizeToNearest);
    const KeyboardFocusReturn focusReturn (grid);
    // Blocks until the dialog closes, which is why the content can live on the stack. The settings
    // are read only after that, in quantizeSelectedNotes.
    const int result = juce::DialogWindow::showModalDialog ("Quantize", &content, nullptr,
                                                            juce::Colour (64, 64, 64), true, false, false);
    focusReturn.restore();

    if (result != 0)
        quantizeSelectedNotes();

    // True even when cancelled: the command was handled and should not be passed on.
    return true;
}

void PianoRollComponent::quantizeSelectedNotes()
{
    if (eventList == nullptr)
        return;

    juce::Array<PianoRollEvent> selected;
    // Copies of the notes go into the action. An empty selection is not filtered out here; the
    // Quantize command is inactive in that case.
    eventList->getSelectedEvents (selected);

    performNamedEdit ("Quantize selected notes",
                      new UndoableAction_PianoRollEventList_Quantize_Events (eventList, std::move (selected), quantizeGrid,
                                                                             quantizeAmount, quantizeToNearest));
}

void PianoRollComponent::selectAllNotes()
{
    grid.setAllNotesSelected (true);
    // The lane draws selected notes in their own colour, and no mouse event here tells it.
    velocityView.repaint();
}

void PianoRollComponent::performNamedEdit (const juce::String& name, juce::UndoableAction* action)
{
    // Must come before the edit is performed, or the edit would join the previous transaction and
    // be undone together with it.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (name);

    grid.performEdit (action);
}

//==============================================================================
juce::ApplicationCommandTarget* PianoRollComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void PianoRollComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // Decides which commands end here; an id not listed goes on to the parent. A new command needs
    // an entry here, a description in getCommandInfo and a case in perform.
    commands.addArray ({ copyCommand, cutCommand, pasteCommand, deleteCommand, duplicateCommand,
                         selectAllCommand, quantizeCommand });
}

void PianoRollComponent::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // The Command key on macOS, Ctrl on other platforms.
    const auto command = juce::ModifierKeys::commandModifier;
    const bool anySelected = grid.isAnythingSelected();

    const auto describe = [&result] (const char* name, bool active)
    {
        result.setInfo (name, name, "Edit", 0);
        result.setActive (active);
    };

    switch (commandID)
    {
        case copyCommand:
            describe ("Copy", anySelected);
            result.addDefaultKeypress ('c', command);
            break;
        case cutCommand:
            describe ("Cut", anySelected);
            result.addDefaultKeypress ('x', command);
            break;
        case pasteCommand:
            describe ("Paste", ! grid.isClipboardEmpty());
            result.addDefaultKeypress ('v', command);
            break;
        case selectAllCommand:
            describe ("Select All", true);
            result.addDefaultKeypress ('a', command);
            break;
        case deleteCommand:
            describe ("Delete", true);
            result.addDefaultKeypress (juce::KeyPress::backspaceKey, 0);
            result.addDefaultKeypress (juce::KeyPress::deleteKey, 0);
            break;
        case duplicateCommand:
            describe ("Duplicate", anySelected);
            result.addDefaultKeypress ('d', command);
            break;
        case quantizeCommand:
            describe ("Quantize", anySelected);
            result.addDefaultKeypress ('q', 0);
            break;
        default:
            break;
    }
}

bool PianoRollComponent::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case copyCommand:       grid.copySelectedNotesToClipboard(); return true;
        // Copying comes first, as the deletion takes away the notes to be copied.
        case cutCommand:        grid.copySelectedNotesToClipboard(); grid.deleteSelectedNotes(); return true;
        case pasteCommand:      grid.paste (Timestamp (0.25)); return true;
        case selectAllCommand:  selectAllNotes(); return true;
        case deleteCommand:     grid.deleteSelectedNotes(); return true;
        case duplicateCommand:  grid.duplicate(); return true;
        case quantizeCommand:   return showQuantizeWindow();
        default:                return false;
    }
}
