/*
 * Draws into small in-memory images through Agg2D's public calls and compares pixels, pixel counts
 * or whole buffers with values worked out beforehand. Canvas owns the pixels and their guard
 * bytes; attachTo hands them to an Agg2D, which draws there until the next attach. Tests share the
 * instance from sharedAgg, so its state outlives a test, and attaching a new canvas brings back
 * the default settings. Later tests add Ink, which boxes the pixels that text has changed, and
 * imageOf, which lets a Canvas serve as a source image.
 */
#include "gui/OxRenderer/Source/OxRenderer/Agg2D.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Pixel = std::array<int, 4>; // red, green, blue, alpha

    constexpr Pixel black { 0, 0, 0, 255 };
    constexpr Pixel red { 255, 0, 0, 255 };
    constexpr Pixel green { 0, 255, 0, 255 };
    constexpr Pixel white { 255, 255, 255, 255 };

    /** BGRA pixels with a row of guard bytes above and below and guard padding at the
        end of every row, so a write outside the image shows. */
    class Canvas
    {
    public:
        static constexpr std::uint8_t guardByte = 0xa5;
        // Makes the stride differ from width * 4, so code that ignores the stride puts rows in the
        // wrong place: an image 100 wide has a stride of 412 bytes, not 400.
        static constexpr int padding = 12;

        // Everything starts as guard bytes, with two rows more than the image has, and the loops
        // then overwrite just the image. A 10 x 10 canvas has a stride of 52 and 12 rows, 624
        // bytes in all.
        Canvas (int width, int height, Pixel background = black)
            : width (width), height (height), stride (width * 4 + padding),
              bytes ((size_t) ((height + 2) * stride), guardByte)
        {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    set (x, y, background);
        }

        // The Agg2D draws through this pointer afterwards, so the canvas must stay alive for as
        // long as anything is drawn. Attaching resets settings but leaves the pixels as they are,
        // which lets a test choose its own background.
        void attachTo (Agg2D& agg) { agg.attach (pixels(), (unsigned) width, (unsigned) height, stride); }

        std::uint8_t* pixels() { return bytes.data() + stride; }

        // Skips the guard row above and turns the stored blue, green, red, alpha into the
        // red-first order of Pixel. x and y must lie inside the image; nothing checks them.
        Pixel at (int x, int y) const
        {
            const std::uint8_t* p = bytes.data() + (y + 1) * stride + x * 4;
            return { p[2], p[1], p[0], p[3] };
        }

        void set (int x, int y, Pixel c)
        {
            std::uint8_t* p = pixels() + y * stride + x * 4;
            p[0] = (std::uint8_t) c[2];
            p[1] = (std::uint8_t) c[1];
            p[2] = (std::uint8_t) c[0];
            p[3] = (std::uint8_t) c[3];
        }

        // Row -1 is the guard above and row height the guard below; within an image row, offsets
        // from width * 4 on are padding. For a canvas 10 wide, byte 92 is row 0, offset 40: the
        // first padding byte.
        bool guardsIntact() const
        {
            for (int i = 0; i < (int) bytes.size(); ++i)
            {
                const int row = i / stride - 1;
                const bool insideImage = row >= 0 && row < height && i % stride < width * 4;

                if (! insideImage && bytes[(size_t) i] != guardByte)
                    return false;
            }

            return true;
        }

        int countPixels (Pixel c) const
        {
            int n = 0;

            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    n += at (x, y) == c ? 1 : 0;

            return n;
        }

        // Compares guard bytes as well as pixels, so equality with an earlier copy also shows that
        // nothing was written around the image.
        bool operator== (const Canvas& other) const { return bytes == other.bytes; }

        // These come before bytes because members are initialised in the order of declaration, and
        // the size of bytes is computed from stride.
        const int width, height, stride;

    private:
        std::vector<std::uint8_t> bytes;
    };

    std::string describe (Pixel p)
    {
        return "(" + std::to_string (p[0]) + ", " + std::to_string (p[1]) + ", " + std::to_string (p[2]) + ", " + std::to_string (p[3]) + ")";
    }

    Pixel components (Agg2D::ColorType c)
    {
        return { c.r, c.g, c.b, c.a };
    }

    // Alpha counts like the colour components, and one component further off than tolerance is
    // enough to fail. A tolerance of 0 makes it an exact comparison.
    bool near (Pixel a, Pixel b, int tolerance = 1)
    {
        for (size_t i = 0; i < 4; ++i)
            if (std::abs (a[i] - b[i]) > tolerance)
                return false;

        return true;
    }

    // The one instance of the program is long-lived: the tests share one as well.
    Agg2D& sharedAgg()
    {
        // Built at the first call and kept until the program ends, so settings and fonts can carry
        // over from test to test. A test has to attach a canvas again or put back what it changed.
        static auto agg = std::make_unique<Agg2D>();
        return *agg;
    }

    constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
}

//==============================================================================
TEST (Agg2D, AttachStartsFromDefaultsClippedToTheImage)
{
    Agg2D& agg = sharedAgg();
    Canvas before (20, 20);
    before.attachTo (agg);

    // A previous client leaves everything changed.
    agg.lineWidth (7.0);
    agg.lineColor (1, 2, 3);
    agg.fillColor (4, 5, 6, 7);
    agg.blendMode (Agg2D::BlendXor);
    agg.masterAlpha (0.25);
    agg.lineCap (Agg2D::CapButt);
    agg.lineJoin (Agg2D::JoinBevel);
    agg.scale (3.0, 3.0);
    agg.imageFilter (Agg2D::Hanning);
    agg.imageResample (Agg2D::ResampleAlways);
    agg.clipBox (2, 2, 5, 5);

    Canvas canvas (100, 50);
    canvas.attachTo (agg);

    const auto box = agg.clipBox();
    EXPECT_EQ (box.x1, 0.0);
    EXPECT_EQ (box.y1, 0.0);
    EXPECT_EQ (box.x2, 100.0);
    EXPECT_EQ (box.y2, 50.0);
    EXPECT_EQ (agg.blendMode(), Agg2D::BlendAlpha);
    EXPECT_EQ (agg.lineWidth(), 1.0);
    EXPECT_EQ (components (agg.lineColor()), (Pixel { 0, 0, 0, 255 }));
    EXPECT_EQ (components (agg.fillColor()), (Pixel { 255, 255, 255, 255 }));
    EXPECT_EQ (agg.masterAlpha(), 1.0);
    EXPECT_EQ (agg.lineCap(), Agg2D::CapRound);
    EXPECT_EQ (agg.lineJoin(), Agg2D::JoinRound);
    EXPECT_NEAR (agg.worldToScreen (1.0), 1.0, 1e-6);
    EXPECT_EQ (agg.imageFilter(), Agg2D::Bilinear);
    EXPECT_EQ (agg.imageResample(), Agg2D::NoResample);

    // A filled rectangle far larger than the image paints every pixel and nothing else.
    agg.fillColor (255, 0, 0);
    agg.rectangle (-40.0, -40.0, 300.0, 200.0);

    // The rectangle's edges lie outside the image, so the default black outline reaches no pixel
    // and the red count can be the full 5,000.
    EXPECT_EQ (canvas.countPixels (red), 100 * 50);
    EXPECT_TRUE (canvas.guardsIntact());
}

TEST (Agg2D, ResetStateKeepsTheClipBoxAndImageSettingsOnlyWithoutTheFlag)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (10, 10);
    canvas.attachTo (agg);

    agg.clipBox (1, 2, 3, 4);
    agg.imageFilter (Agg2D::Spline36);
    agg.imageResample (Agg2D::ResampleOnZoomOut);
    agg.lineWidth (3.0);

    // Drawing settings go back to their defaults here, while the filter, the resampling and the
    // clip box stay. This call has to come first, since the one with true would wipe the values
    // that are meant to survive.
    agg.resetState (false);
    EXPECT_EQ (agg.imageFilter(), Agg2D::Spline36);
    EXPECT_EQ (agg.imageResample(), Agg2D::ResampleOnZoomOut);
    EXPECT_EQ (agg.lineWidth(), 1.0);
    EXPECT_EQ (agg.clipBox().x2, 3.0);

    agg.resetState (true);
    EXPECT_EQ (agg.imageFilter(), Agg2D::Bilinear);
    EXPECT_EQ (agg.imageResample(), Agg2D::NoResample);
}

TEST (Agg2D, UnusablePixelsAttachNothingAndDrawNothing)
{
    Canvas canvas (10, 10);
    const Canvas untouched = canvas;

    struct Case { const char* name; unsigned char* pixels; unsigned width, height; int stride; };
    // 39 bytes cannot hold 10 pixels of 4 bytes. 0x40000000 pixels take 2^32 bytes, which wraps to
    // 0 in 32-bit arithmetic and would then pass a plain comparison with the stride.
    const Case cases[] = {
        { "null pixels",        nullptr,          10, 10, 40 },
        { "stride too short",   canvas.pixels(),  10, 10, 39 },
        { "width beyond int",   canvas.pixels(),  0x40000000u, 1, 40 },
    };

    {
        Agg2D fresh; // never attached
        fresh.ellipse (5, 5, 4, 4);
        EXPECT_EQ (fresh.clipBox().x2, 0.0);
    }

    Agg2D& agg = sharedAgg();

    for (const auto& c : cases)
    {
        agg.attach (c.pixels, c.width, c.height, c.stride);
        agg.fillColor (255, 0, 0);
        agg.rectangle (-5, -5, 50, 50);
        agg.clearAll (255, 0, 0);
        EXPECT_TRUE (canvas == untouched) << c.name;
        // A box that ends at 0 shows that a refused attach also lets go of the image attached
        // before; otherwise drawing would go on into a buffer that may no longer exist.
        EXPECT_EQ (agg.clipBox().x2, 0.0) << c.name;
    }
}

