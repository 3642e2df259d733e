/*
 * Opens an envelope editor in a real desktop window, acts on it as a user would and checks what
 * the envelope, the view and the scroll bars hold afterwards. Points are written straight into an
 * Env, an editor is opened on it, and pointer, wheel, menu or file-drop input goes in through the
 * editor or its window's peer. Timers and posted messages do part of the work, so the message loop
 * has to run between an input and a check that depends on them. Tests that need state files share
 * a second fixture, which adds a temporary folder and answers the modal file dialogs.
 */
#include <gtest/gtest.h>

// First: it brings the X11 declarations in before the framework's GUI header.
#include "tests/env/EnvTestKit.h"

#include "gui/components/ResizableScrollBar.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/XScreenshot.h"

#include <atomic>
#include <thread>

namespace
{

using envtest::bytesOf;
using envtest::setPoints;

// Adds readers that turn the view's out parameters and the envelope's points into values that a
// single expectation can compare.
class EnvEditorWindow : public envtest::EditorWindowTest
{
protected:
    juce::Range<double> viewTimeRange()
    {
        double start = 0.0, end = 0.0;
        view().getHorizontalViewRange (start, end);
        return { start, end };
    }

    // The view reports the top first, and the top is the larger level, so the two are swapped
    // here. Built as (top, bottom), juce::Range would raise its end to its start and come out
    // empty.
    juce::Range<double> viewLevelRange()
    {
        double top = 0.0, bottom = 0.0;
        view().getVerticalViewRange (top, bottom);
        return { bottom, top };
    }

