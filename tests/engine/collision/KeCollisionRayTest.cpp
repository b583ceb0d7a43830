/*
 * Tests single ray casts against meshes, boxes, spheres and phantoms, from the segment-triangle
 * routine up to whole worlds. RayScene sets up a wavy ground with a ray in the same world, and the
 * tests add shapes at heights where the right hits can be worked out by hand. SectionedGround cuts
 * a larger ground into many objects and can repeat a cast by a separate, plainer route, so that
 * results can be compared bit for bit. The last tests check sorted insertion into a full result
 * list and the triangle routine at segment ends and along shared edges.
 */
#include "engine/collision/KeCollisionRay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "engine/collision/KeCollisionRayCastTriangle.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreRandom.h"
#include "tests/engine/collision/KeCollisionBroadPhaseReference.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"

namespace
{
constexpr uint32_t k_static = KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC;

// A world with a height-field mesh and a ray; add more objects with Add.
struct RayScene
{
    KeCollisionTestScenes::HeightField field;
    std::unique_ptr<KeCollisionResourceMesh> mesh;
    // Held by pointer, so the addresses given to the world and returned by Add stay good when the
    // vector grows.
    std::vector<std::unique_ptr<KeCollisionObject>> objects;
    KeCollisionRay ray;
    KeCollisionWorld world;

    RayScene()
    {
        field.Build(40, 2.0f);
        mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 20.0f);
        // The ground is the first object added, and later tests rely on finding it at objects[0].
        KeCollisionObject* ground = Add(KeCollisionShapeMesh::Create(mesh.get()), KeMatrix4());
        (void)ground;
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
    }
    ~RayScene()
    {
        // The ray and the objects leave the world before any member is destroyed. Anything a test
        // adds to the world by itself, not through Add, has to be removed by that test.
        world.Remove(&ray);
        for (auto& o : objects) world.Remove(o.get());
    }
    KeCollisionObject* Add(KeCollisionShape* shape, const KeMatrix4& at)
    {
        objects.push_back(std::make_unique<KeCollisionObject>());
        KeCollisionObject* o = objects.back().get();
        o->SetFlags(k_static);
        o->SetShape(shape);
        o->SetWorldTransform(at);
        world.Add(o);
        return o;
    }
};
}

TEST(KeCollisionRayTest, VerticalRaysHitTheHeightFieldAtItsHeight)
{
    RayScene scene;
    const float xs[] = {-37.3f, -10.0f, 0.5f, 13.7f, 29.9f};
    const float zs[] = {-31.1f, -2.2f, 7.0f, 38.5f};
    for (float x : xs)
        for (float z : zs)
        {
            SCOPED_TRACE(testing::Message() << x << ", " << z);
            ASSERT_EQ(scene.ray.RayCast(KeVector4(x, 20, z, 0), KeVector4(0, -40, 0, 0), 0xFFFFFFFF, nullptr, 0), 1u);
            const KeCollisionRayCastResult& hit = scene.ray.GetResult(0);
            EXPECT_NEAR(hit.m_position.y, scene.field.SurfaceHeight(x, z), 1e-4f);
            // The fraction runs from 0 at the start to 1 at the end of the 40 m segment: a hit at
            // height 1 gives (20 - 1) / 40 = 0.475.
            EXPECT_NEAR(hit.m_fraction, (20.0f - hit.m_position.y) / 40.0f, 1e-5f);
            EXPECT_GT(hit.m_normal.y, 0.9f);
            EXPECT_EQ(hit.m_triangleFlag, 1u);
            EXPECT_EQ(hit.m_material.m_surfaceId, 7u);
        }
    // From below, the back faces are skipped unless the flags ask for both sides.
    EXPECT_EQ(scene.ray.RayCast(KeVector4(1, -20, 1, 0), KeVector4(0, 40, 0, 0), 0xFFFFFFFF, nullptr, 0), 0u);
    // Flag bit 0 is what asks for both sides; the same ray with flags 0 found nothing just above.
    EXPECT_EQ(scene.ray.RayCast(KeVector4(1, -20, 1, 0), KeVector4(0, 40, 0, 0), 0xFFFFFFFF, nullptr, 1), 1u);
}

