/*
 * Fills one terrain cell at a time with ground triangles, written as a triangle strip into the
 * cell's own mesh. A cell with no road edge becomes a fan round its middle. With one piece of road
 * edge, it first finds which boundary positions each road point can reach without crossing that
 * edge, then strips the road points alone, fans round a centre, or walks road edge and boundary
 * together. Vertex indices count from zero, so the mesh must come in empty. Scratch arrays are
 * members, so one object can serve one cell at a time.
 */
#include "game/trackgen/terrain/TrackMeshSupportTriangulator.h"

#include "game/trackgen/TrackGenAABB.h"
#include "game/trackgen/TrackGenTunables.h"

#include <cmath>

namespace
{
// Metres within which a boundary position counts as on the chord of a piece
// of road edge (and as at one of its ends), and a bow as none.
constexpr double k_onChord = 1.0e-3;
bool NearlyEqualXyz(const KeVector4& a, const KeVector4& b, float tolerance)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

bool Contains(const KeCoreArray<unsigned int>& list, unsigned int value)
{
    for (unsigned int i = 0; i < list.GetCount(); ++i)
        if (list[i] == value)
            return true;
    return false;
}
}

// With two or more pieces of road edge the mesh is left as it came in.
void TrackMeshSupportTriangulator::TriangulateSupport(TrackMeshSupport& support, Mesh<TrackMeshVertex>& mesh,
                                                      TrackMeshSupportMeshVertexMappings& mappings)
{
    (void)mappings;
    const unsigned int lists = support.m_edgeLists.GetCount();
    if (lists == 0)
        TriangulateEmptySupportUsingCentrePoint(support, mesh);
    else if (lists == 1)
        TriangulateSupportWithOneEdgeList(support, mesh);
}

// Takes the boundary positions in the order the cell gives them, without sorting, so they must run
// round the cell for the fan to close properly.
void TrackMeshSupportTriangulator::TriangulateEmptySupportUsingCentrePoint(TrackMeshSupport& support,
                                                                           Mesh<TrackMeshVertex>& mesh)
{
    m_emptyBounds.RemoveAll();
    support.GetAllBoundsPositions(m_emptyBounds);
    m_fanOrder.RemoveAll();
    for (unsigned int i = 0; i < m_emptyBounds.GetCount(); ++i)
        m_fanOrder.Add(i);
    KeVector4 centre = support.m_bounds.GetCenter();
    centre.y = 0.0f;
    unsigned int c = 0xFFFFFFFFu;
    TriangulateSupportUsingCentrePoint(m_emptyBounds, m_fanOrder, centre, mesh, c);
    support.m_uCentreVertexIndex = c;
}

void TrackMeshSupportTriangulator::TriangulateSupportUsingCentrePoint(const KeCoreArray<KeVector4>& positions,
                                                                      const KeCoreArray<unsigned int>& I,
                                                                      const KeVector4& centre,
                                                                      Mesh<TrackMeshVertex>& mesh,
                                                                      unsigned int& centreIndex) const
{
    const unsigned int n = positions.GetCount();
    if (n < 2 || I.GetCount() < n)
        return;
    // Every cell holds a mesh of its own until the weld: sized once, they
    // are not grown (and copied) slot count by slot count. A fan of n
    // points takes at most 3 + 2n indices.
    mesh.m_vertices.GrowTo(mesh.m_vertices.GetCount() + n + 1);
    mesh.m_indices.GrowTo(mesh.m_indices.GetCount() + 3 + 2 * n);
    AddSupportMeshVertices(mesh.m_vertices, positions);
    TrackMeshVertex centreVertex;
    centreVertex.m_vPosition = centre;
    centreVertex.m_vNormal = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    centreVertex.m_fTerrainBlend = 1.0f;
    mesh.m_vertices.Add(centreVertex);
    const unsigned int c = n;
    centreIndex = c;
    KeCoreArray<unsigned int>& idx = mesh.m_indices;
    // For four positions the strip is I0 I1 c I2 I3 I3 c I0. Its triangles are I0 I1 c, I1 c I2, c
    // I2 I3 and I3 c I0; the repeated I3 gives two triangles of no area that carry the strip on.
    idx.Add(I[0]);
    idx.Add(I[1]);
    idx.Add(c);
    unsigned int counter = 0;
    for (unsigned int k = 0; k + 2 <= n; ++k)
    {
        // Only two outer points can follow one centre index. A third would form a triangle without
        // the centre, so the last outer point is repeated and the centre written again.
        if (counter > 1)
        {
            idx.Add(I[k + 1]);
            idx.Add(c);
            counter = 0;
        }
        // The remainder wraps the last step, k = n - 2, round to I[0], which closes the fan.
        idx.Add(I[(k + 2) % n]);
        ++counter;
    }
}

