/*
 * Checks the ground that TrackCollision::Create builds from a generated mesh, and how a wheel
 * feels it. Create sorts triangles into surfaces and writes the style's friction and dirt values
 * into slots chosen by material number; Feel reads those slots back through the wheel's surface
 * function. The slots are shared by the whole process and outlive the object that wrote them, so a
 * test that relies on one writes it first. Hand-made triangles cover the sorting rules, and the
 * last test hashes whole generated stages to catch a change in the mesh.
 */
#include "game/track/TrackCollision.h"

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResourceWriter.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/vehicle/KeCarWheel.h"
#include "game/track/TrackMaterialType.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenTunables.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Runs the wheel's surface function once. Slip is given in degrees for readable cases and
// converted to radians here.
WheelSurfaceResult Feel(unsigned int id, unsigned int flags, float speed, float slipDeg, float distance = 1.3f)
{
    WheelSurfaceInput in;
    in.m_surfaceId = id;
    in.m_surfaceFlags = flags;
    in.m_longitudinalSpeed = speed;
    in.m_slipAngle = slipDeg / 57.29578f;
    in.m_rolledDistance = distance;
    WheelSurfaceResult out;
    // The outputs start at a value that no test expects, so a field the function does not write
    // shows up as -5.
    out.m_grip = -5.0f;
    out.m_rollingResistance = -5.0f;
    out.m_bumpHeight = -5.0f;
    KeRacingGameCarSurfaceFunction(in, out);
    return out;
}

StyleDatabase::SurfaceDef Surface(float friction, float slide, float angle, float dirt)
{
    StyleDatabase::SurfaceDef def;
    def.m_fFriction = friction;
    def.m_fFrictionSlide = slide;
    def.m_fFrictionSlideAngle = angle;
    def.m_fVehicleDirtMul = dirt;
    return def;
}

// A vertex of the generated mesh: terrain blend A, rock blend B, road-2
// weight, road-mesh flag and run-off area.
TrackVert Vert(float x, float y, float z, float a, float b = 0.0f, float road2 = 0.0f, unsigned int isTrack = 1,
               unsigned int runoff = 0)
{
    TrackVert v;
    // Clears the whole vertex first, so members not set below are 0 and not stack garbage. This
    // suits only a plain struct without constructors of its own.
    std::memset(&v, 0, sizeof(v));
    v.m_afPosition[0] = x;
    v.m_afPosition[1] = y;
    v.m_afPosition[2] = z;
    v.m_afNormal[1] = 1.0f;
    v.m_fTerrainBlend = a;
    v.m_fAdditionBlend = b;
    v.m_fRoadChangeBlend = road2;
    v.m_uIsTrack = isTrack;
    v.m_uRunOffSection = runoff;
    return v;
}

// A generated stage of hand-made triangles, as a list (mode 2) or strip (3).
struct MeshFixture
{
    TrackGen gen;
    MeshFixture()
    {
        // One empty level of detail, filled by the tests. The primitive type starts as a triangle
        // list, and the strip test changes it.
        gen.m_meshLods.SetCount(1);
        gen.m_ePrimitiveType = 2;
    }
    // One triangle of three new vertices, wound as given.
    void AddTriangle(const TrackVert& a, const TrackVert& b, const TrackVert& c)
    {
        TrackGen::MeshLOD& lod = gen.m_meshLods[0];
        for (const TrackVert* v : {&a, &b, &c})
        {
            // The index is added before its vertex, while the count still equals the position the
            // vertex is about to take.
            lod.m_indices.Add(lod.m_vertices.GetCount());
            lod.m_vertices.Add(*v);
        }
    }
};

// The three styles differ in all their values, so a grip or dirt result shows which of them was
// written to a slot.
StyleDatabase::SurfaceDef Road1() { return Surface(1.0f, 0.6f, 45.0f, 0.1f); }
StyleDatabase::SurfaceDef Road2() { return Surface(0.9f, 0.5f, 30.0f, 0.2f); }
StyleDatabase::SurfaceDef Terrain() { return Surface(0.7f, 0.4f, 20.0f, 0.9f); }
}  // namespace

