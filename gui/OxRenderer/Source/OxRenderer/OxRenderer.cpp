#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"

#include "gui/OxRenderer/Source/OxRenderer/Agg2D.h"
#include "gui/OxRenderer/Source/OxRenderer/AggGlyph.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/OxTypeface.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

// Weights 0..255 by curve and by position in 256ths; the 257th column gives position 1.0 an entry
// of its own. The table is filled during static initialisation, so static constructors of other
// source files cannot rely on it.
int SegmentWeightT[4][257];

namespace
{
    struct InitSegWeights
    {
        InitSegWeights()
        {
            // Exponents below 1 lift the middle of a curve and leave its ends at 0 and 255: at j =
            // 64, row 0 holds floor (63.75) = 63 and row 3 holds floor (255 x 0.5) = 127.
            const float powers[4] = { 1.0f, 0.8333333f, 0.6666667f, 0.5f };

            for (int row = 0; row < 4; ++row)
                for (int j = 0; j <= 256; ++j)
                {
                    const float position = (float) j / 256.0f;
                    const float weight = row == 0 ? position : std::pow (position, powers[row]);
                    SegmentWeightT[row][j] = (int) std::floor (255.0f * weight);
                }
        }
    };

    const InitSegWeights initSegWeights;

    /** The program's one vector facade, and which renderer's pixels it is attached to. */
    Agg2D agg2D;
    const OxRenderer* facadeOwner = nullptr;
    // Kept for comparison only, never drawn through: together with the owner it tells getAgg2D
    // whether the facade still points at the current pixels.
    const juce::uint8* facadePixels = nullptr;

    /** Positions beyond this are not pixels of any image; keeping values inside it keeps
        sums of a few of them inside an int. */
    constexpr double coordinateLimit = 1 << 28;

    int toCoordinate (double v) noexcept
    {
        // The negated comparison also catches NaN, which becomes 0. Limiting before the cast
        // matters because converting an out-of-range double to int is undefined. Values in range
        // truncate toward zero, so -2.7 gives -2.
        if (! (v > -coordinateLimit))
            return v != v ? 0 : (int) -coordinateLimit;

        return v < coordinateLimit ? (int) v : (int) coordinateLimit;
    }

    /** A weight of 0..255 from a float that may lie outside it (or not be a number). */
    int toWeight (float w) noexcept
    {
        // Both comparisons come before the cast, and NaN fails the first, giving 0. Fractions are
        // dropped: 254.9 gives 254.
        return w > 0.0f ? (w < 255.0f ? (int) w : 255) : 0;
    }

    bool allFinite (std::initializer_list<float> values) noexcept
    {
        for (auto v : values)
            if (! std::isfinite (v))
                return false;

        return true;
    }

    forcedinline juce::uint8 blendChannel (int old, int colour, int weight) noexcept
    {
        // The shift divides by 256, not 255, and rounds down: from 0 toward 255 at weight 255 the
        // result is 65025 >> 8 = 254. Full opacity therefore has its own path in fillDeviceRect.
        return (juce::uint8) (old + (((colour - old) * weight) >> 8));
    }

    /** Bytes 0-2 of each pixel between 3- and 4-byte images, row by row. */
    void copyColourBytes (const juce::Image::BitmapData& from, juce::Point<int> fromPosition,
                          const juce::Image::BitmapData& to, juce::Point<int> toPosition, int w, int h)
    {
        for (int y = 0; y < h; ++y)
        {
            const auto* source = from.getPixelPointer (fromPosition.x, fromPosition.y + y);
            auto* destination = to.getPixelPointer (toPosition.x, toPosition.y + y);

            // Three bytes are copied whatever the strides, so the fourth byte of a 4-byte
            // destination pixel stays as it was. Both images must hold their colour bytes in the
            // same order.
            for (int x = 0; x < w; ++x)
                std::memcpy (destination + x * to.pixelStride, source + x * from.pixelStride, 3);
        }
    }
}

//==============================================================================
/** What the framework renderer draws on: the target, or for a 3-byte target an RGB32
    stand-in of its clip area. */
struct OxRenderer::PaintTarget
{
    juce::Image image;
    juce::Point<int> origin;
    juce::RectangleList<int> clip;
    juce::Image threeByteTarget;
    juce::Rectangle<int> area;

    static PaintTarget choose (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& clip)
    {
        // The null test comes first so that no bitmap data is opened on a null image. Everything
        // but a 3-byte target is drawn on directly.
        if (target.isNull() || juce::Image::BitmapData (target, juce::Image::BitmapData::readOnly).pixelStride != 3)
            return { target, origin, clip, {}, {} };

        const auto area = clip.getBounds().getIntersection (target.getBounds());
        // A clip that misses the target gives an empty area. The image is still made 1 x 1, so
        // that the base class has something valid to draw on, and the destructor copies nothing
        // back.
        juce::Image standIn (juce::Image::RGB, juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()),
                             false, OxImageType());

        {
            // The existing pixels have to come along: blending reads them, and the destructor
            // writes the entire area back, whether it was drawn on or not.
            const juce::Image::BitmapData from (target, juce::Image::BitmapData::readOnly);
            const juce::Image::BitmapData to (standIn, juce::Image::BitmapData::writeOnly);
            copyColourBytes (from, area.getPosition(), to, {}, area.getWidth(), area.getHeight());
        }

        juce::RectangleList<int> standInClip (clip);
        standInClip.offsetAll (-area.getPosition());
        standInClip.clipTo (juce::Rectangle<int> (area.getWidth(), area.getHeight()));

        return { standIn, origin - area.getPosition(), standInClip, target, area };
    }
};

// Delegates because the base class needs the chosen image, origin and clip before any member of
// this class exists.
OxRenderer::OxRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& initialClip)
    : OxRenderer (PaintTarget::choose (target, origin, initialClip))
{
}

