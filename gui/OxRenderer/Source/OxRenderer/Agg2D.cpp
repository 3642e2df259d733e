#include "Agg2D.h"

#include <agg_bezier_arc.h>
#include <agg_gamma_functions.h>
#include <agg_image_accessors.h>
#include <agg_span_converter.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_trans_viewport.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
    /** Rasteriser coverage through master alpha and the anti-alias gamma:
        min (1, alpha * x ^ gamma). Bad settings clamp instead of feeding NaN or
        negatives to the rasteriser's table, and no coverage stays no coverage (with a
        gamma of 0 or less the power would paint the gaps between shapes). */
    class Agg2DRasterizerGamma
    {
    public:
        Agg2DRasterizerGamma (double alpha, double gamma) : alpha (alpha), gamma (gamma) {}

        double operator() (double x) const
        {
            if (x <= 0.0)
                return 0.0;

            const double y = alpha (gamma (x));
            return y > 0.0 ? y : 0.0; // also NaN
        }

    private:
        agg::gamma_multiply alpha;
        agg::gamma_power gamma;
    };

    /** Coordinates on the screen beyond this many pixels drop their path: far past the
        rasteriser's own range (where coordinates saturate), and small enough that
        flattening curves and stroking with round joins stay bounded in time and memory
        (both grow with size over tolerance). */
    constexpr double maxScreenCoordinate = 2147483648.0; // 2^31

    /** The same bound for world coordinates times the flattening precision (which is
        twice the magnification when it is up to date). */
    constexpr double maxFlatteningExtent = 2.0 * maxScreenCoordinate;

    /** Truncation toward zero that cannot overflow: the base renderers clamp boxes to
        the buffer anyway. */
    int truncateToInt (double v)
    {
        constexpr double limit = INT_MAX / 2;
        return (int) std::clamp (v, -limit, limit);
    }

    /** What the rasteriser may be given of a vertex source. It starts every path with a
        move: a leading line would continue from wherever the previous path left the
        rasteriser's clipper, with flags computed for an older clip box, which can send
        its integer arithmetic out of range. And it ends the path at a vertex that is
        not finite, remembering that so the caller drops what was rasterised: the
        stroker can make NaN of finite input in degenerate cases, and NaN must not reach
        the rasteriser's integer conversion. */
    template <class VertexSource>
    class RasterizerInput
    {
    public:
        explicit RasterizerInput (VertexSource& source) : source (source) {}

        void rewind (unsigned pathId)
        {
            source.rewind (pathId);
            started = false;
        }

        unsigned vertex (double* x, double* y)
        {
            unsigned cmd = source.vertex (x, y);

            if (! agg::is_vertex (cmd))
                return cmd;

            if (! (std::isfinite (*x) && std::isfinite (*y)))
            {
                broken = true;
                return agg::path_cmd_stop;
            }

            if (! started)
            {
                started = true;
                cmd = agg::path_cmd_move_to;
            }

            return cmd;
        }

        bool isBroken() const { return broken; }

    private:
        VertexSource& source;
        bool started = false;
        bool broken = false;
    };

    bool isFinite (const agg::trans_affine& m)
    {
        return std::isfinite (m.sx) && std::isfinite (m.shy) && std::isfinite (m.shx)
            && std::isfinite (m.sy) && std::isfinite (m.tx) && std::isfinite (m.ty);
    }

    /** Gradient and image spans map every pixel drawn back through a matrix into
        AGG's fixed-point coordinates (1/256 pixel in ints, then products of them). A
        matrix that sends a corner of the drawn area beyond this many pixels draws
        nothing instead of wrapping those ints around. */
    constexpr double maxSpanCoordinate = 262144.0; // 2^18

    /** The pixels a base renderer may draw, as a box of pixel edges. */
    template <class BaseRenderer>
    agg::rect_d drawableBox (const BaseRenderer& renBase)
    {
        return { (double) renBase.xmin(), (double) renBase.ymin(), renBase.xmax() + 1.0, renBase.ymax() + 1.0 };
    }

    bool mapsBoxWithinSpanRange (const agg::trans_affine& m, const agg::rect_d& box)
    {
        if (! isFinite (m))
            return false;

        const double corners[4][2] = { { box.x1, box.y1 }, { box.x2, box.y1 }, { box.x2, box.y2 }, { box.x1, box.y2 } };

        for (const auto& corner : corners)
        {
            double x = corner[0], y = corner[1];
            m.transform (&x, &y);

            if (! (std::abs (x) <= maxSpanCoordinate && std::abs (y) <= maxSpanCoordinate)) // also NaN
                return false;
        }

        return true;
    }

    /** The profile's start and end entries of a colour table: the colours blend from
        start to end - 1. Profiles beyond any sensible range are held to one, where the
        entries would still fit an int. */
    void gradientProfileRange (double profile, double steps, int& start, int& end)
    {
        const double spread = std::isfinite (profile) ? std::clamp (profile * steps, -1.0e6, 1.0e6) : 0.0;
        start = 128 - (int) spread;
        end = 128 + (int) spread;

        if (end <= start)
            end = start + 1;
    }

    /** AGG's render_scanlines, sweeping each row one ahead of drawing it. A stroke's
        rows land on scattered lines of a large image, so most of a solid colour's
        drawing time went waiting for the first pixels of each span to be read; asking
        for them one row early lets that wait overlap the next row's sweep. */
    template <class Rasterizer, class Scanline, class Renderer>
    void renderScanlinesAhead (Rasterizer& rasterizer, Scanline& current, Scanline& next, Renderer& renderer,
                               const Agg2D::RenderingBuffer& pixels)
    {
        if (! rasterizer.rewind_scanlines())
            return;

        current.reset (rasterizer.min_x(), rasterizer.max_x());
        next.reset (rasterizer.min_x(), rasterizer.max_x());
        renderer.prepare();

        Scanline* drawn = &current;
        Scanline* swept = &next;

        if (! rasterizer.sweep_scanline (*drawn))
            return;

        const int lastColumn = (int) pixels.width() - 1;

        for (;;)
        {
            const bool more = rasterizer.sweep_scanline (*swept);

            // Spans may reach past the image (the base renderer clips them): only rows
            // and columns of the image are asked for.
            if (more && (unsigned) swept->y() < pixels.height() && lastColumn >= 0)
            {
                const agg::int8u* row = pixels.row_ptr (swept->y());
                auto span = swept->begin();

                for (unsigned n = swept->num_spans(); n > 0; --n, ++span)
                    __builtin_prefetch (row + 4 * std::clamp ((int) span->x, 0, lastColumn), 1);
            }

            renderer.render (*drawn);

            if (! more)
                break;

            std::swap (drawn, swept);
        }
    }
}

