#include "game/flow/World.h"
#include "game/flow/KeRacingGameApp.h"
#include "tests/game/flow/WorldTestFrame.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProgress.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsVariable.h"
#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeTransform.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/vehicle/KeCar.h"
#include "game/track/LightingDatabase.h"
#include "game/track/RacingLineNode.h"
#include "game/track/StyleWeatherConeNode.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackCollision.h"
#include "game/track/TrackWaterCubeMap.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/VehicleCameraSubject.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDebugText.h"
#include "game/vehicle/VehicleRacingLineSubject.h"
#include "game/vehicle/VehicleAudio.h"
#include "game/vehicle/VehicleServiceSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A short stage of our own: 80 m before the start, 400 m to the finish,
// splits every 100 m, in the rain.
TrackDatabase::Stage ShortStage()
{
    TrackDatabase::Stage stage = WorldTestStage("Stage 1");
    stage.m_fSplitDistances[0] = 180.0f;
    stage.m_fSplitDistances[1] = 280.0f;
    stage.m_fSplitDistances[2] = 380.0f;
    stage.m_weather = 1;
    return stage;
}

// The save data manager open on a new tree for one test.
struct NewSaveData
{
    NewSaveData()
    {
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
    }
    ~NewSaveData() { GameSaveDataManager::Close(); }
};

// Drives every car under the AI from "go" until the player crosses the
// finish line or two minutes pass; the number of steps taken.
unsigned int RaceToTheFinish(World& world)
{
    for (unsigned int i = 0; i < world.GetCarCount(); ++i)
        world.GetCar(i)->GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    world.OnGameGo();
    unsigned int steps = 0;
    const ServiceStats& stats = world.GetPlayer()->GetStats();
    while (steps < 60 * 120 && stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack >= 0.0f)
    {
        RunWorldFrame(world);
        ++steps;
    }
    return steps;
}
}  // namespace

TEST(WorldTest, RaceFromTheGridToTheFinishUnderTheAI)
{
    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car good = WorldTestCar();
    VehicleDatabase::Car bad = good;
    bad.m_uGearCount = 0;
    const VehicleDatabase::Car* cars[3] = {&good, &bad, &good};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 3, 0));
    // Nothing steps and no car exists until the stage has loaded.
    RunWorldFrame(world);
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(0u, world.GetLoadFailed());
    // The car that cannot be driven is left out; the others line up.
    ASSERT_EQ(2u, world.GetCarCount());
    EXPECT_EQ(0.95f, world.GetWeatherGrip());
    EXPECT_EQ(80.0f, world.GetStartLineDistance());
    EXPECT_EQ(world.GetTrack()->m_fTotalLength - 100.0f, world.GetFinishLineDistance());
    for (unsigned int i = 0; i < 2; ++i)
        world.GetCar(i)->GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    // The player stands on the start line, the other behind it.
    EXPECT_NEAR(80.0f, world.GetPlayer()->GetStats().m_fDistanceAlongTrack, 1.0f);
    EXPECT_GT(70.0f, world.GetCar(1)->GetStats().m_fDistanceAlongTrack);
    // Held on the grid until "go": no clock, no respot.
    for (unsigned int i = 0; i < 120; ++i)
        RunWorldFrame(world);
    EXPECT_EQ(0.0f, world.GetPlayer()->GetStats().m_fTimer);
    EXPECT_GT(1.0f, world.GetPlayer()->GetSpeed());
    world.Respot(world.GetPlayer(), 20.0f, 0.0f);
    EXPECT_EQ(0u, world.GetPlayer()->GetRespotCount());
    // The wheels stand on the stage's road surface.
    for (const KeCarWheel& wheel : world.GetPlayer()->GetCar()->m_wheels)
        EXPECT_EQ(TrackCollision::k_MATERIAL_ROAD1, wheel.m_surfaceId);
    const unsigned int steps = RaceToTheFinish(world);
    const ServiceStats& stats = world.GetPlayer()->GetStats();
    EXPECT_GT(60u * 120u, steps);
    EXPECT_LT(stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack, 0.0f);
    for (unsigned int c = 0; c < 3; ++c)
        EXPECT_LT(0.0f, stats.m_fSplitTimes[c]) << c;
    EXPECT_LT(stats.m_fSplitTimes[0], stats.m_fSplitTimes[1]);
    EXPECT_LT(stats.m_fSplitTimes[1], stats.m_fSplitTimes[2]);
    // The race order is by distance along the stage, leader first.
    ASSERT_EQ(2u, world.GetRaceOrder().GetCount());
    EXPECT_GE(world.GetRaceOrder()[0]->GetStats().m_fDistanceAlongTrack,
              world.GetRaceOrder()[1]->GetStats().m_fDistanceAlongTrack);
    // Every car holds that list, so the player's cameras see both cars where
    // they are now, in race order.
    VehicleCameraSubject subject(*world.GetPlayer());
    subject.Update(0.0f);
    ASSERT_EQ(2u, subject.m_carTransforms.size());
    for (unsigned int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(&world.GetRaceOrder(), world.GetCar(i)->GetRaceOrder()) << i;
        const KeVector4 d = subject.m_carTransforms[i].r[3] - world.GetRaceOrder()[i]->GetCar()->GetWorldTransform().r[3];
        EXPECT_EQ(0.0f, d.x * d.x + d.y * d.y + d.z * d.z) << i;
    }
}

