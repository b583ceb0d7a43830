#include "game/vehicle/VehicleRace.h"

#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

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
