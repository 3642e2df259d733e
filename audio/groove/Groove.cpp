/*
 * Bends time inside each eighth note with two straight segments that meet at the sixteenth. warp()
 * and unwarp() split a time into the eighth's start and the rest, then scale the rest by its
 * segment's slope. check() runs both in turn and measures the round trip.
 */
#include "audio/groove/Groove.h"

#include <juce_core/juce_core.h>

#include <cmath>

bool Groove::check (double tolerance) const
{
    bool allWithinTolerance = true;

    for (int i = 0; i < 100; ++i)
    {
        const Timestamp time (i / 200.0);
        // Both calls load the amount afresh, so it must stay unchanged while the check runs.
        const bool withinTolerance = std::abs (time.toDouble() - unwarp (warp (time)).toDouble()) < tolerance;
        jassert (withinTolerance);
        allWithinTolerance = allWithinTolerance && withinTolerance;
    }

    return allWithinTolerance;
}

namespace
{
    const Timestamp sixteenth (0.25);
    const Timestamp eighth (0.5);
}

Timestamp ShuffleGroove::warp (Timestamp time) const noexcept
{
    // With amount 0.5 the stretch is 1.25: 0.25 maps to 0.3125, and 0.375 to 0.3125 + 0.125 * 0.75
    // = 0.40625.
    const double stretch = 1.0 + getAmount() * 0.5;
    const Timestamp stretchedSixteenth = sixteenth * stretch;

    const Timestamp intoEighth = time % eighth;
    const Timestamp eighthStart = time - intoEighth;

    // A time exactly on the sixteenth stays in the stretched half, so it maps to
    // the end of the stretched sixteenth.
    if (intoEighth <= sixteenth)
        return eighthStart + intoEighth * stretch;

    return (eighthStart + stretchedSixteenth) + (intoEighth - sixteenth) * (2.0 - stretch);
}

Timestamp ShuffleGroove::unwarp (Timestamp time) const noexcept
{
    const double stretch = 1.0 + getAmount() * 0.5;
    const Timestamp stretchedSixteenth = sixteenth * stretch;

    const Timestamp intoEighth = time % eighth;
    const Timestamp eighthStart = time - intoEighth;

    // The boundary itself takes the second segment, where the difference is zero and the result is
    // the plain sixteenth.
    if (intoEighth < stretchedSixteenth)
        return eighthStart + intoEighth * (1.0 / stretch);

    return (eighthStart + sixteenth) + (intoEighth - stretchedSixteenth) * (1.0 / (2.0 - stretch));
}
