// The graph view's mouse gestures: selecting, moving modules and nodes, drawing and
// re-routing connections, dragging a connection's gain, the rubber band, and double
// clicks. Every change to the graph is an undoable action inside one named transaction;
// selection flags are editor state and never enter the history.

#include "audio/audiograph/AudioGraphView.h"

#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "misc/UndoManagerEx.h"

namespace
{
    // Negative because y grows downwards, so dragging up raises the gain. At 0.01 a pixel, 100
    // pixels cover the whole range from 0 to 1.
    constexpr float gainPerPixel = -0.01f;

    const char* const moveTransactionName = "Move Pin(s)/Module(s)";
    const char* const gainTransactionName = "Modular View: Change Connection Gain";
    const char* const connectTransactionName = "Modular View: Connect Pins";

    juce::Rectangle<float> boundsOf (const VOXE::GraphObject& object) noexcept
    {
        float x, y, w, h;
        object.getBounds (x, y, w, h);
        return { x, y, w, h };
    }

    // Accepts the two pins in either order, so a caller need not know which of them is the
    // connection's source.
    bool joins (const VOXE::Connection& connection, const VOXE::Pin* a, const VOXE::Pin* b) noexcept
    {
        const auto* source = connection.getSourcePin();
        const auto* destination = connection.getDestinationPin();
        return (source == a && destination == b) || (source == b && destination == a);
    }
}

//==============================================================================
void AudioGraphView::beginDrag (DragMode mode, juce::Point<float> start)
{
    dragMode = mode;
    // Cleared so that gestureLostWhatItHolds cannot judge the new gesture by what the last one
    // held.
    gestureDrawsFromPin = gestureLiftedConnection = false;
    gestureSelectionSize = selectedGraphObjects.size();
    dragStartPosition = start;
    dragCurrentPosition = start;
}

// Lets go of everything a gesture holds, but leaves the hover state and the selection arrays
// alone. Callers refresh those first. autoSize comes last, when dragMode already says that no
// gesture is running.
void AudioGraphView::endDrag()
{
    dragMode = modeNone;
    dragSourcePin = nullptr;
    connectionBeingMoved = nullptr;
    gestureDrawsFromPin = gestureLiftedConnection = false;
    gestureSelectionSize = 0;
    autoSize();
}

void AudioGraphView::selectAllModules()
{
    if (audioGraph == nullptr)
        return;

    // Sets the flags only. selectedGraphObjects is a copy gathered from them, and
    // updateSelectedGraphObjectsArray has to run before the array shows this change.
    audioGraph->setAllGraphObjectsSelected (true);
    repaint();
}

// Rebuilds the array from the objects' selected flags, which are the real selection. With start
// positions, the two float arrays are rebuilt in step, so index i means the same object in all
// three. Without them, the positions taken at the press stay as they were.
void AudioGraphView::updateSelectedGraphObjectsArray (bool withStartPositions)
{
    if (withStartPositions)
    {
        selectedObjectsStartX.clearQuick();
        selectedObjectsStartY.clearQuick();
    }

    selectedGraphObjects.clearQuick();

    forEachSelectableObject ([&] (VOXE::GraphObject& object)
    {
        if (! object.isSelected())
            return;

        selectedGraphObjects.add (&object);

        if (withStartPositions)
        {
            // Positions are recorded at the press because each move step is given the total offset
            // from there, not the distance since the step before.
            const auto bounds = boundsOf (object);
            selectedObjectsStartX.add (bounds.getX());
            selectedObjectsStartY.add (bounds.getY());
        }
    });

    // The rubber band selects these objects again on every step, so the copy has to be the
    // selection as it stood when the press ended.
    previousSelection = selectedGraphObjects;
}

//==============================================================================
void AudioGraphView::mouseMove (const juce::MouseEvent& e)
{
    if (audioGraph == nullptr || menuOrRenameActive)
        return;

    // Turns view pixels into graph coordinates: at zoom 2, a pointer at x = 300 lies over x = 150
    // in the graph.
    mousePosition = e.position / getZoom();
    computeMouseOverStuff (mousePosition);
    setAppropriateMouseCursor (e.x, e.y);
    repaint();
}