TEST(WorldTest, TheSameRaceBitForBitEveryRun)
{
    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&car};
    float times[2][4];
    for (unsigned int run = 0; run < 2; ++run)
    {
        WorldTestPhysics physics;
        World world;
        ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        ASSERT_EQ(1u, world.GetCarCount());
        RaceToTheFinish(world);
        const ServiceStats& stats = world.GetPlayer()->GetStats();
        times[run][0] = stats.m_fTimer;
        for (unsigned int c = 0; c < 3; ++c)
            times[run][c + 1] = stats.m_fSplitTimes[c];
    }
    EXPECT_EQ(0, std::memcmp(times[0], times[1], sizeof(times[0])));
}

// The race keeps the clock's pace whatever the frame rate: each frame's time
// is run in 1/60 s steps, which the cars take in the physics manager's world
// beside the stage's own collision. A frame longer than three steps (the
// clamped 1/12 s) loses the rest rather than catching up later.
TEST(WorldTest, TheRaceFollowsTheClockInWholeSteps)
{
    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&car};
    WorldTestPhysics physics;
    // A race left from its pause menu leaves the physics paused: the next
    // race's build steps it again, and what rests sleeps after 0.01 s.
    g_pPhysicsManager->GetWorld()->m_uPaused = 1;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(1u, world.GetCarCount());
    EXPECT_EQ(g_pPhysicsManager->GetWorld(), world.GetPhysicsWorld());
    EXPECT_EQ(0u, world.GetPhysicsWorld()->m_uPaused);
    EXPECT_EQ(0.01f, world.GetPhysicsWorld()->m_sleepTime);
    world.GetPlayer()->GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    world.OnGameGo();
    struct Case
    {
        float frame;
        unsigned int steps;
    };
    const Case cases[] = {{1.0f / 60.0f, 1}, {1.0f / 30.0f, 2}, {1.0f / 12.0f, 3}};
    const ServiceStats& stats = world.GetPlayer()->GetStats();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.steps);
        const float before = stats.m_fTimer;
        for (unsigned int i = 0; i < 12; ++i)
        {
            RunWorldFrame(world, c.frame);
            EXPECT_EQ(c.steps, world.GetPhysicsWorld()->m_uStepCount);
        }
        EXPECT_NEAR(12.0f * float(c.steps) / 60.0f, stats.m_fTimer - before, 1e-4f);
    }
    EXPECT_GT(world.GetPlayer()->GetSpeed(), 1.0f);
    // Paused, no step runs and the race clock stands.
    world.GetPhysicsWorld()->m_uPaused = 1;
    const float paused = stats.m_fTimer;
    RunWorldFrame(world, 1.0f / 30.0f);
    EXPECT_EQ(0u, world.GetPhysicsWorld()->m_uStepCount);
    EXPECT_EQ(paused, stats.m_fTimer);
    world.GetPhysicsWorld()->m_uPaused = 0;
    // Leaving, the world stops listening to the manager's.
    world.Destroy();
    EXPECT_EQ(0u, g_pPhysicsManager->GetWorld()->m_listeners.GetCount());
}

