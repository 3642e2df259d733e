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
}

/** Writes the graph as a graph file. It is put together in memory and written in one go:
    false, with nothing claimed, when the graph gives no chunk or the stream refuses the write. */
bool writeGraphToOutputStream (Graph* graph, juce::OutputStream& stream);

/** 0 when header and checksum are right (the stream then stands at the graph's chunk),
    1 when the checksum is wrong, 2 when the header is. */
int checkGraphHeaderAndChecksum (juce::InputStream& stream);

/** The 31-byte header with a zero checksum. */
void writeStreamHeader (juce::OutputStream& stream);

} // namespace VOXE
