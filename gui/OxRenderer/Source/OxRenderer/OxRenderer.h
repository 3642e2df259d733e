#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

class Agg2D;

/**
    The graphics context every window and every software image is painted through
    (OxRendererLookAndFeel hands it out). It is the framework's software renderer with
    three changes:

    - text is drawn from the LCD glyph cache (AggGlyph.h) rather than from glyph
      outlines: glyph numbers are character codes, as OxTypeface makes them;
    - the fill colour is kept as four bytes (not premultiplied) for the fast paths
      and glyphs;
    - a set of non-virtual fast paths writes pixels straight into the target, for the
      editors that find this context by a dynamic cast of Graphics::getInternalContext.

    Pixels are 4 bytes, blue, green, red, fourth byte (alpha of ARGB, unused in RGB32).
    The fast paths leave an RGB32 pixel's fourth byte alone; in an ARGB target (a
    transparency layer above all) they blend it as the alpha of premultiplied pixels,
    so that what they draw composites as drawn. A target with 3-byte pixels is painted
    through an RGB32 copy of its clip area, which goes back into the target when the
    renderer is destroyed.

    The fast paths work on snapshots of the origin, the scale and the clip: call
    prepare() after the last change of origin or clip and before fillRectFast,
    blendPixel, drawSkewedVerticalLine or the blendPixelInternal calls. The target is
    the current state's image, so a transparency layer is drawn on rather than the
    image beneath it; once the target has changed (a layer begun or ended) the fast
    paths draw nothing until prepare() is called again. The scale of the fast paths is the transform's x scale rounded to
    a whole number; under fractional scales they also keep to the framework's device
    clip and to the image.

    Message thread only.
*/
class OxRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    OxRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip);
    ~OxRenderer() override;

    /** Caches the fill's colour (a gradient or image fill's colour too), then sets the fill. */
    void setFill (const juce::FillType&) override;

    /** The cached alpha becomes int (opacity x 255): replaced, not multiplied. */
    void setOpacity (float opacity) override;

    /** One character of the current font from the glyph cache, its baseline at t's
        translation; the rest of t is ignored. Nothing is drawn while no font is
        registered. */
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override;

    // The cached colour follows the framework's state stack.
    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;

    //==============================================================================
    /** Takes the snapshots the fast paths work with. */
    void prepare();

    /** Fills the rectangle (caller's coordinates) with the cached colour: exact bytes at
        alpha 255, else each channel moves by alpha / 256 toward the colour. */
    void fillRectFast (int x, int y, int w, int h);

    /** A rectangle of fractional bounds: whole pixels as above, partly covered edge
        pixels weighted by their coverage. */
    void fillRectFast (float x, float y, float w, float h);

    /** fillRectFast (x, y, 1, 1): scale x scale device pixels. */
    void blendPixel (int x, int y);

    /** Copies (or, for ARGB, blends premultiplied) a device-resolution image placed at
        (x, y) in the caller's coordinates. Single-channel images draw nothing. */
    void drawImageOnRGB (const juce::Image& image, int x, int y);

    /** Writes alpha into the fourth byte of every pixel of an image with 4-byte pixels. */
    static void setImageAlpha (juce::Image& image, juce::uint8 alpha);

    /** One anti-aliased column of a steep curve, from top to bottom in device pixels
        relative to the origin, grown by up to 3/4 of its span each way. Only rows in
        [limitTop, limitBottom) are drawn, except when the column stays in one pixel.
        A tent of 1 or more weights the rows by a tent peaking in the middle. */
    void drawSkewedVerticalLine (int x, float top, float bottom, float limitTop, float limitBottom, float tent);

    /** The shared vector facade, clipped and transformed for this context's current
        state. It is attached to this renderer's current target first when it was
        attached elsewhere; otherwise its drawing state carries over between calls. */
    Agg2D& getAgg2D();

    /** The current transform's translation (truncated) and x scale. */
    void getOriginAndScale (int& x, int& y, float& scale) const;

    /** Blends the device pixel (x, y) relative to the origin, when inside the clip,
        with the cached colour at weight a. */
    void blendPixelInternal2 (int x, int y, juce::uint8 a);

    /** Blend a pixel in target coordinates (origin already added) checking only y
        against the clip (the caller keeps x inside), or only x. */
    void blendPixelInternal2NoXCheck (int x, int y, juce::uint8 a);
    void blendPixelInternal2NoYCheck (int x, int y, juce::uint8 a);

    /** A column from top to bottom (caller's coordinates) in the cached colour; through
        the framework when the target is ARGB. */
    void drawVerticalLine_ (int x, float top, float bottom);

    /** An anti-aliased line between device pixels relative to the origin: along its
        major axis, 2 x thickness - 1 full pixels across and a fractional one each side. */
    void drawLineFastOnRGB (int x1, int y1, int x2, int y2, int thickness);

    /** Unfinished: a column whose every pixel gets one fixed weight of the curve's row
        of SegmentWeightT. */
    void fillVSegment_GradUpDown (int x, float top, float bottom, float limitTop, float limitBottom, int curve);

