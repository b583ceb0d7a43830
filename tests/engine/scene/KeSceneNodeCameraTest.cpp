/*
 * Checks the camera node's projection, view matrix, world rays, clip-space points, frustum corners
 * and debug drawing against values worked out by hand. Tests change the parameters from GetData or
 * the local transform, run OnUpdateWorldTransform directly or through a scene, and then compare
 * matrices row by row, with the translation in row 3. The update is what turns parameters into
 * matrices, so it has to come between a change and the check.
 */
#include "engine/scene/KeSceneNodeCamera.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeDefCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/scene/KeSceneDebugRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
KeCoreRefPtr<KeSceneNodeCamera> MakeCamera()
{
    return KeCoreRefPtr<KeSceneNodeCamera>(KeCoreAllocator::New<KeSceneNodeCamera>());
}

// Compares w as well, so a point (w 1) and a direction (w 0) cannot pass for one another.
void ExpectNear(const KeVector4& a, const KeVector4& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}
} // namespace

TEST(KeSceneNodeCameraTest, DefaultsGiveTheRightHandedDepthZeroToOneProjection)
{
    KeCoreRefPtr<KeSceneNodeCamera> camera = MakeCamera();
    const KeSceneNodeCamera::Data& data = camera->GetData();
    EXPECT_EQ(data.m_uPerspective, 1u);
    EXPECT_EQ(data.m_uLeftHanded, 0u);
    EXPECT_FLOAT_EQ(data.m_fFov, 0.4f);
    EXPECT_FLOAT_EQ(data.m_fAspect, 16.0f / 9.0f);
    EXPECT_FLOAT_EQ(data.m_fNear, 0.1f);
    EXPECT_FLOAT_EQ(data.m_fFar, 10000.0f);
    EXPECT_EQ(camera->GetLastData().m_uReset, 1u);
    // Called directly because this camera is in no scene that would update it.
    camera->OnUpdateWorldTransform();
    const float n = 0.1f, f = 10000.0f;
    const KeMatrix4& p = camera->GetData().m_projection;
    // With these two rows a point at z = -n gets depth 0 and one at z = -f gets depth f / f = 1.
    ExpectNear(p.r[2], {0.0f, 0.0f, f / (n - f), -1.0f}, 1e-6f);
    ExpectNear(p.r[3], {0.0f, 0.0f, n * f / (n - f), 0.0f}, 1e-6f);
    // The field of view is the full vertical angle in radians, so half of 0.4 gives the half
    // height at the near plane. The y scale is then 1 / tan(0.2), about 4.93, and the x scale 9/16
    // of that.
    const float h = n * std::tan(0.2f);
    EXPECT_NEAR(p.r[1].y, n / h, 1e-4f);
    EXPECT_NEAR(p.r[0].x, n / (h * 16.0f / 9.0f), 1e-4f);
    // The first update leaves no motion and clears the reset flag.
    EXPECT_EQ(camera->GetLastData().m_uReset, 0u);
    EXPECT_EQ(camera->GetLastData().m_lastProjection, p);
    // Without a render manager the render copies follow at once.
    EXPECT_EQ(camera->GetRenderData().m_projection, p);
}

TEST(KeSceneNodeCameraTest, LeftHandedAndOrthographicRows)
{
    KeSceneNodeCamera::Data data;
    data.m_fNear = 1.0f;
    data.m_fFar = 11.0f;
    data.m_uLeftHanded = 1;
    // Works from the parameters alone, without a node or an update. With near 1 and far 11, z = 1
    // gives 1.1 - 1.1 = 0 and z = 11 gives 12.1 - 1.1 = 11, which is 1 after division by w = 11.
    KeMatrix4 p = KeSceneNodeCamera::BuildProjection(data);
    ExpectNear(p.r[2], {0, 0, 11.0f / 10.0f, 1.0f}, 1e-6f);
    ExpectNear(p.r[3], {0, 0, -11.0f / 10.0f, 0.0f}, 1e-6f);
    data.m_uPerspective = 0;
    // Without perspective this field is a half height in world units, not an angle: 5 high and 5 *
    // 2 = 10 wide.
    data.m_fFov = 5.0f;
    data.m_fAspect = 2.0f;
    p = KeSceneNodeCamera::BuildProjection(data);
    ExpectNear(p.r[0], {1.0f / 10.0f, 0, 0, 0}, 1e-6f);
    ExpectNear(p.r[1], {0, -1.0f / 5.0f, 0, 0}, 1e-6f);
    ExpectNear(p.r[2], {0, 0, 1.0f / 10.0f, 0}, 1e-6f);
    // Depth again runs from 0 to 1: z = 1 gives 0.1 - 0.1 and z = 11 gives 1.1 - 0.1. Here w stays
    // 1.
    ExpectNear(p.r[3], {0, 0, 1.0f / -10.0f, 1.0f}, 1e-6f);
}