void TrackMeshSupportTriangulator::AddSupportMeshVertices(KeCoreArray<TrackMeshVertex>& vertices,
                                                          const KeCoreArray<KeVector4>& positions)
{
    for (unsigned int i = 0; i < positions.GetCount(); ++i)
    {
        TrackMeshVertex v;
        v.m_vPosition = positions[i];
        v.m_vNormal = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        v.m_fTerrainBlend = 1.0f;
        vertices.Add(v);
    }
}

// Adds the positions listed in used, but in boundary order. vertexOfBound gives each one's place
// among those added here, not in the whole mesh; the rest keep 0xFFFFFFFF. With four positions and
// used holding 3 and 1, it becomes none, 0, none, 1.
void TrackMeshSupportTriangulator::AddSupportMeshVerticesFromBounds(KeCoreArray<TrackMeshVertex>& vertices,
                                                                    const KeCoreArray<KeVector4>& bounds,
                                                                    const KeCoreArray<unsigned int>& used,
                                                                    KeCoreArray<unsigned int>& vertexOfBound)
{
    vertexOfBound.RemoveAll();
    for (unsigned int b = 0; b < bounds.GetCount(); ++b)
        vertexOfBound.Add(0xFFFFFFFFu);
    unsigned int added = 0;
    KeCoreArray<KeVector4> one;
    for (unsigned int b = 0; b < bounds.GetCount(); ++b)
    {
        if (!Contains(used, b))
            continue;
        one.RemoveAll();
        one.Add(bounds[b]);
        AddSupportMeshVertices(vertices, one);
        vertexOfBound[b] = added++;
    }
}

// Gives candidates one list per road point, indexed like P. All start alike, with the boundary
// positions on the side the chord's normal faces, so the order of P decides which side counts as
// terrain.
void TrackMeshSupportTriangulator::FindPossibleBoundsVertexIndicesForEdgeList(
    const KeCoreArray<KeVector4>& P, const KeCoreArray<KeVector4>& B, const KeVector4& centre,
    KeCoreArray<KeCoreArray<unsigned int> >& candidates)
{
    const unsigned int nL = P.GetCount();
    candidates.RemoveAll();
    if (nL == 0)
        return;
    KeVector4 N, M;
    LineSegment2DUtil::FindNormal(P[0], P[nL - 1], N);
    LineSegment2DUtil::GetMidpoint(P[0], P[nL - 1], M);
    const float side = N.Dot3((centre - M).Normalised3());
    // The cell's centre decides only about positions on the chord's line, which score 0: with the
    // centre on the normal's side the limit is -0.0001 and they pass, otherwise it is 0.0001 and
    // they are dropped.
    const float threshold = side >= 0.0f ? -0.0001f : 0.0001f;
    // A piece that enters and leaves through one side has that side for its
    // chord, and the side's corners and extras lie on the chord's line, on
    // neither side of it. Bowed towards the terrain side, the piece has road
    // between itself and the chord: the extras between its ends are road,
    // and fanned in with the terrain they laid ground over the road. (Bowed
    // the other way, every position on the line is already left out and the
    // pocket between is filled afterwards.)
    const double chordX = double(P[nL - 1].x) - P[0].x, chordZ = double(P[nL - 1].z) - P[0].z;
    const double chord = std::sqrt(chordX * chordX + chordZ * chordZ);
    // Dividing by this length turns the products below into distances. If it is zero, bow stays 0
    // and no division by it is reached.
    const double normal = std::sqrt(double(N.x) * N.x + double(N.z) * N.z);
    // Sum, not average, of the inner road points' signed distances from the chord, positive on the
    // normal's side. A piece of two points has no inner ones and counts as straight.
    double bow = 0.0;
    for (unsigned int k = 1; k + 1 < nL && normal > 0.0; ++k)
        bow += (double(N.x) * (double(P[k].x) - M.x) + double(N.z) * (double(P[k].z) - M.z)) / normal;
    m_sideCandidates.RemoveAll();
    for (unsigned int b = 0; b < B.GetCount(); ++b)
    {
        bool keep = N.Dot3((B[b] - M).Normalised3()) >= threshold;
        if (keep && chord > 0.0 && bow > k_onChord)
        {
            const double off =
                (double(N.x) * (double(B[b].x) - M.x) + double(N.z) * (double(B[b].z) - M.z)) / normal;
            const double along = ((double(B[b].x) - P[0].x) * chordX + (double(B[b].z) - P[0].z) * chordZ) / chord;
            // On a chord 10 long, a position on its line at 4 along is dropped, while those at 0
            // and 10 stay for now: the end-point test in
            // RemovePossibleBoundsPositionsThatIntersectOtherEdges deals with them.
            keep = !(std::fabs(off) <= k_onChord && along > k_onChord && along < chord - k_onChord);
        }
        if (keep)
            m_sideCandidates.Add(b);
    }
    for (unsigned int j = 0; j < nL; ++j)
        candidates.Add(m_sideCandidates);
}

