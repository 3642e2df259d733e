// Feeds arbitrary bytes to the images cache as a damaged or hostile imagesCache.bin
// would reach it: written to a file and loaded by ImagesCache::load, the program's own
// path. Every picture that loads must be within the size limits, and what loaded must
// write and read back the same: ids in order, sizes, and opaque pictures' pixels.

#include "gui/ImagesCache.h"
#include "gui/ImagesCacheFile.h"
#include "gui/graphics/PngCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    /** JUCE, the cache and the input file, made on the first input and gone before
        JUCE's leak checks run at exit. */
    struct Session
    {
        Session()
        {
            cache.setCacheFile (input, false);
        }

        ~Session()
        {
            cache.setCacheFile ({}, false);   // the cache saves when it goes: not over the input
            input.deleteFile();
        }

        juce::ScopedJuceInitialiser_GUI juce;
        const juce::File input = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getChildFile ("fuzz_images_cache_" + juce::Uuid().toString() + ".bin");
        ImagesCache cache;
    };

    // A fresh file through plain stdio: JUCE's file streams sync to disk when flushed.
    void write (const juce::File& file, const uint8_t* data, size_t size)
    {
        std::remove (file.getFullPathName().toRawUTF8());
        auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");
        check (out != nullptr);
        check (std::fwrite (data, 1, size, out) == size);
        check (std::fclose (out) == 0);
    }

    bool sameColourBytes (const juce::Image& a, const juce::Image& b)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < da.height; ++y)
            for (int x = 0; x < da.width; ++x)
                if (std::memcmp (da.getPixelPointer (x, y), db.getPixelPointer (x, y), 3) != 0)
                    return false;

        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Session session;

    write (session.input, data, size);
    session.cache.load();

    std::vector<ImagesCache::IdentifiedImage> pictures;

    for (const auto& entry : session.cache.getImages())
    {
        check (entry.id.getNumBytesAsUTF8() <= ImagesCacheFile::maxIdBytes);

        if (entry.image.isValid())
        {
            check (PngCodec::isAcceptableSize (entry.image.getWidth(), entry.image.getHeight()));
            pictures.push_back (entry);
        }
    }

    juce::MemoryOutputStream saved;
    check (ImagesCacheFile::write (saved, session.cache.getImages()));

    juce::MemoryInputStream savedInput (saved.getData(), saved.getDataSize(), false);
    const auto again = ImagesCacheFile::read (savedInput);
    check (again.size() == pictures.size());

    for (size_t i = 0; i < again.size(); ++i)
    {
        const auto& before = pictures[i].image;
        const auto& after = again[i].image;

        check (again[i].id == pictures[i].id);
        check (after.isValid() && after.getBounds() == before.getBounds() && after.getFormat() == before.getFormat());
        check (before.getFormat() != juce::Image::RGB || sameColourBytes (before, after));
    }

    return 0;
}
