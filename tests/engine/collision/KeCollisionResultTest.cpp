/*
 * Checks how contact points between a pair of collision objects are stored, merged, replaced,
 * refreshed and dropped. Most tests take a result from the world's pair manager with AddResult,
 * feed it hand-made contacts through AddNewPoint, then read the points back, often after moving
 * the objects and refreshing. No collision detection is run, so the contacts need not match where
 * the spheres stand. The tests write ages and impulses themselves: a point of age zero counts as
 * fresh, and values planted in an older point show whether it was kept or rebuilt.
 */
#include "engine/collision/KeCollisionResultPairManager.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPointContact.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionWorld.h"

namespace
{
struct CountingListener : KeCollisionListener
{
    int results = 0;
    int points = 0;
    void OnAddResult(const KeCollisionResultInfo&) override { ++results; }
    void OnAddPoint(KeCollisionPoint*) override { ++points; }
};

// Two dynamic spheres in a world, so they have ids and centre frames.
struct ResultFixture
{
    // Members are destroyed in reverse order, so the world outlives both objects; the destructor
    // takes them out first, so the world is not left holding a destroyed object.
    KeCollisionWorld world;
    KeCollisionObject a, b;
    CountingListener listener;

    ResultFixture()
    {
        for (KeCollisionObject* o : {&a, &b})
        {
            o->SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
            o->SetShape(KeCollisionShapeSphere::Create(1.0f));
            o->SetCollisionListener(&listener);
        }
        a.SetWorldTransform(KeMatrix4::Translation(KeVector4(0, 0, 0, 1)));
        b.SetWorldTransform(KeMatrix4::Translation(KeVector4(10, 0, 0, 1)));
        world.Add(&a);
        world.Add(&b);
    }
    ~ResultFixture()
    {
        world.Remove(&b);
        world.Remove(&a);
    }
    KeCollisionResultInfo Info() { return {&a, &b, a.GetShape(), b.GetShape()}; }
    // Builds a contact whose normal points from B towards A, along -x. The distance is positive
    // for overlap: with A's point at x = 1 and B's at 0.9, (0.9 - 1) * -1 gives 0.1.
    KeCollisionPointContact Contact(const KeVector4& onA, const KeVector4& onB)
    {
        KeCollisionPointContact c;
        c.m_normal = KeVector4(-1, 0, 0, 0);
        c.m_pointOnA = onA;
        c.m_pointOnB = onB;
        c.m_distance = (onB - onA).Dot3(c.m_normal);
        return c;
    }
};
}