//==============================================================================
Agg2D::Agg2D()
    : m_pixFormat (m_rbuf),
      m_pixFormatComp (m_rbuf, BlendSrcOver),
      m_pixFormatPre (m_rbuf),
      m_pixFormatCompPre (m_rbuf, BlendSrcOver),
      m_renBase (m_pixFormat),
      m_renBaseComp (m_pixFormatComp),
      m_renBasePre (m_pixFormatPre),
      m_renBaseCompPre (m_pixFormatCompPre),
      m_renSolid (m_renBase),
      m_renSolidComp (m_renBaseComp),
      m_imageFilterLut (agg::image_filter_bilinear(), true),
      m_fillGradientInterpolator (m_fillGradientMatrix),
      m_lineGradientInterpolator (m_lineGradientMatrix),
      m_convCurve (m_path),
      m_convStroke (m_convCurve),
      m_pathTransform (m_convCurve, m_transform),
      m_strokeTransform (m_convStroke, m_transform),
      m_fontCacheManager (m_fontEngine)
{
    lineWidth (m_lineWidth);
    lineCap (m_lineCap);
    lineJoin (m_lineJoin);

    // Nothing is attached: the rasteriser clips to nothing rather than collecting the
    // cells of whatever is drawn.
    clipBox (0.0, 0.0, 0.0, 0.0);
}

Agg2D::~Agg2D() = default;

//==============================================================================
void Agg2D::attach (unsigned char* pixels, unsigned width, unsigned height, int stride)
{
    constexpr unsigned maxWidth = INT_MAX / 4; // pixel offsets must fit AGG's ints
    const bool usable = pixels != nullptr && width <= maxWidth && height <= (unsigned) INT_MAX
                     && std::llabs ((long long) stride) >= 4LL * width;

    if (! usable)
    {
        pixels = nullptr;
        width = height = 0;
        stride = 0;
    }

    m_rbuf.attach (pixels, width, height, stride);
    resetState (true);
    clipBox (0.0, 0.0, (double) width, (double) height);
}

void Agg2D::attach (Image& image)
{
    attach (image.renBuf.buf(), image.renBuf.width(), image.renBuf.height(), image.renBuf.stride());
}

void Agg2D::resetState (bool resetImageSettings)
{
    m_renBase.reset_clipping (true);
    m_renBaseComp.reset_clipping (true);
    m_renBasePre.reset_clipping (true);
    m_renBaseCompPre.reset_clipping (true);

    // The flattening precision follows the identity too: a previous client's zoom must
    // not decide how finely (or, for absurd zooms, how slowly) the next one's curves
    // are flattened.
    resetTransformations();
    updateApproximationScale();
    lineWidth (1.0);
    lineColor (0, 0, 0);
    fillColor (255, 255, 255);

    m_textAlignX = AlignLeft;
    m_textAlignY = AlignBottom;
    lineCap (CapRound);
    lineJoin (JoinRound);
    flipText (true);

    if (resetImageSettings)
    {
        imageFilter (Bilinear);
        imageResample (NoResample);
    }

    fontHeight_ (12.0);

    m_masterAlpha = 1.0;
    m_antiAliasGamma = 1.0;
    m_rasterizer.gamma (agg::gamma_none());

    m_blendMode = BlendAlpha;
}

void Agg2D::clipBox (double x1, double y1, double x2, double y2)
{
    m_clipBox = RectD (x1, y1, x2, y2);

    // A non-finite box cannot be converted to pixels: it clips everything away.
    if (! (std::isfinite (x1) && std::isfinite (y1) && std::isfinite (x2) && std::isfinite (y2)))
    {
        m_renBase.reset_clipping (false);
        m_renBaseComp.reset_clipping (false);
        m_renBasePre.reset_clipping (false);
        m_renBaseCompPre.reset_clipping (false);
        m_rasterizer.clip_box (0.0, 0.0, 0.0, 0.0);
        return;
    }

    const int rx1 = truncateToInt (x1), ry1 = truncateToInt (y1);
    const int rx2 = truncateToInt (x2), ry2 = truncateToInt (y2);

    m_renBase.clip_box (rx1, ry1, rx2, ry2);
    m_renBaseComp.clip_box (rx1, ry1, rx2, ry2);
    m_renBasePre.clip_box (rx1, ry1, rx2, ry2);
    m_renBaseCompPre.clip_box (rx1, ry1, rx2, ry2);

    // The rasteriser only needs the part over the image: cells beyond it change no
    // pixel (AGG's clipper keeps the winding of what it cuts off), but a box far
    // larger than the image would let one long edge make millions of them.
    const double width = m_rbuf.width(), height = m_rbuf.height();
    m_rasterizer.clip_box (std::clamp (std::min (x1, x2), 0.0, width), std::clamp (std::min (y1, y2), 0.0, height),
                           std::clamp (std::max (x1, x2), 0.0, width), std::clamp (std::max (y1, y2), 0.0, height));
}

Agg2D::RectD Agg2D::clipBox() const
{
    return m_clipBox;
}

void Agg2D::blendMode (BlendMode m)
{
    if (m < BlendClear || m > BlendAlpha)
        m = BlendAlpha;

    m_blendMode = m;

    // Plain blending goes through the other renderer pair: the compositing formats
    // keep their last operation.
    if (m != BlendAlpha)
    {
        m_pixFormatComp.comp_op ((unsigned) m);
        m_pixFormatCompPre.comp_op ((unsigned) m);
    }
}

Agg2D::BlendMode Agg2D::blendMode() const
{
    return m_blendMode;
}

void Agg2D::imageBlendMode (BlendMode m)
{
    m_imageBlendMode = m;
}

Agg2D::BlendMode Agg2D::imageBlendMode() const
{
    return m_imageBlendMode;
}

void Agg2D::imageBlendColor (ColorType c)
{
    m_imageBlendColor = c;
}

void Agg2D::imageBlendColor (unsigned r, unsigned g, unsigned b, unsigned a)
{
    imageBlendColor (ColorType (r, g, b, a));
}

Agg2D::ColorType Agg2D::imageBlendColor() const
{
    return m_imageBlendColor;
}

void Agg2D::masterAlpha (double a)
{
    m_masterAlpha = a;
    updateRasterizerGamma();
}

double Agg2D::masterAlpha() const
{
    return m_masterAlpha;
}

void Agg2D::antiAliasGamma (double g)
{
    m_antiAliasGamma = g;
    updateRasterizerGamma();
}

