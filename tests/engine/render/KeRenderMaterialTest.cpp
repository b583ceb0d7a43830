/*
 * Checks what applying a render material's pass does to shader programs, GL state, uniforms and
 * texture units, by querying GL, reading pixels back and comparing call counters. Tests on the
 * fixture load a shader pack, synchronise so its registration tasks run, build or find a material
 * and apply a pass with RenderThreadSet before looking at the result. State words and uniform
 * values are cached from one application to the next, so the order of steps inside a test matters.
 * The two copy tests create no render manager scope and examine only data held by the material
 * itself.
 */
#include "engine/render/KeRenderMaterial.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
const uint32_t k_vertex = KeRenderShaderDef::k_stageVertex;
const uint32_t k_pixel = KeRenderShaderDef::k_stagePixel;

// A running total that these tests do not reset, so callers read it before and after an action and
// compare the difference.
uint64_t UniformCalls()
{
    return KeRenderShader_Platform::GetUniformCallCount();
}

// Unthreaded, the GL context is current on the test thread, which therefore acts
// as the render thread for the RenderThread... calls below. Packs are registered
// through the renderer's own chunk handlers; Synchronise runs their tasks.
class KeRenderMaterialTest : public ::testing::Test
{
protected:
    KeRenderMaterialTest() : m_scope(0), m_database(1) {}
    // The check sits here because gtest's ASSERT macros cannot be used in a constructor. When it
    // fails, gtest skips the test body but still runs TearDown.
    void SetUp() override { ASSERT_TRUE(m_scope.ok()); }
    void TearDown() override
    {
        // The unregister tasks free the programs while the device is still open.
        m_database.UnloadAll();
        Manager().Synchronise();
    }

    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }

    // Returns a value, which rules out ASSERT macros, so a failed load is only recorded here.
    // Callers must therefore assert that the returned pointer is not null before building a
    // material on it.
    KeRenderShader* LoadTintShader()
    {
        KeResourceChunkWriter writer;
        KeRenderShaderTest::WriteTintShader(writer, "tint");
        EXPECT_EQ(1u, m_database.Load(writer.GetCpu())) << m_database.LastError();
        // Load alone does not finish registration; the tasks it queued run here, before the shader
        // is handed to a test that draws with it.
        Manager().Synchronise();
        return m_database.Find<KeRenderShader>("tint.shader");
    }

    // Draws a quad over the whole window in the vertex colour with the material's
    // pass and returns the window's centre pixel.
    std::vector<uint8_t> DrawQuad(KeRenderMaterial& material, unsigned int pass, uint8_t r, uint8_t g, uint8_t b)
    {
        KeRenderContext& context = Context();
        KeRenderGeometryTest::RenderThreadBeginFrame(context);
        // All three matrices are set before the material because RenderThreadSet uploads the
        // globals, g_worldViewProj among them. With identity matrices no transform is left over
        // from an earlier draw to move the quad off the centre pixel.
        Manager().RenderThreadSetViewMatrix(context, KeMatrix4Identity);
        Manager().RenderThreadSetProjectionMatrix(context, KeMatrix4Identity);
        Manager().RenderThreadSetWorldMatrix(context, KeMatrix4Identity);
        material.RenderThreadSet(context, pass);
        return KeRenderGeometryTest::RenderThreadDrawWindowQuad(context, r, g, b);
    }

    // Members are destroyed in reverse order of declaration, so the scope has to stay above the
    // database for the manager to outlive it.
    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
};

std::vector<uint8_t> Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return std::vector<uint8_t>{r, g, b, a};
}
} // namespace