OxRenderer::OxRenderer (PaintTarget&& target)
    : juce::LowLevelGraphicsSoftwareRenderer (target.image, target.origin, target.clip),
      threeByteTarget (target.threeByteTarget),
      standIn (target.threeByteTarget.isValid() ? target.image : juce::Image()),
      standInArea (target.area)
{
    // The framework's worker threads have no business painting.
    jassert (juce::Thread::getCurrentThread() == nullptr);

    // Has to precede attachFacade, which hands on the pixel pointer, size and stride read here.
    refreshTarget();
    jassert (pixelStride == 4);
    attachFacade();
}

OxRenderer::~OxRenderer()
{
    // The facade must not go on drawing into pixels that may leave with this renderer.
    if (facadeOwner == this)
        detachFacade();

    if (threeByteTarget.isValid() && ! standInArea.isEmpty())
    {
        const juce::Image::BitmapData from (standIn, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (threeByteTarget, juce::Image::BitmapData::readWrite);
        copyColourBytes (from, {}, to, standInArea.getPosition(), standInArea.getWidth(), standInArea.getHeight());
    }
}

//==============================================================================
void OxRenderer::setFill (const juce::FillType& fillType)
{
    const auto colour = fillType.colour;
    // The fast paths use this plain, unpremultiplied colour even when the fill type is a gradient
    // or an image; only the framework's own drawing follows those.
    fill = { colour.getRed(), colour.getGreen(), colour.getBlue(), colour.getAlpha() };
    juce::LowLevelGraphicsSoftwareRenderer::setFill (fillType);
}

void OxRenderer::setOpacity (float opacity)
{
    juce::LowLevelGraphicsSoftwareRenderer::setOpacity (opacity);
    // The opacity replaces the alpha rather than multiplying it. 0.5 gives 127, values outside
    // 0..1 are limited, and NaN fails the first test and gives 0.
    fill.alpha = (juce::uint8) (opacity > 0.0f ? (opacity < 1.0f ? (int) (opacity * 255.0f) : 255) : 0);
}

void OxRenderer::saveState()
{
    // The framework's saved state does not include fill, so each push here has to be matched by
    // the pop in restoreState or the colours drift from the framework's stack.
    savedColours.push_back (fill);
    juce::LowLevelGraphicsSoftwareRenderer::saveState();
}

void OxRenderer::restoreState()
{
    juce::LowLevelGraphicsSoftwareRenderer::restoreState();

    // The framework ignores a restore without a save; so does the colour.
    if (! savedColours.empty())
    {
        fill = savedColours.back();
        savedColours.pop_back();
    }
}

void OxRenderer::beginTransparencyLayer (float opacity)
{
    // A layer saves and restores a framework state of its own, so it shares this stack with
    // saveState. Layers and saves must therefore be closed in the reverse order of opening.
    savedColours.push_back (fill);
    juce::LowLevelGraphicsSoftwareRenderer::beginTransparencyLayer (opacity);
}

void OxRenderer::endTransparencyLayer()
{
    juce::LowLevelGraphicsSoftwareRenderer::endTransparencyLayer();

    if (! savedColours.empty())
    {
        fill = savedColours.back();
        savedColours.pop_back();
    }
}

void OxRenderer::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    // A transparency layer may have changed the image since the last call, hence the refresh
    // before any pixel pointer is used.
    if (stack->clip == nullptr || ! refreshTarget())
        return;

    const auto& font = stack->font;
    const auto* file = OxRendererFontManager::getInstance()->findFont (font.getTypefaceName(), true);

    if (file == nullptr)
        return;

    int ox, oy;
    float s;
    getOriginAndScale (ox, oy, s);

    if (! (s > 0.0f) || ! std::isfinite (s))
        return;

    // The glyph image's top row; its baseline lies 0.8 of the size below.
    const double size = font.getHeight() * OxTypeface::heightToPixelSize;
    // Only the translation of t places the glyph; a scale, rotation or shear in t has no effect
    // here. The size comes from the font and the context's scale.
    const double x = t.getTranslationX();
    const double y = t.getTranslationY() - size;

    const auto userClip = stack->getClipBounds();
    const juce::Rectangle<int> scaledClip (toCoordinate (userClip.getX() * s), toCoordinate (userClip.getY() * s),
                                           toCoordinate (userClip.getWidth() * s), toCoordinate (userClip.getHeight() * s));
    // Cutting to the device clip and to the image keeps the blending inside the pixel memory,
    // whatever the scaled user clip says.
    const auto clip = (scaledClip + juce::Point<int> (ox, oy)).getIntersection (stack->clip->getClipBounds())
                                                               .getIntersection ({ width, height });

    aggDrawGlyph (pixels, clip, file->name, file->data, file->size, size * s, true, font.isBold(), font.isItalic(),
                  x * s + ox, y * s + oy, lineStride, pixelStride, (unsigned) glyphNumber,
                  fill.red, fill.green, fill.blue, fill.alpha);
}

//==============================================================================
bool OxRenderer::refreshTarget()
{
    // Beginning or ending a transparency layer swaps this image. As long as it is the same one,
    // the cached pointer, strides and size stay valid and the call costs one comparison.
    const auto& image = stack->image;

    if (image != currentTarget)
    {
        // The snapshots of prepare() and the facade belong to the previous target's
        // pixels and size: a fast path must not apply them to this one, nor the facade
        // go on drawing into pixels that may leave with the previous target.
        clipLeft = clipRight = clipTop = clipBottom = 0;

        if (facadeOwner == this)
            detachFacade();

        currentTarget = image;
        pixels = nullptr;
        lineStride = pixelStride = width = height = 0;
        targetIsARGB = false;

        if (image.isValid())
        {
            // The image owns its pixels, so the pointer outlives the bitmap data.
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
            pixels = data.data;
            lineStride = data.lineStride;
            pixelStride = data.pixelStride;
            width = data.width;
            height = data.height;
            targetIsARGB = image.isARGB();
        }
    }

    // False tells callers not to write pixels themselves: their arithmetic assumes 4 bytes per
    // pixel. The fields are filled in even for another stride.
    return pixels != nullptr && pixelStride == 4;
}

