// The runtime-primitives node drawing through a real render manager (headless GL,
// unthreaded, so this thread holds the context and stands in for the render
// thread), the way the track generator's debug view uses it.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeRuntimePrims.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

TEST(KeSceneNodeRuntimePrimsDrawTest, FilledGeometryIsDrawnInTheOverlayListAfterTheHandshake)
{
    KeRenderTestManagerScope scope(0, 2097152, 64, 48);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderContext& context = manager.GetContext();
    {
        KeCoreRefPtr<KeSceneNodeRuntimePrims> node(KeCoreAllocator::New<KeSceneNodeRuntimePrims>());
        ASSERT_EQ(node->OnCreate(100, 0), 1u);
        manager.Synchronise();
        ASSERT_EQ(node->GetRuntimePrimitive()->GetCapacity(), 100u);

        KeSceneNodeRenderContext renderContext;
        const unsigned int masks[] = {8u};
        auto drawAndRead = [&]() {
            KeRenderGeometryTest::RenderThreadBeginFrame(context);
            EXPECT_EQ(KeRenderGeometryTest::RenderThreadUseProgram(context), 1u);
            manager.RenderThreadSetWorldMatrix(context, KeMatrix4::Translation({5, 0, 0, 1}));
            renderContext.SetLists(1, masks);
            renderContext.m_uPass = KeSceneNodeRenderContext::PASS_VIEW;
            node->RenderThreadGatherRenderables(context, renderContext);
            EXPECT_EQ(renderContext.RenderThreadRenderList(context, 0, 0), 1u);
            // Runtime geometry is written in world space.
            EXPECT_EQ(manager.GetWorldMatrix(), KeMatrix4Identity);
            return KeRenderGeometryTest::RenderThreadReadPixel(context, 32, 24);
        };

        // A red triangle list over the whole view (clip space: the test program
        // passes positions through).
        KeRenderRuntimePrimitive::Packet window;
        ASSERT_EQ(node->GetRuntimePrimitive()->GetBuffer(nullptr, eKeRenderPrimitiveType_Triangles, 0, 6, window), 1u);
        const float corners[6][2] = {{-1, -1}, {1, -1}, {-1, 1}, {-1, 1}, {1, -1}, {1, 1}};
        for (unsigned int i = 0; i < 6; ++i)
            window.m_pVertices[i].Set(corners[i][0], corners[i][1], 0, 1, KeCoreColourU8(255, 0, 0), 0, 0);

        const std::vector<uint8_t> black = {0, 0, 0, 255};
        const std::vector<uint8_t> red = {255, 0, 0, 255};
        EXPECT_EQ(drawAndRead(), black);
        manager.Synchronise();
        EXPECT_EQ(drawAndRead(), red);
        manager.Synchronise();
        EXPECT_EQ(drawAndRead(), black);
        node = nullptr;
    }
    KeRenderGeometryTest::ForgetProgram();
    manager.Flush();
}
