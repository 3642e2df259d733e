/*
 * Tests the rows of MIDI device choosers against a backend held in memory, whose devices can be
 * plugged and unplugged from code. Choosing a text, restoring XML or refreshing makes a row take
 * or release a device from a shared manager, and the tests follow this through the row's pointer,
 * the number of open ports and a recording listener. Time is driven by hand: the message loop runs
 * briefly to deliver changes, and timer ticks are called directly. The managers are singletons, so
 * each test deletes them after its selectors are gone.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "Source/MultiMidiSelectorComponent.h"
#include "tests/support/InMemoryMidiBackend.h"
#include "tests/support/MessageLoop.h"

namespace
{
    struct Change
    {
        bool isInput;
        int index;
        juce::String oldName, newName;
        bool operator== (const Change& o) const
        {
            return isInput == o.isInput && index == o.index && oldName == o.oldName && newName == o.newName;
        }
    };

    struct RecordingListener : MultiMidiSelectorComponent::Listener
    {
        void ioAboutToChange (bool isInput, int index, const juce::String& oldName, const juce::String& newName) override
        {
            // Stored in the order of the calls, which lets a test match an entry's position to the
            // row it belongs to.
            changes.push_back ({ isInput, index, oldName, newName });
        }
        std::vector<Change> changes;
    };

    class MidiSelector : public testsupport::GuiTest
    {
    protected:
        void SetUp() override
        {
            GuiTest::SetUp();
            // A skip inside the base SetUp returns from that function only, so this one has to
            // stop by itself.
            if (IsSkipped())
                return;
            for (auto name : { "Keys", "Pads" })
            {
                backend.addInput (name);
                backend.addOutput (name);
            }
        }

        void TearDown() override
        {
            // The window goes first because it displays a component it does not own. The selectors
            // follow while the managers whose devices they hold still exist, and the managers come
            // last. After a skipped SetUp the pointers are empty and the resets do nothing.
            window.reset();
            inputs.reset();
            outputs.reset();
            MidiInputExManager::deleteInstance();
            MidiOutputExManager::deleteInstance();
            ApplicationNotificationCenter::deleteInstance();
        }

        void makeSelectors()
        {
            // The flag chooses inputs (true) or outputs (false). Both selectors get the same lock,
            // which is declared before them and so outlives them.
            inputs = std::make_unique<MultiMidiSelectorComponent> (6, true, &callbackLock);
            outputs = std::make_unique<MultiMidiSelectorComponent> (6, false, &callbackLock);
        }

        /** Puts the input selector on screen. */
        void show()
        {
            window = std::make_unique<juce::DocumentWindow> ("MIDI", juce::Colours::grey, 0);
            window->setUsingNativeTitleBar (true);
            // The fixture keeps ownership, so closing the window leaves the selector alive. The
            // false stops the window from resizing itself to the content.
            window->setContentNonOwned (inputs.get(), false);
            inputs->setSize (400, 200);
            window->setVisible (true);
            // Waits until the selector really counts as showing, because its timer compares device
            // lists only then.
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return inputs->isShowing(); }));
        }

        /** Chooses a row's text and lets the message loop apply it. */
        void choose (MultiMidiSelectorComponent& selector, int row, const juce::String& text)
        {
            selector.setComboBoxValue (row, text);
            settle();
        }

        static void settle()    { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

        InMemoryMidiBackend backend;
        juce::CriticalSection callbackLock;
        std::unique_ptr<MultiMidiSelectorComponent> inputs, outputs;
        std::unique_ptr<juce::DocumentWindow> window;
    };
}

TEST_F (MidiSelector, LabelsAndRowsAreLaidOutDownTheColumn)
{
    makeSelectors();
    inputs->setSize (400, 200);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (inputs->getLabel (i)->getText(), "MIDI In " + juce::String (i + 1) + ":");
        // Rows are 28 apart: row 5 starts at 8 + 140 = 148. The label ends at 8 + 76 = 84, where
        // the box begins, and the box ends at 84 + 308 = 392, leaving a margin of 8 in the width
        // of 400.
        EXPECT_EQ (inputs->getLabel (i)->getBounds(), juce::Rectangle<int> (8, 8 + 28 * i, 76, 20));
        EXPECT_EQ (inputs->getComboBox (i)->getBounds(), juce::Rectangle<int> (84, 8 + 28 * i, 308, 20));
        EXPECT_EQ (inputs->getComboBoxValue (i), "[ None ]");
    }
    EXPECT_EQ (outputs->getLabel (5)->getText(), "MIDI Out 6:");
    EXPECT_EQ (inputs->getComboBox (0)->getNumItems(), 3);   // "[ None ]", Keys, Pads
}

