/*
 * Checks an image type that keeps RGB pictures at four bytes a pixel, in the order blue, green,
 * red and one unused byte. The tests climb from storage to use: strides first, then single-pixel
 * operations compared with the framework's own RGB pixel, then drawing through juce::Graphics, and
 * last conversion and copying. Helpers write and read raw memory, because a colour read back
 * through the image cannot show what happened to the unused byte. That byte is given a
 * recognisable value beforehand, so a stray write to it is noticed. The drawing tests share one
 * global, the default look-and-feel, which has to be put back after use.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/PixelRGB32.h"

#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace
{
    juce::Image makeOxImage (juce::Image::PixelFormat format, int width, int height)
    {
        return juce::Image (format, width, height, true, OxImageType());
    }

    /** The four bytes of every pixel, row by row. */
    std::vector<std::array<juce::uint8, 4>> pixelBytes (const juce::Image& image)
    {
        // The image needs at least three bytes a pixel, since p[0] to p[2] are read without asking
        // the stride.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        std::vector<std::array<juce::uint8, 4>> bytes;

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
            {
                const auto* p = data.getPixelPointer (x, y);
                // The fourth byte is read only where the pixel owns one. With a 3-byte stride p[3]
                // would belong to the next pixel or to the row's padding, so 0 stands in for it.
                bytes.push_back ({ p[0], p[1], p[2], data.pixelStride == 4 ? p[3] : (juce::uint8) 0 });
            }

        return bytes;
    }

    /** Every pixel blue, green, red as given, with the fourth byte as given. */
    void fill (juce::Image& image, std::array<juce::uint8, 4> bytes)
    {
        // For 4-byte formats only: four bytes are copied whatever the stride is, so in a 3-byte
        // format each copy would spill into the next pixel.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                std::memcpy (data.getPixelPointer (x, y), bytes.data(), 4);
    }

    // Compares by ID because createType() makes a new type object on each call. The image must not
    // be null, as its pixel data is used unchecked.
    int typeOf (const juce::Image& image)
    {
        return image.getPixelData()->createType()->getTypeID();
    }
}

//==============================================================================
TEST (RGB32Image, StridesFollowTheFormatWithAtLeastOnePixelPerRow)
{
    struct Case { juce::Image::PixelFormat format; int width, pixelStride, lineStride; };

    // Rows are padded to a multiple of four bytes, and a width of 0 counts as 1. Five
    // single-channel pixels take 5 bytes and round up to 8; none at all count as one byte and
    // round up to 4. The 4-byte formats need no padding, so three pixels give 3 x 4 = 12.
    const Case cases[] =
    {
        { juce::Image::RGB,           3, 4, 12 },
        { juce::Image::RGB,           1, 4, 4 },
        { juce::Image::RGB,           0, 4, 4 },
        { juce::Image::ARGB,          3, 4, 12 },
        { juce::Image::SingleChannel, 3, 1, 4 },
        { juce::Image::SingleChannel, 5, 1, 8 },
        { juce::Image::SingleChannel, 0, 1, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.format) + " x " + juce::String (c.width));

        EXPECT_EQ (OxImagePixelData::pixelStrideFor (c.format), c.pixelStride);
        EXPECT_EQ (OxImagePixelData::lineStrideFor (c.format, c.width), c.lineStride);

        // The framework refuses zero-sized images; the rule above is what they would get.
        if (c.width > 0)
        {
            const auto image = makeOxImage (c.format, c.width, 2);
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

            EXPECT_EQ (image.getFormat(), c.format);
            EXPECT_EQ (data.pixelStride, c.pixelStride);
            EXPECT_EQ (data.lineStride, c.lineStride);
        }
    }

    const auto rgb32 = makeOxImage (juce::Image::RGB, 3, 2);
    EXPECT_TRUE (rgb32.isRGB());
    EXPECT_FALSE (rgb32.isARGB());
    EXPECT_FALSE (rgb32.hasAlphaChannel());
    EXPECT_TRUE (isRGB32 (rgb32));

    // The framework's own RGB is 3 bytes a pixel; its rows are padded to 12 bytes too.
    const juce::Image rgb24 (juce::Image::RGB, 3, 2, true, juce::SoftwareImageType());
    // Three pixels of 3 bytes make 9, padded to 12, which is also the row length of three RGB32
    // pixels. The row stride therefore cannot tell the two layouts apart at this width, and the
    // answer has to come from elsewhere.
    EXPECT_FALSE (isRGB32 (rgb24));
    EXPECT_EQ (juce::Image::BitmapData (rgb24, juce::Image::BitmapData::readOnly).lineStride, 12);
    EXPECT_FALSE (isRGB32 (makeOxImage (juce::Image::ARGB, 3, 2)));
}

