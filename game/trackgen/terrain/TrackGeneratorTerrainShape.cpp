/*
 * Gives a flat terrain mesh its heights, normals and steepness blend and fits it to the road.
 * AddHeightToTerrainMesh stores the road height, road distance and gully blend in each vertex, and
 * the noise, smoothing and blend steps read them from there. GenerateFaces turns the index strip
 * into faces and a face list per vertex, which smoothing, normals, snapping and blending take as
 * input. Snapping can squash triangles flat, and DropZeroAreaTriangles can then cut them from the
 * strip. Where work is split among workers, each writes only its own vertices or faces.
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
#include "game/trackgen/centreline/TrackNearestEntryGrid.h"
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
#include "game/trackgen/TrackGenWorkers.h"

#include <cmath>

using namespace TrackGeneratorMaths;

namespace
{
// Terrain vertices a worker takes at a time: a few hundred microseconds of
// searches, so the hand-over between threads costs nothing in comparison.
constexpr unsigned int k_verticesPerPiece = 256;
// Faces a worker takes at a time for their normals, or strip triangles for
// their areas.
constexpr unsigned int k_facesPerPiece = 1024;
}

// Without a gully, a vertex gets a plain mix of terrain and road-edge height. With one, the height
// goes from the road edge through the track height map to the terrain map, with distances chosen
// by the side of the road. Also fills m_fGullyBlend, m_fTrackHeight and m_fDistanceToTrack for the
// later steps.
void TrackGenerator::AddHeightToTerrainMesh(const TrackGenParameters& params, Mesh<TrackMeshVertex>& terrain,
                                            const TrackMeshSupport& root, const GenericMap<float>& terrainHeightMap,
                                            const GenericMap<float>& trackHeightMap, const TrackGenAABB& bounds,
                                            float corridorWidth, KeCoreRefPtr<TrackSpline> trackSpline,
                                            KeCoreRefPtr<KeAITrackSplineResource> aiSpline,
                                            KeCoreArray<EdgeListSearchRecord>* outSearches,
                                            const TrackNearestEntryGrid* nearest) const
{
    const bool gully = aiSpline && aiSpline->m_uNumEntries > 0 && params.m_bNewGeneration;
    // The gully branch does its own blending by distance below, so the influence test gets no
    // blend range there.
    const float range = gully ? 0.0f : params.m_fGullyBlendDistance;
    const float extentX = bounds.m_vMax.x - bounds.m_vMin.x;
    const float extentZ = bounds.m_vMax.z - bounds.m_vMin.z;
    const KeCoreArray<TrackWidth>* widths = trackSpline ? &trackSpline->GetInterpolatedWidths() : nullptr;
    // The records are optional: if there is no room for one per vertex, the heights are still made
    // and nothing is recorded.
    if (outSearches && !outSearches->SetCount(terrain.m_vertices.GetCount()))
        outSearches = nullptr;
    TrackNearestEntryGrid ownGrid;
    if (!nearest && aiSpline)
    {
        ownGrid.Build(*aiSpline, bounds);
        nearest = &ownGrid;
    }
    // Every vertex reads the maps, the road edges and the spline and writes
    // only itself (and its own search record).
    const unsigned int count = terrain.m_vertices.GetCount();
    const unsigned int pieces = (count + k_verticesPerPiece - 1) / k_verticesPerPiece;
    TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
        const unsigned int end =
            count - piece * k_verticesPerPiece > k_verticesPerPiece ? (piece + 1) * k_verticesPerPiece : count;
        // A cell's vertices follow one another: each search starts from the
        // road-edge segment the one before it ended on.
        EdgeListSegmentHint hint;
        for (unsigned int i = piece * k_verticesPerPiece; i < end; ++i)
        {
            TrackMeshVertex& v = terrain.m_vertices[i];
            // Starting from zero makes the result independent of any height the vertex had before.
            v.m_vPosition.y = 0.0f;
            // A box without extent would divide by zero and uses fraction 0 instead. With x from
            // -50 to 150, a vertex at x = 0 reads the maps at 50 / 200 = 0.25.
            const float fx = extentX > 0.0f ? Clamp((v.m_vPosition.x - bounds.m_vMin.x) / extentX, 0.0f, 1.0f) : 0.0f;
            const float fz = extentZ > 0.0f ? Clamp((v.m_vPosition.z - bounds.m_vMin.z) / extentZ, 0.0f, 1.0f) : 0.0f;
            const float T = terrainHeightMap.GetValueByFractionInterpolate(fx, fz, 1);
            float edgeHeight = 0.0f, edgeDistance = 0.0f;
            unsigned int nearestEntry = 0xFFFFFFFFu;
            const float influence =
                GetTrackInfluenceTestWithEntry(root, aiSpline.Get(), v.m_vPosition, corridorWidth, range, edgeHeight,
                                               edgeDistance, nearestEntry, outSearches ? &(*outSearches)[i] : nullptr,
                                               nearest, &hint);
            v.m_fGullyBlend = 0.0f;
            if (!gully)
            {
                v.m_vPosition.y = T * (1.0f - influence) + influence * edgeHeight;
            }
            else
            {
                // The influence test searched from the same flattened point (the
                // search reads x, y and z only).
                const unsigned int e =
                    nearestEntry != 0xFFFFFFFFu ? nearestEntry : aiSpline->GetClosestEntry(v.m_vPosition);
                const KeAITrackSplineResourceEntry& entry = aiSpline->m_pEntries[e];
                const KeVector4 X = entry.m_mCentreLine.XAxis();
                float d;
                unsigned int j;
                // The entry's x axis is taken to point from the right edge towards the left one,
                // so the two dot products tell whether the vertex is beyond the left edge, between
                // the edges or beyond the right. Between them d is 0. j picks the side whose
                // widths apply, 0 for left and 1 for right.
                if (X.Dot3(v.m_vPosition - entry.m_vLeftEdge) >= 0.0f)
                {
                    d = (v.m_vPosition - entry.m_vLeftEdge).Length3();
                    j = 0;
                }
                else if (X.Dot3(v.m_vPosition - entry.m_vRightEdge) > 0.0f)
                {
                    d = 0.0f;
                    j = 0;
                }
                else
                {
                    d = (v.m_vPosition - entry.m_vRightEdge).Length3();
                    j = 1;
                }
                // Without width data for the entry, the mixes of 1 select the Max distances and
                // the fall comes from the parameters.
                float mixA = 1.0f, mixB = 1.0f, fall = params.m_fGullyBlendDistance;
                if (widths && e < widths->GetCount())
                {
                    mixA = (*widths)[e].m_afTerrainHeightDistanceMix[j];
                    mixB = (*widths)[e].m_afTrackHeightDistanceMix[j];
                    fall = (*widths)[e].m_afGullyBlendDistance[j];
                }
                // mixB belongs to dA and mixA to dB. dA is the distance from the road up to which
                // the terrain map has no say, dB the length over which it then takes over.
                const float dA = params.m_fDistTrackHeightMin * (1.0f - mixB) + params.m_fDistTrackHeightMax * mixB;
                const float dB =
                    params.m_fDistanceTerrainHeightMin * (1.0f - mixA) + params.m_fDistanceTerrainHeightMax * mixA;
                // With m_pHeightMap set, G equals the road-edge height and N below reduces to that
                // height as well.
                const float G =
                    params.m_pHeightMap ? edgeHeight : trackHeightMap.GetValueByFractionInterpolate(fx, fz, 1);
                // Outside the band, that is below the road edge or too far above it, G is reached
                // over eight times the distance and along a squared curve. With fall 5 and a
                // vertex 10 from the edge, w is 1 in the band; outside, r is 10 / 40 = 0.25 and w
                // is 0.0625.
                const bool inBand =
                    edgeHeight <= G && G <= edgeHeight + params.m_fGullyMaxOffset + params.m_fGullyHeightVariance;
                const float F = inBand ? fall : 8.0f * fall;
                float r;
                if (edgeDistance > F)
                    r = 1.0f;
                else
                    r = (F <= 0.0f || edgeDistance <= 0.0f) ? 0.0f : edgeDistance / F;
                const float w = inBand ? r : r * r;
                const float N = G * w + edgeHeight * (1.0f - w);
                // 0 up to dA, then a straight rise to 1 over b; b = 0 makes a step at dA. With dA
                // = 4 and b = 10, d = 9 gives 0.5.
                auto blendT = [&](float b) {
                    if (d > dA + b)
                        return 1.0f;
                    if (d > dA && b > 0.0f)
                        return (d - dA) / b;
                    return 0.0f;
                };
                const float t = blendT(dB);
                v.m_vPosition.y = T * t + N * (1.0f - t);
                // The same ramp over a band 1.8 times as long, topping out at 0.85, so the factor
                // 1 - m_fGullyBlend in SmoothHeightOnTerrain does not fall below 0.15.
                v.m_fGullyBlend = 0.85f * blendT(1.8f * dB);
            }
            v.m_fTrackHeight = edgeHeight;
            v.m_fDistanceToTrack = edgeDistance;
        }
    });
}

// A map filled here can be handed to the RandomlyAdjustGullyHeights overload that takes one, so
// several calls can share it.
void TrackGenerator::MakeGullyNoise(const TrackGenParameters& params, GenericMap<float>& outNoise) const
{
    NoiseGenerator().GenerateNoiseMap(params.m_uGullyNoiseSeed, outNoise, 3.0f, 0.0f);
}

// Makes its own noise map, which goes away at the end of the call, and passes it on. If the map
// cannot be made the heights stay as they are.
void TrackGenerator::RandomlyAdjustGullyHeights(Mesh<TrackMeshVertex>& terrain, const TrackGenParameters& params) const
{
    if (!params.m_bNewGeneration)
        return;
    KeCoreRefPtr<GenericMap<float> > noiseMap(
        KeCoreAllocator::New<GenericMap<float> >(k_gullyNoiseSize, k_gullyNoiseSize));
    if (!noiseMap)
        return;
    MakeGullyNoise(params, *noiseMap);
    RandomlyAdjustGullyHeights(terrain, params, noiseMap.Get());
}

// Needs m_fDistanceToTrack from AddHeightToTerrainMesh. The noise grows with distance from the
// road up to R and leaves the ground within 0.1 of the road untouched. It is added to the present
// height, so calling this twice adds it twice.
void TrackGenerator::RandomlyAdjustGullyHeights(Mesh<TrackMeshVertex>& terrain, const TrackGenParameters& params,
                                                const GenericMap<float>* noiseMap) const
{
    if (!params.m_bNewGeneration || !noiseMap)
        return;
    float lo = k_bigFloat, hi = -k_bigFloat;
    WidenOver(*noiseMap, lo, hi);
    // Scales the noise by its spread without shifting it, so a sample keeps its sign and can raise
    // or lower the ground. A flat map gives k = 0 and no change. With lo = -2 and hi = 2, k is
    // 0.25; a sample of 2 at s = 0.5 with a variance of 4 adds 0.5 * 0.25 * 4 * 2 = 1.
    const float k = hi > lo ? 1.0f / (hi - lo) : 0.0f;
    const float R = 2.25f * params.m_fGullyBlendDistance;
    const float scale = params.m_fGullyNoiseScale;
    // Each vertex reads and writes only itself.
    const unsigned int count = terrain.m_vertices.GetCount();
    const unsigned int pieces = (count + k_facesPerPiece - 1) / k_facesPerPiece;
    TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
        const unsigned int end =
            count - piece * k_facesPerPiece > k_facesPerPiece ? (piece + 1) * k_facesPerPiece : count;
        for (unsigned int i = piece * k_facesPerPiece; i < end; ++i)
        {
            TrackMeshVertex& v = terrain.m_vertices[i];
            const float d = v.m_fDistanceToTrack;
            if (!(d <= R && R > 0.1f && d > 0.1f))
                continue;
            const float s = (d - 0.1f) / (R - 0.1f);
            if (!(s > 0.0f && s < 1.0f) || scale == 0.0f)
                continue;
            const float ux = v.m_vPosition.x / scale;
            const float uz = v.m_vPosition.z / scale;
            const float fx = ux - std::trunc(ux);
            const float fz = uz - std::trunc(uz);
            const float n = noiseMap->GetValueByFractionInterpolate(fx, fz, 1);
            v.m_vPosition.y += s * k * params.m_fGullyHeightVariance * n;
        }
    });
}

// Reads mesh.m_indices as a strip and leaves linked results: the faces, the face list of each
// vertex (m_first holds where a vertex's list starts in m_faces, and the next entry where it ends)
// and, if asked for, the unnormalised sum of face normals per vertex. Has to run again when the
// strip changes; after a change of positions only the normals are out of date.
void TrackGenerator::GenerateFaces(const Mesh<TrackMeshVertex>& mesh, KeCoreArray<TrackGenVertexNormal>* normals,
                                   KeCoreArray<TrackGenFace>& faces,
                                   TrackGenVertexFaces& facesPerVertex) const
{
    const unsigned int nv = mesh.m_vertices.GetCount();
    const unsigned int ni = mesh.m_indices.GetCount();
    facesPerVertex.m_first.RemoveAll();
    facesPerVertex.m_faces.RemoveAll();
    if (normals)
    {
        normals->RemoveAll();
        normals->SetCount(nv);
    }
    faces.RemoveAll();
    if (!facesPerVertex.m_first.SetCount(nv + 1))
        return;
    if (ni <= 2 || nv <= 2)
        return;
    faces.GrowTo(ni - 2);
    for (unsigned int i = 0; i + 2 < ni; ++i)
    {
        const unsigned int a = mesh.m_indices[i], b = mesh.m_indices[i + 1], c = mesh.m_indices[i + 2];
        // Strip joins repeat an index and make no face. An index past the vertices is skipped as
        // well.
        if (a == b || b == c || a == c || a >= nv || b >= nv || c >= nv)
            continue;
        TrackGenFace face;
        face.m_indices[0] = a;
        face.m_indices[1] = b;
        face.m_indices[2] = c;
        if (faces.Add(face) == 0xFFFFFFFFu)
            break;
        // Counted one place up, so that the running sum below turns entry v into the start of v's
        // list.
        for (unsigned int k : {a, b, c})
            ++facesPerVertex.m_first[k + 1];
    }
    // Each face's normal depends on its own corners only; the vertices' sums
    // below add them in face order, as they always have.
    const unsigned int faceCount = faces.GetCount();
    const unsigned int pieces = (faceCount + k_facesPerPiece - 1) / k_facesPerPiece;
    TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
        const unsigned int end =
            faceCount - piece * k_facesPerPiece > k_facesPerPiece ? (piece + 1) * k_facesPerPiece : faceCount;
        for (unsigned int f = piece * k_facesPerPiece; f < end; ++f)
        {
            TrackGenFace& face = faces[f];
            const KeVector4& pa = mesh.m_vertices[face.m_indices[0]].m_vPosition;
            KeVector4 n = (mesh.m_vertices[face.m_indices[1]].m_vPosition - pa)
                              .Cross3(mesh.m_vertices[face.m_indices[2]].m_vPosition - pa)
                              .Normalised3();
            n.w = 0.0f;
            // Terrain normals face up, so a strip's alternating winding need not be undone in the
            // faces.
            if (n.y <= 0.0f)
                n = n * -1.0f;
            face.m_vNormal = n;
        }
    });
    // Counts to starts, then each face in face order behind its vertices'
    // starts (moved along as they fill).
    unsigned int* first = facesPerVertex.m_first.GetData();
    // Vertices with 2, 1 and 3 faces have the counts 0, 2, 1, 3 here, which become the starts 0,
    // 2, 3, 6. The last entry is the length of m_faces.
    for (unsigned int v = 0; v < nv; ++v)
        first[v + 1] += first[v];
    if (!facesPerVertex.m_faces.SetCount(first[nv]))
    {
        // Without the lists the sums are made face by face.
        if (normals)
            for (unsigned int f = 0; f < faceCount; ++f)
                for (unsigned int k : faces[f].m_indices)
                    (*normals)[k].m_vNormal += faces[f].m_vNormal;
        // m_first is emptied too, so that no starts remain that point into missing lists.
        facesPerVertex.m_first.SetCount(0);
        return;
    }
    unsigned int* list = facesPerVertex.m_faces.GetData();
    for (unsigned int f = 0; f < faces.GetCount(); ++f)
        for (unsigned int k : faces[f].m_indices)
            list[first[k]++] = f;
    // Filling has moved each start to the end of its list, which is the start of the next: 0, 2,
    // 3, 6 has become 2, 3, 6, 6. Shifting up by one restores it, from the top down so that no
    // value is overwritten before it is read.
    for (unsigned int v = nv; v > 0; --v)
        first[v] = first[v - 1];
    first[0] = 0;
    // A vertex's sum adds its faces' normals in face order, the order its
    // list holds them in: the vertices' sums are independent of each other,
    // so the workers take them a block of vertices at a time.
    if (normals)
    {
        const unsigned int blocks = (nv + k_facesPerPiece - 1) / k_facesPerPiece;
        TrackGenWorkers::Run(blocks, [&](unsigned int block) {
            const unsigned int end = nv - block * k_facesPerPiece > k_facesPerPiece ? (block + 1) * k_facesPerPiece : nv;
            for (unsigned int v = block * k_facesPerPiece; v < end; ++v)
            {
                KeVector4& sum = (*normals)[v].m_vNormal;
                for (unsigned int j = first[v]; j < first[v + 1]; ++j)
                    sum += faces[list[j]].m_vNormal;
            }
        });
    }
}

void TrackGenerator::SmoothHeightOnTerrain(Mesh<TrackMeshVertex>& mesh, const KeCoreArray<TrackGenFace>& faces,
                                           const TrackGenVertexFaces& facesPerVertex,
                                           unsigned int gullyFlag) const
{
    const unsigned int nv = mesh.m_vertices.GetCount();
    KeCoreArray<float> heights;
    heights.SetCount(nv);
    // Each vertex reads its neighbours' heights from before the pass and
    // writes only its own new height. The positions a vertex has counted are
    // kept in its piece's share of one block made here: a worker that
    // allocated would take memory from its own heap, which the system may
    // take back and fault in again for every stage.
    unsigned int mostPositions = 0;
    for (unsigned int v = 0; v < nv && v < facesPerVertex.GetVertexCount(); ++v)
    {
        // Upper bound for one vertex: itself plus three corners per face, so six faces need 19
        // places. Filling seen does not check for room and relies on this.
        const unsigned int positions = 1u + 3u * facesPerVertex.GetCount(v);
        mostPositions = positions > mostPositions ? positions : mostPositions;
    }
    const unsigned int pieces = (nv + k_verticesPerPiece - 1) / k_verticesPerPiece;
    KeCoreArray<KeVector4> seenBlock;
    if (!seenBlock.SetCount(pieces * mostPositions))
        return;
    TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
        KeVector4* const seen = seenBlock.GetData() + piece * mostPositions;
        const unsigned int end =
            nv - piece * k_verticesPerPiece > k_verticesPerPiece ? (piece + 1) * k_verticesPerPiece : nv;
        for (unsigned int v = piece * k_verticesPerPiece; v < end; ++v)
        {
            const TrackMeshVertex& vertex = mesh.m_vertices[v];
            unsigned int c = 0;
            float sum = 0.0f;
            // A neighbour turns up once per shared face and the vertex itself in each of its
            // faces, and different indices can share a position. Counting each place once keeps
            // repeats from pulling the mean: six faces closed around a vertex offer 19 positions
            // and 7 remain.
            auto addPosition = [&](const KeVector4& p) {
                for (unsigned int s = 0; s < c; ++s)
                    if (seen[s].x == p.x && std::fabs(seen[s].y - p.y) <= 0.001f &&
                        std::fabs(seen[s].z - p.z) <= 0.001f)
                        return;
                seen[c++] = p;
                sum += p.y;
            };
            if (v < facesPerVertex.GetVertexCount())
            {
                const unsigned int* list = facesPerVertex.Get(v);
                const unsigned int listCount = facesPerVertex.GetCount(v);
                if (listCount > 0)
                    addPosition(vertex.m_vPosition);
                for (unsigned int f = 0; f < listCount; ++f)
                    for (unsigned int k = 0; k < 3; ++k)
                        addPosition(mesh.m_vertices[faces[list[f]].m_indices[k]].m_vPosition);
            }
            const float w0 = gullyFlag ? 1.0f - vertex.m_fGullyBlend : 1.0f;
            const float d = vertex.m_fDistanceToTrack;
            // No smoothing up to 0.25 from the road and full smoothing from 1 on; at 0.625 the
            // ramp is 0.5.
            const float ramp = d > 1.0f ? 1.0f : (d <= 0.25f ? 0.0f : (d - 0.25f) / 0.75f);
            const float w = w0 * ramp;
            const float y = vertex.m_vPosition.y;
            if (c == 0 || w <= 0.0f)
                heights[v] = d < 0.25f ? vertex.m_fTrackHeight : y;
            else
                heights[v] = w * (sum / float(c)) + (1.0f - w) * y;
        }
    });
    // Written back only after the run, as the workers read their neighbours' old heights until
    // then.
    for (unsigned int v = 0; v < nv; ++v)
        mesh.m_vertices[v].m_vPosition.y = heights[v];
}

// Turns the sums from GenerateFaces into unit normals, then smooths them over the faces around
// each vertex. The neighbours are read from unit, not from the mesh, so the order in which
// vertices are done does not matter.
void TrackGenerator::GenerateNormals(Mesh<TrackMeshVertex>& mesh, const KeCoreArray<TrackGenVertexNormal>& normals,
                                     const KeCoreArray<TrackGenFace>& faces,
                                     const TrackGenVertexFaces& facesPerVertex) const
{
    const unsigned int nv = mesh.m_vertices.GetCount();
    KeCoreArray<KeVector4> unit;
    unit.SetCount(nv);
    for (unsigned int v = 0; v < nv && v < normals.GetCount(); ++v)
        unit[v] = normals[v].m_vNormal.Normalised3();
    // Each vertex reads positions and the face sums and writes only its own
    // normal.
    const unsigned int pieces = (nv + k_verticesPerPiece - 1) / k_verticesPerPiece;
    TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
        const unsigned int end =
            nv - piece * k_verticesPerPiece > k_verticesPerPiece ? (piece + 1) * k_verticesPerPiece : nv;
        for (unsigned int v = piece * k_verticesPerPiece; v < end; ++v)
        {
            KeVector4 s = unit[v];
            if (v < facesPerVertex.GetVertexCount())
            {
                const unsigned int* list = facesPerVertex.Get(v);
                const unsigned int listCount = facesPerVertex.GetCount(v);
                for (unsigned int f = 0; f < listCount; ++f)
                {
                    const TrackGenFace& face = faces[list[f]];
                    const KeVector4& pa = mesh.m_vertices[face.m_indices[0]].m_vPosition;
                    // The cross product's length is twice the triangle's area. It weighs the
                    // neighbours while the vertex's own normal has weight 1, so larger triangles
                    // smooth more: a right angle with legs of 2 and 2 gives a weight of 4.
                    const float area = (mesh.m_vertices[face.m_indices[1]].m_vPosition - pa)
                                           .Cross3(mesh.m_vertices[face.m_indices[2]].m_vPosition - pa)
                                           .Length3();
                    for (unsigned int k = 0; k < 3; ++k)
                        if (face.m_indices[k] != v)
                            s += unit[face.m_indices[k]] * area;
                }
            }
            KeVector4 n = s.Normalised3();
            n.w = 0.0f;
            mesh.m_vertices[v].m_vNormal = n;
        }
    });
}

// Moves terrain vertices close to the road edge on to the nearer road vertex and gives them its
// normal, so that the surfaces meet and shade alike. Runs as one plain loop: the turn-over test
// sees vertices already moved, so the result depends on vertex order.
void TrackGenerator::SetNormalForTerrainVertsConnectedToTrackWithoutTrackFace(
    Mesh<TrackMeshVertex>& mesh, const TrackVertexHelper& helper, const TrackMeshSupport& root,
    const KeCoreArray<EdgeListSearchRecord>* searches, const KeCoreArray<TrackGenFace>* faces,
    const TrackGenVertexFaces* facesPerVertex) const
{
    // Twice the signed x-z area of a triangle, with vertex v standing at p.
    auto area2 = [&](const TrackGenFace& face, unsigned int v, const KeVector4& p) {
        const KeVector4* q[3];
        for (unsigned int k = 0; k < 3; ++k)
            q[k] = face.m_indices[k] == v ? &p : &mesh.m_vertices[face.m_indices[k]].m_vPosition;
        return (double(q[1]->x) - q[0]->x) * (double(q[2]->z) - q[0]->z) -
               (double(q[1]->z) - q[0]->z) * (double(q[2]->x) - q[0]->x);
    };
    // A vertex near the road edge can be nearer a road vertex across the
    // edge's line than its own neighbours are: moved there, a triangle it
    // shares turns over and lies across the road, a wall leaning over it
    // where the road runs in a cut. Triangles that only shrink to nothing are
    // dropped later and are no fault.
    auto turnsOver = [&](unsigned int v, const KeVector4& to) {
        // Without face lists there is nothing to test, and the move is allowed.
        if (!faces || !facesPerVertex || v >= facesPerVertex->GetVertexCount())
            return false;
        const unsigned int* list = facesPerVertex->Get(v);
        const unsigned int count = facesPerVertex->GetCount(v);
        for (unsigned int f = 0; f < count; ++f)
        {
            const TrackGenFace& face = (*faces)[list[f]];
            const double before = area2(face, v, mesh.m_vertices[v].m_vPosition);
            const double after = area2(face, v, to);
            // A change of sign means turned over. From 0.5 to -0.2 counts, from 0.5 to 0 does not,
            // and a triangle without area before has no side to turn from.
            if ((before > 0.0 && after < -1e-6) || (before < 0.0 && after > 1e-6))
                return true;
        }
        return false;
    };
    auto findRoadVertex = [&](const KeVector4& p) -> int {
        unsigned int first = 0, end = 0;
        // The map is looked up by x alone, so the candidates are then compared on the three axes
        // and must be road vertices.
        helper.m_positionMap.FindRange(p.x, first, end);
        for (unsigned int i = first; i < end; ++i)
        {
            const unsigned int index = helper.m_positionMap[i].m_value;
            if (index >= mesh.m_vertices.GetCount())
                continue;
            const TrackMeshVertex& u = mesh.m_vertices[index];
            if (u.m_uIsTrack && std::fabs(u.m_vPosition.x - p.x) <= 0.001f &&
                std::fabs(u.m_vPosition.y - p.y) <= 0.001f && std::fabs(u.m_vPosition.z - p.z) <= 0.001f)
                return int(index);
        }
        return -1;
    };
    for (unsigned int i = 0; i < mesh.m_vertices.GetCount(); ++i)
    {
        TrackMeshVertex& v = mesh.m_vertices[i];
        if (v.m_uIsTrack)
            continue;
        float distanceSquared = k_bigFloat;
        EdgeListLookup lookup;
        // A record is used only if it answers for the vertex's present x and z; otherwise the edge
        // is searched again.
        if (searches && i < searches->GetCount() && (*searches)[i].Answers(v.m_vPosition.x, v.m_vPosition.z))
        {
            distanceSquared = (*searches)[i].m_fDistanceSquared;
            lookup = (*searches)[i].m_lookup;
        }
        else
        {
            KeVector4 position;
            root.FindClosestEdgeListPositionRecursive(v.m_vPosition, distanceSquared, lookup, position, 1);
        }
        // The limit is squared, so the reach is sqrt(0.5), about 0.71.
        if (!(distanceSquared < 0.5f) || lookup.m_uEdgeList >= root.m_edgeLists.GetCount())
            continue;
        const KeCoreArray<KeVector4>& list = root.m_edgeLists[lookup.m_uEdgeList].m_positions;
        if (lookup.m_uIndex >= list.GetCount())
            continue;
        const KeVector4 p1 = list[lookup.m_uIndex];
        const KeVector4 p2 = lookup.m_uIndex + 1 < list.GetCount() ? list[lookup.m_uIndex + 1] : p1;
        const int A = findRoadVertex(p1);
        const int B = findRoadVertex(p2);
        if (A < 0 || B < 0)
            continue;
        // The nearer end of the segment: fraction 0.3 takes p1's vertex, 0.7 takes p2's.
        const TrackMeshVertex& C = mesh.m_vertices[unsigned(lookup.m_fFraction <= 0.5f ? A : B)];
        // A vertex on the road edge itself must snap, or the terrain would
        // not meet the road there.
        if (distanceSquared > 1.0e-4f && turnsOver(i, C.m_vPosition))
            continue;
        // Two corners of a triangle can land on one road vertex, which leaves a flat triangle for
        // DropZeroAreaTriangles to remove.
        v.m_vPosition = C.m_vPosition;
        v.m_vNormal = C.m_vNormal;
    }
}

// Sets m_fAdditionBlend from the slope of the vertex normals, so these have to be made first. Only
// vertices with a full terrain blend take part, as themselves and as neighbours.
void TrackGenerator::AddAdditionTextureBlendToVerticesWithWallLikeNormals(
    Mesh<TrackMeshVertex>& mesh, const KeCoreArray<TrackGenFace>& faces,
    const TrackGenVertexFaces& facesPerVertex, const TrackGenParameters& params) const
{
    const float a0 = params.m_fSteepTextureStartAngle;
    const float a1 = a0 + params.m_fSteepTextureAngleRange;
    const unsigned int nv = mesh.m_vertices.GetCount();
    KeCoreArray<float> B;
    B.SetCount(nv);
    // Both passes write only their own vertex: the first its blend, the
    // second its blend again from its neighbours' first-pass blends and
    // terrain flags, which no pass changes.
    const unsigned int pieces = (nv + k_facesPerPiece - 1) / k_facesPerPiece;
    auto pieceEnd = [&](unsigned int piece) {
        return nv - piece * k_facesPerPiece > k_facesPerPiece ? (piece + 1) * k_facesPerPiece : nv;
    };
    TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
        const unsigned int end = pieceEnd(piece);
        for (unsigned int v = piece * k_facesPerPiece; v < end; ++v)
        {
            TrackMeshVertex& vertex = mesh.m_vertices[v];
            if (!(vertex.m_fTerrainBlend >= 1.0f))
                continue;
            const float theta = ClampedAcos(vertex.m_vNormal.y) * k_radToDeg;
            // Rises from 0 at a0 to 1 at a1; a range of 0 makes a step. With a0 = 30 and a range
            // of 20, 40 degrees give 0.5.
            float s = 0.0f;
            if (theta > a1)
                s = 1.0f;
            else if (theta > a0 && a1 > a0)
                s = (theta - a0) / (a1 - a0);
            const float d = vertex.m_fDistanceToTrack;
            // Far from the road the slope counts up to double: s = 0.5 at distance 150 gives 0.5 *
            // 1.5 = 0.75.
            const float far = d > 200.0f ? 1.0f : (d <= 100.0f ? 0.0f : (d - 100.0f) / 100.0f);
            const float blend = Clamp(s * (1.0f + far), 0.0f, 1.0f);
            vertex.m_fAdditionBlend = blend;
            B[v] = blend;
        }
    });
    // A second run rather than one loop, because neighbours may belong to other pieces and their B
    // has to be there.
    TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
        const unsigned int end = pieceEnd(piece);
        for (unsigned int v = piece * k_facesPerPiece; v < end; ++v)
        {
            TrackMeshVertex& vertex = mesh.m_vertices[v];
            if (!(vertex.m_fTerrainBlend >= 1.0f))
                continue;
            const float d = vertex.m_fDistanceToTrack;
            float value = B[v];
            float c = 1.0f;
            if (d < 2.0f && v < facesPerVertex.GetVertexCount())
            {
                const float q = d > 0.0f ? 0.5f * d : 0.0f;
                const unsigned int* list = facesPerVertex.Get(v);
                const unsigned int listCount = facesPerVertex.GetCount(v);
                for (unsigned int f = 0; f < listCount; ++f)
                    for (unsigned int k = 0; k < 3; ++k)
                    {
                        const unsigned int u = faces[list[f]].m_indices[k];
                        if (u != v && mesh.m_vertices[u].m_fTerrainBlend >= 1.0f)
                        {
                            // Weight q falls to 0 at the road while c still counts the neighbour
                            // in full, which pulls the mean down near the road. At distance 1, an
                            // own blend of 0.8 and two neighbour entries of 0.8 give (0.8 + 0.4 +
                            // 0.4) / 3 = 0.53.
                            value += q * B[u];
                            c += 1.0f;
                        }
                    }
            }
            const float mean = value / c;
            // The mean can only lower the blend. From distance 2 on it equals B[v] and changes
            // nothing.
            vertex.m_fAdditionBlend = vertex.m_fAdditionBlend < mean ? vertex.m_fAdditionBlend : mean;
        }
    });
}

// Rebuilds the strip without flat triangles and leaves the vertices as they are. Faces and lists
// made by GenerateFaces before this still describe the old strip.
void TrackGenerator::DropZeroAreaTriangles(Mesh<TrackMeshVertex>& mesh) const
{
    // Below this area (square metres) a triangle covers nothing a car or a
    // pixel could meet: a sliver a metre long is then a micrometre wide.
    constexpr double k_minArea = 1.0e-6;
    const KeCoreArray<unsigned int>& in = mesh.m_indices;
    const unsigned int n = in.GetCount();
    auto isZeroArea = [&](unsigned int k) {
        const unsigned int a = in[k], b = in[k + 1], c = in[k + 2];
        if (a == b || b == c || a == c)
            return false;  // a join: wanted
        const KeVector4& p = mesh.m_vertices[a].m_vPosition;
        const KeVector4& q = mesh.m_vertices[b].m_vPosition;
        const KeVector4& r = mesh.m_vertices[c].m_vPosition;
        const double ux = double(q.x) - p.x, uy = double(q.y) - p.y, uz = double(q.z) - p.z;
        const double vx = double(r.x) - p.x, vy = double(r.y) - p.y, vz = double(r.z) - p.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        return 0.25 * (cx * cx + cy * cy + cz * cz) < k_minArea * k_minArea;
    };
    // Each triangle's area depends on its own corners only: the workers
    // measure them all first, and the strip is cut by their answers below.
    // Without memory for the answers each is measured where it is asked.
    const unsigned int triangles = n > 2 ? n - 2 : 0;
    KeCoreArray<unsigned char> zeroArea;
    const bool measured = triangles > 0 && zeroArea.SetCountForOverwrite(triangles);
    if (measured)
    {
        const unsigned int pieces = (triangles + k_facesPerPiece - 1) / k_facesPerPiece;
        TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
            const unsigned int end = triangles - piece * k_facesPerPiece > k_facesPerPiece
                                         ? (piece + 1) * k_facesPerPiece
                                         : triangles;
            // One byte per triangle, so workers writing neighbouring entries do not share a memory
            // location.
            for (unsigned int k = piece * k_facesPerPiece; k < end; ++k)
                zeroArea[k] = isZeroArea(k) ? 1u : 0u;
        });
    }
    auto dropped = [&](unsigned int k) { return measured ? zeroArea[k] != 0 : isZeroArea(k); };
    unsigned int first = 0;
    // If nothing is to be dropped the strip is left untouched.
    while (first + 2 < n && !dropped(first))
        ++first;
    if (first + 2 >= n)
        return;

    // Runs of kept triangles between dropped ones. A run starting at triangle
    // s is copied from index s on; before it goes a join (the last index
    // written, the run's first index) and, when the run would start on the
    // other parity than s, the run's first index once more, so that every
    // kept triangle keeps its winding.
    KeCoreArray<unsigned int> out;
    out.GrowTo(n + n / 8 + 8);
    unsigned int s = 0;
    while (s + 2 < n)
    {
        while (s + 2 < n && dropped(s))
            ++s;
        if (s + 2 >= n)
            break;
        unsigned int e = s;
        // Triangle e + 1 reaches index e + 3, hence the bound. e ends as the last kept triangle of
        // the run.
        while (e + 3 < n && !dropped(e + 1))
            ++e;
        if (out.GetCount() > 0)
        {
            const unsigned int last = out[out.GetCount() - 1];
            out.Add(last);
            out.Add(in[s]);
            // For A B C D E F with triangles 1 and 2 dropped, the first run gives A B C and the
            // second starts at s = 3. The join adds C D, the count is then 5, odd like s, and D E
            // F follows: A B C C D D E F. Had the parities differed, D would go in once more.
            if ((out.GetCount() & 1u) != (s & 1u))
                out.Add(in[s]);
        }
        else if (s & 1u)
            out.Add(in[s]);
        for (unsigned int k = s; k <= e + 2; ++k)
            out.Add(in[k]);
        s = e + 1;
    }
    // in refers to mesh.m_indices, so the assignment has to wait until copying is over. If no
    // triangle was kept the strip becomes empty.
    mesh.m_indices = out;
}
