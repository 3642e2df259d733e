/*
 * Runs a piano roll module together with its real editor and checks that each keeps up with the
 * other. A test prepares the module, opens the editor, then either works a control and reads the
 * module, or changes the module's zones, pins or playback and reads the controls. The fixture
 * holds the one module and the one editor component, and closes the editor before the module goes.
 * Further tests drive a frame or an envelope view alone, without the editor around it, and the
 * last one draws the filled editor into an image.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"
#include "tests/support/MessageLoop.h"

#include "audio/env/gui/EnvComponent.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/pianoroll/PianoRollModuleEditor.h"
#include "audio/pianoroll/player/PianoRollEventListPlayer.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "Source/Resources.h"
#include "audio/pianoroll/recorder/PianoRollEventListRecorder.h"
#include "misc/UIDGenerator.h"
#include "misc/utils.h"
#include "tests/engine/GraphTestKit.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

using testkit::retained;
using testsupport::runMessageLoopUntil;

namespace
{

/** Lets the framework deliver what the last steps posted (clicks, async changes). */
void letEventsArrive()
{
    // The loop runs for the full 30 ms whatever arrives, since there is no condition to wait for.
    // That also suits tests which expect a click to change nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
}

/** A click as the user makes it: toggles the button and tells its listeners. */
void click (juce::Button& button)
{
    // triggerClick posts a message and returns, so the button still has its old state until the
    // loop has run.
    button.triggerClick();
    letEventsArrive();
}

// Reads the texts by index, so comparing the result checks the order of the entries as well as
// their names.
std::vector<juce::String> itemsOf (juce::ComboBox& box)
{
    std::vector<juce::String> items;

    for (int i = 0; i < box.getNumItems(); ++i)
        items.push_back (box.getItemText (i));

    return items;
}

//==============================================================================
/** The framework with its GUI, X errors ignored; every test gets a fresh module. */
class EditorServices : public testsupport::GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();

        // A skip raised in the base SetUp ends only that function, so the rest of this one has to
        // be passed over here.
        if (IsSkipped())
            return;

        module->setPianoRollEventsUIDGenerator (&ids, true);

        // The zone panel's freeze switch draws pictures from the application's archive.
        setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
    }

    // Runs before the fixture's members are destroyed, so the editor is closed while its module
    // still exists. It also runs after a skipped SetUp, when there is no editor and closeEditor
    // does nothing.
    void TearDown() override
    {
        closeEditor();

        // The frame's cursors are X resources: freed while X errors are still ignored.
        delete OxMouseCursors::getInstanceWithoutCreating();
        // The folder override is not part of the fixture: left in place, it would carry over into
        // the next test.
        closeResourceArchiveForTests();
        setBundleFolderOverride ({});
    }

    // Whatever the editor should find on opening has to be set on the module before this call. The
    // component is kept only to hand it back in closeEditor; tests work with the typed editor that
    // the module returns.
    PianoRollModuleEditor& openEditor()
    {
        bool resizable = false;
        editorComponent = module->createEditor (resizable);
        return *module->getEditor();
    }

    // Safe to call twice: the member is set to null before the module destroys the component, so a
    // test may close the editor itself and TearDown then finds nothing left to close.
    void closeEditor()
    {
        if (editorComponent != nullptr)
            module->destroyEditor (std::exchange (editorComponent, nullptr));
    }

    /** Appends a zone called name and returns it. */
    PianoRollModule::Zone* addZone (const juce::String& name)
    {
        auto* zone = module->createZone();
        // Named before it is inserted, so an open editor told of the insertion can already read
        // the name.
        zone->name = name;
        module->getZones().insert (-1, zone);
        return zone;
    }

    // Gives the module one more automation output. With an editor open, this is also what makes
    // the destination list refresh.
    VOXE::AutomationPin* addAutomationPin (const juce::String& name)
    {
        auto* pin = new VOXE::AutomationPin (VOXE::Out, name, 0u);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        EXPECT_TRUE (module->addPin (pin));
        return pin;
    }

    // Declared before the module, which is given its address: members are destroyed in reverse
    // order, so the generator outlives the module.
    UIDGenerator ids;
    std::unique_ptr<PianoRollModule, testkit::Releaser> module = retained (new PianoRollModule());
    // Not owned here: it goes back to the module through destroyEditor and is never deleted
    // directly.
    juce::Component* editorComponent = nullptr;
};

