/*
 * Presents caller-owned pixel memory as a framework image, so software drawing lands there
 * directly. Bitmap access hands out pointers into that memory, while cloning copies the pixels
 * into separate storage.
 */
#include "gui/opengl/MappedPixelBufferImage.h"

#include <cstring>

MyPixelData::MyPixelData (juce::uint8* pixelsToUse, int w, int h, int stride)
    : juce::ImagePixelData (juce::Image::RGB, w, h),
      pixels (pixelsToUse),
      lineStride (stride)
{
    jassert (pixels != nullptr && stride >= w * 4);
}

std::unique_ptr<juce::LowLevelGraphicsContext> MyPixelData::createLowLevelContext()
{
    sendDataChangeMessage();
    return juce::LookAndFeel::getDefaultLookAndFeel()
               .createGraphicsContext (juce::Image (*this), {}, juce::RectangleList<int> ({ 0, 0, width, height }));
}

juce::ImagePixelData::Ptr MyPixelData::clone()
{
    // The mapping goes away with the frame: a clone owns its pixels.
    juce::Image copy (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData to (copy, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Bytes lie blue, green, red but Colour takes red, green, blue, hence the reversed
            // indexes; the fourth byte is dropped.
            const auto* p = pixels + (size_t) y * (size_t) lineStride + (size_t) x * 4;
            to.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0]));
        }

    return copy.getPixelData();
}

std::unique_ptr<juce::ImageType> MyPixelData::createType() const
{
    return std::make_unique<juce::SoftwareImageType>();
}

void MyPixelData::initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y,
                                        juce::Image::BitmapData::ReadWriteMode mode)
{
    // With lineStride 400, x = 2 and y = 1 give 2 * 4 + 400 = 408; size then counts the bytes from
    // there to the end of the last row.
    const auto offset = (size_t) x * 4 + (size_t) y * (size_t) lineStride;
    bitmap.data = pixels + offset;
    bitmap.size = (size_t) height * (size_t) lineStride - offset;
    bitmap.pixelFormat = juce::Image::RGB;
    bitmap.lineStride = lineStride;
    // The format says RGB, yet pixels are four bytes apart, so callers must step by pixelStride.
    bitmap.pixelStride = 4;

    if (mode != juce::Image::BitmapData::readOnly)
        sendDataChangeMessage();
}
