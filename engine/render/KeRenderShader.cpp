/*
 * Ties a shader definition to default values for its local registers, and carries that pairing
 * into and out of packs. WriteChunk lays the object out at the offsets that the layout asserts pin
 * to the class. ValidateResource checks such an image once its pointers are relocated, and the
 * image then serves as the object itself. Setting the shader passes straight through to the
 * platform half of the definition, which holds the program.
 */
#include "engine/render/KeRenderShader.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderImageReferences.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceBounds.h"

#include <cstddef>

// A friend of the class, so that offsetof can reach the private members; a field that moves stops
// the build instead of shifting what packs store.
struct KeRenderShaderLayout
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(KeRenderShader, m_name) == KeRenderShader::k_nameOffset);
    static_assert(offsetof(KeRenderShader, m_def) == KeRenderShader::k_defOffset);
    static_assert(offsetof(KeRenderShader, m_pVertexDefaults) == KeRenderShader::k_vertexDefaultsOffset);
    static_assert(offsetof(KeRenderShader, m_pPixelDefaults) == KeRenderShader::k_pixelDefaultsOffset);
    static_assert(sizeof(KeRenderShader) == KeRenderShader::k_size);
    static_assert(sizeof(KeCoreRefPtr<KeRenderShaderDef>) == 8, "a reference is one pointer in packs");
#pragma GCC diagnostic pop
};

namespace
{
// The length comes from the definition, as the chunk stores no count of its own: 3 registers need
// 48 bytes. Widening count before the multiplication keeps the product from wrapping.
uint32_t ValidateDefaults(const void* payload, uint32_t payloadSize, const KeVector4* defaults, uint32_t count)
{
    if (count == 0)
        return 1;
    return KeResourceBounds::ContainsAligned(payload, payloadSize, defaults, uint64_t(count) * sizeof(KeVector4), 16);
}
} // namespace

KeRenderShader::KeRenderShader() : m_pVertexDefaults(nullptr), m_pPixelDefaults(nullptr) {}

KeRenderShader::~KeRenderShader()
{
    m_def = nullptr;
    m_name.IntDeleteAll();
}

void KeRenderShader::RenderThreadSet(KeRenderContext& context)
{
    if (m_def)
        m_def->GetPlatform().RenderThreadSet(context);
}

uint32_t KeRenderShader::ValidateResource(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    if (payloadSize < k_size || !KeResourceBounds::ContainsAligned(payload, payloadSize, payload, k_size, 16))
        return 0;
    const KeRenderShader* shader = static_cast<const KeRenderShader*>(payload);
    if (shader->GetRefCount() != k_notCounted || shader->m_name.GetCapacity() != 0)
        return 0;
    // Bytes that only look like an address must never be followed.
    if (!KeRenderImageReferences::IsNullOrReference(payload, k_defOffset, "KeRenderShaderDef"))
        return 0;
    const KeRenderShaderDef* def = shader->m_def.Get();
    if (def)
    {
        if (!ValidateDefaults(payload, payloadSize, shader->m_pVertexDefaults,
                              def->GetLocalRegisterCount(KeRenderShaderDef::k_stageVertex)) ||
            !ValidateDefaults(payload, payloadSize, shader->m_pPixelDefaults,
                              def->GetLocalRegisterCount(KeRenderShaderDef::k_stagePixel)))
            return 0;
    }
    return 1;
}

uint32_t KeRenderShader::WriteChunk(KeResourceChunkWriter& writer, const char* name, uint32_t defHash,
                                    const std::vector<KeVector4>& vertexDefaults,
                                    const std::vector<KeVector4>& pixelDefaults)
{
    if (!writer.BeginObject(KeNameHash("KeRenderShader"), 0, name))
        return 0;
    // Extends the payload to the full 56 bytes, counting what BeginObject has already placed, so
    // that the slots written below exist.
    writer.Alloc(k_size - writer.GetPayloadSize(), 8);
    if (defHash)
        writer.PutReference(k_defOffset, KeNameHash("KeRenderShaderDef"), defHash);
    // Each vector must hold as many vec4s as the definition has local registers in that stage,
    // because ValidateDefaults measures the array by that number.
    const std::vector<KeVector4>* stages[2] = {&vertexDefaults, &pixelDefaults};
    const uint32_t slots[2] = {k_vertexDefaultsOffset, k_pixelDefaultsOffset};
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        if (stages[stage]->empty())
            continue;
        const uint32_t bytes = uint32_t(stages[stage]->size() * sizeof(KeVector4));
        const uint32_t data = writer.Alloc(bytes, 16);
        writer.PutBytes(data, stages[stage]->data(), bytes);
        writer.PutPointer(slots[stage], data);
    }
    return writer.EndChunk();
}
