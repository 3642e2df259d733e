#pragma once

#include "audio/plugins/PluginDescriptionEx.h"
#include "audio/plugins/PluginListEx.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

/**
    The process-wide home of plugin hosting: the plugin format manager (VST 2 and
    VST3), the one list of known plugin types with its file pluginList.xml, the
    plugins menu built from that list, and the making of plugin instances.

    Instances are made synchronously at 44100 Hz with blocks of 512 samples; whoever
    plays them prepares them for the real settings.

    Made on first use, deleted at shutdown. Message thread only.
*/
class AudioPluginToolBox : public juce::DeletedAtShutdown
{
public:
    static constexpr double initialSampleRate = 44100.0;
    static constexpr int initialBlockSize = 512;

    AudioPluginToolBox();
    ~AudioPluginToolBox() override;

    JUCE_DECLARE_SINGLETON (AudioPluginToolBox, false)

    //==============================================================================
    PluginListEx* getPluginList() noexcept                                  { return &pluginList; }
    juce::AudioPluginFormatManager& getAudioPluginFormatManager() noexcept  { return formatManager; }

    /** Rebuilds the list from the file. A file that is missing, unreadable or not XML
        leaves the list as it was (and answers false); a document whose root is not
        "KNOWNPLUGINS" empties it. */
    bool loadPluginList (const juce::File& file);

    /** Writes the list to the file. The text goes to a temporary file beside it that
        replaces the old file only once it is completely written, so a failed save
        (false) leaves the old list in place. */
    bool savePluginList (const juce::File& file);

    /** The text savePluginList writes: the XML declaration and an empty line, the
        line "PluginsList", then the list's "KNOWNPLUGINS" element with attributes
        wrapped past 60 characters. */
    juce::String createPluginListText() const;

    //==============================================================================
    /** Rebuilds the plugins menu and returns it. Rebuilding sorts the list itself by
        name; item i (id PluginListEx::menuIdBase + i) is the i-th type, shown by its
        name (its descriptive name when it has none) and format, as "Name (VST3)".
        Ids therefore follow the latest sort: an id from an older menu may now stand
        for another type. Types the host refuses to load (isRefusedByScan) are shown
        disabled. */
    const juce::PopupMenu& getPluginsPopupMenu();

    /** The listed type an item id of the plugins menu stands for, or null. */
    const PluginDescriptionEx* getPluginDescriptionForPopupMenuId (int menuItemId) const;

    /** A new instance of the type the menu id stands for; null when the id stands for
        none or the plugin cannot be made. */
    std::unique_ptr<juce::AudioPluginInstance> getAudioPluginInstanceForPopupMenuId (int menuItemId);

    //==============================================================================
    /** Whether the host refuses to load the plugin because the scan found it unfit: the
        description, or any listed entry for its file, is marked failed (-1) or crashed
        (-2). Loading such a file here would take the host down as it took the scanner.
        A not-verified entry (-3) is not refused: the user who skipped verification may
        still choose it. Every way of making an instance asks this first. */
    bool isRefusedByScan (const PluginDescriptionEx& description) const;

    /** A new instance of the described plugin; null for a null description, a refused
        one, or when it cannot be made (the reason goes to the log). */
    std::unique_ptr<juce::AudioPluginInstance> createPluginFromPluginDescription (const PluginDescriptionEx* description);

    /** A stand-in for a plugin that cannot be made as described, typically one that
        moved to another file: the first listed type, in list order, with the same
        format and name that can be made. Entries with a scan mark never stand in: a
        marked entry's name is only its file's name, and it has not been loaded by a
        scan. Null, with the reason in error, when none. */
    std::unique_ptr<juce::AudioPluginInstance> createAlternativePlugin (const PluginDescriptionEx& description,
                                                                        juce::String& error);

    /** The instance for a plugin a saved project names: the described plugin, or else
        an alternative (createAlternativePlugin). Nothing is loaded, not even a stand-in,
        when the saved description carries a scan mark (a project saves real types only)
        or the scan refused its file. Null, with the reason in error, when none. */
    std::unique_ptr<juce::AudioPluginInstance> createPluginForProject (const PluginDescriptionEx& saved,
                                                                       juce::String& error);

    //==============================================================================
    /** Appends the folders a scan searches: the folders of $VST_PATH (colon-separated)
        when it is set, otherwise the usual VST 2 folders (~/.vst, ~/.lxvst and the
        vst and lxvst folders of /usr/lib and /usr/local/lib); then the VST3 folders
        ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3. With an override set, the
        override's folders instead. */
    void getVSTPluginsFolders (juce::Array<juce::File>& folders) const;

    /** Replaces the plugin folders with fixed ones (nullopt goes back to the usual
        folders); tests use it to keep scans away from the machine's plugins. */
    void setPluginFoldersOverride (std::optional<juce::Array<juce::File>> folders);

    //==============================================================================
    /** Shows the plugins menu at the mouse, scrolled to the given item id (0 for
        none), and returns the chosen type; null when the menu was dismissed. failed
        is set when the chosen id stands for no type. */
    const PluginDescriptionEx* choosePluginAndReturnPluginDescription (int itemIdToShow, bool& failed);

    /** Like choosePluginAndReturnPluginDescription, then makes the instance; failed is
        also set when it cannot be made. */
    std::unique_ptr<juce::AudioPluginInstance> choosePlugin (int itemIdToShow, bool& failed);

    /** A new instance of the same plugin with the original's state copied in. */
    std::unique_ptr<juce::AudioPluginInstance> duplicatePlugin (juce::AudioPluginInstance& original);

    /** "PluginState<number>" holding the plugin's "PLUGIN" element and, in "data",
        its state as hexadecimal text. */
    std::unique_ptr<juce::XmlElement> getXmlFromPlugin (juce::AudioPluginInstance& instance, int number);

    /** Makes the plugin an element of getXmlFromPlugin describes and gives it the
        stored state; null when the element holds no description or the plugin
        cannot be made. */
    std::unique_ptr<juce::AudioPluginInstance> createPluginFromXml (const juce::XmlElement& xml);

private:
    void updatePluginsPopupMenu();
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const PluginDescriptionEx& description, juce::String& error);

    juce::AudioPluginFormatManager formatManager;
    PluginListEx pluginList;
    juce::PopupMenu pluginsMenu;
    std::optional<juce::Array<juce::File>> pluginFoldersOverride;

    JUCE_DECLARE_NON_COPYABLE (AudioPluginToolBox)
};

//==============================================================================
/** Hexadecimal text back to bytes, for the plugin states kept as text. */
struct MemoryBlockEx
{
    /** Reads the text's bytes as hexadecimal digits (0-9, a-f, A-F), two to a byte,
        high digit first; any other byte is passed over and a lone last digit is
        dropped. */
    static juce::MemoryBlock loadFromHexString (const juce::String& text);
};
