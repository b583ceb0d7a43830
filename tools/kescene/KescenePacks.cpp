#include "tools/kescene/KescenePacks.h"

#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"

uint32_t KescenePacks::Load(const char* const* packs, size_t count, size_t& outRequested, std::string& outError)
{
    outRequested = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const char* pack = packs[i];
        g_pKeResourceManager->LoadResource(pack);
        ++outRequested;
        // Loads finish on the file thread; the database registers on update.
        while (g_pKeResourceManager->IsLoading(pack))
        {
            g_pKeResourceManager->Update();
            g_pRenderManager->Synchronise();
        }
        if (g_pKeResourceManager->IsFailed(pack))
        {
            outError = std::string("could not load ") + pack + ": " + g_pKeResourceManager->GetLoadError(pack);
            return 0;
        }
    }
    g_pRenderManager->Synchronise();
    return 1;
}

void KescenePacks::Unload(const char* const* packs, size_t count)
{
    if (!g_pKeResourceManager)
        return;
    for (size_t i = 0; i < count; ++i)
        g_pKeResourceManager->UnloadResource(packs[i]);
    // The manager unregisters on its update; the unregistration tasks free the
    // GPU copies at the hand-shakes.
    g_pKeResourceManager->Update();
    if (g_pRenderManager)
        g_pRenderManager->Flush();
}
