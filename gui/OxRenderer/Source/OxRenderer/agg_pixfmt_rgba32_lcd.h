#pragma once

#include "agg_pixfmt_rgb24_lcd.h"

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_rendering_buffer.h>

#include <algorithm>
#include <cstring>

/*
    Sub-pixel (LCD) text straight into 32-bit pixels: the vector facade renders its
    glyphs at three times the horizontal resolution and blends them through this format,
    which presents each pixel's red, green and blue bytes as three sub-pixels side by
    side. The alpha byte is never written, so text leaves the image's transparency as it
    was.
*/
namespace agg
{

/** An AGG pixel format over 4-byte pixels in component order Order, three sub-pixels
    (red, green, blue from left to right) per pixel. Only solid spans draw: runs of one
    coverage and colour spans (gradients) leave the pixels as they are, since a
    gradient's colours are per pixel, not per sub-pixel. */
template <class Order>
class pixfmt_rgba32_lcd
{
public:
    typedef rgba8 color_type;
    typedef Order order_type;
    typedef row_accessor<int8u> rbuf_type;
    typedef rbuf_type::row_data row_data;

    /** Sub-pixels spread at a time. A span's spread reaches two sub-pixels beyond each
        end, so spans of up to spread_size - 4 covers are spread in one piece; longer
        ones are spread piece by piece with the same result. */
    enum { spread_size = 12288 };

    pixfmt_rgba32_lcd (rbuf_type& rb, const lcd_distribution_lut& lut)
        : m_rbuf (&rb), m_lut (&lut)
    {
    }

    unsigned width() const   { return m_rbuf->width() * 3; }
    unsigned height() const  { return m_rbuf->height(); }

    void blend_hline (int, int, unsigned, const color_type&, int8u) {}
    void blend_color_hspan (int, int, unsigned, const color_type*, const int8u*, int8u) {}

    /** Blends len covers starting at sub-pixel x of row y, each spread over the
        sub-pixels x + i - 2 .. x + i + 2 by the distribution table. The spread is
        written from sub-pixel x - 2 to x + len + 1, less whatever falls outside the
        row on either side. */
    void blend_solid_hspan (int x, int y, unsigned len, const color_type& c, const int8u* covers)
    {
        if (len == 0 || c.a == 0)
            return;

        // Output o (0 .. len + 3) is sub-pixel x - 2 + o and gathers covers o - 4 .. o.
        const long long first = (long long) x - 2;
        const long long total = (long long) len + 4;
        const long long rowEnd = (long long) width();
        const long long begin0 = std::max (0LL, -first);
        const long long end0 = std::min (total, rowEnd - first);
        const unsigned components[3] = { c.r, c.g, c.b };
        int8u* row = m_rbuf->row_ptr (y);

        for (long long begin = begin0; begin < end0; begin += spread_size)
        {
            const long long end = std::min (end0, begin + spread_size);

            // m_spread[k] is output begin - 4 + k: the covers that reach this piece's
            // outputs (covers begin - 4 .. end - 1) also add to up to four entries
            // either side of it, which are not written.
            const long long from = std::max (0LL, begin - 4);
            const long long to = std::min ((long long) len, end);
            std::memset (m_spread, 0, size_t (end - begin) + 8);

            for (long long i = from; i < to; ++i)
                m_lut->add_spread (covers[i], m_spread + (i - begin + 4));

            const int8u* spread = m_spread + 4;
            const long long subPixel0 = first + begin;
            int8u* p = row + (subPixel0 / 3) * 4;
            unsigned which = unsigned (subPixel0 % 3);

            for (long long o = begin; o < end; ++o)
            {
                blend_lcd_sub_pixel (p[component_byte (which)], components[which], unsigned (*spread++) * c.a);

                if (++which == 3)
                {
                    which = 0;
                    p += 4;
                }
            }
        }
    }

private:
    static unsigned component_byte (unsigned subPixel)
    {
        return subPixel == 0 ? unsigned (Order::R) : (subPixel == 1 ? unsigned (Order::G) : unsigned (Order::B));
    }

    rbuf_type* m_rbuf;
    const lcd_distribution_lut* m_lut;
    int8u m_spread[spread_size + 8];
};

} // namespace agg
