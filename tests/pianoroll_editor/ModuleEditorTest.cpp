/*
 * Drives a piano-roll module's editor in a desktop window and checks that zone list, note lane,
 * zone panel and undo history stay in step. The fixture fills the module with zones and pins; a
 * test then opens the editor, acts through clicks, keys or combo boxes, and compares what the
 * views show with what the module holds. Several tests judge an undo by comparing the module's
 * saved bytes from before and after. The accessors that go through the editor need it open, and it
 * is closed before the resources behind it are released. A second fixture adds a command manager,
 * so key presses run through its mappings.
 */
#include <gtest/gtest.h>

// First: the X11 declarations must come before the framework's GUI header.
#include "tests/pianoroll_editor/WindowKit.h"
#include "tests/pianoroll_editor/ModuleTestKit.h"

#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/pianoroll/PianoRollModuleEditor.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/ZoneEnvUndoableActions.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/look_and_feel/OxRendererLookAndFeel.h"
#include "tests/support/DefaultLookAndFeel.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/XScreenshot.h"

#include <functional>
#include <utility>
#include <vector>

namespace
{

using moduletest::savedBytesOf;

/** The editor of a module with the zones "Drums", "Bass" and "Lead" and two automation
    output pins, "Automation" (the module's own) and "Cutoff", in a window of its own. */
class ModuleEditor : public moduletest::ModuleTest
{
public:
    void SetUp() override
    {
        ModuleTest::SetUp();

        // GTEST_SKIP in the base class returns only from the base's SetUp, so the skip has to be
        // asked about here before going on.
        if (IsSkipped())
            return;

        // The area reaches to 600 + 1000 = 1600 across and 280 + 720 = 1000 down, which gives the
        // screen size in the message.
        if (! windowkit::screenHolds (windowArea))
            GTEST_SKIP() << "needs a screen of 1600 x 1000 pixels";

        // A new module already has one zone. It is renamed, and the two appended after it take
        // rows 1 and 2, the indices the tests rely on.
        module->getZone (0)->name = "Drums";
        addZone ("Bass");
        addZone ("Lead");
        cutoff = addOutputPin<VOXE::AutomationPin> ("Cutoff");
    }

    // Runs after a skipped SetUp as well, when no window was made. The editor goes first, because
    // the base class then frees the cursors and closes the resource archive.
    void TearDown() override
    {
        closeEditor();
        ModuleTest::TearDown();
    }

    // Creates the editor's window through the module and shows it over windowArea. The component
    // returned by createEditor is kept for closeEditor, while the tests work with the editor the
    // module reports.
    PianoRollModuleEditor& openEditor()
    {
        bool resizable = false;
        window = module->createEditor (resizable);
        windowkit::showOnDesktop (*window, windowArea);
        return *module->getEditor();
    }

    // Can be called twice: a test may close the editor itself and TearDown calls this again,
    // finding window null. The pointer is cleared as it is handed to destroyEditor, so no stale
    // one stays behind.
    void closeEditor()
    {
        if (window == nullptr)
            return;

        window->removeFromDesktop();
        module->destroyEditor (std::exchange (window, nullptr));
    }

    PianoRollModule& theModule()                { return *module; }
    PianoRollModuleEditor& editor()             { return *module->getEditor(); }
    PianoRollComponentEx& lane()                { return *editor().getPianoRollComponent(); }
    juce::ComboBox& destinations()              { return lane().getDestinationsComboBox(); }

    /** What the user picks in the lower lane's box. */
    void pick (int id)                          { destinations().setSelectedId (id, juce::sendNotificationSync); }

    // Item ids in the destinations box, in the order of the automation pins: the module's own
    // comes first, so Cutoff has 3 only while that pin is in place.
    static constexpr int automationId = 2, cutoffId = 3;

    static inline const juce::Rectangle<int> windowArea { 600, 280, 1000, 720 };