TEST (Agg2D, ClearAllIgnoresTheClipBoxAndClearClipBoxKeepsToIt)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (20, 10);
    canvas.attachTo (agg);

    agg.clipBox (2, 3, 5, 6); // inclusive in whole pixels: 4 x 4
    agg.clearClipBox (0, 255, 0);
    EXPECT_EQ (canvas.countPixels (green), 16);
    EXPECT_EQ (canvas.at (2, 3), green);
    EXPECT_EQ (canvas.at (5, 6), green);

    agg.clearAll (255, 0, 0);
    EXPECT_EQ (canvas.countPixels (red), 200);
    EXPECT_TRUE (canvas.guardsIntact());
}

TEST (Agg2D, AClipBoxBeyondTheImageDrawsAsTheImageBox)
{
    auto draw = [] (Canvas& canvas, bool farClipBox)
    {
        Agg2D& agg = sharedAgg();
        canvas.attachTo (agg);

        // The corners come in the wrong order as well as far outside, so the box has to be sorted
        // as well as cut down to the image.
        if (farClipBox)
            agg.clipBox (1e9, 1e9, -1e9, -1e9);

        agg.fillColor (255, 0, 0, 200);
        agg.lineColor (0, 255, 0);
        agg.lineWidth (3.0);
        agg.ellipse (-10, 20, 30, 15); // crosses the left edge: its winding must survive
        // Over the 40 columns of the image this line moves by less than a thousandth of a pixel,
        // so it shows as a level stroke near y = 20 though its ends are millions of pixels away.
        agg.line (-5e6, 0, 5e6, 40);
    };

    Canvas imageBox (40, 40), farBox (40, 40);
    draw (imageBox, false);
    draw (farBox, true);

    // Two blank or fully painted canvases would also be equal; these two checks make the
    // comparison mean something.
    EXPECT_GT (imageBox.countPixels (black), 0);
    EXPECT_GT (imageBox.countPixels (green), 0);
    EXPECT_TRUE (imageBox == farBox);
}

//==============================================================================
// A 40 x 40 black canvas; the path is the square 10..30 and strokes are 4 wide, so
// column 9 lies on the stroke outside the fill and 20, 20 inside the fill only.
TEST (Agg2D, DrawPathFlagsChooseFillStrokeOrTheInteriorInTheLineColour)
{
    struct Case
    {
        const char* name;
        Agg2D::DrawPathFlag flag;
        unsigned fillAlpha;
        double width;
        Pixel inside, onOutline, outside;
    };

    // The stroke of width 4 covers 8 to 12 around the left edge. Widths of 0 and below drop the
    // stroke and leave the fill, a fill with alpha 0 leaves the stroke, and the unknown flag draws
    // nothing.
    const Case cases[] = {
        { "fill only",                        Agg2D::FillOnly,          255, 4.0, red,   black, black },
        { "stroke only",                      Agg2D::StrokeOnly,        255, 4.0, black, green, black },
        { "fill and stroke",                  Agg2D::FillAndStroke,     255, 4.0, red,   green, black },
        { "fill and stroke, clear fill",      Agg2D::FillAndStroke,     0,   4.0, black, green, black },
        { "fill and stroke, width 0",         Agg2D::FillAndStroke,     255, 0.0, red,   black, black },
        { "fill and stroke, negative width",  Agg2D::FillAndStroke,     255, -3.0, red,  black, black },
        { "interior in the line colour",      Agg2D::FillWithLineColor, 255, 4.0, green, black, black },
        { "unknown flag",                     (Agg2D::DrawPathFlag) 4,  255, 4.0, black, black, black },
    };

    Agg2D& agg = sharedAgg();

    for (const auto& c : cases)
    {
        Canvas canvas (40, 40);
        canvas.attachTo (agg);
        agg.fillColor (255, 0, 0, c.fillAlpha);
        agg.lineColor (0, 255, 0);
        agg.lineWidth (c.width);

        agg.resetPath();
        agg.moveTo (10, 10);
        agg.lineTo (30, 10);
        agg.lineTo (30, 30);
        agg.lineTo (10, 30);
        agg.closePolygon();
        agg.drawPath (c.flag);

        EXPECT_EQ (canvas.at (20, 20), c.inside) << c.name << ": " << describe (canvas.at (20, 20));
        EXPECT_EQ (canvas.at (9, 20), c.onOutline) << c.name << ": " << describe (canvas.at (9, 20));
        EXPECT_EQ (canvas.at (3, 20), c.outside) << c.name;
    }
}

TEST (Agg2D, ShapesReplaceThePathAndFillOrOnlyStroke)
{
    struct Case
    {
        const char* name;
        std::function<void (Agg2D&)> draw;
        bool filled;
    };

    // Four points as x, y pairs; the count passed to polygon and polyline is in points, so 4
    // stands for these 8 numbers. The lambdas below hold a reference to the array.
    double diamond[] = { 20, 5, 35, 20, 20, 35, 5, 20 };

    // Each shape surrounds or crosses the centre 20, 20 and passes through 20, 5 or
    // 5, 20 (or both), where its outline lies.
    const Case cases[] = {
        { "rectangle",     [] (Agg2D& a) { a.rectangle (5, 5, 35, 35); }, true },
        { "triangle",      [] (Agg2D& a) { a.triangle (5, 5, 35, 5, 20, 35); }, true },
        { "rounded rect",  [] (Agg2D& a) { a.roundedRect (5, 5, 35, 35, 6); }, true },
        { "rounded rect rx ry", [] (Agg2D& a) { a.roundedRect (5, 5, 35, 35, 6, 3); }, true },
        { "rounded rect four radii", [] (Agg2D& a) { a.roundedRect (5, 5, 35, 35, 2, 3, 4, 5); }, true },
        // Negative radii are lengths too; AGG alone would blow them up to an endless corner.
        { "rounded rect, negative radius", [] (Agg2D& a) { a.roundedRect (5, 5, 35, 35, 6, -1e-204); }, true },
        { "ellipse",       [] (Agg2D& a) { a.ellipse (20, 20, 15, 15); }, true },
        { "star",          [] (Agg2D& a) { a.star (20, 20, 8, 15, -Agg2D::pi() / 2, 5); }, true },
        { "polygon",       [&] (Agg2D& a) { a.polygon (diamond, 4); }, true },
        { "polyline",      [&] (Agg2D& a) { a.polyline (diamond, 4); }, false },
        { "arc",           [] (Agg2D& a) { a.arc (20, 20, 15, 15, 0, 2 * Agg2D::pi()); }, false },
        { "quadratic",     [] (Agg2D& a) { a.curve (5, 5, 20, 5, 35, 5); }, false },
        { "cubic",         [] (Agg2D& a) { a.curve (5, 5, 15, 5, 25, 5, 35, 5); }, false },
        { "line",          [] (Agg2D& a) { a.line (5, 5, 35, 5); }, false },
    };

    Agg2D& agg = sharedAgg();

    for (const auto& c : cases)
    {
        Canvas canvas (40, 40);
        canvas.attachTo (agg);
        agg.fillColor (255, 0, 0);
        agg.lineColor (0, 255, 0);
        agg.lineWidth (3.0);

        // A leftover path must not be drawn again.
        agg.resetPath();
        agg.addLine (0, 39, 39, 39);

        c.draw (agg);

        EXPECT_EQ (canvas.at (20, 20), c.filled ? red : black) << c.name;
        EXPECT_GT (canvas.countPixels (green), 20) << c.name;
        // No shape goes below 35, or 36.5 with its stroke, so colour in row 39 could only come
        // from the leftover line.
        EXPECT_EQ (canvas.at (20, 39), black) << c.name;
    }
}

TEST (Agg2D, EllipseDirectionAndFillingRuleMakeHoles)
{
    struct Case { const char* name; Agg2D::Direction inner; bool evenOdd; bool centreFilled; };
    // Inside both circles the winding number is 1 + 1 = 2 for equal directions and 1 - 1 = 0 for
    // opposite ones. Non-zero fills the 2 and leaves the 0 empty; even-odd leaves the 2 empty as
    // well.
    const Case cases[] = {
        { "same direction, non-zero",     Agg2D::PositiveSweep, false, true },
        { "opposite direction, non-zero", Agg2D::NegativeSweep, false, false },
        { "same direction, even-odd",     Agg2D::PositiveSweep, true,  false },
    };

    Agg2D& agg = sharedAgg();

    for (const auto& c : cases)
    {
        Canvas canvas (40, 40);
        canvas.attachTo (agg);
        agg.fillColor (255, 0, 0);
        agg.fillEvenOdd (c.evenOdd);

        agg.resetPath();
        agg.addEllipse (20, 20, 18, 18, Agg2D::PositiveSweep);
        agg.addEllipse (20, 20, 8, 8, c.inner);
        agg.drawPath (Agg2D::FillOnly);
        // Put back for later tests, since the setting belongs to the shared instance.
        agg.fillEvenOdd (false);

        EXPECT_EQ (canvas.at (20, 20), c.centreFilled ? red : black) << c.name;
        // About 14 pixels above the centre, so between the radii 8 and 18, where the winding
        // number is 1 and either rule fills.
        EXPECT_EQ (canvas.at (20, 6), red) << c.name;
    }
}

