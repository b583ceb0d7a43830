/*
 * Prepares the road mesh's cross-section, has the mesh generated, and reads the border lines back
 * out of it. SetTrackMeshParameters lays down the border bands from the road outwards;
 * CreateTrackMesh uses their order and segment counts to flag the columns, and
 * GenerateTrackBorderVerts to find the border columns. The three must therefore agree on that
 * order. Each mesh row is one spline point, with the right side at column 0.
 */
#include "game/trackgen/TrackGenerator.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCubicSpline.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/heights/NoiseGenerator.h"
#include "game/trackgen/centreline/RandomRange.h"
#include "game/trackgen/centreline/SplineControlPointGenerator.h"
#include "game/trackgen/centreline/SplineFunctionFactory.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/road/TrackMeshGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/terrain/TrackVertexHelper.h"
#include "game/trackgen/road/TrackMeshUndulator.h"
#include "game/trackgen/road/TrackCollisionMeshBuilder.h"
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupportTriangulator.h"
#include "game/trackgen/terrain/TrackMeshSupportUVGenerator.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCorePtrArray.h"
#include "game/trackgen/TrackGeneratorMaths.h"

#include <cmath>

using namespace TrackGeneratorMaths;

void TrackGenerator::SetTrackMeshParameters(const TrackGenParameters& params, TrackMeshParams& mp) const
{
    const float sw = m_tunables.m_fTrackMeshSegmentTargetWidth * params.m_fSegmentWidthScale;
    const float bw = sw * params.m_fBorderSegmentWidthScale;
    // Rounds up so that no segment is wider than asked: width 10 with segments of 3 gives 4. A
    // zero width or segment width still gives one segment.
    auto segmentsFor = [](float width, float segmentWidth) {
        const unsigned int s = segmentWidth > 0.0f ? TruncateToUnsigned(std::ceil(width / segmentWidth)) : 0u;
        return s == 0 ? 1u : s;
    };
    mp.m_fTrackWidth = params.m_fTrackWidth;
    mp.m_uNumTrackSegments = segmentsFor(mp.m_fTrackWidth, sw);
    mp.m_bLooped = params.m_bLooped;
    mp.m_fCamberFrequency = params.m_fCamberFrequency;
    mp.m_fCamberHeight = params.m_fCamberHeight;
    mp.m_fBumpFrequency = params.m_fBumpFrequency;
    mp.m_fBumpHeight = params.m_fBumpHeight;
    mp.m_uSeed = params.m_uSeed;
    mp.m_uTrackMeshLodFlag = params.m_uTrackMeshLodFlag;
    mp.m_bNewGeneration = params.m_bNewGeneration;
    mp.m_fBumpForceLength = params.m_fBumpForceLength;
    const TrackGenRoadStyle* in[2] = {&params.m_roadStyle1, &params.m_roadStyle2};
    TrackMeshRoadStyle* out[2] = {&mp.m_roadStyle1, &mp.m_roadStyle2};
    for (unsigned int i = 0; i < 2; ++i)
    {
        out[i]->m_uStretchUV = in[i]->m_uStretchUV;
        out[i]->m_fCrossSectionMul = in[i]->m_fCrossSectionMul;
        out[i]->m_uCrossSectionIndex = in[i]->m_uCrossSectionIndex;
        out[i]->m_fLengthBump = in[i]->m_fLengthBump;
        out[i]->m_fJaggyEdgeSide = in[i]->m_fJaggyEdgeSide;
        out[i]->m_fJaggyEdgeMain = in[i]->m_fJaggyEdgeMain;
        out[i]->m_fTrackBumpScale = in[i]->m_fTrackBumpScale;
    }
    // The index of a band is fixed: 0 border, 1 corner run-off, 2 hill, 3 clearing. Band e matches
    // lane e + 1 of TrackWidth, becomes flag bit e + 1 in CreateTrackMesh, and index 3 is tested
    // by GenerateTrackBorderVerts.
    mp.m_borders.RemoveAll();
    mp.m_borders.GrowTo(3);
    TrackMeshBorder border;
    // Both styles share one column layout, so the wider of the two sets the width and the segment
    // count.
    border.m_fWidth = params.m_roadStyle1.m_fBorderWidth > params.m_roadStyle2.m_fBorderWidth
                          ? params.m_roadStyle1.m_fBorderWidth
                          : params.m_roadStyle2.m_fBorderWidth;
    border.m_uNumSegments = segmentsFor(border.m_fWidth, bw);
    border.m_fExponent = 1.0f;
    mp.m_borders.Add(border);
    TrackMeshBorder runoff;
    runoff.m_fWidth = params.m_roadStyle1.m_fCornerRunoffWidth > params.m_roadStyle2.m_fCornerRunoffWidth
                          ? params.m_roadStyle1.m_fCornerRunoffWidth
                          : params.m_roadStyle2.m_fCornerRunoffWidth;
    runoff.m_uNumSegments = 2;
    runoff.m_fExponent = 3.0f;
    mp.m_borders.Add(runoff);
    TrackMeshBorder hill;
    hill.m_fWidth = params.m_fHillBorderWidth;
    hill.m_uNumSegments = segmentsFor(hill.m_fWidth, bw);
    hill.m_fExponent = 1.0f;
    mp.m_borders.Add(hill);
    TrackMeshBorder clearing;
    clearing.m_fWidth = params.m_bNewGeneration ? params.m_fClearingWidth : 0.0f;
    // GenerateTrackBorderVerts steps over this band by exactly one column, so the count must stay
    // 1 unless that method changes too.
    clearing.m_uNumSegments = 1;
    clearing.m_fExponent = 1.0f;
    mp.m_borders.Add(clearing);
}