TEST_F(KeRenderMaterialTest, DataShaderPackCompilesOnFirstUseAndDraws)
{
    const std::vector<uint8_t> pack = KeRenderShaderTest::ReadBuiltPack("shaders");
    ASSERT_FALSE(pack.empty()) << "the shaders pack is built with the tests";
    ASSERT_EQ(1u, m_database.Load(pack)) << m_database.LastError();
    Manager().Synchronise();

    KeRenderMaterial* material = m_database.Find<KeRenderMaterial>("shaders.material.debugposcol");
    ASSERT_NE(nullptr, material);
    ASSERT_EQ(1u, material->GetPassCount());
    KeRenderShaderDef* def = material->GetPass(0)->m_shader->GetDef();
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(0u, def->GetPlatform().GetCompileAttempted()) << "registration compiles nothing";
    EXPECT_EQ(0u, def->GetPlatform().GetProgram());

    EXPECT_EQ(Rgba(255, 0, 0, 255), DrawQuad(*material, 0, 255, 0, 0));
    EXPECT_NE(0u, def->GetPlatform().GetProgram());
    // A second colour through the same program shows that the pixel follows the vertex data and is
    // not left over from the first draw.
    EXPECT_EQ(Rgba(0, 0, 255, 255), DrawQuad(*material, 0, 0, 0, 255));

    // Every engine shader's GLSL builds on this device.
    for (const char* name : {"shadermaskzbias.def.shader", "shaderposcol.def.shader", "shaderposcol2d.def.shader",
                             "shaderposcoluv.def.shader", "shaderposcoluv2d.def.shader", "shaderzprepass.def.shader"})
    {
        SCOPED_TRACE(name);
        KeRenderShaderDef* engineDef = m_database.Find<KeRenderShaderDef>(name);
        ASSERT_NE(nullptr, engineDef);
        // Builds the program directly, without a material or a draw, so shaders that no draw in
        // this test uses are covered too.
        engineDef->RenderThreadEnsureCompiled(Context());
        EXPECT_NE(0u, engineDef->GetPlatform().GetProgram());
    }
    // The odd capitals are deliberate: the same "shaders.material" prefix was found in lower case
    // above, so both lookups succeed only if letter case is ignored.
    EXPECT_NE(nullptr, m_database.Find<KeRenderMaterial>("ShaderS.Material.DebugPosColUv2d"));
}

