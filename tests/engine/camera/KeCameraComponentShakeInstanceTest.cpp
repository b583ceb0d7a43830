#include "engine/camera/KeCameraComponentShakeInstance.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

TEST(KeCameraComponentShakeInstance, SlowOrAirborneLeavesCameraUnchangedAndFastSwingsAboutPivot)
{
    KeCameraComponentShakeDef def{0.0f, 1.0f, 60.0f, 4.0f, 6.0f, {0.1f, 0.3f, 0.8f, 0.1f, 2, 0.6f, 0.0f, 20.0f}};
    KeCameraSubject subject;
    KeCameraComponentShakeInstance shake;
    KeCameraComponentCommon common{0.1f, &subject, 0};
    const KeMatrix4 start = KeMatrix4::Translation(KeVector4(1, 2, 3, 0));
    KeMatrix4 cam = start;
    shake.UpdateSpeedShake(common, cam, def);
    EXPECT_EQ(cam, start);

    subject.m_velocity = KeVector4(0, 0, 20, 0);
    subject.m_fTimeInAir = 1.0f;
    shake.UpdateSpeedShake(common, cam, def);
    EXPECT_EQ(cam, start);
    EXPECT_EQ(shake.m_noise.m_fTime, 0.0f);

    subject.m_fTimeInAir = 0.0f;
    for (int i = 0; i < 5; ++i) shake.UpdateSpeedShake(common, cam, def);
    EXPECT_NE(cam, start);
    const KeVector4 pivot = cam.Pos() + cam.ZAxis() * 6.0f;
    EXPECT_NEAR((pivot - KeVector4(1, 2, 9, 1)).Length3(), 0.0f, 1e-4f);
}
