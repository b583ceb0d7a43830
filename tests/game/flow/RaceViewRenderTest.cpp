// The race view over headless GL (unthreaded: this thread stands in for the
// render thread) with the game's shaders and effects packs: what the view
// binds to its window once the world's stage has loaded.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeLightFlares.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/flow/RaceView.h"
#include "game/flow/World.h"
#include "tests/game/flow/WorldTestFrame.h"
#include "game/track/RacingLineNode.h"
#include "game/track/StyleWeatherConeNode.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
const char* const k_PACKS[] = {"data/shaders/gameshaders.res", "data/database/genericfx.res"};

class RaceViewRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 8u << 20, 320, 180);
        ASSERT_TRUE(m_scope->ok());
        KeSceneManager::Open();
        keracinggame_RegisterCompiledResources();
        // The effects' materials find the game's shaders as they register.
        for (const char* pack : k_PACKS)
        {
            g_pKeResourceManager->LoadResource(KeStringT<char>(pack));
            g_pKeResourceManager->WaitForAllResourcesToLoad();
            g_pRenderManager->Flush();
        }
    }
    void TearDown() override
    {
        if (m_scope && m_scope->ok())
        {
            g_pRenderManager->Flush();
            for (const char* pack : k_PACKS)
                g_pKeResourceManager->UnloadResource(KeStringT<char>(pack));
            g_pRenderManager->Flush();
            keracinggame_UnRegisterCompiledResources();
            KeSceneManager::Close();
            g_pRenderManager->Flush();
        }
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
};

VehicleDatabase::Car PlainCar()
{
    VehicleDatabase::Car car;
    car.m_displayName = "View Car";
    car.m_uTopSpeedMph = 110;
    car.m_uGearCount = 5;
    const float curve[10] = {0.0f, 0.7f, 1, 1, 1, 1, 1, 1, 1, 1};
    for (float p : curve)
        car.m_torqueCurve.Add(p);
    for (unsigned int d = 0; d < 4; ++d)
    {
        car.m_fTorque[d] = 240.0f;
        car.m_fMaxRpm[d] = 7000.0f;
        car.m_fDrag[d] = 0.35f;
    }
    car.m_defaultSetup.SetParamF32(VehicleSetup::k_MASS, 1050.0f);
    car.m_defaultSetup.SetParamF32(VehicleSetup::k_FINAL_DRIVE, 4.1f);
    return car;
}
}  // namespace

// A rain stage shown through the race view: the side objects' decals and
// billboards, the sun's flare, the racing line and the rain all update and
// draw through the view's window, and the flare is placed on the dome toward
// the sun as the race runs. Destroying the view unbinds them.
TEST_F(RaceViewRenderTest, TheStageNodesFollowTheRaceWindow)
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    stage.m_weather = 1;
    const VehicleDatabase::Car record = PlainCar();
    const VehicleDatabase::Car* cars[1] = {&record};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    RaceView view;
    ASSERT_EQ(1u, view.Create());
    view.OnWorldLoaded(world);
    KeSceneNodeWindow* window = view.GetWindow();
    ASSERT_NE(nullptr, window);

    const Track& track = *world.GetTrack();
    ASSERT_NE(nullptr, track.m_lensFlareNode.Get()) << "the stage's flare from the effects pack";
    ASSERT_NE(nullptr, track.GetSideObjects());
    const struct
    {
        const char* what;
        KeSceneNodeBase* node;
    } bound[] = {
        {"side objects", track.GetSideObjects()->GetDrawNode()},
        {"flare", track.m_lensFlareNode.Get()},
        {"racing line", world.GetRacingLine()},
        {"rain", world.GetWeatherCone()},
    };
    for (const auto& b : bound)
    {
        SCOPED_TRACE(b.what);
        ASSERT_NE(nullptr, b.node);
        EXPECT_EQ(window, b.node->GetUpdateWindow());
        EXPECT_EQ(window->GetScene(), b.node->GetScene());
    }

    world.GetPlayer()->GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    world.OnGameGo();
    for (unsigned int frame = 0; frame < 20; ++frame)
    {
        RunWorldFrame(world);
        view.Update(world, k_WORLD_TEST_FRAME);
        g_pKeSceneManager->Update(k_WORLD_TEST_FRAME);
        g_pKeSceneManager->Render();
        g_pRenderManager->Flush();
    }
    // On the dome: the flare sits the dome's radius from the eye, up toward
    // the sun, its row 2 the way the sunlight travels (downward).
    const KeSceneNodeLightFlares::Flare* flare = track.m_lensFlareNode->GetFlare(0);
    ASSERT_NE(nullptr, flare);
    const KeSceneNodeCamera::Data& eye = window->GetCamera()->GetData();
    const KeVector4 toFlare = flare->m_transform.r[3] - eye.m_camera.r[3];
    EXPECT_NEAR(eye.m_fFar * 0.95f, std::sqrt(toFlare.x * toFlare.x + toFlare.z * toFlare.z + toFlare.y * toFlare.y),
                eye.m_fFar * 0.25f);
    EXPECT_GT(toFlare.y, 0.0f);
    EXPECT_LT(flare->m_transform.r[2].y, 0.0f);

    view.Destroy();
    for (const auto& b : bound)
    {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(nullptr, b.node->GetUpdateWindow());
        EXPECT_EQ(nullptr, b.node->GetParent());
    }
}

