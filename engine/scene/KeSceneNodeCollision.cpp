/*
 * Ties the life of one rigid body to a scene node: the body joins the physics world when the node
 * enters a scene, leaves when the node does, and is deleted with it. SetBody only stores the body
 * and OnAddToScene is what puts it in a world, so the body should be set before the node enters a
 * scene.
 */
#include "engine/scene/KeSceneNodeCollision.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"

KeSceneRTTI KeSceneNodeCollision::ms_RTTI("KeSceneNodeCollision", &KeSceneNodeTransform::ms_RTTI,
                                          &new_KeSceneNodeCollision);

void* new_KeSceneNodeCollision()
{
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeCollision>(KeSceneRTTIInit()));
}

KeSceneNodeCollision::KeSceneNodeCollision() : m_pBody(nullptr)
{
}

KeSceneNodeCollision::KeSceneNodeCollision(const KeSceneRTTIInit& init) : KeSceneNodeTransform(init), m_pBody(nullptr)
{
}

KeSceneNodeCollision::~KeSceneNodeCollision()
{
    DestroyBody();
}

void KeSceneNodeCollision::DestroyBody()
{
    if (!m_pBody)
        return;
    // The body must leave its world before it is deleted, or the world would keep a dangling
    // pointer.
    if (m_pBody->m_pPhysicsWorld)
        m_pBody->m_pPhysicsWorld->RemoveBody(m_pBody);
    KeCoreAllocator::Delete(m_pBody);
    m_pBody = nullptr;
}

void KeSceneNodeCollision::SetBody(KePhysicsRigidBody* body)
{
    // Setting the same body again must stop here, since DestroyBody would delete the very object
    // about to be stored.
    if (body == m_pBody)
        return;
    DestroyBody();
    m_pBody = body;
}

void KeSceneNodeCollision::OnEnabledChanged(unsigned int enabled)
{
    KeSceneNodeTransform::OnEnabledChanged(enabled);
    if (!m_pBody)
        return;
    // Taken from the node after the base call, not from the argument. The comparison below needs
    // FLAG_ENABLED to be bit 0, as own is 0 or 1.
    const uint32_t own = IsEnabled() ? 1u : 0u;
    const uint32_t flags = m_pBody->GetFlags();
    if ((flags & KeCollisionObjectBase::FLAG_ENABLED) == own)
        return;
    m_pBody->SetFlags(own ? (flags | KeCollisionObjectBase::FLAG_ENABLED)
                          : (flags & ~uint32_t(KeCollisionObjectBase::FLAG_ENABLED)));
    // A body that asks to stay in the broad phase keeps its entries while disabled.
    m_pBody->UpdateSAPVisibility((flags & KeCollisionObjectBase::FLAG_KEEP_IN_SAP) ? 1u : own);
}

void KeSceneNodeCollision::OnAddToScene(KeSceneNodeScene* scene)
{
    KeSceneNodeTransform::OnAddToScene(scene);
    if (m_pBody && !m_pBody->m_pPhysicsWorld && g_pPhysicsManager && g_pPhysicsManager->GetWorld())
        g_pPhysicsManager->GetWorld()->AddStaticBody(m_pBody);
}

void KeSceneNodeCollision::OnRemoveFromScene()
{
    if (GetScene() && m_pBody && m_pBody->m_pPhysicsWorld)
        m_pBody->m_pPhysicsWorld->RemoveBody(m_pBody);
    KeSceneNodeTransform::OnRemoveFromScene();
}