    VOXE::AutomationPin* cutoff = nullptr;
    juce::Component* window = nullptr;
    OxRendererLookAndFeel lookAndFeel;
};

//==============================================================================
TEST_F (ModuleEditor, OpensOnTheFirstZoneWithTheVelocityLane)
{
    openEditor();

    EXPECT_EQ (editor().getZoneEditor().getSelectedZone(), 0);
    EXPECT_EQ (lane().getZone(), module->getZone (0));
    EXPECT_EQ (lane().getPianoRollEventList(), module->getZone (0)->eventList);
    EXPECT_EQ (editor().getZoneInfoComponent().getShownZone(), module->getZone (0));
    EXPECT_EQ (module->getLastEditedZone(), 0);

    EXPECT_EQ (destinations().getSelectedId(), PianoRollComponent::velocityDestinationId);
    EXPECT_TRUE (lane().getVelocityView().isVisible());
    EXPECT_FALSE (destinations().isItemEnabled (PianoRollComponentEx::removeEnvDestinationId));
    // Zones are put straight into the module's list in SetUp, so anything to undo here would have
    // come from opening the window.
    EXPECT_FALSE (undoManager.canUndo()) << "opening the editor is no edit";

    EXPECT_EQ (editor().getZoneEditor().getBounds(), juce::Rectangle<int> (0, 0, 1000, 208));
    // The lane begins at y 280 and is 720 - 278 = 442 high, so its bounds end at 722 in a window
    // 720 high.
    EXPECT_EQ (lane().getBounds(), juce::Rectangle<int> (0, 280, 1000, 720 - 278));
}

// Clicks the names of rows 1 and 2, first stopped and then playing, with recording switched on.
// Rows are 14 pixels high, so the centres are at y 14 + 7 = 21 and 28 + 7 = 35.
TEST_F (ModuleEditor, AClickOnAZoneNameWhilePlayingStopsRecording)
{
    openEditor();
    envtest::Pointer onNames (editor().getZoneEditor().getNamesComponent());

    editor().getRecordToggle().triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the module's state
    // changes. The wait ends early once it has, and after a second at the latest.
    testsupport::runMessageLoopUntil ([this] { return module->isRecording(); }, 1000);

    // Without the preview, recording follows the chosen zone.
    onNames.click ({ 20, 14 + 7 });
    EXPECT_EQ (lane().getZone(), module->getZone (1));
    EXPECT_TRUE (module->isRecording());
    EXPECT_EQ (module->getLastEditedZone(), 1);

    editor().getPlayToggle().triggerClick();
    testsupport::runMessageLoopUntil ([this] { return module->isPlaying(); }, 1000);
    onNames.click ({ 20, 28 + 7 });
    EXPECT_EQ (lane().getZone(), module->getZone (2));
    EXPECT_FALSE (module->isRecording());
    // The toggle is checked apart from the module's state: the button must follow when recording
    // is stopped by something other than a click on it.
    EXPECT_FALSE (editor().getRecordToggle().getToggleState());
    EXPECT_TRUE (module->isPlaying());
}

// Runs each edit against a freshly opened editor, then undoes it once. The step must carry the
// expected name, leave nothing more to undo and bring back the saved bytes exactly.
TEST_F (ModuleEditor, EveryEditIsOneNamedStepUndoneToTheSavedModule)
{
    struct Case
    {
        const char* transaction;
        std::function<void (ModuleEditor&)> edit;
    };

    const Case cases[] =
    {
        { "Add Zone", [] (ModuleEditor& t) { testsupport::click (t.editor().getZoneEditor().getAddButton()); } },
        { "Remove Zone", [] (ModuleEditor& t)
            {
                // A click on the name takes the keys to the zone editor.
                envtest::Pointer onNames (t.editor().getZoneEditor().getNamesComponent());
                // Row 1 is Bass. The click both selects it and moves the keyboard focus, without
                // which the Delete key below would not reach the zone editor.
                onNames.click ({ 20, 14 + 7 });
                t.window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::deleteKey));
                EXPECT_EQ (t.theModule().getZones().size(), 2);
            } },
        { "Move Zone", [] (ModuleEditor& t)
            {
                // Bass, at 40..69, grabbed in the middle and pulled 16 keys down.
                envtest::Pointer bars (t.editor().getZoneEditor().getView());
                // Keys are 6 pixels wide, so Bass spans x 240 to 420 and its middle is 330.
                // Pulling to 230 is 100 pixels, or 16 whole keys: 40 becomes 24 and 69 becomes 53.
                windowkit::drag (bars, { 330, 21 }, { { 280, 21 }, { 230, 21 } });
                EXPECT_EQ (t.theModule().getZone (1)->lowKey0, 24);
                EXPECT_EQ (t.theModule().getZone (1)->highKey0, 53);
            } },
        { "Change Zone Low Key", [] (ModuleEditor& t)
            {
                envtest::Pointer bars (t.editor().getZoneEditor().getView());
                // Row 0, pressed 2 pixels from the left end of the keys, so that the drag takes
                // hold of a low edge at key 0 and does not move the zone.
                windowkit::drag (bars, { 2, 7 }, { { 100, 7 }, { 200, 7 } });
            } },
        { "Change Zone", [] (ModuleEditor& t)
            {
                // The notification is sent synchronously, so the panel has already recorded the
                // change when the undo history is looked at.
                t.editor().getZoneInfoComponent().getEnvModeComboBox().setSelectedItemIndex (2, juce::sendNotificationSync);
            } },
        { "Add Zone", [] (ModuleEditor& t) { t.pick (cutoffId); } },
    };

    // Set before the loop, so the range is part of every case's saved bytes. The undo of each case
    // has to restore it for the next one.
    auto& bass = *module->getZone (1);
    bass.lowKey0 = bass.lowKey1 = 40;
    bass.highKey0 = bass.highKey1 = 69;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.transaction);
        openEditor();
        // Taken once the editor is open, so that the comparison covers the edit and its undo but
        // not the opening.
        const auto saved = savedBytesOf (*module);

        c.edit (*this);
        EXPECT_EQ (undoManager.getUndoDescription(), c.transaction);

        ASSERT_TRUE (undoManager.undo());
        // This proves a single step only because the history was empty when the edit began, which
        // is why it is cleared at the end of each round.
        EXPECT_FALSE (undoManager.canUndo()) << "one step";
        EXPECT_EQ (savedBytesOf (*module), saved);

        closeEditor();
        undoManager.clearUndoHistory();
    }
}

