// The world's own view over headless GL (unthreaded: this thread stands in
// for the render thread) with the game's shaders and effects packs: what the
// world binds to its window once its stage has loaded, and what leaves the
// scene as the world goes.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeLightFlares.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/vehicle/KeCar.h"
#include "game/flow/World.h"
#include "tests/game/flow/WorldRenderTestScope.h"
#include "tests/game/flow/WorldTestFrame.h"
#include "game/track/RacingLineNode.h"
#include "game/track/StyleWeatherConeNode.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleTunables.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
class WorldViewRenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scope = std::make_unique<WorldRenderTestScope>();
        ASSERT_TRUE(m_scope->ok());
    }
    void TearDown() override { m_scope.reset(); }

    std::unique_ptr<WorldRenderTestScope> m_scope;
};

}  // namespace

// A rain stage shown through the world's view: the side objects' decals and
// billboards, the sun's flare, the racing line and the rain all update and
// draw through the view's window, and the flare is placed on the dome toward
// the sun as the race runs. As the world goes, each leaves the scene and lets
// go of the window before the scene and the window themselves go.
TEST_F(WorldViewRenderTest, TheStageNodesFollowTheRaceWindow)
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    stage.m_weather = 1;
    const VehicleDatabase::Car record = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&record};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    ASSERT_EQ(1u, world.CreateView());
    KeSceneNodeWindow* window = world.GetWindow();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(0u, world.GetIsShowing()) << "nothing to show before the stage has loaded";
    EXPECT_EQ(0u, window->IsEnabled());
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    EXPECT_EQ(1u, world.GetIsShowing());
    EXPECT_EQ(1u, window->IsEnabled());
    EXPECT_EQ(world.GetScene(), window->GetScene());

    const Track& track = *world.GetTrack();
    ASSERT_NE(nullptr, track.m_lensFlareNode.Get()) << "the stage's flare from the effects pack";
    ASSERT_NE(nullptr, track.GetSideObjects());
    const struct
    {
        const char* what;
        KeCoreRefPtr<KeSceneNodeBase> node;
    } bound[] = {
        {"side objects", KeCoreRefPtr<KeSceneNodeBase>(track.GetSideObjects()->GetDrawNode())},
        {"flare", KeCoreRefPtr<KeSceneNodeBase>(track.m_lensFlareNode.Get())},
        {"racing line", KeCoreRefPtr<KeSceneNodeBase>(world.GetRacingLine())},
        {"rain", KeCoreRefPtr<KeSceneNodeBase>(world.GetWeatherCone())},
        {"cube map", KeCoreRefPtr<KeSceneNodeBase>(world.GetCubeMap())},
        {"race's billboards", KeCoreRefPtr<KeSceneNodeBase>(world.GetBillboards())},
        {"their drawing", KeCoreRefPtr<KeSceneNodeBase>(world.GetBillboardRenderer())},
    };
    for (const auto& b : bound)
    {
        SCOPED_TRACE(b.what);
        ASSERT_NE(nullptr, b.node.Get());
        EXPECT_EQ(window->GetScene(), b.node->GetScene());
        if (b.node.Get() != world.GetCubeMap() && b.node.Get() != world.GetBillboards())
        {
            EXPECT_EQ(window, b.node->GetUpdateWindow());
        }
    }

    // The race's own set glows over what is behind it at any distance.
    EXPECT_EQ(0u, world.GetBillboards()->GetFadeMode());
    EXPECT_EQ(KeSceneNodeBillBoardData::k_additiveState, world.GetBillboards()->GetState().GetWord());

    world.GetPlayer()->GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    world.OnGameGo();
    for (unsigned int frame = 0; frame < 20; ++frame)
    {
        RunWorldFrame(world);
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

    KeCoreRefPtr<KeSceneNodeWindow> heldWindow(window);
    unsigned int first = 0, end = 0;
    g_pKeSceneManager->GetWindows().FindRange(WorldViewport::k_WINDOW_ORDER, first, end);
    EXPECT_EQ(1u, end - first);
    world.Destroy();
    EXPECT_EQ(nullptr, world.GetScene());
    EXPECT_EQ(nullptr, world.GetWindow());
    EXPECT_EQ(nullptr, world.GetCamera());
    for (const auto& b : bound)
    {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(nullptr, b.node->GetUpdateWindow());
        EXPECT_EQ(nullptr, b.node->GetParent());
        EXPECT_EQ(nullptr, b.node->GetScene());
    }
    g_pKeSceneManager->GetWindows().FindRange(WorldViewport::k_WINDOW_ORDER, first, end);
    EXPECT_EQ(0u, end - first) << "the window has left the scene manager";
    EXPECT_EQ(nullptr, heldWindow->GetCamera());
}

