/*
 * Checks that the image cache keeps pictures by id and in order, broadcasts its changes, and gets
 * its contents back from its file, even a damaged one. Pictures come from a seeded generator, so
 * what is loaded can be compared byte for byte with the original. A cache file arises in two ways:
 * the cache writes it, on an explicit save or on destruction, or helpers join PNG streams and ids
 * by hand, which lets a test break a chosen byte. The tests share no state, as each works in a
 * temporary folder of its own.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "gui/ImagesCache.h"
#include "gui/ImagesCacheFile.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/graphics/PngCodec.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedFileSizeLimit.h"

#include <cstring>
#include <functional>
#include <vector>

namespace
{
    /** Broadcasts need the message loop. */
    class ImagesCacheTest : public testsupport::GuiTest
    {
    protected:
        // The framework builds a new fixture for each test, so the random name keeps tests and
        // parallel runs out of each other's files.
        const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("ImagesCacheTest-" + juce::Uuid().toString()) };
        // Built from the folder above, so it must stay declared after it: members are initialised
        // in declaration order. The file itself does not exist until something writes it.
        const juce::File cacheFile = folder.getChildFile ("imagesCache.bin");

        void SetUp() override
        {
            GuiTest::SetUp();
            folder.createDirectory();
        }

        void TearDown() override
        {
            // Caches local to a test body are destroyed before this runs, so a file written on
            // destruction still finds its folder and is then removed with it.
            folder.deleteRecursively();
        }
    };

    // Registers itself for exactly its own lifetime. It keeps a reference to the broadcaster, so
    // it must be declared after the cache it listens to and thereby be destroyed first.
    struct CountingListener : public juce::ChangeListener
    {
        explicit CountingListener (juce::ChangeBroadcaster& b) : broadcaster (b)   { broadcaster.addChangeListener (this); }
        ~CountingListener() override                                               { broadcaster.removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override    { ++changes; }

        /** True once a change was heard since the last call. */
        bool heardChange()
        {
            // The callback needs a running message loop, so this pumps it until a change has been
            // counted. If none arrives within the limit, the result is false instead of a hang.
            const bool heard = testsupport::runMessageLoopUntil ([this] { return changes > 0; }, 5000);
            // Resetting makes the next call wait for a new change. Several changes heard together
            // count as one answer, so a test that wants to see each change must ask after each
            // step.
            changes = 0;
            return heard;
        }

        juce::ChangeBroadcaster& broadcaster;
        int changes = 0;
    };

    /** An RGB32 picture whose pixels depend on the seed. */
    juce::Image makePicture (int width, int height, int seed)
    {
        juce::Image image (juce::Image::RGB, width, height, true, OxImageType());
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                auto* p = data.getPixelPointer (x, y);
                // The casts keep the low 8 bits, so large pictures wrap around. With seed 10, the
                // pixel at (36, 4) gets 36 * 13 + 10 = 478, stored as 222, then 4 * 29 + 70 = 186
                // and 36 * 4 + 30 = 174.
                p[0] = (juce::uint8) (x * 13 + seed);
                p[1] = (juce::uint8) (y * 29 + seed * 7);
                p[2] = (juce::uint8) (x * y + seed * 3);
            }

        return image;
    }

    /** Same size and the same colour bytes. */
    bool sameRGB (const juce::Image& a, const juce::Image& b)
    {
        // Null images have no pixels to map and differing sizes would read out of range below, so
        // both end the comparison here. Two null images also count as different.
        if (a.isNull() || b.isNull() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        // Pixels are compared one at a time, three bytes each, because the two images may differ
        // in pixel or line stride, and a fourth byte, where there is one, is not colour.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), 3) != 0)
                    return false;

        return true;
    }

    /** Readable failures. */
    std::string joined (const juce::StringArray& ids)
    {
        return ("[" + ids.joinIntoString (", ") + "]").toStdString();
    }

    // Lists ids in the cache's own order, including entries whose image is null.
    juce::StringArray idsOf (const ImagesCache& cache)
    {
        juce::StringArray ids;

        for (const auto& entry : cache.getImages())
            ids.add (entry.id);

        return ids;
    }

    // Leaves out entries with a null image, which a damaged picture can leave behind after
    // loading. Comparing this list with the one from idsOf tells a kept entry from a usable one.
    juce::StringArray idsWithPictures (const ImagesCache& cache)
    {
        juce::StringArray ids;

        for (const auto& entry : cache.getImages())
            if (entry.image.isValid())
                ids.add (entry.id);

        return ids;
    }

    //==============================================================================
    // Hand-made cache files: the format as it is written down, not as the cache writes it.

    struct Record
    {
        juce::MemoryBlock png;
        // Raw bytes and not a string, so that a test can store an id that is not valid UTF-8.
        std::vector<char> id;   // without the terminator
    };

    Record record (const juce::Image& picture, const char* id)
    {
        return { PngCodec::encode (picture), std::vector<char> (id, id + std::strlen (id)) };
    }

    // There is no header, count or length field, so offsets follow from the sizes alone: a record
    // takes its PNG size plus its id length plus 1. No records give an empty block.
    juce::MemoryBlock fileOf (const std::vector<Record>& records)
    {
        juce::MemoryBlock bytes;

        for (const auto& r : records)
        {
            bytes.append (r.png.getData(), r.png.getSize());
            bytes.append (r.id.data(), r.id.size());
            bytes.append ("", 1);
        }

        return bytes;
    }

    // The checksum that PNG chunks carry, worked out bit by bit: the register starts with all bits
    // set and is inverted at the end.
    juce::uint32 crc32 (const juce::uint8* bytes, size_t size)
    {
        juce::uint32 crc = 0xffffffffu;

        for (size_t i = 0; i < size; ++i)
        {
            // Each of the eight steps that follow shifts out the lowest bit. Negating that bit
            // gives a mask of all ones or all zeros, so the polynomial is applied only when the
            // bit was 1.
            crc ^= bytes[i];

            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }

        return ~crc;
    }

    // Stores the highest byte first, as PNG does for its numbers: 8192 becomes 0, 0, 32, 0. The
    // caller must leave room for four bytes.
    void putBigEndian (juce::uint8* at, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = (juce::uint8) (value >> (24 - 8 * i));
    }

    /** Rewrites the size in the stream's header chunk (which comes first, after the
        8-byte signature) with a checksum to match. */
    void setHeaderSize (juce::MemoryBlock& png, juce::uint32 width, juce::uint32 height)
    {
        auto* bytes = static_cast<juce::uint8*> (png.getData());
        // A failed assertion returns from this helper only, not from the calling test, and leaves
        // the stream unchanged.
        ASSERT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
        putBigEndian (bytes + 16, width);
        putBigEndian (bytes + 20, height);
        // The checksum covers the four type bytes and 13 data bytes from offset 12, 17 in all, and
        // is stored right behind them at 29. It must be computed after both sizes are written;
        // otherwise the stream would be refused for its checksum and not for its size.
        putBigEndian (bytes + 29, crc32 (bytes + 12, 17));
    }

    // Gives the offset of the first match, or the size of the block when the text does not occur.
    size_t find (const juce::MemoryBlock& bytes, const char* text)
    {
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        const auto* found = std::search (begin, end, text, text + std::strlen (text));
        return (size_t) (found - begin);
    }
}