TEST(TrackCollisionTest, UnknownMaterialGripsFullyAndRollsHard)
{
    // Material 20 has no slot: grip and rolling resistance both come out as 1. Writing to 25 must
    // have no effect, since the value read back is still 0.
    const WheelSurfaceResult out = Feel(20, 0, 20.0f, 10.0f);
    EXPECT_FLOAT_EQ(1.0f, out.m_grip);
    EXPECT_FLOAT_EQ(1.0f, out.m_rollingResistance);
    EXPECT_FLOAT_EQ(0.0f, out.m_bumpHeight);
    EXPECT_FLOAT_EQ(0.0f, GetSurfaceDirtMul(25));
    SetSurfaceDirtMul(25, 3.0f);
    EXPECT_FLOAT_EQ(0.0f, GetSurfaceDirtMul(25));
}

TEST(TrackCollisionTest, GripBlendsToSlidingFrictionOverTheSlideAngle)
{
    // Grip falls in a straight line from 1.0 to 0.6 as slip grows to 45 degrees. Half way, at
    // 22.5, it is 1.0 - 0.5 * 0.4 = 0.8. The sign of the slip does not matter, and beyond 45
    // degrees the grip stays at 0.6.
    SetSurfaceFriction(11, 1.0f, 0.6f, 45.0f);
    const struct
    {
        float slipDeg;
        float grip;
    } cases[] = {{0.0f, 1.0f}, {22.5f, 0.8f}, {-22.5f, 0.8f}, {45.0f, 0.6f}, {50.0f, 0.6f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.slipDeg);
        const WheelSurfaceResult out = Feel(11, 0, 20.0f, c.slipDeg);
        EXPECT_NEAR(c.grip, out.m_grip, 1e-5f);
        // Rolling resistance is the same for all these slips.
        EXPECT_FLOAT_EQ(0.0125f, out.m_rollingResistance);
    }
}

TEST(TrackCollisionTest, RunoffDipsAndSlidingSkimsTheBumps)
{
    for (float distance : {0.3f, 1.1f, 2.7f, 3.9f})
    {
        SCOPED_TRACE(distance);
        // Bumps depend on the seed, so it is set again before the second call. Both wheels then
        // meet the same bump and differ only in slip.
        SeedSurfaceBumps(7);
        const float straight = Feel(TrackCollision::k_MATERIAL_RUNOFF, 0x42049, 20.0f, 0.0f, distance).m_bumpHeight;
        EXPECT_LE(straight, 0.0f);
        EXPECT_GE(straight, -0.08f);
        SeedSurfaceBumps(7);
        const float sliding = Feel(TrackCollision::k_MATERIAL_RUNOFF, 0x42049, 20.0f, 30.0f, distance).m_bumpHeight;
        // At 30 degrees of slip only a tenth of the height is felt.
        EXPECT_NEAR(0.1f * straight, sliding, 1e-7f);
    }
    // Below 5 m/s, and reversing, nothing bumps.
    for (float speed : {4.9f, 0.0f, -20.0f})
        EXPECT_FLOAT_EQ(0.0f, Feel(TrackCollision::k_MATERIAL_TERRAIN, 0x20091, speed, 0.0f).m_bumpHeight);
    // Bands by flag bit: road never, edges up to 0.04, terrain 0.08, rock 0.1.
    const struct
    {
        unsigned int flags;
        float highest;
    } bands[] = {{0x41003, 0.0f}, {0x43005, 0.04f}, {0x2049, 0.08f}, {0x20091, 0.1f}, {0x41001, 0.0f}};
    for (const auto& band : bands)
    {
        float highest = 0.0f;
        // Takes 200 samples from 0 to 9.95. The peak has to come close to the limit without
        // passing it: for terrain it must lie between 0.072 and 0.08.
        for (int i = 0; i < 200; ++i)
            highest = std::fmax(highest, GetBumpHeight(band.flags, 0.05f * float(i), 1.0f));
        EXPECT_LE(highest, band.highest + 1e-6f) << std::hex << band.flags;
        EXPECT_GE(highest, 0.9f * band.highest) << std::hex << band.flags;
    }
}

