// Entities of the demo pack over the built shader and model packs, gathered and
// drawn through a real (unthreaded) render manager.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/linux/KeModelResourceModelSegment_Platform.h"
#include "engine/scene/KeSceneEntityGather.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/engine/scene/KeSceneDebugRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Namespace-level because the draw observer is a plain function with no object to write to. Tests
// clear it before the draws they want to count.
std::vector<uint32_t> g_draws; // triangles per draw call
void RecordDraw(uint32_t triangles, uint32_t)
{
    g_draws.push_back(triangles);
}

// A bulky task argument for filling the render manager's ring. Its size matters and its contents
// do not, as RunFiller ignores it.
struct Filler
{
    unsigned char m_bytes[4000];
};
void RunFiller(KeRenderContext&, Filler*) {}

class KeSceneNodeEntityDrawTest : public ::testing::Test
{
protected:
    KeSceneNodeEntityDrawTest() : m_scope(0), m_database(1) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        // The handlers go in before the packs, because they are what turns the packs' model and
        // entity chunks into usable resources.
        m_database.InstallModelHandlers();
        KeSceneNodeImage::InstallHandlers(m_database.Database());
        // The packs load from the bottom up: shaders, then the models drawn with them, then the
        // entities placing those models. A failed load ends the set-up and the test body is not
        // run.
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("models"),
                                      KeRenderShaderTest::ReadBuiltPackGpu("models")))
            << m_database.LastError();
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("entities"),
                                      KeRenderShaderTest::ReadBuiltPackGpu("entities")))
            << m_database.LastError();
        // Drains the render queue, so nothing left from loading runs once the observer is in
        // place.
        m_scope.manager().Synchronise();
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
        g_draws.clear();
        KeModelResourceModelSegment_Platform::ms_drawObserver = &RecordDraw;
    }
    void TearDown() override
    {
        // The observer is a static that outlives the fixture, so it is cleared before anything
        // else is torn down.
        KeModelResourceModelSegment_Platform::ms_drawObserver = nullptr;
        // TearDown also runs when an assertion in SetUp failed, and then the scene may never have
        // been made.
        if (m_scene)
            m_scene->RemoveFromParent(1);
        m_scene = nullptr;
        // The scene goes first, then the queue is flushed, and only then are the packs unloaded,
        // so no queued work still refers to their data.
        m_scope.manager().Flush();
        KeSceneNodeImage::RemoveHandlers(m_database.Database());
        m_database.UnloadAll();
        m_scope.manager().Synchronise();
    }

    // Looks up "entities.entity." plus the name and instances it into the scene. ASSERT macros
    // need a void function, so a missing definition is reported with EXPECT and returned as null;
    // callers must check the result. The cast relies on the name being that of an entity.
    KeCoreRefPtr<KeSceneNodeEntity> Demo(const char* name)
    {
        KeCoreRefPtr<KeSceneNodeBase> definition = KeSceneNodeImage::FindDefinition(
            m_database.Database(), (std::string("entities.entity.") + name).c_str());
        EXPECT_NE(definition, nullptr) << name;
        if (!definition)
            return nullptr;
        KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(name, m_scene);
        return KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
    }
    KeCoreRefPtr<KeSceneNodeEntity> Tower() { return Demo("tower"); }
    // Moves placement p's root record and marks it for the next transform update.
    static void PlaceRoot(KeSceneNodeEntity& entity, uint32_t p, float x)
    {
        // A placement's nodes lie one after another from m_uFirstNode in record order, so the
        // first one is its root record.
        entity.GetNode(entity.GetInstance(p).m_uFirstNode).m_local = KeMatrix4::Translation({x, 0, 0, 1});
        entity.GetInstance(p).m_uDirty = 1;
        entity.SetWorldDirty(1);
    }
    // One game frame: flags and pending placements first, transforms second, then a wait for the
    // render side. Only after that wait may a test read the render copies or gather from them.
    void Frame(KeSceneNodeEntity& entity)
    {
        entity.OnUpdate();
        entity.OnUpdateWorldTransform();
        m_scope.manager().Synchronise();
    }

    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
};

