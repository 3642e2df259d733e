// Restores a plugin module from a project chunk whose VST 2 plugin state is the input,
// as a damaged project would bring it. The chunk names the project's own test effect,
// so every input reaches the state check and, once that passes, JUCE's VST 2 loader
// and the plugin itself.
//
// Whatever the state, the module must come back holding the plugin; a refused state
// leaves the plugin at its defaults; and the state the restored plugin saves must be
// taken back by the plugin.

#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "audio/plugins/PluginStateRestore.h"
#include "misc/Chunk.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
    constexpr float defaultGain = 0.5f, defaultLatency = 0.0f;

    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "plugin_module_chunk: %s\n", what);
        std::abort();
    }

    /** Keeps the refusals the restore logs, so that each input can be judged by them. */
    struct RefusalLog : juce::Logger
    {
        void logMessage (const juce::String& message) override   { refused = refused || message.contains ("refused"); }

        bool refused = false;
    };

    struct Releaser
    {
        void operator() (VOXE::JUCEAudioPluginModule* module) const   { module->release(); }
    };

    using ModulePtr = std::unique_ptr<VOXE::JUCEAudioPluginModule, Releaser>;

    struct Host
    {
        Host()
        {
            juce::Logger::setCurrentLogger (&log);

            // Nothing here may ask the user: a plugin that did not load is a finding.
            VOXE::JUCEAudioPluginModule::setMissingPluginWarningHandler ([] (const juce::String&, const juce::String&)
            {
                fail ("the test effect did not load");
            });

            const auto file = juce::File (RACKMERE_TEST_PLUGINS_DIR).getChildFile ("vst/RackmereEffect.so");
            auto& formats = AudioPluginToolBox::getInstance()->getAudioPluginFormatManager();
            juce::OwnedArray<juce::PluginDescription> found;

            for (auto* format : formats.getFormats())
                if (format->getName() == "VST")
                    format->findAllTypesForFile (found, file.getFullPathName());

            if (found.isEmpty())
                fail ("the test effect is not built (" RACKMERE_TEST_PLUGINS_DIR "/vst/RackmereEffect.so)");

            // An instance held throughout keeps the plugin's file loaded between inputs.
            juce::String error;
            held = formats.createPluginInstance (*found[0], 44100.0, 512, error);

            if (held == nullptr)
                fail ("the test effect does not instantiate");

            descriptionText = PluginDescriptionEx (*found[0]).toXmlDocumentText();

            // The effect's own state must come back whole. This first restore also makes
            // what JUCE creates on first use (the timer thread among it), so that it
            // outlives this host and goes at its shutdown rather than after its leak
            // counters.
            juce::MemoryBlock state;
            held->getStateInformation (state);
            const auto module = restore (state.getData(), state.getSize());

            if (module->getPlugin() == nullptr || log.refused)
                fail ("the test effect's own state does not restore");
        }

        /** A new module restored from the chunk a project keeps for the effect, with the
            state given; refusals of the state are noted in the log. */
        ModulePtr restore (const void* state, size_t size)
        {
            Chunk chunk (VOXE::JUCEAudioPluginModule::chunkId, "JUCEAudioPluginModule");
            chunk.addString ("class", "JUCEAudioPluginModule");
            chunk.addInt16 ("revision", (int16_t) VOXE::JUCEAudioPluginModule::chunkRevision);
            chunk.addString ("pluginDescription", descriptionText.toRawUTF8());
            // Not copied: the input's own buffer, exactly as long as the input.
            chunk.addBinary ("pluginState", state, size, false);

            auto* module = new VOXE::JUCEAudioPluginModule (nullptr);
            module->retain();
            ModulePtr owner (module);

            log.refused = false;
            module->restoreFromChunk (chunk);
            return owner;
        }

        ~Host()
        {
            held.reset();
            juce::Logger::setCurrentLogger (nullptr);
        }

        // The plugin host's formats post to and time on the message thread: this one.
        juce::ScopedJuceInitialiser_GUI framework;
        RefusalLog log;
        std::unique_ptr<juce::AudioPluginInstance> held;
        juce::String descriptionText;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Host host;

    const auto module = host.restore (data, size);
    auto* plugin = module->getPlugin();

    if (plugin == nullptr)
        fail ("the module came back without its plugin");

    if (host.log.refused && (plugin->getParameters()[0]->getValue() != defaultGain
                              || plugin->getParameters()[1]->getValue() != defaultLatency))
        fail ("a refused state changed the plugin");

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    if (! restorePluginState (*plugin, saved.getData(), saved.getSize()))
        fail ("the plugin's own state was refused");

    return 0;
}
