// The cube map node's game-thread side without a renderer: face sizes, face
// rotations, when captures start and which windows they bring into the frame,
// the buffer flip of the last face, and scene membership.
#include "engine/scene/KeSceneNodeCubemap.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The tolerance of 1e-6 absorbs rounding in products of matrices. A mismatch is reported at these
// lines and not at the caller, so looping tests add a SCOPED_TRACE with the face number.
void ExpectRow(const KeVector4& row, float x, float y, float z, float w)
{
    EXPECT_NEAR(row.x, x, 1e-6f);
    EXPECT_NEAR(row.y, y, 1e-6f);
    EXPECT_NEAR(row.z, z, 1e-6f);
    EXPECT_NEAR(row.w, w, 1e-6f);
}

// Holds its own references to the scene and the cube node, so a test can take the cube out of the
// scene and still inspect it or put it back.
class KeSceneNodeCubemapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manager is opened before any node exists and closed after both references are
        // dropped, so no node of the fixture outlives it.
        KeSceneManager::Open();
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
        // The size of 100 is deliberately not a power of two; the node rounds it up to 128.
        m_cube = KeCoreAllocator::New<KeSceneNodeCubemap>(100u);
        m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_cube.Get()));
    }
    void TearDown() override
    {
        // The cube leaves while the scene still exists, because leaving also has to unhook its
        // face cameras and windows from that scene.
        m_cube->RemoveFromParent(1);
        m_scene->RemoveFromParent(1);
        m_cube = nullptr;
        m_scene = nullptr;
        KeSceneManager::Close();
    }
    // The windows the last update brought into the frame, as face numbers.
    std::vector<unsigned int> FacesQueued() const
    {
        // Windows are the outer loop, so the result keeps the order of the scene's window list and
        // not the face order. A window queued twice would show up twice, and a window of another
        // node is left out.
        std::vector<unsigned int> faces;
        const KeCorePtrArray<KeSceneNodeWindow>& windows = m_scene->GetWindowList();
        for (unsigned int i = 0; i < windows.GetCount(); ++i)
        {
            for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
            {
                if (windows[i] == m_cube->GetFaceWindow(f))
                    faces.push_back(f);
            }
        }
        return faces;
    }
    void Update()
    {
        // The scene is traversed only when shown or asked.
        m_scene->m_uUpdateRequested = 1;
        g_pKeSceneManager->Update(1.0f / 60.0f);
    }

    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeCubemap> m_cube;
};
} // namespace

TEST(KeSceneNodeCubemapSizeTest, FaceSizesRoundUpToAPowerOfTwo)
{
    // Pairs of requested and resulting size. Exact powers stay as they are (128 gives 128), one
    // more goes to the next power (129 gives 256), and zero stays zero instead of becoming one.
    const unsigned int cases[][2] = {{100, 128}, {128, 128}, {129, 256}, {0, 0}, {1, 1}, {3, 4}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(KeSceneNodeCubemap::RoundFaceSize(c[0]), c[1]) << c[0];
        // The constructor has to apply the same rounding as the static helper, so both are checked
        // with the same pair.
        KeCoreRefPtr<KeSceneNodeCubemap> cube(KeCoreAllocator::New<KeSceneNodeCubemap>(c[0]));
        EXPECT_EQ(cube->GetFaceSize(), c[1]) << c[0];
    }
}

TEST(KeSceneNodeCubemapSizeTest, FaceRotationsLookAlongTheFaceAxisWithTheFaceUp)
{
    // The expected basis rows of one face in the left-handed form; the right-handed form is
    // derived from them below.
    struct Case
    {
        float x[3], y[3], z[3];
    };
    // Left-handed rows: x = up x z, y = the face's up, z = the face's direction.
    const Case cases[KeSceneNodeCubemap::k_faceCount] = {
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    };
    for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
    {
        SCOPED_TRACE(f);
        const Case& c = cases[f];
        KeMatrix4 m;
        // The last argument selects the handedness, 1 for left and 0 for right. For face 0, up
        // (0,1,0) cross direction (1,0,0) gives x = (0,0,-1), which is the first expected row.
        KeSceneNodeCubemap::CreateRotationForFace(m, f, 1);
        ExpectRow(m.r[0], c.x[0], c.x[1], c.x[2], 0);
        ExpectRow(m.r[1], c.y[0], c.y[1], c.y[2], 0);
        ExpectRow(m.r[2], c.z[0], c.z[1], c.z[2], 0);
        ExpectRow(m.r[3], 0, 0, 0, 1);
        // Right-handed: the view looks down -z, so z is the negated direction and
        // x turns over with it; up stays up.
        KeSceneNodeCubemap::CreateRotationForFace(m, f, 0);
        // Negating two rows keeps the basis a pure rotation; negating z alone would make it a
        // mirror image. Face 0 becomes x = (0,0,1), y = (0,1,0), z = (-1,0,0).
        ExpectRow(m.r[0], -c.x[0], -c.x[1], -c.x[2], 0);
        ExpectRow(m.r[1], c.y[0], c.y[1], c.y[2], 0);
        ExpectRow(m.r[2], -c.z[0], -c.z[1], -c.z[2], 0);
    }
    // Faces run from 0 to 5, so 6 is out of range and must leave the caller's matrix alone. The
    // translation (1,2,3) is there to show an overwrite, even one with the identity.
    KeMatrix4 untouched = KeMatrix4::Translation(KeVector4(1, 2, 3, 1));
    KeSceneNodeCubemap::CreateRotationForFace(untouched, 6, 1);
    ExpectRow(untouched.r[3], 1, 2, 3, 1);
}