TEST(KeCollisionRayTest, VerticalRaysOnSharedCellEdgesStillHit)
{
    // A ray exactly on a cell line has a zero-width box that only touches the
    // boxes of the triangles on either side; a watertight ground must not let
    // it through.
    RayScene scene;
    const float lines[] = {-38.0f, -10.0f, 0.0f, 2.0f, 14.0f, 30.0f};
    const float offLine[] = {-37.3f, 7.1f};
    for (float x : lines)
        for (float z : lines)
            for (int swap = 0; swap < 3; ++swap)
            {
                const float px = swap == 1 ? offLine[0] : x;
                const float pz = swap == 2 ? offLine[1] : z;
                SCOPED_TRACE(testing::Message() << px << ", " << pz);
                ASSERT_EQ(scene.ray.RayCast(KeVector4(px, 20, pz, 0), KeVector4(0, -40, 0, 0), 0xFFFFFFFF, nullptr, 0), 1u);
                EXPECT_NEAR(scene.ray.GetResult(0).m_position.y, scene.field.SurfaceHeight(px, pz), 1e-4f);
            }
}

TEST(KeCollisionRayTest, HitsAreSortedByFractionAcrossShapes)
{
    RayScene scene;
    // Half extents of 1 round height 10 put the top face at 11, so the fraction is (20 - 11) / 40
    // = 0.225. The ball below has its top at 6, which gives 0.35, and the ground comes last.
    KeCollisionObject* box = scene.Add(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)),
                                       KeMatrix4::Translation(KeVector4(0.3f, 10, 0.7f, 1)));
    KeCollisionObject* ball = scene.Add(KeCollisionShapeSphere::Create(1.0f),
                                        KeMatrix4::Translation(KeVector4(0.3f, 5, 0.7f, 1)));
    KeCollisionRayCastResult results[4];
    scene.ray.SetResultPointers(results, 4);
    // Off the grid lines, so the ground gives one triangle hit.
    ASSERT_EQ(scene.ray.RayCast(KeVector4(0.3f, 20, 0.7f, 0), KeVector4(0, -40, 0, 0), 0xFFFFFFFF, nullptr, 0), 1u);
    ASSERT_EQ(scene.ray.GetHitCount(), 3u);
    EXPECT_EQ(results[0].m_pObject, box);
    EXPECT_NEAR(results[0].m_position.y, 11.0f, 1e-3f);
    EXPECT_NEAR(results[0].m_normal.y, 1.0f, 1e-3f);
    EXPECT_NEAR(results[1].m_normal.y, 1.0f, 2e-2f);
    EXPECT_EQ(results[1].m_pObject, ball);
    EXPECT_NEAR(results[1].m_position.y, 6.0f, 1e-3f);
    EXPECT_NEAR(results[2].m_position.y, scene.field.SurfaceHeight(0.3f, 0.7f), 1e-4f);
    EXPECT_LE(results[0].m_fraction, results[1].m_fraction);
    EXPECT_LE(results[1].m_fraction, results[2].m_fraction);

    // The mask and the ignored object both keep shapes out.
    box->GetShape()->SetAllShapesCollisionType(2);
    scene.ray.RayCast(KeVector4(0.3f, 20, 0.7f, 0), KeVector4(0, -40, 0, 0), 1, ball, 0);
    ASSERT_EQ(scene.ray.GetHitCount(), 1u);
    EXPECT_EQ(results[0].m_pObject, scene.objects[0].get());
}