void OxRenderer::detachFacade()
{
    // The null buffer of size zero takes the old pixels away from the facade; clearing the owner
    // makes the next getAgg2D attach it again.
    agg2D.attach (nullptr, 0, 0, 0);
    facadeOwner = nullptr;
    facadePixels = nullptr;
}

void OxRenderer::attachFacade()
{
    const bool usable = pixelStride == 4;
    agg2D.attach (usable ? pixels : nullptr, usable ? (unsigned) width : 0, usable ? (unsigned) height : 0,
                  usable ? lineStride : 0);
    // Ownership is taken even when the target is unusable, with a null pixel address. getAgg2D
    // compares against the same null, so it does not attach again on each call.
    facadeOwner = this;
    facadePixels = usable ? pixels : nullptr;
}

void OxRenderer::getOriginAndScale (int& x, int& y, float& s) const
{
    const auto t = stack->transform.getTransform();
    x = toCoordinate (t.getTranslationX());
    y = toCoordinate (t.getTranslationY());
    // The horizontal factor stands for both axes, so callers get a meaningful result only under
    // uniform scaling without rotation.
    s = t.mat00;
}

juce::Rectangle<int> OxRenderer::deviceClipRelativeToOrigin (int scaleForUserClip) const
{
    // An empty rectangle becomes an empty clip in prepare, which turns the fast paths into no-ops.
    if (stack->clip == nullptr || scaleForUserClip <= 0 || pixels == nullptr)
        return {};

    // The result is relative to the origin and may be negative: with the origin at x = 10, an
    // image 100 wide spans -10 to 90. The drawing code adds the origin back before it addresses a
    // pixel.
    const juce::Point<int> origin (originX, originY);
    const auto user = stack->getClipBounds();
    // Scales the edges rather than position and size, and multiplies as double so that a huge clip
    // cannot overflow int before toCoordinate limits it.
    const auto scaled = juce::Rectangle<int>::leftTopRightBottom (
        toCoordinate ((double) user.getX() * scaleForUserClip), toCoordinate ((double) user.getY() * scaleForUserClip),
        toCoordinate ((double) user.getRight() * scaleForUserClip), toCoordinate ((double) user.getBottom() * scaleForUserClip));

    // Under a whole-number scale the device clip lies inside the scaled one; under a
    // rounded fractional one it need not, nor inside the image.
    return scaled.getIntersection (stack->clip->getClipBounds() - origin)
                 .getIntersection (juce::Rectangle<int> (width, height) - origin);
}

void OxRenderer::prepare()
{
    // Has to come first: a new target zeroes the clip, and the clip computed below depends on the
    // new width and height.
    refreshTarget();

    int ox, oy;
    float s;
    getOriginAndScale (ox, oy, s);
    // Stored before the clip is computed, because deviceClipRelativeToOrigin reads both origin
    // members.
    originX = ox;
    originY = oy;

    // Scales of the fast paths are whole numbers: 1, or 2 on a doubled display; a
    // fractional display scale is rounded.
    scale = std::isfinite (s) ? juce::roundToInt (juce::jlimit (-65536.0f, 65536.0f, s)) : 0;

    // A scale that is negative or rounds to 0, such as 0.4, gives an empty clip, as does a target
    // without 4-byte pixels.
    const auto clip = pixelStride == 4 ? deviceClipRelativeToOrigin (scale) : juce::Rectangle<int>();
    clipLeft = clip.getX();
    clipRight = clip.getRight();
    clipTop = clip.getY();
    clipBottom = clip.getBottom();
}

//==============================================================================
inline juce::uint8* OxRenderer::pixelAt (int x, int y) const noexcept
{
    // Takes image pixels, with the origin already added, and checks nothing: callers must have
    // clipped. The casts keep the offset of a large image from overflowing int.
    return pixels + (size_t) y * (size_t) lineStride + (size_t) x * (size_t) pixelStride;
}

inline void OxRenderer::blendAt (juce::uint8* pixel, int weight) const noexcept
{
    // The bytes lie in the order blue, green, red. The weight must already include fill.alpha,
    // which is not applied here.
    pixel[0] = blendChannel (pixel[0], fill.blue, weight);
    pixel[1] = blendChannel (pixel[1], fill.green, weight);
    pixel[2] = blendChannel (pixel[2], fill.red, weight);

    // Premultiplied pixels: the same step toward an opaque colour gives the alpha of
    // "colour over pixel", so the colours above stay premultiplied by it.
    if (targetIsARGB)
        pixel[3] = blendChannel (pixel[3], 255, weight);
}

