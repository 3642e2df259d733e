#include "audio/pianoroll/recorder/PianoRollEventListRecorder.h"

#include "audio/groove/Groove.h"
#include "audio/pianoroll/PianoRollEventList.h"

#include <algorithm>

PianoRollEventListRecorder::PianoRollEventListRecorder() = default;

PianoRollEventListRecorder::~PianoRollEventListRecorder()
{
    stopTimer();
}

//==============================================================================
void PianoRollEventListRecorder::start()
{
    startTimer (timerIntervalMs);

    // The queue's room is made here, on the message thread, so that the audio
    // thread never has to grow it. Only modules that record pay for it.
    transferEvents.ensureStorageAllocated (maxPendingEvents);

    // A key held over the last stop was played in another take: its note-off must not
    // make a note from a start long gone.
    pendingNoteOns.clearQuick();

    const juce::ScopedLock sl (lock);
    pendingEvents.ensureStorageAllocated (maxPendingEvents);
    pendingEvents.clear();
    recordingActive = true;
}

void PianoRollEventListRecorder::stop()
{
    {
        const juce::ScopedLock sl (lock);
        pendingEvents.clear();
        recordingActive = false;
    }

    stopTimer();
}

void PianoRollEventListRecorder::setPianoRollEventListToRecordEventsTo (PianoRollEventList* list)
{
    const juce::ScopedLock sl (lock);
    targetList = list;
}

void PianoRollEventListRecorder::setGroove (Groove* newGroove)
{
    const juce::ScopedLock sl (lock);
    groove = newGroove;
}

Timestamp PianoRollEventListRecorder::doQuantize (Timestamp t) const noexcept
{
    return t * (1.0 - quantizeStrength) + t.quantize (quantizeFactor, true) * quantizeStrength;
}

//==============================================================================
void PianoRollEventListRecorder::recordEvents (Timestamp previewStart, VOXE::EventList& input)
{
    const juce::ScopedLock sl (lock);

    if (! recordingActive || input.getNumEvents() == 0)
        return;

    if (groove != nullptr)
    {
        // Two played times can straighten into the wrong order near a swung
        // sixteenth; clamping keeps the block sorted.
        Timestamp lastUnwarped;

        for (uint32_t i = 0; i < input.getNumEvents(); ++i)
        {
            auto& event = input.getEvent (i);
            lastUnwarped = std::max (groove->unwarp (event.timestamp), lastUnwarped);
            event.timestamp = lastUnwarped;
        }
    }

    queueEvents (previewStart, input);
}

void PianoRollEventListRecorder::queueEvents (Timestamp previewStart, const VOXE::EventList& input) noexcept
{
    const uint32_t room = maxPendingEvents - juce::jmin (maxPendingEvents, pendingEvents.getNumEvents());

    if (input.getNumEvents() <= room)
    {
        pendingEvents.addEvents (input, VOXE::EventList::ByTimestamp, 0, 0.0, 0, -previewStart);
        return;
    }

    // The queue is nearly full (the timer has stalled for long): keep what fits
    // rather than grow on the audio thread. Leading events without a position or
    // before time 0 are left out, as the merge above leaves them out.
    uint32_t first = 0;

    while (first < input.getNumEvents()
            && (input.getEvent (first).samplePos < 0 || input.getEvent (first).timestamp < Timestamp()))
        ++first;

    const uint32_t end = juce::jmin (input.getNumEvents(), first + room);

    for (uint32_t i = first; i < end; ++i)
    {
        auto event = input.getEvent (i);
        event.timestamp -= previewStart;
        pendingEvents.addEvent (event, VOXE::EventList::ByTimestamp);
    }
}

//==============================================================================
void PianoRollEventListRecorder::endTake()
{
    pairQueuedNotes();

    // A key held over the end of the take: its note-off, measured from another preview
    // start, would make a note of a length nobody played.
    pendingNoteOns.clearQuick();
}

void PianoRollEventListRecorder::timerCallback()
{
    pairQueuedNotes();
}

void PianoRollEventListRecorder::pairQueuedNotes()
{
    PianoRollEventList* target = nullptr;

    {
        // Held only for the copy: the audio thread waits for nothing longer.
        const juce::ScopedLock sl (lock);

        if (pendingEvents.getNumEvents() == 0)
            return;

        transferEvents = pendingEvents;
        pendingEvents.clear();
        target = targetList;
    }

    for (uint32_t i = 0; i < transferEvents.getNumEvents(); ++i)
    {
        const auto& event = transferEvents.getEvent (i);

        if (event.isNoteOn())
            notePlayed (event);
        else if (event.isNoteOff())
            noteReleased (event, target);
    }
}

void PianoRollEventListRecorder::notePlayed (const VOXE::Event& noteOn)
{
    pendingNoteOns.add ({ noteOn.channel, noteOn.pitch, noteOn.eventPin, noteOn.onVelocity, noteOn.timestamp });
}

int PianoRollEventListRecorder::findPendingNoteOn (const VOXE::Event& noteOff) const noexcept
{
    for (int i = 0; i < pendingNoteOns.size(); ++i)
    {
        const auto& pending = pendingNoteOns.getReference (i);

        if (pending.channel == noteOff.channel && pending.pitch == noteOff.pitch && pending.eventPin == noteOff.eventPin)
            return i;
    }

    return -1;
}

void PianoRollEventListRecorder::noteReleased (const VOXE::Event& noteOff, PianoRollEventList* target)
{
    const int index = findPendingNoteOn (noteOff);

    if (index < 0)
        return;

    const PendingNoteOn noteOn = pendingNoteOns.getReference (index);
    pendingNoteOns.remove (index);

    // Without a zone on show the played note goes nowhere.
    if (target != nullptr)
        addNote (*target, noteOn, noteOff.timestamp - noteOn.time);
}

void PianoRollEventListRecorder::addNote (PianoRollEventList& target, const PendingNoteOn& noteOn, Timestamp length) const
{
    Timestamp start = doQuantize (target.getPPQTruncated (noteOn.time));

    if (start < Timestamp() || length <= Timestamp())
        return;

    // A start rounded up onto the loop end belongs at the loop start.
    if (target.getLoopActive() && start >= target.getLoopEnd())
        start -= target.getLoopEnd() - target.getLoopStart();

    PianoRollEvent note (0);
    note.eventPin = 0;
    note.channel = noteOn.channel;
    note.pitch = noteOn.pitch;
    note.tuning = 0.0f;
    note.onVelocity = noteOn.velocity;
    note.offVelocity = 0.0f;
    note.timestamp = start;
    note.length = length;
    note.selected = false;

    juce::Array<PianoRollEvent> notes;
    notes.add (note);
    target.addEvents (notes, true, Timestamp());
}