// A phantom is a query volume, not a surface: a car's pick-up box round its
// own wheels must not stand in for the road under them.
TEST(KeCollisionRayTest, RaysPassThroughPhantoms)
{
    RayScene scene;
    KeCollisionPhantom phantom;
    phantom.SetShape(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)));
    phantom.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    phantom.SetWorldTransform(KeMatrix4::Translation(KeVector4(0.3f, 10, 0.7f, 1)));
    scene.world.Add(&phantom);
    KeCollisionRayCastResult results[4];
    scene.ray.SetResultPointers(results, 4);
    // The phantom's box spans heights 9 to 11. The first pass starts above it at 20 and crosses
    // it; the second starts at its centre, where a solid convex shape would report a hit at
    // fraction 0.
    for (unsigned int inside = 0; inside < 2; ++inside)
    {
        SCOPED_TRACE(inside);
        const KeVector4 start(0.3f, inside ? 10.0f : 20.0f, 0.7f, 0);
        ASSERT_EQ(scene.ray.RayCast(start, KeVector4(0, -40, 0, 0), 0xFFFFFFFF, nullptr, 0), 1u);
        ASSERT_EQ(scene.ray.GetHitCount(), 1u);
        EXPECT_EQ(results[0].m_pObject, scene.objects[0].get());
    }
    // The phantom is a local declared after the scene, so it is destroyed before the scene; it has
    // to leave the world first.
    scene.world.Remove(&phantom);
}

TEST(KeCollisionRayTest, CastsFindTheirObjectsWithoutTouchingTheBroadPhase)
{
    // A box (type 2) over a ball (type 1) over the ground (type 1), cast
    // through in several ways; each cast must give the hits the geometry
    // asks for, while no broad-phase box moves and no pair comes or goes.
    RayScene scene;
    KeCollisionObject* box = scene.Add(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)),
                                       KeMatrix4::Translation(KeVector4(0.3f, 10, 0.7f, 1)));
    KeCollisionObject* ball = scene.Add(KeCollisionShapeSphere::Create(1.0f),
                                        KeMatrix4::Translation(KeVector4(0.3f, 5, 0.7f, 1)));
    box->GetShape()->SetAllShapesCollisionType(2);
    ball->GetShape()->SetAllShapesCollisionType(1);
    const float groundY = scene.field.SurfaceHeight(0.3f, 0.7f);
    KeCollisionRayCastResult results[3];
    scene.ray.SetResultPointers(results, 3);

    // A negative length casts upwards. In the cases from below, the ray starts at -20 and ends at
    // 20, and the nearest surfaces are the undersides: 4 for the ball and 9 for the box.
    struct Case
    {
        const char* name;
        float startY, length;   // down from (0.3, startY, 0.7)
        uint32_t mask;
        bool ignoreBall;
        uint32_t flags;
        std::vector<float> hitsY;   // expected hit heights, nearest first
    };
    const Case cases[] = {
        {"everything, nearest three", 20, 40, 0xFFFFFFFF, false, 0, {11.0f, 6.0f, groundY}},
        {"mask keeps the box out", 20, 40, 1, false, 0, {6.0f, groundY}},
        {"ignored ball", 20, 40, 0xFFFFFFFF, true, 0, {11.0f, groundY}},
        {"segment ending above the ground", 20, 16, 0xFFFFFFFF, false, 0, {11.0f, 6.0f}},
        {"from below, back faces skipped", -20, -40, 0xFFFFFFFF, false, 0, {4.0f, 9.0f}},
        {"from below, both sides", -20, -40, 0xFFFFFFFF, false, 1, {groundY, 4.0f, 9.0f}},
    };
    // The state before the casts is kept here: the world's pair count, the ray's own pair count
    // and the ray's stored box. After each case all three must be unchanged, although the segments
    // differ from one another.
    KeCollisionSweepAndPrune& sap = scene.world.GetSweepAndPrune();
    const uint32_t pairsBefore = sap.GetPairManager().GetPairCount();
    const uint32_t rayPairsBefore = scene.ray.GetPairs().GetPairCount();
    const KeAABB_MinMax rayBoxBefore = sap.GetStoredBox(scene.ray.GetOwnHandle());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        scene.ray.RayCast(KeVector4(0.3f, c.startY, 0.7f, 0), KeVector4(0, -c.length, 0, 0), c.mask,
                          c.ignoreBall ? ball : nullptr, c.flags);
        ASSERT_EQ(scene.ray.GetHitCount(), (uint32_t)c.hitsY.size());
        for (uint32_t i = 0; i < scene.ray.GetHitCount(); ++i)
        {
            EXPECT_NEAR(results[i].m_position.y, c.hitsY[i], 2e-3f) << i;
            // The signs cancel for upward casts: from -20 with length -40, the ball's underside at
            // 4 gives (-20 - 4) / -40 = 0.6.
            EXPECT_NEAR(results[i].m_fraction, (c.startY - c.hitsY[i]) / c.length, 1e-4f) << i;
        }
        EXPECT_EQ(sap.GetPairManager().GetPairCount(), pairsBefore);
        EXPECT_EQ(scene.ray.GetPairs().GetPairCount(), rayPairsBefore);
        const KeAABB_MinMax rayBox = sap.GetStoredBox(scene.ray.GetOwnHandle());
        // Compared exactly and not within a tolerance, since a box that has not been touched keeps
        // the very same values.
        EXPECT_EQ(rayBox.min, rayBoxBefore.min);
        EXPECT_EQ(rayBox.max, rayBoxBefore.max);
    }
}

