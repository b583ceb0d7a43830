#include "engine/camera/KeCameraComponentCollisionInstance.h"

#include "engine/camera/KeCameraInfo.h"
#include "engine/camera/KeCameraSubject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A wall: the plane z = wallZ, normal -Z, facing a target at the origin; the
// sphere check pushes out by a fixed vector when set.
class Wall : public KeCameraComponentCollisionInstance::Interface
{
public:
    float m_wallZ = -3.0f;
    KeVector4 m_normal{0, 0, 1, 0};
    KeVector4 m_push;
    int m_sphereCalls = 0;
    unsigned int RayCast(const KeVector4& start, const KeVector4& d, KeVector4& outPos, KeVector4& outNormal) override
    {
        if (d.z >= 0.0f) return 0;
        const float t = (m_wallZ - start.z) / d.z;
        if (t < 0.0f || t > 1.0f) return 0;
        outPos = start + d * t;
        outNormal = m_normal;
        return 1;
    }
    unsigned int SphereCheck(const KeVector4&, float, KeVector4& outPush) override
    {
        ++m_sphereCalls;
        outPush = m_push;
        return m_push.LengthSquared3() > 0.0f;
    }
};
} // namespace

TEST(KeCameraComponentCollisionInstance, NoInterfacePassesPositionUnchanged)
{
    KeCameraSubject subject;
    KeCameraComponentCollisionDef def;
    KeCameraComponentCollisionInstance coll;
    KeCameraInfo info;
    info.m_position = KeVector4(0, 2, -10, 0);
    KeCameraComponentCommon common{0.016f, &subject, 1};
    coll.Update(common, info, def);
    common.m_uReset = 0;
    coll.Update(common, info, def);
    EXPECT_EQ(info.m_position, KeVector4(0, 2, -10, 0));
    EXPECT_EQ(coll.m_pInfo, nullptr);
}

TEST(KeCameraComponentCollisionInstance, RayHitPullsCameraInFrontOfWallOnReset)
{
    KeCameraSubject subject;
    KeCameraComponentCollisionDef def;
    KeCameraComponentCollisionInstance coll;
    Wall wall;
    coll.m_pInterface = &wall;
    KeCameraInfo info;
    info.m_position = KeVector4(0, 0, -10, 0);
    KeCameraComponentCommon common{0.016f, &subject, 1};
    coll.Update(common, info, def);
    EXPECT_EQ(coll.m_uRayHit, 1u);
    EXPECT_NEAR(info.m_position.z, -2.9f, 1e-5f);
}

TEST(KeCameraComponentCollisionInstance, MinDistanceSlidesAlongSurfaceWithoutPushMode)
{
    KeCameraSubject subject;
    KeCameraComponentCollisionDef def;
    def.m_bPushMode = 0;
    KeCameraComponentCollisionInstance coll;
    Wall wall;
    wall.m_wallZ = -0.5f;
    coll.m_pInterface = &wall;
    KeCameraInfo info;
    info.m_position = KeVector4(0, 0, -10, 0);
    KeCameraComponentCommon common{0.016f, &subject, 1};
    coll.Update(common, info, def);
    // Look vector along the normal: slide along (0,-1,0) x normal, ending at the minimum distance.
    EXPECT_NEAR((info.m_position - info.m_target).Length3(), def.m_fMinDistance, 1e-4f);
    EXPECT_NEAR(info.m_position.z, -0.4f, 1e-5f);
    EXPECT_TRUE(KeIsFinite4(info.m_position));
}

TEST(KeCameraComponentCollisionInstance, SpherePushRenewsTimerOnceAndBlendsBack)
{
    KeCameraSubject subject;
    KeCameraComponentCollisionDef def;
    KeCameraComponentCollisionInstance coll;
    Wall wall;
    wall.m_wallZ = -100.0f;
    wall.m_push = KeVector4(0, 1, 0, 0);
    coll.m_pInterface = &wall;
    KeCameraInfo info;
    KeCameraComponentCommon common{0.05f, &subject, 1};
    info.m_position = KeVector4(0, 0, -10, 0);
    coll.Update(common, info, def);
    EXPECT_EQ(coll.m_uSphereHit, 1u);
    EXPECT_FLOAT_EQ(coll.m_fBlendTimer, def.m_fBlendTime);
    EXPECT_FLOAT_EQ(info.m_position.y, 1.0f) << "a reset snaps to the pushed place";
    common.m_uReset = 0;
    wall.m_push = KeVector4();
    info.m_position = KeVector4(0, 0, -10, 0);
    coll.Update(common, info, def);
    EXPECT_GT(info.m_position.y, 0.0f);
    EXPECT_LT(info.m_position.y, 1.0f) << "eases back towards the free place";
    for (int i = 0; i < 20; ++i)
    {
        info.m_position = KeVector4(0, 0, -10, 0);
        coll.Update(common, info, def);
    }
    EXPECT_NEAR(info.m_position.y, 0.0f, 1e-5f);
}
