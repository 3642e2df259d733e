#include "gui/audio_processor_editor_capture/createSnapShotForPlugin.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/graphics/ImageResampling.h"
#include "misc/nativeUtils.h"

#include <cmath>

void createSnapShotForPlugin (juce::AudioProcessorEditor* editor, juce::Image& result)
{
    result = {};

    if (editor == nullptr)
        return;

    auto* window = editor->getTopLevelComponent();
    auto* peer = window->getPeer();

    // The X window of a hidden one may still be mapped, showing what it last drew.
    if (peer == nullptr || ! window->isShowing())
        return;

    const auto whole = capture (peer->getNativeHandle(), window->getWidth(), window->getHeight());

    if (whole.isValid())
        result = whole.getClippedImage (window->getLocalArea (editor, editor->getLocalBounds()));
}

juce::Image makeSnapShotThumbnail (const juce::Image& picture, float boxWidth, bool isRetina)
{
    constexpr int minimumSize = 10;
    const juce::Image tiny (juce::Image::RGB, 3, 3, true, OxImageType());

    const int pictureWidth = picture.getWidth(), pictureHeight = picture.getHeight();

    if (! picture.isValid() || pictureWidth <= minimumSize || pictureHeight <= minimumSize)
        return tiny;

    // A damaged project may hold any float: the width must make sense before it sizes an image.
    if (! std::isfinite (boxWidth) || boxWidth <= (float) minimumSize || boxWidth > (float) maxSnapShotThumbnailSize)
        return tiny;

    const double height = (double) boxWidth / pictureWidth * pictureHeight;

    if (height >= maxSnapShotThumbnailSize + 1)
        return tiny;

    // The height is judged in pixels: a Retina screen doubles a low thumbnail past the
    // minimum.
    const int scale = isRetina ? 2 : 1;
    const int thumbnailWidth = (int) boxWidth * scale;
    const int thumbnailHeight = (int) height * scale;

    if (thumbnailHeight <= minimumSize)
        return tiny;

    juce::Image thumbnail (juce::Image::RGB, thumbnailWidth, thumbnailHeight, true, OxImageType());
    juce::Graphics g (thumbnail);
    drawImageResampled (g, picture, 0, 0, thumbnailWidth, thumbnailHeight, 0, 0, pictureWidth, pictureHeight);
    return thumbnail;
}
