/*
 * Exercises the scene node tree: linking and unlinking, scene entry and exit, the update and save
 * walks, enabled changes, instancing from definitions, type records and linking from several
 * threads. Most tests build small trees of Probe nodes, whose callbacks append to g_log and whose
 * destructor raises g_destroyed, then compare the log or the child list with the expected result.
 * The fixture resets both globals before each test. Parent and child hold counted references to
 * each other, so a linked tree has to be cut with RemoveFromParent(1) before the local references
 * go, or its nodes stay alive.
 */
#include "engine/scene/KeSceneNodeBase.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeTransform.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// Has no lock of its own. The threaded tests create the nodes they link from worker threads as
// plain KeSceneNodeBase objects, which write nothing here.
std::vector<std::string> g_log;
// Counts Probe objects only; plain nodes, transforms and scenes that are freed do not show here.
int g_destroyed = 0;

// A node that writes what happens to it into g_log.
class Probe : public KeSceneNodeBase
{
public:
    explicit Probe(const char* name) { SetNodeName(name); }
    ~Probe() override { ++g_destroyed; }
    void OnUpdate() override { g_log.push_back(std::string("update ") + GetNodeName().GetText()); }
    void OnSaveState() override { g_log.push_back(std::string("save ") + GetNodeName().GetText()); }
    // Logs before forwarding to the base class, so a parent's line comes ahead of anything the
    // base call sets off.
    void OnAddToScene(KeSceneNodeScene* scene) override
    {
        // Sampled while the callback runs, because the mark tells only about the present moment.
        // The test reads the stored value after the lock has been given back.
        m_lockedInCallback = KeSceneNodeBase::ms_mutex.IsLockedMark();
        g_log.push_back(std::string("enter ") + GetNodeName().GetText());
        KeSceneNodeBase::OnAddToScene(scene);
    }
    void OnRemoveFromScene() override
    {
        // A node outside any scene logs nothing. The test has to come before the base call, since
        // a node that has left its scene reports a null scene.
        if (GetScene())
            g_log.push_back(std::string("leave ") + GetNodeName().GetText());
        KeSceneNodeBase::OnRemoveFromScene();
    }
    // Logs the value it is told, which can differ from the node's own enabled bit. The base call
    // is what passes the change on to the children, so leaving it out would end the chain at this
    // node.
    void OnEnabledChanged(unsigned int enabled) override
    {
        g_log.push_back(std::string("enabled ") + GetNodeName().GetText() + " " + std::to_string(enabled));
        KeSceneNodeBase::OnEnabledChanged(enabled);
    }
    unsigned int m_lockedInCallback = 0;
};

// Returns the node as its base type. A test that needs a Probe member has to cast down, which is
// valid only for nodes made here.
KeCoreRefPtr<KeSceneNodeBase> MakeProbe(const char* name)
{
    return KeCoreRefPtr<KeSceneNodeBase>(KeCoreAllocator::New<Probe>(name));
}

// Follows the forward links only, so a damaged back link goes unnoticed here; ExpectConsistent
// covers those.
std::vector<std::string> Children(const KeSceneNodeBase& parent)
{
    std::vector<std::string> names;
    for (KeSceneNodeBase* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
        names.push_back(c->GetNodeName().GetText());
    return names;
}

// Checks that next and previous links agree and every child points at parent.
void ExpectConsistent(const KeSceneNodeBase& parent)
{
    // Starts at null because the first child must have no previous sibling. With children a and b,
    // a is checked against null and b against a.
    KeSceneNodeBase* previous = nullptr;
    for (KeSceneNodeBase* c = parent.GetFirstChild(); c; c = c->GetNextSibling())
    {
        EXPECT_EQ(c->GetParent(), &parent);
        EXPECT_EQ(c->GetPrevSibling(), previous);
        previous = c;
    }
}

class KeSceneNodeBaseTest : public ::testing::Test
{
protected:
    // The globals outlive a test, so lines or counts left by an earlier one would otherwise upset
    // the comparisons.
    void SetUp() override
    {
        g_log.clear();
        g_destroyed = 0;
    }
};
} // namespace

