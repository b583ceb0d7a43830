#include "engine/scene/KeSceneNodeRuntimePrims.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderDebugText.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/scene/KeSceneNodeScene.h"

#include <gtest/gtest.h>

// Without a render manager nothing is queued: a primitive made by OnCreate stays
// uncreated (its requests fail) and a replaced one is freed at once, which is
// enough to follow the node's own rules here; drawing through a running manager
// is covered with the runtime primitive itself.
namespace
{
class KeSceneNodeRuntimePrimsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_node = KeCoreAllocator::New<KeSceneNodeRuntimePrims>();
        // An overlay list, a view list, an overlay list that also takes other bits,
        // and a shadow list.
        const unsigned int masks[] = {8u, 1u, 8u | 2u | 16u, 4u};
        m_renderContext.SetLists(4, masks);
    }

    unsigned int Gathered(unsigned int list) const { return m_renderContext.GetList(list).m_sorted.GetCount(); }

    KeRenderContext m_context;
    KeSceneNodeRenderContext m_renderContext;
    KeCoreRefPtr<KeSceneNodeRuntimePrims> m_node;
};
} // namespace

TEST_F(KeSceneNodeRuntimePrimsTest, IsARenderableRecordedByItsOwnName)
{
    EXPECT_EQ(m_node->GetDerivedFrom(KeSceneNodeRenderable::ms_RTTI), 1u);
    EXPECT_EQ(m_node->GetDerivedFrom(KeSceneNodeTransform::ms_RTTI), 1u);
    EXPECT_EQ(m_node->GetActualClassRTTI(), &KeSceneNodeRuntimePrims::ms_RTTI);
    EXPECT_EQ(KeSceneRTTI::FindByName("KeSceneNodeRuntimePrims"), &KeSceneNodeRuntimePrims::ms_RTTI);
    EXPECT_EQ(KeSceneNodeRuntimePrims::ms_RTTI.GetBase(), &KeSceneNodeRenderable::ms_RTTI);
    KeSceneNodeBase* made = static_cast<KeSceneNodeBase*>(KeSceneNodeRuntimePrims::ms_RTTI.GetFactory()());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetActualClassRTTI(), &KeSceneNodeRuntimePrims::ms_RTTI);
    KeCoreAllocator::Delete(made);
}

TEST_F(KeSceneNodeRuntimePrimsTest, GathersNothingBeforeOnCreate)
{
    m_renderContext.m_uPass = KeSceneNodeRenderContext::PASS_VIEW;
    m_node->RenderThreadGatherRenderables(m_context, m_renderContext);
    for (unsigned int list = 0; list < 4; ++list)
        EXPECT_EQ(Gathered(list), 0u);
    EXPECT_EQ(m_node->GetRuntimePrimitive(), nullptr);
    // Drawing without anything to draw is harmless.
    m_node->RenderThreadRender(m_context, m_renderContext, 0);
}

TEST_F(KeSceneNodeRuntimePrimsTest, GathersIntoOverlayListsOfViewPassesOnly)
{
    m_node->OnCreate(100, 0);
    ASSERT_NE(m_node->GetRuntimePrimitive(), nullptr);
    m_node->ChangeRenderLayer(7);

    struct Case
    {
        unsigned int m_pass;
        unsigned int m_entries; // in each overlay list
    };
    const Case cases[] = {
        {KeSceneNodeRenderContext::PASS_VIEW, 1},          {KeSceneNodeRenderContext::PASS_SHADOW_MAP, 0},
        {KeSceneNodeRenderContext::PASS_DEPTH_PREPASS, 0}, {KeSceneNodeRenderContext::PASS_CUBE_MAP_FACE, 0},
        {KeSceneNodeRenderContext::PASS_BLOOM, 0},         {KeSceneNodeRenderContext::PASS_MOTION_BLUR_MASK, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_pass);
        m_renderContext.ClearLists();
        m_renderContext.m_uPass = c.m_pass;
        m_node->RenderThreadGatherRenderables(m_context, m_renderContext);
        EXPECT_EQ(Gathered(0), c.m_entries);
        EXPECT_EQ(Gathered(1), 0u);
        EXPECT_EQ(Gathered(2), c.m_entries);
        EXPECT_EQ(Gathered(3), 0u);
        if (c.m_entries)
        {
            const auto& entry = m_renderContext.GetList(0).m_sorted[0];
            EXPECT_EQ(entry.m_key.m_iLayer, 7);
            EXPECT_EQ(entry.m_key.m_fDepth, 0.0f);
            EXPECT_EQ(entry.m_value.m_uData, 0u);
            EXPECT_EQ(entry.m_value.m_pRenderable, m_node.Get());
        }
    }
}

