#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderTarget.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneTask.h"

#include <atomic>

class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeScene;
class KeSceneTaskParams;

// Cascaded shadow maps of one window: the depth of the shadow casters, seen from
// the scene's shadow-casting light, drawn into one RGBA8 atlas of up to four
// square cascades side by side, and the matrices and constants with which the
// receiving shaders look the shadows up (KeSceneShadowCascades holds the
// arithmetic). Each cascade has an orthographic camera fitted around a sphere
// about its slice of the view frustum, snapped to whole texels.
//
// Owned by its window's pipeline, which makes it on the first frame with
// shadows and then, each such frame: RenderThreadUpdateTask,
// RenderThreadProcess, RenderThreadSetShadowTargetsAndConstants, the 3-D scene,
// RenderThreadClearShadowTargetsAndConstants. A frame without shadows calls
// RenderThreadSetNoShadowContants only. Render thread only (GetIsSupported
// touches no state).
//
// The shadow cameras belong to no scene and are never seen by the game thread,
// so the fit writes their render-thread records at once: a frame's atlas and its
// receivers use that frame's fit.
class KeSceneTaskShadowMap : public KeSceneTask
{
public:
    // Vertex registers of the receivers: T_0..T_3 (atlas matrices), V_0..V_3
    // (shadow views), then (far, depth scale, -bias, 0).
    static constexpr unsigned int k_vertexWorldProj = 178;
    static constexpr unsigned int k_vertexWorldView = 194;
    static constexpr unsigned int k_vertexFarZ = 210;
    // Fragment registers 18 to 21 (distances, (n, 1/n, fade start, end), active
    // mask, PCF scale).
    static constexpr unsigned int k_pixelFirst = 18;
    // Texture unit the receivers sample the atlas ("ShadowMap0") on.
    static constexpr unsigned int k_atlasUnit = 7;

    KeSceneTaskShadowMap();
    ~KeSceneTaskShadowMap() override;

    // Holds the view camera, makes the shadow cameras once and borrows the atlas
    // and its depth texture from the pool at this frame's size.
    void RenderThreadUpdateTask(KeRenderContext& context, const KeCoreRefPtr<KeSceneNodeCamera>& viewCamera,
                                const KeSceneTaskParams& params);
    // Finds the shadow light, fits the cascades and draws the casters.
    void RenderThreadProcess(KeRenderContext& context, const KeCoreRefPtr<KeSceneNodeScene>& scene,
                             const KeSceneTaskParams& params);
    // Binds the atlas for the receivers and writes their constants. width and
    // height (the scene target's) are not used.
    void RenderThreadSetShadowTargetsAndConstants(KeRenderContext& context, unsigned int width, unsigned int height,
                                                  const KeSceneTaskParams& params);
    // The farthest view depth that receives shadows: the sum of the active
    // cascades' distances (0 without cascades).
    float RenderThreadGetMaxShadowDistance(KeRenderContext& context, const KeSceneTaskParams& params) const;
    // Gives both textures back to the pool; the constants stay.
    void RenderThreadClearShadowTargetsAndConstants(KeRenderContext& context, const KeSceneTaskParams& params);
    // Fragment register 20 zero: receivers see no active cascade.
    static void RenderThreadSetNoShadowContants(KeRenderContext& context);
    static unsigned int GetIsSupported() { return 1; }

    KeRenderTexture* GetAtlas() const { return m_atlas.Get(); }
    KeRenderTexture* GetDepthTexture() const { return m_depthTexture.Get(); }
    KeSceneNodeCamera* GetShadowCamera(unsigned int cascade) const
    {
        return cascade < 4 ? m_shadowCameras[cascade].Get() : nullptr;
    }
    const KeMatrix4& GetLightMatrix() const { return m_lightMatrix; }

    // "KestaEngine/KeScene/TaskShadow/...": casters drawn (default on; off
    // leaves the atlas white while the constants are still published); the
    // cascades frozen where they are while the view moves.
    static std::atomic<bool> ms_enableRenderObjects;
    static std::atomic<bool> ms_disableFrustumUpdate;
    // "Show Frustum": each fitted shadow camera's box through the collision debug
    // renderer (cascades 0-3 red, green, blue, yellow). "Show Frustum Split":
    // each cascade's slice of the (frozen) view frustum (magenta, lime green,
    // cyan, orange).
    static std::atomic<bool> ms_showFrustum;
    static std::atomic<bool> ms_showFrustumSplit;

    // Device depths of each cascade's near and far distance through the view
    // projection (0 for the first near, and where the division fails); zero
    // past count.
    static void GetSplitDepths(const KeMatrix4& projection, const KeSceneTaskParams& params, unsigned int count,
                               float outNear[4], float outFar[4]);

private:
    // Marks the receivers' global registers in use, so materials upload them.
    static void RenderThreadMarkRegisters(KeRenderContext& context);
    void RenderThreadUpdateCascades(KeRenderContext& context, const KeSceneTaskParams& params);
    void RenderThreadFitCascades(KeRenderContext& context, const KeSceneTaskParams& params, unsigned int count);
    void RenderThreadDebugFrusta(const KeSceneTaskParams& params, unsigned int count);
    void RenderThreadRender(KeRenderContext& context, KeSceneNodeScene& scene, unsigned int cascade,
                            const KeSceneTaskParams& params);

    KeMatrix4 m_lightMatrix;
    KeCoreRefPtr<KeSceneNodeCamera> m_shadowCameras[4];
    KeCoreRefPtr<KeRenderTexture> m_depthTexture;
    KeCoreRefPtr<KeRenderTexture> m_atlas;
    unsigned int m_uCamerasMade;
    // Per cascade: its camera was fitted (a slice without depth is not drawn).
    unsigned int m_uFitted[4];
    KeSceneNodeCamera::Data m_frozenView;
    // The atlas and depth texture bound as one target (rebuilt each frame).
    KeRenderTarget m_target;
};
