/*
 * Drives the pin properties form with scripted clicks and keys and checks what it shows and what
 * it writes to the pin. Most of the work goes through a modal dialog: the steps are queued first,
 * then the call that opens the dialog blocks while a timer finds the form, acts on it and waits
 * for it to close. A table covers the kinds of pin, with a fresh graph for each case, and a
 * further test compares the layout and a screen capture. The last test uses the form without a
 * dialog, confirming it repeatedly while a second thread renders, and then sends a controller
 * event through the graph.
 */
#include "tests/graph_editor/GraphEditorFormsTestKit.h"

#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/AudioGraphView_EditPinProperties.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>

namespace
{
using Form = AudioGraphView::EditPinPropertiesComponent;
using graphforms::press;
using graphforms::type;
using namespace testkit;

/** What a box shows: its item, or the text it shows when none is selected. */
juce::String shownIn (const juce::ComboBox* box)
{
    // A missing row gets a text of its own, so the table can expect its absence in the same way as
    // a value.
    if (box == nullptr)
        return "(no box)";

    return box->getSelectedItemIndex() < 0 ? box->getTextWhenNothingSelected() : box->getText();
}

/** The application's root pins, an events node without a port, an automation node on
    port 1 (0-based), channel 2, listening to pitch bend, and a module whose pins get
    the name-only form. */
struct PinsFixture
{
    PinsFixture()
    {
        top.graph->addPin (keys);
        top.graph->addPin (bend);
        // Ports count from 0 but are shown from 1, so this one appears as "4".
        top.midiIn->setCorrespondingHardwareIO (3);
    }

    // Stays the first member: members are initialised in the order of declaration, and the module
    // below is added to this graph while it is initialised.
    TopLevelGraph top;
    EventPin* keys = new EventPin (In, "Keys", -1);
    AutomationPin* bend = new AutomationPin (In, "Bend", 1, 2, 0, AutomationPin::pitchBendController);
    RecorderModule* module = top.add (new RecorderModule ("synth"));
};

class PinPropertiesDialog : public testkit::SlateGuiTest
{
protected:
    /** The form of the dialog that shows now, once its name field has the focus. */
    static Form* shownForm()
    {
        auto* window = testsupport::findOnDesktop<juce::DialogWindow>();
        auto* form = window != nullptr ? dynamic_cast<Form*> (window->getContentComponent()) : nullptr;
        // Until the name field has the focus the form counts as not shown, because the tests count
        // their Tab presses from that field.
        return form != nullptr && form->getNameField().hasKeyboardFocus (false) ? form : nullptr;
    }

    /** Runs the dialog for the pin while the user acts on it, once the form has shown for
        the time given; the dialog's answer. A dialog that never comes up, or that what the
        user did leaves open, is closed, so the test fails rather than hangs. */
    bool runDialog (VOXE::Pin* pin, bool withHardware, const std::function<void (Form&)>& act, double shownForMs = 0.0)
    {
        const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };
        // One limit of 10 seconds covers both steps, the acting and the wait for the dialog to
        // close.
        const auto deadline = now() + 10000.0;
        // Empty until the form is first seen with the focus, which is when the time in shownForMs
        // starts to count.
        std::optional<double> shownSince;
        bool acted = false;

        const auto closeAfterDeadline = [&]
        {
            // False makes the step run again later; true ends it.
            if (now() < deadline)
                return false;

            // Ending the modal state lets the blocked editPinProperties return. The window may be
            // gone already, hence the check.
            if (auto* window = testsupport::findOnDesktop<juce::DialogWindow>())
                window->exitModalState (-1);

            return true;
        };

        // The steps run from a timer, which holds back the other timers (and so the
        // window's painting) while it runs: waiting is done between steps, not in them.
        testsupport::ScriptedUser user ([&]
        {
            if (auto* form = shownForm())
            {
                // Set once and then kept; renewing it at each poll would put off the action for
                // ever when a showing time is asked for.
                if (! shownSince)
                    shownSince = now();

                if (now() >= *shownSince + shownForMs)
                {
                    act (*form);
                    // Records that the action ran, as the dialog's answer alone can't tell a
                    // cancelled form from one that never came up.
                    acted = true;
                    return true;
                }
            }

            return closeAfterDeadline();
        });

        // The second step ends as soon as no dialog is left. If the action didn't close it, the
        // deadline does, and the time check below then fails.
        user.then ([&] { return testsupport::findOnDesktop<juce::DialogWindow>() == nullptr || closeAfterDeadline(); });

