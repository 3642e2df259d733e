/*
 * Copies font data from files, streams and memory blocks into a list and finds entries by name.
 * The file and owned-stream overloads check the length, then hand over to the counted-stream
 * overload; that one and the memory-block overload end in registerBytes, which alone extends the
 * list. A rejected source leaves the list unchanged and the caller is not told.
 */
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"

#include <climits>
#include <cstring>
#include <memory>

namespace
{
    /** A font's byte count is an int wherever it goes (the glyph cache, FreeType):
        longer files are not fonts the interface can use, and are not read at all. */
    bool isRegistrableSize (juce::int64 numBytes)
    {
        return numBytes > 0 && numBytes <= INT_MAX;
    }
}

//==============================================================================
OxRendererFontManager::OxFont::OxFont (const juce::String& fontName, const void* bytes, int numBytes)
    : name (fontName), data ((size_t) juce::jmax (1, numBytes)), size (numBytes)
{
    // An empty block can come with a null pointer, which memcpy must not get even for zero bytes.
    if (numBytes > 0)
        std::memcpy (data.get(), bytes, (size_t) numBytes);
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (OxRendererFontManager)

OxRendererFontManager::~OxRendererFontManager()
{
    clearSingletonInstance();
}

void OxRendererFontManager::loadFont (const juce::String& name, const juce::File& file)
{
    std::unique_ptr<juce::FileInputStream> stream (file.createInputStream());

    if (stream == nullptr || ! isRegistrableSize (file.getSize()))
        return;

    // This overload does not take the stream, so the unique_ptr here still deletes it.
    loadFont (name, stream.get(), (int) file.getSize());
}

void OxRendererFontManager::loadFont (const juce::String& name, juce::InputStream* stream, int numBytes)
{
    if (stream == nullptr || ! isRegistrableSize (numBytes))
        return;

    juce::MemoryBlock bytes;

    // A short read, say 900 of 1000 bytes, registers nothing, so no truncated font enters the
    // list.
    if (stream->readIntoMemoryBlock (bytes, numBytes) == (size_t) numBytes)
        registerBytes (name, bytes.getData(), bytes.getSize());
}

void OxRendererFontManager::loadFont (const juce::String& name, juce::InputStream* stream)
{
    const std::unique_ptr<juce::InputStream> owned (stream);

    // A length that does not fit an int is not truncated into one that reads a
    // different amount.
    if (owned != nullptr && isRegistrableSize (owned->getTotalLength()))
        loadFont (name, owned.get(), (int) owned->getTotalLength());
}

void OxRendererFontManager::loadFont (const juce::String& name, const juce::MemoryBlock& bytes)
{
    if (bytes.getSize() <= (size_t) INT_MAX)
        registerBytes (name, bytes.getData(), bytes.getSize());
}

void OxRendererFontManager::registerBytes (const juce::String& name, const void* bytes, size_t numBytes)
{
    // The cast relies on the callers' INT_MAX checks. A repeated name is appended too, but
    // findFont searches from the front and keeps returning the earlier entry.
    fonts.add (new OxFont (name, bytes, (int) numBytes));
}

OxRendererFontManager::OxFont* OxRendererFontManager::findFont (const juce::String& name, bool fallbackToFirst) const
{
    for (auto* font : fonts)
        if (font->name == name)
            return font;

    return fallbackToFirst ? fonts.getFirst() : nullptr;
}