TEST_F(KeSceneNodeRuntimePrimsTest, OnCreateAgainReplacesThePrimitive)
{
    // Without a render manager the creation cannot be queued: reported, and the
    // primitive refuses requests rather than handing out memory it does not have.
    EXPECT_EQ(m_node->OnCreate(100, 0), 0u);
    KeRenderRuntimePrimitive* first = m_node->GetRuntimePrimitive();
    ASSERT_NE(first, nullptr);
    KeRenderRuntimePrimitive::Packet window;
    EXPECT_EQ(first->GetBuffer(nullptr, eKeRenderPrimitiveType_Lines, 0, 2, window), 0u);

    m_node->OnCreate(50, 1);
    EXPECT_NE(m_node->GetRuntimePrimitive(), nullptr);
    // The node keeps exactly one primitive alive: the class list holds one per node.
    unsigned int live = 0;
    for (KeRenderRuntimePrimitive* p = KeRenderRuntimePrimitive::ms_linkedList.GetHead(); p; p = p->m_pLinkedListNext)
        ++live;
    EXPECT_EQ(live, 1u);
    m_node = nullptr;
    EXPECT_EQ(KeRenderRuntimePrimitive::ms_linkedList.GetHead(), nullptr);
}

TEST_F(KeSceneNodeRuntimePrimsTest, TextComesWithOnCreateWhenAskedAndIsReplacedWithThePrimitive)
{
    auto liveTexts = []() {
        unsigned int live = 0;
        for (KeRenderDebugText* t = KeRenderDebugText::ms_linkedList.GetHead(); t; t = t->m_pLinkedListNext)
            ++live;
        return live;
    };
    m_node->OnCreate(10, 0);
    EXPECT_EQ(m_node->GetDebugText(), nullptr);
    m_node->OnCreate(10, 1);
    KeRenderDebugText* first = m_node->GetDebugText();
    ASSERT_NE(first, nullptr);
    m_node->OnCreate(10, 1);
    EXPECT_NE(m_node->GetDebugText(), nullptr);
    EXPECT_EQ(liveTexts(), 1u);
    m_node->OnCreate(10, 0);
    EXPECT_EQ(m_node->GetDebugText(), nullptr);
    EXPECT_EQ(liveTexts(), 0u);
    m_node->OnCreate(10, 1);
    m_node = nullptr;
    EXPECT_EQ(liveTexts(), 0u);
}

TEST_F(KeSceneNodeRuntimePrimsTest, ReachesTheOverlayListThroughItsScene)
{
    // The track generator's use: made, created, then put under a node of a scene;
    // the scene's traversal lists it and a view gather takes it from there.
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeTransform> owner(KeCoreAllocator::New<KeSceneNodeTransform>());
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(owner.Get()));
    m_node->OnCreate(100, 0);
    owner->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_node.Get()));
    scene->TraverseUpdate();

    m_renderContext.m_uPass = KeSceneNodeRenderContext::PASS_VIEW;
    unsigned int asked = 0;
    for (unsigned int parity = 0; parity < 2; ++parity)
        asked += m_renderContext.RenderThreadGather(m_context, *scene, parity, KeSceneNodeScene::k_kindAll);
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(Gathered(0), 1u);
    scene->RemoveFromParent(1);
}
