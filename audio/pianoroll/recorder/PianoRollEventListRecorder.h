#pragma once

#include "audio/audiograph/VOXE/VOXE_EventList.h"
#include "audio/base/Timestamp.h"

#include <juce_events/juce_events.h>

#include <cstdint>

class Groove;
class PianoRollEventList;

/**
    Records the notes played into a piano-roll module into the event list of the
    zone shown in its editor.

    Two halves: the audio thread hands over each block's input events
    (recordEvents), and a message-thread timer pairs the note-ons with their
    note-offs and adds the finished notes to the target list. The audio half only
    queues events into room made when recording starts, so it never allocates;
    the queue holds maxPendingEvents, which covers a message thread that stalls
    for many seconds. Recording is not undoable: notes go straight into the list.

    Recorded times are measured from the bar at which the preview started, so a
    note lands in the pattern where it was heard.
*/
class PianoRollEventListRecorder : public juce::Timer,
                                   public juce::ChangeBroadcaster
{
public:
    /** A note-on still waiting for its note-off. */
    struct PendingNoteOn
    {
        int16_t channel;
        int16_t pitch;
        int32_t eventPin;
        float velocity;
        /** From the preview start, in straight time. */
        Timestamp time;
    };

    static constexpr int timerIntervalMs = 50;
    /** Events handed over by the audio thread and not yet taken by the timer are
        kept up to this count; events beyond it are dropped. */
    static constexpr uint32_t maxPendingEvents = 4096;

    PianoRollEventListRecorder();
    ~PianoRollEventListRecorder() override;

    /** Starts taking events; events queued before, and note-ons still waiting for their
        note-off, are discarded. Message thread. */
    void start();
    /** Stops taking events; events the timer has not taken yet are lost. Note-ons
        still waiting for their note-off stay until the next start discards them. */
    void stop();

    /** Ends a take while recording goes on (playback stopped or started again, so played
        times count from another preview start): what was queued is paired as usual, and
        note-ons still waiting for their note-off are discarded. Message thread, after
        the audio thread has stopped handing over the take's events. */
    void endTake();

    void setPianoRollEventListToRecordEventsTo (PianoRollEventList* list);
    void setGroove (Groove* newGroove);

    /** The grid for recorded note starts; 0 records them as played. Message thread. */
    void setQuantizeFactor (Timestamp grid) noexcept    { quantizeFactor = grid; }
    Timestamp getQuantizeFactor() const noexcept        { return quantizeFactor; }

    /**
        Audio thread: queues a block's input events, timed from previewStart. With
        a groove, the input's times are straightened in place (and never go
        backwards within the block), so what is monitored later in the block carries
        the same times as what is recorded.
    */
    void recordEvents (Timestamp previewStart, VOXE::EventList& input);

    /** Moves a start toward the grid by the quantize strength. */
    Timestamp doQuantize (Timestamp t) const noexcept;

    /** Pairs the queued notes and adds the finished ones to the target list. */
    void timerCallback() override;

private:
    void queueEvents (Timestamp previewStart, const VOXE::EventList& input) noexcept;
    void pairQueuedNotes();
    void notePlayed (const VOXE::Event& noteOn);
    void noteReleased (const VOXE::Event& noteOff, PianoRollEventList* target);
    int findPendingNoteOn (const VOXE::Event& noteOff) const noexcept;
    void addNote (PianoRollEventList& target, const PendingNoteOn& noteOn, Timestamp length) const;

    bool recordingActive = false;
    // Guards recordingActive, targetList, pendingEvents and groove: the audio thread
    // holds it for a whole recordEvents call, the timer only while it takes the queue.
    juce::CriticalSection lock;
    PianoRollEventList* targetList = nullptr;
    VOXE::EventList pendingEvents;
    VOXE::EventList transferEvents;
    Timestamp quantizeFactor;
    double quantizeStrength = 1.0;
    Groove* groove = nullptr;
    juce::Array<PendingNoteOn> pendingNoteOns;

    JUCE_DECLARE_NON_COPYABLE (PianoRollEventListRecorder)
};
