/*
 * Keeps the known plugin types and turns them into a menu, into saved text and into live plugin
 * instances. An instance is wanted for a menu choice, a saved project, a state element or a copy
 * of a running plugin; these paths meet in createInstance, and each tests isRefusedByScan before
 * it gets there. Menu ids are positions in the list, so they hold only until the list is next
 * sorted or changed. Plugin state travels as a block of bytes, or as hexadecimal text when it goes
 * into XML, and is applied once the new instance exists.
 */
#include "audio/plugins/AudioPluginToolBox.h"

#include "audio/plugins/PluginStateRestore.h"
#include "misc/LenientXmlReader.h"
#include "misc/utils.h"

#include <csignal>
#include <initializer_list>

namespace
{
    const char* const refusalReason = "the plugin scan found that this plugin fails to load or crashes; it is not loaded";

    /** Copies the state of one instance into another. */
    void copyState (juce::AudioPluginInstance& from, juce::AudioPluginInstance& to)
    {
        juce::MemoryBlock state;
        from.getStateInformation (state);
        restorePluginState (to, state.getData(), state.getSize());
    }
}

JUCE_IMPLEMENT_SINGLETON (AudioPluginToolBox)

AudioPluginToolBox::AudioPluginToolBox()
{
    // Plugins bring sockets and pipes of their own (a VST3 plugin its own copy of the
    // framework's message queue): a write to one whose reader has gone must fail with
    // EPIPE in that plugin, not end the whole host.
    std::signal (SIGPIPE, SIG_IGN);

   #if JUCE_PLUGINHOST_VST
    // The manager takes ownership of the format object, so nothing here deletes it.
    formatManager.addFormat (new juce::VSTPluginFormat());
   #endif
   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
   #endif
}

AudioPluginToolBox::~AudioPluginToolBox()
{
    // Clears the singleton's stored pointer, which would otherwise still point at this object
    // after it is deleted.
    clearSingletonInstance();
}

//==============================================================================
bool AudioPluginToolBox::loadPluginList (const juce::File& file)
{
    // The file keeps the line "PluginsList" between the declaration and the root,
    // which JUCE's own parser refuses.
    auto xml = parseXmlLeniently (file);

    if (xml == nullptr)
        return false;

    pluginList.recreateFromXml (*xml);
    return true;
}

juce::String AudioPluginToolBox::createPluginListText() const
{
    // The dtd text is written as it stands between the XML declaration and the root element. That
    // makes the file one that loadPluginList must read with the lenient parser.
    juce::XmlElement::TextFormat format;
    format.dtd = "PluginsList";
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;

    return pluginList.createXml()->toString (format);
}