void AudioGraphView::mouseDown (const juce::MouseEvent& e)
{
    // Clicking into the editor makes the view the target of the editor's commands.
    grabKeyboardFocus();

    if (audioGraph == nullptr || menuOrRenameActive)
        return;

    // The press starts where the last move or drag step left the pointer.
    dragStartPosition = mousePosition;
    // Both corners start at the same point, so a rubber band begins with an empty rectangle.
    dragCurrentPosition = mousePosition;
    computeMouseOverStuff (mousePosition);
    // Null when no pin is under the pointer. pressWithLeftButton derives gestureDrawsFromPin from
    // this, and liftConnectionOffPin may replace it with the pin at the other end.
    dragSourcePin = hoveredPin;

    // The selection has to be settled before the arrays are filled: a move acts on exactly the
    // objects gathered by the next call.
    updateSelectionForPress (e);
    updateSelectedGraphObjectsArray (true);

    if (e.mods.isPopupMenu())
    {
        // A rename started from the menu ends the press here.
        if (! showPopupMenuForPress (e))
            return;

        // The hover state is taken afresh where the pointer is, since the menu may have
        // changed the graph under it.
        computeMouseOverStuff (getMouseXYRelative().toFloat() / getZoom());
    }
    else if (e.mods.isLeftButtonDown())
    {
        pressWithLeftButton (e);
    }

    // Gathers the selection again in case the menu changed it. Passing false keeps the start
    // positions recorded above.
    updateSelectedGraphObjectsArray (false);
    setAppropriateMouseCursor (e.x, e.y);
    repaint();
}

// A plain press on an unselected object selects it alone, and a press with Command flips just that
// object. A press on a module's pin or on a connection leaves the selection as it is.
void AudioGraphView::updateSelectionForPress (const juce::MouseEvent& e)
{
    // A module's pins are never selected; the graph's own nodes are, like modules.
    VOXE::GraphObject* clicked = hoveredModule;

    if (clicked == nullptr && hoveredPin != nullptr && hoveredPin->getParentModule() == audioGraph)
        clicked = hoveredPin;

    const bool command = e.mods.isCommandDown();

    if (clicked == nullptr)
    {
        // With Command held, a press on empty ground keeps the selection, so that the rubber band
        // can add to it.
        if (hoveredPin == nullptr && hoveredConnection == nullptr && ! command)
            audioGraph->setAllGraphObjectsSelected (false);
    }
    else if (command)
    {
        clicked->setSelected (! clicked->isSelected());
    }
    else if (! clicked->isSelected())
    {
        // Pressing an object already selected keeps the selection, so it all moves.
        audioGraph->setAllGraphObjectsSelected (false);
        clicked->setSelected (true);
    }
}

// Chooses the gesture by what was hit, in order: move, re-route, draw a new connection, gain,
// rubber band. A press on a connection's curve outside its gain circle falls through to the rubber
// band.
void AudioGraphView::pressWithLeftButton (const juce::MouseEvent& e)
{
    gestureLiftedConnection = false;
    gestureDrawsFromPin = dragSourcePin != nullptr;
    // The count at the press, against which gestureLostWhatItHolds notices objects that have since
    // been dropped from the selection.
    gestureSelectionSize = selectedGraphObjects.size();

    // Directions are reversed for the graph's own nodes. Seen from inside, an Out node of the
    // graph is where connections arrive, just as an In pin is on a module.
    const bool isNode = hoveredPin != nullptr && hoveredPin->getParentModule() == audioGraph;
    const bool receives = hoveredPin != nullptr && (isNode ? hoveredPin->getDirection() == VOXE::Out
                                                           : hoveredPin->getDirection() == VOXE::In);

    if (hoveredModule != nullptr || (isNode && shouldMovePin (hoveredPin, e.x)))
    {
        dragMode = modeMove;
        undoManager.beginNewTransaction (moveTransactionName);
    }
    else if (hoveredPin != nullptr && receives)
    {
        // When no connection arrives at the pin, connectionBeingMoved stays null and the drag
        // draws a new connection from the pin that was pressed.
        liftConnectionOffPin (hoveredPin, dragStartPosition.y);
        dragMode = modeConnect;
    }
    else if (hoveredPin != nullptr)
    {
        dragMode = modeConnect;
        connectionBeingMoved = nullptr;
        // The line is anchored at the pin's own position, not wherever within the snap distance
        // the press landed.
        dragStartPosition = getPinPosition (hoveredPin);
    }
    else if (hoveredConnection != nullptr && mouseOverConnectionCentre)
    {
        dragMode = modeGain;
        // Each drag step works from this value, so the steps do not add up on one another.
        gainAtDragStart = hoveredConnection->getMultiplier();
        undoManager.beginNewTransaction (gainTransactionName);
        // Lets the drag go on past the screen's edge. The second argument hides the pointer at
        // once rather than only when it leaves the screen.
        e.source.enableUnboundedMouseMovement (true, false);
    }
    else
    {
        dragMode = modeRubberBand;
    }
}

