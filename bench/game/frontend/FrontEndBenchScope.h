/*
 * Ties the engine's global managers to one object's lifetime: the constructor opens them in order
 * and the destructor closes them in reverse. A benchmark declares the scope first and checks m_ok
 * before using the scene, the interface or the renderer. Whatever it builds on the managers has to
 * be gone before the scope ends.
 */
#pragma once
// The front-end benchmarks' headless set-up: GL unthreaded at 320 x 240, the
// model, scene and UI managers, the game's compiled shaders and the packs a
// benchmark names, loaded and flushed before its frames and unloaded (with
// their messages drained) after them.
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameCompiledResources.h"

#include <cstdlib>
#include <initializer_list>
#include <vector>

class FrontEndBenchScope
{
public:
    explicit FrontEndBenchScope(std::initializer_list<const char*> packs) : m_packs(packs)
    {
        // The last argument 0 keeps a driver already set in the environment; offscreen is only the
        // fallback.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        KeResourceManager::Open(KeResourceManagerParams());
        KeRenderManagerInitParams init;
        init.m_threaded = 0;
        KeRenderDisplayParams display;
        display.m_width = 320;
        display.m_height = 240;
        m_ok = KeRenderManager::Open(init, display) != 0;
        // The object still counts as constructed after this return, so the destructor runs and
        // closes the file and resource managers opened above.
        if (!m_ok)
            return;
        KeModelManager::Open();
        KeSceneManager::Open();
        KeUIManager::Open();
        keracinggame_RegisterCompiledResources();
        for (const char* pack : m_packs)
        {
            g_pKeResourceManager->LoadResource(KeStringT<char>(pack));
            g_pKeResourceManager->WaitForAllResourcesToLoad();
            g_pRenderManager->Flush();
        }
    }
    ~FrontEndBenchScope()
    {
        if (m_ok)
        {
            g_pRenderManager->Flush();
            g_pKeSceneManager->Update(0.0f);
            for (const char* pack : m_packs)
                g_pKeResourceManager->UnloadResource(KeStringT<char>(pack));
            // Unloading leaves messages queued, so updates run until none remain, while the
            // managers below are still open.
            while (g_pKeResourceManager->GetMessageCount() != 0)
                g_pKeResourceManager->Update();
            g_pRenderManager->Flush();
            keracinggame_UnRegisterCompiledResources();
            KeUIManager::Close();
            KeSceneManager::Close();
            KeModelManager::Close();
            g_pRenderManager->Flush();
            KeRenderManager::Close();
        }
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    // A copy would unload the packs and close the managers a second time.
    FrontEndBenchScope(const FrontEndBenchScope&) = delete;
    FrontEndBenchScope& operator=(const FrontEndBenchScope&) = delete;

    bool m_ok = false;

private:
    // Holds the callers' pointers, not copies of the text: the names must outlive the scope, as
    // string literals do, because the destructor reads them again.
    std::vector<const char*> m_packs;
};