// Follows one envelope from the pick that creates it, through a second look at it, to the undo
// that takes it out of the zone and sends the lane back to the velocities.
TEST_F (ModuleEditor, APinsFirstPickMakesItsEnvelopeAndItsUndoShowsVelocityFirst)
{
    openEditor();
    auto& zone = *module->getZone (0);
    const auto saved = savedBytesOf (*module);

    pick (cutoffId);
    ASSERT_EQ (zone.envs.size(), 1);
    auto* env = zone.envs[0];
    EXPECT_EQ (env->destination, cutoff);
    EXPECT_EQ (lane().getShownEnv(), env);
    EXPECT_EQ (lane().getEnvComponent().getEnvToEdit(), env);
    EXPECT_TRUE (destinations().isItemEnabled (PianoRollComponentEx::removeEnvDestinationId));
    EXPECT_EQ (undoManager.getUndoDescription(), "Add Zone");

    // Looking again shows the same envelope and records nothing.
    pick (PianoRollComponent::velocityDestinationId);
    pick (cutoffId);
    EXPECT_EQ (zone.envs.size(), 1);
    EXPECT_EQ (lane().getShownEnv(), env);
    // One undo has to be enough to empty the history: had the second pick of the pin recorded a
    // step, canUndo would still be true.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_FALSE (undoManager.canUndo());

    EXPECT_EQ (destinations().getSelectedId(), PianoRollComponent::velocityDestinationId);
    EXPECT_EQ (lane().getShownEnv(), nullptr);
    EXPECT_EQ (lane().getEnvComponent().getEnvToEdit(), nullptr);
    EXPECT_EQ (zone.envs.size(), 0);
    EXPECT_EQ (savedBytesOf (*module), saved);

    // Picked again after the undo, the pin gets a new envelope.
    pick (cutoffId);
    EXPECT_EQ (zone.envs.size(), 1);
    EXPECT_EQ (undoManager.getUndoDescription(), "Add Zone");
}

