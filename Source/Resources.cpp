#include "Source/Resources.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "misc/utils.h"

#include <memory>

ZipFileEx* zipResources = nullptr;

namespace
{
    constexpr const char* archiveName = "resources.zip";
    constexpr int placeholderSize = 4;

    ZipFileEx& getResourceArchive()
    {
        if (zipResources == nullptr)
        {
            const auto archiveFile = workingDirFile (archiveName);

            // A bundle without its archive still runs: the archive is kept with no
            // entries, so every later request answers nothing without looking again.
            jassert (archiveFile.existsAsFile());

            zipResources = new ZipFileEx (archiveFile);
        }

        return *zipResources;
    }
}

//==============================================================================
ZipFileEx::ZipFileEx (const juce::File& archiveFile)
    : juce::ZipFile (archiveFile)
{
}

ZipFileEx::~ZipFileEx()
{
    if (zipResources == this)
        zipResources = nullptr;
}

//==============================================================================
juce::InputStream* createInputStreamForResource (const juce::String& entryName)
{
    auto& archive = getResourceArchive();
    const auto index = archive.getIndexOfFileName (entryName, false);

    if (index < 0)
        return nullptr;

    return archive.createStreamForEntry (index);
}

juce::Image loadImage (juce::String entryName)
{
    // Cleared, so that a missing picture draws as nothing rather than as whatever
    // the allocator left in those pixels.
    juce::Image image (juce::Image::ARGB, placeholderSize, placeholderSize, true, OxImageType());

    std::unique_ptr<juce::InputStream> stream (createInputStreamForResource (entryName));

    if (stream == nullptr)
    {
        // Every picture the interface asks for ships in the archive.
        jassertfalse;
        return image;
    }

    // Decoders make the framework's images; the system draws into its own, in which a
    // picture without alpha is RGB32.
    return OxImageType().convert (juce::ImageFileFormat::loadFrom (*stream));
}

juce::MouseCursor loadMouseCursor (const juce::String& entryName, int hotSpotX, int hotSpotY)
{
    const auto image = loadImage (entryName);

    if (! image.isValid())
        return {};

    // The X server refuses a cursor whose hot spot lies off its picture (a placeholder
    // is smaller than the picture it stands for), and an unforgiving error handler ends
    // the program over it.
    return juce::MouseCursor (image,
                              juce::jlimit (0, image.getWidth() - 1, hotSpotX),
                              juce::jlimit (0, image.getHeight() - 1, hotSpotY));
}

void closeResourceArchiveForTests()
{
    // The destructor clears zipResources.
    delete zipResources;
}
