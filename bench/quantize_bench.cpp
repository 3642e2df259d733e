// Quantizing every note of a zone through the undo action, and undoing it. Each takes
// the notes out and merges them back in one exchange of the list's array, so both grow
// as n log n: ten times the notes should cost little more than ten times the time.

#include "BenchSupport.h"

#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <thread>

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

    enum class Timed { perform, undo };

    /** Times one of the two halves; the other one runs untimed to put the notes back. */
    void BM_Quantize (benchmark::State& state, Timed timed)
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

            if (timed == Timed::perform)
            {
                quantize.perform();
                state.PauseTiming();
                quantize.undo();
                state.ResumeTiming();
            }
            else
            {
                state.PauseTiming();
                quantize.perform();
                state.ResumeTiming();
                quantize.undo();
            }
        }

        juce::Logger::setCurrentLogger (nullptr);
        state.SetItemsProcessed (state.iterations() * state.range (0));
    }

    constexpr int repetitions = 9;
    const char* const steps[] = { "perform", "undo" };
}

int main (int argc, char** argv)
{
    for (int step = 0; step < 2; ++step)
    {
        for (int numNotes : { 1000, 10000 })
        {
            auto* b = benchmark::RegisterBenchmark ((std::string ("Quantize/") + steps[step]).c_str(),
                                                    BM_Quantize, step == 0 ? Timed::perform : Timed::undo);
            b->Arg (numNotes)->Unit (benchmark::kMillisecond);

            if (! bench::smokeRun())
                b->Repetitions (repetitions);

            bench::configure (b);
        }
    }

    benchmark::Initialize (&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    // Medians of the repeated runs (the smoke run's single iteration has none).
    auto millisecondsOf = [&] (const std::string& step, int numNotes, bool cpu)
    {
        const std::string name = "Quantize/" + step + "/" + std::to_string (numNotes);
        double nanoseconds = 0.0;

        for (const auto& candidate : { name + "/repeats:" + std::to_string (repetitions) + "_median", name + "/iterations:1", name })
            nanoseconds = std::max (nanoseconds, cpu ? reporter.cpuTimeOf (candidate) : reporter.timeOf (candidate));

        return nanoseconds / 1.0e6;
    };

    std::cout << "\nOne benchmark thread on a machine with " << std::thread::hardware_concurrency() << " CPUs; "
              << (bench::smokeRun() ? std::string ("one iteration each (smoke run)")
                                    : "medians of " + std::to_string (repetitions) + " runs") << ".\n";

    for (const char* step : steps)
    {
        for (const bool cpu : { false, true })
        {
            const double small = millisecondsOf (step, 1000, cpu), large = millisecondsOf (step, 10000, cpu);

            if (small > 0.0 && large > 0.0)
                std::cout << "quantize " << step << (cpu ? " (CPU time)" : " (real time)") << ": 1,000 notes " << small
                          << " ms, 10,000 notes " << large << " ms, ratio " << large / small << "\n";
        }
    }

    benchmark::Shutdown();
    return 0;
}