TEST(TrackCollisionTest, SurfacesCarryTheirMaterialsFlagsAndStyleValues)
{
    MeshFixture mesh;
    TrackCollision collision;
    // The mesh has no triangles, yet the full list of surfaces, the slots and the collision object
    // are still expected.
    ASSERT_EQ(1u, collision.Create(mesh.gen, Road1(), Road2(), Terrain(), 1));
    // Several surfaces share a material: Terrain, Rock and TerrainInField all use 7. The flags are
    // what tell those apart for the bumps.
    const struct
    {
        const char* name;
        unsigned int material;
        unsigned int flags;
    } expected[] = {{"Track", 17, 0x41003},       {"TrackBlend", 17, 0x43005}, {"Track2", 14, 0x41003},
                    {"Track2Blend", 14, 0x43005}, {"Terrain", 7, 0x2049},      {"Rock", 7, 0x20091},
                    {"RumbleStrip", 1, 0x41001},  {"TerrainInField", 7, 0x42049}, {"CornerRunoff", 8, 0x42049}};
    ASSERT_EQ(9u, collision.GetSurfaces().GetCount());
    for (unsigned int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].name, collision.GetSurfaces()[i].m_name);
        EXPECT_EQ(expected[i].material, collision.GetSurfaces()[i].m_surfaceId);
        EXPECT_EQ(expected[i].flags, collision.GetSurfaces()[i].m_flags);
    }
    // The last surface of a material wins its slot: 17 and 1 road 1, 14 road
    // 2, 7 and 8 terrain.
    EXPECT_NEAR(0.8f, Feel(17, 0, 20.0f, 22.5f).m_grip, 1e-5f);
    EXPECT_NEAR(0.8f, Feel(1, 0, 20.0f, 22.5f).m_grip, 1e-5f);
    EXPECT_NEAR(0.5f, Feel(14, 0, 20.0f, 30.0f).m_grip, 1e-5f);
    EXPECT_NEAR(0.4f, Feel(7, 0, 20.0f, 25.0f).m_grip, 1e-5f);
    EXPECT_NEAR(0.4f, Feel(8, 0, 20.0f, 25.0f).m_grip, 1e-5f);
    EXPECT_FLOAT_EQ(0.9f, GetSurfaceDirtMul(8));
    EXPECT_FLOAT_EQ(0.2f, GetSurfaceDirtMul(14));

    const KeCollisionObject* object = collision.GetObject();
    ASSERT_NE(nullptr, object);
    ASSERT_NE(nullptr, object->GetShape());
    EXPECT_EQ(TrackCollision::k_OBJECT_TYPE, object->m_userWord32);
    EXPECT_EQ(0u, object->GetFlags() & 0x20u);
    EXPECT_EQ(2u, object->GetShape()->GetCollisionType());
    const KeCollisionMaterial& material = object->GetShape()->GetMaterial();
    EXPECT_EQ(1u, material.m_flags);
    // The shape's own material has the same number as the Track surface.
    EXPECT_EQ(17u, material.m_surfaceId);
    EXPECT_FLOAT_EQ(0.85f, material.m_friction);
    EXPECT_FLOAT_EQ(0.25f, material.m_restitution);
}

