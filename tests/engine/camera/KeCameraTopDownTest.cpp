#include "engine/camera/KeCameraTopDown.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KeCameraTopDown, ResetLooksDownAtFortyFiveFromBehindAndSpeedZoomsOut)
{
    KeCameraTopDown cam("TopDown");
    KeCameraSubject subject;
    cam.SetSubject(&subject, true);
    cam.Update(1.0f / 60);
    const KeCameraInfo& info = cam.GetInfo();
    // Below 15 mph: look-ahead 5, zoom 25, rotation 180 puts the eye on -Z.
    EXPECT_NEAR(info.m_target.z, 5.0f, 1e-4f);
    EXPECT_NEAR(info.m_position.y, 25.0f * std::sin(3.14159265f / 4), 1e-3f);
    EXPECT_NEAR(info.m_position.z, 5.0f - 25.0f * std::cos(3.14159265f / 4), 1e-3f);
    EXPECT_FLOAT_EQ(info.m_fFovDegs, 50.0f);

    subject.m_velocity = KeVector4(0, 0, 70.0f / 2.2367573f, 0);
    cam.SetSubject(&subject, true);
    cam.Update(1.0f / 60);
    EXPECT_NEAR(cam.GetInfo().m_target.z, 13.5f, 1e-3f);
    EXPECT_NEAR((cam.GetInfo().m_position - cam.GetInfo().m_target).Length3(), 42.0f, 1e-3f);
}

TEST(KeCameraTopDown, HeightLagChangesDistance)
{
    KeCameraTopDown cam("TopDown");
    KeCameraSubject subject;
    cam.SetSubject(&subject, true);
    cam.Update(1.0f / 60);
    subject.m_transform.r[3].y = 5.0f; // sudden jump up
    cam.Update(1.0f / 60);
    const float dist = (cam.GetInfo().m_position - cam.GetInfo().m_target).Length3();
    EXPECT_LT(dist, 25.0f - 1.0f) << "height spring still low: distance shrinks";
}