// The limit is exclusive: an offset of 0.049 still merges into the first point, while 0.05 adds a
// second one.
TEST(KeCollisionResultTest, ReportsWithinMergeDistanceReplaceAPoint)
{
    ResultFixture f;
    struct Case
    {
        float offset;
        uint32_t points;
    } cases[] = {{0.0f, 1}, {0.049f, 1}, {0.05f, 2}, {0.2f, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        // A key per case gives each its own result.
        KeCollisionResult* r = f.world.GetResultPairManager().AddResult(f.Info(), (void*)&c);
        ASSERT_NE(r, nullptr);
        KeCollisionPointContact first = f.Contact(KeVector4(1, 0, 0, 0), KeVector4(0.9f, 0, 0, 0));
        KeCollisionPoint* p = r->AddNewPoint(&f.b, first);
        ASSERT_NE(p, nullptr);
        p->m_age = 0.5f;
        p->m_prevNormalImpulse = 3.0f;
        KeCollisionPointContact contact = f.Contact(KeVector4(1, c.offset, 0, 0), KeVector4(0.9f, c.offset, 0, 0));
        ASSERT_NE(r->AddNewPoint(&f.b, contact), nullptr);
        EXPECT_EQ(r->GetNumPoints(), c.points);
        // A merged point keeps the solver's history and takes the new geometry.
        EXPECT_FLOAT_EQ(r->GetPoint(0).m_age, 0.5f);
        EXPECT_FLOAT_EQ(r->GetPoint(0).m_prevNormalImpulse, 3.0f);
        if (c.points == 1)
        {
            EXPECT_FLOAT_EQ(r->GetPoint(0).m_localPointA.y, c.offset);
        }
        else
        {
            EXPECT_FLOAT_EQ(r->GetPoint(1).m_age, 0.0f);
        }
    }
    // Each of the 4 cases reports 2 contacts to 2 objects, 4 * 2 * 2 = 16, so a merged contact is
    // announced just like a new one.
    EXPECT_EQ(f.listener.points, 16);
    EXPECT_EQ(f.listener.results, 8);   // both objects share the listener
}

// A full result has to choose: the deepest of the five points stays, and the other places go to
// the points that span the most area. A fifth contact that gains neither is refused with a null
// return and is not announced.
TEST(KeCollisionResultTest, AFullResultKeepsTheDeepestAndTheWidestFourPoints)
{
    // Contacts on the face x = 1 of object A, at (y, z) with a penetration
    // depth; the first four fill the result, the fifth competes with them.
    struct Spot
    {
        float y, z, depth;
    };
    struct Case
    {
        const char* name;
        Spot first[4];
        Spot fifth;
        bool fifthKept;
        // The value -2 marks a case where the fifth is kept but the point it replaces is left
        // open; the check against indices 0 to 3 can then never fail.
        int replaced;   // index of the first four that the fifth takes over, -1 for none
    };
    // The spots of a case lie further apart than the merge distance of 0.05, the closest pair
    // about 0.14, so the fifth contact competes for a place instead of merging.
    const Case cases[] = {
        {"inside the corners: adds no area, left out",
         {{-0.5f, -0.5f, 0.01f}, {0.5f, -0.5f, 0.01f}, {0.5f, 0.5f, 0.01f}, {-0.5f, 0.5f, 0.01f}},
         {0.0f, 0.0f, 0.01f}, false, -1},
        {"a far corner replaces the clustered point that spans least",
         {{-0.5f, -0.5f, 0.01f}, {0.5f, -0.5f, 0.01f}, {-0.4f, -0.4f, 0.01f}, {-0.5f, 0.5f, 0.01f}},
         {0.5f, 0.5f, 0.01f}, true, 2},
        {"the deepest is kept even inside the others",
         {{-0.5f, -0.5f, 0.01f}, {0.5f, -0.5f, 0.01f}, {0.5f, 0.5f, 0.01f}, {-0.5f, 0.5f, 0.01f}},
         {0.1f, 0.0f, 0.03f}, true, -2},
        {"an older deepest point stays although the four corners would span more",
         {{0.0f, 0.0f, 0.03f}, {0.5f, -0.5f, 0.01f}, {0.5f, 0.5f, 0.01f}, {-0.5f, 0.5f, 0.01f}},
         {-0.5f, -0.5f, 0.01f}, false, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ResultFixture f;
        KeCollisionResult* r = f.world.GetResultPairManager().AddResult(f.Info(), nullptr);
        ASSERT_NE(r, nullptr);
        auto contactAt = [&f](const Spot& s) {
            return f.Contact(KeVector4(1.0f, s.y, s.z, 0), KeVector4(1.0f - s.depth, s.y, s.z, 0));
        };
        for (int i = 0; i < 4; ++i)
        {
            KeCollisionPointContact contact = contactAt(c.first[i]);
            KeCollisionPoint* p = r->AddNewPoint(&f.b, contact);
            ASSERT_NE(p, nullptr);
            p->m_age = 0.5f;
            // The impulse encodes the index, 1 for the first spot up to 4 for the last, so a
            // survivor can be traced back even if the result has moved its points around.
            p->m_prevNormalImpulse = 1.0f + (float)i;
        }
        const int listened = f.listener.points;
        KeCollisionPointContact contact = contactAt(c.fifth);
        KeCollisionPoint* p = r->AddNewPoint(&f.b, contact);
        ASSERT_EQ(r->GetNumPoints(), KeCollisionResult::k_maxPoints);
        EXPECT_EQ(p != nullptr, c.fifthKept);
        EXPECT_EQ(f.listener.points - listened, c.fifthKept ? 2 : 0);

        // Exactly the replaced point is gone; the others keep their history.
        float deepest = 0.0f;
        int survivors = 0;
        for (uint32_t i = 0; i < r->GetNumPoints(); ++i)
        {
            const KeCollisionPoint& q = r->GetPoint(i);
            deepest = std::max(deepest, q.m_depth);
            if (q.m_age == 0.5f)
            {
                ++survivors;
                EXPECT_NE((int)q.m_prevNormalImpulse - 1, c.replaced);
            }
            else
            {
                EXPECT_FLOAT_EQ(q.m_localPointA.y, c.fifth.y);
                EXPECT_FLOAT_EQ(q.m_prevNormalImpulse, 0.0f);
            }
        }
        EXPECT_EQ(survivors, c.fifthKept ? 3 : 4);
        // The maximum runs over all five spots, so the check covers both directions: 0.03 comes
        // from the fifth in the third case and from an older point in the fourth.
        float expectedDeepest = c.fifth.depth;
        for (const Spot& s : c.first) expectedDeepest = std::max(expectedDeepest, s.depth);
        EXPECT_NEAR(deepest, expectedDeepest, 1e-6f);
    }
}

// The first argument of AddNewPoint names the object that carries the contact's point B. Here that
// is A, the reverse of the result's order, so the points trade places and the normal is negated to
// point from B to A again.
TEST(KeCollisionResultTest, ReversedReportIsSwappedIntoResultOrder)
{
    ResultFixture f;
    KeCollisionResult* r = f.world.GetResultPairManager().AddResult(f.Info(), nullptr);
    KeCollisionPointContact contact = f.Contact(KeVector4(0.9f, 0, 0, 0), KeVector4(1, 0, 0, 0));
    contact.m_normal = KeVector4(1, 0, 0, 0);
    KeCollisionPoint* p = r->AddNewPoint(&f.a, contact);   // point B lies on object A
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_normal, KeVector4(-1, 0, 0, 0));
    EXPECT_NEAR(p->m_worldPointA.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p->m_worldPointB.x, 0.9f, 1e-6f);
}

TEST(KeCollisionResultTest, AgedPointsExpireBeyondMergeDistance)
{
    ResultFixture f;
    KeCollisionResultPairManager& pm = f.world.GetResultPairManager();
    KeCollisionResult* r = pm.AddResult(f.Info(), nullptr);
    KeCollisionPointContact contact = f.Contact(KeVector4(1, 0, 0, 0), KeVector4(0.99f, 0, 0, 0));
    r->AddNewPoint(&f.b, contact);
    // Objects move apart by 0.2 along the normal; a fresh point survives its first refresh.
    f.a.SetWorldTransform(KeMatrix4::Translation(KeVector4(-0.2f, 0, 0, 1)));
    pm.UpdateResults();
    ASSERT_EQ(pm.GetPairCount(), 1u);
    r = pm.GetResultOfPair(0);
    ASSERT_EQ(r->GetNumPoints(), 1u);
    // A nonzero age ends the protection of a fresh point, so the next refresh drops it. A result
    // left without points goes too, and r must not be used after that.
    r->GetPoint(0).m_age = 1.0f / 60.0f;
    pm.UpdateResults();
    EXPECT_EQ(pm.GetPairCount(), 0u);

    // Within the limits the aged point stays.
    f.a.SetWorldTransform(KeMatrix4::Translation(KeVector4(0, 0, 0, 1)));
    r = pm.AddResult(f.Info(), nullptr);
    contact = f.Contact(KeVector4(1, 0, 0, 0), KeVector4(0.99f, 0, 0, 0));
    r->AddNewPoint(&f.b, contact);
    // Both objects move by -0.02, so the points keep their overlap of 0.01 and do not slide apart;
    // a high age alone is no reason to drop a point.
    r->GetPoint(0).m_age = 1.0f;
    f.a.SetWorldTransform(KeMatrix4::Translation(KeVector4(-0.02f, 0, 0, 1)));
    f.b.SetWorldTransform(KeMatrix4::Translation(KeVector4(9.98f, 0, 0, 1)));
    pm.UpdateResults();
    EXPECT_EQ(pm.GetPairCount(), 1u);
}

// A static object and a sleeping one do not move against each other, so a refresh drops both
// results although the contacts still overlap. RemoveResult clears by object, without waiting for
// a refresh.
TEST(KeCollisionResultTest, FixedPairsAndRemovedObjectsLoseTheirResults)
{
    ResultFixture f;
    KeCollisionResultPairManager& pm = f.world.GetResultPairManager();
    KeCollisionPointContact contact = f.Contact(KeVector4(1, 0, 0, 0), KeVector4(0.99f, 0, 0, 0));
    pm.AddResult(f.Info(), nullptr)->AddNewPoint(&f.b, contact);
    KeCollisionPointContact second = contact;
    pm.AddResult(f.Info(), &f)->AddNewPoint(&f.b, second);   // another key, another result
    EXPECT_EQ(pm.GetPairCount(), 2u);
    f.a.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
    f.b.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_ASLEEP);
    pm.UpdateResults();
    EXPECT_EQ(pm.GetPairCount(), 0u);
    pm.AddResult(f.Info(), nullptr);
    pm.RemoveResult(&f.a);
    EXPECT_EQ(pm.GetPairCount(), 0u);
}