// Envelopes are held in the order they were made. Removing the first of two and undoing it gives
// the order second, first, so the saved bytes are expected to differ from those before the
// removal.
TEST_F (ModuleEditor, RemovingAnEnvelopeShowsVelocityAndItsUndoPutsItLast)
{
    openEditor();
    auto& zone = *module->getZone (0);

    pick (automationId);
    auto* automationEnv = lane().getShownEnv();
    pick (cutoffId);
    auto* cutoffEnv = lane().getShownEnv();
    // The remove item works on the shown envelope, so the Automation one is shown again first. It
    // exists already, and the count stays at two.
    pick (automationId);
    ASSERT_EQ (zone.envs.size(), 2);
    ASSERT_EQ (zone.envs[0], automationEnv);
    const auto saved = savedBytesOf (*module);

    pick (PianoRollComponentEx::removeEnvDestinationId);
    EXPECT_EQ (undoManager.getUndoDescription(), "Remove Env");
    EXPECT_EQ (destinations().getSelectedId(), PianoRollComponent::velocityDestinationId);
    EXPECT_EQ (lane().getEnvComponent().getEnvToEdit(), nullptr);
    // With the velocities shown there is no envelope for the remove item to act on, though the
    // zone still holds Cutoff's.
    EXPECT_FALSE (destinations().isItemEnabled (PianoRollComponentEx::removeEnvDestinationId));
    ASSERT_EQ (zone.envs.size(), 1);
    EXPECT_EQ (zone.envs[0], cutoffEnv);

    ASSERT_TRUE (undoManager.undo());
    ASSERT_EQ (zone.envs.size(), 2);
    EXPECT_EQ (zone.envs[0], cutoffEnv);
    EXPECT_EQ (zone.envs[1], automationEnv) << "back at the end";
    EXPECT_NE (savedBytesOf (*module), saved) << "the order of the envelopes is saved";
    // The undo gives the envelope back to the zone but does not switch the lane to it.
    EXPECT_EQ (destinations().getSelectedId(), PianoRollComponent::velocityDestinationId);
}

// An envelope can leave the zone by undoing its creation, by removal, by redoing a removal, or
// with its pin. After each the lane must hold no pointer to it, since the history may delete it
// later.
TEST_F (ModuleEditor, TheLaneLetsGoOfEveryEnvelopeThatLeavesTheZone)
{
    openEditor();
    auto& zone = *module->getZone (0);
    // Asks the box, the lane and the envelope component separately, as each could keep the old
    // envelope on its own.
    auto showsNothingOfItsOwn = [this]
    {
        return destinations().getSelectedId() == PianoRollComponent::velocityDestinationId
            && lane().getShownEnv() == nullptr && lane().getEnvComponent().getEnvToEdit() == nullptr;
    };

    // Shown, undone, redone.
    pick (cutoffId);
    ASSERT_TRUE (undoManager.undo());
    EXPECT_TRUE (showsNothingOfItsOwn());
    ASSERT_TRUE (undoManager.redo());
    ASSERT_EQ (zone.envs.size(), 1);

    // Removed, undone, shown again and the removal redone: the lane lets go on the redo.
    pick (cutoffId);
    pick (PianoRollComponentEx::removeEnvDestinationId);
    ASSERT_TRUE (undoManager.undo());
    pick (cutoffId);
    ASSERT_EQ (lane().getShownEnv(), zone.envs[0]);
    // The hard case: the envelope was picked again after the undo, so it is on show at the moment
    // the redo takes it away.
    ASSERT_TRUE (undoManager.redo());
    EXPECT_TRUE (showsNothingOfItsOwn());
    EXPECT_EQ (zone.envs.size(), 0);

    // The history deletes the removed envelope; the lane draws and edits on without it.
    undoManager.clearUndoHistory();
    (void) editor().createComponentSnapshot (editor().getLocalBounds());
    // The zone has no envelope now, so this pick makes a new one. One added point brings it to 3,
    // which means it started with two.
    pick (cutoffId);
    auto& envView = lane().getEnvComponent();
    envtest::Pointer onEnvelope (envView);
    onEnvelope.doubleClick (envView.getLocalBounds().getCentre());
    EXPECT_EQ (undoManager.getUndoDescription(), "Envelope: Add Point");
    EXPECT_EQ (zone.envs[0]->getNumPoints(), 3);
    (void) editor().createComponentSnapshot (editor().getLocalBounds());

    // Removing the pin takes its envelope out of the zone: the lane lets go at once.
    ASSERT_TRUE (module->removePin (cutoff, true));
    EXPECT_TRUE (showsNothingOfItsOwn());
    (void) editor().createComponentSnapshot (editor().getLocalBounds());
}

