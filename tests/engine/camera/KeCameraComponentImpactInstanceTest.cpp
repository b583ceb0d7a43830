#include "engine/camera/KeCameraComponentImpactInstance.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

TEST(KeCameraComponentImpactInstance, ImpactKicksShakesAtLeastShakeAngleAndIgnoresSecondHit)
{
    KeCameraComponentImpactDef def;
    KeCameraSubject subject;
    KeCameraComponentImpactInstance impact;
    KeCameraComponentCommon common{1.0f / 60, &subject, 1};
    KeVector4 local;
    impact.UpdateImpactShake(common, KeMatrix4(), local, def);
    common.m_uReset = 0;

    subject.m_uImpactThisFrame = 1;
    subject.m_impactDirection = KeVector4(1, 0, 0, 0);
    subject.m_fImpactStrength = 0.1f;
    local = KeVector4();
    impact.UpdateImpactShake(common, KeMatrix4(), local, def);
    EXPECT_EQ(impact.m_uActive, 1u);
    EXPECT_GT(local.x, 0.0f);
    EXPECT_FLOAT_EQ(impact.m_fShakeAmount, 3.0f * 3.14159265f / 180.0f);
    EXPECT_NE(impact.m_rotation, KeMatrix4());

    subject.m_fImpactStrength = 50.0f;
    const float amount = impact.m_fShakeAmount;
    impact.UpdateImpactShake(common, KeMatrix4(), local, def);
    EXPECT_LT(impact.m_fShakeAmount, amount) << "second hit while active is ignored";

    subject.m_uImpactThisFrame = 0;
    for (int i = 0; i < 60; ++i) impact.UpdateImpactShake(common, KeMatrix4(), local, def);
    EXPECT_EQ(impact.m_fShakeAmount, 0.0f);
    EXPECT_EQ(impact.m_rotation, KeMatrix4());
}
