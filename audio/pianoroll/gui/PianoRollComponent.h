#pragma once

#include "audio/env/gui/EnvEditor.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/pianoroll/gui/PianoRollMeter.h"
#include "audio/pianoroll/gui/PianoRollView.h"
#include "audio/pianoroll/gui/VelocityView.h"
#include "gui/components/ResizableScrollBar.h"
#include "misc/GUITimer.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class AudioPlayHeadEx;
class PianoRollEventList;
class PianoRollEventListPlayer;
class PianoRollModuleEditor;
class UndoManagerEx;

//==============================================================================
/**
    The small control beside the ruler that sets the height of the piano-roll rows:
    dragging down makes them taller. Its value runs from 0 (rows of 8 pixels) to 1
    (rows of 38 pixels); the box it draws grows with it.
*/
class VerticalZoomComponent : public juce::Component,
                              public juce::ChangeBroadcaster
{
public:
    enum ColourIds
    {
        backgroundColourId = 40,
        innerFrameColourId = 41,
        outerFrameColourId = 42,
        levelBoxColourId = 43
    };

    VerticalZoomComponent();
    ~VerticalZoomComponent() override;

    /** Keeps the zoom in 0..1; notify sends a synchronous change message. */
    void setZoom (double zoom, bool notify);
    double getZoom() const noexcept                                 { return zoom; }

    void paint (juce::Graphics& g) override;
    void lookAndFeelChanged() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    double zoom = 0.0, zoomAtPress = 0.0;
    juce::Colour background { 77, 77, 77 }, innerFrame { 89, 104, 115 },
                 outerFrame { juce::Colours::black }, levelBox { juce::Colours::black };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalZoomComponent)
};

