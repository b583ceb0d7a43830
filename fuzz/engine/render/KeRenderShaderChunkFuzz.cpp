// Shader definition, shader and material chunks: corrupt images must be refused
// before anything reads through them, and whatever is accepted must be readable in
// full by the code that uses it (tables, names, sources, default and pass constants,
// instancing, constant writes).
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream registered through the
// database with the renderer's handlers. Otherwise the rest is a list of (u16
// offset, u8 value) patches applied to a sound pack of a definition, its shader and
// a two-pass material, which reaches the object checks far more often than random
// bytes do. No render manager is open: the handlers queue nothing and no GL is used.
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderResourceRegistration.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceDatabase.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// The three chunks are tied together by name hash: the shader carries the hash of
// "fuzz.def.shader" and both passes carry that of "fuzz.shader". Renaming one string here without
// its partner, or without the lookups in RegisterPack, leaves parts of the pack unused.
std::vector<uint8_t> BuildSoundPack()
{
    KeResourceChunkWriter writer;
    KeRenderShaderDef::ChunkDesc def;
    def.m_name = "fuzz.def.shader";
    def.m_vertexSource = "attribute vec3 _p; uniform mat4 g_worldViewProj; void main() { gl_Position = "
                         "g_worldViewProj * vec4(_p, 1.0); }";
    def.m_fragmentSource = "precision highp float; uniform vec4 g_tint[3]; void main() { gl_FragColor = g_tint[1]; }";
    def.m_attributes = {{"_p", 0}};
    def.m_samplers = {{"Texture0", 0}};
    typedef KeRenderShaderDef::ChunkDesc::Uniform U;
    def.m_uniforms[0] = {U{"g_worldViewProj", 1, 1, 0, 4, 1}, U{"g_local", 0, 0, 2, 2, 0}};
    def.m_uniforms[1] = {U{"g_tint", 0, 0, 3, 3, 0}, U{"g_vClipMul", 0, 1, 160, 1, 0}};
    KeRenderShaderDef::WriteChunk(writer, def);
    const std::vector<KeVector4> vertex(2, KeVector4(1.0f, 2.0f, 3.0f, 4.0f));
    // Three vectors match the vec4[3] that the fragment source declares for g_tint. UseShader and
    // UseMaterial size their reads by the definition, so the blocks written here have to agree
    // with it.
    const std::vector<KeVector4> pixel(3, KeVector4(0.5f, 0.5f, 0.5f, 1.0f));
    KeRenderShader::WriteChunk(writer, "fuzz.shader", KeNameHash("fuzz.def.shader"), vertex, pixel);
    KeRenderMaterial::ChunkDesc material;
    material.m_pName = "fuzz.material";
    material.m_pSecondName = "second";
    KeRenderMaterial::ChunkDesc::PassDesc pass;
    pass.m_shaderHash = KeNameHash("fuzz.shader");
    pass.m_vertexConstants = vertex;
    pass.m_pixelConstants = pixel;
    material.m_passes = {pass, pass};
    KeRenderMaterial::WriteChunk(writer, material);
    return writer.GetCpu();
}

// One database serves the whole process and is never freed, so a pack that registers must be
// unregistered before the next input.
KeResourceDatabase& Database()
{
    static KeResourceDatabase* database = nullptr;
    if (!database)
    {
        database = KeCoreAllocator::New<KeResourceDatabase>();
        KeRenderResourceRegistration::InstallHandlers(*database);
    }
    return *database;
}

// Volatile, so the compiler can't drop the reads whose results end up here.
volatile uint32_t g_sink = 0;

// A size of zero touches nothing, so a null block with no registers is fine.
void ReadRange(const void* data, uint64_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    for (uint64_t i = 0; i < size; ++i)
        sum += bytes[i];
    g_sink = g_sink + sum;
}

// Walks a table the way a consumer does, with no bounds checks of its own. The name terminators,
// entry count and per-object indices must all have been settled when the chunk was accepted.
void UseTable(const KeRenderShaderConstantTable* table)
{
    if (!table)
        return;
    for (uint32_t i = 0; i < table->m_entryCount; ++i)
    {
        g_sink = g_sink + uint32_t(std::strlen(table->m_pEntries[i].m_pName)) + table->m_pEntries[i].m_packed;
        // Looks up a register number taken from the entry itself, so the search runs on values the
        // table really holds.
        g_sink = g_sink + table->FindDeclaredRegister(table->m_pEntries[i].GetDeclaredRegister());
    }
    // This list has no count: only k_endOfList stops it, and each index goes straight into
    // m_pEntries.
    for (const uint32_t* index = table->m_pPerObject; index && *index != KeRenderShaderConstantTable::k_endOfList;
         ++index)
        g_sink = g_sink + table->m_pEntries[*index].m_countWord;
}

void UseDefinition(const KeRenderShaderDef& def)
{
    UseTable(def.GetConstantTable(KeRenderShaderDef::k_stageVertex));
    UseTable(def.GetConstantTable(KeRenderShaderDef::k_stagePixel));
    g_sink = g_sink + uint32_t(std::strlen(def.GetName().GetText()));
}

