#include "audio/env/DSP_Tension.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

TTensionParams::TTensionParams() noexcept
    : p0 (0.0f), p1 (0.0f), p2 (0.0f)
{
    Tension_Init (1.0f);
}

void TTensionParams::Tension_Init (float t) noexcept
{
    p0 = t;

    if (t != 0.0f)
    {
        const double a = std::abs ((double) t);
        p1 = (float) (1.0 / a);
        p2 = (float) std::log (1.0 + a);
    }
}

double TTensionParams::Tension_Process (double x) const noexcept
{
    const double t = p0;

    if (t == 0.0)
        return x;

    const double logOfOnePlusA = p2;
    const double inverseA = p1;

    if (t > 0.0)
        return 1.0 - (std::exp ((1.0 - x) * logOfOnePlusA) - 1.0) * inverseA;

    return (std::exp (x * logOfOnePlusA) - 1.0) * inverseA;
}

double TTensionParams::Tension_InvProcess (double y) const noexcept
{
    // A zero tension of either sign is the straight line, whose inverse is itself
    // (its other slots were never set for it, so the formulas below would not apply).
    if (p0 == 0.0f)
        return y;

    const double a = std::abs ((double) p0);
    const double logOfOnePlusA = p2;

    if (std::signbit (p0))
        return std::log (y * a + 1.0) / logOfOnePlusA;

    return 1.0 - std::log ((1.0 - y) * a + 1.0) / logOfOnePlusA;
}

//==============================================================================
float logVol (float a, float b) noexcept
{
    return std::exp (a * std::log (b + 1.0f)) - 1.0f;
}

float logVol_Abs (float a, float b) noexcept
{
    return logVol (std::abs (a), b) * signOf (a);
}

float signOf (float x) noexcept
{
    if (x > 0.0f)  return 1.0f;
    if (x < 0.0f)  return -1.0f;
    return 0.0f;
}

double signOfNoZeroD (double x) noexcept
{
    return x >= 0.0 ? 1.0 : -1.0;
}

int myround (double x) noexcept
{
    const double r = std::floor (x + 0.5);

    // Converting a value outside the int range is undefined behaviour; shaping code
    // feeds this with products of positions and step counts, so saturate instead.
    if (! (r == r))
        return 0;
    if (r >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (r <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    return (int) r;
}

double pchip_compute_d (double deltaA, double deltaB, double hA, double hB) noexcept
{
    if (deltaA * deltaB <= 0.0)
        return 0.0;

    return deltaA * deltaB * 3.0 * (hA + hB)
             / ((2.0 * hA + hB) * deltaA + (hA + 2.0 * hB) * deltaB);
}

double interpolate (const float* y, double t) noexcept
{
    // Widening every interval a little keeps the weights finite and the tangents
    // well defined for the equal spacing.
    const double h = 1.0 + 1.0e-11;

    const double slopeBefore = ((double) y[1] - y[0]) / h;
    const double slopeMiddle = ((double) y[2] - y[1]) / h;
    const double slopeAfter  = ((double) y[3] - y[2]) / h;

    const double tangentStart = pchip_compute_d (slopeMiddle, slopeBefore, h, h);
    const double tangentEnd   = pchip_compute_d (slopeAfter, slopeMiddle, h, h);

    const double t2 = t * t;
    const double t3 = t2 * t;

    return (2.0 * t3 - 3.0 * t2 + 1.0) * y[1]
         + (t3 - 2.0 * t2 + t) * h * tangentStart
         + (-2.0 * t3 + 3.0 * t2) * y[2]
         + (t3 - t2) * h * tangentEnd;
}

//==============================================================================
namespace
{
    constexpr double phasesPerCycle = 4294967296.0; // 2^32

    double unitShare (float share) noexcept
    {
        if (! (share == share))
            return 0.0;
        return std::min (1.0, std::max (0.0, (double) share));
    }

    /** A share of the cycle in phase units, rounded to the nearest phase. */
    uint64_t phasesFor (double share) noexcept
    {
        return (uint64_t) std::min (phasesPerCycle, std::floor (share * phasesPerCycle + 0.5));
    }
}

TFreeShape::TFreeShape() noexcept
{
    FreeShape_Init (0.0f, 0.5f, 0.5f, false);
}

void TFreeShape::FreeShape_Init (float tension, float p, float q, bool isSymmetric) noexcept
{
    const double lowHalf = unitShare (p);
    const double rampShare = unitShare (q);

    curve.Tension_Init (tension);
    symmetric = isSymmetric;

    fallEnd   = phasesFor (lowHalf * rampShare);
    riseStart = phasesFor (lowHalf);
    riseEnd   = std::max (riseStart, phasesFor (lowHalf + (1.0 - lowHalf) * rampShare));
}

double TFreeShape::bend (double linear) const noexcept
{
    if (symmetric)
        return curve.Tension_Process (std::abs (linear)) * (linear < 0.0 ? -1.0 : 1.0);

    return curve.Tension_Process ((linear + 1.0) * 0.5) * 2.0 - 1.0;
}

double TFreeShape::FreeShape_Process (unsigned int phase) const noexcept
{
    const uint64_t x = phase;

    // A ramp of no length is never entered, so neither division below is by 0.
    if (x < fallEnd)
        return bend (1.0 - 2.0 * (double) x / (double) fallEnd);

    if (x < riseStart)
        return -1.0;

    if (x < riseEnd)
        return bend (2.0 * (double) (x - riseStart) / (double) (riseEnd - riseStart) - 1.0);

    return 1.0;
}

unsigned int TFreeShape::FreeShape_GetInitPos() const noexcept
{
    // Phases wrap at the cycle's end, so the 32-bit truncation is the cycle position.
    return (unsigned int) (riseStart + (riseEnd - riseStart) / 2 + 1);
}
