// Every stage of the game's tables raced by the AI on the player's car, with
// the product's own setup, the race mode's pacing and without drawing, as a
// headless run of the program races them. A line a stage tells how far past
// the road's edge the car's centre went, its respots, the hits it took from
// anything but the ground, and its time.

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/flow/GameDatabase.h"
#include "game/flow/KeRacingGameSetup.h"
#include "game/flow/RaceManager.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "tests/game/flow/WorldTestFrame.h"

#include <gtest/gtest.h>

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

struct StageRun
{
    float m_fWorstPastEdge = 0.0f;  // m, the largest distance of the car's centre past the road's edge
    float m_fWorstAt = 0.0f;        // m from the start line where it happened
    unsigned int m_uRespots = 0;
    unsigned int m_uImpacts = 0;    // frames that began a hit on anything but the ground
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
        GameDatabase::Open();
        while (g_pGameDatabase && !g_pGameDatabase->UpdateLoading())
            g_pKeResourceManager->Update();
    }
    void TearDown() override
    {
        GameDatabase::Close();
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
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
        unsigned int touching = 0;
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
            const unsigned int now = listener && listener->m_fCollisionRatio > 0.0f ? 1u : 0u;
            run.m_uImpacts += now && !touching ? 1u : 0u;
            touching = now;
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
};
}  // namespace

// Every stage of one rally (the parameter) is driven to its finish.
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
