/*
 * Keeps a row of edge positions with one lookup record for each, in two arrays that share their
 * index. Adding and removing touch both arrays together, so entry i of one always belongs to entry
 * i of the other.
 */
#include "game/trackgen/TrackEdgeList.h"

TrackEdgeList& TrackEdgeList::operator=(const TrackEdgeList& other)
{
    if (&other == this)
        return *this;
    m_bClosed = other.m_bClosed;
    m_positions = other.m_positions;
    m_lookups = other.m_lookups;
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
}

void TrackEdgeList::AddPositions(const KeCoreArray<KeVector4>& positions, const KeCoreArray<EdgeListLookup>& lookups,
                                 unsigned int count)
{
    // Stops at the smallest of the three limits: a count of 5 with only 3 positions adds at most 3
    // pairs.
    for (unsigned int i = 0; i < count && i < positions.GetCount() && i < lookups.GetCount(); ++i)
    {
        m_lookups.Add(lookups[i]);
        m_positions.Add(positions[i]);
    }
}

void TrackEdgeList::RemovePositionAndEdgeListLookup(unsigned int i)
{
    const unsigned int n = m_positions.GetCount();
    if (i >= n || i >= m_lookups.GetCount())
        return;
    // Shifting keeps the order of the rest: removing index 1 from a, b, c, d leaves a, c, d.
    for (unsigned int k = i; k + 1 < n; ++k)
    {
        m_positions[k] = m_positions[k + 1];
        m_lookups[k] = m_lookups[k + 1];
    }
    m_positions.SetCount(n - 1);
    m_lookups.SetCount(n - 1);
}
