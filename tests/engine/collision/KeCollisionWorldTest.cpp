/*
 * Drives a small collision world from end to end: shapes are put on objects, objects are added to
 * the world, an update runs, and the tests read back the stored results, contact points and
 * listener calls. Overlaps are chosen so that the expected depth follows from the sizes and
 * positions by simple subtraction. Most of these scenes go through WorldFixture, which keeps the
 * objects alive beside their world. The tests about ids, lifetimes and removal during an update
 * build the world themselves, because there the order of creation and destruction is what matters.
 */
#include "engine/collision/KeCollisionWorld.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionManager.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultPairManager.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionShapePlane.h"
#include "engine/collision/KeCollisionShapeCylinder.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"

namespace
{
// Records the order of the callbacks by name, so a test can compare the whole sequence with one
// expected vector and catch missing, repeated or swapped calls.
struct LoggingListener : KeCollisionListener
{
    std::vector<std::string> log;
    void OnAddResult(const KeCollisionResultInfo&) override { log.push_back("result"); }
    void OnAddPoint(KeCollisionPoint*) override { log.push_back("point"); }
};

// A world with helpers that make simple objects; objects die before the world.
struct WorldFixture
{
    KeCollisionWorld world;
    // Declared after the world, so these are destroyed before it; the pointers returned by Make
    // stay valid until the fixture ends, even when the vector grows, because each object has its
    // own allocation.
    std::vector<std::unique_ptr<KeCollisionObject>> objects;

    ~WorldFixture()
    {
        // The destructor body runs while both members still exist. A test may already have removed
        // an object itself, so this also relies on Remove accepting an object that is no longer in
        // the world.
        for (auto& o : objects) world.Remove(o.get());
    }

