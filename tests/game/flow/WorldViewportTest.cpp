// The race's main view over headless GL (unthreaded: this thread stands in
// for the render thread): what each switch sets in the window's view
// parameters, and the resolution scale's targets, rectangles and copy.
#include "game/flow/WorldViewport.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneTaskBlit.h"
#include "game/flow/GameDebugRenderer.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
class WorldViewportTest : public ::testing::Test
{
protected:
    void Open(unsigned int width, unsigned int height)
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 8u << 20, width, height);
        ASSERT_TRUE(m_scope->ok());
        KeSceneManager::Open();
        keracinggame_RegisterCompiledResources();
        g_pKeResourceManager->LoadResource(KeStringT<char>("data/shaders/gameshaders.res"));
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        g_pRenderManager->Flush();
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
    }
    void TearDown() override
    {
        m_scene = nullptr;
        if (m_scope && m_scope->ok())
        {
            g_pRenderManager->Flush();
            g_pKeResourceManager->UnloadResource(KeStringT<char>("data/shaders/gameshaders.res"));
            g_pRenderManager->Flush();
            keracinggame_UnRegisterCompiledResources();
            KeSceneManager::Close();
            g_pRenderManager->Flush();
        }
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }

    // One frame of every window, run to its end.
    void DrawFrame()
    {
        g_pKeSceneManager->Update(1.0f / 60.0f);
        g_pKeSceneManager->Render();
        g_pRenderManager->Flush();
    }

    std::vector<uint8_t> ReadBackBuffer(int x, int y)
    {
        KeRenderManager& manager = *g_pRenderManager;
        manager.RenderThreadSetRenderTarget(manager.GetContext(), manager.GetBackBufferTarget(), nullptr);
        std::vector<uint8_t> texel(4, 0xAB);
        manager.GetDisplay().RenderThreadReadPixels(manager.GetContext(), x, y, 1, 1, texel.data());
        return texel;
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
};
}  // namespace

TEST_F(WorldViewportTest, CreateRegistersMainWindowLastWithItsOverlay)
{
    Open(64, 48);
    WorldViewport viewport;
    viewport.Create(m_scene.Get());
    g_pRenderManager->Flush();
    KeSceneNodeWindow* window = viewport.GetWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_STREQ("MainWindow", window->GetNodeName().GetText());
    EXPECT_EQ(m_scene.Get(), window->GetScene());
    EXPECT_EQ(viewport.GetCamera().Get(), window->GetCamera());
    const auto& windows = g_pKeSceneManager->GetWindows();
    ASSERT_EQ(1u, windows.GetCount());
    EXPECT_EQ(WorldViewport::k_WINDOW_ORDER, windows[0].m_key);
    EXPECT_EQ(1u, window->m_uClearColourEnabled);
    EXPECT_EQ(1u, window->m_uClearDepthEnabled);
    EXPECT_EQ(1u, window->m_uClearStencilEnabled);
    EXPECT_FLOAT_EQ(1.0f, window->m_clearColour.c[3]);
    EXPECT_EQ(&viewport, window->m_pRtCallback);
    const KeSceneTaskParams& params = window->GetParams();
    EXPECT_STREQ("Game/WorldViewport", params.GetExposurePath().GetText());
    EXPECT_FLOAT_EQ(0.3f, params.m_fOverlayBlend);
    EXPECT_EQ(nullptr, params.m_overlayTexture.Get()) << "without the effects pack the view draws no overlay";
    EXPECT_FLOAT_EQ(0.0f, params.m_fTintLerp);

    viewport.Destroy();
    EXPECT_EQ(0u, g_pKeSceneManager->GetWindowCount());
    EXPECT_EQ(nullptr, viewport.GetWindow());
    viewport.Destroy();
}

