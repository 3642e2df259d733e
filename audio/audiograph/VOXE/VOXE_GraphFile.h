#pragma once

#include <juce_core/juce_core.h>

namespace VOXE
{

class Graph;

/**
    The graph file (*.gra): a fixed 31-byte header (four signatures, "OxGRAPH", a
    version and a byte-sum checksum of everything behind the header), then the root
    graph's chunk tree.
*/
namespace GraphFile
{
    constexpr int headerSize = 31;
    constexpr int checksumOffset = 27;

    enum CheckResult
    {
        valid = 0,
        wrongChecksum = 1,
        wrongHeader = 2
    };

    /** How opening a project ended. */
    enum OpenResult
    {
        opened,             // the graph holds the project
        cannotOpen,         // missing, a folder, or not readable
        corrupted,          // the checksum does not match: changed or cut short
        notAGraphFile,      // the header is not a graph file's
        unreadableGraph     // a graph this version cannot read (a newer revision, another kind)
    };
}

/** Writes the graph as a graph file. It is put together in memory and written in one go:
    false, with nothing claimed, when the graph gives no chunk or the stream refuses the write. */
bool writeGraphToOutputStream (Graph* graph, juce::OutputStream& stream);

/** Saves the graph as a project file. The old file is replaced only once the new one is
    wholly on the disk, so a failure (false: no chunk, a full disk, a folder that is
    missing or not writable) leaves it byte for byte as it was. Every project save goes
    through here. */
bool writeGraphToFile (Graph* graph, const juce::File& file);

/** Opens a project into the graph: reads the file, checks its header and checksum (unless
    told not to), reads the root graph's chunk and restores it. The graph is untouched
    unless the file gets as far as the restore; after unreadableGraph it is empty. Every
    project the program opens goes through here or through readGraphFromStream. */
GraphFile::OpenResult readGraphFromFile (Graph& graph, const juce::File& file, bool checkHeaderAndChecksum = true);

/** The same from a stream that can go back to its start (a file's or a memory block's). */
GraphFile::OpenResult readGraphFromStream (Graph& graph, juce::InputStream& stream, bool checkHeaderAndChecksum = true);

/** 0 when header and checksum are right (the stream then stands at the graph's chunk),
    1 when the checksum is wrong, 2 when the header is. */
int checkGraphHeaderAndChecksum (juce::InputStream& stream);

/** The 31-byte header with a zero checksum. */
void writeStreamHeader (juce::OutputStream& stream);

} // namespace VOXE
