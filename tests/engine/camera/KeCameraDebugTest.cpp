#include "engine/camera/KeCameraDebug.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

TEST(KeCameraDebug, ResetSeatsAndInputsMoveAndTurn)
{
    KeCameraDebug cam("CameraDebug");
    EXPECT_EQ(cam.GetInfo().m_position, KeVector4(10, 0, 0, 0));
    EXPECT_FLOAT_EQ(cam.GetInfo().m_fFovDegs, 60.0f);
    cam.Update(0.1f); // reset without subject
    EXPECT_EQ(cam.GetInfo().m_position, KeVector4(0, 0, 1, 0));

    cam.SetSubject(nullptr, false);
    KeCameraSubject subject;
    subject.m_transform.r[3] = KeVector4(1, 2, 3, 1);
    cam.SetSubject(&subject, true);
    cam.Update(0.1f);
    EXPECT_EQ(cam.GetInfo().m_position, KeVector4(1, 2, 3, 1));
    EXPECT_EQ(cam.GetInfo().m_target, KeVector4(1, 2, 4, 1));

    cam.Update(0.1f); // no input: nothing moves
    EXPECT_NEAR((cam.GetInfo().m_position - KeVector4(1, 2, 3, 1)).Length3(), 0.0f, 1e-6f);
    EXPECT_NEAR((cam.GetInfo().m_target - KeVector4(1, 2, 4, 1)).Length3(), 0.0f, 1e-5f);

    cam.m_fMoveForward = 1.0f;
    cam.Update(1.0f);
    EXPECT_NEAR(cam.GetInfo().m_position.z, 6.0f, 1e-5f);
    cam.m_fMoveForward = 0.0f;
    cam.m_fYawStep = 1.0f / 0.785398f * (3.14159265f / 2); // a quarter turn
    cam.Update(0.0f);
    EXPECT_NEAR(cam.GetInfo().m_target.x - cam.GetInfo().m_position.x, 1.0f, 1e-4f) << "+Z turns towards +X";
}
