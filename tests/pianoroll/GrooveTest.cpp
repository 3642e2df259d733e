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

        std::thread audio ([&]
        {
            int64_t sink = 0;
            while (! done.load())
                sink += groove.warp (Timestamp (0.3)).getTicks();
            EXPECT_GT (sink, -1);
        });

        for (int i = 0; i <= 1000; ++i)
            groove.setAmount (i / 1000.0);

        done = true;
        audio.join();
        EXPECT_EQ (groove.warp (Timestamp (0.25)), Timestamp (0.375));
    }
}