//==============================================================================
TEST_F (EditorServices, TheTogglesSwitchTheModuleAndFollowIt)
{
    // Both settings are made before the editor exists, so the toggles have to pick them up while
    // opening.
    module->getRecorder().setQuantizeFactor (Timestamp (0.5));
    module->playPause (true, false);

    auto& editor = openEditor();
    EXPECT_TRUE (editor.getQuantizeToggle().getToggleState());
    EXPECT_TRUE (editor.getPlayToggle().getToggleState());

    click (editor.getPlayToggle());
    EXPECT_FALSE (module->isPlaying());
    click (editor.getPlayToggle());
    EXPECT_TRUE (module->isPlaying());

    click (editor.getRecordToggle());
    EXPECT_TRUE (module->isRecording());
    click (editor.getRecordToggle());
    EXPECT_FALSE (module->isRecording());

    // Switching off stores an empty Timestamp. Switching on again gives 0.25 and not the 0.5 set
    // at the start, so the toggle does not bring back an earlier factor.
    click (editor.getQuantizeToggle());
    EXPECT_EQ (module->getRecorder().getQuantizeFactor(), Timestamp());
    click (editor.getQuantizeToggle());
    EXPECT_EQ (module->getRecorder().getQuantizeFactor(), Timestamp (0.25));

    // The module switches the preview itself (e.g. from the transport) and refreshes the toggle.
    module->playPause (false, true);
    // Read without running the message loop, so the toggle must be up to date by the time
    // playPause returns.
    EXPECT_FALSE (editor.getPlayToggle().getToggleState());
    module->playPause (true, true);
    EXPECT_TRUE (editor.getPlayToggle().getToggleState());
}

TEST_F (EditorServices, ClosingTheEditorStopsRecordingAndPreview)
{
    auto& editor = openEditor();
    click (editor.getPlayToggle());
    click (editor.getRecordToggle());
    // Without this, the checks after closing would also pass on a module that had never started.
    ASSERT_TRUE (module->isPlaying() && module->isRecording());

    closeEditor();
    EXPECT_FALSE (module->isPlaying());
    EXPECT_FALSE (module->isRecording());
}

TEST_F (EditorServices, ResizingTheEditorIsRememberedByTheModule)
{
    auto& editor = openEditor();
    editor.setSize (1000, 720);
    // Asked straight after setSize, with no loop run between: the new size must reach the module
    // during the call.
    EXPECT_EQ (module->getEditorWidth(), 1000);
    EXPECT_EQ (module->getEditorHeight(), 720);
}

//==============================================================================
TEST_F (EditorServices, ChoosingAZoneShowsItEverywhereAndMakesItTheEditedZone)
{
    // A new module already has a zone at index 0, so "Bass" becomes zone 1 and "Lead" zone 2.
    auto* first = module->getZone (0);
    addZone ("Bass");
    auto* third = addZone ("Lead");

    auto& editor = openEditor();
    auto* frame = editor.getPianoRollComponent();
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->getZone(), first);
    EXPECT_EQ (frame->getPianoRollEventList(), first->eventList);
    EXPECT_EQ (editor.getZoneInfoComponent().getShownZone(), first);
    EXPECT_EQ (module->getLastEditedZone(), 0);

    editor.getZoneEditor().selectZone (2, false);
    EXPECT_EQ (frame->getZone(), third);
    EXPECT_EQ (frame->getPianoRollEventList(), third->eventList);
    EXPECT_EQ (editor.getZoneInfoComponent().getShownZone(), third);
    EXPECT_EQ (module->getLastEditedZone(), 2);
}

