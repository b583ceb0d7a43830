#pragma once

#include "engine/core/KeCoreMap.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/scene/KeSceneEffectSkidMarks.h"
#include "engine/scene/KeSceneEffectSkidMarksBuffer.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneRTTI.h"

class KeRenderMaterial;
class KeRenderTexture;

// The tyre marks of a stage: one strip buffer per ground surface and the marks of
// every vehicle. Its update fades, recycles and submits every strip; it draws in
// the alpha lists at layer -1000, under everything else blended.
//
// Owned through counted references; the effects and buffers are its own. Game
// thread apart from the gather and the draw; buffers are freed after the tasks
// queued on them.
class KeSceneNodeSkidMarks : public KeSceneNodeRenderable
{
public:
    static constexpr int k_renderLayer = -1000;

    KeSceneNodeSkidMarks();
    explicit KeSceneNodeSkidMarks(const KeSceneRTTIInit&);
    ~KeSceneNodeSkidMarks() override;

    // The buffer of a surface, sized for every vehicle's marks. Returns 1 when its
    // build was queued.
    unsigned int CreateBuffer(unsigned int textureId, KeRenderTexture* texture, KeRenderMaterial* material,
                              unsigned int fullAlpha);
    // A vehicle's marks (cars 4 wheels, trailers 2 wheels and 50 segments); every
    // buffer is then re-sized for the new total. Null when memory ran out.
    KeSceneEffectSkidMarks* CreateSkidMarks(unsigned int wheels, unsigned int segments);
    unsigned int CalculateMinNumVertsNeeded() const;
    unsigned int CalculateMinNumIndicesNeeded() const;
    void UpdateBuffersWithMinVerts(unsigned int verts, unsigned int indices);

    void OnUpdate() override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int pass) const override;

    KeSceneEffectSkidMarksBuffer* FindBuffer(unsigned int textureId) const;

    struct AddBufferMsg
    {
        KeSceneEffectSkidMarksBuffer* m_pBuffer;
        uint32_t m_uTextureId;
    };
    // The render thread's own copy of the buffer map, filled in queue order.
    void RenderThreadAddBuffer(KeRenderContext& context, AddBufferMsg* message);

    static KeSceneRTTI ms_RTTI;

private:
    void Init();

    KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*> m_buffers;
    KeCorePtrArray<KeSceneEffectSkidMarks> m_effects;
    KeCoreMap<unsigned int, KeSceneEffectSkidMarksBuffer*> m_rtBuffers; // render thread
};

void* new_KeSceneNodeSkidMarks();