double Agg2D::antiAliasGamma() const
{
    return m_antiAliasGamma;
}

void Agg2D::updateRasterizerGamma()
{
    m_rasterizer.gamma (Agg2DRasterizerGamma (m_masterAlpha, m_antiAliasGamma));
}

void Agg2D::lineWidth (double w)
{
    m_lineWidth = w;
    m_convStroke.width (w);
}

double Agg2D::lineWidth() const
{
    return m_lineWidth;
}

void Agg2D::lineColor (ColorType c)
{
    m_lineColor = c;
    m_lineGradientFlag = Solid;
}

void Agg2D::lineColor (unsigned r, unsigned g, unsigned b, unsigned a)
{
    lineColor (ColorType (r, g, b, a));
}

Agg2D::ColorType Agg2D::lineColor() const
{
    return m_lineColor;
}

void Agg2D::fillColor (ColorType c)
{
    m_fillColor = c;
    m_fillGradientFlag = Solid;
}

void Agg2D::fillColor (unsigned r, unsigned g, unsigned b, unsigned a)
{
    fillColor (ColorType (r, g, b, a));
}

Agg2D::ColorType Agg2D::fillColor() const
{
    return m_fillColor;
}

void Agg2D::noLine()
{
    lineColor (0, 0, 0, 0);
}

void Agg2D::noFill()
{
    fillColor (0, 0, 0, 0);
}

void Agg2D::lineCap (LineCap cap)
{
    m_lineCap = cap;
    m_convStroke.line_cap ((agg::line_cap_e) cap);
}

Agg2D::LineCap Agg2D::lineCap() const
{
    return m_lineCap;
}

void Agg2D::lineJoin (LineJoin join)
{
    m_lineJoin = join;
    m_convStroke.line_join ((agg::line_join_e) join);
}

Agg2D::LineJoin Agg2D::lineJoin() const
{
    return m_lineJoin;
}

void Agg2D::fillEvenOdd (bool evenOddFlag)
{
    m_evenOddFlag = evenOddFlag;
    m_rasterizer.filling_rule (evenOddFlag ? agg::fill_even_odd : agg::fill_non_zero);
}

bool Agg2D::fillEvenOdd() const
{
    return m_evenOddFlag;
}

void Agg2D::clearAll (ColorType c)
{
    m_renBase.clear (c);
}

void Agg2D::clearAll (unsigned r, unsigned g, unsigned b, unsigned a)
{
    clearAll (ColorType (r, g, b, a));
}

void Agg2D::clearClipBox (ColorType c)
{
    m_renBase.copy_bar (0, 0, (int) m_renBase.width(), (int) m_renBase.height(), c);
}

void Agg2D::clearClipBox (unsigned r, unsigned g, unsigned b, unsigned a)
{
    clearClipBox (ColorType (r, g, b, a));
}

//==============================================================================
void Agg2D::resetTransformations()
{
    m_transform.reset();
}

void Agg2D::translate (double x, double y)
{
    m_transform *= agg::trans_affine_translation (x, y);
}

void Agg2D::rotate (double angle)
{
    m_transform *= agg::trans_affine_rotation (angle);
}

void Agg2D::skew (double sx, double sy)
{
    m_transform *= agg::trans_affine_skewing (sx, sy);
}

void Agg2D::scale (double sx, double sy)
{
    m_transform *= agg::trans_affine_scaling (sx, sy);
    updateApproximationScale();
}

void Agg2D::affine (const agg::trans_affine& tr)
{
    m_transform *= tr;
    updateApproximationScale();
}

void Agg2D::affine (const Transformations& tr)
{
    affine (agg::trans_affine (tr.affineMatrix));
}

void Agg2D::parallelogram (double x1, double y1, double x2, double y2, const double* para)
{
    affine (agg::trans_affine (x1, y1, x2, y2, para));
}

void Agg2D::viewport (double worldX1, double worldY1, double worldX2, double worldY2,
                      double screenX1, double screenY1, double screenX2, double screenY2,
                      ViewportOption opt)
{
    // Alignment of the world box within the device box, for options 1 to 9.
    static constexpr double alignments[] = { 0.0, 0.5, 1.0 };

    agg::trans_viewport vp;

    if (opt >= XMinYMin && opt <= XMaxYMax)
    {
        const int index = opt - XMinYMin;
        vp.preserve_aspect_ratio (alignments[index % 3], alignments[index / 3], agg::aspect_ratio_meet);
    }
    else
    {
        vp.preserve_aspect_ratio (0.0, 0.0, agg::aspect_ratio_stretch);
    }

    vp.world_viewport (worldX1, worldY1, worldX2, worldY2);
    vp.device_viewport (screenX1, screenY1, screenX2, screenY2);
    affine (vp.to_affine());
}

Agg2D::Transformations Agg2D::transformations() const
{
    Transformations tr;
    m_transform.store_to (tr.affineMatrix);
    return tr;
}

void Agg2D::transformations (const Transformations& tr)
{
    m_transform.load_from (tr.affineMatrix);
    updateApproximationScale();
}

void Agg2D::updateApproximationScale()
{
    // Flattening follows the magnification. A degenerate matrix keeps the last
    // precision: a non-finite one draws nothing anyway, and at 0 the world coordinates
    // would no longer bound the flattening's work.
    const double approximationScale = worldToScreen (1.0) * 2.0;

    if (std::isfinite (approximationScale) && approximationScale > 0.0)
    {
        m_convCurve.approximation_scale (approximationScale);
        m_convStroke.approximation_scale (approximationScale);
    }
}

void Agg2D::worldToScreen (double& x, double& y) const
{
    m_transform.transform (&x, &y);
}

void Agg2D::screenToWorld (double& x, double& y) const
{
    m_transform.inverse_transform (&x, &y);
}

double Agg2D::worldToScreen (double scalar) const
{
    double x1 = 0.0, y1 = 0.0;
    double x2 = scalar, y2 = scalar;
    worldToScreen (x1, y1);
    worldToScreen (x2, y2);
    return std::sqrt ((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1)) * 0.7071068;
}

double Agg2D::screenToWorld (double scalar) const
{
    double x1 = 0.0, y1 = 0.0;
    double x2 = scalar, y2 = scalar;
    screenToWorld (x1, y1);
    screenToWorld (x2, y2);
    return std::sqrt ((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1)) * 0.7071068;
}

void Agg2D::alignPoint (double& x, double& y) const
{
    worldToScreen (x, y);
    x = std::floor (x) + 0.5;
    y = std::floor (y) + 0.5;
    screenToWorld (x, y);
}

