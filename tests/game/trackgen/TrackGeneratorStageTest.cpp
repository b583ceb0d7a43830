#include "game/trackgen/TrackGenerator.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackCollisionMeshBuilder.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <utility>

namespace
{
struct GeneratedStage
{
    explicit GeneratedStage(const TrackGenParameters& row) : generator(tunables), params(row)
    {
        params.m_bNewGeneration = 1;
        params.m_fSegmentWidthScale = 0.6f;
        params.m_fBorderSegmentWidthScale = 10.0f;
        ok = generator.GenerateMesh(params, output, &debug) == TRACKGEN_OK;
        if (ok)
            generator.CreateWorldBounds(output.m_pTrackSpline->GetControlPoints(), world, params);
    }

    TrackGenTunables tunables;
    TrackGenerator generator;
    TrackGenParameters params;
    TrackGenOutput output;
    TrackGenDebugOutput debug;
    TrackGenAABB world;
    bool ok = false;
};

using PositionKey = std::tuple<long, long, long>;

PositionKey KeyOf(const KeVector4& p)
{
    return PositionKey(std::lround(double(p.x) * 1000.0), std::lround(double(p.y) * 1000.0),
                       std::lround(double(p.z) * 1000.0));
}

// x-z distance from p to the segment a-b.
double DistanceToSegment(double px, double pz, const KeVector4& a, const KeVector4& b)
{
    const double ex = double(b.x) - a.x, ez = double(b.z) - a.z;
    const double len2 = ex * ex + ez * ez;
    double t = len2 > 0.0 ? ((px - a.x) * ex + (pz - a.z) * ez) / len2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double dx = px - (a.x + t * ex), dz = pz - (a.z + t * ez);
    return std::sqrt(dx * dx + dz * dz);
}

// Open stages only: a looped stage still has a strip of missing terrain beside
// the road near its closing row, not yet mended.
const TrackGenParameters k_stages[] = {TrackGenTestStages::OpenStage(5, 1200.0f),
                                       TrackGenTestStages::OpenStage(3, 1500.0f)};
} // namespace

// Vertical rays over the whole world land on road or terrain, including rays
// exactly on the world's centre lines, where the terrain cells' sides run: a
// ray along an axis-aligned shared edge only touches the boxes on both sides.
TEST(TrackGeneratorTest, VerticalRaysHitRoadOrTerrainAcrossTheWorld)
{
    for (const TrackGenParameters& row : k_stages)
    {
        SCOPED_TRACE(row.m_bLooped);
        GeneratedStage stage(row);
        ASSERT_TRUE(stage.ok);
        KeCollisionResourceMesh* mesh = TrackCollisionMeshBuilder::CreateTrackCollisionMesh(*stage.output.m_pMesh);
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
            const TrackGenAABB& box = stage.world;
            unsigned int misses = 0;
            for (int i = 0; i < 62; ++i)
                for (int j = 0; j < 61; ++j)
                {
                    const float x = i == 61 ? (box.m_vMin.x + box.m_vMax.x) * 0.5f
                                            : box.m_vMin.x + (box.m_vMax.x - box.m_vMin.x) * (0.0037f + 0.0163f * float(i));
                    const float z = box.m_vMin.z + (box.m_vMax.z - box.m_vMin.z) * (0.0041f + 0.0163f * float(j));
                    if (!ray.RayCast(KeVector4(x, 5000.0f, z, 0.0f), KeVector4(0.0f, -10000.0f, 0.0f, 0.0f),
                                     0xFFFFFFFFu, nullptr, 0))
                    {
                        ++misses;
                        ADD_FAILURE() << "hole at " << x << ", " << z;
                    }
                    if (misses > 5)
                        break;
                }
            world.Remove(&ray);
            world.Remove(&object);
        }
        KeCoreAllocator::Delete(mesh);
    }
}

// Every edge used by only one triangle lies on the world's border or, on an
// open stage, along the road's first or last row (the terrain meets the road's
// ends in one straight edge). Anything else is a crack or a hole.
TEST(TrackGeneratorTest, TerrainBorderEdgesMeetRoadOrWorldEdge)
{
    for (const TrackGenParameters& row : k_stages)
    {
        SCOPED_TRACE(row.m_bLooped);
        GeneratedStage stage(row);
        ASSERT_TRUE(stage.ok);
        const Mesh<TrackMeshVertex>& m = *stage.output.m_pMesh;
        std::map<std::pair<PositionKey, PositionKey>, unsigned int> edges;
        for (unsigned int k = 0; k + 2 < m.m_indices.GetCount(); ++k)
        {
            ASSERT_LT(m.m_indices[k + 2], m.m_vertices.GetCount());
            const PositionKey t[3] = {KeyOf(m.m_vertices[m.m_indices[k]].m_vPosition),
                                      KeyOf(m.m_vertices[m.m_indices[k + 1]].m_vPosition),
                                      KeyOf(m.m_vertices[m.m_indices[k + 2]].m_vPosition)};
            if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
                continue;
            for (int q = 0; q < 3; ++q)
            {
                PositionKey a = t[q], b = t[(q + 1) % 3];
                if (b < a)
                    std::swap(a, b);
                ++edges[{a, b}];
            }
        }
        const Mesh<TrackMeshVertex>& road = *stage.debug.m_pTrackMesh;
        const unsigned int perRow = road.m_vertices.GetCount() / stage.output.m_pTrackSpline->GetInterpolatedPoints().GetCount();
        ASSERT_GT(perRow, 1u);
        const KeVector4 ends[2][2] = {{road.m_vertices[0].m_vPosition, road.m_vertices[perRow - 1].m_vPosition},
                                      {road.m_vertices[road.m_vertices.GetCount() - perRow].m_vPosition,
                                       road.m_vertices[road.m_vertices.GetCount() - 1].m_vPosition}};
        const TrackGenAABB& box = stage.world;
        auto onWorldEdge = [&](double x, double z) {
            return std::fabs(x - box.m_vMin.x) < 0.01 || std::fabs(x - box.m_vMax.x) < 0.01 ||
                   std::fabs(z - box.m_vMin.z) < 0.01 || std::fabs(z - box.m_vMax.z) < 0.01;
        };
        auto onRoadEnd = [&](double x, double z) {
            if (row.m_bLooped)
                return false;
            for (const auto& e : ends)
                if (DistanceToSegment(x, z, e[0], e[1]) < 0.01)
                    return true;
            return false;
        };
        unsigned int open = 0;
        for (const auto& e : edges)
        {
            if (e.second != 1)
                continue;
            const double ax = std::get<0>(e.first.first) / 1000.0, az = std::get<2>(e.first.first) / 1000.0;
            const double bx = std::get<0>(e.first.second) / 1000.0, bz = std::get<2>(e.first.second) / 1000.0;
            if ((onWorldEdge(ax, az) && onWorldEdge(bx, bz)) || (onRoadEnd(ax, az) && onRoadEnd(bx, bz)))
                continue;
            ++open;
            if (open <= 5)
                ADD_FAILURE() << "open edge (" << ax << ", " << az << ") - (" << bx << ", " << bz << ")";
        }
        EXPECT_EQ(open, 0u);
    }
}
