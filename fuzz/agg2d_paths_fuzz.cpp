// Drives the vector drawing facade with arbitrary drawing commands, as positions and
// sizes read from a damaged project would: path building, shapes, transformations,
// widths, blend modes and clip boxes with any values, NaN and infinities included.
// Nothing may write outside the image, trip a sanitizer or take unbounded time.

#include "gui/OxRenderer/Source/OxRenderer/Agg2D.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    // Decodes the input bytes into drawing commands for one shared Agg2D and checks that nothing
    // was written around a small image. LLVMFuzzerTestOneInput attaches agg to a new buffer with
    // guard bytes on every side, then a Reader supplies one command byte per round of the loop and
    // the operands that command needs. Path commands build up a path that drawPath later draws,
    // while shape commands draw from their own operands. Both kinds are counted against limits.
    // When the input or the drawing limit runs out, the guard bytes are compared, and any changed
    // one stops the program.
    constexpr int width = 64;
    constexpr int height = 48;
    constexpr int padding = 16; // guard bytes after every row
    // 64 * 4 + 16 = 272 bytes from one row to the next, of which the last 16 belong to no pixel.
    constexpr int stride = width * 4 + padding;
    constexpr std::uint8_t guardByte = 0x5a;

    // Each drawing re-flattens the whole path: bounding both keeps an input's work
    // bounded by the facade's own limits rather than by its length.
    constexpr int maxPathCommands = 64;
    // Refused attempts count too: the 13th attempt draws nothing but takes the count past the
    // limit, which ends the command loop.
    constexpr int maxDrawings = 12;

    // Holds a pointer into the input rather than a copy, so the input must outlive it.
    class Reader
    {
    public:
        Reader (const std::uint8_t* data, size_t size) : data (data), size (size) {}

        bool atEnd() const { return position >= size; }

        std::uint8_t byte()
        {
            // Past the end this gives 0 and leaves position alone, so a command cut short still
            // gets all its operands.
            return position < size ? data[position++] : 0;
        }

        /** Mostly coordinates of a 16th of a pixel around the image; one in four is
            a raw double, so NaN, infinities and huge values come up. */
        double number()
        {
            const std::uint8_t tag = byte();

            // A tag of 0 also comes from an exhausted input. The eight bytes after it are then 0
            // as well, so the number is 0.0.
            if ((tag & 3) == 0)
            {
                double d = 0.0;
                std::uint8_t bytes[sizeof (double)] {};
                for (auto& b : bytes)
                    b = byte();
                // Copying the bytes gives any bit pattern as a double without breaking the
                // aliasing or alignment rules.
                std::memcpy (&d, bytes, sizeof (d));
                return d;
            }

            const int low = byte();
            const int high = byte();
            // The cast to 16 bits restores the sign: low 0x40 and high 0x01 give 320 / 16 = 20.0,
            // low 0xf0 and high 0xff give -16 / 16 = -1.0. The range is -2048 to just under 2048.
            return (std::int16_t) (low | (high << 8)) / 16.0;
        }

    private:
        const std::uint8_t* data;
        size_t size;
        size_t position = 0;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static Agg2D agg; // long-lived, as in the program: state leaks between inputs too

    // Two rows more than the image, one before it and one after it, so that writes above and below
    // it land on guard bytes as well.
    std::vector<std::uint8_t> bytes ((size_t) ((height + 2) * stride), guardByte);
    std::uint8_t* pixels = bytes.data() + stride;
    // The buffer is new for each input, so the long-lived agg has to be attached again before
    // anything draws.
    agg.attach (pixels, width, height, stride);
    agg.resetPath(); // attaching keeps the path

    Reader in (data, size);
    int pathCommands = 0, drawings = 0;

    auto pathGrows = [&] { return ++pathCommands <= maxPathCommands; };
    // Restarts the path count even when the drawing is refused, so maxPathCommands limits the
    // commands between two drawings.
    auto drawingAllowed = [&]
    {
        pathCommands = 0;
        return ++drawings <= maxDrawings;
    };

    while (! in.atEnd() && drawings <= maxDrawings)
    {
        // The remainder is 0 to 31 and each value has a case, so no command byte is wasted: 35
        // acts as 3.
        switch (in.byte() % 32)
        {
            // Operands go into locals first, here and below, because C++ leaves the order of
            // evaluating call arguments open, and the same input must always give the same
            // drawing. It also means that a refused moveTo still uses up its bytes.
            case 0:  { const double x = in.number(), y = in.number(); if (pathGrows()) agg.moveTo (x, y); break; }
            case 1:  { const double x = in.number(), y = in.number(); if (pathGrows()) agg.lineTo (x, y); break; }
            case 2:  { const double a = in.number(), b = in.number(), c = in.number(), d = in.number(); if (pathGrows()) agg.quadricCurveTo (a, b, c, d); break; }
            case 3:
            {
                double v[6];
                for (auto& n : v) n = in.number();
                if (pathGrows()) agg.cubicCurveTo (v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            }
            case 4:
            {
                const double rx = in.number(), ry = in.number(), angle = in.number();
                const std::uint8_t flags = in.byte();
                const double x = in.number(), y = in.number();
                if (pathGrows()) agg.arcTo (rx, ry, angle, (flags & 1) != 0, (flags & 2) != 0, x, y);
                break;
            }
            case 5:  { const double x = in.number(), y = in.number(); if (pathGrows()) agg.cubicCurveRel (x, y, -x, y); break; }
            case 6:  { const double x = in.number(), y = in.number(); if (pathGrows()) agg.quadricCurveTo (x, y); break; }
            case 7:
            {
                const double cx = in.number(), cy = in.number(), rx = in.number(), ry = in.number();
                if (pathGrows()) agg.addEllipse (cx, cy, rx, ry, (Agg2D::Direction) in.byte());
                break;
            }
            case 8:  if (pathGrows()) agg.closePolygon(); break;
            case 9:  agg.resetPath(); pathCommands = 0; break;
            // Going through int8_t lets negative flags come up: byte 0xff becomes -1.
            case 10: { const auto flag = (Agg2D::DrawPathFlag) (std::int8_t) in.byte(); if (drawingAllowed()) agg.drawPath (flag); break; }
            case 11: agg.lineWidth (in.number()); break;
            case 12: { const double x = in.number(), y = in.number(); agg.scale (x, y); break; }
            case 13: agg.rotate (in.number()); break;
            case 14: { const double x = in.number(), y = in.number(); agg.translate (x, y); break; }
            case 15: { const double x = in.number(), y = in.number(); agg.skew (x, y); break; }
            case 16: agg.resetTransformations(); break;
            case 17: agg.blendMode ((Agg2D::BlendMode) (std::int8_t) in.byte()); break;
            case 18: agg.masterAlpha (in.number()); break;
            case 19: agg.antiAliasGamma (in.number()); break;
            case 20: { const double a = in.number(), b = in.number(), c = in.number(), d = in.number(); agg.clipBox (a, b, c, d); break; }
            case 21:
            {
                const std::uint8_t style = in.byte();
                // One byte picks both settings independently: style 7 gives cap 7 % 3 = 1 and join
                // 7 / 3 % 5 = 2.
                agg.lineCap ((Agg2D::LineCap) (style % 3));
                agg.lineJoin ((Agg2D::LineJoin) (style / 3 % 5));
                break;
            }
            case 22: agg.fillEvenOdd ((in.byte() & 1) != 0); break;
            case 23:
            {
                std::uint8_t c[8];
                for (auto& b : c) b = in.byte();
                agg.fillColor (c[0], c[1], c[2], c[3]);
                agg.lineColor (c[4], c[5], c[6], c[7]);
                break;
            }
            case 24: { const double a = in.number(), b = in.number(), c = in.number(), d = in.number(); if (drawingAllowed()) agg.rectangle (a, b, c, d); break; }
            case 25:
            {
                const double a = in.number(), b = in.number(), c = in.number(), d = in.number(), rx = in.number(), ry = in.number();
                // Both overloads get the same rectangle and each takes its own share of the limit.
                // With 11 drawings done, the first call is the 12th and draws, and the second is
                // refused.
                if (drawingAllowed())
                    agg.roundedRect (a, b, c, d, rx, ry);
                if (drawingAllowed())
                    agg.roundedRect (a, b, c, d, rx);
                break;
            }
            case 26: { const double a = in.number(), b = in.number(), c = in.number(), d = in.number(); if (drawingAllowed()) agg.ellipse (a, b, c, d); break; }
            case 27:
            {
                double v[6];
                for (auto& n : v) n = in.number();
                if (drawingAllowed()) agg.arc (v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            }
            case 28:
            {
                double v[5];
                for (auto& n : v) n = in.number();
                // Signed, so ray counts from -128 to 127 are tried, zero included.
                const int rays = (std::int8_t) in.byte();
                if (drawingAllowed()) agg.star (v[0], v[1], v[2], v[3], v[4], rays);
                break;
            }
            case 29:
            {
                double v[8];
                for (auto& n : v) n = in.number();
                if (drawingAllowed()) agg.curve (v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
                break;
            }
            case 30:
            {
                double points[32];
                // n counts points, not doubles: at most 16, whose 32 coordinates just fill the
                // array. With n at 0 nothing is read and the polygon is empty.
                const int n = in.byte() % 17;
                for (int i = 0; i < 2 * n; ++i) points[i] = in.number();
                if (drawingAllowed()) agg.polygon (points, n);
                break;
            }
            case 31:
            {
                double v[8];
                for (auto& n : v) n = in.number();
                agg.viewport (v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], (Agg2D::ViewportOption) (in.byte() % 12));
                break;
            }
        }
    }

    // Rows -1 and height are the spare rows and are checked whole; image rows are checked only
    // from byte 256 on. The padding lies inside the same allocation, so an address sanitizer would
    // not notice a write that runs off the end of a row, and this loop has to.
    for (int row = -1; row <= height; ++row)
    {
        const std::uint8_t* line = pixels + row * stride;
        const int firstGuard = (row < 0 || row == height) ? 0 : width * 4;

        for (int i = firstGuard; i < stride; ++i)
            if (line[i] != guardByte)
                __builtin_trap();
    }

    return 0;
}