TEST (Agg2D, RelativePathSegmentsContinueFromTheLastVertex)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (40, 40);
    canvas.attachTo (agg);
    agg.fillColor (255, 0, 0);

    agg.resetPath();
    agg.moveTo (5, 5);
    agg.moveRel (5, 5);   // 10, 10
    agg.horLineRel (10);  // 20, 10
    agg.verLineRel (10);  // 20, 20
    agg.lineRel (-5, 0);  // 15, 20
    agg.horLineTo (10);   // 10, 20
    agg.closePolygon();
    agg.drawPath (Agg2D::FillOnly);

    EXPECT_EQ (canvas.countPixels (red), 100);
    EXPECT_EQ (canvas.at (10, 10), red);
    EXPECT_EQ (canvas.at (19, 19), red);
}

TEST (Agg2D, APathWithoutALeadingMoveStartsAtItsFirstPoint)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (40, 40);
    canvas.attachTo (agg);
    agg.noLine();
    agg.fillColor (0, 255, 0);
    agg.rectangle (0, 0, 1, 1); // leaves the rasteriser at the image's corner

    agg.fillColor (255, 0, 0);
    agg.resetPath();
    agg.lineTo (10, 10);
    agg.lineTo (30, 10);
    agg.lineTo (30, 30);
    agg.lineTo (10, 30);
    agg.closePolygon();
    agg.drawPath (Agg2D::FillOnly);

    // The square is 20 x 20. Were the first lineTo to continue from the rasteriser's last position
    // at the corner, the fill would reach towards 0, 0, and the count and the pixel at 5, 5 would
    // show it.
    EXPECT_EQ (canvas.countPixels (red), 400);
    EXPECT_EQ (canvas.at (5, 5), black);
}

//==============================================================================
TEST (Agg2D, TransformationsApplyAfterTheCurrentMatrix)
{
    struct Case
    {
        const char* name;
        std::function<void (Agg2D&)> transform;
        double worldX, worldY, screenX, screenY;
        double unitLength;
    };

    const double para[] = { 10, 10, 30, 10, 30, 50 };

    // With scale first, x goes 3, 6, 16; with translate first it goes 3, 13, 26. The meeting
    // viewports scale by 5, the smaller of 10 and 5, which makes the picture 50 wide and leaves 50
    // of the 100 over: 25 on the left when centred, 50 when pushed right.
    const Case cases[] = {
        { "scale",                [] (Agg2D& a) { a.scale (2, 2); },                        3, 4, 6, 8, 2.0 },
        { "translate after scale moves in screen units",
                                  [] (Agg2D& a) { a.scale (2, 2); a.translate (10, 0); },   3, 4, 16, 8, 2.0 },
        { "scale after translate scales the offset",
                                  [] (Agg2D& a) { a.translate (10, 0); a.scale (2, 2); },   3, 4, 26, 8, 2.0 },
        { "rotation keeps lengths", [] (Agg2D& a) { a.rotate (Agg2D::pi() / 2); },          1, 0, 0, 1, 1.0 },
        { "skew",                 [] (Agg2D& a) { a.skew (Agg2D::pi() / 4, 0); },           0, 2, 2, 2, std::sqrt (2.5) },
        { "parallelogram",        [&] (Agg2D& a) { a.parallelogram (0, 0, 1, 1, para); },   1, 1, 30, 50, std::sqrt (2000.0) * 0.7071068 },
        { "viewport stretch",     [] (Agg2D& a) { a.viewport (0, 0, 10, 10, 0, 0, 100, 50, Agg2D::Anisotropic); }, 10, 10, 100, 50, std::sqrt (125.0) * 0.7071068 },
        { "viewport meet, centred", [] (Agg2D& a) { a.viewport (0, 0, 10, 10, 0, 0, 100, 50, Agg2D::XMidYMid); }, 0, 0, 25, 0, 5.0 },
        { "viewport meet, right", [] (Agg2D& a) { a.viewport (0, 0, 10, 10, 0, 0, 100, 50, Agg2D::XMaxYMax); }, 0, 0, 50, 0, 5.0 },
        { "matrix",               [] (Agg2D& a) { a.affine (Agg2D::Transformations { { 0, 3, -3, 0, 1, 2 } }); }, 1, 0, 1, 5, 3.0 },
    };

    Agg2D& agg = sharedAgg();

    for (const auto& c : cases)
    {
        // No canvas is attached in this test: the matrix works without an image, so it has to be
        // reset by hand before each case.
        agg.resetTransformations();
        c.transform (agg);

        double x = c.worldX, y = c.worldY;
        agg.worldToScreen (x, y);
        EXPECT_NEAR (x, c.screenX, 1e-9) << c.name;
        EXPECT_NEAR (y, c.screenY, 1e-9) << c.name;
        // The expected lengths are those of the transformed diagonal 1, 1 divided by the square
        // root of 2. Skewing turns 1, 1 into 2, 1, and sqrt (5) * 0.7071 is sqrt (2.5); the
        // parallelogram turns it into 20, 40, which gives sqrt (2000) * 0.7071.
        EXPECT_NEAR (agg.worldToScreen (1.0), c.unitLength, 1e-6) << c.name;

        agg.screenToWorld (x, y);
        EXPECT_NEAR (x, c.worldX, 1e-9) << c.name;
        EXPECT_NEAR (y, c.worldY, 1e-9) << c.name;

        // The matrix comes back in AGG's order and can be put back.
        const Agg2D::Transformations saved = agg.transformations();
        // Without this reset the saved matrix would replace an equal one, and a setter that did
        // nothing would pass.
        agg.resetTransformations();
        agg.transformations (saved);
        x = c.worldX, y = c.worldY;
        agg.worldToScreen (x, y);
        EXPECT_NEAR (x, c.screenX, 1e-9) << c.name;
    }

    agg.resetTransformations();
}

TEST (Agg2D, ScaledStrokesWidenAndAlignedPointsSitOnPixelCentres)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (60, 40);
    canvas.attachTo (agg);

    agg.scale (2, 2);
    agg.lineColor (255, 255, 255);
    agg.lineWidth (1.0);
    agg.lineCap (Agg2D::CapButt);
    agg.line (5, 10, 25, 10); // screen row 20, from y 19 to 21

    int fullRows = 0;

    for (int y = 0; y < 40; ++y)
    {
        // Half a pixel of shift would spread the stroke over three rows, grey in the outer two.
        // Column 30 lies well between the butt ends at 10 and 50, so each row there must be fully
        // white or fully black.
        EXPECT_TRUE (canvas.at (30, y) == white || canvas.at (30, y) == black) << "row " << y << " is partly covered";
        fullRows += canvas.at (30, y) == white ? 1 : 0;
    }

    EXPECT_EQ (fullRows, 2);
    EXPECT_EQ (canvas.at (30, 19), white);

    double x = 1.2, y = 3.9; // screen 2.4, 7.8
    // Moves the point to a pixel centre on screen and back into world units: 2.4 becomes 2.5 and
    // then 1.25, 7.8 becomes 7.5 and then 3.75.
    agg.alignPoint (x, y);
    EXPECT_DOUBLE_EQ (x, 1.25);
    EXPECT_DOUBLE_EQ (y, 3.75);

    EXPECT_TRUE (agg.inBox (29.9, 19.9));
    EXPECT_FALSE (agg.inBox (30.0, 10.0)); // screen x 60 is one past the last column
    EXPECT_FALSE (agg.inBox (notANumber, 1.0));
    EXPECT_FALSE (agg.inBox (1e300, 1.0));
}

TEST (Agg2D, CurvesAreFlattenedForTheScreenMagnification)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (400, 400);
    canvas.attachTo (agg);
    // The magnification is set before the ellipse is drawn because the flattening depends on it:
    // radius 1 becomes 100 pixels around 200, 200.
    agg.scale (100, 100);
    agg.fillColor (255, 0, 0);
    agg.noLine();

    // A circle of radius 1 shown 100 px wide. Flattened for a unit scale, its quarter
    // arcs would be a few chords, the nearest 71 to 77 px from the centre.
    agg.ellipse (2, 2, 1, 1);

    // Tries 126 directions, 4.9 pixels apart along the rim. A pixel holding a point at radius 98
    // reaches at most 1.42 pixels farther, to 99.42, so it lies wholly inside the circle of radius
    // 100 and must be solid red.
    for (double angle = 0.0; angle < 2 * Agg2D::pi(); angle += 0.05)
    {
        const int x = (int) std::floor (200 + 98 * std::cos (angle));
        const int y = (int) std::floor (200 + 98 * std::sin (angle));
        ASSERT_EQ (canvas.at (x, y), red) << "angle " << angle;
    }
}

