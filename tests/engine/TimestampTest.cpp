/*
 * Checks a musical time value held as signed 64-bit ticks, 600000 to the quarter note, next to a
 * cached value in quarter notes. Small helpers build times from ticks or quarter notes, an
 * operation runs, and hasTicks compares both the ticks and the cached value, so an operation that
 * updates one without the other fails. The tables concentrate on the edges: sums wrap around,
 * products and conversions from quarter notes saturate, and division by zero leaves the time
 * unchanged. Grid operations are checked with fixed examples first and then against a separate
 * floor division.
 */
#include "audio/base/Timestamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
    constexpr int64_t Q = 600000; // ticks per quarter note
    constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();
    constexpr int64_t int64Min = std::numeric_limits<int64_t>::min();
    // About 1.29e15 ticks, far below int64Max. A time built from an infinite number of quarter
    // notes therefore stops here and is not equal to Timestamp::infinite.
    constexpr int64_t saturatedTicks = (int64_t) 2147483648LL * Q; // 2^31 quarter notes

    // Sets the tick count directly, which reaches values such as int64Min that the quarter-note
    // constructor cannot produce.
    Timestamp ticks (int64_t t)     { return Timestamp::fromTicks (t); }
    // The double parameter makes beats (1) use the quarter-note constructor even when it is called
    // with an integer.
    Timestamp beats (double q)      { return Timestamp (q); }

    // The cached quarter notes must be exactly the ticks times the double nearest 1/600000,
    // whatever produced the value.
    ::testing::AssertionResult hasTicks (const Timestamp& t, int64_t expected)
    {
        if (t.getTicks() != expected)
            return ::testing::AssertionFailure() << "ticks " << t.getTicks() << ", expected " << expected;

        // Written as a product on purpose. Dividing by 600000.0 can round the last bit
        // differently, and the comparison below allows no tolerance.
        const double cached = (double) expected * (1.0 / 600000.0);

        if (t.toDouble() != cached)
            return ::testing::AssertionFailure() << "toDouble " << t.toDouble() << " is stale, expected " << cached;

        return ::testing::AssertionSuccess();
    }

    // floor (a / b) for b > 0, as a reference for the grid operations.
    int64_t floorDiv (int64_t a, int64_t b)
    {
        // C++ division truncates toward zero, so a negative quotient with a remainder is one too
        // high: -7 / 3 gives -2 where the floor is -3. An exact quotient such as -6 / 3 needs no
        // correction.
        const int64_t q = a / b;
        return (a % b != 0 && a < 0) ? q - 1 : q;
    }
}

//==============================================================================
TEST (Timestamp, ConstructsFromQuarterNotesWithTheSlightlyLargeFractionFactor)
{
    struct Case { double quarterNotes; int64_t expectedTicks; };

    const Case cases[] =
    {
        { 0.0,          0 },
        { 1.0,          Q },
        { 3.3,          1980000 },   // a factor of exactly 600000 would give 1979999
        { 0.9999999,    600000 },    // lands on the whole beat
        { -0.7,         -420000 },
        { -0.5,         -300000 },   // the fraction stays non-negative: -1 beat + 300000
        { -1.0,         -Q },
        { 2.5,          1500000 },
        { 2147483647.5, 2147483647LL * Q + 300000 }, // the largest whole beat still in range
    };

    for (auto& c : cases)
        EXPECT_TRUE (hasTicks (Timestamp (c.quarterNotes), c.expectedTicks)) << "from " << c.quarterNotes;
}

// Converting a double that does not fit into an integer is undefined in C++, so such input has to
// be caught first. The limit is 2^31 quarter notes in either direction, and -2147483648.5 is held
// at the same limit.
TEST (Timestamp, QuarterNotesThatAreNotANumberGiveZeroAndOutOfRangeValuesSaturate)
{
    struct Case { double quarterNotes; int64_t expectedTicks; };

    const Case cases[] =
    {
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { std::numeric_limits<double>::infinity(),  saturatedTicks },
        { -std::numeric_limits<double>::infinity(), -saturatedTicks },
        { 2147483648.0,                             saturatedTicks },
        { 1.0e300,                                  saturatedTicks },
        { -2147483648.0,                            -saturatedTicks },
        { -2147483648.5,                            -saturatedTicks },
        { -1.0e300,                                 -saturatedTicks },
    };

    for (auto& c : cases)
        EXPECT_TRUE (hasTicks (Timestamp (c.quarterNotes), c.expectedTicks)) << "from " << c.quarterNotes;
}

