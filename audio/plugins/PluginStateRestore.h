#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

/**
    Hands a stored state to a plugin instance. Every saved state (a project's plugin
    module, a plugin kept as XML, a duplicated plugin) reaches its plugin through here.

    JUCE's VST 2 loader believes the counts and sizes inside a state, so a VST 2 state
    is checked first (see Vst2StateValidator); JUCE's VST3 loader parses the state's
    XML with JUCE's own parser, so a VST3 state is checked and JUCE gets a copy made
    from what was checked (see Vst3StateRebuilder). One that does not pass is not
    handed over: the refusal goes to the log, naming the plugin and what is wrong, and
    the plugin keeps the state it has. States of other formats go to JUCE as they are.
    An empty state is not handed over (a plugin could take it for a state to load):
    nothing was saved, so nothing is logged either.

    True when the state was handed over. Message thread.
*/
bool restorePluginState (juce::AudioPluginInstance& instance, const void* data, size_t size);