// Items are raw bytes in the scratch buffer, found by offset. The first word packs flags and the
// node count, and memcpy reads it without assuming alignment.
uint32_t NodeCount(const KeSceneNodeRenderContext& rc, uint32_t offset)
{
    uint32_t header;
    std::memcpy(&header, rc.m_pScratch + offset, 4);
    return (header >> KeSceneEntityGather::k_itemCountShift) & KeSceneEntityGather::k_itemCountMask;
}
} // namespace

TEST_F(KeSceneNodeEntityDrawTest, PlacementsOfASegmentShareOneItemAndOneDrawList)
{
    KeCoreRefPtr<KeSceneNodeEntity> tower = Tower();
    ASSERT_NE(tower, nullptr);
    ASSERT_EQ(tower->GetEntityDefinition()->GetRecordCount(), 4u);
    ASSERT_EQ(tower->AddInstance(), 1u);
    ASSERT_EQ(tower->AddInstance(), 2u);
    // Placement 0 stays where the definition puts it, so the three placements stand at three
    // different places.
    PlaceRoot(*tower, 1, 10.0f);
    PlaceRoot(*tower, 2, 20.0f);
    const KeVector4 centre = tower->m_boundsCentre;
    Frame(*tower);
    EXPECT_EQ(tower->m_boundsCentre, centre) << "later placements leave the local bounds alone";
    ASSERT_EQ(tower->GetRenderInstanceCount(), 3u);
    const uint32_t third = tower->GetRenderInstance(2).m_uFirstNode;
    EXPECT_EQ(tower->GetRenderNode(third).m_world, tower->GetNode(tower->GetInstance(2).m_uFirstNode).m_world);
    // Strictly more than 20: the root's local x of 20 is combined with a further transform and is
    // not the world position itself.
    EXPECT_GT(tower->GetRenderNode(third).m_world.Pos().x, 20.0f);

    KeSceneNodeRenderContext rc;
    const unsigned int masks[] = {0x14, 0x80000012};
    // Two lists are set up: in the checks below, the first receives the opaque segments and the
    // second the blended ones.
    rc.SetLists(2, masks);
    KeRenderContext& context = m_scope.manager().GetContext();
    tower->RenderThreadGatherRenderables(context, rc);
    // Four single-segment opaque models: four items of three nodes; nothing blended.
    ASSERT_EQ(rc.GetList(0).m_drawOrder.GetCount(), 4u);
    EXPECT_EQ(rc.GetList(1).m_sorted.GetCount(), 0u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(NodeCount(rc, rc.GetList(0).m_drawOrder[i].m_uData), 3u) << i;
    // Four items of three nodes each give 4 x 3 = 12 draws.
    for (uint32_t i = 0; i < 4; ++i)
        tower->RenderThreadRender(context, rc, rc.GetList(0).m_drawOrder[i].m_uData);
    // The tower's materials place one copy per draw.
    EXPECT_EQ(g_draws.size(), 12u) << "every node of every item reaches the screen";

    // A disabled root record takes its placement's whole stack out; the items stay.
    tower->GetNode(tower->GetInstance(1).m_uFirstNode).m_uEnabled = 0;
    // The changed flag is announced twice, on the placement and on the entity, before the frame
    // that evaluates it.
    tower->GetInstance(1).m_uEnabledChanged = 1;
    tower->m_uEnabledStatusChanged = 1;
    Frame(*tower);
    // Without clearing, the second gather would add to the four items of the first and the count
    // below would be eight.
    rc.ClearLists();
    tower->RenderThreadGatherRenderables(context, rc);
    ASSERT_EQ(rc.GetList(0).m_drawOrder.GetCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(NodeCount(rc, rc.GetList(0).m_drawOrder[i].m_uData), 2u) << i;

    // A later append to the scratch buffer leaves the gathered items readable.
    ASSERT_NE(rc.AllocScratch(4096), nullptr);
    g_draws.clear();
    // An item is named by its offset from the start of the scratch buffer, not by a pointer, so
    // the offset stays good even if the buffer moves when it grows.
    tower->RenderThreadRender(context, rc, rc.GetList(0).m_drawOrder[0].m_uData);
    ASSERT_FALSE(g_draws.empty());
}

// A full ring never refuses a task for want of room (the writer waits for the
// render thread, or spills to the overflow chain when it cannot): placement
// adds, matrices and enabled flags sent behind many rings' worth of tasks all
// arrive.
TEST_F(KeSceneNodeEntityDrawTest, UpdatesQueuedBehindAFullRingAllArrive)
{
    KeCoreRefPtr<KeSceneNodeEntity> tower = Tower();
    ASSERT_NE(tower, nullptr);
    // Settles the first placement before the ring is filled, so that everything checked later was
    // sent behind the fillers.
    Frame(*tower);
    KeRenderManager& manager = m_scope.manager();
    static Filler filler;
    uint32_t queued = 0;
    // The bound is needed because a ring that never refuses would keep this loop running forever.
    // The argument is 4000 bytes long, so 4096 tasks stand for about 16 million bytes.
    while (queued < 4096 && manager.AddTaskStatic(&RunFiller, filler))
        ++queued;
    ASSERT_EQ(queued, 4096u) << "no task refused while the ring is full";

    ASSERT_EQ(tower->AddInstance(), 1u);
    PlaceRoot(*tower, 0, 5.0f);
    // The same steps as Frame but without the wait, so the updates really queue up behind the
    // fillers.
    tower->OnUpdate();
    tower->OnUpdateWorldTransform();

    manager.Synchronise();
    // A second frame after the drain lets the entity settle its own bookkeeping; the pending
    // counters checked next must then be back at zero.
    Frame(*tower);
    EXPECT_EQ(tower->GetPendingAddCount(), 0u);
    EXPECT_EQ(tower->GetInstance(0).m_uMatricesPending, 0u);
    EXPECT_EQ(tower->GetInstance(1).m_uEnabledChanged, 0u);
    ASSERT_EQ(tower->GetRenderInstanceCount(), 2u);
    EXPECT_FLOAT_EQ(tower->GetRenderNode(0).m_world.Pos().x, tower->GetNode(0).m_world.Pos().x);
    EXPECT_NE(tower->GetRenderInstance(1).m_sphere.w, 0.0f) << "the new placement's sphere arrived";
}

TEST_F(KeSceneNodeEntityDrawTest, BlendedSegmentsSortPerPlacementAndBackdropsDrawFirst)
{
    KeCoreRefPtr<KeSceneNodeEntity> glass = Demo("glass");
    KeCoreRefPtr<KeSceneNodeEntity> hills = Demo("hills");
    ASSERT_TRUE(glass && hills);
    ASSERT_EQ(glass->AddInstance(), 1u);
    PlaceRoot(*glass, 1, 6.0f);
    Frame(*glass);
    Frame(*hills);

    KeSceneNodeRenderContext rc;
    const unsigned int masks[] = {0x14, 0x80000012};
    rc.SetLists(2, masks);
    KeRenderContext& context = m_scope.manager().GetContext();
    // The glass is gathered before the hills on purpose: finding the hills at the head of the list
    // shows that backdrops are moved to the front and not just drawn in gather order.
    glass->RenderThreadGatherRenderables(context, rc);
    hills->RenderThreadGatherRenderables(context, rc);

    // Opaque: the backdrop ring in front, then the two feet (both placements each).
    const KeSceneNodeRenderContext::RenderList& opaque = rc.GetList(0);
    ASSERT_EQ(opaque.m_drawOrder.GetCount(), 3u);
    EXPECT_EQ(opaque.m_drawOrder[0].m_pRenderable, hills.Get());
    uint32_t header;
    std::memcpy(&header, rc.m_pScratch + opaque.m_drawOrder[0].m_uData, 4);
    EXPECT_EQ(header & KeSceneEntityGather::k_itemBackdrop, KeSceneEntityGather::k_itemBackdrop);
    EXPECT_EQ(NodeCount(rc, opaque.m_drawOrder[1].m_uData), 2u);
    EXPECT_EQ(opaque.m_sorted.GetCount(), 0u);

    // Alpha: the blended pane, one sorted entry of one node per placement.
    const KeSceneNodeRenderContext::RenderList& alpha = rc.GetList(1);
    EXPECT_EQ(alpha.m_drawOrder.GetCount(), 0u);
    // Blended surfaces have to be drawn in depth order, and two placements can lie at different
    // depths, so they cannot share an item. One pane in two placements gives two entries.
    ASSERT_EQ(alpha.m_sorted.GetCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        std::memcpy(&header, rc.m_pScratch + alpha.m_sorted[i].m_value.m_uData, 4);
        // In the low four bits, 8 is a node count of one and the lower three bits are flags.
        // Comparing them together also shows that no flag other than the shadow one is set.
        EXPECT_EQ(header & 0xFu, 8u | KeSceneEntityGather::k_itemReceives) << "one node, receives shadows";
    }

    // The backdrop draws, on the eye, with the view's projection restored after it.
    const KeMatrix4 projection = m_scope.manager().GetProjectionMatrix();
    g_draws.clear();
    hills->RenderThreadRender(context, rc, opaque.m_drawOrder[0].m_uData);
    EXPECT_EQ(g_draws.size(), 1u);
    // The backdrop is drawn with a projection of its own; if that stayed set, whatever is drawn
    // next in the view would use it.
    EXPECT_EQ(m_scope.manager().GetProjectionMatrix(), projection);
}

TEST_F(KeSceneNodeEntityDrawTest, DebugBoxesShowTheEntityAndEveryNode)
{
    KeCoreRefPtr<KeSceneNodeEntity> tower = Tower();
    ASSERT_NE(tower, nullptr);
    Frame(*tower);
    KeSceneDebugRecorder recorder;
    tower->OnRenderDebugAABB();
    EXPECT_TRUE(recorder.m_calls.empty()) << "both switches off";

    // The switches are static and so shared by all entities. They are turned off right after the
    // call and before the first ASSERT, because an early return would leave them on for later
    // tests.
    KeSceneNodeEntity::ms_showMainAABBs = true;
    KeSceneNodeEntity::ms_showInstanceAABBs = true;
    tower->OnRenderDebugAABB();
    KeSceneNodeEntity::ms_showMainAABBs = false;
    KeSceneNodeEntity::ms_showInstanceAABBs = false;
    // One box for the whole entity plus one for each node. The entity's box comes first and is
    // green; the node boxes after it have full blue.
    ASSERT_EQ(recorder.m_calls.size(), 1u + tower->GetNodeCount());
    const KeAABB_MinMax& bounds = tower->GetBounds();
    const KeVector4 centre = (bounds.min + bounds.max) * 0.5f;
    EXPECT_EQ(recorder.m_calls[0].m_kind, "box");
    EXPECT_EQ(recorder.m_calls[0].m_material, 6u);
    EXPECT_EQ(recorder.m_calls[0].m_colour.Green(), 255);
    EXPECT_EQ(recorder.m_calls[0].m_colour.Red(), 0);
    EXPECT_EQ(recorder.m_calls[0].m_colour.Alpha(), 80);
    EXPECT_FLOAT_EQ(recorder.m_calls[0].m_points[0].y, centre.y);
    for (uint32_t i = 1; i < recorder.m_calls.size(); ++i)
        EXPECT_EQ(recorder.m_calls[i].m_colour.Blue(), 255) << i;
}