private:
    struct PaintTarget;
    struct CachedColour { juce::uint8 red, green, blue, alpha; };

    explicit OxRenderer (PaintTarget&&);

    bool refreshTarget();
    void attachFacade();
    void detachFacade();
    juce::Rectangle<int> deviceClipRelativeToOrigin (int scaleForUserClip) const;
    // Inline, defined in the source: the library is position-independent, and the
    // compiler does not inline interposable functions into the fast paths.
    inline void fillScaledRect (int x, int y, int w, int h);
    inline void fillDeviceRect (int left, int top, int right, int bottom);
    inline void blendAt (juce::uint8* pixel, int weight) const noexcept;
    inline juce::uint8* pixelAt (int x, int y) const noexcept;

    // Snapshots of prepare().
    int originX = 0, originY = 0;
    int scale = 1;
    int clipLeft = 0, clipRight = 0, clipTop = 0, clipBottom = 0;

    // The current target: the state's image, or the RGB32 stand-in of a 3-byte target.
    int lineStride = 0;
    int pixelStride = 0;
    juce::uint8* pixels = nullptr;
    int width = 0, height = 0;
    bool targetIsARGB = false;

    CachedColour fill { 0, 0, 0, 255 };

    juce::Image currentTarget;                   // kept so that its pixels outlive the pointer
    std::vector<CachedColour> savedColours;      // parallel to the framework's state stack

    // A 3-byte target, its RGB32 stand-in and the area of the target that it covers.
    juce::Image threeByteTarget, standIn;
    juce::Rectangle<int> standInArea;

    JUCE_DECLARE_NON_COPYABLE (OxRenderer)
};

//==============================================================================
/** Row i, entry j: floor (255 x (j / 256)^p) with p = 1, 5/6, 2/3 and 1/2 for rows 0..3. */
extern int SegmentWeightT[4][257];

/** Premultiplied ARGB over 4-byte pixels, two at a time in 16-bit lanes: every byte
    (the fourth too) becomes min (255, src + (dst x (255 - src alpha) >> 8)); an odd last
    pixel gets bytes 0-2 only. Both strides must be 4. */
void blendLineARGBtoRGB (juce::uint8* destination, const juce::uint8* source, int destinationPixelStride,
                         int sourcePixelStride, int count);

/** The same, one pixel at a time, bytes 0-2 only. */
void blendLineARGBtoRGBOld (juce::uint8* destination, const juce::uint8* source, int destinationPixelStride,
                            int sourcePixelStride, int count);

/** Copies opaque pixels: whole rows when the strides agree, else bytes 0-2 of each. */
void blendLineRGBtoRGB (juce::uint8* destination, const juce::uint8* source, int destinationPixelStride,
                        int sourcePixelStride, int count);

float fround (float x);

/** int (coverage x alpha), kept within 0..255 (coverages are 0..1). */
int getAlpha (float coverage, float alpha);

/** w when tent < 1; else w times a tent over position 0..1 that peaks at 0.5. */
float getAlpha (float weight, float tent, float position);
