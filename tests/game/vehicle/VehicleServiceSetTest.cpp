/*
 * Checks which services a vehicle gets and what one frame does with them. The first test is a
 * plain table of wheel materials against audio surfaces. The second builds two cars in one physics
 * scene, gives one the player's services and the other an opponent's, then feeds both the same
 * impact. Services are created after the car, and the audio values are read once the scene has
 * been stepped.
 */
#include "game/vehicle/VehicleServiceSet.h"

#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/Vehicle.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

TEST(VehicleServiceSetTest, AudioSurfaceFollowsTheWheelsGround)
{
    const struct
    {
        unsigned int materials[4];
        uint32_t surface;
    } cases[] = {
        {{8, 7, 8, 8}, 3}, {{8, 14, 17, 7}, 1}, {{7, 7, 7, 7}, 2},  {{0, 0, 0, 17}, 0},
        {{0, 0, 0, 0}, 4}, {{8, 8, 7, 3}, 2},   {{7, 8, 0, 0}, 3},
    };
    // No simple majority decides: {8, 8, 7, 3} holds two 8s yet gives 2, the answer for four 7s.
    // One wheel can be enough, as {0, 0, 0, 17} gives 0 where four zeros give 4.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.materials));
        EXPECT_EQ(c.surface, VehicleServiceSet::GetAudioSurface(c.materials));
    }
}

TEST(VehicleServiceSetTest, PlayerGetsEveryServiceAndOpponentsTheListener)
{
    // Declared before the vehicles, so it is destroyed after them and its world outlives their
    // cars.
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
    const VehicleDatabase::Car record = VehicleTest::MakeCar();
    Vehicle player, opponent;
    ASSERT_EQ(1u, player.Create(record, scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))));
    ASSERT_EQ(1u, opponent.Create(record, scene.GetWorld(), KeMatrix4::Translation(KeVector4(5, 1, 0, 1))));
    EXPECT_EQ(nullptr, player.GetServices());
    ASSERT_EQ(1u, player.CreateServices(1));
    ASSERT_EQ(1u, opponent.CreateServices(0));
    // References to the live sets, so the checks after UpdateServices see what that frame changed.
    const VehicleServiceSet& p = *player.GetServices();
    const VehicleServiceSet& o = *opponent.GetServices();
    EXPECT_NE(nullptr, p.GetDamage());
    EXPECT_NE(nullptr, p.GetCoDriver());
    EXPECT_NE(nullptr, p.GetRecordGhost());
    EXPECT_NE(nullptr, p.GetCollisionListener());
    EXPECT_EQ(nullptr, o.GetDamage());
    EXPECT_EQ(nullptr, o.GetCoDriver());
    EXPECT_EQ(nullptr, o.GetRecordGhost());
    EXPECT_NE(nullptr, o.GetCollisionListener());

    // A heavy impact makes the player's co-driver call for a slower pace in
    // that frame; an opponent has nobody to call it.
    player.GetServices()->GetCollisionListener()->m_fCollisionRatio = 1.0f;
    opponent.GetServices()->GetCollisionListener()->m_fCollisionRatio = 1.0f;
    player.UpdateServices(1.0f / 60.0f);
    opponent.UpdateServices(1.0f / 60.0f);
    // Asserted, because front() on the next line needs an entry in the queue.
    ASSERT_EQ(1u, p.GetCoDriver()->GetQueueCount());
    EXPECT_EQ(ServiceCoDriver::SLOW_US_DOWN, p.GetCoDriver()->GetQueue().front());
    EXPECT_EQ(0.0f, p.GetCollisionListener()->m_fCollisionRatio) << "the frame clears the ratio";

    // The audio's record follows the car: standing still, engine running.
    player.GetServices()->CreateAudio("nosuchcar", nullptr, nullptr);
    scene.Step(30);
    VehicleAudioUpdateParams params;
    p.FillAudioParams(params);
    EXPECT_EQ(1u, params.m_bEngineRunning);
    EXPECT_EQ(0.0f, params.m_fRolling);
    EXPECT_EQ(0.0f, params.m_fSkid);
    // With the next line this holds the ratio above 0 and at most 1.
    EXPECT_LT(0.0f, params.m_fEngineSpeedRatio);
    EXPECT_GE(1.0f, params.m_fEngineSpeedRatio);
}
