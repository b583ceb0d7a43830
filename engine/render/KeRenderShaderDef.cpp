/*
 * Turns shader descriptions into pack chunks, checks the loaded image and connects it to the
 * render thread's program handling. WriteChunk first tests that the uniforms fit their registers,
 * then writes the object, its constant tables, the sources and the binding arrays, all linked by
 * payload offsets. ValidateResource follows the same links after relocation and must pass before
 * the image is used as an object. From then on RegisterResource, RenderThreadEnsureCompiled and
 * UnRegisterResource work on the embedded platform half, whose address is what the
 * managed-resource registry is given.
 */
#include "engine/render/KeRenderShaderDef.h"

#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderShaderManager.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstddef>

// Pack images are this object byte for byte; the writer uses the same offsets.
struct KeRenderShaderDefLayout
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(KeRenderShaderDef, m_name) == KeRenderShaderDef::k_nameOffset);
    static_assert(offsetof(KeRenderShaderDef, m_shaderLevel) == KeRenderShaderDef::k_levelOffset);
    static_assert(offsetof(KeRenderShaderDef, m_pVertexConstants) == KeRenderShaderDef::k_vertexTableOffset);
    static_assert(offsetof(KeRenderShaderDef, m_pPixelConstants) == KeRenderShaderDef::k_pixelTableOffset);
    static_assert(offsetof(KeRenderShaderDef, m_platform) == KeRenderShaderDef::k_platformOffset);
    static_assert(sizeof(KeRenderShaderDef) == KeRenderShaderDef::k_size);
    // These offsets count from the start of the platform half. WriteChunk adds 56, the place of
    // that half in the definition, which leaves it 112 of the 168 bytes.
    static_assert(offsetof(KeRenderShader_Platform, m_pVertexSource) == KeRenderShader_Platform::k_vertexSourceOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_pFragmentSource) ==
                  KeRenderShader_Platform::k_fragmentSourceOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_ppAttributeNames) ==
                  KeRenderShader_Platform::k_attributeNamesOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_pAttributeIndices) ==
                  KeRenderShader_Platform::k_attributeIndicesOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_ppSamplerNames) == KeRenderShader_Platform::k_samplerNamesOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_pSamplerUnits) == KeRenderShader_Platform::k_samplerUnitsOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_attributeCount) ==
                  KeRenderShader_Platform::k_attributeCountOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_samplerCount) == KeRenderShader_Platform::k_samplerCountOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_vertexSourceLength) ==
                  KeRenderShader_Platform::k_vertexLengthOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_fragmentSourceLength) ==
                  KeRenderShader_Platform::k_fragmentLengthOffset);
    static_assert(offsetof(KeRenderShader_Platform, m_program) == KeRenderShader_Platform::k_programOffset);
    static_assert(sizeof(KeRenderShader_Platform) == KeRenderShader_Platform::k_size);
#pragma GCC diagnostic pop
};

namespace
{
// A name array of count pointers, each to terminated text inside the payload.
uint32_t ValidateNames(const void* base, uint32_t size, const char* const* names, uint32_t count)
{
    // The array itself has to pass before the loop, since reading names[i] is already a load from
    // the payload.
    if (!KeResourceBounds::ContainsAligned(base, size, names, uint64_t(count) * sizeof(char*), 8))
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!KeResourceBounds::ContainsText(base, size, names[i]))
            return 0;
    return 1;
}
} // namespace

KeRenderShaderDef::KeRenderShaderDef()
    : m_shaderLevel(0), m_pVertexConstants(nullptr), m_pPixelConstants(nullptr)
{
    // ValidateResource demands the same self-pointer of a loaded image, where WriteChunk supplies
    // it.
    m_platform.m_pOwner = this;
}

KeRenderShaderDef::~KeRenderShaderDef()
{
    m_name.IntDeleteAll();
}

void KeRenderShaderDef::RegisterResource(KeRenderContext&, void*)
{
    // The registry is handed the address of a member, so the object must stay where it is until
    // UnRegisterResource passes the same address and the same 0.
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->RegisterResource(&m_platform, 0);
}

