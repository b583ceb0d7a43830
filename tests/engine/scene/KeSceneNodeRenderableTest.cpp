/*
 * Follows renderables from the scene's traversal to their draw calls. TraverseUpdate fills the
 * scene's lists for the parity being built, a render context gathers from those lists into its own
 * sorted lists by pass mask, and drawing a list calls back into each renderable. A test drawable
 * logs these callbacks in two global lists, which SetUp empties. The remaining tests take single
 * parts by themselves: the pass filter, the shader pass number, the bounding sphere, the scratch
 * buffer and the light record.
 */
#include "engine/scene/KeSceneNodeRenderable.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// One logged draw: the name is copied, so the log does not depend on the node staying alive.
struct Drawn
{
    std::string name;
    unsigned int data;
};
// Both logs are shared by all drawables, so they show the order of calls across nodes and not just
// within one.
std::vector<Drawn> g_drawn;
std::vector<std::string> g_lightsSet;

// A drawable that enters every list holding all of its bits with one entry per
// (layer, depth) it was given, and records its draws.
class Drawable : public KeSceneNodeRenderable
{
public:
    // Layer and depth form the sort key. The data value comes back in RenderThreadRender and tells
    // the entries of one node apart.
    struct Part
    {
        int layer;
        float depth;
        unsigned int data;
    };
    Drawable(const char* name, unsigned int bits, std::vector<Part> parts) : m_bits(bits), m_parts(std::move(parts))
    {
        SetNodeName(name);
    }
    void RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext& renderContext) const override
    {
        for (const Part& p : m_parts)
            renderContext.AddToListsWithAllBits(m_bits, KeSceneSortKey{p.layer, p.depth}, p.data, this);
    }
    void RenderThreadRender(KeRenderContext&, const KeSceneNodeRenderContext&, unsigned int data) const override
    {
        g_drawn.push_back({GetNodeName().GetText(), data});
    }
    // The base version still runs and fills in the counts; the override only adds a log entry, so
    // the test sees when lights are set without changing what is set.
    void RenderThreadSetLights(KeRenderContext& context, unsigned int& lightCount,
                               unsigned int& type1Count) const override
    {
        KeSceneNodeRenderable::RenderThreadSetLights(context, lightCount, type1Count);
        g_lightsSet.push_back(GetNodeName().GetText());
    }

    unsigned int m_bits;
    std::vector<Part> m_parts;
};

// Without parts given, the drawable has one entry at layer 0, depth 0 and data 0.
KeCoreRefPtr<Drawable> MakeDrawable(const char* name, unsigned int bits, std::vector<Drawable::Part> parts = {{0, 0, 0}})
{
    return KeCoreRefPtr<Drawable>(KeCoreAllocator::New<Drawable>(name, bits, std::move(parts)));
}

// Making a new counted reference from a plain pointer works because the count is kept in the node
// itself, so this adds one to the references already held.
void Link(KeSceneNodeBase* parent, KeSceneNodeBase* child)
{
    parent->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(child));
}

std::vector<std::string> Names(const KeCoreArray<KeCoreRefPtr<KeSceneNodeRenderable>>& list)
{
    std::vector<std::string> names;
    for (unsigned int i = 0; i < list.GetCount(); ++i)
        names.push_back(list[i]->GetNodeName().GetText());
    return names;
}

// Without a render manager the render parity is 0, so the game thread builds parity 1.
constexpr unsigned int k_building = 1;

// The render-thread calls run inline here; their context makes no GL call.
KeRenderContext& NoContext()
{
    // One context serves all calls, created on first use.
    static KeRenderContext context;
    return context;
}

class KeSceneNodeRenderableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_drawn.clear();
        g_lightsSet.clear();
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
    }
    void TearDown() override { m_scene->RemoveFromParent(1); }
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
};
} // namespace

