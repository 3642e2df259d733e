#pragma once

#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "misc/RefCountedObject.h"

#include <juce_graphics/juce_graphics.h>

namespace VOXE
{
    class Graph;
    class GraphObject;
    class Module;
}

/**
    A module's two cached pictures in the graph editor, for its normal and its selected
    state, at the screen's device resolution. It hangs in the module's editor cache
    slot (GraphObject::setEditorCache), which holds the one reference: it lives exactly
    as long as its module, also while an undo action keeps a removed module, and is
    refilled rather than replaced.
*/
struct HiddenImagesStructure : public RefCountedObject
{
    juce::Image normalImage;
    juce::Image selectedImage;
};

/** The pictures hanging on the object, or null. */
HiddenImagesStructure* getModuleImages (const VOXE::GraphObject& object);

/**
    Renders the pictures the graph view blits for its modules. Rendering is done when a
    module's look changes (shown for the first time, renamed, packed, photographed),
    never per frame.

    A module's picture is 108 logical pixels wide (the module's 100 and 8 of shadow) and
    40 high, or, for a plugin whose editor has been photographed, the photograph with the
    name under it (at least 40 high). Rendering sets the module's editor size from the
    picture, so that pins and hit-testing follow what is drawn.

    Message thread only.
*/
class ModuleImages
{
public:
    /** Pictures have scale x scale device pixels per logical pixel. */
    explicit ModuleImages (int scale);

    /** The scale the screen asks for: 2 on a double-density screen, else 1. */
    static int screenScale();

    int getScale() const noexcept           { return scale; }
    void setScale (int newScale) noexcept   { scale = juce::jmax (1, newScale); }

    /** Renders both pictures of the module, attaching the structure on first use, and
        sets the module's editor size to the picture's less the shadow. */
    void createModuleImage (VOXE::Module& module) const;

    /** Renders the pictures of the graph's own modules (not those inside sub-graphs) and
        makes the listener the snapshot listener of each plugin module among them. */
    void createModuleImagesInGraph (VOXE::Graph& graph, VOXE::JUCEAudioPluginModule::Listener* snapShotListener) const;

    /** Renews the pictures of every module of the graph and its sub-graphs that hosts
        the plugin file or identifier given. */
    void updateModuleImages (VOXE::Graph& graph, const juce::String& pluginFileOrIdentifier) const;

    /** Photographs wider or higher than this many device pixels are taken for none: a
        picture cache file may hold any size, and the module's picture grows with it. */
    static constexpr int maxSnapShotSize = 8192;

private:
    int scale;
};
