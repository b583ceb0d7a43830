// Every stage of the game's tables raced by the AI on the player's car, with
// the product's own setup, the race mode's pacing and without drawing, as a
// headless run of the program races them. A line a stage tells how far past
// the road's edge the car's centre went, its respots, the hits it took from
// anything but the ground, and its time. The AI holds the road when its centre
// stays within a metre of the edge (the wheels may cut a kerb) and it is never
// put back on the road.

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/flow/GameDatabase.h"
#include "game/flow/HeadlessScene.h"
#include "game/flow/KeRacingGameSetup.h"
#include "game/flow/RaceManager.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TSOResources.h"
#include "game/track/TrackDatabase.h"
#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/vehicle/KeCar.h"
#include "game/track/Track.h"
#include "game/track/TrackCollision.h"
#include "game/track/TrackFenceRenderableNode.h"
#include "game/track/TrackRumbleStripNode.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleCameraSubject.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerInput.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "tests/game/flow/WorldTestFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// A stage that takes longer than this (s) is a car lost, not a slow one.
constexpr float k_MAX_SECONDS = 400.0f;
// A free run has no finish: it is driven for this long (s).
constexpr float k_FREE_RUN_SECONDS = 60.0f;
// The difficulty whose AI level paces the car (the hardest).
constexpr unsigned int k_DIFFICULTY = 3;
// The headless scene's picture, pixels: nothing is drawn into it.
constexpr unsigned int k_SCENE_WIDTH = 64;
constexpr unsigned int k_SCENE_HEIGHT = 48;
// m the car's centre may go past the road's edge.
constexpr float k_MAX_PAST_EDGE = 1.0f;

struct StageRun
{
    float m_fWorstPastEdge = 0.0f;  // m, the largest distance of the car's centre past the road's edge
    float m_fWorstAt = 0.0f;        // m from the start line where it happened
    unsigned int m_uRespots = 0;
    unsigned int m_uImpacts = 0;    // frames with a new hit on anything but the ground
    float m_fTime = 0.0f;           // s from "go"
    unsigned int m_bFinished = 0;
    unsigned int m_bLoaded = 0;
};

// The game's databases as the program opens them, from the packs the build
// compiled, with the product's setup applied first.
class RaceEveryStageTest : public ::testing::TestWithParam<unsigned int>
{
protected:
    void SetUp() override
    {
        m_setup.SetAsKestaVuvaz2();
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        // The side objects' entities (trees, cones) and their collision are
        // made through the scene, which a run that draws nothing still has.
        std::string error;
        m_scene = HeadlessScene::Open(k_SCENE_WIDTH, k_SCENE_HEIGHT, error);
        EXPECT_EQ(1u, m_scene) << error;
        GameDatabase::Open();
        while (g_pGameDatabase && !g_pGameDatabase->UpdateLoading())
            g_pKeResourceManager->Update();
    }
    void TearDown() override
    {
        GameDatabase::Close();
        if (g_pKeSceneManager)
            KeSceneManager::Close();
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
        {
            g_pKeResourceManager->Update();
            if (g_pRenderManager)
                g_pRenderManager->Synchronise();
        }
        if (g_pRenderManager)
        {
            // The unregistration tasks free the GPU copies at the hand-shakes.
            g_pRenderManager->Flush();
            KeModelManager::Close();
            KeRenderManager::Close();
        }
        KeResourceManager::Close();
        KeFileManager::Close();
    }

    // As the race modes decide it: a circuit by its laps, a point-to-point
    // stage by its finish line, a free run by the clock.
    static unsigned int Finished(const TrackDatabase::Stage& stage, const ServiceStats& stats)
    {
        if (stage.m_gameType == StateModeTypes::FREERUN)
            return stats.m_fTimer >= k_FREE_RUN_SECONDS ? 1u : 0u;
        if (stage.m_looped)
            return stats.m_uLap > stats.m_uNumLaps ? 1u : 0u;
        return stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack < 0.0f ? 1u : 0u;
    }

