#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    The piano roll's drawing: the rubber-band selection, the time grid, the loop
    markers and the beat ruler's numbers. A holder of stateless functions, never made;
    not a look-and-feel of the framework's.

    Beats map to x linearly: startBeat to 0 and endBeat to width. A beat range that
    does not run forwards (endBeat <= startBeat), or is not finite, draws nothing, as
    does a ruler asked for a number every less than 1 beat.
*/
class VOLookAndFeel
{
public:
    VOLookAndFeel() = delete;

    /** The selection between two corners given in any order: a rounded rectangle
        (corner size 10) filled in the fill colour, outlined in the outline colour
        with a line as thick as the selection is wide, at most 3. The outline colour
        is left as the current colour. */
    static void drawSelector (juce::Graphics& g, float x1, float y1, float x2, float y2,
                              juce::Colour fillColour, juce::Colour outlineColour);

    /** One-pixel vertical lines from 0 to height, four to a beat: every fourth beat
        (counted from beat 0) a bar line two pixels wide in the bar colour, each other
        beat a line in the beat colour, and the quarters between in the beat colour at
        alpha 0.25. Only lines whose x lies in the clip are drawn, and a bar line
        whose first column lies left of the clip is left out whole. Where several lines
        fall into one column, only the strongest is drawn there: bar, beat, quarter. */
    static void drawHorizontalGrid (juce::Graphics& g, double startBeat, double endBeat, int width, int height,
                                    juce::Colour beatColour, juce::Colour barColour);

    /** The loop marker kinds. Any other kind draws the line only. */
    enum LocatorKind
    {
        loopStartLocator = 0,   // flag right of the line, letter L
        loopEndLocator = 1,     // flag left of the line, letter R
        letterSLocator = 2      // flag right of the line, letter S
    };

    /** A vertical line at x from y to y + height in the line colour, topped by an
        8 x 9 flag in the line colour with the kind's letter in single pixels of the
        glyph colour. */
    static void drawLoopLocator (juce::Graphics& g, int x, int y, int height, int kind,
                                 juce::Colour lineColour, juce::Colour glyphColour);

    /** The number of every whole beat b from startBeat to endBeat (both truncated)
        that is a multiple of `every`, centred in a 40-pixel box around b's x, in the
        current colour and font. */
    static void drawMeter (juce::Graphics& g, double startBeat, double endBeat, int width, int height, int every);
};