    // Returns copies, so a list taken before an edit can be compared with the envelope after it.
    std::vector<float> levelsOf (const Env& e)
    {
        std::vector<float> levels;
        for (int i = 0; i < e.getNumPoints(); ++i)
            levels.push_back (e.getData()[i].level);
        return levels;
    }
};

TEST_F (EnvEditorWindow, ThePianoRollConfigurationShowsTheEnvelopesLength)
{
    // A duration counts from the point before, so the points lie at 0, 1.5 and 4.0, which gives
    // the range 0..4 expected below.
    setPoints (env, { { 0.0, 0.0f }, { 1.5, 1.0f }, { 2.5, 0.3f } });

    // As the piano-roll window makes it.
    editor = std::make_unique<EnvEditor> (&undoManager, false, false, false, 0, false);
    editor->setMouseWheelEnabled (false);
    // Runs before the test has given the editor an envelope, so it also checks that the call can
    // be made at that moment.
    editor->removeEnv (0);
    editor->addEnv (&env);
    editor->setEnvToEdit (0, false, false);

    EXPECT_EQ (view().getBounds(), editor->getLocalBounds());
    EXPECT_EQ (view().getBorderSize(), 0);
    EXPECT_FALSE (editor->getMenuButton()->isVisible());
    // The scroll bar objects exist even when switched off; they just belong to no parent
    // component.
    EXPECT_EQ (editor->getHorizontalScrollBar()->getParentComponent(), nullptr);
    EXPECT_EQ (editor->getVerticalScrollBar()->getParentComponent(), nullptr);
    EXPECT_EQ (viewTimeRange(), juce::Range<double> (0.0, 4.0));

    // Gives the editor's timers time to run, since a range that is right at first could still be
    // moved by a later tick.
    settle (150);
    EXPECT_EQ (viewTimeRange(), juce::Range<double> (0.0, 4.0)) << "the timer leaves the range alone";
}

TEST_F (EnvEditorWindow, AOnePointEnvelopeStillShowsAPositiveRange)
{
    // The only point has duration 0, so the envelope is 0 beats long. A range taken straight from
    // that length would be empty and could not be divided by.
    setPoints (env, { { 0.0, 0.5f } });
    openEditor (true, true);

    const auto range = viewTimeRange();
    EXPECT_GT (range.getLength(), 0.0);
    // A division by an empty range would show up here as infinity or NaN.
    EXPECT_TRUE (std::isfinite (view().xUnit2Pixel (0.0)));

    // Every point moved to 0 by a file, and a wheel step on it.
    settle (100);
    envtest::Pointer pointer (view());
    pointer.wheel ({ 200, 200 }, 1.0f);
    pointer.wheel ({ 200, 200 }, -1.0f);
    settle (100);
    EXPECT_GT (viewTimeRange().getLength(), 0.0);

    // The drawing divides by the range too.
    juce::Image image (juce::Image::RGB, view().getWidth(), view().getHeight(), true, OxImageType());
    juce::Graphics g (image);
    // No expectation follows; the check is that painting gets through with this range.
    view().paint (g);
}

TEST_F (EnvEditorWindow, HoldingTheLastPointPastTheEdgeGrowsTheRangeUntilRelease)
{
    // The last point starts at beat 4 and sits at the right end of the shown range, so a drag
    // beyond it has to extend the range.
    setPoints (env, { { 0.0, 0.0f }, { 4.0, 0.5f } });
    openEditor (false, true, 600, 400);
    settle (200);
    ASSERT_EQ (editor->getTargetTimeRange(), juce::Range<double> (0.0, 4.0));

    const juce::Point<int> lastPoint ((int) view().xUnit2Pixel (4.0), (int) view().yUnit2Pixel (0.5));
    envtest::Pointer pointer (view());
    // Set before the first move, because move() would otherwise warp the real pointer.
    pointer.keepRealPointer();
    pointer.move (lastPoint);
    pointer.down (lastPoint);
    pointer.drag (lastPoint + juce::Point<int> (2, 0));
    // The last event before the release: five pixels beyond the right edge. From here the pointer
    // rests, so further growth comes from the message loop running, not from new input.
    pointer.drag ({ view().getWidth() + 5, lastPoint.y });

    // Each growth adds at least 40 pixels' worth of the range shown.
    std::vector<double> ends { editor->getTargetTimeRange().getEnd() };

    // Notes the end of the range whenever it differs from the last one noted, and stops at four
    // entries: the starting value and three growths. Two growths between two looks would be noted
    // as one larger step, which still meets the minimum below.
    testsupport::runMessageLoopUntil ([&]
    {
        const double end = editor->getTargetTimeRange().getEnd();

        if (end != ends.back())
        {
            ends.push_back (end);
        }

        return ends.size() >= 4;
    });

    // The loop also ends when its time runs out, so the number of growths has to be checked before
    // they are compared.
    ASSERT_GE (ends.size(), 4u);

    // Forty pixels of the 600 wide window, with 4 beats shown, are 40 * 4 / 600 = 0.2667 beats.
    // The limit is set just below that, and as the range gets longer the same pixels are worth
    // more.
    for (size_t i = 1; i < ends.size(); ++i)
        EXPECT_GE (ends[i] - ends[i - 1], 0.266) << "step " << i;

    // The held point moves along with the growing range; it started at 4.0.
    EXPECT_GT (env.Point_GetTime (1), 4.5);

    pointer.up ({ view().getWidth() + 5, lastPoint.y });
    // On release the range drops what lies beyond the last point and ends exactly at its time.
    EXPECT_DOUBLE_EQ (editor->getTargetTimeRange().getEnd(), env.Point_GetTime (1));
    // The view's end is expected at float precision, so the time takes the same trip through float
    // before the comparison.
    EXPECT_DOUBLE_EQ (viewTimeRange().getEnd(), (double) (float) env.Point_GetTime (1));
}

TEST_F (EnvEditorWindow, AZoomOfLevelsPutsTheThumbFromTheTopAndTheViewGlidesThere)
{
    setPoints (env, { { 0.0, 0.0f }, { 4.0, 1.0f } });
    openEditor (true, true);

    // As a Command-wheel step asks for it.
    editor->envComponentEnvZoom (&view(), 0.0, 4.0, 0.6, 0.9);

    // The bar counts from the top while levels count from the bottom. Levels 0.6..0.9 therefore
    // become 1 - 0.9 = 0.1 to 1 - 0.6 = 0.4.
    const auto thumb = editor->getVerticalScrollBar()->getCurrentRange();
    EXPECT_NEAR (thumb.getStart(), 0.1, 1.0e-9);
    EXPECT_NEAR (thumb.getEnd(), 0.4, 1.0e-9);

    // The thumb was right at once, but the view gets there step by step while messages run, hence
    // the wait and the tolerance.
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&]
    {
        return std::abs (viewLevelRange().getStart() - 0.6) < 0.002 && std::abs (viewLevelRange().getEnd() - 0.9) < 0.002;
    }));

    // And a real Command-wheel step goes the same way: in at level 0.75 from 0.6..0.9.
    const juce::Point<int> middle (200, (int) view().yUnit2Pixel (0.75));
    envtest::Pointer pointer (view());
    pointer.move (middle);
    pointer.holdKeys (juce::ModifierKeys::commandModifier);
    pointer.wheel (middle, 1.0f);
    pointer.holdKeys (0);

    const auto zoomed = editor->getVerticalScrollBar()->getCurrentRange();
    // One wheel step halves the span of 0.3 to about 0.15.
    EXPECT_NEAR (zoomed.getLength(), 0.15, 0.01);
}

