#include "gui/graphics/ImageResampling.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined (__SSE2__) && JUCE_LITTLE_ENDIAN
 #define RACKMERE_RESAMPLE_SSE2 1
 #include <emmintrin.h>
#else
 #define RACKMERE_RESAMPLE_SSE2 0
#endif

namespace
{
    using BitmapData = juce::Image::BitmapData;

    // Blue, green and red: the bytes both RGB formats and ARGB start with.
    constexpr int colourBytes = 3;

    /** Source cells [begin, end) that one destination cell averages. */
    struct Span
    {
        int begin, end;
    };

    /** Each destination cell covers the source cells from the end of the previous span
        up to (int) of the ratio accumulated in float once more. The float sum may drift
        past the source on large sizes, so the ends are kept within it. */
    std::vector<Span> boxSpans (int sourceCount, int count)
    {
        std::vector<Span> spans ((size_t) count);
        const auto ratio = (float) sourceCount / (float) count;
        auto accumulated = 0.0f;
        int begin = 0;

        for (auto& span : spans)
        {
            accumulated += ratio;
            const auto end = juce::jlimit (begin, sourceCount, (int) accumulated);
            span = { begin, end };
            begin = end;
        }

        return spans;
    }

    /** sums[i] += bytes[i] for count values. */
    void addBytes (juce::uint32* sums, const juce::uint8* bytes, size_t count) noexcept
    {
        size_t i = 0;

       #if RACKMERE_RESAMPLE_SSE2
        const auto zero = _mm_setzero_si128();

        for (; i + 16 <= count; i += 16)
        {
            const auto sixteen = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + i));
            const __m128i halves[2] = { _mm_unpacklo_epi8 (sixteen, zero), _mm_unpackhi_epi8 (sixteen, zero) };