namespace
{
// A 100 m ground of 2 m cells (flat, or waves 2 m high) cut into square
// sections of a given size, each its own object as a track's pieces are,
// and a ray in the same world. The ground may be moved off the origin in its
// own frame and its vertices shaken about their places, so that boxes'
// centres and extents no longer halve exactly.
struct SectionedGround
{
    struct Piece
    {
        // Declared before the object, so it is destroyed after the object whose shape was made
        // from it.
        std::unique_ptr<KeCollisionResourceMesh> mesh;
        std::unique_ptr<KeCollisionObject> object;
    };
    std::vector<Piece> pieces;
    KeCollisionWorld world;
    KeCollisionRay ray;

    std::vector<KeVector4> vertices;

    SectionedGround(float sectionSize, bool waves, const KeVector4& offset, float shake)
    {
        KeCollisionTestScenes::HeightField field;
        field.Build(50, 2.0f);
        KeCoreRandom random;
        // A fixed seed gives the same shaken ground on each run, so a failing ray can be found
        // again.
        random.init_genrand(5);
        for (KeVector4& v : field.m_vertices)
        {
            // Flattening changes the height alone; the shake moves x and z but leaves y as it was.
            if (!waves) v.y = 0.0f;
            v.x += offset.x + shake * random.genrand_range(-1.0f, 1.0f);
            v.z += offset.z + shake * random.genrand_range(-1.0f, 1.0f);
        }
        // Copied after the move and the shake, so a test can aim at the exact coordinates that
        // went into the meshes.
        vertices = field.m_vertices;
        // Sections along one side: 20 m gives 5 and 50 m gives 2. Adding 0.5 rounds to the nearest
        // whole number before the cast cuts off the fraction.
        const uint32_t per = (uint32_t)(100.0f / sectionSize + 0.5f);
        std::vector<std::vector<KeCollisionMeshBuilder::Tri>> cut(per * per);
        for (const KeCollisionMeshBuilder::Tri& t : field.m_triangles)
        {
            // A triangle goes whole to the section that holds its centroid, so nothing is split
            // and neighbouring sections have border vertices in common. That is what lets one ray
            // hit two objects at the same distance.
            const KeVector4& a = field.m_vertices[t.m_v[0]];
            const KeVector4 centre = (a + field.m_vertices[t.m_v[1]] + field.m_vertices[t.m_v[2]]) * (1.0f / 3.0f);
            // Taking off the offset and adding 50 makes the range start at 0: a centroid at 13.3
            // in 20 m sections gives 63.3 / 20, so column 3. An outer triangle's centroid lies at
            // least 2/3 m inside the edge, more than the 0.3 m shake used here, so the value stays
            // positive for the unsigned cast.
            const uint32_t sx = std::min(per - 1, (uint32_t)((centre.x - offset.x + 50.0f) / sectionSize));
            const uint32_t sz = std::min(per - 1, (uint32_t)((centre.z - offset.z + 50.0f) / sectionSize));
            // Row by row: section (sx 3, sz 1) of a 5 by 5 cut is entry 8.
            cut[sz * per + sx].push_back(t);
        }
        for (const auto& triangles : cut)
        {
            Piece piece;
            piece.mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, triangles, sectionSize);
            piece.object = std::make_unique<KeCollisionObject>();
            piece.object->SetFlags(k_static);
            piece.object->SetShape(KeCollisionShapeMesh::Create(piece.mesh.get()));
            world.Add(piece.object.get());
            pieces.push_back(std::move(piece));
        }
        ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
        world.Add(&ray);
    }
    ~SectionedGround()
    {
        world.Remove(&ray);
        for (Piece& p : pieces) world.Remove(p.object.get());
    }

