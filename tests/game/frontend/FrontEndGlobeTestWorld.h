#pragma once

#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

#include <memory>

// The front end's test world with what the globe and the carousel draw from:
// headless GL (on this thread, or on a render thread of its own), the game's
// shaders, the front end's pack (globe, pins, cards) and a physics world for
// the pins' collision boxes. The test rallies stand on the pack's globe:
// pines and dunes on opposite sides of the seam, ring beside them, gates a
// skill rally with no place on the globe, and school sharing dunes' place.
class FrontEndGlobeTestWorld : public FrontEndTest
{
protected:
    static constexpr const char* k_PACKS[] = {"data/shaders/gameshaders.res", "data/database/frontend.res"};

    void OpenWorld(unsigned int threaded)
    {
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        m_scope = std::make_unique<KeRenderTestManagerScope>(threaded, 8u << 20, 320, 180);
        ASSERT_TRUE(m_scope->ok());
        KeModelManager::Open();
        KePhysicsManager::Open();
        keracinggame_RegisterCompiledResources();
        for (const char* pack : k_PACKS)
        {
            g_pKeResourceManager->LoadResource(KeStringT<char>(pack));
            g_pKeResourceManager->WaitForAllResourcesToLoad();
            g_pRenderManager->Flush();
        }
        const char* const locators[5] = {"globe_loc_saltflat", "globe_loc_training", "globe_loc_harbour", "",
                                         "globe_loc_training"};
        for (unsigned int i = 0; i < 5; ++i)
            g_pTrackDatabase->GetRallyForEdit(i).m_globeLocator = locators[i];
        g_pTrackDatabase->GetRallyForEdit(3).m_skillLocator = "skill_gates";
    }
    // After the views are gone and the scene manager has let go of their windows.
    void CloseWorld()
    {
        if (m_scope && m_scope->ok())
        {
            g_pRenderManager->Flush();
            for (const char* pack : k_PACKS)
                g_pKeResourceManager->UnloadResource(KeStringT<char>(pack));
            while (g_pKeResourceManager->GetMessageCount() != 0)
                g_pKeResourceManager->Update();
            g_pRenderManager->Flush();
            keracinggame_UnRegisterCompiledResources();
            KePhysicsManager::Close();
            KeModelManager::Close();
            g_pRenderManager->Flush();
        }
        m_scope.reset();
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
};
