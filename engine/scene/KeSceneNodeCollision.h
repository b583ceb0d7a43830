#pragma once

#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneRTTI.h"

class KePhysicsRigidBody;

// A node carrying static collision geometry placed by a scene: it owns one
// static rigid body, made when the node is instanced from a KeSceneNodeDefCollision
// (with a mesh shape when the definition's resource is a mesh). The body is in
// the physics world exactly while the node is in a scene, and leaves the broad
// phase while the node is disabled (unless the body asks to stay visible). The
// body keeps the transform it was built with: moving the node does not move it.
//
// Owned through counted references like every node; game thread only. Scene
// entry and exit need an open physics manager; without one the body stays out of
// every world.
class KeSceneNodeCollision : public KeSceneNodeTransform
{
public:
    KeSceneNodeCollision();
    // As the ordinary constructor; used by the type factory.
    explicit KeSceneNodeCollision(const KeSceneRTTIInit&);
    ~KeSceneNodeCollision() override;

    void OnEnabledChanged(unsigned int enabled) override;
    void OnAddToScene(KeSceneNodeScene* scene) override;
    void OnRemoveFromScene() override;

    // Gives the node its body, which it then owns; a body it already had is
    // destroyed first (after leaving its world). Instancing calls it.
    void SetBody(KePhysicsRigidBody* body);
    KePhysicsRigidBody* GetBody() const { return m_pBody; }

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    static KeSceneRTTI ms_RTTI;

private:
    void DestroyBody();

    KePhysicsRigidBody* m_pBody;
};

void* new_KeSceneNodeCollision();
