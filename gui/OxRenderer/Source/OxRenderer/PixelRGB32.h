#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

/**
    The pixel of RGB32 images (OxImage.h): four bytes in memory order blue, green, red,
    unused. It is always opaque: none of its operations writes the fourth byte, and
    only getARGB reads it, forcing it to 0xff. Construction leaves the bytes as they are.

    Sources may be the framework's pixel types (ARGB premultiplied, RGB, alpha) or
    another PixelRGB32; it offers the same accessors, so it can be a source for the
    framework's pixel types too.
*/
class PixelRGB32
{
public:
    PixelRGB32() noexcept = default;

    /** The stored word, blue + green x 2^8 + red x 2^16 + fourth byte x 2^24, with its
        top byte forced to 0xff. */
    juce::uint32 getARGB() const noexcept
    {
        juce::uint32 word;
        std::memcpy (&word, this, sizeof (word));
        return juce::ByteOrder::swapIfBigEndian (word) | 0xff000000u;
    }

    juce::uint32 getUnpremultipliedARGB() const noexcept   { return getARGB(); }

    /** blue + red x 2^16 */
    juce::uint32 getRB() const noexcept    { return (juce::uint32) b | ((juce::uint32) r << 16); }

    /** green + 0xff x 2^16 */
    juce::uint32 getAG() const noexcept    { return (juce::uint32) g | 0xff0000u; }

    juce::uint8 getAlpha() const noexcept  { return 0xff; }
    juce::uint8 getRed() const noexcept    { return r; }
    juce::uint8 getGreen() const noexcept  { return g; }
    juce::uint8 getBlue() const noexcept   { return b; }

    // The framework's names for the same values.
    juce::uint32 getInARGBMaskOrder() const noexcept   { return getARGB(); }
    juce::uint32 getEvenBytes() const noexcept         { return getRB(); }
    juce::uint32 getOddBytes() const noexcept          { return getAG(); }

    /** Stores red, green and blue; the alpha is ignored. */
    void setARGB (juce::uint8, juce::uint8 red, juce::uint8 green, juce::uint8 blue) noexcept
    {
        r = red;
        g = green;
        b = blue;
    }

    /** Copies the source's blue, green and red (an ARGB source's premultiplied values as
        they are). */
    template <class Pixel>
    void set (const Pixel& source) noexcept
    {
        b = source.getBlue();
        g = source.getGreen();
        r = source.getRed();
    }

    /** Source over this pixel, by the source's alpha. */
    template <class Pixel>
    void blend (const Pixel& source) noexcept
    {
        auto s = source.getInARGBMaskOrder();
        const auto k = 256u - (s >> 24);
        s += ((getRB() * k) >> 8) & 0x00ff00ffu;
        s += ((juce::uint32) g * k) & 0x0000ff00u;
        storeBytes012 (s);
    }

    /** An opaque source replaces this pixel. */
    void blend (const PixelRGB32& source) noexcept  { set (source); }

    /** Source over this pixel, by the source's alpha times (extraAlpha + 1) / 256. */
    template <class Pixel>
    void blend (const Pixel& source, juce::uint32 extraAlpha) noexcept
    {
        const auto rb = source.getEvenBytes();
        const auto ag = source.getOddBytes() * (extraAlpha + 1);
        const auto k = 256u - (ag >> 24);

        const auto s = ((ag & 0xff00ff00u) | ((((extraAlpha + 1) * rb) >> 8) & 0x00ff00ffu))
                     + (((getRB() * k) >> 8) & 0x00ff00ffu)
                     + (((juce::uint32) g * k) & 0x0000ff00u);
        storeBytes012 (s);
    }

    void desaturate() noexcept
    {
        r = g = b = (juce::uint8) (((int) r + (int) g + (int) b) / 3);
    }

    /** Opaque: nothing to multiply. */
    void multiplyAlpha (float) noexcept {}

private:
    /** Blue, green and red from bytes 0, 1 and 2 of a word in ARGB mask order. */
    void storeBytes012 (juce::uint32 s) noexcept
    {
        b = (juce::uint8) s;
        g = (juce::uint8) (s >> 8);
        r = (juce::uint8) (s >> 16);
    }

    juce::uint8 b, g, r;
    [[maybe_unused]] juce::uint8 unused;   // read only as part of getARGB's word
};

static_assert (sizeof (PixelRGB32) == 4, "an RGB32 pixel is four bytes");