bool Agg2D::inBox (double worldX, double worldY) const
{
    worldToScreen (worldX, worldY);

    if (! (std::isfinite (worldX) && std::isfinite (worldY)))
        return false;

    return m_renBase.inbox (truncateToInt (worldX), truncateToInt (worldY));
}

//==============================================================================
void Agg2D::resetPath()                         { m_path.remove_all(); }

void Agg2D::moveTo (double x, double y)         { m_path.move_to (x, y); }
void Agg2D::moveRel (double dx, double dy)      { m_path.move_rel (dx, dy); }

void Agg2D::lineTo (double x, double y)         { m_path.line_to (x, y); }
void Agg2D::lineRel (double dx, double dy)      { m_path.line_rel (dx, dy); }

void Agg2D::horLineTo (double x)                { m_path.hline_to (x); }
void Agg2D::horLineRel (double dx)              { m_path.hline_rel (dx); }

void Agg2D::verLineTo (double y)                { m_path.vline_to (y); }
void Agg2D::verLineRel (double dy)              { m_path.vline_rel (dy); }

void Agg2D::arcTo (double rx, double ry, double angle, bool largeArcFlag, bool sweepFlag, double x, double y)
{
    m_path.arc_to (rx, ry, angle, largeArcFlag, sweepFlag, x, y);
}

void Agg2D::arcRel (double rx, double ry, double angle, bool largeArcFlag, bool sweepFlag, double dx, double dy)
{
    m_path.arc_rel (rx, ry, angle, largeArcFlag, sweepFlag, dx, dy);
}

void Agg2D::quadricCurveTo (double xCtrl, double yCtrl, double xTo, double yTo)
{
    m_path.curve3 (xCtrl, yCtrl, xTo, yTo);
}

void Agg2D::quadricCurveRel (double dxCtrl, double dyCtrl, double dxTo, double dyTo)
{
    m_path.curve3_rel (dxCtrl, dyCtrl, dxTo, dyTo);
}

void Agg2D::quadricCurveTo (double xTo, double yTo)
{
    m_path.curve3 (xTo, yTo);
}

void Agg2D::quadricCurveRel (double dxTo, double dyTo)
{
    m_path.curve3_rel (dxTo, dyTo);
}

void Agg2D::cubicCurveTo (double xCtrl1, double yCtrl1, double xCtrl2, double yCtrl2, double xTo, double yTo)
{
    m_path.curve4 (xCtrl1, yCtrl1, xCtrl2, yCtrl2, xTo, yTo);
}

void Agg2D::cubicCurveRel (double dxCtrl1, double dyCtrl1, double dxCtrl2, double dyCtrl2, double dxTo, double dyTo)
{
    m_path.curve4_rel (dxCtrl1, dyCtrl1, dxCtrl2, dyCtrl2, dxTo, dyTo);
}

void Agg2D::cubicCurveTo (double xCtrl2, double yCtrl2, double xTo, double yTo)
{
    m_path.curve4 (xCtrl2, yCtrl2, xTo, yTo);
}

void Agg2D::cubicCurveRel (double dxCtrl2, double dyCtrl2, double dxTo, double dyTo)
{
    m_path.curve4_rel (dxCtrl2, dyCtrl2, dxTo, dyTo);
}

void Agg2D::addBezierArc (double cx, double cy, double rx, double ry, double start, double sweep)
{
    agg::bezier_arc arc (cx, cy, rx, ry, start, sweep);
    m_path.concat_path (arc, 0);
}

void Agg2D::addEllipse (double cx, double cy, double rx, double ry, Direction dir)
{
    addBezierArc (cx, cy, rx, ry, 0.0, dir == PositiveSweep ? 2.0 * agg::pi : -2.0 * agg::pi);
    m_path.close_polygon();
}

void Agg2D::addLine (double x1, double y1, double x2, double y2)
{
    m_path.move_to (x1, y1);
    m_path.line_to (x2, y2);
}

void Agg2D::closePolygon()
{
    m_path.close_polygon();
}

//==============================================================================
bool Agg2D::pathFitsRasterizer() const
{
    // Checked before flattening: curves through NaN or astronomically far points would
    // subdivide to AGG's recursion limit (billions of points) before any coordinate
    // reached the rasteriser. Flattening works in world units at the approximation
    // scale, which may lag behind the matrix (translate and rotate keep it), so both
    // the screen position and the world position at that precision are bounded.
    if (! isFinite (m_transform))
        return false;

    const double precision = m_convCurve.approximation_scale();
    const unsigned numVertices = m_path.total_vertices();

    for (unsigned i = 0; i < numVertices; ++i)
    {
        double x, y;

        if (! agg::is_vertex (m_path.vertex (i, &x, &y)))
            continue;

        if (! (std::abs (x) * precision <= maxFlatteningExtent && std::abs (y) * precision <= maxFlatteningExtent)) // also NaN
            return false;

        m_transform.transform (&x, &y);

        if (! (std::abs (x) <= maxScreenCoordinate && std::abs (y) <= maxScreenCoordinate))
            return false;
    }

    return true;
}

bool Agg2D::strokeFitsRasterizer() const
{
    // Round joins and caps take a number of points that grows with the width at the
    // stroke's precision.
    return worldToScreen (m_lineWidth) <= maxScreenCoordinate // also NaN
        && m_lineWidth * m_convStroke.approximation_scale() <= maxFlatteningExtent;
}

void Agg2D::drawPath (DrawPathFlag flag)
{
    m_rasterizer.reset();

    const bool fill = flag == FillOnly || flag == FillAndStroke;
    const bool stroke = flag == StrokeOnly || flag == FillAndStroke;
    const bool fillWithLineColor = flag == FillWithLineColor;

    const bool anythingToDraw = (fill && m_fillColor.a != 0)
                             || (stroke && m_lineColor.a != 0 && m_lineWidth > 0.0)
                             || (fillWithLineColor && m_lineColor.a != 0);

    if (! anythingToDraw || ! pathFitsRasterizer())
        return;

    if (fill && m_fillColor.a != 0 && rasterize (m_pathTransform))
        render (true);

    if (stroke && m_lineColor.a != 0 && m_lineWidth > 0.0 && strokeFitsRasterizer() && rasterize (m_strokeTransform))
        render (false);

    if (fillWithLineColor && rasterize (m_pathTransform))
        render (false);
}

template <class VertexSource>
bool Agg2D::rasterize (VertexSource& source)
{
    RasterizerInput<VertexSource> input (source);
    m_rasterizer.reset();
    m_rasterizer.add_path (input);

    if (input.isBroken())
    {
        m_rasterizer.reset();
        return false;
    }

    return true;
}