bool AudioPluginToolBox::savePluginList (const juce::File& file)
{
    // The string is kept in a local because toRawUTF8 points into it. The byte count leaves out
    // the terminating zero, so none ends up in the file.
    const auto text = createPluginListText();
    return replaceFileContentSafely (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

//==============================================================================
const juce::PopupMenu& AudioPluginToolBox::getPluginsPopupMenu()
{
    updatePluginsPopupMenu();
    return pluginsMenu;
}

void AudioPluginToolBox::updatePluginsPopupMenu()
{
    // Sorting comes before the ids are given out: item i must be type i in the order the list
    // keeps afterwards, or a choice would resolve to another plugin.
    pluginsMenu.clear();
    pluginList.sortAlphabetically();

    for (int i = 0; i < pluginList.getNumTypes(); ++i)
    {
        const auto& type = *pluginList.getType (i);
        const auto& shownName = type.name.isNotEmpty() ? type.name : type.descriptiveName;

        pluginsMenu.addItem (PluginListEx::menuIdBase + i, shownName + " (" + type.pluginFormatName + ")",
                             ! isRefusedByScan (type), false);
    }
}

const PluginDescriptionEx* AudioPluginToolBox::getPluginDescriptionForPopupMenuId (int menuItemId) const
{
    return pluginList.getType (pluginList.getIndexChosenByMenu (menuItemId));
}

std::unique_ptr<juce::AudioPluginInstance> AudioPluginToolBox::getAudioPluginInstanceForPopupMenuId (int menuItemId)
{
    // An id that stands for no type arrives as a null description, which the callee accepts and
    // answers with null.
    return createPluginFromPluginDescription (getPluginDescriptionForPopupMenuId (menuItemId));
}

//==============================================================================
std::unique_ptr<juce::AudioPluginInstance> AudioPluginToolBox::createInstance (const PluginDescriptionEx& description,
                                                                              juce::String& error)
{
    // Synchronous creation: JUCE's formats make their instances on the message thread.
    JUCE_ASSERT_MESSAGE_THREAD
    return formatManager.createPluginInstance (description, initialSampleRate, initialBlockSize, error);
}

bool AudioPluginToolBox::isRefusedByScan (const PluginDescriptionEx& description) const
{
    // The second test matters for descriptions that don't come from the list, such as one read
    // from a project: they may carry no mark of their own while the list has one for the same
    // file.
    return description.isMarkedUnloadable() || pluginList.isFileMarkedUnloadable (description.fileOrIdentifier);
}

std::unique_ptr<juce::AudioPluginInstance> AudioPluginToolBox::createPluginFromPluginDescription (const PluginDescriptionEx* description)
{
    if (description == nullptr)
        return {};

    juce::String error ("Could not create plugin instance!");
    std::unique_ptr<juce::AudioPluginInstance> instance;

    if (isRefusedByScan (*description))
        error = refusalReason;
    else
        instance = createInstance (*description, error);

    // A refusal and a failed creation both end here, so either one leaves a line in the log with
    // its reason.
    if (instance == nullptr)
        juce::Logger::writeToLog ("Plugin \"" + description->name + "\" (" + description->fileOrIdentifier + "): " + error);

    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> AudioPluginToolBox::createAlternativePlugin (const PluginDescriptionEx& description,
                                                                                       juce::String& error)
{
    // Drops the text of an earlier failure, such as the one createPluginForProject has just had,
    // so that an empty error after the loop means no candidate left a reason.
    error.clear();

    // Copies: making a plugin must not depend on the list staying as it is.
    for (const auto& type : pluginList.getTypes())
    {
        if (type.pluginFormatName != description.pluginFormatName || type.name != description.name)
            continue;

        if (type.hasScanMark() || isRefusedByScan (type))
            continue;

        if (auto instance = createInstance (type, error))
        {
            // An earlier candidate may have failed and left its reason here; a success must not be
            // returned together with it.
            error.clear();
            return instance;
        }
    }

    // When candidates were tried and failed, the reason of the last one is kept instead of this
    // general message.
    if (error.isEmpty())
        error = "No other known " + description.pluginFormatName + " plugin is named \"" + description.name + "\"";

    return {};
}

std::unique_ptr<juce::AudioPluginInstance> AudioPluginToolBox::createPluginForProject (const PluginDescriptionEx& saved,
                                                                                      juce::String& error)
{
    // A stand-in is no way round a refusal: the project asked for this very file.
    if (saved.hasScanMark() || isRefusedByScan (saved))
    {
        error = refusalReason;
        return {};
    }

    if (auto instance = createInstance (saved, error))
        return instance;

    return createAlternativePlugin (saved, error);
}

//==============================================================================
void AudioPluginToolBox::getVSTPluginsFolders (juce::Array<juce::File>& folders) const
{
    // An override holding an empty array still counts as set: no folder is added, not even the
    // VST3 ones.
    if (pluginFoldersOverride.has_value())
    {
        folders.addArray (*pluginFoldersOverride);
        return;
    }

    const auto vstPath = juce::SystemStats::getEnvironmentVariable ("VST_PATH", {});

    if (vstPath.isNotEmpty())
    {
        // For example, "/a: :b" splits into "/a", " " and "b"; trimming empties the middle one and
        // it is removed, leaving "/a" and "b" under the working folder.
        auto entries = juce::StringArray::fromTokens (vstPath, ":", {});
        entries.trim();
        entries.removeEmptyStrings();

        // Relative entries are taken from the working folder, as a shell would.
        for (auto& entry : entries)
            folders.add (juce::File::getCurrentWorkingDirectory().getChildFile (entry));
    }
    else
    {
        for (auto* path : { "~/.vst", "~/.lxvst", "/usr/lib/vst", "/usr/lib/lxvst", "/usr/local/lib/vst", "/usr/local/lib/lxvst" })
            folders.add (juce::File (path));
    }

    // VST_PATH is the VST 2 convention; VST3 plugins live in fixed places.
    for (auto* path : { "~/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3" })
        folders.add (juce::File (path));
}

void AudioPluginToolBox::setPluginFoldersOverride (std::optional<juce::Array<juce::File>> folders)
{
    pluginFoldersOverride = std::move (folders);
}

//==============================================================================
const PluginDescriptionEx* AudioPluginToolBox::choosePluginAndReturnPluginDescription (int itemIdToShow, bool& failed)
{
    // Tells the two null results apart: a dismissed menu returns null with failed still false, an
    // id without a type returns null with failed true.
    failed = false;
    updatePluginsPopupMenu();

    // This call blocks until the menu closes and gives 0 when it is dismissed, so 0 can't serve as
    // an item's id.
    const auto chosenId = pluginsMenu.show (itemIdToShow);

    if (chosenId == 0)
        return nullptr;

    auto* description = getPluginDescriptionForPopupMenuId (chosenId);
    failed = description == nullptr;
    return description;
}

std::unique_ptr<juce::AudioPluginInstance> AudioPluginToolBox::choosePlugin (int itemIdToShow, bool& failed)
{
    auto* description = choosePluginAndReturnPluginDescription (itemIdToShow, failed);

    // failed already has the right value here, whether the menu was dismissed or the id stood for
    // nothing.
    if (description == nullptr)
        return {};

    auto instance = createPluginFromPluginDescription (description);
    failed = instance == nullptr;
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> AudioPluginToolBox::duplicatePlugin (juce::AudioPluginInstance& original)
{
    // The copy passes the same scan test as any other plugin, so a running plugin whose file has
    // since been marked can't be duplicated.
    const PluginDescriptionEx description (original.getPluginDescription());
    auto copy = createPluginFromPluginDescription (&description);

    if (copy != nullptr)
        copyState (original, *copy);

    return copy;
}

std::unique_ptr<juce::XmlElement> AudioPluginToolBox::getXmlFromPlugin (juce::AudioPluginInstance& instance, int number)
{
    auto xml = std::make_unique<juce::XmlElement> ("PluginState" + juce::String (number));
    // The description has to be the first child, since createPluginFromXml looks at no other. The
    // release hands the element over to its new parent.
    xml->addChildElement (PluginDescriptionEx (instance.getPluginDescription()).createXml().release());

    juce::MemoryBlock state;
    instance.getStateInformation (state);
    // Group size 0 writes the digits without spaces: the bytes 31 and 160 become "1fa0".
    xml->setAttribute ("data", juce::String::toHexString (state.getData(), (int) state.getSize(), 0));

    return xml;
}

std::unique_ptr<juce::AudioPluginInstance> AudioPluginToolBox::createPluginFromXml (const juce::XmlElement& xml)
{
    auto* descriptionXml = xml.getFirstChildElement();
    PluginDescriptionEx description;

    if (descriptionXml == nullptr || ! description.loadFromXml (*descriptionXml))
        return {};

    auto instance = createPluginFromPluginDescription (&description);

    if (instance != nullptr)
    {
        // Without a "data" attribute the block is empty, and it is still passed on to
        // restorePluginState.
        const auto state = MemoryBlockEx::loadFromHexString (xml.getStringAttribute ("data"));
        restorePluginState (*instance, state.getData(), state.getSize());
    }

    return instance;
}

//==============================================================================
juce::MemoryBlock MemoryBlockEx::loadFromHexString (const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    // The high digit waiting for its partner, or -1 when the next digit starts a new byte.
    int highDigit = -1;

    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // The cast to unsigned char keeps bytes above 127 from turning negative where char is
        // signed.
        const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p);

        // The waiting digit is kept across skipped characters, so "1 f" reads the same as "1f".
        if (digit < 0)
            continue;

        if (highDigit < 0)
        {
            highDigit = digit;
        }
        else
        {
            // With "1fa", 1 waits, f completes (1 << 4) | 15 = 31, and a is left waiting when the
            // text ends, so the result is one byte.
            bytes.writeByte ((char) ((highDigit << 4) | digit));
            highDigit = -1;
        }
    }

    return bytes.getMemoryBlock();
}
