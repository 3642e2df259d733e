#include "gui/components/ResizableScrollBar.h"

#include "gui/components/ScrollBarThumbGeometry.h"
#include "gui/mousecursors/OxMouseCursors.h"

#include <cmath>

namespace
{
    /** How deep the grab zone at each end of a resizable thumb is, in pixels. */
    constexpr int edgeGrabDepth = 8;

    /** A proportional glide snaps to its target once this fraction of the range's
        size is left. */
    constexpr double snapFraction = 0.0001;
    constexpr double proportionalStep = 0.1;
}

ResizableScrollBar::ResizableScrollBar (bool isVertical, bool /*unusedFlag*/, bool isResizable, bool isSmooth)
    : juce::ScrollBar (isVertical),
      resizable (isResizable),
      smooth (isSmooth)
{
    setAutoHide (false);

    if (smooth)
        GUITimer::startTimer (0);   // GUI timers all tick at the shared rate

    juce::ScrollBar::addListener (this);

    // The bar only changes when its range does.
    setRepaintsOnMouseActivity (false);
}

ResizableScrollBar::~ResizableScrollBar() = default;

void ResizableScrollBar::addListener (juce::ScrollBar::Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void ResizableScrollBar::removeListener (juce::ScrollBar::Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

void ResizableScrollBar::setMaxRangeSize (double newMaximum)
{
    maximumRangeSize = newMaximum;

    if (getCurrentRangeSize() > maximumRangeSize)
        setCurrentRange (currentStart, maximumRangeSize, true);
}

//==============================================================================
void ResizableScrollBar::setCurrentRange (double newStart, double newSize, bool notify)
{
    if (newStart == targetStart && newSize == targetEnd - targetStart)
        return;

    jumpTo (newStart, newStart + newSize, notify);
}

bool ResizableScrollBar::setCurrentRange (const juce::Range<double>& newRange, bool notify)
{
    if (newRange.getStart() == targetStart && newRange.getEnd() == targetEnd)
        return false;

    jumpTo (newRange.getStart(), newRange.getEnd(), notify);
    return true;
}

void ResizableScrollBar::jumpTo (double newStart, double newEnd, bool notify)
{
    juce::ScrollBar::setCurrentRange (newStart, newEnd - newStart, juce::sendNotificationAsync);

    currentStart = targetStart = newStart;
    currentEnd = targetEnd = newEnd;

    if (notify)
        notifyListeners();
}

void ResizableScrollBar::setCurrentRangeStart (double newStart)
{
    if (newStart == targetStart)
        return;

    juce::ScrollBar::setCurrentRangeStart (newStart, juce::sendNotificationAsync);
    notifyListeners();
}

void ResizableScrollBar::unsmooth (bool notify)
{
    if (currentStart == targetStart || currentEnd == targetEnd)
        return;

    targetStart = currentStart;
    targetEnd = currentEnd;

    if (notify)
        notifyListeners();
}

void ResizableScrollBar::notifyListeners()
{
    // A listener may remove itself or another while it is told: the others are told
    // as they stood, and one removed before its turn is skipped.
    // A listener may also delete the bar (closing the editor that holds it): stop telling then.
    const auto start = currentStart;
    const auto listenersToTell = listeners;
    const juce::Component::SafePointer<ResizableScrollBar> self (this);

    for (auto* listener : listenersToTell)
    {
        if (self == nullptr)
            return;

        if (listeners.contains (listener))
            listener->scrollBarMoved (this, start);
    }
}

//==============================================================================
void ResizableScrollBar::scrollBarMoved (juce::ScrollBar*, double)
{
    const auto frameworkRange = juce::ScrollBar::getCurrentRange();
    targetStart = frameworkRange.getStart();
    targetEnd = frameworkRange.getStart() + frameworkRange.getLength();

    if (smooth)
        return;   // the timer glides there

    currentStart = targetStart;
    currentEnd = targetEnd;
    notifyListeners();
}

void ResizableScrollBar::timerCallback()
{
    if (currentStart == targetStart && currentEnd == targetEnd)
        return;

    if (scrollMode == linearScrollMode)
    {
        const double distance = targetStart - currentStart;

        if (linearScrollSpeed > std::abs (distance))
        {
            currentStart = targetStart;
            currentEnd = targetEnd;
        }
        else
        {
            const double step = distance < 0 ? -linearScrollSpeed : linearScrollSpeed;
            currentStart += step;
            currentEnd += step;
        }
    }
    else
    {
        const double snapDistance = (targetEnd - targetStart) * snapFraction;

        const auto glide = [snapDistance] (double& current, double target)
        {
            current += (target - current) * proportionalStep;

            if (std::abs (target - current) < snapDistance)
                current = target;
        };

        glide (currentStart, targetStart);
        glide (currentEnd, targetEnd);
    }

    notifyListeners();
}

//==============================================================================
void ResizableScrollBar::determineState (int positionAlongBar)
{
    const auto geometry = ScrollBarThumbGeometry::of (*this);
    const int thumbStart = geometry.thumbStart;
    const int thumbEnd = geometry.thumbStart + geometry.thumbSize;
    const bool vertical = isVertical();

    auto cursor = OxMouseCursors::normal;

    if (positionAlongBar > thumbStart && positionAlongBar < thumbEnd)
    {
        // In a thumb shorter than both zones the start edge wins.
        if (resizable && positionAlongBar < thumbStart + edgeGrabDepth)
        {
            dragState = startEdgeState;
            cursor = vertical ? OxMouseCursors::upDownResize : OxMouseCursors::leftResize;
        }
        else if (resizable && positionAlongBar > thumbEnd - edgeGrabDepth)
        {
            dragState = endEdgeState;
            cursor = vertical ? OxMouseCursors::upDownResizeEnd : OxMouseCursors::rightResize;
        }
        else
        {
            dragState = thumbState;
            cursor = OxMouseCursors::handPoint;
        }
    }
    else
    {
        dragState = elsewhereState;
    }

    setMouseCursor (oxGetCursor (cursor));
}

void ResizableScrollBar::mouseMove (const juce::MouseEvent& e)
{
    determineState (isVertical() ? e.y : e.x);
}

void ResizableScrollBar::mouseDown (const juce::MouseEvent& e)
{
    determineState (isVertical() ? e.y : e.x);
    rangeAtMouseDown = getCurrentRange();

    // Only the thumb's body is the framework's: a press on the track does not page.
    if (dragState == thumbState)
        juce::ScrollBar::mouseDown (e);
}

void ResizableScrollBar::mouseUp (const juce::MouseEvent& e)
{
    if (dragState == thumbState)
        juce::ScrollBar::mouseUp (e);
}

void ResizableScrollBar::mouseDrag (const juce::MouseEvent& e)
{
    if (dragState == thumbState)
        juce::ScrollBar::mouseDrag (e);
    else if (dragState == startEdgeState || dragState == endEdgeState)
        dragEdge (e);
}

void ResizableScrollBar::dragEdge (const juce::MouseEvent& e)
{
    // The pixels the thumb can move along map onto the range limits. A bar laid out
    // with no track has no scale (and no thumb to grab in the first place).
    const int trackSize = ScrollBarThumbGeometry::of (*this).trackSize;

    if (trackSize <= 0)
        return;

    const auto limits = getRangeLimit();
    const int dragPixels = isVertical() ? e.getDistanceFromDragStartY() : e.getDistanceFromDragStartX();
    const double delta = dragPixels * limits.getLength() / trackSize;

    const double downStart = rangeAtMouseDown.getStart();
    const double downEnd = rangeAtMouseDown.getEnd();

    if (dragState == startEdgeState)
    {
        // The minimum size wins over the other bounds.
        double newStart = downStart + delta;
        newStart = juce::jmax (newStart, juce::jmax (limits.getStart(), downEnd - maximumRangeSize));
        newStart = juce::jmin (newStart, downEnd - minimumRangeSize);

        setCurrentRange (newStart, downEnd - newStart, true);
    }
    else
    {
        double newEnd = downEnd + delta;
        newEnd = juce::jmin (newEnd, limits.getEnd());
        newEnd = juce::jmin (newEnd, downStart + maximumRangeSize);
        newEnd = juce::jmax (newEnd, downStart + minimumRangeSize);

        setCurrentRange (downStart, newEnd - downStart, true);
    }
}