TEST (Timestamp, ConstructsFromAFractionTruncatingTowardZero)
{
    // Two integers select the fraction constructor. 1 / 7 of 600000 is 85714.28, cut to 85714, and
    // a negative sign on either side only flips the result.
    struct Case { int numerator, denominator; int64_t expectedTicks; };

    const Case cases[] =
    {
        { 1, 3,   200000 },
        { 1, 7,   85714 },
        { -1, 3,  -200000 },
        { 1, -7,  -85714 },
        { -1, -7, 85714 },
        { 3, 2,   900000 },
        { std::numeric_limits<int>::max(), 1, (int64_t) std::numeric_limits<int>::max() * Q }, // computed in 64 bits
        { std::numeric_limits<int>::min(), -1, -(int64_t) std::numeric_limits<int>::min() * Q },
        { 5, 0,   0 },  // a zero denominator gives 0 instead of trapping
    };

    for (auto& c : cases)
        EXPECT_TRUE (hasTicks (Timestamp (c.numerator, c.denominator), c.expectedTicks))
            << c.numerator << " / " << c.denominator;

    // The cached value of 200000 ticks must be the double nearest to one third, with no error left
    // from the conversion.
    EXPECT_EQ (Timestamp (1, 3).toDouble(), 0.3333333333333333);
}

TEST (Timestamp, DefaultCopyAndConstantsHaveTheExpectedTicks)
{
    EXPECT_TRUE (hasTicks (Timestamp(), 0));
    EXPECT_TRUE (hasTicks (Timestamp::tick, 1));
    EXPECT_TRUE (hasTicks (Timestamp::infinite, int64Max));
    EXPECT_EQ (Timestamp::tick, ticks (1));

    const Timestamp original = beats (3.3);
    Timestamp copy (original);
    EXPECT_TRUE (hasTicks (copy, 1980000));

    Timestamp assigned;
    assigned = original;
    EXPECT_TRUE (hasTicks (assigned, 1980000));
}

//==============================================================================
TEST (Timestamp, SumsAndDifferencesAreExactAndWrapIn64Bits)
{
    EXPECT_TRUE (hasTicks (beats (1.5) + beats (2.25), 2250000));
    EXPECT_TRUE (hasTicks (beats (1.5) - beats (2.25), -450000));
    EXPECT_TRUE (hasTicks (-beats (1.5), -900000));

    // Wrapping, never undefined behaviour: adding to the open end runs over to the most negative time.
    EXPECT_TRUE (hasTicks (Timestamp::infinite + Timestamp::tick, int64Min));
    EXPECT_TRUE (hasTicks (ticks (int64Min) - Timestamp::tick, int64Max));
    // The lowest value has no positive counterpart in 64 bits, so negating it gives the same value
    // again.
    EXPECT_TRUE (hasTicks (-ticks (int64Min), int64Min));
    EXPECT_TRUE (hasTicks (ticks (0) - ticks (int64Min), int64Min));

    // The compound operators change the object in place. Checking with hasTicks after each one
    // shows that the cached quarter notes are refreshed as well.
    Timestamp t = beats (1);
    t += beats (0.5);
    EXPECT_TRUE (hasTicks (t, 900000));
    t -= beats (2);
    EXPECT_TRUE (hasTicks (t, -300000));

    Timestamp open = Timestamp::infinite;
    open += Timestamp::tick;
    EXPECT_TRUE (hasTicks (open, int64Min));
    open -= Timestamp::tick;
    EXPECT_TRUE (hasTicks (open, int64Max));

    Timestamp lowest = ticks (int64Min);
    // Stepping down from the lowest time wraps to int64Max, the same tick count as
    // Timestamp::infinite.
    lowest.decreaseByOneTick();
    EXPECT_TRUE (hasTicks (lowest, int64Max));

    Timestamp one = ticks (1);
    one.decreaseByOneTick();
    EXPECT_TRUE (hasTicks (one, 0));
}

// Unlike sums, products that leave the 64-bit range stop at its ends. The product is cut toward
// zero, so 3 * 0.5 gives 1 and -3 * 0.5 gives -1, and a NaN product gives 0.
TEST (Timestamp, MultiplicationTruncatesTowardZeroAndSaturates)
{
    struct Case { int64_t ticks; double factor; int64_t expectedTicks; };

    const Case cases[] =
    {
        { Q,        0.5,   300000 },
        { 3,        0.5,   1 },
        { -3,       0.5,   -1 },
        { 1000,     -0.25, -250 },
        { Q,        0.0,   0 },
        { int64Max, 1.0,   int64Max },   // (double) int64Max is 2^63, just out of range
        { int64Max, 2.0,   int64Max },
        { int64Max, -2.0,  int64Min },
        { int64Min, 1.0,   int64Min },
        { 1,        std::numeric_limits<double>::infinity(),  int64Max },
        { -1,       std::numeric_limits<double>::infinity(),  int64Min },
        { 1,        std::numeric_limits<double>::quiet_NaN(), 0 },
        { 0,        std::numeric_limits<double>::infinity(),  0 }, // 0 * inf is NaN
    };

    for (auto& c : cases)
        EXPECT_TRUE (hasTicks (ticks (c.ticks) * c.factor, c.expectedTicks)) << c.ticks << " * " << c.factor;
}

