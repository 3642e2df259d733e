#pragma once

#include "Agg2DCubicFlattener.h"
#include "Agg2DCompositing.h"
#include "Agg2DPixelFormat.h"
#include "Agg2DRenderer.h"

#include <agg_basics.h>
#include <agg_color_rgba.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_gradient_lut.h>
#include <agg_image_filters.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_rasterizer_sl_clip.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_storage_aa.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>

/**
    The anti-aliased vector drawing facade: AGG's rendering buffer, pixel formats,
    renderers, rasteriser, path, curve and stroke converters and the current
    transformation behind one small drawing interface. It draws into 32-bit pixels
    stored blue, green, red, alpha.

    The program keeps one long-lived instance, attached to each renderer's target, so
    that the rasteriser cells, the scanline, the span allocator and the path's vertex
    blocks stay allocated between paints: drawing does not allocate once they have
    grown.

    Coordinates are world units, mapped to the screen by the current transformation.
    Nothing reports errors: a transparent colour, a line width of 0, an empty path, a
    path outside the clip box or a path with a non-finite coordinate draws nothing.
    Screen coordinates beyond the rasteriser's integer range (about 4 million pixels)
    saturate; a path reaching beyond 2^31 pixels, whose flattening could take unbounded
    time, is dropped. Message thread only.
*/
class Agg2D
{
public:
    using ColorType = agg::rgba8;
    using ComponentOrder = agg::order_bgra;
    using RenderingBuffer = agg::row_accessor<agg::int8u>;

    using Blender = Agg2DStraightBlender<ComponentOrder>;
    using BlenderComp = Agg2DCompositing::Adaptor<ColorType, ComponentOrder>;
    using BlenderPre = agg::blender_rgba_pre<ColorType, ComponentOrder>;
    using BlenderCompPre = Agg2DCompositing::AdaptorPre<ColorType, ComponentOrder>;

    using PixFormat = Agg2DPixelFormat<Blender, RenderingBuffer>;
    using PixFormatComp = agg::pixfmt_custom_blend_rgba<BlenderComp, RenderingBuffer>;
    using PixFormatPre = agg::pixfmt_alpha_blend_rgba<BlenderPre, RenderingBuffer>;
    using PixFormatCompPre = agg::pixfmt_custom_blend_rgba<BlenderCompPre, RenderingBuffer>;

    using RendererBase = agg::renderer_base<PixFormat>;
    using RendererBaseComp = agg::renderer_base<PixFormatComp>;
    using RendererBasePre = agg::renderer_base<PixFormatPre>;
    using RendererBaseCompPre = agg::renderer_base<PixFormatCompPre>;

    using RendererSolid = agg::renderer_scanline_aa_solid<RendererBase>;
    using RendererSolidComp = agg::renderer_scanline_aa_solid<RendererBaseComp>;

    using SpanAllocator = agg::span_allocator<ColorType>;
    using GradientArray = agg::pod_auto_array<ColorType, 256>;
    using GradientInterpolator = agg::span_interpolator_linear<>;
    using LinearGradientFunction = agg::gradient_x;
    using RadialGradientFunction = Agg2DRenderer::GradientCircle;
    using LinearGradientSpan = agg::span_gradient<ColorType, GradientInterpolator, LinearGradientFunction, GradientArray>;
    using RadialGradientSpan = agg::span_gradient<ColorType, GradientInterpolator, RadialGradientFunction, GradientArray>;

    // Positions come from project files: beyond the rasteriser's integer range they
    // saturate instead of overflowing.
    using Rasterizer = agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip<agg::ras_conv_int_sat>>;

    using PathStorage = agg::path_storage;
    using ConvCurve = agg::conv_curve<PathStorage, agg::curve3, Agg2DCubicFlattener>;
    using ConvStroke = agg::conv_stroke<ConvCurve>;
    using PathTransform = agg::conv_transform<ConvCurve>;
    using StrokeTransform = agg::conv_transform<ConvStroke>;

    using FontEngine = agg::font_engine_freetype_int32;
    using FontCacheManager = agg::font_cache_manager<FontEngine>;
    using GlyphScanlines = agg::serialized_scanlines_adaptor_aa<agg::int8u>;