//==============================================================================
/**
    The piano-roll window: the note grid with a vertical keyboard beside its rows, the
    bar and beat ruler above it, and below the splitter a lower lane that shows either
    the notes' velocities or an envelope, chosen in its destinations box.

    The window keeps a time range and a key range. The scroll bars, the zoom control,
    the wheel and the grid's auto-scroll set where the view should go; at every GUI
    tick the shown ranges glide toward it, and the keyboard is laid out again whenever
    the key range moved so that each key stays beside its row. A play locator follows
    a player of the notes; holding D while the window has the focus deletes the notes
    the locator passes, muting the player meanwhile.

    It is the command target of the note-editing commands (copy, cut, paste, delete,
    duplicate, select all, quantize) and passes other commands on to its parent.

    The audio thread reaches it through two calls only, both made by the owning
    module under its editor lock once per block: it collects the notes of the
    on-screen keyboard and of the audition queue, and it says which player the play
    locator follows. Everything else runs on the message thread.
*/
class PianoRollComponent : public juce::Component,
                           public juce::ChangeListener,
                           public GUITimer,
                           public EventListType2<PianoRollEvent>::Listener,
                           public juce::ScrollBar::Listener,
                           public juce::ApplicationCommandTarget,
                           public juce::ComboBox::Listener
{
public:
    /** Id of the velocity lane in the destinations box. */
    static constexpr int velocityDestinationId = 1;

    enum CommandIds
    {
        copyCommand = 100,
        cutCommand = 101,
        pasteCommand = 102,
        selectAllCommand = 103,
        deleteCommand = 104,
        duplicateCommand = 105,
        quantizeCommand = 106
    };

    /** Width of the keyboard column left of the grid and the lane. */
    static constexpr int keyboardWidth = 72;
    static constexpr int splitterHeight = 8;
    /** Key code of the key that deletes notes under the play locator while held. */
    static constexpr int onTheFlyDeleteKey = 100; // 'd'

    explicit PianoRollComponent (UndoManagerEx* undoManager);
    ~PianoRollComponent() override;

    //==============================================================================
    // Audio thread, with the module's editor lock held.

    /** Adds the on-screen keyboard's notes of the next numSamples samples, then the
        grid's queued audition notes (at sample 0). The buffer is not cleared. */
    void processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples);

    /** The player whose position the play locator follows; null for none. */
    void setPianoRollEventListPlayerToTrack (PianoRollEventListPlayer* player) noexcept;
    PianoRollEventListPlayer* getPianoRollEventListPlayerToTrack() const noexcept;

    //==============================================================================
    // Message thread.

    /** The notes shown (not owned; null for none). Binding centres the notes' keys
        and shows them at once. */
    void setPianoRollEventList (PianoRollEventList* list);
    PianoRollEventList* getPianoRollEventList() const noexcept     { return eventList; }

    /** A play head whose accurate position refines the locator (not owned; null for none). */
    void setPlayHeadForSync (AudioPlayHeadEx* playHead) noexcept   { playHeadForSync = playHead; }

    /** Queues a note message to be heard in the next block (a clicked or dragged note). */
    void auditionMidiMessage (const juce::MidiMessage& message)    { grid.addAuditionMessage (message); }

    /** The horizontal scroll limit: 8 beats past the loop and the last note's end. */
    void adaptSize();
    /** Scrolls one step in each direction asked (a pointer dragged out of the grid asks). */
    void performScroll (bool right, bool left, bool below, bool above);
    /** The grid's notes changed: the lane follows. */
    void notesChanged();

    /** Pushes the shown ranges to the grid, the lane, the ruler and the envelope, and
        lays the keyboard out again when asked. */
    void resizeViewAndPianoRollToCurrentViewRange (bool updateKeyboard);
    /** Fits the key range to the grid's height and the zoom, keeping the lowest key;
        apply shows it at once instead of gliding there. */
    void adjustVerticalRange (bool apply);
    /** Places the keyboard in its column so that each key lies beside its row. */
    void computeMidiKeyboardComponentBounds();
    /** The keyboard's white-key size for rows of the given height. */
    static float computeMidiKeyboardKeyWidth (float rowHeight) noexcept  { return rowHeight * 1.7142857f; }
    /** One glide step of both ranges toward their targets. */
    void handleSmoothResizingAndMoving();
    /** The tracked player's position folded into the loop; 0 without player or notes. */
    Timestamp computeLocatorPos() const;
    /** Deletes the notes the locator passed from previous to now while D is held;
        returns whether D is held. */
    bool handleOnTheFlyDelete (Timestamp previous, Timestamp now);
    void setLocatorPos (Timestamp position);

    void setDefaultMouseCursors();

    /** Refills the lower lane's destinations box; this window knows only the velocity lane. */
    virtual void fillDestinationsComboBox();
    /** Selects the destination (without notification) and shows its lane. */
    virtual void showDestination (int id);

    /** The envelope shown in the lower lane (not owned; null for none). */
    void setEnvToEdit (Env* env);
    Env* getLastSetEnv() const noexcept                             { return lastEnvSet; }

    /** Runs the quantize dialog; quantizes the selected notes unless it was cancelled. */
    bool showQuantizeWindow();
    /** Quantizes the selected notes with the dialog's last settings, as one undo step. */
    void quantizeSelectedNotes();
    void selectAllNotes();

    //==============================================================================
    PianoRollView& getGrid() noexcept                               { return grid; }
    PianoRollMeter& getMeter() noexcept                             { return meter; }
    PianoRollResizer& getResizer() noexcept                         { return splitter; }
    VelocityView& getVelocityView() noexcept                        { return velocityView; }
    juce::MidiKeyboardComponent& getKeyboard() noexcept             { return keyboard; }
    juce::MidiKeyboardState& getKeyboardState() noexcept            { return keyboardState; }
    UndoManagerEx* getUndoManager() const noexcept                  { return undoManager; }
    juce::ComboBox& getDestinationsComboBox() noexcept              { return destinations; }
    juce::ComboBox& getSnapComboBox() noexcept                      { return snapSelector; }
    EnvComponent& getEnvComponent() noexcept                        { return *envEditor.getView(); }
    EnvComponent* getEnvView() noexcept                             { return envEditor.getView(); }
    EnvEditor& getEnvEditor() noexcept                              { return envEditor; }
    ResizableScrollBar& getHorizontalScrollBar() noexcept           { return horizontalBar; }
    ResizableScrollBar& getVerticalScrollBar() noexcept             { return verticalBar; }
    VerticalZoomComponent& getVerticalZoom() noexcept               { return verticalZoom; }

    /** The shown ranges, and where they glide to. */
    juce::Range<double> getCurrentHorizontalRange() const noexcept  { return { currentStart, currentEnd }; }
    juce::Range<double> getCurrentVerticalRange() const noexcept    { return { currentLowKey, currentHighKey }; }
    juce::Range<double> getTargetHorizontalRange() const noexcept   { return { targetStart, targetEnd }; }
    juce::Range<double> getTargetVerticalRange() const noexcept     { return { targetLowKey, targetHighKey }; }
    float getGridHeightFraction() const noexcept                    { return gridHeightFraction; }

    /** The play locator's position in beats, folded into the loop. */
    double getLocatorPosition() const noexcept                      { return locatorPosition.toDouble(); }

    /** The settings the quantize dialog starts from and leaves behind. */
    Timestamp getQuantizeGrid() const noexcept                      { return quantizeGrid; }
    double getQuantizeAmount() const noexcept                       { return quantizeAmount; }
    bool getQuantizeToNearest() const noexcept                      { return quantizeToNearest; }

    //==============================================================================
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override                { return false; }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    void eventListChanged (void* list) override;
    void eventListEventsRemoved (void* list, void* events) override;
    bool wantsEachEventAboutToBeRemoved() const override { return false; }
    void eventListAboutToBeDestroyed (void* list) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