// The race order is rebuilt each frame by a halving search per car in list
// order: a car level with one already placed goes in front of it, so three
// level cars read 1, 2, 0; a car that pulls ahead moves up at the next
// rebuild.
TEST(WorldTest, TheRaceOrderIsRebuiltByDistanceEachFrame)
{
    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[3] = {&car, &car, &car};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 3, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(3u, world.GetCarCount());
    Vehicle* c[3] = {world.GetCar(0), world.GetCar(1), world.GetCar(2)};
    struct Case
    {
        const char* name;
        float distances[3];
        unsigned int order[3];
    };
    const Case cases[] = {
        {"level", {100.0f, 100.0f, 100.0f}, {1, 2, 0}},
        {"the player pulls ahead", {100.5f, 100.0f, 100.0f}, {0, 2, 1}},
        {"spread out", {50.0f, 300.0f, 120.0f}, {1, 2, 0}},
        {"two level behind a leader", {80.0f, 80.0f, 90.0f}, {2, 1, 0}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        for (unsigned int i = 0; i < 3; ++i)
            c[i]->GetStats().m_fDistanceAlongTrack = k.distances[i];
        world.UpdateRaceSortedVehicles();
        ASSERT_EQ(3u, world.GetRaceOrder().GetCount());
        for (unsigned int i = 0; i < 3; ++i)
            EXPECT_EQ(c[k.order[i]], world.GetRaceOrder()[i]) << i;
    }
}

TEST(WorldTest, StageWithoutCarsAndStagesThatCannotLoad)
{
    const TrackDatabase::Stage stage = ShortStage();
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, nullptr, 0, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    EXPECT_EQ(nullptr, world.GetPlayer());
    world.ResetRace();
    world.OnGameGo();
    RunWorldFrame(world);

    // No stage: nothing is built.
    EXPECT_EQ(0u, world.Create(nullptr, nullptr, 0, 0));
    EXPECT_EQ(nullptr, world.GetTrack());

    // A stage the generator refuses ends its load without a track or cars.
    TrackDatabase::Stage refused = ShortStage();
    refused.m_fLength = -1.0f;
    refused.m_fLengthPreStart = -1.0f;
    refused.m_fLengthPostFinish = -1.0f;
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&car};
    ASSERT_EQ(1u, world.Create(&refused, cars, 1, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    EXPECT_EQ(1u, world.GetLoadFailed());
    EXPECT_EQ(0u, world.GetCarCount());
    world.ResetRace();
    RunWorldFrame(world);

    // A world destroyed while its stage loads stops the load first.
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    world.Destroy();
    EXPECT_EQ(0u, world.GetCarCount());
}

TEST(WorldTest, TheRaceRecordsAGhostAndTheCoDriverCallsTheStage)
{
    // A new save tree: its current stage keeps the finished run's ghost.
    const NewSaveData save;
    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[2] = {&car, &car};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 2, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(2u, world.GetCarCount());
    const VehicleServiceSet* player = world.GetPlayer()->GetServices();
    const VehicleServiceSet* opponent = world.GetCar(1)->GetServices();
    ASSERT_NE(nullptr, player);
    ASSERT_NE(nullptr, opponent);
    ASSERT_NE(nullptr, player->GetCoDriver());
    EXPECT_EQ(nullptr, opponent->GetCoDriver());
    // The stage's events hold its corners and its finish.
    const std::vector<ServiceCoDriver::SplineEvent>& events = world.GetCoDriverEvents();
    ASSERT_EQ(world.GetTrack()->m_ai.m_spline->m_uNumEntries, events.size());
    unsigned int corners = 0, finish = 0;
    for (const ServiceCoDriver::SplineEvent& e : events)
    {
        corners += e.m_uMessage <= ServiceCoDriver::HARD_RIGHT ? 1u : 0u;
        finish += e.m_uMessage == ServiceCoDriver::FINISH ? 1u : 0u;
    }
    EXPECT_LT(0u, corners);
    EXPECT_EQ(1u, finish);

    for (unsigned int i = 0; i < world.GetCarCount(); ++i)
        world.GetCar(i)->GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    EXPECT_NEAR(4000.0f / (world.GetFinishLineDistance() - world.GetStartLineDistance()),
                player->GetDamage()->GetDamageScale(), 1e-3f);
    world.OnGameGo();
    const ServiceStats& stats = world.GetPlayer()->GetStats();
    unsigned int steps = 0;
    while (steps < 60 * 120 && world.GetRecordedGhost().m_frames.empty())
    {
        RunWorldFrame(world);
        ++steps;
    }
    EXPECT_LT(stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack, 0.0f);
    const GameSaveDataGhost& ghost = world.GetRecordedGhost();
    ASSERT_LT(10u, ghost.m_frames.size());
    EXPECT_EQ(car.m_uId, ghost.m_uCarHash);
    EXPECT_NEAR(stats.m_fTimer, ghost.m_fTimes[0], 1e-4f);
    const std::vector<ServiceCoDriver::eMessageType>& spoken = player->GetCoDriver()->GetSpoken();
    ASSERT_FALSE(spoken.empty());
    EXPECT_LE(spoken[0], ServiceCoDriver::HARD_RIGHT) << "the first call is a corner";

    // The stage's record kept it, and the next race plays it from "go".
    world.ResetRace();
    EXPECT_EQ(ghost.m_frames.size(), world.GetGhost().GetGhostData().m_frames.size());
    EXPECT_EQ(0u, world.GetGhost().m_bPlaying);
    world.OnGameGo();
    for (unsigned int i = 0; i < 120; ++i)
        RunWorldFrame(world);
    EXPECT_EQ(1u, world.GetGhost().m_bPlaying);
    EXPECT_NEAR(2.0f, world.GetGhost().m_fPlayTime, 1e-3f);
}

// The race's per-view nodes exist once the stage has loaded: the racing line
// for the player's car on every stage, the rain or snow only where it falls.
// In the scene they follow the window the race is shown through, with the
// side objects' decals and billboards; out of the scene they follow none.
TEST(WorldTest, TheViewNodesJoinTheSceneAndFollowTheRaceWindow)
{
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&car};
    const struct
    {
        unsigned int weather;
        bool cones;
    } cases[] = {{0, false}, {2, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.weather);
        TrackDatabase::Stage stage = ShortStage();
        stage.m_weather = c.weather;
        WorldTestPhysics physics;
        World world;
        ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        ASSERT_NE(nullptr, world.GetRacingLine());
        EXPECT_EQ(c.cones, world.GetWeatherCone() != nullptr);
        TrackSideObjectsNode* sideObjects = world.GetTrack()->GetSideObjects();
        ASSERT_NE(nullptr, sideObjects);
        TrackSideObjectsDrawNode* decals = sideObjects->GetDrawNode();
        ASSERT_NE(nullptr, decals);

        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeWindow> window(KeCoreAllocator::New<KeSceneNodeWindow>());
        world.AddToScene(scene.Get());
        world.BindToWindow(window.Get());
        std::vector<KeSceneNodeBase*> nodes = {world.GetRacingLine(), decals};
        if (world.GetWeatherCone())
            nodes.push_back(world.GetWeatherCone());
        for (KeSceneNodeBase* node : nodes)
        {
            SCOPED_TRACE(node->GetNodeName().GetText() ? node->GetNodeName().GetText() : "");
            EXPECT_EQ(scene.Get(), node->GetScene());
            EXPECT_EQ(window.Get(), node->GetUpdateWindow());
        }

        // The line is fed by the player's car: its place on the stage.
        world.ResetRace();
        world.OnGameGo();
        for (unsigned int step = 0; step < 30; ++step)
            RunWorldFrame(world);
        EXPECT_EQ(1u, world.GetRacingLine()->Update(k_WORLD_TEST_FRAME, 0));
        EXPECT_GT(world.GetRacingLine()->GetEntries(0).GetCount(), 2u);

        world.AddToScene(nullptr);
        for (KeSceneNodeBase* node : nodes)
        {
            EXPECT_EQ(nullptr, node->GetParent());
            EXPECT_EQ(nullptr, node->GetUpdateWindow());
        }
        scene->RemoveFromParent(1);
    }
}

// The countdown's seconds on the gantry: dark while more than three are left,
// then one, two and three reds, green from "go" on.
TEST(WorldTest, TheStartLightsFollowTheCountdown)
{
    const struct
    {
        float count;
        unsigned int step;
    } cases[] = {{5.2f, 4}, {3.01f, 4}, {3.0f, 2}, {2.5f, 2}, {2.0f, 1}, {1.2f, 1},
                 {1.0f, 0}, {0.01f, 0}, {0.0f, 3}, {-0.5f, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(c.step, World::GetStartLightStep(c.count));
    }
}

// The racing line's view of a car: nothing without one; with the player's
// car its place and speed, no braking for a straight or past the spline's
// end, and metres of braking before the stage's sharpest bend at speed.
TEST(WorldTest, TheRacingLineSubjectReadsThePlayersCar)
{
    VehicleRacingLineSubject subject;
    subject.Update(k_WORLD_TEST_FRAME);
    EXPECT_FLOAT_EQ(0.0f, subject.m_fSpeedMph);
    EXPECT_FLOAT_EQ(-1.0f, subject.GetBrakingDistanceForSegment(0));

    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&car};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    Vehicle& player = *world.GetPlayer();
    player.GetController().SetType(VehicleController::TYPE_AI);
    world.ResetRace();
    world.OnGameGo();
    for (unsigned int step = 0; step < 60 * 6; ++step)
        RunWorldFrame(world);
    subject.SetCar(&player);
    subject.Update(k_WORLD_TEST_FRAME);
    EXPECT_EQ(player.GetTracker().m_vPosition, subject.m_vPosition);
    EXPECT_EQ(player.GetTracker().m_uCurrSegment, subject.m_currentSegment);
    EXPECT_NEAR(player.GetSpeed() * 2.2367573f, subject.m_fSpeedMph, 1e-3f);
    ASSERT_GT(player.GetSpeed(), 15.0f);

    const KeAITrackSplineResource& spline = *world.GetTrack()->m_ai.m_spline;
    unsigned int straight = 0xFFFFFFFFu, sharpest = 0;
    for (unsigned int i = 0; i < spline.m_uNumEntries; ++i)
    {
        const float angle = std::fabs(spline.m_pEntries[i].m_fCornerAngle);
        if (angle > std::fabs(spline.m_pEntries[sharpest].m_fCornerAngle))
            sharpest = i;
        if (angle < 1e-4f && std::fabs(spline.m_pEntries[i].m_fHillAngle) < 1e-4f)
            straight = i;
    }
    EXPECT_FLOAT_EQ(-1.0f, subject.GetBrakingDistanceForSegment(spline.m_uNumEntries));
    if (straight != 0xFFFFFFFFu)
    {
        EXPECT_FLOAT_EQ(-1.0f, subject.GetBrakingDistanceForSegment(straight));
    }
    // Flat out into the sharpest bend needs some braking, though not a whole stage's.
    player.GetCar()->m_velocity.m_linear = player.GetCar()->GetWorldTransform().ZAxis() * 40.0f;
    const float braking = subject.GetBrakingDistanceForSegment(sharpest);
    EXPECT_GT(braking, 1.0f);
    EXPECT_LT(braking, 400.0f);
}

// The camera set tells the world of its changes: a cut snaps the snow
// upright, and the top-down views tilt it less than the chase views; the
// trackside camera keeps the tilt of the view before it. Out of the scene the
// world lets the camera set go.
TEST(WorldTest, CameraChangesResetAndTiltTheWeather)
{
    TrackDatabase::Stage stage = ShortStage();
    stage.m_weather = 2;
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, nullptr, 0, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    StyleWeatherConeNode& snow = *world.GetWeatherCone();
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    world.AddToScene(scene.Get());
    VehicleCamera cameras;
    cameras.Create();
    world.SetCameras(&cameras);
    const struct
    {
        VehicleCamera::eCameraType type;
        unsigned int topDown;
    } cases[] = {{VehicleCamera::TYPE_TOP_DOWN, 1},
                 {VehicleCamera::TYPE_CHASE, 0},
                 {VehicleCamera::TYPE_TOP_DOWN_CHASE, 1},
                 {VehicleCamera::TYPE_TRACKSIDE, 1},
                 {VehicleCamera::TYPE_BONNET, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.type));
        snow.m_reset = 0;
        cameras.SwitchTo(c.type, 1);
        EXPECT_EQ(1u, snow.m_reset);
        EXPECT_EQ(c.topDown, snow.m_topDown);
    }
    snow.m_reset = 0;
    cameras.Reset();
    EXPECT_EQ(1u, snow.m_reset);

    world.AddToScene(nullptr);
    snow.m_reset = 0;
    cameras.SwitchTo(VehicleCamera::TYPE_CHASE, 1);
    EXPECT_EQ(0u, snow.m_reset);
    cameras.Destroy();
    scene->RemoveFromParent(1);
}

