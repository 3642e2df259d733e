#pragma once

#include <juce_graphics/juce_graphics.h>

namespace VOXE
{
    class Module;
}

/*
    The grey box a module is drawn as in the graph editor, with its header, name,
    outline and shadow. It is drawn only into the module's cached pictures
    (ModuleImages.h), never per frame. Stateless: everything is drawn through the
    context as it is, in its coordinates.
*/

/** The box's fill when not selected. */
constexpr juce::uint32 moduleBoxColour = 0xff525252;

/** Height of the header strip that carries the name. */
constexpr int moduleBoxHeaderHeight = 16;

/** A size or position from a graph object's bounds in whole pixels: a project file may
    hold any value there, so it is kept within +-16384 and a value that is no number is 0. */
int moduleBoundsToPixels (float value);

/** The look-and-feel's frame that looks rounded: its corner pixels, and the four
    diagonally inside them, at the colour's alpha times cornerAlpha. */
void drawRoundedRect (juce::Graphics& g, int x, int y, int w, int h, juce::Colour colour, float cornerAlpha);

/** A soft black shadow size pixels deep along the right and bottom edges of (x, y, w, h),
    fading outwards. */
void drawBottomRightShadow (juce::Graphics& g, int x, int y, int w, int h, int size);

/** The box of (x, y, w, h): its fill (brighter when selected), a shaded header with the
    name in upper case right-justified after the indent, an optional second line below,
    the rounded frame and the shadow. */
void drawModule (juce::Graphics& g, int x, int y, int w, int h, int indent, const juce::String& name,
                 const juce::String& secondLine, bool selected, juce::Colour colour);

/** The box of one module: a piano roll carries the "Icons" font's "1" at its top left, a
    graph its "0", other kinds no icon. w and h are scaled by the zoom of the module's
    graph. With skipBox only the icon is drawn. */
void drawModule (juce::Graphics& g, const VOXE::Module& module, int x, int y, int w, int h, bool selected, bool skipBox);