//==============================================================================
TEST_F (ImagesCacheTest, StoringAnIdAgainReplacesItsPictureWhereItStandsAndEachChangeIsBroadcast)
{
    ImagesCache cache;
    CountingListener listener (cache);

    // The three sizes differ, so a picture filed under the wrong id cannot pass for another.
    const auto first = makePicture (4, 3, 1), second = makePicture (5, 2, 2), third = makePicture (3, 3, 3);

    cache.storeImage ("a", first);
    EXPECT_TRUE (listener.heardChange());

    cache.storeImage ("b", second);
    EXPECT_TRUE (listener.heardChange());

    cache.storeImage ("a", third);
    EXPECT_TRUE (listener.heardChange());

    EXPECT_EQ (idsOf (cache), juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (cache.getImage ("a"), third) << "the same pixels, not a copy";
    EXPECT_EQ (cache.getImage ("b"), second);
    EXPECT_TRUE (cache.getImage ("c").isNull());
    EXPECT_TRUE (cache.getImage ("A").isNull()) << "ids compare exactly";
}

// The inner block matters: nothing calls save, so the file appears only because the first cache is
// destroyed at the closing brace, before the file is read.
TEST_F (ImagesCacheTest, PicturesComeBackWithTheirIdsOrderAndPixelsFromTheFileWrittenWhenTheCacheGoes)
{
    const auto wide = makePicture (37, 5, 10), tall = makePicture (3, 41, 20);

    // Cleared on creation, so the third pixel, which is not set below, stays fully transparent.
    // The row thus holds one opaque, one half transparent and one empty pixel.
    juce::Image translucent (juce::Image::ARGB, 3, 1, true, OxImageType());
    translucent.setPixelAt (0, 0, juce::Colour (0xff102030));
    translucent.setPixelAt (1, 0, juce::Colour (0x80c08040));

    // The id mixes UTF-8 sequences of two, three and four bytes. The literal is split before the
    // "e" because that letter is a hex digit and would otherwise be read as part of the escape.
    const juce::String nonAscii = juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f" "e \xe2\x88\x91 \xe9\x9f\xb3 \xf0\x9f\x8e\xb9");

    {
        ImagesCache cache;
        cache.setCacheFile (cacheFile, false);
        cache.storeImage ("wide", wide);
        cache.storeImage (nonAscii, tall);
        cache.storeImage ("translucent", translucent);
    }

    // A PNG stream, its id and a zero byte, record after record.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (cacheFile.loadFileAsData (bytes));
    // The end chunk's name is followed by nothing but its 4-byte checksum, so the picture ends 4 +
    // 4 bytes after the name begins.
    const auto idAfterFirstPicture = find (bytes, "IEND") + 8;
    // Also catches a missing end chunk: find then returns the block's size, and the sum lies past
    // the end.
    ASSERT_LT (idAfterFirstPicture + 5, bytes.getSize());
    EXPECT_EQ (std::memcmp (static_cast<const char*> (bytes.getData()) + idAfterFirstPicture, "wide\0\x89PNG", 9), 0);

    ImagesCache loaded;
    CountingListener listener (loaded);
    loaded.setCacheFile (cacheFile, true);
    EXPECT_TRUE (listener.heardChange());

    ASSERT_EQ (idsOf (loaded), juce::StringArray (juce::String ("wide"), nonAscii, juce::String ("translucent")));
    EXPECT_TRUE (sameRGB (loaded.getImage ("wide"), wide));
    EXPECT_TRUE (sameRGB (loaded.getImage (nonAscii), tall));
    EXPECT_TRUE (isRGB32 (loaded.getImage ("wide"))) << "opaque pictures load as RGB32";

    const auto& back = loaded.getImage ("translucent");
    ASSERT_EQ (back.getFormat(), juce::Image::ARGB);
    ASSERT_EQ (back.getBounds(), translucent.getBounds());

    for (int x = 0; x < 3; ++x)
    {
        const auto expected = translucent.getPixelAt (x, 0), actual = back.getPixelAt (x, 0);
        EXPECT_EQ (actual.getAlpha(), expected.getAlpha()) << x;

        // A fully transparent pixel has no colour to keep. For the others a difference of 2 is
        // allowed, since ARGB pixels are held premultiplied and rounding at alpha 0x80 loses a
        // little.
        if (expected.getAlpha() != 0)
        {
            EXPECT_NEAR (actual.getRed(), expected.getRed(), 2) << x;
            EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2) << x;
            EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2) << x;
        }
    }
}

