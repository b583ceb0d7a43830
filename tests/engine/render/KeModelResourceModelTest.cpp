/*
 * Exercises model resources from chunk writing through loading and registration to the draws their
 * segments issue. A materials pack is loaded first because models refer to materials by name hash;
 * loading a model then fills empty depth passes in those materials. Draws are watched through a
 * static observer that appends triangle counts to g_draws, while the last tests use the built data
 * packs and read pixels back. Tests that count draws must clear g_draws between steps, and the
 * fixture restores the static render switches afterwards.
 */
#include "engine/render/KeModelResourceModel.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Names are folded before hashing, so a reference made here has to be formed this way to match.
uint32_t Hash(const char* name)
{
    return KeNameHash(KeResourceChunkWriter::FoldName(name).c_str());
}

// Triangle counts of every draw the segments issue.
std::vector<uint32_t> g_draws;
// Installed as the segments' draw observer. One entry is one draw call, so the vector shows both
// how many draws were made and how the copies were split among them.
void RecordDraw(uint32_t triangles, uint32_t)
{
    g_draws.push_back(triangles);
}

// The materials pack: the tint shader, the same with a 16-register (four
// matrix) instance uniform, a position-colour declaration and materials of 35
// passes over each, one whose pass 32 already has a shader, one of 33 passes.
std::vector<uint8_t> MaterialPack()
{
    KeResourceChunkWriter writer;
    KeRenderShaderTest::WriteTintShader(writer, "tint");
    KeRenderShaderDef::ChunkDesc inst = KeRenderShaderTest::TintDefinition("tintinst.def.shader");
    // The 16 is the register count of the instance uniform. A matrix takes four registers, so a
    // single draw can place 16 / 4 = 4 copies.
    inst.m_uniforms[0].push_back({KeModelResourceModelSegment::k_INSTANCE_NAME, 1, 1, 32, 16, 1});
    KeRenderShaderDef::WriteChunk(writer, inst);
    // Eleven pixel constants, the first one white and the others zero; the materials below reuse
    // the same block for the passes that have a shader.
    std::vector<KeVector4> pixel(11, KeVector4(0.0f, 0.0f, 0.0f, 0.0f));
    pixel[0] = KeVector4(1.0f, 1.0f, 1.0f, 1.0f);
    KeRenderShader::WriteChunk(writer, "tintinst.shader", Hash("tintinst.def.shader"), {}, pixel);

    KeRenderVertexDeclarationStream elements[2];
    elements[0].Create(0, 0, 5, 3, 0, 0);
    // The colour begins 12 bytes in, straight after three position floats, and its four bytes
    // complete the 16-byte vertex that QuadModel writes.
    elements[1].Create(0, 12, 2, 4, 1, 0);
    KeRenderVertexDeclaration::WriteChunk(writer, "test.vertexdecl.quad", elements, 2);

    auto material = [&](const char* name, const char* shader, uint32_t passes, bool keep32) {
        KeRenderMaterial::ChunkDesc desc;
        desc.m_pName = name;
        desc.m_declarationHash = Hash("test.vertexdecl.quad");
        for (uint32_t p = 0; p < passes; ++p)
        {
            KeRenderMaterial::ChunkDesc::PassDesc pass;
            // Passes 32 and 33 are left without a shader for registration to fill. With keep32
            // set, pass 32 gets one and only 33 stays empty.
            if ((p != 32 && p != 33) || (p == 32 && keep32))
            {
                pass.m_shaderHash = Hash(shader);
                pass.m_pixelConstants = pixel;
            }
            desc.m_passes.push_back(pass);
        }
        EXPECT_EQ(1u, KeRenderMaterial::WriteChunk(writer, desc)) << name;
    };
    material("test.material.plain", "tint.shader", 35, false);
    material("test.material.instanced", "tintinst.shader", 35, false);
    material("test.material.keep", "tint.shader", 35, true);
    // Passes 0 to 32 exist but 33 does not, so this material cannot hold both depth passes.
    material("test.material.short", "tint.shader", 33, false);
    return writer.GetCpu();
}

