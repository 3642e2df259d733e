#pragma once

#include "audio/base/Timestamp.h"
#include "audio/containers/EventListType2.h"
#include "audio/pianoroll/PianoRollEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class EnvComponent;
class PianoRollComponent;
class PianoRollEventList;
class UndoManagerEx;

/** Snaps a position to the grid: position - (position % grid), the remainder taking the
    sign of the position, so a positive position is floored and a negative one moves
    toward 0. A zero grid leaves it. */
Timestamp getPositionQuantized (Timestamp position, Timestamp grid) noexcept;

//==============================================================================
/**
    The canvas on which the notes of one zone are shown and edited: pitch rows from
    bottom to top, beats (quarter notes) from left to right.

    It draws the background, the row lines, the beat grid, every note as a bar that
    carries its velocity, the selection band or rubber band of a running gesture, the
    loop locators and the play locator. It owns the mapping between pixels and
    (beat, pitch) that the velocity lane and the ruler borrow, and it performs every
    note edit as a named undoable step.

    Notes may come from project files and are drawn as they were read: no value of a
    note reaches a conversion to int unchecked, and every note this view writes gets a
    pitch in 0..127, a velocity in 0..1 and a start of 0 or later.

    Message thread only, except the audition queue, which the audio thread drains
    through collectMidiEvents.
*/
class PianoRollView : public juce::Component,
                      private EventListType2<PianoRollEvent>::Listener,
                      private juce::Timer
{
public:
    /** The gesture the next press starts, or the running gesture. */
    enum DragState
    {
        dragIdle = 0,
        dragAddNote,
        dragAddNoteFree,
        dragResize,
        dragResizeFree,
        dragCopy,
        dragMove,
        dragMoveFree,
        dragDelete,
        dragSelectRegion,
        dragBrush,
        dragLoopStart,
        dragLoopEnd,
        dragNoteEnvelope
    };

    enum ColourIds
    {
        backgroundColourId = 0x20,
        rowLineColourId = 0x21,
        octaveRowLineColourId = 0x22,
        noteColourId = 0x23,
        selectedNoteColourId = 0x24,
        selectionBandColourId = 0x25,
        loopLocatorColourId = 0x26,
        loopLocatorGlyphColourId = 0x27
    };

    /** The look-and-feel grey of that id (0 .. 6), or the application's default for it
        when the look-and-feel has none. */
    static juce::Colour findGrey (const juce::Component& component, int id);

    /** Messages the audition queue holds at most: a drain always fits the room the
        module keeps for the block's editor notes, next to the on-screen keyboard's. */
    static constexpr int maxAuditionMessages = 256;

    /** A queue that no block has drained for this long is emptied before more goes in:
        nothing is listening (the zone has no output), and stale notes must not burst
        out once something does. */
    static constexpr juce::uint32 auditionStaleMilliseconds = 500;

    /** What one queued note message takes in a MidiBuffer: position, size, three bytes. */
    static constexpr size_t bytesPerAuditionMessage = sizeof (int32_t) + sizeof (uint16_t) + 3;

    PianoRollView (PianoRollComponent* window, UndoManagerEx* undoManager);
    ~PianoRollView() override;

    //==============================================================================
    // Coordinates (h = height, w = width).
    double beatToX (double beat) const noexcept;
    double xToBeat (double x) const noexcept;
    double noteToY (double note) const noexcept;
    double yToNote (double y) const noexcept;
    /** The row height in pixels. */
    double getNoteHeight() const noexcept;
    /** Sets the pointer row (truncated) and pointer time from a position. */
    void mouseToCoords (int x, int y);

    //==============================================================================
    // Set by the window.
    void setMidiEventList (PianoRollEventList* list);
    PianoRollEventList* getMidiEventList() const noexcept          { return eventList; }

    void setViewRange (double startBeat, double endBeat, double bottomNote, double topNote);
    double getViewStartBeat() const noexcept                        { return viewStartBeat; }
    double getViewEndBeat() const noexcept                          { return viewEndBeat; }
    double getViewBottomNote() const noexcept                       { return viewBottomNote; }
    double getViewTopNote() const noexcept                          { return viewTopNote; }

    void setSnap (Timestamp grid) noexcept                          { snapGrid = grid; }
    Timestamp getSnap() const noexcept                              { return snapGrid; }

    /** Moves the play locator and repaints only around it; returns the strip repainted
        (the whole bounds when the locator went back), which the ruler repaints too. */
    juce::Rectangle<int> setLocatorPos (Timestamp position);
    Timestamp getLocatorPos() const noexcept                        { return playPosition; }

    void setOnTheFlyDeleteActive (bool active) noexcept             { onTheFlyDeleteActive = active; }
    bool isOnTheFlyDeleteActive() const noexcept                    { return onTheFlyDeleteActive; }

    /** The note under the velocity lane's pointer, drawn in a contrasting colour. */
    void setVelocityEventUnderMouse (PianoRollEvent* note);
    PianoRollEvent* getVelocityEventUnderMouse() const noexcept     { return highlightedNote; }

    //==============================================================================
    // Drawing; the lane and the ruler borrow the first three.
    void drawBackground (juce::Graphics& g);
    /** The beat lines over the given height. */
    void drawHorizontalGrid (juce::Graphics& g, int height);
    /** The play locator over the given height: red while deleting on the fly. */
    void drawLocator (juce::Graphics& g, int height);

    /** One bar through the renderer's fast paths: the fill, a half-black outline with
        darker corners, the text when w > 10, and the velocity bar (fraction 0..1 of
        the inner width) when h > 20 and w > 30. Nothing is drawn on a context other
        than the system's renderer. */
    static void drawNote (juce::Graphics& g, int x, int y, int w, int h, juce::Colour colour,
                          const juce::String& text, float fraction);

    juce::Colour getColour (int id) const noexcept;

    void paint (juce::Graphics& g) override;
    void lookAndFeelChanged() override;
    void focusLost (FocusChangeType) override {}

    //==============================================================================
    // Selection (not undoable).
    void selectNote (PianoRollEvent* note, bool deselectOthers);
    void selectEvent (PianoRollEvent* note, bool keepSelection, bool collect);
    void setAllNotesSelected (bool selected);
    void collectSelectedNotes();
    void collectSelectedNotesInternal (juce::Array<PianoRollEvent>& destination) const;
    const juce::Array<PianoRollEvent>& getSelectedEvents() const          { return currentSelection(); }
    /** Told by the window when notes leave the list, some perhaps to come back at once. */
    void removeFromSelectedNotes (const juce::Array<PianoRollEvent>& removed);
    bool isAnythingSelected() const noexcept;
    static void determineBottomAndTopNotes (const juce::Array<PianoRollEvent>& notes, int& bottom, int& top) noexcept;
    /** Selects (adding to the selection) every note whose outline the segment between
        the two pixel positions crosses; the selected-notes copies become those notes. */
    void selectAllNotesBetween (int x1, int y1, int x2, int y2);
    /** Selects exactly the notes inside the region, corners in any order. */
    void selectNotesInRegion (Timestamp t1, int p1, Timestamp t2, int p2);

    //==============================================================================
    // Editing: each change is one undoable action in the transaction begun last.
    PianoRollEvent* addNote (Timestamp time, int pitch, bool quantize);
    PianoRollEvent* addNoteIfNotAlreadyExists (int pitch, Timestamp start, Timestamp length);
    void moveAndUpdateSelectedNotes (Timestamp timeShift, int pitchShift, bool snapped);
    /** free: unsnapped. */
    void resizeSelectedNotes (Timestamp lengthChange, bool free);
    void deleteSelectedNotes();
    /** The nudge: one 256th of a quarter note later (or earlier), one step of its own. */
    void shiftSelectedNotes (bool later);

    // Clipboard.
    void copySelectedNotesToClipboard();
    bool isClipboardEmpty() const noexcept                          { return clipboard.isEmpty(); }
    const juce::Array<PianoRollEvent>& getClipboard() const noexcept { return clipboard; }
    void paste (Timestamp offset);
    void duplicate();

    //==============================================================================
    // Gestures: hovering picks the gesture (and its cursor) that a press starts.
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** Stores the state and applies its entry effects: its cursor and, when asked, the
        undo transaction its steps land in. */
    void enterState (DragState state, bool beginTransaction);
    /** Switches gesture in mid-drag, starting it again from where the notes are now. */
    void enterStateAndRestartDragging (DragState state, bool beginTransaction);
    /** Runs the drag step again at the recorded pointer, after the view moved under it. */
    void simulateMouseDrag();
    /** The note under the recorded pointer (the one drawn on top), or null. */
    PianoRollEvent* getNoteUnderMouse() const;
    /** The loop flag at a position: 0 the start's, 1 the end's, -1 none. */
    int determineMouseOverLoopLocator (int x, int y) const;

    // Gesture state that the lane and the window read or set.
    DragState getDragState() const noexcept                         { return dragState; }
    /** A mouse button is down on the grid in a loop-locator gesture. */
    bool isMovingLoopLocators() const;

    Timestamp getNewNoteLength() const noexcept                     { return newNoteLength; }
    float getNewNoteVelocity() const noexcept                       { return newNoteVelocity; }
    void setNewNoteVelocity (float velocity) noexcept;
    Timestamp getAnchorStart() const noexcept                       { return anchorStart; }
    int getLastClickedNoteId() const noexcept                       { return lastClickedNoteId; }
    UndoManagerEx* getUndoManager() const noexcept                  { return undoManager; }
    PianoRollComponent* getWindow() const noexcept                  { return window; }

    /** An edit of the notes, through the undo manager into the transaction begun last;
        performed at once, without history, when there is no undo manager. */
    void performEdit (juce::UndoableAction* action);

    /** A velocity as drawn and written: 0..1, anything not finite 0. */
    static float limitVelocity (float velocity) noexcept;

    //==============================================================================
    // Audition.
    /** Queues note-ons (or note-offs) of the selected notes, transposed (keys kept in
        0..127). A note-on goes in only with room left for its note-off. */
    void playSelectedNotes (bool noteOn, int transposition);
    /** Queues one message at sample 0, when there is room. */
    void addAuditionMessage (const juce::MidiMessage& message);
    /** Audio thread: hands the queued messages over and empties the queue. When the
        message thread holds the queue just then, they come with the next block. */
    void collectMidiEvents (juce::MidiBuffer& destination);
    int getNumQueuedAuditionMessages() const;

private:
    void initColours();
    void drawVerticalGrid (juce::Graphics& g);
    void drawNotes (juce::Graphics& g);
    void drawNote (juce::Graphics& g, const PianoRollEvent& note, juce::Colour colour, const juce::String& text);
    void drawNoteEnvelope (juce::Graphics& g, const PianoRollEvent& note, int x1, int width);

    void beginTransaction (const juce::String& name);

    /** The time shift kept so that the earliest selected note does not start before 0. */
    Timestamp limitTimeShift (Timestamp timeShift) const;
    /** The pitch shift kept so that every selected note stays within 0..127. */
    int limitPitchShift (int pitchShift) const;
    /** Steps 2, 4 and 5 of a move: the earliest note stops at 0, then the action. */
    void performMove (Timestamp timeShift, int pitchShift);
    /** Makes copies ready to be added as the new selection: fresh ids, the offset
        added, values in range, marked selected, in start order. */
    void prepareCopiesToAdd (juce::Array<PianoRollEvent>& copies, Timestamp offset) const;
    /** Snaps a change so that the anchor position plus the change is rounded to the grid. */
    Timestamp snapChangeAround (Timestamp anchor, Timestamp change) const noexcept;
    bool queueAuditionMessage (const juce::MidiMessage& message, int roomToKeep);

    void timerCallback() override;
    static bool isMoving (DragState state) noexcept     { return state == dragMove || state == dragMoveFree; }
    static bool isResizing (DragState state) noexcept   { return state == dragResize || state == dragResizeFree; }
    void dragTo (int x, int y);
    DragState chooseHoverState (const juce::ModifierKeys& mods);
    void hoverAt (int x, int y, const juce::ModifierKeys& mods);
    void brushAlong (int fromX, int toX);
    void moveLoopPoint (bool start);
    void startCopyOnceMovedFarEnough (int dx, int dy);
    PianoRollEvent* findNoteAt (int x, int row) const;

    // Per-note envelopes: the nearest under the pointer is edited through a hidden view.
    PianoRollEvent* findNoteEnvelopeNear (int x, int y, int reach);
    void prepareEditingEnvelopeView (const PianoRollEvent& note);
    juce::MouseEvent toEnvelopeView (const juce::MouseEvent& e, const PianoRollEvent& note) const;
    bool isWithinEnvelopeReach (const PianoRollEvent& note, int x) const;
    void dropStaleAuditionMessages();

    // The list tells of its changes; removed notes leave the selected-notes copies.
    void eventListChanged (void* list) override;
    void eventListEventsRemoved (void* list, void* events) override;
    bool wantsEachEventAboutToBeRemoved() const override { return false; }
    void eventListAboutToBeDestroyed (void* list) override;

    //==============================================================================
    PianoRollComponent* const window;
    UndoManagerEx* const undoManager;
    PianoRollEventList* eventList = nullptr;

    Timestamp playPosition { 1.11 };

    // Gesture state.
    int pointerX = 0, pointerY = 0;
    int dragOriginX = 0, dragOriginY = 0;
    Timestamp pointerTime, dragOriginTime;
    int pointerRow = 0, dragOriginRow = 0;
    int selectionBottomRow = 0, selectionTopRow = 0;
    int bottomRowAtPress = 0, topRowAtPress = 0;
    int loopLocatorUnderPointer = -1;
    Timestamp appliedLengthChange, appliedTimeShift;
    int appliedPitchShift = 0;

    /** Copies of the selected notes in list order, as the gestures started from them. */
    juce::Array<PianoRollEvent>& currentSelection() const;
    void clearSelectedNotes() noexcept;

    // Refreshed from the list only when next read after notes were exchanged: a quantize
    // or an undo of thousands of notes then costs no second copy of them, nor one per
    // step when several exchanges follow each other.
    mutable juce::Array<PianoRollEvent> selectedNotes;
    mutable bool selectedNotesNeedCollecting = false;
    Timestamp snapGrid;
    bool onTheFlyDeleteActive = false;
    Timestamp loopStartAtPress, loopEndAtPress;
    PianoRollEvent* highlightedNote = nullptr;

    double viewStartBeat = 0.0, viewEndBeat = 1.0;
    double viewBottomNote = 0.0, viewTopNote = 127.0;

    DragState dragState = dragIdle;
    int lastClickedNoteId = -1;
    Timestamp newNoteLength { 1, 2 };
    Timestamp anchorStart;
    float newNoteVelocity = 100.0f / 127.0f;

    juce::Colour backgroundColour, rowLineColour, octaveRowLineColour, noteColour, selectedNoteColour,
                 selectionBandColour, loopLocatorColour, loopLocatorGlyphColour;

    // The audition queue; the audio thread only try-locks it.
    juce::CriticalSection auditionLock;
    juce::MidiBuffer auditionBuffer;
    int numAuditionMessages = 0;
    juce::uint32 queuedSince = 0;
    std::atomic<juce::uint32> lastDrainTime { 0 };

    juce::Array<PianoRollEvent> clipboard;

    // Per-note envelopes: one view edits (through the undo manager), one draws.
    std::unique_ptr<EnvComponent> editingEnvelopeView, drawingEnvelopeView;
    int envelopeNoteId = -1;
    bool replayingDrag = false;
    bool envelopeOwnsPress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollView)
};