TEST_F (MidiSelector, RowsShareADeviceAndNoneReleasesIt)
{
    makeSelectors();
    RecordingListener listener;
    inputs->addListener (&listener);

    choose (*inputs, 0, "Keys");
    choose (*inputs, 1, "Keys");
    ASSERT_NE (inputs->getInputIO (0), nullptr);
    // The same pointer, not just the same name: one open device serves both rows.
    EXPECT_EQ (inputs->getInputIO (0), inputs->getInputIO (1));

    choose (*inputs, 0, "[ None ]");
    EXPECT_EQ (inputs->getInputIO (0), nullptr);
    EXPECT_NE (inputs->getInputIO (1), nullptr);
    // Row 1 still refers to the device, so the port must stay open when row 0 lets go.
    EXPECT_EQ (backend.getNumOpenInputPorts(), 1);
    ASSERT_FALSE (listener.changes.empty());
    // Listeners are told an empty name for "[ None ]", never the text shown in the box.
    EXPECT_EQ (listener.changes.back(), (Change { true, 0, "Keys", "" }));

    choose (*outputs, 2, "Pads");
    EXPECT_EQ (outputs->getOutputIO (2)->getName(), "Pads");
    choose (*outputs, 2, "[ None ]");
    // Row 2 was the only holder, so releasing it closes the port.
    EXPECT_EQ (backend.getNumOpenOutputPorts(), 0);
}

TEST_F (MidiSelector, RowsRoundTripThroughXmlAndAnAbsentDeviceOpensWhenItArrives)
{
    makeSelectors();
    juce::XmlElement saved ("MidiInputs");
    saved.setAttribute ("row0", "Keys");
    // No such device exists yet. The row keeps the name and writes it back out below, so a saved
    // choice survives a session in which the device is unplugged.
    saved.setAttribute ("row1", "Fader Box");
    saved.setAttribute ("row2", "[ None ]");
    inputs->restoreFromXml (saved);
    settle();

    EXPECT_NE (inputs->getInputIO (0), nullptr);
    EXPECT_EQ (inputs->getComboBoxValue (1), "Fader Box");
    EXPECT_EQ (inputs->getInputIO (1), nullptr);
    EXPECT_EQ (inputs->getInputIO (2), nullptr);
    // Row 3 has no attribute in the XML and comes out as "[ None ]".
    EXPECT_EQ (inputs->getComboBoxValue (3), "[ None ]");

    const auto xml = inputs->createXml();
    EXPECT_EQ (xml->getTagName(), "MidiInputs");
    EXPECT_EQ (xml->getStringAttribute ("row0"), "Keys");
    EXPECT_EQ (xml->getStringAttribute ("row1"), "Fader Box");
    EXPECT_EQ (xml->getStringAttribute ("row5"), "[ None ]");

    // Hidden: the list is not compared, only the notice refreshes, on the next tick.
    backend.addInput ("Fader Box");
    for (int i = 0; i < 30; ++i)
        inputs->timerCallback();
    EXPECT_EQ (inputs->getInputIO (1), nullptr);

    // Sending the notice is not enough by itself: the device is opened by the tick that follows.
    ApplicationNotificationCenter::getInstance()->sendMessage ("DEVICE_ADDED_OR_REMOVED");
    inputs->timerCallback();
    ASSERT_NE (inputs->getInputIO (1), nullptr);
    EXPECT_EQ (inputs->getInputIO (1)->getName(), "Fader Box");
}

TEST_F (MidiSelector, AChangedListIsNoticedWithinTwentyOneTicksWhileShown)
{
    makeSelectors();
    // Has to come before show(), which runs the message loop: real ticks there would advance the
    // count and make the number of ticks below meaningless.
    inputs->stopTimer();   // the test ticks by hand
    show();
    inputs->setComboBoxValue (4, "Drums");
    settle();

    backend.addInput ("Drums");
    // Stops one tick short of a comparison, so the row must still be empty; the single tick after
    // it makes the difference.
    for (int i = 0; i < MultiMidiSelectorComponent::ticksPerComparison - 1; ++i)
        inputs->timerCallback();
    EXPECT_EQ (inputs->getInputIO (4), nullptr);

    inputs->timerCallback();
    EXPECT_NE (inputs->getInputIO (4), nullptr);
}

TEST_F (MidiSelector, AVanishedDeviceLeavesItsRowsEmptyButNamed)
{
    makeSelectors();
    RecordingListener listener;
    inputs->addListener (&listener);
    choose (*inputs, 0, "Keys");
    choose (*inputs, 3, "Pads");
    choose (*inputs, 5, "Pads");

    backend.removeInput ("Pads");
    // Forgets the calls caused by choosing, so the count of six below comes from the refresh
    // alone.
    listener.changes.clear();
    inputs->refresh();

    EXPECT_EQ (inputs->getInputIO (3), nullptr);
    EXPECT_EQ (inputs->getInputIO (5), nullptr);
    EXPECT_EQ (inputs->getComboBoxValue (3), "Pads");
    // Rows 3 and 5 shared the one Pads input, and both must have let go of it for only Keys to
    // remain open.
    EXPECT_EQ (MidiInputExManager::getInstance()->getNumOpenInputs(), 1);
    // Every row is re-applied and told, also those that did not change.
    EXPECT_EQ (listener.changes.size(), 6u);
    EXPECT_EQ (listener.changes[0], (Change { true, 0, "Keys", "Keys" }));
    // The new name is empty because no device is behind the row any more, although the box goes on
    // showing "Pads".
    EXPECT_EQ (listener.changes[3], (Change { true, 3, "Pads", "" }));
    settle();
}