void KeRenderShaderDef::UnRegisterResource(KeRenderContext& context, void*)
{
    KeCoreRefPtr<KeRenderShaderDef> self(this);
    // Leaving the queue comes first, so that a pending compile cannot build the program again
    // after it has been freed.
    if (g_pKeRenderShaderManager)
        g_pKeRenderShaderManager->RemoveCompile(self);
    m_platform.FreeShader(context);
    if (g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(&m_platform, 0);
}

void KeRenderShaderDef::RenderThreadEnsureCompiled(KeRenderContext& context)
{
    // Tests the attempt and not the program, so a source that fails costs one compile instead of
    // one per call.
    if (!m_platform.m_compileAttempted)
        m_platform.CompileShader(context);
}

uint32_t KeRenderShaderDef::ValidateResource(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    // With payload passed as both base and target, the call chiefly tests that the image starts on
    // a 16-byte boundary; the size test before it covers the 168 bytes of fields read below.
    if (payloadSize < k_size || !KeResourceBounds::ContainsAligned(payload, payloadSize, payload, k_size, 16))
        return 0;
    const KeRenderShaderDef* def = static_cast<const KeRenderShaderDef*>(payload);
    // Any other count would let a holder free memory that belongs to the pack.
    if (def->GetRefCount() != k_notCounted || def->m_name.GetCapacity() != 0)
        return 0;
    if (def->m_pVertexConstants && !KeRenderShaderConstantTable::Validate(def->m_pVertexConstants, payload, payloadSize))
        return 0;
    if (def->m_pPixelConstants && !KeRenderShaderConstantTable::Validate(def->m_pPixelConstants, payload, payloadSize))
        return 0;
    const KeRenderShader_Platform& p = def->m_platform;
    if (p.m_pOwner != def)
        return 0;
    // The sources are measured by their stored lengths, so no terminator is looked for. Names
    // carry no length and go through ContainsText instead.
    if (p.m_pVertexSource && !KeResourceBounds::Contains(payload, payloadSize, p.m_pVertexSource, p.m_vertexSourceLength))
        return 0;
    if (p.m_pFragmentSource &&
        !KeResourceBounds::Contains(payload, payloadSize, p.m_pFragmentSource, p.m_fragmentSourceLength))
        return 0;
    // Both arrays have to hold m_attributeCount elements, because name i and index i together form
    // one binding. The samplers below follow the same pattern with texture units.
    if (p.m_attributeCount &&
        (!ValidateNames(payload, payloadSize, p.m_ppAttributeNames, p.m_attributeCount) ||
         !KeResourceBounds::ContainsAligned(payload, payloadSize, p.m_pAttributeIndices,
                                            uint64_t(p.m_attributeCount) * sizeof(uint32_t), 4)))
        return 0;
    if (p.m_samplerCount &&
        (!ValidateNames(payload, payloadSize, p.m_ppSamplerNames, p.m_samplerCount) ||
         !KeResourceBounds::ContainsAligned(payload, payloadSize, p.m_pSamplerUnits,
                                            uint64_t(p.m_samplerCount) * sizeof(uint32_t), 4)))
        return 0;
    // Run-time state: a stored pointer here would be freed as if the allocator owned it.
    if (p.m_program || p.m_compileAttempted || p.m_pVertexLocations || p.m_pPixelLocations || p.m_pVertexCache ||
        p.m_pPixelCache)
        return 0;
    return 1;
}

uint32_t KeRenderShaderDef::CountLocalRegisters(const std::vector<ChunkDesc::Uniform>& uniforms)
{
    // Uniforms of 4 local, 4 global and 1 local registers give 5, since global ones take no local
    // space.
    uint32_t count = 0;
    for (const ChunkDesc::Uniform& uniform : uniforms)
        if (!uniform.m_global)
            count += uniform.m_count;
    return count;
}

namespace
{
// Appends the texts and an array of pointers to them; returns the array's offset.
uint32_t WriteNameArray(KeResourceChunkWriter& writer, const std::vector<KeRenderShaderDef::ChunkDesc::Binding>& items,
                        uint32_t& outIndices)
{
    const uint32_t count = uint32_t(items.size());
    // Two parallel arrays: three items take 24 bytes of pointers and 12 of indices, so item 2 has
    // its pointer at names + 16 and its index at outIndices + 8.
    const uint32_t names = writer.Alloc(count * 8, 8);
    outIndices = writer.Alloc(count * 4, 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        writer.PutPointer(names + 8 * i, writer.AppendText(items[i].m_name.c_str()));
        writer.PutU32(outIndices + 4 * i, items[i].m_index);
    }
    return names;
}

// 1 when every uniform fits its register file as the writer will place it.
uint32_t CheckUniforms(const std::vector<KeRenderShaderDef::ChunkDesc::Uniform>& uniforms)
{
    typedef KeRenderShaderConstantTable::Entry Entry;
    const uint32_t locals = KeRenderShaderDef::CountLocalRegisters(uniforms);
    // A local register number has ten bits, so a stage can address 1024 registers at most, 0 to
    // 1023. The table's Validate applies the same limit on loading.
    if (locals > Entry::k_registerMask + 1)
        return 0;
    uint32_t local = 0;
    for (const auto& uniform : uniforms)
    {
        const uint32_t limit = uniform.m_global ? KeRenderShaderConstantTable::k_globalRegisterCount : locals;
        const uint32_t first = uniform.m_global ? uniform.m_register : local;
        // Pack masks register numbers to ten bits, so without this test 1030 would quietly be
        // stored as 6. The range test matters for globals: a matrix of 4 registers at 252 ends at
        // 256 and fits, one at 253 does not. Testing count and register first also keeps the sum
        // from wrapping.
        if (uniform.m_count > Entry::k_registerMask || uniform.m_register > Entry::k_registerMask ||
            first + uniform.m_count > limit || (uniform.m_matrix && uniform.m_count % 4 != 0))
            return 0;
        // Has to advance exactly as WriteTable does, or the placement tested here would not be the
        // one written.
        if (!uniform.m_global)
            local += uniform.m_count;
    }
    return 1;
}

// Writes one stage's table with its entries, names and per-object list, and returns the table's
// payload offset. It relies on CheckUniforms having accepted the uniforms, as nothing is
// range-checked here.
uint32_t WriteTable(KeResourceChunkWriter& writer, const std::vector<KeRenderShaderDef::ChunkDesc::Uniform>& uniforms)
{
    typedef KeRenderShaderConstantTable::Entry Entry;
    const uint32_t count = uint32_t(uniforms.size());
    const uint32_t locals = KeRenderShaderDef::CountLocalRegisters(uniforms);
    const uint32_t table = writer.Alloc(sizeof(KeRenderShaderConstantTable), 8);
    const uint32_t entries = writer.Alloc(count * uint32_t(sizeof(Entry)), 8);
    uint32_t perObjectCount = 0;
    for (const auto& uniform : uniforms)
        perObjectCount += uniform.m_perObject ? 1u : 0u;
    // One slot more than there are flagged uniforms, for the terminator: with uniforms 0 and 2
    // flagged the list is 0, 2, 0xFFFFFFFF in 12 bytes. With none flagged it is the terminator
    // alone.
    const uint32_t perObject = writer.Alloc((perObjectCount + 1) * 4, 4);
    uint32_t local = 0;
    uint32_t listed = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto& uniform = uniforms[i];
        const uint32_t at = entries + i * uint32_t(sizeof(Entry));
        // A global matrix at register 12 packs to 0xC0C0000C. A local non-matrix uniform declared
        // as 7 and placed at local register 5 packs to 0x1407.
        writer.PutU32(at, Entry::Pack(uniform.m_matrix, uniform.m_global, uniform.m_global ? uniform.m_register : 0,
                                      uniform.m_global ? 0 : local, uniform.m_register));
        // Offsets 4, 12 and 16 are m_countWord, m_nameHash and m_pName of the entry; m_reserved at
        // 8 is passed over.
        writer.PutU32(at + 4, uniform.m_count);
        writer.PutU32(at + 12, KeNameHash(uniform.m_name.c_str()));
        writer.PutPointer(at + 16, writer.AppendText(uniform.m_name.c_str()));
        if (!uniform.m_global)
            local += uniform.m_count;
        if (uniform.m_perObject)
            writer.PutU32(perObject + 4 * listed++, i);
    }
    writer.PutU32(perObject + 4 * listed, KeRenderShaderConstantTable::k_endOfList);
    if (count)
        writer.PutPointer(table, entries);
    // The literal offsets 8, 16 and 20 follow the field order of KeRenderShaderConstantTable and
    // must change along with it.
    writer.PutPointer(table + 8, perObject);
    writer.PutU32(table + 16, count);
    writer.PutU32(table + 20, locals);
    return table;
}
} // namespace

