/*
 * Draws the column of names and lets one be edited in place through a single label that is moved
 * to the row in question. Presses are passed to the owning editor, which keeps the selection that
 * paint reads back. A rename starts in editZoneName, is committed by labelTextChanged and is
 * closed by the timer; renamedZone links the three, so the commit has to arrive before the timer
 * clears it.
 */
#include "audio/zones/gui/ZoneEditorNamesComponent.h"

#include "audio/zones/Zone.h"
#include "audio/zones/gui/ZoneEditorComponent.h"
#include "misc/UndoManagerEx.h"

#include <memory>

namespace
{
    constexpr int renameCheckIntervalMs = 100;
}

//==============================================================================
ZoneEditorNamesComponent::ZoneEditorNamesComponent (ZoneEditorComponent* owner)
    : frame (owner)
{
    renameLabel.addListener (this);
    renameLabel.setBorderSize ({ 0, 0, 0, 0 });
    startTimer (renameCheckIntervalMs);
    // A click here then takes the focus, which ends an open rename and lets the arrow and delete
    // keys climb through the parents to the editor's keyPressed.
    setWantsKeyboardFocus (true);
}

ZoneEditorNamesComponent::~ZoneEditorNamesComponent()
{
    stopTimer();
    renameLabel.removeListener (this);
}

void ZoneEditorNamesComponent::setZoneList (ZoneList* list)
{
    zoneList = list;
    // The index counted rows of the previous list and must not be applied to this one.
    renamedZone = -1;
    repaint();
}

//==============================================================================
void ZoneEditorNamesComponent::mouseDown (const juce::MouseEvent& e)
{
    // Not limited to the list: a press below the names selects no zone and tells nobody.
    frame->selectZone (e.y / rowHeight, false);
}

void ZoneEditorNamesComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int index = e.y / rowHeight;

    if (zoneList != nullptr && index >= 0 && index < zoneList->size())
        editZoneName (index);
}

void ZoneEditorNamesComponent::editZoneName (int index)
{
    if (zoneList == nullptr)
        return;

    frame->selectZone (index, false);
    const auto* zone = zoneList->get (index);

    if (zone == nullptr)
        return;

    renamedZone = index;

    // The timer detaches the label after each rename, so it has to be added again. It is added
    // hidden and shown once its bounds and text are set.
    if (renameLabel.getParentComponent() != this)
        addChildComponent (renameLabel);

    renameLabel.setBounds (0, index * rowHeight, getWidth(), rowHeight);
    // Silent, because loading the old name must not come back through labelTextChanged as a
    // rename.
    renameLabel.setText (zone->name, juce::dontSendNotification);
    renameLabel.setVisible (true);
    renameLabel.showEditor();

    // The label makes a new text editor each time it opens one, so the styling is repeated here.
    if (auto* field = renameLabel.getCurrentTextEditor())
    {
        field->setBorder ({ 0, 0, 0, 0 });
        field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        field->applyFontToAllText (juce::Font (15.0f));
    }

    repaint();
}

void ZoneEditorNamesComponent::labelTextChanged (juce::Label* label)
{
    if (label != &renameLabel || zoneList == nullptr)
        return;

    auto* zone = zoneList->get (renamedZone);

    if (zone == nullptr)
        return;

    // The edit is made on a copy that is swapped in as a whole, so the list's own zone is not
    // altered behind the undo manager's back. The copy comes from createZone so that it has the
    // subclass's type.
    std::unique_ptr<Zone> renamed (frame->createZone());

    if (renamed == nullptr)
        return;

    renamed->copyFrom (zone);
    renamed->name = renameLabel.getText();

    if (undoManager != nullptr)
    {
        undoManager->beginNewTransaction ("Change Zone Name");
        undoManager->perform (new Undoableaction_ZoneList_SwapZone (zoneList, renamedZone, renamed.release(), ZoneSwapKind::lowKey));
    }
    else
    {
        zoneList->swapZoneWith (renamedZone, *renamed);
    }
}

// The focus test includes child components, because the focus is held by the text editor inside
// the label and not by the label itself.
void ZoneEditorNamesComponent::timerCallback()
{
    // The rename ends once the focus has left the field (Return commits through the label).
    if (renameLabel.isVisible() && ! renameLabel.hasKeyboardFocus (true))
    {
        renameLabel.setVisible (false);
        removeChildComponent (&renameLabel);
        renamedZone = -1;
        repaint();
    }
}

//==============================================================================
void ZoneEditorNamesComponent::paint (juce::Graphics& g)
{
    g.fillAll (frame->getNamesBackgroundColour());

    if (zoneList == nullptr)
        return;

    g.setFont (juce::Font (13.0f));

    for (int i = 0; i < zoneList->size(); ++i)
    {
        const juce::Rectangle<int> row (0, i * rowHeight, getWidth(), rowHeight);

        if (i == frame->getSelectedZone())
        {
            g.setColour (frame->getSelectedNameColour());
            g.fillRect (row);
        }

        // The row being renamed is left to the label that covers it.
        if (i != renamedZone)
        {
            g.setColour (juce::Colours::black);
            g.drawText (zoneList->getUnchecked (i)->name, row, juce::Justification::centredLeft, false);
            g.drawHorizontalLine (row.getBottom() - 1, 0.0f, (float) getWidth());
        }
    }
}
