#include "engine/camera/KeCameraComponentEulerInstance.h"

#include "engine/camera/KeCameraMath.h"
#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KeCameraComponentEulerInstance, EulerRoundTripAndPole)
{
    struct Case { float yaw, pitch, roll; } cases[] = {{0.3f, -0.2f, 0.1f}, {-2.0f, 0.5f, -0.4f}, {1.0f, 0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.yaw);
        KeQuaternion q;
        KeCameraComponentEulerInstance::GetQuaternionfromEulers(q, c.yaw, c.pitch, c.roll);
        float y, p, r;
        KeCameraComponentEulerInstance::GetEulersFromQuaternion(q, y, p, r);
        EXPECT_NEAR(y, c.yaw, 1e-4f);
        EXPECT_NEAR(p, c.pitch, 1e-4f);
        EXPECT_NEAR(r, c.roll, 1e-4f);
    }
    // k = 2xy + 2zw exactly 1.
    float y, p, r;
    KeCameraComponentEulerInstance::GetEulersFromQuaternion(KeQuaternion(0.5f, 0.5f, 0.5f, 0.5f), y, p, r);
    EXPECT_EQ(p, 0.0f);
    EXPECT_FLOAT_EQ(r, 3.14159265f / 2.0f);
}

TEST(KeCameraComponentEulerInstance, FollowsTravelOnlyAboveThreeMph)
{
    KeCameraComponentEulerDef def;
    def.m_fVelocityBlend = 1.0f;
    KeCameraSubject subject; // facing +Z
    KeCameraComponentEulerInstance euler;
    subject.m_velocity = KeVector4(3.0f / 2.2367573f, 0, 0, 0);
    euler.Update(0.016f, &subject, 1, def);
    EXPECT_NEAR(euler.m_fYaw, 0.0f, 1e-5f);

    subject.m_velocity = KeVector4(10.0f, 0, 0, 0); // sliding sideways along +X
    euler.Update(0.016f, &subject, 1, def);
    EXPECT_NEAR(euler.m_fYaw, 3.14159265f / 2.0f, 1e-3f);
}

TEST(KeCameraComponentEulerInstance, FreeLookAtRestLeavesCameraAndLookBehindMovesAnchor)
{
    KeCameraComponentEulerDef def;
    KeCameraSubject subject;
    KeCameraComponentEulerInstance euler;
    KeCameraComponentCommon common{0.016f, &subject, 0};
    KeVector4 anchor(0, 0, 10, 0), follower(0, 0, -10, 0), up(0, 1, 0, 0);
    euler.UpdateFreeLook(common, KeVector4(), anchor, follower, up, KeVector4(0, 1, 0, 0), def);
    EXPECT_EQ(anchor, KeVector4(0, 0, 10, 0));
    EXPECT_EQ(follower, KeVector4(0, 0, -10, 0));

    subject.m_fLookX = 1.0f; // stick to +x: target swings to -X
    euler.UpdateFreeLook(common, KeVector4(), anchor, follower, up, KeVector4(0, 1, 0, 0), def);
    EXPECT_NEAR(anchor.x, -10.0f, 1e-4f);
    EXPECT_NEAR(anchor.z, 0.0f, 1e-4f);

    subject.m_fLookX = 0.0f;
    subject.m_fLookY = -1.0f;
    def.m_bLookBehind = 1;
    def.m_vLookBehindPos = KeVector4(0, 0, 5, 0);
    anchor = KeVector4(0, 0, 10, 0);
    follower = KeVector4(0, 0, -10, 0);
    euler.UpdateFreeLook(common, KeVector4(), anchor, follower, up, KeVector4(0, 1, 0, 0), def);
    EXPECT_NEAR(anchor.z, 5.0f, 1e-4f);
    EXPECT_NEAR(follower.z - anchor.z, 20.0f, 1e-4f) << "camera ends in front, looking back";
}

TEST(KeCameraComponentEulerInstance, InAirUpsideDownFreezesOutput)
{
    KeCameraComponentEulerDef def;
    KeCameraSubject subject;
    KeCameraComponentEulerInstance euler;
    euler.Update(1.0f / 60, &subject, 1, def);
    const KeQuaternion before = euler.m_outputOrientation;
    subject.m_fTimeInAir = 0.5f;
    subject.m_transform = KeMatrix4::RotationZ(3.0f); // on its roof
    for (int i = 0; i < 30; ++i) euler.Update(1.0f / 60, &subject, 0, def);
    EXPECT_NEAR(std::fabs(KeCameraMath::QuatDot(euler.m_outputOrientation, before)), 1.0f, 1e-3f);
}