// A quad of four vertices (position, colour) drawn as two triangles, written
// four times over for instanced drawing.
KeModelResourceModel::ChunkDesc QuadModel(const char* name, const char* material)
{
    KeModelResourceModel::ChunkDesc desc;
    desc.m_pName = name;
    desc.m_boundsCentre = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    desc.m_boundsHalfExtents = KeVector4(1.0f, 1.0f, 0.0f, 0.0f);
    desc.m_vertexStride = 16;
    const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
    // Each copy has its own vertices, giving 16 vertices of 16 bytes, 256 bytes in all, and 24
    // indices.
    for (uint32_t copy = 0; copy < 4; ++copy)
    {
        for (const auto& c : corners)
        {
            const float p[3] = {c[0], c[1], 0.0f};
            const uint8_t colour[4] = {255, 255, 255, 255};
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
            desc.m_vertices.insert(desc.m_vertices.end(), bytes, bytes + 12);
            desc.m_vertices.insert(desc.m_vertices.end(), colour, colour + 4);
        }
        // Indices are shifted by four per copy: copy 0 uses 0, 1, 2, 2, 1, 3 and copy 1 uses 4, 5,
        // 6, 6, 5, 7.
        for (uint16_t i : {0, 1, 2, 2, 1, 3})
            desc.m_indices.push_back(uint16_t(i + copy * 4));
    }
    KeModelResourceModel::ChunkDesc::Segment segment;
    segment.m_boundingSphere = KeVector4(0.0f, 0.0f, 0.0f, 0.8f);
    segment.m_sortKey = -3;
    // Triangles are counted for one copy, while the vertex count below covers all four. The
    // segment therefore needs 2 * 3 * 4 = 24 indices, exactly what the loop wrote.
    segment.m_triangleCount = 2;
    segment.m_vertexCount = 16;
    segment.m_instanceCopies = 4;
    desc.m_segments.push_back(segment);
    desc.m_materialHashes.push_back(Hash(material));
    // An arbitrary pattern that the registration test reads back unchanged through
    // GetMaterialFlags.
    desc.m_materialFlags.push_back(0x5);
    return desc;
}

struct ModelPack
{
    std::vector<uint8_t> m_cpu;
    std::vector<uint8_t> m_gpu;
};

ModelPack WriteModel(const KeModelResourceModel::ChunkDesc& desc)
{
    KeResourceChunkWriter writer;
    // The materials live in another pack, so their hashes must be allowed as external before the
    // chunk that refers to them is written.
    for (uint32_t hash : desc.m_materialHashes)
        writer.AllowExternalReference(hash);
    EXPECT_EQ(1u, KeModelResourceModel::WriteChunk(writer, desc)) << writer.GetError();
    return ModelPack{writer.GetCpu(), writer.GetGpu()};
}

// Copies through memcpy, so the offset needs no particular alignment. The caller must keep at + 4
// within the vector, as nothing here checks it.
uint32_t ReadU32(const std::vector<uint8_t>& bytes, uint32_t at)
{
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

void WriteU32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

// Unthreaded: the test thread is the render thread. The materials pack is
// loaded first, models on top of it.
class KeModelResourceModelTest : public ::testing::Test
{
protected:
    // The sizes 128 and 96 are the window's, and ClipPixel depends on them through its factors 64
    // and 48.
    KeModelResourceModelTest() : m_scope(0, 2097152, 128, 96), m_database(1) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        // The model manager reserves the light registers the model shaders read.
        ASSERT_EQ(1u, KeModelManager::Open());
        m_database.InstallModelHandlers();
        ASSERT_EQ(1u, m_database.Load(MaterialPack())) << m_database.LastError();
        Manager().Synchronise();
        g_draws.clear();
        // Set after the pack has loaded and g_draws is empty, so a test starts with no recorded
        // draws.
        KeModelResourceModelSegment_Platform::ms_drawObserver = &RecordDraw;
    }
    void TearDown() override
    {
        // The observer and both switches are statics and outlive the fixture. Resetting them here
        // also covers a test that stopped at a failed ASSERT while a switch was still on.
        KeModelResourceModelSegment_Platform::ms_drawObserver = nullptr;
        KeModelResourceModelSegment::ms_disablePrimCallOnly = false;
        KeModelResourceModelSegment::ms_disableAllRender = false;
        // Resources are unloaded and the manager synchronised while the model manager is still
        // open; it is closed last, the reverse of SetUp.
        m_database.UnloadAll();
        Manager().Synchronise();
        KeModelManager::Close();
    }

    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }
    KeRenderMaterial* Material(const char* name) { return m_database.Find<KeRenderMaterial>(name); }

    // Writes, loads and synchronises before looking the model up, so tests receive it after
    // registration. The default material is the one whose shader has the instance uniform.
    KeModelResourceModel* LoadQuad(const char* material = "test.material.instanced")
    {
        const ModelPack pack = WriteModel(QuadModel("test.model.quad", material));
        EXPECT_EQ(1u, m_database.Load(pack.m_cpu, pack.m_gpu)) << m_database.LastError();
        Manager().Synchronise();
        return m_database.Find<KeModelResourceModel>("test.model.quad");
    }

    // Declared before the database, so it is constructed first and destroyed last: the render
    // manager outlives the resources that were loaded on it.
    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
};
} // namespace

