/*
 * Turns terrain cells into triangle strips. TriangulateMeshSupports lays out one mesh and one
 * mapping per cell, then lets workers triangulate blocks of cells. FillUntriangulatedSupports
 * works on meshes that are already filled: it looks for cells crossed by a single open piece of
 * road edge whose mesh has no triangle or would open beside the road, and rebuilds those by ear
 * clipping the outline on the side the road does not cover. Cells and meshes are matched by index,
 * and the geometric tests are made in x-z.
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
#include "game/trackgen/TrackGenWorkers.h"

#include <cmath>

using namespace TrackGeneratorMaths;

namespace
{
// Terrain cells a worker triangulates at a time.
constexpr unsigned int k_supportsPerPiece = 16;

// Twice the signed x-z area of triangle o, a, b. The coordinates are widened to double before
// subtracting, so differences between nearby floats are not rounded further. With o at (0, 0), a
// at (1, 0) and b at (0, 1) the result is +1; swapping a and b gives -1.
double Cross2(const KeVector4& o, const KeVector4& a, const KeVector4& b)
{
    return (double(a.x) - o.x) * (double(b.z) - o.z) - (double(a.z) - o.z) * (double(b.x) - o.x);
}

// Holds for either winding, since p only has to be on the same side of the three edges, and a
// point on an edge counts as inside. A triangle with no area can therefore accept points along its
// line, so callers rule it out first.
bool InTriangle2(const KeVector4& p, const KeVector4& a, const KeVector4& b, const KeVector4& c)
{
    const double d1 = Cross2(a, b, p), d2 = Cross2(b, c, p), d3 = Cross2(c, a, p);
    return (d1 >= 0.0 && d2 >= 0.0 && d3 >= 0.0) || (d1 <= 0.0 && d2 <= 0.0 && d3 <= 0.0);
}

// Ear clipping of a simple polygon in x-z; appends index triples into poly.
// Stops (keeping what it has) when no ear is left, e.g. on a degenerate polygon.
void EarClip(const KeCoreArray<KeVector4>& poly, KeCoreArray<unsigned int>& outTriangles)
{
    KeCoreArray<unsigned int> left;
    for (unsigned int i = 0; i < poly.GetCount(); ++i)
        left.Add(i);
    double area = 0.0;
    for (unsigned int i = 0; i < poly.GetCount(); ++i)
        area += Cross2(KeVector4(0, 0, 0, 0), poly[i], poly[(i + 1) % poly.GetCount()]);
    // Only the sign of the summed area matters: multiplied into the corner test it makes convex
    // corners positive whichever way the polygon runs.
    const double sign = area >= 0.0 ? 1.0 : -1.0;
    while (left.GetCount() > 3)
    {
        const unsigned int n = left.GetCount();
        bool clipped = false;
        for (unsigned int k = 0; k < n && !clipped; ++k)
        {
            const unsigned int a = left[(k + n - 1) % n], b = left[k], c = left[(k + 1) % n];
            // Reflex and straight corners cannot be ears. A straight one stays in left until
            // clipping beside it gives it an angle.
            if (!(sign * Cross2(poly[a], poly[b], poly[c]) > 1e-9))
                continue;
            bool inside = false;
            for (unsigned int q = 0; q < n && !inside; ++q)
            {
                const unsigned int v = left[q];
                // Corners are told apart by index, not by position, so another vertex lying at the
                // same place as a, b or c also blocks the ear.
                if (v != a && v != b && v != c && InTriangle2(poly[v], poly[a], poly[b], poly[c]))
                    inside = true;
            }
            if (inside)
                continue;
            outTriangles.Add(a);
            outTriangles.Add(b);
            outTriangles.Add(c);
            for (unsigned int q = k; q + 1 < n; ++q)
                left[q] = left[q + 1];
            left.SetCount(n - 1);
            clipped = true;
        }
        if (!clipped)
            return;
    }
    if (left.GetCount() == 3 && std::fabs(Cross2(poly[left[0]], poly[left[1]], poly[left[2]])) > 1e-9)
    {
        outTriangles.Add(left[0]);
        outTriangles.Add(left[1]);
        outTriangles.Add(left[2]);
    }
}

// Distance along the closed walk to p, or -1 when p is not on it.
double PerimeterParameter(const KeCoreArray<KeVector4>& walk, const KeCoreArray<double>& start, const KeVector4& p)
{
    const unsigned int m = walk.GetCount();
    for (unsigned int j = 0; j < m; ++j)
    {
        const KeVector4& a = walk[j];
        const KeVector4& b = walk[(j + 1) % m];
        const double ex = double(b.x) - a.x, ez = double(b.z) - a.z;
        const double len2 = ex * ex + ez * ez;
        const double px = double(p.x) - a.x, pz = double(p.z) - a.z;
        // An edge of no length would divide by zero; t = 0 measures to its first corner instead.
        double t = len2 > 0.0 ? (px * ex + pz * ez) / len2 : 0.0;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        const double dx = px - t * ex, dz = pz - t * ez;
        // The limit is a squared distance, so p may be 0.001 off the edge. The first edge that
        // matches wins. On a square of side 10, start is 0, 10, 20, 30 and a point halfway along
        // the second side gives 10 + 0.5 * 10 = 15.
        if (dx * dx + dz * dz <= 1e-6)
            return start[j] + t * std::sqrt(len2);
    }
    return -1.0;
}

// Adds up the triangles whose centroid lies under a road triangle in x-z. Each counts whole or not
// at all, so the sum is an estimate that serves to compare two outlines, not an exact overlap.
double RoadCoveredArea(const KeCoreArray<KeVector4>& poly, const KeCoreArray<unsigned int>& triangles,
                       const Mesh<TrackMeshVertex>& road, const TrackGenAABB& box)
{
    double covered = 0.0;
    for (unsigned int t = 0; t + 2 < triangles.GetCount(); t += 3)
    {
        const KeVector4& a = poly[triangles[t]];
        const KeVector4& b = poly[triangles[t + 1]];
        const KeVector4& c = poly[triangles[t + 2]];
        const KeVector4 centroid((a.x + b.x + c.x) / 3.0f, 0.0f, (a.z + b.z + c.z) / 3.0f, 0.0f);
        // The road is a strip, so each index starts a triangle with the two after it. The
        // alternating winding does not matter to InTriangle2.
        for (unsigned int k = 0; k + 2 < road.m_indices.GetCount(); ++k)
        {
            const KeVector4& ra = road.m_vertices[road.m_indices[k]].m_vPosition;
            const KeVector4& rb = road.m_vertices[road.m_indices[k + 1]].m_vPosition;
            const KeVector4& rc = road.m_vertices[road.m_indices[k + 2]].m_vPosition;
            if (ra.x < box.m_vMin.x && rb.x < box.m_vMin.x && rc.x < box.m_vMin.x)
                continue;
            if (ra.x > box.m_vMax.x && rb.x > box.m_vMax.x && rc.x > box.m_vMax.x)
                continue;
            if (ra.z < box.m_vMin.z && rb.z < box.m_vMin.z && rc.z < box.m_vMin.z)
                continue;
            if (ra.z > box.m_vMax.z && rb.z > box.m_vMax.z && rc.z > box.m_vMax.z)
                continue;
            // Strip joins have no area and must not reach InTriangle2, which could accept the
            // centroid for them.
            if (std::fabs(Cross2(ra, rb, rc)) > 0.0 && InTriangle2(centroid, ra, rb, rc))
            {
                covered += std::fabs(Cross2(a, b, c)) * 0.5;
                // Counted once, even where road triangles overlap.
                break;
            }
        }
    }
    return covered;
}
// A cell whose piece of road edge enters and leaves through one side and that
// had no boundary position to zip with is fanned from the piece alone; the
// closing chord then runs along the side past the corners that finer
// neighbours put there. Those T-junctions hold while the ground is flat, but
// the road-edge snap later moves the piece's ends onto road vertices and not
// the corners, which opens a hole beside the road.
bool FanLeavesATJunctionOnItsChord(const TrackMeshSupport& support, const Mesh<TrackMeshVertex>& mesh,
                                   const KeCoreArray<KeVector4>& walk)
{
    const TrackEdgeList& list = support.m_edgeLists[0];
    const unsigned int nL = list.m_positions.GetCount();
    // A mesh fanned from the piece alone has no centre vertex and exactly as many vertices as the
    // piece has positions; other meshes are left out here.
    if (support.m_uCentreVertexIndex != 0xFFFFFFFFu || mesh.m_vertices.GetCount() != nL || nL < 3)
        return false;
    const KeVector4& a = list.m_positions[0];
    const KeVector4& b = list.m_positions[nL - 1];
    const double ex = double(b.x) - a.x, ez = double(b.z) - a.z;
    const double len2 = ex * ex + ez * ez;
    if (!(len2 > 0.0))
        return false;
    const double len = std::sqrt(len2);
    for (unsigned int j = 0; j < walk.GetCount(); ++j)
    {
        const double px = double(walk[j].x) - a.x, pz = double(walk[j].z) - a.z;
        const double along = (px * ex + pz * ez) / len;
        const double across = std::fabs(px * ez - pz * ex) / len;
        // The margins at both ends leave out corners that coincide with the piece's own ends. For
        // a chord from (0, 0) to (10, 0), a corner at (4, 0) has along 4 and across 0 and counts;
        // one at (10, 0) does not.
        if (across <= 1e-4 && along > 1e-3 && along < len - 1e-3)
            return true;
    }
    return false;
}
} // namespace

// Needs the meshes already triangulated, because their index and vertex counts decide which cells
// are rebuilt. Cells that fail a precondition keep the mesh they have.
void TrackGenerator::FillUntriangulatedSupports(KeCorePtrArray<TrackMeshSupport>& supports,
                                                KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes,
                                                const Mesh<TrackMeshVertex>& road) const
{
    for (unsigned int i = 0; i < supports.GetCount() && i < meshes.GetCount(); ++i)
    {
        TrackMeshSupport* support = supports[i];
        Mesh<TrackMeshVertex>* mesh = meshes[i].Get();
        if (!support || !mesh || support->m_edgeLists.GetCount() != 1)
            continue;
        const TrackEdgeList& list = support->m_edgeLists[0];
        const unsigned int nL = list.m_positions.GetCount();
        if (nL < 2 || list.m_bClosed)
            continue;
        KeCoreArray<KeVector4> walk;
        support->GetAllBoundsPositions(walk);
        const unsigned int m = walk.GetCount();
        if (m < 3)
            continue;
        // Fewer than three indices make no triangle (a two-position piece
        // without boundary positions to zip with).
        if (mesh->m_indices.GetCount() >= 3 && !FanLeavesATJunctionOnItsChord(*support, *mesh, walk))
            continue;
        KeCoreArray<double> start;
        double perimeter = 0.0;
        for (unsigned int j = 0; j < m; ++j)
        {
            start.Add(perimeter);
            // The modulo closes the walk, so perimeter ends as the full way round. Heights count
            // in Length3 but not in PerimeterParameter; the two measures agree for a walk of even
            // height.
            perimeter += double((walk[(j + 1) % m] - walk[j]).Length3());
        }
        const double sEntry = PerimeterParameter(walk, start, list.m_positions[0]);
        const double sExit = PerimeterParameter(walk, start, list.m_positions[nL - 1]);
        // Both ends of the piece must lie on the outline, otherwise there is no closed way from
        // the exit back to the entry.
        if (sEntry < 0.0 || sExit < 0.0 || !(perimeter > 0.0))
            continue;

        // The two ways round the cell from the exit back to the entry; the one
        // the road does not cover is the terrain.
        KeCoreArray<KeVector4> best;
        KeCoreArray<unsigned int> bestTriangles;
        double bestCovered = 0.0, bestArea = 0.0;
        for (int direction = 0; direction < 2; ++direction)
        {
            KeCoreArray<KeVector4> poly;
            for (unsigned int k = 0; k < nL; ++k)
                poly.Add(list.m_positions[k]);
            // Adding perimeter keeps the argument of fmod from going negative. With perimeter 40,
            // entry at 5 and exit at 15, direction 0 spans 5 - 15 + 40 = 30 and direction 1 spans
            // the remaining 10.
            const double span = direction == 0 ? std::fmod(sEntry - sExit + perimeter, perimeter)
                                               : std::fmod(sExit - sEntry + perimeter, perimeter);
            for (unsigned int k = 0; k < m; ++k)
            {
                const unsigned int j = direction == 0 ? k : (m - k) % m;
                const double along = direction == 0 ? std::fmod(start[j] - sExit + perimeter, perimeter)
                                                    : std::fmod(sExit - start[j] + perimeter, perimeter);
                // Corners at the exit or entry itself are left out, as the piece already holds
                // those points and a repeat would block ears.
                if (along > 1e-4 && along < span - 1e-4)
                    poly.Add(walk[j]);
            }
            // Boundary corners were added in walk order; sort them by distance
            // along the chosen direction from the exit.
            KeCoreArray<KeVector4> ordered;
            for (unsigned int k = 0; k < nL; ++k)
                ordered.Add(poly[k]);
            KeCoreArray<double> keys;
            KeCoreArray<KeVector4> corners;
            for (unsigned int k = nL; k < poly.GetCount(); ++k)
            {
                const double sp = PerimeterParameter(walk, start, poly[k]);
                keys.Add(direction == 0 ? std::fmod(sp - sExit + perimeter, perimeter)
                                        : std::fmod(sExit - sp + perimeter, perimeter));
                corners.Add(poly[k]);
            }
            // The corners were collected from one end of the walk, not from the exit. With
            // perimeter 40, entry at 5, exit at 15 and corners at 0, 10, 20 and 30, direction 0
            // collects 0, 20 and 30 with keys 25, 5 and 15, and sorting gives 20, 30, 0.
            for (unsigned int a = 0; a < corners.GetCount(); ++a)
                for (unsigned int b = a + 1; b < corners.GetCount(); ++b)
                    if (keys[b] < keys[a])
                    {
                        const double tk = keys[a];
                        keys[a] = keys[b];
                        keys[b] = tk;
                        const KeVector4 tc = corners[a];
                        corners[a] = corners[b];
                        corners[b] = tc;
                    }
            for (unsigned int a = 0; a < corners.GetCount(); ++a)
                ordered.Add(corners[a]);
            KeCoreArray<unsigned int> triangles;
            EarClip(ordered, triangles);
            double area = 0.0;
            for (unsigned int t = 0; t + 2 < triangles.GetCount(); t += 3)
                area += std::fabs(Cross2(ordered[triangles[t]], ordered[triangles[t + 1]], ordered[triangles[t + 2]])) * 0.5;
            const double covered = RoadCoveredArea(ordered, triangles, road, support->m_bounds);
            // A direction that gave no triangle must not win with a covered area of zero.
            if (triangles.GetCount() == 0)
                continue;
            // Less road under the outline wins; on a tie, such as no road under either, the larger
            // area does.
            if (best.GetCount() == 0 || covered < bestCovered || (covered == bestCovered && area > bestArea))
            {
                best = ordered;
                bestTriangles = triangles;
                bestCovered = covered;
                bestArea = area;
            }
        }
        if (bestTriangles.GetCount() == 0)
            continue;
        mesh->m_vertices.RemoveAll();
        mesh->m_indices.RemoveAll();
        TrackMeshSupportTriangulator::AddSupportMeshVertices(mesh->m_vertices, best);
        // One strip: every triangle starts on an even index, joined by
        // degenerate triangles.
        for (unsigned int t = 0; t + 2 < bestTriangles.GetCount(); t += 3)
        {
            if (mesh->m_indices.GetCount() > 0)
            {
                mesh->m_indices.Add(mesh->m_indices[mesh->m_indices.GetCount() - 1]);
                mesh->m_indices.Add(bestTriangles[t]);
                // Winding in a strip flips with each index, so an even start keeps each triangle
                // as EarClip wound it. For triangles 0 1 2 and 3 4 5 the strip becomes 0 1 2 2 3 3
                // 3 4 5, with the second starting at index 6.
                if (mesh->m_indices.GetCount() % 2 != 0)
                    mesh->m_indices.Add(bestTriangles[t]);
            }
            mesh->m_indices.Add(bestTriangles[t]);
            mesh->m_indices.Add(bestTriangles[t + 1]);
            mesh->m_indices.Add(bestTriangles[t + 2]);
        }
    }
}

// The entries are made before the workers start, so the arrays do not grow while pieces hold
// references into them. A null cell still gets an empty mesh, which keeps the indices aligned.
void TrackGenerator::TriangulateMeshSupports(KeCorePtrArray<TrackMeshSupport>& supports,
                                             KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes,
                                             KeCoreArray<TrackMeshSupportMeshVertexMappings>& mappings) const
{
    meshes.SetCount(0);
    meshes.GrowTo(supports.GetCount());
    mappings.SetCount(0);
    mappings.GrowTo(supports.GetCount());
    for (unsigned int i = 0; i < supports.GetCount(); ++i)
    {
        meshes.Add(KeCoreRefPtr<Mesh<TrackMeshVertex> >(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0)));
        mappings.Add(TrackMeshSupportMeshVertexMappings());
    }
    // A cell's triangulation reads its own outline and the bounds vertices
    // its neighbours gave it, and writes only its own mesh and centre vertex;
    // the triangulator's lists are cleared before each use, so each piece of
    // cells has its own.
    const unsigned int count = meshes.GetCount();
    const unsigned int pieces = (count + k_supportsPerPiece - 1) / k_supportsPerPiece;
    TrackGenWorkers::Run(pieces, [&](unsigned int piece) {
        TrackMeshSupportTriangulator triangulator(m_tunables);
        // The last piece ends at count. 40 cells make 3 pieces, and piece 2 has 40 - 32 = 8 cells
        // left, so it runs from 32 to 40.
        const unsigned int end =
            count - piece * k_supportsPerPiece > k_supportsPerPiece ? (piece + 1) * k_supportsPerPiece : count;
        for (unsigned int i = piece * k_supportsPerPiece; i < end; ++i)
            if (supports[i] && meshes[i])
                triangulator.TriangulateSupport(*supports[i], *meshes[i], mappings[i]);
    });
}
