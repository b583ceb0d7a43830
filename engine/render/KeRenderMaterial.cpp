/*
 * Builds, copies, applies, checks and writes materials. The constructors funnel into CtorCommon,
 * which allocates one block for the passes and gives each pass its own copy of its shader's
 * default constants; FreePasses undoes exactly that. RenderThreadSetConstant edits those copies,
 * and RenderThreadSet hands the material to the platform part, which uploads from them. WriteChunk
 * lays out the same bytes that ValidateResource later checks in place, so the offset constants in
 * the class tie the two together. Setters and draw calls ignore a slot or pass index that is out
 * of range instead of asserting.
 */
#include "engine/render/KeRenderMaterial.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderImageReferences.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstddef>
#include <cstring>
#include <new>

// Pins the class layout to the offsets that WriteChunk and ValidateResource use, because a loaded
// material is read directly from the payload bytes. The fields follow from one another: textures
// start at 56 and take 8 slots of 8 bytes, so samplers start at 120, and 8 more bytes per slot put
// the pass count at 184. Adding or moving a member fails here at compile time. It is a friend
// struct because the members are private, and the warning is silenced because offsetof is applied
// to a class that is not standard layout.
struct KeRenderMaterialLayout
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(KeRenderMaterial, m_name) == KeRenderMaterial::k_nameOffset);
    static_assert(offsetof(KeRenderMaterial, m_secondName) == KeRenderMaterial::k_secondNameOffset);
    static_assert(offsetof(KeRenderMaterial, m_textures) == KeRenderMaterial::k_texturesOffset);
    static_assert(offsetof(KeRenderMaterial, m_samplers) == KeRenderMaterial::k_samplersOffset);
    static_assert(offsetof(KeRenderMaterial, m_passCount) == KeRenderMaterial::k_passCountOffset);
    static_assert(offsetof(KeRenderMaterial, m_pPasses) == KeRenderMaterial::k_passesOffset);
    static_assert(offsetof(KeRenderMaterial, m_declaration) == KeRenderMaterial::k_declarationOffset);
    static_assert(sizeof(KeRenderMaterial) == KeRenderMaterial::k_size);
    static_assert(sizeof(KeRenderMaterial::Pass) == KeRenderMaterial::k_passSize);
    static_assert(offsetof(KeRenderMaterial::Pass, m_pVertexConstants) == KeRenderMaterial::k_passVertexConstantsOffset);
    static_assert(offsetof(KeRenderMaterial::Pass, m_pPixelConstants) == KeRenderMaterial::k_passPixelConstantsOffset);
    static_assert(offsetof(KeRenderMaterial::Pass, m_shader) == KeRenderMaterial::k_passShaderOffset);
#pragma GCC diagnostic pop
};

namespace
{
// Run-time pass arrays carry this header in front: element size, element count.
const uint32_t k_passHeaderBytes = 16;

// Makes a 16-byte aligned copy of count registers, filled with zeros when the shader gives no
// defaults. Null means either that there are no registers or that the allocation failed; users of
// the copy treat both as nothing to write. The caller owns the result and gives it back through
// ms_pFreeFunc.
KeVector4* CopyConstants(const KeVector4* defaults, uint32_t count)
{
    if (count == 0)
        return nullptr;
    KeVector4* copy = static_cast<KeVector4*>(KeCoreAllocator::ms_pAllocateFunc(count * uint32_t(sizeof(KeVector4)), 16));
    if (!copy)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        copy[i] = defaults ? defaults[i] : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    return copy;
}

// A second name read from a pack: terminated text inside the payload whose stored
// length matches, and not owned (clearing it must free nothing).
uint32_t ValidateStoredName(const void* payload, uint32_t payloadSize, const KeStringT<char>& name)
{
    // A nonzero capacity would mark the text as owned, and clearing the string would then try to
    // free part of the payload.
    if (name.GetCapacity() != 0)
        return 0;
    if (!name.GetData())
        return name.GetLength() == 0;
    // The order matters: strlen may run only once ContainsText has shown that the text lies inside
    // the payload. A stored "abc" must carry length 3.
    return KeResourceBounds::ContainsText(payload, payloadSize, name.GetData()) &&
           std::strlen(name.GetData()) == name.GetLength();
}

// Checks that count registers of 16 bytes lie inside the payload on a 16-byte boundary. The size
// is computed in 64 bits so that a large count cannot wrap to a small one. With no registers the
// pointer is not looked at.
uint32_t ValidateCopy(const void* payload, uint32_t payloadSize, const KeVector4* copy, uint32_t count)
{
    if (count == 0)
        return 1;
    return KeResourceBounds::ContainsAligned(payload, payloadSize, copy, uint64_t(count) * sizeof(KeVector4), 16);
}
} // namespace

