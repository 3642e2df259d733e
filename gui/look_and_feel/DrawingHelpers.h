#pragma once

#include <juce_graphics/juce_graphics.h>

/*
    Pixel-exact direction arrows for scrollbar buttons, combo boxes, sub-menus and the
    keyboard's octave buttons. Stateless: they draw through the context as it is.
*/

/** The arrow directions, in the order the framework's scrollbar buttons use. */
enum TriangleDirection
{
    triangleUp = 0,
    triangleRight = 1,
    triangleDown = 2,
    triangleLeft = 3    // and every value other than the three above
};

/** A filled triangle of one-pixel lines in the current colour, centred in the box
    (x, y, w, h). Its height along the direction is s = 3 min(w, h) / 5 (integer
    division): an up or down arrow is s rows whose widths grow by 2 from its one-pixel
    tip, centred on x + w / 2; a right or left arrow likewise in columns. A right arrow
    lies one column further right than a left one in the same box. A box smaller than
    2 pixels draws nothing. */
void drawTriangle (juce::Graphics& g, int x, int y, int w, int h, int direction);

/** drawTriangle in black at alpha 0.8, then in the colour one pixel lower: an arrow
    with a dark edge along its top. The colour is left as the current colour. */
void drawTriangleBeveled (juce::Graphics& g, int x, int y, int w, int h, int direction, juce::Colour colour);
