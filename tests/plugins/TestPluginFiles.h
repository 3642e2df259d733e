#pragma once

#include "audio/plugins/AudioPluginToolBox.h"
#include "testplugins/vst2/rackmere_test_probe.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

#include <memory>

/** Where the project's own test plugins are built, and instances of them made the way
    the host makes them (through the toolbox's formats). */
namespace testplugins
{

inline juce::File folder()                                 { return juce::File (RACKMERE_TEST_PLUGINS_DIR); }
inline juce::File vst2Plugin (const juce::String& name)    { return folder().getChildFile ("vst").getChildFile (name + ".so"); }
inline juce::File vst3Plugin()                             { return folder().getChildFile ("vst3").getChildFile ("RackmereTest.vst3"); }

/** The first type a format finds in the file. */
inline std::unique_ptr<juce::PluginDescription> describe (const juce::File& file)
{
    auto& formats = AudioPluginToolBox::getInstance()->getAudioPluginFormatManager();
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
        if (format->fileMightContainThisPluginType (file.getFullPathName()))
            format->findAllTypesForFile (found, file.getFullPathName());

    return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*found[0]);
}

/** A new instance of the file's first type (owned by the caller), or null. */
inline juce::AudioPluginInstance* instantiate (const juce::File& file)
{
    auto description = describe (file);

    if (description == nullptr)
        return nullptr;

    juce::String error;
    return AudioPluginToolBox::getInstance()->getAudioPluginFormatManager()
               .createPluginInstance (*description, 44100.0, 512, error).release();
}

/** What a VST 2 test plugin instance saw of its host; null for any other instance.
    The probe belongs to the plugin's own file, which the host has already loaded. */
inline const RackmereTestProbe* probeOf (juce::AudioPluginInstance& instance)
{
    const auto file = instance.getPluginDescription().fileOrIdentifier;
    void* library = dlopen (file.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);

    if (library == nullptr)
        return nullptr;

    struct FindEffect : juce::ExtensionsVisitor
    {
        void visitVSTClient (const VSTClient& client) override    { effect = client.getAEffectPtr(); }

        const void* effect = nullptr;
    };

    FindEffect visitor;
    instance.getExtensions (visitor);

    const auto probe = reinterpret_cast<RackmereTestProbeFunction> (dlsym (library, RACKMERE_TEST_PROBE_SYMBOL));
    const RackmereTestProbe* found = probe != nullptr && visitor.effect != nullptr ? probe (visitor.effect) : nullptr;
    dlclose (library); // the host's own reference keeps it loaded
    return found;
}

} // namespace testplugins