// The three cases take out the first, the middle and the last child, because each position mends
// different links: the parent's first child, both neighbours, or the end of the list. Each case
// starts from a fresh tree.
TEST_F(KeSceneNodeBaseTest, RemovingChildrenRelinksTheirSiblings)
{
    struct Case
    {
        const char* remove;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"a", {"b", "c"}},
        {"b", {"a", "c"}},
        {"c", {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.remove);
        KeCoreRefPtr<KeSceneNodeBase> root = MakeProbe("root");
        KeCoreRefPtr<KeSceneNodeBase> nodes[3] = {MakeProbe("a"), MakeProbe("b"), MakeProbe("c")};
        for (auto& n : nodes)
            root->AddChildTail(n);
        ASSERT_EQ(Children(*root), (std::vector<std::string>{"a", "b", "c"}));
        // The case's letter gives the array index, so "c" selects nodes[2]. The array still holds
        // a reference, so the removed node can be inspected afterwards.
        nodes[c.remove[0] - 'a']->RemoveFromParent(0);
        EXPECT_EQ(Children(*root), c.left);
        ExpectConsistent(*root);
        EXPECT_EQ(nodes[c.remove[0] - 'a']->GetParent(), nullptr);
        EXPECT_EQ(nodes[c.remove[0] - 'a']->GetNextSibling(), nullptr);
        // Dissolves the two children that are left, so that the local references are the last ones
        // and the nodes are freed at the end of each case.
        root->RemoveFromParent(1);
    }
}

TEST_F(KeSceneNodeBaseTest, LinkedTreeLivesUntilItIsCutApart)
{
    // Carries the address out of the block without a counted reference. It stays valid only
    // because the linked child still holds root.
    KeSceneNodeBase* rootRaw = nullptr;
    {
        KeCoreRefPtr<KeSceneNodeBase> root = MakeProbe("root");
        KeCoreRefPtr<KeSceneNodeBase> child = MakeProbe("child");
        root->AddChildTail(child);
        child->AddChildTail(MakeProbe("grandchild"));
        // Counted both ways: the child is held by its holder, its parent and its child.
        EXPECT_EQ(child->GetRefCount(), 3u);
        rootRaw = root.Get();
    }
    EXPECT_EQ(g_destroyed, 0); // dropping the outside references freed nothing

    {
        // Takes a counted reference again before the cut. The child's reference to root is the
        // last one at this point, so without this line root would lose it during the call and
        // could not be inspected afterwards.
        KeCoreRefPtr<KeSceneNodeBase> root(rootRaw);
        root->RemoveFromParent(1);
        EXPECT_EQ(g_destroyed, 2); // child and grandchild fell apart and were freed
        EXPECT_EQ(root->GetFirstChild(), nullptr);
    }
    // The third one is root itself, freed when the reference taken in the block goes.
    EXPECT_EQ(g_destroyed, 3);
}

