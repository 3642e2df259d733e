#pragma once

#include "audio/audiograph/VOXE/VOXE_Types.h"
#include "misc/RefCountedObject.h"

#include <juce_core/juce_core.h>

class Chunk;

namespace VOXE
{

/**
    What modules and pins have in common: a name, a rectangle in the graph editor,
    a selection flag, free metadata text, and a slot where the graph editor keeps
    its cached drawing of the object.
*/
class GraphObject : public RefCountedObject
{
public:
    GraphObject() = default;
    ~GraphObject() override;

    virtual void setName (const juce::String& newName)    { name = newName; }
    const juce::String& getName() const noexcept            { return name; }

    void getBounds (float& outX, float& outY, float& outW, float& outH) const noexcept;
    void setBounds (float newX, float newY, float newW, float newH) noexcept;

    void setSelected (bool shouldBeSelected) noexcept       { selected = shouldBeSelected; }
    bool isSelected() const noexcept                        { return selected; }

    void setMetadata (const juce::String& text)             { metadata = text; }
    juce::String getMetadata() const                        { return metadata; }

    /** The graph editor's attachment. The object holds one reference on it and releases
        it when replaced or when the object goes; the engine never looks inside. */
    RefCountedObject* getEditorCache() const noexcept       { return editorCache; }
    void setEditorCache (RefCountedObject* cache);

    /** The name, rectangle and metadata (the selection is not saved). The caller owns the chunk. */
    Chunk* createChunk() const;
    bool restoreFromChunk (Chunk& chunk);

protected:
    RefCountedObject* editorCache = nullptr;
    bool selected = false;
    juce::String name;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    juce::String metadata;
};

} // namespace VOXE