KeRenderMaterial::KeRenderMaterial(KeRenderShader* shader) : m_passCount(0), m_unused(0), m_pPasses(nullptr)
{
    // The address of the parameter serves as an array of one. It need only last for this call,
    // since the pass takes its own reference to the shader.
    CtorCommon(&shader, 1);
}

KeRenderMaterial::KeRenderMaterial(KeRenderShader** shaders, unsigned int count)
    : m_passCount(0), m_unused(0), m_pPasses(nullptr)
{
    // A null array forces the count to 0, so CtorCommon never indexes a null pointer.
    CtorCommon(shaders, shaders ? count : 0);
}

KeRenderMaterial::KeRenderMaterial(const PassCtor& passes) : m_passCount(0), m_unused(0), m_pPasses(nullptr)
{
    CtorCommon(passes.m_ppShaders, passes.m_ppShaders ? passes.m_count : 0);
}

KeRenderMaterial::~KeRenderMaterial()
{
    m_declaration = nullptr;
    FreePasses();
    for (uint32_t i = 0; i < k_textureCount; ++i)
        m_textures[i] = nullptr;
    m_name.IntDeleteAll();
    m_secondName.IntDeleteAll();
}

// Shared body of the constructors, which have already set the pass count and pass pointer to zero.
// Each early return therefore leaves a valid material without passes. shaders must hold count
// entries, though single entries may be null.
void KeRenderMaterial::CtorCommon(KeRenderShader* const* shaders, unsigned int count)
{
    for (uint32_t i = 0; i < k_textureCount; ++i)
    {
        m_textures[i] = nullptr;
        m_samplers[i] = KeRenderSamplerState();
    }
    if (count == 0)
        return;
    // The sum is done in 64 bits because the allocator takes a 32-bit size. Three passes need 16 +
    // 3 * 32 = 112 bytes; a count whose total does not fit in 32 bits gives no passes rather than
    // a block that is too short.
    const uint64_t bytes = uint64_t(k_passHeaderBytes) + uint64_t(count) * sizeof(Pass);
    if (bytes > 0xFFFFFFFFull)
        return;
    uint8_t* block = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(uint32_t(bytes), 16));
    if (!block)
        return;
    // The two 64-bit values fill the 16 header bytes exactly, so the passes behind them keep the
    // 16-byte alignment of the block.
    const uint64_t header[2] = {sizeof(Pass), count};
    std::memcpy(block, header, sizeof(header));
    m_pPasses = reinterpret_cast<Pass*>(block + k_passHeaderBytes);
    m_passCount = count;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The block is raw memory, so each pass must be constructed before its fields are
        // assigned. Without this, assigning m_shader would try to release whatever bytes happened
        // to be there as an old reference.
        Pass* pass = new (&m_pPasses[i]) Pass();
        pass->m_state = KeRenderBlendState();
        pass->m_pVertexConstants = nullptr;
        pass->m_pPixelConstants = nullptr;
        pass->m_shader = shaders[i];
        const KeRenderShaderDef* def = shaders[i] ? shaders[i]->GetDef() : nullptr;
        // A null shader, or one without a definition, keeps its pass with null constant copies.
        // The pass still holds its index, so the passes after it do not shift.
        if (!def)
            continue;
        pass->m_pVertexConstants =
            CopyConstants(shaders[i]->GetDefaultConstants(KeRenderShaderDef::k_stageVertex),
                          def->GetLocalRegisterCount(KeRenderShaderDef::k_stageVertex));
        pass->m_pPixelConstants = CopyConstants(shaders[i]->GetDefaultConstants(KeRenderShaderDef::k_stagePixel),
                                                def->GetLocalRegisterCount(KeRenderShaderDef::k_stagePixel));
    }
}

