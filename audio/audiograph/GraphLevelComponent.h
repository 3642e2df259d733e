#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AudioGraphComponent;

namespace VOXE
{
    class Graph;
}

/**
    The breadcrumb bar along the top of the graph editor: one entry per graph from
    the top-level graph down to the one shown, left to right. Clicking an entry shows
    its graph; its popup menu renames the graph in place. A 50 ms check keeps the
    entries' texts in step with names changed anywhere in the system, and the entries
    after one whose width changed move along with it.

    Each entry holds a reference on its graph, so a graph removed from the model while
    the bar shows it stays readable until the bar is rebuilt.

    Message thread only.
*/
class GraphLevelComponent : public juce::Component,
                            private juce::Timer
{
public:
    class NameComponent;

    explicit GraphLevelComponent (AudioGraphComponent& owner);
    ~GraphLevelComponent() override;

    /** One entry per graph of the chain that ends with this one (none for null). */
    void setGraph (VOXE::Graph* graph);

    /** Shows the graph in the editor (not an undoable step). */
    void enterGraph (VOXE::Graph* graph);

    int getNumEntries() const noexcept;
    NameComponent* getEntry (int index) const noexcept;

    void paint (juce::Graphics&) override;
    /** Places the entries side by side from the left, each as wide as its text asks. */
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

private:
    void timerCallback() override;

    AudioGraphComponent& owner;
    juce::OwnedArray<NameComponent> entries;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE (GraphLevelComponent)
};

//==============================================================================
/** One graph of the bar: a small triangle and the graph's name. */
class GraphLevelComponent::NameComponent : public juce::Component,
                                           public juce::TextEditor::Listener
{
public:
    NameComponent (GraphLevelComponent& owner, VOXE::Graph* graph);
    ~NameComponent() override;

    /** Shows the text, and takes the width it needs: its string width + 20, 20 high. */
    void setName (const juce::String& text) override;

    /** Takes the graph's name when it differs from the one shown; true when it did. */
    bool update();

    /** Opens the in-place editor on the graph's name. */
    void rename();
    /** Closes the editor and gives the graph its text, however the edit ended. */
    void renameFinished (bool confirmed);

    VOXE::Graph* getGraph() const noexcept              { return graph; }
    const juce::String& getShownName() const noexcept   { return shownName; }
    bool isRenaming() const noexcept                    { return renaming; }
    juce::TextEditor& getNameEditor() noexcept          { return editor; }

    /** The entry's popup menu: 1 "Rename". */
    static juce::PopupMenu createMenu();
    static constexpr int renameItemId = 1;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override  { repaint(); }
    void mouseExit (const juce::MouseEvent&) override   { repaint(); }

    void textEditorReturnKeyPressed (juce::TextEditor&) override    { renameFinished (true); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override    { renameFinished (false); }
    void textEditorFocusLost (juce::TextEditor&) override           { renameFinished (false); }

private:
    int widthBeforeRename = 0;
    juce::TextEditor editor;
    GraphLevelComponent& owner;
    VOXE::Graph* graph;
    juce::String shownName;
    juce::Font font;
    bool renaming = false;

    JUCE_DECLARE_NON_COPYABLE (NameComponent)
};