// Refused are a pair of one object with itself, an object that was never added to a world, and a
// null object. A refusal leaves no trace: no pair is stored and no listener is called.
TEST(KeCollisionResultTest, AddResultRefusesObjectsWithoutUsableIds)
{
    ResultFixture f;
    KeCollisionObject outside;
    KeCollisionResultPairManager& pm = f.world.GetResultPairManager();
    const int before = f.listener.results;
    EXPECT_EQ(pm.AddResult({&f.a, &f.a, f.a.GetShape(), f.a.GetShape()}, nullptr), nullptr);
    EXPECT_EQ(pm.AddResult({&f.a, &outside, f.a.GetShape(), nullptr}, nullptr), nullptr);
    EXPECT_EQ(pm.AddResult({nullptr, &f.b, nullptr, nullptr}, nullptr), nullptr);
    EXPECT_EQ(f.listener.results, before);
    EXPECT_EQ(pm.GetPairCount(), 0u);
}

TEST(KeCollisionPointTest, FreshPointsTakeShapeMaterialsAndKeepThemAfterwards)
{
    ResultFixture f;
    KeCollisionMaterial ground;
    ground.m_friction = 1.0f;
    ground.m_restitution = 0.5f;
    f.b.GetShape()->SetMaterial(ground);
    KeCollisionResult* r = f.world.GetResultPairManager().AddResult(f.Info(), nullptr);
    KeCollisionPointContact contact = f.Contact(KeVector4(1, 0, 0, 0), KeVector4(0.99f, 0, 0, 0));
    KeCollisionPoint* p = r->AddNewPoint(&f.b, contact);
    EXPECT_FLOAT_EQ(p->m_friction, 0.85f);
    EXPECT_FLOAT_EQ(p->m_restitution, 0.125f);
    EXPECT_EQ(p->m_debugColour, KeCollisionPoint::k_freshDebugColour);
    EXPECT_FLOAT_EQ(p->m_reaction.m_angularB, 1.0f);
    // From here on the point is no longer fresh: UpdatePoint must not pick up the new friction of
    // 0.1, and a renewed contact must not reset the impulse, the enabled flag or the age.
    p->m_age = 0.1f;
    p->m_prevFrictionImpulse = 2.0f;
    p->m_enabled = 0;
    ground.m_friction = 0.1f;
    f.b.GetShape()->SetMaterial(ground);
    p->UpdatePoint(0);
    EXPECT_FLOAT_EQ(p->m_friction, 0.85f);
    KeCollisionPointContact moved = f.Contact(KeVector4(1, 0.01f, 0, 0), KeVector4(0.98f, 0.01f, 0, 0));
    p->AddNewPoint(&f.a, &f.b, moved, 0);
    EXPECT_FLOAT_EQ(p->m_prevFrictionImpulse, 2.0f);
    EXPECT_EQ(p->m_enabled, 0u);
    EXPECT_FLOAT_EQ(p->m_age, 0.1f);
}