TEST (RGB32Image, TheFourthByteIsNeverReadAsAlpha)
{
    auto image = makeOxImage (juce::Image::RGB, 2, 1);
    // In memory order this is blue 0x30, green 0x20, red 0x10 and 0x12 in the unused byte. Taken
    // for alpha, 0x12 would show as 0x12 in the top byte of the results below, where 0xff is
    // expected.
    fill (image, { 0x30, 0x20, 0x10, 0x12 });

    EXPECT_EQ (image.getPixelAt (1, 0), juce::Colour (0xff102030));

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Viewing the image's memory as the pixel type ties the struct's layout to the stride: pixel 1
    // must start exactly four bytes in.
    const auto& pixel = *reinterpret_cast<const PixelRGB32*> (data.getPixelPointer (1, 0));
    EXPECT_EQ (pixel.getARGB(), 0xff102030u);
    EXPECT_EQ (pixel.getAlpha(), 0xff);
}

//==============================================================================
TEST (PixelRGB32, ActsAsTheFrameworksRGBPixelOnItsColourAndNeverWritesTheFourthByte)
{
    // Premultiplied sources, so no colour component exceeds its alpha. They cover fully
    // transparent, opaque, half transparent and the smallest alpha above zero, where rounding
    // differences would show first.
    const std::array<juce::PixelARGB, 4> argbSources { juce::PixelARGB (0, 0, 0, 0), juce::PixelARGB (255, 10, 200, 30),
                                                       juce::PixelARGB (128, 100, 20, 60), juce::PixelARGB (1, 1, 0, 1) };
    juce::PixelRGB rgbSource;
    rgbSource.setARGB (255, 7, 8, 9);
    juce::PixelAlpha alphaSource;
    alphaSource.setAlpha (77);

    using Operation = std::function<void (PixelRGB32&, juce::PixelRGB&)>;
    // Each entry makes the same call on both pixel types, so the framework's pixel supplies the
    // expected result and no blending arithmetic is repeated here. A new operation on PixelRGB32
    // can be covered by adding one entry.
    std::vector<std::pair<juce::String, Operation>> operations;

    for (const auto& source : argbSources)
    {
        const auto label = juce::String::toHexString ((int) source.getInARGBMaskOrder());
        operations.push_back ({ "set " + label, [source] (PixelRGB32& p, juce::PixelRGB& q) { p.set (source); q.set (source); } });
        operations.push_back ({ "blend " + label, [source] (PixelRGB32& p, juce::PixelRGB& q) { p.blend (source); q.blend (source); } });
    }

    operations.push_back ({ "blend RGB", [rgbSource] (PixelRGB32& p, juce::PixelRGB& q) { p.blend (rgbSource); q.blend (rgbSource); } });
    operations.push_back ({ "blend alpha", [alphaSource] (PixelRGB32& p, juce::PixelRGB& q) { p.blend (alphaSource); q.blend (alphaSource); } });
    operations.push_back ({ "desaturate", [] (PixelRGB32& p, juce::PixelRGB& q) { p.desaturate(); q.desaturate(); } });
    operations.push_back ({ "setARGB", [] (PixelRGB32& p, juce::PixelRGB& q) { p.setARGB (3, 4, 5, 6); q.setARGB (3, 4, 5, 6); } });
    operations.push_back ({ "multiplyAlpha", [] (PixelRGB32& p, juce::PixelRGB& q) { p.multiplyAlpha (0.5f); q.multiplyAlpha (0.5f); } });

    for (const auto& [label, operation] : operations)
    {
        SCOPED_TRACE (label);

        std::array<juce::uint8, 4> bytes { 200, 100, 50, 0x12 };   // blue, green, red, unused
        // The pixel is laid over the array instead of being a variable of its own, so that the
        // fourth byte can be inspected after the operation.
        auto& pixel = *reinterpret_cast<PixelRGB32*> (bytes.data());
        juce::PixelRGB reference;
        // The same colour as the bytes above, given as red, green, blue: 50, 100, 200. Both sides
        // must start equal for the comparison to mean anything.
        reference.setARGB (255, 50, 100, 200);

        operation (pixel, reference);

        // The reference is read through its getters, so the check does not depend on the order in
        // which the framework's pixel stores its components.
        EXPECT_EQ (bytes[0], reference.getBlue());
        EXPECT_EQ (bytes[1], reference.getGreen());
        EXPECT_EQ (bytes[2], reference.getRed());
        EXPECT_EQ (bytes[3], 0x12);
    }
}

