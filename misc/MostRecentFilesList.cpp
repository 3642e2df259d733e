/*
 * Keeps the projects in one array whose order is both the menu order and the order of the saved
 * attributes. Every insertion goes through addFile, which removes duplicates, checks existence and
 * trims to the capacity, so a restored list obeys the same rules as one built by opening files.
 */
#include "misc/MostRecentFilesList.h"

#include "misc/LenientXmlReader.h"
#include "misc/XmlFileWriter.h"

MostRecentFilesList::MostRecentFilesList (int maxEntries)
    : capacity (juce::jmax (0, maxEntries))
{
}

void MostRecentFilesList::addFile (const juce::File& file, bool atFront)
{
    removeFile (file);

    if (! file.existsAsFile())
        return;

    // Set after the existence check, so a vanished file does not count as added.
    addedSinceRestore = true;

    if (atFront)
        files.insert (0, file);
    else
        files.add (file);

    // With room for three and A, B, C listed, D at the front gives D, A, B; D at the end is itself
    // the one dropped.
    while (files.size() > capacity)
        files.removeLast();
}

void MostRecentFilesList::removeFile (const juce::File& file)
{
    files.removeAllInstancesOf (file);
}

void MostRecentFilesList::removeNonExistentFiles()
{
    files.removeIf ([] (const juce::File& f) { return ! f.existsAsFile(); });
}

juce::File MostRecentFilesList::getMostRecentFile (int index) const
{
    return files[index];
}

juce::File MostRecentFilesList::getMostRecentFileForSaving() const
{
    return addedSinceRestore ? files[0] : juce::File();
}

void MostRecentFilesList::addToMenu (juce::PopupMenu& menu, int firstItemId, bool showFullPaths) const
{
    for (int i = 0; i < files.size(); ++i)
        menu.addItem (firstItemId + i, showFullPaths ? files[i].getFullPathName() : files[i].getFileName());
}

std::unique_ptr<juce::XmlElement> MostRecentFilesList::createXml() const
{
    auto element = std::make_unique<juce::XmlElement> (xmlTag);

    for (int i = 0; i < files.size(); ++i)
        element->setAttribute ("File" + juce::String (i), files[i].getFullPathName());

    return element;
}

void MostRecentFilesList::restoreFromXml (const juce::XmlElement& element)
{
    files.clear();

    // A gap in the numbering is passed over: without File1, File2 is still read.
    for (int i = 0; i < capacity; ++i)
    {
        const auto path = element.getStringAttribute ("File" + juce::String (i));

        // A relative path would be taken against whatever folder the program runs in.
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            addFile (juce::File (path), false);
    }

    // addFile raised the flag for the restored files, so it can only be lowered after the loop.
    addedSinceRestore = false;
}

void MostRecentFilesList::loadFromFile (const juce::File& file)
{
    if (auto element = parseXmlLeniently (file))
        restoreFromXml (*element);
}

bool MostRecentFilesList::saveToFile (const juce::File& file) const
{
    juce::XmlElement::TextFormat format;
    // Written between the declaration and the element, where parseXmlLeniently skips it.
    format.dtd = xmlTag;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;

    if (writeXmlToFileSafely (*createXml(), file, format))
        return true;

    juce::Logger::writeToLog ("Recent files: could not write " + file.getFullPathName());
    return false;
}
