/*
 * Renders the XML in memory, writes it to a temporary file in one call, then moves that over the
 * target.
 */
#include "misc/XmlFileWriter.h"

bool writeXmlToFileSafely (const juce::XmlElement& element, const juce::File& file,
                           const juce::XmlElement::TextFormat& format)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    juce::MemoryOutputStream text;
    element.writeTo (text, format);

    // Its destructor deletes the temporary file on an early return.
    const juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile(), 0);

        if (out.failedToOpen() || ! out.write (text.getData(), text.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
