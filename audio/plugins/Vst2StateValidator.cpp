/*
 * Checks the layout of a VST 2 state from the outside in, and prepares the copy that JUCE's loader
 * reads. The check starts with total length, marker, version and byte size, then branches on the
 * kind: a bank goes program by program through the same routine that takes a single program, and
 * both chunk kinds share another. Each step relies on the bounds the earlier ones proved, so their
 * order matters. The name replacement repeats the bank's walk without bounds tests of its own,
 * which is why it may only follow a passed check.
 */
#include "audio/plugins/Vst2StateValidator.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
    // The layout, as JUCE's loader and writer use it.
    constexpr size_t loaderMinimumSize = 28;        // what JUCE's loader insists on
    // These offsets count from the start of a block, so they serve the state's own header and also
    // each program in a bank: the first program's parameter count lies at 156 + 24 = 180.
    constexpr size_t byteSizeOffset = 4;
    constexpr size_t kindOffset = 8;
    constexpr size_t versionOffset = 12;
    constexpr size_t countOffset = 24;              // numPrograms, or a program's numParams
    constexpr size_t nameOffset = 28;
    constexpr size_t nameSize = 28;
    constexpr size_t programHeaderSize = 56;        // followed by the parameter values
    constexpr size_t parameterValueSize = 4;
    constexpr size_t bankHeaderSize = 156;          // followed by the programs
    constexpr size_t bankChunkHeaderSize = 160;     // chunk size at 156, then the chunk
    constexpr size_t programChunkHeaderSize = 60;   // chunk size at 56, then the chunk
    constexpr int newestVersion = 1;

    juce::Result fail (const juce::String& reason)    { return juce::Result::fail (reason); }
}

/** The state's bytes, read only where they are. */
class Vst2StateValidator::Bytes
{
public:
    Bytes (const void* bytes, size_t numBytes) noexcept
        : data (static_cast<const uint8_t*> (bytes)), size (numBytes) {}

    size_t getSize() const noexcept     { return size; }

    // The offset is compared first so that the subtraction cannot wrap below zero. With 28 bytes,
    // offset 24 and length 4 pass (4 <= 4), while offset 32 stops at the first test. The length is
    // 64 bits wide because a program's size, worked out from its count, can exceed 32 bits.
    bool has (size_t offset, uint64_t length) const noexcept
    {
        return offset <= size && length <= size - offset;
    }

    /** A big-endian 32-bit number; the caller makes sure it is there. */
    int32_t numberAt (size_t offset) const noexcept
    {
        jassert (has (offset, 4));
        // A stored value of 0x80000000 or more comes out negative here, which is why the callers
        // test counts and sizes for being below zero.
        return (int32_t) juce::ByteOrder::bigEndianInt (data + offset);
    }

    /** A four-character marker, in either byte order as JUCE's loader accepts it. */
    bool markerAt (size_t offset, const char* marker) const noexcept
    {
        if (! has (offset, 4))
            return false;

        // "CcnK" also matches as "KncC". The array has no closing NUL, so it is compared as
        // exactly four bytes.
        const char reversed[] = { marker[3], marker[2], marker[1], marker[0] };
        return std::memcmp (data + offset, marker, 4) == 0 || std::memcmp (data + offset, reversed, 4) == 0;
    }

    /** Whether the field holds a name JUCE can read: it reads names as C strings, so a
        NUL must end the name within the field. */
    bool holdsTerminatedName (size_t offset, size_t fieldSize) const noexcept
    {
        return has (offset, fieldSize) && std::memchr (data + offset, 0, fieldSize) != nullptr;
    }

private:
    // Only a view: the bytes belong to the caller and must outlive this object.
    const uint8_t* data;
    size_t size;
};

//==============================================================================
Vst2StateValidator::Vst2StateValidator (const Plugin& pluginToCheckFor)
    : plugin (pluginToCheckFor)
{
}

