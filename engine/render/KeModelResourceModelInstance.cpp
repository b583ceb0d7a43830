/*
 * Gives one object its own material copies of a shared model, and draws a segment by pairing the
 * model's geometry with the copy held in the slot that the segment's material index names.
 */
#include "engine/render/KeModelResourceModelInstance.h"

KeModelResourceModelInstance::KeModelResourceModelInstance(KeModelResourceModel* model) : m_model(model)
{
    if (!model || !m_materials.SetCount(model->GetMaterialCount()))
        return;
    for (uint32_t i = 0; i < model->GetMaterialCount(); ++i)
    {
        KeRenderMaterial* material = model->GetMaterial(i);
        if (material)
            m_materials[i] = material->Instance();
    }
}

void KeModelResourceModelInstance::RenderThreadRenderSegment(KeRenderContext& context, const KeMatrix4* matrices,
                                                             unsigned int count, unsigned int segmentIndex,
                                                             unsigned int pass)
{
    KeModelResourceModel* model = m_model.Get();
    if (!model || segmentIndex >= model->GetSegmentCount())
        return;
    const KeModelResourceModelSegment& segment = model->GetSegment(segmentIndex);
    // Looked up in this instance's slots rather than the model's, so a replacement made through
    // SetMaterial takes effect. An empty slot comes back null and the draw is skipped.
    KeRenderMaterial* material = GetMaterial(segment.m_materialIndex);
    if (material)
        segment.RenderThreadRender(context, matrices, count, material, pass);
}
