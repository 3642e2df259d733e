#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/**
    The host's settings files in the per-user application-data folder
    (Korvane/Rackmere), and how they are read and written.

    They are XML with a bare document-type line after the declaration (for instance
    "Preferences"), which JUCE's own parser refuses: they are read leniently and
    written through a temporary file that replaces the old one only once it is
    complete, so a failed write keeps the old file.
*/
struct SettingsFiles
{
    SettingsFiles();

    juce::File prefs, pluginList, mostRecentFiles, imagesCache;

    /** The file's document element, or null when it is missing or does not parse. */
    static std::unique_ptr<juce::XmlElement> read (const juce::File& file);

    /** Writes the element with that document-type line, CR LF line ends and attribute
        lists wrapped at 60 characters. False, with the old file kept and the failure
        logged, when the file could not be written. */
    static bool write (const juce::XmlElement& element, const juce::File& file, const juce::String& docType);

    /** For tests: told the file after each settings file is written, in order. */
    static std::function<void (const juce::File&)>& writeObserverForTests();
    static void notifyWritten (const juce::File& file);
};
