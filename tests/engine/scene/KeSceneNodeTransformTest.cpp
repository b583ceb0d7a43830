/*
 * Checks how transform nodes turn local matrices into world matrices over a scene's frames. A
 * frame has two steps that must run in order: the traversal lists the transforms that need work
 * and marks the direct transform children of moved ones, then the update works through that list
 * and carries each result down the subtree. The tests read the dirty and changed marks between and
 * after these steps to see who is recomputed and when. They also cover disabled nodes, saving and
 * restoring local matrices, and copies made from a definition. No render manager is opened, so the
 * render copies can be compared at once.
 */
#include "engine/scene/KeSceneNodeTransform.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeScene.h"

#include <gtest/gtest.h>

namespace
{
// The default matrix is the identity, so a node made without an argument leaves its children where
// their own locals put them.
KeCoreRefPtr<KeSceneNodeTransform> MakeTransform(const KeMatrix4& local = KeMatrix4())
{
    KeCoreRefPtr<KeSceneNodeTransform> node(KeCoreAllocator::New<KeSceneNodeTransform>());
    node->SetLocalTransform(local);
    return node;
}

KeMatrix4 Move(float x, float y, float z)
{
    return KeMatrix4::Translation({x, y, z, 1.0f});
}

// The parent gets a reference of its own, next to the one the test holds. Children are appended,
// so sibling order is the order of the Link calls.
void Link(KeSceneNodeBase* parent, KeSceneNodeBase* child)
{
    parent->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(child));
}

// One game-thread frame of a scene: traversal, then the transform list.
void Frame(KeSceneNodeScene& scene)
{
    scene.TraverseUpdate();
    scene.UpdateWorldTransforms();
}

class KeSceneNodeTransformTest : public ::testing::Test
{
protected:
    void SetUp() override { m_scene = KeCoreAllocator::New<KeSceneNodeScene>(); }
    void TearDown() override { m_scene->RemoveFromParent(1); }
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
};
} // namespace

TEST_F(KeSceneNodeTransformTest, WorldIsLocalTimesNearestTransformAncestor)
{
    // In a product the left matrix is applied first: turn about Y, then move 10 along x.
    const KeMatrix4 turn = KeMatrix4::RotationY(0.5f) * Move(10, 0, 0);
    KeCoreRefPtr<KeSceneNodeTransform> top = MakeTransform(turn);
    KeCoreRefPtr<KeSceneNodeBase> group(KeCoreAllocator::New<KeSceneNodeBase>());
    KeCoreRefPtr<KeSceneNodeTransform> child = MakeTransform(Move(0, 2, 0));
    KeCoreRefPtr<KeSceneNodeTransform> loose = MakeTransform(Move(1, 1, 1));
    Link(m_scene, top);
    Link(top, group);
    Link(group, child); // the plain group in between is skipped
    Link(m_scene, loose);

    Frame(*m_scene);
    EXPECT_EQ(top->GetWorldTransform(), turn);
    EXPECT_EQ(loose->GetWorldTransform(), Move(1, 1, 1)); // no transform ancestor: world = local
    // Local comes first, then the ancestor. The turn about Y leaves (0, 2, 0) alone, so the
    // child's origin ends up at (10, 2, 0).
    EXPECT_EQ(child->GetWorldTransform(), Move(0, 2, 0) * turn);
    // Without a render manager the render copy follows at once.
    EXPECT_EQ(child->GetRenderWorldTransform(), child->GetWorldTransform());
    EXPECT_EQ(child->GetWorldDirty(), 0u);
    EXPECT_EQ(child->GetTransformChanged(), 0u);
    // The traversal lists children before their parents.
    ASSERT_EQ(m_scene->GetTransformList().GetCount(), 3u);
    EXPECT_EQ(m_scene->GetTransformList()[0], child.Get());
    // That leaves entry 1 for loose. The plain group is no transform and takes no entry.
    EXPECT_EQ(m_scene->GetTransformList()[2], top.Get()); // after its later sibling, too

    // An unmoving scene lists nothing next frame.
    Frame(*m_scene);
    EXPECT_EQ(m_scene->GetTransformList().GetCount(), 0u);
}

