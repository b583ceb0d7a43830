/*
 * Lets the drive controller steer a simulated car round a closed oval for three laps and checks
 * that it stays on the road. In each step the tracker is updated from the car's position, the
 * controller turns that into throttle, brake and steering, these are copied to the car, and the
 * scene advances one step. The controller asks CarOwner for the car's state and for its braking,
 * cornering and look-ahead estimates. The feedback loop therefore runs from car to tracker to
 * controller and back to the car.
 */
#include "engine/ai/KeAIVehicleDriveTrack.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Drives a real car through the controller: braking and corner speeds from a plain
// friction estimate, look-ahead growing with speed.
class CarOwner : public KeAIVehicleDriveTrack::Interface
{
public:
    explicit CarOwner(KeCar& car) : m_car(car) {}
    float Speed() const { return m_car.m_velocity.m_linear.Length3(); }
    float GetBrakingDistance(float speed) override
    {
        // Returns -1 when the car is already slow enough. Otherwise the distance is (v² - u²) / 2a
        // with a deceleration of 5: slowing from 20 to 10 takes 300 / 10 = 30 m.
        const float v = Speed();
        return v <= speed ? -1.0f : (v * v - speed * speed) / (2.0f * 5.0f);
    }
    // The sign of the angle only tells the direction of the turn, so it is dropped. A straight
    // allows 27, an angle of 0.3 about 14, and sharper corners approach 7.
    float GetCornerSpeed(float cornerAngle, float) override { return 7.0f + 20.0f / (1.0f + 6.0f * std::fabs(cornerAngle)); }
    float GetSteerLookAhead(const KeAIVehicleDriveTrack::CornerInfo&) override { return 6.0f + 0.5f * Speed(); }
    void GetVehicleInfo(KeAIVehicleDriveTrack::VehicleInfo& info) override
    {
        info.m_mTransform = m_car.GetWorldTransform();
        info.m_vLinearVelocity = m_car.m_velocity.m_linear;
        info.m_vAngularVelocity = m_car.m_velocity.m_angular;
        // The setup holds the steering lock in degrees, while the controller takes radians.
        info.m_fMaxSteerAngle = m_car.m_setup.m_maxSteerAngle * 0.017453292f;
    }
    // Leaves all three values alone, so the controller's own commands stand.
    void GetAdjustFinalSteeringAngleAndAccel(float&, float&, float&) override {}

private:
    KeCar& m_car;
};

void AddPoint(KeCoreArray<KeAITrackSplineResource::CreateEntry>& pts, float x, float z)
{
    KeAITrackSplineResource::CreateEntry e;
    e.m_vPosition = KeVector4(x, 0.0f, z, 1.0f);
    e.m_fWidthLeft = e.m_fWidthRight = 5.0f;
    pts.Add(e);
}
} // namespace

TEST(KeAIVehicleDriveTrack, RealCarDrivesThreeLapsWithoutLeavingTheRoad)
{
    KeCarTestScene scene;
    ASSERT_EQ(scene.Create(600.0f, 20.0f), 1u);
    KeCar* car = scene.AddCar(KeCarTestScene::PRESET_KESTAVUVAZ2, 0.0f, 0.0f);
    ASSERT_NE(car, nullptr);
    car->m_automaticGears = 1;

    // Closed oval: straights of 80 m along z at x = 0 and x = 60, bends of radius 30.
    KeCoreArray<KeAITrackSplineResource::CreateEntry> pts;
    const float straight = 80.0f, r = 30.0f;
    // Each straight and each bend stops before its end point because the next piece begins with
    // that point. This straight ends at z = 78 and the bend starts at (0, 80).
    for (float z = -10.0f; z < straight; z += 4.0f) AddPoint(pts, 0.0f, z);
    for (int i = 0; i < 24; ++i)
    {
        const float a = 3.14159265f * static_cast<float>(i) / 24.0f;
        AddPoint(pts, r - r * std::cos(a), straight + r * std::sin(a));
    }
    for (float z = straight; z > -10.0f; z -= 4.0f) AddPoint(pts, 2.0f * r, z);
    for (int i = 0; i < 24; ++i)
    {
        const float a = 3.14159265f * static_cast<float>(i) / 24.0f;
        AddPoint(pts, r + r * std::cos(a), -10.0f - r * std::sin(a));
    }
    // Repeats the first point exactly, which closes the loop.
    AddPoint(pts, 0.0f, -10.0f);
    KeAITrackSplineResource spline;
    spline.IncRef();
    spline.CreateFromPoints(pts, 0, 0.1f, 20.0f);
    ASSERT_EQ(spline.m_bClosed, 1u);
    const unsigned int n = spline.m_uNumEntries;
    for (unsigned int i = 0; i < n; ++i)
    {
        const float a = std::fabs(spline.m_pEntries[i].m_fCornerAngle);
        // Marks local peaks above 0.3 radians, since this build sets no apexes of its own. Adding
        // n before subtracting 1 keeps the unsigned index from going below zero at entry 0.
        if (a > 0.3f && a >= std::fabs(spline.m_pEntries[(i + n - 1) % n].m_fCornerAngle) &&
            a > std::fabs(spline.m_pEntries[(i + 1) % n].m_fCornerAngle))
            spline.m_pEntries[i].m_uFlags |= KeAITrackSplineResource::k_APEX_FLAG;
    }

    CarOwner owner(*car);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    tracker.SetPosition(car->GetWorldTransform().Pos());
    KeAIVehicleDriveTrack ctrl;
    ctrl.Init(&tracker, &owner);

    const float lap = spline.GetTotalLength();
    float travelled = 0.0f, lastAlong = tracker.m_fDistanceAlong, maxOutside = 0.0f;
    // At most 9000 steps, or 150 simulated seconds, so a car that gets stuck fails the lap check
    // instead of looping for ever.
    for (int step = 0; step < 60 * 150 && travelled < 3.0f * lap; ++step)
    {
        // Must come before the controller's update, which would otherwise steer by the previous
        // step's position.
        tracker.Update(car->GetWorldTransform().Pos());
        float delta = tracker.m_fDistanceAlong - lastAlong;
        // Passing the start makes the distance drop by almost a lap. With a lap of 300, going from
        // 299 to 1 gives -298, which becomes 2. A small roll backwards stays negative and is
        // subtracted.
        if (delta < -0.5f * lap) delta += lap;
        travelled += delta;
        lastAlong = tracker.m_fDistanceAlong;
        maxOutside = std::fmax(maxOutside, tracker.m_fOutsideDistance);
        ctrl.Update(1.0f / 60.0f);
        car->m_throttleInput = ctrl.m_fAccel;
        car->m_brakeInput = ctrl.m_fBrake;
        car->m_steerInput = ctrl.m_fSteer;
        scene.Step(1);
        // Stops at the first step with a non-finite state, before bad numbers spread through the
        // rest of the run.
        ASSERT_TRUE(car->HasFiniteState()) << step;
    }
    RecordProperty("travelled", static_cast<int>(travelled));
    RecordProperty("lap", static_cast<int>(lap));
    RecordProperty("finalSpeed", static_cast<int>(owner.Speed()));
    EXPECT_GE(travelled, 3.0f * lap) << "three laps";
    // The outside distance is exactly 0 anywhere between the edges, so no tolerance is needed.
    EXPECT_EQ(maxOutside, 0.0f) << "never leaves the road";
}