    // The cast the old way: the broad-phase query bisecting every run, and
    // each section's stored tree walked rather than its query copy.
    uint32_t ReferenceCast(const KeVector4& start, const KeVector4& displacement, uint32_t flags,
                           KeCollisionRayCastResult* results, uint32_t capacity)
    {
        struct Sorted : KeCollisionRayCastTriangleListener
        {
            KeCollisionRayCastResult* results;
            uint32_t capacity, count = 0;
            // Called with the fraction of a hit; the slot returned is where the hit gets written,
            // or null when the list is full of nearer ones.
            KeCollisionRayCastResult* GetRayResultFillIn(float& f) override
            {
                return KeCollisionRayCastResult::InsertSorted(results, capacity, count, f);
            }
        } sorted;
        sorted.results = results;
        sorted.capacity = capacity;
        // Cleared first, so that nothing from the previous ray is left in slots this cast does not
        // fill.
        for (uint32_t i = 0; i < capacity; ++i) results[i].Clear();
        // The handles in use in this world: the ray's own and one for each mesh section. The
        // reference query is built from this list, so an object added to the world by other means
        // would be missed.
        std::vector<uint32_t> live = {ray.GetOwnHandle()};
        for (const Piece& p : pieces)
        {
            const auto* shape = static_cast<const KeCollisionShapeMesh*>(p.object->GetShape());
            for (uint32_t s = 0; s < shape->GetSectionCount(); ++s) live.push_back(shape->GetSectionHandle(s));
        }
        const KeCollisionBroadPhaseReference broadPhase(world.GetSweepAndPrune(), live);
        const KeVector4 from = start.Xyz0(), along = displacement.Xyz0(), to = from + along;
        const KeVector4 h = along * 0.5f;
        // The segment's box as centre and half size: from height 10 with displacement -20 the
        // centre is at 0 and the half height is 10. An upright ray has a box with no width in x
        // and z.
        const KeAABB_CE box{from + h, KeVector4(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z), 0.0f)};
        // The order of the handles returned here matters, because it decides the order in which
        // triangles with equal fractions reach the sorted list.
        for (const uint32_t handle : broadPhase.Query(KeAABB_MinMax{KeMin4(from, to), KeMax4(from, to)}))
            for (Piece& p : pieces)
            {
                auto* shape = static_cast<KeCollisionShapeMesh*>(p.object->GetShape());
                for (uint32_t s = 0; s < shape->GetSectionCount(); ++s)
                {
                    // Finds the section that owns the handle by plain search. The ray's own
                    // handle, if the query returns it, matches no section and so is passed over.
                    if (shape->GetSectionHandle(s) != handle) continue;
                    KeCollisionRayCastTriangle callback;
                    callback.SetupForProcess(p.object.get(), shape, from, along, flags, handle, &sorted);
                    shape->ProcessTriMesh(box, callback, *p.mesh->m_ppSections[s]);
                }
            }
        return sorted.count;
    }
};

// Bit for bit, so that equal floats of different signs or NaNs differ.
bool SameBits(const KeVector4& a, const KeVector4& b)
{
    // All four floats are compared, so the w components have to agree as well.
    return std::memcmp(&a, &b, sizeof(KeVector4)) == 0;
}
}

