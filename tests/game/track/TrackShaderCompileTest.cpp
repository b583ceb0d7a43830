/*
 * Loads shader packs into a test database, one built pack in the first test and seven compiled-in
 * byte arrays in the second, then has the driver compile the programs they hold. Both tests keep
 * one order: load, Synchronise, find each shader by name, compile it by a direct call, and take a
 * nonzero program id as proof of linking. Unloading and a second Synchronise come last, while the
 * manager is still alive.
 */
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "game/flow/KeRacingGameCompiledShaders.h"
#include "game/track/TrackRenderableNode.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>

// Every program of the seven road and terrain families compiles and links on
// the GL ES driver, under the names the node looks them up by.
TEST(TrackShaderCompileTest, EveryTrackProgramCompilesAndLinks)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    // Declared after the scope, so it is destroyed before the manager it works with.
    KeRenderShaderTestDatabase database(1);
    ASSERT_EQ(1u, database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << database.LastError();
    scope.manager().Synchronise();
    unsigned int linked = 0;
    for (unsigned int type = 0; type < TrackRenderableNode::k_materialCount; ++type)
    {
        for (unsigned int pass = 0; pass < TrackRenderableNode::k_passCount; ++pass)
        {
            // Family, dot, variant, then the extension, as in
            // "trackshaderterrain.shadow_dir.shader".
            const std::string name = std::string(TrackRenderableNode::GetFamilyName(type)) + "." +
                                     TrackRenderableNode::GetVariantName(pass) + ".shader";
            SCOPED_TRACE(name);
            KeRenderShader* shader = database.Find<KeRenderShader>(name.c_str());
            ASSERT_NE(nullptr, shader);
            ASSERT_NE(nullptr, shader->GetDef());
            shader->GetDef()->RenderThreadEnsureCompiled(scope.manager().GetContext());
            // A failed link does not stop the loops, so one run reports every such program; a
            // missing shader or definition ends the test at once.
            EXPECT_NE(0u, shader->GetDef()->GetPlatform().GetProgram());
            linked += shader->GetDef()->GetPlatform().GetProgram() != 0;
        }
    }
    EXPECT_EQ(TrackRenderableNode::k_materialCount * TrackRenderableNode::k_passCount, linked);
    database.UnloadAll();
    scope.manager().Synchronise();
}

// The game's compiled-in programs (stage card, racing line, minimap, the four
// weather-cone layer counts) compile and link, each found under its name.
TEST(TrackShaderCompileTest, CompiledInTrackProgramsCompileAndLink)
{
    struct Blob
    {
        const char* m_name;
        const uint8_t* m_bytes;
        uint32_t m_size;
    };
// One argument gives both the look-up name and the symbols: KE_BLOB(minimapshader) becomes
// "minimapshader.shader", __minimapshader_shader_cpu_ptr and __minimapshader_shader_cpu_size.
#define KE_BLOB(name) {#name ".shader", __##name##_shader_cpu_ptr, __##name##_shader_cpu_size}
    const Blob blobs[] = {KE_BLOB(globaluitracktextureshader), KE_BLOB(racinglineshader), KE_BLOB(minimapshader),
                          KE_BLOB(weathercone1), KE_BLOB(weathercone2), KE_BLOB(weathercone3),
                          KE_BLOB(weathercone4)};
#undef KE_BLOB
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderShaderTestDatabase database(1);
    for (const Blob& blob : blobs)
        ASSERT_EQ(1u, database.Load(std::vector<uint8_t>(blob.m_bytes, blob.m_bytes + blob.m_size)))
            << blob.m_name << ": " << database.LastError();
    scope.manager().Synchronise();
    for (const Blob& blob : blobs)
    {
        SCOPED_TRACE(blob.m_name);
        KeRenderShader* shader = database.Find<KeRenderShader>(blob.m_name);
        ASSERT_NE(nullptr, shader);
        ASSERT_NE(nullptr, shader->GetDef());
        shader->GetDef()->RenderThreadEnsureCompiled(scope.manager().GetContext());
        EXPECT_NE(0u, shader->GetDef()->GetPlatform().GetProgram());
    }
    database.UnloadAll();
    scope.manager().Synchronise();
}