// A connection to a pin left of its start loops out and back: both turns lie beyond
// the chord's ends, where flattening by distance from the chord's line alone ends early.
TEST (Agg2D, ConnectionsLoopingBackAreDrawnOutToTheirTurns)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (300, 30);
    canvas.attachTo (agg);
    agg.lineColor (255, 255, 255);
    agg.lineWidth (2.0);

    const double x1 = 210, y1 = 12, x2 = 60, y2 = 15, pull = 95; // as the graph editor pulls
    // The control points lie at x = 305 and x = -35, both outside the image, but the curve itself
    // turns at about x = 227 and x = 43, some 17 pixels past its ends.
    agg.curve (x1, y1, x1 + pull, y1, x2 - pull, y2, x2, y2);

    // Where the curve turns, sampled finely.
    double right = x1, left = x2;

    for (int i = 0; i <= 10000; ++i)
    {
        const double t = i / 10000.0, u = 1.0 - t;
        const double x = u * u * u * x1 + 3 * u * u * t * (x1 + pull) + 3 * u * t * t * (x2 - pull) + t * t * t * x2;
        right = std::max (right, x);
        left = std::min (left, x);
    }

    // The stroke reaches a pixel past each turn.
    auto columnCovered = [&] (int x)
    {
        // A column counts when a pixel in it is more than half covered: with a white stroke on
        // black, the red component is the coverage.
        for (int y = 0; y < canvas.height; ++y)
            if (canvas.at (x, y)[0] > 128)
                return true;

        return false;
    };

    EXPECT_TRUE (columnCovered ((int) std::floor (right))) << "right turn at " << right;
    EXPECT_TRUE (columnCovered ((int) std::floor (left) - 1)) << "left turn at " << left;
    // The stroke reaches 1 pixel past the turn, to about 227.9, so column 228 has to stay dark: a
    // curve drawn too far out fails as well.
    EXPECT_FALSE (columnCovered ((int) std::floor (right) + 2));
}

//==============================================================================
TEST (Agg2D, MasterAlphaFadesCoverageUntilTheNextAttach)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (20, 20);
    canvas.attachTo (agg);

    agg.masterAlpha (0.5);
    agg.fillColor (255, 255, 255);
    agg.noLine();
    agg.rectangle (2, 2, 8, 8);
    EXPECT_TRUE (near (canvas.at (5, 5), { 128, 128, 128, 255 })) << describe (canvas.at (5, 5));

    agg.rectangle (12, 2, 18, 8); // still faded
    EXPECT_TRUE (near (canvas.at (15, 5), { 128, 128, 128, 255 })) << describe (canvas.at (15, 5));

    // Same pixels, fresh settings. The default black outline is back too, but the pixel checked at
    // 5, 15 is well inside the rectangle and clear of it.
    canvas.attachTo (agg);
    EXPECT_EQ (agg.masterAlpha(), 1.0);
    agg.fillColor (255, 255, 255);
    agg.rectangle (2, 12, 8, 18);
    EXPECT_EQ (canvas.at (5, 15), white);
}

TEST (Agg2D, BadCoverageSettingsNeverPaintOutsideShapes)
{
    struct Case { const char* name; double alpha, gamma; bool shapeDrawn; };
    // pow (0, 0) is 1 and pow (0, -2) is infinite, so a gamma table taken straight from pow would
    // give full coverage to pixels no shape touches, and the gap would be painted. A bad gamma has
    // to leave the shape drawn; a negative or NaN alpha hides it, and 5.0 still draws solid white.
    const Case cases[] = {
        { "gamma 0",         1.0, 0.0,  true },
        { "negative gamma",  1.0, -2.0, true },
        { "NaN gamma",       1.0, notANumber,  true },
        { "negative alpha",  -1.0, 1.0, false },
        { "NaN alpha",       notANumber, 1.0,  false },
        { "alpha above 1",   5.0, 1.0,  true },
    };

    Agg2D& agg = sharedAgg();

    for (const auto& c : cases)
    {
        Canvas canvas (30, 10);
        canvas.attachTo (agg);
        agg.masterAlpha (c.alpha);
        agg.antiAliasGamma (c.gamma);
        agg.fillColor (255, 255, 255);
        agg.noLine();

        // Two shapes on the same rows: the gap between them must stay clear.
        agg.resetPath();
        agg.addEllipse (5, 5, 4, 4, Agg2D::PositiveSweep);
        agg.addEllipse (25, 5, 4, 4, Agg2D::PositiveSweep);
        agg.drawPath (Agg2D::FillOnly);

        EXPECT_EQ (canvas.at (15, 5), black) << c.name;
        EXPECT_EQ (canvas.at (5, 5) == white, c.shapeDrawn) << c.name << ": " << describe (canvas.at (5, 5));
    }
}

TEST (Agg2D, ColourComponentsAreStoredTruncatedToEightBits)
{
    Agg2D& agg = sharedAgg();

    // Only the low eight bits are kept, with no clamping: 256 becomes 0, 257 becomes 1 and 511
    // becomes 255. With three arguments alpha is 255.
    agg.lineColor (256, 257, 255, 256);
    agg.fillColor (511, 0, 1);
    agg.imageBlendColor (256, 256, 256, 256);

    EXPECT_EQ (components (agg.lineColor()), (Pixel { 0, 1, 255, 0 }));
    EXPECT_EQ (components (agg.fillColor()), (Pixel { 255, 0, 1, 255 }));
    EXPECT_EQ (components (agg.imageBlendColor()), (Pixel { 0, 0, 0, 0 }));

    // An alpha of 256 is transparent: nothing is drawn.
    Canvas canvas (20, 20);
    const Canvas untouched = canvas;
    canvas.attachTo (agg);
    agg.fillColor (255, 255, 255, 256);
    agg.lineColor (255, 255, 255, 256);
    agg.ellipse (10, 10, 8, 8);
    EXPECT_TRUE (canvas == untouched);
}

//==============================================================================
// Half-transparent source (100, 150, 250, 128) over the opaque pixel (200, 100, 50).
TEST (Agg2D, BlendModesSelectTheCompositingOperationByNumber)
{
    using ColorType = Agg2D::ColorType;
    using Order = Agg2D::ComponentOrder;
    using AggTable = agg::comp_op_table_rgba<ColorType, Order>;

    const Pixel destination { 200, 100, 50, 255 };
    const ColorType source (100, 150, 250, 128);

    // What AGG's own table entry does to the pixel, for the operations it still has.
    auto aggResult = [&] (int aggIndex)
    {
        std::uint8_t p[4] = { (std::uint8_t) destination[2], (std::uint8_t) destination[1], (std::uint8_t) destination[0], 255 };
        // The table's functions expect colours already multiplied by alpha, and
        // ColorType::multiply does that: with alpha 128, the source 100, 150, 250 becomes 50, 75,
        // 125. Full cover leaves the operation alone to decide the result.
        AggTable::g_comp_op_func[aggIndex] (p, ColorType::multiply (source.r, source.a), ColorType::multiply (source.g, source.a),
                                            ColorType::multiply (source.b, source.a), source.a, agg::cover_full);
        return Pixel { p[2], p[1], p[0], p[3] };
    };

    std::array<Pixel, 29> expected;
    std::array<int, 29> tolerance {}; // hand-computed results may round either way

    for (int mode = 0; mode <= 12; ++mode)
        expected[(size_t) mode] = aggResult (mode);

    // Mode 13 is worked out by hand below, and from there on the modes run one ahead of AGG's
    // table: mode 14 is entry 13 and mode 24 is entry 23.
    for (int mode = 14; mode <= 24; ++mode)
        expected[(size_t) mode] = aggResult (mode - 1);

    // Destination less premultiplied source, stopping at 0: 200 - 50, 100 - 75, and 50 - 125 cut
    // to 0.
    expected[13] = { 150, 25, 0, 255 };    // minus
    expected[25] = { 192, 98, 13, 255 };   // contrast
    // Mixes the pixel with its opposite by alpha: 200 * 127/255 + 55 * 128/255 is 127.2.
    expected[26] = { 127, 128, 128, 255 }; // invert
    // Here the opposite is weighted by the premultiplied source colour: 200 * 127/255 + 55 *
    // 50/255 is 110.4.
    expected[27] = { 110, 95, 125, 255 };  // invert by the source colour
    expected[28] = { 150, 125, 150, 255 }; // plain alpha blending

    for (size_t mode : { 13, 25, 26, 27 })
        tolerance[mode] = 1;

    // The colours are chosen so that neighbouring operations differ: a shifted table
    // shows.
    for (size_t mode = 1; mode < expected.size(); ++mode)
        ASSERT_NE (expected[mode], expected[mode - 1]) << "mode " << mode;

    Agg2D& agg = sharedAgg();

    for (int mode = 0; mode <= 28; ++mode)
    {
        Canvas canvas (20, 20, destination);
        canvas.attachTo (agg);
        agg.blendMode ((Agg2D::BlendMode) mode);
        agg.fillColor (source);
        agg.noLine();
        agg.ellipse (10, 10, 8, 8);

        EXPECT_EQ (agg.blendMode(), mode);
        EXPECT_TRUE (near (canvas.at (10, 10), expected[(size_t) mode], tolerance[(size_t) mode])) << "mode " << mode << ": " << describe (canvas.at (10, 10))
                                                                         << " instead of " << describe (expected[(size_t) mode]);
        EXPECT_TRUE (canvas.guardsIntact()) << "mode " << mode;
    }

    for (int outOfRange : { -1, 29, 1000, std::numeric_limits<int>::min() })
    {
        Canvas canvas (20, 20, destination);
        canvas.attachTo (agg);
        // Puts a mode other than the default in place first, so that the BlendAlpha read back must
        // come from the rejected number and not from attaching.
        agg.blendMode (Agg2D::BlendMultiply);
        agg.blendMode ((Agg2D::BlendMode) outOfRange);
        agg.fillColor (source);
        agg.noLine();
        agg.ellipse (10, 10, 8, 8);

        EXPECT_EQ (agg.blendMode(), Agg2D::BlendAlpha) << outOfRange;
        EXPECT_EQ (canvas.at (10, 10), expected[28]) << outOfRange;
    }
}

