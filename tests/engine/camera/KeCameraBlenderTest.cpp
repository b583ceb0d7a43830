/*
 * Blends two camera infos along a line and along an arc and checks the result read from GetInfo().
 * The weight t belongs to the first info: 1 gives a and 0 gives b, the reverse of the usual
 * interpolation order.
 */
#include "engine/camera/KeCameraBlender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
KeCameraInfo MakeInfo(KeVector4 pos, KeVector4 target, float fov)
{
    KeCameraInfo i;
    i.m_position = pos;
    i.m_target = target;
    i.m_fFovDegs = fov;
    return i;
}
} // namespace

TEST(KeCameraBlender, LinearBlendEndsAndMidpoint)
{
    const KeCameraInfo a = MakeInfo({0, 0, 0, 0}, {0, 0, 10, 0}, 40);
    const KeCameraInfo b = MakeInfo({10, 2, 0, 0}, {4, 0, 10, 0}, 60);
    KeCameraBlender blender;
    blender.LinearBlend(0.5f, a, b, 1);
    EXPECT_NEAR(blender.GetInfo().m_position.x, 5.0f, 1e-5f);
    // Halfway between 40 and 60 degrees; x is likewise halfway between 0 and 10.
    EXPECT_NEAR(blender.GetInfo().m_fFovDegs, 50.0f, 1e-4f);
    blender.LinearBlend(1.0f, a, b, 1);
    EXPECT_NEAR(blender.GetInfo().m_position.x, 0.0f, 1e-6f);
    blender.LinearBlend(0.0f, a, b, 1);
    EXPECT_EQ(blender.GetInfo().m_position, b.m_position);
    blender.LinearBlend(1.0f, a, b, 0);
    EXPECT_EQ(blender.GetInfo().m_position, b.m_position);
}

TEST(KeCameraBlender, SphericalBlendKeepsDistanceAndTurnsAQuarterAtHalf)
{
    // Same target, eyes 5 m away on opposite sides about the vertical.
    const KeCameraInfo a = MakeInfo({0, 0, -5, 0}, {0, 0, 0, 0}, 45);
    const KeCameraInfo b = MakeInfo({0, 0, 5, 0}, {0, 0, 0, 0}, 45);
    KeCameraBlender blender;
    // Both eyes are 5 from the shared target, so the distance must hold for each t. A straight
    // blend would run through the target at 0.5.
    for (float t : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f})
    {
        SCOPED_TRACE(t);
        blender.SphericalBlend(t, a, b, 1);
        EXPECT_NEAR(blender.GetInfo().m_position.Length3(), 5.0f, 1e-4f);
    }
    blender.SphericalBlend(0.5f, a, b, 1);
    // The eyes are opposite each other, so the half turn may go round either side; x may be 5 or
    // -5, hence the absolute value.
    EXPECT_NEAR(std::fabs(blender.GetInfo().m_position.x), 5.0f, 1e-3f);
    EXPECT_NEAR(blender.GetInfo().m_position.z, 0.0f, 1e-3f);

    blender.SphericalBlend(2.0f, a, b, 0);
    EXPECT_NEAR(blender.GetInfo().m_position.z, -5.0f, 1e-4f) << "t above 1 clamps to a";
    blender.SphericalBlend(-0.5f, a, b, 0);
    EXPECT_NEAR(blender.GetInfo().m_position.z, 5.0f, 1e-4f) << "t below 0 clamps to b";
}
