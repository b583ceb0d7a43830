// Blob shadows laid on a collision ground: the query, the fades, the projection
// into the texture square and the clipping to the footprint. No render manager:
// a shadow without a buffer computes its vertices and sends nothing.
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "tests/engine/scene/KeSceneBlobShadowGround.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A 2 m by 4 m footprint whose box stands on the object's origin, reaching 1 m
// above and below.
std::unique_ptr<KeSceneEffectBlobShadow> MakeShadow(KeSceneBlobShadowGround& ground, unsigned int categoryMask = 1)
{
    // The shadow joins the ground's world and is still in it when returned, so the ground must
    // outlive it; the tests declare the ground first.
    auto shadow = std::make_unique<KeSceneEffectBlobShadow>(nullptr);
    shadow->SetSize({1, 1, 2, 0}, {-1, 0, -2, 0}, 1.0f);
    shadow->SetCollisionData(1, 0xFFFFFFFFu, categoryMask);
    shadow->AddToWorld(&ground.world);
    return shadow;
}

// Signed area seen from above of every triangle (positive: counter-clockwise,
// normal up) and how many were clockwise.
float AreaFromAbove(const KeCoreArray<KeSceneEffectBlobShadow::Vertex>& v, unsigned int& clockwise)
{
    float total = 0.0f;
    clockwise = 0;
    // Three vertices make one triangle; the bound leaves out an incomplete one at the end.
    for (unsigned int i = 0; i + 2 < v.GetCount(); i += 3)
    {
        // The y of the cross product is twice the triangle's signed area as seen from above, hence
        // the half below.
        const float up = (v[i + 1].m_position - v[i].m_position).Cross3(v[i + 2].m_position - v[i].m_position).y;
        // The small tolerance keeps slivers of almost no area, whose sign is rounding noise, from
        // counting as clockwise.
        clockwise += up < -1e-6f;
        total += 0.5f * up;
    }
    return total;
}
} // namespace

TEST(KeSceneBlobShadowTest, FootprintOnFlatGroundIsAnUpFacingFanLiftedAndMappedOntoTheTextureSquare)
{
    struct Case
    {
        const char* name;
        float x, z;
        float area;
    };
    // The whole footprint is 2 * 4 = 8 square metres. At x = 9.5 it spans 8.5 to 10.5 but the
    // ground ends at 10, which leaves 1.5 * 4 = 6.
    const Case cases[] = {
        {"diagonal through the middle", 0.0f, 0.0f, 8.0f},
        {"corner on the diagonal", 1.0f, 0.0f, 8.0f},
        {"far corner on the diagonal", -1.0f, 0.0f, 8.0f},
        {"side corner on the diagonal", 0.0f, 1.0f, 8.0f},
        {"near corner on the diagonal", 0.0f, -1.0f, 8.0f},
        {"inside one triangle", 4.0f, -4.0f, 8.0f},
        {"past the ground's edge", 9.5f, -4.0f, 6.0f},
    };
    KeSceneBlobShadowGround ground;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto shadow = MakeShadow(ground);
        shadow->m_worldTransform = KeMatrix4::Translation({c.x, 0, c.z, 1});
        // Without a camera there is no distance fade, so an upright shadow at ground height keeps
        // its full strength.
        shadow->Update(nullptr);
        EXPECT_EQ(shadow->GetFade(), 1.0f);
        const auto& v = shadow->GetVertices();
        ASSERT_GE(v.GetCount(), 3u);
        ASSERT_EQ(v.GetCount() % 3u, 0u);
        unsigned int clockwise = 0;
        // The area is a sum over the triangles, so it holds however the ground's diagonals cut the
        // footprint; an overlap or a gap would change it.
        EXPECT_NEAR(AreaFromAbove(v, clockwise), c.area, 1e-3f);
        EXPECT_EQ(clockwise, 0u);
        // The starting values lie outside 0 to 1 on the wrong side, so the first vertex replaces
        // both ends of each range.
        float uMin = 2, uMax = -1, vMin = 2, vMax = -1;
        for (unsigned int i = 0; i < v.GetCount(); ++i)
        {
            // The ground is at y = 0, so the whole height is the lift.
            EXPECT_NEAR(v[i].m_position.y, 0.02f, 1e-6f);
            EXPECT_LE(std::fabs(v[i].m_position.x - c.x), 1.0f + 1e-4f);
            EXPECT_LE(std::fabs(v[i].m_position.z - c.z), 2.0f + 1e-4f);
            uMin = std::fmin(uMin, v[i].m_u), uMax = std::fmax(uMax, v[i].m_u);
            vMin = std::fmin(vMin, v[i].m_v), vMax = std::fmax(vMax, v[i].m_v);
        }
        // A footprint cut off at the ground's edge keeps 1.5 of its 2 m in x and cannot span the
        // whole texture, so the full range is checked for uncut ones only.
        if (c.area == 8.0f)
        {
            EXPECT_NEAR(uMin, 0.0f, 1e-4f);
            EXPECT_NEAR(uMax, 1.0f, 1e-4f);
            EXPECT_NEAR(vMin, 0.0f, 1e-4f);
            EXPECT_NEAR(vMax, 1.0f, 1e-4f);
        }
    }
}