// Loading a model changes the materials it uses. An empty pass 32 receives the depth prepass
// shader and an empty pass 33 the mask one, but a shader given by the material's author stays in
// place.
TEST_F(KeModelResourceModelTest, RegistrationFillsEmptyDepthPassesAndKeepsGivenOnes)
{
    KeModelResourceModel* model = LoadQuad();
    ASSERT_NE(nullptr, model);
    const ModelPack keep = WriteModel(QuadModel("test.model.keep", "test.material.keep"));
    ASSERT_EQ(1u, m_database.Load(keep.m_cpu, keep.m_gpu)) << m_database.LastError();
    Manager().Synchronise();

    KeRenderShaderManager& shaders = Manager().GetShaderManager();
    const KeRenderMaterial* instanced = Material("test.material.instanced");
    EXPECT_EQ(shaders.GetZPrepassShader(), instanced->GetPass(32)->m_shader.Get());
    EXPECT_EQ(shaders.GetMaskZBiasShader(), instanced->GetPass(33)->m_shader.Get());
    const KeRenderMaterial* kept = Material("test.material.keep");
    // Pass 32 of this material came with the tint shader, so it must still be there, while the
    // empty pass 33 beside it is filled as usual.
    EXPECT_EQ(m_database.Find<KeRenderShader>("tint.shader"), kept->GetPass(32)->m_shader.Get());
    EXPECT_NE(nullptr, kept->GetPass(32)->m_pPixelConstants) << "its own constant copy stays";
    EXPECT_EQ(shaders.GetMaskZBiasShader(), kept->GetPass(33)->m_shader.Get());

    // The streams got buffer objects; entities read the rest of the layout.
    EXPECT_TRUE(model->GetVertexStreams()[0].m_platform.HasBufferObject());
    EXPECT_TRUE(model->GetIndexStream(0)->m_platform.HasBufferObject());
    // The model was written with a single index stream, and asking for the other one gives null.
    EXPECT_EQ(nullptr, model->GetIndexStream(1));
    EXPECT_EQ(-3, model->GetSegment(0).m_sortKey);
    EXPECT_EQ(0x5u, model->GetMaterialFlags(0));
    EXPECT_FLOAT_EQ(0.8f, model->GetSegment(0).m_boundingSphere.w);
    EXPECT_FLOAT_EQ(1.0f, model->GetBoundsHalfExtents().x);
}

TEST_F(KeModelResourceModelTest, InstancedSegmentDrawsInBatchesOfTheUniformsMatrices)
{
    KeModelResourceModel* model = LoadQuad();
    ASSERT_NE(nullptr, model);
    std::vector<KeMatrix4> matrices(10, KeMatrix4Identity);
    const KeModelResourceModelSegment& segment = model->GetSegment(0);

    // The limit comes from the shader of the given pass: 16 registers hold four matrices.
    EXPECT_EQ(4u, segment.GetInstanceLimit(Material("test.material.instanced"), 1));
    segment.RenderThreadRender(Context(), matrices.data(), 10, Material("test.material.instanced"), 1);
    // Ten matrices split into batches of 4, 4 and 2. At two triangles a copy, that makes draws of
    // 8, 8 and 4 triangles.
    EXPECT_EQ((std::vector<uint32_t>{8, 8, 4}), g_draws);

    // A pass shader without the instance uniform places one copy per draw.
    g_draws.clear();
    // A limit of 0 means that the shader has no instance uniform, not that nothing may be drawn:
    // the segment falls back to one draw per matrix, ten draws of two triangles.
    EXPECT_EQ(0u, segment.GetInstanceLimit(Material("test.material.plain"), 1));
    segment.RenderThreadRender(Context(), matrices.data(), 10, Material("test.material.plain"), 1);
    EXPECT_EQ(std::vector<uint32_t>(10, 2u), g_draws);

    // Through an instance: its own material copies, the same batches.
    g_draws.clear();
    KeModelResourceModelInstance instance(model);
    ASSERT_EQ(1u, instance.GetMaterialCount());
    // The instance holds a material object of its own rather than sharing the model's, with the
    // full 35 passes.
    EXPECT_NE(model->GetMaterial(0), instance.GetMaterial(0));
    EXPECT_EQ(35u, instance.GetMaterial(0)->GetPassCount());
    instance.RenderThreadRenderSegment(Context(), matrices.data(), 10, 0, 1);
    // The model has one segment, so index 1 is out of range and draws nothing; the call after it
    // passes zero matrices and adds nothing either. Only the first call's batches are expected.
    instance.RenderThreadRenderSegment(Context(), matrices.data(), 10, 1, 1);
    instance.RenderThreadRenderSegment(Context(), matrices.data(), 0, 0, 1);
    EXPECT_EQ((std::vector<uint32_t>{8, 8, 4}), g_draws);
}

