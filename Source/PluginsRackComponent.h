#pragma once

#include "gui/components/HeavyWeightComponent.h"
#include "gui/components/ResizableScrollBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/**
    Several plugin editors stacked in one scrolling rack: each editor sits in a
    heavyweight window of its own (plugin editors draw into native windows), and the
    windows hang in a holder window glued onto the rack's top-level window. A
    vertical scroll bar on the right moves them.

    The rack owns the holder, the editors' windows and the scroll bar, never the
    editors: giving new editors, or deleting the rack, deletes the windows and leaves
    the old editors to their owners, without a parent.
*/
class PluginsRackComponent : public juce::Component,
                             public juce::ScrollBar::Listener
{
public:
    static constexpr int scrollBarWidth = 20;

    explicit PluginsRackComponent (juce::TopLevelWindow* window);
    ~PluginsRackComponent() override;

    void resized() override;

    /** The heavyweight window that carries the editors' windows. */
    HeavyWeightComponent* getHolderComponent() const noexcept     { return holder.get(); }

    ResizableScrollBar& getScrollBar() noexcept                    { return scrollBar; }

    /** Replaces the rack's editors by these, stacked from the top in order. */
    void setAudioProcessorEditors (const juce::Array<juce::AudioProcessorEditor*>& editors);

    /** The top of each editor in the rack, and the rack's full height last. */
    const juce::Array<int>& getEditorOffsets() const noexcept      { return editorOffsets; }

    /** The editors' windows, in the order of the editors. */
    const std::vector<std::unique_ptr<HeavyWeightComponent>>& getEditorWindows() const noexcept { return editorWindows; }

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

private:
    /** The heavyweight window the rack's editor windows hang in: black behind them. */
    class HolderComponent : public HeavyWeightComponent
    {
    public:
        HolderComponent (juce::Component* parent, juce::Component* owner)
            : HeavyWeightComponent (parent, owner)
        {
        }

        void paint (juce::Graphics& g) override    { g.fillAll (juce::Colours::black); }
    };

    void deleteEditorWindows();

    juce::TopLevelWindow* topLevelWindow;
    ResizableScrollBar scrollBar { true, false, false, true };
    std::unique_ptr<HolderComponent> holder;
    // Moved up and down to scroll; the editors' windows are placed relative to it.
    std::unique_ptr<juce::Component> content;
    juce::Array<int> editorOffsets;
    std::vector<std::unique_ptr<HeavyWeightComponent>> editorWindows;

    JUCE_DECLARE_NON_COPYABLE (PluginsRackComponent)
};