// Thins the list of road point j. A boundary position goes if it coincides with either end of the
// piece, where a road vertex already stands, or if the line to it from P[j] crosses another part
// of the road edge.
void TrackMeshSupportTriangulator::RemovePossibleBoundsPositionsThatIntersectOtherEdges(
    unsigned int j, const TrackEdgeList& list, const KeCoreArray<KeVector4>& B, KeCoreArray<unsigned int>& cands,
    float tolerance)
{
    const KeCoreArray<KeVector4>& P = list.m_positions;
    const unsigned int nL = P.GetCount();
    if (j >= nL)
        return;
    m_removals.RemoveAll();
    for (unsigned int c = 0; c < cands.GetCount(); ++c)
    {
        const unsigned int b = cands[c];
        if (b >= B.GetCount())
            continue;
        bool remove = NearlyEqualXyz(B[b], P[0], 0.001f) || NearlyEqualXyz(B[b], P[nL - 1], 0.001f);
        for (unsigned int s = 0; !remove && s + 1 < nL; ++s)
        {
            // The segments that meet at P[j] touch the tested line there anyway, so counting them
            // could rule out positions in clear reach.
            if (s == j || s + 1 == j)
                continue;
            LineSegmentIntersection result;
            LineSegment2DUtil::LineSegmentsIntersect(P[j], B[b], P[s], P[s + 1], result, tolerance);
            remove = result.m_eType == LineSegmentIntersection::Intersecting;
        }
        if (remove)
            m_removals.Add(b);
    }
    // Removal waits until the candidates are tested, because it moves the last entry into the gap,
    // which would upset the loop above. The list's order is not preserved.
    for (unsigned int r = 0; r < m_removals.GetCount(); ++r)
        for (unsigned int c = 0; c < cands.GetCount(); ++c)
            if (cands[c] == m_removals[r])
            {
                cands[c] = cands[cands.GetCount() - 1];
                cands.SetCount(cands.GetCount() - 1);
                break;
            }
}

void TrackMeshSupportTriangulator::GetPossibleBoundsIndicesForEdgeList(
    const TrackEdgeList& list, const KeCoreArray<KeVector4>& bounds, const KeVector4& centre,
    KeCoreArray<KeCoreArray<unsigned int> >& candidates, float tolerance)
{
    FindPossibleBoundsVertexIndicesForEdgeList(list.m_positions, bounds, centre, candidates);
    for (unsigned int j = 0; j < candidates.GetCount(); ++j)
        RemovePossibleBoundsPositionsThatIntersectOtherEdges(j, list, bounds, candidates[j], tolerance);
}

// Appends in order of first appearance without clearing unique, so callers pass an empty array.
void TrackMeshSupportTriangulator::GetUniqueBoundsIndicesFromPossibles(
    const KeCoreArray<KeCoreArray<unsigned int> >& candidates, KeCoreArray<unsigned int>& unique)
{
    for (unsigned int j = 0; j < candidates.GetCount(); ++j)
        for (unsigned int c = 0; c < candidates[j].GetCount(); ++c)
            if (!Contains(unique, candidates[j][c]))
                unique.Add(candidates[j][c]);
}