TEST_F(WorldViewportTest, SwitchesSetTheViewParameters)
{
    Open(64, 48);
    WorldViewport viewport;
    viewport.Create(m_scene.Get());
    KeSceneTaskParams& params = viewport.GetWindow()->GetParams();

    viewport.SetMotionBlur(1);
    g_pRenderManager->Flush();
    EXPECT_EQ(0u, params.m_uAllowMotionBlur) << "no camera with blur yet";
    viewport.SetCameraBlurEnabled(1);
    g_pRenderManager->Flush();
    EXPECT_EQ(0u, params.m_uAllowMotionBlur) << "the camera's blur waits for the next SetMotionBlur";
    viewport.SetMotionBlur(1);
    g_pRenderManager->Flush();
    EXPECT_EQ(1u, params.m_uAllowMotionBlur);

    viewport.SetBloom(1);
    viewport.SetColourTint(1);
    g_pRenderManager->Flush();
    EXPECT_EQ(1u, params.m_uAllowBloom);
    EXPECT_EQ(1u, params.m_uAllowColourToning);

    const struct
    {
        unsigned int on;
        float min, max;
    } radial[] = {{1, 0.2f, 1.0f}, {0, -1.0f, -0.5f}};
    for (const auto& r : radial)
    {
        SCOPED_TRACE(r.on);
        params.m_uAdaptiveBlurTiles = 0;
        viewport.SetRadialBlur(r.on);
        g_pRenderManager->Flush();
        EXPECT_FLOAT_EQ(r.min, params.m_fRadialMin);
        EXPECT_FLOAT_EQ(r.max, params.m_fRadialMax);
        EXPECT_FLOAT_EQ(1.0f, params.m_fRadialPower);
        EXPECT_EQ(1u, params.m_uAdaptiveBlurTiles);
    }
}

TEST_F(WorldViewportTest, ShadowLevelsApplyOnlyWhenTheyChange)
{
    Open(64, 48);
    WorldViewport viewport;
    viewport.Create(m_scene.Get());
    KeSceneTaskParams& params = viewport.GetWindow()->GetParams();
    const struct
    {
        unsigned int level;
        unsigned int changed;
        unsigned int allowed;
        unsigned int size;
        float far;
        float fade;
    } steps[] = {
        {0, 1, 0, 256, 30.0f, 10.0f},   // the first call always applies
        {0, 0, 0, 256, 30.0f, 10.0f},
        {3, 1, 1, 1024, 50.0f, 15.0f},
        {2, 1, 1, 512, 40.0f, 15.0f},
        {1, 1, 1, 256, 30.0f, 10.0f},
        {5, 1, 1, 256, 30.0f, 10.0f},   // beyond the table: as level 1
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.level);
        EXPECT_EQ(s.changed, viewport.SetShadowMap(s.level));
        g_pRenderManager->Flush();
        EXPECT_EQ(s.level, viewport.GetShadowLevel());
        EXPECT_EQ(s.allowed, params.m_uAllowShadow);
        EXPECT_EQ(s.size, params.m_uShadowDimension);
        EXPECT_FLOAT_EQ(s.far, params.m_fCascadeDistances[0]);
        EXPECT_FLOAT_EQ(s.fade, params.m_fShadowFadeOutDistance);
        EXPECT_FLOAT_EQ(0.05f, params.m_fShadowBias);
        EXPECT_FLOAT_EQ(150.0f, params.m_fShadowLightDistance);
        EXPECT_FLOAT_EQ(1.0f, params.m_fShadowPCFScale);
        EXPECT_EQ(1u, params.m_uCascadeCount);
    }
}

