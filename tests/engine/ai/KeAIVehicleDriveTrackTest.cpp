/*
 * Tests the drive controller against a simple car model whose behaviour can be calculated, without
 * the physics engine. KinematicCar plays both sides: it answers the controller's questions through
 * the interface, and its Step applies the resulting throttle, brake and steering. The oval test
 * runs tracker, controller and car in that order every frame, and looks for braking before the
 * hairpin and a full lap on the road. The second test keeps the car still and checks where the
 * controller aims for different target ratios and edge margins.
 */
#include "engine/ai/KeAIVehicleDriveTrack.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A point-mass car with bicycle steering, driven by the controller's commands.
class KinematicCar : public KeAIVehicleDriveTrack::Interface
{
public:
    KeVector4 m_position{0, 0, 0, 1};
    float m_heading = 0.0f; // about +Y, 0 faces +Z
    float m_speed = 0.0f;
    float m_decel = 8.0f;
    float m_maxSteer = 0.5f;

    float GetBrakingDistance(float speed) override
    {
        if (m_speed <= speed) return -1.0f;
        // Uses the same deceleration that Step applies, so the estimate matches what full braking
        // achieves. From 20 to 10 it gives 300 / 16 = 18.75 m.
        return (m_speed * m_speed - speed * speed) / (2.0f * m_decel);
    }
    // Gives 36 on a straight and about 14.8 at an angle of 0.3, approaching 6 as the corner
    // sharpens.
    float GetCornerSpeed(float cornerAngle, float) override { return 6.0f + 30.0f / (1.0f + 8.0f * std::fabs(cornerAngle)); }
    float GetSteerLookAhead(const KeAIVehicleDriveTrack::CornerInfo&) override { return 4.0f + 0.5f * m_speed; }
    void GetVehicleInfo(KeAIVehicleDriveTrack::VehicleInfo& info) override
    {
        info.m_mTransform = KeMatrix4::RotationY(m_heading);
        info.m_mTransform.r[3] = m_position;
        // The velocity points exactly along the heading: this car never slides sideways.
        info.m_vLinearVelocity = info.m_mTransform.ZAxis() * m_speed;
        info.m_fMaxSteerAngle = m_maxSteer;
    }
    void GetAdjustFinalSteeringAngleAndAccel(float&, float&, float&) override {}

    void Step(const KeAIVehicleDriveTrack& ctrl, float dt)
    {
        m_speed += (ctrl.m_fAccel * 6.0f - ctrl.m_fBrake * m_decel) * dt;
        // Without this limit, braking at a standstill would drive the car backwards.
        if (m_speed < 0.0f) m_speed = 0.0f;
        // Steering +1 turns towards +X (heading decreases about +Y for +X with RotationY).
        const float steer = ctrl.m_fSteer * m_maxSteer;
        const float wheelBase = 2.5f;
        // Bicycle model: at a speed of 10 and the full lock of 0.5 radians the car yaws at about
        // 2.2 radians per second. Its tightest radius is 2.5 / tan(0.5), about 4.6 m, well inside
        // the 12 m hairpin.
        const float yawRate = m_speed * std::tan(steer) / wheelBase;
        const KeVector4 fwd = KeMatrix4::RotationY(m_heading).ZAxis();
        const KeVector4 side = KeMatrix4::RotationY(m_heading).XAxis();
        const float turn = yawRate * dt;
        // Turn the heading so forward swings towards +X side for positive steer.
        const KeVector4 newFwd = (fwd * std::cos(turn) + side * std::sin(turn)).Normalised3();
        // Taking the heading back from the direction vector keeps it between -π and π however many
        // laps are driven.
        m_heading = std::atan2(newFwd.x, newFwd.z);
        m_position += newFwd * (m_speed * dt);
        // Keeps the position a point, whatever the direction vector's fourth component added to
        // it.
        m_position.w = 1.0f;
    }
};

void AddPoint(KeCoreArray<KeAITrackSplineResource::CreateEntry>& pts, float x, float z, float halfWidth)
{
    KeAITrackSplineResource::CreateEntry e;
    e.m_vPosition = KeVector4(x, 0.0f, z, 1.0f);
    e.m_fWidthLeft = e.m_fWidthRight = halfWidth;
    pts.Add(e);
}