TEST (PixelRGB32, BlendingWithExtraAlphaRunsFromKeepingToReplacing)
{
    struct Case { const char* label; juce::PixelARGB source; juce::uint32 extraAlpha; std::array<juce::uint8, 4> expected; };

    // Only the two ends of the range are tested, where the result must be exact. The opaque source
    // has red 10, green 200, blue 30 and so lands in memory as 30, 200, 10; at extra alpha 0 the
    // old 200, 100, 50 must survive without a rounding loss.
    const Case cases[] =
    {
        { "opaque, full extra alpha",      juce::PixelARGB (255, 10, 200, 30), 255, { 30, 200, 10, 0x12 } },
        { "opaque, no extra alpha",        juce::PixelARGB (255, 10, 200, 30), 0,   { 200, 100, 50, 0x12 } },
        { "transparent, full extra alpha", juce::PixelARGB (0, 0, 0, 0),       255, { 200, 100, 50, 0x12 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        std::array<juce::uint8, 4> bytes { 200, 100, 50, 0x12 };
        reinterpret_cast<PixelRGB32*> (bytes.data())->blend (c.source, c.extraAlpha);
        EXPECT_EQ (bytes, c.expected);
    }

    // An opaque RGB32 source replaces the colour and leaves the fourth byte.
    std::array<juce::uint8, 4> source { 1, 2, 3, 0x77 }, bytes { 200, 100, 50, 0x12 };
    // The source's fourth byte, 0x77, differs from the destination's 0x12, so copying the pixel as
    // one 4-byte word would be noticed.
    reinterpret_cast<PixelRGB32*> (bytes.data())->blend (*reinterpret_cast<const PixelRGB32*> (source.data()));
    EXPECT_EQ (bytes, (std::array<juce::uint8, 4> { 1, 2, 3, 0x12 }));
}

//==============================================================================
namespace
{
    /** Drawing through juce::Graphics reaches the default look-and-feel, so these tests
        need the framework's GUI. */
    class RGB32DrawingTest : public testsupport::GuiTest {};

    /** Records what the framework asks of it and draws with the framework's renderer. */
    struct RecordingLookAndFeel : public juce::LookAndFeel_V4
    {
        std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& image,
                                                                              juce::Point<int> origin,
                                                                              const juce::RectangleList<int>& clip) override
        {
            ++calls;
            // An Image is a counted handle to its pixels, so keeping it here copies no pixels, and
            // comparing it later asks whether it is the very same picture.
            lastImage = image;
            lastOrigin = origin;
            lastClip = clip;
            // Handing on to the base class gives the caller a working context, so the tests can
            // check the drawn pixels as well as the call.
            return juce::LookAndFeel_V4::createGraphicsContext (image, origin, clip);
        }

        int calls = 0;
        juce::Image lastImage;
        // Starts off the expected origin of 0, 0, so a call that never came cannot pass for a
        // right one.
        juce::Point<int> lastOrigin { -1, -1 };
        juce::RectangleList<int> lastClip;
    };

    /** Installs a look-and-feel as the default for one scope. */
    struct ScopedDefaultLookAndFeel
    {
        explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel)
        {
            // The desktop is given a bare address and does not own the object, so the
            // look-and-feel has to outlive this scope.
            juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
        }

        ~ScopedDefaultLookAndFeel()
        {
            // Null returns to the framework's built-in look-and-feel, not to the one installed
            // before, so these scopes must not be nested.
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        }
    };
}