// Undoing a pin's removal puts the pin back before the pins after it: the lane's box and
// the zone panel show what they showed before, by pin, not by place in the list.
TEST_F (ModuleEditor, AnUndonePinRemovalLeavesBothBoxesShowingTheirPins)
{
    openEditor();
    pick (cutoffId);
    auto* env = lane().getShownEnv();
    ASSERT_NE (env, nullptr);
    // Index 0 is the module's own automation pin, the one before Cutoff. Taking it out moves
    // Cutoff up a place, so a box that remembered places would show the wrong pin.
    auto* automation = module->getPin (VOXE::Out, VOXE::Automation, 0);

    undoManager.beginNewTransaction ("Remove pin");
    ASSERT_TRUE (undoManager.perform (new VOXE::Undoableaction_Graph_Module_Remove_Pin (automation), "Remove pin"));
    EXPECT_EQ (destinations().getText(), "Cutoff");
    EXPECT_EQ (lane().getShownEnv(), env);

    ASSERT_TRUE (undoManager.undo());
    // The pin must be back at its old index and be the same object; Cutoff then has id 3 again.
    ASSERT_EQ (module->getPin (VOXE::Out, VOXE::Automation, 0), automation);
    EXPECT_EQ (lane().getShownEnv(), env);
    EXPECT_EQ (destinations().getText(), "Cutoff");
    EXPECT_EQ (destinations().getSelectedId(), cutoffId);

    // An event pin a zone plays into: the zone plays into it again after the undo, and
    // the panel says so.
    auto* events2 = addOutputPin<VOXE::EventPin> ("Events 2");
    module->getZone (0)->outputPin = events2;
    // The output pin was assigned directly to the zone, which tells the panel nothing, so the box
    // is refreshed by hand.
    editor().getZoneInfoComponent().updateOutputComboBox();
    auto& output = editor().getZoneInfoComponent().getOutputComboBox();
    ASSERT_EQ (output.getText(), "Events 2");

    undoManager.beginNewTransaction ("Remove pin");
    ASSERT_TRUE (undoManager.perform (new VOXE::Undoableaction_Graph_Module_Remove_Pin (events2), "Remove pin"));
    EXPECT_EQ (output.getText(), "None");
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (module->getZone (0)->outputPin, events2);
    EXPECT_EQ (output.getText(), "Events 2");
}

