/*
 * Pins the arithmetic behind cascaded shadow maps to worked numbers, without opening a render
 * manager. View half angles become tangents, the tangents with a near and a far distance become a
 * bounding sphere, and the sphere's radius sets the step to which the light's camera position is
 * snapped. Separate tests cover the atlas size and receiver constants derived from the task
 * parameters, and the packing of a depth into four bytes. Each test builds its own inputs, so none
 * relies on another having run.
 */
#include "engine/scene/KeSceneShadowCascades.h"

#include "engine/scene/KeSceneTaskParams.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KeSceneShadowCascades;

namespace
{
// The view of the worked example: fov 0.4, aspect 16/9, near 0.1.
KeSceneNodeCamera::Data View()
{
    KeSceneNodeCamera::Data view;
    view.m_fFov = 0.4f;
    view.m_fAspect = 16.0f / 9.0f;
    view.m_fNear = 0.1f;
    view.m_uPerspective = 1;
    return view;
}
} // namespace

TEST(KeSceneShadowCascadesTest, TwoCascadesOfTheDefaultViewFitTheirSpheres)
{
    float hx = 0.0f, hy = 0.0f;
    GetHalfAngles(View(), hx, hy);
    EXPECT_FLOAT_EQ(hx, 0.375f);
    EXPECT_FLOAT_EQ(hy, 0.25f);
    const struct
    {
        float m_near, m_far, m_centre, m_radius;
    } cases[] = {{0.1f, 25.0f, 14.4945f, 15.7465f}, {25.0f, 125.0f, 86.6206f, 70.0905f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_far);
        Sphere sphere = {};
        ASSERT_EQ(FitSphere(std::tan(hx), std::tan(hy), c.m_near, c.m_far, sphere), 1u);
        // The radius reaches from the centre to the far corners: for the first slice sqrt((25 -
        // 14.4945)^2 + 25^2 * (tan(0.375)^2 + tan(0.25)^2)) = sqrt(110.4 + 137.6), about 15.75.
        // The near corners are closer to the centre, so they are enclosed too.
        EXPECT_NEAR(sphere.m_fCentreDistance, c.m_centre, 1e-3f);
        EXPECT_NEAR(sphere.m_fRadius, c.m_radius, 1e-3f);
    }
}

TEST(KeSceneShadowCascadesTest, SlicesWithoutDepthOrRadiusAreSkipped)
{
    // Starting at 7 makes a stray write visible: the three rejected slices below must return 0 and
    // leave the radius as it was.
    Sphere sphere = {7.0f, 7.0f};
    EXPECT_EQ(FitSphere(0.4f, 0.3f, 25.0f, 25.0f, sphere), 0u) << "a later distance of 0";
    EXPECT_EQ(FitSphere(0.4f, 0.3f, 25.0f, 10.0f, sphere), 0u);
    EXPECT_EQ(FitSphere(0.0f, 0.0f, 0.0f, 0.0f, sphere), 0u);
    EXPECT_FLOAT_EQ(sphere.m_fRadius, 7.0f) << "nothing written";
    EXPECT_EQ(FitSphere(0.0f, 0.0f, 0.0f, 1e-3f, sphere), 1u) << "a thin slice on the axis still has a radius";
}

