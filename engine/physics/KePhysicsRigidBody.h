#pragma once

#include "engine/physics/KePhysicsBody.h"

// The plain rigid body of loose scenery, scene collision definitions and the
// front end's car preview: a KePhysicsBody that only marks itself with the
// rigid-body kind bit. Ownership and threads as KePhysicsBody.
class KePhysicsRigidBody : public KePhysicsBody
{
public:
    KePhysicsRigidBody();
};
