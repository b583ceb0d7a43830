#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

// Where a position lies on the road edge it was cut from: a position of a
// root edge list, how far towards the next one, and which root list.
struct EdgeListLookup
{
    unsigned int m_uIndex = 0xFFFFFFFFu;
    float m_fFraction = 0.0f;
    unsigned int m_uEdgeList = 0;
};

// One nearest road-edge search, kept so that a later search from the same
// x-z point (the search reads nothing else of the point) over the same road
// outline takes its answer instead of searching again.
struct EdgeListSearchRecord
{
    float m_fX = 0.0f;
    float m_fZ = 0.0f;
    float m_fDistanceSquared = 0.0f;
    EdgeListLookup m_lookup;
    unsigned int m_bSearched = 0;

    // 1 when this record answers a search from (x, z): the same bits, so a
    // -0 or a NaN is never taken for another value.
    unsigned int Answers(float x, float z) const;
};

class TrackEdgeList;

// The segment (from position m_uSegment to the next) of a cell's edge list
// that a nearest road-edge search ended on. Passed to the search from a
// point nearby, it bounds that search's answer as soon as the list is one
// of those searched, in place of a scan of every list for a first bound.
struct EdgeListSegmentHint
{
    const TrackEdgeList* m_pList = nullptr;
    unsigned int m_uSegment = 0;
};

// The x-z box of a run of consecutive segments of an edge list.
struct TrackEdgeListSearchBox
{
    float m_fMinX;
    float m_fMaxX;
    float m_fMinZ;
    float m_fMaxZ;
};

// An ordered run of road-edge positions (a polyline in x-z with heights) and
// one lookup per position. Plain value; owned by its support cell or by the
// support generator (the root lists).
class TrackEdgeList
{
public:
    TrackEdgeList() = default;
    TrackEdgeList(const TrackEdgeList& other) { *this = other; }
    // Copies the closed flag and both arrays; the change-of-direction index is
    // the target's own and is kept.
    TrackEdgeList& operator=(const TrackEdgeList& other);

    void AddPosition(const KeVector4& position, unsigned int index, float fraction, unsigned int edgeList);
    void AddPositions(const KeCoreArray<KeVector4>& positions, const KeCoreArray<EdgeListLookup>& lookups,
                      unsigned int count);
    // Removes position i and its lookup, keeping the order of the rest.
    void RemovePositionAndEdgeListLookup(unsigned int i);
    void DebugPrintPoints() const {}
    // Boxes the segments in runs of k_uSegmentsPerSearchBox so a nearest-point
    // search can pass over runs far from its point. Built once the list is
    // final; every method above that changes the list drops them.
    void BuildSearchBoxes();
    // The boxes cover the positions as they are now.
    bool HasSearchBoxes() const;

    static constexpr unsigned int k_uSegmentsPerSearchBox = 8;

    unsigned int m_uChangeOfDirectionIndex = 0xFFFFFFFFu;
    unsigned int m_bClosed = 0;
    KeCoreArray<KeVector4> m_positions;
    KeCoreArray<EdgeListLookup> m_lookups;
    // Box i covers positions i * k_uSegmentsPerSearchBox up to k more (or the
    // last). Positions are changed only through the methods, which keeps the
    // boxes from going stale.
    KeCoreArray<TrackEdgeListSearchBox> m_searchBoxes;
};
