#include "engine/camera/KeCameraComponentAccelInstance.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

TEST(KeCameraComponentAccelInstance, DistancePullInAtSpeedLimits)
{
    KeCameraComponentAccelDef def;
    KeCameraSubject subject;
    KeCameraComponentAccelInstance accel;
    KeCameraComponentCommon common{0.016f, &subject, 0};
    struct Case { float mph, pullIn; } cases[] = {{10.0f, 0.0f}, {60.0f, 1.0f}, {30.0f, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mph);
        subject.m_velocity = KeVector4(0, 0, c.mph / 2.2367573f, 0);
        KeVector4 offset(0, 0, -11, 0);
        accel.UpdateDistance(common, offset, def);
        EXPECT_NEAR(-11.0f - offset.z, c.pullIn, 1e-4f);
    }
}

TEST(KeCameraComponentAccelInstance, ButtonSpringHasNoGoalAtLowSpeed)
{
    KeCameraComponentAccelDef def;
    def.m_bSpringButtons = 1;
    def.m_bSpringEnabled = 1;
    KeCameraSubject subject;
    subject.m_fPedal = 1.0f;
    subject.m_velocity = KeVector4(0, 0, 2.5f, 0);
    KeCameraComponentAccelInstance accel;
    KeCameraComponentCommon common{0.1f, &subject, 1};
    KeVector4 pos, target;
    accel.UpdatePositionAcceleration(common, pos, target, def);
    common.m_uReset = 0;
    accel.UpdatePositionAcceleration(common, pos, target, def);
    EXPECT_NEAR(accel.m_spring.m_fPosition, -0.001f, 1e-6f) << "only the resting creep";

    subject.m_velocity = KeVector4(0, 0, 3.0f, 0);
    for (int i = 0; i < 200; ++i) accel.UpdatePositionAcceleration(common, pos, target, def);
    EXPECT_NEAR(accel.m_spring.m_fPosition, -def.m_fDistMaxDist, 0.02f);
}