uint32_t KeRenderShaderDef::WriteChunk(KeResourceChunkWriter& writer, const ChunkDesc& desc)
{
    // Runs before BeginObject, so a description rejected here adds nothing to the writer.
    if (!CheckUniforms(desc.m_uniforms[0]) || !CheckUniforms(desc.m_uniforms[1]))
        return 0;
    if (!writer.BeginObject(KeNameHash("KeRenderShaderDef"), 0, desc.m_name.c_str()))
        return 0;
    // Brings the payload to 168 bytes before anything is put at a fixed offset; tables, texts and
    // arrays are allocated after the object.
    writer.Alloc(k_size - writer.GetPayloadSize(), 8);
    writer.PutU32(k_levelOffset, desc.m_shaderLevel);
    const uint32_t tableSlots[2] = {k_vertexTableOffset, k_pixelTableOffset};
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        if (desc.m_uniforms[stage].empty())
            continue;
        writer.PutPointer(tableSlots[stage], WriteTable(writer, desc.m_uniforms[stage]));
    }
    typedef KeRenderShader_Platform P;
    // Payload offset 0 is the definition itself, so after relocation m_pOwner points at the
    // object, as ValidateResource requires.
    writer.PutPointer(k_platformOffset + P::k_ownerOffset, 0);
    writer.PutPointer(k_platformOffset + P::k_vertexSourceOffset, writer.AppendText(desc.m_vertexSource.c_str()));
    writer.PutPointer(k_platformOffset + P::k_fragmentSourceOffset, writer.AppendText(desc.m_fragmentSource.c_str()));
    writer.PutU32(k_platformOffset + P::k_vertexLengthOffset, uint32_t(desc.m_vertexSource.size()));
    writer.PutU32(k_platformOffset + P::k_fragmentLengthOffset, uint32_t(desc.m_fragmentSource.size()));
    uint32_t indices = 0;
    if (!desc.m_attributes.empty())
    {
        writer.PutPointer(k_platformOffset + P::k_attributeNamesOffset, WriteNameArray(writer, desc.m_attributes, indices));
        // WriteNameArray sets indices while it runs, so this pointer can only be written after the
        // call above.
        writer.PutPointer(k_platformOffset + P::k_attributeIndicesOffset, indices);
    }
    if (!desc.m_samplers.empty())
    {
        writer.PutPointer(k_platformOffset + P::k_samplerNamesOffset, WriteNameArray(writer, desc.m_samplers, indices));
        writer.PutPointer(k_platformOffset + P::k_samplerUnitsOffset, indices);
    }
    // The counts are written even when 0, the value that makes ValidateResource pass over the
    // arrays.
    writer.PutU32(k_platformOffset + P::k_attributeCountOffset, uint32_t(desc.m_attributes.size()));
    writer.PutU32(k_platformOffset + P::k_samplerCountOffset, uint32_t(desc.m_samplers.size()));
    return writer.EndChunk();
}
