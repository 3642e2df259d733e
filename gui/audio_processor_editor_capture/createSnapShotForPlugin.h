#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The picture of a plugin's editor as the screen shows it: the editor's window is
    captured whole (the plugin's own child windows included) and clipped to the
    editor's bounds. result becomes an ARGB image of the editor's size in points, or
    a null image when the editor's window is hidden or not on the screen, or the
    capture failed.
*/
void createSnapShotForPlugin (juce::AudioProcessorEditor* editor, juce::Image& result);

/** Thumbnails wider or higher than this (before doubling on a Retina screen) are not
    made: the box width comes from a project file. */
constexpr int maxSnapShotThumbnailSize = 4096;

/**
    The thumbnail of an editor's picture for a module box boxWidth wide: an opaque
    RGB32 image boxWidth wide keeping the picture's aspect ratio (both doubled when
    isRetina), the picture resampled into it. A cleared 3 x 3 RGB32 image when the
    picture is null or 10 pixels or less in a direction, the box width is not finite,
    10 or less or above maxSnapShotThumbnailSize, or the height would be 10 or less
    or above maxSnapShotThumbnailSize.
*/
juce::Image makeSnapShotThumbnail (const juce::Image& picture, float boxWidth, bool isRetina);
