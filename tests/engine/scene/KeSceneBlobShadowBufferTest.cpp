// Blob-shadow buffers filled through a real render manager (headless GL,
// unthreaded: this thread runs the queued tasks at each hand-shake).
#include "engine/scene/KeSceneNodeBlobShadow.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/engine/scene/KeSceneBlobShadowGround.h"

#include <gtest/gtest.h>

#include <memory>

TEST(KeSceneBlobShadowBufferTest, ShadowsOfOneTextureFillOneBufferUnlessBufferUpdatesAreOff)
{
    KeFileManager::Open(KeFileManagerParams());
    KeResourceManager::Open(KeResourceManagerParams());
    {
        // The inner block destroys the node, the ground and the render scope while the file and
        // resource managers are still open.
        KeRenderTestManagerScope scope(0, 2097152, 64, 48);
        ASSERT_TRUE(scope.ok());
        scope.manager().Synchronise();
        KeSceneBlobShadowGround ground;
        KeCoreRefPtr<KeSceneNodeBlobShadow> node(KeCoreAllocator::New<KeSceneNodeBlobShadow>());
        KeSceneNodeBlobShadow::Params params;
        params.m_halfExtent = {1, 0.5f, 2, 0};
        params.m_uCollisionType = 1;
        params.m_uCategoryMask = 1;
        params.m_fDepth = 1.0f;
        KeSceneEffectBlobShadow* a = node->CreateShadow(params);
        // The first shadow was made with the default size. Only the second asks for 400 triangles,
        // and the buffer they share must report that.
        params.m_uBufferSize = 400;
        KeSceneEffectBlobShadow* b = node->CreateShadow(params);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // The params name no texture, so null is the key that finds the shared buffer.
        KeSceneEffectBlobShadowBuffer* buffer = node->FindBuffer(nullptr);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetCapacityTris(), 400u);
        a->AddToWorld(&ground.world);
        b->AddToWorld(&ground.world);
        b->m_worldTransform = KeMatrix4::Translation({4, 0, -4, 1});

        node->OnUpdateFromWindow(nullptr);
        // The render side's counts are read after this hand-shake, once the queued tasks have run.
        scope.manager().Synchronise();
        const unsigned int sent = a->GetVertices().GetCount() + b->GetVertices().GetCount();
        // Keeps the comparison with the sum from passing on two empty shadows.
        ASSERT_GT(a->GetVertices().GetCount(), 0u);
        ASSERT_NE(buffer->RenderThreadGetDecals(), nullptr);
        EXPECT_EQ(buffer->RenderThreadGetDecals()->GetCapacityTris(), 400u);
        EXPECT_EQ(buffer->RenderThreadGetDecals()->GetVerticesWritten(), sent);

        // A shadow of no strength sends nothing; with the switch off nothing draws.
        b->m_fStrength = 0.0f;
        node->OnUpdateFromWindow(nullptr);
        scope.manager().Synchronise();
        // The count falls back to the first shadow's vertices alone, so it covers one update and
        // does not add up over several.
        EXPECT_EQ(buffer->RenderThreadGetDecals()->GetVerticesWritten(), a->GetVertices().GetCount());
        KeSceneEffectBlobShadowBuffer::SetUpdateRenderBuffers(0);
        node->OnUpdateFromWindow(nullptr);
        scope.manager().Synchronise();
        // The switch is static and would stay off for later tests in this process.
        KeSceneEffectBlobShadowBuffer::SetUpdateRenderBuffers(1);
        EXPECT_EQ(buffer->RenderThreadGetDecals()->GetVerticesWritten(), 0u);

        // Both shadows leave the ground's world before the node that owns them is dropped; Flush
        // comes last, while the render manager still exists.
        a->AddToWorld(nullptr);
        b->AddToWorld(nullptr);
        node = nullptr;
        scope.manager().Flush();
    }
    KeResourceManager::Close();
    KeFileManager::Close();
}
