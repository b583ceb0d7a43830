// The viewer's yard as "kestavuvaz2 viewer data/yard/yard.res" draws it at
// 1280 x 720 (headless GL, unthreaded, so this thread stands in for the render
// thread), read back from the display after each frame: what its lights and the
// frame's anti-aliasing must show.
#include "engine/app/KeFullAppViewer.h"
#include "engine/camera/KeCameraDebug.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderShaderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;

class KeFullAppViewerDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        KeResourceManager::Open(KeResourceManagerParams());
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 4194304, k_width, k_height);
        ASSERT_TRUE(m_scope->ok());
        // As the application opens them: physics (whose collision manager takes
        // the ground's collision resource) before the model and scene managers.
        KePhysicsManager::Open();
        ASSERT_EQ(1u, KeModelManager::Open());
        KeSceneManager::Open();
        m_viewer = std::make_unique<KeFullAppViewer>();
        ASSERT_EQ(1u, m_viewer->LoadFile("data/yard/yard.res"));
        for (unsigned int i = 0; i < 2000 && m_viewer->IsLoading(); ++i)
        {
            g_pKeResourceManager->Update();
            Frame();
        }
        ASSERT_EQ(0u, m_viewer->IsLoading());
        ASSERT_EQ(0u, m_viewer->GetFailureReports());
    }
    void TearDown() override
    {
        if (m_viewer)
            m_viewer->Close();
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        m_viewer.reset();
        KeSceneManager::Close();
        for (const char* pack : {"data/yard/yard.res", "data/models/models.res", "data/shaders/shaders.res"})
            g_pKeResourceManager->UnloadResource(pack);
        g_pKeResourceManager->Update();
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        KeModelManager::Close();
        KePhysicsManager::Close();
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }

    // One application frame of the viewer: its update, the scene manager's views
    // (and the frame filter), present, hand-shake; then the display read back.
    void Frame()
    {
        m_viewer->Update(1.0f / 60.0f);
        g_pKeSceneManager->Update(1.0f / 60.0f);
        g_pRenderManager->StartRender();
        g_pKeSceneManager->Render();
        g_pRenderManager->EndRender();
        g_pRenderManager->Present();
        g_pRenderManager->Synchronise();
        m_rgba.assign(size_t(k_width) * k_height * 4u, 0);
        g_pRenderManager->GetDisplay().RenderThreadReadPixels(g_pRenderManager->GetContext(), 0, 0, int(k_width),
                                                              int(k_height), m_rgba.data());
    }
    // Frames enough for lights and placements to arrive, and then until the
    // shader queue is empty: it builds a clock budget of programs a frame, so
    // on a loaded machine six frames can end before the last one is built.
    void Draw(unsigned int antiAliasing)
    {
        g_pKeSceneManager->SetAntiAliasing(antiAliasing);
        for (unsigned int i = 0; i < 6; ++i)
            Frame();
        for (unsigned int i = 0; i < 600 && g_pKeRenderShaderManager->GetHasPendingCompiles(); ++i)
            Frame();
        Frame();
    }

    KeSceneNodeBase* Find(const char* name) const
    {
        KeSceneNodeBase* found = FindNamed(m_viewer->GetScene()->GetFirstChild(), name);
        EXPECT_NE(found, nullptr) << "the yard has a node named " << name;
        return found;
    }
    static KeSceneNodeBase* FindNamed(KeSceneNodeBase* node, const char* name)
    {
        for (; node; node = node->GetNextSibling())
        {
            if (std::strcmp(node->GetNodeName().GetText(), name) == 0)
                return node;
            if (KeSceneNodeBase* found = FindNamed(node->GetFirstChild(), name))
                return found;
        }
        return nullptr;
    }

    // Where a world point shows: x from the left, y as a row from the bottom;
    // false when it is off the picture.
    bool ToPixel(const KeVector4& world, int& outX, int& outRow) const
    {
        KeVector4 clip;
        m_viewer->GetCameraNode()->GetClipSpacePoint(world, clip);
        outX = int((clip.x + 1.0f) * 0.5f * float(k_width));
        outRow = int(k_height) - 1 - int((clip.y + 1.0f) * 0.5f * float(k_height));
        return outX >= 3 && outX < int(k_width) - 3 && outRow >= 3 && outRow < int(k_height) - 3;
    }
    // Summed mean RGB of the 5 x 5 pixels around where the world point shows.
    float Brightness(const KeVector4& world) const
    {
        int x = 0, row = 0;
        EXPECT_TRUE(ToPixel(world, x, row)) << "the point shows in the picture";
        float sum = 0.0f;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
            {
                const int px = std::clamp(x + dx, 0, int(k_width) - 1);
                const int py = std::clamp(row + dy, 0, int(k_height) - 1);
                const uint8_t* p = &m_rgba[(size_t(py) * k_width + size_t(px)) * 4u];
                sum += float(p[0]) + float(p[1]) + float(p[2]);
            }
        return sum / 25.0f;
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    std::unique_ptr<KeFullAppViewer> m_viewer;
    std::vector<uint8_t> m_rgba;
};
} // namespace

