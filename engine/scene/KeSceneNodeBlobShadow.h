#pragma once

#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneRTTI.h"

class KeRenderTexture;

// The blob shadows of a scene: one shared buffer per texture and every shadow.
// Once per frame the window it is bound to hands it the camera; it refills the
// buffers from every shadow and draws them in the alpha lists at layer -100,
// above the tyre marks and under everything else blended.
//
// Owned through counted references; the shadows and buffers are its own. Game
// thread apart from the gather and the draw.
class KeSceneNodeBlobShadow : public KeSceneNodeRenderable
{
public:
    static constexpr int k_renderLayer = -100;

    struct Params
    {
        KeRenderTexture* m_pTexture = nullptr;
        unsigned int m_uBufferSize = 20; // triangles
        KeVector4 m_centre;
        KeVector4 m_halfExtent;
        unsigned int m_uCollisionType = 0;
        unsigned int m_uCollisionFlags = 0xFFFFFFFFu;
        unsigned int m_uCategoryMask = 0xFFFFFFFFu;
        float m_fDepth = 7.5f;
    };

    KeSceneNodeBlobShadow();
    explicit KeSceneNodeBlobShadow(const KeSceneRTTIInit&);
    ~KeSceneNodeBlobShadow() override;

    // Null when memory ran out.
    KeSceneEffectBlobShadow* CreateShadow(const Params& params);
    void DestroyShadow(KeSceneEffectBlobShadow* shadow);

    void OnUpdateFromWindow(KeSceneNodeCamera* camera) override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int pass) const override;

    KeSceneEffectBlobShadowBuffer* FindBuffer(KeRenderTexture* texture) const;
    unsigned int GetShadowCount() const { return m_shadows.GetCount(); }

    static KeSceneRTTI ms_RTTI;

private:
    void Init();
    void RenderThreadAddBuffer(KeRenderContext& context, KeSceneEffectBlobShadowBuffer** buffer);

    KeCoreMap<KeRenderTexture*, KeCoreRefPtr<KeSceneEffectBlobShadowBuffer>> m_buffers;
    KeCorePtrArray<KeSceneEffectBlobShadow> m_shadows;
    // The render thread's own list of the same buffers, filled in queue order.
    KeCorePtrArray<KeSceneEffectBlobShadowBuffer> m_rtBuffers;
};

void* new_KeSceneNodeBlobShadow();
