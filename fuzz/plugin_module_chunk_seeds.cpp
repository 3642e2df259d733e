// Writes the seed states of the plugin module chunk fuzz target into a folder: what JUCE
// saves for the project's own test effect (its chunk in bank and program form, at the
// defaults and changed), and the effect's parameters as a bank and as a program, the
// forms JUCE saves for plugins without chunks.
//   make_plugin_module_chunk_seeds <folder>

#include "audio/plugins/AudioPluginToolBox.h"
#include "tests/plugins/Vst2StateBytes.h"

namespace
{
    void write (const juce::File& file, const void* data, size_t size)
    {
        file.deleteFile();
        file.replaceWithData (data, size);
    }

    void writeStates (juce::AudioPluginInstance& effect, const juce::File& folder, const juce::String& suffix)
    {
        juce::MemoryBlock state;
        effect.getStateInformation (state);
        write (folder.getChildFile ("bank_chunk" + suffix), state.getData(), state.getSize());

        effect.getCurrentProgramStateInformation (state);
        write (folder.getChildFile ("program_chunk" + suffix), state.getData(), state.getSize());
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 1;

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    const auto file = juce::File (RACKMERE_TEST_PLUGINS_DIR).getChildFile ("vst/RackmereEffect.so");
    juce::VSTPluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, file.getFullPathName());

    if (found.isEmpty())
        return 1;

    juce::String error;
    auto effect = format.createInstanceFromDescription (*found[0], 44100.0, 512, error);

    if (effect == nullptr)
        return 1;

    writeStates (*effect, folder, "_default");
    effect->getParameters()[0]->setValue (0.8f);
    effect->getParameters()[1]->setValue (1.0f);
    writeStates (*effect, folder, "_changed");

    const int numParams = effect->getParameters().size();
    const auto bank = Vst2StateBytes::bank (effect->getNumPrograms(), numParams, effect->getNumPrograms());
    write (folder.getChildFile ("parameter_bank"), bank.data(), bank.size());

    const auto program = Vst2StateBytes::program (numParams);
    write (folder.getChildFile ("parameter_program"), program.data(), program.size());
    return 0;
}