TEST(KeSceneBlobShadowTest, HeightAngleAndCategoryFades)
{
    struct Case
    {
        const char* name;
        float height;
        float tiltDegrees;
        float maxAngle;
        unsigned int categoryMask;
        float fade;
        bool triangles;
    };
    // With a depth of 1 the fade is 1 - height / 0.75, so 0.375 gives 0.5 and 0.75 gives 0. The
    // last column shows that fade and gathering are separate: the highest shadow has faded out but
    // still has its triangles, one tilted past its limit gathers none, and ground of another
    // category leaves the fade at 1 with nothing gathered.
    const Case cases[] = {
        {"on the ground", 0.0f, 0, -1, 1, 1.0f, true},
        {"raised by half of three quarters of the depth", 0.375f, 0, -1, 1, 0.5f, true},
        {"raised by three quarters of the depth", 0.75f, 0, -1, 1, 0.0f, true},
        {"upright under a zero angle limit", 0.0f, 0, 0, 1, 1.0f, true},
        {"tilted under a zero angle limit", 0.0f, 10, 0, 1, 0.0f, false},
        {"tilted with no limit", 0.0f, 10, -1, 1, 1.0f, true},
        {"ground of another category", 0.0f, 0, -1, 2, 1.0f, false},
        {"category mask 0 does nothing", 0.0f, 0, -1, 0, 0.0f, false},
    };
    KeSceneBlobShadowGround ground;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto shadow = MakeShadow(ground, c.categoryMask);
        shadow->SetMaxAngleWithUp(c.maxAngle);
        // The factor is pi / 180, so 10 degrees become about 0.1745 radians.
        KeMatrix4 place = KeMatrix4::RotationX(c.tiltDegrees * 0.017453292f);
        // Row 3 holds the translation. Setting it after the rotation tilts the shadow about its
        // own origin without moving it.
        place.r[3] = {0, c.height, 0, 1};
        shadow->m_worldTransform = place;
        shadow->Update(nullptr);
        EXPECT_NEAR(shadow->GetFade(), c.fade, 1e-5f);
        EXPECT_EQ(shadow->GetTriangles().GetCount() > 0, c.triangles);
        // A mask of 0 makes Update return with the flag still raised; in the other cases it is
        // cleared, even when no triangle was found.
        EXPECT_EQ(shadow->m_uNeedsUpdate, c.categoryMask == 0 ? 1u : 0u);
    }
}