        // Blocks until the dialog closes, so both steps have to be queued by now. They refer to
        // local variables of this method, which stay alive during the call.
        const bool confirmed = editor->getGraphView().editPinProperties (pin, withHardware);
        EXPECT_TRUE (acted) << "the dialog came up with the name field focused";
        EXPECT_LT (now(), deadline) << "what the user did closed the dialog";
        return confirmed;
    }

    void SetUp() override
    {
        SlateGuiTest::SetUp();

        // A skip inside the base class's SetUp returns from that method alone, so the code here
        // still runs and has to ask.
        if (! IsSkipped())
            editor = std::make_unique<AudioGraphComponent> (undoManager, commandManager, eventIds);
    }

    void TearDown() override
    {
        // The editor goes before the base class tears down its part. After a skipped SetUp the
        // pointer is null and this does nothing.
        editor.reset();
        SlateGuiTest::TearDown();
    }

    UndoManagerEx undoManager { 30000, 30 };
    juce::ApplicationCommandManager commandManager;
    UIDGenerator eventIds;
    // Declared after the three objects its constructor is given, so that it is also destroyed
    // before them.
    std::unique_ptr<AudioGraphComponent> editor;
};

TEST_F (PinPropertiesDialog, EachKindOfPinShowsItsRowsAndTakesWhatTheUserChose)
{
    enum class Which { audioNode, eventsNode, eventsNodeWithoutPort, automationNode, modulePin };

    struct Case
    {
        const char* name;
        Which which;
        bool withHardware;
        // Each further row adds 24: 62 for the name alone, 86 with one more row, 134 with
        // hardware, channel and controller.
        int height;
        const char* hardwareShown;
        const char* channelShown;
        const char* controllerShown;
        std::function<void (Form&)> act;
        bool confirmed;
        // Runs after the dialog has closed, on the pins that the form was opened for.
        std::function<void (PinsFixture&)> check;
    };

    // ASSERT_NE returns from this lambda alone: a missing component fails the test without being
    // dereferenced, and the caller goes on.
    const auto click = [] (juce::Component* c) { ASSERT_NE (c, nullptr); testsupport::click (*c); };
    const auto ok = [click] (Form& f) { click (testsupport::findButton (f, "OK")); };

    const Case cases[] =
    {
        { "stereo to mono", Which::audioNode, true, 86, "1", "(no box)", "(no box)",
          [=] (Form& f) { EXPECT_TRUE (f.getStereoToggle()->getToggleState()); click (f.getStereoToggle()); ok (f); },
          true, [] (PinsFixture& p)
          {
              EXPECT_EQ (p.top.audioIn->getNumAudioLines(), 1u);
              EXPECT_EQ (p.top.audioIn->getCorrespondingHardwareIO(), 0);
              EXPECT_EQ (p.top.audioIn->getName(), "Audio In");
          } },
        { "cancel changes nothing, not the name", Which::audioNode, true, 86, "1", "(no box)", "(no box)",
          [=] (Form& f)
          {
              type (f, "Renamed");
              press (f, juce::KeyPress::tabKey);
              press (f, juce::KeyPress::downKey);
              // Shows that the row really moved from "1" to "2", so that Cancel has a changed port
              // to discard.
              EXPECT_EQ (shownIn (f.getHardwareBox()), "2");
              click (f.getStereoToggle());
              click (testsupport::findButton (f, "Cancel"));
          },
          false, [] (PinsFixture& p)
          {
              EXPECT_EQ (p.top.audioIn->getNumAudioLines(), 2u);
              EXPECT_EQ (p.top.audioIn->getCorrespondingHardwareIO(), 0);
              EXPECT_EQ (p.top.audioIn->getName(), "Audio In");
          } },
        { "Escape closes without a change", Which::audioNode, true, 86, "1", "(no box)", "(no box)",
          [=] (Form& f) { type (f, "Renamed"); click (f.getStereoToggle()); press (f, juce::KeyPress::escapeKey); },
          false, [] (PinsFixture& p)
          {
              EXPECT_EQ (p.top.audioIn->getNumAudioLines(), 2u);
              EXPECT_EQ (p.top.audioIn->getName(), "Audio In");
          } },
        { "port 3 shows 4, moved to the next row", Which::eventsNode, true, 86, "4", "(no box)", "(no box)",
          [=] (Form& f)
          {
              EXPECT_EQ (f.getStereoToggle(), nullptr);
              press (f, juce::KeyPress::tabKey);
              // From "4" to "5", which is stored as port 4.
              press (f, juce::KeyPress::downKey);
              ok (f);
          },
          true, [] (PinsFixture& p) { EXPECT_EQ (p.top.midiIn->getCorrespondingHardwareIO(), 4); } },
        { "no port shows not set and stays so", Which::eventsNodeWithoutPort, true, 86, "[ Not set ]", "(no box)", "(no box)",
          [=] (Form& f) { type (f, "Pads"); ok (f); },
          true, [] (PinsFixture& p)
          {
              // A box without a selection has to come back as -1; writing 0 would assign the first
              // port.
              EXPECT_EQ (p.keys->getCorrespondingHardwareIO(), -1);
              EXPECT_EQ (p.keys->getName(), "Pads");
          } },
        { "pitch bend shown, channel 3 and controller 7 stored", Which::automationNode, true, 134, "2", "3", "Pitch Bend",
          [=] (Form& f)
          {
              press (f, juce::KeyPress::tabKey, 2);      // past the hardware row to the channel
              // Moves from "3" to "4", that is from the stored channel 2 to 3.
              press (f, juce::KeyPress::downKey);
              press (f, juce::KeyPress::tabKey);
              // The list starts at "Pitch Bend": the first press reaches "CC 0" and the eighth "CC
              // 7".
              press (f, juce::KeyPress::downKey, 8);     // "CC 0" ... "CC 7"
              EXPECT_EQ (shownIn (f.getControllerBox()), "CC 7");
              ok (f);
          },
          true, [] (PinsFixture& p)
          {
              EXPECT_EQ (p.bend->MIDIFilter_controllerNumber, 7);
              EXPECT_EQ (p.bend->MIDIFilter_midiChannel, 3);
              EXPECT_EQ (p.bend->MIDIFilter_hardwareIO, 1);
              EXPECT_EQ (p.bend->MIDIFilter_controllerType, 0) << "left as it was";
          } },
        { "Return acts as OK on a module's pin, name only", Which::modulePin, false, 62, "(no box)", "(no box)", "(no box)",
          [=] (Form& f) { type (f, "Cutoff"); press (f, juce::KeyPress::returnKey); },
          true, [] (PinsFixture& p)
          {
              EXPECT_EQ (p.module->automationIn()->getName(), "Cutoff");
              EXPECT_EQ (p.module->automationIn()->MIDIFilter_hardwareIO, 0) << "only the name changes";
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built anew for each case, so a change confirmed in one doesn't show up in the next.
        PinsFixture pins;
        VOXE::Pin* pin = nullptr;

        switch (c.which)
        {
            case Which::audioNode:              pin = pins.top.audioIn; break;
            case Which::eventsNode:             pin = pins.top.midiIn; break;
            case Which::eventsNodeWithoutPort:  pin = pins.keys; break;
            case Which::automationNode:         pin = pins.bend; break;
            case Which::modulePin:              pin = pins.module->automationIn(); break;
        }

        // The shown values are compared before the case acts, since acting changes them and closes
        // the dialog.
        const bool confirmed = runDialog (pin, c.withHardware, [&] (Form& f)
        {
            auto* window = f.findParentComponentOfClass<juce::DialogWindow>();
            EXPECT_EQ (window->getName(), "Node Properties");
            EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff606060));
            EXPECT_EQ (f.getWidth(), 302);
            EXPECT_EQ (f.getHeight(), c.height);
            EXPECT_EQ (f.getNameField().getText(), pin->getName());
            EXPECT_EQ (shownIn (f.getHardwareBox()), c.hardwareShown);
            EXPECT_EQ (shownIn (f.getChannelBox()), c.channelShown);
            EXPECT_EQ (shownIn (f.getControllerBox()), c.controllerShown);
            c.act (f);
        });

        EXPECT_EQ (confirmed, c.confirmed);
        c.check (pins);
    }
}

