#include "audio/pianoroll/player/PianoRollEventListPlayer.h"

#include "audio/groove/Groove.h"

#include <juce_core/juce_core.h>

#include <algorithm>

PianoRollEventListPlayer::PianoRollEventListPlayer()
{
    // Sized here so that a normal block never touches the allocator.
    scheduledNoteOffs.ensureStorageAllocated (reservedRoom);
    blockNoteOns.ensureStorageAllocated (reservedRoom);
    blockNoteOffs.ensureStorageAllocated (reservedRoom);
}

PianoRollEventListPlayer::~PianoRollEventListPlayer()
{
    // The voice detaches its player (under the module lock) before deleting it.
    jassert (eventList == nullptr);
}

//==============================================================================
void PianoRollEventListPlayer::setPianoRollEventList (PianoRollEventList* list, Timestamp startPosition)
{
    removeMidiEventList();

    if (list != nullptr)
        list->addListener (this, true);

    listPosition = startPosition;
    eventList = list;
    resyncNeeded = true;
}

void PianoRollEventListPlayer::removeMidiEventList()
{
    if (eventList != nullptr)
        eventList->removeListener (this, true);

    eventList = nullptr;
}

Timestamp PianoRollEventListPlayer::getPlayPosition() const noexcept
{
    return Timestamp::fromTicks (blockStartPositionTicks.load (std::memory_order_relaxed));
}

//==============================================================================
void PianoRollEventListPlayer::process (Timestamp blockStart, Timestamp length, VOXE::EventList* output, bool released,
                                        float velocityFactor, double transposition, Groove* groove, int channel)
{
    jassert (length > Timestamp());

    blockStartPositionTicks.store (listPosition.getTicks(), std::memory_order_relaxed);
    blockNoteOns.clear();
    blockNoteOffs.clear();

    const Timestamp listEnd = listPosition + length;
    const Timestamp blockEnd = blockStart + length;

    if (eventList != nullptr)
    {
        scanPattern (blockStart, blockEnd, listEnd, { velocityFactor, transposition, groove, channel });

        if (! released)
            sendDueNoteOffs (blockStart, blockEnd, groove);
    }

    if (released)
        sendAllNoteOffs (blockStart, blockEnd, groove);

    if (output != nullptr)
        writeBlock (*output);

    // The stretches only serve the scan: list time always moves on by exactly the
    // block's length, so it stays in step with absolute time.
    listPosition = listEnd;
}

void PianoRollEventListPlayer::scanPattern (Timestamp blockStart, Timestamp blockEnd, Timestamp listEnd,
                                            const NoteSettings& settings)
{
    const auto& list = *eventList;

    if (resyncNeeded)
    {
        resyncNeeded = false;
        nextEventIndex = firstEventAtOrAfter (list.getPPQTruncated (listPosition));
    }

    // Found once per block: a short loop wraps many times in one block.
    int loopStartIndex = -1;
    Timestamp position = listPosition;
    Timestamp intoBlock;

    // One stretch of list time per pass; a stretch never crosses the loop end, so
    // a block that reaches it goes on from the loop start.
    while (position < listEnd)
    {
        const Timestamp stretchStart = list.getPPQTruncated (position);
        Timestamp stretchEnd = listEnd;
        bool wraps = false;

        if (list.getLoopActive() && stretchEnd >= list.getLoopEnd())
        {
            stretchEnd = list.getLoopEnd();
            wraps = true;
        }

        const Timestamp advance = stretchEnd - stretchStart;

        // A loop that does not fold (or folds backwards) would never reach the block end.
        if (advance <= Timestamp())
            break;

        const Timestamp stretchStartTime = blockStart + intoBlock;

        for (; nextEventIndex < list.getNumEvents() && ! blockIsFull(); ++nextEventIndex)
        {
            const auto& note = *list.getEvent (nextEventIndex);
            const Timestamp straightTime = stretchStartTime + (note.timestamp - stretchStart);
            const Timestamp sentTime = settings.groove != nullptr ? settings.groove->warp (straightTime) : straightTime;

            if (sentTime >= blockEnd || note.timestamp >= stretchEnd)
                break;

            // Notes sent before the stretch belong to an earlier block.
            if (sentTime >= stretchStartTime)
                startNote (note, straightTime, sentTime, settings);
        }

        // The rest of a full block stays silent rather than allocating or running
        // on: only a loop of a few ticks with notes in it fills a block.
        if (blockIsFull())
            break;

        if (wraps)
        {
            if (loopStartIndex < 0)
                loopStartIndex = firstEventAtOrAfter (list.getLoopStart());

            nextEventIndex = loopStartIndex;

            // A loop without notes sends nothing however often it wraps: a loop of a
            // few ticks would otherwise be walked a hundred thousand times a block.
            if (nextEventIndex >= list.getNumEvents() || list.getEvent (nextEventIndex)->timestamp >= list.getLoopEnd())
                break;
        }

        intoBlock += advance;
        position += advance;
    }
}

