#include "engine/collision/KeCollisionRay.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRayCastTriangle.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/collision/KeCollisionWorld.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"

namespace
{
constexpr uint32_t k_static = KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC;

// A world with a height-field mesh and a ray; add more objects with Add.
struct RayScene
{
    KeCollisionTestScenes::HeightField field;
    std::unique_ptr<KeCollisionResourceMesh> mesh;
    std::vector<std::unique_ptr<KeCollisionObject>> objects;
    KeCollisionRay ray;
    KeCollisionWorld world;

    RayScene()
    {
        field.Build(40, 2.0f);
        mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 20.0f);
        KeCollisionObject* ground = Add(KeCollisionShapeMesh::Create(mesh.get()), KeMatrix4());
        (void)ground;
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
    }
    ~RayScene()
    {
        world.Remove(&ray);
        for (auto& o : objects) world.Remove(o.get());
    }
    KeCollisionObject* Add(KeCollisionShape* shape, const KeMatrix4& at)
    {
        objects.push_back(std::make_unique<KeCollisionObject>());
        KeCollisionObject* o = objects.back().get();
        o->SetFlags(k_static);
        o->SetShape(shape);
        o->SetWorldTransform(at);
        world.Add(o);
        return o;
    }
};
}

TEST(KeCollisionRayTest, VerticalRaysHitTheHeightFieldAtItsHeight)
{
    RayScene scene;
    const float xs[] = {-37.3f, -10.0f, 0.5f, 13.7f, 29.9f};
    const float zs[] = {-31.1f, -2.2f, 7.0f, 38.5f};
    for (float x : xs)
        for (float z : zs)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << z);
            ASSERT_EQ(scene.ray.RayCast(KeVector4(x, 20, z, 0), KeVector4(0, -40, 0, 0), 0xFFFFFFFF, nullptr, 0), 1u);
            const KeCollisionRayCastResult& hit = scene.ray.GetResult(0);
            EXPECT_NEAR(hit.m_position.y, scene.field.SurfaceHeight(x, z), 1e-4f);
            EXPECT_NEAR(hit.m_fraction, (20.0f - hit.m_position.y) / 40.0f, 1e-5f);
            EXPECT_GT(hit.m_normal.y, 0.9f);
            EXPECT_EQ(hit.m_triangleFlag, 1u);
            EXPECT_EQ(hit.m_material.m_surfaceId, 7u);
        }
    // From below, the back faces are skipped unless the flags ask for both sides.
    EXPECT_EQ(scene.ray.RayCast(KeVector4(1, -20, 1, 0), KeVector4(0, 40, 0, 0), 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(scene.ray.RayCast(KeVector4(1, -20, 1, 0), KeVector4(0, 40, 0, 0), 0xFFFFFFFF, nullptr, 1), 1u);
}

TEST(KeCollisionRayTest, VerticalRaysOnSharedCellEdgesStillHit)
{
    // A ray exactly on a cell line has a zero-width box that only touches the
    // boxes of the triangles on either side; a watertight ground must not let
    // it through.
    RayScene scene;
    const float lines[] = {-38.0f, -10.0f, 0.0f, 2.0f, 14.0f, 30.0f};
    const float offLine[] = {-37.3f, 7.1f};
    for (float x : lines)
        for (float z : lines)
            for (int swap = 0; swap < 3; ++swap)
            {
                const float px = swap == 1 ? offLine[0] : x;
                const float pz = swap == 2 ? offLine[1] : z;
                SCOPED_TRACE(testing::Message() << px << ", " << pz);
                ASSERT_EQ(scene.ray.RayCast(KeVector4(px, 20, pz, 0), KeVector4(0, -40, 0, 0), 0xFFFFFFFF, nullptr, 0), 1u);
                EXPECT_NEAR(scene.ray.GetResult(0).m_position.y, scene.field.SurfaceHeight(px, pz), 1e-4f);
            }
}

TEST(KeCollisionRayTest, HitsAreSortedByFractionAcrossShapes)
{
    RayScene scene;
    KeCollisionObject* box = scene.Add(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)),
                                       KeMatrix4::Translation(KeVector4(0.3f, 10, 0.7f, 1)));
    KeCollisionObject* ball = scene.Add(KeCollisionShapeSphere::Create(1.0f),
                                        KeMatrix4::Translation(KeVector4(0.3f, 5, 0.7f, 1)));
    KeCollisionRayCastResult results[4];
    scene.ray.SetResultPointers(results, 4);
    // Off the grid lines, so the ground gives one triangle hit.
    ASSERT_EQ(scene.ray.RayCast(KeVector4(0.3f, 20, 0.7f, 0), KeVector4(0, -40, 0, 0), 0xFFFFFFFF, nullptr, 0), 1u);
    ASSERT_EQ(scene.ray.GetHitCount(), 3u);
    EXPECT_EQ(results[0].m_pObject, box);
    EXPECT_NEAR(results[0].m_position.y, 11.0f, 1e-3f);
    EXPECT_NEAR(results[0].m_normal.y, 1.0f, 1e-3f);
    EXPECT_NEAR(results[1].m_normal.y, 1.0f, 2e-2f);
    EXPECT_EQ(results[1].m_pObject, ball);
    EXPECT_NEAR(results[1].m_position.y, 6.0f, 1e-3f);
    EXPECT_NEAR(results[2].m_position.y, scene.field.SurfaceHeight(0.3f, 0.7f), 1e-4f);
    EXPECT_LE(results[0].m_fraction, results[1].m_fraction);
    EXPECT_LE(results[1].m_fraction, results[2].m_fraction);

    // The mask and the ignored object both keep shapes out.
    box->GetShape()->SetAllShapesCollisionType(2);
    scene.ray.RayCast(KeVector4(0.3f, 20, 0.7f, 0), KeVector4(0, -40, 0, 0), 1, ball, 0);
    ASSERT_EQ(scene.ray.GetHitCount(), 1u);
    EXPECT_EQ(results[0].m_pObject, scene.objects[0].get());
}

