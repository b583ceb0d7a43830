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
#include <memory>

namespace
{
// A 2 m by 4 m footprint whose box stands on the object's origin, reaching 1 m
// above and below.
std::unique_ptr<KeSceneEffectBlobShadow> MakeShadow(KeSceneBlobShadowGround& ground, unsigned int categoryMask = 1)
{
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
    for (unsigned int i = 0; i + 2 < v.GetCount(); i += 3)
    {
        const float up = (v[i + 1].m_position - v[i].m_position).Cross3(v[i + 2].m_position - v[i].m_position).y;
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
        shadow->Update(nullptr);
        EXPECT_EQ(shadow->GetFade(), 1.0f);
        const auto& v = shadow->GetVertices();
        ASSERT_GE(v.GetCount(), 3u);
        ASSERT_EQ(v.GetCount() % 3u, 0u);
        unsigned int clockwise = 0;
        EXPECT_NEAR(AreaFromAbove(v, clockwise), c.area, 1e-3f);
        EXPECT_EQ(clockwise, 0u);
        float uMin = 2, uMax = -1, vMin = 2, vMax = -1;
        for (unsigned int i = 0; i < v.GetCount(); ++i)
        {
            EXPECT_NEAR(v[i].m_position.y, 0.02f, 1e-6f);
            EXPECT_LE(std::fabs(v[i].m_position.x - c.x), 1.0f + 1e-4f);
            EXPECT_LE(std::fabs(v[i].m_position.z - c.z), 2.0f + 1e-4f);
            uMin = std::fmin(uMin, v[i].m_u), uMax = std::fmax(uMax, v[i].m_u);
            vMin = std::fmin(vMin, v[i].m_v), vMax = std::fmax(vMax, v[i].m_v);
        }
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
        KeMatrix4 place = KeMatrix4::RotationX(c.tiltDegrees * 0.017453292f);
        place.r[3] = {0, c.height, 0, 1};
        shadow->m_worldTransform = place;
        shadow->Update(nullptr);
        EXPECT_NEAR(shadow->GetFade(), c.fade, 1e-5f);
        EXPECT_EQ(shadow->GetTriangles().GetCount() > 0, c.triangles);
        EXPECT_EQ(shadow->m_uNeedsUpdate, c.categoryMask == 0 ? 1u : 0u);
    }
}

TEST(KeSceneBlobShadowTest, DistanceFadeRunsFromFiftyToOneHundredAndFiftyProjectionUnits)
{
    KeSceneBlobShadowGround ground;
    KeSceneNodeCamera camera;
    KeSceneNodeCamera::Data& data = camera.GetData();
    data.m_uLeftHanded = 1;
    data.m_fFar = 1000.0f;
    data.m_projection = KeSceneNodeCamera::BuildProjection(data);
    const float s = data.m_projection.r[0].x;
    ASSERT_GT(s, 0.0f);
    struct Case
    {
        float distance; // in units of s
        float fade;
    };
    for (const Case& c : {Case{10.0f, 1.0f}, Case{50.0f, 1.0f}, Case{100.0f, 0.5f}, Case{149.0f, 0.01f},
                          Case{160.0f, 0.0f}})
    {
        SCOPED_TRACE(c.distance);
        data.m_camera = KeSceneNodeCamera::BuildCameraMatrix(KeMatrix4::Translation({0, 0, -c.distance * s, 1}), 1);
        data.m_view = KeSceneNodeCamera::BuildViewMatrix(data.m_camera);
        auto shadow = MakeShadow(ground);
        shadow->Update(&camera);
        EXPECT_NEAR(shadow->GetFade(), c.fade, 1e-3f);
        // Behind the camera the shadow is culled whatever its distance.
        shadow->m_worldTransform = KeMatrix4::Translation({0, 0, -c.distance * s - 50.0f, 1});
        shadow->m_uNeedsUpdate = 1;
        shadow->Update(&camera);
        EXPECT_EQ(shadow->GetFade(), 0.0f);
        EXPECT_EQ(shadow->GetVertices().GetCount(), 0u);
    }
}

TEST(KeSceneBlobShadowTest, NodeSharesOneBufferPerTextureAndOwnsItsShadows)
{
    KeCoreRefPtr<KeSceneNodeBlobShadow> node(KeCoreAllocator::New<KeSceneNodeBlobShadow>());
    EXPECT_EQ(node->GetRenderLayer(), -100);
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
    EXPECT_EQ(a->GetBoxHalfExtent(), KeVector4(1, 8.0f, 2, 0));
    node->DestroyShadow(a);
    node->DestroyShadow(nullptr);
    EXPECT_EQ(node->GetShadowCount(), 1u);
}
