#pragma once

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"

// A collision mesh standing alone in a world at the origin, with a ray to
// cast over it: what the stage's ground gives the cars' wheels and the AI.
// The members leave in the order locals would: the ray, the mesh, the world.
struct TrackGenTestRayWorld
{
    explicit TrackGenTestRayWorld(KeCollisionResourceMesh* mesh)
    {
        object.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        object.SetShape(KeCollisionShapeMesh::Create(mesh));
        object.SetWorldTransform(KeMatrix4());
        world.Add(&object);
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
    }

    KeCollisionWorld world;
    KeCollisionObject object;
    KeCollisionRay ray;
};
