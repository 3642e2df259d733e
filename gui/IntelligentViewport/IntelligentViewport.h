#pragma once

#include "gui/components/ResizableScrollBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    Shows a large component (the viewed component, which the viewport owns) through a
    window with a horizontal bar along the bottom and a vertical bar along the right
    edge, both smooth ResizableScrollBars: scrolling glides.

    The viewed component is a child of the holder, a plain component covering
    everything but the bars, and is moved inside it to scroll. The bars' ranges are
    in pixels of the viewed component: their limits are its size, their sizes the
    holder's.

    Only a viewed component that is on the desktop (has a window peer) is moved; the
    offsets are kept meanwhile and applied at the next scroll change.

    Message thread only.
*/
class IntelligentViewport  : public juce::Component,
                             public juce::ScrollBar::Listener,
                             public juce::ComponentListener
{
public:
    /** The window is not used; native pixel scrolling is always off, whatever the flag
        says. The thickness is the vertical bar's width and the horizontal bar's height. */
    IntelligentViewport (juce::TopLevelWindow* unusedWindow, bool useNativeScrolling, int scrollBarThickness);
    ~IntelligentViewport() override;

    /** Deletes the previous viewed component and shows this one (null empties the view).
        The bars keep their positions; the new component is moved to them at the next
        scroll change. Setting the component already shown only lays out again. */
    void setViewedComponent (juce::Component* newViewedComponent);

    juce::Component* getViewedComponent() const noexcept          { return viewedComponent.get(); }
    juce::Component* getHolderComponent() const noexcept          { return holder.get(); }
    ResizableScrollBar* getHorizontalScrollBar() const noexcept   { return horizontalBar.get(); }
    ResizableScrollBar* getVerticalScrollBar() const noexcept     { return verticalBar.get(); }

    void setScrollMode (ResizableScrollBar::ScrollMode mode);
    void setLinearScrollModeSpeed (double unitsPerTick);

    /** Kept for callers; the window system's pixel scrolling is not used on this platform. */
    void setUseNativeScroll (bool shouldUseNativeScrolling) noexcept   { nativeScrolling = shouldUseNativeScrolling; }
    bool isUsingNativeScroll() const noexcept                           { return nativeScrolling; }

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void resized() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void scrollBarMoved (juce::ScrollBar*, double) override;

private:
    void setRangeLimitsToViewedSize();

    std::unique_ptr<ResizableScrollBar> verticalBar, horizontalBar;
    const int thickness;
    std::unique_ptr<juce::Component> viewedComponent, holder;
    int lastXOffset = 0, lastYOffset = 0;
    bool nativeScrolling = false;

    JUCE_DECLARE_NON_COPYABLE (IntelligentViewport)
};
