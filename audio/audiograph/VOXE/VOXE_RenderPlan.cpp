#include "audio/audiograph/VOXE/VOXE_Graph.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>

namespace VOXE
{

namespace
{
    constexpr MediaType typesInOrder[] = { Audio, Events, Automation };

    RenderStep::Kind kindOf (const Connection& c) noexcept
    {
        switch (c.getMediaType())
        {
            case Events:     return RenderStep::events;
            case Automation: return RenderStep::automation;
            default:         break;
        }

        // Buffers can change hands only along the one path between two pins; whether the
        // gain, the delay and the buffer sizes allow it is seen block by block.
        const bool onlyInput = c.getDestinationPin()->getNumConnections (In) == 1;

        if (onlyInput && c.getSourcePin()->getNumConnections (Out) == 1)
            return RenderStep::audioExchangeable;

        // A graph's own pins are read by its inner connections, which must find their
        // own lines there; an ordinary module's input pins are only read by the module.
        const Module* destination = c.getDestinationModule();

        if (destination != nullptr && ! destination->isGraph())
            return RenderStep::audioViewable;

        return RenderStep::audio;
    }
}

namespace
{
    /** The lines that the module may take over from the one rendered before it: only
        between ordinary modules, from a single input pin to a single output pin of the
        same number of lines, so that nobody but the two modules ever sees them. */
    RecycledLines recyclableLines (const Module& previous, const Module& module)
    {
        if (previous.isGraph() || module.isGraph() || &previous == &module
             || previous.getNumPins (In, Audio) != 1 || module.getNumPins (Out, Audio) != 1)
            return {};

        auto* spentInput = static_cast<AudioPin*> (previous.getPins (In, Audio)[0]);
        auto* output = static_cast<AudioPin*> (module.getPins (Out, Audio)[0]);

        if (spentInput->getNumAudioLines() == 0 || spentInput->getNumAudioLines() != output->getNumAudioLines())
            return {};

        return { spentInput, output };
    }

    template <typename Object>
    void prefetchObject (const Object* object, size_t size = sizeof (Object)) noexcept
    {
        const auto* bytes = reinterpret_cast<const char*> (object);

        for (size_t offset = 0; offset < size; offset += 64)
            __builtin_prefetch (bytes + offset);
    }
}

void RenderPlan::prefetchForModule (const Module& module, unsigned index) const noexcept
{
    prefetchObject (&module);

    // A connection's renderer reads the first part of it only (its delay line is used
    // only with a delay); a module that wakes only has its sleeping state read.
    const PlannedConnections& planned = modules[index];

    for (unsigned s = 0; s < planned.numSteps; ++s)
    {
        const RenderStep& step = planned.steps[s];
        prefetchObject (step.connection, 128);
        prefetchObject (step.destination, sizeof (AudioPin));
        prefetchObject (step.destinationModule);
    }
}

std::unique_ptr<RenderPlan> RenderPlan::build (const Graph& graph, const Graph& topLevelGraph, uint64_t generation)
{
    std::unique_ptr<RenderPlan> plan (new (std::nothrow) RenderPlan());

    if (plan == nullptr)
        return nullptr;

    plan->topLevel = &topLevelGraph;
    plan->builtForGeneration = generation;

    try
    {
        // Ranges first, pointers once the step array has stopped growing.
        std::vector<std::pair<size_t, unsigned>> moduleRanges, pinRanges;

        auto addSteps = [&] (Connection** connections, unsigned count, std::vector<std::pair<size_t, unsigned>>& ranges)
        {
            ranges.emplace_back (plan->steps.size(), count);

            for (unsigned c = 0; c < count; ++c)
                plan->steps.push_back ({ connections[c], kindOf (*connections[c]),
                                         connections[c]->getDestinationPin(), connections[c]->getDestinationModule() });
        };

        Module** modules = graph.getModules();

        for (unsigned i = 0; i < graph.getNumModules(); ++i)
            addSteps (modules[i]->getConnections (Out), modules[i]->getNumConnections (Out), moduleRanges);

        for (auto type : typesInOrder)
        {
            Pin** inputs = graph.getPins (In, type);

            for (unsigned p = 0; p < graph.getNumPins (In, type); ++p)
                addSteps (inputs[p]->getConnections (Out), inputs[p]->getNumConnections (Out), pinRanges);
        }

        auto resolve = [&plan] (const std::vector<std::pair<size_t, unsigned>>& ranges, std::vector<PlannedConnections>& into)
        {
            into.reserve (ranges.size());

            for (auto& range : ranges)
                into.push_back ({ plan->steps.data() + range.first, range.second });
        };

        resolve (moduleRanges, plan->modules);
        resolve (pinRanges, plan->inputPins);

        plan->recycled.resize (graph.getNumModules());

        for (unsigned i = 1; i < graph.getNumModules(); ++i)
            plan->recycled[i] = recyclableLines (*modules[i - 1], *modules[i]);

        for (auto& step : plan->steps)
            if (step.kind == RenderStep::audioViewable)
                plan->viewingPins.push_back (static_cast<AudioPin*> (step.connection->getDestinationPin()));

        std::sort (plan->viewingPins.begin(), plan->viewingPins.end());
        plan->viewingPins.erase (std::unique (plan->viewingPins.begin(), plan->viewingPins.end()), plan->viewingPins.end());

        std::unordered_map<const Module*, unsigned> position;

        for (unsigned i = 0; i < graph.getNumModules(); ++i)
            position[modules[i]] = i;

        plan->everySourceFirst = true;

        for (unsigned i = 0; i < graph.getNumModules() && plan->everySourceFirst; ++i)
        {
            Connection** incoming = modules[i]->getConnections (In);

            for (unsigned c = 0; c < modules[i]->getNumConnections (In); ++c)
            {
                const Module* source = incoming[c]->getSourceModule();

                // The graph's own inputs have run before any module; a module's own output
                // does not hold it back (readiness ignores it too).
                if (source == &graph || source == modules[i])
                    continue;

                const auto found = position.find (source);

                if (found == position.end() || found->second > i)
                {
                    plan->everySourceFirst = false;
                    break;
                }
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }

    return plan;
}

} // namespace VOXE
