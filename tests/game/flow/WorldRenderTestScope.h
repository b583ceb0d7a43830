#pragma once

#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <memory>

// What a World needs to draw over headless GL (unthreaded unless asked: the
// test's thread stands in for the render thread): the file and resource managers reading
// packs from the build folder, a 320x180 render manager, the scene manager,
// the game's compiled resources, and the game's shaders and effects packs,
// which the effects' materials need as they register. Torn down in reverse,
// flushing the ring between steps, so a World's late releases find every
// manager still open.
class WorldRenderTestScope
{
public:
    explicit WorldRenderTestScope(uint32_t threaded = 0)
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        m_render = std::make_unique<KeRenderTestManagerScope>(threaded, 8u << 20, 320, 180);
        if (!m_render->ok())
            return;
        KeSceneManager::Open();
        keracinggame_RegisterCompiledResources();
        for (const char* pack : k_PACKS)
        {
            g_pKeResourceManager->LoadResource(KeStringT<char>(pack));
            g_pKeResourceManager->WaitForAllResourcesToLoad();
            g_pRenderManager->Flush();
        }
    }
    ~WorldRenderTestScope()
    {
        if (m_render->ok())
        {
            g_pRenderManager->Flush();
            for (const char* pack : k_PACKS)
                g_pKeResourceManager->UnloadResource(KeStringT<char>(pack));
            g_pRenderManager->Flush();
            keracinggame_UnRegisterCompiledResources();
            KeSceneManager::Close();
            g_pRenderManager->Flush();
        }
        m_render.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    WorldRenderTestScope(const WorldRenderTestScope&) = delete;
    WorldRenderTestScope& operator=(const WorldRenderTestScope&) = delete;

    bool ok() const { return m_render->ok(); }

private:
    static constexpr const char* k_PACKS[] = {"data/shaders/gameshaders.res", "data/database/genericfx.res"};
    std::unique_ptr<KeRenderTestManagerScope> m_render;
};
