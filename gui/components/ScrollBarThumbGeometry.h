#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Where a framework scroll bar has its track and its thumb, in pixels along the bar
    from its top (vertical) or left (horizontal) edge.

    The framework keeps these private; they are recomputed here with its own layout:
    the buttons (when the look-and-feel shows them) are at most half the bar long, a
    bar shorter than 32 pixels plus the minimum thumb size has no track, and a thumb
    is only drawn on a track longer than the minimum thumb size. thumbSize is the
    size drawScrollbar receives: 0 when no thumb is drawn.
*/
struct ScrollBarThumbGeometry
{
    int trackStart = 0, trackSize = 0;
    int thumbStart = 0, thumbSize = 0;

    /** The bar's geometry for its current size, range limits, range and look-and-feel. */
    static ScrollBarThumbGeometry of (juce::ScrollBar& bar);
};
