/*
 * Caps how many modules, connections, pins and audio lines a restore on one thread may build. The
 * outermost Scope creates the budget and publishes it through a thread-local pointer; Scopes built
 * while it lives draw on the same counters. Each take call either deducts from what is left or
 * counts a refusal, and the outermost Scope logs the refusals as it closes. Limits per kind sit in
 * a separate map that outlives the budgets.
 */
#include "audio/audiograph/VOXE/VOXE_RestoreBudget.h"

namespace VOXE
{

namespace
{
    // Restores run on one thread from start to end; nested ones find the open budget here.
    thread_local RestoreBudget* openBudget = nullptr;

    /** Set while factories register at start-up, read by restores afterwards. */
    std::map<juce::String, unsigned>& limitedKinds()
    {
        static std::map<juce::String, unsigned> kinds;
        return kinds;
    }

    void log (const juce::String& text)
    {
        juce::Logger::writeToLog ("Graph restore: " + text);
    }
}

void RestoreBudget::limitModulesOfKind (const juce::String& className, unsigned maxPerRestore)
{
    // A limit of 0 refuses the kind altogether, and 5000 is stored as 2048, which takeModule
    // treats as no limit of its own.
    limitedKinds()[className] = juce::jmin (maxPerRestore, maxModules);
}

unsigned RestoreBudget::getMaxModulesOfKind (const juce::String& className)
{
    const auto& kinds = limitedKinds();
    const auto found = kinds.find (className);
    return found != kinds.end() ? found->second : maxModules;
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

    // Cleared before opened is destroyed; otherwise the next Scope on this thread would find a
    // dangling pointer and open no budget.
    openBudget = nullptr;
    opened->logWhatWasSkipped();
}

void RestoreBudget::logWhatWasSkipped() const
{
    for (const auto& [className, skipped] : modulesOfKindSkipped)
        log (juce::String (skipped) + " modules of the kind \"" + className + "\" were not loaded: a restore builds at most "
             + juce::String (getMaxModulesOfKind (className)) + " of them");

    if (modulesSkipped > 0)
        log (juce::String (modulesSkipped) + " modules were not loaded: a restore builds at most "
             + juce::String (maxModules) + " modules");

    if (connectionsSkipped > 0)
        log (juce::String (connectionsSkipped) + " connections were not loaded: a restore builds at most "
             + juce::String (maxConnections) + " connections");

    if (pinsSkipped > 0)
        log (juce::String (pinsSkipped) + " pins with " + juce::String (audioLinesSkipped)
             + " audio lines were not loaded: a restore builds at most " + juce::String (maxPins) + " pins and "
             + juce::String (maxAudioLines) + " audio lines");
}

bool RestoreBudget::Scope::takeModule (const juce::String& className)
{
    auto& budget = *openBudget;

    // The total is checked first, so a module refused here is not also counted under its kind.
    if (budget.modulesLeft == 0)
    {
        ++budget.modulesSkipped;
        return false;
    }

    const auto limit = getMaxModulesOfKind (className);

    if (limit < maxModules)
    {
        auto& taken = budget.modulesOfKindTaken[className];

        if (taken >= limit)
        {
            ++budget.modulesOfKindSkipped[className];
            return false;
        }

        ++taken;
    }

    --budget.modulesLeft;
    return true;
}

bool RestoreBudget::Scope::takeConnection()
{
    auto& budget = *openBudget;

    if (budget.connectionsLeft == 0)
    {
        ++budget.connectionsSkipped;
        return false;
    }

    --budget.connectionsLeft;
    return true;
}

bool RestoreBudget::Scope::takePin (unsigned numAudioLines)
{
    auto& budget = *openBudget;

    // Both are tested before either is deducted. With 10 lines left, a 64-line pin is refused
    // while a later 2-line pin still fits.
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