// The same action has two outcomes. With only recording on, going to zone 1 leaves recording on;
// with the preview on as well, going to zone 2 stops recording but leaves the preview running.
TEST_F (EditorServices, ChoosingAZoneStopsRecordingOnlyWhileThePreviewPlays)
{
    addZone ("Bass");
    addZone ("Lead");
    auto& editor = openEditor();

    click (editor.getRecordToggle());
    editor.getZoneEditor().selectZone (1, false);
    EXPECT_TRUE (module->isRecording()) << "recording goes on into the newly chosen zone";
    EXPECT_TRUE (editor.getRecordToggle().getToggleState());

    click (editor.getPlayToggle());
    editor.getZoneEditor().selectZone (2, false);
    EXPECT_FALSE (module->isRecording());
    EXPECT_FALSE (editor.getRecordToggle().getToggleState());
    EXPECT_TRUE (module->isPlaying());
}

TEST_F (EditorServices, RemovingTheShownZoneStopsRecordingAndEmptiesTheFrame)
{
    addZone ("Bass");
    auto& editor = openEditor();
    editor.getZoneEditor().selectZone (1, false);
    click (editor.getRecordToggle());

    module->getZones().remove (1, true);

    // Everything from here is checked directly after the removal: the frame must hold no pointer
    // to the zone or its event list once remove has returned.
    EXPECT_FALSE (module->isRecording());
    EXPECT_FALSE (editor.getRecordToggle().getToggleState());
    EXPECT_EQ (editor.getPianoRollComponent()->getZone(), nullptr);
    EXPECT_EQ (editor.getPianoRollComponent()->getPianoRollEventList(), nullptr);
    EXPECT_FALSE (editor.getZoneInfoComponent().isVisible());
}

TEST_F (EditorServices, ZonesAddedOrRemovedAboveTheShownOneKeepItShown)
{
    auto* bass = addZone ("Bass");
    auto& editor = openEditor();
    editor.getZoneEditor().selectZone (1, false);

    // The zones start as first, Bass. Putting Drums at 0 gives Drums, first, Bass, so Bass moves
    // from index 1 to 2; removing index 0 twice leaves it alone at 0. The shown zone must stay the
    // same object while the stored indices follow it.
    auto* drums = module->createZone();
    drums->name = "Drums";
    module->getZones().insert (0, drums);
    EXPECT_EQ (editor.getPianoRollComponent()->getZone(), bass);
    EXPECT_EQ (editor.getZoneInfoComponent().getShownZone(), bass);
    EXPECT_EQ (module->getLastEditedZone(), 2);
    EXPECT_EQ (editor.getZoneEditor().getSelectedZone(), 2);

    module->getZones().remove (0, true);
    module->getZones().remove (0, true);
    EXPECT_EQ (editor.getZoneInfoComponent().getShownZone(), bass);
    EXPECT_EQ (module->getLastEditedZone(), 0);
    EXPECT_EQ (editor.getZoneEditor().getSelectedZone(), 0);
}

