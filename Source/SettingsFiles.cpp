/*
 * Resolves the settings paths and moves XML between those files and memory. Writing ends with a
 * call to the observer, which hears of successful writes only.
 */
#include "Source/SettingsFiles.h"

#include "misc/LenientXmlReader.h"
#include "misc/XmlFileWriter.h"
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

    // A failure returns before notifyWritten(), so the observer is not told of a file that kept
    // its old content.
    if (! writeXmlToFileSafely (element, file, format))
    {
        juce::Logger::writeToLog ("Could not write " + file.getFullPathName() + "; the previous file is kept");
        return false;
    }

    notifyWritten (file);
    return true;
}

std::function<void (const juce::File&)>& SettingsFiles::writeObserverForTests()
{
    // One observer for the whole process, empty until assigned; returning a reference lets a test
    // set or clear it.
    static std::function<void (const juce::File&)> observer;
    return observer;
}

void SettingsFiles::notifyWritten (const juce::File& file)
{
    // An empty function tests false, so nothing is called without an observer. It runs in place,
    // not as a copy, so it must not replace itself during the call.
    if (auto& observer = writeObserverForTests())
        observer (file);
}