void UseShader(const KeRenderShader& shader)
{
    const KeRenderShaderDef* def = shader.GetDef();
    // Without a definition nothing tells how long the default blocks are, so they are left unread.
    if (!def)
        return;
    UseDefinition(*def);
    for (uint32_t stage = 0; stage < 2; ++stage)
        ReadRange(shader.GetDefaultConstants(stage), uint64_t(def->GetLocalRegisterCount(stage)) * sizeof(KeVector4));
}

void UseMaterial(KeRenderMaterial& material)
{
    KeRenderContext context;
    g_sink = g_sink + material.GetSecondName().GetLength();
    for (uint32_t pass = 0; pass < material.GetPassCount(); ++pass)
    {
        const KeRenderMaterial::Pass* p = material.GetPass(pass);
        g_sink = g_sink + uint32_t(p->m_state.GetWord());
        // The state word is readable without a shader, but the pass constants take their length
        // from the shader's definition, so an unresolved pass stops here.
        const KeRenderShaderDef* def = p->m_shader ? p->m_shader->GetDef() : nullptr;
        if (!def)
            continue;
        UseShader(*p->m_shader);
        ReadRange(p->m_pVertexConstants, uint64_t(def->GetLocalRegisterCount(0)) * sizeof(KeVector4));
        ReadRange(p->m_pPixelConstants, uint64_t(def->GetLocalRegisterCount(1)) * sizeof(KeVector4));
    }
    // A private copy can be changed freely: write every local entry of every pass.
    KeCoreRefPtr<KeRenderMaterial> copy = material.Instance();
    if (!copy)
        return;
    // The full length of this array is passed for each entry, whatever the entry's own size:
    // g_tint, declared vec4[3], is still offered four vectors.
    const KeVector4 values[4] = {};
    for (uint32_t pass = 0; pass < copy->GetPassCount(); ++pass)
    {
        const KeRenderShaderDef* def = copy->GetPass(pass)->m_shader ? copy->GetPass(pass)->m_shader->GetDef() : nullptr;
        // Testing def in the condition makes a pass without a shader or definition run zero
        // stages.
        for (uint32_t stage = 0; def && stage < 2; ++stage)
        {
            const KeRenderShaderConstantTable* table = def->GetConstantTable(stage);
            // Offers each index of the table and does not pick out the local entries itself.
            for (uint32_t i = 0; table && i < table->m_entryCount; ++i)
                copy->RenderThreadSetConstant(context, stage, i, values, 4, 0, pass);
        }
    }
}

void RegisterPack(const uint8_t* bytes, size_t size)
{
    // The 1 MiB cap also keeps the casts of size to uint32_t lossless.
    if (size > 1u << 20)
        return;
    // Works on an aligned private copy, because the caller's bytes are const and may start at an
    // odd address. The aligned form of new has to be paired with the aligned delete below.
    uint8_t* cpu = static_cast<uint8_t*>(::operator new(size + 16, std::align_val_t(16)));
    if (size)
        std::memcpy(cpu, bytes, size);
    KeResourceDatabase& database = Database();
    char error[256];
    if (database.RegisterData(cpu, uint32_t(size), nullptr, 0, nullptr, 0xFFFFFFFFu, error, sizeof(error)))
    {
        // Finds objects by their sound-pack names, so an accepted pack with other names is
        // registered and removed without being used. Each reference lives only for its own if
        // statement and is gone before UnregisterData.
        if (KeCoreRefPtr<KeRenderShaderDef> def = database.FindResourceByName<KeRenderShaderDef>("fuzz.def.shader"))
            UseDefinition(*def);
        if (KeCoreRefPtr<KeRenderShader> shader = database.FindResourceByName<KeRenderShader>("fuzz.shader"))
            UseShader(*shader);
        if (KeCoreRefPtr<KeRenderMaterial> material = database.FindResourceByName<KeRenderMaterial>("fuzz.material"))
            UseMaterial(*material);
        database.UnregisterData(cpu, uint32_t(size), nullptr, 0);
    }
    ::operator delete(cpu, std::align_val_t(16));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] == 0)
    {
        RegisterPack(data + 1, size - 1);
        return 0;
    }
    // Built once and copied for each input, so patches from one run never leak into the next.
    static const std::vector<uint8_t> s_pack = BuildSoundPack();
    std::vector<uint8_t> pack = s_pack;
    // Incomplete trailing patches are ignored: with size 8, patches start at 1 and 4, and byte 7
    // is left over.
    for (size_t i = 1; i + 3 <= size; i += 3)
    {
        const uint32_t offset = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8);
        // Wrapping makes each patch land somewhere: in a 1000-byte pack, offset 1234 changes byte
        // 234. When two patches hit the same byte, the later one wins.
        pack[offset % pack.size()] = data[i + 2];
    }
    RegisterPack(pack.data(), pack.size());
    return 0;
}
