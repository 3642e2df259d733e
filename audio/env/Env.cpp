/*
 * Stores an envelope as a list of points and turns it into levels. The segment leading to a point
 * is shaped by that point's mode and tension; Update turns these into derived values, which the
 * curve functions merely read, so edits to points or markers take effect in full after Update.
 * Levels are read either by position, through getLevelForPosition, or by a per-voice walk:
 * Params_Init, then repeated Params_Process, with Params_Release moving the voice past the sustain
 * point. Chunk, XML and file storage all wrap the one binary format of writeToStream and
 * loadFromStream.
 */
#include "audio/env/Env.h"

#include "misc/Chunk.h"
#include "misc/ScopedOptionalLock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr float twoPi = 6.2831855f;
    constexpr double halfPi = 1.5707963267948966;
    const float smallestLength = std::ldexp (1.0f, -24);   // floor of durations and level steps
    // About 0.000015. Update also uses it as the least bend of the third curve type, where a bend
    // of 0 would make alpha 0 and divide by it.
    const float smallestSection = std::ldexp (1.0f, -16);  // floor of section times

    /** The tension as the shaping maths expects it: -1..1 (NaN as 0), so that step
        counts and hyperbolic curves never divide by zero. */
    float usableTension (float tension) noexcept
    {
        // NaN is the one value that differs from itself; it is caught first because jlimit's
        // comparisons would let it through.
        if (! (tension == tension))
            return 0.0f;
        return juce::jlimit (-1.0f, 1.0f, tension);
    }

    // The count falls exponentially as the tension moves away from 0 in either direction: 1000
    // steps at 0, 16 at 0.5 or -0.5 (1000001^0.7 is about 15850), and 0 at 1 or -1. Callers
    // therefore have to cope with 0.
    int stepsForTension (float tension) noexcept
    {
        const float v = logVol (1.0f - std::abs (usableTension (tension)) * 0.6f, 1000000.0f);
        return myround (v * 0.001f);
    }

    float clampedUnit (float value) noexcept
    {
        if (! (value == value))
            return 0.0f;
        return juce::jlimit (0.0f, 1.0f, value);
    }

    // The order has to follow the mode values, because getName indexes with the mode; the
    // assertion below checks the count but not the order.
    const char* const modeNames[] =
    {
        "Single Curve", "Double Curve", "Hold", "Stairs", "Smooth Stairs", "Pulse", "Wave",
        "Single Curve2", "Double Curve2", "Half Sine", "Smooth", "Single Curve3", "Double Curve3"
    };
    static_assert (sizeof (modeNames) / sizeof (modeNames[0]) == EnvPointMode::numModes, "one name per mode");
}

const char* EnvPointMode::getName (int mode) noexcept
{
    // A mode from a file may be any byte, so one without a name gives an empty string.
    return juce::isPositiveAndBelow (mode, numModes) ? modeNames[mode] : "";
}

//==============================================================================
EnvPoint::EnvPoint() noexcept
    : duration (1.0), level (1.0f), tension (0.5f),
      mode (EnvPointMode::singleCurve), marker (0), secondMark (0),
      signMark (0.0f), alpha (0.0f), beta (0.0f), gamma (0.0f), sectionPosition (0.0f)
{
    // With p0 at 0 the single curve is a straight line, so a fresh point is linear until Update
    // applies its tension of 0.5.
    tensionParams.p0 = tensionParams.p1 = tensionParams.p2 = 0.0f;
}

// Gives the step count whatever the mode is; Env::Point_GetTensionSteps is the variant that
// answers -1 for modes without steps.
int EnvPoint::getTensionSteps() const noexcept
{
    const float v = logVol (1.0f - std::abs (usableTension (tension)) * 0.6f, 1000000.0f);
    return myround ((double) v * 0.001);
}