namespace
{
    /** A backend whose device list is read once stale: the device arrives between the
        refresh's reading and the rows' opening, as a hot-plug can. */
    struct ArrivingBackend : InMemoryMidiBackend
    {
        juce::StringArray getInputNames() override
        {
            auto names = InMemoryMidiBackend::getInputNames();
            // The names were read before the device is added, so the caller gets a list without
            // it. The exchange clears the flag at the same time, so this happens on one reading
            // and later ones see "Late".
            if (std::exchange (arriveAfterRead, false))
                addInput ("Late");
            return names;
        }
        bool arriveAfterRead = false;
    };
}

// Runs under AddressSanitizer in the sanitizer build: a row that held a swept device
// would read freed memory here.
TEST (MidiSelectorRace, ADeviceArrivingDuringARefreshIsNeitherHeldNorDeleted)
{
    // Declared first so that it is destroyed last, after the selector and the singletons that
    // depend on the framework.
    juce::ScopedJuceInitialiser_GUI gui;
    ArrivingBackend backend;
    juce::CriticalSection lock;
    {
        MultiMidiSelectorComponent selector (6, true, &lock);
        // The device does not exist yet, so this only leaves a named row waiting for it.
        selector.setComboBoxValue (0, "Late");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        backend.arriveAfterRead = true;
        selector.refresh();

        auto* input = selector.getInputIO (0);
        // Either outcome is fine: the row missed the device, or it holds a counted reference. A
        // pointer with a count of zero would mean the row relies on a device that nothing keeps
        // alive.
        EXPECT_TRUE (input == nullptr || MidiInputExManager::getInstance()->getReferenceCount (input) > 0);

        // The next refresh, with the device in its list, opens it.
        selector.refresh();
        ASSERT_NE (selector.getInputIO (0), nullptr);
        EXPECT_EQ (selector.getInputIO (0)->getName(), "Late");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    // Comes after the inner block, because the selector must give up its devices before their
    // manager goes.
    MidiInputExManager::deleteInstance();
    ApplicationNotificationCenter::deleteInstance();
}

namespace
{
    /** Unplugs a device while the last row is being applied: after the rows took their
        devices from the list a refresh read, before its sweep. */
    struct UnplugDuringRefresh : MultiMidiSelectorComponent::Listener
    {
        UnplugDuringRefresh (InMemoryMidiBackend& b, juce::String d, int r) : backend (b), device (d), lastRow (r) {}

        void ioAboutToChange (bool, int index, const juce::String&, const juce::String&) override
        {
            // A refresh tells the listener about the rows one after another, so by the last index
            // the earlier rows have been dealt with.
            if (index == lastRow)
                backend.removeInput (device);
        }

        InMemoryMidiBackend& backend;
        juce::String device;
        int lastRow;
    };
}

// Runs under AddressSanitizer in the sanitizer build: had the sweep read the list anew, it
// would delete the device that row 0 still holds, and the row would point at freed memory.
TEST (MidiSelectorRace, ADeviceLeavingDuringARefreshIsNotDeletedUnderItsRow)
{
    juce::ScopedJuceInitialiser_GUI gui;
    InMemoryMidiBackend backend;
    backend.addInput ("Keys");
    juce::CriticalSection lock;
    {
        MultiMidiSelectorComponent selector (6, true, &lock);
        selector.setComboBoxValue (0, "Keys");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        ASSERT_NE (selector.getInputIO (0), nullptr);

        // With six rows the last index is 5. The device is held by row 0, so it has been applied
        // well before the unplugging.
        UnplugDuringRefresh unplug (backend, "Keys", selector.getNumIOs() - 1);
        selector.addListener (&unplug);
        selector.refresh();
        // Removed before the second refresh, so that nothing is unplugged again, and because this
        // listener is declared after the selector and would be destroyed before it.
        selector.removeListener (&unplug);

        auto* input = selector.getInputIO (0);
        ASSERT_NE (input, nullptr);
        // Exactly one reference, row 0's own: the device outlives the refresh although the backend
        // no longer lists it.
        EXPECT_EQ (MidiInputExManager::getInstance()->getReferenceCount (input), 1);
        EXPECT_EQ (input->getName(), "Keys");

        // The next refresh reads the device gone and lets the row's reference go.
        selector.refresh();
        EXPECT_EQ (selector.getInputIO (0), nullptr);
        EXPECT_EQ (MidiInputExManager::getInstance()->getNumOpenInputs(), 0);
        // The reference from row 0 was the last, so letting it go closes the input and its port.
        EXPECT_EQ (backend.getNumOpenInputPorts(), 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    MidiInputExManager::deleteInstance();
    ApplicationNotificationCenter::deleteInstance();
}
