#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/heights/GenericMap.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/road/TrackMeshVertex.h"
#include "game/trackgen/centreline/TrackSpline.h"
#include "game/trackgen/terrain/TrackVertexHelper.h"

// What a generation leaves behind for inspection when the caller asks for it:
// the road mesh before the terrain is joined to it, a copy of every terrain
// cell that was triangulated and of its own mesh (both in the cells' order),
// the vertex helper and the terrain height map. The cell copies outlive the
// quadtree they came from, so their neighbour and child links are cleared.
// Filled by TrackGenerator::GenerateMesh on the generating thread; the caller
// owns it and reads it after the call.
struct TrackGenDebugOutput
{
    KeCoreRefPtr<TrackSpline> m_pTrackSpline;
    KeCoreArray<TrackMeshSupport> m_supports;
    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > m_supportMeshes;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > m_pTrackMesh;
    KeCoreRefPtr<TrackVertexHelper> m_pVertexHelper;
    KeCoreRefPtr<GenericMap<float> > m_pHeightMap;
};
