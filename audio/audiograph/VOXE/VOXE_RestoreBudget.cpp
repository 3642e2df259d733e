#include "audio/audiograph/VOXE/VOXE_RestoreBudget.h"

#include <juce_core/juce_core.h>

namespace VOXE
{

namespace
{
    // Restores run on one thread from start to end; nested ones find the open budget here.
    thread_local RestoreBudget* openBudget = nullptr;
}

RestoreBudget::Scope::Scope()
{
    if (openBudget == nullptr)
    {
        opened = std::make_unique<RestoreBudget>();
        openBudget = opened.get();
    }
}

RestoreBudget::Scope::~Scope()
{
    if (opened == nullptr)
        return;

    openBudget = nullptr;

    if (opened->pinsSkipped > 0)
        juce::Logger::writeToLog ("Graph restore: " + juce::String (opened->pinsSkipped) + " pins with "
                                  + juce::String (opened->audioLinesSkipped) + " audio lines were not loaded: a restore builds at most "
                                  + juce::String (maxPins) + " pins and " + juce::String (maxAudioLines) + " audio lines");
}

bool RestoreBudget::Scope::takePin (unsigned numAudioLines)
{
    auto& budget = *openBudget;

    if (budget.pinsLeft == 0 || numAudioLines > budget.audioLinesLeft)
    {
        ++budget.pinsSkipped;
        budget.audioLinesSkipped += numAudioLines;
        return false;
    }

    --budget.pinsLeft;
    budget.audioLinesLeft -= numAudioLines;
    return true;
}

} // namespace VOXE
