/*
 * Exercises a phantom, a collision object that collects the objects whose boxes overlap its own
 * and reports contacts to a listener instead of adding them to the world's results. Pairs come and
 * go as objects enter or leave the world or the phantom's box moves, and OnAddPair and
 * OnRemovePair tell of it. InternalCheckPairs then tests the actual shapes of the paired objects
 * and calls the listener, with contact points only when its argument asks for them.
 */
#include "engine/collision/KeCollisionPhantom.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultPairManager.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionWorld.h"

namespace
{
// Results and points share one log, so a test can check their order as well as their number.
struct Recorder : KeCollisionListener
{
    std::vector<std::string> log;
    std::vector<const KeCollisionObject*> touched;
    void OnAddResult(const KeCollisionResultInfo& info) override
    {
        log.push_back("result");
        touched.push_back(info.m_pObjectB);
    }
    void OnAddPoint(KeCollisionPoint* p) override
    {
        log.push_back("point");
        EXPECT_GT(p->m_depth, 0.0f);
    }
};

// Shows pair changes made by the boxes alone, apart from the shape contacts that reach the
// listener.
struct TrackingPhantom : KeCollisionPhantom
{
    std::vector<const KeCollisionObject*> added, removed;
    void OnAddPair(KeCollisionObject* o) override { added.push_back(o); }
    void OnRemovePair(KeCollisionObject* o) override { removed.push_back(o); }
};

struct PhantomScene
{
    KeCollisionWorld world;
    std::vector<std::unique_ptr<KeCollisionObject>> objects;
    TrackingPhantom phantom;
    Recorder recorder;

    PhantomScene()
    {
        phantom.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        phantom.SetShape(KeCollisionShapeSphere::Create(2.0f));
        phantom.SetCollisionListener(&recorder);
        world.Add(&phantom);
    }
    // Takes everything out of the world while the members are still alive. A test may have removed
    // an object already, so Remove has to accept one that is no longer there.
    ~PhantomScene()
    {
        world.Remove(&phantom);
        for (auto& o : objects) world.Remove(o.get());
    }
    KeCollisionObject* Box(const KeVector4& at, uint32_t type = 1, uint32_t flags = KeCollisionObjectBase::FLAG_ENABLED)
    {
        objects.push_back(std::make_unique<KeCollisionObject>());
        KeCollisionObject* o = objects.back().get();
        o->SetFlags(flags | KeCollisionObjectBase::FLAG_STATIC);
        o->SetShape(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)));
        // The type is set before the object enters the world, because the pairing done by Add
        // already looks at it.
        o->GetShape()->SetAllShapesCollisionType(type);
        o->SetWorldTransform(KeMatrix4::Translation(at));
        world.Add(o);
        return o;
    }
};
}

TEST(KeCollisionPhantomTest, ReportsWhatItTouchesAndKeepsNoPoints)
{
    PhantomScene s;
    // The box reaches from x = 1.7 to 2.7 and the sphere has radius 2, so they overlap by 0.3.
    KeCollisionObject* near = s.Box(KeVector4(2.2f, 0, 0, 1));
    // The box's nearest point to the centre is (0, 1.8, 0.9), about 2.01 away and just outside the
    // sphere, though both coordinates are below 2. It becomes a pair but never a result.
    KeCollisionObject* boxOverlapOnly = s.Box(KeVector4(0, 2.3f, 1.4f, 1));   // boxes overlap, shapes do not
    s.Box(KeVector4(10, 0, 0, 1));
    EXPECT_EQ(s.phantom.added.size(), 2u);
    (void)boxOverlapOnly;

    s.phantom.InternalCheckPairs(0);
    EXPECT_EQ(s.recorder.log, (std::vector<std::string>{"result"}));
    EXPECT_EQ(s.recorder.touched, (std::vector<const KeCollisionObject*>{near}));

    s.recorder.log.clear();
    // With 1 the contact point follows its result, while the call with 0 gave the result alone.
    s.phantom.InternalCheckPairs(1);
    EXPECT_EQ(s.recorder.log, (std::vector<std::string>{"result", "point"}));
    // Nothing reaches the world's results.
    s.world.Update(1);
    EXPECT_EQ(s.world.GetResultPairManager().GetPairCount(), 0u);
}

