/*
 * Draws the zones as bars and lets the mouse change their key ranges. Moving the pointer decides
 * which zone is meant and what a drag would do to it; the press records the starting point and
 * opens the transaction; each drag event then swaps an edited copy into the list. Zone and drag
 * mode are not worked out again during a drag, so the bar stays held even when the pointer leaves
 * its row. Selection and colours come from the owning editor, and the key in question is reported
 * to the piano.
 */
#include "audio/zones/gui/ZoneEditorView.h"

#include "audio/zones/Zone.h"
#include "audio/zones/gui/ZoneEditorComponent.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "misc/UndoManagerEx.h"

namespace
{
    constexpr int numKeys = 128;
    constexpr int numRowLines = 20;

    const char* transactionNameFor (ZoneEditorView::DragMode mode)
    {
        switch (mode)
        {
            case ZoneEditorView::lowEdge:   return "Change Zone Low Key";
            case ZoneEditorView::highEdge:  return "Change Zone High Key";
            case ZoneEditorView::move:      return "Move Zone";
            case ZoneEditorView::none:      break;
        }

        // No name means that mouseDown opens no transaction.
        return nullptr;
    }
}

//==============================================================================
ZoneEditorView::ZoneEditorView (ZoneEditorNamesComponent* namesColumn, ZoneEditorComponent* owner, ZoneEditorPiano* keys)
    : piano (keys), frame (owner), names (namesColumn)
{
}

void ZoneEditorView::setZoneList (ZoneList* list)
{
    zoneList = list;
    // The old index may not exist in the new list, or may name another zone there.
    zoneUnderMouse = -1;
    repaint();
}

juce::Rectangle<int> ZoneEditorView::getBoundsForZone (int index) const
{
    const auto* zone = zoneList != nullptr ? zoneList->get (index) : nullptr;

    if (zone == nullptr)
        return {};

    // The high key belongs to the zone, hence the + 1: keys 60 to 71 at 5 pixels a key start at
    // 300 and are 60 wide.
    return { zone->lowKey0 * keyWidth, index * rowHeight, (zone->highKey0 - zone->lowKey0 + 1) * keyWidth, rowHeight };
}

int ZoneEditorView::determineZoneUnderMouse (int x, int y) const
{
    if (zoneList == nullptr)
        return -1;

    // Widened sideways only, so an edge can be caught from just outside the bar while the rows
    // still do not overlap; at most one zone can match.
    for (int i = 0; i < zoneList->size(); ++i)
        if (getBoundsForZone (i).expanded (edgeTolerance, 0).contains (x, y))
            return i;

    return -1;
}

// The stored index is set by mouse moves, and the list can shrink in between, for example through
// the Delete key, so it is checked again before use.
int ZoneEditorView::getValidZoneUnderMouse() const
{
    return zoneList != nullptr && zoneUnderMouse >= 0 && zoneUnderMouse < zoneList->size() ? zoneUnderMouse : -1;
}

//==============================================================================
void ZoneEditorView::mouseMove (const juce::MouseEvent& e)
{
    zoneUnderMouse = determineZoneUnderMouse (e.x, e.y);

    if (auto* zone = zoneList != nullptr ? zoneList->get (zoneUnderMouse) : nullptr)
    {
        const int lowX = zone->lowKey0 * keyWidth;
        const int highX = (zone->highKey0 + 1) * keyWidth;
        // Both edges reach 2 keys to either side. For keys 60 to 71 at 5 pixels a key, x = 308
        // takes the low edge at 300, x = 352 the high edge at 360, and x = 330 moves the zone.
        const bool nearLow = std::abs (e.x - lowX) <= edgeTolerance;
        const bool nearHigh = std::abs (e.x - highX) <= edgeTolerance;

        // A narrow zone has both edges within reach: the pointer's side of its centre decides.
        if (nearLow && nearHigh)
            dragMode = e.x * 2 < lowX + highX ? lowEdge : highEdge;
        else
            dragMode = nearLow ? lowEdge : nearHigh ? highEdge : move;
    }
    else
    {
        dragMode = none;
    }

    switch (dragMode)
    {
        case lowEdge:   setMouseCursor (oxGetCursor (OxMouseCursors::leftResize)); break;
        case highEdge:  setMouseCursor (oxGetCursor (OxMouseCursors::rightResize)); break;
        case move:      setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        case none:      setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }

    repaint();
    // While a whole zone would be moved no single key is meant, so none is highlighted.
    piano->setHighlightedKey (dragMode == move ? -1 : e.x / keyWidth);
}

void ZoneEditorView::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void ZoneEditorView::mouseExit (const juce::MouseEvent&)
{
    // Also makes a press or drag do nothing until the pointer has found a zone again.
    zoneUnderMouse = -1;
    piano->setHighlightedKey (-1);
    repaint();
}

