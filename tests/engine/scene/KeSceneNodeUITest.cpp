/*
 * Checks how a scene node drives a tree of UI controls. One OnUpdate of the node runs both the
 * update and the render traversal of its control, unless updates are switched off or a walk gate
 * answers no for that frame. Gathering and drawing are separate from this and go on while updates
 * are off. A counting canvas stands at the root of the tree and shows which traversals arrived,
 * and a scripted gate supplies fixed answers and counts how often it is asked.
 */
#include "engine/scene/KeSceneNodeUI.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeUIWalkGate.h"
#include "engine/scene/KeSceneRTTI.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

namespace
{
// A canvas that counts the traversals that reach it.
class CountingCanvas : public KeUIControlCanvas
{
public:
    void OnUpdate(float dt) override
    {
        // Counts first and then hands on to the base class, so the canvas still behaves like a
        // normal one.
        ++m_uUpdates;
        m_fLastStep = dt;
        KeUIControlCanvas::OnUpdate(dt);
    }
    void OnRender() override
    {
        ++m_uRenders;
        KeUIControlCanvas::OnRender();
    }
    unsigned int m_uUpdates = 0;
    unsigned int m_uRenders = 0;
    // Starts negative so that a step of 0 could be told from no update at all.
    float m_fLastStep = -1.0f;
};

// The forward pass's list masks, as a view gathers into them.
void UseViewLists(KeSceneNodeRenderContext& renderContext)
{
    const unsigned int masks[] = {KeSceneTaskForward::k_maskUnderlay, KeSceneTaskForward::k_maskOpaque,
                                  KeSceneTaskForward::k_maskAlpha,    KeSceneTaskForward::k_maskCustom,
                                  KeSceneTaskForward::k_maskBloom,    KeSceneTaskForward::k_maskOverlay,
                                  KeSceneTaskForward::k_maskMotionMask};
    // The count has to match the seven masks above. Their order is free, since the tests find the
    // overlay list by its mask.
    renderContext.SetLists(7, masks);
}

class KeSceneNodeUITest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
        m_node = KeCoreAllocator::New<KeSceneNodeUI>();
        m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_node.Get()));
        m_canvas = KeCoreAllocator::New<CountingCanvas>();
    }
    void TearDown() override
    {
        m_scene->RemoveFromParent(1);
        m_node = nullptr;
        m_canvas = nullptr;
    }
    // Declared first, so it is constructed before the node and canvas references and destroyed
    // after them.
    KeUITestManagers m_managers;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeUI> m_node;
    KeCoreRefPtr<CountingCanvas> m_canvas;
};
} // namespace

TEST_F(KeSceneNodeUITest, DefaultsAndTypeRecord)
{
    EXPECT_STREQ("KeSceneNodeUI", m_node->GetNodeName().GetText());
    EXPECT_EQ(8u, m_node->GetListMask());
    EXPECT_EQ(1u, m_node->GetUpdateEnabled());
    EXPECT_EQ(nullptr, m_node->GetUINode());
    // Finding the record by its name shows that the type is registered, as well as having a static
    // record.
    EXPECT_EQ(&KeSceneNodeUI::ms_RTTI, KeSceneRTTI::FindByName("KeSceneNodeUI"));
    EXPECT_EQ(&KeSceneNodeRenderable::ms_RTTI, KeSceneNodeUI::ms_RTTI.GetBase());
}