// New settings snap the water's reflection again at once; a context the
// render thread restored (on its own thread) does at the next frame, once.
TEST(WorldTest, NewSettingsAndARestoredContextSnapTheWatersReflectionAgain)
{
    TrackDatabase::Stage stage = ShortStage();
    stage.m_fWaterLevel = 1.0f;
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&car};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    TrackWaterCubeMap* reflection = world.GetTrack()->m_pWaterReflection.Get();
    ASSERT_NE(nullptr, reflection);
    ASSERT_NE(nullptr, reflection->GetCubemap());
    ASSERT_NE(nullptr, reflection->GetScene());
    // As after a capture: nothing would draw the faces again.
    auto captured = [&] {
        reflection->GetCubemap()->m_uCapturedOnce = 1;
        reflection->GetScene()->m_uUpdateRequested = 0;
    };
    auto snapped = [&] {
        return reflection->GetCubemap()->m_uCapturedOnce == 0 && reflection->GetScene()->m_uUpdateRequested == 1;
    };
    captured();
    world.UpdateSettings();
    EXPECT_TRUE(snapped());

    captured();
    std::thread renderThread([&world] {
        KeRenderContext context;
        World::RenderThreadRestoreManagedResource(context, &world);
    });
    renderThread.join();
    EXPECT_FALSE(snapped()) << "the game thread's frame snaps, not the render thread";
    world.Update(1.0f / 60.0f);
    EXPECT_TRUE(snapped());
    captured();
    world.Update(1.0f / 60.0f);
    EXPECT_FALSE(snapped()) << "one restore, one snap";
}

