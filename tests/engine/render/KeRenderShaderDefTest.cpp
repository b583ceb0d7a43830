/*
 * Builds small packs in memory, loads them into a test database and checks what the loader makes
 * of them. TintPack yields a good pack of three chunks: a definition, a shader that refers to it
 * and a material whose passes refer to the shader. One test reads the resolved objects back;
 * others damage a field or cut the bytes short and expect to find no object afterwards. The last
 * two cover a reference to the wrong class and input that the writer turns down. The damage is
 * done at fixed byte offsets, so those cases depend on the chunk layout.
 */
#include "engine/render/KeRenderShaderDef.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A definition, its shader and a two-pass material over it, as kepack lays them out.
std::vector<uint8_t> TintPack()
{
    KeResourceChunkWriter writer;
    KeRenderShaderTest::WriteTintShader(writer, "tint");
    KeRenderMaterial::ChunkDesc material;
    material.m_pName = "tint.material";
    material.m_pSecondName = "second";
    KeRenderMaterial::ChunkDesc::PassDesc pass;
    pass.m_shaderHash = KeNameHash("tint.shader");
    // Eleven vectors match the pixel locals of the tint definition: 1 for g_tint, 4 for g_pad and
    // 6 for g_bias. No vertex constants are given, hence the null pointer the load test expects
    // there.
    pass.m_pixelConstants.assign(11, KeVector4(0.5f, 0.5f, 0.5f, 0.5f));
    material.m_passes = {pass, pass};
    // EXPECT and not ASSERT, because a fatal gtest assertion returns void and does not compile in
    // a function that returns a value.
    EXPECT_EQ(1u, KeRenderMaterial::WriteChunk(writer, material)) << writer.GetError();
    return writer.GetCpu();
}

// Byte offset of data chunk index's payload in a pack stream.
uint32_t PayloadOffset(const std::vector<uint8_t>& pack, uint32_t index)
{
    // Walks the stream from its start. The word at +8 of a chunk is the distance to the next
    // chunk, and a relocation chunk follows each data chunk, so one turn of the loop makes two
    // hops. With distances of 400 and then 80, data chunk 1 starts at 480 and its payload at 512.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < index; ++i)
    {
        uint32_t next = 0;
        std::memcpy(&next, &pack[offset + 8], 4);
        const uint32_t reloc = offset + next;
        std::memcpy(&next, &pack[reloc + 8], 4);
        offset = reloc + next;
    }
    return offset + 32;
}

uint32_t ReadU32(const std::vector<uint8_t>& pack, uint32_t at)
{
    // memcpy works at any alignment, where a cast pointer would not. The offset counts from the
    // start of the pack, and the caller keeps all four bytes inside it.
    uint32_t value = 0;
    std::memcpy(&value, &pack[at], 4);
    return value;
}

void WriteU32(std::vector<uint8_t>& pack, uint32_t at, uint32_t value)
{
    std::memcpy(&pack[at], &value, 4);
}

// Chunk numbers follow the order of writing in TintPack: definition, shader, material. A chunk
// added in front of them would send the corruptions below to the wrong payload.
const uint32_t k_def = 0;
const uint32_t k_shader = 1;
const uint32_t k_material = 2;

// Payload offset (as stored before relocation) of a pointer field of a chunk.
uint32_t Target(const std::vector<uint8_t>& pack, uint32_t chunk, uint32_t field)
{
    // Before loading, a pointer field holds an offset from the start of its own payload. A field
    // holding 64 in a payload at 512 therefore leads to byte 576 of the pack.
    return PayloadOffset(pack, chunk) + ReadU32(pack, PayloadOffset(pack, chunk) + field);
}
} // namespace