// Maps the elapsed fraction of a segment (0..1) to the share of the level change made so far. It
// relies on signMark, the tension slots and alpha, beta and gamma as Update left them for the
// present mode; changing the mode alone would read slots filled for another one.
double EnvPoint::processCurve (double f) const noexcept
{
    const double s = signMark;
    const double p0 = tensionParams.p0;
    const double p1 = tensionParams.p1;
    const double p2 = tensionParams.p2;

    // 2 is outside the -1, 0, 1 of a sign and marks a segment that Update found to be a straight
    // line.
    if (s == 2.0)
        return f;

    switch (mode)
    {
        case EnvPointMode::singleCurve:
            return tensionParams.Tension_Process (f);

        // The first half runs the whole curve at double speed and half height; the second is the
        // same curve turned about the middle, so both meet at 0.5.
        case EnvPointMode::doubleCurve:
            if (f < 0.5)
                return tensionParams.Tension_Process (2.0 * f) * 0.5;
            return 1.0 - tensionParams.Tension_Process ((1.0 - f) * 2.0) * 0.5;

        // The level stays at the segment's start, and the point's own level takes over when the
        // next segment begins.
        case EnvPointMode::hold:
            return 0.0;

        // For positive tension this is floor (f * p0) * p1, which starts at 0; for negative
        // tension the index is one higher, so the first stair is already raised.
        case EnvPointMode::stairs:
            return myround (f * p0 - p2) * p1;

        // n is the floor of h and r runs from -1 to 1 within a step. Both f = 0 and f = 1 land on
        // r = 0, giving exactly 0 and p0 * p1 = 1.
        case EnvPointMode::smoothStairs:
        {
            const double h = f * p0 - 0.5;
            const int n = myround (h - 0.5);
            double r = (h - n) * 2.0 - 1.0;

            if (s >= 0.0)
            {
                // Cubing flattens the curve around r = 0 and leaves it steep between the steps;
                // the negative branch does the reverse, steep at r = 0 and flat where two steps
                // meet.
                r = r * r * r;
            }
            else
            {
                const double v = 1.0 - std::abs (r);
                r = (1.0 - v * v * v) * signOfNoZeroD (r);
            }

            return (n + r * 0.5 + 1.0) * p1;
        }

        // The lowest bit of the index alternates between the two levels. Positive tension starts
        // low and negative starts high, through the sign of p2.
        case EnvPointMode::pulse:
            return (double) (myround (f * p0 - p2) & 1);

        // Positive tension gives a triangle, negative a sine. The 0.75 starts the sine at its
        // lowest point, so both shapes begin at 0.
        case EnvPointMode::wave:
            if (s >= 0.0)
            {
                const double h = f * p0 - 0.5;
                const int n = myround (h - 0.5);
                return std::abs ((h - n) * 2.0 - 1.0);
            }
            return (std::sin ((f * p0 + 0.75) * p1) + 1.0) * 0.5;

        // v^6 equals v at 0 and at 1, so the ends stay fixed for any tension. At -1 the curve is
        // f^6 and at 1 it is 1 - (1 - f)^6: halfway that is 0.016 and 0.984.
        case EnvPointMode::singleCurve2:
        {
            const double v = s <= 0.0 ? f : 1.0 - f;
            return f - (std::pow (v, 6.0) - v) * p0;
        }

        case EnvPointMode::doubleCurve2:
        {
            if (f < 0.5)
            {
                const double u = 2.0 * f;
                const double v = s <= 0.0 ? u : 1.0 - u;
                return (u - (std::pow (v, 6.0) - v) * p0) * 0.5;
            }

            const double u = (1.0 - f) * 2.0;
            const double v = s <= 0.0 ? u : 1.0 - u;
            return 1.0 - (u - (std::pow (v, 6.0) - v) * p0) * 0.5;
        }

        // Blends the line with a quarter of a cosine or sine by p0, the size of the tension.
        // Halfway, full tension gives 0.293 when negative and 0.707 when positive.
        case EnvPointMode::halfSine:
        {
            const double h = s <= 0.0 ? 1.0 - std::cos (f * halfPi) : std::sin (f * halfPi);
            return f - (f - h) * p0;
        }

        // A hyperbola scaled to pass through 0 and 1. For tension -0.5 alpha is 0.834 and beta and
        // gamma are 0.200, so halfway gives 0.200 / 0.583 - 0.200 = 0.143; for 0.5 it gives 0.857.
        case EnvPointMode::singleCurve3:
            if (s <= 0.0)
                return beta / (1.0 - alpha * f) - gamma;
            return beta / (1.0 - alpha * (1.0 - f)) - gamma;

        // Update has halved beta and gamma for this mode, so one hyperbola covers a level change
        // of 0.5 and the second half mirrors the first.
        case EnvPointMode::doubleCurve3:
        {
            if (f < 0.5)
            {
                const double u = 2.0 * f;
                if (s <= 0.0)
                    return beta / (1.0 - alpha * u) - gamma;
                return beta / (1.0 - alpha * (1.0 - u)) - gamma;
            }

            const double w = (1.0 - f) * 2.0;
            if (s <= 0.0)
                return (1.0 - beta / (1.0 - alpha * w)) + gamma;
            return (1.0 - beta / (1.0 - alpha * (1.0 - w))) + gamma;
        }

        default: // smooth needs its neighbours (Env::Point_ProcessCurve); unknown modes are flat
            return 0.0;
    }
}

//==============================================================================
Env::Env (juce::CriticalSection* ownerLock)
    : lock (nullptr)
{
    // The default shape is one smooth rise from 0 to 1 over a duration of 4. Point 0 has no
    // segment before it, hence its duration of 0.
    points.resize (2);

    EnvPoint& first = points.getReference (0);
    first.duration = 0.0;
    first.level = 0.0f;
    first.mode = EnvPointMode::smooth;

    EnvPoint& second = points.getReference (1);
    second.duration = 4.0;
    second.level = 1.0f;
    second.mode = EnvPointMode::smooth;

    Update();
    lock = ownerLock;
}

// The copy takes the contents but not the lock, so an owner that shares it between threads has to
// guard it separately.
Env::Env (const Env& other)
    : Env (nullptr)
{
    operator= (other);
}

Env& Env::operator= (const Env& other)
{
    // Assigning to itself would copy the array onto itself, so it returns before taking the lock.
    if (this == &other)
        return *this;

    // The envelope editor pastes into an envelope that the audio thread may be reading.
    const ScopedOptionalLock sl (lock);

    points = other.points;
    std::copy (std::begin (other.optionFlags), std::end (other.optionFlags), std::begin (optionFlags));
    optionValue = other.optionValue;
    markers = other.markers;
    return *this;
}

Env::~Env() = default;

//==============================================================================
void Env::setNumPoints (int n)
{
    // Zero or less empties the list but keeps its storage. Points added by growing hold
    // constructor defaults, with nothing derived for them yet.
    if (n <= 0)
        points.clearQuick();
    else
        points.resize (n);
}

