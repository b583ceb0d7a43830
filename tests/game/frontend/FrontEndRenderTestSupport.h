#pragma once

#include "engine/render/KeModelManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/vehicle/VehicleDatabase.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <memory>

// The front end's test world over headless GL (unthreaded: this thread stands
// in for the render thread) with the game's shaders, so that the car preview
// builds real cars from the car packs the build generates.
class FrontEndRenderTest : public FrontEndTest
{
protected:
    static constexpr const char* k_SHADERS = "data/shaders/gameshaders.res";

    void SetUp() override
    {
        FrontEndTest::SetUp();
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 8u << 20, 320, 180);
        ASSERT_TRUE(m_scope->ok());
        KeModelManager::Open();
        keracinggame_RegisterCompiledResources();
        g_pKeResourceManager->LoadResource(KeStringT<char>(k_SHADERS));
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        g_pRenderManager->Flush();
    }
    void TearDown() override
    {
        CloseViews();
        if (m_scope && m_scope->ok())
        {
            g_pRenderManager->Flush();
            g_pKeResourceManager->UnloadResource(KeStringT<char>(k_SHADERS));
            while (g_pKeResourceManager->GetMessageCount() != 0)
                g_pKeResourceManager->Update();
            g_pRenderManager->Flush();
            keracinggame_UnRegisterCompiledResources();
            KeModelManager::Close();
            g_pRenderManager->Flush();
        }
        m_scope.reset();
        if (g_pKeUIManager)
            g_pKeUIManager->m_touches.RemoveAll();
        FrontEndTest::TearDown();
    }
    // Views that hold packs go before the renderer does.
    virtual void CloseViews() { FrontEnd::Close(); }

    // A drivable car record whose model is the generated pack of that name.
    static VehicleDatabase::Car PackCar(const char* file, const char* name)
    {
        VehicleDatabase::Car car = VehicleTest::MakeCar();
        car.m_fileName = file;
        car.m_displayName = name;
        car.m_entityName = (std::string(file) + ".entity").c_str();
        car.m_outlineEntityName = (std::string(file) + "_outline.entity").c_str();
        car.m_uId = KeNameHash(file);
        return car;
    }
    // Lets every asked-for pack finish loading and the renderer catch up.
    static void FinishLoading()
    {
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        g_pRenderManager->Flush();
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
};