TEST(KeSceneShadowCascadesTest, CentresInOneSnapStepGiveOneCameraPosition)
{
    KeVector4 x, y, z;
    GetLightBasis(KeMatrix4::RotationX(-0.9f) * KeMatrix4::RotationY(0.4f), x, y, z);
    const float r = 15.7465f;
    const uint32_t dimension = 1024;
    const float step = r / 512.0f;
    // Both centres lie strictly inside the same step on every light axis.
    const KeVector4 base = x * (100.3f * step) + y * (-7.6f * step) + z * (40.2f * step);
    // Counted in steps, base sits at (100.3, -7.6, 40.2) and nudged at (100.6, -7.4, 40.1).
    // Rounding down gives (100, -8, 40) for both, while rounding to the nearest step would
    // separate them on X and Y.
    const KeVector4 nudged = base + x * (0.3f * step) + y * (0.2f * step) - z * (0.1f * step);
    const KeVector4 a = SnapPosition(base, r, dimension, 300.0f, x, y, z);
    const KeVector4 b = SnapPosition(nudged, r, dimension, 300.0f, x, y, z);
    EXPECT_NEAR((a - b).Length3(), 0.0f, 1e-4f);
    // A whole step further along X moves the camera by one step.
    const KeVector4 c = SnapPosition(base + x * step, r, dimension, 300.0f, x, y, z);
    EXPECT_NEAR((c - a).Length3(), step, 1e-3f);
    // The camera stands "Light Distance" back along the light's Z.
    EXPECT_NEAR((a - SnapPosition(base, r, dimension, 0.0f, x, y, z)).Dot3(z), 300.0f, 1e-3f);

    // The identity light looks down -z.
    GetLightBasis(KeMatrix4(), x, y, z);
    EXPECT_EQ(z, KeVector4(0, 0, -1, 0));
}

TEST(KeSceneShadowCascadesTest, AtlasAndReceiverConstantsFollowTheCount)
{
    KeSceneTaskParams params;
    params.m_fCascadeDistances[0] = 25.0f;
    params.m_fCascadeDistances[1] = 100.0f;
    params.m_uShadowDimension = 1024;
    params.m_uCascadeCount = 2;
    uint32_t w = 0, h = 0;
    GetAtlasSize(params, w, h);
    EXPECT_EQ(w, 2048u);
    EXPECT_EQ(h, 1024u);
    EXPECT_FLOAT_EQ(GetMaxShadowDistance(params), 125.0f);
    KeVector4 registers[4];
    GetFragmentConstants(params, registers);
    // The parameters hold the depth of each cascade and the register holds running sums: 25, then
    // 25 + 100. The last two come from distances this test leaves at their defaults, 150 and 400,
    // and are written although only two cascades are active.
    EXPECT_EQ(registers[0], KeVector4(25, 125, 275, 675));
    EXPECT_EQ(registers[1], KeVector4(2, 0.5f, 65, 125));
    EXPECT_EQ(registers[2], KeVector4(1, 1, 0, 0));
    EXPECT_EQ(registers[3], KeVector4(0.00078125f, 0.00078125f, 0.00078125f, 0.00078125f));

    // No cascades: a square atlas, nothing active, +infinity for 1/n.
    params.m_uCascadeCount = 0;
    GetAtlasSize(params, w, h);
    EXPECT_EQ(w, 1024u);
    EXPECT_EQ(GetMaxShadowDistance(params), 0.0f);
    GetFragmentConstants(params, registers);
    EXPECT_EQ(registers[2], KeVector4(0, 0, 0, 0));
    EXPECT_EQ(registers[1].x, 0.0f);
    EXPECT_TRUE(std::isinf(registers[1].y) && registers[1].y > 0.0f);

    // More than four is four: cameras, distances and matrix slots.
    params.m_uCascadeCount = 7;
    EXPECT_EQ(GetCount(params), 4u);
    GetAtlasSize(params, w, h);
    EXPECT_EQ(w, 4096u);
    EXPECT_FLOAT_EQ(GetMaxShadowDistance(params), 675.0f);
    GetFragmentConstants(params, registers);
    EXPECT_EQ(registers[2], KeVector4(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(registers[1].y, 0.25f);
}

TEST(KeSceneShadowCascadesTest, AtlasDepthDecodesWithTheReceiverWeights)
{
    for (float depth : {0.0f, 1e-4f, 0.25f, 0.3333333f, 0.5f, 0.7071f, 0.99f, 0.999999f})
    {
        SCOPED_TRACE(depth);
        uint8_t rgba[4];
        EncodeDepth(depth, rgba);
        // One byte resolves only 1/255, about 0.004, so this tolerance fails unless further
        // channels carry the remainder of the depth.
        EXPECT_NEAR(DecodeDepth(rgba), depth, 1e-5f);
    }
    const uint8_t white[4] = {255, 255, 255, 255};
    EXPECT_GE(DecodeDepth(white), 1.0f) << "the cleared atlas is beyond every depth";
}