void Env::moveMarkersForInsertion (int index) noexcept
{
    // Markers at 0 or below stay, so the first point keeps its marker and a negative one stays
    // unset. Inserting at 2 turns markers 1, 2, 3 into 1, 3, 4.
    for (auto* m : { &markers.decayPoint, &markers.loopPoint, &markers.sustainPoint })
        if (*m > 0 && *m >= index)
            ++*m;
}

void Env::insertPointAt (int index, const EnvPoint& point, bool leaveNext)
{
    // An index outside the list, negative ones included, means append.
    if (! juce::isPositiveAndBelow (index, points.size()))
        index = points.size();

    points.insert (index, point);
    moveMarkersForInsertion (index);

    // The following point gives up the inserted duration so that it keeps its time.
    // Done before Update so that the derived values see the final durations.
    if (! leaveNext && index + 1 < points.size())
        points.getReference (index + 1).duration -= point.duration;

    // Update also raises a negative duration to 0: inserting a duration of 3 before a segment of 2
    // leaves -1, which becomes 0, and the later points move back by 1.
    Update();
}

void Env::insertPointAt (int index)
{
    if (! juce::isPositiveAndBelow (index, points.size()))
        index = points.size();

    points.insert (index, EnvPoint());
    moveMarkersForInsertion (index);
    Update();
}

void Env::deletePoint (int index)
{
    if (! juce::isPositiveAndBelow (index, points.size()))
        return;

    const EnvPoint removed = points.removeAndReturn (index);

    // A marker on the removed point falls back to the one before it: deleting point 3 turns
    // markers 1, 3, 4 into 1, 2, 3.
    for (auto* m : { &markers.decayPoint, &markers.loopPoint, &markers.sustainPoint })
        if (*m > 0 && *m >= index)
            --*m;

    // The next segment takes over the removed duration, so later points keep their time: 0, 1, 2,
    // 3 without point 2 becomes 0, 1, 5. Deleting the last point shortens the envelope.
    if (index < points.size())
        points.getReference (index).duration += removed.duration;
}

float Env::seekMaxY() const noexcept
{
    float highest = 0.0f;

    for (const auto& p : points)
        highest = std::max (highest, p.level);

    return highest;
}

void Env::normalize()
{
    const ScopedOptionalLock sl (lock);

    const float highest = seekMaxY();

    // A peak of 0 would divide by zero, and a peak of 1 or more is left alone, so levels are
    // raised and not lowered: 0.25 and 0.5 become 0.5 and 1.
    if (highest <= 0.0f || highest >= 1.0f)
        return;

    const float scale = 1.0f / highest;

    for (auto& p : points)
        p.level = juce::jlimit (0.0f, 1.0f, p.level * scale);
}

void Env::flipVertically()
{
    const ScopedOptionalLock sl (lock);

    for (auto& p : points)
        p.level = 1.0f - p.level;
}

//==============================================================================
double Env::Point_GetTime (int index) const noexcept
{
    // Sums the durations up to and including the point. An index past the end gives the total
    // length, a negative one 0.
    const int last = std::min (index, points.size() - 1);
    double time = 0.0;

    for (int k = 0; k <= last; ++k)
        time += points.getReference (k).duration;

    return time;
}

double Env::Point_GetLevel (int index, double amount) const noexcept
{
    if (! juce::isPositiveAndBelow (index, points.size()))
        return 0.0;

    const EnvPoint& p = points.getReference (index);
    double level = p.level;

    if (amount != 0.0)
    {
        // sectionPosition weights the shift: a level of 0.5 with position 0.5 and amount 0.4
        // becomes 0.7. The clamp applies to shifted levels alone, and before the offset is taken
        // off.
        level += p.sectionPosition * amount;

        if (clamp)
            level = std::max (clampLow, std::min (clampHigh, level));
    }

    return level - levelOffset;
}

double Env::Point_ProcessCurve (int i, double f) const noexcept
{
    if (! juce::isPositiveAndBelow (i, points.size()))
        return 0.0;

    const EnvPoint& p = points.getReference (i);

    // Smooth is handled here because its tangents depend on the neighbouring points; the other
    // modes need just the point itself.
    if (p.mode != EnvPointMode::smooth)
        return p.processCurve (f);

    // Cubic Hermite from 0 to 1 with start tangent beta and end tangent alpha,
    // blended toward the straight line by gamma.
    const double alpha = p.alpha, beta = p.beta, gamma = p.gamma;
    const double f2 = f * f;
    const double hermite = 3.0 * f2 - 2.0 * f2 * f
                         + f2 * (f - 1.0) * alpha
                         + f * (f - 1.0) * (f - 1.0) * beta;

    // gamma is 1 minus the size of the tension, so tension 0 gives the full curve and 1 or -1 the
    // straight line.
    return f + (hermite - f) * gamma;
}

int Env::Point_GetTensionSteps (int i) const noexcept
{
    if (! juce::isPositiveAndBelow (i, points.size()))
        return -1;

    const EnvPoint& p = points.getReference (i);

    // Relies on the four stepped modes having consecutive values from stairs to wave.
    if (p.mode < EnvPointMode::stairs || p.mode > EnvPointMode::wave)
        return -1;

    int steps = stepsForTension (p.tension);

    // Positive stairs divide by one less than their stair count. At tension 1 the count would be 1
    // and the divisor 0; the extra step makes it 2 stairs over a divisor of 1.
    if (p.mode == EnvPointMode::stairs && usableTension (p.tension) >= 0.0f)
        ++steps;

    return steps;
}

