/*
 * Builds a small world to place objects on: a road spline, a ground mesh, a side-object node and
 * the stage record that ties them together. Both constructors work in the same order, spline,
 * ground, node, then record, because each later piece is given pointers to the earlier ones. Get()
 * hands out the record for placement, and Node() and CountDecals() read back what the sections
 * hold. All of it belongs to the Stage object, so nothing obtained from it may be used after it is
 * gone.
 */
#pragma once

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderTexture.h"
#include "game/modes/ChallengeObjects.h"
#include "game/track/TSOObject.h"
#include "game/track/TrackSideObjectsNode.h"
#include "tests/game/track/TSOTestResources.h"

#include <cmath>
#include <memory>
#include <vector>

// The challenges' placement stage: a straight flat road 8 m wide running north
// (+z) from 0 for length metres, start 0, finish at its end (or, closed, finish
// equal to start), over flat ground, its side-object sections ready for a
// mode's objects and a dot-decal rule of its own. Free of test-framework
// headers (fuzz targets and benchmarks use it too).
namespace ChallengeTest
{
class Stage
{
public:
    // holeFrom to holeTo (z, metres): no ground there.
    explicit Stage(float length = 2000.0f, unsigned int closed = 0, float width = 8.0f, float holeFrom = 0.0f,
                   float holeTo = 0.0f)
    {
        KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
        // The extra half metre absorbs rounding, so a length that is a multiple of 5 gets its last
        // point at length itself: 2000 gives 401 points.
        for (float z = 0.0f; z <= length + 0.5f; z += 5.0f)
        {
            KeAITrackSplineResource::CreateEntry e;
            e.m_vPosition = KeVector4(0.0f, 0.0f, z, 1.0f);
            // Widths are measured from the centre line, so the default 8 m road reaches from x =
            // -4 to x = 4.
            e.m_fWidthLeft = width * 0.5f;
            e.m_fWidthRight = width * 0.5f;
            points.Add(e);
        }
        m_spline = KeCoreRefPtr<KeAITrackSplineResource>(KeCoreAllocator::New<KeAITrackSplineResource>());
        m_spline->CreateFromPoints(points, 0, 0.0f, 20.0f);
        // Must run before the setup below copies m_mesh, which is still null until the ground is
        // built.
        BuildGround(length, holeFrom, holeTo);
        m_node = std::make_unique<TrackSideObjectsNode>(m_resources);
        m_node->CreateAABBSections(KeVector4(-60.0f, -20.0f, -60.0f, 0.0f),
                                   KeVector4(60.0f, 20.0f, length + 60.0f, 0.0f));
        TrackSideObjectsNode::Setup setup;
        setup.m_seed = 1;
        setup.m_fStartDistance = 0.0f;
        setup.m_fFinishDistance = length;
        setup.m_pLines[0] = m_spline.Get();
        setup.m_pGroundMesh = m_mesh;
        m_node->Create(setup);
        m_dot.m_pDecal = m_resources.AddTexture("dot", 16, 16);
        m_dot.m_fDecalWidth = 0.5f;
        m_stage.m_pSpline = m_spline.Get();
        m_stage.m_pSideObjects = m_node.get();
        m_stage.m_fStart = 0.0f;
        // closed changes only this record: the points stay a straight line and the node's own
        // finish distance stays at length.
        m_stage.m_fFinish = closed ? 0.0f : length;
        m_stage.m_uStartSegment = 0;
        m_stage.m_pDotDecal = &m_dot;
    }
    // A road through points (y their height) with a width at each, start and
    // finish distances as given, over flat ground at height 0 round them.
    Stage(const std::vector<KeVector4>& through, const std::vector<float>& widths, float start, float finish)
    {
        KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
        float lo[2] = {1e30f, 1e30f};
        float hi[2] = {-1e30f, -1e30f};
        for (size_t i = 0; i < through.size(); ++i)
        {
            KeAITrackSplineResource::CreateEntry e;
            e.m_vPosition = KeVector4(through[i].x, through[i].y, through[i].z, 1.0f);
            e.m_fWidthLeft = widths[i] * 0.5f;
            e.m_fWidthRight = widths[i] * 0.5f;
            points.Add(e);
            lo[0] = std::fmin(lo[0], through[i].x);
            lo[1] = std::fmin(lo[1], through[i].z);
            hi[0] = std::fmax(hi[0], through[i].x);
            hi[1] = std::fmax(hi[1], through[i].z);
        }
        m_spline = KeCoreRefPtr<KeAITrackSplineResource>(KeCoreAllocator::New<KeAITrackSplineResource>());
        m_spline->CreateFromPoints(points, 0, 0.0f, 20.0f);
        // The 60 m margin goes round the outermost points: x from -10 to 30 asks for ground from
        // -70 to 90.
        BuildGroundOver(lo[0] - 60.0f, lo[1] - 60.0f, hi[0] + 60.0f, hi[1] + 60.0f, 0.0f, 0.0f);
        m_node = std::make_unique<TrackSideObjectsNode>(m_resources);
        // Points bring their own heights here, so the box is 100 m up and down where the flat
        // road's has 20.
        m_node->CreateAABBSections(KeVector4(lo[0] - 60.0f, -100.0f, lo[1] - 60.0f, 0.0f),
                                   KeVector4(hi[0] + 60.0f, 100.0f, hi[1] + 60.0f, 0.0f));
        TrackSideObjectsNode::Setup setup;
        setup.m_seed = 1;
        setup.m_fStartDistance = start;
        setup.m_fFinishDistance = finish;
        setup.m_pLines[0] = m_spline.Get();
        setup.m_pGroundMesh = m_mesh;
        m_node->Create(setup);
        m_dot.m_pDecal = m_resources.AddTexture("dot", 16, 16);
        m_dot.m_fDecalWidth = 0.5f;
        m_stage.m_pSpline = m_spline.Get();
        m_stage.m_pSideObjects = m_node.get();
        m_stage.m_fStart = start;
        m_stage.m_fFinish = finish;
        m_stage.m_pDotDecal = &m_dot;
    }
    ~Stage()
    {
        // The node was given the mesh pointer, so it goes first, while the mesh still exists.
        m_node.reset();
        if (m_mesh)
            KeCoreAllocator::Delete(m_mesh);
    }
    // A copy would delete the same mesh twice, and its record would still point at the first
    // object's m_dot.
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    ChallengeObjects::Stage& Get() { return m_stage; }
    TrackSideObjectsNode& Node() { return *m_node; }
    TSOTest::Resources& Resources() { return m_resources; }
    const KeCollisionResourceMesh* Ground() const { return m_mesh; }
    // Decal boxes recorded in every section so far.
    unsigned int CountDecals() const
    {
        // Adds up matrices, not decal entries: one entry with three matrices counts three, and a
        // box held by two sections counts in both.
        unsigned int count = 0;
        for (unsigned int s = 0; s < m_node->GetSectionCount(); ++s)
            for (const auto& decal : m_node->GetSectionAt(s).GetDecals())
                count += decal.m_matrices.GetCount();
        return count;
    }

private:
    void BuildGround(float length, float holeFrom, float holeTo)
    {
        BuildGroundOver(-60.0f, -60.0f, 60.0f, length + 60.0f, holeFrom, holeTo);
    }
    void BuildGroundOver(float x0, float z0, float x1, float z1, float holeFrom, float holeTo)
    {
        std::vector<KeVector4> positions;
        std::vector<KeVector4> normals;
        const float cell = 20.0f;
        // nx and nz count cells, and the added one covers what the cast cuts off: 130 m is 6.5
        // cells, so 7 are made. An exact 120 m also gets 7, running 20 m past x1.
        const unsigned int nx = unsigned((x1 - x0) / cell) + 1;
        const unsigned int nz = unsigned((z1 - z0) / cell) + 1;
        for (unsigned int z = 0; z <= nz; ++z)
            for (unsigned int x = 0; x <= nx; ++x)
            {
                positions.push_back(KeVector4(x0 + float(x) * cell, 0.0f, z0 + float(z) * cell, 1.0f));
                normals.push_back(KeVector4(0.0f, 1.0f, 0.0f, 0.0f));
            }
        std::vector<KeCollisionMeshBuilder::Tri> tris;
        for (unsigned int z = 0; z < nz; ++z)
            for (unsigned int x = 0; x < nx; ++x)
            {
                const float cellZ = z0 + float(z) * cell;
                // Whole cells are dropped wherever they overlap the hole, so it can grow to cell
                // edges: with z0 at -60, a hole from 100 to 130 removes the cells at 100 and 120,
                // leaving no ground from 100 to 140.
                if (cellZ + cell > holeFrom && cellZ < holeTo)
                    continue;
                // Each row holds nx + 1 vertices. With nx = 7, the cell at x = 2, z = 1 has a =
                // 10, b = 11, c = 18 and d = 19.
                const unsigned int a = z * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
                // Both triangles are wound so that their cross product points up (+y), matching
                // the stored normals. Positions and normals are pushed in pairs, so one set of
                // indices serves both.
                tris.push_back(KeCollisionMeshBuilder::Tri{{a, c, b}, {a, c, b}, 0});
                tris.push_back(KeCollisionMeshBuilder::Tri{{b, c, d}, {b, c, d}, 0});
            }
        KeCollisionMeshBuilder::Surface surface;
        surface.m_flags = 0x41003;
        surface.m_name = "Track";
        KeCollisionMeshBuilder builder;
        builder.Create(positions.data(), unsigned(positions.size()), normals.data(), unsigned(normals.size()),
                       tris.data(), unsigned(tris.size()), &surface, 1, 64.0f, 100000.0f, 64.0f);
        m_mesh = KeCoreAllocator::New<KeCollisionResourceMesh>();
        // A mesh that fails to build is deleted and left null, so Ground() then returns null and
        // the destructor has nothing to delete.
        if (m_mesh && !m_mesh->Create(builder))
        {
            KeCoreAllocator::Delete(m_mesh);
            m_mesh = nullptr;
        }
    }

    // Declared first so that it is destroyed last: the node is constructed from it and m_dot holds
    // a texture it added.
    TSOTest::Resources m_resources;
    KeCoreRefPtr<KeAITrackSplineResource> m_spline;
    KeCollisionResourceMesh* m_mesh = nullptr;
    std::unique_ptr<TrackSideObjectsNode> m_node;
    TSOObject m_dot;
    ChallengeObjects::Stage m_stage;
};
}  // namespace ChallengeTest