protected:
    void mouseWheelMoveInternal (const juce::MouseEvent& e, float deltaX, float deltaY);
    /** The edit as one undo step of that name (performed without history when there is
        no undo manager). */
    void performNamedEdit (const juce::String& name, juce::UndoableAction* action);
    /** The notes as the list holds them, in its order and each once; the list's lock is held. */
    void putInListOrder (juce::Array<PianoRollEvent>& notes) const;
    /** Zooms the time axis about the pointer's time: in for deltaY >= 0, out otherwise. */
    void zoomHorizontallyAbout (const juce::MouseEvent& e, float deltaY);

    juce::MidiKeyboardState keyboardState;
    double currentStart = 0.0, currentEnd = 6.0;
    double currentLowKey = 48.0, currentHighKey = 70.0;
    double targetStart = 0.0, targetEnd = 6.0;
    double targetLowKey = 48.0, targetHighKey = 70.0;
    float gridHeightFractionAtPress = 0.5f;
    float gridHeightFraction = 0.5f;
    Timestamp locatorPosition;
    PianoRollEventList* eventList = nullptr;
    std::atomic<PianoRollEventListPlayer*> playerToTrack { nullptr };
    AudioPlayHeadEx* playHeadForSync = nullptr;
    juce::ComboBox destinations;
    EnvEditor envEditor;
    UndoManagerEx* const undoManager;
    Env* lastEnvSet = nullptr;
    Timestamp quantizeGrid { 1, 4 };
    double quantizeAmount = 1.0;
    bool quantizeToNearest = false;
    ResizableScrollBar horizontalBar { false, true, true, true };
    ResizableScrollBar verticalBar { true, true, true, true };
    juce::Component keyboardHolder;
    PianoRollResizer splitter;
    PianoRollView grid;
    VelocityView velocityView { &grid };
    VelocityViewSideComponent leftVelocitySide { &velocityView }, rightVelocitySide { &velocityView };
    PianoRollMeter meter { &grid };
    juce::ComboBox snapSelector;
    juce::Label snapLabel { {}, "Snap" };
    VerticalZoomComponent verticalZoom;
    juce::MidiKeyboardComponent keyboard { keyboardState, juce::MidiKeyboardComponent::verticalKeyboardFacingRight };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollComponent)
};
