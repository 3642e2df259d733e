// The graph editor component and its view: layout and background, the graph the view
// shows and follows, its size, auto-scrolling, the snapshot and saving the shown graph.

// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/graph_editor/GraphEditorTestKit.h"

#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "gui/graphics/PngCodec.h"
#include "tests/shell/ShellTestKit.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/ScriptedUser.h"
#include "tests/support/XTestInput.h"

namespace
{
    using namespace grapheditortest;
    using testsupport::runMessageLoopUntil;

    // The result of the load is ignored, so a missing file gives an empty block and shows up as a
    // difference in the comparisons.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** A sub-graph module of the graph, with a node, at that position. */
    VOXE::Graph* addSubGraph (VOXE::Graph& parent, const juce::String& name, float x = 300, float y = 200)
    {
        auto* sub = addModuleAt<VOXE::Graph> (parent, x, y);
        sub->setName (name);
        addNode (*sub, VOXE::In, VOXE::Audio, { 10, 10, 25, 10 });
        return sub;
    }

    // Adds a settings folder and the snapshot's path to the shared fixture, which makes the root
    // graph and the editor in SetUp.
    class Editor : public EditorTest
    {
    protected:
        juce::File snapshotFile() const
        {
            return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("modular_snapshot.png");
        }

        // As a member it exists before SetUp builds the editor and lasts until TearDown has
        // destroyed it.
        shelltest::ScopedSettingsFolder home;
    };
}

//==============================================================================
TEST_F (Editor, TheBarTheViewportAndABackgroundThatOnlyGrows)
{
    editor->setSize (800, 600);
    EXPECT_EQ (editor->getGraphLevelComponent().getBounds(), juce::Rectangle<int> (0, 0, 800, 18));
    // The bar takes the top 18 pixels and leaves 600 - 18 = 582 for the viewport.
    EXPECT_EQ (editor->getViewport().getBounds(), juce::Rectangle<int> (0, 18, 800, 582));

    auto backgroundSize = [this] { return view().getBackgroundImage().getBounds().getBottomRight(); };
    EXPECT_EQ (backgroundSize(), juce::Point<int> (1943, 1204));

    // A dark texture: every pixel grey and dim, and not all the same.
    const juce::Image::BitmapData pixels (view().getBackgroundImage(), juce::Image::BitmapData::readOnly);
    // Starting from the opposite extremes lets the first pixel set both values. Only the green
    // channel is measured.
    int darkest = 255, brightest = 0;

    for (int y = 0; y < 56; ++y)
        for (int x = 0; x < 58; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            darkest = juce::jmin (darkest, (int) c.getGreen());
            brightest = juce::jmax (brightest, (int) c.getGreen());
        }

    EXPECT_LT (brightest, 64);
    EXPECT_GT (brightest, darkest);

    editor->setSize (2000, 1318);
    // The image grows in steps of 58 x 56, the area sampled above: 1943 + 58 = 2001 covers the
    // width of 2000, and 1204 + 2 * 56 = 1316 covers the 1300 left below the bar.
    EXPECT_EQ (backgroundSize(), juce::Point<int> (2001, 1316));
    editor->setSize (800, 600);
    EXPECT_EQ (backgroundSize(), juce::Point<int> (2001, 1316));
}

TEST_F (Editor, TheViewHoldsOneRegistrationAndOneLevelRequestWhereverItIs)
{
    auto* sub = addSubGraph (*root, "sub");
    // Taken before the sub-graph is shown, so the later checks count only the references the
    // editor adds.
    const int subReferences = sub->getReferenceCount();

    // Before any graph: the larger of 100 x 100 and the visible area.
    view().autoSize();
    // The editor has no size yet, so the 100 x 100 minimum wins.
    EXPECT_EQ (view().getBounds().getBottomRight(), juce::Point<int> (100, 100));

    editor->setSize (800, 600);
    editor->setGraph (root);
    EXPECT_EQ (root->getNumListeners(), 1);
    EXPECT_TRUE (root->shouldConnectionsEnvFollow());

    editor->setGraph (sub);
    // The registration stays on the top-level graph even while a sub-graph is shown; only the
    // request for connection levels moves to the graph on view.
    EXPECT_EQ (root->getNumListeners(), 1);
    EXPECT_EQ (sub->getNumListeners(), 0);
    EXPECT_FALSE (root->shouldConnectionsEnvFollow());
    EXPECT_TRUE (sub->shouldConnectionsEnvFollow());
    EXPECT_EQ (sub->getReferenceCount(), subReferences + 2) << "the view's and the bar's entry's";

    view().goBack();
    EXPECT_EQ (editor->getAudioGraph(), root);
    EXPECT_EQ (root->getNumListeners(), 1);
    EXPECT_TRUE (root->shouldConnectionsEnvFollow());
    EXPECT_FALSE (sub->shouldConnectionsEnvFollow());
    // Going back must drop both references, or the sub-graph would outlive its removal from the
    // graph.
    EXPECT_EQ (sub->getReferenceCount(), subReferences);

    // At the top there is nowhere further back.
    view().goBack();
    EXPECT_EQ (editor->getAudioGraph(), root);

    // The root graph outlives the editor, so a registration left behind would point at a destroyed
    // view. TearDown resets the pointer again, which does nothing once it is empty.
    editor.reset();
    EXPECT_EQ (root->getNumListeners(), 0);
    EXPECT_FALSE (root->shouldConnectionsEnvFollow());
}