TEST_F(KeSceneNodeTransformTest, AMoveReachesTheWholeSubtreeInTheSameFrame)
{
    KeCoreRefPtr<KeSceneNodeTransform> a = MakeTransform();
    KeCoreRefPtr<KeSceneNodeTransform> b = MakeTransform(Move(0, 1, 0));
    KeCoreRefPtr<KeSceneNodeTransform> c = MakeTransform(Move(0, 0, 1));
    Link(m_scene, a);
    Link(a, b);
    Link(b, c);
    // A full frame first clears the marks that new nodes start with, so the marks seen below come
    // from the move alone.
    Frame(*m_scene);

    a->SetLocalTransform(Move(5, 0, 0));
    m_scene->TraverseUpdate();
    // The traversal marks only direct transform children (c was visited before b
    // was marked) ...
    EXPECT_EQ(b->GetWorldDirty(), 1u);
    // At this point c's world matrix is out of date although its mark says clean, so the mark
    // cannot be relied on between the two steps.
    EXPECT_EQ(c->GetWorldDirty(), 0u);
    m_scene->UpdateWorldTransforms();
    // ... but the recomputation goes down from the moved node, so nothing lags.
    EXPECT_EQ(a->GetWorldTransform(), Move(5, 0, 0));
    EXPECT_EQ(b->GetWorldTransform(), Move(5, 1, 0));
    EXPECT_EQ(c->GetWorldTransform(), Move(5, 1, 1));

    // The whole-subtree walk for subtrees built outside the frame gives the same.
    a->SetLocalTransform(Move(-2, 0, 0));
    // This needs no scene traversal and no transform list: it starts at the given node and
    // recomputes downwards.
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(a);
    EXPECT_EQ(c->GetWorldTransform(), Move(-2, 1, 1));
}

TEST_F(KeSceneNodeTransformTest, EnablingMarksDirtyAndDisabledNodesWaitForTheirNextTraversal)
{
    KeCoreRefPtr<KeSceneNodeTransform> a = MakeTransform();
    KeCoreRefPtr<KeSceneNodeTransform> b = MakeTransform(Move(0, 1, 0));
    Link(m_scene, a);
    Link(a, b);
    Frame(*m_scene);

    // The first argument holds the flags to set, the second those to clear. Clearing the enabled
    // flag marks the node dirty as well.
    b->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    EXPECT_EQ(b->GetWorldDirty(), 1u);
    a->SetLocalTransform(Move(3, 0, 0));
    Frame(*m_scene);
    EXPECT_EQ(b->GetWorldTransform(), Move(0, 1, 0)); // not traversed while disabled

    b->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
    // The parent does not move in this frame; b's own dirty mark is what makes it catch up, to (3,
    // 0, 0) + (0, 1, 0).
    Frame(*m_scene);
    EXPECT_EQ(b->GetWorldTransform(), Move(3, 1, 0));
}

TEST_F(KeSceneNodeTransformTest, RestoreReturnsTheSavedLocalExactlyAndMarksTheNode)
{
    const KeMatrix4 start = KeMatrix4::RotationZ(0.3f) * Move(1.25f, -2.5f, 7.0f);
    KeCoreRefPtr<KeSceneNodeTransform> a = MakeTransform(start);
    Link(m_scene, a);
    Frame(*m_scene);
    m_scene->TraverseSaveState();

    a->SetLocalTransform(Move(100, 0, 0));
    // This frame clears the marks set by the move, so the ones checked below can only come from
    // the restore.
    Frame(*m_scene);
    m_scene->TraverseRestoreState();
    // Exact equality holds even for the rotated matrix because the saved copy is put back, not
    // recomputed.
    EXPECT_EQ(a->GetLocalTransform(), start);
    EXPECT_EQ(a->GetWorldDirty(), 1u);
    EXPECT_EQ(a->GetTransformChanged(), 1u);
    Frame(*m_scene);
    EXPECT_EQ(a->GetWorldTransform(), start);
}

TEST_F(KeSceneNodeTransformTest, InstancedNodeStartsWithTheDefinitionsTransforms)
{
    KeCoreRefPtr<KeSceneNodeTransform> def = MakeTransform(Move(1, 2, 3));
    KeSceneNodeTransform::TraverseUpdateWorldTransforms(def);
    def->SetAttachIndex(4);
    KeCoreRefPtr<KeSceneNodeBase> node = def->Instance("copy", nullptr);
    // The exact type has to be confirmed before the static_cast below, which does no check of its
    // own.
    ASSERT_EQ(node->GetActualClassRTTI(), &KeSceneNodeTransform::ms_RTTI);
    const KeSceneNodeTransform& t = static_cast<const KeSceneNodeTransform&>(*node);
    EXPECT_EQ(t.GetLocalTransform(), Move(1, 2, 3));
    EXPECT_EQ(t.GetWorldTransform(), Move(1, 2, 3));
    // The definition never ran a save, yet the copy has a saved local, so a restore before the
    // first save returns it to the definition's place.
    EXPECT_EQ(t.GetSavedLocalTransform(), Move(1, 2, 3));
    EXPECT_EQ(t.GetRenderWorldTransform(), Move(1, 2, 3));
    EXPECT_EQ(t.GetAttachIndex(), 4u);
    // The marks are the constructor's, not the definition's.
    EXPECT_EQ(t.GetWorldDirty(), 1u);
    // Starting marked makes the copy's first frame compute its world matrix under its new parent,
    // instead of keeping the one taken from the definition.
    EXPECT_EQ(t.GetTransformChanged(), 1u);
}
