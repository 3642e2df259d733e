/*
 * Does musical time arithmetic on a signed 64-bit count of ticks, so that sums and comparisons are
 * exact. Doubles are converted with clamping at the ends of the range, while sums and differences
 * of ticks wrap. Dividing by zero, or taking a remainder or grid of zero, returns the time
 * unchanged. Division truncates toward zero, but quantize floors, so grid lines stay evenly spaced
 * across zero.
 */
#include "audio/base/Timestamp.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
    constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();

    // Signed sums and differences wrap in 64 bits; done through unsigned
    // arithmetic, where wrapping is defined.
    int64_t wrappingAdd (int64_t a, int64_t b) noexcept
    {
        return (int64_t) ((uint64_t) a + (uint64_t) b);
    }

    int64_t wrappingSub (int64_t a, int64_t b) noexcept
    {
        return (int64_t) ((uint64_t) a - (uint64_t) b);
    }

    int64_t wrappingMul (int64_t a, int64_t b) noexcept
    {
        return (int64_t) ((uint64_t) a * (uint64_t) b);
    }

    // Signed division truncating toward zero, where the one overflowing case
    // (the most negative value divided by -1) wraps instead of trapping.
    int64_t truncatingDiv (int64_t a, int64_t b) noexcept
    {
        // Callers must rule out b == 0 themselves, here and in truncatingRem.
        if (b == -1)
            return wrappingSub (0, a);

        return a / b;
    }

    int64_t truncatingRem (int64_t a, int64_t b) noexcept
    {
        // The remainder is 0 for every a, and computing it for the most negative value would
        // overflow just as the division does.
        if (b == -1)
            return 0;

        return a % b;
    }

    // A double truncated toward zero into 64 bits, saturating out of range (NaN gives 0).
    int64_t saturatingTruncate (double value) noexcept
    {
        if (std::isnan (value))
            return 0;

        // This is 2^63, which a double holds exactly. The largest int64_t is one less and would
        // round up to it, hence >= here. The lower bound itself fits, hence the strict < below.
        if (value >= 9223372036854775808.0)
            return int64Max;

        if (value < -9223372036854775808.0)
            return int64Min;

        return (int64_t) value;
    }
}

Timestamp::Timestamp (double q) noexcept
{
    constexpr double limit = 2147483648.0; // 2^31 quarter notes

    if (std::isnan (q))
        q = 0.0;

    // Clamping to 2^31 on both sides also keeps the cast of the whole beats to int32_t in range.
    if (q >= limit)
    {
        setTicks ((int64_t) limit * ticksPerQuarterNote);
        return;
    }

    if (q < -limit)
    {
        setTicks (-(int64_t) limit * ticksPerQuarterNote);
        return;
    }

    // Floor keeps the fraction positive for negative times too: -0.25 splits into beat -1 and
    // 0.75.
    const double whole = std::floor (q);
    const auto wholeBeats = (int32_t) whole;
    // The extra 0.1 in the factor adds less than a tenth of a tick. It lifts a product that
    // floating-point rounding left just under a whole tick, which the cast would otherwise cut
    // down by one.
    auto fraction = (int32_t) ((q - whole) * 600000.1);

    // q - whole lies in [0, 1), so the scaled fraction stays within one beat.
    if (fraction > (int32_t) ticksPerQuarterNote)
        fraction = (int32_t) ticksPerQuarterNote;

    setTicks ((int64_t) wholeBeats * ticksPerQuarterNote + fraction);
}

Timestamp::Timestamp (int numerator, int denominator) noexcept
{
    // Widened to 64 bits before multiplying, since the product can exceed an int. A denominator of
    // zero gives time zero.
    setTicks (denominator == 0 ? 0 : truncatingDiv ((int64_t) numerator * ticksPerQuarterNote, denominator));
}

Timestamp Timestamp::operator-() const noexcept                        { return fromTicks (wrappingSub (0, ticks)); }
Timestamp Timestamp::operator+ (const Timestamp& other) const noexcept { return fromTicks (wrappingAdd (ticks, other.ticks)); }
Timestamp Timestamp::operator- (const Timestamp& other) const noexcept { return fromTicks (wrappingSub (ticks, other.ticks)); }

Timestamp& Timestamp::operator+= (const Timestamp& other) noexcept
{
    setTicks (wrappingAdd (ticks, other.ticks));
    return *this;
}

Timestamp& Timestamp::operator-= (const Timestamp& other) noexcept
{
    setTicks (wrappingSub (ticks, other.ticks));
    return *this;
}

Timestamp Timestamp::operator* (double factor) const noexcept
{
    // Goes through double, so tick counts beyond 2^53 lose their lowest bits. The result is cut
    // toward zero.
    return fromTicks (saturatingTruncate ((double) ticks * factor));
}

Timestamp Timestamp::operator/ (int divisor) const noexcept
{
    if (divisor == 0)
        return *this;

    return fromTicks (truncatingDiv (ticks, divisor));
}

Timestamp Timestamp::operator% (const Timestamp& other) const noexcept
{
    if (other.ticks == 0)
        return *this;

    // The result takes the sign of the left side: -7 ticks % 4 ticks is -3.
    return fromTicks (truncatingRem (ticks, other.ticks));
}

void Timestamp::decreaseByOneTick() noexcept
{
    setTicks (wrappingSub (ticks, 1));
}

void Timestamp::clipToZeroIfLessThanZero() noexcept
{
    if (ticks < 0)
        setTicks (0);
}

void Timestamp::clipToOneTickIfLessThanOneTick() noexcept
{
    if (ticks < 1)
        setTicks (1);
}

Timestamp Timestamp::quantize (const Timestamp& grid, bool roundToNearest) const noexcept
{
    const int64_t g = grid.ticks;

    if (g == 0)
        return *this;

    int64_t t = ticks;

    // Half a grid added before flooring gives the nearest line, with ties going to the later one.
    // On a grid of 10, 14 becomes 19 and floors to 10, while 15 becomes 20.
    if (roundToNearest)
        t = wrappingAdd (t, truncatingDiv (g, 2));

    if (t >= 0)
        return fromTicks (t - truncatingRem (t, g));

    // Floors toward minus infinity: shift into the positive range by a whole
    // number of grids, truncate there, and shift back.
    const int64_t k = truncatingDiv (wrappingSub (0, t), g);
    // One grid more than k makes the shifted value positive. For t = -7 and g = 5, k is 1 and a is
    // 10; 3 floors to 0, and shifting back gives -10. An exact multiple such as -10 stays where it
    // is.
    const int64_t a = wrappingMul (wrappingAdd (k, 1), g);
    int64_t shifted = wrappingAdd (t, a);
    shifted = wrappingSub (shifted, truncatingRem (shifted, g));
    return fromTicks (wrappingSub (shifted, a));
}

Timestamp Timestamp::quantizeUp (const Timestamp& grid) const noexcept
{
    if (grid.ticks == 0)
        return *this;

    // Adding one tick less than a grid carries any time past a line up to the next, but leaves a
    // time on a line alone: on a grid of 10, 11 becomes 20 and 20 stays 20.
    return (*this + (grid - tick)).quantize (grid, false);
}
