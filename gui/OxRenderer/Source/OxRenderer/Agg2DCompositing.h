#pragma once

#include <agg_pixfmt_rgba.h>

/*
    The 28 compositing operations of the drawing facade, selected by number.

    AGG's own table has lost minus, contrast, invert and invert-rgb (24 entries and a
    null sentinel), so indexing it by the facade's mode numbers would shift every mode
    from multiply on and read past its end. This table keeps the numbering: 0-12 are
    AGG's, 13 is AGG's minus (still in its header), 14-24 are AGG's entries 13-23, and
    25-27 are our own contrast, invert and invert-rgb. A number outside the table
    blends source-over rather than calling through a wild pointer.
*/
namespace Agg2DCompositing
{
    /** Contrast: pushes the destination away from (or towards) its mid-grey by the
        source's distance from half intensity; the destination's alpha is kept. */
    template <class ColorT, class Order>
    struct Contrast : agg::blender_base<ColorT, Order>
    {
        using value_type = typename ColorT::value_type;
        using agg::blender_base<ColorT, Order>::get;
        using agg::blender_base<ColorT, Order>::set;

        static void blend_pix (value_type* p, value_type r, value_type g, value_type b, value_type a, agg::cover_type cover)
        {
            const agg::rgba s = get (r, g, b, a, cover);
            agg::rgba d = get (p);
            const double halfDa = d.a * 0.5;

            auto channel = [&] (double dca, double sca) { return (dca - halfDa) * (2.0 * sca - s.a + 1.0) + halfDa; };

            d.r = channel (d.r, s.r);
            d.g = channel (d.g, s.g);
            d.b = channel (d.b, s.b);
            set (p, agg::clip (d));
        }
    };

    /** Invert: Dca' = (Da - Dca) * Sa + Dca * (1 - Sa), Da' = Sa + Da - Sa * Da. */
    template <class ColorT, class Order>
    struct Invert : agg::blender_base<ColorT, Order>
    {
        using value_type = typename ColorT::value_type;
        using agg::blender_base<ColorT, Order>::get;
        using agg::blender_base<ColorT, Order>::set;

        static void blend_pix (value_type* p, value_type r, value_type g, value_type b, value_type a, agg::cover_type cover)
        {
            const agg::rgba s = get (r, g, b, a, cover);

            if (s.a > 0)
            {
                agg::rgba d = get (p);
                const double s1a = 1.0 - s.a;
                d.r = (d.a - d.r) * s.a + d.r * s1a;
                d.g = (d.a - d.g) * s.a + d.g * s1a;
                d.b = (d.a - d.b) * s.a + d.b * s1a;
                d.a += s.a - s.a * d.a;
                set (p, agg::clip (d));
            }
        }
    };

    /** Invert by the source's colour: Dca' = (Da - Dca) * Sca + Dca * (1 - Sa),
        Da' = Sa + Da - Sa * Da. */
    template <class ColorT, class Order>
    struct InvertRgb : agg::blender_base<ColorT, Order>
    {
        using value_type = typename ColorT::value_type;
        using agg::blender_base<ColorT, Order>::get;
        using agg::blender_base<ColorT, Order>::set;

        static void blend_pix (value_type* p, value_type r, value_type g, value_type b, value_type a, agg::cover_type cover)
        {
            const agg::rgba s = get (r, g, b, a, cover);

            if (s.a > 0)
            {
                agg::rgba d = get (p);
                const double s1a = 1.0 - s.a;
                d.r = (d.a - d.r) * s.r + d.r * s1a;
                d.g = (d.a - d.g) * s.g + d.g * s1a;
                d.b = (d.a - d.b) * s.b + d.b * s1a;
                d.a += s.a - s.a * d.a;
                set (p, agg::clip (d));
            }
        }
    };

    template <class ColorT, class Order>
    struct Table
    {
        using value_type = typename ColorT::value_type;
        using Function = void (*) (value_type*, value_type, value_type, value_type, value_type, agg::cover_type);

        static constexpr unsigned numOperations = 28;

        /** The operation with this number; source-over for a number outside the table. */
        static Function lookup (unsigned op) noexcept
        {
            return op < numOperations ? functions[op] : agg::comp_op_rgba_src_over<ColorT, Order>::blend_pix;
        }

        static constexpr Function functions[numOperations] = {
            agg::comp_op_rgba_clear<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_src<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_dst<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_src_over<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_dst_over<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_src_in<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_dst_in<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_src_out<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_dst_out<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_src_atop<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_dst_atop<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_xor<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_plus<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_minus<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_multiply<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_screen<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_overlay<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_darken<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_lighten<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_color_dodge<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_color_burn<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_hard_light<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_soft_light<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_difference<ColorT, Order>::blend_pix,
            agg::comp_op_rgba_exclusion<ColorT, Order>::blend_pix,
            Contrast<ColorT, Order>::blend_pix,
            Invert<ColorT, Order>::blend_pix,
            InvertRgb<ColorT, Order>::blend_pix,
        };
    };

    /** Blends straight (non-premultiplied) colours by table number: what
        agg::comp_op_adaptor_rgba does with AGG's table. */
    template <class ColorT, class Order>
    struct Adaptor
    {
        using color_type = ColorT;
        using order_type = Order;
        using value_type = typename ColorT::value_type;

        static AGG_INLINE void blend_pix (unsigned op, value_type* p, value_type r, value_type g, value_type b, value_type a, agg::cover_type cover)
        {
            Table<ColorT, Order>::lookup (op) (p, ColorT::multiply (r, a), ColorT::multiply (g, a), ColorT::multiply (b, a), a, cover);
        }
    };

    /** Blends premultiplied colours by table number: what agg::comp_op_adaptor_rgba_pre
        does with AGG's table. */
    template <class ColorT, class Order>
    struct AdaptorPre
    {
        using color_type = ColorT;
        using order_type = Order;
        using value_type = typename ColorT::value_type;

        static AGG_INLINE void blend_pix (unsigned op, value_type* p, value_type r, value_type g, value_type b, value_type a, agg::cover_type cover)
        {
            Table<ColorT, Order>::lookup (op) (p, r, g, b, a, cover);
        }
    };
}
