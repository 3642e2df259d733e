/*
 * Keeps held notes as packed ints in one list and turns whatever is left there into note-offs.
 * processMidiBuffer feeds noteOn and noteOff from a block; both go through pack, so a note is
 * stored and looked up under the same masks.
 */
#include "audio/midi/MidiNoteMemory.h"

namespace
{
    // One held note in an int: channel × 65536 + velocity × 256 + note. Each part is
    // masked to its MIDI range first, so that no part spills into another.
    int pack (int channel, int note, int velocity) noexcept
    {
        // Channel 2, note 60 at velocity 100 becomes 131072 + 25600 + 60 = 156732; the shifts by
        // 16 and 8 below get the parts back.
        return (channel & 0x0f) * 65536 + (velocity & 0x7f) * 256 + (note & 0x7f);
    }

    int channelOf (int entry) noexcept      { return entry >> 16; }
    int velocityOf (int entry) noexcept     { return (entry >> 8) & 0xff; }
    int noteOf (int entry) noexcept         { return entry & 0xff; }
}

MidiNoteMemory::MidiNoteMemory()
{
    notes.ensureStorageAllocated (reservedNotes);
}

void MidiNoteMemory::noteOn (int channel, int note, int velocity)
{
    notes.add (pack (channel, note, velocity));
}

void MidiNoteMemory::noteOff (int channel, int note)
{
    const auto wanted = pack (channel, note, 0);

    for (int i = 0; i < notes.size(); ++i)
    {
        if (channelOf (notes[i]) == channelOf (wanted) && noteOf (notes[i]) == noteOf (wanted))
        {
            // Stops after one entry, so a note held twice is still held once.
            notes.remove (i);
            return;
        }
    }
}

void MidiNoteMemory::processMidiBuffer (const juce::MidiBuffer& buffer)
{
    for (const auto metadata : buffer)
    {
        const auto message = metadata.getMessage();
        // A message without a channel gives -1 here, which goes unused, as only note messages pass
        // the tests below.
        const auto channel = message.getChannel() - 1;

        if (message.isNoteOn())
            noteOn (channel, message.getNoteNumber(), 127);
        else if (message.isNoteOff())
            noteOff (channel, message.getNoteNumber());
    }
}

void MidiNoteMemory::produceNoteOffs (juce::MidiBuffer& buffer, int samplePosition) const
{
    for (const auto entry : notes)
    {
        const juce::uint8 bytes[] = { (juce::uint8) (0x90 + channelOf (entry)), (juce::uint8) noteOf (entry), 0 };
        buffer.addEvent (bytes, 3, samplePosition);
    }
}

void MidiNoteMemory::produceNoteOffsAndClear (juce::MidiBuffer& buffer, int samplePosition)
{
    // The note-offs are read from the list, so they must be written before it is emptied.
    produceNoteOffs (buffer, samplePosition);
    notes.clear();
}

void MidiNoteMemory::getNote (int index, juce::uint8& channel, juce::uint8& note, juce::uint8& velocity) const
{
    if (index < 0 || index >= notes.size())
        return;

    const auto entry = notes[index];
    channel = (juce::uint8) channelOf (entry);
    note = (juce::uint8) noteOf (entry);
    velocity = (juce::uint8) velocityOf (entry);
}