// Valid only for a pass array made by CtorCommon, since it frees the block from its header and
// each constant copy separately. Passes inside a loaded payload were not allocated that way.
void KeRenderMaterial::FreePasses()
{
    if (!m_pPasses)
        return;
    for (uint32_t i = 0; i < m_passCount; ++i)
    {
        if (m_pPasses[i].m_pVertexConstants)
            KeCoreAllocator::ms_pFreeFunc(m_pPasses[i].m_pVertexConstants);
        if (m_pPasses[i].m_pPixelConstants)
            KeCoreAllocator::ms_pFreeFunc(m_pPasses[i].m_pPixelConstants);
        // Placement new has no matching delete, so the destructor is called by hand; it drops the
        // reference to the shader.
        m_pPasses[i].~Pass();
    }
    // The allocation starts at the header, 16 bytes before the first pass, and the allocator must
    // get that address back.
    KeCoreAllocator::ms_pFreeFunc(reinterpret_cast<uint8_t*>(m_pPasses) - k_passHeaderBytes);
    // Clearing both fields makes a second call return at once and makes lookups by pass index
    // fail.
    m_pPasses = nullptr;
    m_passCount = 0;
}

// Goes through the shader array constructor so that the copy gets its own pass block and
// constants, then copies over the shared settings. Textures, shaders and the declaration are
// shared by reference, not duplicated. Values set earlier with RenderThreadSetConstant are not
// carried over.
KeCoreRefPtr<KeRenderMaterial> KeRenderMaterial::Instance() const
{
    KeRenderShader** shaders = nullptr;
    if (m_passCount)
    {
        shaders = static_cast<KeRenderShader**>(
            KeCoreAllocator::ms_pAllocateFunc(m_passCount * uint32_t(sizeof(KeRenderShader*)), 8));
        if (!shaders)
            return KeCoreRefPtr<KeRenderMaterial>();
        // These are plain pointers without references of their own. This material keeps the
        // shaders alive until the copy has taken its references, so the array can be freed right
        // after construction.
        for (uint32_t i = 0; i < m_passCount; ++i)
            shaders[i] = m_pPasses[i].m_shader.Get();
    }
    KeRenderMaterial* copy = KeCoreAllocator::New<KeRenderMaterial>(shaders, m_passCount);
    if (shaders)
        KeCoreAllocator::ms_pFreeFunc(shaders);
    if (!copy)
        return KeCoreRefPtr<KeRenderMaterial>();
    // From here on the reference owns the copy, so an early return releases it without a separate
    // clean-up path.
    KeCoreRefPtr<KeRenderMaterial> held(copy);
    // A pass array that could not be allocated leaves a material without passes:
    // better a material that draws nothing than a half copy.
    if (copy->m_passCount != m_passCount)
        return KeCoreRefPtr<KeRenderMaterial>();
    for (uint32_t i = 0; i < k_textureCount; ++i)
    {
        copy->m_textures[i] = m_textures[i];
        copy->m_samplers[i] = m_samplers[i];
    }
    for (uint32_t i = 0; i < m_passCount; ++i)
        copy->m_pPasses[i].m_state = m_pPasses[i].m_state;
    copy->m_declaration = m_declaration;
    copy->m_name = m_name;
    copy->m_secondName = m_secondName;
    return held;
}

void KeRenderMaterial::RenderThreadSet(KeRenderContext& context, unsigned int pass)
{
    if (pass >= m_passCount || !m_pPasses[pass].m_shader)
        return;
    Pass& p = m_pPasses[pass];
    // The shader goes first and the constants last, after textures and blend state.
    p.m_shader->RenderThreadSet(context);
    // An empty slot ends the list: later slots are not bound even when filled.
    for (uint32_t i = 0; i < k_textureCount && m_textures[i]; ++i)
        m_textures[i]->RenderThreadSet(context, m_samplers[i], i);
    // The manager may be absent; the pass is then applied without its blend state.
    if (g_pRenderManager)
        g_pRenderManager->RenderThreadSetBlendState(context, p.m_state, 0);
    m_platform.RenderThreadSetShaderConstants(context, pass, *this);
}

void KeRenderMaterial::RenderThreadUpdateWorldMatrixConstants(KeRenderContext& context, unsigned int pass)
{
    if (pass >= m_passCount || !m_pPasses[pass].m_shader)
        return;
    m_platform.RenderThreadSetWorldMatrixConstants(context, pass, *this);
}