TEST_F(WorldViewportTest, ResolutionScaleDrawsIntoFullSizeTargets)
{
    Open(2048, 1536);
    WorldViewport viewport;
    viewport.Create(m_scene.Get());
    KeSceneNodeWindow& window = *viewport.GetWindow();
    g_pRenderManager->Flush();
    const struct
    {
        float asked;
        float stored;
        unsigned int width, height;
    } cases[] = {
        {0.625f, 0.625f, 1280, 960},
        {1.5f, 1.0f, 2048, 1536},
        {0.0f, 0.01f, 20, 15},
        {-3.0f, 0.01f, 20, 15},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 2048, 1536},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked);
        viewport.SetResolutionScale(c.asked);
        g_pRenderManager->Flush();
        const WorldViewport::CurrentScaleParams& scale = viewport.GetScaleParams();
        EXPECT_FLOAT_EQ(c.stored, scale.m_fScale);
        EXPECT_EQ(c.width, scale.m_uScaledWidth);
        EXPECT_EQ(c.height, scale.m_uScaledHeight);
        EXPECT_EQ(2048u, scale.m_uFullWidth);
        EXPECT_EQ(1536u, scale.m_uFullHeight);
        const float rect = c.stored < 1.0f ? float(c.width) / 2048.0f : 1.0f;
        EXPECT_FLOAT_EQ(rect, window.m_viewport.v[2]);
        EXPECT_FLOAT_EQ(float(c.height) / 1536.0f, window.m_viewport.v[3]);
        EXPECT_EQ(c.stored < 1.0f ? viewport.GetColourTarget() : nullptr, window.GetTargetColour());
    }

    // The same scale again queues nothing; a new one does.
    viewport.SetResolutionScale(0.625f);
    g_pRenderManager->Flush();
    const unsigned int before = g_pRenderManager->GetSubmittedCount();
    viewport.SetResolutionScale(0.625f);
    EXPECT_EQ(before, g_pRenderManager->GetSubmittedCount());
    viewport.SetResolutionScale(0.5f);
    EXPECT_LT(before, g_pRenderManager->GetSubmittedCount());
    g_pRenderManager->Flush();
    EXPECT_EQ(2048u, viewport.GetColourTarget()->GetWidth()) << "a new scale keeps the full-size targets";
    EXPECT_EQ(1536u, viewport.GetDepthTarget()->GetHeight());

    viewport.SetResolutionScale(1.0f);
    g_pRenderManager->Flush();
    EXPECT_EQ(nullptr, window.GetTargetColour()) << "back to the back buffer";
    EXPECT_FLOAT_EQ(1.0f, window.m_viewport.v[2]);
    EXPECT_EQ(2048u, viewport.GetColourTarget()->GetWidth()) << "the targets stay allocated";
}

// At half scale the view is drawn into a quarter of its own target and copied
// up: the whole back buffer shows the view, corner to corner (the outermost
// pixels blend with the target beyond the quarter, so one pixel in); back at
// full scale the copy no longer runs and the back buffer is drawn straight.
TEST_F(WorldViewportTest, HalfScaleStillFillsTheFrame)
{
    Open(96, 64);
    WorldViewport viewport;
    viewport.Create(m_scene.Get());
    KeSceneNodeWindow& window = *viewport.GetWindow();
    window.QueueRenderField(&window.m_clearColour, KeSceneNodeWindow::Colour(1.0f, 0.0f, 0.0f, 1.0f));
    viewport.SetResolutionScale(0.5f);
    DrawFrame();
    ASSERT_NE(nullptr, viewport.GetBlitTask()) << "the first scaled frame makes the copy";
    const int corners[4][2] = {{1, 1}, {94, 1}, {1, 62}, {94, 62}};
    for (const auto& c : corners)
    {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1]);
        const std::vector<uint8_t> texel = ReadBackBuffer(c[0], c[1]);
        EXPECT_GT(texel[0], 200) << "the frame's filter softens the edge a little";
        EXPECT_LT(texel[1], 30);
    }

    // Full scale again, the view now cleared blue: the off-screen target still
    // holds the red frame, so a copy still running would paint it red.
    window.QueueRenderField(&window.m_clearColour, KeSceneNodeWindow::Colour(0.0f, 0.0f, 1.0f, 1.0f));
    viewport.SetResolutionScale(1.0f);
    DrawFrame();
    for (const auto& c : corners)
    {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1]);
        const std::vector<uint8_t> texel = ReadBackBuffer(c[0], c[1]);
        EXPECT_LT(texel[0], 30);
        EXPECT_GT(texel[2], 200);
    }
}