// The device's levels as a race applies them: the player's reflection cube
// map redraws min(device count, 6) faces a frame only at reflection 3 (at 2
// only a full refresh draws it, which every change of settings asks for);
// the sun's flare shows at car detail 3 alone.
TEST_F(RaceViewRenderTest, ReflectionAndCarDetailLevelsReachTheCubeMapAndTheFlare)
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    const VehicleDatabase::Car record = PlainCar();
    const VehicleDatabase::Car* cars[2] = {&record, &record};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 2, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    RaceView view;
    ASSERT_EQ(1u, view.Create());
    view.OnWorldLoaded(world);
    KeSceneNodeCubemap* cube = world.GetCubeMap();
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(view.GetScene(), cube->GetScene());
    KeSceneNodeBase* flare = world.GetTrack()->m_lensFlareNode.Get();
    ASSERT_NE(nullptr, flare);

    const unsigned int savedOverride = World::ms_uGfxOverride;
    const GameGlobalDataGFX savedLevels = World::ms_gfxOverride;
    const unsigned int savedInOne = World::ms_uCubeMapInOneNum;
    const struct
    {
        unsigned int inOne;       // the device's faces per frame
        unsigned int reflection;
        unsigned int carDetail;
        unsigned int faces;       // drawn per frame after a capture
        unsigned int flare;
    } cases[] = {
        {1, 3, 3, 1, 1}, {4, 3, 2, 4, 0}, {9, 3, 3, 6, 1}, {4, 2, 1, 0, 0}, {4, 1, 0, 0, 0}, {4, 0, 3, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.inOne * 100 + c.reflection * 10 + c.carDetail);
        World::ms_uCubeMapInOneNum = c.inOne;
        World::ms_uGfxOverride = World::k_GFX_OVERRIDE_LEVELS;
        World::ms_gfxOverride.m_uLevels[1] = c.carDetail;
        World::ms_gfxOverride.m_uLevels[5] = c.reflection;
        cube->m_uCapturedOnce = 1;
        world.UpdateSettings();
        EXPECT_EQ(c.faces, cube->GetFacesPerUpdate());
        EXPECT_EQ(0u, cube->m_uCapturedOnce) << "new settings draw the whole cube again";
        EXPECT_EQ(c.flare, world.GetLensFlareShown());
        EXPECT_EQ(c.flare, flare->IsEnabled());
    }
    World::ms_uGfxOverride = savedOverride;
    World::ms_gfxOverride = savedLevels;
    World::ms_uCubeMapInOneNum = savedInOne;
    view.Destroy();
    EXPECT_EQ(nullptr, cube->GetParent());
}