double Env::getLevelForPosition (double position) const noexcept
{
    // Written as a negated comparison so that NaN is turned away together with negative positions.
    if (! (position >= 0.0))
        return 0.0;

    const int n = points.size();
    double time = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const EnvPoint& p = points.getReference (i);
        time += p.duration;

        // A position exactly on a point belongs to the segment ending there. Point 0 just adds its
        // duration, since no segment leads to it.
        if (i == 0 || time < position)
            continue;

        const double previousLevel = points.getReference (i - 1).level;

        // Only the segment ending at point 1 can have no length here (a later empty
        // segment is never reached: the walk stops at the point before it). Such a
        // step happens at once, so the level is the one it steps to.
        if (! (p.duration > 0.0))
            return p.level;

        const double fraction = (position - (time - p.duration)) / p.duration;
        return previousLevel + Point_ProcessCurve (i, fraction) * (p.level - previousLevel);
    }

    // Positions past the last point, and envelopes of fewer than two points, give 0.
    return 0.0;
}

//==============================================================================
void Env::Update() noexcept
{
    // Runs over all points before anything is derived, because the smooth tangents read the
    // durations of the segments on both sides.
    for (auto& p : points)
        if (p.duration < 0.0)
            p.duration = 0.0;

    for (int i = 1; i < points.size(); ++i)
    {
        EnvPoint& p = points.getReference (i);
        const float tension = usableTension (p.tension);
        const int steps = Point_GetTensionSteps (i);
        const float direction = tension >= 0.0f ? 1.0f : -1.0f;
        TTensionParams& params = p.tensionParams;

        // Set before the switch, since some modes overwrite it with 2 to ask for a straight line.
        p.signMark = signOf (tension);

        switch (p.mode)
        {
            case EnvPointMode::singleCurve:
            case EnvPointMode::doubleCurve:
                // Spreads the tension exponentially: 0.5 becomes about 999 and 1 about 1000000,
                // with the sign kept for the direction of the bend.
                params.Tension_Init (logVol_Abs (tension, 1000000.0f));
                break;

            case EnvPointMode::hold:
                break;

            // Tension 0.5 gives 17 steps, so 18 stairs of 1/17 that start at 0 and finish on 1.
            // Tension -0.5 gives 16, so 17 stairs of 1/18 that run from 1/18 to 17/18 and touch
            // neither end level.
            case EnvPointMode::stairs:
                params.p2 = direction * 0.5f;
                params.p0 = (float) (steps + 1);
                params.p1 = 1.0f / (params.p0 - direction);
                break;

            case EnvPointMode::smoothStairs:
                params.p0 = (float) (steps + 1);
                params.p1 = 1.0f / params.p0;
                break;

            // Twice the count because a cycle has a low and a high part: tension 0.5 gives 34
            // parts, or 17 pulses.
            case EnvPointMode::pulse:
                params.p2 = direction * 0.5f;
                params.p0 = (float) (steps + 1) * 2.0f;
                params.p1 = twoPi;
                break;

            // The extra half cycle makes a wave that starts at 0 end at 1. With no whole steps the
            // positive triangle is half a cycle, which equals the straight line, hence the 2.
            case EnvPointMode::wave:
                params.p0 = (float) steps + 0.5f;
                params.p1 = twoPi;
                if (steps == 0 && p.signMark > 0.0f)
                    p.signMark = 2.0f;
                break;

            case EnvPointMode::singleCurve2:
            case EnvPointMode::doubleCurve2:
                params.p0 = tension;
                break;

            // The size alone is stored, as signMark already picks the sine or the cosine.
            case EnvPointMode::halfSine:
                params.p0 = std::abs (tension);
                break;

            case EnvPointMode::smooth:
                computeSmoothTangents (i);
                break;

            case EnvPointMode::singleCurve3:
            case EnvPointMode::doubleCurve3:
            {
                // The factor 0.9 keeps alpha at 0.999 or less, so the divisor 1 - alpha * f in
                // processCurve stays above 0 up to f = 1.
                const float l = std::max (0.9f * std::abs (tension), smallestSection);
                const float o = 1.0f - l;
                p.alpha = 1.0f - o * o * o;
                p.beta = (1.0f - p.alpha) / p.alpha;
                p.gamma = p.beta;

                if (p.signMark > 0.0f)
                {
                    // Flipping the signs turns the hyperbola over for positive tension while it
                    // still passes through 0 and 1.
                    p.beta = -p.beta;
                    p.gamma = p.beta - 1.0f;
                }

                if (p.mode == EnvPointMode::doubleCurve3)
                {
                    p.beta *= 0.5f;
                    p.gamma *= 0.5f;
                }
                break;
            }

            default:
                break;
        }

        const bool curveMode = p.mode == EnvPointMode::singleCurve || p.mode == EnvPointMode::doubleCurve
                            || p.mode == EnvPointMode::singleCurve2 || p.mode == EnvPointMode::doubleCurve2
                            || p.mode == EnvPointMode::halfSine;

        // Zero tension is a straight line for these modes only: stepped modes have their highest
        // count there, and smooth its fullest curve.
        if (curveMode && tension == 0.0f)
            p.signMark = 2.0f;
    }

    updateSectionsAndRuntimeFlags();
}

