// Entering a sub-graph from the view: an undoable step of its own, so that Undo goes
// back to the enclosing graph and Redo enters again. Leaving by Escape or the bar of
// enclosing graphs switches the shown graph outside the history.

#include "audio/audiograph/AudioGraphView.h"

#include "audio/audiograph/AudioGraphComponent.h"
#include "misc/UndoManagerEx.h"

AudioGraphView::Undoableaction_Enter_Module::Undoableaction_Enter_Module (AudioGraphComponent& editorToSwitch,
                                                                        VOXE::Graph* graphToEnter)
    : editor (editorToSwitch), graph (graphToEnter)
{
    // Held while the step is in the history, even after the sub-graph was deleted.
    graph->retain();
}

AudioGraphView::Undoableaction_Enter_Module::~Undoableaction_Enter_Module()
{
    graph->release();
}

bool AudioGraphView::Undoableaction_Enter_Module::perform()
{
    editor.setGraph (graph);
    return true;
}

bool AudioGraphView::Undoableaction_Enter_Module::undo()
{
    // A sub-graph that has since left its parent leaves the editor where it is.
    if (auto* parent = graph->getParentGraph())
        editor.setGraph (parent);

    return true;
}

void AudioGraphView::enterSubGraph (VOXE::Graph* subGraph)
{
    if (subGraph == nullptr)
        return;

    undoManager.beginNewTransaction ("Enter Graph Module");
    undoManager.perform (new Undoableaction_Enter_Module (owner, subGraph));
}