TEST_F(KeRenderMaterialTest, PassStateWordReachesGL)
{
    KeRenderShader* shader = LoadTintShader();
    ASSERT_NE(nullptr, shader);
    // Each variant clears its fields in the default word before setting new values, so the other
    // fields keep their defaults. In the second case ~0x0E83 clears bits 0-1, 7 and 9-11; then 1
    // in the low bits culls front faces, bit 7 stays clear to stop depth writes, and 4 in bits
    // 9-11 selects GL_GREATER.
    struct Case
    {
        const char* what;
        // In the third case, 0x2 in bits 0-1 turns culling off, bit 2 enables blending, and 0x54
        // in bits 32-39 gives source alpha with one minus source alpha. The fourth clears bit 8
        // for the depth test, and 9 << 18 covers bits 18 and 21, the red and alpha write enables.
        uint64_t word;
        GLint cullEnabled, cullMode, blend, depthTest, depthFunc, depthMask, srcRgb, dstRgb;
        GLboolean red, alpha;
        // The word holds the reference as eight bits starting at bit 54, and the shader constant
        // is that value divided by 255, so 128 is expected as about 0.502.
        float alphaRef;
    } cases[] = {
        {"default", KeRenderBlendState::k_default, 1, GL_BACK, 0, 1, GL_LEQUAL, 1, GL_ONE, GL_ZERO, 1, 1, 0.0f},
        {"front faces culled, greater depth test, no depth writes",
         (KeRenderBlendState::k_default & ~0x0E83ull) | 0x1ull | (4ull << 9), 1, GL_FRONT, 0, 1, GL_GREATER, 0,
         GL_ONE, GL_ZERO, 1, 1, 0.0f},
        {"no culling, alpha blending, alpha reference 128",
         (KeRenderBlendState::k_default & ~(0x7ull | (0xFFull << 32) | (0xFFull << 54))) | 0x2ull | 0x4ull |
             (0x54ull << 32) | (128ull << 54),
         0, GL_BACK, 1, 1, GL_LEQUAL, 1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 1, 1, 128.0f / 255.0f},
        {"no depth test, red and alpha not written", (KeRenderBlendState::k_default & ~((1ull << 8) | (9ull << 18))), 1,
         GL_BACK, 0, 0, GL_LEQUAL, 1, GL_ONE, GL_ZERO, 0, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeRenderMaterial material(shader);
        material.SetPassState(0, KeRenderBlendState(c.word));
        // Puts GL back to the default word before each case, so a field that the pass fails to
        // apply shows up as the default and not as a lucky leftover from the case before.
        Manager().RenderThreadSetBlendState(Context(), KeRenderBlendState(), 1);
        material.RenderThreadSet(Context(), 0);
        GLint value = 0;
        EXPECT_EQ(c.cullEnabled, GLint(glIsEnabled(GL_CULL_FACE)));
        // The face mode is compared only while culling is on; the GL_BACK listed for the case
        // without culling is never looked at.
        if (c.cullEnabled)
        {
            glGetIntegerv(GL_CULL_FACE_MODE, &value);
            EXPECT_EQ(c.cullMode, value);
        }
        EXPECT_EQ(c.blend, GLint(glIsEnabled(GL_BLEND)));
        EXPECT_EQ(c.depthTest, GLint(glIsEnabled(GL_DEPTH_TEST)));
        glGetIntegerv(GL_DEPTH_FUNC, &value);
        EXPECT_EQ(c.depthFunc, value);
        // Four entries because GL_COLOR_WRITEMASK writes red, green, blue and alpha, while the
        // depth query fills just the first.
        GLboolean mask[4] = {0, 0, 0, 0};
        glGetBooleanv(GL_DEPTH_WRITEMASK, mask);
        EXPECT_EQ(c.depthMask, GLint(mask[0]));
        glGetIntegerv(GL_BLEND_SRC_RGB, &value);
        EXPECT_EQ(c.srcRgb, value);
        glGetIntegerv(GL_BLEND_DST_RGB, &value);
        EXPECT_EQ(c.dstRgb, value);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_EQ(c.red, mask[0]);
        EXPECT_EQ(c.alpha, mask[3]);
        // OpenGL ES 2.0 has no fixed-function alpha test, so the reference is read from x of pixel
        // constant 0 in the context and not from a GL query.
        EXPECT_FLOAT_EQ(c.alphaRef, Context().m_pixelConstants.GetConstant(0).x);
    }
    Manager().RenderThreadResetAllStates(Context());
}

TEST_F(KeRenderMaterialTest, ForcedStateReachesGLWhateverTheCacheHolds)
{
    const KeRenderBlendState blended(0x0002A054003E664Eull); // no culling, alpha blending, no depth
    const KeRenderBlendState plain;                          // back faces culled, depth on, no blending
    // The order covers a change in both directions and one repeat, so a forced set is tried both
    // when the previous state differs and when it is identical.
    const KeRenderBlendState sequence[] = {blended, plain, blended, blended, plain};
    for (const KeRenderBlendState& state : sequence)
    {
        Manager().RenderThreadSetBlendState(Context(), state, 1);
        EXPECT_EQ(GLint(state.GetBlendEnable()), GLint(glIsEnabled(GL_BLEND)));
        EXPECT_EQ(GLint(state.GetDepthTest()), GLint(glIsEnabled(GL_DEPTH_TEST)));
        // Cull mode 2 means no culling, so GL_CULL_FACE is expected to be enabled for the other
        // modes.
        EXPECT_EQ(GLint(state.GetCullMode() != 2), GLint(glIsEnabled(GL_CULL_FACE)));
    }
    Manager().RenderThreadResetAllStates(Context());
}

TEST_F(KeRenderMaterialTest, UnchangedConstantsAreNotUploadedAgain)
{
    KeRenderShader* shader = LoadTintShader();
    ASSERT_NE(nullptr, shader);
    KeRenderMaterial material(shader);
    // RenderThreadSetConstant takes an index into the constant table, not a register number, so
    // the declared registers 9 and 3 are translated first.
    const uint32_t bias = shader->GetDef()->GetConstantTable(k_pixel)->FindDeclaredRegister(9);
    const uint32_t tint = shader->GetDef()->GetConstantTable(k_pixel)->FindDeclaredRegister(3);

    // Globals are always sent (two here); locals only when their values moved.
    // g_pad is not used by the program, so it has no location and is never sent.
    struct Step
    {
        const char* what;
        const KeVector4* tintValue;
        uint64_t expectedCalls;
    };
    const KeVector4 green(0.0f, 1.0f, 0.0f, 1.0f);
    // The steps share one material and build on each other's uploads, so they cannot be reordered.
    // The third expects 3 calls: two globals plus g_tint, since g_bias has not moved.
    const Step steps[] = {
        {"first use: both globals, g_tint and g_bias", nullptr, 4},
        {"nothing changed", nullptr, 2},
        {"g_tint changed", &green, 3},
        {"g_tint set to the same value", &green, 2},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.tintValue)
            material.RenderThreadSetConstant(Context(), k_pixel, tint, step.tintValue, 1, 0, 0);
        // Read after the constant is set, so the difference counts only what RenderThreadSet
        // sends.
        const uint64_t before = UniformCalls();
        material.RenderThreadSet(Context(), 0);
        EXPECT_EQ(step.expectedCalls, UniformCalls() - before);
    }
    // The world-matrix update re-sends the per-object matrix even though it is unchanged.
    uint64_t before = UniformCalls();
    material.RenderThreadUpdateWorldMatrixConstants(Context(), 0);
    EXPECT_EQ(1u, UniformCalls() - before);

    // What was uploaded is what draws: white x green tint + g_bias[1].
    EXPECT_EQ(Rgba(0, 255, 0, 255), DrawQuad(material, 0, 255, 255, 255));
    // Written at offset 1, this replaces g_bias[1]. White times the green tint is (0, 1, 0, 1);
    // adding (1, 0, 0, 0) gives (1, 1, 0, 1), hence the yellow pixel with full alpha.
    const KeVector4 red(1.0f, 0.0f, 0.0f, 0.0f);
    material.RenderThreadSetConstant(Context(), k_pixel, bias, &red, 1, 1, 0);
    EXPECT_EQ(Rgba(255, 255, 0, 255), DrawQuad(material, 0, 255, 255, 255));

    // A lost context frees the program; the next use builds it again with fresh
    // caches, so the locals are sent again.
    ASSERT_NE(nullptr, g_pKeRenderManagedResource);
    const uint64_t compiles = KeRenderShader_Platform::GetCompileCount();
    g_pKeRenderManagedResource->FreeResources(Context());
    EXPECT_EQ(0u, shader->GetDef()->GetPlatform().GetProgram());
    // The attempt flag has to be cleared along with the program, otherwise the shader would look
    // as if it had already been tried and the rebuild could be skipped.
    EXPECT_EQ(0u, shader->GetDef()->GetPlatform().GetCompileAttempted());
    g_pKeRenderManagedResource->RestoreResources(Context());
    before = UniformCalls();
    material.RenderThreadSet(Context(), 0);
    EXPECT_EQ(compiles + 1, KeRenderShader_Platform::GetCompileCount());
    EXPECT_EQ(4u, UniformCalls() - before);
    // Still yellow, because the tint and bias live in the material and survive the loss of the
    // program.
    EXPECT_EQ(Rgba(255, 255, 0, 255), DrawQuad(material, 0, 255, 255, 255));
}

