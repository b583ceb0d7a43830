#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/road/TrackMeshParams.h"
#include "game/trackgen/road/TrackMeshVertex.h"
#include "game/trackgen/terrain/TrackVertexHelper.h"

class TrackMeshSupport;

struct TrackGenTunables;

// Builds the road mesh: one cross section of vertices per interpolated point,
// from the right outer edge (column 0) to the left outer edge, joined into
// one triangle strip. Holds only the tunable snapshot of its generation; one
// instance serves a whole generation on the generating thread.
class TrackMeshGenerator
{
public:
    explicit TrackMeshGenerator(const TrackGenTunables& tunables) : m_tunables(tunables) {}

    KeCoreRefPtr<Mesh<TrackMeshVertex> > GenerateTrackMesh(const TrackMeshParams& params) const;
    // Appends one row per interpolated point. Raises each interpolated point by
    // the largest height the profile, length bump and jitter gave its road.
    void GenerateVertices(const TrackMeshParams& params, KeCoreArray<TrackMeshVertex>& outVertices) const;
    // Appends the strip over rows x columns; nothing for fewer than two rows.
    void GenerateIndices(unsigned int rows, unsigned int columns, KeCoreArray<unsigned int>& outIndices) const;
    // Collapses the loops a column makes on the inside of tight bends.
    void FixTrackEdgeIntersections(KeCoreArray<TrackMeshVertex>& vertices, const TrackMeshParams& params) const;
    void SnapTrackMeshCloseVertices(KeCoreArray<TrackMeshVertex>& vertices, const TrackMeshParams& params,
                                    float snapDistance) const;
    void BlendStartAndEndTrackUVsIntoTerrain(KeCoreArray<TrackMeshVertex>& vertices, const TrackMeshParams& params,
                                             unsigned int rowCount) const;

    // The position pairs of a terrain weld's new vertices, held back from
    // the helper's map: merging them in sorts every one of them, work that
    // can wait until the map is next read and be done beside other work.
    // Until Merge the map lacks them.
    struct DeferredPositions
    {
        struct Pair
        {
            float m_fKey;
            unsigned int m_uValue;
            unsigned int m_uOrder;
        };
        KeCoreArray<Pair> m_pairs;
        KeCoreMultiMap<float, unsigned int>* m_pMap = nullptr;

        // Gives the map the pairs as the weld's end would have; then empty.
        void Merge();
    };

    // Terrain assembly: welds the cell meshes (one per support, same order)
    // into one mesh, merging vertices at the same place, and joins their
    // strips with degenerate triangles. The two counters follow the mesh's
    // vertex and index counts across calls. With outDeferred the new
    // vertices' pairs may be left there for its Merge (before the helper's
    // map is read again); otherwise they are in the map on return.
    KeCoreRefPtr<Mesh<TrackMeshVertex> > GenerateTerrainMesh(const KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& supportMeshes,
                                                             KeCoreArray<TrackMeshSupport*>& supports,
                                                             TrackVertexHelper& helper, unsigned int& vertexCounter,
                                                             unsigned int& indexCounter,
                                                             DeferredPositions* outDeferred = nullptr) const;
    // Joins a mesh (the road) into dest; its vertices merge only with those
    // already in dest, never with each other.
    void AddToMesh(Mesh<TrackMeshVertex>& dest, const Mesh<TrackMeshVertex>& source, TrackVertexHelper& helper,
                   unsigned int& vertexCounter, unsigned int& indexCounter) const;
    void AddVerticesToMesh(const KeCoreArray<TrackMeshVertex>& source, TrackVertexHelper& helper,
                           KeCoreArray<TrackMeshVertex>& dest, KeCoreArray<unsigned int>& mapping,
                           unsigned int& vertexCounter, unsigned int live) const;
    void AddIndicesToMesh(const KeCoreArray<unsigned int>& source, KeCoreArray<unsigned int>& dest,
                          const KeCoreArray<unsigned int>& mapping, unsigned int& indexCounter,
                          unsigned int join) const;
    // Index of a vertex of vertices at the same place as v (x, y and z each
    // within 0.001, same is-track flag and run-off section), or 0xFFFFFFFF.
    // Among several, one whose x equals v's exactly wins (the newest such),
    // then the lowest x.
    static unsigned int ContainsVertexWithPosition(const KeCoreMultiMap<float, unsigned int>& map,
                                                   const KeCoreArray<TrackMeshVertex>& vertices,
                                                   const TrackMeshVertex& v);

private:
    float CrossSectionOffset(const TrackMeshParams& params, float profileCoordinate, float inverseWidth,
                             float blend) const;

    const TrackGenTunables& m_tunables;
};