TEST_F (EnvEditorWindow, TheMenuListsItsItemsAndSwitchesSnapping)
{
    setPoints (env, { { 0.0, 0.0f }, { 4.0, 1.0f } });
    openEditor (true, true);

    // Pairs of item id and enabled state in menu order. Separators are left out, and the iterator
    // does not enter submenus unless asked to.
    auto ids = [] (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, bool>> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                result.emplace_back (it.getItem().itemID, it.getItem().isEnabled);
        return result;
    };

    using Ids = std::vector<std::pair<int, bool>>;
    // The vectors are compared element by element, so the order of the items counts as well as
    // their ids. Item 4 is listed but disabled.
    EXPECT_EQ (ids (editor->createMenu()), (Ids { { 1, true }, { 2, true }, { 3, true }, { 4, false }, { 6, true },
                                                 { 7, true }, { 100, true }, { 101, true }, { 102, true }, { 103, true } }));

    // A step of 0 means no snapping. The first choice turns 0.25 into 0, the second gives 1.0 and
    // not the earlier 0.25.
    view().setSnapX (0.25);
    editor->handleMenuResult (EnvEditor::snapXItem);
    EXPECT_EQ (view().getSnapX(), 0.0);
    editor->handleMenuResult (EnvEditor::snapXItem);
    EXPECT_EQ (view().getSnapX(), 1.0);

    // Only the second argument differs from the call in openEditor, so it is what removes item 102
    // from the menu.
    editor->setEnvToEdit (0, true, true);
    const auto locked = ids (editor->createMenu());
    EXPECT_EQ (std::count_if (locked.begin(), locked.end(), [] (auto& p) { return p.first == 102; }), 0);
}

TEST_F (EnvEditorWindow, CopyFlipPasteRestoresTheLevelsAndKeepsKindAndColour)
{
    setPoints (env, { { 0.0, 0.1f }, { 1.0, 0.7f }, { 2.0, 0.4f } });
    env.colour = juce::Colours::red;
    openEditor (true, true);
    const auto levels = levelsOf (env);

    editor->handleMenuResult (EnvEditor::copyStateItem);
    editor->handleMenuResult (EnvEditor::flipVerticallyItem);
    // Flipping mirrors a level around the middle: 1 - 0.7 = 0.3.
    EXPECT_NEAR (env.getData()[1].level, 0.3f, 1.0e-6f);

    editor->handleMenuResult (EnvEditor::pasteStateItem);
    // An exact comparison of floats: the pasted levels must be the copied ones, not levels flipped
    // back by arithmetic.
    EXPECT_EQ (levelsOf (env), levels);
    EXPECT_EQ (env.colour, juce::Colours::red);
    EXPECT_EQ (env.kind, Env::defaultKind);

    editor->handleMenuResult (EnvEditor::normalizeLevelsItem);
    // The highest level, 0.7, is brought up to 1.
    EXPECT_FLOAT_EQ (env.getData()[1].level, 1.0f);
    EXPECT_FALSE (undoManager.canUndo()) << "whole-envelope changes stay out of the history";
}