void ZoneEditorView::mouseDown (const juce::MouseEvent& e)
{
    pressX = e.x;
    const int index = getValidZoneUnderMouse();

    if (index < 0)
        return;

    const auto* zone = zoneList->getUnchecked (index);
    // A move is measured from these keys and from pressX, not from the previous drag event, so
    // rounding to whole keys does not add up along the way.
    lowKeyAtPress = zone->lowKey0;
    highKeyAtPress = zone->highKey0;
    frame->selectZone (index, false);

    // The drag's swaps merge into this one transaction: a drag is one undo step.
    if (undoManager != nullptr)
        if (auto* name = transactionNameFor (dragMode))
            undoManager->beginNewTransaction (name);
}

void ZoneEditorView::mouseDrag (const juce::MouseEvent& e)
{
    const int index = getValidZoneUnderMouse();

    if (index < 0 || dragMode == none)
        return;

    auto* zone = zoneList->getUnchecked (index);
    const int key = e.x / keyWidth;
    int low = zone->lowKey0, high = zone->highKey0;

    std::unique_ptr<Zone> edited (frame->createZone());

    if (edited == nullptr)
        return;

    edited->copyFrom (zone);

    if (dragMode == lowEdge)
    {
        // The edge stops at the other edge, so at least one key remains: with keys 60 to 71,
        // dragging the low edge to key 80 gives 71 to 71.
        low = juce::jmax (0, juce::jmin (high, key));
    }
    else if (dragMode == highEdge)
    {
        high = juce::jmin (numKeys - 1, juce::jmax (low, key));
    }
    else
    {
        // The zone keeps its width and stops at either end of the keyboard.
        const int shift = (e.x - pressX) / keyWidth;
        // Past an end, both keys are shifted back by the overshoot. Keys 60 to 71 moved by -70
        // become -10 to 1 and then 0 to 11; moved by 100 they become 160 to 171 and then 116 to
        // 127.
        low = lowKeyAtPress + shift;
        high = highKeyAtPress + shift;

        if (low < 0)
        {
            high -= low;
            low = 0;
        }
        else if (high > numKeys - 1)
        {
            low += numKeys - 1 - high;
            high = numKeys - 1;
        }
    }

    // Both pairs get the same values, so a drag leaves no difference between lowKey0 and lowKey1
    // or between highKey0 and highKey1.
    edited->lowKey0 = edited->lowKey1 = low;
    edited->highKey0 = edited->highKey1 = high;

    // Most drag events stay within one key, and without this test each of them would swap in an
    // identical zone. All four keys are compared because a zone whose pairs differ is changed even
    // if its edges stay put.
    const bool changed = zone->lowKey0 != edited->lowKey0 || zone->lowKey1 != edited->lowKey1
                      || zone->highKey0 != edited->highKey0 || zone->highKey1 != edited->highKey1;

    if (changed)
    {
        if (undoManager != nullptr)
            undoManager->perform (new Undoableaction_ZoneList_SwapZone (zoneList, index, edited.release(), (int) dragMode));
        else
            zoneList->swapZoneWith (index, *edited);
    }

    // Shows the edge after limiting, which may not be the key under the pointer.
    piano->setHighlightedKey (dragMode == lowEdge ? low : dragMode == highEdge ? high : -1);
    repaint();
}

//==============================================================================
void ZoneEditorView::resized()
{
    // The same formula as in the piano, which gets the same width, so a pixel column means the
    // same key in both. The minimum of 1 keeps the divisions by keyWidth valid.
    keyWidth = juce::jmax (1, getWidth() / numKeys);
    edgeTolerance = 2 * keyWidth;
}

void ZoneEditorView::paint (juce::Graphics& g)
{
    // Background first, then the row lines, then the bars, which cover both.
    drawMiniPiano (g, 0, 0, getWidth(), getHeight(), juce::Colours::grey, juce::Colours::white);

    g.setColour (juce::Colours::black.withAlpha (0.5f));

    for (int i = 0; i < numRowLines; ++i)
        g.drawHorizontalLine (i * rowHeight, 0.0f, (float) getWidth());

    drawZones (g);
}

void ZoneEditorView::drawZones (juce::Graphics& g)
{
    if (zoneList == nullptr)
        return;

    for (int i = 0; i < zoneList->size(); ++i)
    {
        const auto bounds = getBoundsForZone (i);
        // The selection is asked for at each paint, so the owner only has to repaint after
        // changing it. An index outside the list simply marks no bar.
        g.setColour (i == frame->getSelectedZone() ? frame->getSelectedZoneColour() : frame->getZoneColour());
        g.fillRect (bounds);
        g.setColour (juce::Colours::black);
        g.drawRect (bounds, 1);
    }
}