// With two or more cars every frame sets the cars' dust alphas: the other
// cars' dust ends at four times the alpha, the player's too under a camera
// further out than the far chase. A lone car keeps its own.
TEST(WorldTest, TheOtherCarsDustEndsAtFourTimesTheAlpha)
{
    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[3] = {&car, &car, &car};
    const struct
    {
        unsigned int count;
        VehicleCamera::eCameraType camera;
        float playerEnd;
        float otherEnd;
    } cases[] = {
        {1, VehicleCamera::TYPE_CHASE, 0.5f, 0.0f},
        {2, VehicleCamera::TYPE_CHASE, 1.0f, 4.0f},
        {3, VehicleCamera::TYPE_CHASE_FAR, 1.0f, 4.0f},
        {3, VehicleCamera::TYPE_WHEEL, 4.0f, 4.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count * 100 + c.camera);
        WorldTestPhysics physics;
        VehicleCamera cameras;
        World world;
        ASSERT_EQ(1u, world.Create(&stage, cars, c.count, 0));
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        cameras.Create();
        cameras.SwitchTo(c.camera, 1);
        world.SetCameras(&cameras);
        for (unsigned int i = 0; i < c.count; ++i)
            world.GetCar(i)->SetParticleAlphas(0.5f, 0.5f);
        world.Update(1.0f / 60.0f);
        EXPECT_FLOAT_EQ(c.playerEnd, world.GetPlayer()->GetParticleAlpha(0));
        EXPECT_FLOAT_EQ(c.count < 2 ? 0.5f : 1.0f, world.GetPlayer()->GetParticleAlpha(1));
        for (unsigned int i = 1; i < c.count; ++i)
        {
            EXPECT_FLOAT_EQ(c.otherEnd, world.GetCar(i)->GetParticleAlpha(0));
            EXPECT_FLOAT_EQ(1.0f, world.GetCar(i)->GetParticleAlpha(1));
        }
        world.SetCameras(nullptr);
        cameras.Destroy();
    }
}

