#pragma once

#include "containers/NonShrinkingArray.h"

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Remembers the notes that are held, so that they can all be ended at once (when a
    device goes away, or playing stops). Each held note is one entry, in the order
    played; a note played twice is held twice and needs two note-offs.

    Room for 200 held notes is reserved at construction, so that following a stream of
    MIDI allocates nothing until more are held at once. Channels are 0 .. 15 as in the
    status byte. One thread at a time.
*/
class MidiNoteMemory
{
public:
    MidiNoteMemory();

    void noteOn (int channel, int note, int velocity);

    /** Forgets the first entry of this channel and note, whatever its velocity. */
    void noteOff (int channel, int note);

    bool isEmpty() const noexcept       { return notes.size() == 0; }
    int getNumNotes() const noexcept    { return notes.size(); }

    /** Follows the notes of a block: a note-on holds its note (at velocity 127: the
        memory only needs to end it); a note-off, or a note-on of velocity 0, ends it. */
    void processMidiBuffer (const juce::MidiBuffer& buffer);

    /** A note-off (a note-on of velocity 0) at this position for every held note, in
        the order held. */
    void produceNoteOffs (juce::MidiBuffer& buffer, int samplePosition) const;
    void produceNoteOffsAndClear (juce::MidiBuffer& buffer, int samplePosition);

    /** The entry at this index; nothing is written for an index out of range. */
    void getNote (int index, juce::uint8& channel, juce::uint8& note, juce::uint8& velocity) const;

    static constexpr int reservedNotes = 200;

private:
    NonShrinkingArray<int> notes;

    JUCE_DECLARE_NON_COPYABLE (MidiNoteMemory)
};
