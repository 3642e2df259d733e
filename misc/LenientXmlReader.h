#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/**
    Reads XML that comes from outside (settings files, plugin descriptions in
    projects, the scanner's answers, the bundle's property list) into the tree
    juce::XmlDocument would build, with expat doing the parsing.

    Forgiving where the system's own files need it: they are written with bare
    text between the XML declaration and the document element (pluginList.xml
    carries the line "PluginsList" there), so whatever stands before the first
    element (bare text, comments, processing instructions, a DOCTYPE) is skipped,
    and whatever follows the document element is not read. Bare text is only
    passed over after an XML declaration: a text that does not start like XML is
    not taken for XML. The declaration's encoding is not looked at: the bytes must
    be UTF-8 (a UTF-8 byte-order mark is allowed).

    Strict everywhere else, since the bytes are not trusted: the document element
    must be well-formed XML, and the limits below hold. The DTD is never parsed, so
    a document cannot declare entities: only XML's own entities and character
    references are decoded (references to control characters too, as JUCE writes
    them).

    The tree is JUCE's: attributes in document order; character data as text
    elements, one for each run of text (comments inside a run do not break it)
    that is not whitespace only, and one for each CDATA section.

    Each reader answers the document element, or null when there is none or it
    does not parse.
*/

/** What a document may make the reader build; a document beyond any limit is
    refused. The usual ones hold a hostile document to a second or two of work and
    about a hundred MB. */
struct LenientXmlLimits
{
    /** The system's own files are far smaller: a list of thousands of plugins is a few MB. */
    size_t maxBytes = (size_t) 16 << 20;
    int maxDepth = 256;
    /** Elements, attributes and text elements together. */
    int maxNodes = 1000000;
    /** Distinct element and attribute names: JUCE keeps every name in one global
        pool whose cost per new name grows with its size. */
    int maxNames = 1024;
};

/** Parses the bytes as above, within the limits. */
std::unique_ptr<juce::XmlElement> parseXmlLeniently (const void* data, size_t size, const LenientXmlLimits& limits = {});

/** Parses the text's UTF-8 form, as above. */
std::unique_ptr<juce::XmlElement> parseXmlLeniently (const juce::String& text);

/** Reads the file's bytes and parses them as above. Null for a missing, unreadable
    or too large file as for one that does not parse. */
std::unique_ptr<juce::XmlElement> parseXmlLeniently (const juce::File& file);