// Only the copy in memory changes here, which is why the context is not used. Stage 0 selects the
// vertex copy and any other value the pixel copy.
void KeRenderMaterial::RenderThreadSetConstant(KeRenderContext&, unsigned int stage, unsigned int constantIndex,
                                               const KeVector4* values, unsigned int count, unsigned int offset,
                                               unsigned int pass)
{
    if (constantIndex == 0xFFFFFFFFu || pass >= m_passCount || !m_pPasses[pass].m_shader || count == 0 || !values)
        return;
    const KeRenderShaderDef* def = m_pPasses[pass].m_shader->GetDef();
    const KeRenderShaderConstantTable* table = def ? def->GetConstantTable(stage) : nullptr;
    if (!table || constantIndex >= table->m_entryCount)
        return;
    // The entry gives the first register, but its own length is not compared with count. The limit
    // below is the whole local register file, so a long write can run on into the entries that
    // follow.
    const KeRenderShaderConstantTable::Entry& entry = table->m_pEntries[constantIndex];
    if (entry.IsGlobal())
        return;
    KeVector4* copy = stage == 0 ? m_pPasses[pass].m_pVertexConstants : m_pPasses[pass].m_pPixelConstants;
    // Computed in 64 bits so that a huge offset cannot wrap back into range. With local register
    // 4, offset 2 and count 3 the write covers registers 6 to 8, so the table must have at least 9
    // local registers.
    const uint64_t first = uint64_t(entry.GetLocalRegister()) + offset;
    // The copy is exactly the local register file: a write past it is refused whole.
    if (!copy || first + count > table->m_localRegisterCount)
        return;
    for (uint32_t i = 0; i < count; ++i)
        copy[first + i] = values[i];
}

// Drops the references but keeps the pass array and its count. Afterwards the draw functions find
// a pass without a shader and return, so a material that is still held draws nothing.
void KeRenderMaterial::UnRegisterResource(KeRenderContext&, void*)
{
    m_declaration = nullptr;
    for (uint32_t i = 0; i < m_passCount; ++i)
        m_pPasses[i].m_shader = nullptr;
    for (uint32_t i = 0; i < k_textureCount; ++i)
        m_textures[i] = nullptr;
}

void KeRenderMaterial::SetPassState(unsigned int pass, const KeRenderBlendState& state)
{
    if (pass < m_passCount)
        m_pPasses[pass].m_state = state;
}

void KeRenderMaterial::SetTexture(unsigned int slot, KeRenderTexture* texture)
{
    if (slot < k_textureCount)
        m_textures[slot] = texture;
}

void KeRenderMaterial::SetSamplerState(unsigned int slot, const KeRenderSamplerState& state)
{
    if (slot < k_textureCount)
        m_samplers[slot] = state;
}

void KeRenderMaterial::SetNames(const char* name, const char* secondName)
{
    m_name = name;
    m_secondName = secondName;
}

// Checks run from the outside in, and nothing is followed before its own bytes have been checked:
// first the object's size and alignment, then names and reference slots, then the pass array, and
// last each pass through its shader. The first failure returns 0.
uint32_t KeRenderMaterial::ValidateResource(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    if (payloadSize < k_size || !KeResourceBounds::ContainsAligned(payload, payloadSize, payload, k_size, 16))
        return 0;
    const KeRenderMaterial* material = static_cast<const KeRenderMaterial*>(payload);
    if (material->GetRefCount() != k_notCounted || material->m_name.GetCapacity() != 0 ||
        !ValidateStoredName(payload, payloadSize, material->m_secondName))
        return 0;
    // Bytes that only look like an address must never be followed.
    for (uint32_t i = 0; i < k_textureCount; ++i)
        if (!KeRenderImageReferences::IsNullOrReference(payload, k_texturesOffset + 8 * i, KeRenderTexture::k_TypeName))
            return 0;
    if (!KeRenderImageReferences::IsNullOrReference(payload, k_declarationOffset, "KeRenderVertexDeclaration"))
        return 0;
    // The whole array must be inside the payload before the loop reads any pass. The 64-bit
    // product keeps a huge stored count from wrapping to a small size.
    if (material->m_passCount &&
        !KeResourceBounds::ContainsAligned(payload, payloadSize, material->m_pPasses,
                                           uint64_t(material->m_passCount) * sizeof(Pass), 8))
        return 0;
    for (uint32_t i = 0; i < material->m_passCount; ++i)
    {
        const Pass& pass = material->m_pPasses[i];
        // Reference slots are checked by their offset in the payload. The array was shown to lie
        // inside a payload with a 32-bit size, so the offset fits in 32 bits.
        const uint32_t passOffset = uint32_t(reinterpret_cast<const uint8_t*>(&pass) - static_cast<const uint8_t*>(payload));
        if (!KeRenderImageReferences::IsNullOrReference(payload, passOffset + k_passShaderOffset, "KeRenderShader"))
            return 0;
        // The slot has passed the reference check, so the shader may now be read. Its register
        // counts set how long the copies must be, and without a shader there is no count to check
        // against.
        const KeRenderShader* shader = pass.m_shader.Get();
        if (!shader)
            continue;
        const KeRenderShaderDef* def = shader->GetDef();
        if (!def)
            continue;
        if (!ValidateCopy(payload, payloadSize, pass.m_pVertexConstants,
                          def->GetLocalRegisterCount(KeRenderShaderDef::k_stageVertex)) ||
            !ValidateCopy(payload, payloadSize, pass.m_pPixelConstants,
                          def->GetLocalRegisterCount(KeRenderShaderDef::k_stagePixel)))
            return 0;
    }
    return 1;
}

