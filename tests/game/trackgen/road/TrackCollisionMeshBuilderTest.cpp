#include "game/trackgen/road/TrackCollisionMeshBuilder.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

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
        ok = generator.GenerateMesh(params, output, &debug) == TRACKGEN_OK;
        if (!ok)
            return;
        meshParams.m_pTrackSpline = output.m_pTrackSpline.Get();
        generator.SetTrackMeshParameters(params, meshParams);
        generator.CreateWorldBounds(output.m_pTrackSpline->GetControlPoints(), world, params);
    }

    TrackGenTunables tunables;
    TrackGenerator generator;
    TrackGenParameters params;
    TrackGenOutput output;
    TrackGenDebugOutput debug;
    TrackMeshParams meshParams;
    TrackGenAABB world;
    bool ok = false;
};
} // namespace

TEST(TrackCollisionMeshBuilderTest, VerticalRaysHitTheRoadWhereItIs)
{
    GeneratedRoad road;
    ASSERT_TRUE(road.ok);
    KeCollisionResourceMesh* mesh = TrackCollisionMeshBuilder::CreateTrackCollisionMesh(*road.debug.m_pTrackMesh);
    ASSERT_NE(mesh, nullptr);
    {
        KeCollisionWorld world;
        KeCollisionObject object;
        object.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        object.SetShape(KeCollisionShapeMesh::Create(mesh));
        object.SetWorldTransform(KeMatrix4());
        world.Add(&object);
        KeCollisionRay ray;
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
        const KeCoreArray<SplineInterpolatedPoint>& points = road.output.m_pTrackSpline->GetInterpolatedPoints();
        unsigned int hits = 0, tried = 0;
        for (unsigned int i = 40; i + 40 < points.GetCount(); i += 25)
        {
            const KeVector4 p = points[i].m_vPosition;
            ++tried;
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
    const unsigned int perRow = road.meshParams.GetNumWidthSegments() + 1;
    KeCoreRefPtr<KeAITrackSplineResource> ai =
        road.generator.CreateAISplineFromTrackSpine(road.output.m_pTrackSpline, 1, 0);
    unsigned int counts[2] = {};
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
                    const unsigned int e = ai->GetClosestEntry(KeVector4(c.x, 0, c.z, 0));
                    const KeVector4 centre = ai->m_pEntries[e].m_mCentreLine.Pos();
                    const float d =
                        std::sqrt((c.x - centre.x) * (c.x - centre.x) + (c.z - centre.z) * (c.z - centre.z));
                    ASSERT_GT(d, 1.0f);
                }
        }
    }
    EXPECT_LT(counts[1], counts[0]);
    KeCoreAllocator::Delete(mesh);
}
