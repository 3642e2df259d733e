#pragma once

#include <agg_basics.h>
#include <agg_color_rgba.h>

#include <climits>
#include <cmath>

/** Span helpers of the vector facade's gradient and image rendering. */
namespace Agg2DRenderer
{
    /** The distance from the centre for radial gradients, as AGG's gradient_circle
        computes it (coordinates in 1/16 pixel) but in double precision: AGG sums the
        squares in int, which overflows for pixels about 2,900 pixels from the centre
        and, beyond 4,096 pixels, gives them the colour of some other distance. */
    struct GradientCircle
    {
        static int calculate (int x, int y, int)
        {
            const double d = std::sqrt ((double) x * x + (double) y * y);
            return d < (double) INT_MAX ? (int) d : INT_MAX;
        }
    };

    /** Carries the image blend mode and colour through the image pipeline, where they
        would change the image's spans; the spans pass through unchanged. */
    class SpanConvImageBlend
    {
    public:
        SpanConvImageBlend (int blendMode, agg::rgba8 colour) : m_mode (blendMode), m_colour (colour) {}

        void prepare() {}
        void generate (agg::rgba8*, int, int, unsigned) {}

        int blendMode() const { return m_mode; }
        agg::rgba8 colour() const { return m_colour; }

    private:
        int m_mode;
        agg::rgba8 m_colour;
    };
}