//==============================================================================
TEST_F (EditorServices, PinChangesRefreshTheDestinationsAndTheOutputChoices)
{
    auto& editor = openEditor();
    auto* frame = editor.getPianoRollComponent();
    auto& destinations = frame->getDestinationsComboBox();
    auto& outputs = editor.getZoneInfoComponent().getOutputComboBox();

    // The list starts with Velocity, then has the automation pins in their order, and ends with
    // the remove command.
    auto* cutoff = addAutomationPin ("Cutoff");
    EXPECT_EQ (itemsOf (destinations), (std::vector<juce::String> { "Velocity", "Automation", "Cutoff", "[ Remove Env ]" }));

    // An envelope of the zone routed to the pin shows when the pin is chosen.
    auto* env = module->createEnv();
    // The destination is what ties an envelope to a pin, and it is set before the envelope joins
    // the zone.
    env->destination = cutoff;
    module->getZone (0)->envs.add (env);
    // Ids count from 1 in list order: 1 is Velocity, 2 Automation, 3 Cutoff.
    destinations.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (frame->getEnvComponent().getEnvToEdit(), env);

    // A new pin keeps the shown choice.
    auto* events2 = new VOXE::EventPin (VOXE::Out, "Events 2", 0);
    ASSERT_TRUE (module->addPin (events2));
    addAutomationPin ("Resonance");
    EXPECT_EQ (destinations.getText(), "Cutoff");
    // Event pins appear only here and automation pins only among the destinations: "Events 2" is
    // listed, "Resonance" is not.
    EXPECT_EQ (itemsOf (outputs), (std::vector<juce::String> { "None", "Events Out", "Events 2" }));
    EXPECT_EQ (outputs.getText(), "Events Out");

    // A renamed pin keeps its place in the list.
    cutoff->setName ("Filter");
    EXPECT_EQ (destinations.getText(), "Filter");
    EXPECT_EQ (frame->getEnvComponent().getEnvToEdit(), env);
    events2->setName ("Drums");
    EXPECT_EQ (itemsOf (outputs), (std::vector<juce::String> { "None", "Events Out", "Drums" }));

    // Removing another pin keeps the lane on the shown one.
    ASSERT_TRUE (module->removePin (module->getPin (VOXE::Out, VOXE::Automation, 0), true));
    // With "Automation" gone, "Filter" moves from third entry to second, so the choice has to
    // follow the pin and not its place in the list.
    EXPECT_EQ (itemsOf (destinations), (std::vector<juce::String> { "Velocity", "Filter", "Resonance", "[ Remove Env ]" }));
    EXPECT_EQ (destinations.getText(), "Filter");
    EXPECT_EQ (frame->getEnvComponent().getEnvToEdit(), env);

    // Removing the shown pin takes its envelopes out of the zone: the lane lets go of it at once.
    ASSERT_TRUE (module->removePin (cutoff, true));
    EXPECT_EQ (destinations.getSelectedId(), PianoRollComponent::velocityDestinationId);
    EXPECT_EQ (frame->getEnvComponent().getEnvToEdit(), nullptr);
    EXPECT_EQ (itemsOf (destinations), (std::vector<juce::String> { "Velocity", "Resonance", "[ Remove Env ]" }));
}

TEST_F (EditorServices, TheOutputChoiceChangesTheZonesOutputPin)
{
    auto& editor = openEditor();
    auto& outputs = editor.getZoneInfoComponent().getOutputComboBox();
    auto* zone = module->getZone (0);
    auto* eventsOut = zone->outputPin;
    ASSERT_NE (eventsOut, nullptr);

    // Id 1 is "None" and stores a null pin; id 2 is the first event pin, the one the zone started
    // with.
    outputs.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (zone->outputPin, nullptr);
    EXPECT_EQ (outputs.getText(), "None");

    outputs.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (zone->outputPin, eventsOut);
}

//==============================================================================
TEST_F (EditorServices, TheFrameAddsKeyboardAndAuditionNotesWithoutClearingTheBlock)
{
    // The frame stands alone here, with neither module nor editor behind it.
    PianoRollComponent frame (nullptr);
    // Two separate sources feed the next block: the on-screen keyboard's state and the queue of
    // auditioned messages.
    frame.getKeyboardState().noteOn (1, 60, 0.5f);
    frame.auditionMidiMessage (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100));

    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 17);
    // Both notes go in at sample 0, ahead of the controller at 17. A MidiBuffer keeps events at
    // the same position in the order they were added, so the keyboard's note must be added before
    // the auditioned one.
    frame.processNextMidiBuffer (block, 256);

    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (const auto meta : block)
        events.emplace_back (meta.samplePosition, meta.getMessage());

    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].first, 0);
    EXPECT_TRUE (events[0].second.isNoteOn() && events[0].second.getNoteNumber() == 60) << "keyboard first";
    EXPECT_EQ (events[1].first, 0);
    EXPECT_TRUE (events[1].second.isNoteOn() && events[1].second.getNoteNumber() == 64
                  && events[1].second.getChannel() == 2);
    EXPECT_EQ (events[2].first, 17);
    EXPECT_TRUE (events[2].second.isController()) << "what the block held stays";

    // Each queued note is heard once.
    juce::MidiBuffer next;
    frame.processNextMidiBuffer (next, 256);
    EXPECT_TRUE (next.isEmpty());
}

