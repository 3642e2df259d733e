// The graph editor in the program's main window: its keys as the window system delivers
// them to the window's peer, and edits undone under a view that still points at them.

// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/support/GuiTest.h"

#include "tests/shell/ShownMainWindow.h"

#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/audiograph/AudioGraphView.h"
#include "tests/engine/GraphTestKit.h"

#include <vector>

namespace
{
    using testsupport::runMessageLoopUntil;
    using testkit::TestModule;

    /** The commands the main component's command manager invoked, in order. */
    struct InvokedCommands : public juce::ApplicationCommandManagerListener
    {
        void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo& info) override
        {
            ids.push_back (info.commandID);
        }

        void applicationCommandListChanged() override {}

        std::vector<int> ids;
    };

    class EditorInWindow : public shelltest::ShownMainWindow
    {
    protected:
        void SetUp() override
        {
            ShownMainWindow::SetUp();
            if (IsSkipped() || HasFatalFailure())
                return;

            // Without start-up plugins the window shows the graph editor.
            window->loadPlugins ({});
            ASSERT_NE (editor(), nullptr);
            clickIntoView();
        }

        UndoManagerEx& history() const      { return main(); }
        AudioGraphComponent* editor() const { return main().getAudioGraphComponent(); }
        AudioGraphView& view() const        { return editor()->getGraphView(); }

        void clickIntoView()
        {
            click (view());
            ASSERT_TRUE (runMessageLoopUntil ([this] { return view().hasKeyboardFocus (false); }, 3000));
        }

        VOXE::Graph* addSubGraph()
        {
            auto* sub = new VOXE::Graph();
            sub->setBounds (300, 200, 100, 32);
            main().getRootGraph().addModule (sub);
            return sub;
        }
    };
}

TEST_F (EditorInWindow, TheEditorsKeysReachItsCommands)
{
    InvokedCommands invoked;
    juce::ApplicationCommandManager& commands = main();
    commands.addListener (&invoked);

    EXPECT_TRUE (press (juce::KeyPress ('s', juce::ModifierKeys(), 's')));
    EXPECT_TRUE (press (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::backspaceKey)));

    commands.removeListener (&invoked);
    EXPECT_EQ (invoked.ids, std::vector<int> ({ 202, 201, 200, 200 }));
}

TEST_F (EditorInWindow, EscapeShowsTheParentUnlessAButtonIsHeldAndIsTakenAtTheTop)
{
    auto* sub = addSubGraph();
    auto& root = main().getRootGraph();
    const juce::KeyPress escape (juce::KeyPress::escapeKey);

    editor()->setGraph (sub);
    clickIntoView();
    EXPECT_TRUE (press (escape));
    EXPECT_EQ (editor()->getAudioGraph(), &root);

    EXPECT_TRUE (press (escape));
    EXPECT_EQ (editor()->getAudioGraph(), &root);

    editor()->setGraph (sub);
    testsupport::PeerMouse mouse (view());
    mouse.move ({ 40, 40 });
    mouse.down ({ 40, 40 });
    press (escape);
    EXPECT_EQ (editor()->getAudioGraph(), sub);
    mouse.up ({ 40, 40 });

    press (escape);
    EXPECT_EQ (editor()->getAudioGraph(), &root);
}

TEST_F (EditorInWindow, HoverStateOutlivesNoUndoneConnectionAndNoRemovedSubGraph)
{
    auto* sub = addSubGraph();
    auto* source = new TestModule ("source");
    auto* destination = new TestModule ("destination");
    source->setBounds (100, 50, 100, 32);
    destination->setBounds (400, 150, 100, 32);
    sub->addModule (source);
    sub->addModule (destination);

    history().beginNewTransaction();
    history().perform (new VOXE::Undoableaction_Graph_Connect_Pins (source->audioOut(), destination->audioIn(), 1.0f), "Connect");
    history().beginNewTransaction();
    history().perform (new VOXE::Undoableaction_Graph_Remove_Module (sub), "Remove");
    ASSERT_TRUE (history().undo());

    editor()->setGraph (sub);
    clickIntoView();

    // The pointer on the connection's gain circle, midway between (208, 54) and (392, 154).
    testsupport::PeerMouse mouse (view());
    mouse.move ({ 300, 104 });
    ASSERT_NE (view().getHoveredConnection(), nullptr);

    // Undone by key: the connection is deleted without a word to the view.
    press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    ASSERT_EQ (source->audioOut()->getNumConnections (VOXE::Out), 0u);

    for (int tick = 0; tick < 3; ++tick)
    {
        view().timerCallback();
        runMessageLoopUntil ([] { return false; }, 60);
    }

    EXPECT_EQ (view().getHoveredConnection(), nullptr);

    // Redone up to the removal of the sub-graph on show: the editor goes to the top.
    ASSERT_TRUE (history().redo());
    ASSERT_TRUE (history().redo());
    ASSERT_TRUE (runMessageLoopUntil ([this] { return editor()->getAudioGraph() == &main().getRootGraph(); }, 3000));

    history().clearUndoHistory();
    window.reset();
}
