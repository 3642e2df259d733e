/*
 * Drives the zone panel through its combo boxes and text fields, on a module and undo manager that
 * the base fixture supplies, and reads back both the zone and the boxes. Values travel two ways: a
 * test writes the zone and calls refresh to see the texts, or picks an item with a synchronous
 * notification and finds the zone already changed on the next line. Undo is checked by comparing
 * the module's saved bytes with a copy taken before the edits. Pins added after set-up reach the
 * output box through updateOutputComboBox.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/pianoroll_editor/ModuleTestKit.h"

#include "audio/pianoroll/PianoRollModuleZoneInfoComponent.h"
#include "misc/utils.h"

#include <vector>

namespace
{

using moduletest::savedBytesOf;

/** The panel of a module's zones, showing the first. */
class ZonePanel : public moduletest::ModuleTest
{
protected:
    void SetUp() override
    {
        // A skip raised in the base class returns here like an ordinary call, so it has to be
        // asked for before the module is dereferenced.
        ModuleTest::SetUp();

        if (IsSkipped())
            return;

        panel = std::make_unique<PianoRollModuleZoneInfoComponent> (module.get(), &undoManager);
        panel->showInfoForZone (&module->getZones(), 0);
    }

    void TearDown() override
    {
        // The panel was given plain pointers to the module and the undo manager, so it goes before
        // the base class tears down. After a skipped set-up it is still null and reset does
        // nothing.
        panel.reset();
        ModuleTest::TearDown();
    }

    PianoRollModule::Zone& zone()   { return *module->getZone (0); }

    std::unique_ptr<PianoRollModuleZoneInfoComponent> panel;
};

TEST_F (ZonePanel, ShowsTheZonesSettings)
{
    struct Case
    {
        // Keys and channels count from 0, and -1 has an item of its own in the first two boxes.
        // Root key n therefore sits at item n + 1, and key 128 would need item 129 of a list that
        // ends at 128.
        int rootKey, triggerChannel, outputChannel;
        ZoneEnvMode envMode;
        const char *rootText, *triggerText, *outputChannelText, *envModeText;
    };

    const Case cases[] =
    {
        { -1, -1, 0, ZoneEnvMode::first, "No Tranpose", "Omni (1-15)", "1", "First" },
        { 0, 0, 15, ZoneEnvMode::last, "C0", "1", "16", "Last" },
        { 127, 14, 3, ZoneEnvMode::add, "G10", "15", "4", "Add" },
        // Values no item stands for show nothing.
        { 128, 15, -1, ZoneEnvMode::add, "", "", "", "Add" },
    };

    for (const auto& c : cases)
    {
        zone().rootKey = c.rootKey;
        zone().inputMidiChannel = c.triggerChannel;
        zone().outputMidiChannel = c.outputChannel;
        zone().envMode = c.envMode;
        // The fields name keys 24 semitones up: 36 shows as note 60, and 60 as note 84, which is
        // C5.
        zone().lowKey0 = 36;
        zone().highKey0 = 60;
        panel->refresh();

        EXPECT_EQ (panel->getRootKeyComboBox().getText(), c.rootText);
        EXPECT_EQ (panel->getTriggerChannelComboBox().getText(), c.triggerText);
        EXPECT_EQ (panel->getOutputChannelComboBox().getText(), c.outputChannelText);
        EXPECT_EQ (panel->getEnvModeComboBox().getText(), c.envModeText);
        EXPECT_EQ (panel->getLowKeyField().getText(), noteToString (60));
        EXPECT_EQ (panel->getHighKeyField().getText(), "C5");
    }

    // Channel 16 is an output channel only.
    EXPECT_EQ (panel->getTriggerChannelComboBox().getNumItems(), 16);
    EXPECT_EQ (panel->getOutputChannelComboBox().getNumItems(), 16);
    EXPECT_EQ (panel->getRootKeyComboBox().getNumItems(), 129);
    EXPECT_FALSE (panel->getSliceDistanceComboBox().isVisible());
}

