#pragma once

/*
    Vector helpers for audio lines: summing, scaling, peak and silence tests.

    They use SSE on 4-float vectors with unaligned loads and stores: JUCE's audio
    buffers only promise 4-byte alignment. Each gives exactly the result of the
    plain scalar loop (the same operations on every sample, in the same order).
*/

/** destination[i] += source[i] */
void x86_sse_addup (const float* source, float* destination, unsigned count) noexcept;

/** destination[i] += source[i] * gain; a gain of exactly 1 skips the multiplication. */
void x86_sse_mul_addup (const float* source, float* destination, float gain, unsigned count) noexcept;

/** destination[i] = first[i] + source[i] * gain: what x86_sse_mul_addup leaves in a
    destination that held first, in one pass; a gain of exactly 1 skips the multiplication. */
void x86_sse_sum_with_gain (const float* first, const float* source, float gain, float* destination, unsigned count) noexcept;

/** The largest absolute value (0 for no samples). */
float x86_sse_find_peak (const float* samples, unsigned count) noexcept;

/** True as soon as one absolute value is greater than the threshold. */
bool x86_sse_check_if_over_threshold (const float* samples, unsigned count, float threshold) noexcept;

/** Scalar forms, kept as references. */
void dumb_addup (const float* source, float* destination, int count) noexcept;
bool dumb_check_if_over_threshold (const float* samples, unsigned count, float threshold) noexcept;
