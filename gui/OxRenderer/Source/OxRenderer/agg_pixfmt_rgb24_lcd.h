#pragma once

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_rendering_buffer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

/*
    Sub-pixel (LCD) rendering for AGG: a pixel format that presents 3-byte pixels as a
    row of sub-pixels three times as wide, and the table that spreads each sub-pixel's
    coverage over its neighbours so that colour fringes stay faint.

    They live beside AGG's own pixel formats, in its namespace, because AGG's renderers
    and the vector facade's sub-pixel text use them as AGG types.
*/
namespace agg
{

/** The share of a sub-pixel's coverage that lands on itself (primary), on its direct
    neighbours (secondary) and on the next ones out (tertiary), for every coverage
    0..255. The weights are normalised so that a full coverage spread over the five
    sub-pixels sums to at most 255. */
class lcd_distribution_lut
{
public:
    lcd_distribution_lut (double prim, double second, double tert)
    {
        const double norm = 1.0 / (prim + second * 2.0 + tert * 2.0);

        for (unsigned i = 0; i < 256; ++i)
        {
            m_primary[i]   = (int8u) std::floor (prim   * norm * i);
            m_secondary[i] = (int8u) std::floor (second * norm * i);
            m_tertiary[i]  = (int8u) std::floor (tert   * norm * i);
        }
    }

    unsigned primary (unsigned v) const    { return m_primary[v]; }
    unsigned secondary (unsigned v) const  { return m_secondary[v]; }
    unsigned tertiary (unsigned v) const   { return m_tertiary[v]; }

    /** Adds a coverage's five shares into s[0] .. s[4], centred on s[2]. */
    void add_spread (unsigned v, int8u* s) const
    {
        s[0] = int8u (s[0] + m_tertiary[v]);
        s[1] = int8u (s[1] + m_secondary[v]);
        s[2] = int8u (s[2] + m_primary[v]);
        s[3] = int8u (s[3] + m_secondary[v]);
        s[4] = int8u (s[4] + m_tertiary[v]);
    }

private:
    int8u m_primary[256];
    int8u m_secondary[256];
    int8u m_tertiary[256];
};

/** Blends one sub-pixel towards a colour component; alpha is coverage x colour alpha,
    0 .. 255 x 255. */
inline void blend_lcd_sub_pixel (int8u& p, unsigned component, unsigned alpha)
{
    if (alpha == 0)
        return;

    if (alpha == 255 * 255)
    {
        p = int8u (component);
        return;
    }

    p = int8u ((((int (component) - int (p)) * int (alpha)) + (int (p) << 16)) >> 16);
}

//==============================================================================
/** An AGG pixel format over 3-byte pixels in which every byte is one sub-pixel: the
    format is three times as wide as the rows' pixels, and within a pixel the bytes run
    red, green, blue from left to right.

    A span's coverage is spread two sub-pixels beyond each of its ends. At the right end
    of a row that writes the first two bytes of the next row, which the glyph rasteriser
    carries back when it shifts its scratch image; the buffer must therefore have two
    bytes of slack after its last row. */
class pixfmt_rgb24_lcd
{
public:
    typedef rgba8 color_type;
    typedef row_accessor<int8u> rbuf_type;
    typedef rbuf_type::row_data row_data;

    /** Entries of the spread array: a span's spread is computed in pieces of at most
        this many sub-pixels (less the reach of the spread on both sides). */
    enum { spread_size = 6144 };

    pixfmt_rgb24_lcd (rbuf_type& rb, const lcd_distribution_lut& lut)
        : m_rbuf (&rb), m_lut (&lut)
    {
    }

    unsigned width() const   { return m_rbuf->width() * 3; }
    unsigned height() const  { return m_rbuf->height(); }

    /** A run of one coverage, without spreading: sub-pixels x .. x + len - 1. */
    void blend_hline (int x, int y, unsigned len, const color_type& c, int8u cover)
    {
        const unsigned components[3] = { c.r, c.g, c.b };
        const unsigned alpha = unsigned (cover) * c.a;
        int8u* p = m_rbuf->row_ptr (y) + x;

        for (unsigned i = 0; i < len; ++i)
            blend_lcd_sub_pixel (p[i], components[(unsigned (x) + i) % 3], alpha);
    }

    /** Blends len covers starting at sub-pixel x, each spread over the sub-pixels
        x + i - 2 .. x + i + 2 by the distribution table. The spread runs from sub-pixel
        x - 2 (or 0, whichever is further right) to x + len + 1. */
    void blend_solid_hspan (int x, int y, unsigned len, const color_type& c, const int8u* covers)
    {
        // Output o (0 .. len + 3) is sub-pixel x - 2 + o and gathers covers o - 4 .. o.
        const int first = x - 2;
        const int total = int (len) + 4;
        const int piece = spread_size - 8;
        const unsigned components[3] = { c.r, c.g, c.b };
        int8u* row = m_rbuf->row_ptr (y);

        for (int begin = std::max (0, -first); begin < total; begin += piece)
        {
            const int end = std::min (total, begin + piece);

            // m_spread[k] is output begin - 4 + k: the covers that reach this piece's
            // outputs (begin - 4 .. end - 1) also write up to four entries either side.
            std::memset (m_spread, 0, size_t (end - begin + 8));

            const int from = std::max (0, begin - 4);
            const int to = std::min (int (len), end);

            for (int i = from; i < to; ++i)
                m_lut->add_spread (covers[i], m_spread + (i - begin + 4));

            int8u* p = row + (first + begin);
            const int8u* spread = m_spread + 4;
            unsigned which = unsigned (first + begin) % 3;

            for (int o = begin; o < end; ++o)
            {
                blend_lcd_sub_pixel (*p++, components[which], unsigned (*spread++) * c.a);

                if (++which == 3)
                    which = 0;
            }
        }
    }

private:
    rbuf_type* m_rbuf;
    const lcd_distribution_lut* m_lut;
    int8u m_spread[spread_size];
};

} // namespace agg