    // Sets flags, shape and transform before adding, because Add acts on the state it finds: an
    // object that is not enabled at that moment gets no id and no broad-phase handle. The fixture
    // keeps ownership and the caller gets a plain pointer.
    KeCollisionObject* Make(KeCollisionShape* shape, const KeVector4& pos, uint32_t flags, bool add = true)
    {
        objects.push_back(std::make_unique<KeCollisionObject>());
        KeCollisionObject* o = objects.back().get();
        o->SetFlags(flags);
        o->SetShape(shape);
        o->SetWorldTransform(KeMatrix4::Translation(pos));
        if (add) world.Add(o);
        return o;
    }
    KeCollisionObject* Sphere(const KeVector4& pos, uint32_t flags = KeCollisionObjectBase::FLAG_ENABLED)
    {
        return Make(KeCollisionShapeSphere::Create(1.0f), pos, flags);
    }
    KeCollisionObject* StaticBox(const KeVector4& pos)
    {
        // The sizes are half extents: the box is 10 wide, 1 high and 10 deep, so when it is placed
        // at the origin its top lies at y = 0.5.
        return Make(KeCollisionShapeBox::Create(KeVector4(5, 0.5f, 5, 0)), pos,
                    KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
    }
    // Counts the stored results of the narrow phase, not the broad-phase pairs, which the
    // sweep-and-prune object counts separately.
    uint32_t ResultCount() { return world.GetResultPairManager().GetPairCount(); }
};

constexpr uint32_t k_static = KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC;
}

// The ball has radius 1 and its centre at y = 1.4, so its lowest point is at 0.4. The top of the
// box is at 0.5, which gives the expected depth of 0.1.
TEST(KeCollisionWorldTest, SphereOnBoxMakesOneResultWithListenersInOrder)
{
    WorldFixture f;
    LoggingListener la, lb;
    KeCollisionObject* ground = f.StaticBox(KeVector4(0, 0, 0, 1));
    KeCollisionObject* ball = f.Sphere(KeVector4(0, 1.4f, 0, 1));
    ground->SetCollisionListener(&la);
    ball->SetCollisionListener(&lb);
    f.world.Update(1);
    ASSERT_EQ(f.ResultCount(), 1u);
    KeCollisionResult* r = f.world.GetResultPairManager().GetResultOfPair(0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->GetNumPoints(), 1u);
    const KeCollisionPoint& p = r->GetPoint(0);
    EXPECT_NEAR(p.m_depth, 0.1f, 1e-3f);
    // The normal points from B towards A.
    const float towardsA = p.m_normal.Dot3(r->GetObjectA()->GetWorldTransform().r[3] -
                                           r->GetObjectB()->GetWorldTransform().r[3]);
    // Only the sign matters, so the vector between the two centres need not be normalised. Asking
    // the result for A and B keeps the check independent of which object was given which role.
    EXPECT_GT(towardsA, 0.0f);
    // Both objects hear about the same contact, and each is told of the result before its point.
    EXPECT_EQ(la.log, (std::vector<std::string>{"result", "point"}));
    EXPECT_EQ(lb.log, (std::vector<std::string>{"result", "point"}));

    // Removal must drop the object's results at once; no further update runs before the count is
    // checked. The object also loses its world and its id.
    f.world.Remove(ball);
    EXPECT_EQ(f.ResultCount(), 0u);
    EXPECT_EQ(ball->GetWorld(), nullptr);
    EXPECT_EQ(ball->GetUniqueID(), KeCollisionObjectBase::k_noUniqueId);
}

// Two spheres of radius 1 stand 1 apart, well inside the touching distance of 2, so the geometry
// would give a contact in each case and only flags, types and masks decide the outcome.
TEST(KeCollisionWorldTest, FiltersSkipStaticSleepingAndMismatchedPairs)
{
    struct Case
    {
        const char* name;
        uint32_t flagsA, flagsB;
        uint32_t typeB, maskB;
        // The two counts tell the filtering stages apart. Two static objects never become a
        // broad-phase pair, while a static and a sleeping one do but are dropped before they make
        // a result.
        uint32_t broadPairs, results;
    } cases[] = {
        {"two static", k_static, k_static, 1, 0xFFFFFFFF, 0, 0},
        {"static and sleeping", k_static, KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_ASLEEP, 1,
         0xFFFFFFFF, 1, 0},
        {"one direction only", k_static, KeCollisionObjectBase::FLAG_ENABLED, 2, 2, 1, 0},
        {"both directions", k_static, KeCollisionObjectBase::FLAG_ENABLED, 2, 1, 1, 1},
        {"disabled object stays out of the broad phase", k_static, KeCollisionObjectBase::FLAG_KEEP_IN_SAP, 1,
         0xFFFFFFFF, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorldFixture f;
        f.Make(KeCollisionShapeSphere::Create(1.0f), KeVector4(0, 0, 0, 1), c.flagsA);
        KeCollisionShape* shapeB = KeCollisionShapeSphere::Create(1.0f);
        // Type and mask are set before the object is added. Object A keeps the defaults, and each
        // side's mask has to accept the other's type: with type 2 on B, mask 2 rejects A's default
        // type and mask 1 accepts it.
        shapeB->SetAllShapesCollisionType(c.typeB);
        shapeB->SetAllShapesCollisionFlags(c.maskB);
        f.Make(shapeB, KeVector4(1, 0, 0, 1), c.flagsB);
        // Checked before Update, because adding the objects is already enough to form the
        // broad-phase pair.
        EXPECT_EQ(f.world.GetSweepAndPrune().GetPairManager().GetPairCount(), c.broadPairs);
        f.world.Update(1);
        EXPECT_EQ(f.ResultCount(), c.results);
    }
}

// Adding a disabled object ties it to the world but reserves nothing: both the id and the
// broad-phase handle wait until the object is enabled and its visibility is updated.
TEST(KeCollisionWorldTest, DisabledObjectHasNoIdUntilMadeVisible)
{
    WorldFixture f;
    KeCollisionObject* o = f.Make(KeCollisionShapeSphere::Create(1.0f), KeVector4(0, 0, 0, 1), 0);
    EXPECT_EQ(o->GetWorld(), &f.world);
    EXPECT_EQ(o->GetUniqueID(), KeCollisionObjectBase::k_noUniqueId);
    EXPECT_EQ(o->GetShape()->GetSAPHandle(), KeCollisionShape::k_invalidHandle);
    o->SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    // Applies the changed flags to the world. The id and the handle are looked at only after this
    // call, so changing the flags is not shown to be enough without it.
    o->UpdateSAPVisibility(1);
    EXPECT_NE(o->GetUniqueID(), KeCollisionObjectBase::k_noUniqueId);
    EXPECT_NE(o->GetShape()->GetSAPHandle(), KeCollisionShape::k_invalidHandle);
}

// Freed ids are reused like a stack. After 0 to 9 are handed out and 5 and then 9 are freed, the
// next requests give 9, then 5, and only then the fresh id 10.
TEST(KeCollisionWorldTest, FreedIdsComeBackLastFreedFirst)
{
    KeCollisionWorld world;
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(world.GetUniqueID(), i);
    world.RemoveUniqueID(5);
    world.RemoveUniqueID(9);
    EXPECT_EQ(world.GetUniqueID(), 9u);
    EXPECT_EQ(world.GetUniqueID(), 5u);
    EXPECT_EQ(world.GetUniqueID(), 10u);
}

// Ids are 16-bit: once 65535 are live, more objects are refused instead of
// wrapping onto ids that are still in use.
TEST(KeCollisionWorldTest, RefusesObjectsBeyondTheIdLimit)
{
    // Declared before the world, so the world (removing newest first) goes first.
    std::vector<KeCollisionObject> objects(KeCollisionWorld::k_maxUniqueIds + 1);
    KeCollisionWorld world;
    for (uint32_t i = 0; i < KeCollisionWorld::k_maxUniqueIds; ++i)
    {
        // The objects have no shape: an enabled object takes an id even without one, which keeps
        // this large loop cheap.
        objects[i].SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        ASSERT_EQ(world.Add(&objects[i]), 1u);
    }
    // Ids start at 0 and the world is new, so each object's id equals its index and the last one
    // allowed is 65534.
    EXPECT_EQ(objects[65534].GetUniqueID(), 65534);
    KeCollisionObject& extra = objects.back();
    extra.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    // A refused object must stay untouched, with no world set, so that it can be added again
    // later. Asking for an id directly reports the same shortage through k_noId.
    EXPECT_EQ(world.Add(&extra), 0u);
    EXPECT_EQ(extra.GetWorld(), nullptr);
    EXPECT_EQ(world.GetUniqueID(), KeCollisionWorld::k_noId);

    // Freeing one id is enough to let the refused object in, and it gets exactly that id, 100,
    // since no fresh ones are left.
    ASSERT_EQ(world.Remove(&objects[100]), 1u);
    EXPECT_EQ(world.Add(&extra), 1u);
    EXPECT_EQ(extra.GetUniqueID(), 100);
}

// The object outlives the world here, the reverse of the fixture's order. The world's destructor
// has to clear the object's world pointer and id, or the object would keep pointing at a dead
// world.
TEST(KeCollisionWorldTest, DestroyingTheWorldDetachesItsObjects)
{
    KeCollisionObject o;
    o.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    o.SetShape(KeCollisionShapeSphere::Create(1.0f));
    {
        KeCollisionWorld world;
        world.Add(&o);
        // Adding an object twice is refused with 0, and the first registration stays intact, as
        // the id check that follows shows.
        EXPECT_EQ(world.Add(&o), 0u);
        EXPECT_NE(o.GetUniqueID(), KeCollisionObjectBase::k_noUniqueId);
    }
    EXPECT_EQ(o.GetWorld(), nullptr);
    EXPECT_EQ(o.GetUniqueID(), KeCollisionObjectBase::k_noUniqueId);
}

// Rows 0 and 1 are scaled by 2 and 3, so the unit lengths checked below can only come from
// normalising the rows of the world transform.
TEST(KeCollisionObjectTest, CentreFrameIsOrthonormalAndZeroRowStaysZero)
{
    KeCollisionObject o;
    o.SetLocalCentreOffset(KeVector4(0, 1, 0, 0));
    KeMatrix4 m(KeVector4(2, 0, 0, 0), KeVector4(0, 3, 0, 0), KeVector4(0, 0, 1, 0), KeVector4(1, 2, 3, 1));
    o.SetWorldTransform(m);
    const KeMatrix4& c = o.GetCentreTransform();
    EXPECT_NEAR(c.r[0].Length3(), 1.0f, 1e-6f);
    EXPECT_NEAR(c.r[1].Length3(), 1.0f, 1e-6f);
    EXPECT_NEAR(c.r[0].Dot3(c.r[1]), 0.0f, 1e-6f);
    // With numbers: 2 + 1 * 3 = 5. The offset is scaled by the original row of length 3; the
    // normalised row would give 3.
    EXPECT_NEAR(c.r[3].y, 5.0f, 1e-6f);   // centre = translation + offset.y * row1
    // A zero row has no direction, and dividing it by its length would give NaN. It must come
    // through as exactly zero.
    m.r[0] = KeVector4();
    o.SetWorldTransform(m);
    EXPECT_EQ(o.GetCentreTransform().r[0], KeVector4());
}

TEST(KeCollisionWorldTest, ConvexOnMeshGetsOneResultPerTriangleWithFaceNormals)
{
    // Two triangles of a flat 2 m square; a sphere over their shared edge touches both.
    std::vector<KeVector4> v = {KeVector4(0, 0, 0, 1), KeVector4(2, 0, 0, 1), KeVector4(0, 0, 2, 1),
                                KeVector4(2, 0, 2, 1)};
    // The index order makes both face normals point up: for the first triangle, (0, 0, 2) cross
    // (2, 0, 0) is (0, 4, 0).
    std::vector<KeCollisionMeshBuilder::Tri> t = {{{0, 2, 1}, {0, 0, 0}, 0}, {{1, 2, 3}, {0, 0, 0}, 0}};
    auto mesh = KeCollisionTestScenes::BuildMesh(v, t, 100.0f);
    // Declared after the mesh, so the objects and the shapes made from the raw mesh pointer go
    // away before the mesh itself is freed.
    WorldFixture f;
    f.Make(KeCollisionShapeMesh::Create(mesh.get()), KeVector4(0, 0, 0, 1), k_static);
    // The shared edge is the line x + z = 2, and (1, 1) lies on it. With radius 1 and the centre
    // at 0.9, the ball reaches 0.1 below both triangles.
    KeCollisionObject* ball = f.Sphere(KeVector4(1, 0.9f, 1, 1));
    f.world.Update(1);
    ASSERT_EQ(f.ResultCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        KeCollisionResult* r = f.world.GetResultPairManager().GetResultOfPair(i);
        ASSERT_EQ(r->GetNumPoints(), 1u);
        const KeCollisionPoint& p = r->GetPoint(0);
        EXPECT_EQ(p.m_triangleFlag, 1u);
        // 7 is the surface id that BuildMesh gives its single surface, so this shows that the
        // mesh's material reaches the contact point.
        EXPECT_EQ(p.m_materialB.m_surfaceId, 7u);
        // The face normal, from the mesh (B) towards the ball (A).
        EXPECT_EQ(r->GetObjectA(), ball);
        EXPECT_NEAR(p.m_normal.y, 1.0f, 1e-6f);
        EXPECT_NEAR(p.m_depth, 0.1f, 1e-4f);
    }
}

TEST(KeCollisionWorldTest, BoxOnMeshKeepsAtMostFourWellSpreadPointsAcrossItsTriangles)
{
    // A flat mesh of 1 m cells, two triangles each; a unit box pressed 1 cm
    // into it touches up to eight triangles, each clipping the box's bottom
    // face into its own points. Together they keep four: the face's corners.
    std::vector<KeVector4> v;
    std::vector<KeCollisionMeshBuilder::Tri> t;
    // 7 x 7 vertices make 6 x 6 cells, or 72 triangles, covering -3 to 3 on both axes. The box
    // stays well away from the rim in all the cases.
    const uint32_t side = 7;
    for (uint32_t z = 0; z < side; ++z)
        for (uint32_t x = 0; x < side; ++x) v.push_back(KeVector4((float)x - 3.0f, 0, (float)z - 3.0f, 1));
    for (uint32_t z = 0; z + 1 < side; ++z)
        for (uint32_t x = 0; x + 1 < side; ++x)
        {
            const uint32_t i00 = z * side + x, i10 = i00 + 1, i01 = i00 + side, i11 = i01 + 1;
            t.push_back({{i00, i01, i10}, {0, 0, 0}, 0});
            t.push_back({{i10, i01, i11}, {0, 0, 0}, 0});
        }
    auto mesh = KeCollisionTestScenes::BuildMesh(v, t, 100.0f);
    ASSERT_NE(nullptr, mesh);
    struct Case
    {
        const char* name;
        float x, z, turn;   // m, m, radians about Y
    };
    // The positions change how the mesh edges cut the bottom face. At (0, 0) it reaches into four
    // cells around a vertex; at (0.5, 0.5) without a turn it covers exactly one cell, so its sides
    // lie on the cell borders.
    const Case cases[] = {
        {"on a vertex", 0.0f, 0.0f, 0.0f},
        {"on a vertex, turned", 0.0f, 0.0f, 0.6f},
        {"mid-cell", 0.5f, 0.5f, 0.0f},
        {"across a diagonal", 0.3f, 0.6f, 0.0f},
        {"mid-cell, turned", 0.5f, 0.5f, 0.3f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorldFixture f;
        f.Make(KeCollisionShapeMesh::Create(mesh.get()), KeVector4(0, 0, 0, 1), k_static);
        KeCollisionObject* box = f.Make(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)),
                                        KeVector4(c.x, 0.49f, c.z, 1), KeCollisionObjectBase::FLAG_ENABLED);
        KeMatrix4 pose = KeMatrix4::RotationY(c.turn);
        // Row 3 holds the translation. The rotation matrix has none of its own, so it is filled in
        // before the pose replaces the one Make set. The centre at 0.49 with half height 0.5 puts
        // the bottom at -0.01.
        pose.r[3] = KeVector4(c.x, 0.49f, c.z, 1);
        box->SetWorldTransform(pose);
        // Repeated updates without movement must neither pile up points nor lose any, so the count
        // and the area are checked after each of them.
        for (int update = 0; update < 3; ++update)
        {
            f.world.Update(1);
            std::vector<KeVector4> points;
            uint32_t results = 0;
            for (uint32_t i = 0; i < f.ResultCount(); ++i)
            {
                const KeCollisionResult* r = f.world.GetResultPairManager().GetResultOfPair(i);
                ++results;
                // Points are gathered over all results, because the limit of four applies to the
                // pair of objects and not to each triangle's result.
                for (uint32_t p = 0; p < r->GetNumPoints(); ++p) points.push_back(r->GetPoint(p).m_worldPointA);
            }
            EXPECT_GE(results, 1u);
            ASSERT_EQ(4u, points.size()) << "update " << update;
            // Twice the area of the quadrilateral they span: 2 m² for the whole unit face.
            float area = 0.0f;
            const KeVector4* q = points.data();
            // The order of the four points is unknown, so all three ways to pair them are tried.
            // The pairing that joins opposite corners gives twice the area and is the largest; for
            // a unit square the diagonals are perpendicular and sqrt(2) long, so their cross
            // product has length 2, while pairs of parallel sides give 0.
            area = std::max(area, (q[0] - q[1]).Cross3(q[2] - q[3]).Length3());
            area = std::max(area, (q[0] - q[2]).Cross3(q[1] - q[3]).Length3());
            area = std::max(area, (q[0] - q[3]).Cross3(q[1] - q[2]).Length3());
            EXPECT_NEAR(2.0f, area, 0.01f) << "update " << update;
        }
    }
}

// The children sit at x = -1 and x = 1 with radius 0.6. With the group at y = 1 they reach down to
// 0.4, which is 0.1 below the top of the ground box, so both touch.
TEST(KeCollisionWorldTest, GroupReportsNameTheGroupAndItsChild)
{
    WorldFixture f;
    KeCollisionShapeGroup* group = KeCollisionShapeGroup::Create(2);
    group->AddShape(KeMatrix4::Translation(KeVector4(-1, 0, 0, 1)), KeCollisionShapeSphere::Create(0.6f));
    group->AddShape(KeMatrix4::Translation(KeVector4(1, 0, 0, 1)), KeCollisionShapeSphere::Create(0.6f));
    KeCollisionShape* second = group->GetChild(1).m_pChild;
    KeCollisionObject* ground = f.StaticBox(KeVector4(0, 0, 0, 1));
    KeCollisionObject* compound = f.Make(group, KeVector4(0, 1.0f, 0, 1), KeCollisionObjectBase::FLAG_ENABLED);
    struct Listener : KeCollisionListener
    {
        // Stores copies, since the callback only receives a reference and the reports are examined
        // after Update has returned.
        std::vector<KeCollisionResultInfo> infos;
        void OnAddResult(const KeCollisionResultInfo& info) override { infos.push_back(info); }
    } listener;
    ground->SetCollisionListener(&listener);
    f.world.Update(1);
    // Each child box pairs with the ground and tests its own child: one
    // report per child, A always the group.
    ASSERT_EQ(listener.infos.size(), 2u);
    for (const KeCollisionResultInfo& info : listener.infos)
    {
        EXPECT_EQ(info.m_pObjectA, compound);
        EXPECT_EQ(info.m_pObjectB, ground);
    }
    // The reports may arrive in either order, so the test asks for two different child shapes, one
    // of them being the second child.
    EXPECT_NE(listener.infos[0].m_pShapeA, listener.infos[1].m_pShapeA);
    EXPECT_TRUE(listener.infos[0].m_pShapeA == second || listener.infos[1].m_pShapeA == second);
    // Both pairs add to one result, with one point per child.
    ASSERT_EQ(f.ResultCount(), 1u);
    EXPECT_EQ(f.world.GetResultPairManager().GetResultOfPair(0)->GetNumPoints(), 2u);
}

// Needs the open count to be 0 at the start. The first Open creates the manager, the second only
// raises the count, and only the Close that brings it back to 0 destroys the instance.
TEST(KeCollisionManagerTest, OpenAndCloseAreCounted)
{
    KeCollisionManager::Close();   // nothing at count 0
    EXPECT_EQ(g_pCollisionManager, nullptr);
    KeCollisionManager::Open();
    KeCollisionManager* first = g_pCollisionManager;
    ASSERT_NE(first, nullptr);
    KeCollisionManager::Open();
    EXPECT_EQ(g_pCollisionManager, first);
    EXPECT_EQ(g_uCollisionManagerRefCount, 2u);
    KeCollisionManager::Close();
    EXPECT_EQ(g_pCollisionManager, first);
    KeCollisionManager::Close();
    EXPECT_EQ(g_pCollisionManager, nullptr);
    EXPECT_EQ(g_uCollisionManagerRefCount, 0u);
}

TEST(KeCollisionWorldTest, ConvexShapesRestingOnAPlaneGetUpwardContacts)
{
    struct Case
    {
        const char* name;
        // A function instead of a ready-made shape, so each shape is created only when its own
        // case runs. The casts in the lambdas give them all the same return type.
        KeCollisionShape* (*make)();
        float height;
        float depth;
    } cases[] = {
        {"sphere", [] { return (KeCollisionShape*)KeCollisionShapeSphere::Create(1.0f); }, 0.95f, 0.05f},
        {"box", [] { return (KeCollisionShape*)KeCollisionShapeBox::Create(KeVector4(1, 0.5f, 1, 0)); }, 0.48f, 0.02f},
        {"cylinder",
         [] {
             return (KeCollisionShape*)KeCollisionShapeCylinder::Create(0.5f, 1.0f, KeCollisionShapeCylinder::AXIS_Y);
         },
         0.97f, 0.03f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorldFixture f;
        f.Make(KeCollisionShapePlane::Create(), KeVector4(0, 0, 0, 1), k_static);
        f.Make(c.make(), KeVector4(0.3f, c.height, -0.2f, 1), KeCollisionObjectBase::FLAG_ENABLED);
        f.world.Update(1);
        // The number of results and points depends on the shape, so only a minimum is required and
        // the depth is compared through the deepest point.
        ASSERT_GE(f.ResultCount(), 1u);
        float deepest = 0.0f;
        for (uint32_t i = 0; i < f.ResultCount(); ++i)
        {
            const KeCollisionResult* r = f.world.GetResultPairManager().GetResultOfPair(i);
            for (uint32_t p = 0; p < r->GetNumPoints(); ++p)
            {
                const KeCollisionPoint& point = r->GetPoint(p);
                EXPECT_EQ(point.m_triangleFlag, 1u);
                // From the plane (B) up to the resting shape (A).
                EXPECT_NEAR(point.m_normal.y, 1.0f, 1e-5f);
                deepest = std::fmax(deepest, point.m_depth);
            }
        }
        EXPECT_NEAR(deepest, c.depth, 1e-3f);
    }
}

// Listeners may take objects out of the world (and delete them) from inside
// the pass; the rest of the pass must leave those objects alone.
TEST(KeCollisionWorldTest, ListenersMayRemoveAndDeleteObjectsDuringUpdate)
{
    // Kills one object of each reported pair. With onPoint set it takes A of a new point,
    // otherwise B of a new result; a mesh under a ball is B, so the second mode can take away the
    // ground itself in the middle of the pass.
    struct Remover : KeCollisionListener
    {
        KeCollisionWorld* world = nullptr;
        std::vector<KeCollisionObject*>* alive = nullptr;
        bool onPoint = true;
        void Kill(KeCollisionObject* o)
        {
            // Finds the object by pointer value alone, so a later report that names an object
            // already deleted matches nothing and is ignored.
            for (auto& a : *alive)
                if (a == o)
                {
                    // The object must leave the world before its memory is freed. Its entry is
                    // then set to null and not erased, which keeps the loop valid and the size of
                    // the list unchanged.
                    world->Remove(o);
                    delete o;
                    a = nullptr;
                }
        }
        void OnAddResult(const KeCollisionResultInfo& info) override
        {
            if (!onPoint) Kill(info.m_pObjectB);
        }
        void OnAddPoint(KeCollisionPoint* p) override
        {
            if (onPoint) Kill(p->m_pObjectA);
        }
    };
    for (bool onPoint : {true, false})
    {
        SCOPED_TRACE(onPoint);
        KeCollisionTestScenes::HeightField field;
        field.Build(8, 2.0f);
        auto mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 4.0f);
        // Created after the mesh and therefore destroyed before it, while the objects are freed by
        // hand, either by the listener or by the loop at the end.
        KeCollisionWorld world;
        std::vector<KeCollisionObject*> alive;
        Remover remover;
        remover.world = &world;
        remover.alive = &alive;
        remover.onPoint = onPoint;
        auto* ground = new KeCollisionObject();
        ground->SetFlags(k_static);
        ground->SetShape(KeCollisionShapeMesh::Create(mesh.get()));
        ground->SetCollisionListener(&remover);
        world.Add(ground);
        alive.push_back(ground);
        // A 4 x 4 grid with a spacing of 1.1, less than the bodies' widths of 1.2 and 1.6, and
        // with centres on the terrain height. Bodies touch their neighbours as well as the ground,
        // so a removed object can still have other pairs waiting in the same pass.
        for (int i = 0; i < 16; ++i)
        {
            auto* o = new KeCollisionObject();
            o->SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
            if (i % 2) o->SetShape(KeCollisionShapeSphere::Create(0.8f));
            else o->SetShape(KeCollisionShapeBox::Create(KeVector4(0.6f, 0.6f, 0.6f, 0)));
            const float x = -6.0f + (i % 4) * 1.1f, z = -6.0f + (i / 4) * 1.1f;
            o->SetWorldTransform(KeMatrix4::Translation(KeVector4(x, KeCollisionTestScenes::HeightAt(x, z), z, 1)));
            o->SetCollisionListener(&remover);
            world.Add(o);
            alive.push_back(o);
        }
        world.Update(1);
        // The second update works on the survivors only and would stumble over pairs or results
        // left behind by the removed objects.
        world.Update(1);
        size_t left = 0;
        for (KeCollisionObject* o : alive)
        {
            if (!o) continue;
            ++left;
            world.Remove(o);
            delete o;
        }
        // The list still has 17 entries, as killed ones are only nulled, so a smaller count proves
        // that the listener did remove something.
        EXPECT_LT(left, alive.size());
    }
}