// Deletes Bass from row 1, which moves Lead from row 2 to row 1 and shows it. The undo pushes Lead
// back to row 2, and the selected row must follow the zone, not stay at 1.
TEST_F (ModuleEditor, TheShownZoneKeepsItsMarkWhenItChangesRows)
{
    openEditor();
    auto& zoneEditor = editor().getZoneEditor();
    auto* bass = module->getZone (1);
    auto* lead = module->getZone (2);

    zoneEditor.selectZone (1, false);
    zoneEditor.deleteselectedZone();
    ASSERT_EQ (lane().getZone(), lead) << "the zone that took the row";

    // Bass comes back above the shown zone: everything stays with Lead.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (module->getZone (1), bass);
    EXPECT_EQ (lane().getZone(), lead);
    EXPECT_EQ (zoneEditor.getSelectedZone(), 2);
    EXPECT_EQ (editor().getZoneInfoComponent().getShownZone(), lead);
    EXPECT_EQ (module->getLastEditedZone(), 2);

    // Deleting the last zone leaves the window without notes.
    zoneEditor.deleteselectedZone();
    EXPECT_EQ (lane().getZone(), nullptr);
    EXPECT_EQ (lane().getPianoRollEventList(), nullptr);
    EXPECT_FALSE (editor().getZoneInfoComponent().isVisible());

    // With no zone, the envelope items are off and a pick stays on the velocities.
    EXPECT_FALSE (destinations().isItemEnabled (cutoffId));
    pick (cutoffId);
    EXPECT_EQ (destinations().getSelectedId(), PianoRollComponent::velocityDestinationId);
    // The newest step is still the deletion, so the pick without a zone recorded nothing.
    EXPECT_EQ (undoManager.getUndoDescription(), "Remove Zone");
}

// Captures the open window and counts pixels in the colours of the zone bars. Bass is narrowed to
// keys 36..59 so that the rows look different.
TEST_F (ModuleEditor, ShowsZonesNotesAndTheEnvelopeOnScreen)
{
    testsupport::installDefaultLookAndFeel (&lookAndFeel);
    OxRendererFontManager::getInstance()->loadFont ("SV-Bold", createInputStreamForResource ("sv_font.ttf"));

    auto* bass = module->getZone (1);
    bass->lowKey0 = bass->lowKey1 = 36;
    bass->highKey0 = bass->highKey1 = 59;

    for (int i = 0; i < 6; ++i)
    {
        PianoRollEvent note;
        note.pitch = (int16_t) (60 + i);
        note.onVelocity = 0.8f;
        // Starts run 0, 0.5 and so on to 2.5, each note 0.5 long, so the six notes of pitch 60 to
        // 65 follow one another without a gap.
        note.timestamp = Timestamp (i * 0.5);
        note.length = Timestamp (0.5);
        module->getZone (0)->eventList->addEvent (note, true);
    }

    openEditor();
    pick (cutoffId);
    // The condition is never true, so this simply runs the message loop for 300 ms to let the
    // window paint.
    testsupport::runMessageLoopUntil ([] { return false; }, 300);

    const auto shot = testsupport::captureScreenArea (window->getScreenBounds());
    testsupport::keepScreenshot (shot, "PianoRollModuleEditor");

    auto& zoneEditor = editor().getZoneEditor();
    // Relative to the window: the names take 100 pixels on the left and the piano 25 at the top,
    // and 128 keys of 6 pixels make 768.
    const juce::Rectangle<int> bars (100, 25, 768, 3 * ZoneEditorView::rowHeight);
    EXPECT_GT (testsupport::countColour (shot, bars, zoneEditor.getSelectedZoneColour()), 700) << "the first zone, selected";
    EXPECT_GT (testsupport::countColour (shot, bars, zoneEditor.getZoneColour()), 1000) << "the other two";
    EXPECT_TRUE (lane().getEnvEditor().isShowing());

    // The look and feel is a member of the fixture, so the editor drawn with it is closed first
    // and the default reset before the member is destroyed.
    closeEditor();
    testsupport::installDefaultLookAndFeel (nullptr);
    testsupport::forgetInterfaceFonts();
}

//==============================================================================
/** The application's command manager, its keys listening on the editor's window as the
    graph view sets them up for every editor it opens. */