//==============================================================================
// Positions come from project files: far or broken coordinates must neither overflow
// the rasteriser's integers nor hang the flattening, and draw nothing off screen.
TEST (Agg2D, FarAndNonFiniteGeometryDrawsNothing)
{
    struct Case { const char* name; std::function<void (Agg2D&)> draw; };

    // Some cases are merely far away, others spoil one number or the matrix. Scaling by 1e300
    // twice overflows to infinity; scaling by 0 leaves a matrix without an inverse; in the unit
    // precision case 1e-290 * 1e300 still puts the edges at 1e10 pixels. Comparisons with NaN are
    // false, so a test such as x > limit does not catch it.
    const Case cases[] = {
        { "rectangle at 1e7 px",      [] (Agg2D& a) { a.rectangle (1e7, 1e7, 1e7 + 20, 1e7 + 20); } },
        { "ellipse at -1e7 px",       [] (Agg2D& a) { a.ellipse (-1e7, 10, 5, 5); } },
        { "curve at 1e9 px",          [] (Agg2D& a) { a.curve (1e9, 0, 2e9, 5, 2e9, 10, 1e9, 20); } },
        { "rectangle at 1e300",       [] (Agg2D& a) { a.rectangle (1e300, 0, 1e300, 20); } },
        { "curve through 1e300",      [] (Agg2D& a) { a.curve (0, 0, 1e300, -1e300, -1e300, 1e300, 10, 10); } },
        { "NaN vertex",               [] (Agg2D& a) { a.rectangle (2, 2, notANumber, 18); } },
        { "NaN control point",        [] (Agg2D& a) { a.curve (2, 2, notANumber, 5, 10, 10, 18, 18); } },
        { "infinite vertex",          [] (Agg2D& a) { a.line (2, 2, infinity, 10); } },
        { "NaN radius",               [] (Agg2D& a) { a.ellipse (10, 10, notANumber, 5); } },
        { "NaN rounded corner",       [] (Agg2D& a) { a.roundedRect (2, 2, 18, 18, notANumber); } },
        { "NaN rounded box, huge corner", [] (Agg2D& a) { a.roundedRect (1575, notANumber, 0, 0, 1e300, 0); } },
        { "huge rounded corner",      [] (Agg2D& a) { a.roundedRect (-1e300, -1e300, 1e300, 1e300, 1e299); } },
        { "huge rounded corner, unit precision", [] (Agg2D& a) { a.scale (1e-290, 1e-290); a.roundedRect (-1e300, -1e300, 1e300, 1e300, 1e299, 1e299); } },
        { "NaN rotation",             [] (Agg2D& a) { a.rotate (notANumber); a.rectangle (2, 2, 18, 18); } },
        { "overflowing scale",        [] (Agg2D& a) { a.scale (1e300, 1e300); a.scale (1e300, 1e300); a.ellipse (0.01, 0.01, 0.005, 0.005); } },
        { "collapsing scale",         [] (Agg2D& a) { a.scale (0, 0); a.curve (466, 1538, 466, 2, 1.8e169, 0, 0, 1.2e164); } },
        { "NaN clip box",             [] (Agg2D& a) { a.clipBox (notANumber, 0, 20, 20); a.rectangle (2, 2, 18, 18); } },
        { "NaN line width",           [] (Agg2D& a) { a.noFill(); a.lineWidth (notANumber); a.rectangle (2, 2, 18, 18); } },
        { "huge line width",          [] (Agg2D& a) { a.noFill(); a.lineWidth (1e300); a.line (2, 2, 18, 18); } },
        { "empty polygon",            [] (Agg2D& a) { a.polygon (nullptr, 3); double xy[2] = { 1, 1 }; a.polygon (xy, -1); a.polyline (xy, 0); } },
        { "no rays",                  [] (Agg2D& a) { a.star (10, 10, 5, 8, 0, 0); a.star (10, 10, 5, 8, 0, -3); } },
    };

    Agg2D& agg = sharedAgg();

    for (const auto& c : cases)
    {
        Canvas canvas (20, 20);
        const Canvas untouched = canvas;
        // Also takes back the matrix, clip box and line width that the case before may have set,
        // some of them unusable.
        canvas.attachTo (agg);
        agg.fillColor (255, 0, 0);
        agg.lineColor (0, 255, 0);
        agg.lineWidth (2.0);

        c.draw (agg);

        EXPECT_TRUE (canvas == untouched) << c.name;
    }
}

TEST (Agg2D, PathsReachingBeyondTheRasterizerRangeStillDrawTheirVisiblePart)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (40, 20);
    canvas.attachTo (agg);
    agg.fillColor (255, 0, 0);
    agg.noLine();

    agg.rectangle (-1e8, 5, 1e8, 15);

    // Unlike the shapes of the test before, this one crosses the image and must be clipped, not
    // dropped: its 10 rows fill all 40 columns.
    EXPECT_EQ (canvas.countPixels (red), 40 * 10);
    EXPECT_TRUE (canvas.guardsIntact());
}

//==============================================================================
TEST (Agg2D, RepaintingDoesNotAllocateOnceWarm)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (300, 200);

    auto paint = [&]
    {
        // The canvas is made outside the lambda, so its own buffer is not counted, while attaching
        // is part of what must not allocate.
        canvas.attachTo (agg);
        agg.clearAll (30, 30, 30);
        agg.lineWidth (1.3333334);

        for (int i = 0; i < 50; ++i)
        {
            agg.lineColor ((unsigned) (i * 5), 200, 100, 200);
            agg.curve (i * 5.0, 10, i * 5.0 + 80, 40, i * 5.0 - 60, 150, i * 5.0 + 20, 190);

            agg.fillColor (255, (unsigned) (i * 5), 0, 180);
            agg.ellipse (20 + i * 5.0, 100, 6, 6);
        }

        // The graph editor's arrow head and gain circle.
        agg.resetPath();
        agg.moveTo (100, 100);
        agg.lineTo (110, 95);
        agg.quadricCurveTo (106, 100, 110, 105);
        agg.closePolygon();
        agg.drawPath (Agg2D::FillOnly);

        agg.lineWidth (4.0);
        agg.resetPath();
        agg.moveTo (150, 80);
        // From 150, 80 to 150, 120 is 40, twice the radius, so the arc is exactly half a circle.
        agg.arcTo (20, 20, 0, false, true, 150, 120);
        agg.drawPath (Agg2D::StrokeOnly);
    };

    // Buffers may grow during these two runs. The same picture is drawn each time, so the third
    // should need no more room than there already is.
    paint();
    paint();

    AllocationCounter::Scope scope;
    paint();
    EXPECT_EQ (scope.allocations(), 0);
}

//==============================================================================
// Text, images and gradients

namespace
{
    const char* const textFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    bool textFontInstalled()
    {
        std::FILE* f = std::fopen (textFont, "rb");

        if (f == nullptr)
            return false;

        std::fclose (f);
        return true;
    }

    /** The box of pixels whose colour differs from the background, as pixel edges. */
    struct Ink
    {
        // The limits start inside out, so that the first differing pixel sets them all and an
        // untouched image stays empty. x2 and y2 are one past the last pixel: a single pixel at 5,
        // 5 gives 5 to 6 and a centre of 5.5. Ask empty before taking x2 - x1, which would
        // overflow on the starting values.
        int x1 = INT_MAX, y1 = INT_MAX, x2 = INT_MIN, y2 = INT_MIN;

        bool empty() const { return x2 < x1; }
        double centreX() const { return (x1 + x2) * 0.5; }
        double centreY() const { return (y1 + y2) * 0.5; }
    };

    Ink inkOf (const Canvas& canvas, Pixel background)
    {
        Ink ink;

        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                if (canvas.at (x, y) != background)
                {
                    ink.x1 = std::min (ink.x1, x);
                    ink.y1 = std::min (ink.y1, y);
                    ink.x2 = std::max (ink.x2, x + 1);
                    ink.y2 = std::max (ink.y2, y + 1);
                }

        return ink;
    }