// The world goes as the program closes a race: straight after a frame was
// handed to a real render thread, which is still gathering the stage's nodes
// and reading the windows they are bound to. The world lets that frame finish
// before it unbinds them (a race the thread sanitizer run reports otherwise).
TEST(WorldViewThreadedTest, TheWorldGoesWhileTheRenderThreadStillDrawsItsLastFrame)
{
    WorldRenderTestScope scope(1);
    ASSERT_TRUE(scope.ok());
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    stage.m_weather = 1;
    const VehicleDatabase::Car record = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&record};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    ASSERT_EQ(1u, world.CreateView());
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    KeCoreRefPtr<KeSceneNodeBase> sideObjects(world.GetTrack()->GetSideObjects()->GetDrawNode());
    world.ResetRace();
    world.OnGameGo();
    for (unsigned int frame = 0; frame < 10; ++frame)
    {
        RunWorldFrame(world);
        g_pKeSceneManager->Update(k_WORLD_TEST_FRAME);
        g_pRenderManager->StartRender();
        g_pKeSceneManager->Render();
        g_pRenderManager->EndRender();
        g_pRenderManager->Present();
        if (frame + 1 < 10)
            g_pRenderManager->Synchronise();
    }
    world.Destroy();
    EXPECT_EQ(nullptr, sideObjects->GetUpdateWindow());
    EXPECT_EQ(nullptr, world.GetScene());
    g_pRenderManager->Flush();
}

// The player's car is drawn under its reflection's cube map, which it carries
// "Cube map height" up its own up axis, its model where the physics has it;
// the opponents stand in the scene itself.
TEST_F(WorldViewRenderTest, ThePlayersCarCarriesItsCubeMap)
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    VehicleDatabase::Car record = WorldTestCar();
    record.m_fileName = "kesta_hatch";
    record.m_entityName = "kesta_hatch.entity";
    const VehicleDatabase::Car* cars[2] = {&record, &record};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 2, 0));
    ASSERT_EQ(1u, world.CreateView());
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(2u, world.GetCarCount());
    KeSceneNodeCubemap* cube = world.GetCubeMap();
    ASSERT_NE(nullptr, cube);
    for (unsigned int i = 0; i < 2; ++i)
        ASSERT_NE(nullptr, world.GetCar(i)->GetEntity()) << "the hatch's model, car " << i;
    EXPECT_EQ(static_cast<KeSceneNodeBase*>(cube), world.GetPlayer()->GetEntity()->GetParent());
    EXPECT_EQ(static_cast<KeSceneNodeBase*>(world.GetScene()), world.GetCar(1)->GetEntity()->GetParent());

    world.GetPlayer()->GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    world.OnGameGo();
    for (unsigned int frame = 0; frame < 90; ++frame)
    {
        RunWorldFrame(world);
        g_pKeSceneManager->Update(k_WORLD_TEST_FRAME);
        g_pKeSceneManager->Render();
        g_pRenderManager->Flush();
    }
    const KeMatrix4& body = world.GetPlayer()->GetCar()->GetWorldTransform();
    EXPECT_GT(world.GetPlayer()->GetSpeed(), 3.0f) << "the car has moved off the grid";
    const float h = VehicleTunables::g_cubeMapHeight.m_value;
    const KeVector4 cubeAt = cube->GetWorldTransform().r[3];
    const KeVector4 entityAt = world.GetPlayer()->GetEntity()->GetWorldTransform().r[3];
    for (unsigned int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_NEAR((body.r[3] + body.r[1] * h)[k], cubeAt[k], 1e-3f);
        // The model's shake and lean move it by centimetres at most.
        EXPECT_NEAR(body.r[3][k], entityAt[k], 0.1f);
    }
    KeCoreRefPtr<KeSceneNodeEntity> entity(world.GetPlayer()->GetEntity());
    world.Destroy();
    EXPECT_EQ(nullptr, entity->GetParent());
    EXPECT_EQ(nullptr, entity->GetScene());
}

