/*
    Packs the bundle's resource archive at build time:

      pack_resources <archive.zip> <entry name>=<file> ...

    Each file becomes one entry under its name. Pictures are stored as they are (they
    are compressed already), everything else is deflated. Every entry carries the same
    fixed date, so that the same files always give the same archive.

    Two files under one entry name are refused rather than one silently winning, as
    are missing and empty files: the program reads every entry by its exact name and
    would only find out when the interface is missing a font or a picture.
*/

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
    struct Entry
    {
        juce::String name;
        juce::File file;
    };

    bool isAlreadyCompressed (const juce::String& entryName)
    {
        return entryName.endsWithIgnoreCase (".png") || entryName.endsWithIgnoreCase (".jpg");
    }

    /** The entries named on the command line, or an error message. */
    juce::String parseEntries (int argc, char* argv[], juce::Array<Entry>& entries)
    {
        juce::StringArray names;

        for (int i = 2; i < argc; ++i)
        {
            const juce::String argument = juce::CharPointer_UTF8 (argv[i]);
            const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
            const auto path = argument.fromFirstOccurrenceOf ("=", false, false);

            if (name.isEmpty() || path.isEmpty())
                return "expected <entry name>=<file>, got \"" + argument + "\"";

            if (names.contains (name))
                return "two files for the entry \"" + name + "\"";

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

            if (! file.existsAsFile() || file.getSize() == 0)
                return "missing or empty file for the entry \"" + name + "\": " + file.getFullPathName();

            names.add (name);
            entries.add ({ name, file });
        }

        return {};
    }

    /** Writes the archive into a temporary file beside the target and then replaces
        the target with it, so that a failed build never leaves half an archive. */
    bool writeArchive (const juce::ZipFile::Builder& builder, const juce::File& archive)
    {
        juce::TemporaryFile replacement (archive);

        {
            juce::FileOutputStream out (replacement.getFile());

            if (! out.openedOk() || ! builder.writeToStream (out, nullptr))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return replacement.overwriteTargetFileWithTemporary();
    }
}

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: pack_resources <archive.zip> <entry name>=<file> ...\n";
        return 2;
    }

    juce::Array<Entry> entries;
    const auto error = parseEntries (argc, argv, entries);

    if (error.isNotEmpty())
    {
        std::cerr << "pack_resources: " << error << "\n";
        return 1;
    }

    const juce::Time fixedDate (2001, 0, 1, 0, 0, 0, 0, true);
    juce::ZipFile::Builder builder;

    for (const auto& entry : entries)
    {
        auto stream = entry.file.createInputStream();

        if (stream == nullptr)
        {
            std::cerr << "pack_resources: cannot read " << entry.file.getFullPathName() << "\n";
            return 1;
        }

        builder.addEntry (stream.release(), isAlreadyCompressed (entry.name) ? 0 : 9, entry.name, fixedDate);
    }

    const juce::File archive (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! writeArchive (builder, archive))
    {
        std::cerr << "pack_resources: cannot write " << archive.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
