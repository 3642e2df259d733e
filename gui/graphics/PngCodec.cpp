#include "gui/graphics/PngCodec.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"

#include <png.h>

#include <vector>

namespace
{
    // Bytes 0 to 3 of the framework's ARGB pixels and of RGB32 pixels in memory.
   #if JUCE_BIG_ENDIAN
    constexpr png_uint_32 pixelOrderFormat = PNG_FORMAT_ARGB;
   #else
    constexpr png_uint_32 pixelOrderFormat = PNG_FORMAT_BGRA;
   #endif

    /** Frees what libpng holds for the image when it goes out of scope. */
    struct ScopedPngImage
    {
        ScopedPngImage()
        {
            image.version = PNG_IMAGE_VERSION;
        }

        ~ScopedPngImage()
        {
            png_image_free (&image);
        }

        png_image image {};

        JUCE_DECLARE_NON_COPYABLE (ScopedPngImage)
    };

    void premultiply (const juce::Image::BitmapData& pixels)
    {
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();
    }

    /** Blue, green, red, packed three bytes a pixel, of an RGB image of either stride. */
    std::vector<juce::uint8> packedBGR (const juce::Image::BitmapData& pixels)
    {
        std::vector<juce::uint8> packed ((size_t) pixels.width * (size_t) pixels.height * 3);
        auto* out = packed.data();

        for (int y = 0; y < pixels.height; ++y)
        {
            const auto* in = pixels.getLinePointer (y);

            for (int x = 0; x < pixels.width; ++x, in += pixels.pixelStride, out += 3)
            {
                // PixelRGB and RGB32 both start blue, green, red in memory.
                const auto& pixel = *reinterpret_cast<const juce::PixelRGB*> (in);
                out[0] = pixel.getBlue();
                out[1] = pixel.getGreen();
                out[2] = pixel.getRed();
            }
        }

        return packed;
    }

    /** Blue, green, red and alpha, unpremultiplied, four bytes a pixel. */
    std::vector<juce::uint8> packedBGRA (const juce::Image::BitmapData& pixels)
    {
        std::vector<juce::uint8> packed ((size_t) pixels.width * (size_t) pixels.height * 4);
        auto* out = packed.data();

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x, out += 4)
            {
                const auto colour = pixels.getPixelColour (x, y);
                out[0] = colour.getBlue();
                out[1] = colour.getGreen();
                out[2] = colour.getRed();
                out[3] = colour.getAlpha();
            }

        return packed;
    }
}

bool PngCodec::isAcceptableSize (juce::int64 width, juce::int64 height) noexcept
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

juce::Image PngCodec::decode (const void* data, size_t numBytes, juce::int64 maxPixelsToUse)
{
    if (data == nullptr || numBytes == 0)
        return {};

    ScopedPngImage png;

    if (! png_image_begin_read_from_memory (&png.image, data, numBytes)
         || ! isAcceptableSize (png.image.width, png.image.height)
         || (juce::int64) png.image.width * (juce::int64) png.image.height > maxPixelsToUse)
        return {};

    const bool opaque = (png.image.format & PNG_FORMAT_FLAG_ALPHA) == 0;
    png.image.format = pixelOrderFormat;

    juce::Image picture (opaque ? juce::Image::RGB : juce::Image::ARGB, (int) png.image.width, (int) png.image.height,
                         false, OxImageType());
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    // Four bytes a pixel either way: an RGB32 pixel's fourth byte takes the alpha of
    // 255 and is never read as alpha.
    jassert (pixels.pixelStride == 4);

    if (! png_image_finish_read (&png.image, nullptr, pixels.data, (png_int_32) pixels.lineStride, nullptr))
        return {};

    if (! opaque)
        premultiply (pixels);

    return picture;
}

juce::MemoryBlock PngCodec::encode (const juce::Image& image)
{
    if (image.isNull() || ! isAcceptableSize (image.getWidth(), image.getHeight()))
        return {};

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    const bool opaque = image.getFormat() == juce::Image::RGB;
    const auto packed = opaque ? packedBGR (pixels) : packedBGRA (pixels);

    ScopedPngImage png;
    png.image.width = (png_uint_32) pixels.width;
    png.image.height = (png_uint_32) pixels.height;
    png.image.format = opaque ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;

    // Room for the worst case, so that one compression is enough.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX (png.image);
    juce::MemoryBlock stream (size);

    if (! png_image_write_to_memory (&png.image, stream.getData(), &size, 0, packed.data(), 0, nullptr))
        return {};

    stream.setSize (size);
    return stream;
}
