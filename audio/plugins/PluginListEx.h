#pragma once

#include "audio/plugins/PluginDescriptionEx.h"

#include <juce_events/juce_events.h>

#include <memory>

/**
    The known plugin types, in the order they were added or loaded.

    JUCE's KnownPluginList puts new types first, so a list saved and loaded again
    comes back reversed; this one appends, and what is saved is what comes back.

    A type is known once: adding a description with the same "file" and "uid" as a
    listed one replaces that entry where it stands. Listeners get a change message
    (asynchronously, as juce::ChangeBroadcaster sends them) whenever the list changes.

    Message thread only.
*/
class PluginListEx : public juce::ChangeBroadcaster
{
public:
    /** The id of the first type's item in the plugins menu; each later type's item
        follows on. JUCE's KnownPluginList numbers its menu from the same base. */
    static constexpr int menuIdBase = 0x324503F4;

    PluginListEx() = default;
    ~PluginListEx() override = default;

    int getNumTypes() const noexcept                        { return types.size(); }

    /** The type at the index, or null outside the list. It stays valid until that
        type is replaced, removed or the list cleared. */
    const PluginDescriptionEx* getType (int index) const noexcept   { return types[index]; }

    /** Copies of all types, in list order. */
    juce::Array<PluginDescriptionEx> getTypes() const;

    /** Copies of the types whose "file" is the given one, in list order. */
    juce::Array<PluginDescriptionEx> getTypesForFile (const juce::String& fileOrIdentifier) const;

    /** Whether an entry for the file carries the scan's failed or crashed mark: then
        no type in that file may be loaded in the host. */
    bool isFileMarkedUnloadable (const juce::String& fileOrIdentifier) const noexcept;

    /** The index of the entry with the same file and uid, or -1. */
    int indexOf (const PluginDescriptionEx& type) const noexcept;

    /** Appends the type, or replaces the listed entry for the same file and uid in
        place. True when it was appended. */
    bool addType (const PluginDescriptionEx& type);

    /** Removes the entry with the same file and uid, if there is one. */
    void removeType (const PluginDescriptionEx& type);

    void clear();

    /** Reorders the list itself by name (natural order, case ignored); types with
        equal names keep their order. */
    void sortAlphabetically();

    /** "KNOWNPLUGINS" with one "PLUGIN" element per type, in list order. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Clears the list, then adds every "PLUGIN" child that loads, in order (so of two
        children for the same type the later one wins, in the earlier one's place).
        Any root but "KNOWNPLUGINS" leaves the list empty. */
    void recreateFromXml (const juce::XmlElement& xml);

    /** The index of the type a plugins-menu id stands for, or -1 when the id lies
        outside the list. */
    int getIndexChosenByMenu (int menuItemId) const noexcept;

private:
    juce::OwnedArray<PluginDescriptionEx> types;

    JUCE_DECLARE_NON_COPYABLE (PluginListEx)
};