TEST_F (Editor, TheViewCoversTheRightAndBottomEdgesOfItsContent)
{
    editor->setSize (800, 600);
    addModuleAt (*root, 1000, 1000, "far");
    editor->setGraph (root);
    // The module ends at 1100 and 1032, and the view reaches 1010 further on both axes: 2110 and
    // 2042.
    EXPECT_EQ (view().getBounds().getBottomRight(), juce::Point<int> (2110, 2042));

    // Anywhere a float reaches is clamped, not turned into a wrapped integer.
    addModuleAt (*root, 3.0e38f, 3.0e38f, "beyond");
    view().autoSize();
    EXPECT_EQ (view().getWidth(), 1 << 20);
    EXPECT_EQ (view().getHeight(), 1 << 20);
}

TEST_F (Editor, ModulesPackedIntoASubGraphGiveItItsPicturesAndItsSize)
{
    auto* module = addModuleAt (*root, 100, 100, "one");
    editor->setGraph (root);

    auto* sub = new VOXE::Graph();
    // Starts at 300 x 300, so the 100 x 32 read back at the end shows that packing replaced the
    // size and kept the position.
    sub->setBounds (100, 100, 300, 300);
    VOXE::Module* toPack[] = { module };
    ASSERT_TRUE (root->packModulesIntoSubGraph (sub, toPack, 1));

    const auto* images = getModuleImages (*sub);
    ASSERT_NE (images, nullptr);
    // The picture is 8 units wider than the module's 100, and is held at the view's picture scale
    // rather than one pixel per unit.
    EXPECT_EQ (images->normalImage.getWidth(), 108 * view().getPictureScale());

    float x, y, w, h;
    sub->getBounds (x, y, w, h);
    EXPECT_EQ (juce::Rectangle<float> (x, y, w, h), juce::Rectangle<float> (100, 100, 100, 32));
}

TEST_F (Editor, RedoingTheRemovalOfTheShownSubGraphShowsTheTopLevelGraph)
{
    auto* sub = addSubGraph (*root, "sub");
    editor->setGraph (sub);

    undo.perform (new VOXE::Undoableaction_Graph_Remove_Module (sub), "Remove");
    // The switch to the top level may need messages to be dispatched, so the test runs the loop
    // instead of checking at once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getAudioGraph() == root; }, 3000));
    EXPECT_EQ (root->getNumListeners(), 1);

    ASSERT_TRUE (undo.undo());
    // Undo puts the sub-graph back but the editor is still at the top level, so it is shown again
    // to let the redo remove the graph on view.
    editor->setGraph (sub);
    ASSERT_TRUE (undo.redo());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getAudioGraph() == root; }, 3000));

    // The history goes first, then the editor: nothing touches the freed sub-graph.
    undo.clearUndoHistory();
    editor.reset();
    EXPECT_EQ (root->getNumListeners(), 0);
}