TEST (Timestamp, DivisionAndRemainderUseTruncatingSignedSemantics)
{
    EXPECT_TRUE (hasTicks (ticks (7) / 2, 3));
    EXPECT_TRUE (hasTicks (ticks (-7) / 2, -3));
    EXPECT_TRUE (hasTicks (ticks (7) / -2, -3));
    EXPECT_TRUE (hasTicks (beats (1) / 3, 200000));
    // The true quotient, 2^63, does not fit into 64 bits, and a plain integer division of this
    // pair is undefined in C++.
    EXPECT_TRUE (hasTicks (ticks (int64Min) / -1, int64Min)); // wraps instead of trapping

    // The sign of the remainder follows the left operand.
    EXPECT_TRUE (hasTicks (ticks (-1) % beats (1), -1));
    EXPECT_TRUE (hasTicks (ticks (-1) % beats (4), -1));
    EXPECT_TRUE (hasTicks (ticks (7) % ticks (3), 1));
    EXPECT_TRUE (hasTicks (ticks (-7) % ticks (3), -1));
    EXPECT_TRUE (hasTicks (ticks (7) % ticks (-3), 1));
    EXPECT_TRUE (hasTicks (beats (2.5) % beats (1), 300000));
    // The remainder is mathematically 0, but the plain % operator is undefined for this pair for
    // the same reason as the division above.
    EXPECT_TRUE (hasTicks (ticks (int64Min) % ticks (-1), 0));
}

// A zero divisor or grid length acts as no operation at all: 3.3 quarter notes stay at 1980000
// ticks, and negative times are kept too.
TEST (Timestamp, DivisionOrRemainderByZeroReturnsTheTimeUnchanged)
{
    EXPECT_TRUE (hasTicks (beats (3.3) / 0, 1980000));
    EXPECT_TRUE (hasTicks (beats (3.3) % Timestamp(), 1980000));
    EXPECT_TRUE (hasTicks (ticks (-5) % Timestamp(), -5));
}

//==============================================================================
TEST (Timestamp, ComparisonsOrderSignedTicksAndInfiniteIsGreatestOfAll)
{
    // Strictly ascending and without duplicates, so comparing two indices gives the expected
    // answer for each operator. The last two entries differ by one tick but share the same cached
    // double, so comparing the cached values would call them equal.
    const std::vector<Timestamp> ascending { ticks (int64Min), ticks (-Q), ticks (-1), Timestamp(), Timestamp::tick,
                                             beats (3.3), ticks (int64Max - 1), Timestamp::infinite };

    for (size_t i = 0; i < ascending.size(); ++i)
    {
        // Takes each pair in both orders, including every time against itself.
        for (size_t j = 0; j < ascending.size(); ++j)
        {
            const auto& a = ascending[i];
            const auto& b = ascending[j];
            EXPECT_EQ (a < b,  i < j)  << i << ", " << j;
            EXPECT_EQ (a <= b, i <= j) << i << ", " << j;
            EXPECT_EQ (a == b, i == j) << i << ", " << j;
            EXPECT_EQ (a != b, i != j) << i << ", " << j;
            EXPECT_EQ (a > b,  i > j)  << i << ", " << j;
            EXPECT_EQ (a >= b, i >= j) << i << ", " << j;
        }
    }
}

TEST (Timestamp, ClippingRaisesOnlyTimesBelowTheLimit)
{
    // One input with its expected ticks after each of the two clips. They differ only for inputs
    // below one tick.
    struct Case { int64_t ticks; int64_t toZero; int64_t toOneTick; };

    const Case cases[] =
    {
        { 0,        0,        1 },
        { -5,       0,        1 },
        { -1,       0,        1 },
        { int64Min, 0,        1 },
        { 1,        1,        1 },
        { 2,        2,        2 },
        { int64Max, int64Max, int64Max },
    };

    for (auto& c : cases)
    {
        // Both clips change the object in place, so each one works on its own copy of the input.
        Timestamp a = ticks (c.ticks), b = ticks (c.ticks);
        a.clipToZeroIfLessThanZero();
        b.clipToOneTickIfLessThanOneTick();
        EXPECT_TRUE (hasTicks (a, c.toZero)) << "clip to zero of " << c.ticks;
        EXPECT_TRUE (hasTicks (b, c.toOneTick)) << "clip to one tick of " << c.ticks;
    }
}

