#include "audio/plugins/PluginListEx.h"

#include <algorithm>
#include <vector>

namespace
{
    const char* const listTag = "KNOWNPLUGINS";

    bool haveSameXml (const PluginDescriptionEx& a, const PluginDescriptionEx& b)
    {
        return a.createXml()->isEquivalentTo (b.createXml().get(), false);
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

bool PluginListEx::isFileMarkedUnloadable (const juce::String& fileOrIdentifier) const noexcept
{
    for (auto* type : types)
        if (type->isMarkedUnloadable() && type->fileOrIdentifier == fileOrIdentifier)
            return true;

    return false;
}

int PluginListEx::indexOf (const PluginDescriptionEx& type) const noexcept
{
    for (int i = 0; i < types.size(); ++i)
        if (types.getUnchecked (i)->isSameTypeAs (type))
            return i;

    return -1;
}

bool PluginListEx::addType (const PluginDescriptionEx& type)
{
    if (auto* listed = types[indexOf (type)])
    {
        const bool changed = ! haveSameXml (*listed, type);
        *listed = type;

        if (changed)
            sendChangeMessage();

        return false;
    }

    types.add (new PluginDescriptionEx (type));
    sendChangeMessage();
    return true;
}

void PluginListEx::removeType (const PluginDescriptionEx& type)
{
    const auto index = indexOf (type);

    if (index >= 0)
    {
        types.remove (index);
        sendChangeMessage();
    }
}

void PluginListEx::clear()
{
    if (! types.isEmpty())
    {
        types.clear();
        sendChangeMessage();
    }
}

void PluginListEx::sortAlphabetically()
{
    const std::vector<PluginDescriptionEx*> before (types.begin(), types.end());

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

    for (auto* type : types)
        xml->addChildElement (type->createXml().release());

    return xml;
}

void PluginListEx::recreateFromXml (const juce::XmlElement& xml)
{
    clear();

    if (xml.getTagName() != listTag)
        return;

    for (auto* child : xml.getChildIterator())
    {
        PluginDescriptionEx type;

        if (type.loadFromXml (*child))
            addType (type);
    }
}

int PluginListEx::getIndexChosenByMenu (int menuItemId) const noexcept
{
    // In 64 bits: ids far below the base would overflow an int.
    const auto index = (juce::int64) menuItemId - menuIdBase;

    return juce::isPositiveAndBelow (index, (juce::int64) types.size()) ? (int) index : -1;
}
