/*
 * Sums, scales and scans runs of float samples four at a time with SSE, and finishes in scalar
 * code what does not fill a vector. One index runs through the successive loops of a function, so
 * each loop resumes where the last one stopped. The summing functions load and store unaligned;
 * the two vector scans first step to a 16-byte boundary, then use aligned loads. No state is kept
 * between calls, and the plain loops at the end give the same results without vectors.
 */
#include "audio/misc/fast_functions.h"

#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace
{
    inline float absolute (float x) noexcept
    {
        // Clearing the sign bit, as the vector paths do.
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        // For example, -0.5f is 0xbf000000 and becomes 0x3f000000, which is 0.5f. Negative zero
        // becomes plain zero, and a NaN stays a NaN.
        bits &= 0x7fffffffu;
        std::memcpy (&x, &bits, sizeof (bits));
        return x;
    }

    inline __m128 absolute (__m128 v) noexcept
    {
        // The cast reinterprets the mask's bits; a numeric conversion to float would destroy the
        // mask.
        return _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
    }

    inline bool isAligned16 (const float* p) noexcept
    {
        return (reinterpret_cast<uintptr_t> (p) & 15) == 0;
    }
}

void x86_sse_addup (const float* source, float* destination, unsigned count) noexcept
{
    unsigned i = 0;

    // With a count of 23, this loop takes samples 0 to 15, the next one 16 to 19 and the scalar
    // one 20 to 22.
    for (; i + 16 <= count; i += 16)
    {
        _mm_storeu_ps (destination + i,      _mm_add_ps (_mm_loadu_ps (destination + i),      _mm_loadu_ps (source + i)));
        _mm_storeu_ps (destination + i + 4,  _mm_add_ps (_mm_loadu_ps (destination + i + 4),  _mm_loadu_ps (source + i + 4)));
        _mm_storeu_ps (destination + i + 8,  _mm_add_ps (_mm_loadu_ps (destination + i + 8),  _mm_loadu_ps (source + i + 8)));
        _mm_storeu_ps (destination + i + 12, _mm_add_ps (_mm_loadu_ps (destination + i + 12), _mm_loadu_ps (source + i + 12)));
    }

    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (destination + i, _mm_add_ps (_mm_loadu_ps (destination + i), _mm_loadu_ps (source + i)));

    for (; i < count; ++i)
        destination[i] += source[i];
}

// Both inputs of a group are loaded before that group is stored, so destination may be the same
// pointer as first or source.
void x86_sse_sum_with_gain (const float* first, const float* source, float gain, float* destination, unsigned count) noexcept
{
    unsigned i = 0;

    if (gain == 1.0f)
    {
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (destination + i, _mm_add_ps (_mm_loadu_ps (first + i), _mm_loadu_ps (source + i)));

        for (; i < count; ++i)
            destination[i] = first[i] + source[i];

        return;
    }

    const __m128 g = _mm_set1_ps (gain);

    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (destination + i, _mm_add_ps (_mm_loadu_ps (first + i), _mm_mul_ps (_mm_loadu_ps (source + i), g)));

    for (; i < count; ++i)
        destination[i] = first[i] + source[i] * gain;
}

void x86_sse_mul_addup (const float* source, float* destination, float gain, unsigned count) noexcept
{
    if (gain == 1.0f)
    {
        x86_sse_addup (source, destination, count);
        return;
    }

    const __m128 g = _mm_set1_ps (gain);
    unsigned i = 0;

    for (; i + 16 <= count; i += 16)
    {
        _mm_storeu_ps (destination + i,      _mm_add_ps (_mm_loadu_ps (destination + i),      _mm_mul_ps (_mm_loadu_ps (source + i), g)));
        _mm_storeu_ps (destination + i + 4,  _mm_add_ps (_mm_loadu_ps (destination + i + 4),  _mm_mul_ps (_mm_loadu_ps (source + i + 4), g)));
        _mm_storeu_ps (destination + i + 8,  _mm_add_ps (_mm_loadu_ps (destination + i + 8),  _mm_mul_ps (_mm_loadu_ps (source + i + 8), g)));
        _mm_storeu_ps (destination + i + 12, _mm_add_ps (_mm_loadu_ps (destination + i + 12), _mm_mul_ps (_mm_loadu_ps (source + i + 12), g)));
    }

    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps (destination + i, _mm_add_ps (_mm_loadu_ps (destination + i), _mm_mul_ps (_mm_loadu_ps (source + i), g)));

    for (; i < count; ++i)
        destination[i] += source[i] * gain;
}