TEST(TrackCollisionTest, StylesWrittenByOneStageStayUntilTheNext)
{
    MeshFixture mesh;
    TrackCollision first;
    ASSERT_EQ(1u, first.Create(mesh.gen, Road1(), Road2(), Terrain(), 1));
    // Slot 3 belongs to none of the nine surfaces. Both frictions are equal, so a blend of them
    // gives 0.5, and the slide angle of 0 must not turn the result into NaN.
    SetSurfaceFriction(3, 0.5f, 0.5f, 0.0f);
    EXPECT_NEAR(0.7f, Feel(7, 0, 20.0f, 0.0f).m_grip, 1e-6f);
    TrackCollision second;
    // The first object is still alive here, yet terrain grip drops from 0.7 to 0.3, because the
    // slots belong to the process and not to the object.
    ASSERT_EQ(1u, second.Create(mesh.gen, Road1(), Road2(), Surface(0.3f, 0.3f, 10.0f, 0.0f), 2));
    EXPECT_NEAR(0.3f, Feel(7, 0, 20.0f, 0.0f).m_grip, 1e-6f);
    // Slots no stage uses keep what was last written to them.
    EXPECT_NEAR(0.5f, Feel(3, 0, 20.0f, 0.0f).m_grip, 1e-6f);
}

TEST(TrackCollisionTest, TrianglesTakeTheirSurfacesAndFaceUp)
{
    // The arguments after the position are terrain blend, rock blend, road-2 weight, road flag and
    // run-off. A triangle counts as road 2 only if all three corners have the full weight, so a
    // single 0.5 keeps it on road 1. One road corner among terrain corners is enough for in-field.
    // The last case is wound to face down and must come out turned over.
    const struct
    {
        const char* what;
        TrackVert a, b, c;
        unsigned int surface;
    } cases[] = {
        {"road", Vert(0, 0, 0, 0), Vert(0, 0, 1, 0), Vert(1, 0, 0, 0), TrackCollision::SURFACE_TRACK},
        {"road 2", Vert(0, 0, 0, 0, 0, 1), Vert(0, 0, 1, 0, 0, 1), Vert(1, 0, 0, 0, 0, 1),
         TrackCollision::SURFACE_TRACK2},
        {"edge partly road 2", Vert(0, 0, 0, 0.5f, 0, 1), Vert(0, 0, 1, 0, 0, 0.5f), Vert(1, 0, 0, 0, 0, 1),
         TrackCollision::SURFACE_TRACK_BLEND},
        {"edge all road 2", Vert(0, 0, 0, 0.5f, 0, 1), Vert(0, 0, 1, 0, 0, 1), Vert(1, 0, 0, 0, 0, 1),
         TrackCollision::SURFACE_TRACK2_BLEND},
        {"terrain", Vert(0, 0, 0, 1, 0, 0, 0), Vert(0, 0, 1, 1, 0, 0, 0), Vert(1, 0, 0, 1, 0, 0, 0),
         TrackCollision::SURFACE_TERRAIN},
        {"in-field", Vert(0, 0, 0, 1, 0, 0, 0), Vert(0, 0, 1, 1, 0, 0, 1), Vert(1, 0, 0, 1, 0, 0, 0),
         TrackCollision::SURFACE_TERRAIN_IN_FIELD},
        {"run-off vertex first is not in-field", Vert(0, 0, 0, 1, 0, 0, 1, 2), Vert(0, 0, 1, 1, 0, 0, 1, 2),
         Vert(1, 0, 0, 1, 0, 0, 1, 2), TrackCollision::SURFACE_CORNER_RUNOFF},
        {"rock", Vert(0, 0, 0, 1, 1), Vert(0, 0, 1, 1, 1), Vert(1, 0, 0, 1, 1), TrackCollision::SURFACE_ROCK},
        {"rock blend", Vert(0, 0, 0, 1, 0.5f), Vert(0, 0, 1, 1, 1), Vert(1, 0, 0, 1, 1),
         TrackCollision::SURFACE_ROCK},
        {"downward winding", Vert(0, 0, 0, 0), Vert(1, 0, 0, 0), Vert(0, 0, 1, 0), TrackCollision::SURFACE_TRACK},
    };
    MeshFixture mesh;
    for (const auto& c : cases)
        mesh.AddTriangle(c.a, c.b, c.c);
    // Faces with no area: a repeated corner and a collapsed sliver.
    mesh.AddTriangle(Vert(5, 0, 5, 0), Vert(5, 0, 5, 0), Vert(6, 0, 5, 0));
    // Three different corners on one line. AddTriangle gives each corner its own index, so these
    // two faces cannot be found by comparing indices; their area has to be tested.
    mesh.AddTriangle(Vert(5, 0, 5, 0), Vert(6, 0, 5, 0), Vert(7, 0, 5, 0));
    TrackCollision collision;
    ASSERT_EQ(1u, collision.Create(mesh.gen, Road1(), Road2(), Terrain(), 1));
    const KeCoreArray<KeCollisionMeshBuilder::Tri>& tris = collision.GetTriangles();
    // Twelve triangles go in and ten come out. The two without area were added last, so the
    // remaining ones still match the cases by index.
    ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), tris.GetCount());
    const TrackGen::MeshLOD& lod = mesh.gen.m_meshLods[0];
    for (unsigned int i = 0; i < tris.GetCount(); ++i)
    {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].surface, tris[i].m_surface);
        const float* p0 = lod.m_vertices[tris[i].m_v[0]].m_afPosition;
        const float* p1 = lod.m_vertices[tris[i].m_v[1]].m_afPosition;
        const float* p2 = lod.m_vertices[tris[i].m_v[2]].m_afPosition;
        // Two edges from the first corner. The y part of their cross product is positive when the
        // face looks up: the first case gives 1 * 1 - 0 * 0 = 1.
        const float ex = p1[0] - p0[0], ez = p1[2] - p0[2], fx = p2[0] - p0[0], fz = p2[2] - p0[2];
        EXPECT_GT(ez * fx - ex * fz, 0.0f) << "face normal y";
        // Normals are looked up with the same indices as positions.
        for (unsigned int k = 0; k < 3; ++k)
            EXPECT_EQ(tris[i].m_v[k], tris[i].m_n[k]);
    }
}

