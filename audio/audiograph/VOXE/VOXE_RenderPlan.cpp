#include "audio/audiograph/VOXE/VOXE_Graph.h"

#include <new>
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
        const bool onlyPath = c.getSourcePin()->getNumConnections (Out) == 1
                           && c.getDestinationPin()->getNumConnections (In) == 1;

        return onlyPath ? RenderStep::audioExchangeable : RenderStep::audio;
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
                plan->steps.push_back ({ connections[c], kindOf (*connections[c]) });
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
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }

    return plan;
}

} // namespace VOXE
