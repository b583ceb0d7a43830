#include "game/vehicle/ServiceRespot.h"

#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

namespace
{
// A car on the fixed stage whose tracker readings the test sets between
// respot updates of 1/10 s.
class ServiceRespotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_stage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        ASSERT_EQ(1u, m_vehicle.Create(m_car, m_stage.GetWorld(), m_stage.GetTransformAtDistance(100.0f, 1.0f, 0.0f)));
        m_vehicle.SetTrack(&m_stage.GetSpline());
        Vehicle* cars[1] = {&m_vehicle};
        for (unsigned int i = 0; i < 60; ++i)
            m_stage.Step(cars, 1);
    }
    // Seconds of updates with the car's tracker reading outside metres off
    // the road in segment; the number of respots they asked for.
    unsigned int Run(float seconds, float outside, unsigned int segment, float mph)
    {
        ServiceRespot& respot = m_vehicle.GetRespot();
        const unsigned int before = m_vehicle.GetRespotCount();
        for (float t = 0.0f; t < seconds - 0.05f; t += 0.1f)
        {
            KeAITrackSplineTracker& tracker = const_cast<KeAITrackSplineTracker&>(m_vehicle.GetTracker());
            tracker.m_fOutsideDistance = outside;
            tracker.m_uCurrSegment = segment;
            m_vehicle.GetCar()->m_velocity.m_linear = m_vehicle.GetCar()->GetWorldTransform().r[2] * (mph * 0.44707575f);
            respot.Update(0.1f);
        }
        return m_vehicle.GetRespotCount() - before;
    }

    VehicleTestStage m_stage;
    VehicleDatabase::Car m_car = VehicleTest::MakeCar();
    Vehicle m_vehicle;
};
}  // namespace

TEST_F(ServiceRespotTest, OffTrackRules)
{
    const struct
    {
        const char* m_what;
        float m_seconds;
        float m_outside;
        float m_mph;
        unsigned int m_respots;
    } k_CASES[] = {
        {"on the road", 10.0f, 0.0f, 50.0f, 0},
        {"2 m off for 1.5 s", 1.5f, 2.5f, 50.0f, 0},
        {"2 m off for 2 s in one segment", 2.0f, 2.5f, 50.0f, 1},
        {"beyond 20 m at once", 0.1f, 21.0f, 50.0f, 1},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_what);
        m_vehicle.GetRespot().Reset();
        EXPECT_EQ(c.m_respots, Run(c.m_seconds, c.m_outside, 5, c.m_mph));
    }
}

TEST_F(ServiceRespotTest, SlowOffTheRoadAcrossSegmentsAndInactive)
{
    ServiceRespot& respot = m_vehicle.GetRespot();
    // Moving on through new segments never trips the one-segment timer, but
    // under 30 mph for over 5 s does.
    unsigned int steps = 0;
    while (steps < 100 && Run(0.1f, 3.0f, 5 + steps, 20.0f) == 0)
        ++steps;
    EXPECT_EQ(50u, steps) << "the 51st update is the first over 5 s";
    // Inactive until the activation delay has run out.
    respot.Restart();
    respot.SetRespotActive(1, 2.0f);
    EXPECT_EQ(0u, Run(1.9f, 25.0f, 5, 50.0f));
    EXPECT_EQ(1u, Run(0.1f, 25.0f, 5, 50.0f));
}
