#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/**
    PNG pictures from and to memory through libpng's simplified API, for pictures
    that come from outside (the images cache file): a damaged stream fails cleanly
    with a null image, and the picture's size is checked before anything is
    allocated for its pixels. (The framework's PNG codec over the system's libpng
    returns into a finished frame from its error handler on a damaged stream.)

    Pictures that decode come out as images of the system's own type: opaque ones as
    RGB32, the others as premultiplied ARGB.
*/
class PngCodec
{
public:
    PngCodec() = delete;

    /** The largest width or height either way; a picture is refused beyond it. */
    static constexpr int maxSide = 16384;

    /** The most pixels a picture may have either way (64 MB at 4 bytes a pixel). */
    static constexpr juce::int64 maxPixels = (juce::int64) 1 << 24;

    /** True when a picture of that size is within the limits above. */
    static bool isAcceptableSize (juce::int64 width, juce::int64 height) noexcept;

    /** The picture of one complete PNG stream, or a null image when the bytes are
        not one, its size is not acceptable, or it has more pixels than maxPixelsToUse. */
    static juce::Image decode (const void* data, size_t numBytes, juce::int64 maxPixelsToUse = maxPixels);

    /** The image as a PNG stream: RGB images without alpha, the others with their
        unpremultiplied alpha. Empty for a null image, a size that is not acceptable,
        or a failed encode. */
    static juce::MemoryBlock encode (const juce::Image& image);
};
