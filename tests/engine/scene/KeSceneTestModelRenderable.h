#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneTaskForward.h"

// A small renderable that draws one model instance in the opaque lists with the
// shader pass its lights ask for: what tests and benchmarks draw models with
// until model entities exist.
class KeSceneTestModelRenderable : public KeSceneNodeRenderable
{
public:
    explicit KeSceneTestModelRenderable(KeModelResourceModel* model)
        : m_instance(KeCoreAllocator::New<KeModelResourceModelInstance>(model))
    {
    }
    void RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext& rc) const override
    {
        rc.AddToListsWithAllBits(KeSceneTaskForward::k_maskOpaque, KeSceneSortKey{0, 0.0f}, 0, this);
    }
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& rc, unsigned int) const override
    {
        KeModelResourceModel* model = m_instance->GetModel();
        for (unsigned int s = 0; model && s < model->GetSegmentCount(); ++s)
            m_instance->RenderThreadRenderSegment(context, &m_renderWorld, 1, s, rc.GetShaderPass(-1.0f));
    }
    KeModelResourceModelInstance* GetInstance() const { return m_instance.Get(); }

private:
    KeCoreRefPtr<KeModelResourceModelInstance> m_instance;
};