TEST(KeCollisionPointTest, UpdatePointFollowsObjectsAndCanRecomputeTheNormal)
{
    ResultFixture f;
    KeCollisionResult* r = f.world.GetResultPairManager().AddResult(f.Info(), nullptr);
    KeCollisionPointContact contact = f.Contact(KeVector4(1, 0, 0, 0), KeVector4(0.9f, 0, 0, 0));
    KeCollisionPoint* p = r->AddNewPoint(&f.b, contact);
    EXPECT_NEAR(p->m_depth, 0.1f, 1e-6f);
    f.b.SetWorldTransform(KeMatrix4::Translation(KeVector4(10.5f, 0, 0, 1)));   // separate
    // With 0 the stored normal stays. B's point has moved to x = 1.4 against A's 1, so the depth
    // is (1.4 - 1) * -1 = -0.4.
    p->UpdatePoint(0);
    EXPECT_LT(p->m_depth, 0.0f);
    EXPECT_EQ(p->m_normal, KeVector4(-1, 0, 0, 0));
    // With 1 the normal is rebuilt from A's point towards B's, which is now +x, and the depth
    // along it becomes +0.4. After such a call a positive depth does not prove overlap.
    p->UpdatePoint(1);
    EXPECT_GT(p->m_depth, 0.0f);
    EXPECT_NEAR(p->m_normal.x, 1.0f, 1e-6f);
}