TEST_F (ImagesCacheTest, NullPicturesAreLeftOutAndAnEmptyCacheSavesAnEmptyFile)
{
    ImagesCache cache;
    cache.setCacheFile (cacheFile, false);

    cache.storeImage ("null", {});
    cache.storeImage ("picture", makePicture (4, 4, 5));
    // One byte longer than the longest id the file format takes, so this entry is left out
    // although its picture is good.
    cache.storeImage (juce::String::repeatedString ("x", (int) ImagesCacheFile::maxIdBytes + 1), makePicture (4, 4, 6));
    ASSERT_TRUE (cache.save());

    cache.load();
    EXPECT_EQ (idsOf (cache), juce::StringArray ({ "picture" }));

    ImagesCache empty;
    empty.setCacheFile (cacheFile, false);
    // The file still holds a record from the cache above, so a size of 0 shows that saving
    // replaces the old contents.
    ASSERT_TRUE (empty.save());
    EXPECT_TRUE (cacheFile.existsAsFile());
    EXPECT_EQ (cacheFile.getSize(), 0);

    empty.storeImage ("null", {});
    ASSERT_TRUE (empty.save());
    EXPECT_EQ (cacheFile.getSize(), 0);
}

TEST_F (ImagesCacheTest, AMissingFileLoadsAsAnEmptyCacheAndIsBroadcast)
{
    ImagesCache cache;
    // Gives the load something to discard: the empty result below shows that loading replaces the
    // entries, even when there is nothing to read.
    cache.storeImage ("a", makePicture (2, 2, 1));

    CountingListener listener (cache);
    cache.setCacheFile (folder.getChildFile ("missing.bin"), true);

    EXPECT_TRUE (listener.heardChange());
    EXPECT_TRUE (cache.getImages().empty());
    EXPECT_TRUE (cache.getImage ("a").isNull());

    // A folder in the file's place reads as nothing as well, and is not replaced.
    cache.setCacheFile (folder, true);
    EXPECT_TRUE (listener.heardChange());
    EXPECT_TRUE (cache.getImages().empty());
    EXPECT_FALSE (cache.save());
    EXPECT_TRUE (folder.isDirectory());
}

