/*
 * Builds a road's collision mesh from generated track geometry and checks it by casting rays and
 * by comparing tree walks. The tests share one fixture, which runs the track generator and keeps
 * the road mesh, spline and world box that they read. Each mesh is made from the debug output's
 * road mesh, is put behind a ray world, a support generator or a collision shape, and is deleted
 * by the test that made it. The last test also drives the builder in steps, which must run in the
 * order Divide, BuildTreesUntil, BuildTrees.
 */
#include "game/trackgen/road/TrackCollisionMeshBuilder.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionSapObject.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"
#include "tests/game/trackgen/TrackGenTestRayWorld.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A generated 1.2 km road and the pieces the terrain steps take from it.
struct GeneratedRoad
{
    GeneratedRoad() : generator(tunables)
    {
        params = TrackGenTestStages::OpenStage(5, 1200.0f);
        params.m_bNewGeneration = 1;
        params.m_fSegmentWidthScale = 0.6f;
        params.m_fBorderSegmentWidthScale = 10.0f;
        // On failure the constructor returns with meshParams and world still at their defaults, so
        // a test must assert ok before it reads them.
        ok = generator.GenerateMesh(params, output, &debug) == TRACKGEN_OK;
        if (!ok)
            return;
        meshParams.m_pTrackSpline = output.m_pTrackSpline.Get();
        generator.SetTrackMeshParameters(params, meshParams);
        generator.CreateWorldBounds(output.m_pTrackSpline->GetControlPoints(), world, params);
    }

    // Members are constructed in declaration order, and generator is constructed from tunables, so
    // tunables has to stay above it.
    TrackGenTunables tunables;
    TrackGenerator generator;
    TrackGenParameters params;
    TrackGenOutput output;
    TrackGenDebugOutput debug;
    TrackMeshParams meshParams;
    TrackGenAABB world;
    bool ok = false;
};

// Everything a triangle callback is handed, by value and bit for bit.
struct TriangleRecordLog : KeCollisionTriangleCallBack
{
    // One entry per triangle, in the order reported: 3 corners of 4 words, 3 normals of 4 words if
    // there are any, and the surface id. That is 25 words with normals and 13 without, so a walk
    // that loses the normals differs in length too.
    std::vector<std::vector<uint32_t>> records;
    void ProcessTriangle(const KeCollTriangleData& t) override
    {
        std::vector<uint32_t> r;
        auto add = [&r](const KeVector4& v) {
            uint32_t bits[4];
            // Copying the bits makes the comparison stricter than float equality: -0 and +0
            // differ, and a NaN equals itself when its bits match.
            std::memcpy(bits, &v, sizeof(bits));
            r.insert(r.end(), bits, bits + 4);
        };
        for (int c = 0; c < 3; ++c) add(t.m_pVertices[c]);
        for (int c = 0; c < 3 && t.m_pNormals; ++c) add(t.m_pNormals[c]);
        r.push_back(t.m_material.m_surfaceId);
        records.push_back(r);
    }
};
} // namespace

