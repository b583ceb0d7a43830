#include "engine/camera/KeCameraComponentFovInstance.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

TEST(KeCameraComponentFovInstance, WidensWithHorizontalSpeedAndNeverOvershoots)
{
    KeCameraComponentFovDef def; // 45..65 between 40 and 120 mph
    KeCameraSubject subject;
    KeCameraComponentFovInstance fov;
    subject.m_velocity = KeVector4(0, 100, 0, 0); // vertical only
    fov.UpdateFOV(0.016f, 1, &subject, def);
    EXPECT_FLOAT_EQ(fov.m_fFovDegs, 45.0f);

    subject.m_velocity = KeVector4(0, 0, 80.0f / 2.2367573f, 0);
    fov.UpdateFOV(0.0f, 1, &subject, def);
    EXPECT_NEAR(fov.m_fFovDegs, 55.0f, 1e-3f);

    subject.m_velocity = KeVector4(0, 0, 200, 0);
    fov.UpdateFOV(1.0f, 0, &subject, def); // blend speed x dt = 40: reaches at once
    EXPECT_FLOAT_EQ(fov.m_fFovDegs, 65.0f);

    float pullIn = 0.0f;
    fov.UpdateFOVDistance(pullIn, &subject, def);
    EXPECT_GT(pullIn, 0.0f);
    def.m_fFovAdjustScaleDistance = 0.0f;
    fov.UpdateFOVDistance(pullIn, &subject, def);
    EXPECT_EQ(pullIn, 0.0f);
}

TEST(KeCameraComponentFovInstance, InvertedSpeedRangeJumpsOnlyAboveMaximum)
{
    KeCameraComponentFovDef def;
    def.m_fFovMinSpeed = 130.0f;
    KeCameraSubject subject;
    KeCameraComponentFovInstance fov;
    subject.m_velocity = KeVector4(0, 0, 110.0f / 2.2367573f, 0);
    fov.UpdateFOV(0, 1, &subject, def);
    EXPECT_FLOAT_EQ(fov.m_fFovDegs, 45.0f);
    subject.m_velocity = KeVector4(0, 0, 125.0f / 2.2367573f, 0);
    fov.UpdateFOV(0, 1, &subject, def);
    EXPECT_FLOAT_EQ(fov.m_fFovDegs, 65.0f);
}
