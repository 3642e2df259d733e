#pragma once

#include "audio/env/gui/EnvEditor.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/pianoroll/gui/PianoRollMeter.h"
#include "audio/pianoroll/gui/PianoRollView.h"
#include "audio/pianoroll/gui/VelocityView.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class PianoRollEventList;
class PianoRollEventListPlayer;
class PianoRollModuleEditor;
class UndoManagerEx;

//==============================================================================
/**
    The piano-roll window: an on-screen keyboard beside the note grid of one note
    pattern, with the ruler above it, a play locator that follows a pattern player,
    and, below the resizer bar, a lower lane that shows either the notes' velocities
    or an envelope, chosen in its destinations box.

    The audio thread reaches it through two calls only, both made by the owning
    module under its editor lock once per block: it collects the notes of the
    on-screen keyboard and of the audition queue, and it says which player the play
    locator follows. Everything else runs on the message thread.
*/
class PianoRollComponent : public juce::Component,
                           private juce::ComboBox::Listener,
                           private juce::Timer
{
public:
    /** Id of the velocity lane in the destinations box. */
    static constexpr int velocityDestinationId = 1;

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

    /** The pattern shown (not owned; null for none). */
    void setPianoRollEventList (PianoRollEventList* list);
    PianoRollEventList* getPianoRollEventList() const noexcept     { return eventList; }

    /** Queues a note message to be heard in the next block (a clicked or dragged note). */
    void auditionMidiMessage (const juce::MidiMessage& message)    { grid.addAuditionMessage (message); }

    PianoRollView& getGrid() noexcept                               { return grid; }
    PianoRollMeter& getMeter() noexcept                             { return meter; }
    PianoRollResizer& getResizer() noexcept                         { return resizer; }
    VelocityView& getVelocityView() noexcept                        { return velocityView; }

    /** Fits the grid's view to the pattern: its loop (4 bars without one) across, the
        keyboard's keys up the side; the ruler and the lane follow. */
    void adaptSize();
    /** Scrolls the grid's view one step in each direction asked (a pointer dragged out
        of the grid asks for it). */
    void performScroll (bool right, bool left, bool down, bool up);
    /** The grid's notes changed: the lane and the ruler follow. */
    void notesChanged();

    juce::MidiKeyboardState& getKeyboardState() noexcept            { return keyboardState; }
    UndoManagerEx* getUndoManager() const noexcept                  { return undoManager; }

    /** Refills the lower lane's destinations box; this window knows only the velocity lane. */
    virtual void fillDestinationsComboBox();
    /** Selects the destination (without notification) and shows its lane. */
    virtual void showDestination (int id);

    /** The envelope shown in the lower lane (not owned; null for none). */
    void setEnvToEdit (Env* env);

    juce::ComboBox& getDestinationsComboBox() noexcept              { return destinations; }
    EnvComponent& getEnvComponent() noexcept                        { return *envEditor.getView(); }
    EnvEditor& getEnvEditor() noexcept                              { return envEditor; }

    /** Beats shown across the note area: the pattern's loop, or 4 bars without one. */
    juce::Range<double> getVisibleBeats() const;
    /** The play locator's position in beats, folded into the loop; negative when no
        player is followed. */
    double getLocatorPosition() const noexcept                      { return locatorPosition; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Shift with the wheel over the grid nudges the selected notes: up is later. */
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    static constexpr int keyboardWidth = 60;
    static constexpr int lowerLaneHeight = 110;
    static constexpr int laneHeaderHeight = 24;
    static constexpr int destinationsWidth = 130;
    static constexpr int meterHeight = 16;

protected:
    juce::ComboBox destinations;

private:
    void comboBoxChanged (juce::ComboBox* box) override;
    void timerCallback() override;
    void updateLocator();

    UndoManagerEx* const undoManager;
    PianoRollEventList* eventList = nullptr;

    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboard { keyboardState, juce::MidiKeyboardComponent::verticalKeyboardFacingRight };
    // No bars, no menu button, border 0, no automatic range: the window sets the
    // envelope's time range itself, to match the notes above.
    EnvEditor envEditor;

    PianoRollView grid;
    PianoRollMeter meter { &grid };
    PianoRollResizer resizer;
    VelocityView velocityView { &grid };
    VelocityViewSideComponent velocitySide { &velocityView };

    std::atomic<PianoRollEventListPlayer*> playerToTrack { nullptr };
    double locatorPosition = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollComponent)
};
