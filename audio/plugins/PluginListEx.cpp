/*
 * Keeps the list of known plugin types in order, with lookups beside it that must change together
 * with it. One map leads from a type's key to its entry, and two more track which real files carry
 * an unloadable mark. Adding, replacing and removing update the maps along with the entry, and a
 * change message goes out when the visible content or order differs. Loading from XML runs through
 * the same add-or-replace step as single additions, so the size limit and the handling of
 * duplicates are the same.
 */
#include "audio/plugins/PluginListEx.h"

#include "misc/Utf8.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    const char* const listTag = "KNOWNPLUGINS";

    // Compares what would be saved, so a difference in a field the XML leaves out, such as
    // deprecatedUid, does not count as a change.
    bool haveSameXml (const PluginDescriptionEx& a, const PluginDescriptionEx& b)
    {
        return a.createXml()->isEquivalentTo (b.createXml().get(), false);
    }

    /** The path with links, "." and ".." resolved when it names something that exists;
        otherwise the text as it is (a file that is not there loads under no path). */
    juce::String realPathOf (const juce::String& fileOrIdentifier)
    {
        // Given a null buffer, realpath allocates the result with malloc, so it has to be released
        // with free.
        std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (fileOrIdentifier.toRawUTF8(), nullptr), &std::free);
        return resolved != nullptr ? stringFromUtf8 (resolved.get()).value_or (fileOrIdentifier) : fileOrIdentifier;
    }
}

juce::Array<PluginDescriptionEx> PluginListEx::getTypes() const
{
    juce::Array<PluginDescriptionEx> result;

    for (auto* type : types)
        result.add (*type);

    return result;
}

juce::Array<PluginDescriptionEx> PluginListEx::getTypesForFile (const juce::String& fileOrIdentifier) const
{
    juce::Array<PluginDescriptionEx> result;

    for (auto* type : types)
        if (type->fileOrIdentifier == fileOrIdentifier)
            result.add (*type);

    return result;
}

bool PluginListEx::isFileMarkedUnloadable (const juce::String& fileOrIdentifier) const
{
    // The asked path is resolved too, so a link to a marked file is recognised. Testing for an
    // empty map first spares the file system lookup when nothing is marked.
    return ! marksByRealPath.empty() && marksByRealPath.find (realPathOf (fileOrIdentifier)) != marksByRealPath.end();
}

PluginDescriptionEx* PluginListEx::find (const PluginDescriptionEx& type) const
{
    const auto found = typesByKey.find (keyOf (type));
    return found != typesByKey.end() ? found->second : nullptr;
}

// Adds or takes back one entry's mark. Marks are counted per real path because several entries can
// lead to one file: with a link and its target both marked the count is 2, and removing one entry
// leaves the file marked.
void PluginListEx::countMark (const PluginDescriptionEx& type, int change)
{
    if (! type.isMarkedUnloadable())
        return;

    juce::String path;

    if (change > 0)
    {
        path = realPathOf (type.fileOrIdentifier);
        // The path is remembered per entry, by address. Resolving it again on removal could give
        // another answer if the file or link has changed since, and the old count would then stay
        // behind.
        realPathOfMarked[&type] = path;
    }
    else
    {
        const auto found = realPathOfMarked.find (&type);

        if (found == realPathOfMarked.end())
            return;

        path = found->second;
        realPathOfMarked.erase (found);
    }

    auto& marks = marksByRealPath[path];
    marks += change;

    // Entries at zero are erased because isFileMarkedUnloadable() tests only for presence, not for
    // the number.
    if (marks <= 0)
        marksByRealPath.erase (path);
}

int PluginListEx::indexOf (const PluginDescriptionEx& type) const noexcept
{
    const auto* listed = find (type);
    return listed != nullptr ? types.indexOf (listed) : -1;
}