TEST_F (ZonePanel, OneChoiceWritesEveryBoxAsOneStep)
{
    const auto saved = savedBytesOf (*module);
    const auto rootShown = panel->getRootKeyComboBox().getText();
    ASSERT_EQ (rootShown, noteToString (zone().rootKey + 24));

    // Item 0 stands for -1, so item 1 is key 0. The other boxes are written along with this one,
    // so the channels and the pin must come through unchanged.
    panel->getRootKeyComboBox().setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (zone().rootKey, 0);
    EXPECT_EQ (zone().inputMidiChannel, -1);
    EXPECT_EQ (zone().outputMidiChannel, 0);
    EXPECT_NE (zone().outputPin, nullptr);
    EXPECT_EQ (undoManager.getUndoDescription(), "Change Zone");
    EXPECT_EQ (panel->getRootKeyComboBox().getText(), "C0");

    ASSERT_TRUE (undoManager.undo());
    EXPECT_FALSE (undoManager.canUndo()) << "one step";
    EXPECT_EQ (savedBytesOf (*module), saved);
    EXPECT_EQ (panel->getRootKeyComboBox().getText(), rootShown);

    // Each box in turn: one step each, all undone to the saved zone.
    panel->getTriggerChannelComboBox().setSelectedItemIndex (3, juce::sendNotificationSync);
    panel->getOutputChannelComboBox().setSelectedItemIndex (15, juce::sendNotificationSync);
    panel->getEnvModeComboBox().setSelectedItemIndex (2, juce::sendNotificationSync);
    panel->getOutputComboBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (zone().inputMidiChannel, 2);
    EXPECT_EQ (zone().outputMidiChannel, 15);
    EXPECT_EQ (zone().envMode, ZoneEnvMode::add);
    EXPECT_EQ (zone().outputPin, nullptr);

    panel->getNameField().setText ("Bass", juce::sendNotificationSync);
    EXPECT_EQ (zone().name, "Bass");
    EXPECT_EQ (undoManager.getUndoDescription(), "Change Zone Name");

    // Five edits followed the first undo: trigger channel, output channel, env mode, output pin
    // and name.
    for (int step = 0; step < 5; ++step)
        ASSERT_TRUE (undoManager.undo());

    EXPECT_FALSE (undoManager.canUndo());
    EXPECT_EQ (savedBytesOf (*module), saved);
}

TEST_F (ZonePanel, AZoneOnTheSecondOfTwoSameNamedPinsKeepsIt)
{
    auto* first = zone().outputPin;
    auto* second = addOutputPin<VOXE::EventPin> (first->getName());
    panel->updateOutputComboBox();

    // Id 1 is no pin, 2 the first pin and 3 the second. A lookup by name would stop at the first,
    // so the id must lead to the pin itself.
    panel->getOutputComboBox().setSelectedId (3, juce::sendNotificationSync);
    ASSERT_EQ (zone().outputPin, second);
    EXPECT_EQ (panel->getOutputComboBox().getSelectedId(), 3);

    // Another edit writes the output box as it stands: still the second pin.
    panel->getEnvModeComboBox().setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (zone().outputPin, second);
    EXPECT_EQ (panel->getOutputComboBox().getSelectedId(), 3);
}

TEST_F (ZonePanel, RemovingTheShownZoneHidesThePanel)
{
    addZone ("Lead");
    panel->setVisible (true);
    // The other zone moves to index 0 here, but the panel must not take it up in place of the
    // removed one.
    module->getZones().remove (0, true);
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (panel->getShownZone(), nullptr);

    // A pin change afterwards rebuilds the output box without choosing.
    addOutputPin<VOXE::EventPin> ("Drums");
    panel->updateOutputComboBox();
    // No pin, the module's first pin and Drums make three items. Id 0 is the combo box's value for
    // no selection.
    EXPECT_EQ (panel->getOutputComboBox().getNumItems(), 3);
    EXPECT_EQ (panel->getOutputComboBox().getSelectedId(), 0);
    EXPECT_FALSE (undoManager.canUndo());
}

} // namespace
