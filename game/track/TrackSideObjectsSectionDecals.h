#pragma once

#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/scene/KeSceneEffectDecalBuffer.h"

#include <cstdint>

class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeRenderContext;

// The dynamic triangle buffers every side-object section draws its road decals
// and baked shadows through: one decal buffer per texture, made the first
// time a section asks for that texture, emptied and refilled every view with
// the triangles near enough, and drawn with the one decal material.
//
// Owned by the side-object node. GetBuffer, ResetTris and SubmitVerts run on
// the game thread (view updates); RenderThreadRender on the render thread. The
// buffer map changes only under the recursive mutex, which the render thread
// holds while it draws.
class TrackSideObjectsSectionDecals
{
public:
    // One projected vertex: position and normal (w 1), texture coordinates
    // across the decal box, colour bytes red first.
    struct DecalVertex
    {
        float m_position[4];
        float m_normal[4];
        float m_u;
        float m_v;
        uint32_t m_colour;
    };
    static_assert(sizeof(DecalVertex) == 44, "the decal stream's stride is 44 bytes");
    using Buffer = KeSceneEffectDecalBuffer<DecalVertex>;

    struct BufferEntry
    {
        Buffer m_buffer;
        unsigned int m_lodBiasPending = 1;  // the material's bias is written at the first draw
        unsigned int m_frameVertices = 0;   // game thread: vertices sent this view
        unsigned int m_peakVertices = 0;
        unsigned int m_passFlag = 0;        // 1: drawn with the distance-0 pass, else -1
    };

    // Back faces culled, blended by source alpha, depth tested (less or
    // equal) and not written, every colour channel, no stencil, reference 0.
    static constexpr uint64_t k_BLEND_STATE = (uint64_t(0x2A054u) << 32) | 0x3E674Cu;
    static constexpr const char* k_MATERIAL_NAME = "genericfx.material.decal";

    // The tunables of the decals ("Game/Track/").
    struct Settings
    {
        unsigned int m_disableDraw = 0;        // "Disable Decal Prim Call Only"
        float m_fBodyDampingMin = 0.5f;        // "TSO Body Damping Min"
        float m_fMaxDist = 100.0f;             // "Shadow Decal Max Dist"
        float m_fFadeDist = 25.0f;             // "Shadow Decal Fade Dist"
        float m_fLodBias = -2.0f;              // "Decal Lod Bias"
    };
    static Settings ms_settings;

    // Looks the decal material up (none when it is not loaded: nothing draws).
    TrackSideObjectsSectionDecals();
    // Every buffer goes after the render tasks already queued on it.
    ~TrackSideObjectsSectionDecals();
    TrackSideObjectsSectionDecals(const TrackSideObjectsSectionDecals&) = delete;
    TrackSideObjectsSectionDecals& operator=(const TrackSideObjectsSectionDecals&) = delete;

    void Create(KeRenderVertexDeclaration* declaration);
    // The buffer of texture, made on the first request with that capacity (in
    // triangles) and pass flag; later requests' capacity and flag are ignored.
    BufferEntry* GetBuffer(KeRenderTexture* texture, unsigned int capacityTris, unsigned int passFlag);
    // Empties every buffer for a new view / hands the view's triangles over.
    void ResetTris();
    void SubmitVerts();
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext);

    unsigned int GetBufferCount() const { return m_buffers.GetCount(); }
    BufferEntry* GetBufferAt(unsigned int i) const { return m_buffers[i].m_value; }
    KeRenderTexture* GetTextureAt(unsigned int i) const { return m_buffers[i].m_key; }
    KeRenderMaterial* GetMaterial() const { return m_material.Get(); }
    void SetMaterial(KeRenderMaterial* material) { m_material = material; }

private:
    KeCoreMap<KeRenderTexture*, BufferEntry*> m_buffers;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreMutex m_mutex;
};