TEST(KeCollisionRayTest, CastsFindTheirObjectsWithoutTouchingTheBroadPhase)
{
    // A box (type 2) over a ball (type 1) over the ground (type 1), cast
    // through in several ways; each cast must give the hits the geometry
    // asks for, while no broad-phase box moves and no pair comes or goes.
    RayScene scene;
    KeCollisionObject* box = scene.Add(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)),
                                       KeMatrix4::Translation(KeVector4(0.3f, 10, 0.7f, 1)));
    KeCollisionObject* ball = scene.Add(KeCollisionShapeSphere::Create(1.0f),
                                        KeMatrix4::Translation(KeVector4(0.3f, 5, 0.7f, 1)));
    box->GetShape()->SetAllShapesCollisionType(2);
    ball->GetShape()->SetAllShapesCollisionType(1);
    const float groundY = scene.field.SurfaceHeight(0.3f, 0.7f);
    KeCollisionRayCastResult results[3];
    scene.ray.SetResultPointers(results, 3);

    struct Case
    {
        const char* name;
        float startY, length;   // down from (0.3, startY, 0.7)
        uint32_t mask;
        bool ignoreBall;
        uint32_t flags;
        std::vector<float> hitsY;   // expected hit heights, nearest first
    };
    const Case cases[] = {
        {"everything, nearest three", 20, 40, 0xFFFFFFFF, false, 0, {11.0f, 6.0f, groundY}},
        {"mask keeps the box out", 20, 40, 1, false, 0, {6.0f, groundY}},
        {"ignored ball", 20, 40, 0xFFFFFFFF, true, 0, {11.0f, groundY}},
        {"segment ending above the ground", 20, 16, 0xFFFFFFFF, false, 0, {11.0f, 6.0f}},
        {"from below, back faces skipped", -20, -40, 0xFFFFFFFF, false, 0, {4.0f, 9.0f}},
        {"from below, both sides", -20, -40, 0xFFFFFFFF, false, 1, {groundY, 4.0f, 9.0f}},
    };
    KeCollisionSweepAndPrune& sap = scene.world.GetSweepAndPrune();
    const uint32_t pairsBefore = sap.GetPairManager().GetPairCount();
    const uint32_t rayPairsBefore = scene.ray.GetPairs().GetPairCount();
    const KeAABB_MinMax rayBoxBefore = sap.GetStoredBox(scene.ray.GetOwnHandle());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene.ray.RayCast(KeVector4(0.3f, c.startY, 0.7f, 0), KeVector4(0, -c.length, 0, 0), c.mask,
                          c.ignoreBall ? ball : nullptr, c.flags);
        ASSERT_EQ(scene.ray.GetHitCount(), (uint32_t)c.hitsY.size());
        for (uint32_t i = 0; i < scene.ray.GetHitCount(); ++i)
        {
            EXPECT_NEAR(results[i].m_position.y, c.hitsY[i], 2e-3f) << i;
            EXPECT_NEAR(results[i].m_fraction, (c.startY - c.hitsY[i]) / c.length, 1e-4f) << i;
        }
        EXPECT_EQ(sap.GetPairManager().GetPairCount(), pairsBefore);
        EXPECT_EQ(scene.ray.GetPairs().GetPairCount(), rayPairsBefore);
        const KeAABB_MinMax rayBox = sap.GetStoredBox(scene.ray.GetOwnHandle());
        EXPECT_EQ(rayBox.min, rayBoxBefore.min);
        EXPECT_EQ(rayBox.max, rayBoxBefore.max);
    }
}

