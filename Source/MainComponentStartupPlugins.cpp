// The main component's start-up plugins and its timer.

#include "Source/MainComponent.h"

#include "audio/audiograph/VOXE/VOXE_Pin.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/plugins/AudioPluginToolBox.h"

namespace
{
    /** JUCE makes a plugin only through a named format: the one that recognises the file. */
    juce::String formatRecognising (const juce::String& path)
    {
        for (auto* format : AudioPluginToolBox::getInstance()->getAudioPluginFormatManager().getFormats())
            if (format->fileMightContainThisPluginType (path))
                return format->getName();

        return {};
    }

    /** The graph's own pin of that kind and name (the fixed pins), or null. */
    VOXE::Pin* findGraphPin (VOXE::Graph& graph, VOXE::Direction direction, VOXE::MediaType type, const juce::String& name)
    {
        for (int i = 0; i < (int) graph.getNumPins (direction, type); ++i)
            if (auto* pin = graph.getPin (direction, type, i); pin != nullptr && pin->getName() == name)
                return pin;

        return nullptr;
    }

    bool isSwitchRatherThanPlugin (const juce::String& entry)
    {
        return entry.startsWith ("-") || entry == "YES" || entry == "NO";
    }
}

void MainComponent::loadPlugins (const juce::StringArray& entries)
{
    pendingPlugins = entries;

    if (entries.isEmpty())
        setViewMode (ModularViewAndMidiKeyboard, true);
}

void MainComponent::timerCallback()
{
    // Each job is taken off before it runs: loading a plugin or opening an editor may run
    // the message loop, and with it this timer again.
    if (! pendingPlugins.isEmpty())
    {
        const auto entries = pendingPlugins;
        pendingPlugins.clear();
        loadStartupPlugins (entries);
    }

    resizePluginWindowIfPossible();

    if (reopenEditors)
    {
        reopenEditors = false;
        VOXE::openAllEditorsForGraph (rootGraph, true);
    }
}

void MainComponent::loadStartupPlugins (const juce::StringArray& entries)
{
    int numLoaded = 0;

    // Every entry takes a row, a skipped one too.
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto entry = entries[i].unquoted();

        if (entry.isEmpty() || isSwitchRatherThanPlugin (entry))
            continue;

        // A path given relative to where the program was started from.
        const auto path = juce::File::isAbsolutePath (entry) ? entry
                                                            : juce::File::getCurrentWorkingDirectory().getChildFile (entry).getFullPathName();

        if (addPlugin (path, 300, i * 130 + 20) != nullptr)
            ++numLoaded;
    }

    if (numLoaded == 1)
    {
        setViewMode (PluginOnly, true);
        resizeToBestSize (false);
    }
    else
    {
        setViewMode (ModularViewAndMidiKeyboard, true);
    }
}

juce::AudioPluginInstance* MainComponent::addPlugin (const juce::String& path, int x, int y)
{
    PluginDescriptionEx description;
    description.fileOrIdentifier = path;
    description.pluginFormatName = formatRecognising (path);

    if (description.pluginFormatName.isEmpty())
        return nullptr;

    auto instance = AudioPluginToolBox::getInstance()->createPluginFromPluginDescription (&description);

    if (instance == nullptr)
        return nullptr;

    auto* plugin = instance.get();
    auto* module = new VOXE::JUCEAudioPluginModule (instance.release());

    float oldX, oldY, width, height;
    module->getBounds (oldX, oldY, width, height);
    module->setBounds ((float) x, (float) y, width, height);

    // Loading at start-up is not an edit: no undo action.
    rootGraph->addModule (module);

    auto connect = [] (VOXE::Pin* from, VOXE::Pin* to)
    {
        if (from != nullptr && to != nullptr)
            from->connectTo (*to, true);
    };

    auto& graph = *rootGraph;
    connect (findGraphPin (graph, VOXE::In, VOXE::Events, "MIDI In"), module->getPin (VOXE::In, VOXE::Events, 0));
    connect (module->getPin (VOXE::Out, VOXE::Events, 0), findGraphPin (graph, VOXE::Out, VOXE::Events, "MIDI Out"));
    connect (findGraphPin (graph, VOXE::In, VOXE::Audio, "Audio In"), module->getPin (VOXE::In, VOXE::Audio, 0));
    connect (module->getPin (VOXE::Out, VOXE::Audio, 0), findGraphPin (graph, VOXE::Out, VOXE::Audio, "Audio Out"));

    return plugin;
}

void MainComponent::childBoundsChanged (juce::Component* child)
{
    // The holder window followed an editor that resized itself: the window's minimum
    // follows too, and the holder is placed again.
    if (child != nullptr && child == pluginHolder.get() && holderIsWindow)
        resizeToBestSize (true);
}
