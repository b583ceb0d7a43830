/*
 * Checks the intro camera's easing between shapes, its sideways shift and its orbit by stepping
 * Update with fixed times. IntroFixture gives each test a camera already started on a subject at
 * the origin, so that expected target points follow from the shape alone.
 */
#include "game/vehicle/VehicleIntroCamera.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Gives the length of the shift without its direction.
float SideShift(const KeCameraInfo& info, const KeVector4& target)
{
    // The target point moves by the sideways shift alone.
    const KeVector4 d = info.m_target - target;
    return std::sqrt(d.Dot3(d));
}

// A camera that has started on a subject standing at the origin (centre of
// mass at the origin, so the target point is offset y above it).
struct IntroFixture
{
    IntroFixture() : camera("CameraIntro")
    {
        subject.m_comOffset = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
        camera.SetSubject(&subject, true);
        // Starts the camera without passing time, so the tests begin from a settled first shape.
        camera.Update(0.0f);
    }
    // Declared before the camera, which is given its address, so it is destroyed after it.
    KeCameraSubject subject;
    VehicleIntroCamera camera;
};
}  // namespace

TEST(VehicleIntroCameraTest, EasesToTheTargetShapeInTheGivenTime)
{
    IntroFixture f;
    // A copy, so the updates below leave it unchanged for the comparisons.
    const VehicleIntroParams start = f.camera.GetCurrentParams();
    VehicleIntroParams p;
    p.m_fRadius = 20.0f;
    p.m_fOffset = 1.0f;
    p.m_fOffsetY = 2.0f;
    p.m_fFovDegs = 70.0f;
    p.m_fElevationDegs = 60.0f;
    p.m_fSpeed = 3.0f;
    f.camera.SetTargetParams(p, 0.75f);
    // The first update with no time passed leaves the start shape.
    f.camera.Update(0.0f);
    EXPECT_FLOAT_EQ(start.m_fRadius, f.camera.GetCurrentParams().m_fRadius);
    // 45 steps of 1/60 s are exactly the 0.75 s asked for.
    for (unsigned int i = 0; i < 45; ++i)
        f.camera.Update(1.0f / 60.0f);
    const VehicleIntroParams& now = f.camera.GetCurrentParams();
    EXPECT_FLOAT_EQ(20.0f, now.m_fRadius);
    EXPECT_FLOAT_EQ(1.0f, now.m_fOffset);
    EXPECT_FLOAT_EQ(2.0f, now.m_fOffsetY);
    EXPECT_FLOAT_EQ(70.0f, now.m_fFovDegs);
    EXPECT_FLOAT_EQ(60.0f, now.m_fElevationDegs);
    // Speed is not part of the easing: the target's 3.0 is ignored and the starting speed stays.
    EXPECT_FLOAT_EQ(start.m_fSpeed, now.m_fSpeed);
    EXPECT_FLOAT_EQ(70.0f, f.camera.GetInfo().m_fFovDegs);
}

TEST(VehicleIntroCameraTest, SideShiftIsWholeAfterHalfASecond)
{
    IntroFixture f;
    const KeVector4 target(0.0f, f.camera.GetCurrentParams().m_fOffsetY, 0.0f, 0.0f);
    f.camera.m_fSideOffsetTarget = 1.0f;
    f.camera.Update(0.0f);
    EXPECT_NEAR(0.0f, SideShift(f.camera.GetInfo(), target), 1e-5f);
    float previous = 0.0f;
    for (unsigned int i = 0; i < 30; ++i)
    {
        f.camera.Update(1.0f / 60.0f);
        const float shift = SideShift(f.camera.GetInfo(), target);
        // The shift may never move back, apart from rounding.
        EXPECT_GE(shift + 1e-5f, previous) << i;
        previous = shift;
    }
    // 30 steps make the half second, and a target of 1.0 then stands for a shift of 3 units.
    EXPECT_NEAR(3.0f, previous, 1e-4f);
    // Compared exactly: summed steps of 1/60 need not reach 1.0 precisely, so the blend has to
    // land on its end value.
    EXPECT_EQ(1.0f, f.camera.m_fSideOffsetBlend);
}

TEST(VehicleIntroCameraTest, OrbitStaysWithinATurnAndHighElevationLooksDown)
{
    struct Case
    {
        float speed;
        float dt;
    };
    // Covers an ordinary step, a fast orbit, a backwards one and a huge time step. The angle must
    // come back between 0 and 2 pi each time, even for 7.0 over 1000 s.
    const Case cases[] = {{0.15f, 1.0f / 60.0f}, {100.0f, 0.5f}, {-4.0f, 0.3f}, {7.0f, 1000.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.speed);
        IntroFixture f;
        f.camera.m_setup.m_fSpeed = c.speed;
        f.camera.m_setup.m_fElevationDegs = 89.0f;
        // Called after m_setup is edited directly, so that the camera takes up the new values.
        f.camera.OnParamChanged();
        for (unsigned int i = 0; i < 50; ++i)
        {
            f.camera.Update(c.dt);
            ASSERT_GE(f.camera.m_fOrbitAngle, 0.0f);
            ASSERT_LE(f.camera.m_fOrbitAngle, 6.2831853f);
        }
        const KeVector4 d = f.camera.GetInfo().m_position - f.camera.GetInfo().m_target;
        // At 89 degrees the height is about 0.9998 of the distance. The 0.99 limit corresponds to
        // roughly 82 degrees.
        EXPECT_GT(d.y, 0.99f * std::sqrt(d.Dot3(d)));
    }
}
