#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    Reads the system's XML files more forgivingly than juce::XmlDocument.

    The settings files are written with bare text between the XML declaration and
    the document element (pluginList.xml carries the line "PluginsList" there), and
    JUCE's parser answers such a document with nothing. These readers skip whatever
    stands between the declaration and the first element (bare text, comments,
    processing instructions, a DOCTYPE) and hand the rest to juce::XmlDocument.

    Bare text is only passed over after an XML declaration: a text that does not
    start like XML is not taken for XML.

    Both answer the document element, or null when there is none or it does not parse.
*/
std::unique_ptr<juce::XmlElement> parseXmlLeniently (const juce::String& text);

/** Reads the file as text (a byte-order mark is honoured) and parses it as above.
    Null for a missing or unreadable file as for one that does not parse. */
std::unique_ptr<juce::XmlElement> parseXmlLeniently (const juce::File& file);