TEST_F(KeRenderMaterialTest, PassesThatCannotApplyChangeNothing)
{
    KeRenderShader* shader = LoadTintShader();
    ASSERT_NE(nullptr, shader);
    KeRenderShader* shaders[2] = {shader, nullptr};
    KeRenderMaterial material(shaders, 2);
    // Applying the valid pass first gives a current program and a cached state, which the rejected
    // passes must leave untouched.
    material.RenderThreadSet(Context(), 0);
    const uint32_t program = Context().m_platform.m_currentProgram;
    const uint64_t before = UniformCalls();
    const KeRenderBlendState state = g_pRenderManager->GetPlatform().GetCachedState();
    // Pass 1 has a null shader but gets a state word of its own. If the state were applied before
    // the shader is checked, the cached word would change and the comparison below would fail.
    material.SetPassState(1, KeRenderBlendState(0));
    for (unsigned int pass : {1u, 2u, 100u})
    {
        SCOPED_TRACE(pass);
        material.RenderThreadSet(Context(), pass);
        material.RenderThreadUpdateWorldMatrixConstants(Context(), pass);
        EXPECT_EQ(program, Context().m_platform.m_currentProgram);
        EXPECT_EQ(before, UniformCalls());
        EXPECT_EQ(state.GetWord(), g_pRenderManager->GetPlatform().GetCachedState().GetWord());
    }
}

