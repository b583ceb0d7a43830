/*
 * Adds one kind bit, keeping those set by base constructors.
 */
#include "engine/physics/KePhysicsRigidBody.h"

KePhysicsRigidBody::KePhysicsRigidBody()
{
    m_kindBits |= KIND_RIGID_BODY;
}