void Env::computeSmoothTangents (int i) noexcept
{
    // Finds the start and end slopes of a smooth segment from the segments beside it, with this
    // one scaled to length and height 1. Needs i of at least 1. For levels 0, 0.5, 1 at equal
    // durations the last segment starts with slope 1 and, having no successor, ends flat.
    EnvPoint& p = points.getReference (i);
    const EnvPoint& previous = points.getReference (i - 1);

    const double length = std::max (p.duration, (double) smallestLength);
    float y0 = previous.level;
    const float y1 = p.level;

    // A neighbour that is missing or not smooth counts as flat, which makes the tangent on that
    // side 0.
    float hPrevious = 1.0f, yPrevious = y0;
    if (previous.mode == EnvPointMode::smooth)
    {
        hPrevious = (float) (previous.duration / length);
        yPrevious = i >= 2 ? points.getReference (i - 2).level : y0;
    }

    float hNext = 1.0f, yNext = y1;
    if (i + 1 < points.size() && points.getReference (i + 1).mode == EnvPointMode::smooth)
    {
        hNext = (float) (points.getReference (i + 1).duration / length);
        yNext = points.getReference (i + 1).level;
    }

    float dy = y1 - y0;

    // Below this step the scaling would divide by almost nothing, and the shape hardly matters
    // when both levels are equal.
    if (std::abs (dy) >= smallestLength)
    {
        // Normalise the segment to rise from 0 to 1 over a length of 1.
        yPrevious = (yPrevious - y0) / dy;
        yNext = (yNext - y0) / dy;
        dy = 1.0f;
        y0 = 0.0f;
    }
    else
    {
        p.signMark = 2.0f; // flat: the level stays constant whatever the shape
    }

    // A neighbouring segment without a length would otherwise divide by zero in the slopes.
    hPrevious = std::max (hPrevious, smallestLength);
    hNext = std::max (hNext, smallestLength);

    const float slopeNext = (yNext - dy) / hNext;
    const float slopeCurrent = dy;
    const float slopePrevious = -yPrevious / hPrevious;

    p.alpha = (float) pchip_compute_d (slopeNext, slopeCurrent, hNext, 1.0);
    p.beta = (float) pchip_compute_d (slopeCurrent, slopePrevious, 1.0, hPrevious);
    p.gamma = 1.0f - std::abs (usableTension (p.tension));
}

void Env::updateSectionsAndRuntimeFlags() noexcept
{
    const int n = points.size();

    // The flags compare the markers as stored, whereas the sections below use limited ones. They
    // are set before the return for an empty envelope, so they are refreshed in that case too.
    runtimeFlags[0] = markers.sustainPoint >= 0 && markers.loopPoint >= 0
                   && Point_GetTime (markers.sustainPoint) <= Point_GetTime (markers.loopPoint);

    bool markedBeforeSustain = false;
    for (int k = 0; k <= std::min (markers.sustainPoint, n - 1); ++k)
        markedBeforeSustain = markedBeforeSustain || points.getReference (k).marker != 0;

    runtimeFlags[1] = markedBeforeSustain && ! runtimeFlags[0];
    runtimeFlags[2] = markers.sustainPoint < n - 1;

    if (n == 0)
        return;

    // Markers come from files too: keep every index used here inside the points.
    const int last = n - 1;
    // A negative sustain marker means the last point, and a negative loop marker means the sustain
    // point.
    const int decay = juce::jlimit (0, last, (int) markers.decayPoint);
    const int sustain = markers.sustainPoint < 0 ? last : std::min ((int) markers.sustainPoint, last);
    const int loop = markers.loopPoint < 0 ? sustain : std::min ((int) markers.loopPoint, last);

    const double decayTime = Point_GetTime (decay);
    const double loopTime = Point_GetTime (loop);
    const double sustainTime = Point_GetTime (sustain);
    const double endTime = Point_GetTime (last);

    auto share = [] (double part, double section)
    {
        // The floor turns 0 / 0 in a section without a length into 0.
        return (float) (part / std::max (section, (double) smallestSection));
    };

    // Weights run from 0 to 1 in each section. For points at times 0, 1, 2, 4, 5, 6 with decay at
    // 2, sustain at 3 and no loop they are 1, 0.5, 0, 1, 0.5, 0. Point_GetLevel multiplies them by
    // the amount.
    double time = 0.0;
    for (int k = 0; k < n; ++k)
    {
        EnvPoint& p = points.getReference (k);
        time += p.duration;

        if (k < decay)
            p.sectionPosition = share (decayTime - time, decayTime);        // remaining up to the decay point
        else if (k > decay && k <= loop)
            p.sectionPosition = share (time - decayTime, loopTime - decayTime);   // passed since the decay point
        else if (k > sustain)
            p.sectionPosition = share (endTime - time, endTime - sustainTime);    // remaining after the sustain point
        else
            p.sectionPosition = 0.0f;
    }
}

//==============================================================================
namespace
{
    /** Where the per-voice walk holds, loops and ends. Markers come from files too,
        so every index kept here lies inside the points. */
    struct WalkLayout
    {
        int last;
        int sustain;    // the last point when the marker is negative or past the end
        int loopStart;  // the point after the loop point; -1 when no loop lies before the sustain point

        // Needs at least one point; the functions that build it return first for an empty
        // envelope.
        explicit WalkLayout (const Env& env) noexcept
            : last (env.getNumPoints() - 1)
        {
            const int s = env.markers.sustainPoint;
            sustain = (s < 0 || s > last) ? last : s;

            const int l = env.markers.loopPoint;
            // The segment after the loop point starts at the loop point's level, so with loop 1
            // and sustain 3 each pass goes from the level of point 1 over points 2 and 3.
            loopStart = (l >= 0 && l < sustain) ? l + 1 : -1;
        }
    };