void TrackMeshSupportTriangulator::GetPositionsToTriangulateFromBoundsAndEdgeListPositions(
    const KeCoreArray<KeVector4>& bounds, const KeCoreArray<unsigned int>& unique, const TrackEdgeList& list,
    KeCoreArray<KeVector4>& out)
{
    for (unsigned int i = 0; i < list.m_positions.GetCount(); ++i)
        out.Add(list.m_positions[i]);
    for (unsigned int u = 0; u < unique.GetCount(); ++u)
        if (unique[u] < bounds.GetCount())
            out.Add(bounds[unique[u]]);
}

void TrackMeshSupportTriangulator::GetPositionsToTriangulateAndCentrePointFromBoundsAndEdgeListPositions(
    const KeCoreArray<KeVector4>& bounds, const KeCoreArray<unsigned int>& unique, const TrackEdgeList& list,
    KeCoreArray<KeVector4>& out, KeVector4& centre)
{
    GetPositionsToTriangulateFromBoundsAndEdgeListPositions(bounds, unique, list, out);
    // Road-edge points weigh 0.8, boundary points 1.75: the centre leans
    // away from the road into the open terrain.
    KeVector4 sumList, sumBounds;
    for (unsigned int i = 0; i < list.m_positions.GetCount(); ++i)
        sumList += list.m_positions[i];
    unsigned int nBounds = 0;
    for (unsigned int u = 0; u < unique.GetCount(); ++u)
        if (unique[u] < bounds.GetCount())
        {
            sumBounds += bounds[unique[u]];
            ++nBounds;
        }
    // Two road points at x = 0 and three boundary points at x = 10 weigh 1.6 + 5.25 = 6.85 and
    // give x = 52.5 / 6.85, about 7.66, where the plain mean is 6. Height is weighted the same
    // way.
    const float weight = 0.8f * float(list.m_positions.GetCount()) + 1.75f * float(nBounds);
    const float inv = weight > 0.0f ? 1.0f / weight : 0.0f;
    const KeVector4 sum = sumList * 0.8f + sumBounds * 1.75f;
    centre = KeVector4(sum.x * inv, sum.y * inv, sum.z * inv, 0.0f);
}

// Measures the box round the same points the fan would use. Both its x and z sides must exceed
// 0.5: a sliver 0.4 by 6 returns 0 and goes to the walk instead.
unsigned int TrackMeshSupportTriangulator::IsLargeEnoughToTriangulateWithCentrePoint(
    const TrackEdgeList& list, const KeCoreArray<KeVector4>& bounds, const KeCoreArray<unsigned int>& unique)
{
    KeCoreArray<KeVector4> points;
    GetPositionsToTriangulateFromBoundsAndEdgeListPositions(bounds, unique, list, points);
    TrackGenAABB box;
    box.SetFromPointArray(points.GetData(), points.GetCount());
    return (box.m_vMax.x - box.m_vMin.x > 0.5f && box.m_vMax.z - box.m_vMin.z > 0.5f) ? 1u : 0u;
}

unsigned int TrackMeshSupportTriangulator::LineSegmentConnectedToEdgeListIntersectsEdgeListLineSegment(
    const KeVector4& a, const KeVector4& b, const TrackEdgeList& list, unsigned int j, float tolerance)
{
    const KeCoreArray<KeVector4>& P = list.m_positions;
    for (unsigned int s = 0; s + 1 < P.GetCount(); ++s)
    {
        if (s == j || s + 1 == j)
            continue;
        LineSegmentIntersection result;
        LineSegment2DUtil::LineSegmentsIntersect(a, b, P[s], P[s + 1], result, tolerance);
        if (result.m_eType == LineSegmentIntersection::Intersecting)
            return 1;
    }
    return 0;
}

unsigned int TrackMeshSupportTriangulator::CanTriangulateWithCentrePointWithoutIntersectingEdgeList(
    const KeVector4& centre, const TrackEdgeList& list) const
{
    for (unsigned int j = 0; j < list.m_positions.GetCount(); ++j)
        if (LineSegmentConnectedToEdgeListIntersectsEdgeListLineSegment(centre, list.m_positions[j], list, j, 0.0f))
            return 0;
    return 1;
}