    // One stage, the AI driving the player's car from the grid to the finish.
    static StageRun Race(const TrackDatabase::Stage& stage, const VehicleDatabase::Car& car)
    {
        StageRun run;
        WorldTestPhysics physics;
        World world;
        const VehicleDatabase::Car* cars[1] = {&car};
        if (!world.Create(&stage, cars, 1, stage.m_gameType) || !world.WaitForLoadBlocking() ||
            world.GetLoadFailed() || world.GetCarCount() != 1)
            return run;
        run.m_bLoaded = 1;
        Vehicle& player = *world.GetPlayer();
        // The race mode's pacing as a headless run has it: the AI forced onto
        // the player's car and a fixed seed.
        RaceManager::ms_forceAI.m_value = true;
        RaceManager pacing;
        pacing.Seed(0);
        pacing.SetWorld(&world);
        world.ResetRace();
        pacing.OnRestart();
        player.SetupCarDifficulty(k_DIFFICULTY);
        pacing.m_fStageAILevel = stage.m_fAILevels[k_DIFFICULTY];
        world.OnGameGo();
        pacing.OnGameGo();
        const ServiceStats& stats = player.GetStats();
        const ServiceCollisionListener* listener =
            player.GetServices() ? player.GetServices()->GetCollisionListener() : nullptr;
        float lastImpact = listener ? listener->m_fCollisionRatioLastTime : 0.0f;
        const unsigned int maxFrames = unsigned(k_MAX_SECONDS * 60.0f);
        for (unsigned int frame = 0; frame < maxFrames && !Finished(stage, stats); ++frame)
        {
            RunWorldFrame(world);
            pacing.Update(k_WORLD_TEST_FRAME);
            const float past = player.GetTracker().m_fOutsideDistance;
            if (past > run.m_fWorstPastEdge)
            {
                run.m_fWorstPastEdge = past;
                run.m_fWorstAt = stats.m_fDistanceAlongTrack - world.GetStartLineDistance();
            }
            // The listener keeps the ratio of the last hit on anything but the
            // ground: a new one is a new hit.
            if (listener && listener->m_fCollisionRatioLastTime != lastImpact)
            {
                lastImpact = listener->m_fCollisionRatioLastTime;
                ++run.m_uImpacts;
            }
        }
        run.m_bFinished = Finished(stage, stats);
        run.m_fTime = stats.m_fTimer;
        run.m_uRespots = player.GetRespotCount();
        pacing.SetWorld(nullptr);
        return run;
    }

    // The stage's line of figures.
    static std::string Line(unsigned int rally, unsigned int stage, const StageRun& run)
    {
        char line[200];
        std::snprintf(line, sizeof(line),
                      "rally %u stage %u: worst %.2f m past the edge at %.0f m, respots %u, impacts %u, time %.2f s%s\n",
                      rally, stage, double(run.m_fWorstPastEdge), double(run.m_fWorstAt), run.m_uRespots,
                      run.m_uImpacts, double(run.m_fTime), run.m_bFinished ? "" : ", no finish");
        return line;
    }

    // The car a new player drives.
    static const VehicleDatabase::Car& PlayersCar() { return g_pVehicleDatabase->m_cars[0]; }

    KeRacingGameSetup m_setup;
    unsigned int m_scene = 0;
};
}  // namespace

// Every stage of one rally (the parameter) is driven to its finish on the
// road.
TEST_P(RaceEveryStageTest, TheAIDrivesEveryStageOfTheRallyToItsFinish)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    ASSERT_NE(nullptr, g_pVehicleDatabase);
    ASSERT_LT(0u, g_pVehicleDatabase->m_cars.GetCount());
    ASSERT_LT(GetParam(), g_pTrackDatabase->GetNumRallies());
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(GetParam());
    for (unsigned int s = 0; s < rally.m_stages.GetCount(); ++s)
    {
        SCOPED_TRACE(::testing::Message() << "rally " << GetParam() << " stage " << s);
        const StageRun run = Race(rally.m_stages[s], PlayersCar());
        std::fputs(Line(GetParam(), s, run).c_str(), stdout);
        std::fflush(stdout);
        ASSERT_EQ(1u, run.m_bLoaded);
        EXPECT_EQ(1u, run.m_bFinished);
        EXPECT_GE(k_MAX_PAST_EDGE, run.m_fWorstPastEdge);
        EXPECT_EQ(0u, run.m_uRespots);
    }
}

