#include "gui/OxRenderer/Source/OxRenderer/Agg2D.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"
#include "tests/gui/TestFont.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace
{
    using Bytes = std::array<int, 4>;   // memory order: blue, green, red, fourth byte
    using Position = std::pair<int, int>;

    /** An RGB32 image with every pixel's four bytes as given. */
    juce::Image canvas (int width, int height, Bytes bytes = { 0, 0, 0, 0x77 })
    {
        juce::Image image (juce::Image::RGB, width, height, false, OxImageType());
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int i = 0; i < 4; ++i)
                    data.getPixelPointer (x, y)[i] = (juce::uint8) bytes[(size_t) i];

        return image;
    }

    Bytes bytesAt (const juce::Image& image, int x, int y)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto* p = data.getPixelPointer (x, y);
        return { p[0], p[1], p[2], data.pixelStride == 4 ? p[3] : 0 };
    }

    /** The pixels whose bytes differ from the given ones. */
    std::set<Position> pixelsOtherThan (const juce::Image& image, Bytes bytes)
    {
        std::set<Position> found;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (bytesAt (image, x, y) != bytes)
                    found.insert ({ x, y });

        return found;
    }

    std::set<Position> block (int x, int y, int w, int h)
    {
        std::set<Position> positions;

        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column)
                positions.insert ({ column, row });

        return positions;
    }

    /** A renderer over the whole image, as the software-image hook makes it. */
    struct Renderer : public OxRenderer
    {
        explicit Renderer (const juce::Image& image, juce::Point<int> origin = {})
            : OxRenderer (image, origin, juce::RectangleList<int> (image.getBounds()))
        {
        }

        /** What the current state draws on: the target, or a transparency layer. */
        juce::Image stateImage() const   { return stack->image; }
    };

    const Bytes untouched { 0, 0, 0, 0x77 };

    /** Clearing an image, or ending a transparency layer, draws through a context that
        the default look-and-feel makes: these tests bring the framework's GUI up (no
        window is opened). */
    class WithFrameworkGui : public testing::Test
    {
    protected:
        static void SetUpTestSuite()      { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        static void TearDownTestSuite()   { gui.reset(); }

    private:
        static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };
}

//==============================================================================
TEST (OxRenderer, FastRectanglesWriteTheCachedColourAndNeverTheFourthByte)
{
    auto image = canvas (8, 8);
    Renderer renderer (image);
    renderer.prepare();

    renderer.setFill (juce::Colour (0xff102030));
    renderer.fillRectFast (1, 1, 2, 2);

    EXPECT_EQ (pixelsOtherThan (image, untouched), block (1, 1, 2, 2));
    EXPECT_EQ (bytesAt (image, 2, 2), (Bytes { 0x30, 0x20, 0x10, 0x77 }));

    // Nothing for a transparent colour, an empty rectangle or one outside the clip.
    renderer.setFill (juce::Colour (0x00ffffff));
    renderer.fillRectFast (0, 0, 8, 8);
    renderer.setFill (juce::Colours::white);
    renderer.fillRectFast (4, 4, 0, 3);
    renderer.fillRectFast (4, 4, 3, -1);
    renderer.fillRectFast (8, 0, 4, 4);
    renderer.fillRectFast (-4, -4, 4, 4);
    EXPECT_EQ (pixelsOtherThan (image, untouched), block (1, 1, 2, 2));

    // Opacity replaces the colour's alpha: 0.5 caches 127, and red over black moves
    // 255 x 127 / 256 of the way.
    renderer.setFill (juce::Colours::red.withAlpha (0.1f));
    renderer.setOpacity (0.5f);
    renderer.blendPixel (5, 6);
    EXPECT_EQ (bytesAt (image, 5, 6), (Bytes { 0, 0, 126, 0x77 }));

    // Only the fourth byte of every pixel changes here.
    OxRenderer::setImageAlpha (image, 0x40);
    EXPECT_EQ (bytesAt (image, 2, 2), (Bytes { 0x30, 0x20, 0x10, 0x40 }));
    EXPECT_EQ (bytesAt (image, 7, 7), (Bytes { 0, 0, 0, 0x40 }));
}

