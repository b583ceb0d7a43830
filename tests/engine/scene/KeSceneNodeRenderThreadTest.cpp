// The scene nodes' render-thread copies travel through a real render manager
// (headless GL device, render thread running), so this binary opens a display.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

// The Mesa GL driver keeps process-lifetime allocations and is unloaded before
// LeakSanitizer runs, so its leaks cannot be told apart; leak checking is off for
// this binary only (the node tests run with it in engine_scene_tests).
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace
{
KeMatrix4 Move(float x, float y, float z)
{
    return KeMatrix4::Translation({x, y, z, 1.0f});
}
} // namespace

TEST(KeSceneNodeRenderThreadTest, RenderCopiesChangeOnlyWhenTheirTasksHaveRun)
{
    KeRenderTestManagerScope scope(1);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();

    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeRenderable> node(KeCoreAllocator::New<KeSceneNodeRenderable>());
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
    node->SetLocalTransform(Move(4, 5, 6));
    const uint32_t countBefore = node->GetRefCount();

    scene->TraverseUpdate();
    scene->UpdateWorldTransforms();
    node->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 0);
    node->ChangeRenderLayer(-100);
    node->UpdateWorldBoundingSphere(KeAABB_MinMax{{0, 0, 0, 0}, {2, 0, 0, 0}});
    KeSceneNodeBase::SetTimeStep(0.25f);

    // Game-thread copies change at once; the render copies wait for their tasks,
    // which hold the node meanwhile.
    EXPECT_EQ(node->GetWorldTransform(), Move(4, 5, 6));
    EXPECT_EQ(node->GetRenderWorldTransform(), KeMatrix4());
    EXPECT_EQ(node->GetGameRenderFlags() & KeSceneNodeRenderable::k_flagShadowCast, 0u);
    EXPECT_NE(node->GetRenderFlags() & KeSceneNodeRenderable::k_flagShadowCast, 0u);
    EXPECT_EQ(node->GetRenderLayer(), 0);
    EXPECT_EQ(node->GetRenderBoundingSphere().w, 0.0f);
    EXPECT_GT(node->GetRefCount(), countBefore + 1);

    // The game thread builds the parity the render thread does not read.
    const uint32_t building = manager.GetParity() == 0 ? 1u : 0u;
    EXPECT_EQ(scene->GetRenderList(building, KeSceneNodeScene::k_kindAll).GetCount(), 1u);
    EXPECT_EQ(scene->GetRenderList(1 - building, KeSceneNodeScene::k_kindAll).GetCount(), 0u);

    manager.Flush();
    EXPECT_EQ(node->GetRenderWorldTransform(), Move(4, 5, 6));
    EXPECT_EQ(node->GetRenderFlags() & KeSceneNodeRenderable::k_flagShadowCast, 0u);
    EXPECT_EQ(node->GetRenderLayer(), -100);
    EXPECT_EQ(node->GetRenderBoundingSphere().w, 1.0f);
    EXPECT_EQ(KeSceneNodeBase::ms_rtTimeStep, 0.25f);
    EXPECT_EQ(node->GetRefCount(), countBefore + 3); // the tasks let go; the three render lists still hold it

    // After the hand-shakes the parity has moved on: the next frame fills the other lists.
    scene->TraverseUpdate();
    const uint32_t next = manager.GetParity() == 0 ? 1u : 0u;
    EXPECT_EQ(scene->GetRenderList(next, KeSceneNodeScene::k_kindAll).GetCount(), 1u);
    scene->RemoveFromParent(1);
    manager.Flush();
}

TEST(KeSceneNodeRenderThreadTest, MovedNodesNeverKeepAStaleRenderCopyWhenTheRingIsFull)
{
    // 60 moves do not fit in a 4096-byte ring with the frame's own records: the
    // tasks that do not fit must still run, in order, so every render copy ends
    // at its node's last world transform.
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded, 4096);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        std::vector<KeCoreRefPtr<KeSceneNodeRenderable>> nodes;
        for (uint32_t i = 0; i < 60; ++i)
        {
            nodes.emplace_back(KeCoreAllocator::New<KeSceneNodeRenderable>());
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(nodes.back().Get()));
        }
        for (uint32_t frame = 0; frame < 3; ++frame)
        {
            for (uint32_t i = 0; i < nodes.size(); ++i)
                nodes[i]->SetLocalTransform(Move(float(i), float(frame), 1.0f));
            scene->TraverseUpdate();
            scene->UpdateWorldTransforms();
            manager.Synchronise();
        }
        manager.Flush();
        for (uint32_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(nodes[i]->GetRenderWorldTransform(), Move(float(i), 2.0f, 1.0f)) << "node " << i;
        EXPECT_GT(manager.GetSpillCount(), 0u);
        EXPECT_EQ(manager.GetOverflowCount(), 0u);
        scene->RemoveFromParent(1);
        manager.Flush();
    }
}