// Each rally races in a program of its own, so ctest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Rally0, RaceEveryStageTest, ::testing::Values(0u));
INSTANTIATE_TEST_SUITE_P(Rally1, RaceEveryStageTest, ::testing::Values(1u));
INSTANTIATE_TEST_SUITE_P(Rally2, RaceEveryStageTest, ::testing::Values(2u));
INSTANTIATE_TEST_SUITE_P(Rally3, RaceEveryStageTest, ::testing::Values(3u));
INSTANTIATE_TEST_SUITE_P(Rally4, RaceEveryStageTest, ::testing::Values(4u));
INSTANTIATE_TEST_SUITE_P(Rally5, RaceEveryStageTest, ::testing::Values(5u));

namespace
{
// The checks that take the tables whole: a program of their own.
class StageTablesTest : public RaceEveryStageTest
{
};
}  // namespace

// The first stage raced twice gives the same line, byte for byte.
TEST_P(StageTablesTest, TheSameStageGivesTheSameFiguresEveryRun)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    ASSERT_LT(0u, g_pTrackDatabase->GetNumRallies());
    const TrackDatabase::Stage& stage = g_pTrackDatabase->GetRally(0).m_stages[0];
    const std::string first = Line(0, 0, Race(stage, PlayersCar()));
    const std::string second = Line(0, 0, Race(stage, PlayersCar()));
    std::fputs(first.c_str(), stdout);
    EXPECT_EQ(first, second);
}

