/*
 * Builds a complete track in memory, from centre line to collision ground, and fills a
 * TrackSideObjectsNode::Setup that describes it. The constructor works in a fixed order: BuildLine
 * samples the route into m_points and feeds m_ai, BuildGround lays a triangle grid around those
 * points, and the setup is then pointed at the results. Those pointers lead into m_ai and m_mesh,
 * so the stage has to outlive whatever still reads the setup. Prepare is the last step and hands
 * the bounds and the setup to a node.
 */
#pragma once

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCoreAllocator.h"
#include "game/track/TrackAI.h"
#include "game/track/TrackDatabase.h"
#include "game/track/TrackSideObjectsNode.h"

#include <cmath>
#include <functional>
#include <vector>

// A small stage for side-object tests: a road 8 m wide running 300 m north,
// a left bend of 90 degrees on a 60 m radius, then 200 m east (or, closed, a
// ring), over ground whose height a function gives, tagged road within 4 m of
// the centre line and terrain beyond. Start 100 m, finish 100 m before the
// end, three splits between. The terrain borders (the edges of the track's
// second spline) lie a border width each side of the centre line. Free of test-framework headers (fuzz targets
// use it too).
namespace TSOTest
{
class Stage
{
public:
    // Sampled at the line's points and at the corners of the 5 m ground grid, so relief finer than
    // that does not reach the mesh.
    typedef std::function<float(float x, float z)> HeightFunc;

    explicit Stage(unsigned int closed = 0, HeightFunc height = nullptr, float borderWidth = 4.0f)
        : m_height(std::move(height)), m_fBorderWidth(borderWidth)
    {
        // Calling an empty std::function throws, and BuildLine already asks for heights, so the
        // flat default has to be in place before it runs.
        if (!m_height)
            m_height = [](float, float) { return 0.0f; };
        BuildLine(closed);
        BuildGround();
        m_setup.m_seed = 1234;
        m_setup.m_fRunoffWidth = 8.0f;
        m_setup.m_fStartDistance = 100.0f;
        const float total = m_ai.m_spline->GetTotalLength();
        // A ring finishes where it starts. The open road is about 594 m long, so its finish lies
        // near 494 m.
        m_setup.m_fFinishDistance = closed ? 100.0f : total - 100.0f;
        m_setup.m_numSplits = 3;
        // Three splits cut the timed road into four equal parts: with the finish near 494 m they
        // fall at about 198, 297 and 396 m.
        for (unsigned int i = 0; i < 3; ++i)
            m_setup.m_fSplitDistances[i] = 100.0f + float(i + 1) * (m_setup.m_fFinishDistance - 100.0f) / 4.0f;
        // On a ring the finish equals the start, so the loop above puts all three splits at 100 m.
        // They are spread over the full lap instead, a quarter of its length apart.
        if (closed)
            for (unsigned int i = 0; i < 3; ++i)
                m_setup.m_fSplitDistances[i] = 100.0f + float(i + 1) * total / 4.0f;
        m_setup.m_fRoadWidth = 8.0f;
        m_setup.m_fStageWidths = 0.0f;
        m_setup.m_fLowestHeight = -10.0f;
        m_setup.m_fHighestHeight = 10.0f;
        m_setup.m_pLines[0] = m_ai.m_spline.Get();
        m_setup.m_pLines[1] = m_ai.m_splineEdge0.Get();
        m_setup.m_pLines[2] = m_ai.m_splineEdge1.Get();
        // Taking the address of entry 0 needs at least one record. The two pointers step through
        // the record array by a stride counted in unsigned ints, not bytes.
        if (m_ai.m_userData.GetCount())
        {
            m_setup.m_pCornerDirections = &m_ai.m_userData[0].m_cornerDirection;
            m_setup.m_pCornerTypes = &m_ai.m_userData[0].m_cornerSeverity;
            m_setup.m_cornerStride = sizeof(TrackAI::SplineEntryUserData) / sizeof(unsigned int);
        }
        // Null if the mesh could not be built.
        m_setup.m_pGroundMesh = m_mesh;
        m_setup.m_decalSetNames[0] = "gravel";
    }
    ~Stage()
    {
        if (m_mesh)
            KeCoreAllocator::Delete(m_mesh);
    }
    // A copy would delete the same mesh twice, and its setup would still point into the first
    // stage's splines.
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Writable, so a test can change settings before Prepare passes them to the node.
    TrackSideObjectsNode::Setup& Setup() { return m_setup; }
    KeVector4 Min() const { return m_min; }
    KeVector4 Max() const { return m_max; }
    const KeAITrackSplineResource& Centre() const { return *m_ai.m_spline; }
    const TrackAI& AI() const { return m_ai; }

