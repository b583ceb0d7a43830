#include "game/vehicle/ServiceSlowdown.h"

#include "tests/game/vehicle/VehicleOnStage.h"

#include <cmath>

namespace
{
using ServiceSlowdownTest = VehicleOnStage<1>;

const float k_MPH_TO_MS = 0.44707575f;
}  // namespace

// The drag a car gets for one step off the road: against its travel, growing
// over 0.3 s, scaled from the margin (1.5 m + border) to the run-off beyond.
TEST_F(ServiceSlowdownTest, DragByTimeDistanceSpeedAndDifficulty)
{
    ServiceSlowdown* slowdown = m_cars[0].GetServiceSlowdown();
    ASSERT_NE(nullptr, slowdown);
    EXPECT_EQ(slowdown, m_cars[0].GetService(Vehicle::SERVICE_SLOWDOWN));
    slowdown->SetStageMargins(0.5f, 5.0f);  // from 2 m to 7 m beyond the edge
    KeCar& body = *m_cars[0].GetCar();
    const struct
    {
        const char* m_what;
        unsigned int m_wheelsOnTerrain;
        float m_outside;   // m beyond the road edge
        float m_mph;
        unsigned int m_difficulty;
        float m_timeBefore;  // s the drag has already been applied
        float m_share;       // of the full drag 1.2 v^2 * 125
        float m_timeAfter;
    } k_CASES[] = {
        {"full: beyond the run-off for 0.3 s", 4, 10.0f, 80.0f, 3, 0.4f, 1.0f, 0.5f},
        {"half way across the run-off", 4, 4.5f, 80.0f, 3, 0.4f, 0.5f, 0.5f},
        {"grows over the first 0.3 s", 3, 10.0f, 80.0f, 3, 0.15f, 0.5f, 0.25f},
        {"two wheels on terrain: none", 2, 10.0f, 80.0f, 3, 0.4f, 0.0f, 0.0f},
        {"inside the margin: none", 4, 1.9f, 80.0f, 3, 0.4f, 0.0f, 0.0f},
        {"below expert's 60 mph: none, the clock runs", 4, 10.0f, 55.0f, 3, 0.4f, 0.0f, 0.5f},
        {"but above easy's 25 mph", 4, 10.0f, 55.0f, 0, 0.4f, 1.0f, 0.5f},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_what);
        SetGround(0, 0x41003, 17);
        for (unsigned int w = 0; w < c.m_wheelsOnTerrain; ++w)
            body.m_wheels[w].m_contactFlags = 0x2049;
        Tracker(0).m_fOutsideDistance = c.m_outside;
        SetSpeed(0, c.m_mph);
        slowdown->m_fOffTrackTime = c.m_timeBefore;
        slowdown->SetDifficulty(c.m_difficulty);
        body.ClearForces();
        slowdown->OnPostIntegrate(0.1f);
        const float v = c.m_mph * k_MPH_TO_MS;
        const KeVector4 expected = body.GetWorldTransform().r[2] * (-1.2f * v * v * 125.0f * c.m_share);
        EXPECT_NEAR(0.0f, (body.m_force - expected).Length3(), 1.0f);
        EXPECT_NEAR(c.m_timeAfter, slowdown->m_fOffTrackTime, 1e-5f);
    }
    // A respot puts the car back at expert until the race mode says otherwise.
    m_cars[0].ResetAtTransform(body.GetWorldTransform(), 0.0f);
    EXPECT_EQ(3u, slowdown->m_uDifficulty);
    EXPECT_EQ(0.0f, slowdown->m_fOffTrackTime);
    m_cars[0].SetupCarDifficulty(1);
    EXPECT_EQ(1u, slowdown->m_uDifficulty);
}