TEST(KeSceneBlobShadowTest, DistanceFadeRunsFromFiftyToOneHundredAndFiftyProjectionUnits)
{
    KeSceneBlobShadowGround ground;
    KeSceneNodeCamera camera;
    KeSceneNodeCamera::Data& data = camera.GetData();
    data.m_uLeftHanded = 1;
    // The farthest case is at 160 * s, so the far plane stays out of the way while s is below 1000
    // / 160 = 6.25.
    data.m_fFar = 1000.0f;
    // Built from the fields set above, so it has to come after them.
    data.m_projection = KeSceneNodeCamera::BuildProjection(data);
    // The projection's horizontal scale. Distances are given as multiples of it, so the expected
    // fades hold whatever field of view the camera starts with.
    const float s = data.m_projection.r[0].x;
    ASSERT_GT(s, 0.0f);
    struct Case
    {
        float distance; // in units of s
        float fade;
    };
    // Between 50 and 150 units the fade is (150 - distance) / 100: 100 gives 0.5 and 149 gives
    // 0.01. Outside that range it stays at 1 or 0.
    for (const Case& c : {Case{10.0f, 1.0f}, Case{50.0f, 1.0f}, Case{100.0f, 0.5f}, Case{149.0f, 0.01f},
                          Case{160.0f, 0.0f}})
    {
        SCOPED_TRACE(c.distance);
        // The shadow stays at the origin and the camera moves back along -z, looking towards +z.
        // The view matrix is derived from this one, so both are rebuilt for each distance.
        data.m_camera = KeSceneNodeCamera::BuildCameraMatrix(KeMatrix4::Translation({0, 0, -c.distance * s, 1}), 1);
        data.m_view = KeSceneNodeCamera::BuildViewMatrix(data.m_camera);
        auto shadow = MakeShadow(ground);
        shadow->Update(&camera);
        EXPECT_NEAR(shadow->GetFade(), c.fade, 1e-3f);
        // Behind the camera the shadow is culled whatever its distance.
        shadow->m_worldTransform = KeMatrix4::Translation({0, 0, -c.distance * s - 50.0f, 1});
        // The first Update cleared the flag and the transform is written straight to its field, so
        // the flag is raised by hand to have the shadow worked out again.
        shadow->m_uNeedsUpdate = 1;
        shadow->Update(&camera);
        EXPECT_EQ(shadow->GetFade(), 0.0f);
        // The vertices of the first Update must be gone too, not merely faded to nothing.
        EXPECT_EQ(shadow->GetVertices().GetCount(), 0u);
    }
}

TEST(KeSceneBlobShadowTest, NodeSharesOneBufferPerTextureAndOwnsItsShadows)
{
    KeCoreRefPtr<KeSceneNodeBlobShadow> node(KeCoreAllocator::New<KeSceneNodeBlobShadow>());
    EXPECT_EQ(node->GetRenderLayer(), -100);
    // One mask covers all three flags, so a single one left set fails the check.
    EXPECT_EQ(node->GetRenderFlags() & (KeSceneNodeRenderable::k_flagShadowCast |
                                        KeSceneNodeRenderable::k_flagCubeMapRender |
                                        KeSceneNodeRenderable::k_flagBloomRender),
              0u);
    KeSceneNodeBlobShadow::Params params;
    params.m_halfExtent = {1, 0.5f, 2, 0};
    KeSceneEffectBlobShadow* a = node->CreateShadow(params);
    KeSceneEffectBlobShadow* b = node->CreateShadow(params);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetBuffer(), b->GetBuffer());
    // The box takes x and z from the params, but its y is 8 and not the 0.5 given there.
    EXPECT_EQ(a->GetBoxHalfExtent(), KeVector4(1, 8.0f, 2, 0));
    node->DestroyShadow(a);
    // Destroying null is accepted and leaves the count alone: 2 - 1 = 1. The shadow that remains
    // is left to the node.
    node->DestroyShadow(nullptr);
    EXPECT_EQ(node->GetShadowCount(), 1u);
}