    using RectD = agg::rect_d;

    /** 0 to 27 select the compositing operations (clear, src, dst, src-over, dst-over,
        src-in, dst-in, src-out, dst-out, src-atop, dst-atop, xor, plus, minus,
        multiply, screen, overlay, darken, lighten, colour-dodge, colour-burn,
        hard-light, soft-light, difference, exclusion, contrast, invert, invert-rgb);
        28 is plain alpha blending. */
    enum BlendMode : int
    {
        BlendClear, BlendSrc, BlendDst, BlendSrcOver, BlendDstOver, BlendSrcIn, BlendDstIn,
        BlendSrcOut, BlendDstOut, BlendSrcAtop, BlendDstAtop, BlendXor, BlendAdd, BlendSub,
        BlendMultiply, BlendScreen, BlendOverlay, BlendDarken, BlendLighten, BlendColorDodge,
        BlendColorBurn, BlendHardLight, BlendSoftLight, BlendDifference, BlendExclusion,
        BlendContrast, BlendInvert, BlendInvertRgb,
        BlendAlpha
    };

    enum DrawPathFlag : int
    {
        FillOnly,
        StrokeOnly,
        FillAndStroke,
        FillWithLineColor
    };

    enum LineCap : int
    {
        CapButt = agg::butt_cap,
        CapSquare = agg::square_cap,
        CapRound = agg::round_cap
    };

    enum LineJoin : int
    {
        JoinMiter = agg::miter_join,
        JoinMiterRevert = agg::miter_join_revert,
        JoinRound = agg::round_join,
        JoinBevel = agg::bevel_join,
        JoinMiterRound = agg::miter_join_round
    };

    /** 0 stretches the world box onto the device box; 1 to 9 keep its aspect ratio
        with all of it visible, aligned at the left/centre/right and top/centre/bottom
        of the device box (row by row). */
    enum ViewportOption : int
    {
        Anisotropic,
        XMinYMin, XMidYMin, XMaxYMin,
        XMinYMid, XMidYMid, XMaxYMid,
        XMinYMax, XMidYMax, XMaxYMax
    };

    /** 1 draws ellipses with a positive sweep, anything else with a negative one. */
    enum Direction : int
    {
        NegativeSweep,
        PositiveSweep
    };

    enum Gradient : int
    {
        Solid,
        Linear,
        Radial
    };

    enum TextAlignment : int
    {
        AlignLeft,
        AlignRight,
        AlignCenter,
        AlignTop = AlignRight,
        AlignBottom = AlignLeft
    };

    enum FontCacheType : int
    {
        RasterFontCache,
        VectorFontCache
    };

    enum ImageFilter : int
    {
        NoFilter,
        Bilinear,
        Hanning,
        Hermite,
        Quadric,
        Bicubic,
        Catrom,
        Spline16,
        Spline36,
        Blackman144
    };

    enum ImageResample : int
    {
        NoResample,
        ResampleAlways,
        ResampleOnZoomOut
    };

    /** The affine matrix in AGG's order: sx, shy, shx, sy, tx, ty. */
    struct Transformations
    {
        double affineMatrix[6];
    };

    /** A rendering buffer over another image's 32-bit pixels (blue, green, red, alpha);
        not owned. The image operations read it as premultiplied alpha. */
    struct Image
    {
        RenderingBuffer renBuf;

        Image() = default;
        Image (unsigned char* buf, unsigned width, unsigned height, int stride) : renBuf (buf, width, height, stride) {}

        void attach (unsigned char* buf, unsigned width, unsigned height, int stride) { renBuf.attach (buf, width, height, stride); }
        int width() const { return (int) renBuf.width(); }
        int height() const { return (int) renBuf.height(); }

        /** Straight to premultiplied alpha and back. */
        void premultiply();
        void demultiply();

        /** Whether the buffer can be read: pixels, a size the drawing arithmetic can
            hold and rows long enough for the width. */
        bool isUsable() const;
    };

    Agg2D();
    ~Agg2D();

    Agg2D (const Agg2D&) = delete;
    Agg2D& operator= (const Agg2D&) = delete;

    //==============================================================================
    // Set-up and state

