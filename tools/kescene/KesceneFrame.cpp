/*
 * Advances the scene by a fixed step instead of measured time, so 60 calls make one scene second.
 */
#include "tools/kescene/KesceneFrame.h"

#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneManager.h"

void KesceneFrame::Run()
{
    g_pKeSceneManager->Update(1.0f / 60.0f);
    g_pRenderManager->StartRender();
    g_pKeSceneManager->Render();
    g_pRenderManager->EndRender();
    g_pRenderManager->Present();
    g_pRenderManager->Synchronise();
}