    // Sections over the stage, rules read, ready to populate.
    void Prepare(TrackSideObjectsNode& node, float cellSize = 0.0f)
    {
        node.CreateAABBSections(m_min, m_max, cellSize);
        node.Create(m_setup);
    }

private:
    void BuildLine(unsigned int closed)
    {
        KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
        KeCoreArray<KeAITrackSplineResource::CreateEntry> borders;
        // Adds one position to both lines with different widths: the road is 4 m to a side, the
        // borders m_fBorderWidth. The same position goes into m_points, from which BuildGround
        // takes its extent and its road surface.
        auto add = [&points, &borders, this](float x, float z) {
            KeAITrackSplineResource::CreateEntry e;
            e.m_vPosition = KeVector4(x, m_height(x, z), z, 1.0f);
            e.m_fWidthLeft = 4.0f;
            e.m_fWidthRight = 4.0f;
            points.Add(e);
            e.m_fWidthLeft = m_fBorderWidth;
            e.m_fWidthRight = m_fBorderWidth;
            borders.Add(e);
            m_points.push_back(e.m_vPosition);
        };
        if (closed)
        {
            // A ring of 150 m radius, counter-clockwise seen from above.
            for (unsigned int i = 0; i <= 190; ++i)
            {
                const float a = float(i) * 6.2831853f / 190.0f;
                add(150.0f * std::cos(a), 150.0f * std::sin(a));
            }
        }
        else
        {
            for (unsigned int i = 0; i <= 60; ++i)
                add(0.0f, float(i) * 5.0f);
            // Starts at 1 because the straight has already added the point at angle 0, (0, 300).
            // The last step ends at (60, 360), where the next straight carries on.
            for (unsigned int i = 1; i <= 19; ++i)
            {
                const float a = float(i) * 1.5707963f / 19.0f;
                add(60.0f - 60.0f * std::cos(a), 300.0f + 60.0f * std::sin(a));
            }
            for (unsigned int i = 1; i <= 40; ++i)
                add(60.0f + float(i) * 5.0f, 360.0f);
        }
        TrackDatabase::Stage stage;
        stage.m_looped = closed;
        KeCoreArray<float> blends;
        m_ai.Create(stage, points, borders, blends);
    }

    void BuildGround()
    {
        float lx = 1e30f, lz = 1e30f, hx = -1e30f, hz = -1e30f;
        for (const KeVector4& p : m_points)
        {
            lx = std::fmin(lx, p.x), lz = std::fmin(lz, p.z), hx = std::fmax(hx, p.x), hz = std::fmax(hz, p.z);
        }
        lx -= 60.0f, lz -= 60.0f, hx += 60.0f, hz += 60.0f;
        const float cell = 5.0f;
        // The extra cell makes the grid reach past the far edge. On the open road x runs from -60
        // to 320, which gives 77 cells and a last column at 325.
        const unsigned int nx = unsigned((hx - lx) / cell) + 1, nz = unsigned((hz - lz) / cell) + 1;
        std::vector<KeVector4> positions, normals;
        for (unsigned int z = 0; z <= nz; ++z)
            for (unsigned int x = 0; x <= nx; ++x)
            {
                const float px = lx + float(x) * cell, pz = lz + float(z) * cell;
                positions.push_back(KeVector4(px, m_height(px, pz), pz, 1.0f));
                // Normals point straight up even where the height function slopes. They are added
                // in step with the positions, so one index serves for both.
                normals.push_back(KeVector4(0.0f, 1.0f, 0.0f, 0.0f));
            }
        std::vector<KeCollisionMeshBuilder::Tri> tris;
        // Measures on the flat to the nearest point of the line, not to the segment between
        // points. Midway between points 5 m apart the road therefore reaches about 3.1 m out. A
        // triangle exactly 4 m away (16 squared) is terrain.
        auto surfaceAt = [this](const KeVector4& c) {
            float best = 1e30f;
            for (const KeVector4& p : m_points)
                best = std::fmin(best, (p.x - c.x) * (p.x - c.x) + (p.z - c.z) * (p.z - c.z));
            return best < 16.0f ? 0u : 1u;
        };
        for (unsigned int z = 0; z < nz; ++z)
            for (unsigned int x = 0; x < nx; ++x)
            {
                // A row holds nx + 1 corners, so c lies one row further in z than a. Both
                // triangles are wound to face up.
                const unsigned int a = z * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
                const unsigned int quads[2][3] = {{a, c, b}, {b, c, d}};
                for (const auto& q : quads)
                {
                    const KeVector4 centre = (positions[q[0]] + positions[q[1]] + positions[q[2]]) * (1.0f / 3.0f);
                    tris.push_back(KeCollisionMeshBuilder::Tri{{q[0], q[1], q[2]}, {q[0], q[1], q[2]}, surfaceAt(centre)});
                }
            }
        KeCollisionMeshBuilder::Surface surfaces[2];
        surfaces[0].m_flags = 0x41003;  // road
        surfaces[0].m_name = "Track";
        surfaces[1].m_flags = 0x2049;   // terrain
        surfaces[1].m_name = "Terrain";
        KeCollisionMeshBuilder builder;
        builder.Create(positions.data(), unsigned(positions.size()), normals.data(), unsigned(normals.size()),
                       tris.data(), unsigned(tris.size()), surfaces, 2, 64.0f, 100000.0f, 64.0f);
        m_mesh = KeCoreAllocator::New<KeCollisionResourceMesh>();
        if (m_mesh && !m_mesh->Create(builder))
        {
            KeCoreAllocator::Delete(m_mesh);
            m_mesh = nullptr;
        }
        // The height range is fixed at 20 m either way and does not follow the height function.
        m_min = KeVector4(lx, -20.0f, lz, 0.0f);
        m_max = KeVector4(hx, 20.0f, hz, 0.0f);
    }

    HeightFunc m_height;
    float m_fBorderWidth;
    TrackAI m_ai;
    std::vector<KeVector4> m_points;
    KeCollisionResourceMesh* m_mesh = nullptr;
    KeVector4 m_min;
    KeVector4 m_max;
    TrackSideObjectsNode::Setup m_setup;
};
}  // namespace TSOTest
