#pragma once

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/core/KeVector4.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/road/TrackMeshVertex.h"

#include <atomic>
#include <vector>

class KeCollisionResourceMesh;

// Turns the road mesh into a private collision mesh: every consecutive triple
// of the strip is a triangle facing along its first vertex's normal, one
// surface "Track", cells of 150 x 100000 x 150 m. Used only to find terrain
// cells that lie under the road. Owned by the generating thread, which makes
// the steps; the trees are built on the generation's workers.
class TrackCollisionMeshBuilder
{
public:
    // A new mesh (owned by the caller, freed with KeCoreAllocator::Delete), or
    // null when the road has no triangle or the build failed: Divide, then
    // BuildTrees.
    static KeCollisionResourceMesh* CreateTrackCollisionMesh(const Mesh<TrackMeshVertex>& road);

    // Cuts the road's triangles into the mesh's cells, without their trees.
    // False (nothing to build) when the road has no triangle or the cut failed.
    bool Divide(const Mesh<TrackMeshVertex>& road);
    // Builds the trees of the cells Divide cut on the calling thread, one
    // after another, until stop is set (it is read before each cell) or none
    // is left; BuildTrees builds the rest. For a thread waiting on another.
    void BuildTreesUntil(const std::atomic<bool>& stop);
    // Builds the trees still to build, each cell on whichever worker takes
    // it (a tree reads its own cell's triangles only, so the mesh has the
    // same bits whichever thread built which), and returns the mesh as
    // CreateTrackCollisionMesh does. Null without a successful Divide.
    KeCollisionResourceMesh* BuildTrees();

private:
    // Takes the next cell without a tree and builds it; false when none is left.
    bool BuildNextTree();

    // The builder reads the positions until the mesh is made.
    std::vector<KeVector4> m_positions;
    KeCollisionMeshBuilder m_builder;
    bool m_bDivided = false;
    std::atomic<unsigned int> m_uNextTree{0};
    std::atomic<bool> m_bTreeFailed{false};
};
