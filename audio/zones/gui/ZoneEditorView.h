#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class UndoManagerEx;
class ZoneEditorComponent;
class ZoneEditorNamesComponent;
class ZoneEditorPiano;
class ZoneList;

//==============================================================================
/**
    The zone bars: zone i is a bar in row i from its low key to its high key, over a
    striped key background. Near a bar's edge the pointer resizes it, elsewhere on it
    the pointer moves it; a drag is one undoable step named after what it does.
*/
class ZoneEditorView : public juce::Component
{
public:
    enum DragMode { none = 0, lowEdge = 1, highEdge = 2, move = 3 };

    ZoneEditorView (ZoneEditorNamesComponent* names, ZoneEditorComponent* frame, ZoneEditorPiano* piano);

    void setZoneList (ZoneList* list);
    void setUndoManager (UndoManagerEx* manager) noexcept   { undoManager = manager; }

    juce::Rectangle<int> getBoundsForZone (int index) const;
    /** The first zone whose bar, widened by the edge tolerance on both sides, holds
        the point; -1 for none. */
    int determineZoneUnderMouse (int x, int y) const;

    int getKeyWidth() const noexcept                { return keyWidth; }
    int getEdgeTolerance() const noexcept           { return edgeTolerance; }
    int getZoneUnderMouse() const noexcept          { return zoneUnderMouse; }
    DragMode getDragMode() const noexcept           { return dragMode; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int rowHeight = 14;

private:
    void drawZones (juce::Graphics& g);
    /** The zone found at the last move, when it is still in the list (the list may have
        changed since); -1 otherwise. */
    int getValidZoneUnderMouse() const;

    ZoneList* zoneList = nullptr;
    int keyWidth = 1;
    int zoneUnderMouse = -1;
    int edgeTolerance = 1;
    DragMode dragMode = none;
    int pressX = 0;
    int lowKeyAtPress = 0, highKeyAtPress = 0;
    ZoneEditorPiano* const piano;
    ZoneEditorComponent* const frame;
    ZoneEditorNamesComponent* const names;
    UndoManagerEx* undoManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneEditorView)
};