    // The image refers to the canvas's pixels and does not copy them, as the premultiply test
    // shows, so the canvas must outlive it. The stride goes along because padding follows each
    // row.
    Agg2D::Image imageOf (Canvas& canvas)
    {
        return Agg2D::Image (canvas.pixels(), (unsigned) canvas.width, (unsigned) canvas.height, canvas.stride);
    }

    /** Opaque pixels whose colour tells their position. */
    void paintPattern (Canvas& canvas)
    {
        // 37 and 53 are odd, so red repeats only after 256 columns and green after 256 rows; pixel
        // 1, 0 is 42, 11, 0.
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                canvas.set (x, y, { (x * 37 + 5) % 256, (y * 53 + 11) % 256, (x * y * 7) % 256, 255 });
    }
}

TEST (Agg2DText, AlignedTextSitsInItsBoxAndLeavesAlphaAlone)
{
    if (! textFontInstalled())
        GTEST_SKIP() << "needs " << textFont << " (fonts-dejavu-core)";

    Agg2D& agg = sharedAgg();
    // An alpha of 77 is neither clear nor opaque, so a text renderer that writes or blends alpha
    // is caught by the loop at the end.
    const Pixel background { 0, 0, 0, 77 };

    struct Case
    {
        const char* label;
        Agg2D::TextAlignment alignX, alignY;
        // A negative centre means that it is not checked. Ink 9 pixels high centres at 4.5 when it
        // hangs from the top and at 20 - 4.5 = 15.5 when it stands on the bottom.
        double expectedCentreX, expectedCentreY;
    };

    // The box is 100 x 20 at 0, 0; the capitals' ink is 9 pixels high.
    const Case cases[] =
    {
        { "centred both ways", Agg2D::AlignCenter, Agg2D::AlignCenter, 50.0, 10.0 },
        { "left and top", Agg2D::AlignLeft, Agg2D::AlignTop, -1.0, 4.5 },
        { "right and bottom", Agg2D::AlignRight, Agg2D::AlignBottom, -1.0, 15.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        Canvas canvas (100, 20, background);
        canvas.attachTo (agg);
        agg.font_ (textFont, 12.0, true);
        agg.fillColor (255, 255, 255);
        agg.textAlignment (c.alignX, c.alignY);
        agg.text (0.0, 0.0, "HIH", false, 100.0, 20.0);

        const Ink ink = inkOf (canvas, background);
        ASSERT_FALSE (ink.empty());

        if (c.expectedCentreX >= 0.0)
        {
            EXPECT_NEAR (ink.centreX(), c.expectedCentreX, 1.0);
        }

        EXPECT_NEAR (ink.centreY(), c.expectedCentreY, 1.0);

        if (c.alignX == Agg2D::AlignLeft)
        {
            EXPECT_LE (ink.x1, 2);
        }

        if (c.alignX == Agg2D::AlignRight)
        {
            EXPECT_GE (ink.x2, 98);
        }

        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x)
                ASSERT_EQ (canvas.at (x, y)[3], 77) << x << ", " << y;

        EXPECT_TRUE (canvas.guardsIntact());
    }
}

