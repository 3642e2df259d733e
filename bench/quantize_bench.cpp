// Quantizing every note of a zone through the undo action: the notes leave the
// list in batches, then each quantized note is merged back in on its own, so the
// cost grows with the square of the number of notes.

#include "BenchSupport.h"

#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"

#include <algorithm>
#include <iostream>
#include <string>

namespace
{
    /** Takes the "UID reserved" lines of every re-added note without writing them anywhere. */
    class DiscardingLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    juce::Array<PianoRollEvent> makeNotes (PianoRollEventList& list, int numNotes)
    {
        juce::Array<PianoRollEvent> notes;

        for (int i = 0; i < numNotes; ++i)
        {
            PianoRollEvent note (list.inventId());
            // Off the sixteenth grid by varying amounts, so that quantizing moves every note.
            note.timestamp = Timestamp::fromTicks (i * (Timestamp::ticksPerQuarterNote / 4) + (i * 7919) % 100000);
            note.length = Timestamp (0.25);
            note.pitch = (int16_t) (36 + i % 48);
            note.onVelocity = 0.8f;
            notes.add (note);
        }

        return notes;
    }

    void BM_QuantizeAllNotes (benchmark::State& state)
    {
        DiscardingLogger logger;
        juce::Logger::setCurrentLogger (&logger);

        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list (&ids, &lock);
        const auto notes = makeNotes (list, (int) state.range (0));
        list.addEvents (notes, false, Timestamp());

        for (auto _ : state)
        {
            UndoableAction_PianoRollEventList_Quantize_Events quantize (&list, notes, Timestamp (1, 4), 1.0, true);
            quantize.perform();

            state.PauseTiming();
            quantize.undo();
            state.ResumeTiming();
        }

        juce::Logger::setCurrentLogger (nullptr);
        state.SetItemsProcessed (state.iterations() * state.range (0));
    }
}

int main (int argc, char** argv)
{
    for (int numNotes : { 1000, 10000 })
        bench::configure (benchmark::RegisterBenchmark ("Quantize/notes", BM_QuantizeAllNotes)
                              ->Arg (numNotes)->Unit (benchmark::kMillisecond));

    benchmark::Initialize (&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::cout << "\n";

    for (int numNotes : { 1000, 10000 })
    {
        const std::string name = "Quantize/notes/" + std::to_string (numNotes);
        // The smoke run's fixed iteration count shows in the names it reports.
        const double nanoseconds = std::max (reporter.timeOf (name), reporter.timeOf (name + "/iterations:1"));

        if (nanoseconds > 0.0)
            std::cout << "quantize of " << numNotes << " notes: " << nanoseconds / 1.0e6 << " ms\n";
    }

    benchmark::Shutdown();
    return 0;
}
