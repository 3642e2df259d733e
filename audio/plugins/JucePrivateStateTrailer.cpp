/*
 * Vets the trailer at the end of a plugin's state by walking its bytes, without building the tree
 * they describe. The check finds the size field and the tree by counting back from the end, then
 * gives just the tree's bytes to a walker. The walker's methods call one another recursively and
 * share one cursor, the next byte and the number of bytes left. A step that does not fit returns
 * false, which is passed straight up and ends the walk.
 */
#include "audio/plugins/JucePrivateStateTrailer.h"

#include "misc/Utf8.h"

#include <cstring>

namespace
{
    // As JUCE's VST3 wrapper writes the trailer.
    const char identifier[] = "JUCEPrivateData";
    // Leaves out the terminating NUL, which is not part of the trailer, giving 15 bytes. With the
    // two 8-byte fields the shortest complete trailer is 31 bytes.
    constexpr size_t identifierSize = sizeof (identifier) - 1;
    constexpr size_t sizeFieldSize = 8;
    constexpr size_t zerosSize = 8;

    // JUCE writes one tree with one property; anything this deep was not written by it.
    constexpr int maxNesting = 16;

    // As JUCE's var writes its type in a stream.
    enum VarMarker : juce::uint8
    {
        // The values run from 1 to 8 in this order (stringMarker is 5, arrayMarker 7), so moving
        // or inserting a name would make value() misread the stream.
        intMarker = 1, boolTrueMarker, boolFalseMarker, doubleMarker, stringMarker, int64Marker, arrayMarker, binaryMarker
    };

    /** Walks JUCE's binary form of a ValueTree the way ValueTree::readFromStream and
        var::readFromStream read it, refusing wherever they would read past the bytes
        or trust a count the bytes cannot hold. */
    class TreeWalker
    {
    public:
        TreeWalker (const juce::uint8* bytes, size_t size) noexcept  : next (bytes), left (size) {}

        bool tree (int depth)
        {
            // The depth is tested before anything is read, so the recursion is bounded whatever
            // the child counts say.
            if (depth > maxNesting || ! nonEmptyText())
                return false;

            int numProperties = 0;

            if (! count (numProperties))
                return false;

            for (int i = 0; i < numProperties; ++i)
                if (! nonEmptyText() || ! value (depth))
                    return false;

            int numChildren = 0;

            if (! count (numChildren))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (! tree (depth + 1))
                    return false;

            return true;
        }

    private:
        bool skip (size_t numBytes) noexcept
        {
            // Compared before the cursor moves: left is unsigned and would wrap if more were taken
            // from it than it holds.
            if (numBytes > left)
                return false;

            next += numBytes;
            left -= numBytes;
            return true;
        }

        /** As InputStream::readCompressedInt: a byte giving the length (top bit for
            the sign), then that many little-endian bytes, at most four. */
        bool compressedInt (int& result) noexcept
        {
            if (left == 0)
                return false;

            const auto sizeByte = *next;
            skip (1);
            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if (numBytes > 4 || numBytes > left)
                return false;

            juce::uint32 magnitude = 0;

            // Runs from the last byte to the first because the last is the most significant. The
            // bytes 02 2C 01 give 0x012C, which is 300, and 82 2C 01 gives -300.
            for (size_t i = numBytes; i > 0; --i)
                magnitude = (magnitude << 8) | next[i - 1];

            skip (numBytes);
            result = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
            return true;
        }

        /** A count of things each taking at least a byte of what is left. */
        bool count (int& result) noexcept
        {
            return compressedInt (result) && result >= 0 && (size_t) result <= left;
        }

        bool nonEmptyText() noexcept
        {
            // The search stops after the bytes left, so a text without its NUL yields null here
            // instead of a pointer beyond the data.
            const auto* end = static_cast<const juce::uint8*> (std::memchr (next, 0, left));

            if (end == nullptr || end == next || ! isStrictUtf8 (reinterpret_cast<const char*> (next), (size_t) (end - next)))
                return false;

            return skip ((size_t) (end - next) + 1);
        }

        // A value is a compressed length, which covers the marker and the payload, then the marker
        // byte, then the payload. The bytes 01 01 02 are a true: a one-byte length of 1, then
        // marker 2.
        bool value (int depth)
        {
            int numBytes = 0;

            if (! compressedInt (numBytes))
                return false;

            // A length of zero stands for an empty var, with no marker or payload after it.
            if (numBytes <= 0)
                return true;

            if (left == 0)
                return false;

            const auto marker = *next;
            skip (1);
            const auto payloadSize = (size_t) numBytes - 1;

            switch (marker)
            {
                // Numbers take the fixed width of their type whatever length was declared, as the
                // reader does. Skipping payloadSize instead could leave this cursor somewhere
                // other than the reader's.
                case intMarker:        return skip (4);
                case boolTrueMarker:
                case boolFalseMarker:  return true;
                case doubleMarker:
                case int64Marker:      return skip (8);
                // The length test has to come first, as the UTF-8 test reads payloadSize bytes.
                case stringMarker:     return payloadSize <= left
                                           && isStrictUtf8 (reinterpret_cast<const char*> (next), payloadSize)
                                           && skip (payloadSize);
                case arrayMarker:
                {
                    int numElements = 0;

                    // Arrays and trees share one depth: a property of a tree at depth 16 may hold
                    // a number or a text, but no array.
                    if (depth >= maxNesting || ! count (numElements))
                        return false;

                    for (int i = 0; i < numElements; ++i)
                        if (! value (depth + 1))
                            return false;

                    return true;
                }
                default:               return skip (payloadSize);
            }
        }

        const juce::uint8* next;
        size_t left;
    };

    bool endsWithIdentifier (const juce::uint8* bytes, size_t size) noexcept
    {
        // The size test guards the subtraction in the comparison and also ensures that the size
        // field in front of the text can be read.
        return size >= identifierSize + sizeFieldSize
            && std::memcmp (bytes + size - identifierSize, identifier, identifierSize) == 0;
    }
}

juce::Result JucePrivateStateTrailer::check (const void* componentState, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (componentState);

    if (bytes == nullptr || ! endsWithIdentifier (bytes, size))
        return juce::Result::ok();

    const auto privateDataSize = juce::ByteOrder::littleEndianInt64 (bytes + size - identifierSize - sizeFieldSize);
    // Wraps to a huge number for sizes from 23 to 30. The condition below tests the size first and
    // refuses those, so the wrapped value decides nothing.
    const auto room = size - identifierSize - sizeFieldSize - zerosSize;

    if (size < identifierSize + sizeFieldSize + zerosSize || privateDataSize > (juce::uint64) room)
        return juce::Result::fail ("its JUCE private data claims more bytes than the state holds");

    // Must return before the walk, since the walker refuses an empty range.
    if (privateDataSize == 0)
        return juce::Result::ok();

    // For a 100-byte state with a 40-byte tree, the size field starts at 77 and the tree at 37,
    // leaving bytes 29 to 36 for the zeros.
    TreeWalker walker (bytes + size - identifierSize - sizeFieldSize - privateDataSize, (size_t) privateDataSize);

    if (! walker.tree (0))
        return juce::Result::fail ("its JUCE private data is damaged");

    return juce::Result::ok();
}