TEST_F (EnvEditorWindow, UndoAndRedoAfterTheEditorClosedChangeTheEnvelopeOnly)
{
    // The points lie at beats 0, 1 and 2; the gesture below takes hold of the middle one.
    setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 1.0f } });
    openEditor();
    const auto before = bytesOf (env);

    // at() is only right for the default window of openEditor, without bars and with 0..4 shown.
    // There (1.0, 0.5) is pixel (106, 206) and (1.5, 0.8) is (156, 86).
    envtest::Pointer pointer (view());
    pointer.move (at (1.0, 0.5));
    pointer.down (at (1.0, 0.5));
    pointer.drag (at (1.5, 0.8));
    pointer.up (at (1.5, 0.8));
    const auto after = bytesOf (env);
    // Makes sure that the gesture changed something, or the undo and redo checks would prove
    // nothing.
    ASSERT_FALSE (after == before);

    // The envelope and the undo history belong to the fixture and outlive the editor, so the
    // recorded actions have to work without a view.
    closeEditor();

    // A single undo must bring back the old bytes, so the press, drag and release together count
    // as one step.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (bytesOf (env) == before);
    ASSERT_TRUE (undoManager.redo());
    EXPECT_TRUE (bytesOf (env) == after);
}

//==============================================================================
/** State files in a folder of their own. */
class EnvEditorFiles : public EnvEditorWindow
{
protected:
    void SetUp() override
    {
        EnvEditorWindow::SetUp();

        // A skip in the base SetUp only returns from that function, so this one has to look for it
        // and stop too.
        if (IsSkipped())
            return;

        // createTempFile only picks an unused name; the folder comes into being with
        // createDirectory.
        folder = juce::File::createTempFile ("envfiles");
        ASSERT_TRUE (folder.createDirectory());
        setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 1.0f } });
    }

    void TearDown() override
    {
        // Closes the editor first, so the folder is deleted once no editor is left.
        EnvEditorWindow::TearDown();
        folder.deleteRecursively();
    }

    /** A state file of five points ending at 6 beats, with these bytes changed. */
    juce::File writeStateFile (const juce::String& name, const std::function<void (juce::MemoryBlock&)>& change = nullptr)
    {
        // Made without a lock, since no other thread can reach this local envelope.
        Env source { nullptr };
        setPoints (source, { { 0.0, 0.0f }, { 1.0, 0.5f }, { 2.0, 0.2f }, { 1.0, 0.9f }, { 2.0, 0.1f } });
        auto bytes = bytesOf (source);

        if (change != nullptr)
            change (bytes);

        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    // Sends a drag move and then the drop at the same spot, through the window's peer. The result
    // tells whether the drop was accepted; it is taken before the file is handled, so it says
    // nothing about whether loading worked.
    bool drop (const juce::StringArray& files)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = { 100, 100 };

        auto* peer = editor->getPeer();
        peer->handleDragMove (info);
        const bool taken = peer->handleDragDrop (info);

        // The framework hands the drop over in a message of its own.
        settle (50);
        return taken;
    }

    /** Runs the menu item while answering the file dialog with this file (and the
        overwrite question with yes). */
    void chooseThroughMenu (int item, const juce::File& file)
    {
        bool answered = false;

        // Has to be in place before handleMenuResult, which does not return while its dialog is
        // open. The function below is called repeatedly from inside that modal loop, and answering
        // true ends the calls.
        envtest::ModalDriver driver ([&]
        {
            auto* modal = juce::Component::getCurrentlyModalComponent();

            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal))
            {
                if (auto* overwrite = envtest::findButton (*alert, "Overwrite"))
                    overwrite->triggerClick();

                // An alert without an Overwrite button is left open, so a warning about a failed
                // save is still there for the test to examine.
                return false;
            }

            auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (modal);

            // Before the dialog appears this answers false and the calls go on. Once the dialog
            // has been answered it gives true, so the file is not entered twice.
            if (dialog == nullptr || answered)
                return answered;

            auto* browser = envtest::findChild<juce::FileBrowserComponent> (*dialog);
            auto* ok = envtest::findButton (*dialog, item == EnvEditor::openStateFileItem ? "Open" : "Save");

            if (browser == nullptr || ok == nullptr)
                return false;

            // A full path, so it does not matter which folder the browser is showing.
            browser->setFileName (file.getFullPathName());
            ok->triggerClick();
            answered = true;
            // Goes on after the answer, because a question about overwriting may follow.
            return false;
        });

        editor->handleMenuResult (item);
        // Fails if the file dialog never came up or its controls were not found.
        EXPECT_TRUE (answered);
    }

    juce::File folder;
};

