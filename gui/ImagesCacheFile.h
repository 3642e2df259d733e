#pragma once

#include "gui/ImagesCache.h"

#include <vector>

/**
    The records of the images cache file, "imagesCache.bin": one record per entry to
    the end of the file, in list order, with no header, count or padding. A record is
    one complete PNG stream (signature and chunks through the end chunk IEND and its
    checksum), then the id in UTF-8, then one zero byte.

    The file is user data. Reading walks each PNG stream's chunks up to IEND without
    trusting their lengths for more than the bytes that are there, refuses streams
    above a size limit, and decodes through PngCodec. A record whose picture does not
    read gives a null image and reading goes on from where the walk stopped, so
    damaged files load what they can.
*/
class ImagesCacheFile
{
public:
    ImagesCacheFile() = delete;

    /** The longest PNG stream a record may hold. */
    static constexpr juce::int64 maxPngBytes = 64 * 1024 * 1024;

    /** The longest id, in bytes; a record with a longer one is dropped. */
    static constexpr size_t maxIdBytes = 4096;

    /** Reading stops after this many records. */
    static constexpr size_t maxRecords = 65536;

    /** The most pixels all pictures of a file may have together (256 MB at 4 bytes a
        pixel): a few kilobytes of compressed data can claim megapixels. */
    static constexpr juce::int64 maxTotalPixels = (juce::int64) 1 << 26;

    /** The records from the stream's position to its end. A record whose id is not
        UTF-8 (or too long) is dropped, since no id asked for could match it. Pictures
        beyond the pixel budget read as null images. */
    static std::vector<ImagesCache::IdentifiedImage> read (juce::InputStream& input,
                                                          juce::int64 pixelBudget = maxTotalPixels);

    /** The file's records; a missing or unreadable file has none. */
    static std::vector<ImagesCache::IdentifiedImage> read (const juce::File& file);

    /** Writes a record for every entry with a picture that encodes and an id that is
        not too long; the others are left out, as reading could not give them back.
        False when the stream refused a write. */
    static bool write (juce::OutputStream& output, const std::vector<ImagesCache::IdentifiedImage>& images);
};
