/*
 * Checks the field of view helpers, the flags that a camera update clears, and the matrix built
 * from a position and a target. Update() clears the reset request before it returns, so a small
 * subclass records during OnUpdate what the camera saw.
 */
#include "engine/camera/KeCameraBase.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class CountingCamera : public KeCameraBase
{
public:
    CountingCamera() : KeCameraBase("Count") {}
    int m_updates = 0;
    unsigned int m_resetSeen = 0;

protected:
    void OnUpdate(float) override
    {
        ++m_updates;
        m_resetSeen = m_uResetRequested;
    }
};
} // namespace

TEST(KeCameraBase, GetFovAtDistanceGivesFullAngle)
{
    // A width of 20 at distance 10 gives 2 * atan(10 / 10), which is pi / 2.
    EXPECT_NEAR(KeCameraBase::GetFovAtDistance(10.0f, 20.0f), 3.14159265f / 2.0f, 1e-6f);
    // Here the angle goes into the tangent without being halved: 0.5 at aspect 2 gives about
    // 0.267.
    EXPECT_NEAR(KeCameraBase::ConvertFovXToFovY(0.5f, 2.0f), std::atan(std::tan(0.5f) / 2.0f), 1e-6f);
}

TEST(KeCameraBase, ResetRequestLastsExactlyOneUpdateAndImpactFlagIsCleared)
{
    CountingCamera cam;
    KeCameraSubject subject;
    cam.SetSubject(&subject, false);
    // A new camera starts with a reset pending, and passing false must not withdraw it.
    EXPECT_EQ(cam.GetResetRequested(), 1u) << "SetSubject(false) keeps the construction request";
    subject.m_uImpactThisFrame = 1;
    cam.Update(0.016f);
    EXPECT_EQ(cam.m_resetSeen, 1u);
    EXPECT_EQ(cam.GetResetRequested(), 0u);
    EXPECT_EQ(subject.m_uImpactThisFrame, 0u);
    cam.Update(0.016f);
    EXPECT_EQ(cam.m_resetSeen, 0u);
    cam.SetSubject(&subject, true);
    cam.Update(0.016f);
    EXPECT_EQ(cam.m_resetSeen, 1u);
}

TEST(KeCameraBase, UpdateWithoutSubjectRunsAndClearsReset)
{
    CountingCamera cam;
    cam.Update(0.016f);
    EXPECT_EQ(cam.m_updates, 1);
    EXPECT_EQ(cam.GetResetRequested(), 0u);
}

TEST(KeCameraInfo, CreateMatrixDegeneratesToZeroRowsWithoutNaN)
{
    KeCameraInfo info;
    info.m_position = KeVector4(0, 0, -5, 0);
    info.m_target = KeVector4(0, 0, 0, 0);
    KeMatrix4 m;
    info.CreateMatrix(m);
    // The view runs from z = -5 towards +z, so the first three rows are the plain axes. Row 3 is
    // the position with w set to 1, although m_position has 0 there.
    EXPECT_EQ(m.r[0], KeVector4(1, 0, 0, 0));
    EXPECT_EQ(m.r[1], KeVector4(0, 1, 0, 0));
    EXPECT_EQ(m.r[2], KeVector4(0, 0, 1, 0));
    EXPECT_EQ(m.r[3], KeVector4(0, 0, -5, 1));

    // With the target on the eye there is no direction to normalise, so the three axis rows must
    // be zero.
    info.m_target = info.m_position;
    info.CreateMatrix(m);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.r[i], KeVector4()) << i;

    info.m_target = KeVector4(0, 10, -5, 0); // looking along up
    info.CreateMatrix(m);
    // The side axis comes out as zero when the view is parallel to up, and the second row with it.
    EXPECT_EQ(m.r[0], KeVector4());
    EXPECT_EQ(m.r[1], KeVector4());
    EXPECT_TRUE(KeIsFinite4(m.r[2]));
}
