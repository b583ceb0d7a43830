#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreArrayFixedSize.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreRefCounted.h"
#include "game/trackgen/terrain/TrackEdgeList.h"
#include "game/trackgen/TrackGenAABB.h"

// One square cell of the terrain quadtree: its bounds, the parts of the road
// edge inside it, its same-size neighbours and its four children (or none).
// Cells point at each other, so they live in a pool that never moves them;
// the support generator owns the pool. Built and read on the generating
// thread only.
class alignas(16) TrackMeshSupport : public KeCoreRefCounted<TrackMeshSupport>
{
public:
    enum CardinalDirection : unsigned int
    {
        CARDINAL_MIN_X = 0,
        CARDINAL_MAX_Z = 1,
        CARDINAL_MAX_X = 2,
        CARDINAL_MIN_Z = 3,
    };

    TrackMeshSupport();
    TrackMeshSupport(const TrackMeshSupport&) = delete;
    // Copies every field (the reference count stays the target's own). The
    // neighbour and child pointers are copied as they are and so still name the
    // source's tree; a copy that outlives that tree must clear them.
    TrackMeshSupport& operator=(const TrackMeshSupport& other);

    // Appends a new edge list holding the one position; returns its index.
    unsigned int StartTrackEdgeList(const KeVector4& position, const EdgeListLookup& lookup);
    void RemoveLastPositionAdded(unsigned int list);
    // Appends unless the list's last position equals this one within 1e-7 in
    // x, y and z. An empty or missing list is left alone.
    void AddPositionToTrackEdgeListIfNotEqualToLastAdded(unsigned int list, const KeVector4& position,
                                                         const EdgeListLookup& lookup);
    unsigned int GetTrackEdgeListsHighestEdgeCount() const;
    // Appends the boundary walk: corner 0, side-0 extras, corner 1, ... .
    void GetAllBoundsPositions(KeCoreArray<KeVector4>& out) const;
    // On the root of a finished tree: the road-edge point nearest to point in
    // x-z. distanceSquared stays 3.4028235e37 (lookup and position untouched)
    // when nothing was found. ioHint, when given, starts the search from the
    // segment a search nearby ended on and is left on this search's nearest
    // segment; the answer is the same with or without it.
    void FindClosestEdgeListPositionRecursive(const KeVector4& point, float& distanceSquared, EdgeListLookup& lookup,
                                              KeVector4& position, unsigned int useSegments,
                                              EdgeListSegmentHint* ioHint = nullptr) const;
    void FindClosestEdgeListPositionRecursiveInternal(const KeVector4& point, float& distanceSquared,
                                                      EdgeListLookup& lookup, KeVector4& position,
                                                      unsigned int useSegments) const;

    unsigned int m_uIndex;
    TrackGenAABB m_bounds;
    KeCoreMap<float, KeVector4> m_sideVertices[4];
    KeCoreArray<TrackEdgeList> m_edgeLists;
    TrackMeshSupport* m_neighbours[4];
    KeCoreArrayFixedSize<TrackMeshSupport*, 4> m_children;
    unsigned int m_uCentreVertexIndex;
    KeCoreArray<unsigned int> m_meshVertexIndices;
};