    /** Draws into these pixels from now on (stride in bytes, negative for bottom-up
        rows) and resets the drawing state; the clip box becomes the whole image. Null
        pixels or a stride too short for the width attach nothing. */
    void attach (unsigned char* pixels, unsigned width, unsigned height, int stride);
    void attach (Image& image);

    /** Back to the defaults an attached renderer starts from; with the flag set the
        image filter and resampling too. The clip box is kept. */
    void resetState (bool resetImageSettings);

    /** Screen pixels. The base renderers take it truncated toward zero (inclusive,
        clamped to the buffer); the rasteriser takes it as given, within the buffer. */
    void clipBox (double x1, double y1, double x2, double y2);
    RectD clipBox() const;

    /** Values outside 0..28 select plain alpha blending. */
    void blendMode (BlendMode m);
    BlendMode blendMode() const;

    void imageBlendMode (BlendMode m);
    BlendMode imageBlendMode() const;

    void imageBlendColor (ColorType c);
    void imageBlendColor (unsigned r, unsigned g, unsigned b, unsigned a = 255);
    ColorType imageBlendColor() const;

    /** Multiplies the coverage of everything drawn afterwards. */
    void masterAlpha (double a);
    double masterAlpha() const;

    /** The power applied to coverage. */
    void antiAliasGamma (double g);
    double antiAliasGamma() const;

    /** Stroke width in world units. */
    void lineWidth (double w);
    double lineWidth() const;

    /** Components are 0..255 and stored truncated to 8 bits. Setting a colour makes
        that side solid. */
    void lineColor (ColorType c);
    void lineColor (unsigned r, unsigned g, unsigned b, unsigned a = 255);
    ColorType lineColor() const;

    void fillColor (ColorType c);
    void fillColor (unsigned r, unsigned g, unsigned b, unsigned a = 255);
    ColorType fillColor() const;

    void noLine();
    void noFill();

    void lineCap (LineCap cap);
    LineCap lineCap() const;

    void lineJoin (LineJoin join);
    LineJoin lineJoin() const;

    void fillEvenOdd (bool evenOddFlag);
    bool fillEvenOdd() const;

    /** Fills the whole buffer, ignoring the clip box. */
    void clearAll (ColorType c);
    void clearAll (unsigned r, unsigned g, unsigned b, unsigned a = 255);

    /** Fills the clip box. */
    void clearClipBox (ColorType c);
    void clearClipBox (unsigned r, unsigned g, unsigned b, unsigned a = 255);

    //==============================================================================
    // Transformations: each new one applies after the existing matrix.

    void resetTransformations();
    void translate (double x, double y);
    void rotate (double angle);
    void skew (double sx, double sy);

    // These also set the flattening precision to follow the new magnification.
    void scale (double sx, double sy);
    void affine (const agg::trans_affine& tr);
    void affine (const Transformations& tr);
    /** Maps the rectangle x1, y1, x2, y2 onto the parallelogram of three points
        (six doubles). */
    void parallelogram (double x1, double y1, double x2, double y2, const double* para);
    void viewport (double worldX1, double worldY1, double worldX2, double worldY2,
                   double screenX1, double screenY1, double screenX2, double screenY2,
                   ViewportOption opt);

    Transformations transformations() const;
    void transformations (const Transformations& tr);

    void worldToScreen (double& x, double& y) const;
    void screenToWorld (double& x, double& y) const;
    /** A length: the distance of the images of (0, 0) and (length, length) / sqrt 2. */
    double worldToScreen (double scalar) const;
    double screenToWorld (double scalar) const;

    /** Moves the point to the centre of the screen pixel it falls in. */
    void alignPoint (double& x, double& y) const;

    /** Whether the point falls in the clip box on the screen. */
    bool inBox (double worldX, double worldY) const;

    //==============================================================================
    // Path building

    void resetPath();

    void moveTo (double x, double y);
    void moveRel (double dx, double dy);

    void lineTo (double x, double y);
    void lineRel (double dx, double dy);

    void horLineTo (double x);
    void horLineRel (double dx);

    void verLineTo (double y);
    void verLineRel (double dy);

