#pragma once

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreArrayFixedSize.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/road/TrackMeshVertex.h"

class KeCollisionResourceMesh;
class KeCollisionShapeMesh;
struct TrackGenTunables;

// Builds the terrain quadtree around the road: cells near the road are
// divided finely, far ones coarsely, and each cell keeps the pieces of the
// road outline inside it, clipped at its sides. Cells come from a pool that
// is reserved once and never moves them (cells point at each other); asking
// for more cells than reserved is a failure the caller sees, never a
// dangling pointer. One generator per generation, on the generating thread.
class TrackNearestEntryGrid;

class TrackMeshSupportGenerator
{
  public:
    TrackMeshSupportGenerator(const TrackGenTunables& tunables, unsigned int poolSize);
    ~TrackMeshSupportGenerator();
    TrackMeshSupportGenerator(const TrackMeshSupportGenerator&) = delete;
    TrackMeshSupportGenerator& operator=(const TrackMeshSupportGenerator&) = delete;

    // A grid that answers the road-distance searches for the spline it was
    // built over (others still ask the spline); it must outlive the division.
    void SetNearestEntries(const TrackNearestEntryGrid* grid) { m_pNearestEntries = grid; }

    // Root cell over worldBounds with the road outline, divided recursively;
    // appends the leaves (depth first) except empty ones whose centre lies
    // under the road (a vertical ray through minHeight..maxHeight hits
    // trackCollision; with no collision mesh every leaf is kept). Returns null
    // when the pool ran out or the road mesh has no rows.
    TrackMeshSupport* GenerateTrackMeshSupports(const KeCoreArray<TrackMeshVertex>& roadVertices,
                                                unsigned int verticesPerRow, const TrackGenAABB& worldBounds,
                                                const KeCollisionResourceMesh* trackCollision, float minHeight,
                                                float maxHeight, KeCoreRefPtr<KeAITrackSplineResource> centreSpline,
                                                KeCorePtrArray<TrackMeshSupport>& leaves, float gullyDistance,
                                                unsigned int closedLoop);
    // The same in two steps, the division needing neither the collision mesh
    // nor the heights: DivideTrackMeshSupports puts every leaf in all
    // (depth first) and returns the root, or null as above; then
    // KeepTrackMeshSupports appends the ones kept to leaves. roadShape, when
    // given, is KeCollisionShapeMesh::Create(trackCollision) made beforehand
    // (on another thread, beside the division); Keep takes it over and
    // deletes it in every case.
    TrackMeshSupport* DivideTrackMeshSupports(const KeCoreArray<TrackMeshVertex>& roadVertices,
                                              unsigned int verticesPerRow, const TrackGenAABB& worldBounds,
                                              KeCoreRefPtr<KeAITrackSplineResource> centreSpline,
                                              KeCorePtrArray<TrackMeshSupport>& all, float gullyDistance,
                                              unsigned int closedLoop);
    void KeepTrackMeshSupports(const KeCorePtrArray<TrackMeshSupport>& all,
                               const KeCoreArray<TrackMeshVertex>& roadVertices,
                               const KeCollisionResourceMesh* trackCollision, float minHeight, float maxHeight,
                               KeCorePtrArray<TrackMeshSupport>& leaves, KeCollisionShapeMesh* roadShape = nullptr);
    // The root cell with one closed ring per road outline (two on a loop). An
    // open road's ring runs up the first edge, across the last row through its
    // inner vertices, down the other edge and back across the first row.
    TrackMeshSupport* GenerateRootTrackMeshSupport(const KeCoreArray<TrackMeshVertex>& roadVertices,
                                                   unsigned int verticesPerRow, unsigned int closedLoop);
    // Returns false when the pool ran out while dividing.
    bool GenerateTrackMeshSupportRecursive(TrackMeshSupport& cell, KeCoreRefPtr<KeAITrackSplineResource> centreSpline,
                                           KeCorePtrArray<TrackMeshSupport>& leaves, unsigned int depth,
                                           float gullyDistance);
    // The next pool cell, or null when the pool is used up.
    TrackMeshSupport* GetTrackMeshSupportFromPool();
    unsigned int GetNumSupportsUsed() const
    {
        return m_uUsed;
    }
    // Ends every cell handed out (and so the tree) and gives the pool back,
    // for a generation done with its cells before its end: the pointers to
    // them must not be used afterwards. The destructor does the same.
    void ReleaseSupports();
    // Whether a cell was asked for after the pool ran out (or when it could
    // not be had at all).
    bool IsPoolExhausted() const
    {
        return m_uUsed >= m_uPoolSize;
    }

    static void SplitBoundsIntoQuarters(const TrackGenAABB& box, KeCoreArrayFixedSize<TrackGenAABB, 4>& quarters);
    static void SetCardinalNeighbourLinks(unsigned int childIndex, TrackMeshSupport& parent);
    void FindEdgeListsInSupportBounds(const KeCoreArray<TrackEdgeList>& parentLists, TrackMeshSupport& child) const;
    static void CheckAndJoinConnectingSupportEdgeLists(TrackMeshSupport& cell);
    static void CheckForAndRemoveEdgeListsWithOnePosition(TrackMeshSupport& cell, int& list);
    // A segment through a cell's very corner crosses both sides a rounding
    // apart and leaves a piece of no length. Kept, the cell would count as
    // holding road edge, escape the under-the-road test and be filled with
    // terrain over the road; such pieces go, as one-position pieces do.
    static void RemoveGrazingEdgeLists(TrackMeshSupport& cell);
    void CheckEdgeListForChangeOfDirection(TrackEdgeList& list) const;
    void GetNewEdgeListLookup(const EdgeListLookup& from, const EdgeListLookup& to, float t, EdgeListLookup& out) const;
    void AddAdditionalBoundsVerticesToLeafSupports(KeCorePtrArray<TrackMeshSupport>& leaves) const;
    static void GetCardinalPositionFromBounds(TrackMeshSupport::CardinalDirection d, const TrackGenAABB& box,
                                              KeVector4& out);
    static void GetCardinalPositionFromBoundsRecursive(TrackMeshSupport::CardinalDirection d, TrackMeshSupport& cell,
                                                       KeCoreMap<float, KeVector4>& sideMap,
                                                       const KeCoreArrayFixedSize<unsigned int, 4>& childIndices,
                                                       unsigned int axis, int sign);

  private:
    const TrackGenTunables& m_tunables;
    // How far the road's centre-line edge is from point (x-z, y and w 0);
    // cells share corners, so each point is searched for once.
    float RoadDistanceAt(const KeAITrackSplineResource& spline, const KeVector4& point);

    struct RoadDistanceSlot
    {
        unsigned long long m_uKey;
        float m_fDistance;
        unsigned int m_bUsed;
    };
    const KeAITrackSplineResource* m_pRoadDistanceSpline;
    const KeAITrackSplineResourceEntry* m_pRoadDistanceEntries;
    KeCoreArray<RoadDistanceSlot> m_roadDistances;
    unsigned int m_uRoadDistanceCount;
    const TrackNearestEntryGrid* m_pNearestEntries = nullptr;

    // Reserved once at full size; a cell is constructed when handed out, so a
    // large reserve costs no work (or resident memory) for cells never used.
    TrackMeshSupport* m_pPool;
    unsigned int m_uPoolSize;
    unsigned int m_uUsed;
};