TEST_F (PinPropertiesDialog, TheAutomationNodesFormLooksTheWayItIsLaidOut)
{
    PinsFixture pins;
    juce::Image shot;
    juce::Rectangle<int> nameField, okButton;

    runDialog (pins.bend, true, [&] (Form& f)
    {
        shot = testsupport::captureScreenArea (f.getScreenBounds());
        // The capture starts at the form's top left corner, so bounds within the form can be used
        // as areas of the picture. They are copied here because the form is gone once runDialog
        // returns.
        nameField = f.getNameField().getBounds();
        okButton = testsupport::findButton (f, "OK")->getBounds();
        EXPECT_EQ (f.getHardwareBox()->getBounds(), juce::Rectangle<int> (94, 28, 100, 20));
        EXPECT_EQ (f.getChannelBox()->getBounds(), juce::Rectangle<int> (94, 52, 100, 20));
        EXPECT_EQ (f.getControllerBox()->getBounds(), juce::Rectangle<int> (94, 76, 100, 20));
        EXPECT_EQ (okButton, juce::Rectangle<int> (83, 110, 65, 20));
        EXPECT_EQ (testsupport::findButton (f, "Cancel")->getBounds(), juce::Rectangle<int> (152, 110, 65, 20));
        // Comes last, as it closes the dialog that the capture and the bounds are taken from.
        press (f, juce::KeyPress::escapeKey);
    }, 300.0);

    // The image is still null if the dialog never came up, and the pixel checks below would then
    // have nothing to read.
    ASSERT_TRUE (shot.isValid());
    testsupport::keepScreenshot (shot, "pin_properties_dialog");

    // The dialog's grey shows between the rows; the selected name and the buttons' texts
    // are drawn over their boxes in more than one colour.
    EXPECT_EQ (shot.getPixelAt (4, 130).withAlpha ((juce::uint8) 255), juce::Colour (0xff606060));

    const auto coloursIn = [&] (juce::Rectangle<int> area)
    {
        std::set<juce::uint32> colours;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                colours.insert (shot.getPixelAt (x, y).getARGB());

        return colours.size();
    };

    // Taking 2 pixels off each side keeps the frame's colours out of the count; the blended edges
    // of the letters bring it above 3.
    EXPECT_GT (coloursIn (nameField.reduced (2)), 3u) << "the name \"Bend\"";
    EXPECT_GT (coloursIn (okButton.reduced (2)), 3u) << "\"OK\"";
}

