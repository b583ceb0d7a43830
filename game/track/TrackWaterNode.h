#pragma once

#include "engine/collision/KeCollisionMeshDivide.h"
#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/track/TrackWaterPrimitive.h"

class KeRenderTexture;
class Track;
class TrackGen;

// The flat water of a stage at one height: axis-aligned rectangles over every
// part of the grid where the generated ground reaches down to the water
// level, drawn after the ground with two scrolling normal-map layers, a
// Fresnel look-up and the texture of the reflection cube map that the Track
// keeps (TrackWaterCubeMap).
//
// Owned by the Track, which constructs it for a stage with a water level and
// tells it its cube map. Create runs once on the track-load thread (load
// stage 6) and queues RenderThreadCreate; OnUpdate queues the per-frame
// constants; gathering and drawing run on the render thread.
class TrackWaterNode : public KeSceneNodeRenderable
{
public:
    // Water sorts after every ordinary opaque entry of a render list.
    static constexpr int k_SORT_PRIORITY = 1 << 30;
    static constexpr unsigned int k_PASS_COUNT = 3;
    static const char* const k_SHADERS[k_PASS_COUNT];

    // The "Game/Track/Water/" tunables.
    struct Settings
    {
        float m_fSplit = 500.0f;          // grid cell size, metres; 0 falls back to 500
        float m_fDebugWaterLevel = 0.0f;  // any value but 0 hides the water
        unsigned int m_showDebugQuads = 0;
        unsigned int m_disableGather = 0;
        unsigned int m_disableDraw = 0;
        float m_fSpeedA = 0.005f;         // normal-map scroll, repeats per second
        float m_fSpeedB = 0.0025f;
        float m_fScaleA = 5.0f;           // normal-map repeats across a quad
        float m_fScaleB = 2.0f;
        float m_fFresnelMul = 0.7f;
        float m_fFresnelAdd = 0.3f;
        float m_fFresnelPower = 3.0f;
        float m_fNormalMul = 0.3f;
        float m_fLodBias = -2.0f;
    };
    static Settings ms_settings;

    // One rectangle at the water level.
    struct WaterQuad
    {
        KeVector4 m_min;
        KeVector4 m_max;
    };

    TrackWaterNode();
    ~TrackWaterNode() override;

    // Track-load thread: the quads over the first level of detail of gen
    // where a triangle reaches down to level, then the queued render-thread
    // creation. gen must stay alive until Create returns.
    void Create(const TrackGen* gen, const Track& track, float level);
    // The grid cells over bounds (split metres at most, rounded up to whole
    // cells) that overlap a cell of divide, strictly, column by column.
    static void BuildQuads(const KeAABB_MinMax& bounds, const KeCollisionMeshDivide& divide, float split, float level,
                           KeCoreArray<WaterQuad>& outQuads);
    // The split in use: the tunable, or 500 when it is not above 0.
    static float GetSplit();
    // The four constant vectors of a frame (vertex 48, 49; pixel 46, 44).
    static void GetConstants(float scrollTime, KeVector4& outOffset, KeVector4& outNormalScale,
                             KeVector4& outReflectivity, KeVector4& outLodBias);

    // Game thread, before Create: the cube texture of the Track's water
    // reflection (null: the water reflects nothing).
    void SetReflectionTexture(KeRenderTexture* texture);
    KeRenderTexture* GetReflectionTexture() const { return m_reflection.Get(); }

    // The pass a detail level draws with (0 low, 1 medium, 2 high): the
    // full program at 2, the one without specular below it, as the road
    // drops its terms; the two lower passes share one program.
    static unsigned int GetShaderPass(unsigned int quality);
    // Game thread: queues the new detail level.
    void SetTrackDetailQuality(unsigned int quality);

    void OnUpdate() override;
    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadUpdateQuality(KeRenderContext& context, unsigned int* quality);
    void RenderThreadUpdate(KeRenderContext& context);
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;

    float GetWaterLevel() const { return m_fWaterLevel; }
    unsigned int GetQuadCount() const { return m_quads.GetCount(); }
    const WaterQuad& GetQuad(unsigned int i) const { return m_quads[i]; }
    unsigned int GetPrimitiveCount() const { return m_primitives.GetCount(); }
    KeRenderMaterial* GetMaterial() const { return m_material.Get(); }
    float GetScrollTime() const { return m_fScrollTime; }
    unsigned int GetDetailQuality() const { return m_detailQuality; }

private:
    KeAABB_MinMax m_meshBounds;
    float m_fWaterLevel;
    float m_fScrollTime;
    unsigned int m_detailQuality;  // render thread
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderTexture> m_reflection;
    KeCoreArray<WaterQuad> m_quads;
    KeCorePtrArray<TrackWaterPrimitive> m_primitives;  // one per quad, render thread
};