TEST_F(KeFullAppViewerDrawTest, ABodyFaceTurnedToTheSunIsBrighterThanOneTurnedAway)
{
    Draw(0);
    auto* sun = static_cast<KeSceneNodeLight*>(Find("sun"));
    auto* car = static_cast<KeSceneNodeEntity*>(Find("car"));
    ASSERT_TRUE(sun && car && car->GetNodeCount() > 0);
    const KeVector4 toSun = sun->GetWorldTransform().r[2].Normalised3() * -1.0f;
    // The body's painted shell (record 0): 1.8 m wide, 0.6 m deep from 0.25 m up,
    // 4 m long, front along +z; the middle of each side face, in the body's space.
    const KeMatrix4& body = car->GetNode(0).m_world;
    const KeVector4 eye = m_viewer->GetCameraNode()->GetWorldTransform().r[3];
    struct Face
    {
        KeVector4 m_normal;
        KeVector4 m_centre;
    };
    // (The top is the shell's strip in front of the glass cabin.)
    const Face faces[] = {{{1, 0, 0, 0}, {0.9f, 0.55f, 0, 1}}, {{-1, 0, 0, 0}, {-0.9f, 0.55f, 0, 1}},
                          {{0, 0, 1, 0}, {0, 0.55f, 2, 1}},     {{0, 0, -1, 0}, {0, 0.55f, -2, 1}},
                          {{0, 1, 0, 0}, {0, 0.85f, 1.6f, 1}}};
    // Of the faces the camera sees, the one the sun lights most and least.
    float most = -2.0f, least = 2.0f;
    KeVector4 lit, away;
    for (const Face& face : faces)
    {
        const KeVector4 normal = body.TransformDirection(face.m_normal).Normalised3();
        const KeVector4 centre = body.TransformPoint(face.m_centre);
        if (normal.Dot3(eye - centre) <= 0.0f)
            continue;
        const float facing = normal.Dot3(toSun);
        if (facing > most)
            most = facing, lit = centre;
        if (facing < least)
            least = facing, away = centre;
    }
    ASSERT_GT(most - least, 0.3f) << "two visible faces the sun lights differently";
    const float bright = Brightness(lit);
    const float dim = Brightness(away);
    EXPECT_GT(bright, dim * 1.15f) << "sunward face " << bright << " (cosine " << most << "), other " << dim
                                   << " (cosine " << least << ")";
}

TEST_F(KeFullAppViewerDrawTest, APlaceInsideTheLampsReachIsBrighterThanItsTwinOutside)
{
    // Twins: the two ends of the car body's side face towards the lamp's post
    // (one face, one normal, one paint), the rear end in the lamp's reach and the
    // front end past it. With the lamp switched off only the rear end dims.
    Draw(0);
    auto* lamp = static_cast<KeSceneNodeLight*>(Find("lamp"));
    auto* car = static_cast<KeSceneNodeEntity*>(Find("car"));
    ASSERT_TRUE(lamp && car && lamp->GetLightResource() && car->GetNodeCount() > 0);
    const KeVector4 at = lamp->GetWorldTransform().r[3];
    // A point light's share is full out to p0 and fades to nothing over 1 / p1
    // beyond it.
    const KeVector4 parameters = lamp->GetLightResource()->GetParameters();
    ASSERT_GT(parameters.y, 0.0f);
    auto share = [&](const KeVector4& p) {
        return std::clamp(1.0f - ((p - at).Length3() - parameters.x) * parameters.y, 0.0f, 1.0f);
    };
    const KeMatrix4& body = car->GetNode(0).m_world;
    const KeVector4 eye = m_viewer->GetCameraNode()->GetWorldTransform().r[3];
    // The side of the shell (1.8 m wide, 4 m long) that the camera and the lamp both see.
    float side = 1.0f;
    if (body.TransformDirection({1, 0, 0, 0}).Dot3(eye - body.r[3]) <= 0.0f)
        side = -1.0f;
    const KeVector4 normal = body.TransformDirection({side, 0, 0, 0});
    ASSERT_GT(normal.Dot3(at - body.r[3]), 0.0f) << "the face the camera sees faces the lamp";
    KeVector4 ends[2] = {body.TransformPoint({0.9f * side, 0.55f, -1.7f, 1}),
                         body.TransformPoint({0.9f * side, 0.55f, 1.7f, 1})};
    if (share(ends[0]) < share(ends[1]))
        std::swap(ends[0], ends[1]);
    ASSERT_GT(share(ends[0]), 0.5f) << "one end well inside the reach";
    ASSERT_EQ(share(ends[1]), 0.0f) << "the other outside it";
    const float insideLit = Brightness(ends[0]), outsideLit = Brightness(ends[1]);
    lamp->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    Draw(0);
    const float insideDark = Brightness(ends[0]), outsideDark = Brightness(ends[1]);
    EXPECT_GT(insideLit, outsideLit + 15.0f) << "the end in the lamp's reach is the brighter";
    EXPECT_GT(insideLit - insideDark, 15.0f) << "the lamp lights the end in its reach";
    EXPECT_NEAR(outsideLit, outsideDark, 2.0f) << "and not its twin past it";
}