//==============================================================================
TEST_F (Editor, ASnapshotIsAPictureOfTheContentAndSaysWhetherItWasSaved)
{
    editor->setGraph (root);
    addNode (*root, VOXE::In, VOXE::Audio, { 10, 10, 25, 10 });

    // Nodes alone make no picture and no message.
    editor->createSnapShot();
    EXPECT_FALSE (snapshotFile().exists());
    EXPECT_TRUE (editor->getStatusMessage().isEmpty());

    // With the node gone, the module alone decides the size of the picture.
    root->removePin (root->getPin (VOXE::In, VOXE::Audio, 0), false);
    addModuleAt (*root, 50, 60, "one");
    editor->createSnapShot();
    EXPECT_EQ (editor->getStatusMessage(), "Snapshot PNG 'modular_snapshot.png' saved to Desktop!");
    const auto bytes = bytesOf (snapshotFile());
    const auto picture = PngCodec::decode (bytes.getData(), bytes.getSize());
    // The picture starts at the origin and ends 20 past the module's right and bottom edges: 50 +
    // 100 + 20 = 170 and 60 + 32 + 20 = 112.
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 170, 112));

    // Called directly instead of waiting for the timer; the callback is what clears the message.
    editor->timerCallback();
    EXPECT_TRUE (editor->getStatusMessage().isEmpty());

    // A write that fails keeps the last picture and says so.
    {
        // The limit is confined to this block, so it is lifted before anything else is written.
        const testsupport::ScopedFileSizeLimit limit (64);
        editor->createSnapShot();
    }
    EXPECT_EQ (editor->getStatusMessage(), "Snapshot PNG 'modular_snapshot.png' could not be saved to Desktop!");
    EXPECT_EQ (bytesOf (snapshotFile()), bytes);

    // So does content too large to picture.
    editor->timerCallback();
    addModuleAt (*root, 1.0e9f, 60, "far");
    editor->createSnapShot();
    EXPECT_EQ (editor->getStatusMessage(), "Snapshot PNG 'modular_snapshot.png' could not be saved to Desktop!");
    EXPECT_TRUE (editor->isTimerRunning());
}

TEST_F (Editor, TheShownGraphSavesToAFileThatRestoresToTheSameBytes)
{
    auto* sub = addSubGraph (*root, "sub");
    addSubGraph (*sub, "inner", 40, 40);
    editor->setGraph (sub);

    const auto file = home.configFolder().getSiblingFile ("sub.gra");
    ASSERT_TRUE (editor->saveGraphTo (file));

    juce::FileInputStream stream (file);
    EXPECT_EQ (VOXE::checkGraphHeaderAndChecksum (stream), 0);

    auto* restored = new VOXE::Graph();
    // The test holds its own reference while it reads and writes the graph, and gives it up with
    // release() once the second file is written.
    restored->retain();
    ASSERT_EQ (VOXE::readGraphFromFile (*restored, file), VOXE::GraphFile::opened);
    const auto again = file.getSiblingFile ("again.gra");
    ASSERT_TRUE (VOXE::writeGraphToFile (restored, again));
    restored->release();
    // Comparing the two files covers everything the format writes, nested sub-graph included,
    // without comparing the graphs field by field.
    EXPECT_EQ (bytesOf (again), bytesOf (file));

    // A save that fails leaves the old file as it was and tells the user.
    const auto before = bytesOf (file);
    // The graph now differs from the file, so unchanged bytes prove that the failed save did not
    // touch it.
    addSubGraph (*sub, "more", 200, 40);
    {
        const testsupport::ScopedFileSizeLimit limit (16);
        EXPECT_FALSE (editor->saveGraphTo (file));
    }
    EXPECT_EQ (bytesOf (file), before);
    EXPECT_TRUE (runMessageLoopUntil ([] { return testsupport::findAlertWindow() != nullptr; }, 3000));
    testsupport::dismissAlerts();
}