TEST_F (EnvEditorFiles, OneStateFileOfEitherExtensionLoadsAndZooms)
{
    openEditor (true, true);

    for (const auto* name : { "a.rnv", "b.fnv" })
    {
        // Back to two points in each round, so the five points checked below can only come from
        // this round's file.
        setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f } });
        const auto file = writeStateFile (name);
        EXPECT_TRUE (drop ({ file.getFullPathName() })) << name;
        EXPECT_EQ (env.getNumPoints(), 5) << name;
        // The bar's limit follows the loaded length: 0 + 1 + 2 + 1 + 2 = 6 beats.
        EXPECT_DOUBLE_EQ (editor->getHorizontalScrollBar()->getRangeLimit().getEnd(), 6.0) << name;
        EXPECT_EQ (envtest::findAlertWindow(), nullptr);
    }

    setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f } });
    chooseThroughMenu (EnvEditor::openStateFileItem, folder.getChildFile ("a.rnv"));
    EXPECT_EQ (env.getNumPoints(), 5);
}

TEST_F (EnvEditorFiles, TwoFilesOrAnotherExtensionAreRefused)
{
    openEditor (true, true);
    const auto before = bytesOf (env);

    const auto good = writeStateFile ("good.rnv");
    // Holds the same valid bytes as the good file, so only its extension can get it refused.
    const auto other = writeStateFile ("other.txt");

    // Also creates second.fnv, which the drop further down names again.
    EXPECT_FALSE (view().isInterestedInFileDrag ({ good.getFullPathName(), writeStateFile ("second.fnv").getFullPathName() }));
    EXPECT_FALSE (view().isInterestedInFileDrag ({ other.getFullPathName() }));
    EXPECT_FALSE (view().isInterestedInFileDrag ({ "relative.rnv" }));

    drop ({ good.getFullPathName(), folder.getChildFile ("second.fnv").getFullPathName() });
    drop ({ other.getFullPathName() });
    EXPECT_TRUE (bytesOf (env) == before);
}

TEST_F (EnvEditorFiles, RefusedFilesWarnWithoutWaitingForTheLockAndChangeNothing)
{
    openEditor (true, true);
    const auto before = bytesOf (env);

    struct Case { const char* name; std::function<void (juce::MemoryBlock&)> change; };

    // Writes the value lowest byte first whatever the machine's own byte order; 7 becomes 07 00 00
    // 00. The cast to unsigned keeps the shifts well defined for negative values.
    auto setInt = [] (juce::MemoryBlock& b, int offset, juce::int32 value)
    {
        auto* p = static_cast<juce::uint8*> (b.getData()) + offset;
        for (int i = 0; i < 4; ++i)
            p[i] = (juce::uint8) ((juce::uint32) value >> (8 * i));
    };

    // Each entry spoils the valid file in its own way: the number at offset 0, a version one above
    // the current one at offset 4, nine bytes cut from the end, a point count one above the limit
    // at offset 8, and random bytes throughout. The fixed seed gives the same bytes on every run.
    const Case cases[] =
    {
        { "kind.rnv",      [&] (juce::MemoryBlock& b) { setInt (b, 0, 7); } },
        { "newer.rnv",     [&] (juce::MemoryBlock& b) { setInt (b, 4, Env::streamVersion + 1); } },
        { "truncated.fnv", [] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 9); } },
        { "count.rnv",     [&] (juce::MemoryBlock& b) { setInt (b, 8, Env::maxStreamPoints + 1); } },
        { "random.rnv",    [] (juce::MemoryBlock& b) { juce::Random r (27); for (size_t i = 0; i < b.getSize(); ++i) b[i] = (char) r.nextInt (256); } },
    };

    // Another thread holds the envelope's lock, as the audio thread does while it reads.
    // It gives up after a while, so that a load that waited for it fails the test
    // instead of hanging it.
    std::atomic<bool> holding { false }, release { false }, gaveUp { false };
    std::thread audio ([&]
    {
        const juce::ScopedLock sl (lock);
        holding = true;
        // One deadline for the five cases together, counted from when the lock was taken.
        const auto deadline = juce::Time::getMillisecondCounter() + 8000;

        while (! release && ! gaveUp)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
            gaveUp = juce::Time::getMillisecondCounter() > deadline;
        }
    });

    // The flag is set only after the lock is held, so no file is dropped before the lock is really
    // taken.
    while (! holding)
        std::this_thread::yield();

    for (const auto& c : cases)
    {
        const auto file = writeStateFile (c.name, c.change);
        drop ({ file.getFullPathName() });
        testsupport::runMessageLoopUntil ([] { return envtest::findAlertWindow() != nullptr; });

        auto* alert = envtest::findAlertWindow();
        ASSERT_NE (alert, nullptr) << c.name;
        EXPECT_FALSE (gaveUp) << c.name << ": the load waited for the lock";
        EXPECT_TRUE (alert->getDescription().contains (file.getFullPathName())) << c.name;
        // Closes this warning, so that the next case cannot mistake it for its own.
        envtest::dismissAlerts();
    }

    release = true;
    // The thread uses the flags declared in this test, so it has to end before they go out of
    // scope.
    audio.join();
    EXPECT_TRUE (bytesOf (env) == before);
}