TEST(KeSceneNodeCubemapSizeTest, TheTypeFactoryMakesNoFaces)
{
    KeSceneNodeBase* node = static_cast<KeSceneNodeBase*>(new_KeSceneNodeCubemap());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetActualClassRTTI(), &KeSceneNodeCubemap::ms_RTTI);
    EXPECT_TRUE(node->GetDerivedFrom(KeSceneNodeTransform::ms_RTTI));
    KeSceneNodeCubemap* cube = static_cast<KeSceneNodeCubemap*>(node);
    for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
    {
        // A node from the factory has no size yet, so the face getters and the colour target are
        // null; code that gets a node this way must expect that.
        EXPECT_EQ(cube->GetFaceCamera(f), nullptr);
        EXPECT_EQ(cube->GetFaceWindow(f), nullptr);
    }
    EXPECT_EQ(cube->GetColourTarget(), nullptr);
    // No reference pointer ever took hold of this node, so it is deleted directly.
    KeCoreAllocator::Delete(node);
}

TEST_F(KeSceneNodeCubemapTest, AMoveCapturesAllSixFacesInOrderInOneUpdate)
{
    const std::vector<unsigned int> all = {0, 1, 2, 3, 4, 5};
    // A new node captures at its first update.
    Update();
    EXPECT_EQ(FacesQueued(), all);
    // The six windows are queued within a single update, so no capture is left in progress for the
    // next one.
    EXPECT_EQ(m_cube->IsCapturing(), 0u);
    EXPECT_EQ(m_cube->m_uCapturedOnce, 1u);
    // Nothing moved: no capture.
    Update();
    EXPECT_TRUE(FacesQueued().empty());

    // A move captures from the new place: every face camera sits there.
    m_cube->SetLocalTransform(KeMatrix4::Translation(KeVector4(3, 4, 5, 1)));
    Update();
    EXPECT_EQ(FacesQueued(), all);
    for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
    {
        SCOPED_TRACE(f);
        ExpectRow(m_cube->GetFaceCamera(f)->GetWorldTransform().r[3], 3, 4, 5, 1);
        // The camera's data block carries the position too, and has to be refreshed in the same
        // update as the node's transform; otherwise the capture would be taken from the old place.
        ExpectRow(m_cube->GetFaceCamera(f)->GetData().m_camera.r[3], 3, 4, 5, 1);
    }

    // A snapshot request: captured-once cleared and the node marked.
    Update();
    // An idle update comes first, so the capture that follows can only be the result of the
    // request and not a remainder of the move.
    EXPECT_TRUE(FacesQueued().empty());
    m_cube->m_uCapturedOnce = 0;
    m_cube->SetWorldDirty(1);
    Update();
    EXPECT_EQ(FacesQueued(), all);
}

TEST_F(KeSceneNodeCubemapTest, FaceCamerasAndWindowsAreSetUpForTheirFace)
{
    for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
    {
        SCOPED_TRACE(f);
        KeSceneNodeCamera* camera = m_cube->GetFaceCamera(f);
        KeSceneNodeWindow* window = m_cube->GetFaceWindow(f);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(camera->GetData().m_fAspect, 1.0f);
        // Half a pi is 90 degrees. With an aspect of 1, six such square views meet at their edges
        // and cover every direction once.
        EXPECT_NEAR(camera->GetData().m_fFov, 1.5707963f, 1e-6f);
        // These are the near and far distances a node starts with until SetCameraParams replaces
        // them.
        EXPECT_EQ(camera->GetData().m_fNear, 1.0f);
        EXPECT_EQ(camera->GetData().m_fFar, 10000.0f);
        EXPECT_EQ(camera->GetData().m_uLeftHanded, 1u);
        EXPECT_EQ(window->GetCamera(), camera);
        EXPECT_EQ(window->GetScene(), m_scene.Get());
        // All six windows draw into one shared cube texture; only m_uTargetFace tells them apart.
        EXPECT_EQ(window->GetTargetColour(), m_cube->GetColourTarget());
        EXPECT_EQ(window->m_uTargetFace, f);
        EXPECT_EQ(window->m_pCubeMap, m_cube.Get());
        // The cast converts the node's address to that of its callback base, which is the pointer
        // a window stores. Through it the node learns that a face has been rendered.
        EXPECT_EQ(window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(m_cube.Get()));
        // The cameras hang from the scene root so that the scene updates them.
        EXPECT_EQ(camera->GetParent(), m_scene.Get());
    }
    EXPECT_STREQ(m_cube->GetFaceCamera(0)->GetNodeName().GetText(), "CubePositiveX");
    EXPECT_STREQ(m_cube->GetFaceWindow(5)->GetNodeName().GetText(), "CubeNegativeZ");
}

