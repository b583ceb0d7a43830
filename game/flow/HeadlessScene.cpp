/*
 * Brings up an unthreaded renderer, the model and scene managers and the shaders pack, blocking
 * until the pack has loaded or failed.
 */
#include "game/flow/HeadlessScene.h"

#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"

namespace
{
const char k_SHADERS_PACK[] = "data/shaders/shaders.res";
}  // namespace

unsigned int HeadlessScene::Open(unsigned int width, unsigned int height, std::string& outError)
{
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    KeRenderDisplayParams display;
    display.m_width = width;
    display.m_height = height;
    if (!KeRenderManager::Open(init, display))
    {
        outError = "no GL ES device (headless runs need SDL_VIDEODRIVER=offscreen)";
        return 0;
    }
    KeModelManager::Open();
    KeSceneManager::Open();
    g_pKeResourceManager->LoadResource(k_SHADERS_PACK);
    // Nothing else runs during this wait, so the loop itself has to update the resources and
    // synchronise the renderer.
    while (g_pKeResourceManager->IsLoading(k_SHADERS_PACK))
    {
        g_pKeResourceManager->Update();
        g_pRenderManager->Synchronise();
    }
    // IsLoading also ends on failure, so the outcome is asked for separately.
    if (g_pKeResourceManager->IsFailed(k_SHADERS_PACK))
    {
        outError = "the shaders pack did not load";
        return 0;
    }
    return 1;
}