TEST_F (EnvEditorFiles, SavingReplacesTheFileExactlyAndAFailedSaveKeepsTheOldOne)
{
    openEditor (true, true);

    // A longer file already there, under a name without the usual extension.
    const auto file = folder.getChildFile ("kept.state");
    setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 1.0f }, { 1.0, 0.2f }, { 1.0, 0.6f } });
    ASSERT_TRUE (view().saveToFile (file));
    const auto longer = bytesOf (env);

    // Two points instead of five make a shorter state. A save that wrote over the old file without
    // shortening it would leave the old tail behind and fail the byte comparison.
    setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f } });
    chooseThroughMenu (EnvEditor::saveStateFileItem, file);

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_TRUE (written == bytesOf (env));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "nothing else is left behind";

    // The disk fills up halfway through the next save.
    setPoints (env, { { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 1.0f }, { 1.0, 0.2f }, { 1.0, 0.6f } });
    {
        // The limit lasts only for this block, so it is lifted before the file is read back.
        testsupport::ScopedFileSizeLimit limit (20);
        ASSERT_TRUE (limit.active);
        chooseThroughMenu (EnvEditor::saveStateFileItem, file);
    }

    juce::MemoryBlock kept;
    ASSERT_TRUE (file.loadFileAsData (kept));
    // longer was made from the same five points as the failed save, so this rules out that the new
    // state reached the file.
    EXPECT_FALSE (kept == longer);
    // The size of a state with two points, which is what the last successful save wrote.
    EXPECT_EQ (kept.getSize(), (size_t) Env::streamHeaderSize + 2 * Env::streamPointSize + Env::streamSettingsSize);

    auto* alert = envtest::findAlertWindow();
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (alert->getDescription().contains (file.getFullPathName()));
    // A failed save must not leave a partly written file next to the old one either.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