// The rectangle is relative to the origin and must already lie inside the clip. right must not be
// less than left, since the width becomes an unsigned count.
inline void OxRenderer::fillDeviceRect (int left, int top, int right, int bottom)
{
    jassert (bottom >= top);

    // Locals: stores through the pixel pointer could otherwise be taken to change them.
    const auto colour = fill;
    const bool premultiplied = targetIsARGB;

    if (colour.alpha == 0)
        return;

    const auto count = (size_t) (right - left);

    for (int y = top; y < bottom; ++y)
    {
        auto* pixel = pixelAt (left + originX, y + originY);

        if (colour.alpha == 255)
        {
            // Whole words, keeping each pixel's fourth byte.
           #if JUCE_LITTLE_ENDIAN
            const juce::uint32 fourthByte = 0xff000000u;
            // Red 1, green 2, blue 3 make 0x00010203, which a little-endian store lays out as 3,
            // 2, 1, 0: blue first, as the pixels need.
            const juce::uint32 word = colour.blue | (juce::uint32) colour.green << 8 | (juce::uint32) colour.red << 16;
           #else
            const juce::uint32 fourthByte = 0xffu;
            const juce::uint32 word = (juce::uint32) colour.blue << 24 | (juce::uint32) colour.green << 16 | (juce::uint32) colour.red << 8;
           #endif
            // An ARGB pixel becomes opaque; the fourth byte of any other is not ours.
            const juce::uint32 keep = premultiplied ? 0u : fourthByte;
            // For ARGB nothing is kept and the fourth byte is set to 255; otherwise it is masked
            // out of the old value and joined to the three colour bytes.
            const juce::uint32 set = premultiplied ? (word | fourthByte) : word;

            size_t i = 0;

           #if defined (__SSE2__)
            const __m128i words = _mm_set1_epi32 ((int) set), kept = _mm_set1_epi32 ((int) keep);

            // Four pixels a step with unaligned loads, as a row may start at any pixel. i and
            // pixel advance together, so the loop below finishes the up to three that are left.
            for (; i + 4 <= count; i += 4, pixel += 16)
            {
                const __m128i value = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (pixel));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (pixel), _mm_or_si128 (_mm_and_si128 (value, kept), words));
            }
           #endif

            for (; i < count; ++i, pixel += 4)
            {
                juce::uint32 value;
                // Copying through memcpy avoids the alignment and aliasing rules that a cast to a
                // 32-bit pointer would have to meet.
                std::memcpy (&value, pixel, 4);
                value = (value & keep) | set;
                std::memcpy (pixel, &value, 4);
            }
        }
        else
        {
           #if JUCE_LITTLE_ENDIAN
            // blendChannel two channels at a time, 16 bits apart: old + (((colour - old) * a) >> 8)
            // is (old * (256 - a) + colour * a) >> 8, which never leaves its 16 bits.
            const juce::uint32 weight = colour.alpha, rest = 256 - weight;
            const juce::uint32 redBlue = ((juce::uint32) colour.red << 16 | colour.blue) * weight;
            const juce::uint32 alphaGreen = ((premultiplied ? 255u << 16 : 0u) | colour.green) * weight;
            const juce::uint32 fourthByteKept = premultiplied ? 0u : 0xff000000u;

            for (size_t i = 0; i < count; ++i, pixel += 4)
            {
                juce::uint32 value;
                std::memcpy (&value, pixel, 4);

                // Red and blue sit 16 bits apart, so one multiplication serves both. Old 100
                // toward 200 at alpha 128 gives (100 x 128 + 200 x 128) >> 8 = 150, the same as
                // blendChannel.
                const juce::uint32 rb = (((value & 0x00ff00ffu) * rest + redBlue) >> 8) & 0x00ff00ffu;
                // Shifting down first gives green and the fourth byte 16-bit lanes of their own.
                // After the multiplication their results already stand in the upper byte of each
                // lane, where they belong, so a mask replaces the shift.
                const juce::uint32 ag = (((value >> 8) & 0x00ff00ffu) * rest + alphaGreen) & 0xff00ff00u;
                // Without an alpha channel the blended fourth byte is discarded and the old one
                // put back.
                value = rb | (ag & ~fourthByteKept) | (value & fourthByteKept);

                std::memcpy (pixel, &value, 4);
            }
           #else
            for (size_t i = 0; i < count; ++i, pixel += 4)
            {
                pixel[0] = blendChannel (pixel[0], colour.blue, colour.alpha);
                pixel[1] = blendChannel (pixel[1], colour.green, colour.alpha);
                pixel[2] = blendChannel (pixel[2], colour.red, colour.alpha);

                if (premultiplied)
                    pixel[3] = blendChannel (pixel[3], 255, colour.alpha);
            }
           #endif
        }
    }
}

inline void OxRenderer::fillScaledRect (int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0 || scale <= 0)
        return;

    // Computed in 64 bits because x * scale and x + w may leave int; limited to the clip, the
    // edges fit again. At scale 2, x = 3 and w = 4 cover device columns 6 to 13.
    const juce::int64 left = juce::jmax ((juce::int64) x * scale, (juce::int64) clipLeft);
    const juce::int64 top = juce::jmax ((juce::int64) y * scale, (juce::int64) clipTop);
    const juce::int64 right = juce::jmin (((juce::int64) x + w) * scale, (juce::int64) clipRight);
    const juce::int64 bottom = juce::jmin (((juce::int64) y + h) * scale, (juce::int64) clipBottom);

    if (right > left && bottom > top)
        fillDeviceRect ((int) left, (int) top, (int) right, (int) bottom);
}

void OxRenderer::fillRectFast (int x, int y, int w, int h)
{
    fillScaledRect (x, y, w, h);
}

void OxRenderer::blendPixel (int x, int y)
{
    // One pixel in the caller's units: at scale 2 this fills a block of 2 x 2 device pixels.
    fillScaledRect (x, y, 1, 1);
}

