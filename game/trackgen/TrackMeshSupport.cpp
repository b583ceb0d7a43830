/*
 * Holds one cell of a tree of terrain cells, with the pieces of track edge that cross it, and
 * finds the track edge position nearest to a point. A search starts from a distance no real
 * candidate reaches, descends through the children that contain the point, and at the bottom
 * compares the edge lists of the cell and of up to eight cells around it. Distances are measured
 * flat, in x and z, while the position returned keeps the height of the edge. One running best
 * distance is passed through the whole descent, so a later candidate must be strictly nearer to
 * replace an earlier one.
 */
#include "game/trackgen/TrackMeshSupport.h"

#include "game/trackgen/LineSegment2DUtil.h"

#include <cmath>

namespace
{
// Starting value for a search; a distance still at this value afterwards means that no edge was
// found.
constexpr float k_noDistance = 3.4028235e37f;

// Nearest point of one edge list to q (flat, x-z), measured on the segments
// between its positions; the candidate keeps the list's own heights.
void GetEdgeListPosition(const TrackEdgeList& list, const KeVector4& q, float& bestDistanceSquared,
                         EdgeListLookup& bestLookup, KeVector4& bestPosition, unsigned int useSegments)
{
    // The shorter of the two arrays sets the limit, so a position is never used without its
    // lookup.
    const unsigned int n = list.m_positions.GetCount() < list.m_lookups.GetCount() ? list.m_positions.GetCount()
                                                                                     : list.m_lookups.GetCount();
    if (!useSegments)
    {
        for (unsigned int j = 0; j < n; ++j)
        {
            const KeVector4 p = list.m_positions[j];
            const KeVector4 d(q.x - p.x, 0.0f, q.z - p.z, 0.0f);
            const float distance = d.LengthSquared3();
            if (distance < bestDistanceSquared)
            {
                bestDistanceSquared = distance;
                bestLookup = list.m_lookups[j];
                bestPosition = p;
            }
        }
        return;
    }
    // A single position forms no segment, so such a list yields nothing in this mode.
    if (n < 2)
        return;
    for (unsigned int j = 0; j + 1 < n; ++j)
    {
        const KeVector4 a = list.m_positions[j];
        const KeVector4 b = list.m_positions[j + 1];
        const LineSegment2D flat{KeVector4(a.x, 0.0f, a.z, a.w), KeVector4(b.x, 0.0f, b.z, b.w)};
        KeVector4 closest;
        float t = 0.0f;
        LineSegment2DUtil::GetClosestPoint(flat, q, closest, t);
        // q must come in with y = 0, or its height would count towards the distance.
        const float distance = (q - closest).LengthSquared3();
        if (distance < bestDistanceSquared)
        {
            bestDistanceSquared = distance;
            // The fraction found on the flattened segment is applied to the real one: ends at
            // heights 2 and 4 with t = 0.25 give 2.5. The lookup cannot be interpolated, so it
            // comes from the nearer end, here the first.
            bestPosition = a + (b - a) * t;
            bestLookup = t <= 0.5f ? list.m_lookups[j] : list.m_lookups[j + 1];
        }
    }
}
}

TrackMeshSupport::TrackMeshSupport()
    : m_uIndex(0xFFFFFFFFu), m_neighbours{nullptr, nullptr, nullptr, nullptr}, m_uCentreVertexIndex(0xFFFFFFFFu)
{
}

// Copies the links to the neighbours but does not touch the neighbours themselves, so any link
// back from them still names the other cell. The self check matters because the edge lists are
// emptied before they are refilled.
TrackMeshSupport& TrackMeshSupport::operator=(const TrackMeshSupport& other)
{
    if (&other == this)
        return *this;
    m_uIndex = other.m_uIndex;
    m_bounds = other.m_bounds;
    for (unsigned int d = 0; d < 4; ++d)
    {
        m_sideVertices[d] = other.m_sideVertices[d];
        m_neighbours[d] = other.m_neighbours[d];
    }
    // Fresh lists assigned one by one: a list's change-of-direction index is
    // not part of its copy.
    m_edgeLists.RemoveAll();
    m_edgeLists.GrowTo(other.m_edgeLists.GetCount());
    for (unsigned int i = 0; i < other.m_edgeLists.GetCount(); ++i)
    {
        const unsigned int index = m_edgeLists.Add(TrackEdgeList());
        if (index != 0xFFFFFFFFu)
            m_edgeLists[index] = other.m_edgeLists[i];
    }
    m_children = other.m_children;
    m_uCentreVertexIndex = other.m_uCentreVertexIndex;
    m_meshVertexIndices = other.m_meshVertexIndices;
    return *this;
}

// The index returned is the handle for the other edge list methods. A failed add returns
// 0xFFFFFFFF, which their range checks turn into a call without effect.
unsigned int TrackMeshSupport::StartTrackEdgeList(const KeVector4& position, const EdgeListLookup& lookup)
{
    const unsigned int index = m_edgeLists.Add(TrackEdgeList());
    if (index == 0xFFFFFFFFu)
        return index;
    m_edgeLists[index].AddPosition(position, lookup.m_uIndex, lookup.m_fFraction, lookup.m_uEdgeList);
    return index;
}

