/*
 * Lays out the zone editor and turns button clicks and key presses into changes of the list. The
 * piano sits directly on this component, while the names, the bars and the "+" button share one
 * holder inside the viewport and so scroll together. Adding and removing go through the undo
 * manager or straight to the list, and zoneListChanged fits the rows to the new count. The
 * selection is a plain index kept here, which the names and the bars read when they paint. A bound
 * list has to stay alive until it is replaced or the editor is destroyed, since both unregister
 * from it.
 */
#include "audio/zones/gui/ZoneEditorComponent.h"

#include "misc/UndoManagerEx.h"

namespace
{
    constexpr int numKeys = 128;
    constexpr int addButtonSize = 16;
    /** The height the holder is given before it knows the zones: rows are laid out later. */
    constexpr int initialRowsHeight = 10;
    // The view keeps this height whatever the number of zones, so its key columns run on below the
    // last bar; the holder clips what lies beyond its own bottom.
    constexpr int viewHeight = 10000;
}

//==============================================================================
ZoneEditorComponent::ZoneEditorComponent (int keyWidthToUse)
    : keyWidth (keyWidthToUse)
{
    initColours();

    piano = std::make_unique<ZoneEditorPiano>();
    addAndMakeVisible (*piano);

    holder = new juce::Component();

    names = std::make_unique<ZoneEditorNamesComponent> (this);
    holder->addAndMakeVisible (*names);
    names->setBounds (0, 0, namesWidth, initialRowsHeight);

    // Takes plain pointers to the names and the piano, so both have to exist by now.
    view = std::make_unique<ZoneEditorView> (names.get(), this, piano.get());
    holder->addAndMakeVisible (*view);
    view->setBounds (namesWidth, 0, numKeys * keyWidth, initialRowsHeight);

    addButton = std::make_unique<juce::TextButton> ("+");
    holder->addAndMakeVisible (*addButton);
    addButton->addListener (this);
    addButton->setBounds (0, 0, addButtonSize, addButtonSize);

    viewport = std::make_unique<ViewportEx>();
    addAndMakeVisible (*viewport);
    viewport->setScrollBarThickness (scrollBarThickness);
    viewport->setViewedComponent (holder, true);
}

ZoneEditorComponent::~ZoneEditorComponent()
{
    if (zoneList != nullptr)
        zoneList->removeListener (this);

    // The view goes before the names and the piano it points to. The viewport goes last because it
    // deletes the holder, the parent of the button, the view and the names.
    addButton.reset();
    view.reset();
    names.reset();
    piano.reset();
    viewport.reset();
}

Zone* ZoneEditorComponent::createZone()
{
    return new Zone();
}

void ZoneEditorComponent::initColours()
{
    zoneColour = juce::Colours::orange;
    selectedZoneColour = zoneColour.interpolatedWith (juce::Colours::white, 0.9f);
    namesBackgroundColour = juce::Colour (128, 128, 128);
    selectedNameColour = selectedZoneColour;
}

//==============================================================================
void ZoneEditorComponent::setUndoManager (UndoManagerEx* manager)
{
    undoManager = manager;
    view->setUndoManager (manager);
    names->setUndoManager (manager);
}

void ZoneEditorComponent::setZoneList (ZoneList* list)
{
    if (zoneList != nullptr)
        zoneList->removeListener (this);

    zoneList = list;
    // Cleared so that selecting row 0 below counts as a change: had row 0 been selected in the old
    // list, the unforced call would return early and the listener would not hear of the new list's
    // first zone.
    selectedZone = -1;

    if (zoneList != nullptr)
        zoneList->addListener (this);

    view->setZoneList (list);
    names->setZoneList (list);
    resized();

    if (zoneList != nullptr && zoneList->size() > 0)
        selectZone (0, false);
}

void ZoneEditorComponent::selectZone (int index, bool force)
{
    if (! force && index == selectedZone)
        return;

    // Stored before the listener is called, so a listener that asks for the selected zone gets the
    // new row. The index is kept even when it lies outside the list; only the notification checks
    // the range.
    selectedZone = index;
    notifyListenerAboutZoneSelection (index);
    repaint();
}

void ZoneEditorComponent::setSelectedZoneWithoutNotification (int index)
{
    if (index != selectedZone)
    {
        selectedZone = index;
        repaint();
    }
}

void ZoneEditorComponent::notifyListenerAboutZoneSelection (int index)
{
    if (zoneList != nullptr && listener != nullptr && index >= 0 && index < zoneList->size())
        listener->zoneEditorComponentZoneSelected (zoneList, index);
}

