#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <vector>

/**
    VST 2 states written by hand in the fxb/fxp layout that JUCE's VST 2 host reads,
    to be damaged field by field. Numbers are big-endian; a new state has byte size 0
    and version 1, as JUCE writes them.

        header      "CcnK", byte size @4, kind @8, version @12, id @16, id version @20, count @24
        program     header (count = parameters), name @28 (28 bytes), values @56
        bank        header (count = programs), 128 spare bytes, programs @156
        bank chunk  bank header, chunk size @156, chunk @160
        prog chunk  header (count = programs), name @28, chunk size @56, chunk @60
*/
struct Vst2StateBytes
{
    static constexpr size_t programHeaderSize = 56;
    static constexpr size_t bankHeaderSize = 156;

    std::vector<uint8_t> bytes;

    Vst2StateBytes& number (size_t offset, int32_t value)
    {
        grow (offset + 4);
        writeBigEndian (bytes.data() + offset, (uint32_t) value);
        return *this;
    }

    Vst2StateBytes& text (size_t offset, const char* text, size_t length)
    {
        grow (offset + length);
        std::memcpy (bytes.data() + offset, text, length);
        return *this;
    }

    Vst2StateBytes& marker (size_t offset, const char* fourCharacters)   { return text (offset, fourCharacters, 4); }

    Vst2StateBytes& resize (size_t size)
    {
        bytes.resize (size);
        return *this;
    }

    const void* data() const noexcept   { return bytes.data(); }
    size_t size() const noexcept        { return bytes.size(); }

    static void writeBigEndian (uint8_t* destination, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            destination[i] = (uint8_t) (value >> (24 - 8 * i));
    }

    static size_t programSize (int numParams)   { return programHeaderSize + 4 * (size_t) numParams; }

    //==============================================================================
    static Vst2StateBytes header (const char* kind, int32_t count)
    {
        Vst2StateBytes state;
        return state.marker (0, "CcnK").number (4, 0).marker (8, kind).number (12, 1)
                    .number (16, 0x526d4678).number (20, 1).number (24, count);
    }

    /** A program ("FxCk") of numParams values, each 0.25. */
    static Vst2StateBytes program (int numParams)
    {
        auto state = header ("FxCk", numParams);
        state.writeProgramBody (0, numParams);
        return state;
    }

    /** A bank ("FxBk") counting numPrograms programs and holding programsPresent of
        numParams values each. */
    static Vst2StateBytes bank (int numPrograms, int numParams, int programsPresent)
    {
        auto state = header ("FxBk", numPrograms);
        state.resize (bankHeaderSize);

        for (int i = 0; i < programsPresent; ++i)
        {
            const auto offset = bankHeaderSize + (size_t) i * programSize (numParams);
            state.marker (offset, "CcnK").number (offset + 4, 0).marker (offset + 8, "FxCk").number (offset + 12, 1)
                 .number (offset + 16, 0x526d4678).number (offset + 20, 1).number (offset + 24, numParams);
            state.writeProgramBody (offset, numParams);
        }

        return state;
    }

    /** A bank chunk ("FBCh") whose size field says chunkSize, followed by bytesPresent bytes. */
    static Vst2StateBytes bankChunk (int32_t chunkSize, size_t bytesPresent)
    {
        auto state = header ("FBCh", 1);
        return state.number (156, chunkSize).resize (160 + bytesPresent);
    }

    /** A program chunk ("FPCh") whose size field says chunkSize, followed by bytesPresent bytes. */
    static Vst2StateBytes programChunk (int32_t chunkSize, size_t bytesPresent)
    {
        auto state = header ("FPCh", 1);
        return state.text (28, "Default", 8).number (56, chunkSize).resize (60 + bytesPresent);
    }

    /** What once took the host down: a bank whose first program counts so many
        parameters (negative) that JUCE's loader, stepping to the next program by that
        count, reads a gigabyte before the state. */
    static Vst2StateBytes crashingBank()
    {
        auto state = bank (2, 2, 2);
        return state.number (bankHeaderSize + 24, -0x10000000);
    }

private:
    void writeProgramBody (size_t offset, int numParams)
    {
        grow (offset + programSize (numParams));
        text (offset + 28, "Default", 8);

        for (int i = 0; i < numParams; ++i)
        {
            const float value = 0.25f;
            uint32_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            writeBigEndian (bytes.data() + offset + programHeaderSize + 4 * (size_t) i, bits);
        }
    }

    void grow (size_t size)
    {
        if (bytes.size() < size)
            bytes.resize (size, 0);
    }
};
