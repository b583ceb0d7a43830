#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderMaterial.h"

#include <cstdint>

class KeRenderContext;

// One scene object's use of a model: it holds the model and a private copy of
// each of the model's materials (in the model's order), so the object can
// change constants and textures without touching other users of the model.
// Each copy starts from its pass shaders' default constants.
//
// Made on the game thread (KeCoreAllocator::New, held by KeCoreRefPtr) once the
// model is registered; RenderThread... on the render thread. The owner keeps it
// alive until the tasks that draw it have run.
class KeModelResourceModelInstance : public KeCoreRefCounted<KeModelResourceModelInstance>
{
public:
    // A null model gives an empty instance. A material copy that could not be
    // made leaves its slot empty (its segments then draw nothing).
    explicit KeModelResourceModelInstance(KeModelResourceModel* model);

    // Draws segment segmentIndex with this instance's material of the segment's
    // material index, once per matrix (see KeModelResourceModelSegment). An
    // index past the model's segments draws nothing.
    void RenderThreadRenderSegment(KeRenderContext& context, const KeMatrix4* matrices, unsigned int count,
                                   unsigned int segmentIndex, unsigned int pass);

    KeModelResourceModel* GetModel() const { return m_model.Get(); }
    uint32_t GetMaterialCount() const { return m_materials.GetCount(); }
    KeRenderMaterial* GetMaterial(uint32_t index) const
    {
        return index < m_materials.GetCount() ? m_materials[index].Get() : nullptr;
    }

    // Render thread: slot index draws with material from now on (counted; null
    // leaves the slot's segments undrawn). An index out of range changes nothing.
    void SetMaterial(uint32_t index, KeRenderMaterial* material)
    {
        if (index < m_materials.GetCount())
            m_materials[index] = material;
    }

private:
    KeCoreRefPtr<KeModelResourceModel> m_model;
    KeCoreArray<KeCoreRefPtr<KeRenderMaterial>> m_materials;
};
