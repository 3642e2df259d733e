#include "gui/ImagesCacheFile.h"

#include "gui/graphics/PngCodec.h"
#include "misc/Utf8.h"

#include <cstring>
#include <optional>
#include <string>

namespace
{
    constexpr juce::uint8 pngSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    // A chunk's length field, then its type.
    constexpr int chunkHeaderBytes = 8;
    constexpr int chunkChecksumBytes = 4;

    juce::uint32 bigEndian32 (const juce::uint8* bytes) noexcept
    {
        return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16)
             | ((juce::uint32) bytes[2] << 8) | (juce::uint32) bytes[3];
    }

    /** Copies exactly numBytes from the input; false when it ends first. */
    bool copyBytes (juce::InputStream& input, juce::MemoryOutputStream& out, juce::int64 numBytes)
    {
        return out.writeFromInputStream (input, numBytes) == numBytes;
    }

    /** Copies one PNG stream, signature through IEND's checksum, into out. The chunk
        lengths are only believed as far as the input has the bytes and the stream stays
        within the limit. False, with the input left where the walk stopped, when the
        signature is wrong, the input ends first, or the stream grows too long. */
    bool readPngStream (juce::InputStream& input, juce::MemoryOutputStream& out)
    {
        juce::uint8 signature[sizeof (pngSignature)];

        if (input.read (signature, (int) sizeof (signature)) != (int) sizeof (signature)
             || std::memcmp (signature, pngSignature, sizeof (signature)) != 0)
            return false;

        out.write (signature, sizeof (signature));

        for (;;)
        {
            juce::uint8 header[chunkHeaderBytes];

            if (input.read (header, chunkHeaderBytes) != chunkHeaderBytes)
                return false;

            const auto length = (juce::int64) bigEndian32 (header);
            const auto chunkBytes = chunkHeaderBytes + length + chunkChecksumBytes;

            if (length > 0x7fffffff || (juce::int64) out.getDataSize() + chunkBytes > ImagesCacheFile::maxPngBytes)
                return false;

            out.write (header, chunkHeaderBytes);

            if (! copyBytes (input, out, length + chunkChecksumBytes))
                return false;

            if (std::memcmp (header + 4, "IEND", 4) == 0)
                return true;
        }
    }

    /** The id's bytes up to the next zero byte, which is consumed, or to the end of the
        input, as text; nothing when they are not UTF-8 or too long. */
    std::optional<juce::String> readId (juce::InputStream& input)
    {
        std::string bytes;
        bool tooLong = false;
        char c = 0;

        while (input.read (&c, 1) == 1 && c != 0)
        {
            if (bytes.size() < ImagesCacheFile::maxIdBytes)
                bytes.push_back (c);
            else
                tooLong = true;
        }

        if (tooLong)
            return std::nullopt;

        return stringFromUtf8 (bytes.data(), bytes.size());
    }
}

std::vector<ImagesCache::IdentifiedImage> ImagesCacheFile::read (juce::InputStream& input, juce::int64 pixelBudget)
{
    std::vector<ImagesCache::IdentifiedImage> records;
    juce::MemoryOutputStream png;

    while (! input.isExhausted() && records.size() < maxRecords)
    {
        const auto start = input.getPosition();
        png.reset();

        auto picture = readPngStream (input, png) ? PngCodec::decode (png.getData(), png.getDataSize(), pixelBudget)
                                                  : juce::Image();
        pixelBudget -= (juce::int64) picture.getWidth() * picture.getHeight();
        auto id = readId (input);

        // A stream that fails to read without saying it has ended.
        if (input.getPosition() == start)
            break;

        if (id.has_value())
            records.push_back ({ std::move (picture), std::move (*id) });
    }

    return records;
}

std::vector<ImagesCache::IdentifiedImage> ImagesCacheFile::read (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    juce::BufferedInputStream buffered (in, 65536);
    return read (buffered);
}

bool ImagesCacheFile::write (juce::OutputStream& output, const std::vector<ImagesCache::IdentifiedImage>& images)
{
    for (const auto& entry : images)
    {
        const auto idBytes = entry.id.getNumBytesAsUTF8();

        if (entry.image.isNull() || idBytes > maxIdBytes)
            continue;

        const auto png = PngCodec::encode (entry.image);

        if (png.isEmpty())
            continue;

        // The id's own terminator is the record's zero byte.
        if (! output.write (png.getData(), png.getSize())
             || ! output.write (entry.id.toRawUTF8(), idBytes + 1))
            return false;
    }

    return true;
}