TEST(TrackCollisionMeshBuilderTest, VerticalRaysHitTheRoadWhereItIs)
{
    GeneratedRoad road;
    ASSERT_TRUE(road.ok);
    KeCollisionResourceMesh* mesh = TrackCollisionMeshBuilder::CreateTrackCollisionMesh(*road.debug.m_pTrackMesh);
    ASSERT_NE(mesh, nullptr);
    {
        // This scope ends before the mesh is deleted, so the ray world that was built on the mesh
        // is gone by then.
        TrackGenTestRayWorld rayWorld(mesh);
        KeCollisionWorld& world = rayWorld.world;
        KeCollisionObject& object = rayWorld.object;
        KeCollisionRay& ray = rayWorld.ray;
        const KeCoreArray<SplineInterpolatedPoint>& points = road.output.m_pTrackSpline->GetInterpolatedPoints();
        unsigned int hits = 0, tried = 0;
        // The first and last 40 points are left out. Writing the bound as i + 40 keeps a short
        // spline from wrapping the unsigned count: with 100 points only i = 40 is tried, since 65
        // + 40 is past the end.
        for (unsigned int i = 40; i + 40 < points.GetCount(); i += 25)
        {
            const KeVector4 p = points[i].m_vPosition;
            ++tried;
            // The second vector is a displacement, not an end point, so the ray runs from 50 m
            // above the spline point to 50 m below it.
            if (ray.RayCast(KeVector4(p.x, p.y + 50.0f, p.z, 0.0f), KeVector4(0, -100, 0, 0), 0xFFFFFFFFu, nullptr, 0))
            {
                ++hits;
                EXPECT_NEAR(ray.GetResult(0).m_position.y, p.y, 1.0f);
            }
        }
        EXPECT_EQ(hits, tried);
        // Far from the road there is nothing to hit.
        EXPECT_EQ(ray.RayCast(KeVector4(road.world.m_vMin.x + 1.0f, 500.0f, road.world.m_vMin.z + 1.0f, 0.0f),
                              KeVector4(0, -1000, 0, 0), 0xFFFFFFFFu, nullptr, 0),
                  0u);
        world.Remove(&ray);
        world.Remove(&object);
    }
    KeCoreAllocator::Delete(mesh);

    // The mesh lives on the stack, so it holds a reference of its own; a ref pointer that takes
    // and drops one then can't bring the count to zero and delete it.
    Mesh<TrackMeshVertex> empty(0, 0);
    empty.IncRef();
    EXPECT_EQ(TrackCollisionMeshBuilder::CreateTrackCollisionMesh(empty), nullptr);
}

TEST(TrackCollisionMeshBuilderTest, EmptyCellsUnderTheRoadAreDropped)
{
    GeneratedRoad road;
    ASSERT_TRUE(road.ok);
    KeCollisionResourceMesh* mesh = TrackCollisionMeshBuilder::CreateTrackCollisionMesh(*road.debug.m_pTrackMesh);
    ASSERT_NE(mesh, nullptr);
    // Vertices in a row, one more than the segments across: 7 segments need 8 vertices.
    const unsigned int perRow = road.meshParams.GetNumWidthSegments() + 1;
    KeCoreRefPtr<KeAITrackSplineResource> ai =
        road.generator.CreateAISplineFromTrackSpine(road.output.m_pTrackSpline, 1, 0);
    unsigned int counts[2] = {};
    // Pass 0 gives no road mesh and sets the baseline count; pass 1 gives the mesh. Each pass
    // makes its own generator and leaf array, so the mesh is the only input meant to differ.
    for (unsigned int withRoad = 0; withRoad < 2; ++withRoad)
    {
        TrackMeshSupportGenerator supports(road.tunables, 70000);
        KeCorePtrArray<TrackMeshSupport> leaves;
        ASSERT_NE(supports.GenerateTrackMeshSupports(road.debug.m_pTrackMesh->m_vertices, perRow, road.world,
                                                     withRoad ? mesh : nullptr, -100.0f, 100.0f, ai, leaves,
                                                     road.params.m_fGullyBlendDistance, 0),
                  nullptr);
        counts[withRoad] = leaves.GetCount();
        if (withRoad)
        {
            // No kept empty leaf has the road over its centre.
            for (unsigned int i = 0; i < leaves.GetCount(); ++i)
                if (leaves[i]->m_edgeLists.GetCount() == 0)
                {
                    const KeVector4 c = leaves[i]->m_bounds.GetCenter();
                    // Height is left out here and in the distance below: only how far the leaf's
                    // centre lies from the centre line in plan matters.
                    const unsigned int e = ai->GetClosestEntry(KeVector4(c.x, 0, c.z, 0));
                    const KeVector4 centre = ai->m_pEntries[e].m_mCentreLine.Pos();
                    const float d =
                        std::sqrt((c.x - centre.x) * (c.x - centre.x) + (c.z - centre.z) * (c.z - centre.z));
                    ASSERT_GT(d, 1.0f);
                }
        }
    }
    // Strictly fewer, so the road must have caused at least one leaf to be dropped.
    EXPECT_LT(counts[1], counts[0]);
    KeCoreAllocator::Delete(mesh);
}