PluginListEx::Added PluginListEx::addOrReplace (const PluginDescriptionEx& type)
{
    if (auto* listed = find (type))
    {
        const bool changed = ! haveSameXml (*listed, type);
        // Must run before the assignment, while the entry still shows its old mark. Otherwise
        // replacing a crashed entry by a working one would leave the file marked. The key map
        // needs no update, as the new description was found by the same key and the entry keeps
        // its address.
        countMark (*listed, -1);
        *listed = type;
        countMark (*listed, 1);

        if (changed)
            sendChangeMessage();

        return Added::replaced;
    }

    // Tested only once no entry was found, so a full list still takes newer descriptions of the
    // types it holds.
    if (types.size() >= maxTypes)
        return Added::full;

    // The maps must point at the list's own copy, not at the caller's object, which may not live
    // as long.
    auto* added = types.add (new PluginDescriptionEx (type));
    typesByKey.emplace (keyOf (*added), added);
    countMark (*added, 1);
    sendChangeMessage();
    return Added::appended;
}

bool PluginListEx::addType (const PluginDescriptionEx& type)
{
    const auto added = addOrReplace (type);

    if (added == Added::full)
        juce::Logger::writeToLog ("Known-plugin list: \"" + type.name + "\" (" + type.fileOrIdentifier
                                  + ") was not added: the list holds at most " + juce::String (maxTypes) + " types");

    // False for a replaced type as well as for a full list; only a new entry gives true.
    return added == Added::appended;
}

void PluginListEx::removeType (const PluginDescriptionEx& type)
{
    if (auto* listed = find (type))
    {
        // Both lookups are cleaned up while the entry exists, since removeObject deletes it. The
        // argument may be that very entry, so it is not used afterwards.
        typesByKey.erase (keyOf (*listed));
        countMark (*listed, -1);
        types.removeObject (listed);
        sendChangeMessage();
    }
}

void PluginListEx::clear()
{
    // The maps hold pointers to the entries, so they are emptied before the entries are deleted.
    typesByKey.clear();
    marksByRealPath.clear();
    realPathOfMarked.clear();

    if (! types.isEmpty())
    {
        types.clear();
        sendChangeMessage();
    }
}

void PluginListEx::sortAlphabetically()
{
    const std::vector<PluginDescriptionEx*> before (types.begin(), types.end());

    // Natural order puts "Synth 2" before "Synth 10", ignoring case, and equal names keep their
    // order. Only pointers move, so the maps stay valid.
    std::stable_sort (types.begin(), types.end(), [] (const PluginDescriptionEx* a, const PluginDescriptionEx* b)
    {
        return a->name.compareNatural (b->name, false) < 0;
    });

    if (! std::equal (types.begin(), types.end(), before.begin()))
        sendChangeMessage();
}

std::unique_ptr<juce::XmlElement> PluginListEx::createXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (listTag);

    // The parent element takes ownership of each child, hence the release.
    for (auto* type : types)
        xml->addChildElement (type->createXml().release());

    return xml;
}

void PluginListEx::recreateFromXml (const juce::XmlElement& xml)
{
    // Clearing comes before the tag test, so an element of another kind leaves the list empty.
    clear();

    if (xml.getTagName() != listTag)
        return;

    int leftOut = 0;

    for (auto* child : xml.getChildIterator())
    {
        PluginDescriptionEx type;

        // Children that are not plugin elements are skipped, and a later duplicate replaces the
        // earlier one. Types beyond the limit are counted to give one log line instead of one
        // each.
        if (type.loadFromXml (*child) && addOrReplace (type) == Added::full)
            ++leftOut;
    }

    if (leftOut > 0)
        juce::Logger::writeToLog ("Known-plugin list: " + juce::String (leftOut) + " types were not loaded: the list holds at most "
                                  + juce::String (maxTypes) + " types");
}

int PluginListEx::getIndexChosenByMenu (int menuItemId) const noexcept
{
    // In 64 bits: ids far below the base would overflow an int.
    const auto index = (juce::int64) menuItemId - menuIdBase;

    // An id of menuIdBase + 3 gives index 3 when the list has at least four types; ids outside the
    // list's range give -1.
    return juce::isPositiveAndBelow (index, (juce::int64) types.size()) ? (int) index : -1;
}
