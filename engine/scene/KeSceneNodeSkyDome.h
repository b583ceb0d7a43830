#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderable.h"

#include <atomic>
#include <cstdint>
#include <vector>

class KeRenderIndexStream;
class KeRenderMaterial;
class KeRenderPrimitive;
class KeRenderVertexDeclaration;
class KeRenderVertexStream;

// A textured hemisphere around the camera: drawn first in the opaque lists (layer
// 0x3FFFFFFF, no depth writes) and, when its bloom scale and power are set, in the
// bloom list with a luminance-keyed shader. Every frame it is scaled to 0.95 of
// the camera's far plane and follows the camera across the ground.
//
// Owned by its scene through counted references. Threads: construction, Create,
// SetTexture and SetParams on the game thread (they only queue tasks); the mesh,
// material, parameters and texture are touched on the render thread only. The
// first dome made is the one the tuning values rebuild.
//
// A rebuild makes a new material, so the dome stays invisible after Create until
// SetTexture is called again: the sky texture belongs to whoever set it.
class KeSceneNodeSkyDome : public KeSceneNodeRenderable
{
public:
    // Position then texture coordinate: 24 bytes.
    struct Vertex
    {
        float m_position[4];
        float m_uv[2];
    };
    static_assert(sizeof(Vertex) == 24, "the dome's declaration");

    // The render-thread copy of the sky parameters.
    struct SkyParams
    {
        float m_bloomScale;
        float m_bloomPower;
        float m_brightness;
    };

    // Tuning values ("KestaEngine/KeScene/SkyDome/..."); changing one of the first
    // four should be followed by OnMeshTuningChanged.
    static std::atomic<float> ms_uvTile;         // UV Scale: texture repeats around the dome, 0.01 to 50
    static std::atomic<float> ms_dropHeight;     // Drop Height: skirt depth below the horizon, unit radii, 0 to 1
    static std::atomic<uint32_t> ms_radialSegs;  // Radial Segs: 1 to 100
    static std::atomic<uint32_t> ms_heightSegs;  // Height Segs: 1 to 100
    static std::atomic<bool> ms_moveWithXZ;
    static std::atomic<bool> ms_moveWithY;
    static std::atomic<bool> ms_disable;
    static std::atomic<uint32_t> ms_forcePass;   // 0 = as gathered, 1 = pass 0, 2 = pass 1 (bloom)

    // No culling, depth test less-or-equal, no depth writes, no blending.
    static constexpr uint64_t k_passState = 0x0002A001003E6742ull;
    static constexpr int k_renderLayer = 0x3FFFFFFF;

    KeSceneNodeSkyDome();
    ~KeSceneNodeSkyDome() override;

    // Queues the mesh build (a task holding a reference). Returns 1 when queued.
    unsigned int Create();
    // Queues the texture for unit 0 (the task holds a reference on it).
    unsigned int SetTexture(KeRenderTexture* texture);
    unsigned int SetParams(float bloomScale, float bloomPower, float brightness);
    // Where the dome stands for the camera: the node's world with its translation
    // following the camera as the move switches say, and the scale of its axes.
    void GetParamsFromCamera(const KeSceneNodeCamera::Data& camera, KeMatrix4& outWorld, float& outScale) const;
    // Queues a rebuild of the first dome made, if there is one.
    static void OnMeshTuningChanged();

    // The unit hemisphere with its skirt, as a strip of columns joined by
    // degenerate triangles: (R + 1)(H + 2) vertices, (2H + 6) R indices. Radial
    // and height sections are clamped to 1 to 100.
    static void BuildMesh(uint32_t radialSegs, uint32_t heightSegs, float uvTile, float dropHeight,
                          std::vector<Vertex>& outVertices, std::vector<uint16_t>& outIndices);

    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadSetTexture(KeRenderContext& context, KeCoreRefPtr<KeRenderTexture> texture);
    void RenderThreadSetParams(KeRenderContext& context, SkyParams* params);
    // A lightning flash: its colour times its strength, the strength in w; the
    // sky is drawn towards the colour by the strength. Zero when none.
    void RenderThreadSetFlashColour(KeRenderContext&, const KeVector4& colour) { m_addLight = colour; }
    const KeVector4& GetFlashColour() const { return m_addLight; }
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int pass) const override;

    KeRenderMaterial* GetMaterial() const { return m_material.Get(); }
    KeRenderPrimitive* GetPrimitive() const { return m_primitive.Get(); }
    const SkyParams& GetRenderParams() const { return m_params; }

private:
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStream;
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderPrimitive> m_primitive;
    KeVector4 m_addLight;
    SkyParams m_params;
};
