#include "Source/PluginsRackComponent.h"

namespace
{
    constexpr double scrollLimit = 3000.0, initialVisibleRange = 300.0;
    constexpr int contentSize = 6000;
}

PluginsRackComponent::PluginsRackComponent (juce::TopLevelWindow* window)
    : topLevelWindow (window)
{
    addAndMakeVisible (scrollBar);
    scrollBar.setRangeLimits (0.0, scrollLimit);
    scrollBar.setCurrentRange (0.0, initialVisibleRange, false);
    scrollBar.addListener (this);

    holder = std::make_unique<HolderComponent> (topLevelWindow, this);
}

PluginsRackComponent::~PluginsRackComponent()
{
    scrollBar.removeListener (this);

    // The editors' windows are native children of the holder's window: they go first,
    // before the holder takes their native windows with it.
    deleteEditorWindows();
    content.reset();
    holder.reset();
}

void PluginsRackComponent::resized()
{
    holder->setRelativeBounds ({ 0, 0, juce::jmax (0, getWidth() - scrollBarWidth), getHeight() });
    scrollBar.setBounds (getWidth() - scrollBarWidth, 0, scrollBarWidth, getHeight());
}

void PluginsRackComponent::deleteEditorWindows()
{
    // The editors belong to their plugins' owners: only taken out of the windows.
    for (auto& window : editorWindows)
        window->removeAllChildren();

    editorWindows.clear();
}

void PluginsRackComponent::setAudioProcessorEditors (const juce::Array<juce::AudioProcessorEditor*>& editors)
{
    deleteEditorWindows();
    content.reset();
    editorOffsets.clear();

    content = std::make_unique<juce::Component>();
    holder->addAndMakeVisible (*content);
    content->setBounds (0, -(int) scrollBar.getCurrentRangeStart(), contentSize, contentSize);
    editorOffsets.add (0);

    int y = 0;

    for (auto* editor : editors)
    {
        if (editor == nullptr)
            continue;

        auto window = std::make_unique<HeavyWeightComponent> (holder.get(), content.get());
        window->addAndMakeVisible (editor);
        editor->setTopLeftPosition (0, 0);

        // Kept as the window's place relative to the content, so that it follows the
        // content as the rack scrolls.
        window->setRelativeBounds ({ 0, y, editor->getWidth(), editor->getHeight() });

        y += editor->getHeight();
        editorOffsets.add (y);
        editorWindows.push_back (std::move (window));
    }
}

void PluginsRackComponent::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    if (content == nullptr)
        return;

    content->setTopLeftPosition (0, -juce::roundToInt (newRangeStart));

    for (auto& window : editorWindows)
        window->updateBounds();
}
