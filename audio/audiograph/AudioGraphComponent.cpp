#include "audio/audiograph/AudioGraphComponent.h"

#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "gui/components/KeyboardFocusReturn.h"

namespace
{
    /** The graph's canvas until the graph view draws it: big enough to scroll, and
        focusable, so that clicking into the editor makes it the command target. */
    class EmptyGraphView : public juce::Component
    {
    public:
        EmptyGraphView()
        {
            setSize (2000, 2000);
            setWantsKeyboardFocus (true);
        }

        void mouseDown (const juce::MouseEvent&) override    { grabKeyboardFocus(); }
    };
}

AudioGraphComponent::AudioGraphComponent (UndoManagerEx& undo, juce::ApplicationCommandManager& commands,
                                          UIDGenerator& eventIds)
    : undoManager (undo), commandManager (commands), eventIdGenerator (eventIds)
{
    viewport.setViewedComponent (new EmptyGraphView());
    viewport.getHorizontalScrollBar()->setSingleStepSize (20.0);
    viewport.getVerticalScrollBar()->setSingleStepSize (20.0);
    addAndMakeVisible (viewport);
    viewport.setAlwaysOnTop (true);

    setWantsKeyboardFocus (false);
}

AudioGraphComponent::~AudioGraphComponent()
{
    viewport.setViewedComponent (nullptr);
}

void AudioGraphComponent::setGraph (VOXE::Graph* graphToShow)
{
    graph = graphToShow;
    resized();
    repaint();
}

void AudioGraphComponent::resized()
{
    viewport.setBounds (getLocalBounds());
}

void AudioGraphComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1f22));
}

//==============================================================================
void AudioGraphComponent::saveCurrentGraph()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Save Graph As", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*.gra");

    juce::Component::SafePointer<AudioGraphComponent> editor (this);
    const KeyboardFocusReturn focusReturn (*this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [editor, focusReturn] (const juce::FileChooser& chooser)
    {
        focusReturn.restore();
        const auto chosen = chooser.getResult();

        if (editor == nullptr || chosen == juce::File() || editor->graph == nullptr)
            return;

        // Written beside the old file and swapped in when complete: a failed save
        // leaves the old file as it was.
        VOXE::writeGraphToFile (editor->graph, chosen.withFileExtension ("gra"));
    });
}

//==============================================================================
juce::ApplicationCommandTarget* AudioGraphComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void AudioGraphComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ deleteSelection, selectAll, createSnapshot });
}

void AudioGraphComponent::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    switch (id)
    {
        case deleteSelection:
            info.setInfo ("Delete", "Delete selected object(s)", "Edit", 0);
            info.addDefaultKeypress (juce::KeyPress::backspaceKey, juce::ModifierKeys::noModifiers);
            info.addDefaultKeypress (juce::KeyPress::deleteKey, juce::ModifierKeys::noModifiers);
            break;

        case selectAll:
            info.setInfo ("Select All", "Select All", "Edit", 0);
            info.addDefaultKeypress ('a', juce::ModifierKeys::commandModifier);
            break;

        case createSnapshot:
            info.setInfo ("Create Snapshot", "Create snapshot", "View", 0);
            info.addDefaultKeypress ('s', juce::ModifierKeys::noModifiers);
            break;

        default:
            break;
    }
}

bool AudioGraphComponent::perform (const InvocationInfo& info)
{
    switch (info.commandID)
    {
        case selectAll:
            if (graph != nullptr)
                for (unsigned i = 0; i < graph->getNumModules(); ++i)
                    graph->getModule (i)->setSelected (true);
            return true;

        // Deleting and the snapshot act on what the graph view shows and draws.
        case deleteSelection:
        case createSnapshot:
            return true;

        default:
            return false;
    }
}
