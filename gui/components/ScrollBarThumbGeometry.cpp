/*
 * Turns a scroll bar's range into pixels in one pass: length and buttons fix the track, the
 * visible share of the limits sizes the thumb, and the leftover travel places it.
 */
#include "gui/components/ScrollBarThumbGeometry.h"

ScrollBarThumbGeometry ScrollBarThumbGeometry::of (juce::ScrollBar& bar)
{
    // Follows ScrollBar::resized, updateThumbPosition and paint, in that order.
    auto& lookAndFeel = bar.getLookAndFeel();
    const int length = bar.isVertical() ? bar.getHeight() : bar.getWidth();
    const int minimumThumbSize = lookAndFeel.getMinimumScrollbarThumbSize (bar);

    const int buttonSize = lookAndFeel.areScrollbarButtonsVisible()
                             ? juce::jmin (lookAndFeel.getScrollbarButtonSize (bar), length / 2)
                             : 0;

    ScrollBarThumbGeometry geometry;

    if (length < 32 + minimumThumbSize)
    {
        geometry.trackStart = length / 2;
        geometry.trackSize = 0;
    }
    else
    {
        geometry.trackStart = buttonSize;
        geometry.trackSize = length - 2 * buttonSize;
    }

    const auto limits = bar.getRangeLimit();
    // Called through the base type, this reads the framework's range: for a gliding
    // ResizableScrollBar that is the target, not the displayed range.
    const auto visible = bar.getCurrentRange();
    const int trackSize = geometry.trackSize;

    int thumbSize = juce::roundToInt (limits.getLength() > 0 ? (visible.getLength() * trackSize) / limits.getLength()
                                                             : trackSize);

    if (thumbSize < minimumThumbSize)
        thumbSize = juce::jmin (minimumThumbSize, trackSize - 1);

    if (thumbSize > trackSize)
        thumbSize = trackSize;

    int thumbStart = geometry.trackStart;

    // A range that fills its limits has no travel and would divide by zero, so its thumb stays at
    // the track's start. With limits 0 to 100, range 25 to 50 and a 200 pixel track, the thumb is
    // 50 long and is offset by 25 * 150 / 75 = 50.
    if (limits.getLength() > visible.getLength())
        thumbStart += juce::roundToInt (((visible.getStart() - limits.getStart()) * (trackSize - thumbSize))
                                            / (limits.getLength() - visible.getLength()));

    geometry.thumbStart = thumbStart;
    geometry.thumbSize = trackSize > minimumThumbSize ? thumbSize : 0;
    return geometry;
}