// The device's levels as a race applies them: the player's reflection cube
// map redraws min(device count, 6) faces a frame only at reflection 3 (at 2
// only a full refresh draws it, which every change of settings asks for);
// the sun's flare shows at car detail 3 alone.
TEST_F(WorldViewRenderTest, ReflectionAndCarDetailLevelsReachTheCubeMapAndTheFlare)
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    const VehicleDatabase::Car record = WorldTestCar();
    const VehicleDatabase::Car* cars[2] = {&record, &record};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 2, 0));
    ASSERT_EQ(1u, world.CreateView());
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    KeSceneNodeCubemap* cube = world.GetCubeMap();
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(world.GetScene(), cube->GetScene());
    // The skid marks on the road are left out of the car's reflection, on
    // both threads' copies of their flags.
    unsigned int skidNodes = 0;
    for (KeSceneNodeBase* node = world.GetScene()->GetFirstChild(); node; node = node->GetNextSibling())
    {
        if (!node->GetDerivedFrom(KeSceneNodeSkidMarks::ms_RTTI))
            continue;
        ++skidNodes;
        g_pRenderManager->Flush();
        const auto* marks = static_cast<const KeSceneNodeSkidMarks*>(node);
        EXPECT_EQ(0u, marks->GetGameRenderFlags() & KeSceneNodeRenderable::k_flagCubeMapRender);
        EXPECT_EQ(0u, marks->GetRenderFlags() & KeSceneNodeRenderable::k_flagCubeMapRender);
    }
    EXPECT_EQ(1u, skidNodes);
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
    // A graphics context restored on the render thread draws the whole cube
    // again on the next frame, and so does the mode's snapshot at once.
    cube->m_uCapturedOnce = 1;
    KeRenderContext context;
    World::RenderThreadRestoreManagedResource(context, &world);
    EXPECT_EQ(1u, cube->m_uCapturedOnce);
    world.Update(k_WORLD_TEST_FRAME);
    EXPECT_EQ(0u, cube->m_uCapturedOnce) << "a restored context";
    cube->m_uCapturedOnce = 1;
    world.Update(k_WORLD_TEST_FRAME);
    EXPECT_EQ(1u, cube->m_uCapturedOnce) << "one restore, one refresh";
    world.SnapshotCubemap();
    EXPECT_EQ(0u, cube->m_uCapturedOnce) << "the mode's snapshot";
    World::ms_uGfxOverride = savedOverride;
    World::ms_gfxOverride = savedLevels;
    World::ms_uCubeMapInOneNum = savedInOne;
}

TEST_F(WorldViewRenderTest, TheLowestDetailDrawsTheFrameUnfiltered)
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    const VehicleDatabase::Car record = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&record};
    WorldTestPhysics physics;
    ASSERT_NE(nullptr, g_pKeSceneManager->GetFXAATask());
    const unsigned int savedOverride = World::ms_uGfxOverride;
    const GameGlobalDataGFX savedLevels = World::ms_gfxOverride;
    {
        World world;
        ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
        ASSERT_EQ(1u, world.CreateView());
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        const struct
        {
            unsigned int detail;
            unsigned int appSwitch; // the application's anti-aliasing ("noaa" clears it)
            unsigned int filtered;
        } cases[] = {{3, 1, 1}, {0, 1, 0}, {1, 1, 1}, {0, 1, 0}, {3, 0, 0}, {0, 0, 0}, {2, 1, 1}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.detail * 10 + c.appSwitch);
            g_pKeSceneManager->SetAntiAliasing(c.appSwitch);
            World::ms_uGfxOverride = World::k_GFX_OVERRIDE_LEVELS;
            World::ms_gfxOverride.m_uLevels[0] = c.detail;
            world.UpdateSettings();
            EXPECT_EQ(c.filtered, g_pKeSceneManager->RenderThreadFXAAAllowed());
        }
        World::ms_gfxOverride.m_uLevels[0] = 0;
        world.UpdateSettings();
        EXPECT_EQ(0u, g_pKeSceneManager->RenderThreadFXAAAllowed());
        world.Destroy();
        EXPECT_EQ(1u, g_pKeSceneManager->RenderThreadFXAAAllowed()) << "the menus after a race are filtered again";
    }
    World::ms_uGfxOverride = savedOverride;
    World::ms_gfxOverride = savedLevels;
}
