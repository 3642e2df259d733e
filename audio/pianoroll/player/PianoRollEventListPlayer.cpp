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

    listPosition = playStart = startPosition;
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
        scanPattern (blockStart, blockEnd, { velocityFactor, transposition, groove, channel });

        if (! released)
            sendDueNoteOffs (blockStart, blockEnd, groove);
    }

    if (released)
        sendAllNoteOffs (blockStart, blockEnd, groove);

    if (output != nullptr)
        writeBlock (*output);

    // List time moves on by exactly the block's length, so it stays in step with
    // absolute time.
    listPosition = listEnd;
}

namespace
{
    /** How far warping a time and straightening it again may land from where it began. */
    const Timestamp swingRoundingMargin = Timestamp::fromTicks (64);
}

void PianoRollEventListPlayer::scanPattern (Timestamp blockStart, Timestamp blockEnd, const NoteSettings& settings)
{
    const auto& list = *eventList;

    if (resyncNeeded || ! cursorFitsLoop())
    {
        resyncNeeded = false;
        placeCursor (blockStart, settings.groove);
    }

    // List time runs on with absolute time: this maps one onto the other in this block.
    const Timestamp listToAbsolute = blockStart - listPosition;
    int passes = 0;

    for (;;)
    {
        const auto* note = list.getEvent (cursor.noteIndex);

        if (note == nullptr || (cursor.loopActive && note->timestamp >= cursor.loopEnd))
        {
            if (! moveCursorToNextPass())
                break;

            if (++passes > maxLoopPassesPerBlock)
            {
                // The next block goes on from where it starts, not from here.
                resyncNeeded = true;
                break;
            }

            continue;
        }

        const Timestamp straightTime = note->timestamp + cursor.passOffset + listToAbsolute;
        const Timestamp sentTime = settings.groove != nullptr ? settings.groove->warp (straightTime) : straightTime;

        // Swing may send a note after the block its straight time lies in, even after
        // the loop end: it stays the next note until its block comes.
        if (sentTime >= blockEnd)
            break;

        // Notes due before this block were sent then, or came (into the list, or into
        // this voice's time) too late to sound.
        if (sentTime >= blockStart)
            startNote (*note, straightTime, sentTime, settings);

        ++cursor.noteIndex;
    }
}

void PianoRollEventListPlayer::placeCursor (Timestamp blockStart, Groove* groove)
{
    const auto& list = *eventList;
    cursor.loopStart = list.getLoopStart();
    cursor.loopEnd = list.getLoopEnd();
    cursor.loopActive = list.getLoopActive();

    // A note whose straight time has passed may still be due, swung into this block or
    // later: the cursor goes back by as much as swing delays a note, and the scan passes
    // over what was due before the block.
    Timestamp from = listPosition;

    if (groove != nullptr)
        from -= std::max (Timestamp(), blockStart - groove->unwarp (blockStart)) + swingRoundingMargin;

    from = std::max (from, playStart);

    const Timestamp inLoop = list.getPPQTruncated (from);
    cursor.passOffset = from - inLoop;
    cursor.noteIndex = firstEventAtOrAfter (inLoop);
}

bool PianoRollEventListPlayer::cursorFitsLoop() const noexcept
{
    return cursor.loopActive == eventList->getLoopActive()
        && cursor.loopStart == eventList->getLoopStart()
        && cursor.loopEnd == eventList->getLoopEnd();
}

bool PianoRollEventListPlayer::moveCursorToNextPass() noexcept
{
    if (! cursor.loopActive)
        return false;

    const int first = firstEventAtOrAfter (cursor.loopStart);
    const auto* note = eventList->getEvent (first);

    // A loop without notes sends nothing however often it comes round.
    if (note == nullptr || note->timestamp >= cursor.loopEnd)
        return false;

    cursor.noteIndex = first;
    cursor.passOffset += cursor.loopEnd - cursor.loopStart;
    return true;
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
    const int index = eventList->findFirstEventWithBiggerOrEqualTimestamp (listTime);
    return index >= 0 ? index : eventList->getNumEvents();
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
