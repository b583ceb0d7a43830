#include "game/flow/World.h"

#include "engine/camera/KeCameraDebug.h"
#include "engine/vehicle/KeCar.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "tests/game/flow/WorldTestFrame.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"

#include <gtest/gtest.h>

// Without a scene manager the world's view builds no window, but its race
// camera set still follows the player: from behind and above, looking at the
// car, through the bends of the stage.
TEST(WorldCameraTest, ChaseCameraFollowsThePlayerFromBehind)
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    const VehicleDatabase::Car record = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&record};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    // The product setup's chosen type, the chase camera.
    const unsigned int chosen = VehicleCamera::ms_eDefaultGameType;
    VehicleCamera::ms_eDefaultGameType = VehicleCamera::TYPE_CHASE;
    EXPECT_EQ(0u, world.CreateView());
    VehicleCamera::ms_eDefaultGameType = chosen;
    EXPECT_EQ(nullptr, world.GetWindow());
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(1u, world.GetCarCount());
    ASSERT_NE(nullptr, world.GetCamera());
    const VehicleCamera& cameras = *world.GetCamera();
    EXPECT_EQ(VehicleCamera::TYPE_CHASE, cameras.GetCurrentType());
    Vehicle& player = *world.GetPlayer();
    player.GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    world.OnGameGo();
    for (unsigned int step = 1; step <= 60 * 12; ++step)
    {
        RunWorldFrame(world);
        if (step % 120 != 0)
            continue;
        SCOPED_TRACE(step);
        const KeMatrix4& car = player.GetCar()->GetWorldTransform();
        const KeCameraInfo& info = cameras.GetLastView();
        const KeVector4 toEye = info.m_position - car.Pos();
        EXPECT_LT(toEye.Dot3(car.ZAxis()), -3.0f);
        EXPECT_GT(toEye.Dot3(car.YAxis()), 0.5f);
        const KeVector4 toTarget = info.m_target - car.Pos();
        EXPECT_LT(toTarget.Dot3(toTarget), 4.0f * 4.0f);
    }
    EXPECT_GT(player.GetSpeed(), 10.0f);
}

namespace
{
TrackDatabase::Stage CameraTestStage()
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 5;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 300.0f;
    return stage;
}
}  // namespace

// The race starts with the camera the options remember (the player's last
// choice, whatever the product's default); an option no camera has falls
// back to the product's default.
TEST(WorldCameraTest, TheRaceStartsWithTheCameraTheOptionsRemember)
{
    const struct
    {
        unsigned int option;
        VehicleCamera::eCameraType first;
    } cases[] = {
        {VehicleCamera::TYPE_BONNET, VehicleCamera::TYPE_BONNET},
        {VehicleCamera::TYPE_CHASE_FAR, VehicleCamera::TYPE_CHASE_FAR},
        {VehicleCamera::TYPE_TOP_DOWN, VehicleCamera::TYPE_TOP_DOWN},
        {42, VehicleCamera::TYPE_CHASE},
    };
    const unsigned int productDefault = VehicleCamera::ms_eDefaultGameType;
    VehicleCamera::ms_eDefaultGameType = VehicleCamera::TYPE_CHASE;
    GameSaveDataManager::Open();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.option);
        g_pGameSaveDataManager->ResetSaveData();
        g_pGameSaveDataManager->GetSaveData()->GetOptions()->m_uCamera = c.option;
        const TrackDatabase::Stage stage = CameraTestStage();
        const VehicleDatabase::Car record = WorldTestCar();
        const VehicleDatabase::Car* cars[1] = {&record};
        WorldTestPhysics physics;
        World world;
        ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
        world.CreateView();
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        ASSERT_NE(nullptr, world.GetCamera());
        EXPECT_EQ(c.first, world.GetCamera()->GetCurrentType());
    }
    GameSaveDataManager::Close();
    VehicleCamera::ms_eDefaultGameType = productDefault;
}

// The developer's free camera flies on the frames, not the physics steps:
// with the race frozen it still moves, from the player's car onward.
TEST(WorldCameraTest, TheFreeCameraFliesWhileNoStepRuns)
{
    const TrackDatabase::Stage stage = CameraTestStage();
    const VehicleDatabase::Car record = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&record};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    world.CreateView();
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    VehicleCamera& cameras = *world.GetCamera();
    auto* free = static_cast<KeCameraDebug*>(cameras.GetCamera(VehicleCamera::TYPE_DEBUG));
    ASSERT_NE(nullptr, free);
    cameras.SwitchTo(VehicleCamera::TYPE_DEBUG, 1);
    ASSERT_EQ(VehicleCamera::TYPE_DEBUG, cameras.GetCurrentType());
    free->m_fMoveForward = 1.0f;
    free->m_fMoveSpeed = 6.0f;
    // The first frame puts it on the car, each later one moves it 0.1 m.
    world.Update(1.0f / 60.0f);
    const KeVector4 car = world.GetPlayer()->GetCar()->GetWorldTransform().Pos();
    const KeVector4 start = cameras.GetLastView().m_position;
    EXPECT_LT((start - car).Xyz0().Length3(), 1e-3f);
    for (unsigned int frame = 0; frame < 10; ++frame)
        world.Update(1.0f / 60.0f);
    EXPECT_NEAR(1.0f, (cameras.GetLastView().m_position - start).Xyz0().Length3(), 1e-3f);
}
