#pragma once

#include "gui/IntelligentViewport/IntelligentViewport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class UIDGenerator;
class UndoManagerEx;

namespace VOXE
{
    class Graph;
}

/**
    The modular graph editor as the main window shows it in the modular view: a
    scrolling viewport over the graph's view, and the command target of the editor's
    own commands (200 to 202). Commands it does not handle go to the command target
    among its parents, so the application's File and Help commands reach the main
    component while the editor has the focus.

    For now the view inside the viewport is empty: it takes the keyboard focus when
    clicked and draws nothing. Drawing and editing the graph come with the view.

    Message thread only.
*/
class AudioGraphComponent : public juce::Component,
                            public juce::ApplicationCommandTarget
{
public:
    enum CommandIDs
    {
        deleteSelection = 200,
        selectAll = 201,
        createSnapshot = 202
    };

    /** The managers and the generator are kept for the view's edits; none is owned. */
    AudioGraphComponent (UndoManagerEx& undoManager, juce::ApplicationCommandManager& commandManager,
                         UIDGenerator& eventIdGenerator);
    ~AudioGraphComponent() override;

    /** Shows this graph (null shows none); not owned. */
    void setGraph (VOXE::Graph* graphToShow);

    /** The graph shown, or null. */
    VOXE::Graph* getAudioGraph() const noexcept          { return graph; }

    IntelligentViewport& getViewport() noexcept          { return viewport; }

    /** Asks for a file and writes the shown graph into it as a graph file. */
    void saveCurrentGraph();

    void resized() override;
    void paint (juce::Graphics&) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

private:
    UndoManagerEx& undoManager;
    juce::ApplicationCommandManager& commandManager;
    UIDGenerator& eventIdGenerator;
    VOXE::Graph* graph = nullptr;
    IntelligentViewport viewport { nullptr, false, 20 };
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE (AudioGraphComponent)
};
