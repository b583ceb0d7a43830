// The race mode drives its AI pacing: a mode past its loading on a world of
// three cars (the player's and two opponents) on a short stage, restarted,
// counted down and released as the race-flow states would, then run frame
// by frame.
#include "game/flow/StateModeBase.h"

#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/particle/KeParticleManager.h"
#include "game/flow/StateModeTypes.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/Track.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleController.h"
#include "engine/camera/KeCameraTopDown.h"
#include "tests/game/flow/WorldTestFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
class PacedMode : public StateModeBase
{
public:
    PacedMode() { m_uLoadPhase = PHASE_RUNNING; }
    void OnEnter() override {}
    // One running frame of 1/60 s, as the game's machine gives it.
    void Frame()
    {
        m_fFrameTime = k_WORLD_TEST_FRAME;
        OnUpdate();
    }
};

// Puts back the switch a test turned.
struct ForceAIScope
{
    ~ForceAIScope() { RaceManager::SetForceAI(0); }
};

class StateModeBasePacingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        KeParticleManager::Open();
        World::ms_uNoView = 1;
        RegisterFlowStates();
        m_stage = WorldTestStage("Pacing stage");
        for (unsigned int d = 0; d < 4; ++d)
            m_stage.m_fAILevels[d] = 0.6f + 0.1f * float(d);
        m_car = WorldTestCar();
        m_params.m_pStage = &m_stage;
        m_params.m_pCar = &m_car;
        m_params.m_eGameType = StateModeTypes::RACE;
    }
    void TearDown() override
    {
        m_mode.reset();
        World::Close();
        World::ms_uNoView = 0;
        KeParticleManager::Close();
        GameSaveDataManager::Close();
    }
    // The world built as the mode's load builds it, the mode restarted on it.
    void Build(unsigned int gameType = StateModeTypes::RACE, VehicleCamera* cameras = nullptr)
    {
        m_params.m_eGameType = StateModeTypes::eGameType(gameType);
        World::Open(m_params);
        ASSERT_NE(nullptr, g_pWorld);
        g_pWorld->GetTrackForLoad()->StartLoading(nullptr);
        while (g_pWorld->GetTrack()->GetLoadStage() < Track::LOAD_DONE)
            KeCoreThread_Platform::SleepSlot(1);
        g_pWorld->Create();
        for (unsigned int i = 0; i < 2; ++i)
            ASSERT_NE(nullptr, g_pWorld->CreateVehicle(m_car, 1));
        g_pWorld->PostCreate();
        ASSERT_EQ(3u, g_pWorld->GetCarCount());
        m_mode.reset(new PacedMode());
        m_mode->SetParams(m_params);
        g_pWorld->m_pMode = m_mode.get();
        if (cameras)
            g_pWorld->SetCameras(cameras);
        m_mode->Restart();
    }
    // The countdown and "go"; the intro the restart asked for is dropped, so
    // the frames run the race alone.
    void Go()
    {
        m_mode->OnStartCountdown();
        m_mode->OnGameGo();
        m_mode->GetInnerMachine().Flush();
    }
    RaceManager& Pacing() { return m_mode->GetRaceManager(); }
    const RaceManager::RacerState& State(unsigned int car) { return *Pacing().GetState(car); }
    VehicleController& Controller(unsigned int car) { return g_pWorld->GetCar(car)->GetController(); }

    ForceAIScope m_forceAI;
    WorldTestPhysics m_physics;
    TrackDatabase::Stage m_stage;
    VehicleDatabase::Car m_car;
    GameParams m_params;
    std::unique_ptr<PacedMode> m_mode;
};
}  // namespace

// The restart holds every car on the grid, the player's driven by its person
// unless the AI is forced to drive it; "go" releases them all into the start.
TEST_F(StateModeBasePacingTest, RestartHoldsTheGridAndGoReleasesIt)
{
    for (const unsigned int forced : {0u, 1u})
    {
        SCOPED_TRACE(forced);
        RaceManager::SetForceAI(forced);
        Build();
        const VehicleController::eType player = forced ? VehicleController::TYPE_AI : VehicleController::TYPE_HUMAN;
        for (unsigned int car = 0; car < 3; ++car)
        {
            SCOPED_TRACE(car);
            EXPECT_EQ(car == 0 ? player : VehicleController::TYPE_AI, Controller(car).GetType());
            EXPECT_EQ(RaceManager::PHASE_GRID, State(car).m_uPhase);
            EXPECT_EQ(1u, Controller(car).m_bHoldBrake);
        }
        EXPECT_EQ(0u, Pacing().GetRaceActive());
        Go();
        EXPECT_EQ(1u, Pacing().GetRaceActive());
        for (unsigned int car = 0; car < 3; ++car)
        {
            SCOPED_TRACE(car);
            EXPECT_EQ(car == 0 ? player : VehicleController::TYPE_AI, Controller(car).GetType());
            EXPECT_EQ(RaceManager::PHASE_START, State(car).m_uPhase);
            EXPECT_EQ(0u, Controller(car).m_bHoldBrake);
        }
        m_mode.reset();
        World::Close();
    }
}