// Follows one group with a leaf into a scene, then out of it by a move to another parent, and ends
// with a scene nested in another scene.
TEST_F(KeSceneNodeBaseTest, SceneEntryAndExitFollowLinks)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    EXPECT_EQ(scene->GetScene(), scene.Get()); // a scene is its own scene

    KeCoreRefPtr<KeSceneNodeBase> group = MakeProbe("group");
    group->AddChildTail(MakeProbe("leaf"));
    // The leaf was linked while group stood outside any scene, so nothing has been logged yet.
    // This one call makes both nodes enter.
    scene->AddChildTail(group);
    // The whole subtree enters, parent first, under the node mutex.
    EXPECT_EQ(g_log, (std::vector<std::string>{"enter group", "enter leaf"}));
    EXPECT_EQ(group->GetFirstChild()->GetScene(), scene.Get());
    // The cast is valid because MakeProbe built group as a Probe.
    EXPECT_EQ(static_cast<Probe*>(group.Get())->m_lockedInCallback, 1u);

    // Moving to a parent outside any scene leaves the old scene first.
    g_log.clear();
    KeCoreRefPtr<KeSceneNodeBase> outside = MakeProbe("outside");
    // No removal is needed first: adding a node that already has a parent moves it, and the checks
    // below show the old link gone and the new one in place.
    outside->AddChildTail(group);
    EXPECT_EQ(g_log, (std::vector<std::string>{"leave group", "leave leaf"}));
    EXPECT_EQ(group->GetParent(), outside.Get());
    EXPECT_EQ(scene->GetFirstChild(), nullptr);
    EXPECT_EQ(group->GetFirstChild()->GetScene(), nullptr);

    // A scene hung under another scene's node stays its own scene.
    KeCoreRefPtr<KeSceneNodeScene> inner(KeCoreAllocator::New<KeSceneNodeScene>());
    inner->AddChildTail(MakeProbe("innerLeaf"));
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(inner.Get()));
    EXPECT_EQ(inner->GetScene(), inner.Get());
    EXPECT_EQ(inner->GetFirstChild()->GetScene(), inner.Get());

    // By now outside and scene head separate trees, so cutting one would leave the links in the
    // other alone.
    outside->RemoveFromParent(1);
    inner->RemoveFromParent(1);
    scene->RemoveFromParent(1);
}

// Separates the two effects of RemoveFromParent. Unlinking from the parent needs a parent, while
// dissolving the subtree depends only on the argument.
TEST_F(KeSceneNodeBaseTest, RemoveWithoutParentLeavesSceneButRecursiveStillDissolves)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeBase> child = MakeProbe("child");
    scene->AddChildTail(child);
    // Drops the line written when child entered the scene, so that the empty log below speaks for
    // the removal alone.
    g_log.clear();
    scene->RemoveFromParent(0); // the scene has no parent: nothing at all
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(child->GetParent(), scene.Get());
    scene->RemoveFromParent(1); // ... but its subtree still dissolves
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(child->GetScene(), nullptr);
}

// Pins down the order of the walks. A node comes after its children, and a walk started at a first
// child goes on to the later siblings, so the starting node decides how much is visited.
TEST_F(KeSceneNodeBaseTest, TraversalVisitsChildrenFirstAndSiblingsFromTheFirstChildOnly)
{
    KeCoreRefPtr<KeSceneNodeBase> root = MakeProbe("root");
    KeCoreRefPtr<KeSceneNodeBase> a = MakeProbe("a");
    KeCoreRefPtr<KeSceneNodeBase> b = MakeProbe("b");
    KeCoreRefPtr<KeSceneNodeBase> c = MakeProbe("c");
    root->AddChildTail(a);
    root->AddChildTail(b);
    root->AddChildTail(c);
    a->AddChildTail(MakeProbe("a1"));

    // The log holds nothing but updates, because this tree is never placed in a scene and so no
    // enter lines are written.
    root->TraverseUpdate();
    EXPECT_EQ(g_log, (std::vector<std::string>{"update a1", "update a", "update b", "update c", "update root"}));

    g_log.clear();
    a->TraverseUpdate(); // a first child carries its later siblings
    EXPECT_EQ(g_log, (std::vector<std::string>{"update a1", "update a", "update b", "update c"}));

    g_log.clear();
    b->TraverseUpdate(); // a later sibling covers only itself
    EXPECT_EQ(g_log, (std::vector<std::string>{"update b"}));

    // A disabled first child skips its subtree but still hands on to its siblings,
    // in all three walks.
    a->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    // Clearing the flag has itself logged enabled lines for a and a1. They have to go before the
    // walk is compared.
    g_log.clear();
    root->TraverseUpdate();
    EXPECT_EQ(g_log, (std::vector<std::string>{"update b", "update c", "update root"}));
    g_log.clear();
    root->TraverseSaveState();
    EXPECT_EQ(g_log, (std::vector<std::string>{"save b", "save c", "save root"}));

    root->RemoveFromParent(1);
}