//==============================================================================
void ZoneEditorComponent::addZone()
{
    if (zoneList == nullptr)
        return;

    auto* zone = createZone();

    if (zone == nullptr)
        return;

    if (undoManager != nullptr)
    {
        undoManager->beginNewTransaction ("Add Zone");
        undoManager->perform (new Undoableaction_ZoneList_AddZone (zoneList, -1, zone));
    }
    else
    {
        zoneList->insert (-1, zone);
    }

    // The new zone is the last row: scroll it into view and open its name.
    const int hidden = juce::jmax (0, holder->getHeight() - viewport->getViewHeight());
    // The holder's height has to include the new row by now, which is the work of adjustSizes. A
    // holder of 400 pixels in a view of 300 scrolls to 100.
    viewport->setViewPosition (0, hidden);
    repaint();

    names->editZoneName (zoneList->size() - 1);
}

// The closing selectZone is forced because the index stays the same while the zone behind it
// changes: removing row 2 of 5 selects row 2 again, which is the former row 3.
void ZoneEditorComponent::deleteselectedZone()
{
    if (zoneList == nullptr || selectedZone < 0 || selectedZone >= zoneList->size())
        return;

    const int index = selectedZone;

    if (undoManager != nullptr)
    {
        undoManager->beginNewTransaction ("Remove Zone");
        undoManager->perform (new Undoableaction_ZoneList_RemoveZone (zoneList, index));
    }
    else
    {
        zoneList->remove (index, true);
    }

    // The zone that moved up into the row is selected; after the last one the
    // selection stays past the end and nobody is told.
    if (index < zoneList->size())
        selectZone (index, true);
}

//==============================================================================
int ZoneEditorComponent::getViewWidth() const
{
    if (keyWidth > 0)
        return numKeys * keyWidth;

    // Dividing before multiplying rounds down to whole pixels a key: a width of 800 leaves 686
    // after the names and the scroll bar, so 5 pixels a key and 640 in all.
    return juce::jmax (0, (getWidth() - namesWidth - viewport->getScrollBarThickness()) / numKeys * numKeys);
}

void ZoneEditorComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int viewWidth = getViewWidth();

    // Starts at the same x and has the same width as the bars in the holder, so each piano key
    // stands above its own column.
    piano->setBounds (namesWidth, 0, viewWidth, ZoneEditorPiano::height);

    if (keyWidth > 0)
        viewport->setBounds (0, ZoneEditorPiano::height, viewWidth + viewport->getScrollBarThickness() + namesWidth, h - 35);
    else
        viewport->setBounds (0, ZoneEditorPiano::height, w, h - 35);

    // Has to come last, as it reads the viewport's new height.
    adjustSizes();
}

void ZoneEditorComponent::adjustSizes()
{
    const int rowsHeight = zoneList != nullptr ? zoneList->size() * ZoneEditorView::rowHeight : 1;

    names->setSize (namesWidth, rowsHeight);
    addButton->setTopLeftPosition (0, names->getBottom() + 1);

    // Always taller than the viewport, so the vertical bar stays and the rows never jump.
    const int viewWidth = getViewWidth();
    // The 2 leaves one pixel above the button and one below it.
    holder->setSize (viewWidth + namesWidth,
                     juce::jmax (rowsHeight + addButton->getHeight() + 2, viewport->getHeight() + 1));
    view->setSize (viewWidth, viewHeight);
}

//==============================================================================
bool ZoneEditorComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::downKey)
    {
        // With nothing selected the index is -1, so Down picks row 0.
        if (zoneList != nullptr && selectedZone + 1 < zoneList->size())
            selectZone (selectedZone + 1, false);

        // The key counts as handled even at the end of the list, so it does not travel on to the
        // parent components.
        return true;
    }

    if (key == juce::KeyPress::upKey)
    {
        if (selectedZone > 0)
            selectZone (selectedZone - 1, false);

        return true;
    }

    if (key == juce::KeyPress::backspaceKey || key == juce::KeyPress::deleteKey)
    {
        deleteselectedZone();
        return true;
    }

    return false;
}

void ZoneEditorComponent::buttonClicked (juce::Button* button)
{
    if (button == addButton.get())
        addZone();
}

void ZoneEditorComponent::zoneListChanged (ZoneList* list)
{
    jassert (list == zoneList);
    juce::ignoreUnused (list);

    adjustSizes();
    repaint();
}

// Nothing to release here: the editor remembers an index, not a pointer to a zone.
void ZoneEditorComponent::zoneListZoneAboutToBeRemoved (ZoneList*, int) {}