TEST(KeSceneNodeCameraTest, ViewMatrixInvertsThePlacedEye)
{
    KeCoreRefPtr<KeSceneNodeCamera> camera = MakeCamera();
    KeMatrix4 world = KeMatrix4::RotationY(0.7f);
    world.r[3] = {3.0f, 2.0f, -5.0f, 1.0f};
    camera->SetLocalTransform(world);
    camera->OnUpdateWorldTransform();
    const KeSceneNodeCamera::Data& data = camera->GetData();
    // The eye looks along +z of the node: the camera's z axis points back.
    ExpectNear(data.m_camera.r[2], -world.r[2], 1e-6f);
    ExpectNear(data.m_camera.r[3], world.r[3], 1e-6f);
    // Multiplying the eye's placement by the view matrix must give the identity, which tests
    // rotation and translation together.
    const KeMatrix4 product = data.m_camera * data.m_view;
    for (unsigned int i = 0; i < 4; ++i)
        ExpectNear(product.r[i], KeMatrix4().r[i], 1e-5f);
}

TEST(KeSceneNodeCameraTest, WorldRayRunsFromTheNearPlaneToTheFarPlane)
{
    KeCoreRefPtr<KeSceneNodeCamera> camera = MakeCamera();
    camera->GetData().m_fFar = 100.0f;
    camera->SetLocalTransform(KeMatrix4::Translation({1.0f, 2.0f, 3.0f, 1.0f}));
    camera->OnUpdateWorldTransform();
    KeVector4 origin, direction;
    camera->GetWorldRay(0.0f, 0.0f, origin, direction);
    // The eye stands at z = 3 and the near plane is 0.1 ahead, so the ray starts at 3.1, not at
    // the eye.
    ExpectNear(origin, {1.0f, 2.0f, 3.1f, 1.0f}, 1e-4f);
    EXPECT_NEAR(direction.x, 0.0f, 1e-3f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-3f);
    // The direction is not normalised. Its length spans near to far, so origin plus direction lies
    // on the far plane.
    EXPECT_NEAR(direction.z, 100.0f - 0.1f, 1e-2f);
    EXPECT_EQ(direction.w, 0.0f);
}

TEST(KeSceneNodeCameraTest, OrthographicRayScalesXByTheSquaredAspect)
{
    KeCoreRefPtr<KeSceneNodeCamera> camera = MakeCamera();
    KeSceneNodeCamera::Data& data = camera->GetData();
    data.m_uPerspective = 0;
    data.m_fAspect = 2.0f;
    data.m_fFov = 1.0f;
    camera->OnUpdateWorldTransform();
    KeVector4 origin, direction;
    camera->GetWorldRay(0.25f, 0.0f, origin, direction);
    // x 0.25 becomes 1.0 (times aspect squared), which unprojects to half width
    // aspect x fov = 2: the ray starts 2 to the side (the camera x axis is -x here).
    EXPECT_NEAR(std::fabs(origin.x), 2.0f, 1e-4f);
    // All orthographic rays run parallel to the view axis; the x given moves only the origin.
    ExpectNear(direction, {0.0f, 0.0f, data.m_fFar - data.m_fNear, 0.0f}, 1e-2f);
}

TEST(KeSceneNodeCameraTest, ClipSpacePointGuardsWAndFollowsInvertY)
{
    KeCoreRefPtr<KeSceneNodeCamera> camera = MakeCamera();
    camera->OnUpdateWorldTransform();
    KeVector4 out;
    // A point on the eye plane has clip w 0: divided by 1e-7 instead.
    camera->GetClipSpacePoint({0.0f, 1.0f, 0.0f, 1.0f}, out);
    EXPECT_FLOAT_EQ(out.w, 0.0f);
    // The y scale of about 4.93 divided by 1e-7 is tens of millions, so the guard gives a huge but
    // finite value.
    EXPECT_LT(out.y, -1e5f);
    // In front of the eye, up on screen is negative y for an ordinary view...
    KeVector4 ahead;
    camera->GetClipSpacePoint({0.0f, 1.0f, 10.0f, 1.0f}, ahead);
    EXPECT_LT(ahead.y, 0.0f);
    EXPECT_NEAR(ahead.w, 1.0f, 1e-6f);
    // ... and not negated with invert y.
    camera->GetData().m_uInvertY = 1;
    // No update runs after the flag is set, so GetClipSpacePoint must read it at the time of the
    // call.
    KeVector4 flipped;
    camera->GetClipSpacePoint({0.0f, 1.0f, 10.0f, 1.0f}, flipped);
    EXPECT_FLOAT_EQ(flipped.y, -ahead.y);
}