    double speedOfPhase (const TMEnvParams& state) noexcept
    {
        // These values multiply durations, so a larger one makes the walk slower: 2 doubles the
        // time a segment takes.
        switch (state.phase)
        {
            case TMEnvParams::loop:     return state.loopSpeed;
            case TMEnvParams::release:  return state.releaseSpeed;
            default:                    return state.attackSpeed;
        }
    }

    /** The walk's length of the segment leading to point i; a segment without a
        positive length is passed at once (this also keeps the rate finite). */
    double segmentLength (const Env& env, int i, double speed) noexcept
    {
        return env.getData()[i].duration * speed;
    }

    /** One pass of the loop; 0 when there is no loop or it would take no time (the
        walk then holds at the sustain point rather than spin). */
    double loopLength (const Env& env, const WalkLayout& layout, double speed) noexcept
    {
        double length = 0.0;

        if (layout.loopStart >= 0)
            for (int i = layout.loopStart; i <= layout.sustain; ++i)
                length += std::max (0.0, segmentLength (env, i, speed));

        return length;
    }

    bool hasMarkedPoint (const Env& env, int from, int to) noexcept
    {
        // Both ends are included, and the upper one has to be a valid index; the callers pass the
        // sustain point.
        for (int i = std::max (from, 0); i <= to; ++i)
            if (env.getData()[i].marker != 0)
                return true;

        return false;
    }

    double levelOfWalk (const Env& env, const TMEnvParams& state) noexcept
    {
        const int i = state.point;
        const double end = env.Point_GetLevel (i, state.amount);

        // Point 0 is reached by waiting at its level; nothing shapes the way to it.
        if (i <= 0)
            return end;

        // The offset is added to the start and not to the end, so it has faded out once the curve
        // reaches 1.
        const double start = env.Point_GetLevel (i - 1, state.amount) + state.releaseOffset;
        return start + env.Point_ProcessCurve (i, state.fraction) * (end - start);
    }

    /** The walk has reached its current point: moves it on to the next segment, or
        returns false where it stops (an expected arpeggio break or the sustain point
        while held, the end). */
    bool moveOnFromReachedPoint (const Env& env, const WalkLayout& layout, TMEnvParams& state, double& advance) noexcept
    {
        const int reached = state.point;
        const bool held = ! state.released;

        // The flag is not cleared here: the walk waits on the marked point until the flag is taken
        // away or the voice is released.
        if (held && state.arpBreakExpected && env.getData()[reached].marker != 0)
            return false;

        // Tested before the end, so a held voice whose sustain point is the last one keeps
        // sounding instead of finishing.
        if (held && reached == layout.sustain)
        {
            const double onePass = loopLength (env, layout, state.loopSpeed);

            if (! (onePass > 0.0))
                return false;

            // Whole passes change nothing, so a huge step does not walk them one by
            // one; a marked point in the loop still stops the walk when a break is due.
            if (advance >= onePass
                 && ! (state.arpBreakExpected && hasMarkedPoint (env, layout.loopStart, layout.sustain)))
                advance = std::fmod (advance, onePass);

            state.point = layout.loopStart;
            state.phase = TMEnvParams::loop;
        }
        else if (reached >= layout.last)
        {
            state.finished = true;
            return false;
        }
        else
        {
            state.point = reached + 1;
        }

        state.fraction = 0.0;
        // The offset belongs to the first release segment; kept longer, it would shift the
        // segments after it as well.
        state.releaseOffset = 0.0;
        return true;
    }
}

void Env::Params_Init (TMEnvParams& state) const noexcept
{
    state.point = 0;
    state.fraction = 0.0;
    state.phase = TMEnvParams::attack;
    state.released = false;
    state.releaseOffset = 0.0;
    // The speeds, the amount and the break flag are left as they are. The amount has to be set
    // beforehand, since the level below depends on it; an empty envelope gives level 0.
    state.finished = optionValue == 0 || points.isEmpty();
    state.level = levelOfWalk (*this, state);
}

double Env::Params_Process (TMEnvParams& state, double step) const noexcept
{
    if (state.finished || points.isEmpty())
        return state.level;

    const WalkLayout layout (*this);

    // The points may have been edited under a sounding voice.
    state.point = juce::jlimit (0, layout.last, state.point);

    double advance = step * timeBase;

    // A negative, NaN or infinite step counts as 0. The loop still runs then, so segments without
    // a length are passed and a pending sustain or end is noticed.
    if (! (advance > 0.0 && std::isfinite (advance)))
        advance = 0.0;

    for (;;)
    {
        if (state.fraction >= 1.0)
        {
            if (! moveOnFromReachedPoint (*this, layout, state, advance))
                break;

            continue;
        }

        // Progress is kept as a fraction and the length worked out anew, so a changed duration or
        // speed alters the pace without a jump in position.
        const double length = segmentLength (*this, state.point, speedOfPhase (state));

        if (! (length > 0.0))
        {
            state.fraction = 1.0;
            continue;
        }

        // A quarter into a segment of length 4, 3 remain: an advance of 2 ends at fraction 0.75,
        // while an advance of 5 carries 2 over into the next segment.
        const double remaining = (1.0 - state.fraction) * length;

        if (advance < remaining)
        {
            state.fraction += advance / length;
            break;
        }

        advance -= remaining;
        state.fraction = 1.0;
    }

    state.level = levelOfWalk (*this, state);
    return state.level;
}

