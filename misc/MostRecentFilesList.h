#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The project files opened or saved most recently, newest first, as the File menu
    lists them; kept across runs in a small settings file.

    Only files that exist are listed, each once, and never more than the capacity:
    adding a file moves it to the front and pushes the oldest out.

    The settings file comes from outside: only attributes up to the capacity are read,
    and only absolute paths of files that exist are taken.

    Message thread only.
*/
class MostRecentFilesList
{
public:
    /** The settings file's document element, and the word on the line before it. */
    static constexpr const char* xmlTag = "MostRecentFilesList";

    explicit MostRecentFilesList (int capacity);

    /** Takes the file out of the list and, if it exists, puts it back at the front (or
        at the end when atFront is false), dropping the oldest entries beyond the
        capacity. A file that no longer exists is only taken out. */
    void addFile (const juce::File& file, bool atFront);

    /** Removes every entry for the file. */
    void removeFile (const juce::File& file);

    /** Removes the entries whose files are gone. */
    void removeNonExistentFiles();

    /** The entry at the index, newest first; a default file outside the list. */
    juce::File getMostRecentFile (int index) const;

    /** The file a plain save goes to: the newest entry, but only once a file was added
        in this run. A list just restored from the settings file names a project this
        run never opened, so it gives a default file until then. */
    juce::File getMostRecentFileForSaving() const;

    int size() const noexcept                       { return files.size(); }
    int getCapacity() const noexcept                { return capacity; }

    /** One enabled item per entry, in list order, numbered from firstItemId, showing
        the full path or only the file's name. */
    void addToMenu (juce::PopupMenu& menu, int firstItemId, bool showFullPaths) const;

    /** "MostRecentFilesList" with the attributes File0, File1 ... holding the full
        paths, in list order. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Empties the list and reads the attributes File0 up to the capacity from any
        element, in order, keeping the files that exist. A path named twice ends up
        where its later attribute stands. */
    void restoreFromXml (const juce::XmlElement& element);

    /** Restores the list from the settings file; a missing or unreadable file leaves the
        list as it is. */
    void loadFromFile (const juce::File& file);

    /** Writes the settings file through a temporary file that then replaces it, so a
        failed write leaves the previous file whole. False (and logged) on failure. */
    bool saveToFile (const juce::File& file) const;

private:
    juce::Array<juce::File> files;
    const int capacity;
    bool addedSinceRestore = false;

    JUCE_DECLARE_NON_COPYABLE (MostRecentFilesList)
};