void PianoRollEventListPlayer::startNote (const PianoRollEvent& note, Timestamp straightTime, Timestamp sentTime,
                                          const NoteSettings& settings)
{
    const float velocity = note.onVelocity * settings.velocityFactor;

    if (! (velocity > 0.0f) || isMuted())
        return;

    // Limited before the conversion, so that no transposition can overflow the int.
    const auto pitch = (int16_t) juce::jlimit (0.0, 127.0, (double) note.pitch + settings.transposition);
    const auto channel = (int16_t) (settings.channel >= 0 ? settings.channel : note.channel);

    VOXE::Event on;
    on.kind = VOXE::Event::NoteOn;
    on.eventPin = note.eventPin;
    on.samplePos = -1; // the voice adds the positions for the whole pin
    on.timestamp = sentTime;
    on.channel = channel;
    on.pitch = pitch;
    on.tuning = note.tuning;
    on.onVelocity = velocity;
    on.noteId = note.id;
    blockNoteOns.add (on);

    Timestamp length = note.length;
    length.clipToOneTickIfLessThanOneTick();

    scheduledNoteOffs.add ({ note.id, straightTime + length, sentTime, note.eventPin,
                             channel, pitch, note.tuning, note.offVelocity });
}

//==============================================================================
Timestamp PianoRollEventListPlayer::earliestNoteOffTime (const ScheduledNoteOff& scheduled, Groove* groove) noexcept
{
    const Timestamp warped = groove != nullptr ? groove->warp (scheduled.offTime) : scheduled.offTime;

    // At least a tick after the note-on: at equal times a block sends its note-offs
    // first, which would leave the note hanging.
    return std::max (warped, scheduled.onTime + Timestamp::tick);
}

VOXE::Event PianoRollEventListPlayer::makeNoteOff (const ScheduledNoteOff& scheduled, Timestamp time) noexcept
{
    VOXE::Event off;
    off.kind = VOXE::Event::NoteOff;
    off.eventPin = scheduled.eventPin;
    off.samplePos = -1;
    off.timestamp = time;
    off.channel = scheduled.channel;
    off.pitch = scheduled.pitch;
    off.offVelocity = scheduled.offVelocity;
    off.noteId = scheduled.id;
    off.tuning = scheduled.tuning;
    return off;
}

void PianoRollEventListPlayer::sendDueNoteOffs (Timestamp blockStart, Timestamp blockEnd, Groove* groove)
{
    for (int i = 0; i < scheduledNoteOffs.size();)
    {
        const auto& scheduled = scheduledNoteOffs[i];
        const Timestamp due = earliestNoteOffTime (scheduled, groove);

        if (due >= blockEnd)
        {
            ++i;
            continue;
        }

        // A note deleted or moved to another key is due at once: it ends at the block start.
        blockNoteOffs.add (makeNoteOff (scheduled, std::max (due, blockStart)));
        scheduledNoteOffs.remove (i);
    }
}

void PianoRollEventListPlayer::sendAllNoteOffs (Timestamp blockStart, Timestamp blockEnd, Groove* groove)
{
    for (const auto& scheduled : scheduledNoteOffs)
    {
        const Timestamp time = std::min (std::max (earliestNoteOffTime (scheduled, groove), blockStart), blockEnd);
        blockNoteOffs.add (makeNoteOff (scheduled, time));
    }

    scheduledNoteOffs.clear();
}

void PianoRollEventListPlayer::writeBlock (VOXE::EventList& output) const
{
    // An event goes after those with an equal time: at equal times the output's own
    // events come first, then this block's note-offs, then its note-ons.
    for (const auto& off : blockNoteOffs)
        output.addEvent (off, VOXE::EventList::ByTimestamp);

    for (const auto& on : blockNoteOns)
        output.addEvent (on, VOXE::EventList::ByTimestamp);

    jassert (output.checkTimestampsOrder (VOXE::EventList::ByTimestamp));
}

void PianoRollEventListPlayer::panic (Timestamp time, VOXE::EventList* output)
{
    if (output != nullptr)
        for (const auto& scheduled : scheduledNoteOffs)
            output->addEvent (makeNoteOff (scheduled, time), VOXE::EventList::ByTimestamp);

    scheduledNoteOffs.clear();
}

//==============================================================================
int PianoRollEventListPlayer::firstEventAtOrAfter (Timestamp listTime) const noexcept
{
    return std::max (0, eventList->findFirstEventWithBiggerOrEqualTimestamp (listTime));
}

PianoRollEventListPlayer::ScheduledNoteOff* PianoRollEventListPlayer::findFirstScheduled (int id) noexcept
{
    for (auto& scheduled : scheduledNoteOffs)
        if (scheduled.id == id)
            return &scheduled;

    return nullptr;
}

void PianoRollEventListPlayer::eventListEventsAdded (void*)
{
    resyncNeeded = true;
}

void PianoRollEventListPlayer::eventListEventAboutToBeRemoved (void*, void* event)
{
    const int id = static_cast<const PianoRollEvent*> (event)->id;

    // Time 0 is due at once: the note ends at the start of the next block.
    for (auto& scheduled : scheduledNoteOffs)
        if (scheduled.id == id)
            scheduled.offTime = Timestamp();

    resyncNeeded = true;
}

void PianoRollEventListPlayer::eventListEventMoved (void*, void* event, Timestamp timeShift, int pitchShift)
{
    if (auto* scheduled = findFirstScheduled (static_cast<const PianoRollEvent*> (event)->id))
    {
        // A sounding note cannot change its key: it ends now, and plays at the new key next time round.
        if (pitchShift != 0)
            scheduled->offTime = Timestamp();
        else
            scheduled->offTime += timeShift;
    }

    resyncNeeded = true;
}

void PianoRollEventListPlayer::eventListEventResized (void*, void* event, Timestamp lengthChange)
{
    if (auto* scheduled = findFirstScheduled (static_cast<const PianoRollEvent*> (event)->id))
        scheduled->offTime += lengthChange;
}
