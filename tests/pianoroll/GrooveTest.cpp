/*
 * Checks the shuffle timing map of ShuffleGroove, with times in quarter notes. A table pins exact
 * warped positions, further tests run unwarp against warp, first at fixed points and then over
 * random amounts and ticks, and the last changes the amount on one thread while another warps.
 */
#include "audio/groove/Groove.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{
    struct WarpCase
    {
        double amount;
        double time;
        double warped;
    };

    class ShuffleWarp : public ::testing::TestWithParam<WarpCase> {};

    TEST_P (ShuffleWarp, MovesSecondSixteenthsAndKeepsEighths)
    {
        ShuffleGroove groove;
        groove.setAmount (GetParam().amount);
        EXPECT_EQ (groove.warp (Timestamp (GetParam().time)), Timestamp (GetParam().warped));
    }

    // At amount 1.0 the first sixteenth of each eighth stretches by 1.5 and the second shrinks by
    // half. Time 0.375 is 0.125 past the sixteenth at 0.25, so it lands at 0.375 + 0.0625 =
    // 0.4375.
    INSTANTIATE_TEST_SUITE_P (Groove, ShuffleWarp, ::testing::Values (
        WarpCase { 1.0, 0.25, 0.375 },
        WarpCase { 1.0, 0.375, 0.4375 },
        WarpCase { 1.0, 0.5, 0.5 },
        WarpCase { 1.0, 8.25, 8.375 },
        WarpCase { 1.0, 0.0, 0.0 },
        WarpCase { 0.5, 0.1, 0.125 },
        WarpCase { 0.5, 0.3, 0.35 },
        WarpCase { 0.0, 0.3, 0.3 },
        WarpCase { 0.0, 7.123, 7.123 }));

    TEST (Groove, UnwarpIsTheInverseAtTheBoundaries)
    {
        ShuffleGroove groove;
        groove.setAmount (1.0);
        EXPECT_EQ (groove.unwarp (Timestamp (0.375)), Timestamp (0.25));
        EXPECT_EQ (groove.unwarp (Timestamp (0.4375)), Timestamp (0.375));
        EXPECT_EQ (groove.unwarp (Timestamp (8.5)), Timestamp (8.5));

        groove.setAmount (0.0);
        EXPECT_EQ (groove.unwarp (Timestamp (3.3)), Timestamp (3.3));
    }

    TEST (Groove, RoundTripStaysWithinTwoTicks)
    {
        ShuffleGroove groove;
        std::mt19937 random (12345);
        std::uniform_real_distribution<double> amounts (0.0, 1.0);
        std::uniform_int_distribution<int64_t> ticks (0, 1000 * Timestamp::ticksPerQuarterNote);

        for (int i = 0; i < 20000; ++i)
        {
            // Every tenth pass uses an exact end of the range, alternating 0.0 (i = 0, 20) and 1.0
            // (i = 10, 30), because random draws would hardly ever hit them.
            groove.setAmount (i % 10 == 0 ? (double) (i / 10 % 2) : amounts (random));
            const auto time = Timestamp::fromTicks (ticks (random));
            const auto difference = (groove.unwarp (groove.warp (time)) - time).getTicks();
            ASSERT_LE (std::abs (difference), 2) << "amount " << groove.getAmount() << " at tick " << time.getTicks();
        }

        EXPECT_TRUE (groove.check (3.0 / (double) Timestamp::ticksPerQuarterNote));
    }

    TEST (Groove, AmountChangesWhileTheAudioThreadWarps)
    {
        ShuffleGroove groove;
        std::atomic<bool> done { false };

        // 0.3 lies in the second sixteenth: it warps to 0.1 + 0.2 s, which grows with the
        // amount from 0.3 (straight) to 0.4 (full swing). Every warp must see one whole
        // amount, and as the amount only grows, no warp may come out below the one before.
        const int64_t straight = Timestamp (0.3).getTicks(), fullSwing = Timestamp (0.4).getTicks();
        // Plain integers suffice: the audio thread alone changes them while it runs, and the test
        // reads them only after join().
        int64_t warps = 0, outsideTheRange = 0, wentBack = 0;

        std::thread audio ([&]
        {
            int64_t previous = straight;

            // The second condition forces at least one warp even if the main thread finishes its
            // loop before this one starts.
            while (! done.load() || warps == 0)
            {
                const int64_t warped = groove.warp (Timestamp (0.3)).getTicks();
                outsideTheRange += (warped < straight || warped > fullSwing) ? 1 : 0;
                wentBack += warped < previous ? 1 : 0;
                previous = warped;
                ++warps;
            }
        });

        for (int i = 0; i <= 1000; ++i)
            groove.setAmount (i / 1000.0);

        // Must come before join(), or the audio loop would never end.
        done = true;
        audio.join();

        EXPECT_GT (warps, 0);
        EXPECT_EQ (outsideTheRange, 0);
        EXPECT_EQ (wentBack, 0);
        // The last amount set was 1000 / 1000.0 = 1.0, so 0.3 maps to 0.375 + 0.05 * 0.5 = 0.4.
        EXPECT_EQ (groove.warp (Timestamp (0.3)), Timestamp (0.4));
    }
}