TEST (Agg2DText, WidthAndLinesFollowTheGlyphsAdvances)
{
    if (! textFontInstalled())
        GTEST_SKIP() << "needs " << textFont << " (fonts-dejavu-core)";

    Agg2D& agg = sharedAgg();
    Canvas canvas (200, 60);
    canvas.attachTo (agg);
    agg.font_ (textFont, 12.0, true);

    const double oneH = agg.textWidth ("H");
    EXPECT_GT (oneH, 5.0);
    EXPECT_LT (oneH, 12.0);
    EXPECT_NEAR (agg.textWidth ("HHHH"), 4.0 * oneH, 1e-9);
    EXPECT_EQ (agg.textWidth (""), 0.0);
    EXPECT_EQ (agg.textWidth (nullptr), 0.0);

    // Attaching brings the engine back to 12 pixels, whatever font_ set.
    agg.font_ (textFont, 24.0, true);
    EXPECT_GT (agg.textWidth ("H"), 1.5 * oneH);
    canvas.attachTo (agg);
    EXPECT_NEAR (agg.textWidth ("H"), oneH, 1e-9);

    // Twice the magnification: the same text is half as wide in world units.
    agg.scale (2.0, 2.0);
    agg.font_ (textFont, 12.0, true);
    EXPECT_NEAR (agg.textWidth ("H"), oneH, 0.5);
    agg.resetTransformations();

    // A line feed starts the next line under the first.
    canvas.attachTo (agg);
    agg.font_ (textFont, 12.0, true);
    agg.textAlignment (Agg2D::AlignLeft, Agg2D::AlignTop);
    agg.text (10.0, 5.0, "H\nH");
    const Ink ink = inkOf (canvas, black);
    // Side by side the letters would be about two advances wide. At 9 pixels a capital, 20 rows of
    // ink need the second H at least 11 rows below the first.
    EXPECT_LE (ink.x2 - ink.x1, (int) oneH + 2);
    EXPECT_GE (ink.y2 - ink.y1, 20);

    // Raster text ignores the clip box but stays within the image, at both edges.
    Canvas wide (200, 60);
    wide.attachTo (agg);
    agg.clipBox (50, 10, 60, 20);
    // Starts 3 pixels left of the image and runs past its right edge, so glyphs are cut on both
    // sides. Ink from column 0 to 199 also proves that the clip box, 50 to 60, was not applied.
    agg.text (-3.0, 30.0, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    EXPECT_TRUE (wide.guardsIntact());
    EXPECT_EQ (inkOf (wide, black).x1, 0);
    EXPECT_EQ (inkOf (wide, black).x2, 200);
}

TEST (Agg2DGradients, AProfileOfZeroSwitchesColoursAfterTheMiddleEntry)
{
    Agg2D& agg = sharedAgg();
    Canvas canvas (10, 10);
    canvas.attachTo (agg);

    const Agg2D::ColorType c1 (10, 20, 30, 255), c2 (200, 150, 100, 50);

    for (bool fill : { true, false })
    {
        SCOPED_TRACE (fill ? "fill" : "line");

        if (fill)
            agg.fillLinearGradient (0, 0, 100, 0, c1, c2, 0.0);
        else
            agg.lineLinearGradient (0, 0, 100, 0, c1, c2, 0.0);

        const auto& table = fill ? agg.fillGradientColours() : agg.lineGradientColours();

        // Entries 0 to 128 hold the first colour and 129 to 255 the second, with no mixed entry
        // between them.
        for (unsigned i = 0; i < 256; ++i)
            EXPECT_EQ (components (table[i]), components (i <= 128 ? c1 : c2)) << "entry " << i;

        // The side draws with the gradient until a solid colour is set.
        EXPECT_EQ (components (fill ? agg.fillColor() : agg.lineColor()), (Pixel { 0, 0, 0, 255 }));
    }

    // A full profile blends over the whole table; absurd profiles still fill it.
    agg.fillLinearGradient (0, 0, 100, 0, c1, c2, 1.0);
    EXPECT_EQ (components (agg.fillGradientColours()[0]), components (c1));
    EXPECT_EQ (components (agg.fillGradientColours()[255]), components (c2));
    EXPECT_NE (components (agg.fillGradientColours()[128]), components (c1));
    EXPECT_NE (components (agg.fillGradientColours()[128]), components (c2));

    // No value is checked after these calls: they just have to return, although a NaN or an
    // infinity cannot be converted to a table index.
    for (double profile : { notANumber, infinity, -infinity, 1e300 })
        agg.fillRadialGradient (5, 5, 5, c1, c2, profile);

    // With three colours the middle one sits at entry 127 and the others at the ends, so here the
    // table goes from c1 to c2 and back.
    agg.fillRadialGradient (5, 5, 5, c1, c2, c1);
    EXPECT_EQ (components (agg.fillGradientColours()[0]), components (c1));
    EXPECT_EQ (components (agg.fillGradientColours()[127]), components (c2));
    EXPECT_EQ (components (agg.fillGradientColours()[255]), components (c1));
}

TEST (Agg2DGradients, GradientsShadeAlongTheirAxisAndFarFromTheirCentre)
{
    Agg2D& agg = sharedAgg();
    const Agg2D::ColorType blackColour (0, 0, 0), whiteColour (255, 255, 255);

    auto redAlongTheRow = [] (const Canvas& canvas, int y)
    {
        std::vector<int> values;

        for (int x = 0; x < canvas.width; ++x)
            values.push_back (canvas.at (x, y)[0]);

        return values;
    };

    // Linear, left to right.
    Canvas linear (256, 4);
    linear.attachTo (agg);
    agg.noLine();
    agg.fillLinearGradient (0, 0, 256, 0, blackColour, whiteColour, 1.0);
    agg.rectangle (0, 0, 256, 4);
    auto row = redAlongTheRow (linear, 2);
    EXPECT_TRUE (std::is_sorted (row.begin(), row.end()));
    EXPECT_LE (row.front(), 2);
    EXPECT_GE (row.back(), 253);
    EXPECT_NEAR (row[128], 128, 3);

    // Radial, over more than 4,096 pixels from its centre, where AGG's own circle
    // function's sum of squares wraps round.
    Canvas radial (6000, 2);
    radial.attachTo (agg);
    agg.noLine();
    // AGG's gradients count in sixteenths of a pixel: 4,096 pixels are 65,536 units, whose square
    // is 2^32 and no longer fits 32 bits. Column 5500 lies well past that, and its expected shade
    // is 255 * 5500 / 6000 = 233.
    agg.fillRadialGradient (0, 1, 6000, blackColour, whiteColour, 1.0);
    agg.rectangle (0, 0, 6000, 2);
    row = redAlongTheRow (radial, 1);
    EXPECT_TRUE (std::is_sorted (row.begin(), row.end()));
    EXPECT_NEAR (row[5500], 255 * 5500 / 6000, 3);

    // A stroke with a line gradient; then a solid colour ends it.
    Canvas stroke (100, 10);
    stroke.attachTo (agg);
    agg.lineWidth (4);
    agg.lineLinearGradient (0, 0, 100, 0, Agg2D::ColorType (255, 0, 0), Agg2D::ColorType (0, 255, 0), 1.0);
    agg.line (0, 5, 100, 5);
    // Column 2 is already about 2.5 percent along, so green has gained some 6 levels; the
    // tolerance of 12 allows for that.
    EXPECT_TRUE (near (stroke.at (2, 5), red, 12));
    EXPECT_TRUE (near (stroke.at (97, 5), green, 12));

    agg.lineColor (0, 0, 255);
    agg.line (0, 5, 100, 5);
    EXPECT_EQ (stroke.at (50, 5), (Pixel { 0, 0, 255, 255 }));

    // A gradient set under a flat transformation has no inverse: it draws nothing.
    Canvas flat (20, 20);
    flat.attachTo (agg);
    const Canvas before = flat;
    // The matrix counts when the gradient is set, not when the rectangle is drawn, which is why it
    // can be reset in between. The outline is black on black, so a fill is what the comparison
    // would notice.
    agg.scale (0.0, 1.0);
    agg.fillLinearGradient (0, 0, 10, 0, blackColour, whiteColour, 1.0);
    agg.resetTransformations();
    agg.rectangle (0, 0, 20, 20);
    EXPECT_TRUE (flat == before);
}

TEST (Agg2DImages, AnIdentityNearestPixelCopyIsExactAndScalingRepeatsPixels)
{
    Agg2D& agg = sharedAgg();
    Canvas source (16, 12);
    paintPattern (source);

    // Translucent premultiplied pixels too: over a transparent target they arrive as
    // they are.
    source.set (3, 4, { 10, 20, 30, 40 });
    source.set (15, 11, { 0, 0, 0, 0 });
    const Agg2D::Image image = imageOf (source);

    Canvas copy (16, 12, { 0, 0, 0, 0 });
    copy.attachTo (agg);
    agg.imageFilter (Agg2D::NoFilter);
    agg.transformImage (image, 0.0, 0.0, 16.0, 12.0);

    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ (copy.at (x, y), source.at (x, y)) << x << ", " << y;

    Canvas doubled (32, 24, { 0, 0, 0, 0 });
    doubled.attachTo (agg);
    agg.imageFilter (Agg2D::NoFilter);
    // Doubling gives each source pixel a 2 x 2 block: 5, 3 in the target comes from 2, 1.
    agg.transformImage (image, 0.0, 0.0, 32.0, 24.0);

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ (doubled.at (x, y), source.at (x / 2, y / 2)) << x << ", " << y;

    // Through a path: only the pixels inside it.
    Canvas shaped (16, 12);
    shaped.attachTo (agg);
    agg.imageFilter (Agg2D::NoFilter);
    // transformImagePath paints whatever path is current, so it is emptied first. The circle spans
    // 5 to 11 across and 3 to 9 down, which leaves 0, 0 black.
    agg.resetPath();
    agg.addEllipse (8, 6, 3, 3, Agg2D::PositiveSweep);
    agg.transformImagePath (image, 0.0, 0.0, 16.0, 12.0);
    EXPECT_EQ (shaped.at (8, 6), source.at (8, 6));
    EXPECT_EQ (shaped.at (0, 0), black);
    EXPECT_TRUE (shaped.guardsIntact());
}

TEST (Agg2DImages, EveryFilterAndResamplingMapsAFlatImageToItsColour)
{
    Agg2D& agg = sharedAgg();
    Canvas source (40, 30, { 60, 120, 180, 255 });
    const Agg2D::Image image = imageOf (source);

    const Agg2D::ImageFilter filters[] = { Agg2D::NoFilter, Agg2D::Bilinear, Agg2D::Hanning, Agg2D::Hermite, Agg2D::Quadric,
                                           Agg2D::Bicubic, Agg2D::Catrom, Agg2D::Spline16, Agg2D::Spline36, Agg2D::Blackman144 };

    for (auto resample : { Agg2D::NoResample, Agg2D::ResampleAlways, Agg2D::ResampleOnZoomOut })
        for (auto filter : filters)
            for (double size : { 10.0, 100.0 }) // shrunk and enlarged
            {
                SCOPED_TRACE (std::to_string (filter) + " " + std::to_string (resample) + " " + std::to_string (size));

                Canvas target (100, 100);
                target.attachTo (agg);
                agg.imageFilter (filter);
                agg.imageResample (resample);
                // The image is 40 x 30, so size * 0.75 keeps its shape: 10 x 7.5 shrinks it to a
                // quarter and 100 x 75 enlarges it 2.5 times. Pixel 4, 4 lies inside both.
                agg.transformImage (image, 0.0, 0.0, size, size * 0.75);

                // The weights of a filter have to add up to one for a single-coloured image to
                // keep its colour; 2 levels are left for rounding.
                EXPECT_TRUE (near (target.at (4, 4), { 60, 120, 180, 255 }, 2)) << describe (target.at (4, 4));
                EXPECT_TRUE (target.guardsIntact());
            }
}

TEST (Agg2DImages, CopiesAndBlendsKeepToTheImageAndTheClipBox)
{
    Agg2D& agg = sharedAgg();
    Canvas source (8, 8);
    paintPattern (source);
    Agg2D::Image image = imageOf (source);

    // A sub-rectangle copied to a point, clipped by the clip box.
    Canvas target (20, 20);
    target.attachTo (agg);
    agg.clipBox (0, 0, 10, 20);
    // Source rectangles include their last row and column: 2..5 and 3..6 are 4 x 4 pixels, which
    // land on columns 7 to 10 and rows 1 to 4. Column 10 is still drawn because the clip box
    // includes its last column too.
    agg.copyImage (image, 2, 3, 5, 6, 7.0, 1.0);

    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
        {
            const bool copied = x >= 7 && x <= 10 && y >= 1 && y <= 4;
            ASSERT_EQ (target.at (x, y), copied ? source.at (x - 5, y + 2) : black) << x << ", " << y;
        }

    // Blending at full alpha copies opaque pixels; at 0 it leaves the target.
    Canvas blended (20, 20);
    blended.attachTo (agg);
    // The target 4.7, 2.2 goes down to the whole pixel 4, 2, so the source pixels arrive unmixed.
    agg.translate (4.7, 2.2);
    agg.blendImage (image, 0.0, 0.0, 255);
    EXPECT_EQ (blended.at (4, 2), source.at (0, 0));
    EXPECT_EQ (blended.at (11, 9), source.at (7, 7));
    EXPECT_EQ (blended.at (12, 9), black);

    const Canvas before = blended;
    agg.blendImage (image, 0, 0, 7, 7, 0.0, 0.0, 0);
    EXPECT_TRUE (blended == before);

    // An image blended into its own pixels, lower and to the right, moves as it was.
    Canvas own (8, 8);
    paintPattern (own);
    const Canvas original = own;
    Agg2D::Image ownImage = imageOf (own);
    own.attachTo (agg);
    // Source and target overlap. Copying from the top left would overwrite 2, 2 with 0, 0 before
    // 2, 2 is read for 4, 4, and the first pixels would repeat across the image.
    agg.blendImage (ownImage, 0, 0, 5, 5, 2.0, 2.0);

    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x)
            ASSERT_EQ (own.at (x, y), original.at (x - 2, y - 2)) << x << ", " << y;

    // Rectangles reaching beyond the image, far or non-finite points, flat targets and
    // images without pixels draw nothing outside the image, or nothing at all.
    Canvas guarded (20, 20);
    guarded.attachTo (agg);
    const Canvas untouched = guarded;
    Agg2D::Image empty;
    Agg2D::Image nullPixels (nullptr, 10, 10, 40);

    agg.copyImage (image, -100, -100, -50, -50, 0.0, 0.0);
    // The corners are swapped here; unlike a clip box, such a source rectangle is not sorted but
    // counts as empty.
    agg.copyImage (image, 5, 5, 2, 2, 0.0, 0.0);
    agg.copyImage (image, 0.0, 1e300);
    agg.blendImage (image, notANumber, 0.0);
    // The width of this rectangle, INT_MAX - INT_MIN + 1, is 2^32 and does not fit an int, so
    // sizes and offsets need a wider type or clipping first.
    agg.blendImage (image, INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1e9, -1e9);
    agg.copyImage (empty, 0.0, 0.0);
    agg.blendImage (nullPixels, 0.0, 0.0);
    agg.transformImage (nullPixels, 0.0, 0.0, 10.0, 10.0);
    agg.transformImage (image, 5.0, 5.0, 5.0, 15.0);
    agg.transformImage (image, 3, 3, 3, 3, 0.0, 0.0, 10.0, 10.0);
    agg.transformImage (image, 0.0, 0.0, notANumber, 10.0);
    agg.transformImage (image, 0, 0, 8, 8, 0.0, 0.0, 1e-9, 1e-9);
    agg.transformImage (image, nullptr);
    EXPECT_TRUE (guarded == untouched);

    // Cutting the rectangle to the source must move the target by the same amount: -3 belongs at
    // 0, so source pixel 0 lands at 3 and pixel 7 at 10.
    agg.copyImage (image, -3, -3, 100, 100, 0.0, 0.0);
    EXPECT_EQ (guarded.at (3, 3), source.at (0, 0));
    EXPECT_EQ (guarded.at (10, 10), source.at (7, 7));
    EXPECT_EQ (guarded.at (11, 11), black);
    EXPECT_TRUE (guarded.guardsIntact());
}

