#include "engine/camera/KeCameraChase.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KeCameraChase, ResetPlacesEyeBehindAndAbove)
{
    KeCameraChase chase("Chase");
    KeCameraSubject subject;
    chase.SetSubject(&subject, true);
    chase.Update(1.0f / 60);
    const KeCameraInfo& info = chase.GetInfo();
    EXPECT_NEAR(info.m_position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(info.m_position.y, 1.4f + 11.0f * std::sin(0.03f), 1e-4f);
    EXPECT_NEAR(info.m_position.z, -11.0f * std::cos(0.03f), 1e-4f);
    EXPECT_NEAR(info.m_target.x, 0.0f, 1e-5f);
    EXPECT_NEAR(info.m_target.y, 1.4f, 1e-5f);
    EXPECT_NEAR(info.m_target.z, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(info.m_fFovDegs, 45.0f);
    EXPECT_FLOAT_EQ(info.m_fNear, 0.1f);
}

TEST(KeCameraChase, NoSubjectLeavesInfoAndFollowsTurnedCarStably)
{
    KeCameraChase chase("Chase");
    chase.Update(1.0f / 60);
    EXPECT_EQ(chase.GetInfo().m_position, KeVector4(1, 1, 1, 0));

    KeCameraSubject subject;
    subject.m_transform = KeMatrix4::RotationY(1.0f);
    subject.m_transform.r[3] = KeVector4(5, 0, 5, 1);
    chase.SetSubject(&subject, true);
    for (int i = 0; i < 120; ++i)
    {
        subject.m_velocity = subject.m_transform.ZAxis() * 30.0f;
        subject.m_transform.r[3] += subject.m_velocity * (1.0f / 60);
        chase.Update(1.0f / 60);
        ASSERT_TRUE(KeIsFinite4(chase.GetInfo().m_position));
    }
    // Behind the car: the eye lies against the car's forward axis.
    const KeVector4 toEye = chase.GetInfo().m_position - subject.m_transform.Pos();
    EXPECT_LT(toEye.Dot3(subject.m_transform.ZAxis()), -8.0f);
    EXPECT_GT(chase.GetInfo().m_fFovDegs, 45.0f) << "67 mph widens the view";
}
