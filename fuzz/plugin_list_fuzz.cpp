// Feeds arbitrary bytes to the known-plugin list loader, as a damaged or hostile
// pluginList.xml would reach it: written to a file and loaded by
// AudioPluginToolBox::loadPluginList, the program's own path. A list that loads must
// come back the same from the text the program saves it as.

#include "audio/plugins/AudioPluginToolBox.h"
#include "misc/LenientXmlReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    /** JUCE, the toolbox and the input file, made on the first input and gone before
        JUCE's leak checks run at exit. */
    struct Session
    {
        ~Session()
        {
            input.deleteFile();
            AudioPluginToolBox::deleteInstance();
        }

        juce::ScopedJuceInitialiser_GUI juce;
        AudioPluginToolBox& toolBox = *AudioPluginToolBox::getInstance();
        const juce::File input = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getChildFile ("fuzz_plugin_list_" + juce::Uuid().toString() + ".xml");
    };

    // A fresh file through plain stdio: JUCE's file streams sync to disk when flushed,
    // and a file emptied and rewritten in place is flushed by the file system when
    // closed; either makes this target twenty times slower.
    void write (const juce::File& file, const uint8_t* data, size_t size)
    {
        std::remove (file.getFullPathName().toRawUTF8());
        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
        check (out != nullptr);
        check (std::fwrite (data, 1, size, out) == size);
        check (std::fclose (out) == 0);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Session session;
    auto& list = *session.toolBox.getPluginList();

    write (session.input, data, size);
    list.clear();

    if (! session.toolBox.loadPluginList (session.input))
        return 0;

    const auto saved = parseXmlLeniently (session.toolBox.createPluginListText());
    check (saved != nullptr);

    PluginListEx again;
    again.recreateFromXml (*saved);
    check (again.createXml()->isEquivalentTo (list.createXml().get(), false));
    return 0;
}