TEST(KeSceneBlobShadowTest, LaidWithoutJoiningTheGroundItMeetsTheSameTrianglesInTheSameOrder)
{
    // Bumpy ground 64 m across in cells of 8 m, so that a shadow's box spans
    // several sections and its box at the origin, where a new query joins,
    // meets others than it does under the shadow. Laid once without
    // joining, a shadow must keep every triangle and vertex of the shadow
    // that joined, looked and left, bit for bit and in order: the vertices'
    // order and the lift's averaged normal follow the order the sections
    // are met in.
    constexpr unsigned int k_side = 33;
    std::vector<KeVector4> corners;
    std::vector<KeVector4> normals;
    // 33 corners a side, 2 m apart, run from -32 to 32: 1089 corners and, below, 32 * 32 * 2 =
    // 2048 triangles.
    for (unsigned int z = 0; z < k_side; ++z)
        for (unsigned int x = 0; x < k_side; ++x)
        {
            const float px = -32.0f + 2.0f * float(x), pz = -32.0f + 2.0f * float(z);
            // Heights and normals vary from corner to corner; with equal normals, an average taken
            // in another order could come out the same and hide the difference.
            corners.push_back({px, 0.4f * std::sin(0.7f * px) + 0.3f * std::cos(0.5f * pz), pz, 1});
            normals.push_back(KeVector4(0.1f * std::cos(0.7f * px), 1.0f, -0.05f * std::sin(0.5f * pz), 0).Normalised3());
        }
    std::vector<KeCollisionMeshBuilder::Tri> tris;
    for (uint32_t z = 0; z + 1 < k_side; ++z)
        for (uint32_t x = 0; x + 1 < k_side; ++x)
        {
            // The cell's corners: b is next to a in x, c is one row on in z, and d is opposite a.
            // For the first cell they are 0, 1, 33 and 34. Both triangles are wound so that they
            // face up.
            const uint32_t a = z * k_side + x, b = a + 1, c = a + k_side, d = c + 1;
            // Positions and normals were pushed in pairs, so the same indices serve for both.
            tris.push_back({{a, c, b}, {a, c, b}, 0});
            tris.push_back({{b, c, d}, {b, c, d}, 0});
        }
    KeCollisionMeshBuilder::Surface surface;
    surface.m_flags = 1;
    KeCollisionMeshBuilder builder;
    // Sections of 8 m divide the 64 m into 8 along each side, each 4 grid cells wide.
    ASSERT_EQ(builder.Create(corners.data(), (uint32_t)corners.size(), normals.data(), (uint32_t)normals.size(),
                             tris.data(), (uint32_t)tris.size(), &surface, 1, 8.0f, 8.0f, 8.0f),
              1u);
    // Declared before the object and the world, so it outlives the shape that is made from a
    // pointer to it.
    KeCollisionResourceMesh mesh;
    ASSERT_EQ(mesh.Create(builder), 1u);
    KeCollisionObject object;
    object.SetFlags(KeCollisionObjectBase::FLAG_ENABLED | KeCollisionObjectBase::FLAG_STATIC);
    KeCollisionShapeMesh* shape = KeCollisionShapeMesh::Create(&mesh);
    ASSERT_NE(shape, nullptr);
    // The track's ground type, which the side objects' decal queries look for.
    shape->SetAllShapesCollisionType(2);
    object.SetShape(shape);
    KeCollisionWorld world;
    world.Add(&object);

    struct Case
    {
        float x, z, yawDeg, halfX, halfZ;
    };
    const Case cases[] = {{0, 0, 0, 1, 2},     {0.5f, -0.5f, 30, 3, 5}, {7.9f, 8.1f, 45, 2, 2},
                          {-20, 12, 170, 4, 1}, {24, -24, 90, 6, 3},    {-30, -30, 10, 5, 5},
                          {16, 0, -60, 0.5f, 7}, {31, 31, 0, 3, 3}};
    // Counts the cases whose triangles reach across sections; without such cases the comparison of
    // order would prove little.
    unsigned int multiSection = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        const float yaw = c.yawDeg * 0.017453292f;
        KeMatrix4 placed = KeMatrix4Identity;
        // A turn about y, with row 1 left as it is. At 90 degrees row 0 is (0, 0, -1), so the 6 by
        // 3 half-extents of that case lie with the 6 along z.
        placed.r[0] = KeVector4(std::cos(yaw), 0, -std::sin(yaw), 0);
        placed.r[2] = KeVector4(std::sin(yaw), 0, std::cos(yaw), 0);
        placed.r[3] = KeVector4(c.x, 0.2f, c.z, 1);
        // Both shadows get the same settings below, so any difference between them comes from how
        // they meet the ground.
        KeSceneEffectBlobShadow shadows[2] = {KeSceneEffectBlobShadow(nullptr), KeSceneEffectBlobShadow(nullptr)};
        for (KeSceneEffectBlobShadow& shadow : shadows)
        {
            // The 2 matches the collision type given to the ground's shape, and the 1 its surface
            // flags.
            shadow.SetCollisionData(0x10000000u, 2u, 1u);
            shadow.SetSize({c.halfX, 1, c.halfZ, 0}, {-c.halfX, -1, -c.halfZ, 0}, 2.0f);
            // Needed for the comparison of the vertices' normals further down.
            shadow.m_uKeepNormals = 1;
            shadow.m_worldTransform = placed;
        }
        shadows[0].AddToWorld(&world);
        shadows[0].Update(nullptr);
        // Leaving the world must not clear the results, since the triangles and vertices are read
        // after this.
        shadows[0].AddToWorld(nullptr);
        // Needs no Update call: LayOn gathers the triangles and computes the vertices itself, and
        // the query is left without a world.
        shadows[1].LayOn(world);
        EXPECT_EQ(shadows[1].GetQuery().GetWorld(), nullptr);

        const auto& joined = shadows[0].GetTriangles();
        const auto& laid = shadows[1].GetTriangles();
        ASSERT_GT(joined.GetCount(), 0u);
        ASSERT_EQ(joined.GetCount(), laid.GetCount());
        for (unsigned int i = 0; i < joined.GetCount(); ++i)
            for (unsigned int j = 0; j < 3; ++j)
                ASSERT_EQ(std::memcmp(&joined[i].m_corners[j], &laid[i].m_corners[j], sizeof(KeVector4)), 0) << i;
        const auto& a = shadows[0].GetVertices();
        const auto& b = shadows[1].GetVertices();
        ASSERT_EQ(a.GetCount(), b.GetCount());
        for (unsigned int i = 0; i < a.GetCount(); ++i)
        {
            ASSERT_EQ(std::memcmp(&a[i].m_position, &b[i].m_position, sizeof(KeVector4)), 0) << i;
            ASSERT_EQ(std::memcmp(&a[i].m_normal, &b[i].m_normal, sizeof(KeVector4)), 0) << i;
            // Reads two floats starting at m_u, which relies on m_v following it directly in
            // Vertex.
            ASSERT_EQ(std::memcmp(&a[i].m_u, &b[i].m_u, 2 * sizeof(float)), 0) << i;
        }
        // More than one section under the box: the order was the sections'.
        float lo = joined[0].m_corners[0].x, hi = lo;
        for (unsigned int i = 0; i < joined.GetCount(); ++i)
            for (unsigned int j = 0; j < 3; ++j)
                lo = std::fmin(lo, joined[i].m_corners[j].x), hi = std::fmax(hi, joined[i].m_corners[j].x);
        // Adding 32 and dividing by 8 turns x into a section index: -1 gives 3 and 1 gives 4, so
        // that shadow counts. Only x is looked at, so one spread over sections along z alone is
        // not counted.
        multiSection += std::floor((lo + 32.0f) / 8.0f) != std::floor((hi + 32.0f) / 8.0f) ? 1u : 0u;
    }
    // At least half of the 8 cases have to cross a section border.
    EXPECT_GE(multiSection, 4u);
    // The world holds a pointer to this local object, so it is taken out before either is
    // destroyed.
    world.Remove(&object);
}
