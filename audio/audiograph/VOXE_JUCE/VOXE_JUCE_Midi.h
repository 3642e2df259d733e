#pragma once

#include "audio/audiograph/VOXE/VOXE_EventList.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace VOXE
{

/** Appends the buffer's note-ons, note-offs, controllers and pitch bends to the list,
    stamped with musical times from blockStart at ppqPerSample quarter notes per
    sample. A channel of 0 or more replaces the messages' own channel. Other
    messages are dropped. */
void juceMidiBufferToEventList (const juce::MidiBuffer& buffer, EventList& list,
                                Timestamp blockStart, double ppqPerSample,
                                bool clearFirst, int channel);

/** Writes the list's events into the buffer at their sample positions. Note-offs go
    out as note-ons of velocity 0. */
void eventListToJuceMidiBuffer (const EventList& list, juce::MidiBuffer& buffer, bool clearFirst);

} // namespace VOXE