// Picks the connection to re-route among those arriving at the pin. With the pin at y = 60 and
// sources at y = 40 and y = 90, a press at 55 lifts the one from 40 and a press at 65 the one from
// 90. The connection itself stays in the graph until finishConnectionDrag.
void AudioGraphView::liftConnectionOffPin (VOXE::Pin* pin, float pressY)
{
    const auto pinPosition = getPinPosition (pin);
    dragStartPosition = pinPosition;
    connectionBeingMoved = nullptr;

    // The upper half of a pin lifts the connection from the top-most source, the lower
    // half the one from the bottom-most; on a tie the earlier connection stays.
    const bool fromTop = pressY <= pinPosition.y;
    auto** incoming = pin->getConnections (VOXE::In);
    VOXE::Connection* candidate = nullptr;
    float candidateY = 0.0f;

    for (unsigned i = 0; i < pin->getNumConnections (VOXE::In); ++i)
    {
        const auto y = getPinPosition (incoming[i]->getSourcePin()).y;

        if (candidate == nullptr || (fromTop ? y < candidateY : y > candidateY))
        {
            candidate = incoming[i];
            candidateY = y;
        }
    }

    if (candidate == nullptr)
        return;

    connectionBeingMoved = candidate;
    gestureLiftedConnection = true;
    // The drag now hangs on the far end: the source stays fixed and the end that was at the
    // pressed pin follows the pointer.
    dragSourcePin = candidate->getSourcePin();
    dragStartPosition = getPinPosition (dragSourcePin);
}

//==============================================================================
void AudioGraphView::mouseDrag (const juce::MouseEvent&)
{
    // The desktop's pointer rather than the event's: the timer's auto-scroll steps read
    // it too, and unbounded movement keeps it going past the screen's edge.
    const auto m = (juce::Desktop::getMousePosition() - getScreenPosition()).toFloat();
    mouseDragInternal (m, (m - dragStartPosition).toInt());
}

void AudioGraphView::mouseDragInternal (juce::Point<float> m, juce::Point<int> delta)
{
    if (audioGraph == nullptr || menuOrRenameActive)
        return;

    // Has to come before the switch, whose cases use the held pins, connections and objects. The
    // graph may have changed since the last step.
    if (gestureLostWhatItHolds())
    {
        abandonGesture();
        return;
    }

    const auto zoom = getZoom();
    const auto p = m / zoom;
    mousePosition = p;
    dragCurrentPosition = p;
    // Offsets are scaled like positions: 50 pixels at zoom 2 move the objects by 25 graph units.
    const auto dx = (float) delta.x / zoom;
    const auto dy = (float) delta.y / zoom;

    switch (dragMode)
    {
        case modeGain:
            if (mouseOverConnectionCentre)
            {
                // From a starting gain of 0.5, a delta.y of -30 gives 0.8, and one of -80 would
                // give 1.3 and is held at 1.
                const auto gain = juce::jlimit (0.0f, 1.0f, gainAtDragStart + (float) delta.y * gainPerPixel);
                undoManager.perform (new VOXE::Undoableaction_Graph_Set_Connection_Multiplier (hoveredConnection, gain));
            }
            break;

        case modeConnect:
            // Keeps hoveredPin at the pin under the pointer, which finishConnectionDrag takes as
            // the drop target.
            determineMouseOverModuleOrPin (p, hoveredModule, hoveredPin);
            break;

        case modeMove:
            // The action gets one count for all three arrays, so they must be equally long.
            jassert (selectedGraphObjects.size() == selectedObjectsStartX.size()
                     && selectedGraphObjects.size() == selectedObjectsStartY.size());

            // A drag exactly along one axis waits until the other offset moves as well.
            if (dx != 0.0f && dy != 0.0f)
                undoManager.perform (new VOXE::Undoableaction_Graph_Change_GraphObject_Bounds (
                    selectedGraphObjects.getRawDataPointer(), (unsigned) selectedGraphObjects.size(),
                    selectedObjectsStartX.getRawDataPointer(), selectedObjectsStartY.getRawDataPointer(), dx, dy));
            break;

        case modeRubberBand:
            selectObjectsInRubberBand();
            break;

        case modeNone:
            break;
    }

    repaint();
}

void AudioGraphView::selectObjectsInRubberBand()
{
    const auto band = getMouseSelectionRect();

    forEachSelectableObject ([&] (VOXE::GraphObject& object)
    {
        // Sets the flag both ways, so an object is deselected again when the band shrinks back off
        // it.
        object.setSelected (boundsOf (object).intersects (band));
    });

    // A band started with Command held adds to what was selected at the press.
    for (auto* object : previousSelection)
        object->setSelected (true);
}

//==============================================================================
void AudioGraphView::mouseUp (const juce::MouseEvent& e)
{
    if (audioGraph == nullptr || menuOrRenameActive)
        return;

    hoveredConnection = nullptr;
    mouseOverConnectionCentre = false;

    // Abandoning resets dragMode to modeNone, so the connection step below is then skipped.
    if (dragMode != modeNone && gestureLostWhatItHolds())
        abandonGesture();

    // Runs before the hover state is computed afresh, because it needs the pin found by the last
    // drag step and the source that endDrag clears.
    if (dragMode == modeConnect)
        finishConnectionDrag();

    computeMouseOverStuff (e.position);
    setAppropriateMouseCursor (e.x, e.y);
    updateSelectedGraphObjectsArray (false);
    endDrag();
    repaint();
}