TEST(KeCollisionRayTest, StartInsideConvexAndOutsideWorld)
{
    RayScene scene;
    scene.Add(KeCollisionShapeSphere::Create(2.0f), KeMatrix4::Translation(KeVector4(0, 10, 0, 1)));
    ASSERT_EQ(scene.ray.RayCast(KeVector4(0, 10.5f, 0, 0), KeVector4(0, 0, 1, 0), 0xFFFFFFFF, nullptr, 0), 1u);
    EXPECT_EQ(scene.ray.GetResult(0).m_fraction, 0.0f);
    EXPECT_NEAR(scene.ray.GetResult(0).m_normal.z, -1.0f, 1e-6f);

    KeCollisionRay lonely;
    EXPECT_EQ(lonely.RayCast(KeVector4(0, 10, 0, 0), KeVector4(0, -20, 0, 0), 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(lonely.GetHitCount(), 0u);
}

TEST(KeCollisionRayTest, SortedInsertKeepsTheNearestHits)
{
    KeCollisionRayCastResult results[3];
    uint32_t count = 0;
    for (float f : {0.5f, 0.2f, 0.8f, 0.1f})
    {
        KeCollisionRayCastResult* slot = KeCollisionRayCastResult::InsertSorted(results, 3, count, f);
        ASSERT_NE(slot, nullptr);
        slot->m_fraction = f;
    }
    EXPECT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(results[0].m_fraction, 0.1f);
    EXPECT_FLOAT_EQ(results[1].m_fraction, 0.2f);
    EXPECT_FLOAT_EQ(results[2].m_fraction, 0.5f);
    EXPECT_EQ(KeCollisionRayCastResult::InsertSorted(results, 3, count, 0.9f), nullptr);
}

TEST(KeCollisionRayCastTriangleTest, SegmentEndsAndBackFaces)
{
    const KeVector4 a(0, 0, 0, 0), b(0, 0, 1, 0), c(1, 0, 0, 0);   // normal +y
    struct Case
    {
        const char* name;
        KeVector4 start, displacement;
        uint32_t hit;
        float t;
    } cases[] = {
        {"ends on the triangle", KeVector4(0.2f, 1, 0.2f, 0), KeVector4(0, -1, 0, 0), 1, 1.0f},
        {"starts on the triangle", KeVector4(0.2f, 0, 0.2f, 0), KeVector4(0, -1, 0, 0), 1, 0.0f},
        {"stops short", KeVector4(0.2f, 1, 0.2f, 0), KeVector4(0, -0.5f, 0, 0), 0, 0.0f},
        {"parallel", KeVector4(0.2f, 0.5f, 0.2f, 0), KeVector4(1, 0, 0, 0), 0, 0.0f},
        {"outside the edge", KeVector4(0.8f, 1, 0.8f, 0), KeVector4(0, -2, 0, 0), 0, 0.0f},
    };
    for (const Case& c0 : cases)
    {
        SCOPED_TRACE(c0.name);
        float t = -1.0f;
        EXPECT_EQ(KeCollisionRayCastTriangle::SegmentTriangleIntersection(t, c0.start, c0.displacement, b - a, c - a, a),
                  c0.hit);
        if (c0.hit)
        {
            EXPECT_FLOAT_EQ(t, c0.t);
        }
    }
}

TEST(KeCollisionRayCastTriangleTest, ARayThroughAnEdgeTwoTrianglesShareHitsOneOfThem)
{
    // Two triangles of a kerb band far from the origin, sharing the edge
    // p1-p2; rays straight down through points of that edge, worked out in
    // float, must not fall through between them.
    unsigned int fallThrough = 0;
    for (unsigned int i = 0; i < 400; ++i)
    {
        const float x = 600.0f + 0.37f * float(i), z = 630.0f - 0.23f * float(i), y = 1.5f + 0.001f * float(i);
        const KeVector4 p0(x, y, z, 0), p1(x + 0.24f, y + 0.03f, z + 0.05f, 0), p2(x + 0.3f, y + 0.01f, z + 9.7f, 0),
            p3(x + 0.55f, y + 0.02f, z + 9.8f, 0);
        for (float s : {0.1f, 0.33f, 0.5f, 0.71f, 0.9f})
        {
            KeVector4 on = p1 + (p2 - p1) * s;
            on.y += 5.0f;
            const KeVector4 down(0, -20, 0, 0);
            float t = 0.0f;
            const uint32_t first = KeCollisionRayCastTriangle::SegmentTriangleIntersection(t, on, down, p1 - p0, p2 - p0, p0);
            const uint32_t second = KeCollisionRayCastTriangle::SegmentTriangleIntersection(t, on, down, p3 - p1, p2 - p1, p1);
            fallThrough += (first || second) ? 0u : 1u;
        }
    }
    EXPECT_EQ(0u, fallThrough);
}
