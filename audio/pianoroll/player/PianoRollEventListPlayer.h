#pragma once

#include "audio/audiograph/VOXE/VOXE_Event.h"
#include "audio/audiograph/VOXE/VOXE_EventList.h"
#include "audio/base/Timestamp.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "containers/NonShrinkingArray.h"

#include <atomic>
#include <cstdint>

class Groove;

/**
    Plays one zone's looped note pattern into an engine event list, one block at
    a time: note-ons for the notes that fall into the block, note-offs for the
    notes that end in it, both moved by the swing groove, transposed and
    re-channelled. It follows edits of the pattern while it plays through the
    list's listener calls.

    Three time scales meet here. List time is the pattern's own (where the loop
    applies); the player keeps it unfolded, so it grows block by block just like
    absolute time (the play head's). Warped absolute time is absolute time passed
    through the groove; only emitted times are warped, the pattern is scanned in
    straight time.

    process() and panic() run on the audio thread, and the listener calls on the
    message thread, all under the module lock (which is the list's lock), so they
    never overlap. setMuted() and getPlayPosition() are used by the editor without
    that lock.
*/
class PianoRollEventListPlayer : public EventListType2<PianoRollEvent>::Listener
{
public:
    /** A note that was started and still has to be ended. */
    struct ScheduledNoteOff
    {
        int32_t id;
        /** Straight absolute time at which the note ends. */
        Timestamp offTime;
        /** Warped absolute time at which its note-on was sent. */
        Timestamp onTime;
        int32_t eventPin;
        /** Channel and pitch as the note-on was sent (after transposition). */
        int16_t channel;
        int16_t pitch;
        float tuning;
        float offVelocity;
    };

    /** Room made up front for pending note-offs and for each block's notes: a chord of
        all 128 keys plays without touching the allocator. */
    static constexpr int reservedRoom = 128;

    /** A block follows the loop round at most this often. Only a loop far shorter than
        a block gets there (a one-tick loop would otherwise start a hundred thousand
        notes a block); the rest of such a block stays silent. */
    static constexpr int maxLoopPassesPerBlock = 64;

    PianoRollEventListPlayer();
    ~PianoRollEventListPlayer();

    PianoRollEventListPlayer (const PianoRollEventListPlayer&) = delete;
    PianoRollEventListPlayer& operator= (const PianoRollEventListPlayer&) = delete;

    /** Starts playing the list from startPosition (list time). The caller holds the
        list's lock. Note-offs still pending from the previous list stay pending. */
    void setPianoRollEventList (PianoRollEventList* list, Timestamp startPosition);

    /** Stops listening to the list and forgets it. The caller holds the list's lock. */
    void removeMidiEventList();

    PianoRollEventList* getPianoRollEventList() const noexcept     { return eventList; }

    /** While muted no note is started; notes already sounding still end. */
    void setMuted (bool shouldBeMuted) noexcept     { muted.store (shouldBeMuted, std::memory_order_relaxed); }
    bool isMuted() const noexcept                   { return muted.load (std::memory_order_relaxed); }

    /** List time at the start of the last block, not folded into the loop. */
    Timestamp getPlayPosition() const noexcept;

    /**
        Renders the block [blockStart, blockStart + length) (absolute time).

        @param output          receives the block's note-offs and note-ons in time
                               order; may be null (the pattern still advances)
        @param released        the voice ends with this block: every pending note-off
                               is sent within it
        @param velocityFactor  scales every note-on velocity; notes that end up at 0
                               or below are skipped
        @param transposition   semitones added to every pitch (kept within 0..127)
        @param groove          warps emitted times; null plays straight
        @param channel         the channel of every note, or -1 to keep each note's own
    */
    void process (Timestamp blockStart, Timestamp length, VOXE::EventList* output, bool released,
                  float velocityFactor, double transposition, Groove* groove, int channel);

    /** Sends every pending note-off at time (into output when given) and forgets them. */
    void panic (Timestamp time, VOXE::EventList* output);

    int getNumScheduledNoteOffs() const noexcept    { return scheduledNoteOffs.size(); }

    //==============================================================================
    void eventListEventsAdded (void* list) override;
    void eventListEventAboutToBeRemoved (void* list, void* event) override;
    void eventListEventMoved (void* list, void* event, Timestamp timeShift, int pitchShift) override;
    void eventListEventResized (void* list, void* event, Timestamp lengthChange) override;

private:
    /** What every note of a block is sent with. */
    struct NoteSettings
    {
        float velocityFactor;
        double transposition;
        Groove* groove;
        int channel;
    };

    /** Where the scan stands: the next note to look at is the one at noteIndex, in the
        pass of the loop that starts passOffset after the list's own times. Kept from
        block to block, so that a note that sounds after its block (swung past it)
        is still the next one, even when the block reached the loop end meanwhile. */
    struct Cursor
    {
        int noteIndex = 0;
        Timestamp passOffset;
        /** The loop the cursor was placed in; another one places it again. */
        Timestamp loopStart, loopEnd;
        bool loopActive = false;
    };

    void scanPattern (Timestamp blockStart, Timestamp blockEnd, const NoteSettings&);
    void placeCursor (Timestamp blockStart, Groove* groove);
    bool cursorFitsLoop() const noexcept;
    bool moveCursorToNextPass() noexcept;
    void startNote (const PianoRollEvent& note, Timestamp straightTime, Timestamp sentTime, const NoteSettings&);
    void sendDueNoteOffs (Timestamp blockStart, Timestamp blockEnd, Groove* groove);
    void sendAllNoteOffs (Timestamp blockStart, Timestamp blockEnd, Groove* groove);
    void writeBlock (VOXE::EventList& output) const;

    int firstEventAtOrAfter (Timestamp listTime) const noexcept;
    ScheduledNoteOff* findFirstScheduled (int id) noexcept;

    static Timestamp earliestNoteOffTime (const ScheduledNoteOff&, Groove* groove) noexcept;
    static VOXE::Event makeNoteOff (const ScheduledNoteOff&, Timestamp time) noexcept;

    Cursor cursor;
    bool resyncNeeded = false;
    std::atomic<bool> muted { false };
    PianoRollEventList* eventList = nullptr;
    Timestamp listPosition;
    /** List time at which the voice started: nothing earlier ever plays. */
    Timestamp playStart;
    // Ticks only: the editor reads it while the audio thread writes it.
    std::atomic<int64_t> blockStartPositionTicks { 0 };
    NonShrinkingArray<ScheduledNoteOff> scheduledNoteOffs;
    NonShrinkingArray<VOXE::Event> blockNoteOns;
    NonShrinkingArray<VOXE::Event> blockNoteOffs;
};