TEST (OxRenderer, FastPathsScaleFromTheOriginByTheRoundedScaleAndKeepToTheDeviceClip)
{
    // Doubled: one pixel is 2 x 2 device pixels, placed after the scaling.
    {
        auto image = canvas (16, 16);
        Renderer renderer (image, { 1, 2 });
        renderer.addTransform (juce::AffineTransform::scale (2.0f));
        renderer.setFill (juce::Colours::white);
        renderer.prepare();
        renderer.blendPixel (3, 4);

        EXPECT_EQ (pixelsOtherThan (image, untouched), block (7, 10, 2, 2));
    }

    // At 1.5 the fast paths draw at 2, within the framework's device clip and the image.
    {
        auto image = canvas (10, 10);
        Renderer renderer (image);
        renderer.addTransform (juce::AffineTransform::scale (1.5f));
        renderer.setFill (juce::Colours::white);
        renderer.prepare();
        renderer.fillRectFast (0, 0, 100, 100);
        EXPECT_TRUE (pixelsOtherThan (image, { 255, 255, 255, 0x77 }).empty());
    }

    {
        auto image = canvas (10, 10);
        Renderer renderer (image);
        renderer.addTransform (juce::AffineTransform::scale (1.5f));
        renderer.clipToRectangle ({ 0, 0, 3, 3 });
        renderer.setFill (juce::Colours::white);
        renderer.prepare();
        renderer.fillRectFast (0, 0, 100, 100);

        const auto drawn = pixelsOtherThan (image, untouched);
        EXPECT_EQ (drawn.count ({ 3, 3 }), 1u);

        for (const auto& [x, y] : drawn)
            EXPECT_TRUE (x < 5 && y < 5) << x << ", " << y;
    }
}