            for (int h = 0; h < 2; ++h)
            {
                auto* lower = reinterpret_cast<__m128i*> (sums + i + 8 * (size_t) h);
                auto* upper = reinterpret_cast<__m128i*> (sums + i + 8 * (size_t) h + 4);
                _mm_storeu_si128 (lower, _mm_add_epi32 (_mm_loadu_si128 (lower), _mm_unpacklo_epi16 (halves[h], zero)));
                _mm_storeu_si128 (upper, _mm_add_epi32 (_mm_loadu_si128 (upper), _mm_unpackhi_epi16 (halves[h], zero)));
            }
        }
       #endif

        for (; i < count; ++i)
            sums[i] += bytes[i];
    }

    /** Every destination byte is the truncated mean of the source bytes its row and
        column spans cover; 0 where a span covers nothing. */
    void boxAverage (const BitmapData& source, int sourceWidth, int sourceHeight, const BitmapData& destination)
    {
        const auto columns = boxSpans (sourceWidth, destination.width);
        const auto rows = boxSpans (sourceHeight, destination.height);
        const auto stride = (size_t) source.pixelStride;

        // The sums down each source byte's column over the current destination row's span.
        const auto rowBytes = (size_t) sourceWidth * stride;
        std::vector<juce::uint32> columnSums (rowBytes);

        // 1 / the number of source columns of each destination column. A truncated mean
        // of integers is (total + 0.5) times 1 / count, truncated: the half keeps clear
        // of the next integer by far more than the double's rounding.
        std::vector<double> inverseColumnCounts (columns.size());

        for (size_t c = 0; c < columns.size(); ++c)
            inverseColumnCounts[c] = columns[c].end > columns[c].begin ? 1.0 / (columns[c].end - columns[c].begin) : 0.0;

        for (int row = 0; row < destination.height; ++row)
        {
            const auto rowSpan = rows[(size_t) row];
            std::fill (columnSums.begin(), columnSums.end(), 0u);

            for (int sourceY = rowSpan.begin; sourceY < rowSpan.end; ++sourceY)
                addBytes (columnSums.data(), source.getLinePointer (sourceY), rowBytes);

            const auto inverseRowCount = rowSpan.end > rowSpan.begin ? 1.0 / (rowSpan.end - rowSpan.begin) : 0.0;
            auto* out = destination.getLinePointer (row);

            for (size_t c = 0; c < columns.size(); ++c, out += destination.pixelStride)
            {
                const auto inverseCount = inverseRowCount * inverseColumnCounts[c];
                const auto* sums = columnSums.data() + (size_t) columns[c].begin * stride;
                const auto* end = columnSums.data() + (size_t) columns[c].end * stride;
                juce::uint64 totals[colourBytes] {};

                for (; sums < end; sums += stride)
                    for (int k = 0; k < colourBytes; ++k)
                        totals[k] += sums[k];

                for (int k = 0; k < colourBytes; ++k)
                    out[k] = (juce::uint8) (((double) totals[k] + 0.5) * inverseCount);
            }
        }
    }

    /** Bytes 0, 1 and 2 of a pixel as the low three bytes of a word. */
    template <int pixelStride>
    juce::uint32 loadColour (const juce::uint8* pixel) noexcept
    {
        if constexpr (pixelStride == 4)
        {
            juce::uint32 word;
            std::memcpy (&word, pixel, 4);
            return juce::ByteOrder::swapIfBigEndian (word);
        }
        else
        {
            return (juce::uint32) pixel[0] | ((juce::uint32) pixel[1] << 8) | ((juce::uint32) pixel[2] << 16);
        }
    }

   #if RACKMERE_RESAMPLE_SSE2
    /** Four destination pixels of 4 bytes from 4-byte source pixels, as the scalar loop
        of bilinearBlend computes them: bytes 0 and 2 in the two 16-bit halves of each
        lane, byte 1 in the lower half of another, each weighed sum at most 255 x 255.
        The fourth destination bytes are kept. */
    void blendFour (juce::uint8* out, const juce::uint8* top, const juce::uint8* bottom, const int* left, const int* right,
                    const int* topLeftWeights, const int* topRightWeights, const int* bottomLeftWeights) noexcept
    {
        auto load4 = [] (const int* values) { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (values)); };
        auto gather = [] (const juce::uint8* line, const int* offsets)
        {
            return _mm_setr_epi32 ((int) loadColour<4> (line + offsets[0]), (int) loadColour<4> (line + offsets[1]),
                                   (int) loadColour<4> (line + offsets[2]), (int) loadColour<4> (line + offsets[3]));
        };

        // Each lane's weight in both of its 16-bit halves.
        auto spread = [] (__m128i weights) { return _mm_or_si128 (weights, _mm_slli_epi32 (weights, 16)); };

        const auto topLeft = load4 (topLeftWeights), topRight = load4 (topRightWeights), bottomLeft = load4 (bottomLeftWeights);
        const auto bottomRight = _mm_sub_epi32 (_mm_set1_epi32 (255), _mm_add_epi32 (_mm_add_epi32 (topLeft, topRight), bottomLeft));

        const __m128i pixels[4] = { gather (top, left), gather (top, right), gather (bottom, left), gather (bottom, right) };
        const __m128i weights[4] = { spread (topLeft), spread (topRight), spread (bottomLeft), spread (bottomRight) };

        const auto outerMask = _mm_set1_epi32 (0x00ff00ff), middleMask = _mm_set1_epi32 (0xff);
        auto outer = _mm_setzero_si128(), middle = _mm_setzero_si128();

        for (int n = 0; n < 4; ++n)
        {
            outer = _mm_add_epi16 (outer, _mm_mullo_epi16 (_mm_and_si128 (pixels[n], outerMask), weights[n]));
            middle = _mm_add_epi16 (middle, _mm_mullo_epi16 (_mm_and_si128 (_mm_srli_epi32 (pixels[n], 8), middleMask), weights[n]));
        }

        auto* destination = reinterpret_cast<__m128i*> (out);
        const auto kept = _mm_and_si128 (_mm_loadu_si128 (destination), _mm_set1_epi32 ((int) 0xff000000u));
        const auto colours = _mm_or_si128 (_mm_srli_epi16 (outer, 8), _mm_and_si128 (middle, _mm_set1_epi32 (0xff00)));
        _mm_storeu_si128 (destination, _mm_or_si128 (colours, kept));
    }
   #endif

    /** The position starts at (0, 0) for each row and steps in float by
        (source size - 1) / destination size. The four neighbours get the weights
        int ((255 - 255 fx) (1 - fy)), int (255 fx (1 - fy)), int ((255 - 255 fx) fy)
        and 255 minus those, and each byte is the weighted sum >> 8. The neighbours
        are kept within the source when the float steps drift past it.

        Bytes 0 and 2 are weighed together in the two 16-bit halves of a word: each
        sum is at most 255 x 255, so neither carries into the other. */
    template <int pixelStride>
    void bilinearBlend (const BitmapData& source, int sourceWidth, int sourceHeight, const BitmapData& destination)
    {
        const auto numColumns = (size_t) destination.width;
        const auto stepX = (float) (sourceWidth - 1) / (float) destination.width;
        const auto stepY = (float) (sourceHeight - 1) / (float) destination.height;

        // Per destination column: its two source columns as byte offsets, and 255 - 255 fx
        // and 255 fx. Per row, the three computed weights of every column.
        std::vector<int> left (numColumns), right (numColumns);
        std::vector<float> keepX (numColumns), takeX (numColumns);
        std::vector<int> topLeftWeights (numColumns), topRightWeights (numColumns), bottomLeftWeights (numColumns);

        auto positionX = 0.0f;

        for (size_t c = 0; c < numColumns; ++c, positionX += stepX)
        {
            const auto ix = (int) positionX;
            const auto fx = positionX - (float) ix;
            left[c] = std::min (ix, sourceWidth - 1) * pixelStride;
            right[c] = std::min (ix + 1, sourceWidth - 1) * pixelStride;
            keepX[c] = 255.0f - 255.0f * fx;
            takeX[c] = 255.0f * fx;
        }

        auto positionY = 0.0f;

        for (int row = 0; row < destination.height; ++row, positionY += stepY)
        {
            const auto iy = (int) positionY;
            const auto fy = positionY - (float) iy;
            const auto keepY = 1.0f - fy;

            size_t c = 0;

           #if RACKMERE_RESAMPLE_SSE2
            for (const auto keepY4 = _mm_set1_ps (keepY), fy4 = _mm_set1_ps (fy); c + 4 <= numColumns; c += 4)
            {
                const auto keep = _mm_loadu_ps (keepX.data() + c), take = _mm_loadu_ps (takeX.data() + c);
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (topLeftWeights.data() + c), _mm_cvttps_epi32 (_mm_mul_ps (keep, keepY4)));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (topRightWeights.data() + c), _mm_cvttps_epi32 (_mm_mul_ps (take, keepY4)));
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (bottomLeftWeights.data() + c), _mm_cvttps_epi32 (_mm_mul_ps (keep, fy4)));
            }
           #endif

            for (; c < numColumns; ++c)
            {
                topLeftWeights[c] = (int) (keepX[c] * keepY);
                topRightWeights[c] = (int) (takeX[c] * keepY);
                bottomLeftWeights[c] = (int) (keepX[c] * fy);
            }

            const auto* top = source.getLinePointer (std::min (iy, sourceHeight - 1));
            const auto* bottom = source.getLinePointer (std::min (iy + 1, sourceHeight - 1));
            auto* out = destination.getLinePointer (row);
            c = 0;

           #if RACKMERE_RESAMPLE_SSE2
            if constexpr (pixelStride == 4)
                if (destination.pixelStride == 4)
                    for (; c + 4 <= numColumns; c += 4, out += 16)
                        blendFour (out, top, bottom, left.data() + c, right.data() + c,
                                   topLeftWeights.data() + c, topRightWeights.data() + c, bottomLeftWeights.data() + c);
           #endif

            for (; c < numColumns; ++c, out += destination.pixelStride)
            {
                const auto topLeft = (juce::uint32) topLeftWeights[c];
                const auto topRight = (juce::uint32) topRightWeights[c];
                const auto bottomLeft = (juce::uint32) bottomLeftWeights[c];
                const auto bottomRight = 255u - topLeft - topRight - bottomLeft;

                const auto a = loadColour<pixelStride> (top + left[c]);
                const auto b = loadColour<pixelStride> (top + right[c]);
                const auto d = loadColour<pixelStride> (bottom + left[c]);
                const auto e = loadColour<pixelStride> (bottom + right[c]);

                const auto outer = (a & 0xff00ffu) * topLeft + (b & 0xff00ffu) * topRight
                                 + (d & 0xff00ffu) * bottomLeft + (e & 0xff00ffu) * bottomRight;
                const auto middle = (a & 0xff00u) * topLeft + (b & 0xff00u) * topRight
                                  + (d & 0xff00u) * bottomLeft + (e & 0xff00u) * bottomRight;

                out[0] = (juce::uint8) (outer >> 8);
                out[1] = (juce::uint8) (middle >> 16);
                out[2] = (juce::uint8) (outer >> 24);
            }
        }
    }
}

