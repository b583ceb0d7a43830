#include "game/flow/World.h"

#include "engine/vehicle/KeCar.h"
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
