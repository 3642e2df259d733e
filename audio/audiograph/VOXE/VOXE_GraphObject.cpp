/*
 * Gives names to direction and media type values, allocates and frees the raw arrays other code
 * swaps in as lists, and looks after an object's rectangle and its reference-counted editor
 * attachment.
 */
#include "audio/audiograph/VOXE/VOXE_GraphObject.h"

#include <cstdlib>
#include <cstring>

namespace VOXE
{

const char* getDirectionName (int direction) noexcept
{
    switch (direction)
    {
        case In:  return "In";
        case Out: return "Out";
        default:  return nullptr;
    }
}

const char* getMediaTypeName (int mediaType) noexcept
{
    switch (mediaType)
    {
        case Audio:      return "Audio";
        case Events:     return "Events";
        case Automation: return "Automation";
        default:         return nullptr;
    }
}

// The result holds the first min (count, count + extra) elements: 5 with extra -2 keeps 3, while 0
// with extra 4 gives 4 uninitialised ones. Null means an empty result or no memory, which callers
// tell apart by the count. Free it with freeResizedCopy.
void* resizingCopy (const void* source, int count, int extra, int elementSize) noexcept
{
    const int newCount = count + extra;

    if (newCount <= 0 || elementSize <= 0)
        return nullptr;

    void* block = ::operator new ((size_t) newCount * (size_t) elementSize, std::nothrow);

    if (block == nullptr)
        return nullptr;

    const int kept = juce::jmin (count, newCount);

    if (source != nullptr && kept > 0)
        std::memcpy (block, source, (size_t) kept * (size_t) elementSize);

    return block;
}

void freeResizedCopy (void* block) noexcept
{
    ::operator delete (block);
}

GraphObject::~GraphObject()
{
    if (editorCache != nullptr)
        editorCache->release();
}

void GraphObject::getBounds (float& outX, float& outY, float& outW, float& outH) const noexcept
{
    outX = x;
    outY = y;
    outW = w;
    outH = h;
}

void GraphObject::setBounds (float newX, float newY, float newW, float newH) noexcept
{
    x = newX;
    y = newY;
    w = newW;
    h = newH;
}

void GraphObject::setEditorCache (RefCountedObject* cache)
{
    if (cache == editorCache)
        return;

    // Retained before the old cache is released, in case the old one holds the last other
    // reference to it.
    if (cache != nullptr)
        cache->retain();

    if (editorCache != nullptr)
        editorCache->release();

    editorCache = cache;
}

} // namespace VOXE