TEST_F (EditorServices, ThePlayLocatorFollowsTheTrackedPlayer)
{
    PianoRollComponent frame (nullptr);
    EXPECT_EQ (frame.getPianoRollEventListPlayerToTrack(), nullptr);

    // Destroyed before the frame, being declared after it, so the frame must stop tracking it
    // before the test ends, as it does further down.
    PianoRollEventListPlayer player;
    frame.setPianoRollEventListPlayerToTrack (&player);
    EXPECT_EQ (frame.getPianoRollEventListPlayerToTrack(), &player);
    // The locator follows only while messages are handled. The result of the wait is not used; the
    // check after it decides.
    runMessageLoopUntil ([&] { return frame.getLocatorPosition() == player.getPlayPosition().toDouble(); });
    EXPECT_EQ (frame.getLocatorPosition(), player.getPlayPosition().toDouble());

    // With no player the locator rests at the start.
    frame.setPianoRollEventListPlayerToTrack (nullptr);
    runMessageLoopUntil ([&] { return frame.getLocatorPosition() == 0.0; });
    EXPECT_EQ (frame.getLocatorPosition(), 0.0);
}

//==============================================================================
TEST_F (EditorServices, TheFreezeSwitchRefusesZonesWithNothingToFreeze)
{
    std::vector<std::pair<juce::String, juce::String>> alerts;
    // Collects the alerts in place of showing them. The handler is set for the class, not for one
    // panel, and holds a reference to the local list, so it has to be taken out again before the
    // list goes.
    PianoRollModuleZoneInfoComponent::setAlertHandler ([&] (const juce::String& title, const juce::String& message)
    {
        alerts.emplace_back (title, message);
    });

    auto& editor = openEditor();
    auto& panel = editor.getZoneInfoComponent();
    auto& freezeSwitch = panel.getFreezeSwitch();

    // "Events Out" feeds nothing.
    click (freezeSwitch);
    // The click switched it on, and the refusal must put it back to off.
    EXPECT_FALSE (freezeSwitch.getToggleState());
    EXPECT_EQ (module->getZone (0)->frozenSample, nullptr);

    // No output pin at all.
    panel.getOutputComboBox().setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (module->getZone (0)->outputPin, nullptr);
    click (freezeSwitch);
    EXPECT_FALSE (freezeSwitch.getToggleState());

    PianoRollModuleZoneInfoComponent::setAlertHandler (nullptr);

    const auto title = getAppName ("Warning");
    // Comparing the whole list also proves that each refused click raised exactly one alert, in
    // this order.
    EXPECT_EQ (alerts, (std::vector<std::pair<juce::String, juce::String>> {
        { title, "There's nothing to freeze! No plugins are attached to Zone's output Pin." },
        { title, "Can't freeze a Zone that has not output Pin specified." } }));
}

//==============================================================================
/** An envelope view over the default 0..4 beats and levels 0..1, 400 × 100 pixels. */
class EnvViewUnderMouse : public EditorServices
{
protected:
    void SetUp() override
    {
        EditorServices::SetUp();
        // 400 pixels for 4 beats make 100 pixels a beat, and level 1 is at the top: time t and
        // level v lie at x = 100 t, y = 100 (1 - v).
        view.setBounds (0, 0, 400, 100);
        view.addEnv (&env);
        view.setEnvToEdit (0, false);
    }

    // The order of these members matters: the envelope is given the lock's address and the view
    // the undo manager's, so each user is declared after what it uses and destroyed before it.
    juce::CriticalSection lock;
    Env env { &lock };
    UndoManagerEx undoManager { 30000, 30 };
    EnvComponent view { &undoManager };
};