// Off the road is slower than on it: on every stage the ground beside the road
// grips less than either of its road surfaces, rolling and sliding.
TEST_P(StageTablesTest, TheGroundBesideEveryRoadGripsLessThanTheRoad)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    ASSERT_NE(nullptr, g_pStyleDatabase);
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
        for (unsigned int s = 0; s < rally.m_stages.GetCount(); ++s)
        {
            const TrackDatabase::Stage& stage = rally.m_stages[s];
            const StyleDatabase::SurfaceDef& ground = g_pStyleDatabase->GetTerrainStyle(stage.m_surfaceSet).m_surface;
            for (const KeStringT<char>* roadName : {&stage.m_roadSet, &stage.m_roadSet2})
            {
                SCOPED_TRACE(::testing::Message() << "rally " << r << " stage " << s << ": terrain \""
                                                  << stage.m_surfaceSet.GetText() << "\" beside road \""
                                                  << roadName->GetText() << "\"");
                const StyleDatabase::SurfaceDef& road = g_pStyleDatabase->GetRoadStyle(*roadName).m_surface;
                EXPECT_GT(road.m_fFriction, ground.m_fFriction);
                EXPECT_GT(road.m_fFrictionSlide, ground.m_fFrictionSlide);
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Tables, StageTablesTest, ::testing::Values(0u));

namespace
{
// A part of a scenery collision mesh (one section of it) standing between
// minAcross and maxAcross metres from the stage's centre line, 50 m or more
// past the start, with the centre-line point nearest it. 0 when none is.
unsigned int FindSceneryBesideTheRoad(const World& world, const KeCollisionObject& object, float minAcross,
                                      float maxAcross, KeVector4& outTarget, KeVector4& outFrom)
{
    const KeCollisionShapeMesh* mesh = static_cast<const KeCollisionShapeMesh*>(object.GetShape());
    const KeAITrackSplineResource* centre = world.GetTrack()->m_ai.m_spline.Get();
    if (!mesh || !centre)
        return 0;
    for (unsigned int section = 0; section < mesh->GetSectionCount(); ++section)
    {
        const KeVector4 c = mesh->GetSectionAABB(section).centre;
        float nearest = 1.0e30f;
        unsigned int nearestEntry = 0;
        for (unsigned int e = 0; e < centre->m_uNumEntries; ++e)
        {
            const KeVector4 d = c - centre->m_pEntries[e].m_mCentreLine.r[3];
            const float across = d.x * d.x + d.z * d.z;
            if (across < nearest)
            {
                nearest = across;
                nearestEntry = e;
            }
        }
        const KeAITrackSplineResourceEntry& entry = centre->m_pEntries[nearestEntry];
        if (entry.m_fStartDistance > world.GetStartLineDistance() + 50.0f && nearest > minAcross * minAcross &&
            nearest < maxAcross * maxAcross)
        {
            outTarget = c;
            outFrom = entry.m_mCentreLine.r[3];
            return 1;
        }
    }
    return 0;
}

// The unit direction from one point to another across the ground, and the
// distance.
float FlatDirection(const KeVector4& from, const KeVector4& to, KeVector4& outDir)
{
    KeVector4 d = to - from;
    d.y = 0.0f;
    d.w = 0.0f;
    const float length = std::sqrt(d.Dot3(d));
    outDir = d * (1.0f / length);
    return length;
}

// Puts the car on from, facing dir at speedMph, on a steady part throttle
// with no one steering.
void AimTheCar(World& world, const KeVector4& from, const KeVector4& dir, float speedMph)
{
    Vehicle& car = *world.GetPlayer();
    KeMatrix4 start;
    start.r[2] = dir;
    start.r[0] = KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(dir);
    start.r[3] = from + KeVector4(0.0f, 0.5f, 0.0f, 0.0f);
    start.r[3].w = 1.0f;
    car.ResetAtTransform(start, speedMph);
    VehicleControllerInput input;
    input.m_fAccelerate = 0.5f;
    car.GetController().SetType(VehicleController::TYPE_NONE);
    car.GetController().SetInput(input);
    world.OnGameGo();
}

// Runs the aimed car for some frames: how far it got along dir from from,
// across the ground, and how many impacts it had (only on material when that
// is not 0).
struct DriveInto
{
    float m_furthest = 0.0f;
    unsigned int m_hits = 0;
};
DriveInto DriveFor(World& world, const KeVector4& from, const KeVector4& dir, unsigned int frames,
                   unsigned int material)
{
    Vehicle& car = *world.GetPlayer();
    const ServiceCollisionListener* listener = car.GetServices()->GetCollisionListener();
    DriveInto out;
    EXPECT_NE(nullptr, listener);
    if (!listener)
        return out;
    float lastImpact = listener->m_fCollisionRatioLastTime;
    for (unsigned int frame = 0; frame < frames; ++frame)
    {
        RunWorldFrame(world);
        const KeVector4 p = car.GetCar()->GetWorldTransform().r[3] - from;
        out.m_furthest = std::max(out.m_furthest, dir.Dot3(KeVector4(p.x, 0.0f, p.z, 0.0f)));
        if (listener->m_fCollisionRatioLastTime != lastImpact &&
            (material == 0 || listener->m_uLastCollisionMaterialType == material))
            ++out.m_hits;
        lastImpact = listener->m_fCollisionRatioLastTime;
    }
    return out;
}
}  // namespace

// The stage's fences stand in the world the race drives in, drawn or not: a
// car sent across the verge at one is stopped short of it with a hit on the
// fence counted, and a ray along its path, the cameras' query, ends at the
// fence.
TEST_P(StageTablesTest, AFenceStopsACarInTheRaceAndBlocksTheCamerasView)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    const TrackDatabase::Stage& stage = g_pTrackDatabase->GetRally(0).m_stages[0];
    WorldTestPhysics physics;
    World world;
    const VehicleDatabase::Car* cars[1] = {&PlayersCar()};
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, stage.m_gameType));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(0u, world.GetLoadFailed());
    const Track& track = *world.GetTrack();
    ASSERT_NE(nullptr, track.m_pFences.Get());
    ASSERT_NE(nullptr, track.m_pFences->GetCollisionObject());
    KeVector4 target, from, dir;
    ASSERT_EQ(1u, FindSceneryBesideTheRoad(world, *track.m_pFences->GetCollisionObject(), 6.0f, 25.0f, target, from))
        << "no fence beside the road";
    const float toFence = FlatDirection(from, target, dir);
    // The cameras' ray along the car's path stops at the fence: beyond the
    // road, no further than the fence's part.
    Vehicle& car = *world.GetPlayer();
    VehicleCameraSubject subject(car);
    VehicleCamera cameras;
    cameras.SetSubject(&subject);
    cameras.AddToWorld(g_pPhysicsManager->GetWorld());
    const KeVector4 eye = from + KeVector4(0.0f, 0.8f, 0.0f, 0.0f);
    KeVector4 hit, normal;
    ASSERT_EQ(1u, cameras.RayCast(eye, dir * (toFence + 10.0f), hit, normal));
    const KeVector4 seen = hit - eye;
    const float fenceAt = std::sqrt(seen.x * seen.x + seen.z * seen.z);
    EXPECT_LT(5.0f, fenceAt);
    EXPECT_GT(toFence + 1.0f, fenceAt);
    cameras.AddToWorld(nullptr);
    // The car, on the centre line facing the fence at 30 mph.
    AimTheCar(world, from, dir, 30.0f);
    const DriveInto drive = DriveFor(world, from, dir, 240, TrackFenceRenderableNode::k_MATERIAL_ID);
    const float furthest = drive.m_furthest;
    const unsigned int hits = drive.m_hits;
    std::printf("fence %.1f m from the centre line: the car got %.1f m, %u hits on it\n", double(fenceAt),
                double(furthest), hits);
    EXPECT_GT(fenceAt, furthest);
    EXPECT_LT(0u, hits);
}

