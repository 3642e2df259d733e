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