// Orders the positions by angle round the centre in the x-z plane, so that the fan goes round
// without folding back. Reading the map by index relies on it keeping its entries sorted by key.
void TrackMeshSupportTriangulator::SortPositionsForTriangulationFromSupportWithEdgeList(
    const KeCoreArray<KeVector4>& positions, const KeVector4& centre, KeCoreArray<unsigned int>& order)
{
    m_angleMap.IntDeleteAll();
    for (unsigned int i = 0; i < positions.GetCount(); ++i)
    {
        // The vector runs from the position to the centre, so positions on the +x, -z, -x and +z
        // sides get about -1.57, 0, 1.57 and 3.14 and come out in that order.
        const KeVector4 d = (centre - positions[i]).Normalised3();
        m_angleMap.Insert(std::atan2(d.x, d.z), i);
    }
    order.RemoveAll();
    for (unsigned int i = 0; i < m_angleMap.GetCount(); ++i)
        order.Add(m_angleMap[i].m_value);
}

// Compares the smaller of the two axis gaps first and the larger on a tie, not the straight
// distance, which favours positions on the same cell side as the road point. From x 0, z 3, a
// corner at 0, 0 has gaps 0 and 3 and beats a nearer point at 1, 2 with gaps 1 and 1. Returns
// 0xFFFFFFFF when no candidate is usable.
unsigned int TrackMeshSupportTriangulator::GetClosestBoundIndex(const KeCoreArray<KeVector4>& B,
                                                                const KeCoreArray<unsigned int>& candidates,
                                                                unsigned int j, const TrackEdgeList& list)
{
    if (j >= list.m_positions.GetCount())
        return 0xFFFFFFFFu;
    const KeVector4 p = list.m_positions[j];
    unsigned int best = 0xFFFFFFFFu;
    float small = 3.4028235e37f, large = 3.4028235e37f;
    for (unsigned int i = 0; i < candidates.GetCount(); ++i)
    {
        const unsigned int c = candidates[i];
        if (c >= B.GetCount())
            continue;
        const float dx = std::fabs(B[c].x - p.x);
        const float dz = std::fabs(B[c].z - p.z);
        if (dx < small || (dx == small && dz < large) || dz < small || (dz == small && dx < large))
        {
            best = c;
            small = dx < dz ? dx : dz;
            large = dx < dz ? dz : dx;
        }
    }
    return best;
}

unsigned int TrackMeshSupportTriangulator::HasIntersectionWithEdgeNotAssociatedWithVertexIndex(
    const KeVector4& from, unsigned int j, const TrackEdgeList& list)
{
    const KeCoreArray<KeVector4>& P = list.m_positions;
    if (j >= P.GetCount())
        return 0;
    for (unsigned int s = 0; s + 1 < P.GetCount(); ++s)
    {
        if (s == j || s + 1 == j)
            continue;
        LineSegmentIntersection result;
        LineSegment2DUtil::LineSegmentsIntersect(from, P[j], P[s], P[s + 1], result, 0.001f);
        if (result.m_eType == LineSegmentIntersection::Intersecting && result.m_fT > 0.0001f &&
            result.m_fT < 0.9999f)
            return 1;
    }
    return 0;
}

// Each new edge of the walk shares an end with the one made before it, so hits at the ends must
// not count, or a step could be blocked by the last one.
unsigned int TrackMeshSupportTriangulator::IntersectsWithNewEdgeNotAssociatedWithVertexIndex(
    const KeVector4& a, const KeVector4& b, const KeCoreArray<LineSegment2D>& made)
{
    for (unsigned int e = 0; e < made.GetCount(); ++e)
    {
        LineSegmentIntersection result;
        LineSegment2DUtil::LineSegmentsIntersect(LineSegment2D{a, b}, made[e], result, 0.001f);
        if (result.m_eType == LineSegmentIntersection::Intersecting && result.m_fT > 0.0001f &&
            result.m_fT < 0.9999f)
            return 1;
    }
    return 0;
}

// Considers only the two neighbours of b round the ring, the following one first, so the walk
// cannot jump over a boundary position. With four positions and b = 3 these are 0 and 2.
unsigned int TrackMeshSupportTriangulator::GetNextPossibleVertexBoundIndexForTriangulation(
    unsigned int b, const KeCoreArray<KeVector4>& B, const KeCoreArray<unsigned int>& cands,
    const KeCoreArray<unsigned int>& used)
{
    const unsigned int n = B.GetCount();
    if (n == 0)
        return 0xFFFFFFFFu;
    const unsigned int next = b + 1 < n ? b + 1 : 0u;
    const unsigned int prev = b > 0 && b <= n ? b - 1 : n - 1;
    for (unsigned int candidate : {next, prev})
        if (Contains(cands, candidate) && !Contains(used, candidate))
            return candidate;
    return 0xFFFFFFFFu;
}

