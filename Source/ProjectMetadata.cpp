/*
 * Turns the three transport values into a small XML text and back; both directions must use the
 * same attribute names, or a value silently reads back as 0.
 */
#include "Source/ProjectMetadata.h"

#include "misc/LenientXmlReader.h"

namespace
{
    constexpr const char* tagName = "metadata";
}

juce::String ProjectMetadata::toDocumentText() const
{
    juce::XmlElement element (tagName);
    element.setAttribute ("bpm", bpm);
    element.setAttribute ("shuffle", shuffle);
    element.setAttribute ("metronomeVolume", metronomeVolume);

    juce::XmlElement::TextFormat format;
    // Written as a line of its own after the declaration, which is why the reading side needs the
    // lenient parser.
    format.dtd = tagName;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return element.toString (format);
}

std::optional<ProjectMetadata> ProjectMetadata::fromDocumentText (const juce::String& text)
{
    // The bare document-type line is not XML: the lenient reader skips it.
    const auto element = parseXmlLeniently (text);

    // Lets a caller tell unreadable text from a document whose values are all 0.
    if (element == nullptr)
        return std::nullopt;

    ProjectMetadata metadata;
    metadata.bpm = element->getDoubleAttribute ("bpm", 0.0);
    metadata.shuffle = element->getDoubleAttribute ("shuffle", 0.0);
    metadata.metronomeVolume = element->getDoubleAttribute ("metronomeVolume", 0.0);
    return metadata;
}