juce::Result Vst2StateValidator::check (const void* data, size_t size) const
{
    if (data == nullptr || size == 0)
        return fail ("the state is empty");

    // 28 bytes reach exactly to the end of the count field (24 + 4), so the marker, byte size,
    // kind, version and count can be read from here on without further bounds tests.
    if (size < loaderMinimumSize)
        return fail ("the state is " + juce::String ((int) size) + " bytes long, shorter than any VST 2 state header");

    if (size > (size_t) std::numeric_limits<int>::max())
        return fail ("the state is larger than 2 GB");

    const Bytes bytes (data, size);

    if (! bytes.markerAt (0, "CcnK"))
        return fail ("the state does not start with the 'CcnK' marker");

    const auto version = bytes.numberAt (versionOffset);

    if (version > newestVersion)
        return fail ("the state has version " + juce::String (version) + ", newer than version " + juce::String (newestVersion));

    // JUCE writes 0 here; other writers count the bytes that follow the field.
    const auto byteSize = bytes.numberAt (byteSizeOffset);

    // The 8 bytes left out are the marker and this field itself: a state of 1000 bytes must say
    // 992 or 0. The comparison is made in 64 bits, so a negative byte size simply fails to match.
    if (byteSize != 0 && (int64_t) byteSize != (int64_t) size - 8)
        return fail ("the state's byte size says " + juce::String (byteSize) + " bytes follow it, but "
                     + juce::String ((int64_t) size - 8) + " do");

    if (bytes.markerAt (kindOffset, "FxBk"))    return checkBank (bytes);
    if (bytes.markerAt (kindOffset, "FxCk"))    return checkSingleProgram (bytes);
    if (bytes.markerAt (kindOffset, "FBCh"))    return checkChunk (bytes, bankChunkHeaderSize, "bank chunk");
    if (bytes.markerAt (kindOffset, "FPCh"))    return checkChunk (bytes, programChunkHeaderSize, "program chunk");

    return fail ("the state is of no kind JUCE loads (not 'FxBk', 'FxCk', 'FBCh' or 'FPCh')");
}

