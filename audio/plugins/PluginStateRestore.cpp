/*
 * Screens a saved plugin state by plugin format before JUCE's setStateInformation sees it. A VST 2
 * state is checked against what the instance reports about itself and goes on as a copy with ASCII
 * names; a VST3 state goes on as the block rebuilt from it. Each refusal writes one log line and
 * returns false before the instance's state is touched, while an empty state returns false
 * silently.
 */
#include "audio/plugins/PluginStateRestore.h"

#include "audio/plugins/PluginInstanceEx.h"
#include "audio/plugins/Vst2StateValidator.h"
#include "audio/plugins/Vst3StateRebuilder.h"

#include <limits>

namespace
{
    /** What JUCE's VST 2 loader will take from the instance while it loads. */
    Vst2StateValidator::Plugin describeForLoader (juce::AudioPluginInstance& instance)
    {
        Vst2StateValidator::Plugin plugin;
        plugin.numPrograms = instance.getNumPrograms();
        plugin.currentProgram = instance.getCurrentProgram();
        plugin.keepsStateInChunks = PluginInstanceEx::keepsVst2StateInChunks (instance);
        return plugin;
    }

    void logRefusal (const juce::AudioPluginInstance& instance, const juce::String& reason)
    {
        const auto description = instance.getPluginDescription();
        juce::Logger::writeToLog ("Plugin \"" + description.name + "\" (" + description.fileOrIdentifier
                                  + "): saved state refused, " + reason + "; the plugin keeps its default state");
    }
}

bool restorePluginState (juce::AudioPluginInstance& instance, const void* data, size_t size)
{
    // Nothing was saved: the plugin keeps its default state without a word.
    if (data == nullptr || size == 0)
        return false;

    // setStateInformation takes its size as an int, so this limit keeps the casts below from
    // changing the number.
    if (size > (size_t) std::numeric_limits<int>::max())
    {
        logRefusal (instance, "the state is larger than 2 GB");
        return false;
    }

    if (PluginInstanceEx::isVst2 (instance))
    {
        // One validator serves both calls: the name walk uses the same current program as the
        // check, so it stays within the bytes the check covered.
        const Vst2StateValidator validator (describeForLoader (instance));
        const auto verdict = validator.check (data, size);

        if (verdict.failed())
        {
            logRefusal (instance, verdict.getErrorMessage());
            return false;
        }

        const auto forLoader = validator.withAsciiProgramNames (data, size);
        instance.setStateInformation (forLoader.getData(), (int) forLoader.getSize());
        return true;
    }

    if (PluginInstanceEx::isVst3 (instance))
    {
        juce::MemoryBlock rebuilt;
        const auto verdict = Vst3StateRebuilder::rebuild (data, size, rebuilt);

        if (verdict.failed())
        {
            logRefusal (instance, verdict.getErrorMessage());
            return false;
        }

        instance.setStateInformation (rebuilt.getData(), (int) rebuilt.getSize());
        return true;
    }

    // No format check applies here; the caller's own bytes go through, not a copy.
    instance.setStateInformation (data, (int) size);
    return true;
}