// Each case builds a file, names the ids whose pictures should survive, and then goes through
// load, save and load again. Cutting the file loses everything from the cut on, while damage
// within one record should cost only that record.
TEST_F (ImagesCacheTest, DamagedFilesLoadWhatTheyCan)
{
    const juce::Image pictures[] = { makePicture (6, 4, 1), makePicture (5, 7, 2), makePicture (8, 3, 3) };
    const std::vector<Record> good = { record (pictures[0], "a"), record (pictures[1], "b"), record (pictures[2], "c") };
    // The first record is its PNG, the one-byte id "a" and the zero byte, hence 2 more than the
    // picture's size.
    const auto secondStart = good[0].png.getSize() + 2;
    const auto secondEnd = secondStart + good[1].png.getSize();

    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> bytes;
        juce::StringArray idsWithPictures;
    };

    const Case cases[] =
    {
        { "whole", [&] { return fileOf (good); }, { "a", "b", "c" } },
        { "last id without its zero byte", [&]
          {
              auto bytes = fileOf (good);
              bytes.setSize (bytes.getSize() - 1);
              return bytes;
          }, { "a", "b", "c" } },
        { "cut inside the second picture", [&]
          {
              auto bytes = fileOf (good);
              bytes.setSize (secondStart + good[1].png.getSize() / 2);
              return bytes;
          }, { "a" } },
        { "cut inside the second picture's end chunk", [&]
          {
              auto bytes = fileOf (good);
              // Two bytes short of the picture's end falls within the end chunk's checksum, so all
              // the pixel data is there but the stream is incomplete.
              bytes.setSize (secondEnd - 2);
              return bytes;
          }, { "a" } },
        { "second picture's pixel data damaged", [&]
          {
              auto records = good;
              auto& png = records[1].png;
              const auto data = find (png, "IDAT") + 4;
              // Skips the chunk name and the two-byte zlib header, then flips four bits of the
              // compressed data. The chunk's checksum is left as it was and no longer matches.
              static_cast<juce::uint8*> (png.getData())[data + 2] ^= 0x55;
              return fileOf (records);
          }, { "a", "c" } },
        { "second picture wider than any accepted", [&]
          {
              auto records = good;
              // With a height of 1 the pixel count stays as low as it can, so it is the side
              // length that is put to the test.
              setHeaderSize (records[1].png, PngCodec::maxSide + 1, 1);
              return fileOf (records);
          }, { "a", "c" } },
        { "second picture with more pixels than accepted", [&]
          {
              auto records = good;
              // Asks for 8192 * 8192 = 67108864 pixels, while the stream carries the data of a 5
              // by 7 picture.
              setHeaderSize (records[1].png, 8192, 8192);
              return fileOf (records);
          }, { "a", "c" } },
        { "second picture's chunk claims 4 GB", [&]
          {
              auto records = good;
              // The first chunk's length field directly follows the 8-byte signature. The chunk
              // checksum does not cover it, so nothing else needs adjusting.
              putBigEndian (static_cast<juce::uint8*> (records[1].png.getData()) + 8, 0xfffffff0u);
              return fileOf (records);
          }, { "a", "c" } },   // reading on from the refused chunk's header, ids end at zero bytes, the last at the second record's
        { "second id not UTF-8", [&]
          {
              auto records = good;
              // The last two bytes are an overlong form that UTF-8 forbids. Neither is zero, so
              // the id still ends where its record does.
              records[1].id = { 'b', (char) 0xc0, (char) 0x80 };
              return fileOf (records);
          }, { "a", "c" } },
        { "garbage between the first and second records", [&]
          {
              // Starts like a PNG signature and has a zero byte in the middle, so the reader meets
              // a false picture start and a false id end. With the terminator it is 26 bytes long.
              const char garbage[] = "\x89PNG garbage\0more garbage";   // and its terminator
              const auto rest = fileOf ({ good[1], good[2] });
              auto bytes = fileOf ({ good[0] });
              bytes.append (garbage, sizeof (garbage));
              bytes.append (rest.getData(), rest.getSize());
              return bytes;
          }, { "a", "b", "c" } },
        { "garbage only", []
          {
              juce::MemoryBlock bytes (5000);
              // The fixed seed gives the same bytes on every run, so a failure can be repeated.
              juce::Random random (42);

              for (size_t i = 0; i < bytes.getSize(); ++i)
                  bytes[i] = (char) random.nextInt (256);

              return bytes;
          }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The builder runs twice, once for the pointer and once for the size, so it must give the
        // same length each time. The builders therefore change copies of the good records and not
        // the records themselves. Both temporary blocks live until the call returns.
        ASSERT_TRUE (cacheFile.replaceWithData (c.bytes().getData(), c.bytes().getSize()));

        ImagesCache cache;
        cache.setCacheFile (cacheFile, true);

        EXPECT_EQ (joined (idsWithPictures (cache)), joined (c.idsWithPictures));

        for (int i = 0; i < 3; ++i)
        {
            const auto& loaded = cache.getImage (juce::String::charToString ((juce::juce_wchar) ('a' + i)));

            // Ids that did not load give a null image and are passed over here; the list
            // comparison above has already judged them.
            if (loaded.isValid())
            {
                EXPECT_TRUE (sameRGB (loaded, pictures[i])) << i;
            }
        }

        // What loaded saves and loads again unchanged; what did not is left out.
        ASSERT_TRUE (cache.save());
        cache.load();
        // Compares all ids this time, not just those with pictures: entries with a null image are
        // not saved, so none may remain after the reload.
        EXPECT_EQ (joined (idsOf (cache)), joined (c.idsWithPictures));
    }
}

