#include "engine/render/KeRenderCompiledResources.h"

#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/resource/KeResourceManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char* const k_containers[] = {"shadermaskzbias", "shaderposcol",     "shaderposcol2d",
                                    "shaderposcoluv",  "shaderposcoluv2d", "shaderzprepass"};

// The resource manager outlives the render manager, as in the application.
struct ResourceManagerScope
{
    ResourceManagerScope() { KeResourceManager::Open(KeResourceManagerParams()); }
    ~ResourceManagerScope() { KeResourceManager::Close(); }
};

const void* FindShader(const char* container)
{
    return g_pKeResourceManager->GetDatabase()
        .FindResourceByName<KeRenderShader>((std::string(container) + ".shader").c_str())
        .Get();
}

const void* FindDefinition(const char* container)
{
    return g_pKeResourceManager->GetDatabase()
        .FindResourceByName<KeRenderShaderDef>((std::string(container) + ".def.shader").c_str())
        .Get();
}
} // namespace

TEST(KeRenderCompiledResourcesTest, ContainersRegisterAtOnceAndComeAgainAfterUnregistering)
{
    ResourceManagerScope resources;
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    // The shader manager, where the render manager opens one, has registered them already.
    const bool registeredByOthers = FindShader("shaderposcol") != nullptr;
    if (!registeredByOthers)
        kerender_RegisterCompiledResources();
    const void* first = FindShader("shaderposcol");
    for (const char* container : k_containers)
    {
        SCOPED_TRACE(container);
        EXPECT_NE(FindShader(container), nullptr);
        EXPECT_NE(FindDefinition(container), nullptr);
    }
    // A second registration while registered changes nothing.
    kerender_RegisterCompiledResources();
    EXPECT_EQ(FindShader("shaderposcol"), first);
    if (registeredByOthers)
        return;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        kerender_UnRegisterCompiledResources();
        for (const char* container : k_containers)
        {
            EXPECT_EQ(FindShader(container), nullptr) << container;
            EXPECT_EQ(FindDefinition(container), nullptr) << container;
        }
        scope.manager().Flush();
        // The bytes registered in place were relocated: a new registration works
        // from fresh copies of the read-only containers.
        kerender_RegisterCompiledResources();
        for (const char* container : k_containers)
            EXPECT_NE(FindShader(container), nullptr) << container;
    }
    kerender_UnRegisterCompiledResources();
    scope.manager().Flush();
}
