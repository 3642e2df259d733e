/*
 * Blurs images with a symmetrical kernel applied in two passes, along the rows and then down the
 * columns, one channel at a time. Only half of the kernel is stored: weights[0] is the centre and
 * weights[k] serves the samples k steps away on both sides. createConvolvedImageFull does the work
 * and returns a picture larger by size - 1 pixels on each side; createConvolvedImage cuts the
 * source's area out of it. Both passes go through a padded line buffer, where colours repeat their
 * edge value and alpha falls to 0.
 */
#include "gui/graphics/RadialImageConvolutionKernel.h"

#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    using BitmapData = juce::Image::BitmapData;

    /** Byte offsets within a pixel of the channels a format blurs. */
    struct Channels
    {
        // Only the first numColours entries are used.
        int colours[3];
        int numColours;
        int alpha;   // -1: none
    };

    // Returns false, leaving channels unset, for a format that can't be blurred. A single-channel
    // image counts as alpha alone, so it is padded with 0.
    bool channelsOf (juce::Image::PixelFormat format, Channels& channels)
    {
        switch (format)
        {
            case juce::Image::RGB:            channels = { { 0, 1, 2 }, 3, -1 }; return true;
            case juce::Image::ARGB:           channels = { { 2, 1, 0 }, 3, 3 };  return true;
            case juce::Image::SingleChannel:  channels = { { 0, 0, 0 }, 0, 0 };  return true;
            case juce::Image::UnknownFormat:
            default:                          return false;
        }
    }

    // Truncates instead of rounding, so 254.9 gives 254. The range is checked before the cast
    // because converting an out-of-range float to an integer is undefined.
    juce::uint8 toByte (float value) noexcept
    {
        if (! (value > 0.0f))    // NaN as well
            return 0;

        return value >= 255.0f ? (juce::uint8) 255 : (juce::uint8) value;
    }
}

// At least 2, since a size of 1 would make sigma 0 and the Gaussian's exponent 0 / 0.
RadialImageConvolutionKernel::RadialImageConvolutionKernel (int sizeToUse)
    : size (juce::jmax (2, sizeToUse)),
      weights ((size_t) size)
{
    jassert (sizeToUse >= 2);
    createGaussianBlur();
}

void RadialImageConvolutionKernel::createGaussianBlur()
{
    // The outermost weight lies two sigmas from the centre. For size 3, sigma is 1 and the weights
    // are 1, 0.607 and 0.135; their full sum is 2.484, so scaling gives about 0.403, 0.244 and
    // 0.054.
    const auto sigma = (double) (size - 1) / 2.0;

    for (int i = 0; i < size; ++i)
        weights[i] = (float) std::exp (-(double) (i * i) / (2.0 * sigma * sigma));

    setOverallSum (1.0f);
}

void RadialImageConvolutionKernel::setOverallSum (float desiredTotal)
{
    auto total = weights[0];

    // Each side weight counts twice because convolve applies it on both sides of the centre.
    for (int i = 1; i < size; ++i)
        total += 2.0f * weights[i];

    if (total != 0.0f)
        rescaleAllValues (desiredTotal / total);
}

void RadialImageConvolutionKernel::rescaleAllValues (float multiplier)
{
    for (int i = 0; i < size; ++i)
        weights[i] *= multiplier;
}

//==============================================================================
void RadialImageConvolutionKernel::copy (int count, unsigned char* destination, int destinationStep,
                                         const unsigned char* source, int sourceStep, int padding)
{
    // Without a sample there is no edge value to repeat, and the reads below would fall outside
    // the source.
    if (count <= 0)
        return;

    const auto first = source[0];
    const auto last = source[(count - 1) * sourceStep];

    for (int i = 0; i < padding; ++i, destination += destinationStep)
        *destination = first;

    for (int i = 0; i < count; ++i, destination += destinationStep, source += sourceStep)
        *destination = *source;

    for (int i = 0; i < padding; ++i, destination += destinationStep)
        *destination = last;
}

// Takes the same arguments as copy, so that blur can choose between the two, but treats everything
// beyond the edges as transparent.
void RadialImageConvolutionKernel::copy_alpha (int count, unsigned char* destination, int destinationStep,
                                               const unsigned char* source, int sourceStep, int padding)
{
    for (int i = 0; i < padding; ++i, destination += destinationStep)
        *destination = 0;

    for (int i = 0; i < count; ++i, destination += destinationStep, source += sourceStep)
        *destination = *source;

    for (int i = 0; i < padding; ++i, destination += destinationStep)
        *destination = 0;
}