TEST (OxRenderer, DeviceImagesAreCopiedOrBlendedPremultipliedWithinTheClip)
{
    juce::Image transparent (juce::Image::ARGB, 3, 1, true, OxImageType());
    auto opaque = canvas (2, 2, { 1, 2, 3, 0x55 });
    juce::Image threeByte (juce::Image::RGB, 2, 2, false, juce::SoftwareImageType());
    threeByte.clear (threeByte.getBounds(), juce::Colour (0xff405060));

    struct Case
    {
        const char* label;
        juce::Image source;
        float scale;
        juce::Rectangle<int> clip;
        juce::Point<int> at;
        std::vector<std::pair<Position, Bytes>> expected;   // every other pixel keeps its bytes
    };

    const Bytes white { 255, 255, 255, 255 };

    const std::vector<Case> cases =
    {
        // Alpha 0 still scales by 255/256 in pairs, all four bytes; an odd last pixel
        // keeps its fourth byte.
        { "transparent ARGB", transparent, 1.0f, { 0, 0, 8, 8 }, { 2, 3 },
          { { { 2, 3 }, { 254, 254, 254, 254 } }, { { 3, 3 }, { 254, 254, 254, 254 } }, { { 4, 3 }, { 254, 254, 254, 255 } } } },
        { "RGB32 copied whole", opaque, 1.0f, { 0, 0, 8, 8 }, { 6, 6 },
          { { { 6, 6 }, { 1, 2, 3, 0x55 } }, { { 7, 6 }, { 1, 2, 3, 0x55 } }, { { 6, 7 }, { 1, 2, 3, 0x55 } }, { { 7, 7 }, { 1, 2, 3, 0x55 } } } },
        { "3-byte RGB copied colour only", threeByte, 1.0f, { 0, 0, 8, 8 }, { 0, 0 },
          { { { 0, 0 }, { 0x60, 0x50, 0x40, 255 } }, { { 1, 0 }, { 0x60, 0x50, 0x40, 255 } }, { { 0, 1 }, { 0x60, 0x50, 0x40, 255 } }, { { 1, 1 }, { 0x60, 0x50, 0x40, 255 } } } },
        { "cut by the clip", opaque, 1.0f, { 0, 0, 7, 7 }, { 6, 6 }, { { { 6, 6 }, { 1, 2, 3, 0x55 } } } },
        { "outside the clip", opaque, 1.0f, { 0, 0, 4, 4 }, { 5, 5 }, {} },
        // At device resolution: 2 x 2 device pixels are one pixel of the caller's.
        { "doubled", opaque, 2.0f, { 0, 0, 4, 4 }, { 1, 1 },
          { { { 2, 2 }, { 1, 2, 3, 0x55 } }, { { 3, 2 }, { 1, 2, 3, 0x55 } }, { { 2, 3 }, { 1, 2, 3, 0x55 } }, { { 3, 3 }, { 1, 2, 3, 0x55 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        auto image = canvas (8, 8, white);
        Renderer renderer (image);
        renderer.addTransform (juce::AffineTransform::scale (c.scale));
        renderer.clipToRectangle (c.clip);
        renderer.drawImageOnRGB (c.source, c.at.x, c.at.y);

        std::set<Position> expectedPositions;

        for (const auto& [position, bytes] : c.expected)
        {
            expectedPositions.insert (position);
            EXPECT_EQ (bytesAt (image, position.first, position.second), bytes) << position.first << ", " << position.second;
        }

        EXPECT_EQ (pixelsOtherThan (image, white), expectedPositions);
    }
}

TEST (OxRenderer, PremultipliedLinesBlendInPairsAndAnOddLastPixelKeepsItsFourthByte)
{
    // Over any count the vector lanes must give what the formula gives per byte.
    for (int count = 1; count <= 9; ++count)
    {
        SCOPED_TRACE (count);

        std::vector<juce::uint8> source ((size_t) count * 4), destination ((size_t) count * 4);

        for (int i = 0; i < count; ++i)
        {
            const auto alpha = (juce::uint8) (i * 37 % 256);
            // Premultiplied colours, and one that is not (its bytes exceed its alpha).
            source[(size_t) i * 4 + 0] = (juce::uint8) (alpha / 2);
            source[(size_t) i * 4 + 1] = (juce::uint8) (i == 4 ? 250 : alpha / 3);
            source[(size_t) i * 4 + 2] = alpha;
            source[(size_t) i * 4 + 3] = alpha;

            for (int b = 0; b < 4; ++b)
                destination[(size_t) (i * 4 + b)] = (juce::uint8) (200 + i + b);
        }

        auto expected = destination;

        for (int i = 0; i < count; ++i)
        {
            const bool inPair = i < count - count % 2;
            const int inverse = 255 - source[(size_t) i * 4 + 3];

            for (int b = 0; b < (inPair ? 4 : 3); ++b)
            {
                const auto k = (size_t) (i * 4 + b);
                expected[k] = (juce::uint8) juce::jmin (255, source[k] + ((destination[k] * inverse) >> 8));
            }
        }

        blendLineARGBtoRGB (destination.data(), source.data(), 4, 4, count);
        EXPECT_EQ (destination, expected);
    }
}

TEST (OxRenderer, SkewedColumnsGrowThinSpansAndWeighRowsByCoverage)
{
    struct Case
    {
        const char* label;
        float top, bottom, limitTop, limitBottom, tent;
        std::vector<std::pair<int, int>> expectedRows;   // row, its value on black in white
    };

    // One pixel: the span 0.2 grows by 0.03 each way, so weight int (0.26 x 255) = 66.
    // A span of 1 grows to 1.25 .. 3.75: coverages 0.75, 1 and 0.75 (which enters twice).
    const Case cases[] =
    {
        { "within one pixel",      2.2f, 2.4f, -100.0f, 100.0f, 0.0f, { { 2, 65 } } },
        { "three rows",            2.0f, 3.0f, -100.0f, 100.0f, 0.0f, { { 1, 190 }, { 2, 254 }, { 3, 142 } } },
        { "limited from row 2",    2.0f, 3.0f, 2.0f,    100.0f, 0.0f, { { 2, 254 }, { 3, 142 } } },
        { "limited before row 3",  2.0f, 3.0f, -100.0f, 3.0f,   0.0f, { { 1, 190 }, { 2, 254 } } },
        { "one pixel ignores limits", 2.2f, 2.4f, 5.0f, 6.0f,   0.0f, { { 2, 65 } } },
        { "tent",                  2.0f, 3.0f, -100.0f, 100.0f, 1.0f, { { 1, 56 }, { 2, 254 }, { 3, 42 } } },
        { "not a number",          2.0f, std::numeric_limits<float>::quiet_NaN(), -100.0f, 100.0f, 0.0f, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        auto image = canvas (8, 8);
        Renderer renderer (image);
        renderer.setFill (juce::Colours::white);
        renderer.prepare();
        renderer.drawSkewedVerticalLine (4, c.top, c.bottom, c.limitTop, c.limitBottom, c.tent);

        std::set<Position> expectedPositions;

        for (const auto& [row, value] : c.expectedRows)
        {
            expectedPositions.insert ({ 4, row });
            EXPECT_EQ (bytesAt (image, 4, row), (Bytes { value, value, value, 0x77 })) << "row " << row;
        }

        EXPECT_EQ (pixelsOtherThan (image, untouched), expectedPositions);
    }
}

TEST (OxRenderer, FractionalRectanglesLinesAndColumnsWeighTheirPixelsAndKeepToTheClip)
{
    struct Case
    {
        const char* label;
        std::function<void (OxRenderer&)> draw;
        std::vector<std::pair<Position, int>> expected;   // white on black: the value of each changed pixel
    };

    // Half-covered pixels get int (0.5 x 255) = 127, which moves black to 126; the
    // blend formula takes a full weight to 254, only whole fills write 255.
    auto rows = [] (std::initializer_list<int> ys, int value)
    {
        std::vector<std::pair<Position, int>> pixels;

        for (int y : ys)
            for (int x = 0; x < 8; ++x)
                pixels.push_back ({ { x, y }, value });

        return pixels;
    };

    const Case cases[] =
    {
        { "sub-pixel rectangle", [] (OxRenderer& r) { r.fillRectFast (1.5f, 1.0f, 2.0f, 1.0f); },
          { { { 1, 1 }, 126 }, { { 2, 1 }, 255 }, { { 3, 1 }, 126 } } },
        { "column", [] (OxRenderer& r) { r.drawVerticalLine_ (2, 1.0f, 3.5f); },
          { { { 2, 1 }, 255 }, { { 2, 2 }, 255 }, { { 2, 3 }, 126 } } },
        // Along x, clipped to the image; on whole rows the far side gets nothing.
        { "line", [] (OxRenderer& r) { r.drawLineFastOnRGB (-5, 2, 20, 2, 1); }, rows ({ 1, 2 }, 254) },
        { "segment", [] (OxRenderer& r) { r.fillVSegment_GradUpDown (6, 1.0f, 3.0f, 0.0f, 100.0f, 3); },
          { { { 6, 1 }, 179 }, { { 6, 2 }, 179 }, { { 6, 3 }, 179 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        auto image = canvas (8, 8);
        Renderer renderer (image);
        renderer.setFill (juce::Colours::white);
        renderer.prepare();
        c.draw (renderer);

        std::set<Position> expectedPositions;

        for (const auto& [position, value] : c.expected)
        {
            expectedPositions.insert (position);
            EXPECT_EQ (bytesAt (image, position.first, position.second), (Bytes { value, value, value, 0x77 }))
                << position.first << ", " << position.second;
        }

        EXPECT_EQ (pixelsOtherThan (image, untouched), expectedPositions);
    }
}

TEST (OxRenderer, SegmentWeightsFollowTheirPowerCurves)
{
    const int columns[] = { 1, 64, 128, 192, 256 };
    const int expected[4][5] = { { 0, 63, 127, 191, 255 },
                                 { 2, 80, 143, 200, 255 },
                                 { 6, 101, 160, 210, 255 },
                                 { 15, 127, 180, 220, 255 } };

    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (SegmentWeightT[row][columns[i]], expected[row][i]) << "row " << row << ", entry " << columns[i];

    for (int row = 0; row < 4; ++row)
        EXPECT_EQ (SegmentWeightT[row][0], 0);
}

TEST (OxRenderer, TheCachedColourComesBackWithTheStateItBelongsTo)
{
    struct Case
    {
        const char* label;
        std::function<void (OxRenderer&)> steps;
        Bytes expected;
    };

    const Case cases[] =
    {
        { "restored state", [] (OxRenderer& r) { r.setFill (juce::Colours::red);
                                                  r.saveState();
                                                  r.setFill (juce::Colours::blue);
                                                  r.restoreState(); },
          { 0, 0, 255, 0x77 } },
        // Restoring brings back exactly what was cached, opacity included.
        { "restored opacity", [] (OxRenderer& r) { r.setFill (juce::Colours::red);
                                                   r.setOpacity (0.5f);
                                                   r.saveState();
                                                   r.setFill (juce::Colours::blue);
                                                   r.restoreState(); },
          { 0, 0, 126, 0x77 } },
        { "nested states", [] (OxRenderer& r) { r.setFill (juce::Colours::red);
                                                r.saveState();
                                                r.setFill (juce::Colours::lime);
                                                r.saveState();
                                                r.setFill (juce::Colours::blue);
                                                r.restoreState();
                                                r.restoreState(); },
          { 0, 0, 255, 0x77 } },
        { "ended layer", [] (OxRenderer& r) { r.setFill (juce::Colours::lime);
                                              r.beginTransparencyLayer (0.5f);
                                              r.setFill (juce::Colours::blue);
                                              r.endTransparencyLayer(); },
          { 0, 255, 0, 0x77 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        auto image = canvas (4, 4);
        Renderer renderer (image);
        c.steps (renderer);
        renderer.prepare();
        renderer.blendPixel (1, 1);

        EXPECT_EQ (bytesAt (image, 1, 1), c.expected);
    }
}

namespace
{
    class OxRendererLayerTest : public WithFrameworkGui {};
}

TEST_F (OxRendererLayerTest, FastPathsAndTheFacadeDrawOnTheLayer)
{
    auto image = canvas (16, 16);
    Renderer renderer (image);
    renderer.clipToRectangle ({ 4, 4, 8, 8 });
    renderer.beginTransparencyLayer (1.0f);

    renderer.setFill (juce::Colours::red);
    renderer.prepare();
    renderer.fillRectFast (5, 5, 2, 2);

    auto& facade = renderer.getAgg2D();
    facade.noLine();
    facade.fillColor (0, 255, 0);
    facade.rectangle (8, 8, 10, 10);

    // The layer holds everything until it ends: the image beneath is untouched, also
    // where the layer's shifted origin would put things.
    EXPECT_TRUE (pixelsOtherThan (image, untouched).empty());

    renderer.endTransparencyLayer();

    EXPECT_EQ (bytesAt (image, 5, 5), (Bytes { 0, 0, 255, 0x77 }));
    EXPECT_EQ (bytesAt (image, 6, 6), (Bytes { 0, 0, 255, 0x77 }));
    EXPECT_EQ (bytesAt (image, 9, 9), (Bytes { 0, 255, 0, 0x77 }));
    EXPECT_EQ (bytesAt (image, 1, 1), untouched);
    EXPECT_EQ (bytesAt (image, 4, 4), untouched);
}

TEST_F (OxRendererLayerTest, SnapshotsOfAnotherTargetAreNotUsedOnANewOne)
{
    auto image = canvas (64, 64);
    const juce::Image speck (juce::Image::RGB, 1, 1, true, OxImageType());
    const Bytes red { 0, 0, 255, 0x77 };

    Renderer renderer (image);
    renderer.setFill (juce::Colours::red);
    renderer.prepare();     // of the whole 64 x 64 window

    // The layer is only 4 x 4; drawing an image there switches to it.
    renderer.clipToRectangle ({ 2, 2, 4, 4 });
    renderer.beginTransparencyLayer (1.0f);
    renderer.drawImageOnRGB (speck, 100, 100);
    renderer.fillRectFast (0, 0, 64, 64);
    EXPECT_TRUE (pixelsOtherThan (renderer.stateImage(), { 0, 0, 0, 0 }).empty()) << "not before prepare";

    renderer.prepare();
    renderer.fillRectFast (0, 0, 64, 64);
    auto& facade = renderer.getAgg2D();

    // Back on the window, the layer's snapshots and the facade are let go with the layer.
    renderer.endTransparencyLayer();
    renderer.drawImageOnRGB (speck, 100, 100);
    renderer.fillRectFast (10, 10, 4, 4);
    facade.noLine();
    facade.fillColor (0, 255, 0);
    facade.rectangle (0, 0, 64, 64);

    EXPECT_EQ (pixelsOtherThan (image, untouched), block (2, 2, 4, 4));
    EXPECT_EQ (bytesAt (image, 3, 3), red);
}

TEST (OxRenderer, TheFacadeFollowsItsRendererAndLeavesWithIt)
{
    const Bytes green { 0, 255, 0, 255 };   // the facade writes alpha too

    auto fillSquareThrough = [] (Agg2D& facade)
    {
        facade.noLine();
        facade.fillColor (0, 255, 0);
        facade.rectangle (1, 1, 3, 3);
    };

    auto first = canvas (6, 6), second = canvas (6, 6);
    Renderer firstRenderer (first);

    {
        // Made later, so the facade was attached to the second image; asking for it
        // through the first renderer brings it back.
        Renderer secondRenderer (second);
        fillSquareThrough (firstRenderer.getAgg2D());
        EXPECT_EQ (bytesAt (first, 2, 2), green);
        EXPECT_TRUE (pixelsOtherThan (second, untouched).empty());

        // Drawing state carries over between requests by the same renderer.
        firstRenderer.getAgg2D().lineWidth (3.0);
        EXPECT_EQ (firstRenderer.getAgg2D().lineWidth(), 3.0);

        fillSquareThrough (secondRenderer.getAgg2D());
        EXPECT_EQ (bytesAt (second, 2, 2), green);
    }

    // The second renderer took the facade with it; the first gets it back.
    auto third = canvas (6, 6);
    auto& facade = [&]() -> Agg2D&
    {
        Renderer thirdRenderer (third);
        return thirdRenderer.getAgg2D();
    }();

    fillSquareThrough (facade);
    EXPECT_TRUE (pixelsOtherThan (third, untouched).empty()) << "a renderer that is gone is not drawn into";

    fillSquareThrough (firstRenderer.getAgg2D());
    EXPECT_EQ (bytesAt (first, 2, 2), green);
}

//==============================================================================
namespace
{
    /** Each test starts and ends without registered fonts (the glyph cache keeps
        pointers into them, so it goes first). */
    class OxRendererTextTest : public WithFrameworkGui
    {
    protected:
        void SetUp() override
        {
            ASSERT_GT (testfont::byteCount(), 0) << "needs fonts-dejavu-core";
            forgetFonts();
        }

        void TearDown() override    { forgetFonts(); }

        static void forgetFonts()
        {
            WexFontCache::deleteInstance();
            OxRendererFontManager::deleteInstance();
        }

        static void registerFont()
        {
            OxRendererFontManager::getInstance()->loadFont ("SV-Bold", testfont::dejaVuSansBold());
        }

        /** The pixels a white 'H' of height 20 changes, its baseline at (4, 24) in the
            caller's coordinates. */
        static std::set<Position> inkOfH (juce::Point<int> origin, float scale, juce::Rectangle<int> clip = { 0, 0, 1000, 1000 })
        {
            auto image = canvas (80, 80);
            Renderer renderer (image, origin);
            renderer.addTransform (juce::AffineTransform::scale (scale));
            renderer.clipToRectangle (clip);
            renderer.setFill (juce::Colours::white);
            renderer.setFont (juce::Font ("SV-Bold", 20.0f, juce::Font::plain));
            renderer.drawGlyph ('H', juce::AffineTransform::translation (4.0f, 24.0f));
            return pixelsOtherThan (image, untouched);
        }
    };
}

TEST_F (OxRendererTextTest, WithoutARegisteredFontGlyphsDrawNothing)
{
    EXPECT_TRUE (inkOfH ({}, 1.0f).empty());

    registerFont();
    EXPECT_FALSE (inkOfH ({}, 1.0f).empty());
}

TEST_F (OxRendererTextTest, GlyphsSitAboveTheirBaselineMoveWithTheOriginScaleAndKeepToTheClip)
{
    // Any name finds the first registered font.
    registerFont();

    const auto plain = inkOfH ({}, 1.0f);
    ASSERT_FALSE (plain.empty());

    // The glyph image's top is at baseline - 0.854 height; its baseline 0.8 of that lower.
    int left = 1000, right = 0, top = 1000, bottom = 0;

    for (const auto& [x, y] : plain)
    {
        left = juce::jmin (left, x);
        right = juce::jmax (right, x + 1);
        top = juce::jmin (top, y);
        bottom = juce::jmax (bottom, y + 1);
    }

    EXPECT_GE (top, 24 - 18);
    EXPECT_LE (bottom, 24 - 3);
    EXPECT_GE (left, 4);
    EXPECT_LE (right, 4 + 20);

    std::set<Position> shifted;

    for (const auto& [x, y] : plain)
        shifted.insert ({ x + 7, y + 5 });

    EXPECT_EQ (inkOfH ({ 7, 5 }, 1.0f), shifted);

    // Doubled: drawn at twice the size from twice the position.
    int doubledTop = 1000, doubledBottom = 0;

    for (const auto& [x, y] : inkOfH ({}, 2.0f))
    {
        doubledTop = juce::jmin (doubledTop, y);
        doubledBottom = juce::jmax (doubledBottom, y + 1);
    }

    EXPECT_NEAR (doubledTop, 2 * top, 2);
    EXPECT_NEAR (doubledBottom, 2 * bottom, 2);

    // Only inside the clip, also under an origin.
    for (const auto& [x, y] : inkOfH ({ 7, 5 }, 1.0f, { 0, 0, 10, 14 }))
        EXPECT_TRUE (x < 17 && y < 19) << x << ", " << y;
}

TEST_F (OxRendererTextTest, AThreeByteTargetEndsWithTheSamePixelsAsAnRGB32One)
{
    registerFont();

    // Everything the renderer draws with, under an origin and a clip of two pieces.
    auto paint = [] (OxRenderer& renderer)
    {
        juce::Graphics g (renderer);
        g.setColour (juce::Colour (0xff203040));
        g.fillRect (0, 0, 30, 20);
        g.setGradientFill ({ juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue, 40.0f, 0.0f, false });
        g.fillEllipse (5.0f, 5.0f, 30.0f, 20.0f);

        renderer.setFill (juce::Colour (0xfff0e0d0));
        renderer.setFont (juce::Font ("SV-Bold", 14.0f, juce::Font::plain));

        for (int i = 0; i < 4; ++i)
            renderer.drawGlyph ("Text"[i], juce::AffineTransform::translation (4.0f + 9.0f * (float) i, 30.0f));

        renderer.setFill (juce::Colour (0x80ffff00));
        renderer.prepare();
        renderer.fillRectFast (20, 2, 30, 6);
        renderer.drawSkewedVerticalLine (12, 3.0f, 9.5f, 0.0f, 100.0f, 1.0f);

        auto& facade = renderer.getAgg2D();
        facade.lineColor (255, 0, 255);
        facade.lineWidth (2.0);
        facade.line (0.0, 38.0, 50.0, 0.0);

        juce::Image picture (juce::Image::ARGB, 6, 6, true, OxImageType());
        picture.clear ({ 1, 1, 4, 4 }, juce::Colour (0xc0008040));
        renderer.drawImageOnRGB (picture, 40, 20);
    };

    auto paintOn = [&] (juce::Image& image)
    {
        // Scattered bytes where nothing draws.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 5), (juce::uint8) (y * 7), (juce::uint8) (x ^ y)));

        juce::RectangleList<int> clip ({ 2, 3, 40, 30 });
        clip.add ({ 30, 25, 28, 20 });
        OxRenderer renderer (image, { 3, 2 }, clip);
        paint (renderer);
    };

    juce::Image rgb32 (juce::Image::RGB, 60, 48, true, OxImageType());
    juce::Image threeByte (juce::Image::RGB, 60, 48, true, juce::SoftwareImageType());
    ASSERT_EQ (juce::Image::BitmapData (threeByte, juce::Image::BitmapData::readOnly).pixelStride, 3);

    paintOn (rgb32);
    paintOn (threeByte);

    int differences = 0;

    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 60; ++x)
        {
            const auto a = bytesAt (rgb32, x, y), b = bytesAt (threeByte, x, y);

            if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2])
                ++differences;
        }

    EXPECT_EQ (differences, 0);

    // The scene did reach both.
    EXPECT_NE (rgb32.getPixelAt (25, 4), juce::Colour ((juce::uint8) 125, (juce::uint8) 28, (juce::uint8) (25 ^ 4)));
}

TEST_F (OxRendererTextTest, ALayerHoldsGlyphsImagesAndFillsUntilItEndsThenAddsThemAtItsOpacity)
{
    registerFont();

    const Bytes grey { 128, 128, 128, 255 };
    constexpr float opacity = 0.5f;

    // Three wide: the last pixel of each row is blended on its own.
    auto opaquePicture = canvas (3, 2, { 0, 255, 0, 0x55 });
    juce::Image premultiplied (juce::Image::ARGB, 3, 2, true, OxImageType());
    premultiplied.clear (premultiplied.getBounds(), juce::Colour (0x80ffffff));

    // A transparent layer takes a premultiplied picture's bytes as they are.
    const auto translucentWhite = bytesAt (premultiplied, 0, 0);
    ASSERT_EQ (translucentWhite[3], 128);

    // Premultiplied bytes as the layer should hold them, where each drawing lands.
    struct Expected { const char* label; Position at; Bytes inLayer; };

    const Expected expected[] =
    {
        { "opaque fill",           { 5, 5 },   { 0, 0, 255, 255 } },
        { "half-transparent fill", { 11, 5 },  { 127, 0, 0, 127 } },
        { "opaque image",          { 17, 5 },  { 0, 255, 0, 255 } },
        { "its odd last pixel",    { 19, 5 },  { 0, 255, 0, 255 } },
        { "premultiplied image",   { 24, 5 },  translucentWhite },
        { "its odd last pixel too",{ 26, 5 },  translucentWhite },
    };

    auto window = [&] (juce::Image::PixelFormat format)
    {
        juce::Image image (format, 60, 40, false, OxImageType());
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                for (int i = 0; i < 4; ++i)
                    data.getPixelPointer (x, y)[i] = (juce::uint8) grey[(size_t) i];

        return image;
    };

    auto drawGlyphH = [] (OxRenderer& renderer, juce::Colour colour)
    {
        renderer.setFill (colour);
        renderer.setFont (juce::Font ("SV-Bold", 20.0f, juce::Font::plain));
        renderer.drawGlyph ('H', juce::AffineTransform::translation (34.0f, 34.0f));
    };

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        SCOPED_TRACE (format == juce::Image::RGB ? "RGB32 window" : "ARGB window");

        auto image = window (format);
        Renderer renderer (image);

        // The layer covers the clip, so its origin is shifted by the clip's corner.
        const juce::Point<int> layerOrigin (2, 3);
        renderer.clipToRectangle ({ layerOrigin.x, layerOrigin.y, 56, 36 });
        renderer.beginTransparencyLayer (opacity);

        renderer.setFill (juce::Colours::red);
        renderer.prepare();
        renderer.fillRectFast (4, 4, 3, 3);
        renderer.setFill (juce::Colour (0x800000ff));
        renderer.prepare();
        renderer.fillRectFast (10, 4, 3, 3);
        renderer.drawImageOnRGB (opaquePicture, 17, 5);
        renderer.drawImageOnRGB (premultiplied, 24, 5);
        drawGlyphH (renderer, juce::Colours::white.withAlpha (0.5f));

        const auto layer = renderer.stateImage();
        ASSERT_TRUE (layer.isARGB());
        EXPECT_TRUE (pixelsOtherThan (image, grey).empty()) << "the window waits for the layer to end";

        for (const auto& e : expected)
            EXPECT_EQ (bytesAt (layer, e.at.first - layerOrigin.x, e.at.second - layerOrigin.y), e.inLayer) << e.label;

        renderer.endTransparencyLayer();

        // Premultiplied over the grey at the layer's opacity.
        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.label);
            const auto drawn = bytesAt (image, e.at.first, e.at.second);

            for (size_t i = 0; i < 3; ++i)
            {
                const float over = (float) grey[i] * (1.0f - opacity * (float) e.inLayer[3] / 255.0f)
                                 + opacity * (float) e.inLayer[i];
                EXPECT_NEAR (drawn[i], over, 2.0f) << "byte " << i;
            }
        }

        // The glyph at half alpha through a half-opaque layer is the glyph at a quarter
        // drawn straight on: compared where its three coverages agree (no colour fringe).
        auto direct = window (format);
        {
            Renderer straight (direct);
            drawGlyphH (straight, juce::Colours::white.withAlpha (0.25f));
        }

        int compared = 0;

        for (int y = 10; y < 40; ++y)
            for (int x = 30; x < 60; ++x)
            {
                const auto reference = bytesAt (direct, x, y);

                if (reference == grey || reference[0] != reference[1] || reference[1] != reference[2])
                    continue;

                ++compared;
                const auto drawn = bytesAt (image, x, y);

                for (size_t i = 0; i < 3; ++i)
                    EXPECT_NEAR (drawn[i], reference[i], 3) << x << ", " << y << " byte " << i;
            }

        EXPECT_GT (compared, 20);
    }
}
