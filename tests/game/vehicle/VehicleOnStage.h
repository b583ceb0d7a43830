#pragma once

#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

// Cars of the test record standing on the fixed test stage, tracked along its
// spline: what the per-car services need of a race. The tests then set the
// readings a service works from (tracker, wheels, velocity) by hand.
template <unsigned int N>
class VehicleOnStage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_stage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        for (unsigned int i = 0; i < N; ++i)
        {
            ASSERT_EQ(1u, m_cars[i].Create(m_record, m_stage.GetWorld(),
                                           m_stage.GetTransformAtDistance(100.0f + 10.0f * float(i), 1.0f, 0.0f),
                                           i == 0 ? 0u : 1u));
            m_cars[i].SetTrack(&m_stage.GetSpline());
        }
    }
    KeAITrackSplineTracker& Tracker(unsigned int car)
    {
        return const_cast<KeAITrackSplineTracker&>(m_cars[car].GetTracker());
    }
    // The car moving at mph along its own forward axis.
    void SetSpeed(unsigned int car, float mph)
    {
        KeCar& body = *m_cars[car].GetCar();
        body.m_velocity.m_linear = body.GetWorldTransform().r[2] * (mph * 0.44707575f);
    }
    // Every wheel standing on ground of surface flags and physics material id.
    void SetGround(unsigned int car, unsigned int flags, unsigned int material)
    {
        for (KeCarWheel& wheel : m_cars[car].GetCar()->m_wheels)
        {
            wheel.m_compression = 0.05f;
            wheel.m_contactFlags = flags;
            wheel.m_surfaceId = material;
        }
    }

    VehicleTestStage m_stage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_cars[N];
};