void OxRenderer::fillRectFast (float x, float y, float w, float h)
{
    if (! allFinite ({ x, y, w, h }) || ! (w > 0.0f) || ! (h > 0.0f) || scale <= 0 || clipRight <= clipLeft)
        return;

    // Device pixels relative to the origin, kept to the clip so that no coverage
    // falls outside it.
    const auto left = juce::jlimit ((float) clipLeft, (float) clipRight, x * (float) scale);
    const auto right = juce::jlimit ((float) clipLeft, (float) clipRight, (x + w) * (float) scale);
    const auto top = juce::jlimit ((float) clipTop, (float) clipBottom, y * (float) scale);
    const auto bottom = juce::jlimit ((float) clipTop, (float) clipBottom, (y + h) * (float) scale);

    // An edge splits into up to three runs: a partly covered pixel, whole pixels, and
    // another partly covered pixel.
    struct Run { int start, end; float coverage; };

    // Splits from..to into half-open runs: 2.25 to 5.5 gives pixel 2 at 0.75, pixels 3 and 4
    // whole, and pixel 5 at 0.5.
    auto runs = [] (float from, float to, Run (&out)[3]) -> int
    {
        int count = 0;
        const int first = (int) std::floor (from), last = (int) std::floor (to);

        // Both edges in one pixel make a single run whose coverage is the distance between them,
        // 0.5 for 2.25 to 2.75; an empty interval makes none.
        if (first == last)
        {
            if (to > from)
                out[count++] = { first, first + 1, to - from };

            return count;
        }

        int wholeStart = first;

        if ((float) first < from)
        {
            out[count++] = { first, first + 1, (float) (first + 1) - from };
            wholeStart = first + 1;
        }

        if (last > wholeStart)
            out[count++] = { wholeStart, last, 1.0f };

        // An end on a whole number adds no run. This is what keeps an edge limited to clipRight or
        // clipBottom from producing a pixel just outside the clip.
        if (to > (float) last)
            out[count++] = { last, last + 1, to - (float) last };

        return count;
    };

    Run columns[3], rows[3];
    const int numColumns = runs (left, right, columns);
    const int numRows = runs (top, bottom, rows);

    for (int r = 0; r < numRows; ++r)
        for (int c = 0; c < numColumns; ++c)
        {
            const auto& column = columns[c];
            const auto& row = rows[r];

            // The exact comparison works because whole runs carry the literal 1.0f. Such blocks
            // take the faster fill, which applies fill.alpha itself.
            if (column.coverage == 1.0f && row.coverage == 1.0f)
            {
                fillDeviceRect (column.start, row.start, column.end, row.end);
                continue;
            }

            // Coverages multiply: a corner covered 0.75 across and 0.5 down at alpha 200 gets the
            // weight 0.375 x 200 = 75.
            const auto weight = (juce::uint8) getAlpha (column.coverage * row.coverage, (float) fill.alpha);

            for (int py = row.start; py < row.end; ++py)
                for (int px = column.start; px < column.end; ++px)
                    blendPixelInternal2 (px, py, weight);
        }
}

void OxRenderer::blendPixelInternal2 (int x, int y, juce::uint8 a)
{
    // x and y are relative to the origin here and tested on all four sides, so callers may pass
    // any column and row.
    if (x >= clipLeft && x < clipRight && y >= clipTop && y < clipBottom)
        blendAt (pixelAt (x + originX, y + originY), a);
}

void OxRenderer::blendPixelInternal2NoXCheck (int x, int y, juce::uint8 a)
{
    // Unlike blendPixelInternal2, this takes image pixels with the origin added, so the origin is
    // added to the limits too. The caller must have kept x inside the clip.
    if (y >= clipTop + originY && y < clipBottom + originY)
        blendAt (pixelAt (x, y), a);
}

void OxRenderer::blendPixelInternal2NoYCheck (int x, int y, juce::uint8 a)
{
    // The counterpart for steep lines: the caller must have kept y inside the clip, and x and y
    // are again image pixels.
    if (x >= clipLeft + originX && x < clipRight + originX)
        blendAt (pixelAt (x, y), a);
}

//==============================================================================
void OxRenderer::drawImageOnRGB (const juce::Image& image, int x, int y)
{
    if (image.isNull() || ! refreshTarget() || stack->clip == nullptr)
        return;

    int ox, oy;
    float s;
    getOriginAndScale (ox, oy, s);

    if (! (s > 0.0f) || ! std::isfinite (s))
        return;

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);

    // Turns away single-channel images, whose pixels have no three colour bytes to read.
    if (source.pixelStride != 3 && source.pixelStride != 4)
        return;

    // The image's area in the caller's coordinates, and the part of it in the clip.
    const auto clip = stack->getClipBounds().toDouble();
    // One source pixel covers one device pixel whatever the scale, so the size is divided by it:
    // 100 pixels at scale 2 take up 50 of the caller's units.
    const juce::Rectangle<double> area (x, y, (int) (image.getWidth() / s), (int) (image.getHeight() / s));
    const auto visible = clip.getIntersection (area);

    if (visible.isEmpty())
        return;

    auto toDevice = [s] (double v) { return toCoordinate (v * s); };

    // The part that the clip cuts off at the left, in source pixels: an image at x = 10 under a
    // clip starting at 15 skips 10 columns at scale 2.
    int sourceX = toDevice (juce::jmax (0.0, clip.getX() - area.getX()));
    int sourceY = toDevice (juce::jmax (0.0, clip.getY() - area.getY()));
    int destinationX = toDevice (juce::jmax ((double) x, clip.getX())) + ox;
    int destinationY = toDevice (juce::jmax ((double) y, clip.getY())) + oy;
    int w = toDevice (visible.getWidth());
    int h = toDevice (visible.getHeight());

    // Truncated fractional scales may reach a pixel past the clip, the image or the
    // source: keep to all three.
    const auto allowed = stack->clip->getClipBounds().getIntersection ({ width, height });
    const auto destination = juce::Rectangle<int> (destinationX, destinationY, w, h).getIntersection (allowed);
    // Whatever the limits took off the destination's left or top is skipped in the source as well,
    // or the picture would shift.
    sourceX += destination.getX() - destinationX;
    sourceY += destination.getY() - destinationY;
    w = juce::jmin (destination.getWidth(), image.getWidth() - sourceX);
    h = juce::jmin (destination.getHeight(), image.getHeight() - sourceY);

    if (w <= 0 || h <= 0 || sourceX < 0 || sourceY < 0)
        return;

    const auto* from = source.getPixelPointer (sourceX, sourceY);
    auto* to = pixelAt (destination.getX(), destination.getY());
    // The picture is blended with its own alpha alone; neither fill nor its opacity enters.
    const bool premultiplied = image.isARGB();

    for (int row = 0; row < h; ++row)
    {
        if (premultiplied)
            blendLineARGBtoRGB (to, from, pixelStride, source.pixelStride, w);
        else
            blendLineRGBtoRGB (to, from, pixelStride, source.pixelStride, w);

        // An ARGB target's fourth byte is its alpha: an opaque picture makes it opaque,
        // and the odd last pixel that the pairwise blend leaves out gets it too.
        if (targetIsARGB)
        {
            if (! premultiplied)
                for (int i = 0; i < w; ++i)
                    to[i * 4 + 3] = 255;
            else if (w % 2 != 0)
            {
                // blendLineARGBtoRGB blends all four bytes of paired pixels but only three of an
                // odd last one, so its alpha is worked out here by the same formula: source 128
                // over 255 gives 128 + ((255 x 127) >> 8) = 254.
                const int sourceAlpha = from[(w - 1) * 4 + 3];
                auto& alpha = to[(w - 1) * 4 + 3];
                alpha = (juce::uint8) juce::jmin (255, sourceAlpha + ((alpha * (255 - sourceAlpha)) >> 8));
            }
        }

        from += source.lineStride;
        to += lineStride;
    }
}

