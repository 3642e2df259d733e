#pragma once

#include <agg_pixfmt_rgba.h>

#include <cstdint>
#include <cstring>

/*
    AGG's straight-alpha blending of 8-bit RGBA pixels (blender_rgba), computed on all
    four components at once. Every pixel comes out exactly as AGG makes it; only the
    arithmetic is cheaper.

    AGG moves each colour component toward the source by alpha / 255, rounded to
    nearest, and the pixel's alpha toward 255 by the same amount. Both are
    round ((p * (255 - a) + q * a) / 255), with q = 255 for the alpha. That sum is at
    most 255 * 255, so the four components fit side by side in the 16-bit lanes of one
    64-bit word and share two multiplications and one rounding (AGG's own
    round-by-255) without carrying into each other.
*/
namespace Agg2DStraightBlending
{
    /** Bytes 0 and 2 to lanes 0 and 1, bytes 1 and 3 to lanes 2 and 3. */
    AGG_INLINE std::uint64_t spread (std::uint32_t bytes)
    {
        return (std::uint64_t) (bytes & 0x00ff00ffu) | ((std::uint64_t) (bytes & 0xff00ff00u) << 24);
    }

    /** The pixel's four bytes moved toward the spread source by alpha / 255. */
    AGG_INLINE std::uint32_t blend (std::uint32_t pixel, std::uint64_t spreadSource, unsigned alpha)
    {
        constexpr std::uint64_t lowBytes = 0x00ff00ff00ff00ffULL;
        constexpr std::uint64_t halves = 0x0080008000800080ULL;

        std::uint64_t sum = spread (pixel) * (255u - alpha) + spreadSource * alpha + halves;
        sum = ((sum + ((sum >> 8) & lowBytes)) >> 8) & lowBytes;
        return (std::uint32_t) (sum | (sum >> 24));
    }

    /** The colour's bytes in pixel order, with the alpha the blend moves toward. */
    template <class Order>
    AGG_INLINE std::uint32_t pixelBytes (agg::int8u r, agg::int8u g, agg::int8u b, agg::int8u a)
    {
        agg::int8u bytes[4];
        bytes[Order::R] = r;
        bytes[Order::G] = g;
        bytes[Order::B] = b;
        bytes[Order::A] = a;

        std::uint32_t packed;
        std::memcpy (&packed, bytes, 4);
        return packed;
    }

    AGG_INLINE void blendInPlace (agg::int8u* p, std::uint64_t spreadSource, unsigned alpha)
    {
        std::uint32_t pixel;
        std::memcpy (&pixel, p, 4);
        pixel = blend (pixel, spreadSource, alpha);
        std::memcpy (p, &pixel, 4);
    }
}

/** A drop-in for AGG's blender_rgba on 8-bit components: what AGG's pixel formats
    blend through (gradient and image spans among them). */
template <class Order>
struct Agg2DStraightBlender : agg::blender_rgba<agg::rgba8, Order>
{
    using value_type = agg::int8u;

    static AGG_INLINE void blend_pix (value_type* p, value_type cr, value_type cg, value_type cb, value_type alpha, agg::cover_type cover)
    {
        blend_pix (p, cr, cg, cb, agg::rgba8::mult_cover (alpha, cover));
    }

    static AGG_INLINE void blend_pix (value_type* p, value_type cr, value_type cg, value_type cb, value_type alpha)
    {
        using namespace Agg2DStraightBlending;
        blendInPlace (p, spread (pixelBytes<Order> (cr, cg, cb, 255)), alpha);
    }
};

/**
    AGG's RGBA pixel format over that blender, with a faster loop for the spans of a
    solid colour, where nearly all drawing time goes: the colour is unpacked once per
    span instead of once per pixel (AGG's loop must reload it after every byte it
    writes, as the bytes could alias it), and an opaque colour's coverage is its alpha
    as it stands. The pixels are the same as AGG's loop makes.
*/
template <class Blender, class RenderingBuffer>
class Agg2DPixelFormat : public agg::pixfmt_alpha_blend_rgba<Blender, RenderingBuffer>
{
public:
    using Base = agg::pixfmt_alpha_blend_rgba<Blender, RenderingBuffer>;
    using color_type = typename Base::color_type;
    using order_type = typename Base::order_type;

    using Base::Base;

    void blend_solid_hspan (int x, int y, unsigned len, const color_type& c, const agg::int8u* covers)
    {
        using namespace Agg2DStraightBlending;

        if (c.a == 0)
            return;

        agg::int8u* p = this->pix_ptr (x, y);
        const std::uint32_t colour = pixelBytes<order_type> (c.r, c.g, c.b, c.a);
        const std::uint64_t source = spread (pixelBytes<order_type> (c.r, c.g, c.b, 255));
        const unsigned colourAlpha = c.a;

        if (colourAlpha == 255)
        {
            for (; len > 0; --len, p += 4, ++covers)
            {
                if (*covers == agg::cover_full)
                    std::memcpy (p, &colour, 4);
                else
                    blendInPlace (p, source, *covers);
            }
        }
        else
        {
            for (; len > 0; --len, p += 4, ++covers)
                blendInPlace (p, source, agg::rgba8::mult_cover ((agg::int8u) colourAlpha, *covers));
        }
    }
};