// A node is listed by its state at the time of the traversal: disabled nodes appear in no list,
// and the shadow list also needs the shadow-cast bit. Names come out in the order the nodes were
// linked.
TEST_F(KeSceneNodeRenderableTest, TraversalFillsTheRenderListsOfTheBuildingParityByFlags)
{
    KeCoreRefPtr<Drawable> plain = MakeDrawable("plain", 0);
    KeCoreRefPtr<Drawable> noShadow = MakeDrawable("noShadow", 0);
    KeCoreRefPtr<Drawable> off = MakeDrawable("off", 0);
    Link(m_scene, plain);
    Link(m_scene, noShadow);
    Link(m_scene, off);
    // The second argument is the new value of the bit, so 0 clears it.
    noShadow->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 0);
    off->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    KeCoreRefPtr<Drawable> outside = MakeDrawable("outside", 0);
    outside->TraverseUpdate(); // not in a scene: listed nowhere

    m_scene->TraverseUpdate();
    EXPECT_EQ(Names(m_scene->GetRenderList(k_building, KeSceneNodeScene::k_kindAll)),
              (std::vector<std::string>{"plain", "noShadow"}));
    EXPECT_EQ(Names(m_scene->GetRenderList(k_building, KeSceneNodeScene::k_kindShadowCasters)),
              (std::vector<std::string>{"plain"}));
    EXPECT_EQ(Names(m_scene->GetRenderList(k_building, KeSceneNodeScene::k_kindCubeMap)),
              (std::vector<std::string>{"plain", "noShadow"}));
    EXPECT_TRUE(m_scene->GetRenderList(1 - k_building, KeSceneNodeScene::k_kindAll).IsEmpty());
    // The lists hold their renderables for the render thread.
    EXPECT_EQ(plain->GetRefCount(), 6u); // holder, scene link, its sibling's link back, three lists

    // Lists are rebuilt every frame: a node switched off leaves them with the next frame.
    plain->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 0);
    // With no render manager there is no task to wait for, so the render copy of the flags changes
    // at once.
    EXPECT_EQ(plain->GetRenderFlags() & KeSceneNodeRenderable::k_flagShadowCast, 0u);
    // No frame passes between the two traversals, so both write the same parity. The list ends up
    // empty only because the traversal clears it first: neither enabled node casts shadows any
    // more.
    m_scene->TraverseUpdate();
    EXPECT_TRUE(m_scene->GetRenderList(k_building, KeSceneNodeScene::k_kindShadowCasters).IsEmpty());
}

