#pragma once

#include <cstdint>

/**
    The tension curve that envelope segments are shaped with: a map of 0..1 onto
    0..1 that is a straight line for tension 0, rises fast and flattens for a
    positive tension and starts flat and rises late for a negative one.

    The three slots are kept in float32 because every envelope point carries one of
    these and the audio thread only evaluates the closed formula. The stairs, pulse,
    wave, curve2 and half-sine point modes reuse the slots (p0, p1, p2) for their own
    parameters.
*/
struct TTensionParams
{
    float p0;   // the tension t
    float p1;   // 1 / |t|
    float p2;   // ln (1 + |t|)

    TTensionParams() noexcept;

    /** Stores t and, when t is not 0, 1 / |t| and ln (1 + |t|); for t = 0 the other
        two slots keep what they held (the curve does not read them then). */
    void Tension_Init (float t) noexcept;

    /** The curve at x (0..1): T(0) = 0 and T(1) = 1. */
    double Tension_Process (double x) const noexcept;

    /** The inverse of Tension_Process for y in 0..1. */
    double Tension_InvProcess (double y) const noexcept;
};

//==============================================================================
// Small math helpers of the envelope shaping.

/** (b + 1)^a - 1 in float32: the exponential tension scale. */
float logVol (float a, float b) noexcept;
/** logVol (|a|, b) with the sign of a. */
float logVol_Abs (float a, float b) noexcept;
/** 1, -1 or 0 by the sign of x. */
float signOf (float x) noexcept;
/** 1 for x >= 0, -1 otherwise (NaN included). */
double signOfNoZeroD (double x) noexcept;
/** floor (x + 0.5) as an integer; saturates at the int range (NaN gives 0). */
int myround (double x) noexcept;

/** The interior derivative of monotone piecewise cubic Hermite interpolation at a
    point between interval A (after it, slope deltaA, length hA) and interval B
    (before it, slope deltaB, length hB): 0 at a peak or valley, else the weighted
    harmonic mean of the two slopes, so the curve never overshoots. */
double pchip_compute_d (double deltaA, double deltaB, double hA, double hB) noexcept;

/** Monotone cubic interpolation over a window of four equally spaced samples
    y[0..3]: the value at fraction t (0..1) between y[1] and y[2]. */
double interpolate (const float* y, double t) noexcept;

//==============================================================================
/**
    One cycle of a shape over an unsigned 32-bit phase (2^32 per cycle): it falls
    from 1 to -1, holds -1, rises from -1 to 1 and stays at 1 until the cycle ends.

    p is the share of the cycle that the low half (the fall and the -1 plateau)
    takes, and q the share of each half that its ramp takes, so every p and q in
    0..1 gives a whole cycle: q = 0 is a square wave of duty p, p = 0.5 with q = 1 a
    triangle, p = 1 or p = 0 with q = 1 a falling or a rising saw.

    The ramps are bent by the tension curve (the tension is its t). Symmetric: the
    curve works on the distance from 0 and keeps the sign, so each ramp crosses 0
    at its middle and is bent alike on both sides of it. Otherwise the curve spans
    the whole swing, measured up from -1, which leans the ramps toward one end.
*/
struct TFreeShape
{
    static_assert (sizeof (unsigned int) == 4, "one cycle is the range of a 32-bit phase");

    /** A trapezoid of straight ramps (tension 0, p = q = 0.5). */
    TFreeShape() noexcept;

    /** p and q are brought into 0..1 (NaN counts as 0). */
    void FreeShape_Init (float tension, float p, float q, bool symmetric) noexcept;

    /** The shape's value, -1..1, at the phase (a bent ramp's ends may stray by the
        float32 precision of the curve's slots, about 1e-7). */
    double FreeShape_Process (unsigned int phase) const noexcept;

    /** A phase just past the middle of the rising ramp, where a symmetric shape
        crosses 0 on its way up: the phase a fresh cycle starts from. */
    unsigned int FreeShape_GetInitPos() const noexcept;

private:
    double bend (double linear) const noexcept;

    TTensionParams curve;
    bool symmetric = false;

    // Breakpoints in phase units; 64 bits so that the cycle's end (2^32) fits.
    uint64_t fallEnd = 0;
    uint64_t riseStart = 0;
    uint64_t riseEnd = 0;
};