TEST(KeCollisionRayTest, CastsMatchTheOldQueryAndWalkOverManyRays)
{
    // Each cast against the same cast made the old way: every hit's object,
    // section, fraction, position, normal, triangle and surface, slot for
    // slot, with three slots so that the order of equal hits counts (a ray
    // down a section border hits a triangle on each side at one distance).
    struct Fixture
    {
        // Shown in the trace when a check fails, to tell which ground was in use.
        const char* name;
        float sectionSize;
        bool waves;
        KeVector4 offset;
        float shake;   // metres
    };
    const Fixture fixtures[] = {
        {"20 m sections, waves", 20.0f, true, KeVector4(), 0.0f},
        {"50 m sections, waves", 50.0f, true, KeVector4(), 0.0f},
        {"20 m sections, flat", 20.0f, false, KeVector4(), 0.0f},
        {"20 m sections, far out and shaken", 20.0f, true, KeVector4(3000.37f, 0, -1700.53f, 0), 0.3f},
    };
    for (const Fixture& f : fixtures)
    {
        SCOPED_TRACE(f.name);
        SectionedGround scene(f.sectionSize, f.waves, f.offset, f.shake);
        const float ox = f.offset.x, oz = f.offset.z;
        KeCollisionRayCastResult results[3], expected[3];
        scene.ray.SetResultPointers(results, 3);
        KeCoreRandom random;
        random.init_genrand(99);
        // Divides by 2^32 to map the random integer onto 0 to 1, then stretches that to lo..hi.
        // The division is done in double; the cast to float can round the largest values up to 1,
        // so hi itself may come out.
        auto r = [&](float lo, float hi) { return lo + (hi - lo) * (float)((double)random.genrand_u32() / 4294967296.0); };

        struct Ray
        {
            const char* kind;
            KeVector4 start, displacement;
        };
        std::vector<Ray> rays;
        for (int i = 0; i < 300; ++i)
            rays.push_back({"upright at random", KeVector4(r(-49.9f, 49.9f) + ox, 10, r(-49.9f, 49.9f) + oz, 0),
                            KeVector4(0, -20, 0, 0)});
        // Down cell edges, through vertices and along section borders.
        for (float x = -50.0f; x <= 50.0f; x += 10.0f)
            for (float z = -50.0f; z <= 50.0f; z += 10.0f)
            {
                rays.push_back({"through a vertex", KeVector4(x + ox, 10, z + oz, 0), KeVector4(0, -20, 0, 0)});
                rays.push_back({"down a cell edge", KeVector4(x + ox, 10, z + 0.7f + oz, 0), KeVector4(0, -20, 0, 0)});
            }
        // On the shaken ground the regular grid above no longer meets the vertices, so this loop
        // aims at their stored places, taking one in seven to limit the number of rays.
        for (size_t v = 0; v < scene.vertices.size(); v += 7)
            rays.push_back({"through a vertex exactly", KeVector4(scene.vertices[v].x, 10, scene.vertices[v].z, 0),
                            KeVector4(0, -20, 0, 0)});
        for (int i = 0; i < 200; ++i)
        {
            const KeVector4 start(r(-60, 60) + ox, r(-3, 12), r(-60, 60) + oz, 0);
            rays.push_back({"slanted", start, KeVector4(r(-30, 30), r(-25, 5), r(-30, 30), 0)});
        }
        // Level with the ground and along its edges: parallel to a flat
        // ground's faces, and grazing the crests of the waves.
        for (float across = -50.0f; across <= 50.0f; across += 5.0f)
            for (const float height : {0.0f, 2.0f})
            {
                rays.push_back({"level along x", KeVector4(-60 + ox, height, across + oz, 0), KeVector4(120, 0, 0, 0)});
                rays.push_back({"level along z", KeVector4(across + ox, height, 60 + oz, 0), KeVector4(0, 0, -120, 0)});
            }

        // These two counts show that the comparison had something to compare; two routes that both
        // found nothing would agree as well.
        uint32_t hits = 0, tiedCasts = 0;
        for (size_t i = 0; i < rays.size(); ++i)
        {
            const Ray& ray = rays[i];
            // Rays take turns: even ones skip back faces and odd ones accept both sides.
            const uint32_t flags = (uint32_t)(i & 1);
            SCOPED_TRACE(testing::Message() << ray.kind << " from " << ray.start.x << ", " << ray.start.y << ", "
                                            << ray.start.z << " flags " << flags);
            scene.ray.RayCast(ray.start, ray.displacement, 0xFFFFFFFF, nullptr, flags);
            const uint32_t count = scene.ReferenceCast(ray.start, ray.displacement, flags, expected, 3);
            ASSERT_EQ(scene.ray.GetHitCount(), count);
            for (uint32_t k = 0; k < count; ++k)
            {
                const KeCollisionRayCastResult& a = results[k];
                const KeCollisionRayCastResult& b = expected[k];
                EXPECT_EQ(a.m_pObject, b.m_pObject) << "slot " << k;
                EXPECT_EQ(a.m_handle, b.m_handle) << "slot " << k;
                EXPECT_EQ(std::memcmp(&a.m_fraction, &b.m_fraction, sizeof(float)), 0) << "slot " << k;
                EXPECT_TRUE(SameBits(a.m_position, b.m_position)) << "slot " << k;
                EXPECT_TRUE(SameBits(a.m_normal, b.m_normal)) << "slot " << k;
                for (int c = 0; c < 3; ++c) EXPECT_TRUE(SameBits(a.m_triangle[c], b.m_triangle[c])) << "slot " << k;
                EXPECT_EQ(a.m_material.m_surfaceId, b.m_material.m_surfaceId) << "slot " << k;
            }
            // The EXPECT checks above let the loop go on, so the test stops after the first ray
            // that differs rather than reporting the same trouble for hundreds of others.
            if (HasFailure()) return;
            hits += count;
            // Exact equality is meant here: a tie counts when the two nearest hits have the same
            // fraction but belong to different objects, where the order of visiting sections
            // decides which comes first.
            tiedCasts += count > 1 && results[0].m_fraction == results[1].m_fraction &&
                         results[0].m_pObject != results[1].m_pObject;
        }
        EXPECT_GT(hits, rays.size() / 2);
        EXPECT_GT(tiedCasts, 0u) << "no cast put equal hits from two sections in order";
    }
}

