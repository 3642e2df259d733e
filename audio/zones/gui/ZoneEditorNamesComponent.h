#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class UndoManagerEx;
class ZoneEditorComponent;
class ZoneList;

//==============================================================================
/**
    The names of the zones, one row each beside its bar. A click selects a row, a
    double click opens the zone's name for editing in place; the text is committed
    by Return or by leaving the field, which closes soon after the focus goes.
*/
class ZoneEditorNamesComponent : public juce::Component,
                                 private juce::Label::Listener,
                                 private juce::Timer
{
public:
    explicit ZoneEditorNamesComponent (ZoneEditorComponent* frame);
    ~ZoneEditorNamesComponent() override;

    void setZoneList (ZoneList* list);
    void setUndoManager (UndoManagerEx* manager) noexcept   { undoManager = manager; }

    /** Selects the zone and opens its name for editing. */
    void editZoneName (int index);
    /** -1 while no name is being edited. */
    int getZoneBeingRenamed() const noexcept                { return renamedZone; }
    juce::Label& getRenameLabel() noexcept                  { return renameLabel; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    static constexpr int rowHeight = 14;

private:
    void labelTextChanged (juce::Label* label) override;
    void timerCallback() override;

    int renamedZone = -1;
    juce::Label renameLabel;
    ZoneList* zoneList = nullptr;
    UndoManagerEx* undoManager = nullptr;
    ZoneEditorComponent* const frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneEditorNamesComponent)
};