TEST_F (RGB32DrawingTest, AGraphicsOnAnImageGetsItsContextFromTheDefaultLookAndFeel)
{
    RecordingLookAndFeel lookAndFeel;
    // Declared after the look-and-feel, hence destroyed before it: the default is reset while the
    // object still exists.
    const ScopedDefaultLookAndFeel installed (lookAndFeel);

    for (auto format : { juce::Image::RGB, juce::Image::ARGB, juce::Image::SingleChannel })
    {
        SCOPED_TRACE ((int) format);
        lookAndFeel.calls = 0;

        auto image = makeOxImage (format, 30, 20);

        {
            // The inner block ends the context before the picture and the records are examined.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::white);
        }

        EXPECT_EQ (lookAndFeel.calls, 1);
        EXPECT_EQ (lookAndFeel.lastImage, image);
        EXPECT_EQ (lookAndFeel.lastOrigin, juce::Point<int>());
        EXPECT_EQ (lookAndFeel.lastClip.getNumRectangles(), 1);
        EXPECT_EQ (lookAndFeel.lastClip.getBounds(), juce::Rectangle<int> (30, 20));
        // The far corner of a 30 x 20 image. The image starts out cleared, so full brightness here
        // can only come from the fill.
        EXPECT_EQ (image.getPixelAt (29, 19).getBrightness(), 1.0f) << "the context drew";

        // Clearing an image draws into it as well.
        image.clear (image.getBounds(), juce::Colours::black);
        EXPECT_EQ (lookAndFeel.calls, 2);
    }

    // The framework's own images keep their own way to their renderer.
    juce::Image native (juce::Image::RGB, 30, 20, true);
    juce::Graphics (native).fillAll (juce::Colours::white);
    // Still the two calls counted for the loop's last format; drawing on the native image added
    // none.
    EXPECT_EQ (lookAndFeel.calls, 2);
}