TEST(KeCollisionRayTest, StartInsideConvexAndOutsideWorld)
{
    RayScene scene;
    scene.Add(KeCollisionShapeSphere::Create(2.0f), KeMatrix4::Translation(KeVector4(0, 10, 0, 1)));
    // The start is 0.5 m from the centre of a ball of radius 2, so it is well inside. The hit is
    // reported at once, with fraction 0.
    ASSERT_EQ(scene.ray.RayCast(KeVector4(0, 10.5f, 0, 0), KeVector4(0, 0, 1, 0), 0xFFFFFFFF, nullptr, 0), 1u);
    EXPECT_EQ(scene.ray.GetResult(0).m_fraction, 0.0f);
    // There is no surface point to take a normal from, so the normal is the reverse of the ray's
    // direction: a ray along +z gives -z.
    EXPECT_NEAR(scene.ray.GetResult(0).m_normal.z, -1.0f, 1e-6f);

    // This ray was never added to a world, so a cast has nothing to search and must end with no
    // hits.
    KeCollisionRay lonely;
    EXPECT_EQ(lonely.RayCast(KeVector4(0, 10, 0, 0), KeVector4(0, -20, 0, 0), 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(lonely.GetHitCount(), 0u);
}

TEST(KeCollisionRayTest, SortedInsertKeepsTheNearestHits)
{
    KeCollisionRayCastResult results[3];
    uint32_t count = 0;
    // After three inserts the list is 0.2, 0.5, 0.8. Then 0.1 goes in front, the others move down
    // one slot and 0.8 drops out, while the count stays at the capacity of 3.
    for (float f : {0.5f, 0.2f, 0.8f, 0.1f})
    {
        KeCollisionRayCastResult* slot = KeCollisionRayCastResult::InsertSorted(results, 3, count, f);
        ASSERT_NE(slot, nullptr);
        slot->m_fraction = f;
    }
    EXPECT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(results[0].m_fraction, 0.1f);
    EXPECT_FLOAT_EQ(results[1].m_fraction, 0.2f);
    EXPECT_FLOAT_EQ(results[2].m_fraction, 0.5f);
    // A full list whose last fraction is 0.5 has no place for 0.9, so callers have to be ready for
    // a null slot.
    EXPECT_EQ(KeCollisionRayCastResult::InsertSorted(results, 3, count, 0.9f), nullptr);
}

TEST(KeCollisionRayCastTriangleTest, SegmentEndsAndBackFaces)
{
    const KeVector4 a(0, 0, 0, 0), b(0, 0, 1, 0), c(1, 0, 0, 0);   // normal +y
    // Both ends of the segment belong to it: t of exactly 0 and exactly 1 count as hits. In the
    // "outside the edge" case x + z is 1.6, beyond the slanted edge where the sum is 1.
    struct Case
    {
        const char* name;
        KeVector4 start, displacement;
        uint32_t hit;
        float t;
    } cases[] = {
        {"ends on the triangle", KeVector4(0.2f, 1, 0.2f, 0), KeVector4(0, -1, 0, 0), 1, 1.0f},
        {"starts on the triangle", KeVector4(0.2f, 0, 0.2f, 0), KeVector4(0, -1, 0, 0), 1, 0.0f},
        {"stops short", KeVector4(0.2f, 1, 0.2f, 0), KeVector4(0, -0.5f, 0, 0), 0, 0.0f},
        {"parallel", KeVector4(0.2f, 0.5f, 0.2f, 0), KeVector4(1, 0, 0, 0), 0, 0.0f},
        {"outside the edge", KeVector4(0.8f, 1, 0.8f, 0), KeVector4(0, -2, 0, 0), 0, 0.0f},
    };
    for (const Case& c0 : cases)
    {
        SCOPED_TRACE(c0.name);
        float t = -1.0f;
        // The triangle is passed as its two edge vectors from a first corner, followed by that
        // corner.
        EXPECT_EQ(KeCollisionRayCastTriangle::SegmentTriangleIntersection(t, c0.start, c0.displacement, b - a, c - a, a),
                  c0.hit);
        if (c0.hit)
        {
            EXPECT_FLOAT_EQ(t, c0.t);
        }
    }
}

TEST(KeCollisionRayCastTriangleTest, ARayThroughAnEdgeTwoTrianglesShareHitsOneOfThem)
{
    // Two triangles of a kerb band far from the origin, sharing the edge
    // p1-p2; rays straight down through points of that edge, worked out in
    // float, must not fall through between them.
    unsigned int fallThrough = 0;
    for (unsigned int i = 0; i < 400; ++i)
    {
        // At coordinates between 512 and 1024, neighbouring floats are about 0.00006 apart, so the
        // points worked out on the edge are rounded slightly to one side or the other. The 400
        // positions with five points each give 2000 rays.
        const float x = 600.0f + 0.37f * float(i), z = 630.0f - 0.23f * float(i), y = 1.5f + 0.001f * float(i);
        const KeVector4 p0(x, y, z, 0), p1(x + 0.24f, y + 0.03f, z + 0.05f, 0), p2(x + 0.3f, y + 0.01f, z + 9.7f, 0),
            p3(x + 0.55f, y + 0.02f, z + 9.8f, 0);
        for (float s : {0.1f, 0.33f, 0.5f, 0.71f, 0.9f})
        {
            KeVector4 on = p1 + (p2 - p1) * s;
            on.y += 5.0f;
            const KeVector4 down(0, -20, 0, 0);
            float t = 0.0f;
            // With this order of corners both triangles face down, so the rays meet their backs;
            // the routine is still expected to report a hit, whichever side is struck.
            const uint32_t first = KeCollisionRayCastTriangle::SegmentTriangleIntersection(t, on, down, p1 - p0, p2 - p0, p0);
            // The common edge p1-p2 lies opposite the first corner p0 in the triangle above, but
            // is one of the two edge vectors here, so the two calls reach the same edge through
            // different arithmetic.
            const uint32_t second = KeCollisionRayCastTriangle::SegmentTriangleIntersection(t, on, down, p3 - p1, p2 - p1, p1);
            // One hit is enough, and two are allowed, since the point lies on the border of both
            // triangles.
            fallThrough += (first || second) ? 0u : 1u;
        }
    }
    EXPECT_EQ(0u, fallThrough);
}