    /** An elliptical arc in the SVG convention. */
    void arcTo (double rx, double ry, double angle, bool largeArcFlag, bool sweepFlag, double x, double y);
    void arcRel (double rx, double ry, double angle, bool largeArcFlag, bool sweepFlag, double dx, double dy);

    void quadricCurveTo (double xCtrl, double yCtrl, double xTo, double yTo);
    void quadricCurveRel (double dxCtrl, double dyCtrl, double dxTo, double dyTo);
    /** The control point is the previous one reflected. */
    void quadricCurveTo (double xTo, double yTo);
    void quadricCurveRel (double dxTo, double dyTo);

    void cubicCurveTo (double xCtrl1, double yCtrl1, double xCtrl2, double yCtrl2, double xTo, double yTo);
    void cubicCurveRel (double dxCtrl1, double dyCtrl1, double dxCtrl2, double dyCtrl2, double dxTo, double dyTo);
    /** The first control point is the previous one reflected. */
    void cubicCurveTo (double xCtrl2, double yCtrl2, double xTo, double yTo);
    void cubicCurveRel (double dxCtrl2, double dyCtrl2, double dxTo, double dyTo);

    /** A whole closed ellipse as Bezier arcs starting at angle 0. */
    void addEllipse (double cx, double cy, double rx, double ry, Direction dir);
    void addLine (double x1, double y1, double x2, double y2);

    void closePolygon();

    //==============================================================================
    // Drawing

    /** Rasterises and renders the current path, which is kept. */
    void drawPath (DrawPathFlag flag = FillAndStroke);

