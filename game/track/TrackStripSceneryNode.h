#pragma once

#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/track/TrackRumbleStripPrimitive.h"

struct KeCollisionMaterial;
class KeCollisionMeshBuilder;
class KeCollisionObject;
class KeCollisionResourceMesh;

// What the kerbs and the fences have in common: strips drawn as static
// draw calls in world space (one TrackRumbleStripPrimitive each, culled by
// its sphere, gathered into the opaque lists), and one collision mesh of all
// strips that the cars meet while the node is in a scene and enabled.
//
// Owned like the derived nodes (by the Track). The scene and enable hooks
// run on the game thread and move the collision object into and out of the
// physics manager's world; gathering and drawing run on the render thread
// over the primitives the derived node's render-thread creation made.
class TrackStripSceneryNode : public KeSceneNodeRenderable
{
public:
    ~TrackStripSceneryNode() override;

    void OnAddToScene(KeSceneNodeScene* scene) override;
    void OnRemoveFromScene() override;
    // The collision is felt exactly while the node and its parents are enabled.
    void OnEnabledChanged(unsigned int enabled) override;
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;

    unsigned int GetPrimitiveCount() const { return m_primitives.GetCount(); }
    const TrackRumbleStripPrimitive* GetPrimitive(unsigned int i) const { return m_primitives[i]; }
    KeCollisionObject* GetCollisionObject() const { return m_pCollisionObject; }

protected:
    // The two debug switches of the derived kind, read every frame: gather
    // nothing, or gather but draw nothing.
    TrackStripSceneryNode(const unsigned int& disableGather, const unsigned int& disableDraw);

    // Makes the collision mesh of builder the collision object's shape, with
    // the shape collision type, material and object type word given. Returns
    // 0, leaving the object as it was, when the mesh or shape cannot be made.
    unsigned int InstallCollision(const KeCollisionMeshBuilder& builder, unsigned int shapeCollisionType,
                                  const KeCollisionMaterial& material, unsigned int objectType);

    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCorePtrArray<TrackRumbleStripPrimitive> m_primitives;  // render thread
    KeCollisionObject* m_pCollisionObject;
    KeCollisionResourceMesh* m_pCollisionMesh;

private:
    const unsigned int& m_disableGather;
    const unsigned int& m_disableDraw;
};