// The view keeps one index for points and one for tension handles, with -1 for none. A tension
// handle has the index of the point that ends its segment, so the only segment here has index 1.
// In the last case a straight rise would be at level 0.25, y = 75, at that x, far below the mouse
// at y = 10.
TEST_F (EnvViewUnderMouse, PointHandlesComeBeforeTensionHandles)
{
    struct Case { juce::Point<float> mouse; int point, tension; };

    const Case cases[] =
    {
        { { 398.0f, 2.0f }, 1, -1 },     // the end point (time 4, level 1)
        { { 1.0f, 99.0f }, 0, -1 },      // the start point
        { { 200.0f, 50.0f }, -1, 1 },    // the middle of the rising segment
        { { 100.0f, 10.0f }, -1, -1 },   // open space
    };

    for (const auto& c : cases)
    {
        // The position is set by hand and the search called directly, so no real pointer is
        // needed.
        view.setLastMousePosition (c.mouse);
        view.determinePointUnderMouse();
        EXPECT_EQ (view.getPointUnderMouse(), c.point) << c.mouse.toString();
        EXPECT_EQ (view.getTensionPointUnderMouse(), c.tension) << c.mouse.toString();
    }
}

TEST_F (EnvViewUnderMouse, DeletingThePointUnderTheMouseLeavesNoStaleHandle)
{
    EnvPoint middle;
    // The duration counts from the point before: one beat after the start at time 0 puts this
    // point at time 1, which is x = 100, and level 0.5 is y = 50.
    middle.duration = 1.0;
    middle.level = 0.5f;
    middle.mode = EnvPointMode::smooth;
    ASSERT_TRUE (undoManager.perform (new UndoableAction_Env_Add_Point (&view, &env, 1, middle)));

    view.setLastMousePosition ({ 100.0f, 50.0f });  // time 1, level 0.5
    view.determinePointUnderMouse();
    ASSERT_EQ (view.getPointUnderMouse(), 1);

    // The mouse is not looked up again after this, so the deletion itself has to clear the index.
    // Index 1 would otherwise name the point that followed the deleted one.
    ASSERT_TRUE (undoManager.perform (new UndoableAction_Env_Delete_Point (&view, &env, 1)));
    EXPECT_EQ (view.getPointUnderMouse(), -1);
    EXPECT_EQ (view.getTensionPointUnderMouse(), -1);
}

//==============================================================================
TEST_F (EditorServices, TheEditorDrawsItsWholeContent)
{
    auto* zone = module->getZone (0);

    for (int i = 0; i < 8; ++i)
    {
        PianoRollEvent note;
        // Steps of 5 wrapped at 24 keep the pitches within 48 to 71: 48, 53, 58, 63, 68, then 49,
        // 54, 59.
        note.pitch = (int16_t) (48 + (i * 5) % 24);
        note.onVelocity = 0.8f;
        // Each note is half a beat long and starts where the one before ends, so the eight fill
        // beats 0 to 4.
        note.timestamp = Timestamp (i * 0.5);
        note.length = Timestamp (0.5);
        zone->eventList->addEvent (note, true);
    }

    auto* env = module->createEnv();
    env->destination = static_cast<VOXE::AutomationPin*> (module->getPin (VOXE::Out, VOXE::Automation, 0));
    zone->envs.add (env);

    auto& editor = openEditor();
    editor.setSize (1000, 720);
    // Id 2 is "Automation", the pin the envelope above is routed to, so the lane has an envelope
    // to draw.
    editor.getPianoRollComponent()->getDestinationsComboBox().setSelectedId (2, juce::sendNotificationSync);

    // Paints the editor and its children into an image. Only the size is checked; how it looks is
    // left to whoever opens the saved picture.
    const auto snapshot = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_EQ (snapshot.getWidth(), 1000);
    EXPECT_EQ (snapshot.getHeight(), 720);

    // Set RACKMERE_SNAPSHOT_DIR to look at the editor.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("RACKMERE_SNAPSHOT_DIR", {});

    if (folder.isNotEmpty())
    {
        const auto file = juce::File (folder).getChildFile ("PianoRollModuleEditor.png");
        // FileOutputStream writes on at the end of an existing file, so an old picture has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (snapshot, out));
    }
}

} // namespace