// The race view draws the game's debug renderer after its own frame: a
// screen-wide debug quad covers the view while the developer switch is on,
// and nothing is left of it once the switch is off.
TEST_F(WorldViewportTest, TheViewDrawsTheGameDebugRendererAfterItsFrame)
{
    Open(96, 64);
    WorldViewport viewport;
    viewport.Create(m_scene.Get());
    KeSceneNodeWindow& window = *viewport.GetWindow();
    window.QueueRenderField(&window.m_clearColour, KeSceneNodeWindow::Colour(1.0f, 0.0f, 0.0f, 1.0f));
    GameDebugRenderer::Open();
    ASSERT_EQ(1u, GameDebugRenderer::SetDrawing(1));
    g_pRenderManager->Flush();
    const KeCollisionDebugRenderer::Colour green(0, 255, 0, 255);
    for (unsigned int frame = 0; frame < 2; ++frame)
    {
        GameDebugRenderer::Get()->KeCollisionDebugQuad2D(-1.0f, 1.0f, 2.0f, -2.0f, green);
        DrawFrame();
    }
    std::vector<uint8_t> texel = ReadBackBuffer(48, 32);
    EXPECT_LT(texel[0], 30);
    EXPECT_GT(texel[1], 200);

    GameDebugRenderer::SetDrawing(0);
    DrawFrame();
    DrawFrame();
    texel = ReadBackBuffer(48, 32);
    EXPECT_GT(texel[0], 200);
    EXPECT_LT(texel[1], 30);
    GameDebugRenderer::Close();
    g_pRenderManager->Flush();
}

// The effects pack's vignette darkens the view's corners by up to the overlay
// blend (0.3) and leaves the middle alone, the same whether the view draws
// through its final combine or straight into its output (every effect off,
// where the overlay is a pass of its own), and at half scale, where the frame
// is drawn small and copied up; without the texture the corners keep the
// view's colour.
TEST_F(WorldViewportTest, TheVignetteDarkensTheCornersWithOrWithoutTheEffects)
{
    Open(96, 64);
    g_pKeResourceManager->LoadResource(KeStringT<char>("data/database/genericfx.res"));
    g_pKeResourceManager->WaitForAllResourcesToLoad();
    g_pRenderManager->Flush();
    const struct
    {
        const char* what;
        unsigned int overlay;
        unsigned int effects;  // 1: through the final combine
        float scale;
        float cornerShare;  // of the middle's brightness, at most
        float cornerFloor;  // at least
    } cases[] = {
        {"combined, with the vignette", 1, 1, 1.0f, 0.85f, 0.6f},
        {"combined, without it", 0, 1, 1.0f, 1.05f, 0.95f},
        {"no effects, with the vignette", 1, 0, 1.0f, 0.85f, 0.6f},
        {"no effects, without it", 0, 0, 1.0f, 1.05f, 0.95f},
        {"no effects at half scale, with the vignette", 1, 0, 0.5f, 0.85f, 0.6f},
        {"combined at half scale, with the vignette", 1, 1, 0.5f, 0.85f, 0.6f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WorldViewport viewport;
        viewport.Create(m_scene.Get());
        KeSceneNodeWindow& window = *viewport.GetWindow();
        KeSceneTaskParams& params = window.GetParams();
        g_pRenderManager->Flush();
        ASSERT_NE(nullptr, params.m_overlayTexture.Get()) << "the pack's texture under the overlay's hash";
        if (!c.overlay)
            params.SetOverlayTexture(KeCoreRefPtr<KeRenderTexture>());
        window.QueueRenderField(&window.m_clearColour, KeSceneNodeWindow::Colour(0.4f, 0.4f, 0.4f, 1.0f));
        // An empty scene has nothing to bloom: the gamma pass makes the view
        // go through the final combine all the same.
        params.SetAllowGammaCorrection(c.effects);
        viewport.SetResolutionScale(c.scale);
        DrawFrame();
        DrawFrame();
        EXPECT_EQ(c.effects, window.m_uRtCombined);
        const float middle = float(ReadBackBuffer(48, 32)[1]);
        ASSERT_GT(middle, 60.0f);
        for (const auto& corner : {std::pair<int, int>(1, 1), std::pair<int, int>(94, 1),
                                   std::pair<int, int>(1, 62), std::pair<int, int>(94, 62)})
        {
            SCOPED_TRACE(testing::Message() << corner.first << "," << corner.second);
            const float value = float(ReadBackBuffer(corner.first, corner.second)[1]);
            EXPECT_LE(value, middle * c.cornerShare);
            EXPECT_GE(value, middle * c.cornerFloor);
        }
        viewport.Destroy();
    }
    g_pRenderManager->Flush();
    g_pKeResourceManager->UnloadResource(KeStringT<char>("data/database/genericfx.res"));
    g_pRenderManager->Flush();
}
