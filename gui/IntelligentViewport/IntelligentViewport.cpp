/*
 * Scrolls a large component by moving it to negative positions inside a clipping holder. Wheel
 * events go to the bars, the bars report their movement to scrollBarMoved, and that alone turns
 * their range starts into the component's position. In the other direction, layout and size
 * changes of the component feed the bars' range sizes and limits. The last offsets applied link
 * the two, so setting a new component has to reset them.
 */
#include "gui/IntelligentViewport/IntelligentViewport.h"

IntelligentViewport::IntelligentViewport (juce::TopLevelWindow*, bool, int scrollBarThickness)
    : verticalBar (std::make_unique<ResizableScrollBar> (true, true, false, true)),
      horizontalBar (std::make_unique<ResizableScrollBar> (false, true, false, true)),
      thickness (scrollBarThickness),
      holder (std::make_unique<juce::Component>())
{
    horizontalBar->addListener (this);
    verticalBar->addListener (this);

    addAndMakeVisible (holder.get());
    addAndMakeVisible (horizontalBar.get());
    addAndMakeVisible (verticalBar.get());
}

IntelligentViewport::~IntelligentViewport()
{
    // Detaches the children while they all still exist; the viewed component is deleted last,
    // after the holder that was its parent.
    removeAllChildren();

    horizontalBar.reset();
    verticalBar.reset();
    holder.reset();
    viewedComponent.reset();
}

void IntelligentViewport::setViewedComponent (juce::Component* newViewedComponent)
{
    // The component already shown stays: deleting it would leave the caller's pointer,
    // and ours, dangling.
    if (newViewedComponent != viewedComponent.get())
    {
        holder->removeAllChildren();
        viewedComponent.reset (newViewedComponent);

        if (viewedComponent != nullptr)
        {
            viewedComponent->addComponentListener (this);
            holder->addAndMakeVisible (viewedComponent.get());
            viewedComponent->setTopLeftPosition (0, 0);
            // The listener only hears of later size changes, so the size the component arrives
            // with is read here.
            setRangeLimitsToViewedSize();
        }

        // Matches the position (0, 0) set above. If a bar still starts at 100, the next
        // scrollBarMoved sees a change of -100 and moves the new component there.
        lastXOffset = 0;
        lastYOffset = 0;
    }

    resized();
    repaint();
}

// Needs a viewed component: both callers have made sure there is one.
void IntelligentViewport::setRangeLimitsToViewedSize()
{
    horizontalBar->setRangeLimits (0.0, (double) viewedComponent->getWidth(), juce::sendNotificationAsync);
    verticalBar->setRangeLimits (0.0, (double) viewedComponent->getHeight(), juce::sendNotificationAsync);
}

void IntelligentViewport::setScrollMode (ResizableScrollBar::ScrollMode mode)
{
    horizontalBar->setScrollMode (mode);
    verticalBar->setScrollMode (mode);
}

void IntelligentViewport::setLinearScrollModeSpeed (double unitsPerTick)
{
    horizontalBar->setLinearScrollModeSpeed (unitsPerTick);
    verticalBar->setLinearScrollModeSpeed (unitsPerTick);
}

//==============================================================================
void IntelligentViewport::resized()
{
    const int w = getWidth(), h = getHeight(), t = thickness;

    // At 200 by 100 with thickness 10, the bars get (0, 90, 190, 10) and (190, 0, 10, 90), the
    // holder 190 by 90, and the corner stays empty.
    horizontalBar->setBounds (0, h - t, w - t, t);
    verticalBar->setBounds (w - t, 0, t, h - t);
    holder->setBounds (0, 0, w - t, h - t);

    // Each bar shows as much of the viewed component as the holder does.
    if (viewedComponent != nullptr)
    {
        horizontalBar->setCurrentRange (horizontalBar->getCurrentRangeStart(), (double) horizontalBar->getWidth(), true);
        verticalBar->setCurrentRange (verticalBar->getCurrentRangeStart(), (double) verticalBar->getHeight(), true);
    }
    else
    {
        horizontalBar->setCurrentRange (0.0, 1.0, true);
        verticalBar->setCurrentRange (0.0, 1.0, true);
    }
}

// Plain moves are ignored, since scrolling itself causes them and they leave the limits unchanged.
void IntelligentViewport::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (&component != viewedComponent.get())
    {
        horizontalBar->setRangeLimits (0.0, 1.0, juce::sendNotificationAsync);
        verticalBar->setRangeLimits (0.0, 1.0, juce::sendNotificationAsync);
    }
    else if (wasResized)
    {
        setRangeLimitsToViewedSize();
    }
}

// A diagonal gesture reaches both bars; a hidden bar gets nothing.
void IntelligentViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaX != 0.0f && horizontalBar->isVisible())
        horizontalBar->mouseWheelMove (e, wheel);

    if (wheel.deltaY != 0.0f && verticalBar->isVisible())
        verticalBar->mouseWheelMove (e, wheel);
}

void IntelligentViewport::scrollBarMoved (juce::ScrollBar*, double)
{
    // The displayed starts, truncated: every animation tick moves the view by the
    // change of whole pixels.
    const int x = -(int) horizontalBar->getCurrentRangeStart();
    // Starts of 12.2 and 12.9 both give -12, so going between them moves nothing.
    const int y = -(int) verticalBar->getCurrentRangeStart();
    const int dx = x - lastXOffset;
    const int dy = y - lastYOffset;

    lastXOffset = x;
    lastYOffset = y;

    if ((dx == 0 && dy == 0) || viewedComponent == nullptr)
        return;

    // Off the desktop nothing is drawn: the view is moved at the next change.
    if (viewedComponent->getPeer() == nullptr)
        return;

    // The position is absolute, so one call also catches up on offsets recorded while the
    // component was not moved.
    viewedComponent->setTopLeftPosition (x, y);
}