uint32_t KeRenderMaterial::WriteChunk(KeResourceChunkWriter& writer, const ChunkDesc& desc)
{
    // Done before anything is written, so a bad description leaves the writer untouched. Constants
    // without a shader are refused because their length could not be checked on load.
    for (const ChunkDesc::PassDesc& pass : desc.m_passes)
        if (!pass.m_shaderHash && (!pass.m_vertexConstants.empty() || !pass.m_pixelConstants.empty()))
            return 0;
    if (!writer.BeginObject(KeNameHash(k_TypeName), 0, desc.m_pName))
        return 0;
    // BeginObject has already written the start of the object. This adds only what is missing up
    // to the full 216 bytes, so the fixed offsets used below all exist.
    writer.Alloc(k_size - writer.GetPayloadSize(), 8);
    writer.PutStoredString(k_secondNameOffset, desc.m_pSecondName);
    const uint32_t textureType = KeNameHash(KeRenderTexture::k_TypeName);
    for (uint32_t i = 0; i < k_textureCount; ++i)
    {
        if (desc.m_textureHashes[i])
            writer.PutReference(k_texturesOffset + 8 * i, textureType, desc.m_textureHashes[i]);
        writer.PutU32(k_samplersOffset + 8 * i, desc.m_samplers[i].m_packed);
        writer.PutU32(k_samplersOffset + 8 * i + 4, desc.m_samplers[i].m_colour);
    }
    if (desc.m_declarationHash)
        writer.PutReference(k_declarationOffset, KeNameHash("KeRenderVertexDeclaration"), desc.m_declarationHash);
    const uint32_t passCount = uint32_t(desc.m_passes.size());
    writer.PutU32(k_passCountOffset, passCount);
    if (passCount)
    {
        // Passes go behind the object and the header refers to them with a pointer. Unlike the
        // run-time array there is no header in front of them.
        const uint32_t passes = writer.Alloc(passCount * k_passSize, 16);
        writer.PutPointer(k_passesOffset, passes);
        const uint32_t shaderType = KeNameHash("KeRenderShader");
        for (uint32_t i = 0; i < passCount; ++i)
        {
            const ChunkDesc::PassDesc& pass = desc.m_passes[i];
            const uint32_t at = passes + i * k_passSize;
            // The 64-bit state is written as two 32-bit halves, low half first. A state of
            // 0x0000000100000002 puts 2 at the pass start and 1 four bytes later.
            writer.PutU32(at, uint32_t(pass.m_state));
            writer.PutU32(at + 4, uint32_t(pass.m_state >> 32));
            const std::vector<KeVector4>* stages[2] = {&pass.m_vertexConstants, &pass.m_pixelConstants};
            const uint32_t slots[2] = {at + k_passVertexConstantsOffset, at + k_passPixelConstantsOffset};
            for (uint32_t stage = 0; stage < 2; ++stage)
            {
                if (stages[stage]->empty())
                    continue;
                const uint32_t bytes = uint32_t(stages[stage]->size() * sizeof(KeVector4));
                // The 16-byte alignment here is the one ValidateCopy demands on load.
                const uint32_t data = writer.Alloc(bytes, 16);
                writer.PutBytes(data, stages[stage]->data(), bytes);
                writer.PutPointer(slots[stage], data);
            }
            if (pass.m_shaderHash)
                writer.PutReference(at + k_passShaderOffset, shaderType, pass.m_shaderHash);
        }
    }
    return writer.EndChunk();
}
