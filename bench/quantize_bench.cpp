// Quantizing every note of a zone through the undo action, and undoing it. Each takes
// the notes out and merges them back in one exchange of the list's array, so both grow
// as n log n: ten times the notes should cost little more than ten times the time.
// Then the same quantize as the user starts it: the piano-roll window's "Quantize"
// dialog, closed with Return, which should add little to the action itself. The window's
// step and the action are timed side by side twice: each right after the dialog's modal
// loop, and each in a tight loop.

#include "BenchSupport.h"

// Before the framework's GUI header: the dialog's windows run on a bare X server.
#include "tests/support/XErrorsIgnored.h"

#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"
#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "audio/pianoroll/gui/QuantizeComponent.h"
#include "misc/UndoManagerEx.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace
{
    /** Takes the "UID reserved" lines of every re-added note without writing them anywhere. */
    class DiscardingLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    juce::Array<PianoRollEvent> makeNotes (PianoRollEventList& list, int numNotes, bool selected = false)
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
            note.selected = selected;
            notes.add (note);
        }

        return notes;
    }

    enum class Timed { perform, undo };

    /** Times one of the two halves; the other one runs untimed to put the notes back.
        Timed with perform: building the action from the notes in hand (one copy of them,
        as any caller makes) and performing it. Timed with undo: the undo alone. Freeing
        the action is left out of both, as the undo history frees it later. */
    void BM_Quantize (benchmark::State& state, Timed timed)
    {
        DiscardingLogger logger;
        juce::Logger::setCurrentLogger (&logger);

        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list (&ids, &lock);
        const auto notes = makeNotes (list, (int) state.range (0));
        list.addEvents (notes, false, Timestamp());

        const auto makeQuantize = [&]
        {
            return std::make_unique<UndoableAction_PianoRollEventList_Quantize_Events> (&list, notes, Timestamp (1, 4), 1.0, true);
        };

        for (auto _ : state)
        {
            std::unique_ptr<UndoableAction_PianoRollEventList_Quantize_Events> quantize;

            if (timed == Timed::perform)
            {
                quantize = makeQuantize();
                quantize->perform();
                state.PauseTiming();
                quantize->undo();
            }
            else
            {
                state.PauseTiming();
                quantize = makeQuantize();
                quantize->perform();
                state.ResumeTiming();
                quantize->undo();
                state.PauseTiming();
            }

            quantize.reset();
            state.ResumeTiming();
        }

        juce::Logger::setCurrentLogger (nullptr);
        state.SetItemsProcessed (state.iterations() * state.range (0));
    }

    /** Real times from Return to the notes quantized, of every timed opening. */
    std::vector<double> returnToDoneMilliseconds;

    /** Presses Return in the quantize dialog once it has the keys, from inside its modal
        loop, noting the time. */
    class ReturnPresser : private juce::Timer
    {
    public:
        ReturnPresser()                                             { startTimer (1); }
        ~ReturnPresser() override                                   { stopTimer(); }

        double getReturnTime() const noexcept                       { return returnTime; }

    private:
        void timerCallback() override
        {
            auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
            auto* dialog = window != nullptr ? dynamic_cast<QuantizeComponent*> (window->getContentComponent()) : nullptr;

            if (dialog == nullptr || ! dialog->hasKeyboardFocus (false) || dialog->getPeer() == nullptr)
                return;

            stopTimer();
            returnTime = juce::Time::getMillisecondCounterHiRes();
            dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey, 0, 0));
        }

        double returnTime = 0.0;
    };

    enum class Side { window, action };
    enum class Dialog { first, none };

    /** The notes all selected in a piano-roll window. With Dialog::first, each iteration
        opens the dialog and presses Return, which quantizes them in one undo step, undone
        untimed; the real time from Return to the notes quantized is noted. Then one of the
        two sides is timed, so that both start in the same state the dialog's modal loop
        leaves behind (its windows and events cool the caches and reshape the heap, which
        costs any work that follows it a few times what it costs in a tight loop). With
        Dialog::none the window's side runs in a tight loop, to set beside BM_Quantize:

        - window: the window's part of the path once the dialog has said "Quantize":
          collecting the selected notes, building the action from them, opening the
          named transaction and performing the step through the undo history, with the
          window's grid, lane and the list itself listening.
        - action: the action alone on the same list, as BM_Quantize times it: building
          it from the notes in hand (one copy) and performing it. The window lets go of
          the list, untimed, just before, so that nothing but the list listens.

        Undoing the step and freeing it are left out on both sides, as in BM_Quantize. */
    void BM_QuantizeFromWindow (benchmark::State& state, Side timed, Dialog dialog)
    {
        DiscardingLogger logger;
        juce::Logger::setCurrentLogger (&logger);

        UIDGenerator ids;
        juce::CriticalSection lock;
        PianoRollEventList list (&ids, &lock);
        const auto notesInHand = makeNotes (list, (int) state.range (0), true);
        list.addEvents (notesInHand, false, Timestamp());

        UndoManagerEx undoManager (100000, 30);
        {
            PianoRollComponent window (&undoManager);
            window.setPianoRollEventList (&list);
            juce::ApplicationCommandTarget::InvocationInfo quantize (PianoRollComponent::quantizeCommand);

            const auto undoQuantize = [&]
            {
                if (undoManager.getUndoDescription() != "Quantize selected notes" || ! undoManager.undo())
                    state.SkipWithError ("the dialog did not quantize");

                // The undone step would be dropped by the next one: not the window's cost.
                undoManager.clearUndoHistory();
            };

            for (auto _ : state)
            {
                if (dialog == Dialog::first)
                {
                    state.PauseTiming();
                    {
                        ReturnPresser presser;
                        window.perform (quantize);
                        returnToDoneMilliseconds.push_back (juce::Time::getMillisecondCounterHiRes() - presser.getReturnTime());
                    }
                    undoQuantize();
                    state.ResumeTiming();
                }

                if (timed == Side::window)
                {
                    window.quantizeSelectedNotes();

                    state.PauseTiming();
                    undoQuantize();
                    state.ResumeTiming();
                }
                else
                {
                    state.PauseTiming();
                    window.setPianoRollEventList (nullptr);
                    state.ResumeTiming();

                    auto action = std::make_unique<UndoableAction_PianoRollEventList_Quantize_Events> (&list, notesInHand,
                                                                                                      Timestamp (1, 4), 1.0, true);
                    action->perform();

                    state.PauseTiming();
                    action->undo();
                    action.reset();
                    window.setPianoRollEventList (&list);
                    state.ResumeTiming();
                }
            }

            window.setPianoRollEventList (nullptr);
        }

        juce::Logger::setCurrentLogger (nullptr);
        state.SetItemsProcessed (state.iterations() * state.range (0));
    }

    constexpr int repetitions = 9;
    // Each opening of the dialog waits for its focus timer: a few per repetition.
    constexpr int dialogIterations = 5;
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

    // The dialog needs a display (the CI runs the benchmarks under Xvfb).
    const juce::ScopedJuceInitialiser_GUI gui;
    const testsupport::ScopedXErrorsIgnored xErrors;
    const bool withDialog = testsupport::hasXDisplay();

    if (withDialog)
    {
        for (const auto side : { Side::window, Side::action })
        {
            auto* b = benchmark::RegisterBenchmark (side == Side::window ? "Quantize/dialog" : "Quantize/dialogAction",
                                                    BM_QuantizeFromWindow, side, Dialog::first);
            b->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (bench::smokeRun() ? 1 : dialogIterations);

            if (! bench::smokeRun())
                b->Repetitions (repetitions);
        }

        auto* b = benchmark::RegisterBenchmark ("Quantize/window", BM_QuantizeFromWindow, Side::window, Dialog::none);
        b->Arg (10000)->Unit (benchmark::kMillisecond);

        if (! bench::smokeRun())
            b->Repetitions (repetitions);

        bench::configure (b);
    }

    benchmark::Initialize (&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    // Medians of the repeated runs (the smoke run's single iteration has none).
    auto millisecondsOf = [&] (const std::string& step, int numNotes, bool cpu)
    {
        const std::string name = "Quantize/" + step + "/" + std::to_string (numNotes);
        double nanoseconds = 0.0;

        for (const auto& candidate : { name + "/repeats:" + std::to_string (repetitions) + "_median",
                                       name + "/iterations:" + std::to_string (dialogIterations) + "/repeats:" + std::to_string (repetitions) + "_median",
                                       name + "/iterations:1", name })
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

    if (withDialog)
    {
        const double hotAction = millisecondsOf ("perform", 10000, false), hotWindow = millisecondsOf ("window", 10000, false);
        const double action = millisecondsOf ("dialogAction", 10000, false), window = millisecondsOf ("dialog", 10000, false);
        auto returnToDone = returnToDoneMilliseconds;
        std::sort (returnToDone.begin(), returnToDone.end());
        const double returnToDoneMedian = returnToDone.empty() ? 0.0 : returnToDone[returnToDone.size() / 2];

        if (action > 0.0 && window > 0.0)
            std::cout << "quantize 10,000 notes right after the dialog: the action alone " << action
                      << " ms, the window's step " << window << " ms, ratio " << window / action
                      << (window <= 1.1 * action ? " (within 1.1)" : " (over 1.1)")
                      << "; in a tight loop the action alone " << hotAction << " ms, the window's step " << hotWindow
                      << " ms, ratio " << (hotAction > 0.0 ? hotWindow / hotAction : 0.0)
                      << "; Return to done " << returnToDoneMedian << " ms"
                      << (returnToDoneMedian < 100.0 ? " (under 100 ms)" : " (OVER 100 ms)")
                      << ", mostly the modal loop's 20 ms slice ending asleep and the dialog's window closing\n";
    }
    else
    {
        std::cout << "no display: the quantize dialog was not timed\n";
    }

    benchmark::Shutdown();
    return 0;
}