// Oval: straights of length straight along z at x = 0 and x = 2r, semicircles of radius r.
void BuildOval(KeAITrackSplineResource& spline, float straight, float r)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> pts;
    const float step = 4.0f;
    // The loop stops before the full length because the bend's first point is the end of the
    // straight. The other three pieces leave out their end points for the same reason.
    for (float z = 0.0f; z < straight; z += step) AddPoint(pts, 0.0f, z, 5.0f);
    for (int i = 0; i < 24; ++i)
    {
        const float a = 3.14159265f * static_cast<float>(i) / 24.0f;
        AddPoint(pts, r - r * std::cos(a), straight + r * std::sin(a), 5.0f);
    }
    for (float z = straight; z > 0.0f; z -= step) AddPoint(pts, 2.0f * r, z, 5.0f);
    for (int i = 0; i < 24; ++i)
    {
        const float a = 3.14159265f * static_cast<float>(i) / 24.0f;
        AddPoint(pts, r + r * std::cos(a), -r * std::sin(a), 5.0f);
    }
    // Repeats the first point so that the spline closes.
    AddPoint(pts, 0.0f, 0.0f, 5.0f);
    spline.CreateFromPoints(pts, 0, 0.5f, 20.0f);
}

// Mark the entry of largest |corner angle| in each run of turning entries as an apex.
void MarkApexes(KeAITrackSplineResource& spline)
{
    const unsigned int n = spline.m_uNumEntries;
    for (unsigned int i = 0; i < n; ++i)
    {
        const float a = std::fabs(spline.m_pEntries[i].m_fCornerAngle);
        const float prev = std::fabs(spline.m_pEntries[(i + n - 1) % n].m_fCornerAngle);
        const float next = std::fabs(spline.m_pEntries[(i + 1) % n].m_fCornerAngle);
        // The uneven comparison, at least the previous but more than the next, marks only the last
        // of several equal angles. In 0.2, 0.5, 0.5, 0.4 just the second 0.5 is flagged; two
        // strict comparisons would flag neither.
        if (a > 0.3f && a >= prev && a > next) spline.m_pEntries[i].m_uFlags |= KeAITrackSplineResource::k_APEX_FLAG;
    }
}
} // namespace

TEST(KeAIVehicleDriveTrack, BrakesBeforeHairpinAndHoldsTheLineOnAnOval)
{
    KeAITrackSplineResource spline;
    spline.IncRef();
    BuildOval(spline, 200.0f, 12.0f);
    ASSERT_EQ(spline.m_bClosed, 1u);
    MarkApexes(spline);

    KinematicCar car;
    car.m_position = KeVector4(0, 0, 2, 1);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    tracker.SetPosition(car.m_position);
    KeAIVehicleDriveTrack ctrl;
    ctrl.Init(&tracker, &car);

    const float dt = 1.0f / 60.0f;
    // -1 means not recorded yet, so the checks at the end also fail if the event never happened.
    float firstBrakeZ = -1.0f;
    float maxSpeedOnStraight = 0.0f;
    float speedAtHairpin = -1.0f;
    float maxOutside = 0.0f;
    float travelled = 0.0f;
    const float lap = spline.GetTotalLength();
    // Ends after 1.2 laps, or after 120 simulated seconds if the car does not get that far.
    for (int i = 0; i < 60 * 120 && travelled < lap * 1.2f; ++i)
    {
        tracker.Update(car.m_position);
        ctrl.Update(dt);
        // Limits the samples to the first run down the straight. The car passes the same
        // coordinates again after a lap, and the limit on travelled distance keeps that second
        // pass out.
        if (car.m_position.z < 200.0f && car.m_position.x < 1.0f && travelled < 200.0f)
        {
            if (ctrl.m_fBrake == 1.0f && firstBrakeZ < 0.0f) firstBrakeZ = car.m_position.z;
            if (car.m_speed > maxSpeedOnStraight) maxSpeedOnStraight = car.m_speed;
        }
        // Takes one sample when the car first passes z = 209. That is deep in the bend, whose
        // centre line reaches z = 212.
        if (speedAtHairpin < 0.0f && car.m_position.z > 209.0f) speedAtHairpin = car.m_speed;
        maxOutside = std::fmax(maxOutside, tracker.m_fOutsideDistance);
        const KeVector4 before = car.m_position;
        car.Step(ctrl, dt);
        // Adds up the distance actually moved, not the tracker's distance, so crossing the start
        // needs no correction.
        travelled += (car.m_position - before).Length3();
    }
    EXPECT_GT(travelled, lap) << "completes a lap";
    EXPECT_GT(firstBrakeZ, 0.0f) << "brakes on the straight";
    EXPECT_LT(firstBrakeZ, 200.0f);
    EXPECT_GT(maxSpeedOnStraight, 20.0f);
    EXPECT_GT(speedAtHairpin, 0.0f);
    EXPECT_LT(speedAtHairpin, maxSpeedOnStraight * 0.7f) << "slowed for the hairpin";
    EXPECT_EQ(maxOutside, 0.0f) << "never leaves the road";
}

