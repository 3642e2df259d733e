#pragma once

#include "audio/zones/Zone.h"
#include "audio/zones/gui/ZoneEditorNamesComponent.h"
#include "audio/zones/gui/ZoneEditorPiano.h"
#include "audio/zones/gui/ZoneEditorView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class UndoManagerEx;

//==============================================================================
/** A viewport that leaves every key to its parents, so that the arrows, Backspace
    and Delete reach the zone editor instead of scrolling. */
class ViewportEx : public juce::Viewport
{
public:
    bool keyPressed (const juce::KeyPress&) override     { return false; }
};

//==============================================================================
/**
    Edits a list of key zones: one bar per zone over a 128-key axis, in list order,
    with the zones' names in a column on the left and a small piano above.

    "+" appends a zone and opens its name for editing; a click or Up and Down
    select; Backspace or Delete remove the selected zone; dragging a bar's edges
    changes its low or high key, dragging its body moves it; a double click on a name
    renames the zone. Every change is one named undoable step when an undo manager is
    set, and made directly otherwise.

    One listener hears which zone is selected. Subclasses make the new zones.
    Message thread only.
*/
class ZoneEditorComponent : public juce::Component,
                            public juce::Button::Listener,
                            public ZoneList::Listener
{
public:
    class Listener
    {
    public:
        virtual void zoneEditorComponentZoneSelected (ZoneList* list, int index) = 0;

    protected:
        // Never deleted through this interface.
        ~Listener() = default;
    };

    /** keyWidth: pixels a key, or 0 to fit the 128 keys to the width in whole pixels. */
    explicit ZoneEditorComponent (int keyWidth);
    ~ZoneEditorComponent() override;

    /** A new zone for "+" and for the copies the edits are made on; the caller owns it.
        Null leaves the list as it is. */
    virtual Zone* createZone();
    /** Sets the four colours of bars and names. */
    virtual void initColours();

    void setListener (Listener* newListener) noexcept   { listener = newListener; }
    void setUndoManager (UndoManagerEx* undoManager);
    UndoManagerEx* getUndoManager() const noexcept      { return undoManager; }
    /** Binds the list (null for none) and selects its first zone, if any. */
    void setZoneList (ZoneList* list);
    ZoneList* getZoneList() const noexcept              { return zoneList; }

    /** May lie outside the list after the last zone was deleted or a click below the names. */
    int getSelectedZone() const noexcept                { return selectedZone; }
    /** Stores the selection, tells the listener and repaints; unless forced, selecting
        the selected index again does nothing. */
    void selectZone (int index, bool force);
    /** Moves the selection mark to the index without telling anyone: for an owner that
        follows its shown zone to another row. */
    void setSelectedZoneWithoutNotification (int index);
    /** Tells the listener, when there is one and the index names a zone. */
    void notifyListenerAboutZoneSelection (int index);

    void addZone();
    void deleteselectedZone();
    /** Sizes the names column, the holder and the view to the number of zones. */
    void adjustSizes();

    juce::Colour getZoneColour() const noexcept             { return zoneColour; }
    juce::Colour getSelectedZoneColour() const noexcept     { return selectedZoneColour; }
    juce::Colour getNamesBackgroundColour() const noexcept  { return namesBackgroundColour; }
    juce::Colour getSelectedNameColour() const noexcept     { return selectedNameColour; }

    ZoneEditorView& getView() noexcept                      { return *view; }
    ZoneEditorNamesComponent& getNamesComponent() noexcept  { return *names; }
    ZoneEditorPiano& getPiano() noexcept                    { return *piano; }
    juce::TextButton& getAddButton() noexcept               { return *addButton; }
    ViewportEx& getViewport() noexcept                      { return *viewport; }

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    // ZoneList::Listener
    void zoneListChanged (ZoneList* list) override;
    void zoneListZoneAboutToBeRemoved (ZoneList* list, int index) override;

    static constexpr int namesWidth = 100;
    static constexpr int scrollBarThickness = 14;

protected:
    juce::Colour zoneColour, selectedZoneColour, namesBackgroundColour, selectedNameColour;

private:
    /** The width of the bars: 128 keys of the fixed key width, or of the widest whole
        number of pixels that fits. */
    int getViewWidth() const;

    Listener* listener = nullptr;
    std::unique_ptr<juce::TextButton> addButton;
    std::unique_ptr<ZoneEditorPiano> piano;
    std::unique_ptr<ZoneEditorView> view;
    juce::Component* holder = nullptr;   // owned by the viewport
    std::unique_ptr<ZoneEditorNamesComponent> names;
    std::unique_ptr<ViewportEx> viewport;
    UndoManagerEx* undoManager = nullptr;
    ZoneList* zoneList = nullptr;
    const int keyWidth;
    int selectedZone = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneEditorComponent)
};
