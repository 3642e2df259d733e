#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

/**
    Pictures by string identifier, for the whole run and across runs: plugin modules
    keep a snapshot of their editor here and the graph editor draws them, listening
    for changes. The application sets the cache file at start-up ("imagesCache.bin"
    in the application-data folder), loading it; the cache writes it back when it is
    deleted at shutdown.

    Changes are broadcast through the framework's change broadcaster, so listeners
    hear of them later on the message thread, possibly once for several changes.

    The file's format is in ImagesCacheFile.h. Message thread only, no locks.
*/
class ImagesCache : public juce::DeletedAtShutdown,
                    public juce::ChangeBroadcaster
{
public:
    /** A picture and its identifier. The image shares its pixels with the one it was
        copied from. */
    struct IdentifiedImage
    {
        juce::Image image;
        juce::String id;
    };

    ImagesCache() = default;

    /** Saves to the cache file, when one was set. */
    ~ImagesCache() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ImagesCache)

    /** Sets the file that load and save use, and loads it when loadNow is set. */
    void setCacheFile (const juce::File& file, bool loadNow);

    const juce::File& getCacheFile() const noexcept    { return cacheFile; }

    /** Replaces the pictures with the cache file's and broadcasts a change, also when
        the file does not exist (then the cache is empty). Records that do not read
        give null images; the rest still load (ImagesCacheFile::read). */
    void load();

    /** Writes the pictures to the cache file, through a temporary file that replaces
        it only once all is written: a save that fails leaves the old file as it was.
        Null images and pictures that do not encode are left out. False when the file
        could not be written. */
    bool save();

    /** The picture of the first entry with exactly this id, else a null image. The
        reference is valid until the pictures change. */
    const juce::Image& getImage (const juce::String& id) const;

    /** Overwrites the picture of the entry with this id where it stands, or appends a
        new entry; then broadcasts a change. */
    void storeImage (const juce::String& id, const juce::Image& image);

    /** The entries in order. */
    const std::vector<IdentifiedImage>& getImages() const noexcept    { return images; }

private:
    juce::File cacheFile;
    std::vector<IdentifiedImage> images;
    const juce::Image nullImage;

    JUCE_DECLARE_NON_COPYABLE (ImagesCache)
};