TEST(KeSceneNodeCameraTest, ParametersChangeNothingUntilTheNodeIsMarked)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> camera = MakeCamera();
    scene->AddChildTail(camera);
    // The first round uses up the new node's pending update. Without it the later change of angle
    // would be picked up anyway and prove nothing.
    scene->TraverseUpdate();
    scene->UpdateWorldTransforms();
    // A copy, not a reference, since the matrix inside the camera is overwritten later.
    const KeMatrix4 before = camera->GetData().m_projection;
    camera->GetData().m_fFov = 1.2f;
    scene->TraverseUpdate();
    scene->UpdateWorldTransforms();
    EXPECT_EQ(camera->GetData().m_projection, before);
    // Marking the node is the caller's part: writing through GetData does not do it.
    camera->SetWorldDirty(1);
    scene->TraverseUpdate();
    scene->UpdateWorldTransforms();
    EXPECT_NE(camera->GetData().m_projection, before);
    // The marked update saved the previous projection for motion blur.
    EXPECT_EQ(camera->GetLastData().m_lastProjection, before);
    scene->RemoveFromParent(1);
}

TEST(KeSceneNodeCameraTest, FrustumCornersOfTheIdentityAreTheDeviceBox)
{
    KeVector4 corners[8];
    // The last two arguments are the near and far depth. The first four corners lie on the near
    // face and go round it, so 0 and 2 are opposite each other.
    KeSceneNodeCamera::GetFrustumCoords(corners, KeMatrix4(), 1, -1.0f, 1.0f);
    ExpectNear(corners[0], {-1, 1, -1, 1}, 1e-6f);
    ExpectNear(corners[2], {1, -1, -1, 1}, 1e-6f);
    ExpectNear(corners[7], {-1, -1, 1, 1}, 1e-6f);
}

TEST(KeSceneNodeCameraTest, DefinitionInstancesACameraButIsNoCamera)
{
    KeCoreRefPtr<KeSceneNodeDefCamera> definition(KeCoreAllocator::New<KeSceneNodeDefCamera>());
    definition->SetLocalTransform(KeMatrix4::Translation({0.0f, 5.0f, 0.0f, 1.0f}));
    definition->SetNodeName("eye");
    // The definition shares only the transform base with the camera, so a search for cameras does
    // not find it.
    EXPECT_EQ(definition->GetDerivedFrom(KeSceneNodeCamera::ms_RTTI), 0u);
    EXPECT_EQ(definition->GetDerivedFrom(KeSceneNodeTransform::ms_RTTI), 1u);
    KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetActualClassRTTI(), &KeSceneNodeCamera::ms_RTTI);
    EXPECT_STREQ(node->GetNodeName().GetText(), "eye");
    // The cast relies on the class check above.
    EXPECT_EQ(static_cast<KeSceneNodeCamera*>(node.Get())->GetLocalTransform().r[3].y, 5.0f);
}

TEST(KeSceneNodeCameraTest, FrustumDrawsSixFaintQuadsOnlyWithARenderer)
{
    // Nothing installed: nothing drawn, nothing read.
    KeSceneNodeCamera::DebugRenderFrustum(KeCoreColourU8T<0, 1, 2, 3>(255, 0, 0, 200), KeMatrix4(), 0, -1.0f, 1.0f);
    struct Case
    {
        unsigned char m_alpha;
        unsigned char m_drawn;
    };
    // Alpha is capped at 50: 200 is lowered to it, while 30 and 50 pass unchanged. The colour
    // channels are left alone.
    const Case cases[] = {{200, 50}, {30, 30}, {50, 50}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.m_alpha));
        // A new recorder for each case, so the six calls counted below belong to that case alone.
        KeSceneDebugRecorder recorder;
        KeSceneNodeCamera::DebugRenderFrustum(KeCoreColourU8T<0, 1, 2, 3>(10, 20, 30, c.m_alpha), KeMatrix4(), 0,
                                              -1.0f, 1.0f);
        ASSERT_EQ(6u, recorder.m_calls.size());
        for (const KeSceneDebugRecorder::Call& call : recorder.m_calls)
        {
            EXPECT_EQ("quad", call.m_kind);
            EXPECT_EQ(10, call.m_colour.c[0]);
            EXPECT_EQ(c.m_drawn, call.m_colour.c[3]);
        }
    }
    // Through the identity the corners are the device box: near face first (z -1),
    // in strip order, then far (z 1), then left (x -1 throughout).
    KeSceneDebugRecorder recorder;
    KeSceneNodeCamera::DebugRenderFrustum(KeCoreColourU8T<0, 1, 2, 3>(1, 1, 1, 1), KeMatrix4(), 1, -1.0f, 1.0f);
    ASSERT_EQ(6u, recorder.m_calls.size());
    // Strip order zigzags across the face, unlike the corners from GetFrustumCoords, which go
    // round it.
    const float nearStrip[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (unsigned int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(nearStrip[i][0], recorder.m_calls[0].m_points[i].x) << i;
        EXPECT_EQ(nearStrip[i][1], recorder.m_calls[0].m_points[i].y) << i;
        EXPECT_EQ(-1.0f, recorder.m_calls[0].m_points[i].z) << i;
        EXPECT_EQ(1.0f, recorder.m_calls[1].m_points[i].z) << i;
        EXPECT_EQ(-1.0f, recorder.m_calls[2].m_points[i].x) << i;
        EXPECT_EQ(1.0f, recorder.m_calls[3].m_points[i].x) << i;
    }
}