TEST(KeCollisionPhantomTest, CategoriesDisabledObjectsAndRemoval)
{
    PhantomScene s;
    s.phantom.GetShape()->SetAllShapesCollisionFlags(1);
    // Type 2 has no bit in common with the phantom's flags of 1, so no pair is made although the
    // box lies well within reach.
    KeCollisionObject* excluded = s.Box(KeVector4(2, 0, 0, 1), 2);
    EXPECT_TRUE(s.phantom.added.empty());
    (void)excluded;

    KeCollisionObject* wanted = s.Box(KeVector4(-2, 0, 0, 1), 1);
    ASSERT_EQ(s.phantom.added.size(), 1u);
    // The pair stays in the list, so it is the check itself that must pass over a disabled object.
    wanted->SetFlags(wanted->GetFlags() & ~KeCollisionObjectBase::FLAG_ENABLED);   // still in the broad phase
    s.phantom.InternalCheckPairs(1);
    EXPECT_TRUE(s.recorder.log.empty());

    s.world.Remove(wanted);
    EXPECT_EQ(s.phantom.removed, (std::vector<const KeCollisionObject*>{wanted}));
    EXPECT_EQ(s.phantom.GetPairs().GetPairCount(), 0u);
}

TEST(KeCollisionPhantomTest, ShapelessPhantomPairsFromItsOwnBoxOnly)
{
    PhantomScene s;
    TrackingPhantom box;
    box.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    box.SetAABB({KeVector4(50, 0, 0, 0), KeVector4(1, 1, 1, 0)});
    s.world.Add(&box);
    // Even after being added to the world, a phantom holds no unique id.
    EXPECT_EQ(box.GetUniqueID(), KeCollisionObjectBase::k_noUniqueId);
    KeCollisionObject* target = s.Box(KeVector4(5, 0, 0, 1));
    EXPECT_TRUE(box.added.empty());
    // The box now spans 4 to 6 on x and meets the target's 4.5 to 5.5. The pair appears straight
    // away, without a world update.
    box.SetAABB({KeVector4(5, 0, 0, 0), KeVector4(1, 1, 1, 0)});
    EXPECT_EQ(box.added, (std::vector<const KeCollisionObject*>{target}));
    box.InternalCheckPairs(1);   // no shape: nothing to test
    // The scene's destructor doesn't know this phantom, which is destroyed before the scene and so
    // must leave the world here.
    s.world.Remove(&box);
}

TEST(KeCollisionPhantomTest, ListenerMayRemoveAndDeleteWhatItTouches)
{
    KeCollisionWorld world;
    std::vector<KeCollisionObject*> boxes;
    struct Remover : KeCollisionListener
    {
        KeCollisionWorld* world = nullptr;
        std::vector<KeCollisionObject*>* boxes = nullptr;
        int seen = 0;
        void OnAddResult(const KeCollisionResultInfo& info) override
        {
            ++seen;
            for (auto& b : *boxes)
                if (b == info.m_pObjectB)
                {
                    // Remove comes before delete because it needs a living object, and it takes
                    // the pair out of the very list that InternalCheckPairs is working through.
                    world->Remove(b);
                    delete b;
                    // b refers to the slot in the vector, so later calls can't match the deleted
                    // pointer, and the test can see which boxes are gone.
                    b = nullptr;
                }
        }
    } remover;
    remover.world = &world;
    remover.boxes = &boxes;
    KeCollisionPhantom phantom;
    phantom.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    phantom.SetShape(KeCollisionShapeSphere::Create(3.0f));
    phantom.SetCollisionListener(&remover);
    world.Add(&phantom);
    for (int i = 0; i < 6; ++i)
    {
        auto* b = new KeCollisionObject();
        b->SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
        b->SetShape(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)));
        // The centres run from -2.5 to 2.5 in steps of 1, all inside the radius of 3, so each box
        // touches the sphere.
        b->SetWorldTransform(KeMatrix4::Translation(KeVector4(-2.5f + i, 0, 0, 1)));
        world.Add(b);
        boxes.push_back(b);
    }
    phantom.InternalCheckPairs(1);
    // Six calls for six boxes: removing the current pair must not make the walk skip its neighbour
    // or visit one twice.
    EXPECT_EQ(remover.seen, 6);
    for (KeCollisionObject* b : boxes) EXPECT_EQ(b, nullptr);
    EXPECT_EQ(phantom.GetPairs().GetPairCount(), 0u);
    world.Remove(&phantom);
}
