/*
 * Keeps a road-edge polyline as two parallel arrays, positions and lookups, with optional x-z
 * boxes over runs of its segments. Each edit or assignment through the methods empties the boxes,
 * so BuildSearchBoxes has to run again after the last change. HasSearchBoxes then compares the box
 * count with the one the current positions call for.
 */
#include "game/trackgen/terrain/TrackEdgeList.h"

#include <cstring>

unsigned int EdgeListSearchRecord::Answers(float x, float z) const
{
    return m_bSearched && std::memcmp(&m_fX, &x, sizeof(float)) == 0 && std::memcmp(&m_fZ, &z, sizeof(float)) == 0
               ? 1u
               : 0u;
}

TrackEdgeList& TrackEdgeList::operator=(const TrackEdgeList& other)
{
    if (&other == this)
        return *this;
    m_bClosed = other.m_bClosed;
    m_positions = other.m_positions;
    m_lookups = other.m_lookups;
    // The old boxes describe the replaced positions and the source's are not copied, so a copy
    // needs its own BuildSearchBoxes.
    m_searchBoxes.SetCount(0);
    return *this;
}

void TrackEdgeList::AddPosition(const KeVector4& position, unsigned int index, float fraction, unsigned int edgeList)
{
    EdgeListLookup lookup;
    lookup.m_uIndex = index;
    lookup.m_fFraction = fraction;
    lookup.m_uEdgeList = edgeList;
    m_lookups.Add(lookup);
    m_positions.Add(position);
    m_searchBoxes.SetCount(0);
}

void TrackEdgeList::AddPositions(const KeCoreArray<KeVector4>& positions, const KeCoreArray<EdgeListLookup>& lookups,
                                 unsigned int count)
{
    // Stops at the shortest of count and both arrays, so every added position has its lookup.
    for (unsigned int i = 0; i < count && i < positions.GetCount() && i < lookups.GetCount(); ++i)
    {
        m_lookups.Add(lookups[i]);
        m_positions.Add(positions[i]);
    }
    m_searchBoxes.SetCount(0);
}

void TrackEdgeList::RemovePositionAndEdgeListLookup(unsigned int i)
{
    const unsigned int n = m_positions.GetCount();
    if (i >= n || i >= m_lookups.GetCount())
        return;
    for (unsigned int k = i; k + 1 < n; ++k)
    {
        m_positions[k] = m_positions[k + 1];
        m_lookups[k] = m_lookups[k + 1];
    }
    m_positions.SetCount(n - 1);
    m_lookups.SetCount(n - 1);
    m_searchBoxes.SetCount(0);
}

namespace
{
unsigned int SearchBoxCount(unsigned int positions)
{
    const unsigned int k = TrackEdgeList::k_uSegmentsPerSearchBox;
    // Rounds the segments up to whole runs: 18 positions make 17 segments and 3 boxes. Fewer than
    // 2 positions have no segment, and 0 - 1 would wrap.
    return positions < 2 ? 0u : (positions - 1 + k - 1) / k;
}
}

void TrackEdgeList::BuildSearchBoxes()
{
    const unsigned int n = m_positions.GetCount();
    const unsigned int boxes = SearchBoxCount(n);
    // If the resize fails the list is left without boxes, which HasSearchBoxes reports as false.
    if (!m_searchBoxes.SetCount(boxes))
    {
        m_searchBoxes.SetCount(0);
        return;
    }
    for (unsigned int b = 0; b < boxes; ++b)
    {
        const unsigned int first = b * k_uSegmentsPerSearchBox;
        // Neighbouring runs share the position where they meet, so no segment falls between two
        // boxes: 18 positions give 0 to 8, 8 to 16 and 16 to 17.
        const unsigned int last = first + k_uSegmentsPerSearchBox < n - 1 ? first + k_uSegmentsPerSearchBox : n - 1;
        TrackEdgeListSearchBox box{m_positions[first].x, m_positions[first].x, m_positions[first].z,
                                   m_positions[first].z};
        for (unsigned int i = first + 1; i <= last; ++i)
        {
            const KeVector4& p = m_positions[i];
            box.m_fMinX = p.x < box.m_fMinX ? p.x : box.m_fMinX;
            box.m_fMaxX = p.x > box.m_fMaxX ? p.x : box.m_fMaxX;
            box.m_fMinZ = p.z < box.m_fMinZ ? p.z : box.m_fMinZ;
            box.m_fMaxZ = p.z > box.m_fMaxZ ? p.z : box.m_fMaxZ;
        }
        m_searchBoxes[b] = box;
    }
}

bool TrackEdgeList::HasSearchBoxes() const
{
    const unsigned int boxes = SearchBoxCount(m_positions.GetCount());
    return boxes > 0 && m_searchBoxes.GetCount() == boxes;
}