void OxRenderer::setImageAlpha (juce::Image& image, juce::uint8 alpha)
{
    if (image.isNull())
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    if (data.pixelStride != 4)
    {
        jassertfalse;   // only 4-byte pixels have a fourth byte
        return;
    }

    for (int y = 0; y < data.height; ++y)
    {
        // Starts at the first pixel's fourth byte and steps by whole pixels, so the colour bytes
        // are neither changed nor multiplied by the new alpha.
        auto* pixel = data.getLinePointer (y) + 3;

        for (int x = 0; x < data.width; ++x, pixel += 4)
            *pixel = alpha;
    }
}

//==============================================================================
void OxRenderer::drawSkewedVerticalLine (int x, float top, float bottom, float limitTop, float limitBottom, float tent)
{
    // x and the rows are device pixels relative to the origin; unlike in fillRectFast, the scale
    // is not applied.
    if (x < clipLeft || x >= clipRight || ! allFinite ({ top, bottom, limitTop, limitBottom }))
        return;

    constexpr float rowLimit = 1.0e9f;   // rows as ints, and their differences too

    if (std::abs (top) > rowLimit * 0.5f || std::abs (bottom) > rowLimit * 0.5f)
        return;

    // Thin spans are widened so that a nearly flat stretch of curve still shows.
    const float span = bottom - top;
    // A span of 0.5 grows by 0.1875 at each end, to 0.875. From a span of 1 on, each end gains
    // three quarters of it, so 2 rows become 5. The coverage below is computed on the grown span.
    const float grow = span * 0.75f * juce::jlimit (0.0f, 1.0f, span);
    top -= grow;
    bottom += grow;
    const float length = bottom - top;

    const int first = (int) std::floor (top);
    const int last = (int) std::floor (bottom);
    const float alpha = (float) fill.alpha;

    // Inside one row the length itself is the coverage, and the tent plays no part.
    if (first == last)
    {
        blendPixelInternal2 (x, first, (juce::uint8) toWeight (length * alpha));
        return;
    }

    const int lowest = (int) juce::jlimit (-rowLimit, rowLimit, limitTop);
    const int highest = (int) juce::jlimit (-rowLimit, rowLimit, limitBottom);
    // The limits are half-open and cut to whole rows: lowest is drawn, highest is not. The span's
    // own first and last row have to be tested separately because they lie outside the loop's
    // range.
    auto isDrawn = [&] (int row) { return row >= lowest && row < highest && row >= clipTop && row < clipBottom; };

    // The part of the first row below top: 3.25 leaves 0.75. It also is the distance from top to
    // the start of the second row, on which the positions below are built.
    const float firstCoverage = 1.0f - (top - (float) first);

    if (isDrawn (first))
        blendPixelInternal2 (x, first, (juce::uint8) toWeight (alpha * getAlpha (firstCoverage, tent, firstCoverage * 0.5f / length)));

    // The rows between are whole; only those that can be drawn are visited. The running
    // interval of row k is (firstCoverage + k - first - 1, that + 1).
    const int from = juce::jmax (first + 1, lowest, clipTop);
    const int to = juce::jmin (last, highest, clipBottom);

    for (int row = from; row < to; ++row)
    {
        // Computed from the row number, not summed up, so that skipped rows do not shift the tent:
        // with first = 3 and a coverage of 0.75, row 5 runs from 1.75 to 2.75. Its middle divided
        // by length is the position in the tent.
        const float previous = firstCoverage + (float) (row - first - 1);
        const float current = previous + 1.0f;
        blendPixelInternal2 (x, row, (juce::uint8) toWeight (alpha * getAlpha (1.0f, tent, (previous + current) * 0.5f / length)));
    }

    // The last row's coverage enters twice, as it always has.
    const float e = bottom - (float) last;
    const float previous = firstCoverage + (float) (last - first - 1);
    const float current = previous + e;

    if (isDrawn (last))
        blendPixelInternal2 (x, last, (juce::uint8) toWeight (e * alpha * getAlpha (e, tent, (previous + current) * 0.5f / length)));
}