juce::Result Vst2StateValidator::checkBank (const Bytes& bytes) const
{
    const auto numPrograms = bytes.numberAt (countOffset);

    if (numPrograms < 0)
        return fail ("the bank's program count is negative (" + juce::String (numPrograms) + ")");

    if (numPrograms > plugin.numPrograms)
        return fail ("the bank counts " + juce::String (numPrograms) + " programs, the plugin has "
                     + juce::String (plugin.numPrograms));

    // After the bank's programs the loader reloads the current one, counted or not.
    if (plugin.currentProgram < 0)
        return fail ("the plugin names no current program (" + juce::String (plugin.currentProgram)
                     + ") to load a bank into");

    // Indexes start at 0, so current program 4 needs five programs: a bank that counts 2 is still
    // checked for 5. A bank that counts 0 is checked for at least one.
    const int64_t programsRead = std::max<int64_t> (numPrograms, (int64_t) plugin.currentProgram + 1);

    // The loader steps through the programs by the size of the first one, so every
    // program must have as many parameter values as the first.
    if (! bytes.has (bankHeaderSize + countOffset, 4))
        return fail ("the bank's first program is cut short");

    const auto numParams = bytes.numberAt (bankHeaderSize + countOffset);

    if (numParams < 0)
        return fail ("the bank's first program counts a negative number of parameter values (" + juce::String (numParams) + ")");

    // Never below 56, as the count is not negative, so the division below has no zero divisor.
    const int64_t programSize = (int64_t) programHeaderSize + (int64_t) parameterValueSize * numParams;
    const auto available = (int64_t) bytes.getSize() - (int64_t) bankHeaderSize;

    // Dividing avoids a product that could overflow before it is compared. With 10 parameter
    // values a program takes 96 bytes; five programs need 480, and with 479 there, 479 / 96 gives
    // 4 and the bank fails. Passing also bounds the loop below by the state's length, whatever the
    // count claims.
    if (available < 0 || programsRead > available / programSize)
        return fail ("the bank's " + juce::String (programsRead) + " programs need "
                     + juce::String (programsRead * programSize) + " bytes after its header, "
                     + juce::String (std::max<int64_t> (0, available)) + " are there");

    // Programs beyond the bank's own count are held to the same rules when the current program
    // lies there. The first faulty one ends the walk, and its message numbers programs from 1.
    for (int64_t i = 0; i < programsRead; ++i)
    {
        auto result = checkProgramAt (bytes, bankHeaderSize + (size_t) (i * programSize),
                                      "program " + juce::String (i + 1) + " of the bank", numParams);

        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}

juce::Result Vst2StateValidator::checkSingleProgram (const Bytes& bytes) const
{
    // The program's header is the state's header, hence offset 0; there is no first program to
    // match, so any parameter count that fits is accepted.
    return checkProgramAt (bytes, 0, "the program", std::nullopt);
}

juce::Result Vst2StateValidator::checkProgramAt (const Bytes& bytes, size_t offset, const juce::String& which,
                                                std::optional<int32_t> requiredNumParams) const
{
    // The whole header must be present before the name and count are read, since the reads after
    // this do not all test bounds themselves.
    if (! bytes.has (offset, programHeaderSize))
        return fail (which + " is cut short");

    if (! bytes.markerAt (offset, "CcnK") || ! bytes.markerAt (offset + kindOffset, "FxCk"))
        return fail (which + " lacks its 'CcnK' 'FxCk' markers");

    if (! bytes.holdsTerminatedName (offset + nameOffset, nameSize))
        return fail (which + " has a name that does not end within its " + juce::String ((int) nameSize) + " bytes");

    const auto numParams = bytes.numberAt (offset + countOffset);

    if (numParams < 0)
        return fail (which + " counts a negative number of parameter values (" + juce::String (numParams) + ")");

    if (requiredNumParams.has_value() && numParams != *requiredNumParams)
        return fail (which + " holds " + juce::String (numParams) + " parameter values where the bank's first holds "
                     + juce::String (*requiredNumParams));

    const auto programSize = (int64_t) programHeaderSize + (int64_t) parameterValueSize * numParams;

    if (! bytes.has (offset, (uint64_t) programSize))
        return fail (which + " holds " + juce::String (numParams) + " parameter values, but not all of them are there");

    const auto byteSize = bytes.numberAt (offset + byteSizeOffset);

    // Counted from this program's own start: with 3 parameter values it takes 68 bytes, so the
    // field must say 60 or 0. For a single program check() has already compared the same field
    // with the whole state, so a value other than 0 also rules out bytes after the program.
    if (byteSize != 0 && (int64_t) byteSize != programSize - 8)
        return fail (which + " has a byte size of " + juce::String (byteSize) + " where "
                     + juce::String (programSize - 8) + " bytes follow");

    return juce::Result::ok();
}

// The header size also tells the two kinds apart: 60 means a program chunk, which has a name to
// check, and 160 a bank chunk, which has none checked.
juce::Result Vst2StateValidator::checkChunk (const Bytes& bytes, size_t headerSize, const char* kind) const
{
    if (! plugin.keepsStateInChunks)
        return fail (juce::String ("the state is a ") + kind + ", but the plugin keeps no chunk");

    if (! bytes.has (0, headerSize))
        return fail (juce::String ("the ") + kind + "'s header is cut short");

    if (headerSize == programChunkHeaderSize && ! bytes.holdsTerminatedName (nameOffset, nameSize))
        return fail (juce::String ("the ") + kind + "'s program name does not end within its "
                     + juce::String ((int) nameSize) + " bytes");

    const auto numPrograms = bytes.numberAt (countOffset);

    if (numPrograms < 0)
        return fail (juce::String ("the ") + kind + "'s program count is negative (" + juce::String (numPrograms) + ")");

    // The chunk size is the last field of either header: at 156 for a bank chunk, at 56 for a
    // program chunk.
    const auto chunkSize = bytes.numberAt (headerSize - 4);

    if (chunkSize < 0)
        return fail (juce::String ("the ") + kind + "'s size is negative (" + juce::String (chunkSize) + ")");

    // The chunk's content is the plugin's own and is not looked into. A chunk of 0 bytes passes,
    // and so do bytes after the chunk when the state's byte size is 0.
    if (! bytes.has (headerSize, (uint64_t) chunkSize))
        return fail (juce::String ("the ") + kind + " claims " + juce::String (chunkSize) + " bytes, "
                     + juce::String ((int64_t) (bytes.getSize() - headerSize)) + " are there");

    return juce::Result::ok();
}

std::vector<size_t> Vst2StateValidator::findProgramNames (const Bytes& bytes) const
{
    // The same walk as the check's, which this state passed.
    if (bytes.markerAt (kindOffset, "FxCk") || bytes.markerAt (kindOffset, "FPCh"))
        return { nameOffset };

    std::vector<size_t> names;

    if (bytes.markerAt (kindOffset, "FxBk"))
    {
        const auto numPrograms = bytes.numberAt (countOffset);
        const int64_t programsRead = std::max<int64_t> (numPrograms, (int64_t) plugin.currentProgram + 1);
        const int64_t programSize = (int64_t) programHeaderSize
                                      + (int64_t) parameterValueSize * bytes.numberAt (bankHeaderSize + countOffset);

        // Must cover the same programs as checkBank, including those up to the current one. With
        // programs of 96 bytes the names start at 184, 280, 376 and so on.
        for (int64_t i = 0; i < programsRead; ++i)
            names.push_back (bankHeaderSize + (size_t) (i * programSize) + nameOffset);
    }

    // Still empty for a bank chunk, whose copy therefore stays identical to the original.
    return names;
}

juce::MemoryBlock Vst2StateValidator::withAsciiProgramNames (const void* data, size_t size) const
{
    // Tested in debug builds only; in a release build the caller alone answers for having called
    // check() first, with the same bytes.
    jassert (check (data, size).wasOk());

    juce::MemoryBlock copy (data, size);
    auto* bytes = static_cast<uint8_t*> (copy.getData());

    for (const auto offset : findProgramNames (Bytes (data, size)))
        for (size_t i = offset; i < offset + nameSize && bytes[i] != 0; ++i)
            if (bytes[i] >= 0x80)
                bytes[i] = '?';

    return copy;
}
