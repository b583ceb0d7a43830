#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/road/TrackMeshVertex.h"

// Cuts a triangle-strip mesh into pieces that each use at most a given number
// of vertices, so that a mesh bigger than a 16-bit index stream can reach is
// drawn whole, in several draws, instead of with wrapped indices. The debug
// road of a long stage is such a mesh.
//
// Each piece holds copies of the vertices it uses (in first-use order) and its
// part of the strip rebased onto them. Consecutive pieces overlap by two
// indices so that no triangle is lost at a cut; a piece that starts at an odd
// strip position begins with its first index twice, so every triangle keeps
// the winding it had in the whole strip. Pure; any thread.
class TrackDebugMeshSplitter
{
public:
    // Appends the pieces to outPieces. Returns 1 (also for a strip with no
    // triangle, which gives no piece), or 0 when maxVertices is below 3, an
    // index names no vertex, or memory runs out; outPieces is then left as it
    // was.
    static unsigned int Split(const Mesh<TrackMeshVertex>& mesh, unsigned int maxVertices,
                              KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& outPieces);
};