void Agg2D::render (bool fillSide)
{
    if (m_blendMode == BlendAlpha)
        renderWith (m_renBase, m_renSolid, fillSide);
    else
        renderWith (m_renBaseComp, m_renSolidComp, fillSide);
}

bool Agg2D::gradientFitsSpans (bool fillSide) const
{
    // Distances are in pixels; AGG holds them in 1/16 pixel and multiplies their
    // difference by the table's size.
    const double d1 = fillSide ? m_fillGradientD1 : m_lineGradientD1;
    const double d2 = fillSide ? m_fillGradientD2 : m_lineGradientD2;

    return std::abs (d1) <= maxSpanCoordinate && std::abs (d2) <= maxSpanCoordinate // also NaN
        && mapsBoxWithinSpanRange (fillSide ? m_fillGradientMatrix : m_lineGradientMatrix, drawableBox (m_renBase));
}

template <class ScanlineSource, class Scanline, class BaseRenderer, class RenderSolid>
void Agg2D::renderGradientOrSolid (ScanlineSource& source, Scanline& scanline, BaseRenderer& renBase, bool fillSide, RenderSolid&& renderSolid)
{
    const Gradient kind = fillSide ? m_fillGradientFlag : m_lineGradientFlag;
    GradientInterpolator& interpolator = fillSide ? m_fillGradientInterpolator : m_lineGradientInterpolator;
    GradientArray& colours = fillSide ? m_fillGradient : m_lineGradient;
    const double d1 = fillSide ? m_fillGradientD1 : m_lineGradientD1;
    const double d2 = fillSide ? m_fillGradientD2 : m_lineGradientD2;

    if (kind != Solid && ! gradientFitsSpans (fillSide))
        return;

    if (kind == Linear)
    {
        LinearGradientSpan span (interpolator, m_linearGradientFunction, colours, d1, d2);
        agg::render_scanlines_aa (source, scanline, renBase, m_allocator, span);
    }
    else if (kind == Radial)
    {
        RadialGradientSpan span (interpolator, m_radialGradientFunction, colours, d1, d2);
        agg::render_scanlines_aa (source, scanline, renBase, m_allocator, span);
    }
    else
    {
        renderSolid (fillSide ? m_fillColor : m_lineColor);
    }
}

template <class BaseRenderer, class SolidRenderer>
void Agg2D::renderWith (BaseRenderer& renBase, SolidRenderer& renSolid, bool fillSide)
{
    renderGradientOrSolid (m_rasterizer, m_scanline, renBase, fillSide, [&] (ColorType colour)
    {
        renSolid.color (colour);
        renderScanlinesAhead (m_rasterizer, m_scanline, m_nextScanline, renSolid, m_rbuf);
    });
}

//==============================================================================
void Agg2D::line (double x1, double y1, double x2, double y2)
{
    m_path.remove_all();
    addLine (x1, y1, x2, y2);
    drawPath (StrokeOnly);
}

void Agg2D::triangle (double x1, double y1, double x2, double y2, double x3, double y3)
{
    m_path.remove_all();
    m_path.move_to (x1, y1);
    m_path.line_to (x2, y2);
    m_path.line_to (x3, y3);
    m_path.close_polygon();
    drawPath (FillAndStroke);
}

void Agg2D::rectangle (double x1, double y1, double x2, double y2)
{
    m_path.remove_all();
    m_path.move_to (x1, y1);
    m_path.line_to (x2, y1);
    m_path.line_to (x2, y2);
    m_path.line_to (x1, y2);
    m_path.close_polygon();
    drawPath (FillAndStroke);
}

// A radius is a length: AGG's normalisation would scale negative radii up instead of
// down, to corners too large to step round.
void Agg2D::roundedRect (double x1, double y1, double x2, double y2, double r)
{
    agg::rounded_rect rc (x1, y1, x2, y2, std::abs (r));
    drawRoundedRect (rc, x1, y1, x2, y2, worldToScreen (1.0) * 2.0);
}

void Agg2D::roundedRect (double x1, double y1, double x2, double y2, double rx, double ry)
{
    agg::rounded_rect rc;
    rc.rect (x1, y1, x2, y2);
    rc.radius (std::abs (rx), std::abs (ry));
    drawRoundedRect (rc, x1, y1, x2, y2, 1.0);
}

void Agg2D::roundedRect (double x1, double y1, double x2, double y2,
                         double rxBottom, double ryBottom, double rxTop, double ryTop)
{
    agg::rounded_rect rc;
    rc.rect (x1, y1, x2, y2);
    rc.radius (std::abs (rxBottom), std::abs (ryBottom), std::abs (rxTop), std::abs (ryTop));
    drawRoundedRect (rc, x1, y1, x2, y2, worldToScreen (1.0) * 2.0);
}

void Agg2D::drawRoundedRect (agg::rounded_rect& rc, double x1, double y1, double x2, double y2, double approximationScale)
{
    m_path.remove_all();

    // AGG rounds a corner in steps whose angle shrinks with the radius over the
    // precision and reaches 0 (an endless corner) for radii near 1e15 of it. Normalised
    // non-negative radii are at most the box's sides: bounding those bounds them.
    const double width = std::abs (x2 - x1) * approximationScale;
    const double height = std::abs (y2 - y1) * approximationScale;

    if (width <= maxScreenCoordinate && height <= maxScreenCoordinate) // also NaN
    {
        rc.normalize_radius();
        rc.approximation_scale (approximationScale);
        m_path.concat_path (rc, 0);
    }

    drawPath (FillAndStroke);
}

void Agg2D::ellipse (double cx, double cy, double rx, double ry)
{
    m_path.remove_all();
    addBezierArc (cx, cy, rx, ry, 0.0, 2.0 * agg::pi);
    m_path.close_polygon();
    drawPath (FillAndStroke);
}

void Agg2D::arc (double cx, double cy, double rx, double ry, double start, double sweep)
{
    m_path.remove_all();
    addBezierArc (cx, cy, rx, ry, start, sweep);
    drawPath (StrokeOnly);
}

void Agg2D::star (double cx, double cy, double r1, double r2, double startAngle, int numRays)
{
    m_path.remove_all();

    if (numRays > 0)
    {
        const double da = agg::pi / double (numRays);
        double a = startAngle;

        for (int i = 0; i < numRays; ++i)
        {
            const double x = std::cos (a) * r2 + cx;
            const double y = std::sin (a) * r2 + cy;

            if (i == 0)
                m_path.move_to (x, y);
            else
                m_path.line_to (x, y);

            a += da;
            m_path.line_to (std::cos (a) * r1 + cx, std::sin (a) * r1 + cy);
            a += da;
        }

        m_path.close_polygon();
    }

    drawPath (FillAndStroke);
}