TEST(KeAIVehicleDriveTrack, TargetRatioOffsetsAndZeroSteerLock)
{
    KeAITrackSplineResource spline;
    spline.IncRef();
    KeCoreArray<KeAITrackSplineResource::CreateEntry> pts;
    // An open straight of ten points, 6 m wide, with the left edge at x = 3 and the right edge at
    // x = -3.
    for (int i = 0; i < 10; ++i) AddPoint(pts, 0.0f, 10.0f * static_cast<float>(i), 3.0f);
    spline.CreateFromPoints(pts, 0, 0.5f, 20.0f);
    KinematicCar car;
    car.m_position = KeVector4(0, 0, 5, 1);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    tracker.SetPosition(car.m_position);
    KeAIVehicleDriveTrack ctrl;
    ctrl.Init(&tracker, &car);

    // An edge margin keeps the aimed-for point, here and down the track, that
    // far inside both edges of the 6 m road; one wider than half the road
    // keeps it on the centre line.
    struct Case { float ratio, margin, targetX; } cases[] = {
        {-1.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.0f}, {1.0f, 0.0f, -3.0f},
        {0.0f, 1.0f, 2.0f},  {1.0f, 1.0f, -2.0f}, {0.25f, 1.0f, 1.5f}, {0.0f, 4.0f, 0.0f}};
    // The target is x = 3 - 6 * ratio, then limited by the margin. Ratio 0.25 with margin 1 stays
    // at 1.5 because that is already within 2 of the centre; the margin clamps and does not
    // rescale. A negative ratio selects no side and gives x = 0 on this road.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << " margin " << c.margin);
        ctrl.m_fTargetRatio = c.ratio;
        ctrl.m_fEdgeMargin = c.margin;
        // A time step of zero is enough: the targets and the steering are recomputed from the
        // current state.
        ctrl.Update(0.0f);
        EXPECT_NEAR(ctrl.m_mTarget.Pos().x, c.targetX, 1e-4f);
        EXPECT_NEAR(ctrl.m_mSteerTarget.Pos().x, c.targetX, 1e-4f);
    }
    // The last case left a margin of 4, which would pull the target to the centre and leave
    // nothing to steer towards.
    ctrl.m_fEdgeMargin = 0.0f;
    ctrl.m_fTargetRatio = 0.0f; // aim at the left edge (+X): steer positive
    ctrl.Update(0.0f);
    EXPECT_GT(ctrl.m_fSteer, 0.0f);
    car.m_maxSteer = 0.0f;
    ctrl.Update(0.0f);
    // A car that cannot steer gets exactly 0, not the result of a division by its zero lock.
    EXPECT_EQ(ctrl.m_fSteer, 0.0f);

    KeAIVehicleDriveTrack idle;
    idle.m_fAccel = 0.25f;
    idle.Update(0.0f);
    EXPECT_EQ(idle.m_fAccel, 0.25f) << "no owner, no tracker: unchanged";
}
