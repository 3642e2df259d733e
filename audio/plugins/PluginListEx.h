#pragma once

#include "audio/plugins/PluginDescriptionEx.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <unordered_map>

/**
    The known plugin types, in the order they were added or loaded.

    JUCE's KnownPluginList puts new types first, so a list saved and loaded again
    comes back reversed; this one appends, and what is saved is what comes back.

    A type is known once: adding a description with the same "file" and "uid" as a
    listed one replaces that entry where it stands. Listeners get a change message
    (asynchronously, as juce::ChangeBroadcaster sends them) whenever the list changes.

    The list file comes from outside, so loading it and building the plugins menu must
    not cost more than in proportion to its length: types are found by file and uid,
    and the files the scan marked by their real paths, through hash tables rather than
    a walk of the list. The list holds at most maxTypes types.

    Message thread only.
*/
class PluginListEx : public juce::ChangeBroadcaster
{
public:
    /** The id of the first type's item in the plugins menu; each later type's item
        follows on. JUCE's KnownPluginList numbers its menu from the same base. */
    static constexpr int menuIdBase = 0x324503F4;

    /** Far beyond any real collection of plugins; a list file claiming more is damaged. */
    static constexpr int maxTypes = 100000;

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
        no type in that file may be loaded in the host. Files are compared by their real
        paths (links, "." and ".." resolved), so that no other path to a marked file
        gets it loaded. */
    bool isFileMarkedUnloadable (const juce::String& fileOrIdentifier) const;

    /** The index of the entry with the same file and uid, or -1. */
    int indexOf (const PluginDescriptionEx& type) const noexcept;

    /** Appends the type, or replaces the listed entry for the same file and uid in
        place. True when it was appended; a new type beyond maxTypes is not, and the
        refusal is logged. */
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
        Any root but "KNOWNPLUGINS" leaves the list empty. New types beyond maxTypes are
        left out, with one log line saying how many. */
    void recreateFromXml (const juce::XmlElement& xml);

    /** The index of the type a plugins-menu id stands for, or -1 when the id lies
        outside the list. */
    int getIndexChosenByMenu (int menuItemId) const noexcept;

private:
    enum class Added { appended, replaced, full };

    /** What addType does, without the log line for a full list. */
    Added addOrReplace (const PluginDescriptionEx& type);

    PluginDescriptionEx* find (const PluginDescriptionEx& type) const;
    void countMark (const PluginDescriptionEx& type, int change);

    struct TypeKey
    {
        juce::String file;
        int uid;

        bool operator== (const TypeKey& other) const noexcept   { return uid == other.uid && file == other.file; }
    };

    struct TypeKeyHash
    {
        size_t operator() (const TypeKey& key) const noexcept
        {
            return (size_t) key.file.hashCode64() * 31u + (size_t) (unsigned) key.uid;
        }
    };

    struct FileHash
    {
        size_t operator() (const juce::String& file) const noexcept  { return (size_t) file.hashCode64(); }
    };

    static TypeKey keyOf (const PluginDescriptionEx& type)       { return { type.fileOrIdentifier, type.uniqueId }; }

    juce::OwnedArray<PluginDescriptionEx> types;
    /** Each listed type by its file and uid. */
    std::unordered_map<TypeKey, PluginDescriptionEx*, TypeKeyHash> typesByKey;
    /** How many entries carry the scan's failed or crashed mark, by the real path of
        their file, and that path for each such entry, as it was when the entry was
        marked (it is what the count must be taken back from). */
    std::unordered_map<juce::String, int, FileHash> marksByRealPath;
    std::unordered_map<const PluginDescriptionEx*, juce::String> realPathOfMarked;

    JUCE_DECLARE_NON_COPYABLE (PluginListEx)
};