// The stage is told it is seen from above only when the player races the
// top-down camera (this product never offers the camera choice first).
TEST(WorldTest, TheTrackIsSeenFromAboveOnlyUnderTheTopDownCamera)
{
    const NewSaveData save;
    GameSaveData& data = *g_pGameSaveDataManager->GetSaveData();
    const TrackDatabase::Stage stage = ShortStage();
    const struct
    {
        unsigned int camera, choiceShown, topDown;
    } cases[] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "camera " << c.camera << " choice shown " << c.choiceShown);
        data.GetOptions()->m_uCamera = c.camera;
        data.GetProgress()->m_uFlags = c.choiceShown ? 0x40000u : 0u;
        WorldTestPhysics physics;
        World world;
        ASSERT_EQ(1u, world.Create(&stage, nullptr, 0, 0));
        ASSERT_NE(nullptr, world.GetTrack());
        EXPECT_EQ(c.topDown, world.GetTrack()->m_uTopDownView);
    }
}

// Whether the ghost may show: the player's ghost option, outside
// championships and outside the race, graphics-detection, attract and
// tutorial game types (the challenges and free run show it). Read from the
// save data and the game type alone, so the stage need not finish loading.
TEST(WorldTest, TheGhostShowsWhereTheOptionAndTheGameTypeAllowIt)
{
    const NewSaveData save;
    GameSaveData& data = *g_pGameSaveDataManager->GetSaveData();
    const TrackDatabase::Stage stage = ShortStage();
    const struct
    {
        unsigned int gameType, option, lastGlobalType, enabled;
    } cases[] = {
        {0, 1, 0, 1},  {14, 1, 0, 1}, {9, 1, 0, 1},  {10, 1, 0, 1}, {7, 1, 0, 1}, {8, 1, 0, 0},
        {11, 1, 0, 0}, {12, 1, 0, 0}, {13, 1, 0, 0}, {0, 0, 0, 0},  {0, 1, 3, 0}, {0, 1, 2, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.gameType << " option " << c.option << " global "
                                        << c.lastGlobalType);
        data.GetOptions()->m_uSwitches[GameSaveDataOptions::OPTION_GHOST] = c.option;
        data.GetProgress()->SetLastGlobalGameType(c.lastGlobalType);
        WorldTestPhysics physics;
        World world;
        ASSERT_EQ(1u, world.Create(&stage, nullptr, 0, c.gameType));
        world.UpdateGhostEnabled();
        EXPECT_EQ(c.enabled, world.GetGhost().m_bEnabled);
    }
}

namespace
{
// Takes every debug line, label and shape of a frame instead of the screen.
class DebugCapture : public VehicleDebugText, public KeCollisionDebugRenderer
{
public:
    DebugCapture()
    {
        VehicleDebugText::ms_pCapture = this;
        KeCollisionDebugRenderer::ms_renderer = this;
    }
    ~DebugCapture() override
    {
        VehicleDebugText::ms_pCapture = nullptr;
        KeCollisionDebugRenderer::ms_renderer = nullptr;
    }
    void OnLine(const char* text) override { lines.emplace_back(text); }
    void OnText3D(const char* text, const KeVector4&, const VehicleDebugText::Colour&) override { lines.emplace_back(text); }
    void KeCollisionDebugPushMaterial(unsigned int) override {}
    void KeCollisionDebugPopMaterial() override {}
    void KeCollisionDebugAxis(const KeMatrix4&, const KeCollisionDebugRenderer::Colour&, float) override { ++shapes; }
    void KeCollisionDebugBox(const KeMatrix4&, const KeVector4&, const KeCollisionDebugRenderer::Colour&) override
    {
        ++shapes;
    }
    void KeCollisionDebugQuad(const KeVector4*, const KeCollisionDebugRenderer::Colour&) override { ++shapes; }
    void KeCollisionDebugSphere(const KeMatrix4&, float, const KeCollisionDebugRenderer::Colour&) override { ++shapes; }

    unsigned int Count(const std::string& line) const
    {
        return unsigned(std::count(lines.begin(), lines.end(), line));
    }

