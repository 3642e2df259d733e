#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    A separable radial blur: n weights, weight i applying at distance i from the
    centre in both directions, so one pass spans 2n - 1 samples. Made as a Gaussian
    whose whole window sums to 1.

    Blurring keeps colours at the edges (colour samples beyond the picture repeat its
    edge) and lets alpha fade out (alpha samples beyond it are 0). RGB images (either
    stride) blur their three colour bytes, ARGB images their colour bytes and alpha,
    single-channel images their alpha.
*/
class RadialImageConvolutionKernel
{
public:
    /** A Gaussian blur of this size; a size below 2 is taken as 2. */
    explicit RadialImageConvolutionKernel (int size);

    int getKernelSize() const noexcept                  { return size; }

    /** The weight at that distance from the centre, 0 to size - 1. */
    float getKernelValue (int distance) const noexcept  { return weights[distance]; }

    /** Weight i = exp (-i^2 / (2 sigma^2)) with sigma = (size - 1) / 2, then an
        overall sum of 1. */
    void createGaussianBlur();

    /** Scales the weights so that weight 0 plus twice the others is the total.
        Weights that sum to 0 stay as they are. */
    void setOverallSum (float desiredTotal);

    void rescaleAllValues (float multiplier);

    /** The blurred picture with the margin the blur spreads into: size - 1 pixels more
        on every side. Same format as the source; a null image for a null source or an
        unknown format. */
    juce::Image createConvolvedImageFull (const juce::Image& source) const;

    /** The blurred picture at the source's place and size. */
    juce::Image createConvolvedImage (const juce::Image& source) const;

    //==============================================================================
    // One-dimensional steps of a pass: counts in samples, steps in bytes.

    /** count samples, with `padding` copies of the first before them and of the last
        after them. */
    static void copy (int count, unsigned char* destination, int destinationStep,
                      const unsigned char* source, int sourceStep, int padding);

    /** The same with zeros for padding. */
    static void copy_alpha (int count, unsigned char* destination, int destinationStep,
                            const unsigned char* source, int sourceStep, int padding);

    /** numOutputs values, output j being the sum of weights[|k|] x source[j + size - 1 + k]
        for k from 1 - size to size - 1, truncated to 0..255. The source holds
        numOutputs + 2 (size - 1) samples. */
    static void convolve (int numOutputs, unsigned char* destination, int destinationStep,
                          const unsigned char* source, int sourceStep, int size, const float* weights);

private:
    const int size;
    juce::HeapBlock<float> weights;

    JUCE_DECLARE_NON_COPYABLE (RadialImageConvolutionKernel)
};
