#include "engine/render/KeRenderCullPlanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Row-vector perspective projection looking down +z: clip = (x*xs, y*ys, z*a + b, z).
KeMatrix4 Perspective(float fovY, float aspect, float nearZ, float farZ)
{
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    const float xs = ys / aspect;
    const float a = farZ / (farZ - nearZ);
    const float b = -nearZ * farZ / (farZ - nearZ);
    return KeMatrix4(KeVector4(xs, 0, 0, 0), KeVector4(0, ys, 0, 0), KeVector4(0, 0, a, 1), KeVector4(0, 0, b, 0));
}

// A 90-degree square frustum with the camera at the origin: the side planes are
// x = +-z and y = +-z, the far plane z = 100.
KeRenderCullPlanes SquareFrustum()
{
    KeRenderCullPlanes planes;
    planes.CalculateCullingPlanes(Perspective(1.5707964f, 1.0f, 1.0f, 100.0f));
    return planes;
}
} // namespace

TEST(KeRenderCullPlanesTest, BoundaryRulesAreInclusive)
{
    // With an identity view-projection the planes are exact: x, y in [-1, 1], z <= 1.
    KeRenderCullPlanes planes;
    planes.CalculateCullingPlanes(KeMatrix4Identity);
    struct Case
    {
        const char* what;
        KeVector4 sphere;
        unsigned int culled;
    } cases[] = {
        {"radius 0 exactly on the left plane", {-1, 0, 0, 0}, 0},
        {"outside left by exactly its radius", {-3, 0, 0, 2}, 0},
        {"outside left by more than its radius", {-3.0001f, 0, 0, 2}, 1},
        {"outside top by exactly its radius", {0, 1.5f, 0, 0.5f}, 0},
        {"outside far by exactly its radius", {0, 0, 3, 2}, 0},
        {"outside far by more than its radius", {0, 0, 3.001f, 2}, 1},
        {"far on the near side: there is no near plane", {0, 0, -1000, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(planes.IsCulled(c.sphere), c.culled);
    }
}

TEST(KeRenderCullPlanesTest, PerspectiveFrustum)
{
    const KeRenderCullPlanes planes = SquareFrustum();
    struct Case
    {
        const char* what;
        KeVector4 sphere;
        unsigned int culled;
    } cases[] = {
        {"inside", {0, 0, 10, 1}, 0},
        {"straddling the top plane", {0, 10.5f, 10, 1}, 0},
        {"well outside the left plane", {-20, 0, 10, 1}, 1},
        {"far beyond the far plane", {0, 0, 500, 1}, 1},
        {"behind the camera inside the side wedge", {0, 0, -0.5f, 1}, 0},
        {"beside the camera outside the right plane", {20, 0, 1, 1}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(planes.IsCulled(c.sphere), c.culled);
    }
}

TEST(KeRenderCullPlanesTest, NanSphereCountsAsOutside)
{
    const KeRenderCullPlanes planes = SquareFrustum();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(planes.IsCulled(KeVector4(nan, 0, 10, 1)), 1u);
    EXPECT_EQ(planes.IsCulled(KeVector4(0, 0, 10, nan)), 1u);
}

TEST(KeRenderCullPlanesTest, WorldMatrixMovesTheCentreButNotTheRadius)
{
    const KeRenderCullPlanes planes = SquareFrustum();
    // Scaled by 2 and moved to z = 10: a unit sphere at x = 5.4 lands at x = 10.8,
    // outside the right plane (x = 10 there) by more than the unscaled radius 0.5.
    const KeMatrix4 world = KeMatrix4::Scale(2, 2, 2) * KeMatrix4::Translation(KeVector4(0, 0, 10, 1));
    EXPECT_EQ(planes.IsCulled(KeVector4(5.4f, 0, 0, 0.5f), world), 1u);
    // The same sphere scaled would have radius 1 and straddle the plane.
    EXPECT_EQ(planes.IsCulled(KeVector4(10.8f, 0, 10, 1.0f)), 0u);
    EXPECT_EQ(planes.IsCulled(KeVector4(2, 0, 0, 0.5f), world), 0u);
}

TEST(KeRenderCullPlanesTest, DegenerateMatrixGivesPlanesThatNeverCull)
{
    KeRenderCullPlanes planes;
    planes.CalculateCullingPlanes(KeMatrix4Zero);
    for (const KeVector4& row : planes.m_sides)
        EXPECT_EQ(row, KeVector4Zero);
    EXPECT_EQ(planes.m_far, KeVector4Zero);
    EXPECT_EQ(planes.IsCulled(KeVector4(1e6f, -1e6f, 3, 0)), 0u);
}

TEST(KeRenderCullPlanesTest, PlanesAreStoredTransposedAndNormalised)
{
    const KeRenderCullPlanes planes = SquareFrustum();
    for (unsigned int plane = 0; plane < 4; ++plane)
    {
        SCOPED_TRACE(plane);
        const KeVector4 normal(planes.m_sides[0][plane], planes.m_sides[1][plane], planes.m_sides[2][plane], 0);
        EXPECT_NEAR(normal.Length3(), 1.0f, 1e-6f);
        // Every side plane of this frustum passes through the camera.
        EXPECT_NEAR(planes.m_sides[3][plane], 0.0f, 1e-6f);
    }
    EXPECT_NEAR(planes.m_far.z, -1.0f, 1e-6f);
    EXPECT_NEAR(planes.m_far.w, 100.0f, 1e-3f);
}