class ModuleEditorKeys : public ModuleEditor
{
public:
    void SetUp() override
    {
        ModuleEditor::SetUp();

        if (IsSkipped())
            return;

        // Replaces the null command manager given by the base class. It has to happen before the
        // editor is created.
        module->setUndoManagerAndApplicationCommandManager (&undoManager, &commands);

        for (int i = 0; i < 2; ++i)
        {
            PianoRollEvent note (notes().inventId());
            note.pitch = (int16_t) (60 + i);
            // Starts at 1.1 and 2.1, a little off the whole numbers, so that quantizing has
            // something to move.
            note.timestamp = Timestamp (1.0 + i + 0.1);
            note.length = Timestamp (0.5);
            notes().addEvent (note, true);
        }
    }

    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and
    // the test calling it goes on.
    void openWithKeys()
    {
        openEditor();
        window->addKeyListener (commands.getKeyMappings());
        lane().getGrid().grabKeyboardFocus();
        // The window system grants focus asynchronously, and keys sent earlier would miss the
        // grid.
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return lane().getGrid().hasKeyboardFocus (false); }, 3000));
    }

    // The peer offers the key to the focused component and then to its parents, up to the window
    // where the command mappings listen.
    void press (int code, int mods = 0)         { window->getPeer()->handleKeyPress (juce::KeyPress (code, mods, 0)); }

    PianoRollEventList& notes()                 { return *module->getZone (0)->eventList; }

    static constexpr int ctrl = juce::ModifierKeys::commandModifier;
    // Still alive when TearDown deletes the window that has its key mappings as a listener.
    juce::ApplicationCommandManager commands;
};

// The steps build on each other's selection. Two notes are pasted to make 4; the pasted pair is
// duplicated to make 6; the duplicates are cut, leaving 4. Those are all selected, quantized and
// at last deleted.
TEST_F (ModuleEditorKeys, EveryCommandReachesTheWindowByItsKey)
{
    openWithKeys();

    press ('a', ctrl);
    EXPECT_EQ (lane().getGrid().getSelectedEvents().size(), 2) << "Select All";

    press ('c', ctrl);
    press ('v', ctrl);
    EXPECT_EQ (undoManager.getUndoDescription(), "Paste Notes");
    EXPECT_EQ (notes().getNumEvents(), 4);

    press ('d', ctrl);
    EXPECT_EQ (undoManager.getUndoDescription(), "Duplicate Notes");
    EXPECT_EQ (notes().getNumEvents(), 6);

    press ('x', ctrl);
    EXPECT_EQ (notes().getNumEvents(), 4) << "Cut";

    press ('a', ctrl);
    // Set up before the key is pressed, because Quantize opens a modal dialog that has to be
    // answered while the key press is still being handled.
    testsupport::ScriptedUser user ([]
    {
        auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());

        // Return is sent only when the dialog's content has the focus; until then the answer is
        // false, meaning not done yet.
        if (dialog == nullptr || dialog->getName() != "Quantize" || ! dialog->getContentComponent()->hasKeyboardFocus (false))
            return false;

        dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        return true;
    });
    press ('q');
    EXPECT_TRUE (user.isDone());
    EXPECT_EQ (undoManager.getUndoDescription(), "Quantize selected notes");
    EXPECT_EQ (lane().getGrid().getSelectedEvents().size(), 4) << "the quantized notes stay selected";

    // The focus comes back to the grid when the dialog's window has gone, with no window
    // manager to hand it on.
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return lane().getGrid().hasKeyboardFocus (false); }, 3000));

    press (juce::KeyPress::deleteKey);
    EXPECT_EQ (notes().getNumEvents(), 0);
}

// Two modules share one command manager. Creating and destroying the second one's editor must not
// take away the commands the first still uses.
TEST_F (ModuleEditorKeys, ClosingAnotherPianoRollsEditorLeavesTheKeysWorking)
{
    openWithKeys();

    auto other = testkit::retained (new PianoRollModule());
    other->setUndoManagerAndApplicationCommandManager (&undoManager, &commands);
    other->setPianoRollEventsUIDGenerator (&ids, true);
    bool resizable = false;
    std::unique_ptr<juce::Component> ownedByOther (other->createEditor (resizable));
    // Ownership passes back to the module here; the unique_ptr must not delete the component as
    // well.
    other->destroyEditor (ownedByOther.release());

    lane().getGrid().grabKeyboardFocus();
    press ('a', ctrl);
    EXPECT_EQ (lane().getGrid().getSelectedEvents().size(), 2);
    EXPECT_NE (commands.getCommandForID (PianoRollComponent::quantizeCommand), nullptr);
}

} // namespace