void Env::Params_Release (TMEnvParams& state) const noexcept
{
    if (state.finished || state.released || points.isEmpty())
        return;

    const WalkLayout layout (*this);
    state.point = juce::jlimit (0, layout.last, state.point);

    // Read before the state changes, because the release has to start from this level.
    const double current = levelOfWalk (*this, state);
    state.released = true;

    // Without points after the sustain point there is no release segment; the walk carries on to
    // the last point and finishes there.
    if (layout.sustain >= layout.last)
        return;

    // The first release segment starts from where the voice is, not from the
    // sustain level; the offset fades out along it, so the level moves on smoothly.
    state.phase = TMEnvParams::release;
    state.point = layout.sustain + 1;
    state.fraction = 0.0;
    // Releasing at 0.3 with a sustain level of 0.8 gives -0.5, so the release starts at 0.8 - 0.5
    // = 0.3, even from the middle of the attack.
    state.releaseOffset = current - Point_GetLevel (layout.sustain, state.amount);
    state.level = levelOfWalk (*this, state);
}

bool Env::Params_ExpectingArpBreak (const TMEnvParams& state) const noexcept
{
    if (state.finished || state.released || points.isEmpty())
        return false;

    const WalkLayout layout (*this);
    int from = juce::jlimit (0, layout.last, state.point);

    // While held, the loop brings its points round again.
    if (loopLength (*this, layout, state.loopSpeed) > 0.0)
        from = std::min (from, layout.loopStart);

    // The search stops at the sustain point, as a held voice does not get past it.
    return hasMarkedPoint (*this, from, layout.sustain);
}

//==============================================================================
bool Env::writeToStream (juce::OutputStream* stream) const
{
    if (stream == nullptr)
        return false;

    // Each write depends on the ones before, so the first failure stops the output and is
    // reported. The layout is a header of three integers, 24 bytes per point and 20 bytes of
    // settings, and has to match the newest version in loadFromStream.
    bool ok = stream->writeInt (kind)
           && stream->writeInt (streamVersion)
           && stream->writeInt (points.size());

    for (const auto& p : points)
    {
        ok = ok && stream->writeDouble (p.duration)
                && stream->writeDouble ((double) p.level)
                && stream->writeFloat (p.tension)
                && stream->writeByte ((char) p.mode)
                && stream->writeByte ((char) p.marker)
                && stream->writeByte ((char) p.secondMark)
                && stream->writeByte (0);
    }

    for (bool flag : optionFlags)
        ok = ok && stream->writeByte (flag ? 1 : 0);

    ok = ok && stream->writeRepeatedByte (0, 3)
            && stream->writeInt (optionValue)
            && stream->writeInt (markers.decayPoint)
            && stream->writeInt (markers.loopPoint)
            && stream->writeByte ((char) (markers.sustainPoint & 0xff));

    return ok;
}

namespace
{
    /** Little-endian fields taken one after the other from a block that is known to
        hold them all. */
    class FieldReader
    {
    public:
        explicit FieldReader (const juce::MemoryBlock& block) noexcept
            : data (static_cast<const uint8_t*> (block.getData())) {}

        uint8_t byte() noexcept         { return data[position++]; }
        int32_t int32() noexcept        { return (int32_t) take<uint32_t>(); }
        float float32() noexcept        { return fromBits<float> (take<uint32_t>()); }
        double float64() noexcept       { return fromBits<double> (take<uint64_t>()); }

    private:
        template <typename Target, typename Bits>
        static Target fromBits (Bits bits) noexcept
        {
            static_assert (sizeof (Target) == sizeof (Bits), "same size");
            Target value;
            // Copying the bits is the well-defined way to view an integer as a floating-point
            // value.
            std::memcpy (&value, &bits, sizeof (value));
            return value;
        }

        template <typename T>
        T take() noexcept
        {
            // Putting the value together byte by byte works for any alignment and host byte order:
            // bytes 2, 1, 0, 0 give 258. The cast before the shift is needed, as an int cannot be
            // shifted by up to 56 bits.
            T value = 0;
            for (size_t k = 0; k < sizeof (T); ++k)
                value |= (T) ((T) data[position + k] << (8 * k));
            position += sizeof (T);
            return value;
        }

        const uint8_t* data;
        size_t position = 0;
    };

    bool readInt32 (juce::InputStream& stream, int32_t& value)
    {
        uint8_t bytes[4];
        // A short read leaves the caller's value unchanged.
        if (stream.read (bytes, 4) != 4)
            return false;

        value = (int32_t) juce::ByteOrder::littleEndianInt (bytes);
        return true;
    }

    double usableDuration (double duration) noexcept
    {
        // Update makes negative durations 0; a non-finite one would poison every time after it.
        return std::isfinite (duration) ? duration : 0.0;
    }

    int32_t usableMarkerIndex (int32_t index) noexcept
    {
        // The result may still lie beyond the points, which is why the code that walks them limits
        // the markers again.
        return juce::jlimit (-1, Env::maxStreamPoints, (int) index);
    }
}

