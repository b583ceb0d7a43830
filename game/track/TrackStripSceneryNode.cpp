/*
 * Ties a strip node's collision object to the scene's life and draws its strips one by one. The
 * constructor makes the object, InstallCollision gives it a shape, and the scene and enable hooks
 * decide whether it is in the physics world and active there. For drawing, the gather step puts
 * the index of each visible strip into the render lists, and RenderThreadRender gets that index
 * back as its data argument.
 */
#include "game/track/TrackStripSceneryNode.h"

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "game/track/TrackCollision.h"

// Both switches are kept as references, so the variables passed in must outlive the node. The
// collision object may be null if allocation fails; the other methods check for that.
TrackStripSceneryNode::TrackStripSceneryNode(const unsigned int& disableGather, const unsigned int& disableDraw)
    : m_pCollisionObject(KeCoreAllocator::New<KeCollisionObject>()), m_pCollisionMesh(nullptr),
      m_disableGather(disableGather), m_disableDraw(disableDraw)
{
    // Leads from the collision object back to the node. The word holds a TrackStripSceneryNode
    // pointer, so it must be cast back to that type first, not straight to a derived one.
    if (m_pCollisionObject)
        m_pCollisionObject->m_userWord64 = reinterpret_cast<uintptr_t>(this);
}

TrackStripSceneryNode::~TrackStripSceneryNode()
{
    for (unsigned int i = 0; i < m_primitives.GetCount(); ++i)
        KeCoreAllocator::Delete(m_primitives[i]);
    m_primitives.RemoveAll();
    if (m_pCollisionObject)
    {
        // A node freed while still in a world must not leave the world
        // pointing at a deleted object.
        if (KeCollisionWorld* world = m_pCollisionObject->GetWorld())
            world->Remove(m_pCollisionObject);
        KeCoreAllocator::Delete(m_pCollisionObject);
    }
    // The mesh goes after the object, whose shape is built on it.
    if (m_pCollisionMesh)
        KeCoreAllocator::Delete(m_pCollisionMesh);
}

unsigned int TrackStripSceneryNode::InstallCollision(const KeCollisionMeshBuilder& builder,
                                                     unsigned int shapeCollisionType,
                                                     const KeCollisionMaterial& material, unsigned int objectType)
{
    if (!m_pCollisionObject)
        return 0;
    // The mesh pointer member is passed along with the object; the destructor deletes whatever
    // mesh it holds at the end.
    return TrackInstallCollisionMesh(*m_pCollisionObject, m_pCollisionMesh, builder, shapeCollisionType, material,
                                     objectType);
}

void TrackStripSceneryNode::OnAddToScene(KeSceneNodeScene* scene)
{
    KeSceneNodeRenderable::OnAddToScene(scene);
    // The GetWorld test keeps an object that is already in a world from being added twice. Without
    // a physics manager or world the node still joins the scene, only without collision.
    if (m_pCollisionObject && !m_pCollisionObject->GetWorld() && g_pPhysicsManager && g_pPhysicsManager->GetWorld())
        g_pPhysicsManager->GetWorld()->GetCollisionWorld().Add(m_pCollisionObject);
}

void TrackStripSceneryNode::OnRemoveFromScene()
{
    if (m_pCollisionObject)
    {
        // Asks the object for its world instead of the physics manager, so removal works on the
        // world it was really added to, and does nothing if it was never added.
        if (KeCollisionWorld* world = m_pCollisionObject->GetWorld())
            world->Remove(m_pCollisionObject);
    }
    KeSceneNodeRenderable::OnRemoveFromScene();
}

void TrackStripSceneryNode::OnEnabledChanged(unsigned int enabled)
{
    // The base marks the world transform for recomputation.
    KeSceneNodeRenderable::OnEnabledChanged(enabled);
    if (!m_pCollisionObject)
        return;
    // Both conditions must hold: a call with enabled 1 while IsEnabled() is still false gives 0,
    // and the collision stays off.
    const uint32_t active = enabled && IsEnabled() ? 1u : 0u;
    const uint32_t flags = m_pCollisionObject->GetFlags();
    // The flag is a mask bit, so both sides are reduced to true or false before comparing. An
    // unchanged state returns early and leaves the broad phase alone.
    if (((flags & KeCollisionObjectBase::FLAG_ENABLED) != 0) == (active != 0))
        return;
    m_pCollisionObject->SetFlags(active ? (flags | KeCollisionObjectBase::FLAG_ENABLED)
                                        : (flags & ~uint32_t(KeCollisionObjectBase::FLAG_ENABLED)));
    // An object kept in the broad phase stays visible there while disabled.
    m_pCollisionObject->UpdateSAPVisibility((flags & KeCollisionObjectBase::FLAG_KEEP_IN_SAP) ? 1u : active);
}

void TrackStripSceneryNode::RenderThreadGatherRenderables(KeRenderContext&,
                                                          const KeSceneNodeRenderContext& renderContext) const
{
    if (m_disableGather || !g_pRenderManager)
        return;
    const KeRenderCullPlanes& planes = g_pRenderManager->GetCullPlanes();
    for (unsigned int i = 0; i < m_primitives.GetCount(); ++i)
    {
        // Skipped strips leave gaps in the indices, not a renumbering: with three strips and the
        // second culled, 0 and 2 are added.
        if (!m_primitives[i]->GetPrimitive() || planes.IsCulled(m_primitives[i]->GetSphere()))
            continue;
        // The sort key's second value is 0 for every strip, so strips of one layer get equal keys
        // whatever their distance.
        renderContext.AddToListsWithAllBits(KeSceneTaskForward::k_maskOpaque, KeSceneSortKey{GetRenderLayer(), 0.0f},
                                            i, this);
    }
}

void TrackStripSceneryNode::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                                               unsigned int data) const
{
    if (m_disableDraw || data >= m_primitives.GetCount() || !g_pRenderManager)
        return;
    // Set again for every strip, because each list entry is drawn by a call of its own.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, GetRenderWorldTransform());
    m_primitives[data]->RenderThreadRender(context, renderContext, (GetRenderFlags() & k_flagShadowReceive) ? 1u : 0u);
}