TEST(KeRenderShaderDefTest, WrittenChainLoadsWithResolvedReferences)
{
    // With 0 the classes' register work runs on a context without GL, so no program is built and
    // GetProgram is expected to be 0.
    KeRenderShaderTestDatabase database(0);
    ASSERT_EQ(1u, database.Load(TintPack())) << database.LastError();
    KeRenderShaderDef* def = database.Find<KeRenderShaderDef>("tint.def.shader");
    KeRenderShader* shader = database.Find<KeRenderShader>("tint.shader");
    KeRenderMaterial* material = database.Find<KeRenderMaterial>("tint.material");
    ASSERT_NE(nullptr, def);
    ASSERT_NE(nullptr, shader);
    ASSERT_NE(nullptr, material);

    EXPECT_EQ(def, shader->GetDef());
    EXPECT_EQ(3u, def->GetShaderLevel());
    EXPECT_EQ(def, def->GetPlatform().GetOwner());
    EXPECT_EQ(2u, def->GetPlatform().GetAttributeCount());
    EXPECT_EQ(0u, def->GetPlatform().GetProgram());
    // Both vertex uniforms are globals and take no local registers. The pixel stage needs 1 + 4 +
    // 6 = 11.
    EXPECT_EQ(0u, def->GetLocalRegisterCount(KeRenderShaderDef::k_stageVertex));
    EXPECT_EQ(11u, def->GetLocalRegisterCount(KeRenderShaderDef::k_stagePixel));

    // Locals take registers in declaration order; bits 0-9 keep the declared number.
    const KeRenderShaderConstantTable* pixel = def->GetConstantTable(KeRenderShaderDef::k_stagePixel);
    ASSERT_NE(nullptr, pixel);
    ASSERT_EQ(3u, pixel->m_entryCount);
    // g_tint fills local 0 and g_pad locals 1 to 4, so g_bias starts at 5. The declared numbers
    // have a gap at 8, which the locals close up.
    const uint32_t expectLocal[3] = {0, 1, 5};
    const uint32_t expectDeclared[3] = {3, 4, 9};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(expectLocal[i], pixel->m_pEntries[i].GetLocalRegister());
        // The lookup gives back an entry index, not a register: declared 9 leads to entry 2, whose
        // local register is 5.
        EXPECT_EQ(i, pixel->FindDeclaredRegister(expectDeclared[i]));
        EXPECT_EQ(0u, pixel->m_pEntries[i].IsGlobal());
    }
    const KeRenderShaderConstantTable* vertex = def->GetConstantTable(KeRenderShaderDef::k_stageVertex);
    ASSERT_NE(nullptr, vertex);
    EXPECT_EQ(1u, vertex->m_pEntries[0].IsMatrix());
    EXPECT_EQ(160u, vertex->m_pEntries[1].GetGlobalRegister());
    // The per-object list holds entry indices and ends with a marker. Only g_worldViewProj, entry
    // 0, is per object, so the marker comes second.
    EXPECT_EQ(0u, vertex->m_pPerObject[0]);
    EXPECT_EQ(KeRenderShaderConstantTable::k_endOfList, vertex->m_pPerObject[1]);

    EXPECT_EQ(KeVector4(1.0f, 1.0f, 1.0f, 1.0f), shader->GetDefaultConstants(KeRenderShaderDef::k_stagePixel)[0]);
    ASSERT_EQ(2u, material->GetPassCount());
    EXPECT_EQ(shader, material->GetPass(1)->m_shader.Get());
    // Index 10 is the last of the eleven vectors, so a copy that stopped early would show here.
    EXPECT_EQ(KeVector4(0.5f, 0.5f, 0.5f, 0.5f), material->GetPass(1)->m_pPixelConstants[10]);
    EXPECT_EQ(nullptr, material->GetPass(1)->m_pVertexConstants);
    EXPECT_EQ(KeRenderBlendState::k_default, material->GetPass(0)->m_state.GetWord());
    EXPECT_TRUE(material->GetSecondName() == "second");
}

// Damage to one chunk must keep the whole pack out, good chunks included: when only the material
// is damaged, the definition and shader ahead of it must not be found either.
TEST(KeRenderShaderDefTest, CorruptChunksAreRefusedWhole)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the chunk
        // numbers they use are namespace constants.
        void (*corrupt)(std::vector<uint8_t>& pack);
    } cases[] = {
        {"definition counted", [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_def), 1); }},
        {"definition name owned", [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_def) + 24, 64); }},
        {"vertex table entry count past the payload",
         [](std::vector<uint8_t>& p) { WriteU32(p, Target(p, k_def, 40) + 16, 0x10000); }},
        {"pixel locals past the local register count",
         [](std::vector<uint8_t>& p) { WriteU32(p, Target(p, k_def, 48) + 20, 6); }},
        {"global uniform past register 255",
         [](std::vector<uint8_t>& p) {
             // Field 40 of the definition leads to the vertex constant table, whose first word
             // leads on to its entries.
             const uint32_t entry = Target(p, k_def, 40);
             const uint32_t entries = PayloadOffset(p, k_def) + ReadU32(p, entry);
             // Only the packed word of entry 0 changes; its count of 4 stays in the next word. A
             // matrix at 254 would cover 254 to 257.
             WriteU32(p, entries, KeRenderShaderConstantTable::Entry::Pack(1, 1, 254, 0, 254));
         }},
        {"matrix of three registers",
         [](std::vector<uint8_t>& p) {
             const uint32_t entries = PayloadOffset(p, k_def) + ReadU32(p, Target(p, k_def, 40));
             // The register count follows the packed word at +4, and the matrix in entry 0 needs
             // four.
             WriteU32(p, entries + 4, 3);
         }},
        {"per-object index past the entries",
         [](std::vector<uint8_t>& p) {
             const uint32_t list = PayloadOffset(p, k_def) + ReadU32(p, Target(p, k_def, 40) + 8);
             // The vertex table has entries 0 and 1, so 2 is the first index out of range.
             WriteU32(p, list, 2);
         }},
        {"owner not the object", [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_def) + 56, 8); }},
        {"attribute count past the payload",
         [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_def) + 56 + 56, 0x1000000); }},
        {"vertex source length past the payload",
         [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_def) + 56 + 64, 0x100000); }},
        {"program already set", [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_def) + 56 + 72, 5); }},
        {"constant cache pointer stored",
         [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_def) + 56 + 96, 64); }},
        {"shader counted", [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_shader), 0); }},
        {"shader defaults misaligned",
         [](std::vector<uint8_t>& p) {
             const uint32_t slot = PayloadOffset(p, k_shader) + 48;
             // Four bytes further on, the offset can no longer be a multiple of 16 if it was one
             // before.
             WriteU32(p, slot, ReadU32(p, slot) + 4);
         }},
        {"material pass count past the payload",
         [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_material) + 184, 1000); }},
        {"material constant copy shorter than the shader's locals",
         [](std::vector<uint8_t>& p) {
             const uint32_t passes = Target(p, k_material, 192);
             const uint32_t payload = PayloadOffset(p, k_material);
             // The chunk header is the 32 bytes in front of the payload and keeps the payload size
             // at +12.
             const uint32_t payloadSize = ReadU32(p, payload - 32 + 12);
             // Points the first pass's constants so near the end that ten whole vectors fit but
             // not the eleven needed, while rounding down keeps the offset aligned. For a payload
             // of 1000 bytes, 1000 - 160 = 840 becomes 832, which leaves 168 bytes where 176 are
             // needed.
             WriteU32(p, passes + 16, (payloadSize - 16 * 10) & ~15u);
         }},
        {"material texture slot holding bytes that were never relocated",
         [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_material) + 56 + 8, 0x1000); }},
        {"material declaration slot holding bytes that were never relocated",
         [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_material) + 200 + 4, 1); }},
        {"material second name owned",
         [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_material) + 32 + 16, 7); }},
        {"material second name length wrong",
         [](std::vector<uint8_t>& p) { WriteU32(p, PayloadOffset(p, k_material) + 32 + 12, 2); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh pack and database for each case, so that damage from one cannot hide or cause a
        // refusal in the next.
        std::vector<uint8_t> pack = TintPack();
        c.corrupt(pack);
        KeRenderShaderTestDatabase database(0);
        EXPECT_EQ(0u, database.Load(pack));
        EXPECT_EQ(nullptr, database.Find<KeRenderShaderDef>("tint.def.shader"));
        EXPECT_EQ(nullptr, database.Find<KeRenderShader>("tint.shader"));
        EXPECT_EQ(nullptr, database.Find<KeRenderMaterial>("tint.material"));
    }
}