// The kerbs of the first stage that has them lie in the world the race drives
// in, drawn or not: a car sent across one rolls a wheel over it, and a ray
// down onto it meets it.
TEST_P(StageTablesTest, AKerbLiesUnderTheWheelsInTheRace)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    ASSERT_NE(nullptr, g_pStyleDatabase);
    const TrackDatabase::Stage* found = nullptr;
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies() && !found; ++r)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
        for (unsigned int s = 0; s < rally.m_stages.GetCount() && !found; ++s)
        {
            if (g_pStyleDatabase->GetRumbleStripStyle(rally.m_stages[s].m_rumbleSet).m_fChance > 0.0f)
                found = &rally.m_stages[s];
        }
    }
    ASSERT_NE(nullptr, found) << "no stage has kerbs";
    const TrackDatabase::Stage& stage = *found;
    WorldTestPhysics physics;
    World world;
    const VehicleDatabase::Car* cars[1] = {&PlayersCar()};
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, stage.m_gameType));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(0u, world.GetLoadFailed());
    const Track& track = *world.GetTrack();
    ASSERT_NE(nullptr, track.m_pRumbleStrips.Get());
    const KeCollisionObject* kerbs = track.m_pRumbleStrips->GetCollisionObject();
    ASSERT_NE(nullptr, kerbs);
    KeVector4 target, from, dir;
    ASSERT_EQ(1u, FindSceneryBesideTheRoad(world, *kerbs, 2.0f, 8.0f, target, from)) << "no kerb beside the road";
    FlatDirection(from, target, dir);
    // Straight down onto the kerb, as the wheels look for the ground.
    Vehicle& car = *world.GetPlayer();
    VehicleCameraSubject subject(car);
    VehicleCamera cameras;
    cameras.SetSubject(&subject);
    cameras.AddToWorld(g_pPhysicsManager->GetWorld());
    KeVector4 hit, normal;
    ASSERT_EQ(1u, cameras.RayCast(target + KeVector4(0.0f, 2.0f, 0.0f, 0.0f), KeVector4(0.0f, -4.0f, 0.0f, 0.0f),
                                  hit, normal));
    EXPECT_GT(0.2f, std::fabs(hit.y - target.y));
    cameras.AddToWorld(nullptr);
    AimTheCar(world, from, dir, 20.0f);
    unsigned int onKerb = 0;
    for (unsigned int frame = 0; frame < 120 && !onKerb; ++frame)
    {
        RunWorldFrame(world);
        for (const KeCarWheel& wheel : car.GetCar()->m_wheels)
            onKerb |= wheel.InContact() && wheel.m_surfaceId == TrackCollision::k_MATERIAL_RUMBLE ? 1u : 0u;
    }
    EXPECT_EQ(1u, onKerb);
}