void drawImageResampled (juce::Graphics& g, const juce::Image& source, int x, int y, int width, int height,
                         int, int, int sourceWidth, int sourceHeight)
{
    jassert (sourceWidth <= source.getWidth() && sourceHeight <= source.getHeight());
    sourceWidth = std::min (sourceWidth, source.getWidth());
    sourceHeight = std::min (sourceHeight, source.getHeight());

    // Nothing to read or nowhere to draw: the framework makes no image without pixels.
    if (source.isNull() || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;

    if ((sourceWidth == width && sourceHeight == height) || sourceWidth < 2 || sourceHeight < 2)
    {
        const bool whole = sourceWidth == source.getWidth() && sourceHeight == source.getHeight();
        g.drawImageAt (whole ? source : source.getClippedImage ({ sourceWidth, sourceHeight }), x, y);
        return;
    }

    // One byte a pixel: there are no colour bytes to resample.
    if (source.getFormat() == juce::Image::SingleChannel)
    {
        g.drawImage (source, x, y, width, height, 0, 0, sourceWidth, sourceHeight);
        return;
    }

    juce::Image resampled (juce::Image::RGB, width, height, false, OxImageType());

    {
        const BitmapData from (source, BitmapData::readOnly);
        const BitmapData to (resampled, BitmapData::writeOnly);

        if (width < sourceWidth)
            boxAverage (from, sourceWidth, sourceHeight, to);
        else if (from.pixelStride == 4)
            bilinearBlend<4> (from, sourceWidth, sourceHeight, to);
        else
            bilinearBlend<3> (from, sourceWidth, sourceHeight, to);
    }

    g.drawImageAt (resampled, x, y);
}
