#include "audio/audiograph/GraphLevelComponent.h"

#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "gui/look_and_feel/DrawingHelpers.h"
#include "gui/mousecursors/OxMouseCursors.h"

namespace
{
    constexpr int barHeight = 18;
    constexpr int entryHeight = 20;
    /** Room for the triangle left of the name. */
    constexpr int textLeft = 20;
    constexpr int renameMinimumWidth = 200;
}

//==============================================================================
GraphLevelComponent::GraphLevelComponent (AudioGraphComponent& ownerEditor)
    : owner (ownerEditor)
{
    setBounds (0, 0, 100, barHeight);
    startTimer (50);
}

GraphLevelComponent::~GraphLevelComponent()
{
    stopTimer();
    entries.clear();
}

void GraphLevelComponent::setGraph (VOXE::Graph* graph)
{
    juce::Array<VOXE::Graph*> chain;

    for (auto* level = graph; level != nullptr; level = level->getParentGraph())
        chain.insert (0, level);

    // The new entries take their references before the old ones let theirs go: a graph
    // that only the old entries kept alive may be among the new ones.
    juce::OwnedArray<NameComponent> oldEntries;
    oldEntries.swapWith (entries);

    for (auto* level : chain)
        addAndMakeVisible (entries.add (new NameComponent (*this, level)));

    for (auto* old : oldEntries)
        removeChildComponent (old);

    oldEntries.clear();
    resized();
}

void GraphLevelComponent::enterGraph (VOXE::Graph* graph)
{
    owner.setGraph (graph);
}

int GraphLevelComponent::getNumEntries() const noexcept
{
    return entries.size();
}

GraphLevelComponent::NameComponent* GraphLevelComponent::getEntry (int index) const noexcept
{
    return entries[index];
}

void GraphLevelComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x4d, 0x4e, 0x4f));

    g.setColour (juce::Colour (0x2e, 0x31, 0x33));
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    g.setColour (juce::Colour (0x5a, 0x5a, 0x5a));
    g.drawHorizontalLine (1, 0.0f, (float) getWidth());
    g.setColour (juce::Colour (0x4b, 0x4e, 0x4e));
    g.drawHorizontalLine (getHeight() - 1, 0.0f, (float) getWidth());
}

void GraphLevelComponent::resized()
{
    // Placing an entry tells childBoundsChanged, which would lay out again.
    const juce::ScopedValueSetter<bool> guard (layingOut, true);
    int x = 0;

    for (auto* entry : entries)
    {
        entry->setBounds (x, 0, entry->getWidth(), getHeight());
        x += entry->getWidth();
    }
}

void GraphLevelComponent::childBoundsChanged (juce::Component*)
{
    // An entry that widens for its name editor, or narrows again, moves the ones after it.
    if (! layingOut)
        resized();
}

void GraphLevelComponent::timerCallback()
{
    bool anyChanged = false;

    for (auto* entry : entries)
        anyChanged = entry->update() || anyChanged;

    if (anyChanged)
        resized();
}

//==============================================================================
GraphLevelComponent::NameComponent::NameComponent (GraphLevelComponent& ownerBar, VOXE::Graph* graphToShow)
    : owner (ownerBar), graph (graphToShow)
{
    graph->retain();
    setName (graph->getName());
    setMouseCursor (oxGetCursor (OxMouseCursors::handPoint));
    editor.addListener (this);
}

GraphLevelComponent::NameComponent::~NameComponent()
{
    editor.removeListener (this);
    graph->release();
}

void GraphLevelComponent::NameComponent::setName (const juce::String& text)
{
    shownName = text;
    Component::setName (text);
    setSize (font.getStringWidth (text) + textLeft, entryHeight);
}

bool GraphLevelComponent::NameComponent::update()
{
    if (graph->getName() == shownName)
        return false;

    setName (graph->getName());
    return true;
}

juce::PopupMenu GraphLevelComponent::NameComponent::createMenu()
{
    juce::PopupMenu menu;
    menu.addItem (renameItemId, "Rename");
    return menu;
}

void GraphLevelComponent::NameComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        juce::Component::SafePointer<NameComponent> self (this);
        const int chosen = createMenu().show();

        if (self != nullptr && chosen == renameItemId)
            rename();

        return;
    }

    // Showing the graph rebuilds the bar, which deletes this entry: nothing may follow.
    owner.enterGraph (graph);
}

void GraphLevelComponent::NameComponent::rename()
{
    if (renaming)
        return;

    renaming = true;
    widthBeforeRename = getWidth();
    setSize (juce::jmax (getWidth(), renameMinimumWidth), getHeight());

    editor.setText (graph->getName().isEmpty() ? juce::String ("Untitled Graph") : graph->getName(), true);
    editor.setBounds (textLeft, 0, getWidth() - textLeft, getHeight());
    addAndMakeVisible (editor);
    editor.setSelectAllWhenFocused (true);
    editor.grabKeyboardFocus();
}

void GraphLevelComponent::NameComponent::renameFinished (bool)
{
    // Taking the editor away moves the focus, which would end the edit a second time.
    if (! renaming)
        return;

    renaming = false;
    setSize (widthBeforeRename, getHeight());
    removeChildComponent (&editor);

    // Escape and a lost focus keep the typed text too: the edit always applies.
    graph->setName (editor.getText());
    repaint();
}

void GraphLevelComponent::NameComponent::paint (juce::Graphics& g)
{
    drawTriangleBeveled (g, 6, 6, 6, 6, 1, juce::Colour (0xf0, 0xf0, 0xf0));

    g.setFont (font);
    g.setColour (isMouseOver (true) ? juce::Colours::white : juce::Colour (0xb0, 0xb0, 0xb0));
    g.drawText (shownName, textLeft, 0, 1000, getHeight(), juce::Justification::centredLeft, false);
}