// The restart copies the product setup's word 7 onto the player's car alone
// (without the product's application every word reads as constructed, 1.0).
TEST_F(StateModeBasePacingTest, RestartCopiesSetupWord7OntoThePlayersCarOnly)
{
    Build();
    EXPECT_EQ(1u, g_pWorld->GetCar(0)->m_uSetupWord7Flag);
    EXPECT_EQ(0u, g_pWorld->GetCar(1)->m_uSetupWord7Flag);
    EXPECT_EQ(0u, g_pWorld->GetCar(2)->m_uSetupWord7Flag);
}

// The restart turns the overhead camera to look down the stage from the
// player's slot: the car's heading, the stage's start angle, and half a turn.
TEST_F(StateModeBasePacingTest, RestartTurnsTheOverheadCameraDownTheStage)
{
    for (const float startAngle : {0.0f, 90.0f, -30.0f})
    {
        SCOPED_TRACE(startAngle);
        m_stage.m_fStartAngle = startAngle;
        VehicleCamera cameras;
        cameras.Create();
        Build(StateModeTypes::RACE, &cameras);
        const KeMatrix4 car = g_pWorld->GetPlayer()->GetWorldTransform();
        const float heading = std::atan2(car.r[2].x, car.r[2].z) * 57.29578f;
        const KeCameraTopDown* overhead =
            static_cast<const KeCameraTopDown*>(cameras.GetCamera(VehicleCamera::TYPE_TOP_DOWN));
        ASSERT_NE(nullptr, overhead);
        EXPECT_NEAR(heading + startAngle + 180.0f, overhead->m_params.m_fRotationDegs, 0.01f);
        g_pWorld->SetCameras(nullptr);
        m_mode.reset();
        World::Close();
        cameras.Destroy();
    }
}

// The countdown sets the pacing's AI level: the stage's for the player's
// difficulty (the hardest beyond the table), 1.0 in the detection run and
// the demo whatever the stage says.
TEST_F(StateModeBasePacingTest, CountdownTakesTheStagesAILevel)
{
    const struct
    {
        unsigned int gameType;
        unsigned int difficulty;
        float level;
    } cases[] = {
        {StateModeTypes::RACE, 0, 0.6f},
        {StateModeTypes::RACE, 2, 0.8f},
        {StateModeTypes::TIMETRIAL, 7, 0.9f},
        {StateModeTypes::GRAPHICSDETECT, 1, 1.0f},
        {StateModeTypes::ATTRACTMODE, 1, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gameType * 10 + c.difficulty);
        m_params.m_eGameType = StateModeTypes::eGameType(c.gameType);
        PacedMode mode;
        mode.SetParams(m_params);
        EXPECT_FLOAT_EQ(c.level, mode.GetStageAILevel(c.difficulty));
    }
    Build();
    const unsigned int difficulty = g_pGameSaveDataManager->GetSaveData()->GetProgress()->GetLastDifficulty();
    m_mode->OnStartCountdown();
    EXPECT_FLOAT_EQ(m_stage.m_fAILevels[difficulty], Pacing().m_fStageAILevel);
}

// Pacing time passes only in frames in which the race moves: not while the
// world is paused, nor while the physics is, unless the physics has just
// made a single step.
TEST_F(StateModeBasePacingTest, PhaseTimersRunOnlyWhenTheRaceMoves)
{
    const struct
    {
        const char* name;
        unsigned int worldPaused;
        unsigned int physicsPaused;
        unsigned int physicsStepped;
        unsigned int moves;
    } cases[] = {
        {"running", 0, 0, 0, 1},
        {"world paused", 1, 0, 0, 0},
        {"physics paused", 0, 1, 0, 0},
        {"physics paused, one step made", 0, 1, 1, 1},
        {"both paused, one step made", 1, 1, 1, 0},
    };
    Build();
    Go();
    KePhysicsWorld* physics = g_pPhysicsManager->GetWorld();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const float before = State(1).m_fTimer;
        ASSERT_GT(before, 1.0f);
        g_pWorld->m_uPaused = c.worldPaused;
        physics->m_uPaused = c.physicsPaused;
        physics->m_uStepped = c.physicsStepped;
        m_mode->Frame();
        EXPECT_FLOAT_EQ(c.moves ? before - k_WORLD_TEST_FRAME : before, State(1).m_fTimer);
    }
    g_pWorld->m_uPaused = 0;
    physics->m_uPaused = 0;
    physics->m_uStepped = 0;
}
