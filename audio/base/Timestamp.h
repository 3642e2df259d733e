#pragma once

#include <cstdint>

/**
    Musical time: a signed count of ticks at 600000 ticks per quarter note.

    Integer ticks keep sums, differences, comparisons and grid arithmetic exact;
    a cached quarter-note value (always equal to toDouble() of the ticks) serves
    drawing and tempo conversions. A plain value type, cheap to copy, safe to use
    on the audio thread.
*/
class Timestamp
{
public:
    static constexpr int64_t ticksPerQuarterNote = 600000;

    /** Stands for an open end: compares greater than every other time. Never add to it. */
    static const Timestamp infinite;
    /** The smallest step, one tick. */
    static const Timestamp tick;

    Timestamp() noexcept = default;
    Timestamp (const Timestamp&) noexcept = default;
    Timestamp& operator= (const Timestamp&) noexcept = default;

    /** From quarter notes. The fraction is scaled by 600000.1 so that values such as
        3.3 land on the tick a user means rather than one below it. NaN gives 0 and
        values beyond +-2^31 quarter notes saturate there. */
    explicit Timestamp (double quarterNotes) noexcept;

    /** numerator / denominator quarter notes, truncated toward zero to whole ticks. */
    Timestamp (int numerator, int denominator) noexcept;

    static constexpr Timestamp fromTicks (int64_t ticks) noexcept     { return Timestamp (ticks, TicksTag {}); }

    double toDouble() const noexcept        { return quarterNotes; }
    int64_t getTicks() const noexcept       { return ticks; }

    /** Recomputes the cached quarter notes; only needed after changing ticks by other means. */
    constexpr void updateDoubleTicks() noexcept                         { quarterNotes = (double) ticks * quarterNotesPerTick; }

    Timestamp operator-() const noexcept;
    Timestamp operator+ (const Timestamp& other) const noexcept;
    Timestamp operator- (const Timestamp& other) const noexcept;
    Timestamp& operator+= (const Timestamp& other) noexcept;
    Timestamp& operator-= (const Timestamp& other) noexcept;

    /** ticks * factor in double precision, truncated toward zero (saturating). */
    Timestamp operator* (double factor) const noexcept;
    /** ticks / divisor, truncated toward zero. A zero divisor is a caller's error. */
    Timestamp operator/ (int divisor) const noexcept;
    /** Remainder of the tick counts; its sign follows the left operand. */
    Timestamp operator% (const Timestamp& other) const noexcept;

    void decreaseByOneTick() noexcept;

    bool operator<  (const Timestamp& other) const noexcept { return ticks <  other.ticks; }
    bool operator<= (const Timestamp& other) const noexcept { return ticks <= other.ticks; }
    bool operator== (const Timestamp& other) const noexcept { return ticks == other.ticks; }
    bool operator!= (const Timestamp& other) const noexcept { return ticks != other.ticks; }
    bool operator>  (const Timestamp& other) const noexcept { return ticks >  other.ticks; }
    bool operator>= (const Timestamp& other) const noexcept { return ticks >= other.ticks; }

    void clipToZeroIfLessThanZero() noexcept;
    void clipToOneTickIfLessThanOneTick() noexcept;

    /** floor(t / grid) * grid, or floor((t + grid/2) / grid) * grid when rounding.
        A zero grid returns the time unchanged. */
    Timestamp quantize (const Timestamp& grid, bool roundToNearest) const noexcept;

    /** The smallest multiple of grid not below the time. A zero grid returns the time unchanged. */
    Timestamp quantizeUp (const Timestamp& grid) const noexcept;

private:
    struct TicksTag {};
    static constexpr double quarterNotesPerTick = 1.0 / 600000.0;

    constexpr Timestamp (int64_t newTicks, TicksTag) noexcept
        : ticks (newTicks), quarterNotes ((double) newTicks * quarterNotesPerTick) {}

    void setTicks (int64_t newTicks) noexcept { ticks = newTicks; updateDoubleTicks(); }

    int64_t ticks = 0;
    double quarterNotes = 0.0;
};

// Constant-initialised, so other objects may use them during static initialisation.
constexpr Timestamp Timestamp::infinite = Timestamp::fromTicks (INT64_MAX);
constexpr Timestamp Timestamp::tick     = Timestamp::fromTicks (1);
