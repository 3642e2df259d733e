// The note grid's and the velocity lane's paint through the system's renderer: a
// 1600 x 800 grid and its 1600 x 100 lane, pitches 0..127 in view,
//   (a) 16 of 2,500 beats in view of a pattern of 10,000 notes (64 of them in view);
//   (b) the same view of a pattern holding only those 64 notes: what (a) costs beyond it
//       is the walk over notes out of view;
//   (c) all 10,000 notes in view.
// One drawing thread; the figures are medians of repeated runs.

#include "BenchSupport.h"

#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/gui/PianoRollView.h"
#include "audio/pianoroll/gui/VelocityView.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <string>
#include <thread>

namespace
{
    // The grid and the lane share one width, so that a beat falls at the same x in both images.
    constexpr int gridWidth = 1600, gridHeight = 800, laneHeight = 100;
    constexpr int numNotes = 10000;
    // patternBeats is a double, so the division isn't cut to an integer: 10000 / 2500.0 gives 4
    // notes a beat, one every 0.25 beats.
    constexpr double patternBeats = 2500.0, notesPerBeat = numNotes / patternBeats;
    // The 16 beats hold 16 * 4 = 64 notes. That count is also written out in the benchmark names
    // and the printed summary, which don't follow these constants.
    constexpr double viewStart = 1200.0, viewBeats = 16.0;
    constexpr int repetitions = 9;

    // Picks both the notes put in the list and the range shown. The first two share the range and
    // differ in the notes; the first and last share the notes and differ in the range.
    enum class Pattern { wholeZoomedIn, onlyTheNotesInView, wholeInView };

    struct Scene
    {
        explicit Scene (Pattern pattern)
        {
            for (int i = 0; i < numNotes; ++i)
            {
                const double start = i / notesPerBeat;
                // Half-open, so that exactly 64 notes pass: i = 4800 starts at beat 1200 and is
                // in, i = 4864 starts at 1216 and is out.
                const bool inView = start >= viewStart && start < viewStart + viewBeats;

                // Skipping rather than renumbering keeps i, so the 64 notes have the same times,
                // pitches, velocities and selection as in the full pattern.
                if (pattern == Pattern::onlyTheNotesInView && ! inView)
                    continue;

                PianoRollEvent note;
                note.timestamp = Timestamp (start);
                // Shorter than the 0.25 beats between starts, so notes never overlap. The last one
                // before the view, at 1199.75, ends at 1199.95 and doesn't reach into it.
                note.length = Timestamp (0.2);
                // 7 and 60 share no factor, so 60 notes in a row take 60 different pitches, all
                // within 30..89.
                note.pitch = (int16_t) (30 + (i * 7) % 60);
                note.onVelocity = 0.2f + 0.7f * (float) (i % 10) / 10.0f;
                note.selected = i % 5 == 0;
                list.addEvent (note, true);
            }

            grid.setBounds (0, 0, gridWidth, gridHeight);
            lane.setBounds (0, gridHeight, gridWidth, laneHeight);
            grid.setMidiEventList (&list);

            if (pattern == Pattern::wholeInView)
                grid.setViewRange (0.0, patternBeats, 0.0, 128.0);
            else
                grid.setViewRange (viewStart, viewStart + viewBeats, 0.0, 128.0);
        }

        // Runs before any member is destroyed, so the grid lets go of the list while both still
        // exist.
        ~Scene()    { grid.setMidiEventList (nullptr); }

        // The order of the members matters: the list takes the addresses of ids and lock, the grid
        // that of the undo manager, and the lane that of the grid. Destruction runs the other way,
        // users first.
        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list { &ids, &lock };
        UndoManagerEx undoManager { 100000, 30 };
        PianoRollView grid { nullptr, &undoManager };
        VelocityView lane { &grid };
    };

    void BM_Paint (benchmark::State& state, Pattern pattern)
    {
        // The scene and both images are made once, outside the timed loop; building the renderers
        // is timed along with the painting.
        Scene scene (pattern);
        juce::Image gridImage (juce::Image::RGB, gridWidth, gridHeight, true, OxImageType());
        juce::Image laneImage (juce::Image::RGB, gridWidth, laneHeight, true, OxImageType());

        for (auto _ : state)
        {
            {
                OxRenderer renderer (gridImage, {}, juce::RectangleList<int> (gridImage.getBounds()));
                juce::Graphics g (renderer);
                scene.grid.paint (g);
            }
            {
                OxRenderer renderer (laneImage, {}, juce::RectangleList<int> (laneImage.getBounds()));
                juce::Graphics g (renderer);
                scene.lane.paint (g);
            }

            benchmark::ClobberMemory();
        }
    }

    // Each name both registers a benchmark and looks up its median in the summary, so the two
    // can't drift apart.
    const std::string zoomedIn = "NoteGridPaint/10000Notes16BeatsInView";
    const std::string onlyInView = "NoteGridPaint/64Notes16BeatsInView";
    const std::string allInView = "NoteGridPaint/10000NotesAllInView";
}

int main (int argc, char** argv)
{
    // Must come before the first Scene, whose components are made inside the benchmark runs, and
    // lasts until main returns.
    const juce::ScopedJuceInitialiser_GUI juce;

    bench::configureRepeated (benchmark::RegisterBenchmark (zoomedIn.c_str(), BM_Paint, Pattern::wholeZoomedIn), repetitions)
        ->Unit (benchmark::kMillisecond)->UseRealTime();
    bench::configureRepeated (benchmark::RegisterBenchmark (onlyInView.c_str(), BM_Paint, Pattern::onlyTheNotesInView), repetitions)
        ->Unit (benchmark::kMillisecond)->UseRealTime();
    bench::configureRepeated (benchmark::RegisterBenchmark (allInView.c_str(), BM_Paint, Pattern::wholeInView), repetitions)
        ->Unit (benchmark::kMillisecond)->UseRealTime();

    std::cout << gridWidth << " x " << gridHeight << " grid and " << gridWidth << " x " << laneHeight
              << " velocity lane, RGB32; " << numNotes << " notes over " << patternBeats << " beats; 1 drawing thread, "
              << bench::allowedCpus() << " CPUs\n";

    return bench::runInterleavedAndSummarise (argc, argv, [] (const bench::RecordingReporter& reporter)
    {
        // The medians are in nanoseconds: 3,000,000 prints as 3 ms after the division by 1.0e6.
        const double zoomed = bench::medianTimeOf (reporter, zoomedIn, repetitions);
        const double only = bench::medianTimeOf (reporter, onlyInView, repetitions);
        const double all = bench::medianTimeOf (reporter, allInView, repetitions);
        const auto runs = bench::smokeRun() ? std::string (" (one run)") : " (median of " + std::to_string (repetitions) + " runs)";

        std::cout << "16 beats of 10,000 notes in ms, at most 4" << runs << ": " << zoomed / 1.0e6 << "\n";

        if (only > 0.0)
            std::cout << "10,000 notes / only the 64 in view, at most 1.5" << runs << ": " << zoomed / only << "\n";

        std::cout << "all 10,000 notes in view in ms, at most 16" << runs << ": " << all / 1.0e6 << "\n";
    });
}