void TrackMeshSupport::RemoveLastPositionAdded(unsigned int list)
{
    if (list >= m_edgeLists.GetCount() || m_edgeLists[list].m_positions.GetCount() == 0)
        return;
    TrackEdgeList& edges = m_edgeLists[list];
    // Position and lookup leave together, which keeps the two arrays in step.
    edges.RemovePositionAndEdgeListLookup(edges.m_positions.GetCount() - 1);
}

// Does nothing for a list without positions, so a list has to be begun with StartTrackEdgeList.
// When the position repeats the last one, the lookup already stored is kept and the new one
// dropped.
void TrackMeshSupport::AddPositionToTrackEdgeListIfNotEqualToLastAdded(unsigned int list, const KeVector4& position,
                                                                       const EdgeListLookup& lookup)
{
    if (list >= m_edgeLists.GetCount() || m_edgeLists[list].m_positions.GetCount() == 0)
        return;
    TrackEdgeList& edges = m_edgeLists[list];
    const KeVector4& last = edges.m_positions[edges.m_positions.GetCount() - 1];
    if (std::fabs(last.x - position.x) <= 1e-7f && std::fabs(last.y - position.y) <= 1e-7f &&
        std::fabs(last.z - position.z) <= 1e-7f)
        return;
    edges.AddPosition(position, lookup.m_uIndex, lookup.m_fFraction, lookup.m_uEdgeList);
}

unsigned int TrackMeshSupport::GetTrackEdgeListsHighestEdgeCount() const
{
    unsigned int highest = 0;
    for (unsigned int i = 0; i < m_edgeLists.GetCount(); ++i)
    {
        const unsigned int n = m_edgeLists[i].m_positions.GetCount();
        // n positions make n - 1 segments; the test keeps an empty list from wrapping round to a
        // huge count.
        const unsigned int segments = n > 0 ? n - 1 : 0;
        highest = segments > highest ? segments : highest;
    }
    return highest;
}

// Appends each corner followed by the extra vertices stored for the side of the same number,
// without clearing out first. The first corner is not repeated at the end.
void TrackMeshSupport::GetAllBoundsPositions(KeCoreArray<KeVector4>& out) const
{
    for (unsigned int side = 0; side < 4; ++side)
    {
        out.Add(m_bounds.GetCornerPoint(side));
        const KeCoreMap<float, KeVector4>& extras = m_sideVertices[side];
        for (unsigned int i = 0; i < extras.GetCount(); ++i)
            out.Add(extras[i].m_value);
    }
}

// Resets the distance before searching, so its value on entry is ignored. When nothing is found,
// lookup and position keep what the caller put in them.
void TrackMeshSupport::FindClosestEdgeListPositionRecursive(const KeVector4& point, float& distanceSquared,
                                                            EdgeListLookup& lookup, KeVector4& position,
                                                            unsigned int useSegments) const
{
    distanceSquared = k_noDistance;
    FindClosestEdgeListPositionRecursiveInternal(point, distanceSquared, lookup, position, useSegments);
}

void TrackMeshSupport::FindClosestEdgeListPositionRecursiveInternal(const KeVector4& point, float& distanceSquared,
                                                                    EdgeListLookup& lookup, KeVector4& position,
                                                                    unsigned int useSegments) const
{
    // Descend to the cells that hold the point; only a cell without a child
    // holding it searches its own surroundings.
    if (m_children.GetCount() > 0 && m_edgeLists.GetCount() > 0)
    {
        bool entered = false;
        for (unsigned int c = 0; c < m_children.GetCount(); ++c)
        {
            const TrackMeshSupport* child = m_children[c];
            if (child && child->m_bounds.Contains(point))
            {
                child->FindClosestEdgeListPositionRecursiveInternal(point, distanceSquared, lookup, position,
                                                                    useSegments);
                // A point on a shared border can lie in several children, so the loop goes on and
                // the nearest result among them stands.
                entered = true;
            }
        }
        // Falls through to the search below only when the point is inside this cell but in none of
        // its children.
        if (entered || !m_bounds.Contains(point))
            return;
    }

    const TrackMeshSupport* around[8] = {m_neighbours[0], m_neighbours[1], m_neighbours[2], m_neighbours[3],
                                         nullptr, nullptr, nullptr, nullptr};
    // Diagonal cells are reached by one step to side d and another to the next side, so d = 3 goes
    // on to side 0. A missing neighbour also hides the diagonal behind it.
    for (unsigned int d = 0; d < 4; ++d)
        if (m_neighbours[d])
            around[4 + d] = m_neighbours[d]->m_neighbours[(d + 1) & 3u];

    const KeVector4 q(point.x, 0.0f, point.z, 0.0f);
    float localBest = k_noDistance;
    EdgeListLookup localLookup;
    localLookup.m_uIndex = 0xFFFFFFFFu;
    KeVector4 localPosition;
    for (unsigned int i = 0; i < m_edgeLists.GetCount(); ++i)
        GetEdgeListPosition(m_edgeLists[i], q, localBest, localLookup, localPosition, useSegments);
    for (const TrackMeshSupport* cell : around)
    {
        if (!cell)
            continue;
        for (unsigned int i = 0; i < cell->m_edgeLists.GetCount(); ++i)
            GetEdgeListPosition(cell->m_edgeLists[i], q, localBest, localLookup, localPosition, useSegments);
    }
    // The local result counts only if it beats what other branches of the descent have found.
    if (localBest < distanceSquared)
    {
        distanceSquared = localBest;
        lookup = localLookup;
        position = localPosition;
    }
}