void Agg2D::curve (double x1, double y1, double x2, double y2, double x3, double y3)
{
    m_path.remove_all();
    m_path.move_to (x1, y1);
    m_path.curve3 (x2, y2, x3, y3);
    drawPath (StrokeOnly);
}

void Agg2D::curve (double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    m_path.remove_all();
    m_path.move_to (x1, y1);
    m_path.curve4 (x2, y2, x3, y3, x4, y4);
    drawPath (StrokeOnly);
}

void Agg2D::polygon (double* xy, int numPoints)
{
    m_path.remove_all();

    if (xy != nullptr && numPoints > 0)
    {
        m_path.concat_poly (xy, (unsigned) numPoints, true);
        m_path.close_polygon();
    }

    drawPath (FillAndStroke);
}

void Agg2D::polyline (double* xy, int numPoints)
{
    m_path.remove_all();

    if (xy != nullptr && numPoints > 0)
        m_path.concat_poly (xy, (unsigned) numPoints, true);

    drawPath (StrokeOnly);
}

//==============================================================================
void Agg2D::imageFilter (ImageFilter f)
{
    m_imageFilter = f;

    switch (f)
    {
        case Bilinear:    m_imageFilterLut.calculate (agg::image_filter_bilinear(), true); break;
        case Hanning:     m_imageFilterLut.calculate (agg::image_filter_hanning(), true); break;
        case Hermite:     m_imageFilterLut.calculate (agg::image_filter_hermite(), true); break;
        case Quadric:     m_imageFilterLut.calculate (agg::image_filter_quadric(), true); break;
        case Bicubic:     m_imageFilterLut.calculate (agg::image_filter_bicubic(), true); break;
        case Catrom:      m_imageFilterLut.calculate (agg::image_filter_catrom(), true); break;
        case Spline16:    m_imageFilterLut.calculate (agg::image_filter_spline16(), true); break;
        case Spline36:    m_imageFilterLut.calculate (agg::image_filter_spline36(), true); break;
        case Blackman144: m_imageFilterLut.calculate (agg::image_filter_blackman144(), true); break;
        case NoFilter:
        default:          break;
    }
}

Agg2D::ImageFilter Agg2D::imageFilter() const
{
    return m_imageFilter;
}

void Agg2D::imageResample (ImageResample f)
{
    m_imageResample = f;
}

Agg2D::ImageResample Agg2D::imageResample() const
{
    return m_imageResample;
}

//==============================================================================
void Agg2D::render (GlyphScanlines& scanlines, GlyphScanlines::embedded_scanline& scanline)
{
    auto renderGlyphs = [&] (auto& renBase, auto& renSolid)
    {
        renderGradientOrSolid (scanlines, scanline, renBase, true, [&] (ColorType colour)
        {
            renSolid.color (colour);
            agg::render_scanlines (scanlines, scanline, renSolid);
        });
    };

    if (m_blendMode == BlendAlpha)
        renderGlyphs (m_renBase, m_renSolid);
    else
        renderGlyphs (m_renBaseComp, m_renSolidComp);
}

//==============================================================================
// Images

namespace
{
    using ImagePixels = agg::pixfmt_alpha_blend_rgba<agg::blender_rgba_pre<Agg2D::ColorType, Agg2D::ComponentOrder>, Agg2D::RenderingBuffer>;
    using ImageSource = agg::image_accessor_clone<ImagePixels>;
    using ImageInterpolator = agg::span_interpolator_linear<>;

    /** Renders the rasterised path with an image span generator, through the converter
        that carries the image blend settings. */
    template <class SpanGenerator, class Rasterizer, class Scanline, class BaseRenderer, class Allocator>
    void renderImageSpans (SpanGenerator& generator, Agg2DRenderer::SpanConvImageBlend& blend,
                           Rasterizer& rasterizer, Scanline& scanline, BaseRenderer& renBase, Allocator& allocator)
    {
        agg::span_converter<SpanGenerator, Agg2DRenderer::SpanConvImageBlend> converter (generator, blend);
        agg::render_scanlines_aa (rasterizer, scanline, renBase, allocator, converter);
    }

    /** The part of an inclusive source rectangle inside the image, or false when none
        is. Kept apart from the offset to the destination, which does not change. */
    bool clipSourceRectangle (const Agg2D::Image& img, int x1, int y1, int x2, int y2, agg::rect_i& clipped)
    {
        if (x1 > x2 || y1 > y2 || x2 < 0 || y2 < 0 || x1 >= img.width() || y1 >= img.height())
            return false;

        clipped = agg::rect_i (std::max (x1, 0), std::max (y1, 0), std::min (x2, img.width() - 1), std::min (y2, img.height() - 1));
        return true;
    }

    /** The offset from a source pixel to the destination pixel at the truncated screen
        point, or false when it lies beyond any buffer the facade can attach (AGG adds
        it to coordinates in ints). */
    bool destinationOffset (double screenX, double screenY, int imgX1, int imgY1, int& dx, int& dy)
    {
        constexpr double limit = 1073741824.0; // 2^30

        if (! (std::abs (screenX) < limit && std::abs (screenY) < limit))
            return false;

        const long long offsetX = (long long) screenX - imgX1;
        const long long offsetY = (long long) screenY - imgY1;

        if (std::llabs (offsetX) >= (long long) limit || std::llabs (offsetY) >= (long long) limit)
            return false;

        dx = (int) offsetX;
        dy = (int) offsetY;
        return true;
    }
}

bool Agg2D::Image::isUsable() const
{
    constexpr unsigned maxWidth = INT_MAX / 4;
    return renBuf.buf() != nullptr && renBuf.width() > 0 && renBuf.height() > 0
        && renBuf.width() <= maxWidth && renBuf.height() <= (unsigned) INT_MAX
        && std::llabs ((long long) renBuf.stride()) >= 4LL * renBuf.width();
}

void Agg2D::Image::premultiply()
{
    if (! isUsable())
        return;

    ImagePixels pixels (renBuf);
    pixels.premultiply();
}

void Agg2D::Image::demultiply()
{
    if (! isUsable())
        return;

    ImagePixels pixels (renBuf);
    pixels.demultiply();
}

void Agg2D::setRectanglePath (double x1, double y1, double x2, double y2)
{
    m_path.remove_all();
    m_path.move_to (x1, y1);
    m_path.line_to (x2, y1);
    m_path.line_to (x2, y2);
    m_path.line_to (x1, y2);
    m_path.close_polygon();
}

