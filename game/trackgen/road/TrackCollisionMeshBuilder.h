#pragma once

#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/road/TrackMeshVertex.h"

class KeCollisionResourceMesh;

// Turns the road mesh into a private collision mesh: every consecutive triple
// of the strip is a triangle facing along its first vertex's normal, one
// surface "Track", cells of 150 x 100000 x 150 m. Used only to find terrain
// cells that lie under the road. Stateless; the generating thread.
class TrackCollisionMeshBuilder
{
public:
    // A new mesh (owned by the caller, freed with KeCoreAllocator::Delete), or
    // null when the road has no triangle or the build failed.
    static KeCollisionResourceMesh* CreateTrackCollisionMesh(const Mesh<TrackMeshVertex>& road);
};