    // Shapes that replace the current path and draw it at once.
    void line (double x1, double y1, double x2, double y2);
    void triangle (double x1, double y1, double x2, double y2, double x3, double y3);
    void rectangle (double x1, double y1, double x2, double y2);
    void roundedRect (double x1, double y1, double x2, double y2, double r);
    void roundedRect (double x1, double y1, double x2, double y2, double rx, double ry);
    void roundedRect (double x1, double y1, double x2, double y2,
                      double rxBottom, double ryBottom, double rxTop, double ryTop);
    void ellipse (double cx, double cy, double rx, double ry);
    void arc (double cx, double cy, double rx, double ry, double start, double sweep);
    void star (double cx, double cy, double r1, double r2, double startAngle, int numRays);
    /** A quadratic curve: start, control, end. */
    void curve (double x1, double y1, double x2, double y2, double x3, double y3);
    /** A cubic curve: start, two controls, end. */
    void curve (double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
    void polygon (double* xy, int numPoints);
    void polyline (double* xy, int numPoints);

    static double pi() { return agg::pi; }

    //==============================================================================
    // Text. Raster glyphs are rendered at three times the horizontal resolution and
    // blended with sub-pixel (LCD) distribution straight into the pixels, ignoring the
    // clip box (it stays within the image); vector glyphs are drawn as paths.

    /** Loads face 0 of the font file. The height is in world units (converted to
        screen pixels for raster glyphs); raster glyphs need the triple-width flag to
        come out at their natural width. The two flags after it are not used; the
        angle turns vector glyphs. */
    void font_ (const char* fontFile, double height, bool tripleWidth = true, bool unusedBold = false,
                bool unusedItalic = false, FontCacheType cacheType = RasterFontCache, double angle = 0.0);

    /** Sets the engine's height (and three times that width) when it changed. */
    void fontHeight_ (double height);
    /** The height last given to font_. */
    double fontHeight_() const;

    void flipText (bool flip);
    bool flipText() const;

    void textAlignment (TextAlignment alignX, TextAlignment alignY);
    TextAlignment textAlignmentX() const;
    TextAlignment textAlignmentY() const;

    void textHints (bool hints);
    bool textHints() const;

    /** The sum of the glyphs' advances in world units, without kerning. */
    double textWidth (const char* str);

    /** Draws the string in the fill colour, aligned within the box of width and height
        whose top left is x, y. Line feeds start a new line. Characters are Latin-1. */
    void text (double x, double y, const char* str, bool roundOff = false, double boxWidth = 0.0, double boxHeight = 0.0);
    /** The string in opaque black, then in the fill colour one unit lower. */
    void textShadowed (double x, double y, const char* str, bool roundOff = false, double boxWidth = 0.0, double boxHeight = 0.0);

    /** Renders 8-bit glyph scanlines with the fill settings. */
    void render (GlyphScanlines& scanlines, GlyphScanlines::embedded_scanline& scanline);

    //==============================================================================
    // Images, read as premultiplied 32-bit pixels. Source rectangles are x1, y1, x2, y2
    // in image pixels; parallelograms are three points as six doubles (the fourth
    // completes them).

    /** 0 samples the nearest pixel; 1 to 9 choose the interpolation filter. */
    void imageFilter (ImageFilter f);
    ImageFilter imageFilter() const;

    void imageResample (ImageResample f);
    ImageResample imageResample() const;

    /** The path becomes the destination rectangle (or parallelogram), and the source
        rectangle (or the whole image) is mapped onto it. */
    void transformImage (const Image& img, int imgX1, int imgY1, int imgX2, int imgY2,
                         double dstX1, double dstY1, double dstX2, double dstY2);
    void transformImage (const Image& img, double dstX1, double dstY1, double dstX2, double dstY2);
    void transformImage (const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, const double* parallelogram);
    void transformImage (const Image& img, const double* parallelogram);

    /** The same mapping, shown through the current path. */
    void transformImagePath (const Image& img, int imgX1, int imgY1, int imgX2, int imgY2,
                             double dstX1, double dstY1, double dstX2, double dstY2);
    void transformImagePath (const Image& img, double dstX1, double dstY1, double dstX2, double dstY2);
    void transformImagePath (const Image& img, int imgX1, int imgY1, int imgX2, int imgY2, const double* parallelogram);
    void transformImagePath (const Image& img, const double* parallelogram);

    /** Blends the source rectangle (inclusive), unscaled, at the screen point of
        dstX, dstY with alpha 0..255. */
    void blendImage (Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY, unsigned alpha = 255);
    void blendImage (Image& img, double dstX, double dstY, unsigned alpha = 255);

    /** Copies the source rectangle (inclusive) without blending, within the clip box. */
    void copyImage (Image& img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX, double dstY);
    void copyImage (Image& img, double dstX, double dstY);

    //==============================================================================
    // Gradients: a colour table of 256 entries spread between two distances. Setting a
    // solid colour ends them. The profile (0..1) is the share of the distance over
    // which the colours blend, centred on its middle.

    void fillLinearGradient (double x1, double y1, double x2, double y2, ColorType c1, ColorType c2, double profile = 1.0);
    void lineLinearGradient (double x1, double y1, double x2, double y2, ColorType c1, ColorType c2, double profile = 1.0);

    void fillRadialGradient (double x, double y, double r, ColorType c1, ColorType c2, double profile = 1.0);
    void lineRadialGradient (double x, double y, double r, ColorType c1, ColorType c2, double profile = 1.0);

    /** c1 to c2 over the inner half, c2 to c3 over the outer. */
    void fillRadialGradient (double x, double y, double r, ColorType c1, ColorType c2, ColorType c3);
    void lineRadialGradient (double x, double y, double r, ColorType c1, ColorType c2, ColorType c3);

    /** Moves the radial gradient, keeping its colours. */
    void fillRadialGradient (double x, double y, double r);
    void lineRadialGradient (double x, double y, double r);

    /** The colour tables, for inspection. */
    const GradientArray& fillGradientColours() const { return m_fillGradient; }
    const GradientArray& lineGradientColours() const { return m_lineGradient; }

private:
    void render (bool fillSide);
    template <class BaseRenderer, class SolidRenderer>
    void renderWith (BaseRenderer& renBase, SolidRenderer& renSolid, bool fillSide);
    /** Spans of the side's gradient, or its solid colour through the caller's solid path. */
    template <class ScanlineSource, class Scanline, class BaseRenderer, class RenderSolid>
    void renderGradientOrSolid (ScanlineSource& source, Scanline& scanline, BaseRenderer& renBase, bool fillSide, RenderSolid&& renderSolid);
    bool gradientFitsSpans (bool fillSide) const;

    void renderImage (const Image& img, int x1, int y1, int x2, int y2, const double* parallelogram);
    template <class BaseRenderer>
    void renderImageWith (BaseRenderer& renBase, const Image& img, agg::trans_affine& imageMatrix);
    template <class BaseRenderer>
    void blendImageRows (BaseRenderer& renBase, const Image& img, agg::rect_i source, int dx, int dy, agg::cover_type cover);
    void setRectanglePath (double x1, double y1, double x2, double y2);
    void setParallelogramPath (const double* parallelogram);

    void linearGradient (bool fillSide, double x1, double y1, double x2, double y2,
                         ColorType c1, ColorType c2, double profile);
    void radialGradient (bool fillSide, double x, double y, double r);
    void profileColours (bool fillSide, ColorType c1, ColorType c2, double profile);

    void updateRasterizerGamma();
    void updateApproximationScale();
    void addBezierArc (double cx, double cy, double rx, double ry, double start, double sweep);
    void drawRoundedRect (agg::rounded_rect& rc, double x1, double y1, double x2, double y2, double approximationScale);

    template <class VertexSource>
    bool rasterize (VertexSource& source);
    bool pathFitsRasterizer() const;
    bool strokeFitsRasterizer() const;

    double m_engineFontHeight = 0.0;

    RenderingBuffer m_rbuf;
    PixFormat m_pixFormat;
    PixFormatComp m_pixFormatComp;
    PixFormatPre m_pixFormatPre;
    PixFormatCompPre m_pixFormatCompPre;
    RendererBase m_renBase;
    RendererBaseComp m_renBaseComp;
    RendererBasePre m_renBasePre;
    RendererBaseCompPre m_renBaseCompPre;
    RendererSolid m_renSolid;
    RendererSolidComp m_renSolidComp;

    SpanAllocator m_allocator;
    RectD m_clipBox { 0.0, 0.0, 0.0, 0.0 };

    BlendMode m_blendMode = BlendAlpha;
    BlendMode m_imageBlendMode = BlendDst;
    ColorType m_imageBlendColor { 0, 0, 0, 255 };

    agg::scanline_u8 m_scanline;
    agg::scanline_u8 m_nextScanline; // swept one row ahead while the other is drawn
    Rasterizer m_rasterizer;

    double m_masterAlpha = 1.0;
    double m_antiAliasGamma = 1.0;

    ColorType m_fillColor { 255, 255, 255, 255 };
    ColorType m_lineColor { 0, 0, 0, 255 };
    GradientArray m_fillGradient;
    GradientArray m_lineGradient;

    LineCap m_lineCap = CapRound;
    LineJoin m_lineJoin = JoinRound;

    Gradient m_fillGradientFlag = Solid;
    Gradient m_lineGradientFlag = Solid;
    agg::trans_affine m_fillGradientMatrix;
    agg::trans_affine m_lineGradientMatrix;
    double m_fillGradientD1 = 0.0;
    double m_lineGradientD1 = 0.0;
    double m_fillGradientD2 = 100.0;
    double m_lineGradientD2 = 100.0;

    double m_textAngle = 0.0;
    TextAlignment m_textAlignX = AlignLeft;
    TextAlignment m_textAlignY = AlignBottom;
    bool m_textHints = true;
    double m_fontHeight = 0.0;
    [[maybe_unused]] double m_fontAscent = 0.0;
    [[maybe_unused]] double m_fontDescent = 0.0;
    FontCacheType m_fontCacheType = RasterFontCache;

    ImageFilter m_imageFilter = Bilinear;
    ImageResample m_imageResample = NoResample;
    agg::image_filter_lut m_imageFilterLut;

    GradientInterpolator m_fillGradientInterpolator;
    GradientInterpolator m_lineGradientInterpolator;
    LinearGradientFunction m_linearGradientFunction;
    RadialGradientFunction m_radialGradientFunction;

    double m_lineWidth = 1.0;
    bool m_evenOddFlag = false;

    PathStorage m_path;
    agg::trans_affine m_transform;

    ConvCurve m_convCurve;
    ConvStroke m_convStroke;
    PathTransform m_pathTransform;
    StrokeTransform m_strokeTransform;

    FontEngine m_fontEngine;
    FontCacheManager m_fontCacheManager;
};