void Agg2D::setParallelogramPath (const double* para)
{
    m_path.remove_all();
    m_path.move_to (para[0], para[1]);
    m_path.line_to (para[2], para[3]);
    m_path.line_to (para[4], para[5]);
    m_path.line_to (para[0] + para[4] - para[2], para[1] + para[5] - para[3]);
    m_path.close_polygon();
}

void Agg2D::transformImage (const Image& img, int imgX1, int imgY1, int imgX2, int imgY2,
                            double dstX1, double dstY1, double dstX2, double dstY2)
{
    setRectanglePath (dstX1, dstY1, dstX2, dstY2);
    transformImagePath (img, imgX1, imgY1, imgX2, imgY2, dstX1, dstY1, dstX2, dstY2);
}

void Agg2D::transformImage (const Image& img, double dstX1, double dstY1, double dstX2, double dstY2)
{
    transformImage (img, 0, 0, img.width(), img.height(), dstX1, dstY1, dstX2, dstY2);
}

void Agg2D::transformImage (const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, const double* para)
{
    if (para == nullptr)
        return;

    setParallelogramPath (para);
    renderImage (img, imgX1, imgY1, imgX2, imgY2, para);
}

void Agg2D::transformImage (const Image& img, const double* para)
{
    transformImage (img, 0, 0, img.width(), img.height(), para);
}

void Agg2D::transformImagePath (const Image& img, int imgX1, int imgY1, int imgX2, int imgY2,
                                double dstX1, double dstY1, double dstX2, double dstY2)
{
    const double para[6] = { dstX1, dstY1, dstX2, dstY1, dstX2, dstY2 };
    renderImage (img, imgX1, imgY1, imgX2, imgY2, para);
}

void Agg2D::transformImagePath (const Image& img, double dstX1, double dstY1, double dstX2, double dstY2)
{
    transformImagePath (img, 0, 0, img.width(), img.height(), dstX1, dstY1, dstX2, dstY2);
}

void Agg2D::transformImagePath (const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, const double* para)
{
    if (para != nullptr)
        renderImage (img, imgX1, imgY1, imgX2, imgY2, para);
}

void Agg2D::transformImagePath (const Image& img, const double* para)
{
    transformImagePath (img, 0, 0, img.width(), img.height(), para);
}

void Agg2D::renderImage (const Image& img, int x1, int y1, int x2, int y2, const double* para)
{
    m_rasterizer.reset();

    if (! img.isUsable())
        return;

    // Screen to image: the source rectangle onto the parallelogram, then the current
    // transformation, inverted. A flat rectangle or parallelogram has no inverse.
    agg::trans_affine imageMatrix ((double) x1, (double) y1, (double) x2, (double) y2, para);
    imageMatrix *= m_transform;

    if (! isFinite (imageMatrix) || std::abs (imageMatrix.determinant()) < 1.0e-12)
        return;

    imageMatrix.invert();

    if (! pathFitsRasterizer() || ! rasterize (m_pathTransform))
        return;

    if (m_blendMode == BlendAlpha)
        renderImageWith (m_renBasePre, img, imageMatrix);
    else
        renderImageWith (m_renBaseCompPre, img, imageMatrix);
}

template <class BaseRenderer>
void Agg2D::renderImageWith (BaseRenderer& renBase, const Image& img, agg::trans_affine& imageMatrix)
{
    if (! mapsBoxWithinSpanRange (imageMatrix, drawableBox (renBase)))
        return;

    RenderingBuffer imageRows (img.renBuf);
    ImagePixels imagePixels (imageRows);
    ImageSource source (imagePixels);
    ImageInterpolator interpolator (imageMatrix);
    Agg2DRenderer::SpanConvImageBlend blend (m_imageBlendMode, m_imageBlendColor);

    double scaleX = 1.0, scaleY = 1.0;
    imageMatrix.scaling_abs (&scaleX, &scaleY);
    const bool resample = m_imageResample == ResampleAlways
                       || (m_imageResample == ResampleOnZoomOut && (scaleX > 1.125 || scaleY > 1.125));

    if (m_imageFilter == NoFilter)
    {
        agg::span_image_filter_rgba_nn<ImageSource, ImageInterpolator> generator (source, interpolator);
        renderImageSpans (generator, blend, m_rasterizer, m_scanline, renBase, m_allocator);
    }
    else if (resample)
    {
        agg::span_image_resample_rgba_affine<ImageSource> generator (source, interpolator, m_imageFilterLut);
        renderImageSpans (generator, blend, m_rasterizer, m_scanline, renBase, m_allocator);
    }
    else if (m_imageFilter == Bilinear)
    {
        agg::span_image_filter_rgba_bilinear<ImageSource, ImageInterpolator> generator (source, interpolator);
        renderImageSpans (generator, blend, m_rasterizer, m_scanline, renBase, m_allocator);
    }
    else if (m_imageFilterLut.diameter() == 2)
    {
        agg::span_image_filter_rgba_2x2<ImageSource, ImageInterpolator> generator (source, interpolator, m_imageFilterLut);
        renderImageSpans (generator, blend, m_rasterizer, m_scanline, renBase, m_allocator);
    }
    else
    {
        agg::span_image_filter_rgba<ImageSource, ImageInterpolator> generator (source, interpolator, m_imageFilterLut);
        renderImageSpans (generator, blend, m_rasterizer, m_scanline, renBase, m_allocator);
    }
}

void Agg2D::blendImage (Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY, unsigned alpha)
{
    agg::rect_i source;
    int dx = 0, dy = 0;
    worldToScreen (dstX, dstY);

    if (! img.isUsable() || ! clipSourceRectangle (img, imgX1, imgY1, imgX2, imgY2, source)
        || ! destinationOffset (dstX, dstY, imgX1, imgY1, dx, dy))
        return;

    const agg::cover_type cover = (agg::cover_type) std::min (alpha, 255u);

    if (m_blendMode == BlendAlpha)
        blendImageRows (m_renBasePre, img, source, dx, dy, cover);
    else
        blendImageRows (m_renBaseCompPre, img, source, dx, dy, cover);
}