// Fills the pocket between the road edge and its own chord with triangles that share point 0. For
// four points the strip is 1 0 2 2 0 3 3 0, which draws 1 0 2 and 2 0 3. Fewer than three points
// add vertices but no triangle.
unsigned int TrackMeshSupportTriangulator::TriangulateSupportWithOneEdgeListWithNoBoundsIndices(
    const TrackEdgeList& list, Mesh<TrackMeshVertex>& mesh) const
{
    const unsigned int nL = list.m_positions.GetCount();
    AddSupportMeshVertices(mesh.m_vertices, list.m_positions);
    if (nL < 3)
        return 1;
    mesh.m_indices.Add(1);
    mesh.m_indices.Add(0);
    for (unsigned int k = 2; k < nL; ++k)
    {
        mesh.m_indices.Add(k);
        mesh.m_indices.Add(k);
        mesh.m_indices.Add(0);
    }
    return 1;
}

void TrackMeshSupportTriangulator::TriangulateSupportWithOneEdgeList(TrackMeshSupport& support,
                                                                     Mesh<TrackMeshVertex>& mesh)
{
    const TrackEdgeList& L = support.m_edgeLists[0];
    const unsigned int nL = L.m_positions.GetCount();
    m_oneListBounds.RemoveAll();
    support.GetAllBoundsPositions(m_oneListBounds);
    const KeVector4 cellCentre = support.m_bounds.GetCenter();

    KeCoreArray<KeCoreArray<unsigned int> > candidates;
    auto countEmpty = [&]() {
        unsigned int empty = 0;
        for (unsigned int j = 0; j < candidates.GetCount(); ++j)
            empty += candidates[j].GetCount() == 0 ? 1u : 0u;
        return empty;
    };
    GetPossibleBoundsIndicesForEdgeList(L, m_oneListBounds, cellCentre, candidates, 0.001f);
    unsigned int empty = countEmpty();
    // When some road points, but not all, are left without a boundary position, the lists are
    // built afresh with tolerance 0 before choosing a way.
    if (empty > 0 && empty < nL)
    {
        GetPossibleBoundsIndicesForEdgeList(L, m_oneListBounds, cellCentre, candidates, 0.0f);
        empty = countEmpty();
    }
    if (empty == nL)
    {
        TriangulateSupportWithOneEdgeListWithNoBoundsIndices(L, mesh);
        return;
    }
    KeCoreArray<unsigned int> unique;
    GetUniqueBoundsIndicesFromPossibles(candidates, unique);

    m_fanPositions.RemoveAll();
    KeVector4 centre;
    // An index within the list makes that road point the centre, so a fan then holds its position
    // twice, as road vertex and as centre.
    if (L.m_uChangeOfDirectionIndex < nL)
    {
        GetPositionsToTriangulateFromBoundsAndEdgeListPositions(m_oneListBounds, unique, L, m_fanPositions);
        centre = L.m_positions[L.m_uChangeOfDirectionIndex];
    }
    else
    {
        GetPositionsToTriangulateAndCentrePointFromBoundsAndEdgeListPositions(m_oneListBounds, unique, L,
                                                                             m_fanPositions, centre);
    }
    // Both tests run before the mesh is touched, so the walk still starts from an empty one when
    // the fan is refused.
    if (IsLargeEnoughToTriangulateWithCentrePoint(L, m_oneListBounds, unique) &&
        CanTriangulateWithCentrePointWithoutIntersectingEdgeList(centre, L))
    {
        SortPositionsForTriangulationFromSupportWithEdgeList(m_fanPositions, centre, m_fanOrder);
        unsigned int c = 0xFFFFFFFFu;
        TriangulateSupportUsingCentrePoint(m_fanPositions, m_fanOrder, centre, mesh, c);
        support.m_uCentreVertexIndex = c;
        return;
    }
    TriangulateSupportWithOneEdgeListWithAvailableBoundsIndices(support, mesh, candidates);
}

