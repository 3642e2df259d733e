/*
 * Translates between JUCE's MIDI buffers and the engine's event lists, one block at a time. On the
 * way in, each message gets both its sample offset and a musical time; on the way out only the
 * sample offset is used. Notes become typed events, while controllers and pitch bends travel as
 * raw bytes. A note-off written out as a note-on of velocity 0 is read back as a note-off, but its
 * release velocity is lost.
 */
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCE_Midi.h"

namespace VOXE
{

void juceMidiBufferToEventList (const juce::MidiBuffer& buffer, EventList& list,
                                Timestamp blockStart, double ppqPerSample,
                                bool clearFirst, int channel)
{
    if (clearFirst)
        list.clear();

    int previousPosition = 0;
    juce::ignoreUnused (previousPosition);

    for (const auto metadata : buffer)
    {
        jassert (metadata.samplePosition >= previousPosition);
        previousPosition = metadata.samplePosition;

        // Drops program changes and channel pressure (two bytes) and longer system exclusive
        // messages before their bytes are read.
        if (metadata.numBytes != 3)
            continue;

        const auto* bytes = metadata.data;
        const uint8_t status = bytes[0];
        const uint8_t data1 = bytes[1];
        const uint8_t data2 = bytes[2];

        Event e;
        e.eventPin = 0;
        e.samplePos = metadata.samplePosition;
        // At 120 BPM and 48000 Hz a sample is 1/24000 quarter note, so sample 12000 falls half a
        // quarter note after blockStart.
        e.timestamp = blockStart + Timestamp ((double) metadata.samplePosition * ppqPerSample);
        // A negative channel keeps the message's own: status 0x93 gives 3. Others are cut to four
        // bits, so 17 becomes 1.
        e.channel = (int16_t) (channel >= 0 ? (channel & 0x0F) : (status & 0x0F));
        e.pitch = (int16_t) data1;

        switch (status & 0xF0)
        {
            case 0x80:
                e.kind = Event::NoteOff;
                e.offVelocity = (float) data2 / 127.0f;
                break;

            case 0x90:
                // By MIDI convention a note-on of velocity 0 is a note-off.
                if (data2 > 0)
                {
                    e.kind = Event::NoteOn;
                    e.onVelocity = (float) data2 / 127.0f;
                }
                else
                {
                    e.kind = Event::NoteOff;
                    e.offVelocity = 0.0f;
                }
                break;

            case 0xB0:
            case 0xE0:
                // The bytes are kept as they came, so the channel stays in the status byte.
                e.kind = Event::RawMidi;
                e.channel = 0;
                e.pitch = 0;
                e.midiBytes[0] = status;
                e.midiBytes[1] = data1;
                e.midiBytes[2] = data2;
                e.midiSize = 3;
                break;

            default:
                // Continues the for loop, not the switch, so addEvent is skipped. Polyphonic
                // aftertouch (0xA0) ends here.
                continue;
        }

        list.addEvent (e, EventList::BySamplePosition);
    }

    jassert (list.checkTimestampsOrder (EventList::BySamplePosition));
}

void eventListToJuceMidiBuffer (const EventList& list, juce::MidiBuffer& buffer, bool clearFirst)
{
    // Musical times are not converted here, so the sample positions must have been filled in
    // beforehand.
    jassert (list.checkIfSamplePositionsAdded());

    if (clearFirst)
        buffer.clear();

    for (uint32_t i = 0; i < list.getNumEvents(); ++i)
    {
        const auto& e = list.getEvent (i);
        // The channel may come from a saved project or another module: keep it a channel.
        const auto noteStatus = (uint8_t) (0x90 + (e.channel & 0x0F));

        if (e.isRawMidi())
        {
            buffer.addEvent (e.midiBytes, juce::jmin ((int) e.midiSize, 3), e.samplePos);
        }
        else if (e.isNoteOff())
        {
            const uint8_t bytes[] = { noteStatus, (uint8_t) (e.pitch & 0x7F), 0 };
            buffer.addEvent (bytes, 3, e.samplePos);
        }
        else if (e.isNoteOn())
        {
            const float scaled = e.onVelocity * 127.0f;
            // Clamped before the cast, as converting an out-of-range float to uint8_t is
            // undefined. The fraction is cut off: 0.5 gives 63, and 1.5 gives 127.
            const auto velocity = (uint8_t) (scaled > 0.0f ? juce::jmin (scaled, 127.0f) : 0.0f); // NaN gives 0
            const uint8_t bytes[] = { noteStatus, (uint8_t) (e.pitch & 0x7F), velocity };
            buffer.addEvent (bytes, 3, e.samplePos);
        }
    }
}

} // namespace VOXE
