#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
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
    KeRenderShaderTestDatabase database(1);
    ASSERT_EQ(1u, database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << database.LastError();
    scope.manager().Synchronise();
    unsigned int linked = 0;
    for (unsigned int type = 0; type < TrackRenderableNode::k_materialCount; ++type)
    {
        for (unsigned int pass = 0; pass < TrackRenderableNode::k_passCount; ++pass)
        {
            const std::string name = std::string(TrackRenderableNode::GetFamilyName(type)) + "." +
                                     TrackRenderableNode::GetVariantName(pass) + ".shader";
            SCOPED_TRACE(name);
            KeRenderShader* shader = database.Find<KeRenderShader>(name.c_str());
            ASSERT_NE(nullptr, shader);
            ASSERT_NE(nullptr, shader->GetDef());
            shader->GetDef()->RenderThreadEnsureCompiled(scope.manager().GetContext());
            EXPECT_NE(0u, shader->GetDef()->GetPlatform().GetProgram());
            linked += shader->GetDef()->GetPlatform().GetProgram() != 0;
        }
    }
    EXPECT_EQ(TrackRenderableNode::k_materialCount * TrackRenderableNode::k_passCount, linked);
    database.UnloadAll();
    scope.manager().Synchronise();
}
