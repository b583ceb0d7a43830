#pragma once

#include "game/trackgen/TrackGen.h"

#include <cstdio>

// Writes a generated stage as a Wavefront OBJ: the control points as a
// polyline object, the road edges (centre line plus and minus the road
// half-widths) as two polylines with the widths listed in comments, and the
// stage mesh (road and terrain) as one welded surface: one vertex per
// position, every face wound to face up, no vertex that no face uses.
// Developer tool only.
class TrackGenObjWriter
{
public:
    // Returns 1, or 0 when the file cannot be written.
    static unsigned int Write(const TrackGen& stage, const char* path);

private:
    // The first LOD's strips as welded, upward-wound triangles; vertex numbers
    // start at firstIndex (the OBJ vertices written before them plus one).
    static void WriteStageMesh(const TrackGen::MeshLOD& lod, unsigned long long firstIndex, FILE* f);
};