TEST_F(KeRenderMaterialTest, TexturesBindUpToTheFirstEmptySlot)
{
    KeRenderShader* shader = LoadTintShader();
    ASSERT_NE(nullptr, shader);
    KeRenderMaterial material(shader);
    KeCoreRefPtr<KeRenderTexture> textures[3];
    for (KeCoreRefPtr<KeRenderTexture>& texture : textures)
    {
        texture = KeCoreAllocator::New<KeRenderTexture>();
        KeRenderTextureCreationParams params;
        params.m_width = 4;
        params.m_height = 4;
        params.m_format = KeRenderTextureCreationParams::MakeFormatWord(1, 1);
        texture->RenderThreadCreate(Context(), &params);
    }
    material.SetTexture(0, textures[0]);
    material.SetTexture(1, textures[1]);
    // Slot 2 is left empty on purpose: binding stops there, so the texture in slot 3 must not
    // reach unit 3.
    material.SetTexture(3, textures[2]);
    material.RenderThreadSet(Context(), 0);
    const GLint expectBound[4] = {1, 1, 0, 0};
    // Units the material leaves alone keep the render manager's white texture.
    const GLint white = Manager().GetWhiteTexture() ? GLint(Manager().GetWhiteTexture()->m_platform.m_names[0]) : 0;
    for (GLint unit = 0; unit < 4; ++unit)
    {
        SCOPED_TRACE(unit);
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        GLint name = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        // A unit counts as bound only if its name is neither 0 nor the white texture's. Without a
        // white texture, white is 0 and both comparisons ask the same thing.
        EXPECT_EQ(expectBound[unit], name != 0 && name != white ? 1 : 0);
    }
    glActiveTexture(GL_TEXTURE0);
    // The loop called glActiveTexture directly, behind the context's back. Resetting the
    // remembered unit keeps later binds from relying on a stale value.
    Context().m_platform.m_activeTextureUnit = KeRenderContext_Platform::k_none;
    for (KeCoreRefPtr<KeRenderTexture>& texture : textures)
        texture = nullptr;
    Manager().Synchronise();
}

TEST(KeRenderMaterialCopyTest, InstanceStartsFromShaderDefaultsAndKeepsTheRest)
{
    KeRenderShaderTestDatabase database(0);
    KeResourceChunkWriter writer;
    KeRenderShaderTest::WriteTintShader(writer, "tint");
    ASSERT_EQ(1u, database.Load(writer.GetCpu()));
    KeRenderShader* shader = database.Find<KeRenderShader>("tint.shader");
    ASSERT_NE(nullptr, shader);

    KeRenderContext context;
    KeRenderShader* shaders[2] = {shader, shader};
    KeCoreRefPtr<KeRenderMaterial> source(KeCoreAllocator::New<KeRenderMaterial>(shaders, 2u));
    const KeVector4 changed(0.25f, 0.5f, 0.75f, 1.0f);
    // Only pass 1 is changed, at entry 0, so the checks below can tell the source's edited value
    // from the shader's default of all ones.
    source->RenderThreadSetConstant(context, k_pixel, 0, &changed, 1, 0, 1);
    KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
    KeCoreRefPtr<KeRenderVertexDeclaration> declaration(KeCoreAllocator::New<KeRenderVertexDeclaration>());
    source->SetTexture(2, texture);
    KeRenderSamplerState sampler;
    sampler.m_packed = 0x9;
    sampler.m_colour = 0x11223344u;
    source->SetSamplerState(2, sampler);
    source->SetPassState(1, KeRenderBlendState(0x1234ull));
    source->SetVertexDeclaration(declaration);
    source->SetNames("first", "second");

    KeCoreRefPtr<KeRenderMaterial> copy = source->Instance();
    ASSERT_NE(nullptr, copy.Get());
    ASSERT_NE(source.Get(), copy.Get());
    ASSERT_EQ(2u, copy->GetPassCount());
    EXPECT_EQ(changed, source->GetPass(1)->m_pPixelConstants[0]);
    EXPECT_EQ(KeVector4(1.0f, 1.0f, 1.0f, 1.0f), copy->GetPass(1)->m_pPixelConstants[0]);
    // Each material needs its own constant storage; with a shared array, setting a constant on the
    // copy would also alter the source.
    EXPECT_NE(source->GetPass(1)->m_pPixelConstants, copy->GetPass(1)->m_pPixelConstants);
    EXPECT_EQ(shader, copy->GetPass(0)->m_shader.Get());
    EXPECT_EQ(texture.Get(), copy->GetTexture(2));
    EXPECT_EQ(0x9u, copy->GetSamplerState(2).m_packed);
    EXPECT_EQ(0x11223344u, copy->GetSamplerState(2).m_colour);
    // States are copied pass by pass: pass 1 carries the word set above while pass 0 keeps the
    // default.
    EXPECT_EQ(0x1234ull, copy->GetPass(1)->m_state.GetWord());
    EXPECT_EQ(KeRenderBlendState::k_default, copy->GetPass(0)->m_state.GetWord());
    EXPECT_EQ(declaration.Get(), copy->GetVertexDeclaration());
    EXPECT_TRUE(copy->GetName() == "first");
    EXPECT_TRUE(copy->GetSecondName() == "second");
    // Both materials and the caller hold the texture; dropping the copy leaves two.
    EXPECT_EQ(3u, texture->GetRefCount());
    copy = nullptr;
    EXPECT_EQ(2u, texture->GetRefCount());
}