TEST_F(KeSceneNodeCubemapTest, CameraParamsReachEveryFaceAtTheNextUpdate)
{
    // The first capture is out of the way before the parameters change, and the node does not move
    // afterwards, so the new values must arrive without a transform change.
    Update();
    m_cube->SetCameraParams(0.5f, 500.0f);
    Update();
    for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
    {
        SCOPED_TRACE(f);
        const KeSceneNodeCamera::Data& data = m_cube->GetFaceCamera(f)->GetData();
        EXPECT_EQ(data.m_fNear, 0.5f);
        EXPECT_EQ(data.m_fFar, 500.0f);
        // Depth row of the rebuilt projection: n f / (n - f).
        EXPECT_NEAR(std::fabs(data.m_projection.r[3].z), 0.5f * 500.0f / 499.5f, 1e-5f);
    }
}

TEST_F(KeSceneNodeCubemapTest, OnlyTheLastFaceFlipsTheBuffersAndTwoCapturesReturnToTheFirst)
{
    KeRenderTexture& colour = *m_cube->GetColourTarget();
    // The flag is set by hand because a flip is visible only on a texture with two buffers.
    colour.m_flags |= KeRenderTexture::k_flagDoubleBuffered;
    KeRenderContext context;
    // Stops one short of the last face: completing faces 0 to 4 must leave the buffer at 0, or
    // half-finished cubes would be sampled.
    for (unsigned int f = 0; f + 1 < KeSceneNodeCubemap::k_faceCount; ++f)
        m_cube->RenderThreadOnRenderComplete(context, *m_cube->GetFaceWindow(f));
    EXPECT_EQ(colour.GetCurrentBuffer(), 0u);
    // Everything but the current-buffer bit, kept to show that a flip changes no other flag.
    const uint32_t others = colour.m_flags & ~KeRenderTexture::k_flagCurrentBuffer;
    for (unsigned int capture = 1; capture <= 2; ++capture)
    {
        for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
            m_cube->RenderThreadOnRenderComplete(context, *m_cube->GetFaceWindow(f));
        // The first capture ends on buffer 1 and the second on buffer 0, which is the lowest bit
        // of the capture number.
        EXPECT_EQ(colour.GetCurrentBuffer(), capture & 1u) << capture;
        EXPECT_EQ(colour.m_flags & ~KeRenderTexture::k_flagCurrentBuffer, others);
    }
    // A single-buffered texture always samples its one buffer.
    colour.m_flags &= ~KeRenderTexture::k_flagDoubleBuffered;
    // Asks for buffer 1 although there is only one; after the last face completes, the texture
    // must still report buffer 0.
    colour.SetCurrentBuffer(1);
    m_cube->RenderThreadOnRenderComplete(context, *m_cube->GetFaceWindow(5));
    EXPECT_EQ(colour.GetCurrentBuffer(), 0u);
    // Windows of another node change nothing.
    KeSceneNodeWindow stranger;
    colour.m_flags |= KeRenderTexture::k_flagDoubleBuffered;
    // Double buffering is on again here, so a flip wrongly caused by the foreign window would show
    // as buffer 1.
    m_cube->RenderThreadOnRenderComplete(context, stranger);
    EXPECT_EQ(colour.GetCurrentBuffer(), 0u);
}

TEST_F(KeSceneNodeCubemapTest, LeavingTheSceneDetachesWindowsAndCameras)
{
    m_cube->RemoveFromParent(0);
    for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
    {
        SCOPED_TRACE(f);
        // The windows and cameras themselves survive the removal; only their links to the scene
        // are cut, which is what lets the node be added again.
        EXPECT_EQ(m_cube->GetFaceWindow(f)->GetScene(), nullptr);
        EXPECT_EQ(m_cube->GetFaceCamera(f)->GetParent(), nullptr);
    }
    // The face cameras were children of the scene root as well, so an empty child list proves that
    // all six left together with the cube.
    EXPECT_EQ(m_scene->GetFirstChild(), nullptr);
    // Back in: attached again.
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_cube.Get()));
    EXPECT_EQ(m_cube->GetFaceWindow(3)->GetScene(), m_scene.Get());
    EXPECT_EQ(m_cube->GetFaceCamera(3)->GetParent(), m_scene.Get());
}