TEST_F(KeSceneNodeBaseTest, EnabledChangesReachChildrenAsTheParentSeesThem)
{
    KeCoreRefPtr<KeSceneNodeBase> root = MakeProbe("root");
    root->AddChildTail(MakeProbe("child"));

    // The first argument holds the bits to set, the second the bits to clear. Bit 0 is in both and
    // was already set, so the flags end as they began.
    root->ModifyNodeBaseFlags(1, 1); // set wins over clear: no change, no call
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(root->IsEnabled(), 1u);

    root->ModifyNodeBaseFlags(0, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"enabled root 0", "enabled child 0"}));

    // Told "enabled" while its own bit is clear, a node tells its children 0.
    g_log.clear();
    // Calls the callback directly, so root's own bit stays clear. Its line shows the 1 it was
    // told, while the child gets 0 because root is still disabled.
    root->OnEnabledChanged(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"enabled root 1", "enabled child 0"}));

    // Other bits change without a call.
    g_log.clear();
    root->ModifyNodeBaseFlags(0x10, 0);
    EXPECT_TRUE(g_log.empty());
    // The exact value also shows that bit 0, cleared earlier, stayed clear while the new bit was
    // set.
    EXPECT_EQ(root->GetNodeBaseFlags(), 0x10u);
    root->RemoveFromParent(1);
}

// The definition mixes classes on purpose: a transform holding a plain node and another transform.
// An instance that gave every node the same class would fail the type checks.
TEST_F(KeSceneNodeBaseTest, InstancingMirrorsTheDefinitionTree)
{
    KeCoreRefPtr<KeSceneNodeBase> def(KeCoreAllocator::New<KeSceneNodeTransform>());
    def->SetNodeName("car");
    def->SetDefinitionString("body");
    def->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    KeCoreRefPtr<KeSceneNodeBase> wheel(KeCoreAllocator::New<KeSceneNodeBase>());
    wheel->SetNodeName("wheel");
    def->AddChildTail(wheel);
    KeCoreRefPtr<KeSceneNodeBase> light(KeCoreAllocator::New<KeSceneNodeTransform>());
    light->SetNodeName("light");
    def->AddChildTail(light);

    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    // The new name applies to the top node only; the children keep the names they have in the
    // definition.
    KeCoreRefPtr<KeSceneNodeBase> node = def->Instance("car1", scene);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParent(), scene.Get());
    EXPECT_EQ(node->GetScene(), scene.Get());
    EXPECT_EQ(node->GetActualClassRTTI(), &KeSceneNodeTransform::ms_RTTI);
    EXPECT_STREQ(node->GetNodeName().GetText(), "car1");
    EXPECT_STREQ(node->GetDefinitionString().GetText(), "body");
    EXPECT_EQ(node->GetDefinition(), def.Get());
    // The definition's disabled bit is told, not copied.
    EXPECT_EQ(node->IsEnabled(), 1u);
    EXPECT_EQ(Children(*node), (std::vector<std::string>{"wheel", "light"}));
    // Each copied node points at its own counterpart in the definition tree, not at the top of it.
    EXPECT_EQ(node->GetFirstChild()->GetDefinition(), wheel.Get());
    EXPECT_EQ(node->GetFirstChild()->GetNextSibling()->GetActualClassRTTI(), &KeSceneNodeTransform::ms_RTTI);
    EXPECT_EQ(node->GetFirstChild()->GetScene(), scene.Get());

    // Without a parent the caller's reference is the only one.
    KeCoreRefPtr<KeSceneNodeBase> loose = wheel->Instance(nullptr, nullptr);
    // No parent means no link and so no second reference. With a null name the copy takes the
    // definition's name, as the next check shows.
    EXPECT_EQ(loose->GetRefCount(), 1u);
    EXPECT_STREQ(loose->GetNodeName().GetText(), "wheel");

    scene->RemoveFromParent(1);
    node->RemoveFromParent(1);
    def->RemoveFromParent(1);
}

