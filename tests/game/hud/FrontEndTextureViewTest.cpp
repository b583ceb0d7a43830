/*
 * Checks views that draw into a texture through a scene manager window: their order against the
 * menu that shows them, switching them off, destroying them, the camera's flip, and the reuse of
 * the target. The fixture brings up the render manager, then the scene manager, and takes them
 * down in reverse. Frame runs one complete frame, during which the windows report to DrawLog, and
 * the tests compare its lists with the windows they expect.
 */
#include "game/hud/FrontEndTextureView.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Logs which windows were drawn, by name, on both threads.
class DrawLog : public KeSceneNodeWindow::RenderCallback
{
public:
    void OnRenderComplete(KeSceneNodeWindow& window) override { m_log.push_back(window.GetNodeName().GetText()); }
    void RenderThreadOnRenderComplete(KeRenderContext&, KeSceneNodeWindow& window) override
    {
        // Kept apart from the other list, so the calls of the render side can be checked without
        // depending on how the two sides interleave.
        m_renderLog.push_back(window.GetNodeName().GetText());
    }
    std::vector<std::string> m_log;
    std::vector<std::string> m_renderLog;
};

// Views over headless GL, the render manager inline.
class FrontEndTextureViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scope = std::make_unique<KeRenderTestManagerScope>(0);
        ASSERT_TRUE(m_scope->ok());
        KeSceneManager::Open();
    }
    void TearDown() override
    {
        // A menu exists only in tests that added one. It must leave the scene manager while that
        // is still open, before the last reference here is dropped.
        if (m_menu)
            g_pKeSceneManager->RemoveWindow(m_menu.Get());
        m_menu = nullptr;
        KeSceneManager::Close();
        // Googletest runs TearDown even when an assertion ended SetUp early, so there may be no
        // render manager. The flush follows the closing of the scene manager and comes before the
        // scope that owns the render manager goes.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        m_scope.reset();
    }
    // The menu window that shows the views' textures, at its own key.
    void AddMenuWindow()
    {
        m_menu = KeCoreAllocator::New<KeSceneNodeWindow>();
        m_menu->SetNodeName("menu");
        m_menu->OnCreate(KeSceneNodeWindowCreationParams());
        m_menu->m_pCallback = &m_log;
        g_pKeSceneManager->AddWindow(0xFFFF, m_menu);
    }
    void Frame()
    {
        // The scene is updated first and rendered between StartRender and EndRender. The frame is
        // carried through to the flush because the tests read both logs as soon as this returns.
        g_pKeSceneManager->Update(1.0f / 60.0f);
        g_pRenderManager->StartRender();
        g_pKeSceneManager->Render();
        g_pRenderManager->EndRender();
        g_pRenderManager->Present();
        g_pRenderManager->Synchronise();
        g_pRenderManager->Flush();
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    KeCoreRefPtr<KeSceneNodeWindow> m_menu;
    DrawLog m_log;
};
}  // namespace

TEST_F(FrontEndTextureViewTest, AViewDrawsBeforeTheMenuThatShowsItAndADisabledOneNotAtAll)
{
    // The menu is added first and still has to draw last, so the order must come from the windows'
    // keys and not from the order of adding.
    AddMenuWindow();
    FrontEndTextureView view;
    ASSERT_EQ(1u, view.Create(&m_log, "view", 1, 1));
    view.CreateTexture(32, 16);
    Frame();
    EXPECT_EQ((std::vector<std::string>{"view", "menu"}), m_log.m_log);
    EXPECT_EQ((std::vector<std::string>{"view"}), m_log.m_renderLog) << "the render side calls the view back too";

    // Counted while the view still has its window, so destroying the view must lower the number by
    // exactly one.
    const unsigned int windows = g_pKeSceneManager->GetWindowCount();
    view.SetEnabled(0);
    EXPECT_EQ(0u, view.GetEnabled());
    m_log.m_log.clear();
    Frame();
    EXPECT_EQ((std::vector<std::string>{"menu"}), m_log.m_log) << "its texture keeps the last picture";

    // Enabled again before Destroy, so its absence from the next frame is due to the destruction
    // and not to the disabled state.
    view.SetEnabled(1);
    view.Destroy();
    EXPECT_EQ(windows - 1, g_pKeSceneManager->GetWindowCount());
    m_log.m_log.clear();
    m_log.m_renderLog.clear();
    Frame();
    EXPECT_EQ((std::vector<std::string>{"menu"}), m_log.m_log);
    EXPECT_TRUE(m_log.m_renderLog.empty());
    // Destroying a view twice must be harmless.
    view.Destroy();
}

TEST_F(FrontEndTextureViewTest, TheCameraFlipsItsClipSpaceWhereTheRendererFlipsTargets)
{
    for (const unsigned int flipped : {0u, 1u})
    {
        SCOPED_TRACE(flipped);
        // Set before Create, with a fresh view for each value, so the check covers what the new
        // camera takes from the renderer.
        g_pRenderManager->m_renderTextureOrientation = flipped;
        FrontEndTextureView view;
        ASSERT_EQ(1u, view.Create(nullptr, "view", 1, 0));
        EXPECT_EQ(flipped, view.GetCamera()->GetData().m_uInvertY);
    }
}

TEST_F(FrontEndTextureViewTest, TheTargetIsMadeOncePerSizeAndTheAspectFollowsIt)
{
    FrontEndTextureView view;
    ASSERT_EQ(1u, view.Create(nullptr, "view", 0, 0));
    const struct
    {
        unsigned int width, height;
        unsigned int creations;
        float aspect;
    } k_CASES[] = {{64, 32, 1, 2.0f}, {64, 32, 1, 2.0f}, {32, 64, 2, 0.5f}};
    KeRenderTexture* first = nullptr;
    // The creation count is a running total. The second row repeats 64 x 32 and leaves it at 1;
    // the third changes the size, raises it to 2 and turns the aspect from 64 / 32 = 2 into 32 /
    // 64 = 0.5.
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.width);
        view.CreateTexture(c.width, c.height, "name");
        g_pRenderManager->Flush();
        ASSERT_NE(nullptr, view.GetTexture().Get());
        // The first pointer is remembered because a resize must change the texture in place: a
        // layout that holds the object would otherwise go on showing the old one.
        if (!first)
            first = view.GetTexture().Get();
        EXPECT_EQ(first, view.GetTexture().Get()) << "one texture object, which the layouts may hold";
        EXPECT_EQ(c.width, view.GetTexture()->GetWidth());
        EXPECT_EQ(c.height, view.GetTexture()->GetHeight());
        EXPECT_EQ(c.creations, view.GetTextureCreations());
        EXPECT_EQ(c.aspect, view.GetCamera()->GetData().m_fAspect);
    }
    EXPECT_EQ(KeStringT<char>("name"), view.GetTexture()->m_secondName);
}
