#pragma once

#include "audio/audiograph/GraphLevelComponent.h"
#include "gui/IntelligentViewport/IntelligentViewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioGraphView;
class UIDGenerator;
class UndoManagerEx;

namespace VOXE
{
    class Graph;
}

/**
    The modular graph editor as the main window shows it in the modular view: the bar of
    nested graphs along the top, and below it a scrolling viewport over the graph view,
    which is transparent: this component paints the textured background behind it.

    It is the command target of the editor's own commands (200 to 202); the commands it
    does not handle go to the command target among its parents, so that the application's
    File and Help commands reach the main component while the editor has the focus. It
    takes snapshots of the shown graph to the desktop and saves the shown graph to a file.

    Message thread only.
*/
class AudioGraphComponent : public juce::Component,
                            public juce::ApplicationCommandTarget,
                            public juce::Timer
{
public:
    enum CommandIDs
    {
        deleteSelection = 200,
        selectAll = 201,
        createSnapshot = 202
    };

    static constexpr int levelBarHeight = 18;
    static constexpr int statusMessageMs = 3000;
    /** The largest side of a snapshot picture, in pixels. */
    static constexpr int maxSnapshotSide = 16384;

    static const char* const snapshotFileName;
    static const char* const snapshotSavedMessage;
    static const char* const snapshotFailedMessage;

    /** The managers and the generator are kept for the view's edits; none is owned. */
    AudioGraphComponent (UndoManagerEx& undoManager, juce::ApplicationCommandManager& commandManager,
                         UIDGenerator& eventIdGenerator);
    ~AudioGraphComponent() override;

    /** Shows this graph (null shows none); the view holds it while it shows it. */
    void setGraph (VOXE::Graph* graphToShow);

    /** The graph the view shows, or null. */
    VOXE::Graph* getAudioGraph() const noexcept;

    AudioGraphView& getGraphView() noexcept                 { return *graphView; }
    IntelligentViewport& getViewport() noexcept             { return *viewport; }
    GraphLevelComponent& getGraphLevelComponent() noexcept  { return *graphLevelComponent; }

    /** The pick radius of pins, in pixels. */
    void setSnapDistance (int pixels) noexcept;
    int getSnapDistance() const noexcept;

    /** Passed on to the plugin editor windows the view opens. */
    void setMainWindowNativeHandle (void* handle) noexcept;

    //==============================================================================
    /** Asks for a file and saves the shown graph into it. */
    void saveCurrentGraph();

    /** Saves the shown graph as a graph file. The old file is replaced only once the new
        one is complete; on failure it stays as it was and the user is told. */
    bool saveGraphTo (const juce::File& file);

    /** Writes a picture of the shown graph to the desktop as "modular_snapshot.png" and
        says for three seconds whether that worked. Nothing without modules. */
    void createSnapShot();

    /** The text shown over the editor; empty when none. */
    const juce::String& getStatusMessage() const noexcept   { return statusMessage; }

    //==============================================================================
    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

    /** A new opaque image of whole tiles covering at least w x h pixels, the tile drawn
        at 0.4 opacity over black. */
    static juce::Image createTiledImage (const juce::Image& tile, int w, int h);

private:
    void makeBackgroundAtLeast (int width, int height);
    void showStatus (const juce::String& text);
    bool writeSnapshot (const juce::Image& picture) const;

    juce::String statusMessage;
    std::unique_ptr<IntelligentViewport> viewport;
    AudioGraphView* graphView = nullptr;
    VOXE::Graph* graph = nullptr;
    UndoManagerEx& undoManager;
    juce::ApplicationCommandManager& commandManager;
    std::unique_ptr<GraphLevelComponent> graphLevelComponent;
    juce::OwnedArray<juce::Component> overlayComponents;

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE (AudioGraphComponent)
};
