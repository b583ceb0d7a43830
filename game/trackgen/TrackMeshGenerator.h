#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/Mesh.h"
#include "game/trackgen/TrackMeshParams.h"
#include "game/trackgen/TrackMeshVertex.h"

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

private:
    float CrossSectionOffset(const TrackMeshParams& params, float profileCoordinate, float inverseWidth,
                             float blend) const;

    const TrackGenTunables& m_tunables;
};