TEST_F(KeSceneNodeUITest, UpdatesRunTheTreesTraversalsUnlessSwitchedOff)
{
    // Without a control nothing runs and nothing is gathered.
    m_node->OnUpdate();
    KeRenderContext context;
    KeSceneNodeRenderContext renderContext;
    UseViewLists(renderContext);
    m_node->RenderThreadGatherRenderables(context, renderContext);
    for (unsigned int i = 0; i < renderContext.GetListCount(); ++i)
        EXPECT_EQ(0u, renderContext.GetList(i).m_sorted.GetCount()) << i;

    // The step is a static that the node passes on to the control. 0.25 is exact in binary, so it
    // can be compared with EXPECT_EQ.
    KeSceneNodeBase::ms_TimeStep = 0.25f;
    m_node->SetUINode(KeCoreRefPtr<KeUIControlBase>(m_canvas.Get()));
    EXPECT_EQ(m_canvas.Get(), m_node->GetRenderUINode()); // no render manager: stored at once
    m_node->OnUpdate();
    EXPECT_EQ(1u, m_canvas->m_uUpdates);
    // A single OnUpdate of the node causes both traversals; the canvas's OnRender does not wait
    // for RenderThreadRender.
    EXPECT_EQ(1u, m_canvas->m_uRenders);
    EXPECT_EQ(0.25f, m_canvas->m_fLastStep);

    m_node->SetUpdateEnabled(0);
    m_node->OnUpdate();
    EXPECT_EQ(1u, m_canvas->m_uUpdates);
    // Both counters stand still, because the switch stops the two traversals together.
    EXPECT_EQ(1u, m_canvas->m_uRenders);
    // Still gathered, in the overlay list only, and still drawn.
    renderContext.ClearLists();
    m_node->RenderThreadGatherRenderables(context, renderContext);
    for (unsigned int i = 0; i < renderContext.GetListCount(); ++i)
    {
        const bool overlay = renderContext.GetList(i).m_uPassMask == KeSceneTaskForward::k_maskOverlay;
        // The index is added to the message, since a failure would otherwise not say which of the
        // seven lists was wrong.
        EXPECT_EQ(overlay ? 1u : 0u, renderContext.GetList(i).m_sorted.GetCount()) << i;
    }
    m_node->RenderThreadRender(context, renderContext, 0);
    // Puts the shared step back to a sixtieth of a second for the tests that follow.
    KeSceneNodeBase::ms_TimeStep = 1.0f / 60.0f;
}

namespace
{
// Answers from a table, one frame at a time, and counts the questions.
class ScriptedGate : public KeSceneNodeUIWalkGate
{
public:
    // The counter is read before it is raised, so the first question gets entry 0; a fifth would
    // start the table again.
    unsigned int GetWalkNeeded() override { return m_answers[m_uAsked++ % 4]; }
    unsigned int m_answers[4] = {1, 0, 0, 1};
    unsigned int m_uAsked = 0;
};
}

TEST_F(KeSceneNodeUITest, AGateSkipsTheWholeWalkOfTheFramesItAnswersNo)
{
    ScriptedGate gate;
    m_node->SetUINode(KeCoreRefPtr<KeUIControlBase>(m_canvas.Get()));
    m_node->SetWalkGate(&gate);
    // Running totals after each frame for the answers 1, 0, 0, 1: a yes adds one update and one
    // render, a no adds one skipped walk.
    const struct
    {
        unsigned int m_uUpdates;
        unsigned int m_uRenders;
        unsigned int m_uSkipped;
    } k_after[] = {{1, 1, 0}, {1, 1, 1}, {1, 1, 2}, {2, 2, 2}};
    for (const auto& after : k_after)
    {
        m_node->OnUpdate();
        // Set after the update, so the trace shows the question just answered, 1 to 4.
        SCOPED_TRACE(gate.m_uAsked);
        EXPECT_EQ(after.m_uUpdates, m_canvas->m_uUpdates);
        EXPECT_EQ(after.m_uRenders, m_canvas->m_uRenders);
        EXPECT_EQ(after.m_uSkipped, m_node->GetSkippedWalks());
    }
    // Switched off, the gate is not even asked.
    m_node->SetUpdateEnabled(0);
    m_node->OnUpdate();
    // The enabled switch is tested before the gate, so the count stays at the four frames of the
    // loop.
    EXPECT_EQ(4u, gate.m_uAsked);
    // The node was given the address of a local object, so it is detached before that object goes
    // out of scope.
    m_node->SetWalkGate(nullptr);
    m_node->SetUpdateEnabled(1);
    m_node->OnUpdate();
    // Without a gate each enabled update walks the tree: 2 from the loop plus this one.
    EXPECT_EQ(3u, m_canvas->m_uUpdates);
}
