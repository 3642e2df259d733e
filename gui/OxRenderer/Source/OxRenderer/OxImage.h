#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The system's own software images. Their RGB format is RGB32: the framework's RGB
    with 4-byte pixels in memory order blue, green, red, unused (PixelRGB32.h), so that
    every image the renderer draws into has 4-byte pixels. ARGB and single-channel
    images are laid out as the framework's.

    Every image the system makes is of this type. Drawing into one asks the default
    look-and-feel for the graphics context (imageCreateLowLevelGraphicsContext), which
    is how the system's renderer gets behind every software image. Images the framework
    makes itself (component snapshots, buffered components, effect images) are the
    framework's and keep its renderer.
*/

/** The graphics context of a software image: the default look-and-feel's
    createGraphicsContext over the image, origin (0, 0) and the whole image as clip.
    The caller owns the result. */
std::unique_ptr<juce::LowLevelGraphicsContext> imageCreateLowLevelGraphicsContext (const juce::Image& image);

/** True for an RGB image with 4-byte pixels. */
bool isRGB32 (const juce::Image& image);

//==============================================================================
/** Pixels in memory: stride 4 for RGB (RGB32) and ARGB, 1 for single channel; rows
    padded to a multiple of 4 bytes; at least one pixel per row and one row. */
class OxImagePixelData : public juce::ImagePixelData
{
public:
    OxImagePixelData (juce::Image::PixelFormat format, int width, int height, bool clearImage);

    static int pixelStrideFor (juce::Image::PixelFormat format) noexcept;
    static int lineStrideFor (juce::Image::PixelFormat format, int width) noexcept;

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override;
    juce::ImagePixelData::Ptr clone() override;
    std::unique_ptr<juce::ImageType> createType() const override;
    void initialiseBitmapData (juce::Image::BitmapData&, int x, int y, juce::Image::BitmapData::ReadWriteMode) override;

private:
    const int pixelStride, lineStride;
    juce::HeapBlock<juce::uint8> imageData;

    JUCE_LEAK_DETECTOR (OxImagePixelData)
};

//==============================================================================
/** The image type of every image the system makes: RGB requests give RGB32. */
class OxImageType : public juce::ImageType
{
public:
    juce::ImagePixelData::Ptr create (juce::Image::PixelFormat, int width, int height, bool clearImage) const override;
    int getTypeID() const override;

    /** A copy of the source in this type and the same format (RGB becomes RGB32); a
        null image, or one already of this type, is returned as it is. */
    juce::Image convert (const juce::Image& source) const override;
};
