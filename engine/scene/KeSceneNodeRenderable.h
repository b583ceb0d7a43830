#pragma once

#include "engine/core/KeAABB.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderOcclusionQuery.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeTransform.h"

class KeSceneNodeCubemap;
class KeSceneNodeLightCollector;

// A transform node that can be drawn; every drawable class derives from it.
//
// Game thread, during the scene traversal: an enabled renderable in a scene
// enters the scene's render lists of the frame being built (all renderables,
// shadow casters, cube-map renderers) according to its game render flags.
// Render thread: a scene task walks one of those lists, asks each renderable
// whether it draws in the current pass (RenderThreadShouldRenderThis) and lets it
// gather itself into the task's sorted render lists (RenderThreadGatherRenderables,
// overridden by each drawable class); then it draws the entries
// (RenderThreadSetLights, RenderThreadRender).
//
// What the render thread reads (render flags, render layer, bounding sphere, the
// light record of its parity) has its own render-thread copy, written only by
// render tasks that the game-thread setters queue (at once when there is no
// render manager).
class KeSceneNodeRenderable : public KeSceneNodeTransform
{
public:
    // Render flag bits (the same in the game and render words).
    static constexpr unsigned int k_flagShadowCast = 1u;
    static constexpr unsigned int k_flagCubeMapRender = 2u;
    static constexpr unsigned int k_flagBloomRender = 4u;
    static constexpr unsigned int k_flagShadowReceive = 8u;
    static constexpr unsigned int k_flagMotionBlurMaskOut = 16u;
    static constexpr unsigned int k_flagOcclusionTest = 32u;
    static constexpr unsigned int k_defaultRenderFlags = 0x0Fu;
    static constexpr unsigned int k_maxLights = 4;

    // Lights chosen for one frame parity; counted, so a light unlinked on the game
    // thread lives until the render thread has used the record.
    struct LightRecord
    {
        KeCoreRefPtr<KeSceneNodeBase> m_lights[k_maxLights];
        float m_fDistances[k_maxLights];
        unsigned int m_uCount;

        // Releases the held lights; count 0.
        void Clear();
        // Offers one enabled light of the given light type at the given squared
        // distance, in collector order. Type-1 lights go first (distance 0, the
        // others moving up); other lights fill the free places in order; a full
        // record lets a light displace the first held light farther away than it
        // (the last one dropping out), and refuses it when there is none.
        void Offer(KeSceneNodeBase* light, unsigned int type, float distanceSquared);
    };

    KeSceneNodeRenderable();
    // As the ordinary constructor; used by the type factory.
    explicit KeSceneNodeRenderable(const KeSceneRTTIInit&);
    ~KeSceneNodeRenderable() override;

    void OnUpdate() override;
    void TraverseUpdate() override;
    void OnRemoveFromScene() override;
    void OnAddToScene(KeSceneNodeScene* scene) override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    // Render thread: sets the lights of the record of the render parity (the one
    // the game thread filled a frame earlier) into the light slots and the summed
    // ambient colour, and counts the slots used and the directional lights among
    // them. Without lights both counts are 0 and the ambient colour is zero.
    virtual void RenderThreadSetLights(KeRenderContext& context, unsigned int& lightCount,
                                       unsigned int& type1Count) const;
    // Each drawable class adds its entries to the lists it accepts; the base adds none.
    virtual void RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext&) const {}
    // Draws the part named by sortData; the base draws nothing.
    virtual void RenderThreadRender(KeRenderContext&, const KeSceneNodeRenderContext&, unsigned int) const {}

    // 0 when the node must not draw for this render context: its own cube map is
    // being rendered, it is bound to another window, or the pass is a shadow or
    // cube-map pass its render flags exclude.
    unsigned int RenderThreadShouldRenderThis(KeRenderContext& context,
                                              const KeSceneNodeRenderContext& renderContext) const;

    // Game thread: the sphere around the box (centre, radius in w) and its render copy.
    void UpdateWorldBoundingSphere(const KeAABB_MinMax& box);
    // Game thread: sets or clears one bit of the game render flags and queues the
    // matching render-thread setter. Returns 0 for a bit without a setter.
    unsigned int ChangeRenderFlag(unsigned int bit, unsigned int on);
    // Game thread: queues the render layer.
    void ChangeRenderLayer(int layer);

    // Render thread setters, each run by a task; a null value changes nothing.
    void RenderThreadSetShadowCastRender(KeRenderContext&, unsigned int* value);
    void RenderThreadSetCubeMapRender(KeRenderContext&, unsigned int* value);
    void RenderThreadSetBloomRender(KeRenderContext&, unsigned int* value);
    void RenderThreadSetShadowRecieve(KeRenderContext&, unsigned int* value);
    void RenderThreadSetMotionBlurMaskOut(KeRenderContext&, unsigned int* value);
    void RenderThreadSetRenderLayer(KeRenderContext&, int* layer);
    void RenderThreadCopyBoundingSphere(KeRenderContext&, KeVector4* sphere);

    const KeVector4& GetWorldBoundingSphere() const { return m_worldSphere; }
    const KeVector4& GetRenderBoundingSphere() const { return m_renderSphere; }
    unsigned int GetGameRenderFlags() const { return m_uGameRenderFlags; }
    unsigned int GetRenderFlags() const { return m_uRenderFlags; }
    int GetRenderLayer() const { return m_iRenderLayer; }
    KeSceneNodeBase* GetCubeMap() const { return m_pCubeMap; }
    KeSceneNodeBase* GetLightCollector() const { return m_pLightCollector; }
    const LightRecord& GetLightRecord(unsigned int parity) const { return m_lightRecords[parity & 1u]; }
    // Render thread (entity nodes test their visibility with it).
    KeRenderOcclusionQuery& GetOcclusionQuery() const { return m_occlusionQuery; }

    static KeSceneRTTI ms_RTTI;

protected:
    // The render-manager parity the game thread is building (1 - the render parity).
    static unsigned int GetBuildingParity();
    static unsigned int GetRenderParity();

    KeVector4 m_worldSphere;
    KeVector4 m_renderSphere;
    KeSceneNodeBase* m_pCubeMap;         // nearest cube-map ancestor while in a scene
    KeSceneNodeBase* m_pLightCollector;  // nearest light-collector ancestor while in a scene
    LightRecord m_lightRecords[2];
    int m_iRenderLayer;
    unsigned int m_uGameRenderFlags;
    unsigned int m_uRenderFlags;
    mutable KeRenderOcclusionQuery m_occlusionQuery;

private:
    void SetRenderFlagBit(unsigned int bit, const unsigned int* value);
};

void* new_KeSceneNodeRenderable();