//==============================================================================
TEST_F (PinPropertiesDialog, AnAutomationNodeChangesWhileBlocksRenderAndThenFollowsItsNewController)
{
    PinsFixture pins;
    auto* recorder = pins.top.add (new RecorderModule ("listener"));
    ASSERT_NE (pins.bend->connectTo (*recorder->automationIn(), true), nullptr);
    // The connection has to be in the render plans before the other thread starts to render them.
    pins.top.graph->updateRenderPlans();

    std::atomic<bool> stop { false };
    // Between here and the join nothing may return early: destroying a thread that hasn't been
    // joined ends the whole program. The checks therefore wait until after the loop.
    std::thread audio ([&]
    {
        while (! stop)
            pins.top.render();
    });

    // Each form confirmed and let go writes the port, channel and controller while the
    // other thread renders.
    for (int round = 0; round < 200; ++round)
    {
        Form form (pins.bend, false);
        // Without a notification the boxes just hold the choice; it is the OK below that writes it
        // to the pin.
        form.getHardwareBox()->setSelectedItemIndex (round % 2, juce::dontSendNotification);
        form.getChannelBox()->setSelectedItemIndex (round % 16, juce::dontSendNotification);
        // Item ids of controllers are one above their number, so 8 selects controller 7. The
        // rounds alternate between that and pitch bend.
        form.getControllerBox()->setSelectedId (round % 2 == 0 ? Form::pitchBendItemId : 8, juce::dontSendNotification);
        form.buttonClicked (testsupport::findButton (form, "OK"));
    }

    stop = true;
    // Once joined, the other thread no longer touches the pin or the recorder, so both can be read
    // here without a race.
    audio.join();

    // The last round: port 1, channel 7 (0-based), controller 7.
    EXPECT_EQ (pins.bend->MIDIFilter_hardwareIO, 1);
    EXPECT_EQ (pins.bend->MIDIFilter_midiChannel, 7);
    EXPECT_EQ (pins.bend->MIDIFilter_controllerNumber, 7);

    // Drops what was recorded during the loop, so the last block can come only from the render
    // below.
    recorder->blocks.clear();
    // List 1 belongs to port 1. 0xB7 is a control change on channel 7 (0-based), followed by
    // controller 7 and the value 127, which arrives as 127 / 127 = 1.0.
    pins.top.inputLists[1]->addEvent (rawMidi (0xB7, 7, 127), VOXE::EventList::BySamplePosition);
    pins.top.render();
    ASSERT_FALSE (recorder->blocks.empty());
    EXPECT_TRUE (recorder->blocks.back().automationArrived);
    EXPECT_FLOAT_EQ (recorder->blocks.back().automationValue, 1.0f);
}

} // namespace