TEST_F(KeModelResourceModelTest, SwitchesSkipTheDrawOrTheWholeSegment)
{
    KeModelResourceModel* model = LoadQuad();
    ASSERT_NE(nullptr, model);
    const KeMatrix4 matrices[2] = {KeMatrix4Identity, KeMatrix4Identity};
    KeRenderMaterial* material = Material("test.material.plain");
    const KeModelResourceModelSegment& segment = model->GetSegment(0);

    // Prim calls off: every upload still happens (the program's uniform calls and
    // the world matrix), only the draws are gone.
    KeMatrix4 moved = KeMatrix4Identity;
    moved.Pos() = KeVector4(3.0f, 0.0f, 0.0f, 1.0f);
    // Ends on the moved matrix, so a world matrix with x = 3 shows that the last copy was
    // uploaded.
    const KeMatrix4 second[2] = {KeMatrix4Identity, moved};
    segment.RenderThreadRender(Context(), second, 2, material, 1);
    const uint64_t uploadsWithDraws = KeRenderShader_Platform::GetUniformCallCount();
    ASSERT_EQ(2u, g_draws.size());
    g_draws.clear();
    KeModelResourceModelSegment::ms_disablePrimCallOnly = true;
    // Drawing the identity first takes the world matrix back to x = 0. The 3 checked below can
    // then come only from the next call, made while draws are off.
    segment.RenderThreadRender(Context(), matrices, 1, material, 1);
    segment.RenderThreadRender(Context(), second, 2, material, 1);
    EXPECT_TRUE(g_draws.empty());
    EXPECT_GT(KeRenderShader_Platform::GetUniformCallCount(), uploadsWithDraws);
    EXPECT_FLOAT_EQ(3.0f, Manager().GetWorldMatrix().Pos().x);
    KeModelResourceModelSegment::ms_disablePrimCallOnly = false;

    // All render off: not even the world matrix changes.
    KeModelResourceModelSegment::ms_disableAllRender = true;
    const uint64_t before = KeRenderShader_Platform::GetUniformCallCount();
    // Both matrices are the identity, so any upload would put x back to 0. The 3 left from before
    // shows that the segment returned without touching the world matrix.
    segment.RenderThreadRender(Context(), matrices, 2, material, 1);
    EXPECT_TRUE(g_draws.empty());
    EXPECT_EQ(before, KeRenderShader_Platform::GetUniformCallCount());
    EXPECT_FLOAT_EQ(3.0f, Manager().GetWorldMatrix().Pos().x);
}