TEST_F(KeFullAppViewerDrawTest, FxaaChangesOnlyEdgePixels)
{
    Draw(0);
    const std::vector<uint8_t> plain = m_rgba;
    Draw(1);
    const std::vector<uint8_t>& filtered = m_rgba;
    auto same = [&](size_t a, size_t b) {
        return plain[a] == plain[b] && plain[a + 1] == plain[b + 1] && plain[a + 2] == plain[b + 2];
    };
    unsigned int flat = 0, flatChanged = 0, edges = 0, edgesChanged = 0;
    for (unsigned int y = 1; y + 1 < k_height; ++y)
        for (unsigned int x = 1; x + 1 < k_width; ++x)
        {
            const size_t centre = (size_t(y) * k_width + x) * 4u;
            bool isFlat = true;
            for (int dy = -1; dy <= 1 && isFlat; ++dy)
                for (int dx = -1; dx <= 1 && isFlat; ++dx)
                    isFlat = same(centre, (size_t(int(y) + dy) * k_width + size_t(int(x) + dx)) * 4u);
            const bool changed = plain[centre] != filtered[centre] || plain[centre + 1] != filtered[centre + 1] ||
                                 plain[centre + 2] != filtered[centre + 2];
            if (isFlat)
                ++flat, flatChanged += changed ? 1u : 0u;
            else
                ++edges, edgesChanged += changed ? 1u : 0u;
        }
    ASSERT_GT(flat, 10000u) << "the yard has flat areas";
    EXPECT_EQ(flatChanged, 0u) << "of " << flat << " pixels with a flat neighbourhood";
    EXPECT_GT(edgesChanged, 1000u) << "of " << edges << " edge pixels";
}

TEST_F(KeFullAppViewerDrawTest, DebugShapesDrawThroughTheViewersDebugRenderer)
{
    // A box handed to the installed renderer over the car shows in the viewer's
    // window in that frame, for one frame.
    auto redPixels = [&]() {
        unsigned int red = 0;
        for (size_t i = 0; i < m_rgba.size(); i += 4)
            red += m_rgba[i] > 200 && m_rgba[i + 1] < 50 && m_rgba[i + 2] < 50 ? 1u : 0u;
        return red;
    };
    Draw(0);
    const unsigned int before = redPixels();
    ASSERT_NE(KeCollisionDebugRenderer::ms_renderer, nullptr);
    auto* car = static_cast<KeSceneNodeEntity*>(Find("car"));
    ASSERT_TRUE(car);
    KeMatrix4 above = KeMatrix4Identity;
    above.r[3] = car->GetWorldTransform().r[3] + KeVector4(0, 2.5f, 0, 0);
    KeCollisionDebugRenderer::ms_renderer->KeCollisionDebugBox(above, KeVector4(0.5f, 0.5f, 0.5f, 0),
                                                               KeCollisionDebugRenderer::Colour(255, 0, 0, 255));
    Frame();
    EXPECT_GT(redPixels(), before + 1000u) << "the box";
    Frame();
    EXPECT_EQ(redPixels(), before) << "for one frame";
}