//==============================================================================
TEST (Timestamp, QuantizeFloorsOrRoundsToTheGrid)
{
    struct Case { Timestamp time, grid; bool round; Timestamp expected; };

    const Case cases[] =
    {
        { beats (1.2),   beats (1),   false, beats (1) },
        { beats (1.5),   beats (1),   true,  beats (2) },   // halfway rounds up
        { beats (1.49),  beats (1),   true,  beats (1) },
        { beats (1.99),  beats (1),   false, beats (1) },
        { beats (2),     beats (1),   false, beats (2) },
        { beats (0),     beats (1),   false, beats (0) },
        { beats (-0.2),  beats (1),   false, beats (-1) },  // floors toward minus infinity
        { beats (-1),    beats (1),   false, beats (-1) },  // an exact negative multiple stays
        { beats (-2.5),  beats (1),   false, beats (-3) },
        { ticks (-1),    beats (1),   false, beats (-1) },
        { beats (-0.5),  beats (1),   true,  beats (0) },
        { beats (-0.51), beats (1),   true,  beats (-1) },
        { beats (-1.5),  beats (1),   true,  beats (-1) },
        { beats (1.3),   beats (0.25), false, beats (1.25) },
        { beats (1.3),   beats (0.25), true,  beats (1.25) },
        { beats (1.4),   beats (0.25), true,  beats (1.5) },
        { ticks (1),     ticks (3),   true,  ticks (0) },   // an odd grid: 1 is below the midpoint 1.5
        { ticks (2),     ticks (3),   true,  ticks (3) },
        { beats (1.2),   Timestamp(), false, beats (1.2) }, // a zero grid changes nothing
        { beats (-1.2),  Timestamp(), true,  beats (-1.2) },
    };

    for (auto& c : cases)
    {
        // quantize returns a new time. The copy taken here proves that the original is left as it
        // was.
        const Timestamp before = c.time;
        EXPECT_TRUE (hasTicks (c.time.quantize (c.grid, c.round), c.expected.getTicks()))
            << c.time.getTicks() << " on grid " << c.grid.getTicks() << (c.round ? " rounded" : "");
        EXPECT_EQ (c.time, before);
    }
}

// A time already on the grid stays there. Others move toward plus infinity, so -1.2 goes to -1 and
// a single tick goes to a full beat, while a zero grid returns the time as it is.
TEST (Timestamp, QuantizeUpGivesTheSmallestGridPointNotBelowTheTime)
{
    struct Case { Timestamp time, grid, expected; };

    const Case cases[] =
    {
        { beats (1.2),  beats (1),   beats (2) },
        { beats (2),    beats (1),   beats (2) },
        { ticks (1),    beats (1),   beats (1) },
        { beats (0),    beats (1),   beats (0) },
        { beats (-0.2), beats (1),   beats (0) },
        { beats (-1),   beats (1),   beats (-1) },
        { beats (-1.2), beats (1),   beats (-1) },
        { beats (1.2),  Timestamp(), beats (1.2) },
    };

    for (auto& c : cases)
        EXPECT_TRUE (hasTicks (c.time.quantizeUp (c.grid), c.expected.getTicks()))
            << c.time.getTicks() << " on grid " << c.grid.getTicks();
}

TEST (Timestamp, GridOperationsMatchFloorAndCeilingDivisionAroundZero)
{
    const int64_t grids[] = { 1, 2, 3, 7, 150000, 200000, Q, 4 * Q };

    for (auto g : grids)
    {
        // Grids below 16 ticks are walked tick by tick across three grid lengths on either side of
        // zero. Larger ones move by an eighth of the grid plus one tick, 75001 for a quarter note,
        // which keeps them to about 48 steps.
        for (int64_t t = -3 * g - 2; t <= 3 * g + 2; t += (g < 16 ? 1 : g / 8 + 1))
        {
            for (int64_t probe : { t, t - 1, t + 1 })
            {
                const Timestamp time = ticks (probe), grid = ticks (g);

                ASSERT_TRUE (hasTicks (time.quantize (grid, false), floorDiv (probe, g) * g)) << probe << " on " << g;
                // Half of an odd grid is truncated. On a grid of 7 the added half is 3, so tick 3
                // gives 6 and goes down to 0, while tick 4 gives 7 and goes up to 7.
                ASSERT_TRUE (hasTicks (time.quantize (grid, true), floorDiv (probe + g / 2, g) * g)) << probe << " on " << g;
                // The ceiling is a floor with both signs turned: for tick 1 on a grid of 3,
                // floorDiv (-1, 3) is -1, which gives 3.
                ASSERT_TRUE (hasTicks (time.quantizeUp (grid), -floorDiv (-probe, g) * g)) << probe << " on " << g;
            }
        }
    }
}
