#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Draws the source's top-left sourceWidth x sourceHeight pixels at (x, y), scaled to
    width x height with an integer resampler of its own, faster than the framework's
    scaled drawing: a box average when the destination is narrower than the source,
    otherwise a bilinear blend whose 8-bit weights sum to 255 (so white comes out as
    254). Only the colour bytes are resampled; the result is opaque.

    The picture is resampled into a temporary RGB32 image, which is then drawn
    unscaled. A source of the destination's size, or less than 2 pixels wide or high,
    is drawn unscaled as it is; a single-channel source is left to the framework's
    scaled drawing. Source sizes beyond the image's own are taken as the image's
    size; an empty source or destination draws nothing.

    The two unnamed arguments are not used.
*/
void drawImageResampled (juce::Graphics& g, const juce::Image& source, int x, int y, int width, int height,
                         int, int, int sourceWidth, int sourceHeight);