    std::vector<std::string> lines;
    unsigned int shapes = 0;
};

// Sets a debug switch by its exposed path for one scope.
class DebugSwitch
{
public:
    DebugSwitch(const char* path, bool on)
    {
        KeExposedVarsVariable* v = KeExposedVarsManager::GetInstance()->FindVariable(path);
        EXPECT_NE(nullptr, v) << path;
        m_value = v ? static_cast<bool*>(v->m_pValue) : &m_dummy;
        m_old = *m_value;
        *m_value = on;
    }
    ~DebugSwitch() { *m_value = m_old; }

private:
    bool* m_value;
    bool m_old = false;
    bool m_dummy = false;
};

std::string DistanceLine(Vehicle& car)
{
    char text[64];
    std::snprintf(text, sizeof(text), "m_fDistanceAlongTrack: %.2f", double(car.GetStats().m_fDistanceAlongTrack));
    return text;
}
}  // namespace

TEST(WorldTest, RaceDebugDrawingListsOnlyThePlayersCarAndNothingWhenSwitchedOff)
{
    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[2] = {&car, &car};
    WorldTestPhysics physics;
    World world;

    // Before the stage has loaded there is nothing to draw, and no crash.
    DebugCapture capture;
    {
        DebugSwitch stats("Game/Services/Stats/Render Debug", true);
        world.RenderDebug();
        ASSERT_EQ(1u, world.Create(&stage, cars, 2, 0));
        world.RenderDebug();
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
    }
    EXPECT_TRUE(capture.lines.empty());
    ASSERT_EQ(2u, world.GetCarCount());
    world.ResetRace();
    world.OnGameGo();
    for (unsigned int i = 0; i < 30; ++i)
        RunWorldFrame(world);
    world.Update(k_WORLD_TEST_FRAME);
    // The second car starts behind the player, so its listing would differ.
    const std::string playerLine = DistanceLine(*world.GetPlayer());
    const std::string otherLine = DistanceLine(*world.GetCar(1));
    ASSERT_NE(playerLine, otherLine);

    {
        DebugSwitch stats("Game/Services/Stats/Render Debug", true);
        VehicleDebugText::NewFrame();
        world.RenderDebug();
    }
    EXPECT_EQ(1u, capture.Count("-- Service Stats--"));
    EXPECT_EQ(1u, capture.Count(playerLine));
    EXPECT_EQ(0u, capture.Count(otherLine));

    capture.lines.clear();
    capture.shapes = 0;
    {
        DebugSwitch stats("Game/Services/Stats/Render Debug", false);
        DebugSwitch collision("Game/Services/Collision/Render Debug", false);
        DebugSwitch damage("Game/Services/Damage/Render Debug", false);
        DebugSwitch coDriver("Game/Services/CoDriver/Render Debug", false);
        DebugSwitch ghost("Game/Services/Ghost/Show Debug", false);
        VehicleDebugText::NewFrame();
        world.RenderDebug();
    }
    EXPECT_TRUE(capture.lines.empty());
    EXPECT_EQ(0u, capture.shapes);
}

// The rain falls only while the race runs, and takes the view's motion only
// over frames the physics moved (a developer's single step while paused
// counts): otherwise a paused race would lean the rain at the last speed.
TEST(WorldTest, TheRainFallsWhileTheRaceRunsAndLeansOnlyOverPhysicsSteps)
{
    const TrackDatabase::Stage stage = ShortStage();
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&car};
    WorldTestPhysics physics;
    World world;
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    StyleWeatherConeNode* rain = world.GetWeatherCone();
    ASSERT_NE(nullptr, rain);
    KePhysicsWorld& steps = *world.GetPhysicsWorld();
    world.m_uPauseAllowed = 1;
    const struct
    {
        const char* what;
        unsigned int paused;
        unsigned int stepped;
        unsigned int falls;
        unsigned int leans;
    } cases[] = {
        {"running", 0, 0, 1, 1},
        {"paused", 1, 0, 0, 0},
        {"paused, one step", 1, 1, 0, 1},
        {"resumed", 0, 0, 1, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.paused && !world.m_uPaused)
            world.Pause(1);
        if (!c.paused && world.m_uPaused)
            world.Resume(0.0f);
        steps.m_uStepped = c.stepped;
        rain->m_sample = 0;
        world.Update(k_WORLD_TEST_FRAME);
        EXPECT_EQ(c.falls, rain->m_update);
        EXPECT_EQ(c.leans, rain->m_sample);
    }
    steps.m_uStepped = 0;
}