TEST (Agg2DImages, PremultiplyAndDemultiplyConvertAlpha)
{
    Canvas canvas (2, 1);
    canvas.set (0, 0, { 200, 100, 50, 128 });
    canvas.set (1, 0, { 10, 20, 30, 255 });
    Agg2D::Image image = imageOf (canvas);

    // Works on the canvas's own pixels: 200 * 128/255 is 100.4, stored as 100.
    image.premultiply();
    EXPECT_TRUE (near (canvas.at (0, 0), { 100, 50, 25, 128 }));
    EXPECT_EQ (canvas.at (1, 0), (Pixel { 10, 20, 30, 255 }));

    // Going back, 100 * 255/128 is 199.2: the fraction lost before cannot be recovered, hence the
    // tolerance of 2.
    image.demultiply();
    EXPECT_TRUE (near (canvas.at (0, 0), { 200, 100, 50, 128 }, 2));
}

TEST (Agg2DText, VectorGlyphsDrawAsPathsAndTurnWithTheTextAngle)
{
    if (! textFontInstalled())
        GTEST_SKIP() << "needs " << textFont << " (fonts-dejavu-core)";

    Agg2D& agg = sharedAgg();
    Canvas upright (100, 100);
    upright.attachTo (agg);
    agg.noLine();
    agg.fillColor (255, 255, 255);
    agg.font_ (textFont, 20.0, false, false, false, Agg2D::VectorFontCache, 0.0);
    agg.textAlignment (Agg2D::AlignLeft, Agg2D::AlignTop);
    agg.text (40.0, 40.0, "IIII");
    const Ink flat = inkOf (upright, black);

    Canvas turned (100, 100);
    turned.attachTo (agg);
    // Attaching has brought the default outline back, and stroked in black it would eat into the
    // glyphs and change the ink box.
    agg.noLine();
    agg.fillColor (255, 255, 255);
    agg.font_ (textFont, 20.0, false, false, false, Agg2D::VectorFontCache, Agg2D::pi() / 2.0);
    agg.textAlignment (Agg2D::AlignLeft, Agg2D::AlignTop);
    agg.text (40.0, 40.0, "IIII");
    const Ink quarter = inkOf (turned, black);

    ASSERT_FALSE (flat.empty());
    ASSERT_FALSE (quarter.empty());
    // Four letters in a row are wider than high; after a quarter turn the row runs vertically, so
    // width and height change places.
    EXPECT_GT (flat.x2 - flat.x1, flat.y2 - flat.y1);
    EXPECT_GT (quarter.y2 - quarter.y1, quarter.x2 - quarter.x1);
    EXPECT_NEAR (flat.x2 - flat.x1, quarter.y2 - quarter.y1, 2);
}

TEST (Agg2DText, ShadowedTextRestoresTheFillAndMissingFontsDrawNothing)
{
    if (! textFontInstalled())
        GTEST_SKIP() << "needs " << textFont << " (fonts-dejavu-core)";

    Agg2D& agg = sharedAgg();
    const Pixel grey { 128, 128, 128, 255 };
    Canvas canvas (60, 30, grey);
    canvas.attachTo (agg);
    agg.font_ (textFont, 14.0, true);
    agg.fillLinearGradient (0, 0, 10, 0, Agg2D::ColorType (1, 2, 3), Agg2D::ColorType (4, 5, 6));
    // Ends the gradient set just before, with which the glyphs would draw nothing, as the next
    // part shows. The shadow is drawn in another colour than the letters, so white must be back
    // afterwards.
    agg.fillColor (255, 255, 255);
    agg.textShadowed (5.0, 5.0, "I", false, 0.0, 20.0);

    EXPECT_EQ (components (agg.fillColor()), (Pixel { 255, 255, 255, 255 }));
    int dark = 0, light = 0;

    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
        {
            dark += canvas.at (x, y)[1] < 40 ? 1 : 0;
            light += canvas.at (x, y)[1] > 215 ? 1 : 0;
        }

    EXPECT_GT (dark, 0);
    EXPECT_GT (light, 0);

    // Glyphs filled with a gradient cannot take per-sub-pixel colours: they draw nothing.
    Canvas gradient (60, 30, grey);
    gradient.attachTo (agg);
    const Canvas plain = gradient;
    agg.font_ (textFont, 14.0, true);
    agg.fillLinearGradient (0, 0, 10, 0, Agg2D::ColorType (1, 2, 3), Agg2D::ColorType (4, 5, 6));
    agg.text (5.0, 5.0, "HIH", false, 0.0, 20.0);
    EXPECT_TRUE (gradient == plain);

    // A facade that never loaded a font, a file that is not a font and no file at all.
    const std::string notAFont = std::string (::testing::TempDir()) + "agg2d_not_a_font.ttf";
    {
        std::FILE* f = std::fopen (notAFont.c_str(), "wb");
        ASSERT_NE (f, nullptr);
        std::fputs ("certainly not a font", f);
        std::fclose (f);
    }

    Agg2D fresh;
    Canvas blank (60, 30, grey);
    blank.attachTo (fresh);
    const Canvas empty = blank;
    fresh.text (5.0, 5.0, "HIH", false, 0.0, 20.0);
    EXPECT_EQ (fresh.textWidth ("HIH"), 0.0);
    fresh.font_ (notAFont.c_str(), 14.0);
    fresh.text (5.0, 5.0, "HIH", false, 0.0, 20.0);
    fresh.font_ (nullptr, 14.0);
    fresh.text (5.0, 5.0, "HIH", false, 0.0, 20.0);
    fresh.text (5.0, 5.0, nullptr);
    EXPECT_TRUE (blank == empty);

    // A font that fails to load after one that did: no glyphs of the earlier font.
    fresh.font_ (textFont, 14.0);
    // Proves that the good font was in use, so the zero width that follows comes from the failed
    // load.
    EXPECT_GT (fresh.textWidth ("HIH"), 0.0);
    fresh.font_ (notAFont.c_str(), 14.0);
    EXPECT_EQ (fresh.textWidth ("HIH"), 0.0);
    fresh.text (5.0, 5.0, "HIH", false, 0.0, 20.0);
    EXPECT_TRUE (blank == empty);
    std::remove (notAFont.c_str());
}

TEST (Agg2DText, GlyphScanlinesRenderWithTheFillSettings)
{
    if (! textFontInstalled())
        GTEST_SKIP() << "needs " << textFont << " (fonts-dejavu-core)";

    Agg2D::FontEngine engine;
    // The cache manager keeps a reference to the engine, so the engine is declared first and
    // destroyed last.
    Agg2D::FontCacheManager glyphs (engine);
    ASSERT_TRUE (engine.load_font (textFont, 0, agg::glyph_ren_agg_gray8));
    // Rows are counted downwards in the image, while font outlines count upwards; without the flip
    // the H would hang below its baseline.
    engine.flip_y (true);
    engine.height (16.0);

    // Fetched after the flip and the height are set, since the glyph is rendered with the settings
    // of that moment. The same cached glyph serves both passes below.
    const agg::glyph_cache* glyph = glyphs.glyph ('H');
    ASSERT_NE (glyph, nullptr);

    for (auto mode : { Agg2D::BlendAlpha, Agg2D::BlendSrcOver })
    {
        SCOPED_TRACE (mode);

        Agg2D& agg = sharedAgg();
        Canvas canvas (40, 30);
        canvas.attachTo (agg);
        agg.blendMode (mode);
        agg.fillColor (255, 0, 0);
        // Puts the glyph's origin at 10, 20: ink begins at column 10 or later and, with the
        // baseline at 20, ends no lower than 21.
        glyphs.init_embedded_adaptors (glyph, 10.0, 20.0);
        agg.render (glyphs.gray8_adaptor(), glyphs.gray8_scanline());

        const Ink ink = inkOf (canvas, black);
        ASSERT_FALSE (ink.empty());
        EXPECT_GE (ink.x1, 10);
        EXPECT_LE (ink.y2, 21);
        EXPECT_GT (canvas.countPixels (red), 10);
    }
}