TEST(TrackCollisionMeshBuilderTest, RayWalksOfTheRoadReportWhatItsStoredTreesHold)
{
    // A ray walks each section through the shape's compact copy of the
    // section's tree; on a generated road as on the test grounds, the stored
    // tree's own walk is the reference: the same triangles, corners, normals,
    // surfaces and order, bit for bit, for the boxes of upright rays onto the
    // road and beside it, slanted rays and rays level with the road.
    GeneratedRoad road;
    ASSERT_TRUE(road.ok);
    KeCollisionResourceMesh* mesh = TrackCollisionMeshBuilder::CreateTrackCollisionMesh(*road.debug.m_pTrackMesh);
    ASSERT_NE(mesh, nullptr);
    ASSERT_GT(mesh->m_sectionCount, 1u);
    {
        std::unique_ptr<KeCollisionShapeMesh> shape(KeCollisionShapeMesh::Create(mesh));
        KeCollisionSweepAndPrune sap(nullptr, 64);
        KeCollisionSapObject owner;
        shape->AddSAP(sap, &owner);
        shape->UpdateWorldTransform(KeMatrix4());
        KeCoreRandom random;
        // A fixed seed gives the same rays on each run, so the ray index in a failure message can
        // be looked up again. A draw added or removed below changes the rays after it.
        random.init_genrand(17);
        auto r = [&](float lo, float hi) { return random.genrand_range(lo, hi); };
        const KeCoreArray<SplineInterpolatedPoint>& points = road.output.m_pTrackSpline->GetInterpolatedPoints();
        struct Ray
        {
            KeVector4 start, displacement;
        };
        std::vector<Ray> rays;
        for (unsigned int i = 0; i < points.GetCount(); i += 8)
        {
            const KeVector4 p = points[i].m_vPosition;
            rays.push_back({KeVector4(p.x + r(-8, 8), p.y + 20.0f, p.z + r(-8, 8), 0), KeVector4(0, -40, 0, 0)});
            rays.push_back({KeVector4(p.x + r(-3, 3), p.y + r(0, 4), p.z + r(-3, 3), 0),
                            KeVector4(r(-6, 6), r(-8, 1), r(-6, 6), 0)});
            // The level ray needs a point four further on, which the last step may lack: with 100
            // points, i = 96 adds only the first two rays.
            if (i + 4 < points.GetCount())
            {
                const KeVector4 q = points[i + 4].m_vPosition;
                rays.push_back({KeVector4(p.x, p.y + 0.3f, p.z, 0), KeVector4(q.x - p.x, q.y - p.y, q.z - p.z, 0)});
            }
        }
        size_t reported = 0;
        for (size_t i = 0; i < rays.size(); ++i)
        {
            // The box a cast asks each section for, as KeCollisionRay makes it.
            const KeVector4 h = rays[i].displacement * 0.5f;
            // Centre and half extents. An upright ray starts 20 m above p and moves by -40, so h.y
            // is -20: the box is centred at p.y, reaches 20 m up and down, and has no width in x
            // or z.
            const KeAABB_CE box{rays[i].start + h, KeVector4(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z), 0.0f)};
            for (uint32_t s = 0; s < shape->GetSectionCount(); ++s)
            {
                TriangleRecordLog copy, stored;
                shape->ProcessTriangles(box, copy, shape->GetSectionHandle(s));
                // The reference walk reads the section straight from the mesh, while the call
                // above goes through the shape's handle for the same section.
                shape->ProcessTriMesh(box, stored, *mesh->m_ppSections[s]);
                ASSERT_EQ(copy.records, stored.records) << "ray " << i << " section " << s;
                reported += copy.records.size();
            }
        }
        // Two empty logs would also match, so the walks must report more than one triangle per ray
        // on average.
        EXPECT_GT(reported, rays.size());
        // The shape leaves the sweep-and-prune while both still exist; the end of the scope
        // destroys sap before shape.
        shape->RemoveSAP(sap);
    }
    KeCoreAllocator::Delete(mesh);
}