Agg2D& OxRenderer::getAgg2D()
{
    const bool usable = refreshTarget();
    jassert (usable);   // the facade draws 4-byte pixels only

    // Another renderer (or a transparency layer) may have had it since: it must not
    // draw into that one's pixels, which may be gone.
    if (facadeOwner != this || facadePixels != (usable ? pixels : nullptr))
        attachFacade();

    int ox, oy;
    float s;
    getOriginAndScale (ox, oy, s);

    if (! usable || ! (s > 0.0f) || ! std::isfinite (s) || stack->clip == nullptr)
    {
        agg2D.clipBox (0.0, 0.0, 0.0, 0.0);
        return agg2D;
    }

    const auto user = stack->getClipBounds();
    const juce::Rectangle<int> scaled (toCoordinate (user.getX() * s), toCoordinate (user.getY() * s),
                                       toCoordinate (user.getWidth() * s), toCoordinate (user.getHeight() * s));
    const auto clip = (scaled + juce::Point<int> (ox, oy)).getIntersection (stack->clip->getClipBounds());

    agg2D.clipBox (clip.getX(), clip.getY(), clip.getRight(), clip.getBottom());
    // Whatever transformation was set on the facade before is dropped. Scaling before translating
    // leaves the origin in device pixels: 10 at scale 2 with the origin at 5 lands on 25. Clip and
    // transform are read at this call, so later changes need another one.
    agg2D.resetTransformations();
    agg2D.scale (s, s);
    agg2D.translate (ox, oy);
    return agg2D;
}

//==============================================================================
void OxRenderer::drawVerticalLine_ (int x, float top, float bottom)
{
    // Written so that NaN is turned away as well. The fast branch relies on the scale and clip of
    // the last prepare, while the framework's uses its current state.
    if (! (bottom > top))
        return;

    // Alpha has to be kept right in ARGB targets, which only the framework does.
    if (targetIsARGB)
        juce::LowLevelGraphicsSoftwareRenderer::fillRect (juce::Rectangle<float> ((float) x, top, 1.0f, bottom - top));
    else
        fillRectFast ((float) x, top, 1.0f, bottom - top);
}

// Endpoints are device pixels relative to the origin. The line advances one pixel at a time along
// its longer axis and spreads its thickness along the other.
void OxRenderer::drawLineFastOnRGB (int x1, int y1, int x2, int y2, int thickness)
{
    if (thickness < 1 || clipRight <= clipLeft || clipBottom <= clipTop)
        return;

    const juce::int64 dx = (juce::int64) x2 - x1, dy = (juce::int64) y2 - y1;
    // Following the longer axis keeps the slope between -1 and 1, so neighbouring steps differ by
    // at most one pixel across and leave no gaps.
    const bool stepsAlongX = std::abs (dx) >= std::abs (dy);

    // Along the major axis from its lower end; across it in 16.16 fixed point.
    juce::int64 majorStart = stepsAlongX ? x1 : y1, majorEnd = stepsAlongX ? x2 : y2;
    juce::int64 minorStart = stepsAlongX ? y1 : x1;
    juce::int64 majorDelta = stepsAlongX ? dx : dy, minorDelta = stepsAlongX ? dy : dx;

    // Exchanging the ends negates both deltas, which leaves the slope unchanged while the loop can
    // run upward.
    if (majorStart > majorEnd)
    {
        majorStart = stepsAlongX ? x2 : y2;
        majorEnd = stepsAlongX ? x1 : y1;
        minorStart = stepsAlongX ? y2 : x2;
        majorDelta = -majorDelta;
        minorDelta = -minorDelta;
    }

    const juce::int64 slope = majorDelta != 0 ? (minorDelta * 65536) / majorDelta : 0;
    const juce::int64 majorLow = stepsAlongX ? clipLeft : clipTop, majorHigh = stepsAlongX ? clipRight : clipBottom;
    const juce::int64 minorLow = stepsAlongX ? clipTop : clipLeft, minorHigh = stepsAlongX ? clipBottom : clipRight;
    // The + 1 includes the far endpoint. Cutting to the clip here spares the loop the steps that
    // could not show.
    const juce::int64 from = juce::jmax (majorStart, majorLow), to = juce::jmin (majorEnd + 1, majorHigh);
    const int alpha = fill.alpha;

    auto plot = [&] (juce::int64 major, juce::int64 minor, int weight)
    {
        if (minor < minorLow || minor >= minorHigh)
            return;

        // The axis that goes unchecked is the one the loop runs along, already limited by from and
        // to.
        if (stepsAlongX)
            blendPixelInternal2NoXCheck ((int) major + originX, (int) minor + originY, (juce::uint8) weight);
        else
            blendPixelInternal2NoYCheck ((int) minor + originX, (int) major + originY, (juce::uint8) weight);
    };

    for (juce::int64 major = from; major < to; ++major)
    {
        // Measured from the line's true start rather than from the clipped one, so clipping does
        // not move the line. With minorStart 4, slope 32768 and 3 steps the position is 5.5:
        // centre 5, fraction 128.
        const juce::int64 position = minorStart * 65536 + slope * (major - majorStart);
        const juce::int64 centre = position >> 16;
        const int fraction = (int) ((position >> 8) & 0xff);

        // Full weight covers 2 x thickness - 1 pixels around the centre: one for thickness 1,
        // three for thickness 2.
        const auto fullFrom = juce::jmax (centre - (thickness - 1), minorLow);
        const auto fullTo = juce::jmin (centre + thickness, minorHigh);

        for (auto minor = fullFrom; minor < fullTo; ++minor)
            plot (major, minor, alpha);

        // The two outer pixels share about one alpha between them by the fraction, which smooths
        // the steps: alpha 200 at fraction 128 gives 99 before and 100 after.
        plot (major, centre - thickness, alpha * (255 - fraction) / 255);
        plot (major, centre + thickness, alpha * fraction / 255);
    }
}

