/*
 * Drives a real vehicle's services with frames of one second and checks what the crash clock reads
 * afterwards. The cases share one car, so each writes the timer and the enable flag first; a reset
 * at the end has to undo both.
 */
#include "game/vehicle/ServiceCrash.h"

#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/Vehicle.h"
#include "VehicleTestCar.h"

#include <gtest/gtest.h>

TEST(ServiceCrashTest, ClockCountsOnlyOnceStartedAndWhileEnabled)
{
    struct Case
    {
        const char* name;
        float start;
        uint8_t enabled;
        float expected;  // after three frames of 1 s
    };
    const Case k_CASES[] = {
        {"no crash stays at rest", 0.0f, 1, 0.0f},
        {"a started crash counts every frame", 0.01f, 1, 3.01f},
        {"a disabled clock holds", 0.5f, 0, 0.5f},
    };
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
    const VehicleDatabase::Car record = VehicleTest::MakeCar();
    Vehicle vehicle;
    ASSERT_EQ(1u, vehicle.Create(record, scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))));
    ServiceCrash* crash = vehicle.GetServiceCrash();
    ASSERT_NE(nullptr, crash);
    EXPECT_EQ(crash, vehicle.GetService(Vehicle::SERVICE_CRASH));
    for (const Case& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        crash->m_fCrashTimer = c.start;
        crash->m_bCrashTimerEnabled = c.enabled;
        // Three frames take 0.01 to 3.01 but leave 0 at 0: a timer above zero is what marks a
        // crash as started.
        for (int frame = 0; frame < 3; ++frame)
            vehicle.UpdateServices(1.0f);
        EXPECT_FLOAT_EQ(c.expected, crash->m_fCrashTimer);
    }
    // A respot puts the car somewhere new: the crash is over and the clock armed.
    vehicle.Reset(KeMatrix4::Translation(KeVector4(0, 1, 5, 1)));
    // The last case left 0.5 and a cleared flag, so these values come from the reset.
    EXPECT_EQ(0.0f, crash->m_fCrashTimer);
    EXPECT_EQ(1u, crash->m_bCrashTimerEnabled);
}