TEST_F (ImagesCacheTest, PicturesBeyondTheFilesPixelBudgetReadAsNullImages)
{
    const auto bytes = fileOf ({ record (makePicture (10, 10, 1), "a"), record (makePicture (10, 10, 2), "b"),
                                 record (makePicture (2, 2, 3), "c") });

    // Room for the first picture and the third, not for the second.
    juce::MemoryInputStream input (bytes, false);
    // The first picture takes 10 * 10 = 100 of the 104 pixels. The second needs 100 with 4 left
    // and is refused without using any up, so the third, 2 * 2 = 4, fits exactly.
    const auto records = ImagesCacheFile::read (input, 100 + 4);

    // The refused picture keeps its record, so positions still match the file.
    ASSERT_EQ (records.size(), 3u);
    EXPECT_EQ (records[0].image.getWidth(), 10);
    EXPECT_TRUE (records[1].image.isNull());
    EXPECT_EQ (records[2].image.getWidth(), 2);
}

TEST_F (ImagesCacheTest, AFailedSaveLeavesTheOldFileAsItWas)
{
    ImagesCache cache;
    cache.setCacheFile (cacheFile, false);
    cache.storeImage ("a", makePicture (8, 8, 1));
    ASSERT_TRUE (cache.save());

    juce::MemoryBlock before;
    ASSERT_TRUE (cacheFile.loadFileAsData (before));

    // Ten larger pictures make the new contents outgrow the limit set below, which is the old
    // file's size plus 100 bytes.
    for (int i = 0; i < 10; ++i)
        cache.storeImage (juce::String (i), makePicture (40, 30, i));

    {
        // Room for a part of the new records only: a write falls short.
        const testsupport::ScopedFileSizeLimit limit ((rlim_t) before.getSize() + 100);

        if (! limit.active)
            GTEST_SKIP() << "cannot limit the file size";

        EXPECT_FALSE (cache.save());
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (cacheFile.loadFileAsData (after));
    EXPECT_EQ (after, before);
    // Counts files and folders alike, so the one entry can only be the cache file compared above.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "a temporary file is left behind";

    // The parent folder does not exist here; saving must fail and must not create it.
    cache.setCacheFile (folder.getChildFile ("missing/imagesCache.bin"), false);
    EXPECT_FALSE (cache.save());
    EXPECT_FALSE (folder.getChildFile ("missing").exists());

    // The cache writes its file once more when it is destroyed, so it is pointed back at a path
    // whose folder exists.
    cache.setCacheFile (cacheFile, false);
}