TEST_F (Editor, SaveGraphAsAsksForTheFileAndGivesItTheGraphExtension)
{
    editor->setGraph (root);
    addSubGraph (*root, "sub");

    // Answers the dialog with that name, as a user types it.
    auto saveAs = [this] (const juce::String& name)
    {
        editor->saveCurrentGraph();

        juce::FileChooserDialogBox* dialog = nullptr;
        // The save call returns before the dialog is answered, so the loop has to run until it
        // appears. A failed ASSERT in here leaves only the lambda, and the calling test goes on.
        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            dialog = testsupport::findOnDesktop<juce::FileChooserDialogBox> ([] (auto& d) { return d.getName() == "Save Graph As"; });
            return dialog != nullptr;
        }, 5000));

        auto* box = testsupport::findChild<juce::TextEditor> (*dialog, [] (juce::TextEditor& e) { return e.isShowing(); });
        ASSERT_NE (box, nullptr);
        testsupport::typeInto (*box, name);
        auto* save = testsupport::findButton (*dialog, "Save");
        ASSERT_NE (save, nullptr);
        // The button may still be disabled just after the typing, so the click waits for it.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return save->isEnabled(); }, 3000));
        testsupport::click (*save);
    };

    auto answerQuestion = [] (const juce::String& button)
    {
        juce::AlertWindow* question = nullptr;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (question = testsupport::findAlertWindow()) != nullptr; }, 5000));
        // The title tells the overwrite question apart from another alert, such as one for a
        // failed save.
        EXPECT_EQ (question->getName(), "File already exists");
        testsupport::click (*testsupport::findButton (*question, button));
    };

    // The typed extension is replaced, not added to: "mine.txt" is saved as "mine.gra", not
    // "mine.txt.gra".
    const auto saved = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("mine.gra");
    saveAs ("mine.txt");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return saved.existsAsFile(); }, 5000));
    juce::FileInputStream stream (saved);
    EXPECT_EQ (VOXE::checkGraphHeaderAndChecksum (stream), 0);

    // The dialog warned about "mine.txt", not about the file the graph goes to: that is asked.
    const auto first = bytesOf (saved);
    // Changes what would be written, so the bytes tell a cancelled save from an overwriting one.
    addSubGraph (*root, "second", 500, 200);
    saveAs ("mine.txt");
    answerQuestion ("Cancel");
    // Lets the answer take effect before the file is compared; if the box stayed open, the
    // comparison would prove nothing.
    runMessageLoopUntil ([] { return testsupport::findAlertWindow() == nullptr; }, 3000);
    EXPECT_EQ (bytesOf (saved), first);

    saveAs ("mine.txt");
    answerQuestion ("Overwrite");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return bytesOf (saved) != first; }, 5000));
}

//==============================================================================
TEST_F (Editor, ARubberBandHeldPastTheRightEdgeScrolls20PixelsATickSidewaysFirst)
{
    if (! testsupport::XTestInput::isAvailable())
        GTEST_SKIP() << "needs XTEST";

    // Makes the content far larger than the 800 x 582 viewport, so there is room to scroll both
    // ways.
    addModuleAt (*root, 3000, 3000, "far");
    editor->setBounds (600, 200, 800, 600);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setGraph (root);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->isShowing(); }));

    // The test ticks the view's clock itself.
    view().stopTimer();
    // The drag is started by call, with no mouse button pressed; only the pointer's position comes
    // from the window system.
    view().beginDrag (AudioGraphView::modeRubberBand, { 100, 100 });

    auto* horizontal = static_cast<juce::ScrollBar*> (editor->getViewport().getHorizontalScrollBar());
    auto* vertical = static_cast<juce::ScrollBar*> (editor->getViewport().getVerticalScrollBar());

    auto holdPointerAt = [] (juce::Point<int> screen)
    {
        testsupport::XTestInput::moveTo (screen);
        // The move arrives through the window system, so a tick before the desktop reports the new
        // position would use the old one.
        return runMessageLoopUntil ([screen] { return juce::Desktop::getMousePosition() == screen; }, 3000);
    };

    const auto topLeft = editor->getScreenPosition();
    // 850 is 50 past the right edge, while 300 is well inside the height. With the window at (600,
    // 200) the screen must contain (1450, 500) here and (1450, 850) further down, or the wait for
    // the exact position fails.
    ASSERT_TRUE (holdPointerAt (topLeft + juce::Point<int> (850, 300)));

    for (int tick = 1; tick <= 3; ++tick)
    {
        view().timerCallback();
        // The position adds up over the ticks: 20, 40, 60.
        EXPECT_EQ (horizontal->getCurrentRangeStart(), 20.0 * tick);
        EXPECT_EQ (vertical->getCurrentRangeStart(), 0.0);
    }

    // Past the right and the bottom edges: still only sideways.
    ASSERT_TRUE (holdPointerAt (topLeft + juce::Point<int> (850, 650)));
    view().timerCallback();
    // The fourth tick brings 60 to 80. The pointer is now also 50 below the bottom edge, yet the
    // vertical bar stays at 0.
    EXPECT_EQ (horizontal->getCurrentRangeStart(), 80.0);
    EXPECT_EQ (vertical->getCurrentRangeStart(), 0.0);

    // Once the view has glided there, the band reaches as far as the pointer on the content.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view().getX() == -80; }, 3000));
    view().timerCallback();
    // The pointer is 850 from the editor's left edge and the content has moved 80 to the left, so
    // the band reaches 930 on the content.
    EXPECT_EQ (view().getDragCurrentPosition().x, (float) (850 + 80));
    view().endDrag();
}