template <class BaseRenderer>
void Agg2D::blendImageRows (BaseRenderer& renBase, const Image& img, agg::rect_i source, int dx, int dy, agg::cover_type cover)
{
    // Only what lands in the clip box is read. (AGG's blend_from would walk rows
    // backwards through pixel pointers past their arrays when the target is right of
    // the source; rows taken into a span first need no such care.)
    source.x1 = std::max (source.x1, renBase.xmin() - dx);
    source.x2 = std::min (source.x2, renBase.xmax() - dx);
    source.y1 = std::max (source.y1, renBase.ymin() - dy);
    source.y2 = std::min (source.y2, renBase.ymax() - dy);

    if (cover == 0 || source.x1 > source.x2 || source.y1 > source.y2)
        return;

    const unsigned length = unsigned (source.x2 - source.x1 + 1);
    ColorType* span = m_allocator.allocate (length);

    // An image blended into its own pixels lower down is read from the bottom up, so
    // that no row is read after it was written.
    const bool upwards = dy > 0;

    for (int i = 0; i <= source.y2 - source.y1; ++i)
    {
        const int y = upwards ? source.y2 - i : source.y1 + i;
        const agg::int8u* p = img.renBuf.row_ptr (y) + 4 * source.x1;

        for (unsigned x = 0; x < length; ++x, p += 4)
            span[x] = ColorType (p[ComponentOrder::R], p[ComponentOrder::G], p[ComponentOrder::B], p[ComponentOrder::A]);

        renBase.blend_color_hspan (source.x1 + dx, y + dy, length, span, nullptr, cover);
    }
}

void Agg2D::blendImage (Image& img, double dstX, double dstY, unsigned alpha)
{
    blendImage (img, 0, 0, img.width() - 1, img.height() - 1, dstX, dstY, alpha);
}

void Agg2D::copyImage (Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY)
{
    agg::rect_i source;
    int dx = 0, dy = 0;
    worldToScreen (dstX, dstY);

    if (! img.isUsable() || ! clipSourceRectangle (img, imgX1, imgY1, imgX2, imgY2, source)
        || ! destinationOffset (dstX, dstY, imgX1, imgY1, dx, dy))
        return;

    m_renBase.copy_from (img.renBuf, &source, dx, dy);
}

void Agg2D::copyImage (Image& img, double dstX, double dstY)
{
    copyImage (img, 0, 0, img.width() - 1, img.height() - 1, dstX, dstY);
}

//==============================================================================
// Gradients

void Agg2D::fillLinearGradient (double x1, double y1, double x2, double y2, ColorType c1, ColorType c2, double profile)
{
    linearGradient (true, x1, y1, x2, y2, c1, c2, profile);
}

void Agg2D::lineLinearGradient (double x1, double y1, double x2, double y2, ColorType c1, ColorType c2, double profile)
{
    linearGradient (false, x1, y1, x2, y2, c1, c2, profile);
}

void Agg2D::fillRadialGradient (double x, double y, double r, ColorType c1, ColorType c2, double profile)
{
    profileColours (true, c1, c2, profile);
    radialGradient (true, x, y, r);
}

void Agg2D::lineRadialGradient (double x, double y, double r, ColorType c1, ColorType c2, double profile)
{
    profileColours (false, c1, c2, profile);
    radialGradient (false, x, y, r);
}

void Agg2D::fillRadialGradient (double x, double y, double r, ColorType c1, ColorType c2, ColorType c3)
{
    for (unsigned i = 0; i < 128; ++i)
        m_fillGradient[i] = c1.gradient (c2, i / 127.0);

    for (unsigned i = 128; i < 256; ++i)
        m_fillGradient[i] = c2.gradient (c3, (i - 128) / 127.0);

    radialGradient (true, x, y, r);
}

void Agg2D::lineRadialGradient (double x, double y, double r, ColorType c1, ColorType c2, ColorType c3)
{
    for (unsigned i = 0; i < 128; ++i)
        m_lineGradient[i] = c1.gradient (c2, i / 127.0);

    for (unsigned i = 128; i < 256; ++i)
        m_lineGradient[i] = c2.gradient (c3, (i - 128) / 127.0);

    radialGradient (false, x, y, r);
}

void Agg2D::fillRadialGradient (double x, double y, double r)
{
    const Gradient kind = m_fillGradientFlag;
    const ColorType colour = m_fillColor;
    radialGradient (true, x, y, r);
    m_fillGradientFlag = kind;
    m_fillColor = colour;
}

void Agg2D::lineRadialGradient (double x, double y, double r)
{
    const Gradient kind = m_lineGradientFlag;
    const ColorType colour = m_lineColor;
    radialGradient (false, x, y, r);
    m_lineGradientFlag = kind;
    m_lineColor = colour;
}

void Agg2D::linearGradient (bool fillSide, double x1, double y1, double x2, double y2,
                            ColorType c1, ColorType c2, double profile)
{
    profileColours (fillSide, c1, c2, profile);

    agg::trans_affine& matrix = fillSide ? m_fillGradientMatrix : m_lineGradientMatrix;
    matrix.reset();
    matrix *= agg::trans_affine_rotation (std::atan2 (y2 - y1, x2 - x1));
    matrix *= agg::trans_affine_translation (x1, y1);
    matrix *= m_transform;
    matrix.invert();

    (fillSide ? m_fillGradientD1 : m_lineGradientD1) = 0.0;
    (fillSide ? m_fillGradientD2 : m_lineGradientD2) = std::sqrt ((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    (fillSide ? m_fillGradientFlag : m_lineGradientFlag) = Linear;

    // Drawing skips a side whose colour is transparent: the gradient draws in its place.
    (fillSide ? m_fillColor : m_lineColor) = ColorType (0, 0, 0);
}

void Agg2D::profileColours (bool fillSide, ColorType c1, ColorType c2, double profile)
{
    // The fill's profile spreads over 127 entries either side of the middle, the line's
    // over 128.
    GradientArray& colours = fillSide ? m_fillGradient : m_lineGradient;
    int start = 0, end = 0;
    gradientProfileRange (profile, fillSide ? 127.0 : 128.0, start, end);

    for (int i = 0; i < 256; ++i)
    {
        if (i < start)
            colours[(unsigned) i] = c1;
        else if (i < end)
            colours[(unsigned) i] = c1.gradient (c2, double (i - start) / double (end - start));
        else
            colours[(unsigned) i] = c2;
    }
}

void Agg2D::radialGradient (bool fillSide, double x, double y, double r)
{
    (fillSide ? m_fillGradientD2 : m_lineGradientD2) = worldToScreen (r);
    worldToScreen (x, y);

    agg::trans_affine& matrix = fillSide ? m_fillGradientMatrix : m_lineGradientMatrix;
    matrix.reset();
    matrix *= agg::trans_affine_translation (x, y);
    matrix.invert();

    (fillSide ? m_fillGradientD1 : m_lineGradientD1) = 0.0;
    (fillSide ? m_fillGradientFlag : m_lineGradientFlag) = Radial;
    (fillSide ? m_fillColor : m_lineColor) = ColorType (0, 0, 0);
}