TEST_F (RGB32DrawingTest, FrameworkDrawingChangesOnlyTheColourBytes)
{
    const std::array<juce::uint8, 4> start { 10, 20, 30, 0x12 };

    auto transparent = makeOxImage (juce::Image::ARGB, 4, 2);
    auto opaque = makeOxImage (juce::Image::RGB, 4, 2);
    // The unused byte is 0x77 here and 0x12 in the target, so the two can be told apart after
    // drawing.
    fill (opaque, { 1, 2, 3, 0x77 });

    // What the pixel type makes of a translucent colour, as the renderer blends it.
    std::array<juce::uint8, 4> translucent = start;
    // The colour is premultiplied before blending, so red 255 at alpha 0x80 goes in as about half.
    // Taking the expected bytes from the pixel type keeps this test about the renderer's use of
    // it; the arithmetic is checked against the framework's pixel further up.
    reinterpret_cast<PixelRGB32*> (translucent.data())->blend (juce::Colour (0x80ff8000).getPixelARGB());

    struct Case
    {
        const char* label;
        std::function<void (juce::Graphics&)> draw;
        std::array<juce::uint8, 3> expectedColour;
        // Cases that leave this out expect the starting 0x12 to survive; nullopt switches the
        // check off.
        std::optional<juce::uint8> expectedFourthByte = 0x12;
    };

    // Expected colours are in memory order, so the fill 0xff804020 reads 0x20, 0x40, 0x80. The
    // gradient is red at both ends: it takes the gradient path, yet every pixel has one known
    // result.
    const Case cases[] =
    {
        { "opaque fill",         [] (juce::Graphics& g) { g.fillAll (juce::Colour (0xff804020)); },        { 0x20, 0x40, 0x80 } },
        { "transparent fill",    [] (juce::Graphics& g) { g.fillAll (juce::Colours::transparentBlack); },  { 10, 20, 30 } },
        { "translucent fill",    [] (juce::Graphics& g) { g.fillAll (juce::Colour (0x80ff8000)); },        { translucent[0], translucent[1], translucent[2] } },
        { "gradient fill",       [] (juce::Graphics& g) { g.setGradientFill ({ juce::Colours::red, 0, 0, juce::Colours::red, 4, 0, false });
                                                          g.fillAll(); },                                   { 0, 0, 255 } },
        { "transparent picture", [transparent] (juce::Graphics& g) { g.drawImageAt (transparent, 0, 0); },  { 10, 20, 30 } },
        // Between RGB images of one stride the framework copies runs of whole 4-byte
        // pixels, so there the unused byte may come from the picture.
        { "RGB32 picture",       [opaque] (juce::Graphics& g) { g.drawImageAt (opaque, 0, 0); },            { 1, 2, 3 }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        auto image = makeOxImage (juce::Image::RGB, 4, 2);
        fill (image, start);

        {
            // Destroyed before the bytes are read, so nothing of the drawing is still pending.
            juce::Graphics g (image);
            c.draw (g);
        }

        for (const auto& pixel : pixelBytes (image))
        {
            EXPECT_EQ (pixel[0], c.expectedColour[0]);
            EXPECT_EQ (pixel[1], c.expectedColour[1]);
            EXPECT_EQ (pixel[2], c.expectedColour[2]);

            if (c.expectedFourthByte.has_value())
            {
                EXPECT_EQ (pixel[3], *c.expectedFourthByte);
            }
        }
    }
}

TEST_F (RGB32DrawingTest, PicturesConvertIntoTheTypeUnchangedAndImagesMadeFromThemKeepIt)
{
    // Distinct colours in every pixel, through PNG and back.
    auto picture = makeOxImage (juce::Image::RGB, 5, 3);

    // The largest values, at x = 4 and y = 2, are 200, 160 and 15, so no component wraps when cast
    // to a byte. Red fixes the column and green the row, so swapped or shifted pixels cannot go
    // unnoticed.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixelAt (x, y, juce::Colour ((juce::uint8) (50 * x), (juce::uint8) (80 * y), (juce::uint8) (7 + x * y)));

    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));

    // The stream reads the PNG in place, because false asks for no copy; the output stream must
    // stay alive and unchanged until decoding is done.
    juce::MemoryInputStream in (png.getData(), png.getDataSize(), false);
    const auto decoded = juce::ImageFileFormat::loadFrom (in);
    ASSERT_FALSE (isRGB32 (decoded)) << "decoders make the framework's images";

    const auto converted = OxImageType().convert (decoded);
    EXPECT_TRUE (isRGB32 (converted));
    EXPECT_EQ (typeOf (converted), OxImageType().getTypeID());

    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ (converted.getPixelAt (x, y), picture.getPixelAt (x, y)) << x << ", " << y;

    // Premultiplied bytes are carried over as they are, not through unpremultiplied colours.
    juce::Image translucent (juce::Image::ARGB, 2, 1, true, juce::SoftwareImageType());
    // At alpha 0x40 a stored component has only about 65 levels, so a trip through an
    // unpremultiplied colour could come back changed.
    translucent.setPixelAt (0, 0, juce::Colour (0x40ff8010));
    const auto convertedTranslucent = OxImageType().convert (translucent);
    EXPECT_EQ (convertedTranslucent.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (pixelBytes (convertedTranslucent), pixelBytes (translucent));

    // Images made from one of ours are ours, RGB stays RGB32.
    const juce::Image derived[] = { picture.createCopy(), picture.rescaled (10, 6), picture.getClippedImage ({ 1, 1, 3, 2 }).createCopy(),
                                    picture.convertedToFormat (juce::Image::ARGB).convertedToFormat (juce::Image::RGB) };

    // A plain copy, a resize, a copy of a clipped part and a round trip through ARGB each create a
    // new image in their own way, and each must choose this type again.
    for (const auto& image : derived)
    {
        EXPECT_EQ (typeOf (image), OxImageType().getTypeID());
        EXPECT_TRUE (isRGB32 (image));
    }

    // Compares all four bytes, so the copy must carry the unused one over too.
    EXPECT_EQ (pixelBytes (picture.createCopy()), pixelBytes (picture));
}