// Dropping a lifted connection on empty ground removes it, and dropping it on another pin
// re-routes it. Both steps of a re-route share one transaction, so a single undo restores the old
// connection.
void AudioGraphView::finishConnectionDrag()
{
    // A click on a pin without a drag ends here, as hoveredPin is still the pin that was pressed.
    if (dragSourcePin == nullptr || hoveredPin == dragSourcePin)
        return;

    // Dropped back where it came from: nothing changes and no step is recorded.
    if (connectionBeingMoved != nullptr && joins (*connectionBeingMoved, hoveredPin, dragSourcePin))
        return;

    auto gain = 1.0f;
    undoManager.beginNewTransaction (connectTransactionName);

    if (connectionBeingMoved != nullptr)
    {
        // Read before the disconnect, so that a connection with gain 0.4 still has 0.4 at its new
        // pin. A newly drawn one gets 1.
        gain = connectionBeingMoved->getMultiplier();
        undoManager.perform (new VOXE::Undoableaction_Graph_Disconnect_Pins (connectionBeingMoved->getDestinationPin(),
                                                                            connectionBeingMoved->getSourcePin()));
        connectionBeingMoved = nullptr;
    }

    // Checked after the disconnect, so the old connection no longer counts. If the new pin
    // refuses, the disconnect stands.
    if (hoveredPin != nullptr && canConnectPins (hoveredPin, dragSourcePin, true))
        undoManager.perform (new VOXE::Undoableaction_Graph_Connect_Pins (dragSourcePin, hoveredPin, gain));
}

bool AudioGraphView::gestureLostWhatItHolds() const
{
    switch (dragMode)
    {
        case modeConnect:
            // The flags are needed because null alone is ambiguous. forgetObjectsNoLongerShown
            // nulls a pin or connection that has gone, yet a drag drawing a new connection has a
            // null connectionBeingMoved from the start.
            return (gestureDrawsFromPin && ! isShownPin (dragSourcePin))
                || (gestureLiftedConnection && ! isShownConnection (connectionBeingMoved));

        case modeGain:
            return ! isShownConnection (hoveredConnection);

        case modeMove:
            // Catches objects already dropped from the array: three at the press and two now means
            // that one has gone, even though both that remain are still shown.
            if (selectedGraphObjects.size() != gestureSelectionSize)
                return true;

            for (auto* object : selectedGraphObjects)
                if (! isShownObject (object))
                    return true;

            return false;

        case modeRubberBand:
        case modeNone:
            break;
    }

    return false;
}

// Ends a gesture whose objects have gone. Stale pointers are dropped first, then the selection is
// gathered from the graph, and only then is the drag state reset. Steps already performed are not
// undone.
void AudioGraphView::abandonGesture()
{
    hoveredConnection = nullptr;
    mouseOverConnectionCentre = false;
    forgetObjectsNoLongerShown();
    updateSelectedGraphObjectsArray (false);
    endDrag();
    repaint();
}

//==============================================================================
void AudioGraphView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (audioGraph == nullptr || menuOrRenameActive || e.mods.isCommandDown())
        return;

    // Sub-graphs are tried first and are entered in this view. A module that is neither a graph
    // nor a JUCEModule does nothing on a double click.
    if (auto* subGraph = dynamic_cast<VOXE::Graph*> (hoveredModule))
    {
        enterSubGraph (subGraph);
    }
    else if (auto* withEditor = dynamic_cast<VOXE::JUCEModule*> (hoveredModule))
    {
        if (withEditor->isEditorOpen())
            withEditor->closeEditor();
        else
            openEditorForModule (withEditor);
    }
    else if (hoveredModule == nullptr && hoveredConnection == nullptr && hoveredPin != nullptr)
    {
        // Taken out of the hover state before the modal dialog runs, so the view does not treat
        // the pin as hovered meanwhile.
        auto* pin = std::exchange (hoveredPin, nullptr);
        repaint();
        // The graph's own nodes get the full form with the hardware rows, a module's pin only the
        // name.
        editPinProperties (pin, pin->getParentModule() == audioGraph);
    }
}

void AudioGraphView::openEditorForModule (VOXE::JUCEModule* module)
{
    if (module == nullptr)
        return;

    // The plugin's editor takes the keyboard focus: the application's shortcuts must
    // keep working while it has it.
    if (auto* editor = module->openEditor (mainWindowHandle))
        editor->addKeyListener (commandManager.getKeyMappings());
}
