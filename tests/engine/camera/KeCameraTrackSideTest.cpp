#include "engine/camera/KeCameraTrackSide.h"

#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class Owner : public KeCameraTrackSide::Interface
{
public:
    KeVector4 m_candidate{20, 2, 0, 0};
    float m_hold = 0.0f;
    float m_shake = 0.0f;
    int m_finds = 0, m_others = 0;
    unsigned int OnFindNewPosition(KeVector4& outPosition, float) override
    {
        ++m_finds;
        outPosition = m_candidate;
        return 1;
    }
    unsigned int OnGetIsCameraValid(const KeVector4&) override { return 1; }
    unsigned int OnDistanceToFar(float distance) override { return distance > 100.0f; }
    float OnGetShakeIntensity(const KeVector4&) override { return m_shake; }
    float OnUseTrackSideOtherCamera() override
    {
        ++m_others;
        return m_hold;
    }
};
} // namespace

TEST(KeCameraTrackSide, ResetFindsPlaceAndFovStaysInRange)
{
    KeCameraTrackSide cam("Trackside");
    Owner owner;
    cam.m_pInterface = &owner;
    KeCameraSubject subject;
    cam.SetSubject(&subject, true);
    cam.Update(1.0f / 60);
    EXPECT_EQ(owner.m_finds, 1);
    EXPECT_EQ(cam.m_uCutCount, 1u);
    EXPECT_EQ(cam.m_bValid, 1u);
    EXPECT_NEAR(cam.GetInfo().m_position.x, 20.0f, 1e-4f);
    for (float z : {0.0f, 30.0f, 90.0f, 0.001f})
    {
        SCOPED_TRACE(z);
        subject.m_transform.r[3] = KeVector4(20, 2, z, 1);
        cam.Update(1.0f / 60);
        EXPECT_GE(cam.GetInfo().m_fFovDegs, 10.0f);
        EXPECT_LE(cam.GetInfo().m_fFovDegs, 35.0f);
        EXPECT_TRUE(KeIsFinite4(cam.GetInfo().m_position));
    }
}

TEST(KeCameraTrackSide, TooClosePlaceIsRejectedAndOwnerChoosesHold)
{
    KeCameraTrackSide cam("Trackside");
    Owner owner;
    owner.m_candidate = KeVector4(3, 0, 0, 0);
    owner.m_hold = 7.0f;
    cam.m_pInterface = &owner;
    KeCameraSubject subject;
    cam.SetSubject(&subject, true);
    cam.Update(1.0f / 60);
    EXPECT_EQ(cam.m_bValid, 0u);
    EXPECT_EQ(owner.m_others, 1);
    EXPECT_FLOAT_EQ(cam.m_fHoldTime, 7.0f);
}

TEST(KeCameraTrackSide, NoSubjectOrNoInterfaceIsHarmless)
{
    KeCameraTrackSide cam("Trackside");
    cam.Update(1.0f / 60); // no subject: nothing happens
    EXPECT_EQ(cam.m_uCutCount, 0u);
    KeCameraSubject subject;
    subject.m_transform.r[3] = KeVector4(5, 0, 5, 1);
    cam.SetSubject(&subject, true);
    cam.Update(1.0f / 60);
    EXPECT_EQ(cam.m_bValid, 0u);
    EXPECT_EQ(cam.GetInfo().m_position, KeVector4(0, 0, 0, 0)) << "no place found: eye at the origin";
    EXPECT_NEAR(cam.GetInfo().m_target.x, 5.0f / std::sqrt(51.0f), 1e-4f) << "still looks at the subject";
    EXPECT_TRUE(std::isfinite(cam.GetInfo().m_fFovDegs));
}

TEST(KeCameraTrackSide, ShakeDecaysAtFalloffRate)
{
    KeCameraTrackSide cam("Trackside");
    Owner owner;
    owner.m_shake = 1.0f;
    cam.m_pInterface = &owner;
    KeCameraSubject subject;
    subject.m_velocity = KeVector4(0, 0, 20, 0);
    cam.SetSubject(&subject, true);
    cam.Update(0.1f);
    EXPECT_FLOAT_EQ(cam.m_fShakeAmount, 1.0f);
    owner.m_shake = 0.0f;
    cam.Update(0.1f);
    EXPECT_NEAR(cam.m_fShakeAmount, 1.0f - 0.075f, 1e-5f);
}
