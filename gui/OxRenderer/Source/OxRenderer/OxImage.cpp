/*
 * Implements software images whose RGB and ARGB pixels both take 4 bytes, and the conversion of
 * other images into them. The image type creates the pixel data, callers then reach its memory
 * through initialiseBitmapData, and drawing begins at createLowLevelContext, which hands the image
 * to the default look-and-feel. The strides are fixed at construction, and allocation, cloning and
 * bitmap access all compute sizes and offsets from them.
 */
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"

#include "gui/OxRenderer/Source/OxRenderer/PixelRGB32.h"

#include <cstring>

std::unique_ptr<juce::LowLevelGraphicsContext> imageCreateLowLevelGraphicsContext (const juce::Image& image)
{
    return juce::LookAndFeel::getDefaultLookAndFeel()
               .createGraphicsContext (image, {}, juce::RectangleList<int> (image.getBounds()));
}

bool isRGB32 (const juce::Image& image)
{
    // The format alone cannot tell 3-byte from 4-byte RGB, so the stride is read from the mapped
    // pixels.
    return image.isRGB() && juce::Image::BitmapData (image, juce::Image::BitmapData::readOnly).pixelStride == 4;
}

//==============================================================================
OxImagePixelData::OxImagePixelData (juce::Image::PixelFormat format, int w, int h, bool clearImage)
    : juce::ImagePixelData (format, w, h),
      pixelStride (pixelStrideFor (format)),
      lineStride (lineStrideFor (format, w))
{
    // Nothing that draws writes an RGB32 pixel's fourth byte: it starts at zero rather
    // than as whatever the allocator left there.
    imageData.allocate ((size_t) lineStride * (size_t) juce::jmax (1, h), clearImage || format == juce::Image::RGB);
}

int OxImagePixelData::pixelStrideFor (juce::Image::PixelFormat format) noexcept
{
    return format == juce::Image::SingleChannel ? 1 : 4;
}

int OxImagePixelData::lineStrideFor (juce::Image::PixelFormat format, int width) noexcept
{
    // Adding 3 and masking rounds up to a multiple of 4: 5 single-channel pixels take (5 + 3) & ~3
    // = 8 bytes.
    return (pixelStrideFor (format) * juce::jmax (1, width) + 3) & ~3;
}

std::unique_ptr<juce::LowLevelGraphicsContext> OxImagePixelData::createLowLevelContext()
{
    // Listeners hear of the change when the context is made, before anything is drawn through it.
    sendDataChangeMessage();
    return imageCreateLowLevelGraphicsContext (juce::Image (*this));
}

juce::ImagePixelData::Ptr OxImagePixelData::clone()
{
    auto* copy = new OxImagePixelData (pixelFormat, width, height, false);
    // Copies the whole block, row padding included; this works because equal format and width give
    // the copy the same line stride.
    std::memcpy (copy->imageData, imageData, (size_t) lineStride * (size_t) juce::jmax (1, height));
    return *copy;
}

std::unique_ptr<juce::ImageType> OxImagePixelData::createType() const
{
    return std::make_unique<OxImageType>();
}

void OxImagePixelData::initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                             juce::Image::BitmapData::ReadWriteMode mode)
{
    // Pixel (2, 3) of an RGB image 10 wide starts at 2 x 4 + 3 x 40 = 128; the size set below is
    // what remains of the rows from there.
    const auto offset = (size_t) x * (size_t) pixelStride + (size_t) y * (size_t) lineStride;
    bitmap.data = imageData + offset;
    bitmap.size = (size_t) height * (size_t) lineStride - offset;
    bitmap.pixelFormat = pixelFormat;
    bitmap.lineStride = lineStride;
    bitmap.pixelStride = pixelStride;

    if (mode != juce::Image::BitmapData::readOnly)
        sendDataChangeMessage();
}

//==============================================================================
juce::ImagePixelData::Ptr OxImageType::create (juce::Image::PixelFormat format, int width, int height, bool clearImage) const
{
    return *new OxImagePixelData (format, width, height, clearImage);
}

int OxImageType::getTypeID() const
{
    // The framework's own types count from 1; this one stays clear of them.
    return 0x4f78;
}

juce::Image OxImageType::convert (const juce::Image& source) const
{
    // createType returns a new object on each call, so types are compared by their ID.
    if (source.isNull() || source.getPixelData()->createType()->getTypeID() == getTypeID())
        return source;

    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image converted (create (from.pixelFormat, from.width, from.height, false));
    const juce::Image::BitmapData to (converted, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < from.height; ++y)
    {
        const auto* sourceRow = from.getLinePointer (y);
        auto* row = to.getLinePointer (y);

        if (from.pixelStride == to.pixelStride)
        {
            // Copies pixels only, not the padding, because the two line strides may differ.
            std::memcpy (row, sourceRow, (size_t) to.width * (size_t) to.pixelStride);
        }
        else if (from.pixelFormat == juce::Image::RGB)
        {
            for (int x = 0; x < to.width; ++x)
                reinterpret_cast<PixelRGB32*> (row + x * to.pixelStride)
                    ->set (*reinterpret_cast<const juce::PixelRGB*> (sourceRow + x * from.pixelStride));
        }
        else
        {
            for (int x = 0; x < to.width; ++x)
                to.setPixelColour (x, y, from.getPixelColour (x, y));
        }
    }

    return converted;
}
