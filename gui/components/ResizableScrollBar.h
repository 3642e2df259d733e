#pragma once

#include "misc/GUITimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The system's scroll bar: a framework scroll bar whose thumb can be grabbed at
    either end to change the size of the visible range (a resizable bar: zooming the
    view it controls), and whose movements can glide toward the range the user set
    (a smooth bar, animated on the shared 120 Hz GUI tick).

    The framework's scroll bar holds the target range, which it draws and limits; this
    bar adds the displayed ("current") range, which follows the target. Clients listen
    to this bar's own listener list and read getCurrentRange(), never the framework's
    listeners or range: the bar is the only listener of the framework scroll bar, and
    passes on the range it displays.

    Message thread only.
*/
class ResizableScrollBar  : public juce::ScrollBar,
                            public GUITimer,
                            public juce::ScrollBar::Listener
{
public:
    enum ScrollMode : int
    {
        proportionalScrollMode = 0,     // each tick covers a tenth of the remaining distance
        linearScrollMode = 1            // each tick covers a fixed distance
    };

    /** What the last mouse-move or mouse-down position was over. */
    enum DragState : int
    {
        startEdgeState = 0,
        endEdgeState = 1,
        thumbState = 2,
        elsewhereState = 3
    };

    /** The second flag is accepted for symmetry with the framework's own bars and has
        no effect. A smooth bar ticks for its whole life; between movements a tick only
        compares the ranges. */
    ResizableScrollBar (bool isVertical, bool unusedFlag, bool isResizable, bool isSmooth);
    ~ResizableScrollBar() override;

    bool isResizable() const noexcept           { return resizable; }
    bool isSmooth() const noexcept              { return smooth; }
    DragState getDragState() const noexcept     { return dragState; }

    /** The bar's own listeners, each at most once, called in the order added. */
    void addListener (juce::ScrollBar::Listener* listener);
    void removeListener (juce::ScrollBar::Listener* listener);

    void setScrollMode (ScrollMode newMode) noexcept            { scrollMode = newMode; }
    void setLinearScrollModeSpeed (double unitsPerTick) noexcept { linearScrollSpeed = unitsPerTick; }

    /** The smallest size an edge drag may give. */
    void setMinRangeSize (double newMinimum) noexcept           { minimumRangeSize = newMinimum; }

    /** The largest size an edge drag may give; a larger displayed range is shrunk to
        it from its start at once, with notification. */
    void setMaxRangeSize (double newMaximum);

    /** The displayed range, which follows the animation. */
    double getCurrentRangeStart() const noexcept                { return currentStart; }
    double getCurrentRangeSize() const noexcept                 { return currentEnd - currentStart; }
    juce::Range<double> getCurrentRange() const noexcept        { return { currentStart, currentEnd }; }

    /** Jumps (never glides) to this range, unless it is the target already. The
        framework scroll bar limits the range to its limits and, when it had to, its
        later notification makes the limited range the target. */
    void setCurrentRange (double newStart, double newSize, bool notify);

    /** The same; returns false when the range was the target already. */
    bool setCurrentRange (const juce::Range<double>& newRange, bool notify);

    /** Moves the framework scroll bar's range to start there, notifying this bar's
        listeners at once; the displayed range follows when the framework's
        notification arrives. */
    void setCurrentRangeStart (double newStart);

    /** When both ends are still gliding, stops the animation where it is. */
    void unsmooth (bool notify);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** One animation step toward the target range.

        It also overrides the framework scroll bar's own timer callback, which only
        repeats paging while the track is held: that never starts here, since presses
        on the track are not passed on. */
    void timerCallback() override;

    /** The framework scroll bar's range changed: it becomes the target. */
    void scrollBarMoved (juce::ScrollBar*, double) override;

private:
    void determineState (int positionAlongBar);
    void dragEdge (const juce::MouseEvent&);
    void jumpTo (double newStart, double newEnd, bool notify);
    void notifyListeners();

    const bool resizable, smooth;
    DragState dragState = elsewhereState;
    double minimumRangeSize = 0.01;
    double maximumRangeSize = 1.0e11;
    ScrollMode scrollMode = proportionalScrollMode;
    juce::Range<double> rangeAtMouseDown;
    double linearScrollSpeed = 1.0;
    double targetStart = 0.0, currentStart = 0.0;
    double targetEnd = 1.0, currentEnd = 1.0;
    juce::Array<juce::ScrollBar::Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (ResizableScrollBar)
};
