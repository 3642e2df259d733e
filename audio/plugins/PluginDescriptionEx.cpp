#include "audio/plugins/PluginDescriptionEx.h"

#include "misc/LenientXmlReader.h"

namespace
{
    const char* const pluginTag = "PLUGIN";
}

PluginDescriptionEx::PluginDescriptionEx (const juce::PluginDescription& description, int latencySamples)
    : juce::PluginDescription (description),
      latency (latencySamples)
{
}

std::unique_ptr<juce::XmlElement> PluginDescriptionEx::createXml() const
{
    auto e = std::make_unique<juce::XmlElement> (pluginTag);

    e->setAttribute ("name", name);

    if (descriptiveName != name)
        e->setAttribute ("descriptiveName", descriptiveName);

    e->setAttribute ("format", pluginFormatName);
    e->setAttribute ("category", category);
    e->setAttribute ("manufacturer", manufacturerName);
    e->setAttribute ("version", version);
    e->setAttribute ("file", fileOrIdentifier);
    e->setAttribute ("uid", juce::String::toHexString (uniqueId));
    e->setAttribute ("isInstrument", isInstrument ? 1 : 0);
    e->setAttribute ("fileTime", juce::String::toHexString (lastFileModTime.toMilliseconds()));
    e->setAttribute ("numInputs", numInputChannels);
    e->setAttribute ("numOutputs", numOutputChannels);
    e->setAttribute ("latency", latency);

    return e;
}

bool PluginDescriptionEx::loadFromXml (const juce::XmlElement& element)
{
    if (element.getTagName() != pluginTag)
        return false;

    // Everything the element does not carry goes back to its default, so a loaded
    // description depends on the element alone.
    PluginDescriptionEx loaded;

    loaded.name             = element.getStringAttribute ("name");
    loaded.descriptiveName  = element.getStringAttribute ("descriptiveName", loaded.name);
    loaded.pluginFormatName = element.getStringAttribute ("format");
    loaded.category         = element.getStringAttribute ("category");
    loaded.manufacturerName = element.getStringAttribute ("manufacturer");
    loaded.version          = element.getStringAttribute ("version");
    loaded.fileOrIdentifier = element.getStringAttribute ("file");

    // One id is kept. JUCE's formats match a class by uniqueId or by deprecatedUid:
    // VST 2 gives both the same value and VST3 finds the class by uniqueId (its own
    // hash of the class id), so setting both from "uid" lets every format find it.
    loaded.uniqueId         = element.getStringAttribute ("uid").getHexValue32();
    loaded.deprecatedUid    = loaded.uniqueId;

    loaded.isInstrument      = element.getBoolAttribute ("isInstrument", false);
    loaded.lastFileModTime   = juce::Time (element.getStringAttribute ("fileTime").getHexValue64());
    loaded.numInputChannels  = element.getIntAttribute ("numInputs", 0);
    loaded.numOutputChannels = element.getIntAttribute ("numOutputs", 0);
    loaded.latency           = element.getIntAttribute ("latency", 0);

    *this = loaded;
    return true;
}

juce::String PluginDescriptionEx::toXmlDocumentText() const
{
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;

    return createXml()->toString (format);
}

bool PluginDescriptionEx::loadFromXmlDocumentText (const juce::String& text)
{
    if (auto element = parseXmlLeniently (text))
        return loadFromXml (*element);

    return false;
}

bool PluginDescriptionEx::isSameTypeAs (const PluginDescriptionEx& other) const noexcept
{
    return uniqueId == other.uniqueId && fileOrIdentifier == other.fileOrIdentifier;
}
