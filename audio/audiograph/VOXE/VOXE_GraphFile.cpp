#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "misc/Chunk.h"
#include "misc/utils.h"

#include <memory>

namespace VOXE
{

namespace
{
    constexpr uint32_t signatures[] = { 0x1F1F1718u, 0xABCD1112u, 0x66520103u, 0x199AABBCu };
    constexpr char formatName[] = { 'O', 'x', 'G', 'R', 'A', 'P', 'H' };
    constexpr int32_t formatVersion = 0x00100000;

    /** Reads the header from the stream's current position; stops at the first mismatch. */
    bool headerMatches (juce::InputStream& stream)
    {
        for (auto signature : signatures)
            if ((uint32_t) stream.readInt() != signature)
                return false;

        for (auto expected : formatName)
        {
            char c = 0;

            if (stream.read (&c, 1) != 1 || c != expected)
                return false;
        }

        // Version and checksum: read past, not examined.
        stream.readInt();
        stream.readInt();
        return true;
    }
}

void writeStreamHeader (juce::OutputStream& stream)
{
    for (auto signature : signatures)
        stream.writeInt ((int) signature);

    stream.write (formatName, sizeof (formatName));
    stream.writeInt (formatVersion);
    stream.writeInt (0);
}

namespace
{
    /** The whole file, put together in memory so that the checksum can be placed before
        anything reaches the disk or stream. False when the graph gives no chunk. */
    bool assembleGraphFile (Graph* graph, juce::MemoryOutputStream& file)
    {
        if (graph == nullptr)
            return false;

        const std::unique_ptr<Chunk> chunk (graph->createChunk());

        if (chunk == nullptr)
            return false;

        writeStreamHeader (file);
        return chunk->write (file) && addChecksumToOutputStream (file, GraphFile::checksumOffset);
    }
}

bool writeGraphToOutputStream (Graph* graph, juce::OutputStream& stream)
{
    // The stream sees one write, whose outcome is the result.
    juce::MemoryOutputStream file;

    if (! assembleGraphFile (graph, file) || ! stream.write (file.getData(), file.getDataSize()))
        return false;

    stream.flush();

    if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (&stream))
        return fileStream->getStatus().wasOk();

    return true;
}

bool writeGraphToFile (Graph* graph, const juce::File& file)
{
    juce::MemoryOutputStream bytes;
    return assembleGraphFile (graph, bytes) && replaceFileContentSafely (file, bytes.getData(), bytes.getDataSize());
}

int checkGraphHeaderAndChecksum (juce::InputStream& stream)
{
    const bool checksumOk = checkChecksum (stream, GraphFile::checksumOffset);

    stream.setPosition (0);
    const bool headerOk = headerMatches (stream);

    if (! checksumOk)
        return GraphFile::wrongChecksum;

    return headerOk ? GraphFile::valid : GraphFile::wrongHeader;
}

GraphFile::OpenResult readGraphFromFile (Graph& graph, const juce::File& file, bool checkHeaderAndChecksum)
{
    juce::FileInputStream fileStream (file);

    if (file.isDirectory() || ! fileStream.openedOk())
        return GraphFile::cannotOpen;

    // The chunk reader takes a few bytes at a time: unbuffered, each would be a system call.
    juce::BufferedInputStream stream (fileStream, 1 << 16);
    return readGraphFromStream (graph, stream, checkHeaderAndChecksum);
}

GraphFile::OpenResult readGraphFromStream (Graph& graph, juce::InputStream& stream, bool checkHeaderAndChecksum)
{
    if (checkHeaderAndChecksum)
    {
        switch (checkGraphHeaderAndChecksum (stream))
        {
            case GraphFile::valid:          break;
            case GraphFile::wrongChecksum:  return GraphFile::corrupted;
            default:                        return GraphFile::notAGraphFile;
        }
    }

    // A stream cut short gives what could be read of the tree: the restore keeps what makes sense.
    stream.setPosition (GraphFile::headerSize);
    Chunk chunk (0, "");
    chunk.read (stream);

    return graph.restoreFromChunk (chunk) ? GraphFile::opened : GraphFile::unreadableGraph;
}

} // namespace VOXE