bool Env::loadFromStream (juce::InputStream* stream)
{
    if (stream == nullptr)
        return false;

    int32_t streamKind = 0, version = 0, count = 0;

    if (! readInt32 (*stream, streamKind) || streamKind != kind)
        return false;

    if (! readInt32 (*stream, version) || version < 0 || version > streamVersion)
        return false;

    // Checked before the buffer is allocated, so a damaged count cannot ask for a huge block.
    if (! readInt32 (*stream, count) || count < 0 || count > maxStreamPoints)
        return false;

    const bool wideDurations = version >= 2 || kind == 6;
    const bool wideLevels = version >= 2;
    // A point takes 24 bytes in version 2 and, with narrow durations, 16 in version 1 and 12 in
    // version 0.
    const size_t pointSize = (wideDurations ? 8u : 4u) + (wideLevels ? 8u : 4u) + (version >= 1 ? 8u : 4u);
    const size_t bodySize = pointSize * (size_t) count + (size_t) streamSettingsSize;

    // Read the rest whole before touching anything, so a short stream changes nothing.
    juce::MemoryBlock body (bodySize);
    if ((size_t) stream->read (body.getData(), bodySize) != bodySize)
        return false;

    FieldReader in (body);
    juce::Array<EnvPoint> loaded;
    loaded.resize (count);

    for (auto& p : loaded)
    {
        p.duration = usableDuration (wideDurations ? in.float64() : (double) in.float32());
        p.level = clampedUnit (wideLevels ? (float) in.float64() : in.float32());
        p.tension = usableTension (in.float32());

        if (version >= 1)
        {
            // Kept as read: a mode without a case is passed over by Update and gives 0 in
            // processCurve.
            p.mode = in.byte();
            p.marker = std::min<uint8_t> (in.byte(), 3);
            p.secondMark = in.byte();
            in.byte(); // padding
        }
        else
        {
            p.mode = EnvPointMode::singleCurve;
            p.marker = 0;
            p.secondMark = 0;
        }
    }

    bool flags[4];
    for (bool& flag : flags)
        flag = in.byte() != 0;

    in.byte(); in.byte(); in.byte(); // padding

    const int32_t value = in.int32();
    const int32_t decay = in.int32();
    const int32_t loop = in.int32();
    const uint8_t sustainLowByte = in.byte();

    // Taken after parsing, so a reader is held up just for the swap and Update. The old points end
    // up in loaded, which was declared earlier and is therefore freed after the lock is released.
    const ScopedOptionalLock sl (lock);

    points.swapWith (loaded);
    std::copy (std::begin (flags), std::end (flags), std::begin (optionFlags));
    optionValue = value;
    markers.decayPoint = usableMarkerIndex (decay);
    markers.loopPoint = usableMarkerIndex (loop);
    // Only the sustain marker's low byte is stored; the rest of it stays.
    markers.sustainPoint = usableMarkerIndex ((int32_t) (((uint32_t) markers.sustainPoint & ~0xffu) | sustainLowByte));

    // Still under the lock, so no reader holding it sees the new markers with weights from the old
    // ones.
    Update();
    return true;
}

//==============================================================================
Chunk* Env::createChunk() const
{
    auto* chunk = new Chunk (0, "Env");

    juce::MemoryOutputStream data;
    writeToStream (&data);

    // restoreFromChunk reads by position, so the version has to stay ahead of the data.
    chunk->addInt16 ("version", 1);
    chunk->addBinary ("data", data.getData(), data.getDataSize(), true);
    return chunk;
}

bool Env::restoreFromChunk (Chunk* chunk)
{
    if (chunk == nullptr)
        return false;

    chunk->top();
    chunk->getInt16(); // "version": every value is read the same way

    uint64_t size = 0;
    bool owned = false;
    const void* data = chunk->getBinary (size, owned);

    // Checked after both reads, so a failure in either leaves the envelope as it was.
    if (chunk->hasReadError() || data == nullptr)
        return false;

    // The stream reads the chunk's memory in place, which has to stay valid until loading is done.
    juce::MemoryInputStream stream (data, (size_t) size, false);
    return loadFromStream (&stream);
}

juce::XmlElement* Env::createXml() const
{
    juce::MemoryOutputStream data;
    writeToStream (&data);

    auto* xml = new juce::XmlElement ("Env");
    // A group size of 1 puts a space between the bytes, which is where restoreFromXml splits them.
    xml->setAttribute ("data", juce::String::toHexString (data.getData(), (int) data.getDataSize(), 1));
    return xml;
}

bool Env::restoreFromXml (const juce::XmlElement& xml)
{
    const auto tokens = juce::StringArray::fromTokens (xml.getStringAttribute ("data"), " ", "");
    juce::MemoryOutputStream bytes;

    for (const auto& token : tokens)
    {
        if (token.isEmpty())
            continue;

        // One malformed byte rejects the whole text before the envelope is touched. A missing
        // attribute yields no bytes and fails in loadFromStream.
        if (token.length() > 2 || ! token.containsOnly ("0123456789abcdefABCDEF"))
            return false;

        bytes.writeByte ((char) token.getHexValue32());
    }

    juce::MemoryInputStream stream (bytes.getData(), bytes.getDataSize(), false);
    return loadFromStream (&stream);
}

//==============================================================================
bool Env::isEnvelopeStateFile (const juce::File& file)
{
    return file.hasFileExtension (fileExtension) || file.hasFileExtension (legacyFileExtension);
}

bool Env::saveToFile (const juce::File& file) const
{
    // Replaces whatever extension the caller gave, so the saved file passes the check in
    // loadFromFile.
    const juce::File target = file.withFileExtension (fileExtension);
    // Writing to a temporary file first keeps an existing envelope intact if the write fails
    // partway.
    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! writeToStream (&out))
            return false;

        // Buffered bytes may fail only when flushed, so the status is read afterwards. The
        // enclosing block then closes the file before it replaces the target.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

bool Env::loadFromFile (const juce::File& file)
{
    if (! isEnvelopeStateFile (file))
        return false;

    juce::FileInputStream in (file);
    return in.openedOk() && loadFromStream (&in);
}
