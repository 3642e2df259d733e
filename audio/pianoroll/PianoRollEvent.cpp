/*
 * Keeps one note as a value that can be copied freely: plain fields are duplicated, while the
 * extended data is shared and counted by the copy constructor, assignment and destructor together.
 * Saving writes the fields into a Chunk as a row of items, and loading reads them back by
 * position, so createChunk and restoreFromChunk must agree on order and types. Loading fills a
 * copy and assigns it at the end, so it passes through the same reference counting.
 */
#include "audio/pianoroll/PianoRollEvent.h"

#include "misc/Chunk.h"

//==============================================================================
PianoRollEvent::ExtendedData::~ExtendedData() = default;

void PianoRollEvent::ExtendedData::retain() noexcept
{
    // Relaxed order is enough, because the caller already holds a valid pointer and the increment
    // publishes nothing.
    referenceCount.fetch_add (1, std::memory_order_relaxed);
}

void PianoRollEvent::ExtendedData::release() noexcept
{
    // fetch_sub gives the count before the decrement, so 1 means the last holder is leaving. The
    // acquire-release order makes other holders' earlier writes visible before the delete. Data
    // that was never retained has a count of 0 and is deleted too.
    if (referenceCount.fetch_sub (1, std::memory_order_acq_rel) <= 1)
        delete this;
}

PianoRollEvent::ExtendedData::NoteEventEnv::NoteEventEnv (uint32_t newValue)
    : Env (&envelopeLock), value (newValue)
{
}

//==============================================================================
int PianoRollEvent::Comparator::compareElements (const PianoRollEvent& a, const PianoRollEvent& b) noexcept
{
    // Pitch and id play no part, so the notes of a chord compare as equal.
    if (a.timestamp == b.timestamp)
        return 0;

    return a.timestamp < b.timestamp ? -1 : 1;
}

//==============================================================================
PianoRollEvent::PianoRollEvent (int newId) noexcept
    : id (newId)
{
}

PianoRollEvent::PianoRollEvent (const PianoRollEvent& other) noexcept
    : eventType (other.eventType),
      id (other.id),
      eventPin (other.eventPin),
      channel (other.channel),
      pitch (other.pitch),
      tuning (other.tuning),
      onVelocity (other.onVelocity),
      offVelocity (other.offVelocity),
      timestamp (other.timestamp),
      length (other.length),
      extendedData (other.extendedData),
      selected (other.selected)
{
    // The pointer was copied above, so this note must count as a holder, or the first destructor
    // would free data the other still uses.
    if (extendedData != nullptr)
        extendedData->retain();
}

PianoRollEvent& PianoRollEvent::operator= (const PianoRollEvent& other) noexcept
{
    // Retain first: other may hold the only other reference to our own data.
    if (other.extendedData != nullptr)
        other.extendedData->retain();

    // On self-assignment the count goes from 1 to 2 and back to 1, so the data survives.
    if (extendedData != nullptr)
        extendedData->release();

    eventType = other.eventType;
    id = other.id;
    eventPin = other.eventPin;
    channel = other.channel;
    pitch = other.pitch;
    tuning = other.tuning;
    onVelocity = other.onVelocity;
    offVelocity = other.offVelocity;
    timestamp = other.timestamp;
    length = other.length;
    extendedData = other.extendedData;
    selected = other.selected;
    return *this;
}

PianoRollEvent::~PianoRollEvent()
{
    if (extendedData != nullptr)
        extendedData->release();
}

bool PianoRollEvent::operator== (const PianoRollEvent& other) const noexcept
{
    return id == other.id
        && eventPin == other.eventPin
        && channel == other.channel
        && pitch == other.pitch
        && onVelocity == other.onVelocity
        && offVelocity == other.offVelocity
        && timestamp == other.timestamp
        && length == other.length;
}

void PianoRollEvent::quantize (Timestamp grid, double strength, bool roundToNearest) noexcept
{
    const Timestamp onGrid = timestamp.quantize (grid, roundToNearest);
    // A start of 1000 with its grid position at 960 and strength 0.5 gives 500 + 480 = 980.
    timestamp = timestamp * (1.0 - strength) + onGrid * strength;
}

void PianoRollEvent::log() const
{
    juce::Logger::writeToLog (juce::String (timestamp.getTicks()));
}

//==============================================================================
Chunk* PianoRollEvent::createChunk() const
{
    auto* chunk = new Chunk (chunkId, chunkName);
    // Only notes are ever written, whatever the field holds.
    chunk->addInt8 ("eventType", (int8_t) PianoRollEventTypeNote);
    chunk->addInt32 ("id", id);
    chunk->addInt16 ("eventPin", eventPin);
    chunk->addInt16 ("channel", channel);
    chunk->addInt16 ("pitch", pitch);
    chunk->addFloat ("tuning", tuning);
    chunk->addFloat ("onVelocity", onVelocity);
    chunk->addFloat ("offVelocity", offVelocity);
    chunk->addInt64 ("timestamp", timestamp.getTicks());
    chunk->addInt64 ("length", length.getTicks());
    return chunk;
}

bool PianoRollEvent::restoreFromChunk (Chunk& chunk)
{
    const int8_t storedType = chunk.getInt8();

    // Checked before the type is compared, so that an unreadable item counts as damage and not as
    // an unknown kind.
    if (chunk.hasReadError())
        return false;

    if (storedType != (int8_t) PianoRollEventTypeNote)
    {
        jassertfalse; // an event kind this version does not know
        // True lets readEvents carry on with the remaining notes instead of rejecting the whole
        // list.
        return true;
    }

    // Read into a copy, so that a damaged chunk leaves this event untouched.
    PianoRollEvent restored (*this);
    // Type, selection and extended data are not read here and keep the values copied from this
    // event.
    restored.id = chunk.getInt32();
    restored.eventPin = chunk.getInt16();
    restored.channel = chunk.getInt16();
    restored.pitch = chunk.getInt16();
    restored.tuning = chunk.getFloat();
    restored.onVelocity = chunk.getFloat();
    restored.offVelocity = chunk.getFloat();
    restored.timestamp = Timestamp::fromTicks (chunk.getInt64());
    restored.length = Timestamp::fromTicks (chunk.getInt64());

    // One check serves all nine reads above, relying on the error flag staying set once a read
    // fails.
    if (chunk.hasReadError())
        return false;

    *this = restored;
    return true;
}
