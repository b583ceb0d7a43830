// The viewer's yard loaded, drawn and unloaded on a real render thread through
// a ring far too small for a frame's work: the packs' textures, shaders,
// materials and buffers, the scene's windows with their lights and shadows, the
// frame filter, the debug renderer's shapes and the packs' release all queue
// behind a full ring, so each queueing path either waits for room or spills.
// None may wait while holding a lock the render thread needs, and spilled work
// must run in its queued order: the picture is the one the full-size ring draws.
#include "engine/app/KeFullAppViewer.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderShaderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/scene/KeSceneManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr unsigned int k_width = 320;
constexpr unsigned int k_height = 180;

// Reads the frame back on the render thread, after the frame's own tasks.
struct ReadBack
{
    std::vector<uint8_t> m_rgba;
    void RenderThreadRead(KeRenderContext& context)
    {
        m_rgba.assign(size_t(k_width) * k_height * 4u, 0);
        g_pRenderManager->GetDisplay().RenderThreadReadPixels(context, 0, 0, int(k_width), int(k_height),
                                                              m_rgba.data());
    }
};

struct Drawn
{
    std::vector<uint8_t> m_rgba;
    uint32_t m_spills = 0;
    bool m_loaded = false;
};

// One application frame; a read-back, when given, is queued after the scene's
// windows and the filter. The viewer's own update, which finishes its load and
// then steps its camera, is left out of frames that only wait: every step
// turns the camera a rounding's worth, so both rings' pictures take as many.
void Frame(KeFullAppViewer* viewer, ReadBack* readBack)
{
    if (viewer)
        viewer->Update(1.0f / 60.0f);
    g_pKeSceneManager->Update(1.0f / 60.0f);
    g_pRenderManager->StartRender();
    g_pKeSceneManager->Render();
    if (readBack)
        g_pRenderManager->AddTask(readBack, &ReadBack::RenderThreadRead);
    g_pRenderManager->EndRender();
    g_pRenderManager->Present();
    g_pRenderManager->Synchronise();
}

// The yard from load to unload through a ring of the given size, the last
// frame filtered and carrying a debug box beside the car.
Drawn DrawYard(uint32_t ringBytes)
{
    Drawn drawn;
    KeFileManager::Open(KeFileManagerParams());
    g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    KeResourceManager::Open(KeResourceManagerParams());
    {
        KeRenderTestManagerScope scope(1, ringBytes, k_width, k_height);
        EXPECT_TRUE(scope.ok());
        if (scope.ok())
        {
            KePhysicsManager::Open();
            KeModelManager::Open();
            KeSceneManager::Open();
            // The application's switch is set once, before any frame reads it.
            g_pKeSceneManager->SetAntiAliasing(1);
            {
                KeFullAppViewer viewer;
                viewer.LoadFile("data/yard/yard.res");
                for (unsigned int i = 0; i < 4000 && viewer.IsLoading(); ++i)
                {
                    g_pKeResourceManager->Update();
                    Frame(&viewer, nullptr);
                }
                drawn.m_loaded = !viewer.IsLoading() && viewer.GetFailureReports() == 0;
                for (unsigned int i = 0; i < 6; ++i)
                    Frame(nullptr, nullptr);
                for (unsigned int i = 0; i < 600 && g_pKeRenderShaderManager->GetHasPendingCompiles(); ++i)
                    Frame(nullptr, nullptr);
                for (unsigned int i = 0; i < 6; ++i)
                    Frame(&viewer, nullptr);
                KeMatrix4 above = KeMatrix4Identity;
                above.r[3] = KeVector4(2.0f, 0.5f, -10.0f, 1.0f);
                if (KeCollisionDebugRenderer::ms_renderer)
                    KeCollisionDebugRenderer::ms_renderer->KeCollisionDebugBox(
                        above, KeVector4(0.5f, 0.5f, 0.5f, 0), KeCollisionDebugRenderer::Colour(255, 0, 0, 255));
                ReadBack readBack;
                Frame(&viewer, &readBack);
                g_pRenderManager->Flush();
                drawn.m_rgba = readBack.m_rgba;
                viewer.Close();
                g_pRenderManager->Flush();
            }
            KeSceneManager::Close();
            for (const char* pack : {"data/yard/yard.res", "data/models/models.res", "data/shaders/shaders.res"})
                g_pKeResourceManager->UnloadResource(pack);
            g_pKeResourceManager->Update();
            g_pRenderManager->Flush();
            drawn.m_spills = g_pRenderManager->GetSpillCount();
            KeModelManager::Close();
            KePhysicsManager::Close();
        }
    }
    KeResourceManager::Close();
    KeFileManager::Close();
    return drawn;
}
} // namespace

TEST(KeFullAppViewerRingTest, TheYardGoesThroughARingTooSmallForAFrameAsThroughAFullOne)
{
    const Drawn full = DrawYard(4194304);
    ASSERT_TRUE(full.m_loaded);
    ASSERT_EQ(full.m_rgba.size(), size_t(k_width) * k_height * 4u);
    Drawn tiny;
    {
        KeRenderTestWatchdog watchdog("the yard through an 8 KiB ring", 600);
        tiny = DrawYard(8192);
    }
    ASSERT_TRUE(tiny.m_loaded);
    EXPECT_GT(tiny.m_spills, full.m_spills) << "the small ring made work wait or spill";
    ASSERT_EQ(tiny.m_rgba.size(), full.m_rgba.size());
    // Work run out of order (a texture, material or window used before its
    // creation ran) changes whole objects. Under the thread sanitizer's timing
    // a few edge pixels of the same scene come out a level apart between two
    // runs, whichever ring they use; those are allowed, nothing more.
    size_t differ = 0, apart = 0;
    for (size_t i = 0; i < full.m_rgba.size(); i += 4)
    {
        int most = 0;
        for (size_t c = 0; c < 3; ++c)
            most = std::max(most, std::abs(int(full.m_rgba[i + c]) - int(tiny.m_rgba[i + c])));
        differ += most > 0;
        apart += most > 1;
    }
    EXPECT_EQ(apart, 0u) << "pixels more than a level apart, of " << k_width * k_height;
    EXPECT_LE(differ, size_t(k_width * k_height / 1000)) << "pixels a level apart";
}
