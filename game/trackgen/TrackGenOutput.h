#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/road/TrackMeshVertex.h"
#include "game/trackgen/centreline/TrackSpline.h"

// What TrackGenerator::GenerateMesh hands back: the final centre spline (with
// heights and widths), the mesh, and the two road borders, one position per
// interpolated point. Owned by the caller.
struct TrackGenOutput
{
    KeCoreRefPtr<TrackSpline> m_pTrackSpline;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > m_pMesh;
    KeCoreArray<KeVector4> m_rightBorderVerts;
    KeCoreArray<KeVector4> m_leftBorderVerts;
};
