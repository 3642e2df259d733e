#include "Source/SettingsFiles.h"

#include "misc/LenientXmlReader.h"
#include "misc/utils.h"

SettingsFiles::SettingsFiles()
    : prefs (appDataFile ("Korvane", "Rackmere", "prefs.xml", true)),
      pluginList (appDataFile ("Korvane", "Rackmere", "pluginList.xml", true)),
      mostRecentFiles (appDataFile ("Korvane", "Rackmere", "mostRecentFiles.xml", true)),
      imagesCache (appDataFile ("Korvane", "Rackmere", "imagesCache.bin", true))
{
}

std::unique_ptr<juce::XmlElement> SettingsFiles::read (const juce::File& file)
{
    return parseXmlLeniently (file);
}

bool SettingsFiles::write (const juce::XmlElement& element, const juce::File& file, const juce::String& docType)
{
    juce::XmlElement::TextFormat format;
    format.dtd = docType;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";

    juce::MemoryOutputStream text;
    element.writeTo (text, format);

    if (! replaceWithTemporaryFile (file, text.getData(), text.getDataSize()))
    {
        juce::Logger::writeToLog ("Could not write " + file.getFullPathName() + "; the previous file is kept");
        return false;
    }

    notifyWritten (file);
    return true;
}

bool SettingsFiles::replaceWithTemporaryFile (const juce::File& file, const void* data, size_t numBytes)
{
    juce::TemporaryFile temporary (file);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        out.write (data, numBytes);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // The stream does not always see a short write (a full disk, a file size limit):
    // the old file is only replaced by a complete new one.
    if (temporary.getFile().getSize() != (juce::int64) numBytes)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

std::function<void (const juce::File&)>& SettingsFiles::writeObserverForTests()
{
    static std::function<void (const juce::File&)> observer;
    return observer;
}

void SettingsFiles::notifyWritten (const juce::File& file)
{
    if (auto& observer = writeObserverForTests())
        observer (file);
}