// The cells' trees may be built on the calling thread while it waits on
// another, on the workers, or both: every way gives the mesh of the one-call
// build, hit for hit, to the bit.
TEST(TrackCollisionMeshBuilderTest, TreesBuiltOnAnyThreadGiveTheSameMesh)
{
    GeneratedRoad road;
    ASSERT_TRUE(road.ok);
    const Mesh<TrackMeshVertex>& roadMesh = *road.debug.m_pTrackMesh;
    // Vertical rays over the world: a hit's position and normal, or nothing.
    auto probe = [&](KeCollisionResourceMesh* mesh) {
        std::vector<KeVector4> hits;
        TrackGenTestRayWorld rayWorld(mesh);
        KeCollisionWorld& world = rayWorld.world;
        KeCollisionObject& object = rayWorld.object;
        KeCollisionRay& ray = rayWorld.ray;
        const unsigned int grid = 60;
        for (unsigned int i = 0; i <= grid; ++i)
            for (unsigned int j = 0; j <= grid; ++j)
            {
                // Both ends of the grid are included: i = 0 is the minimum edge, 30 the middle and
                // 60 the maximum edge, which makes 61 x 61 rays.
                const float x = road.world.m_vMin.x + (road.world.m_vMax.x - road.world.m_vMin.x) * float(i) / grid;
                const float z = road.world.m_vMin.z + (road.world.m_vMax.z - road.world.m_vMin.z) * float(j) / grid;
                if (ray.RayCast(KeVector4(x, 500.0f, z, 0.0f), KeVector4(0, -1000, 0, 0), 0xFFFFFFFFu, nullptr, 0))
                {
                    hits.push_back(ray.GetResult(0).m_position);
                    hits.push_back(ray.GetResult(0).m_normal);
                }
                else
                {
                    // A miss adds one vector where a hit adds two, so a different number of hits
                    // shows up in the size as well as in the contents.
                    hits.push_back(KeVector4(x, -1.0f, z, 0.0f));
                }
            }
        world.Remove(&ray);
        world.Remove(&object);
        KeCoreAllocator::Delete(mesh);
        return hits;
    };
    KeCollisionResourceMesh* once = TrackCollisionMeshBuilder::CreateTrackCollisionMesh(roadMesh);
    ASSERT_NE(once, nullptr);
    const std::vector<KeVector4> expected = probe(once);
    // If each ray missed there would be exactly 61 x 61 = 3721 vectors; one more means at least
    // one hit.
    ASSERT_GT(expected.size(), 61u * 61u) << "some rays hit the road";
    struct Case
    {
        const char* name;
        bool stopAtOnce;
    } cases[] = {{"every tree on the workers", true}, {"every tree on the waiting thread", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrackCollisionMeshBuilder builder;
        ASSERT_TRUE(builder.Divide(roadMesh));
        // The flag never changes during a case. Set from the start, it leaves the trees to
        // BuildTrees; never set, it makes BuildTreesUntil return only because no cells are left.
        const std::atomic<bool> stop{c.stopAtOnce};
        builder.BuildTreesUntil(stop);
        KeCollisionResourceMesh* mesh = builder.BuildTrees();
        ASSERT_NE(mesh, nullptr);
        const std::vector<KeVector4> hits = probe(mesh);
        ASSERT_EQ(hits.size(), expected.size());
        // The sizes are asserted equal first, since memcmp reads the same number of bytes from
        // both arrays.
        EXPECT_EQ(std::memcmp(hits.data(), expected.data(), hits.size() * sizeof(KeVector4)), 0);
    }
    // Both halves at once: the workers take the cells the waiting thread has not.
    TrackCollisionMeshBuilder builder;
    ASSERT_TRUE(builder.Divide(roadMesh));
    std::atomic<bool> stop{false};
    // When the store lands is up to the scheduler, so the split of cells can change from run to
    // run, and the result has to be the same for any split.
    std::thread stopper([&stop]() { stop.store(true); });
    builder.BuildTreesUntil(stop);
    // The thread must be joined before stop goes out of scope. Keep anything that can return early
    // out of the lines between, because destroying a joinable std::thread terminates the program.
    stopper.join();
    KeCollisionResourceMesh* mesh = builder.BuildTrees();
    ASSERT_NE(mesh, nullptr);
    const std::vector<KeVector4> hits = probe(mesh);
    ASSERT_EQ(hits.size(), expected.size());
    EXPECT_EQ(std::memcmp(hits.data(), expected.data(), hits.size() * sizeof(KeVector4)), 0);
}