// A renderable is left out of a pass when the flag for that pass is cleared, or when it is bound
// to a window other than the one being drawn. Each row changes one of these.
TEST_F(KeSceneNodeRenderableTest, ShouldRenderThisFollowsPassWindowAndCubeMap)
{
    KeCoreRefPtr<Drawable> node = MakeDrawable("node", 0);
    // No window exists at these addresses. They serve as two different identities, so the code
    // under test may compare them but must not read through them.
    KeSceneNodeWindow* window = reinterpret_cast<KeSceneNodeWindow*>(uintptr_t(0x1000));
    KeSceneNodeWindow* otherWindow = reinterpret_cast<KeSceneNodeWindow*>(uintptr_t(0x2000));
    struct Case
    {
        const char* what;
        unsigned int pass;
        // The one flag to clear for this row; 0 matches neither bit and leaves both on.
        unsigned int clearFlag;
        // Null means the node is not tied to any window.
        KeSceneNodeWindow* boundTo;
        KeSceneNodeWindow* drawing;
        unsigned int expected;
    };
    const Case cases[] = {
        {"ordinary view", KeSceneNodeRenderContext::PASS_VIEW, 0, nullptr, nullptr, 1},
        {"shadow caster in shadow pass", KeSceneNodeRenderContext::PASS_SHADOW_MAP, 0, nullptr, nullptr, 1},
        {"no shadow cast in shadow pass", KeSceneNodeRenderContext::PASS_SHADOW_MAP,
         KeSceneNodeRenderable::k_flagShadowCast, nullptr, nullptr, 0},
        {"no shadow cast in view", KeSceneNodeRenderContext::PASS_VIEW, KeSceneNodeRenderable::k_flagShadowCast,
         nullptr, nullptr, 1},
        {"no cube-map render in face pass", KeSceneNodeRenderContext::PASS_CUBE_MAP_FACE,
         KeSceneNodeRenderable::k_flagCubeMapRender, nullptr, nullptr, 0},
        {"bound to the window drawn", KeSceneNodeRenderContext::PASS_VIEW, 0, window, window, 1},
        {"bound to another window", KeSceneNodeRenderContext::PASS_VIEW, 0, window, otherWindow, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        unsigned int on = 1;
        unsigned int offValue = 0;
        // Both flags are written for every row, so a flag cleared by one row is on again for the
        // next.
        for (unsigned int bit : {KeSceneNodeRenderable::k_flagShadowCast, KeSceneNodeRenderable::k_flagCubeMapRender})
            node->ChangeRenderFlag(bit, bit == c.clearFlag ? offValue : on);
        node->SetUpdateWindow(c.boundTo);
        KeSceneNodeRenderContext rc;
        rc.m_uPass = c.pass;
        rc.m_pWindow = c.drawing;
        EXPECT_EQ(node->RenderThreadShouldRenderThis(NoContext(), rc), c.expected);
    }
    // Takes the made-up window away again, so that the node does not carry a false address into
    // the calls below or its own destruction.
    node->SetUpdateWindow(nullptr);

    // A null value given to a render-thread setter changes nothing.
    const unsigned int before = node->GetRenderFlags();
    node->RenderThreadSetShadowCastRender(NoContext(), nullptr);
    node->RenderThreadSetRenderLayer(NoContext(), nullptr);
    EXPECT_EQ(node->GetRenderFlags(), before);
    EXPECT_EQ(node->GetRenderLayer(), 0);
}

// Five lists with different masks receive the same gather, which shows the mask rule and the sort
// order together.
TEST_F(KeSceneNodeRenderableTest, GatherSortsByLayerThenDepthIntoListsWhoseMaskHoldsTheBits)
{
    // Entries of one list: (layer, depth) ascending, equal keys newest first.
    KeCoreRefPtr<Drawable> a = MakeDrawable("a", 0x14, {{0, 5.0f, 0}, {-100, 9.0f, 1}, {0, 1.0f, 2}});
    KeCoreRefPtr<Drawable> b = MakeDrawable("b", 0x14, {{0, 1.0f, 0}, {500, -3.0f, 1}});
    KeCoreRefPtr<Drawable> overlay = MakeDrawable("overlay", 0x08, {{0, 0.0f, 7}});
    Link(m_scene, a);
    Link(m_scene, b);
    Link(m_scene, overlay);
    m_scene->TraverseUpdate();

    KeSceneNodeRenderContext rc;
    // A list accepts an entry if its mask holds all of the entry's bits: 0x14 fits 0x14 and
    // 0x80000014, where the extra bit does no harm, but not 0x04, which lacks 0x10. Only 0x08
    // takes the overlay, and 0x80 takes nothing.
    const unsigned int masks[] = {0x14, 0x04, 0x80000014, 0x08, 0x80};
    rc.SetLists(5, masks);
    // The result counts renderables and not entries: three nodes, although they hold six parts
    // between them.
    EXPECT_EQ(rc.RenderThreadGather(NoContext(), *m_scene, k_building, KeSceneNodeScene::k_kindAll), 3u);

    for (unsigned int list : {0u, 2u})
    {
        SCOPED_TRACE(list);
        g_drawn.clear();
        g_lightsSet.clear();
        EXPECT_EQ(rc.RenderThreadRenderList(NoContext(), list, 1), 5u);
        std::vector<std::string> order;
        for (const Drawn& d : g_drawn)
            order.push_back(d.name + std::to_string(d.data));
        // Layer -100 puts a1 first despite its depth of 9. In layer 0, b0 and a2 share depth 1 and
        // b was gathered later, so b0 comes first; a0 follows at depth 5, and b1 is last in layer
        // 500. The owner changes a, b, a, b along the way, and a2 and a0 share one setting of
        // lights.
        EXPECT_EQ(order, (std::vector<std::string>{"a1", "b0", "a2", "a0", "b1"}));
        // Lights are set once per change of renderable along the list.
        EXPECT_EQ(g_lightsSet, (std::vector<std::string>{"a", "b", "a", "b"}));
    }
    EXPECT_EQ(rc.GetList(1).m_sorted.GetCount(), 0u); // 0x04 lacks 0x10: nothing accepted
    EXPECT_EQ(rc.GetList(4).m_sorted.GetCount(), 0u);
    ASSERT_EQ(rc.GetList(3).m_sorted.GetCount(), 1u);
    EXPECT_EQ(rc.GetList(3).m_sorted[0].m_value.m_pRenderable, overlay.Get());

    // An unlit list sets no lights; lists past the count draw nothing.
    g_lightsSet.clear();
    rc.RenderThreadRenderList(NoContext(), 3, 0);
    EXPECT_TRUE(g_lightsSet.empty());
    // The lists are numbered 0 to 4, so 5 is the first index past the end.
    EXPECT_EQ(rc.RenderThreadRenderList(NoContext(), 5, 1), 0u);

    // Clearing keeps the masks for the next gather.
    rc.ClearLists();
    EXPECT_EQ(rc.GetList(0).m_sorted.GetCount(), 0u);
    EXPECT_EQ(rc.GetList(2).m_uPassMask, 0x80000014u);
}

// For views the expected values fit 1 + n(n+1)/2 + (n - t), with n lights of which t are type 1,
// plus 16 when the distance is below the shadow distance. Three lights with one of type 1 give 1 +
// 6 + 2 = 9, or 25 with shadow; four with none give 15, or 31. Seven lights are outside the range
// and give 1, as with no lights. The shadow, prepass, bloom and motion blur rows expect fixed
// numbers that do not follow this sum.
TEST_F(KeSceneNodeRenderableTest, ShaderPassCountsLightsAndShadowDistance)
{
    struct Case
    {
        unsigned int pass;
        unsigned int lights;
        unsigned int type1;
        float shadowDistance;
        float distance;
        unsigned int expected;
    };
    const Case cases[] = {
        {KeSceneNodeRenderContext::PASS_VIEW, 3, 1, 50.0f, 60.0f, 9},
        {KeSceneNodeRenderContext::PASS_VIEW, 3, 1, 50.0f, 40.0f, 25},
        {KeSceneNodeRenderContext::PASS_VIEW, 0, 0, 0.0f, 0.0f, 1},
        {KeSceneNodeRenderContext::PASS_VIEW, 4, 0, 10.0f, 0.0f, 31},
        {KeSceneNodeRenderContext::PASS_CUBE_MAP_FACE, 4, 4, 10.0f, -1.0f, 11},
        {KeSceneNodeRenderContext::PASS_VIEW, 7, 0, 0.0f, 0.0f, 1},
        {KeSceneNodeRenderContext::PASS_SHADOW_MAP, 2, 0, 50.0f, 1.0f, 34},
        {KeSceneNodeRenderContext::PASS_DEPTH_PREPASS, 2, 0, 50.0f, 1.0f, 32},
        {KeSceneNodeRenderContext::PASS_BLOOM, 2, 0, 50.0f, 1.0f, 0},
        {KeSceneNodeRenderContext::PASS_MOTION_BLUR_MASK, 2, 0, 50.0f, 1.0f, 33},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pass " << c.pass << " lights " << c.lights << " distance " << c.distance);
        KeSceneNodeRenderContext rc;
        rc.m_uPass = c.pass;
        rc.m_uLightCount = c.lights;
        rc.m_uType1LightCount = c.type1;
        rc.m_fShadowDistance = c.shadowDistance;
        EXPECT_EQ(rc.GetShaderPass(c.distance), c.expected);
    }
}

// The centre is the middle of the box, ((-1+3)/2, (0+4)/2, (2+4)/2) = (1, 2, 3), and the radius is
// half its diagonal, the root of 4 + 4 + 1, which is 3.
TEST_F(KeSceneNodeRenderableTest, BoundingSphereSurroundsTheBox)
{
    KeCoreRefPtr<Drawable> node = MakeDrawable("node", 0);
    node->UpdateWorldBoundingSphere(KeAABB_MinMax{{-1, 0, 2, 0}, {3, 4, 4, 0}});
    const KeVector4 s = node->GetWorldBoundingSphere();
    EXPECT_FLOAT_EQ(s.x, 1.0f);
    EXPECT_FLOAT_EQ(s.y, 2.0f);
    EXPECT_FLOAT_EQ(s.z, 3.0f);
    EXPECT_FLOAT_EQ(s.w, 3.0f); // half extents (2, 2, 1)
    EXPECT_EQ(node->GetRenderBoundingSphere(), s);

    // A box shrunk to a point is valid and gives radius 0.
    node->UpdateWorldBoundingSphere(KeAABB_MinMax{{5, 5, 5, 0}, {5, 5, 5, 0}});
    EXPECT_EQ(node->GetWorldBoundingSphere().w, 0.0f);
}

TEST_F(KeSceneNodeRenderableTest, ScratchBufferHandsOutAlignedBlocksUntilFull)
{
    KeSceneNodeRenderContext rc;
    ASSERT_EQ(rc.m_uScratchCapacity, KeSceneNodeRenderContext::k_scratchBytes);
    unsigned char* first = static_cast<unsigned char*>(rc.AllocScratch(3));
    unsigned char* second = static_cast<unsigned char*>(rc.AllocScratch(16));
    ASSERT_NE(first, nullptr);
    // A request for 3 bytes uses up 16, so the next block starts on a 16-byte boundary.
    EXPECT_EQ(second - first, 16);
    EXPECT_EQ(rc.AllocScratch(KeSceneNodeRenderContext::k_scratchBytes), nullptr);
    // 32 bytes are in use by now, and 32 + 0xFFFFFFF0 wraps round to 16 in 32 bits. A plain check
    // of that sum against the capacity would let the request through, so the size has to be
    // compared without overflowing.
    EXPECT_EQ(rc.AllocScratch(0xFFFFFFF0u), nullptr);
    rc.ClearLists();
    // ClearLists also rewinds the scratch buffer, so blocks handed out earlier must not be used
    // after it. Getting the full size back shows too that the failed requests took nothing.
    EXPECT_EQ(rc.AllocScratch(KeSceneNodeRenderContext::k_scratchBytes), first);
}

// Offer is told the type and distance by its caller, so plain base nodes can stand for lights
// here.
TEST_F(KeSceneNodeRenderableTest, LightRecordKeepsTheNearestFourWithType1First)
{
    KeCoreRefPtr<KeSceneNodeBase> lights[8];
    for (auto& l : lights)
        l = KeCoreAllocator::New<KeSceneNodeBase>();
    auto distances = [](const KeSceneNodeRenderable::LightRecord& r) {
        std::vector<float> out;
        for (unsigned int i = 0; i < r.m_uCount; ++i)
            out.push_back(r.m_fDistances[i]);
        return out;
    };

    KeSceneNodeRenderable::LightRecord record;
    // The count says which slots are in use, so it has to be 0 before the first Offer.
    record.m_uCount = 0;
    record.Offer(lights[0], 0, 1.0f);
    record.Offer(lights[1], 0, 4.0f);
    record.Offer(lights[2], 0, 9.0f);
    record.Offer(lights[3], 0, 16.0f);
    record.Offer(lights[4], 0, 5.0f); // takes place 2; the light at 16 drops out
    EXPECT_EQ(distances(record), (std::vector<float>{1, 4, 5, 9}));
    EXPECT_EQ(record.m_lights[2], lights[4].Get());
    // Only the test's own array still holds this node. Falling out of the record must give up its
    // reference, or the light would live on.
    EXPECT_EQ(lights[3]->GetRefCount(), 1u); // released by the record
    record.Offer(lights[5], 0, 20.0f);       // farther than all: not taken
    EXPECT_EQ(distances(record), (std::vector<float>{1, 4, 5, 9}));
    // A type-1 light arriving at a full record takes the first place above 0.
    record.Offer(lights[6], 1, 123.0f);
    // The 123 given for the type-1 light is stored as 0. Everything held moves back one place, and
    // the light at 9 falls out.
    EXPECT_EQ(distances(record), (std::vector<float>{0, 1, 4, 5}));
    EXPECT_EQ(record.m_lights[0], lights[6].Get());

    // With room, type-1 lights go in front of what is held.
    record.Clear();
    EXPECT_EQ(lights[6]->GetRefCount(), 1u);
    record.Offer(lights[0], 0, 7.0f);
    record.Offer(lights[1], 1, 3.0f);
    record.Offer(lights[2], 2, 2.0f);
    // Nothing is sorted while there is room: the type-1 light goes in front of the 7 and is stored
    // as 0, and the light at 2 is simply appended behind the 7.
    EXPECT_EQ(distances(record), (std::vector<float>{0, 7, 2}));
    EXPECT_EQ(record.m_lights[0], lights[1].Get());
    EXPECT_EQ(record.m_lights[1], lights[0].Get());
    record.Clear();
}