// Every case gets a fresh material and compares all 11 local pixel registers, so a stray write is
// caught as well as a missing one.
TEST(KeRenderMaterialCopyTest, SetConstantWritesOnlyInsideTheLocalCopy)
{
    KeRenderShaderTestDatabase database(0);
    KeResourceChunkWriter writer;
    KeRenderShaderTest::WriteTintShader(writer, "tint");
    ASSERT_EQ(1u, database.Load(writer.GetCpu()));
    KeRenderShader* shader = database.Find<KeRenderShader>("tint.shader");
    ASSERT_NE(nullptr, shader);
    const KeRenderShaderConstantTable* pixel = shader->GetDef()->GetConstantTable(k_pixel);
    const uint32_t bias = pixel->FindDeclaredRegister(9); // local registers 5-10
    const uint32_t global = 0;                            // g_worldViewProj in the vertex table

    struct Case
    {
        const char* what;
        // A write is all or nothing. With g_bias starting at local register 5, offset 5 and count
        // 1 reaches register 10, the last one; count 2 would also need register 11, so not even
        // register 10 is written.
        uint32_t stage, index, count, offset, pass;
        int firstWritten; // local register, -1 for none
    } cases[] = {
        {"offset 2, count 2 from local register 5", k_pixel, bias, 2, 2, 0, 7},
        {"the last register of the copy", k_pixel, bias, 1, 5, 0, 10},
        {"one register past the copy", k_pixel, bias, 2, 5, 0, -1},
        {"global entry", k_vertex, global, 1, 0, 0, -1},
        {"no entry", k_pixel, 0xFFFFFFFFu, 1, 0, 0, -1},
        {"entry index past the table", k_pixel, 3, 1, 0, 0, -1},
        {"pass past the material", k_pixel, bias, 1, 0, 1, -1},
        {"count 0", k_pixel, bias, 0, 0, 0, -1},
    };
    KeRenderContext context;
    const KeVector4 values[2] = {KeVector4(1.0f, 2.0f, 3.0f, 4.0f), KeVector4(5.0f, 6.0f, 7.0f, 8.0f)};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeRenderMaterial material(shader);
        // Snapshot of the shader defaults, registers 0 to 10, taken before the call because
        // registers outside the written range must still hold them.
        std::vector<KeVector4> before(material.GetPass(0)->m_pPixelConstants,
                                      material.GetPass(0)->m_pPixelConstants + 11);
        material.RenderThreadSetConstant(context, c.stage, c.index, values, c.count, c.offset, c.pass);
        for (uint32_t reg = 0; reg < 11; ++reg)
        {
            // For offset 2 and count 2, firstWritten is 7, so register 7 must hold values[0],
            // register 8 values[1], and the rest their snapshot.
            const bool written = c.firstWritten >= 0 && reg >= uint32_t(c.firstWritten) &&
                                 reg < uint32_t(c.firstWritten) + c.count;
            const KeVector4 expected = written ? values[reg - uint32_t(c.firstWritten)] : before[reg];
            EXPECT_EQ(expected, material.GetPass(0)->m_pPixelConstants[reg]) << "register " << reg;
        }
    }
}
