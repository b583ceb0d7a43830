/*
 * Builds a small static collision mesh and keeps it in a world of its own for as long as the
 * struct lives, so a shadow test need only join that world and query it.
 */
#pragma once

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"

#include <gtest/gtest.h>

#include <memory>

// A 20 m square of flat ground at y = 0, split along both diagonals into four
// triangles meeting at the origin, which carry category bits 1.
struct KeSceneBlobShadowGround
{
    // Declared first and so destroyed last: the object's shape is made from a raw pointer to this
    // mesh.
    std::unique_ptr<KeCollisionResourceMesh> mesh;
    KeCollisionObject object;
    KeCollisionWorld world;

    KeSceneBlobShadowGround()
    {
        const KeVector4 corners[5] = {{-10, 0, -10, 1}, {-10, 0, 10, 1}, {10, 0, 10, 1}, {10, 0, -10, 1}, {0, 0, 0, 1}};
        KeCollisionMeshBuilder::Tri tris[4] = {};
        // Corner 4 is the centre. The winding makes normals point up: for {4, 0, 1} the edges
        // (-10, 0, -10) and (-10, 0, 10) have a cross product with y = 200.
        const uint32_t order[4][3] = {{4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}};
        for (unsigned int t = 0; t < 4; ++t)
            for (unsigned int j = 0; j < 3; ++j)
                tris[t].m_v[j] = order[t][j];
        KeCollisionMeshBuilder::Surface surface;
        surface.m_flags = 1;
        KeCollisionMeshBuilder builder;
        EXPECT_EQ(builder.Create(corners, 5, nullptr, 0, tris, 4, &surface, 1, 40.0f, 40.0f, 40.0f), 1u);
        mesh = std::make_unique<KeCollisionResourceMesh>();
        EXPECT_EQ(mesh->Create(builder), 1u);
        object.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        object.SetShape(KeCollisionShapeMesh::Create(mesh.get()));
        world.Add(&object);
    }
    ~KeSceneBlobShadowGround() { world.Remove(&object); }
};