void OxRenderer::fillVSegment_GradUpDown (int x, float top, float bottom, float limitTop, float limitBottom, int curve)
{
    if (curve < 0 || curve > 3 || x < clipLeft || x >= clipRight || ! allFinite ({ top, bottom, limitTop, limitBottom }))
        return;

    constexpr float rowLimit = 1.0e9f;
    // The middle entry of the curve serves the whole column, so curve only selects its strength:
    // at alpha 255, curve 0 gives 127.
    const auto weight = (juce::uint8) (SegmentWeightT[curve][128] * fill.alpha / 255);
    // Rows that the span only touches count in full: 2.7 to 4.2 gives rows 2, 3 and 4, before the
    // limits and the clip cut them.
    const int from = juce::jmax ((int) std::floor (juce::jlimit (-rowLimit, rowLimit, top)),
                                 (int) juce::jlimit (-rowLimit, rowLimit, limitTop), clipTop);
    const int to = juce::jmin ((int) std::floor (juce::jlimit (-rowLimit, rowLimit, bottom)) + 1,
                               (int) juce::jlimit (-rowLimit, rowLimit, limitBottom), clipBottom);

    for (int row = from; row < to; ++row)
        blendPixelInternal2 (x, row, weight);
}

//==============================================================================
void blendLineARGBtoRGB (juce::uint8* destination, const juce::uint8* source, int destinationPixelStride,
                         int sourcePixelStride, int count)
{
    if (destinationPixelStride != 4 || sourcePixelStride != 4)
    {
        jassertfalse;   // premultiplied blending is for 4-byte pixels on both sides
        return;
    }

    int i = 0;

   #if defined (__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i all255 = _mm_set1_epi16 (255);

    // Two pixels in eight 16-bit lanes: dst x (255 - their alpha) >> 8, plus src,
    // packed back with saturation.
    auto blendPair = [&] (__m128i src16, __m128i dst16)
    {
        // Copies each pixel's alpha, its fourth lane, over all four lanes of that pixel, so that
        // one subtraction yields the factor for each byte.
        const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (src16, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        // The largest product, 255 x 255 = 65025, still fits an unsigned 16-bit lane, so the shift
        // has to be the logical one.
        const __m128i scaled = _mm_srli_epi16 (_mm_mullo_epi16 (dst16, _mm_sub_epi16 (all255, alpha)), 8);
        return _mm_add_epi16 (src16, scaled);
    };

    for (; i + 4 <= count; i += 4)
    {
        const __m128i src = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i * 4));
        const __m128i dst = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (destination + i * 4));
        // Interleaving with zero widens bytes to 16-bit lanes, two pixels in each half.
        const __m128i low = blendPair (_mm_unpacklo_epi8 (src, zero), _mm_unpacklo_epi8 (dst, zero));
        const __m128i high = blendPair (_mm_unpackhi_epi8 (src, zero), _mm_unpackhi_epi8 (dst, zero));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i * 4), _mm_packus_epi16 (low, high));
    }

    // Runs at most once after the loop of fours, and loads and stores just 8 bytes so as not to
    // touch the pixel beyond the pair.
    for (; i + 2 <= count; i += 2)
    {
        const __m128i src = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (source + i * 4));
        const __m128i dst = _mm_loadl_epi64 (reinterpret_cast<const __m128i*> (destination + i * 4));
        const __m128i blended = blendPair (_mm_unpacklo_epi8 (src, zero), _mm_unpacklo_epi8 (dst, zero));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (destination + i * 4), _mm_packus_epi16 (blended, zero));
    }
   #else
    for (; i + 2 <= count; i += 2)
        for (int byte = 0; byte < 8; ++byte)
        {
            // byte & 4 selects the pixel of the pair: bytes 0 to 3 use the alpha at offset 3,
            // bytes 4 to 7 the one at offset 7.
            const int inverse = 255 - source[i * 4 + (byte & 4) + 3];
            destination[i * 4 + byte] = (juce::uint8) juce::jmin (255, source[i * 4 + byte] + ((destination[i * 4 + byte] * inverse) >> 8));
        }
   #endif

    // At most one pixel is left, and its fourth byte is not written; drawImageOnRGB makes up for
    // that on ARGB targets.
    if (i < count)
        blendLineARGBtoRGBOld (destination + i * 4, source + i * 4, 4, 4, count - i);
}

void blendLineARGBtoRGBOld (juce::uint8* destination, const juce::uint8* source, int destinationPixelStride,
                            int sourcePixelStride, int count)
{
    for (int i = 0; i < count; ++i, destination += destinationPixelStride, source += sourcePixelStride)
    {
        const int inverse = 255 - source[3];

        // The source is premultiplied and so is added as it stands: 100 at alpha 128 over 200
        // gives 100 + 200 x 127 / 256 = 199. The limit of 255 catches sums that a source colour
        // above its alpha can cause.
        for (int byte = 0; byte < 3; ++byte)
            destination[byte] = (juce::uint8) juce::jmin (255, source[byte] + destination[byte] * inverse / 256);
    }
}

void blendLineRGBtoRGB (juce::uint8* destination, const juce::uint8* source, int destinationPixelStride,
                        int sourcePixelStride, int count)
{
    if (count <= 0)
        return;

    if (destinationPixelStride == sourcePixelStride)
    {
        // With equal strides a fourth byte is copied along with the colour. memmove allows the two
        // rows to overlap.
        std::memmove (destination, source, (size_t) count * (size_t) sourcePixelStride);
        return;
    }

    // Only the colour bytes move between 3- and 4-byte pixels; a fourth byte in the destination is
    // left alone.
    for (int i = 0; i < count; ++i, destination += destinationPixelStride, source += sourcePixelStride)
        std::memmove (destination, source, 3);
}

float fround (float x)
{
    // Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give
    // -3.
    return std::floor (x + 0.5f);
}

int getAlpha (float coverage, float alpha)
{
    return toWeight (coverage * alpha);
}

float getAlpha (float weight, float tent, float position)
{
    // tent acts as a switch: below 1 the weight passes unchanged, otherwise a triangle over
    // positions 0 to 1 scales it.
    if (tent < 1.0f)
        return weight;

    const float twice = 2.0f * position;
    // The factor is 0 at both ends, 1 at position 0.5 and 0.5 at 0.25. Past position 1 it turns
    // negative, which toWeight in the caller makes 0.
    return weight * (twice < 1.0f ? twice : 2.0f - twice);
}