float x86_sse_find_peak (const float* samples, unsigned count) noexcept
{
    // Starting from 0 gives the result for an empty run, and for one holding only NaNs.
    float peak = 0.0f;
    unsigned i = 0;

    // Single samples up to a 16-byte boundary, so that the vector loads below
    // never straddle a cache line.
    for (; i < count && ! isAligned16 (samples + i); ++i)
        peak = absolute (samples[i]) > peak ? absolute (samples[i]) : peak;

    // The sample goes first into each max: for a NaN, max returns its second
    // operand, so NaNs are ignored exactly as the scalar comparison ignores them.
    __m128 m0 = _mm_set1_ps (peak), m1 = m0, m2 = m0, m3 = m0;

    // Four separate maxima let the loads of one round proceed without waiting for each other. If
    // the pointer can never reach a 16-byte boundary, the loop above has already used up all the
    // samples and the aligned loads are not reached.
    for (; i + 16 <= count; i += 16)
    {
        m0 = _mm_max_ps (absolute (_mm_load_ps (samples + i)), m0);
        m1 = _mm_max_ps (absolute (_mm_load_ps (samples + i + 4)), m1);
        m2 = _mm_max_ps (absolute (_mm_load_ps (samples + i + 8)), m2);
        m3 = _mm_max_ps (absolute (_mm_load_ps (samples + i + 12)), m3);
    }

    m0 = _mm_max_ps (_mm_max_ps (m0, m1), _mm_max_ps (m2, m3));

    for (; i + 4 <= count; i += 4)
        m0 = _mm_max_ps (absolute (_mm_load_ps (samples + i)), m0);

    // _mm_store_ps needs a 16-byte aligned target, hence the alignas.
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, m0);

    for (float lane : lanes)
        peak = lane > peak ? lane : peak;

    for (; i < count; ++i)
        peak = absolute (samples[i]) > peak ? absolute (samples[i]) : peak;

    return peak;
}

// The comparison is strict: a sample equal to the threshold does not count, nor does a NaN. An
// empty run gives false.
bool x86_sse_check_if_over_threshold (const float* samples, unsigned count, float threshold) noexcept
{
    unsigned i = 0;

    for (; i < count && ! isAligned16 (samples + i); ++i)
        if (absolute (samples[i]) > threshold)
            return true;

    const __m128 t = _mm_set1_ps (threshold);

    for (; i + 16 <= count; i += 16)
    {
        // A lane that is over becomes all ones, so OR-ing the four results lets a single branch
        // decide for 16 samples.
        const __m128 over = _mm_or_ps (_mm_or_ps (_mm_cmpgt_ps (absolute (_mm_load_ps (samples + i)), t),
                                                  _mm_cmpgt_ps (absolute (_mm_load_ps (samples + i + 4)), t)),
                                       _mm_or_ps (_mm_cmpgt_ps (absolute (_mm_load_ps (samples + i + 8)), t),
                                                  _mm_cmpgt_ps (absolute (_mm_load_ps (samples + i + 12)), t)));

        // The mask collects the top bit of each lane; non-zero means at least one of the 16
        // samples was over.
        if (_mm_movemask_ps (over) != 0)
            return true;
    }

    for (; i + 4 <= count; i += 4)
        if (_mm_movemask_ps (_mm_cmpgt_ps (absolute (_mm_load_ps (samples + i)), t)) != 0)
            return true;

    for (; i < count; ++i)
        if (absolute (samples[i]) > threshold)
            return true;

    return false;
}

// The count is signed here, unlike in the vector form; zero or a negative count leaves destination
// untouched.
void dumb_addup (const float* source, float* destination, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        destination[i] += source[i];
}

bool dumb_check_if_over_threshold (const float* samples, unsigned count, float threshold) noexcept
{
    for (unsigned i = 0; i < count; ++i)
        if (absolute (samples[i]) > threshold)
            return true;

    return false;
}