// The source must hold numOutputs + 2 * (size - 1) samples, as each output reads size - 1 samples
// on either side of its centre.
void RadialImageConvolutionKernel::convolve (int numOutputs, unsigned char* destination, int destinationStep,
                                             const unsigned char* source, int sourceStep, int size, const float* weights)
{
    for (int j = 0; j < numOutputs; ++j, destination += destinationStep)
    {
        const auto* centre = source + (j + size - 1) * sourceStep;
        auto sum = weights[0] * (float) centre[0];

        for (int k = 1; k < size; ++k)
            sum += weights[k] * (float) centre[k * sourceStep] + weights[k] * (float) centre[-k * sourceStep];

        *destination = toByte (sum);
    }
}

//==============================================================================
juce::Image RadialImageConvolutionKernel::createConvolvedImageFull (const juce::Image& source) const
{
    Channels channels;

    if (source.isNull() || ! channelsOf (source.getFormat(), channels))
        return {};

    const auto margin = size - 1;
    const auto width = source.getWidth();
    const auto height = source.getHeight();

    // The pixels start uncleared; the column pass later writes the blurred channels over the full
    // height.
    juce::Image result (source.getFormat(), width + 2 * margin, height + 2 * margin, false, OxImageType());
    const BitmapData in (source, BitmapData::readOnly);
    // Read as well as written, because the second pass takes its input from the rows the first one
    // stored here.
    const BitmapData out (result, BitmapData::readWrite);

    // One line with twice the margin of padding either side: every output's window
    // of 2 size - 1 samples lies inside it.
    std::vector<unsigned char> line ((size_t) juce::jmax (width, height) + 4 * (size_t) margin);

    // Turns count samples into count + 2 * margin outputs. With size 3 and 10 samples, margin is
    // 2, the padded line is 4 + 10 + 4 = 18 long, and the last of the 14 outputs reads samples 13
    // to 17.
    auto blur = [&] (int count, unsigned char* to, int toStep, const unsigned char* from, int fromStep, bool isAlpha)
    {
        (isAlpha ? copy_alpha : copy) (count, line.data(), 1, from, fromStep, 2 * margin);
        // Reads from the line buffer, not the image, so the column pass can overwrite the very
        // pixels it was fed from.
        convolve (count + 2 * margin, to, toStep, line.data(), 1, size, weights);
    };

    auto forEachChannel = [&channels] (auto&& blurChannel)
    {
        for (int c = 0; c < channels.numColours; ++c)
            blurChannel (channels.colours[c], false);

        if (channels.alpha >= 0)
            blurChannel (channels.alpha, true);
    };

    // Rows into the result's middle rows, across its whole width...
    for (int y = 0; y < height; ++y)
        forEachChannel ([&] (int offset, bool isAlpha)
        {
            blur (width, out.getLinePointer (y + margin) + offset, out.pixelStride,
                  in.getLinePointer (y) + offset, in.pixelStride, isAlpha);
        });

    // ...then the result's columns, from those middle rows into its whole height.
    for (int x = 0; x < out.width; ++x)
        forEachChannel ([&] (int offset, bool isAlpha)
        {
            // Only the height rows starting at margin hold first-pass output, so the input starts
            // there while the output starts at row 0.
            blur (height, out.getPixelPointer (x, 0) + offset, out.lineStride,
                  out.getPixelPointer (x, margin) + offset, out.lineStride, isAlpha);
        });

    return result;
}

juce::Image RadialImageConvolutionKernel::createConvolvedImage (const juce::Image& source) const
{
    const auto full = createConvolvedImageFull (source);

    if (full.isNull())
        return {};

    // The full result's middle: the blur centred on the source's pixels.
    juce::Image result (source.getFormat(), source.getWidth(), source.getHeight(), true, OxImageType());
    // Both images share format and image type, so their pixels have the same layout and whole rows
    // can be copied as bytes.
    const BitmapData from (full, BitmapData::readOnly);
    const BitmapData to (result, BitmapData::writeOnly);
    const auto margin = size - 1;

    for (int y = 0; y < to.height; ++y)
        std::memcpy (to.getLinePointer (y), from.getPixelPointer (margin, y + margin), (size_t) to.width * (size_t) to.pixelStride);

    return result;
}