TEST_F(KeModelResourceModelTest, BadChunksAreRefusedAndNothingIsRegistered)
{
    const ModelPack sound = WriteModel(QuadModel("test.model.quad", "test.material.plain"));
    const uint32_t payload = 32;
    // Offsets stored in the image count from the payload, which begins at byte 32 of the pack, so
    // the payload position is added to reach the segment and the index stream.
    const uint32_t segment = payload + ReadU32(sound.m_cpu, payload + KeModelResourceModel::k_segmentsOffset);
    const uint32_t indexImage = payload + ReadU32(sound.m_cpu, payload + KeModelResourceModel::k_indexStream0Offset);
    // Each row overwrites a single 32-bit word of a valid pack. Seven triangles are 21 indices,
    // which would fit the 24 for one copy, but four copies need 84. A base vertex of 13 leaves
    // only vertices 13 to 15, and a first index of 4 pushes the 24 needed up to 28.
    const struct
    {
        const char* what;
        uint32_t at;
        uint32_t value;
    } cases[] = {
        {"triangles past the index stream", segment + 72, 7},
        {"base vertex past the vertex stream", segment + 88, 13},
        {"first index past the index stream", segment + 92, 4},
        {"material index out of range", segment + 68, 1},
        {"segment streams past the model's", segment + 64, 2},
        {"segment stream inside an image", segment + 48, ReadU32(sound.m_cpu, segment + 48) + 8},
        {"8-bit index stream", indexImage + 12, 2},
        {"vertex streams past the array", payload + KeModelResourceModel::k_vertexStreamCountOffset, 2},
        {"more materials than slots", payload + KeModelResourceModel::k_materialCountOffset, 2},
        {"run-time record in the image", payload + KeModelResourceModel::k_registrationOffset, 1},
        {"counted image", payload, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Patches a fresh copy each time, so that one damaged word is the sole reason for each
        // refusal.
        std::vector<uint8_t> cpu = sound.m_cpu;
        WriteU32(cpu, c.at, c.value);
        EXPECT_EQ(0u, m_database.Load(cpu, sound.m_gpu));
        EXPECT_EQ(nullptr, m_database.Find<KeModelResourceModel>("test.model.quad"));
    }

    // A material without room for the depth passes would be written past.
    const ModelPack shortPasses = WriteModel(QuadModel("test.model.short", "test.material.short"));
    EXPECT_EQ(0u, m_database.Load(shortPasses.m_cpu, shortPasses.m_gpu));
    EXPECT_NE(std::string(), m_database.LastError());
    EXPECT_EQ(nullptr, m_database.Find<KeModelResourceModel>("test.model.short"));
    Manager().Synchronise();
    // Pass 32 exists in this material and is empty, so it could have been filled. It stays null
    // because the model is refused before any of its material's passes are changed.
    EXPECT_EQ(nullptr, Material("test.material.short")->GetPass(32)->m_shader.Get());

    // The unpatched pack still loads under the same name, so the refused attempts left nothing
    // behind that blocks it.
    EXPECT_EQ(1u, m_database.Load(sound.m_cpu, sound.m_gpu)) << m_database.LastError();
    EXPECT_NE(nullptr, m_database.Find<KeModelResourceModel>("test.model.quad"));
}

// The writer checks the description itself and returns 0, so these faults do not reach a pack. The
// sound description is written first to show that the changes below are what cause the refusals.
TEST(KeModelResourceModelWriteTest, InconsistentDescriptionsAreNotWritten)
{
    const KeModelResourceModel::ChunkDesc sound = QuadModel("test.model.quad", "test.material.plain");
    KeResourceChunkWriter writer;
    writer.AllowExternalReference(Hash("test.material.plain"));
    EXPECT_EQ(1u, KeModelResourceModel::WriteChunk(writer, sound));

    KeModelResourceModel::ChunkDesc outOfRange = sound;
    // There are 16 vertices, so 15 is the highest usable index.
    outOfRange.m_indices[3] = 16;
    KeModelResourceModel::ChunkDesc noMaterial = sound;
    // Segment 0 still needs a material, but the list is now empty.
    noMaterial.m_materialHashes.clear();
    KeModelResourceModel::ChunkDesc ragged = sound;
    // Leaves 255 bytes, which is not a whole number of 16-byte vertices.
    ragged.m_vertices.pop_back();
    KeModelResourceModel::ChunkDesc tooManyTriangles = sound;
    // Three triangles in four copies need 36 indices, and only 24 are present.
    tooManyTriangles.m_segments[0].m_triangleCount = 3;
    for (const KeModelResourceModel::ChunkDesc* bad : {&outOfRange, &noMaterial, &ragged, &tooManyTriangles})
    {
        KeResourceChunkWriter refused;
        refused.AllowExternalReference(Hash("test.material.plain"));
        EXPECT_EQ(0u, KeModelResourceModel::WriteChunk(refused, *bad));
    }
}

TEST_F(KeModelResourceModelTest, DataModelsPackRegistersEveryModelAndLight)
{
    // The shaders pack goes in ahead of the models pack, whose materials draw with its shaders.
    ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
    const std::vector<uint8_t> cpu = KeRenderShaderTest::ReadBuiltPack("models");
    ASSERT_FALSE(cpu.empty()) << "the models pack is built with the tests";
    ASSERT_EQ(1u, m_database.Load(cpu, KeRenderShaderTest::ReadBuiltPackGpu("models"))) << m_database.LastError();
    Manager().Synchronise();

    const struct
    {
        const char* name;
        uint32_t segments;
        uint32_t triangles; // of segment 0, one copy
        uint32_t copies;
    } models[] = {
        {"models.model.cube", 1, 12, 1},    {"models.model.cone", 1, 32, 1},     {"models.model.cones", 1, 32, 4},
        {"models.model.signpost", 2, 12, 1}, {"models.model.carbody", 3, 12, 1}, {"models.model.wheel", 2, 120, 1},
    };
    for (const auto& m : models)
    {
        SCOPED_TRACE(m.name);
        const KeModelResourceModel* model = m_database.Find<KeModelResourceModel>(m.name);
        ASSERT_NE(nullptr, model);
        ASSERT_EQ(m.segments, model->GetSegmentCount());
        EXPECT_EQ(m.triangles, model->GetSegment(0).m_triangleCount);
        EXPECT_EQ(m.copies, model->GetSegment(0).m_instanceCopies);
        for (uint32_t s = 0; s < model->GetMaterialCount(); ++s)
        {
            // Passes 0 to 34, enough to hold the depth passes 32 and 33. That pass 32 has the
            // prepass shader shows that registration also ran for models from the built pack.
            EXPECT_EQ(35u, model->GetMaterial(s)->GetPassCount());
            EXPECT_EQ(Manager().GetShaderManager().GetZPrepassShader(), model->GetMaterial(s)->GetPass(32)->m_shader.Get());
        }
    }
    // The instanced cones place as many as the shader's uniform holds.
    const KeModelResourceModel* cones = m_database.Find<KeModelResourceModel>("models.model.cones");
    EXPECT_EQ(4u, cones->GetSegment(0).GetInstanceLimit(cones->GetMaterial(0), 3));

    const KeModelResourceLight* sun = m_database.Find<KeModelResourceLight>("models.light.sun");
    ASSERT_NE(nullptr, sun);
    EXPECT_EQ(eKeLightType_Directional, sun->GetType());
    EXPECT_EQ(1u, sun->GetFlag());
    const KeModelResourceLight* lamp = m_database.Find<KeModelResourceLight>("models.light.lamp");
    ASSERT_NE(nullptr, lamp);
    // The sphere's radius is in w, as in the light tests.
    EXPECT_FLOAT_EQ(6.0f, lamp->GetBounds().w);
    EXPECT_NE(nullptr, m_database.Find<KeModelResourceLight>("models.light.headlamp"));
    EXPECT_NE(nullptr, m_database.Find<KeModelResourceLight>("models.light.sky"));
}

namespace
{
// Pixel at clip-space (x, y) of the 128 x 96 window.
std::vector<uint8_t> ClipPixel(KeRenderContext& context, float x, float y)
{
    // Maps -1..1 onto the window: (0, 0) gives pixel (64, 48) and (0.9, 0.9) gives (121, 91).
    // Coordinates must stay below 1, since 1 would give column 128, one past the last.
    return KeRenderGeometryTest::RenderThreadReadPixel(context, int((x + 1.0f) * 64.0f), int((y + 1.0f) * 48.0f));
}
} // namespace

TEST_F(KeModelResourceModelTest, DataModelsDrawLitThroughTheirInstances)
{
    ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
    ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("models"), KeRenderShaderTest::ReadBuiltPackGpu("models")))
        << m_database.LastError();
    ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("textures"), KeRenderShaderTest::ReadBuiltPackGpu("textures")))
        << m_database.LastError();
    Manager().Synchronise();
    KeModelResourceModel* cube = m_database.Find<KeModelResourceModel>("models.model.cube");
    KeModelResourceModel* cones = m_database.Find<KeModelResourceModel>("models.model.cones");
    ASSERT_NE(nullptr, cube);
    ASSERT_NE(nullptr, cones);
    KeModelResourceModelInstance cubeInstance(cube);
    KeModelResourceModelInstance coneInstance(cones);
    KeRenderContext& context = Context();

    // An orthographic view into the screen: the cube's -z face is the near one
    // (no mirroring, so front faces keep their winding under back-face culling).
    auto begin = [&]() {
        KeRenderGeometryTest::RenderThreadBeginFrame(context);
        Manager().RenderThreadSetViewMatrix(context, KeMatrix4Identity);
        Manager().RenderThreadSetProjectionMatrix(context, KeMatrix4::Scale(0.8f, 0.8f, 0.4f));
        KeModelResourceLight::RenderThreadSetAmbient(context, KeVector4(0.2f, 0.2f, 0.2f, 0.0f));
    };
    // One directional light travelling along the z row of its matrix.
    auto light = [&](float towardsZ) {
        // A new light is already directional and white, so only its intensity is set; at 1 the
        // colour is uploaded unscaled. It goes into slot 0, the one a pass with a single light
        // reads.
        KeModelResourceLight sun;
        sun.SetIntensity(1.0f);
        KeMatrix4 matrix = KeMatrix4Identity;
        matrix.ZAxis() = KeVector4(0.0f, 0.0f, towardsZ, 0.0f);
        sun.RenderThreadSet(context, 0, matrix);
    };
    const uint32_t oneDirectional = 2; // pass of one light, directional

    begin();
    // With a z row of -1 the near face receives the full light; with 1, further down, it keeps
    // only the ambient part.
    light(-1.0f);
    cubeInstance.RenderThreadRenderSegment(context, &KeMatrix4Identity, 1, 0, oneDirectional);
    const std::vector<uint8_t> lit = ClipPixel(context, 0.0f, 0.0f);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), ClipPixel(context, 0.9f, 0.9f)) << "the clear colour around it";

    begin();
    light(1.0f);
    cubeInstance.RenderThreadRenderSegment(context, &KeMatrix4Identity, 1, 0, oneDirectional);
    const std::vector<uint8_t> away = ClipPixel(context, 0.0f, 0.0f);
    // The cube's material colour (0.85, 0.35, 0.2) survives into the instance
    // (its passes' shaders carry it as their defaults) on the white texture:
    // ambient 0.2 plus the full light facing it, the ambient alone turned away.
    const float colour[3] = {0.85f, 0.35f, 0.2f};
    for (uint32_t c = 0; c < 3; ++c)
    {
        // Red gives 0.85 * 1.2 * 255 = 260, which is clamped to 255; green gives about 107 and
        // blue about 61. Turned away, the three are about 43, 18 and 10.
        const float litValue = colour[c] * 1.2f * 255.0f;
        EXPECT_NEAR(litValue > 255.0f ? 255.0f : litValue, lit[c], 3) << c;
        EXPECT_NEAR(colour[c] * 0.2f * 255.0f, away[c], 2) << c;
    }
    EXPECT_GT(lit[0], 2 * lit[1]) << "the painted block is red, not white";

    // Four instanced cones in one draw, standing on y = -0.5 at four places.
    begin();
    light(-1.0f);
    KeMatrix4 placements[4];
    // The x positions are -0.75, -0.25, 0.25 and 0.75.
    for (uint32_t i = 0; i < 4; ++i)
        placements[i] = KeMatrix4::Translation(KeVector4(-0.75f + 0.5f * float(i), -0.5f, 0.0f, 1.0f));
    g_draws.clear();
    coneInstance.RenderThreadRenderSegment(context, placements, 4, 0, oneDirectional);
    // Four copies of 32 triangles fit the shader's limit of four matrices, so a single draw of 128
    // triangles is expected.
    EXPECT_EQ(std::vector<uint32_t>{32u * 4u}, g_draws);
    for (uint32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // The projection scales x and y by 0.8, so the sample points are scaled as well: x becomes
        // -0.6, -0.2, 0.2 and 0.6. A y of -0.35 lies 0.15 above the cones' base, before scaling.
        const std::vector<uint8_t> pixel = ClipPixel(context, 0.8f * (-0.75f + 0.5f * float(i)), 0.8f * -0.35f);
        EXPECT_GT(pixel[0], 60) << "a lit cone";
    }
    // x = 0 is midway between the second and third cones, so a clear pixel here shows that the
    // copies were placed apart rather than on top of each other.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), ClipPixel(context, 0.0f, 0.8f * -0.35f)) << "between two cones";
}