TEST(TrackCollisionTest, StripsTakeEveryWindowButTheDegenerateJoins)
{
    MeshFixture mesh;
    mesh.gen.m_ePrimitiveType = 3;
    TrackGen::MeshLOD& lod = mesh.gen.m_meshLods[0];
    // Two rows of three road vertices; the join repeats an index.
    for (unsigned int i = 0; i < 3; ++i)
    {
        lod.m_vertices.Add(Vert(float(i), 0, 0, 0));
        lod.m_vertices.Add(Vert(float(i), 0, 1, 0));
    }
    // Eight indices give six windows. (2, 3, 3) and (3, 3, 2) repeat an index, which leaves (0, 1,
    // 2), (1, 2, 3), (3, 2, 4) and (2, 4, 5), so four faces.
    for (unsigned int index : {0u, 1u, 2u, 3u, 3u, 2u, 4u, 5u})
        lod.m_indices.Add(index);
    TrackCollision collision;
    ASSERT_EQ(1u, collision.Create(mesh.gen, Road1(), Road2(), Terrain(), 1));
    // Every window of three indices is a face, except the two of the join,
    // which repeat an index and have no area.
    unsigned int withArea = 0;
    // Written as k + 2 < count because count - 2 would wrap round for a list of fewer than two
    // indices.
    for (unsigned int k = 0; k + 2 < lod.m_indices.GetCount(); ++k)
    {
        const unsigned int a = lod.m_indices[k], b = lod.m_indices[k + 1], c = lod.m_indices[k + 2];
        withArea += (a != b && b != c && a != c) ? 1u : 0u;
    }
    EXPECT_EQ(withArea, collision.GetTriangles().GetCount());
    // Too few indices: a mesh without triangles, still a shape.
    MeshFixture empty;
    TrackCollision none;
    ASSERT_EQ(1u, none.Create(empty.gen, Road1(), Road2(), Terrain(), 1));
    EXPECT_EQ(0u, none.GetTriangles().GetCount());
}