namespace
{
// The first thing a ray from start along displacement meets in the race's
// world other than the stage's ground; null for nothing.
const KeCollisionObject* FirstAboveTheGround(const World& world, const KeVector4& start, const KeVector4& displacement)
{
    KeCollisionRayCastResult results[32];
    KeCollisionRay ray;
    ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    ray.SetResultPointers(results, 32);
    g_pPhysicsManager->GetWorld()->GetCollisionWorld().Add(&ray);
    ray.RayCast(start, displacement, 0xFFFFFFFFu, nullptr, 0);
    const KeCollisionObject* first = nullptr;
    for (unsigned int i = 0; i < ray.GetHitCount() && i < 32 && !first; ++i)
    {
        if (results[i].m_hitFlag && results[i].m_pObject != world.GetTrack()->m_collision.GetObject())
            first = results[i].m_pObject;
    }
    ray.GetWorld()->Remove(&ray);
    return first;
}

// A tree of the stage's roadside standing between minAcross and maxAcross
// metres from the centre line, 50 m or more past the start, with nothing but
// the ground between its trunk and the centre-line point nearest it: the tree
// and that point. 0 when none does.
unsigned int FindTreeBesideTheRoad(const World& world, float minAcross, float maxAcross, KeVector4& outTree,
                                   KeVector4& outFrom)
{
    const TrackSideObjectsNode* side = world.GetTrack()->GetSideObjects();
    const KeAITrackSplineResource* centre = world.GetTrack()->m_ai.m_spline.Get();
    const TSOResources resources;
    const KeSceneNodeDefEntity* trees[2] = {resources.FindEntity("terrainobjects.entity.pine"),
                                            resources.FindEntity("terrainobjects.entity.broadleaf")};
    if (!side || !centre)
        return 0;
    for (unsigned int s = 0; s < side->GetSectionCount(); ++s)
    {
        const TrackSideObjectsSection& section = side->GetSectionAt(s);
        for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
        {
            const TrackSideObjectsSection::Entry& entry = section.GetEntry(e);
            KeSceneNodeEntity* entity = entry.m_entity.Get();
            if (!entity || !entry.m_pDefinition ||
                (entry.m_pDefinition != trees[0] && entry.m_pDefinition != trees[1]))
                continue;
            for (unsigned int i = 0; i < entity->GetInstanceCount() && i < entry.m_matrices.GetCount(); ++i)
            {
                const unsigned int first = entity->GetInstance(i).m_uFirstNode;
                const KeCollisionObject* trunk = nullptr;
                for (unsigned int r = 0; r < entry.m_pDefinition->GetRecordCount() && !trunk; ++r)
                    trunk = entity->GetNode(first + r).m_pCollision;
                const KeVector4 tree = entry.m_matrices[i].r[3];
                const unsigned int nearest = centre->GetClosestEntry(tree);
                if (!trunk || nearest >= centre->m_uNumEntries)
                    continue;
                const KeAITrackSplineResourceEntry& at = centre->m_pEntries[nearest];
                KeVector4 d = tree - at.m_mCentreLine.r[3];
                d.y = 0.0f;
                d.w = 0.0f;
                const float across = std::sqrt(d.Dot3(d));
                if (at.m_fStartDistance < world.GetStartLineDistance() + 50.0f || across < minAcross ||
                    across > maxAcross)
                    continue;
                // At the trunk's height: the ground between may rise or fall.
                const KeVector4 eye(at.m_mCentreLine.r[3].x, tree.y + 1.0f, at.m_mCentreLine.r[3].z, 1.0f);
                if (FirstAboveTheGround(world, eye, d * ((across + 5.0f) / across)) != trunk)
                    continue;
                outTree = tree;
                outFrom = at.m_mCentreLine.r[3];
                return 1;
            }
        }
    }
    return 0;
}
}  // namespace

// The roadside trees stand in the world the race drives in, drawn or not: a
// ray from the road meets a trunk, and a car sent off the road at it is
// stopped short of it with a hit counted.
TEST_P(StageTablesTest, ATreeStopsACarInARaceThatDrawsNothing)
{
    ASSERT_NE(nullptr, g_pTrackDatabase);
    const TrackDatabase::Stage& stage = g_pTrackDatabase->GetRally(0).m_stages[0];
    ASSERT_EQ(1u, m_scene);
    WorldTestPhysics physics;
    World world;
    const VehicleDatabase::Car* cars[1] = {&PlayersCar()};
    ASSERT_EQ(1u, world.Create(&stage, cars, 1, stage.m_gameType));
    ASSERT_EQ(1u, world.WaitForLoadBlocking());
    ASSERT_EQ(0u, world.GetLoadFailed());
    KeVector4 tree, from, dir;
    ASSERT_EQ(1u, FindTreeBesideTheRoad(world, 8.0f, 30.0f, tree, from)) << "no tree in sight of the road";
    const float toTree = FlatDirection(from, tree, dir);
    // The car on the ground 8 m short of the trunk, on the clear line from the
    // road, so that nothing but the tree is in its way.
    KeVector4 start = tree - dir * 8.0f;
    start.w = 1.0f;
    AimTheCar(world, start, dir, 20.0f);
    const DriveInto drive = DriveFor(world, from, dir, 180, 0);
    const float furthest = drive.m_furthest;
    const unsigned int hits = drive.m_hits;
    std::printf("tree %.1f m from the centre line: the car got %.1f m, %u hits\n", double(toTree),
                double(furthest), hits);
    EXPECT_GT(toTree, furthest);
    EXPECT_LT(0u, hits);
}
