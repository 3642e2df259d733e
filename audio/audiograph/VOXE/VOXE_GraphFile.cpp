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

bool writeGraphToOutputStream (Graph* graph, juce::OutputStream& stream)
{
    if (graph == nullptr)
        return false;

    const std::unique_ptr<Chunk> chunk (graph->createChunk());

    if (chunk == nullptr)
        return false;

    // The whole file is put together in memory, so that the checksum can be placed before
    // anything reaches the stream, and the stream sees one write whose outcome is the result.
    juce::MemoryOutputStream file;
    writeStreamHeader (file);

    if (! chunk->write (file) || ! addChecksumToOutputStream (file, GraphFile::checksumOffset))
        return false;

    if (! stream.write (file.getData(), file.getDataSize()))
        return false;

    stream.flush();

    if (auto* fileStream = dynamic_cast<juce::FileOutputStream*> (&stream))
        return fileStream->getStatus().wasOk();

    return true;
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

} // namespace VOXE
