/*
 * Builds single notes with fixed defaults and flattens a list's starts or ids into plain vectors
 * in list order, so that a test can compare a whole list with one equality check.
 */
#pragma once

#include "audio/pianoroll/PianoRollEventList.h"

#include <vector>

/** Notes and views of note lists shared by the note-list tests. */
namespace eventlisttestkit
{
    using Events = juce::Array<PianoRollEvent>;

    inline PianoRollEvent makeNote (int id, double start, double length = 0.5, int pitch = 60)
    {
        PianoRollEvent note (id);
        note.timestamp = Timestamp (start);
        note.length = Timestamp (length);
        /* The cast narrows without a check, so pitches must fit 16 bits. The fixed velocity below
           is what the undo tests expect back. */
        note.pitch = (int16_t) pitch;
        note.onVelocity = 0.8f;
        return note;
    }

    inline std::vector<double> startsOf (const PianoRollEventList& list)
    {
        std::vector<double> starts;

        for (int i = 0; i < list.getNumEvents(); ++i)
            starts.push_back (list.getEvent (i)->timestamp.toDouble());

        return starts;
    }

    inline std::vector<int> idsOf (const PianoRollEventList& list)
    {
        std::vector<int> ids;

        for (int i = 0; i < list.getNumEvents(); ++i)
            ids.push_back (list.getEvent (i)->id);

        return ids;
    }
}
