/*
 * Checks that a batch of vertical rays, fired together through one ray group, gives each ray its
 * nearest hit, and that a second batch gives hits that follow the rays' new places. GroupScene
 * puts a wavy mesh ground, a ball above it and the group into one world. Aim sets a ray's segment
 * and marks it as requested; ExecuteAllRayCasts then casts the marked rays and clears the marks,
 * so a ray has to be aimed again before the next batch that should cast it.
 */
#include "engine/collision/KeCollisionRayGroup.h"

#include <memory>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionWorld.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"

namespace
{
struct GroupScene
{
    KeCollisionTestScenes::HeightField field;
    std::unique_ptr<KeCollisionResourceMesh> mesh;
    KeCollisionObject ground;
    KeCollisionObject ball;
    KeCollisionRayGroup group;
    KeCollisionWorld world;

    GroupScene()
    {
        field.Build(20, 2.0f);
        mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 10.0f);
        ground.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        ground.SetShape(KeCollisionShapeMesh::Create(mesh.get()));
        world.Add(&ground);
        ball.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        ball.SetShape(KeCollisionShapeSphere::Create(0.5f));
        ball.SetWorldTransform(KeMatrix4::Translation(KeVector4(5.3f, 8, 5.3f, 1)));
        world.Add(&ball);
        group.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&group);
        group.ReserveRays(4);
    }
    // The world is declared last and so is destroyed first; the objects are taken out here, while
    // it and they all still exist.
    ~GroupScene()
    {
        world.Remove(&group);
        world.Remove(&ball);
        world.Remove(&ground);
    }
    void Aim(uint32_t i, float x, float z)
    {
        // The segment runs from y 15 down to y -15, so it can pass the ball's top at 8.5 and go on
        // through the ground.
        group.GetRay(i).SetSegment(KeVector4(x, 15, z, 0), KeVector4(0, -30, 0, 0));
        group.GetRay(i).m_requested = 1;
    }
};
const float k_places[4][2] = {{-7.3f, 3.1f}, {0.7f, 0.2f}, {5.3f, 5.3f}, {8.9f, -9.5f}};
}

TEST(KeCollisionRayGroupTest, EveryRequestedRayFindsItsNearestHit)
{
    GroupScene s;
    for (uint32_t i = 0; i < 4; ++i) s.Aim(i, k_places[i][0], k_places[i][1]);
    s.group.ExecuteAllRayCasts(0xFFFFFFFF, nullptr, 0);
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const InternalRay& ray = s.group.GetRay(i);
        ASSERT_EQ(ray.GetHitCount(), 1u);
        EXPECT_EQ(ray.m_requested, 0u);
        // Ray 2 goes straight down through the ball at (5.3, 5.3): centre height 8 plus radius 0.5
        // gives 8.5, which is met before the ground below.
        const float expected = i == 2 ? 8.5f : s.field.SurfaceHeight(k_places[i][0], k_places[i][1]);
        EXPECT_NEAR(ray.GetResult(0).m_position.y, expected, 1e-3f);
    }
    EXPECT_EQ(s.group.GetRay(2).GetResult(0).m_pObject, &s.ball);
}

TEST(KeCollisionRayGroupTest, RetestKeepsHitsThatStillHold)
{
    GroupScene s;
    s.group.m_retest = 1;
    s.Aim(0, 1.3f, 1.2f);
    s.Aim(1, -3.3f, 4.4f);
    s.group.ExecuteAllRayCasts(0xFFFFFFFF, nullptr, 0);
    const float first = s.group.GetRay(0).GetResult(0).m_position.y;

    // Ray 0 moves a little within its triangle; ray 1 moves to another cell.
    s.Aim(0, 1.35f, 1.2f);
    s.Aim(1, 6.1f, -4.4f);
    s.group.ExecuteAllRayCasts(0xFFFFFFFF, nullptr, 0);
    const InternalRay& r0 = s.group.GetRay(0);
    const InternalRay& r1 = s.group.GetRay(1);
    EXPECT_EQ(r0.m_pending, 0u);
    ASSERT_EQ(r0.GetHitCount(), 1u);
    EXPECT_NEAR(r0.GetResult(0).m_position.y, s.field.SurfaceHeight(1.35f, 1.2f), 1e-4f);
    // The 0.05 m move changes the height, so a position merely carried over from the first batch
    // would fail here.
    EXPECT_NE(r0.GetResult(0).m_position.y, first);
    ASSERT_EQ(r1.GetHitCount(), 1u);
    EXPECT_NEAR(r1.GetResult(0).m_position.y, s.field.SurfaceHeight(6.1f, -4.4f), 1e-4f);

    // A ray that is not requested only has its results cleared.
    s.group.ExecuteAllRayCasts(0xFFFFFFFF, nullptr, 0);
    EXPECT_EQ(s.group.GetRay(0).GetHitCount(), 0u);
}
