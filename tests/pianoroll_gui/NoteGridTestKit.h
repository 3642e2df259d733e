#pragma once

#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "audio/pianoroll/gui/PianoRollView.h"
#include "tests/support/MessageLoop.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"

#include <cmath>
#include <limits>
#include <vector>

/** A note grid on a list of its own with its undo history, and the notes as the tests
    read them back. */
namespace notegridtest
{
    struct Note
    {
        double start;
        int pitch;
        double length = 1.0;
        float velocity = 0.5f;
    };

    class Scene
    {
    public:
        /** A grid of w x h pixels showing the beats and pitches given. */
        explicit Scene (int width = 800, int height = 508, double startBeat = 0.0, double endBeat = 8.0,
                        double bottomNote = 0.0, double topNote = 127.0)
        {
            grid.setBounds (0, 0, width, height);
            grid.setViewRange (startBeat, endBeat, bottomNote, topNote);
            grid.setMidiEventList (&list);
        }

        ~Scene()
        {
            grid.setMidiEventList (nullptr);
        }

        /** Adds a note without history; returns its id. */
        int add (const Note& n, bool selected = false)
        {
            PianoRollEvent note;
            note.timestamp = Timestamp (n.start);
            note.length = Timestamp (n.length);
            note.pitch = (int16_t) n.pitch;
            note.onVelocity = n.velocity;
            note.selected = selected;
            return list.addEvent (note, true);
        }

        PianoRollEvent* find (int id) const     { return list.getEvent (list.findFirstEventWithId (id)); }

        std::vector<double> starts() const
        {
            std::vector<double> result;

            for (int i = 0; i < list.getNumEvents(); ++i)
                result.push_back (list.getEvent (i)->timestamp.toDouble());

            return result;
        }

        std::vector<int> pitches() const
        {
            std::vector<int> result;

            for (int i = 0; i < list.getNumEvents(); ++i)
                result.push_back (list.getEvent (i)->pitch);

            return result;
        }

        /** Notes as a project file could hold them: keys off the keyboard, velocities not
            numbers or far too loud, a start near the largest time there is. */
        void addDamagedNotes()
        {
            add ({ 1.0, -5, 1.0, std::numeric_limits<float>::quiet_NaN() }, true);
            add ({ 2.0, 300, 1.0, 7.0f }, true);

            PianoRollEvent late;
            late.timestamp = Timestamp::fromTicks (std::numeric_limits<int64_t>::max() - 1000);
            late.length = Timestamp::fromTicks (std::numeric_limits<int64_t>::max() / 2);
            late.pitch = 60;
            late.onVelocity = -std::numeric_limits<float>::infinity();
            late.selected = true;
            list.addEvent (late, true);
        }

        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list { &ids, &lock };
        UndoManagerEx undoManager { 100000, 30 };
        PianoRollView grid { nullptr, &undoManager };
    };

    /** Points the window's scroll bars at these beats and keys, as a user scrolling and
        zooming would, and waits until the grid shows them (the view glides there). */
    inline bool showRange (PianoRollComponent& window, double startBeat, double endBeat, double lowKey, double highKey)
    {
        window.getHorizontalScrollBar().setCurrentRange (startBeat, endBeat - startBeat, true);
        window.getVerticalScrollBar().setCurrentRange (127.0 - highKey, highKey - lowKey, true);

        auto& grid = window.getGrid();
        const auto near = [] (double a, double b) { return std::abs (a - b) < 0.002; };

        return testsupport::runMessageLoopUntil ([&]
        {
            return near (grid.getViewStartBeat(), startBeat) && near (grid.getViewEndBeat(), endBeat)
                && near (grid.getViewBottomNote(), lowKey) && near (grid.getViewTopNote(), highKey);
        }, 5000);
    }
}