// The developer's lighting tuning reaches the running race: the cars' head
// lights take the lighting's strength when it changes and at every restart,
// and a lighting chosen for the stage becomes the stage's. A restart also
// puts back what the race moved in the scene since it was built.
TEST(WorldTest, LightingChangesReachTheHeadLightsAndARestartPutsTheSceneBack)
{
    LightingDatabase::Open();
    g_pLightingDatabase->ParseFile("no such lighting table");
    LightingDatabase::LightingDef night;
    night.m_name = "night";
    night.m_fHeadlightIntensity = 0.8f;
    {
        TrackDatabase::Stage stage = ShortStage();
        stage.m_pLighting = &night;
        const VehicleDatabase::Car car = WorldTestCar();
        const VehicleDatabase::Car* cars[2] = {&car, &car};
        WorldTestPhysics physics;
        World world;
        ASSERT_EQ(&world, g_pLightingDatabase->GetListener());
        ASSERT_EQ(1u, world.Create(&stage, cars, 2, 0));
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        KeCoreRefPtr<KeSceneNodeTransform> prop(KeCoreAllocator::New<KeSceneNodeTransform>());
        KeMatrix4 placed;
        placed.r[3] = KeVector4(3.0f, 0.0f, 7.0f, 1.0f);
        prop->SetLocalTransform(placed);
        scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(prop.Get()));
        world.AddToScene(scene.Get());
        world.PostCreate();

        g_pLightingDatabase->GetListener()->OnLightingChanged();
        for (unsigned int i = 0; i < world.GetCarCount(); ++i)
            EXPECT_FLOAT_EQ(0.8f, world.GetCar(i)->GetHeadLightMul());

        KeMatrix4 knocked;
        knocked.r[3] = KeVector4(-20.0f, 4.0f, 1.0f, 1.0f);
        prop->SetLocalTransform(knocked);
        night.m_fHeadlightIntensity = 0.3f;
        world.OnRestart();
        EXPECT_FLOAT_EQ(7.0f, prop->GetLocalTransform().r[3].z);
        EXPECT_FLOAT_EQ(3.0f, prop->GetLocalTransform().r[3].x);
        for (unsigned int i = 0; i < world.GetCarCount(); ++i)
            EXPECT_FLOAT_EQ(0.3f, world.GetCar(i)->GetHeadLightMul());

        LightingDatabase::LightingDef* day = g_pLightingDatabase->GetLighting(KeStringT<char>("default"));
        ASSERT_NE(nullptr, day);
        g_pLightingDatabase->GetListener()->OnLightingSet(day);
        EXPECT_EQ(day, stage.m_pLighting);
        world.AddToScene(nullptr);
    }
    EXPECT_EQ(nullptr, g_pLightingDatabase->GetListener()) << "a closed race no longer listens";
    LightingDatabase::Close();
}

// A car's sounds come from its pack (an opponent's reduced set); an opponent
// whose pack did not load sounds like the first car of the race, whose full
// set is always loaded, rather than staying silent.
TEST(WorldTest, AnOpponentWithoutItsSoundPackSoundsLikeTheFirstCar)
{
    KeFileManager::Open(KeFileManagerParams());
    KeResourceManager::Open(KeResourceManagerParams());
    g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    for (const char* low : {"hatch_audio_low.wav", "no_such_audio_low.wav"})
    {
        SCOPED_TRACE(low);
        const TrackDatabase::Stage stage = WorldTestStage("Stage 1");
        VehicleDatabase::Car player = WorldTestCar();
        player.m_audioSetupName = "hatch_audio.wav";
        VehicleDatabase::Car opponent = WorldTestCar();
        opponent.m_lowAudioSetupName = low;
        const VehicleDatabase::Car* cars[2] = {&player, &opponent};
        WorldTestPhysics physics;
        {
            World world;
            ASSERT_EQ(1u, world.Create(&stage, cars, 2, 0));
            ASSERT_EQ(1u, world.WaitForLoadBlocking());
            ASSERT_EQ(2u, world.GetCarCount());
            for (unsigned int i = 0; i < 2; ++i)
            {
                VehicleServiceSet* services = world.GetCar(i)->GetServices();
                ASSERT_NE(nullptr, services);
                ASSERT_NE(nullptr, services->GetAudio());
                EXPECT_EQ(i, services->GetAudio()->GetReduced()) << "car " << i;
                EXPECT_LT(0u, services->GetAudio()->GetLayers(VehicleAudio::LAYERS_ENGINE_ON).GetCount())
                    << "car " << i << " has no engine sound";
            }
        }
        g_pKeResourceManager->UnloadAllResources();
        g_pKeResourceManager->Update();
    }
    KeResourceManager::Close();
    KeFileManager::Close();
}

// The drawn racing line follows the product's switch for it; a world built
// without the application (tools, tests) draws one.
TEST(WorldTest, TheRacingLineFollowsTheProductsSwitch)
{
    const TrackDatabase::Stage stage = WorldTestStage("Stage 1");
    const VehicleDatabase::Car car = WorldTestCar();
    const VehicleDatabase::Car* cars[1] = {&car};
    for (const float word : {1.0f, 0.0f})
    {
        SCOPED_TRACE(word);
        KeRacingGameApp app;
        app.m_setup.m_fValues[12] = word;
        WorldTestPhysics physics;
        World world;
        ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        EXPECT_EQ(word != 0.0f, world.GetRacingLine() != nullptr);
        world.UpdateSettings();
    }
}
