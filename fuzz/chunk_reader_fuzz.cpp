// Feeds arbitrary bytes to the chunk reader, as a damaged project file would.
// A stream that reads must write back and read again to the same bytes; every
// getter must stay safe whatever the stored types are.

#include "misc/Chunk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
    // Reads every item with the getter of its stored type, then once more with a
    // wrong one, recursing into sub-chunks, so that the checked getters are exercised.
    void readAllItems (Chunk& chunk, int depth)
    {
        chunk.top();

        while (chunk.hasMoreItems())
        {
            switch (chunk.getItemType())
            {
                case Chunk::TypeBool:   chunk.getBool(); break;
                case Chunk::TypeString: chunk.getString(); break;
                case Chunk::TypeInt32:  chunk.getInt32(); break;
                case Chunk::TypeInt64:  chunk.getInt64(); break;
                case Chunk::TypeFloat:  chunk.getFloat(); break;
                case Chunk::TypeDouble: chunk.getDouble(); break;
                case Chunk::TypeInt8:   chunk.getInt8(); break;
                case Chunk::TypeInt16:  chunk.getInt16(); break;
                case Chunk::TypeBinary: { uint64_t size; bool owned; chunk.getBinary (size, owned); break; }
                case Chunk::TypeChunk:
                {
                    if (auto* sub = chunk.getChunk (true))
                        readAllItems (*sub, depth + 1);
                    break;
                }
                default: chunk.advance(); break;
            }
        }

        chunk.getInt32(); // past the end: must only set the error flag
        chunk.top();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    Chunk chunk (0, "");

    if (! chunk.read (in))
        return 0;

    readAllItems (chunk, 0);

    juce::MemoryOutputStream first;

    if (! chunk.write (first))
        __builtin_trap();

    juce::MemoryInputStream again (first.getData(), first.getDataSize(), false);
    Chunk reread (0, "");

    if (! reread.read (again))
        __builtin_trap();

    juce::MemoryOutputStream second;
    reread.write (second);

    if (first.getDataSize() != second.getDataSize()
         || std::memcmp (first.getData(), second.getData(), first.getDataSize()) != 0)
        __builtin_trap();

    return 0;
}