KeCoreRefPtr<Mesh<TrackMeshVertex> > TrackGenerator::CreateTrackMesh(const TrackMeshParams& mp,
                                                                     unsigned int blendEnds) const
{
    const TrackMeshGenerator generator(m_tunables);
    KeCoreRefPtr<Mesh<TrackMeshVertex> > mesh = generator.GenerateTrackMesh(mp);
    if (!mesh)
        return mesh;
    KeCoreArray<TrackMeshVertex>& vertices = mesh->m_vertices;
    if (blendEnds)
        generator.BlendStartAndEndTrackUVsIntoTerrain(vertices, mp, m_tunables.m_uNumSegmentsToBlendUVsIntoTerrain);
    for (unsigned int i = 0; i < vertices.GetCount(); ++i)
        vertices[i].m_uIsTrack = 1;

    // Column flags, built for the right half and mirrored.
    const unsigned int W = mp.GetNumWidthSegments();
    const unsigned int columns = W + 1;
    const unsigned int H = columns / 2;
    KeCoreArray<unsigned int> m;
    m.SetCount(H);
    for (unsigned int c = 0; c < H; ++c)
    {
        unsigned int q = 0;
        // Columns count from the outer edge, so the bands are walked from the last to the first,
        // with q as the band's outer column. A column between two bands gets both bits: with one
        // clearing segment and two hill segments, columns 0 and 1 get bit 4 and columns 1 to 3 get
        // bit 3.
        for (unsigned int e = mp.m_borders.GetCount(); e-- > 0;)
        {
            const TrackMeshBorder& band = mp.m_borders[e];
            if (!(band.m_fWidth > 0.0f) || band.m_uNumSegments == 0)
                continue;
            for (unsigned int s = 0; s < band.m_uNumSegments; ++s)
                if (q + s == c || q + s + 1 == c)
                    m[c] |= 1u << (e + 1);
            q += band.m_uNumSegments;
        }
    }
    unsigned int p = 0;
    // Walks from the middle outwards and sets bit 0 on road columns and on the first band column
    // beside them. p holds the inner neighbour's flags from before bit 0 was added; otherwise a
    // plain road column would look like a band and the edge column would miss its bit.
    for (unsigned int c = H; c-- > 0;)
    {
        const unsigned int before = m[c];
        if (p == 0)
            m[c] |= 1u;
        p = before;
    }
    for (unsigned int i = 0; i < vertices.GetCount(); ++i)
    {
        // The left half mirrors the right one: column W - c takes the flags of column c, and
        // whatever lies between the halves is plain road.
        const unsigned int c = i % columns;
        unsigned int flags;
        if (c < H)
            flags = m[c];
        else if (W - c < H)
            flags = m[W - c];
        else
            flags = 1u;
        if ((columns & 1u) && c == W / 2)
            flags = 1u;
        vertices[i].m_uCrossSectionFlags = flags;
    }
    return mesh;
}

void TrackGenerator::GenerateTrackBorderVerts(const TrackMeshParams& mp, TrackGenOutput& output,
                                              const Mesh<TrackMeshVertex>& roadMesh) const
{
    const unsigned int n = mp.m_pTrackSpline->GetInterpolatedPoints().GetCount();
    output.m_rightBorderVerts.SetCount(n);
    output.m_leftBorderVerts.SetCount(n);
    // With a clearing present, the border line runs along its inner edge, one column in from each
    // side.
    const unsigned int b = (mp.m_borders.GetCount() > 3 && mp.m_borders[3].m_fWidth > 0.0f) ? 1u : 0u;
    const unsigned int W = mp.GetNumWidthSegments();
    const unsigned int C = W + 1;
    for (unsigned int r = 0; r < n; ++r)
    {
        const unsigned int ri = r * C + b;
        const unsigned int li = r * C + (W - b);
        // li is the larger of the two indices, so one test covers both reads.
        if (li >= roadMesh.m_vertices.GetCount())
            break;
        output.m_rightBorderVerts[r] = roadMesh.m_vertices[ri].m_vPosition.Xyz0();
        output.m_leftBorderVerts[r] = roadMesh.m_vertices[li].m_vPosition.Xyz0();
    }
}