//==============================================================================
TEST_F (EnvEditorWindow, AScreenshotShowsModesFillHandlesAndTheBand)
{
    // One segment in every mode, in a colour of its own.
    Env all { &lock };
    all.colour = juce::Colour (120, 220, 255);
    // A segment runs between two points, so showing every mode takes one point more than there are
    // modes.
    all.setNumPoints (EnvPointMode::numModes + 1);

    for (int i = 0; i <= EnvPointMode::numModes; ++i)
    {
        auto& p = all.getData()[i];
        // The first point lies at 0 and each later one a beat further, so the curve is numModes
        // beats long, as the view range set below expects.
        p.duration = i == 0 ? 0.0 : 1.0;
        // Levels alternate between 0.15 and 0.85, so that every segment rises or falls and its
        // shape can be seen.
        p.level = (i % 2 == 0) ? 0.15f : 0.85f;
        // A segment's mode is stored in the point at its end: point 1 carries mode 0, point 2 mode
        // 1, and so on.
        p.mode = (juce::uint8) (i == 0 ? 0 : i - 1);
        p.tension = 0.3f;
        p.marker = p.secondMark = 0;
    }

    // Needed after writing to the points directly, as setPoints does too.
    all.Update();

    editor = std::make_unique<EnvEditor> (&undoManager, true, true, true, 6, false);
    editor->addEnv (&all);
    editor->setEnvToEdit (0, false, false);
    editor->setBounds (envtest::windowArea);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->setHorizontalViewRange (0.0, (double) EnvPointMode::numModes);
    testsupport::runMessageLoopUntil ([this] { return editor->isShowing(); });

    // A band from a Shift press, held.
    envtest::Pointer pointer (view());
    pointer.keepRealPointer();
    pointer.holdKeys (juce::ModifierKeys::shiftModifier);
    pointer.move ({ 100, 40 });
    pointer.down ({ 100, 40 });
    pointer.drag ({ 160, 40 });
    pointer.holdKeys (0);
    EXPECT_TRUE (view().isRangeBandOn());
    // Lets the window paint the band before the screen is captured.
    settle (200);

    const auto shot = testsupport::captureScreenArea (envtest::windowArea);
    testsupport::keepScreenshot (shot, "EnvEditor");
    // Shows that the band was still on when the picture was taken; the button is released only
    // afterwards.
    EXPECT_TRUE (view().isRangeBandOn());
    pointer.up ({ 160, 40 });

    // Checked after the release, since a failing ASSERT leaves the test at once and would leave
    // the button held.
    ASSERT_TRUE (shot.isValid());

    // Counts matching pixels in an area given in editor coordinates. These are also the picture's
    // coordinates, because the editor fills exactly the captured area.
    auto count = [&] (juce::Rectangle<int> area, std::function<bool (juce::Colour)> matches)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (matches (shot.getPixelAt (x, y)))
                    ++n;
        return n;
    };

    auto near = [] (juce::Colour target, int tolerance)
    {
        // Captures by value, since the returned function outlives the parameters of near.
        return [=] (juce::Colour c)
        {
            return std::abs (c.getRed() - target.getRed()) <= tolerance && std::abs (c.getGreen() - target.getGreen()) <= tolerance
                && std::abs (c.getBlue() - target.getBlue()) <= tolerance;
        };
    };

    const auto viewArea = view().getBounds();
    // The curve's light blue, anti-aliased: well off the grey background and the white fill.
    EXPECT_GT (count (viewArea, [] (juce::Colour c) { return c.getBlue() > c.getRed() + 80 && c.getGreen() > c.getRed() + 50; }), 1000) << "curve";
    EXPECT_GE (count (viewArea, near (EnvComponent::amplitudePointInnerColour, 3)), 13 * 8) << "point handles";
    EXPECT_GT (count (viewArea, near (EnvComponent::tensionPointColour, 3)), 13 * 4) << "tension handles";

    // The band over the unshaded third beat (2..3 at 44 pixels a beat), above the curve.
    const auto band = EnvComponent::backgroundColour.interpolatedWith (juce::Colour (0xffff00ff), 0x20 / 255.0f);
    // With the border of 6 the third beat covers x = 94 to 138, so 102 to 136 keeps clear of its
    // edges. More than 200 of the 340 pixels must have the band's colour.
    EXPECT_GT (count ({ 102, 10, 34, 10 }, near (band, 3)), 200) << "band";
    // Starts ten pixels to the right of the last pointer position, x = 160.
    EXPECT_EQ (count ({ 170, 10, 34, 10 }, near (band, 3)), 0) << "band ends at the pointer";
    // Looks in the left corner just below the view's bottom edge.
    EXPECT_GT (count ({ 0, viewArea.getBottom(), 16, 16 }, near (juce::Colours::grey, 10)), 4) << "menu button";
}

} // namespace
