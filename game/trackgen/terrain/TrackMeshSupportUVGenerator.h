#pragma once

#include "engine/core/KeCoreRect.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/TrackGenAABB.h"
#include "game/trackgen/road/TrackMeshVertex.h"

// Planar terrain texture coordinates from x and z. Stateless; any thread.
class TrackMeshSupportUVGenerator
{
public:
    // u = (texelsPerUnit / rectangle width) x (x - min x), v likewise from z.
    static void GenerateUVSimple(Mesh<TrackMeshVertex>& mesh, const TrackGenAABB& bounds, const KeCoreRect& rectangle,
                                 unsigned int texelsPerUnit);
};
