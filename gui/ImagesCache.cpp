#include "gui/ImagesCache.h"

#include "gui/ImagesCacheFile.h"

JUCE_IMPLEMENT_SINGLETON (ImagesCache)

ImagesCache::~ImagesCache()
{
    if (cacheFile != juce::File())
        save();

    clearSingletonInstance();
}

void ImagesCache::setCacheFile (const juce::File& file, bool loadNow)
{
    cacheFile = file;

    if (loadNow)
        load();
}

void ImagesCache::load()
{
    jassert (cacheFile != juce::File());

    images = ImagesCacheFile::read (cacheFile);
    sendChangeMessage();
}

bool ImagesCache::save()
{
    jassert (cacheFile != juce::File());

    // A folder in the file's place is not replaced.
    if (cacheFile == juce::File() || cacheFile.isDirectory())
        return false;

    const juce::TemporaryFile temporary (cacheFile);

    {
        // Unbuffered, so that a short write is reported by write() itself: a buffered
        // stream drops that failure when it flushes. Each record is one write anyway.
        juce::FileOutputStream out (temporary.getFile(), 0);

        if (out.failedToOpen() || ! ImagesCacheFile::write (out, images))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

const juce::Image& ImagesCache::getImage (const juce::String& id) const
{
    for (const auto& entry : images)
        if (entry.id == id)
            return entry.image;

    return nullImage;
}

void ImagesCache::storeImage (const juce::String& id, const juce::Image& image)
{
    auto existing = std::find_if (images.begin(), images.end(), [&id] (const auto& entry) { return entry.id == id; });

    if (existing != images.end())
        existing->image = image;
    else
        images.push_back ({ image, id });

    sendChangeMessage();
}
