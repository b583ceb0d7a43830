#include "engine/camera/KeCameraBonnet.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

TEST(KeCameraBonnet, MountedOnBodyWithoutImpactAndSwingsWithOne)
{
    KeCameraBonnet bonnet("Bonnet");
    EXPECT_EQ(bonnet.m_params.m_euler.m_bInAirHold, 0u);
    KeCameraSubject subject;
    subject.m_transform = KeMatrix4::RotationY(0.5f);
    subject.m_transform.r[3] = KeVector4(3, 1, 2, 1);
    bonnet.SetSubject(&subject, true);
    bonnet.Update(1.0f / 60);
    const KeMatrix4& m = subject.m_transform;
    const KeVector4 eye = m.TransformPoint(KeVector4(0, 0.85f, 0.9f, 0));
    EXPECT_NEAR((bonnet.GetInfo().m_position - eye).Length3(), 0.0f, 1e-5f);
    EXPECT_NEAR((bonnet.GetInfo().m_target - (eye + m.ZAxis() * 5.0f)).Length3(), 0.0f, 1e-5f);
    EXPECT_NEAR((bonnet.GetInfo().m_up - m.YAxis()).Length3(), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(bonnet.GetInfo().m_fFovDegs, 60.0f);

    subject.m_uImpactThisFrame = 1;
    subject.m_impactDirection = KeVector4(0, 0, 1, 0);
    subject.m_fImpactStrength = 1.0f;
    bonnet.Update(1.0f / 60);
    EXPECT_GT((bonnet.GetInfo().m_position - eye).Length3(), 0.01f);
}
