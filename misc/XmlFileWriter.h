#pragma once

#include <juce_core/juce_core.h>

/**
    Writes an XML document to a file without ever losing the file's previous
    content: the text goes into a temporary file beside it, which replaces the file
    only once it was written whole.

    juce::XmlElement::writeTo (File) does the same through a buffered stream, which
    drops a short write (a full disk, a file size limit) when it flushes: the cut-off
    document then replaces the good one. Here the stream is unbuffered, so the write
    itself reports it.

    The counterpart of parseXmlLeniently for the settings files. False when nothing was
    replaced; a folder in the file's place is never replaced.
*/
bool writeXmlToFileSafely (const juce::XmlElement& element, const juce::File& file,
                           const juce::XmlElement::TextFormat& format = {});