// Moves an open edge between P[j] and B[b] forward, one end at a time, adding a triangle with each
// move. Returns 1 once every road point and reachable boundary position is joined, 0 when it gives
// up.
unsigned int TrackMeshSupportTriangulator::TriangulateSupportWithOneEdgeListWithAvailableBoundsIndices(
    const TrackMeshSupport& support, Mesh<TrackMeshVertex>& mesh, KeCoreArray<KeCoreArray<unsigned int> >& candidates)
{
    const TrackEdgeList& L = support.m_edgeLists[0];
    const KeCoreArray<KeVector4>& P = L.m_positions;
    const unsigned int nL = P.GetCount();
    KeCoreArray<KeVector4> B;
    // The candidates are indices into the caller's boundary positions, so this must yield the same
    // positions in the same order.
    support.GetAllBoundsPositions(B);
    KeCoreArray<unsigned int> unique;
    GetUniqueBoundsIndicesFromPossibles(candidates, unique);
    const unsigned int nU = unique.GetCount();

    // Empties the whole mesh, so a failed cell leaves no partial triangles behind.
    auto giveUp = [&]() {
        mesh.m_indices.RemoveAll();
        mesh.m_vertices.RemoveAll();
        return 0u;
    };
    if (nL == 0 || candidates.GetCount() < nL)
        return giveUp();
    AddSupportMeshVertices(mesh.m_vertices, P);
    KeCoreArray<unsigned int> vertexOfBound;
    AddSupportMeshVerticesFromBounds(mesh.m_vertices, B, unique, vertexOfBound);
    auto V = [&](unsigned int b) { return nL + vertexOfBound[b]; };

    unsigned int j = 0;
    unsigned int b = GetClosestBoundIndex(B, candidates[0], 0, L);
    // No boundary position to start from: the cell is given up like a walk
    // that runs out of attempts.
    if (b == 0xFFFFFFFFu || b >= B.GetCount() || vertexOfBound[b] == 0xFFFFFFFFu)
        return giveUp();
    mesh.m_indices.Add(0);
    mesh.m_indices.Add(V(b));
    KeCoreArray<unsigned int> used;
    used.Add(b);
    KeCoreArray<LineSegment2D> made;
    bool alongList = true;
    unsigned int steps = 0;
    // The starting edge takes one road point and one boundary position, and each step takes one
    // more. Three of each need 3 + 3 - 2 = 4 steps; as none is taken twice, reaching the count
    // means all are joined.
    const unsigned int needed = nL + nU >= 2 ? nL + nU - 2 : 0u;
    for (unsigned int attempts = 0;;)
    {
        if (steps >= needed)
            return 1;
        // Stays on one side while it can. A refused move switches sides, which costs an attempt
        // but adds no step.
        if (alongList)
        {
            if (j + 1 < nL && !HasIntersectionWithEdgeNotAssociatedWithVertexIndex(B[b], j + 1, L) &&
                !IntersectsWithNewEdgeNotAssociatedWithVertexIndex(B[b], P[j + 1], made))
            {
                made.Add(LineSegment2D{B[b], P[j + 1]});
                // The last two indices are always the open edge, so the new index makes a triangle
                // with it. Repeating it adds two triangles of no area and leaves the new open edge
                // last: 0, V(b) becomes 0, V(b), 1, 1, V(b).
                mesh.m_indices.Add(j + 1);
                mesh.m_indices.Add(j + 1);
                mesh.m_indices.Add(V(b));
                ++steps;
                ++j;
            }
            else
                alongList = false;
        }
        else
        {
            const unsigned int next = GetNextPossibleVertexBoundIndexForTriangulation(b, B, candidates[j], used);
            if (next < B.GetCount() && vertexOfBound[next] != 0xFFFFFFFFu &&
                !HasIntersectionWithEdgeNotAssociatedWithVertexIndex(B[next], j, L) &&
                !IntersectsWithNewEdgeNotAssociatedWithVertexIndex(B[next], P[j], made))
            {
                used.Add(next);
                made.Add(LineSegment2D{B[next], P[j]});
                mesh.m_indices.Add(V(next));
                mesh.m_indices.Add(V(next));
                mesh.m_indices.Add(j);
                ++steps;
                b = next;
            }
            else
                alongList = true;
        }
        // Refused moves count too, so a walk that is stuck on both sides and keeps switching
        // between them still ends.
        ++attempts;
        if (attempts > m_tunables.m_uMaxTriangulationLoops)
            return giveUp();
    }
}