TEST(KeRenderShaderDefTest, TruncatedPacksAreRefused)
{
    const std::vector<uint8_t> whole = TintPack();
    // 31 stops one byte short of the first 32-byte chunk header, and the last cut loses just the
    // final byte of the pack.
    for (size_t cut : {size_t(1), size_t(31), size_t(200), whole.size() / 2, whole.size() - 1})
    {
        SCOPED_TRACE(cut);
        KeRenderShaderTestDatabase database(0);
        EXPECT_EQ(0u, database.Load(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut))));
        EXPECT_EQ(nullptr, database.Find<KeRenderShader>("tint.shader"));
    }
}

TEST(KeRenderShaderDefTest, ShaderNamingAnotherClassGetsNoDefinition)
{
    // The shader's definition slot names the material: the reference must not
    // resolve to an object of another class.
    KeResourceChunkWriter writer;
    KeRenderShaderTest::WriteTintShader(writer, "tint");
    KeRenderMaterial::ChunkDesc material;
    material.m_pName = "decoy";
    ASSERT_EQ(1u, KeRenderMaterial::WriteChunk(writer, material));
    // The hash does match a loaded object, so only a check of its class can keep the reference
    // empty.
    ASSERT_EQ(1u, KeRenderShader::WriteChunk(writer, "confused.shader", KeNameHash("decoy"), {}, {}));
    KeRenderShaderTestDatabase database(0);
    // The load itself succeeds: a reference of the wrong class leaves the slot null and does not
    // refuse the pack.
    ASSERT_EQ(1u, database.Load(writer.GetCpu())) << database.LastError();
    KeRenderShader* shader = database.Find<KeRenderShader>("confused.shader");
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ(nullptr, shader->GetDef());
}

TEST(KeRenderShaderDefTest, WriterRefusesUniformsOutsideTheirFiles)
{
    struct Case
    {
        const char* what;
        // The values are name, matrix flag, global flag, first register, register count and
        // per-object flag. A global at 255 with two registers would reach 256, a matrix needs four
        // registers, and ten bits hold at most 1023.
        KeRenderShaderDef::ChunkDesc::Uniform uniform;
    } cases[] = {
        {"global past register 255", {"g_a", 0, 1, 255, 2, 0}},
        {"matrix of two registers", {"g_b", 1, 1, 0, 2, 0}},
        {"count past 10 bits", {"g_c", 0, 0, 0, 1024, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeRenderShaderDef::ChunkDesc desc = KeRenderShaderTest::TintDefinition("bad.def.shader");
        // Goes after two valid vertex uniforms, so the writer meets the bad one with good ones
        // already behind it.
        desc.m_uniforms[0].push_back(c.uniform);
        KeResourceChunkWriter writer;
        EXPECT_EQ(0u, KeRenderShaderDef::WriteChunk(writer, desc));
        // A refusal must leave the writer untouched, with no half-written chunk in its stream.
        EXPECT_EQ(0u, writer.GetChunkCount());
        EXPECT_TRUE(writer.GetCpu().empty());
    }
}
