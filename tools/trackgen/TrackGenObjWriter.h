#pragma once

#include "game/trackgen/TrackGen.h"

// Writes a generated stage as a Wavefront OBJ: the control points as a
// polyline object, the road edges (centre line plus and minus the road
// half-widths) as two polylines with the widths listed in comments, and the
// road mesh with its strip unrolled into triangles (degenerate joins left
// out). Developer tool only.
class TrackGenObjWriter
{
public:
    // Returns 1, or 0 when the file cannot be written.
    static unsigned int Write(const TrackGen& stage, const char* path);
};