// The constructor sets a name together with k_flagKeepName. The name asked for, "other", must then
// be ignored when the instance is set up.
TEST_F(KeSceneNodeBaseTest, InstancingKeepsANameTheConstructorProtected)
{
    class Named : public KeSceneNodeBase
    {
    public:
        Named()
        {
            SetNodeName("fixed");
            ModifyNodeBaseFlags(KeSceneNodeBase::k_flagKeepName, 0);
        }
    };
    class NamedDef : public KeSceneNodeBase
    {
    public:
        // Shows the pattern for a definition of another class: create the concrete node, hold it
        // in a counted reference, then let InstanceHierarchy fill it in and link it.
        KeCoreRefPtr<KeSceneNodeBase> Instance(const char* name, KeSceneNodeBase* parent) override
        {
            KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<Named>());
            InstanceHierarchy(name, node, parent);
            return node;
        }
    };
    KeCoreRefPtr<KeSceneNodeBase> def(KeCoreAllocator::New<NamedDef>());
    // The returned temporary lives until the comparison is done, so the name it yields can still
    // be read.
    EXPECT_STREQ(def->Instance("other", nullptr)->GetNodeName().GetText(), "fixed");
}

TEST_F(KeSceneNodeBaseTest, TypeRecordsAnswerDerivation)
{
    const KeSceneRTTI& base = KeSceneNodeBase::ms_RTTI;
    const KeSceneRTTI& transform = KeSceneNodeTransform::ms_RTTI;
    const KeSceneRTTI& renderable = KeSceneNodeRenderable::ms_RTTI;
    const KeSceneRTTI& scene = KeSceneNodeScene::ms_RTTI;
    struct Case
    {
        const KeSceneRTTI* record;
        const KeSceneRTTI* target;
        unsigned int derived;
    };
    // A type counts as derived from itself, the direction matters (renderable from transform is 1,
    // the reverse 0), and a null on either side gives 0 instead of being read.
    const Case cases[] = {
        {&renderable, &transform, 1}, {&renderable, &base, 1}, {&renderable, &renderable, 1},
        {&transform, &renderable, 0}, {&scene, &transform, 0}, {&scene, &base, 1},
        {nullptr, &base, 0},          {&base, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record ? c.record->GetName().GetText() : "null");
        EXPECT_EQ(KeSceneRTTI::GetDerivedFrom(c.record, c.target), c.derived);
    }
    EXPECT_EQ(KeSceneRTTI::FindByName("KeSceneNodeRenderable"), &renderable);
    EXPECT_EQ(KeSceneRTTI::FindByName("NoSuchNode"), nullptr);

    InitialiseAllRTTI();
    for (const KeSceneRTTI* r = KeSceneRTTI::m_pHead; r; r = r->GetNext())
    {
        SCOPED_TRACE(r->GetName().GetText());
        // Records without a factory are passed over, so nothing is asserted about their vtable.
        if (r->GetFactory())
        {
            EXPECT_NE(r->GetVTable(), nullptr);
        }
    }

    // Searches test the class of each node, not its name.
    KeCoreRefPtr<KeSceneNodeBase> root(KeCoreAllocator::New<KeSceneNodeTransform>());
    KeCoreRefPtr<KeSceneNodeBase> group(KeCoreAllocator::New<KeSceneNodeBase>());
    KeCoreRefPtr<KeSceneNodeBase> leaf(KeCoreAllocator::New<KeSceneNodeRenderable>());
    root->AddChildTail(group);
    group->AddChildTail(leaf);
    // Renderable derives from transform, so leaf itself would match. The search starts at its
    // parent, passes the plain group and ends at root.
    EXPECT_EQ(leaf->FindFirstParentThatDervesFrom(transform), root.Get());
    EXPECT_EQ(leaf->FindFirstParentThatDervesFrom(renderable), nullptr); // itself is not tested
    EXPECT_EQ(root->FindFirstDecendantThatDervesFrom(renderable), leaf.Get());
    // Unlike the upward search, this one tests its starting node first, so root is returned
    // although leaf would match too.
    EXPECT_EQ(root->FindFirstDecendantThatDervesFrom(transform), root.Get());
    EXPECT_EQ(group->FindFirstDecendantThatDervesFrom(scene), nullptr);
    root->RemoveFromParent(1);
}