TEST(TrackCollisionTest, LeavesItsWorldOnDestruction)
{
    MeshFixture mesh;
    mesh.AddTriangle(Vert(0, 0, 0, 0), Vert(0, 0, 1, 0), Vert(1, 0, 0, 0));
    // Declared outside the inner block so that it outlives the collision object, whose destructor
    // has to take its object out of the world.
    KeCollisionWorld world;
    {
        TrackCollision collision;
        ASSERT_EQ(1u, collision.Create(mesh.gen, Road1(), Road2(), Terrain(), 1));
        ASSERT_EQ(0u, world.GetObjectCount());
        world.Add(collision.GetObject());
        EXPECT_EQ(1u, world.GetObjectCount());
    }
    EXPECT_EQ(0u, world.GetObjectCount());
}

namespace
{
// Mixes the bytes into a running hash by xor and then multiply. The caller keeps the hash between
// calls, so the order of the calls changes the result just as the order of the bytes does.
void Fnv(unsigned long long& hash, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
}
}

// A generated stage's ground: the written mesh (cells, trees, triangle order)
// and the shape's cell boxes over it. A car's contacts follow the triangle
// order and the trees, so the build may get faster but never different.
TEST(TrackCollisionTest, GeneratedStagesGivePinnedGroundMeshes)
{
    struct Case
    {
        const char* name;
        TrackGenParameters params;
        unsigned int sections;
        const char* digest;
    };
    // The digests stand for the exact bytes of the mesh and its boxes. A change to the generator,
    // the test stages, the mesh writer or the builder can alter them, even when the ground looks
    // the same.
    const Case cases[] = {
        {"open 1500 m seed 1", TrackGenTestStages::OpenStage(1, 1500.0f), 48u, "d61f412dde6daa5a"},
        {"loop 1500 m seed 7", TrackGenTestStages::LoopStage(7, 1500.0f), 63u, "dfc2280bb1eab58a"},
    };
    // This setup is static and affects the generated mesh, so it is fixed for the test and given
    // back at the end.
    const TrackGen::LodSetup saved = TrackGen::ms_lodSetup;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrackGen gen;
        // Default tunables are passed in, so live values changed elsewhere do not reach the
        // digest.
        ASSERT_EQ(TRACKGEN_OK, gen.GenerateTrackFromParameters(c.params, 0, TrackGenTunables()));
        TrackCollision collision;
        ASSERT_EQ(1u, collision.Create(gen, Road1(), Road2(), Terrain(), 5));
        ASSERT_NE(nullptr, collision.GetMesh());
        std::vector<uint8_t> bytes;
        ASSERT_EQ(1u, KeCollisionResourceWriter::WriteMesh(*collision.GetMesh(), "ground", bytes));
        // Each stage starts from the same value, so its digest does not depend on the case before
        // it.
        unsigned long long hash = 1469598103934665603ull;
        Fnv(hash, bytes.data(), bytes.size());
        const KeCollisionShapeMesh* shape = collision.GetMeshShape();
        ASSERT_NE(nullptr, shape);
        for (uint32_t s = 0; s < shape->GetSectionCount(); ++s)
        {
            const KeAABB_CE& box = shape->GetSectionAABB(s);
            const uint32_t handle = shape->GetSectionHandle(s);
            // Boxes and handles are hashed in section order, so sections that merely swap places
            // also change the digest.
            Fnv(hash, &box, sizeof(box));
            Fnv(hash, &handle, sizeof(handle));
        }
        char text[32];
        // Always 16 digits with leading zeros, to match the pinned text.
        std::snprintf(text, sizeof(text), "%016llx", hash);
        // The section count is checked apart from the digest, so a failure shows whether the cells
        // themselves were divided differently.
        EXPECT_EQ(c.sections, shape->GetSectionCount());
        EXPECT_EQ(std::string(c.digest), text);
    }
    TrackGen::ms_lodSetup = saved;
}
