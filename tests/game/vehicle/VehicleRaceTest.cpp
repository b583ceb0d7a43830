#include "game/vehicle/VehicleRace.h"

#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

TEST(VehicleRaceTest, AIDrivesTheStageToTheFinishTheSameEveryRun)
{
    const VehicleDatabase::Car car = VehicleTest::MakeCar();
    VehicleRaceResult first, second;
    ASSERT_EQ(1u, VehicleRace::Run(car, 3, 500.0f, 120.0f, first, nullptr));
    ASSERT_EQ(1u, VehicleRace::Run(car, 3, 500.0f, 120.0f, second, nullptr));
    EXPECT_EQ(1u, first.m_bFinite);
    EXPECT_EQ(1u, first.m_bFinished);
    for (unsigned int i = 0; i < 3; ++i)
    {
        EXPECT_LT(0.0f, first.m_fSplitTimes[i]);
        if (i > 0)
        {
            EXPECT_LT(first.m_fSplitTimes[i - 1], first.m_fSplitTimes[i]);
        }
    }
    EXPECT_LT(first.m_fSplitTimes[2], first.m_fFinishTime);
    // Each step is exactly 1/60 s and nothing depends on the clock: a second
    // run gives the same figures bit for bit.
    EXPECT_EQ(0, std::memcmp(&first, &second, sizeof(first)));
}

// The stage weather's grip reaches the tyres: the same run in rain and in
// snow is slower than in sun, and snow slower than rain.
TEST(VehicleRaceTest, RainAndSnowAreSlowerThanSun)
{
    const VehicleDatabase::Car car = VehicleTest::MakeCar();
    const float k_GRIP[3] = {1.0f, 0.95f, 0.9f};
    float times[3];
    for (unsigned int i = 0; i < 3; ++i)
    {
        VehicleRaceResult result;
        ASSERT_EQ(1u, VehicleRace::Run(car, 3, 500.0f, 120.0f, result, nullptr, 0, k_GRIP[i]));
        ASSERT_EQ(1u, result.m_bFinished) << k_GRIP[i];
        EXPECT_EQ(0u, result.m_uRespots) << k_GRIP[i];
        times[i] = result.m_fFinishTime;
    }
    std::printf("sun %.3f s, rain %.3f s, snow %.3f s\n", double(times[0]), double(times[1]), double(times[2]));
    EXPECT_LT(times[0], times[1]);
    EXPECT_LT(times[1], times[2]);
}
