#include "game/trackgen/TrackGenerator.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/road/TrackCollisionMeshBuilder.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tests/game/trackgen/TrackGenTestRayWorld.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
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


// Open and looped stages. Loop 1 at 1000 m and loop 5 at 1600 m close with
// hairpins, which once laid road back over the start and folded an inner
// edge into a notch of terrain.
const TrackGenParameters k_stages[] = {TrackGenTestStages::OpenStage(5, 1200.0f),
                                       TrackGenTestStages::OpenStage(3, 1500.0f),
                                       TrackGenTestStages::LoopStage(1, 1000.0f),
                                       TrackGenTestStages::LoopStage(5, 1600.0f)};
constexpr unsigned int k_stageCount = sizeof(k_stages) / sizeof(k_stages[0]);

// Each stage is generated once for all the tests that look at it.
const GeneratedStage& Stage(unsigned int i)
{
    static std::unique_ptr<GeneratedStage> s_stages[k_stageCount];
    if (!s_stages[i])
        s_stages[i] = std::make_unique<GeneratedStage>(k_stages[i]);
    return *s_stages[i];
}

} // namespace

// Vertical rays over the whole world land on road or terrain, including rays
// exactly on the world's centre lines, where the terrain cells' sides run: a
// ray along an axis-aligned shared edge only touches the boxes on both sides.
TEST(TrackGeneratorTest, VerticalRaysHitRoadOrTerrainAcrossTheWorld)
{
    for (unsigned int s = 0; s < k_stageCount; ++s)
    {
        SCOPED_TRACE(testing::Message() << "stage " << s);
        const GeneratedStage& stage = Stage(s);
        ASSERT_TRUE(stage.ok);
        // The collision builder turns each triangle to face its first vertex's
        // normal; a smoothed normal leaning away from a steep face would turn
        // that face down and let a downward ray through. Where the ground is,
        // not how it is lit, is asked here, so every normal points up.
        Mesh<TrackMeshVertex> ground(0, 0);
        ground.m_vertices = stage.output.m_pMesh->m_vertices;
        ground.m_indices = stage.output.m_pMesh->m_indices;
        for (unsigned int v = 0; v < ground.m_vertices.GetCount(); ++v)
            ground.m_vertices[v].m_vNormal = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        KeCollisionResourceMesh* mesh = TrackCollisionMeshBuilder::CreateTrackCollisionMesh(ground);
        ASSERT_NE(mesh, nullptr);
        {
            TrackGenTestRayWorld rayWorld(mesh);
            KeCollisionWorld& world = rayWorld.world;
            KeCollisionObject& object = rayWorld.object;
            KeCollisionRay& ray = rayWorld.ray;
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

// Every edge used by only one triangle lies on the world's border. Anything
// else is a crack or a hole, the road's first and last rows included; the
// road never runs over itself, so no edge may hide under it either.
TEST(TrackGeneratorTest, TerrainBorderEdgesMeetRoadOrWorldEdge)
{
    for (unsigned int s = 0; s < k_stageCount; ++s)
    {
        SCOPED_TRACE(testing::Message() << "stage " << s);
        const GeneratedStage& stage = Stage(s);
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
        const TrackGenAABB& box = stage.world;
        auto onWorldEdge = [&](double x, double z) {
            return std::fabs(x - box.m_vMin.x) < 0.01 || std::fabs(x - box.m_vMax.x) < 0.01 ||
                   std::fabs(z - box.m_vMin.z) < 0.01 || std::fabs(z - box.m_vMax.z) < 0.01;
        };
        unsigned int open = 0;
        for (const auto& e : edges)
        {
            if (e.second != 1)
                continue;
            const double ax = std::get<0>(e.first.first) / 1000.0, az = std::get<2>(e.first.first) / 1000.0;
            const double bx = std::get<0>(e.first.second) / 1000.0, bz = std::get<2>(e.first.second) / 1000.0;
            if (onWorldEdge(ax, az) && onWorldEdge(bx, bz))
                continue;
            ++open;
            if (open <= 5)
                ADD_FAILURE() << "open edge (" << ax << ", " << az << ") - (" << bx << ", " << bz << ")";
        }
        EXPECT_EQ(open, 0u);
    }
}

// The debug record keeps a copy of every triangulated cell next to its mesh:
// copy i is the cell of mesh i (the mesh lies inside its box), every copy
// keeps its road edges and its place in the leaf list, and no copy links into
// the quadtree, which is gone once the generation returns.
TEST(TrackGeneratorTest, DebugRecordKeepsACopyOfEveryTriangulatedCell)
{
    const GeneratedStage& stage = Stage(0);
    ASSERT_TRUE(stage.ok);
    const TrackGenDebugOutput& debug = stage.debug;
    ASSERT_GT(debug.m_supports.GetCount(), 100u);
    ASSERT_EQ(debug.m_supports.GetCount(), debug.m_supportMeshes.GetCount());
    unsigned int withEdges = 0;
    unsigned int previousIndex = 0;
    for (unsigned int i = 0; i < debug.m_supports.GetCount(); ++i)
    {
        SCOPED_TRACE(i);
        const TrackMeshSupport& cell = debug.m_supports[i];
        const TrackGenAABB& box = cell.m_bounds;
        // Crossings on the cell's sides are computed, so allow their rounding.
        auto inBox = [&box](const KeVector4& p) {
            return p.x >= box.m_vMin.x - 1e-3f && p.x <= box.m_vMax.x + 1e-3f && p.z >= box.m_vMin.z - 1e-3f &&
                   p.z <= box.m_vMax.z + 1e-3f;
        };
        ASSERT_LT(box.m_vMin.x, box.m_vMax.x);
        ASSERT_LT(box.m_vMin.z, box.m_vMax.z);
        ASSERT_NE(cell.m_uIndex, 0xFFFFFFFFu);
        if (i > 0)
        {
            ASSERT_GT(cell.m_uIndex, previousIndex);
        }
        previousIndex = cell.m_uIndex;
        for (unsigned int d = 0; d < 4; ++d)
            ASSERT_EQ(cell.m_neighbours[d], nullptr);
        ASSERT_EQ(cell.m_children.GetCount(), 0u);
        for (unsigned int l = 0; l < cell.m_edgeLists.GetCount(); ++l)
        {
            const TrackEdgeList& list = cell.m_edgeLists[l];
            ASSERT_GT(list.m_positions.GetCount(), 1u);
            ASSERT_EQ(list.m_positions.GetCount(), list.m_lookups.GetCount());
            for (unsigned int p = 0; p < list.m_positions.GetCount(); ++p)
                ASSERT_TRUE(inBox(list.m_positions[p]));
        }
        withEdges += cell.m_edgeLists.GetCount() > 0 ? 1u : 0u;
        const Mesh<TrackMeshVertex>& mesh = *debug.m_supportMeshes[i];
        if (mesh.m_indices.GetCount() > 0)
        {
            ASSERT_EQ(cell.m_meshVertexIndices.GetCount(), mesh.m_vertices.GetCount());
        }
        for (unsigned int v = 0; v < mesh.m_vertices.GetCount(); ++v)
            ASSERT_TRUE(inBox(mesh.m_vertices[v].m_vPosition));
    }
    EXPECT_GT(withEdges, 10u);
}