TEST_F(KeSceneNodeBaseTest, LinkChangesFromSeveralThreadsKeepTheTreeWhole)
{
    KeCoreRefPtr<KeSceneNodeBase> root = MakeProbe("root");
    constexpr int k_threads = 4;
    constexpr int k_nodes = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t)
    {
        threads.emplace_back([&root]() {
            // The thread keeps its own references, so a node it has just unlinked is still valid.
            // Those nodes are freed when the vector goes at the end of the thread.
            std::vector<KeCoreRefPtr<KeSceneNodeBase>> mine;
            for (int i = 0; i < k_nodes; ++i)
            {
                mine.push_back(KeCoreRefPtr<KeSceneNodeBase>(KeCoreAllocator::New<KeSceneNodeBase>()));
                root->AddChildTail(mine.back());
            }
            // Every other node leaves again while the other threads keep adding.
            for (int i = 0; i < k_nodes; i += 2)
                mine[i]->RemoveFromParent(0);
        });
    }
    // Both checks below walk the links without taking the node mutex themselves, so the threads
    // must have finished first.
    for (std::thread& t : threads)
        t.join();
    // Each thread adds 200 nodes and takes out the 100 with even index, so 4 * 200 / 2 = 400
    // remain.
    EXPECT_EQ(Children(*root).size(), size_t(k_threads * k_nodes / 2));
    ExpectConsistent(*root);
    root->RemoveFromParent(1);
}

TEST_F(KeSceneNodeBaseTest, TwoThreadsMovingOneNodeLeaveItUnderExactlyOneParent)
{
    KeCoreRefPtr<KeSceneNodeBase> parents[2] = {MakeProbe("a"), MakeProbe("b")};
    KeCoreRefPtr<KeSceneNodeBase> moved(KeCoreAllocator::New<KeSceneNodeBase>());
    // Siblings on both sides, so that a lost or doubled link shows in the lists.
    for (KeCoreRefPtr<KeSceneNodeBase>& parent : parents)
        parent->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(KeCoreAllocator::New<KeSceneNodeBase>()));
    constexpr int k_moves = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
    {
        // The index t is captured by value because the loop variable changes. With (i + t) & 1,
        // thread 0 aims at parents 0, 1, 0 and thread 1 at 1, 0, 1, so both parents are fought
        // over throughout.
        threads.emplace_back([&parents, &moved, t]() {
            for (int i = 0; i < k_moves; ++i)
                parents[(i + t) & 1]->AddChildTail(moved);
        });
    }
    for (std::thread& t : threads)
        t.join();
    unsigned int holders = 0;
    for (KeCoreRefPtr<KeSceneNodeBase>& parent : parents)
    {
        ExpectConsistent(*parent);
        unsigned int seen = 0;
        for (KeSceneNodeBase* c = parent->GetFirstChild(); c; c = c->GetNextSibling())
            seen += c == moved.Get();
        EXPECT_LE(seen, 1u);
        if (seen)
        {
            ++holders;
            EXPECT_EQ(moved->GetParent(), parent.Get());
        }
        // One fixed sibling, plus the moved node if this parent holds it.
        EXPECT_EQ(Children(*parent).size(), size_t(1 + seen));
    }
    // Which thread moves last is open, so either parent may win. A count of 0 would mean that the
    // node was lost, 2 that it hangs in both lists.
    EXPECT_EQ(holders, 1u);
    for (KeCoreRefPtr<KeSceneNodeBase>& parent : parents)
        parent->RemoveFromParent(1);
}

TEST_F(KeSceneNodeBaseTest, TimeStepReachesTheRenderCopyWithoutARenderer)
{
    KeSceneNodeBase::SetTimeStep(0.02f);
    // Both values are read right after the call, with no hand-shake in between, and compared
    // exactly because they are copied, not computed.
    EXPECT_EQ(KeSceneNodeBase::ms_TimeStep, 0.02f);
    EXPECT_EQ(KeSceneNodeBase::ms_rtTimeStep, 0.02f);
}
