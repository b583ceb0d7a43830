#include "game/modes/StateModeAirStrike.h"

#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/vehicle/KeCar.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleTestStage.h"
#include "engine/render/KeRenderTexture.h"
#include "game/modes/ChallengeObjects.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
constexpr float k_DT = 1.0f / 60.0f;

// The mode as the race runs it: load phase 5, a frame time of its own.
class RunningAirStrike : public StateModeAirStrike
{
public:
    RunningAirStrike() { m_uLoadPhase = PHASE_RUNNING; }
    // One frame of frameTime seconds holding steps physics steps of 1/60 s.
    void Frame(float frameTime, unsigned int steps)
    {
        m_fFrameTime = frameTime;
        for (unsigned int i = 0; i < steps; ++i)
            OnPostIntegrate(k_DT);
    }
};

// Tuning changed for one test and put back after it.
class TuningScope
{
public:
    TuningScope() : m_saved(Snapshot()) {}
    ~TuningScope()
    {
        StateModeAirStrike::Tuning& t = StateModeAirStrike::GetTuning();
        t.m_flightTime.m_value = m_saved[0];
        t.m_impactMin.m_value = m_saved[1];
        t.m_impactMax.m_value = m_saved[2];
        t.m_instant.m_value = m_saved[3] != 0.0f;
    }

private:
    static std::array<float, 4> Snapshot()
    {
        const StateModeAirStrike::Tuning& t = StateModeAirStrike::GetTuning();
        return {t.m_flightTime.m_value, t.m_impactMin.m_value, t.m_impactMax.m_value,
                t.m_instant.m_value ? 1.0f : 0.0f};
    }
    std::array<float, 4> m_saved;
};

class AirStrikeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_stage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        ASSERT_EQ(1u, m_car.Create(m_record, m_stage.GetWorld(), m_stage.GetTransformAtDistance(100.0f, 1.0f, 0.0f)));
        m_car.SetTrack(&m_stage.GetSpline());
        m_car.GetController().SetType(VehicleController::TYPE_NONE);
        m_car.GetStats().m_bStatsActive = 1;
        m_mode.InitMissiles(&m_stage.GetWorld().GetCollisionWorld(), nullptr, nullptr);
        m_mode.SetFinishDistance(10000.0f);
        m_mode.SetPlayer(&m_car);
    }
    void Restart(unsigned int seed = 12345)
    {
        m_mode.GetStageRandom(0).init_genrand(seed);
        m_mode.RestartMissiles();
    }
    // seconds of the mode's steps, the car held where it is.
    void Run(float seconds)
    {
        for (float t = 0.0f; t < seconds - 1e-4f; t += k_DT)
            m_mode.Step(k_DT, m_car);
    }
    // A missile launched at once and aimed at the car's own distance (its
    // target then waits where it launched), the car put down at the target.
    void FireAtTheCar()
    {
        StateModeAirStrike::Tuning& t = StateModeAirStrike::GetTuning();
        t.m_instant.m_value = true;
        t.m_flightTime.m_value = 0.5f;
        t.m_impactMin.m_value = t.m_impactMax.m_value = -0.5f;
        m_car.GetStats().m_bStatsActive = 1;
        m_car.GetStats().m_uFinishState = 0;
        Restart();
        Run(1.05f);
        ASSERT_EQ(1u, m_mode.GetLaunchCount());
        KeMatrix4 at = m_car.GetCar()->GetWorldTransform();
        at.r[3] = m_mode.GetMissile(0).GetTarget() + at.r[1] * 0.6f;
        at.r[3].w = 1.0f;
        m_car.ResetAtTransform(at, 0.0f, 0.0f, 0);
        m_car.GetStats().m_bStatsActive = 1;
    }
    // seconds of physics steps for the car, each followed by the mode's.
    void Simulate(float seconds)
    {
        Vehicle* cars[1] = {&m_car};
        for (float t = 0.0f; t < seconds - 1e-4f; t += k_DT)
        {
            m_stage.Step(cars, 1);
            m_mode.Step(k_DT, m_car);
        }
    }

    VehicleTestStage m_stage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_car;
    RunningAirStrike m_mode;
    TuningScope m_tuning;
};

// The stage generator seeded 12345: the restart's interval, then per launch
// side, its sign (odd: +), up, forward, impact, r3, r4 and the next interval.
// The aim is the car's speed times flight time plus impact, never below the
// 30 mph floor; the lateral factor blends r3 across the road with the car's line.
TEST_F(AirStrikeFixture, LaunchDrawsInOrderAndAimsAhead)
{
    struct Case
    {
        float speedMph;
        float aimSpeed;  // m/s
    } const cases[] = {
        {60.0f, 0.0f},  // the car's own speed
        {5.0f, 30.0f * StateModeAirStrike::k_MPH_TO_MPS},
    };
    const float r[] = {0.92961609f, 0.89015471f, 0.31637556f, 0.13070729f, 0.18391881f,
                       0.03975950f, 0.20456028f, 0.82643613f, 0.56772503f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.speedMph);
        StateModeAirStrike::GetTuning().m_instant.m_value = c.speedMph < 30.0f;
        m_car.ResetAtTransform(m_stage.GetTransformAtDistance(100.0f, 0.5f, 1.0f), c.speedMph, 0.0f, 0);
        m_car.GetStats().m_bStatsActive = 1;
        Restart();
        const float interval = c.speedMph < 30.0f ? 1.0f : 0.9f + 1.6f * r[0];
        EXPECT_NEAR(interval, m_mode.GetSpawnTimer(), 1e-5f);
        const KeAITrackSplineTracker& tracker = m_car.GetTracker();
        const float ratio = tracker.m_fRatioAcrossTrack;
        const float from = tracker.m_fDistanceAlong;
        while (m_mode.GetLaunchCount() == 0 && m_mode.GetSpawnTimer() > -1.0f)
            m_mode.Step(k_DT, m_car);
        ASSERT_EQ(1u, m_mode.GetLaunchCount());
        const WeaponMissileCubicSpline& missile = m_mode.GetMissile(0);
        const float impact = -0.1f + 0.5f * r[5];
        const float lateral = (2.0f * r[6] - 1.0f) * r[7] + (2.0f * ratio - 1.0f) * (1.0f - r[7]);
        const float speed = c.aimSpeed > 0.0f ? c.aimSpeed : m_car.GetSpeed();
        EXPECT_NEAR(impact, missile.m_fTimeToImpact, 1e-5f);
        EXPECT_NEAR(lateral, missile.m_fAcrossTrack, 1e-5f);
        EXPECT_NEAR(from + speed * (2.0f + impact), missile.m_fTargetDistance, 1e-2f);
        EXPECT_NEAR(c.speedMph < 30.0f ? 1.0f : 0.9f + 1.6f * r[8], m_mode.GetSpawnTimer(), 1e-5f);
        // Started beside (+side, the sign draw 1358822685 being odd), above and behind the car.
        KeVector4 start;
        ASSERT_EQ(1u, missile.GetPathPoint(0, start));
        const KeVector4 offset = start - tracker.m_vPosition;
        EXPECT_NEAR(20.0f + 20.0f * r[1], offset.Dot3(tracker.m_vTrackSide), 1e-2f);
        EXPECT_NEAR(30.0f + 10.0f * r[3], offset.Dot3(tracker.m_vTrackUp), 1e-2f);
        EXPECT_NEAR(-10.0f + 5.0f * r[4], offset.Dot3(tracker.m_vTrackForward), 1e-2f);
        m_mode.RestartMissiles();
    }
}

// At or below the speed floor nothing launches and the timer stands; a car
// not racing (clock stopped, or finished) is never fired at; a mode without
// its missiles fires nothing.
TEST_F(AirStrikeFixture, NoLaunchAtOrBelowTheFloorOrOutsideTheRace)
{
    struct Case
    {
        float speedMph;
        unsigned int active;
        unsigned int finish;
        unsigned int runs;
    } const cases[] = {
        {0.0f, 1, 0, 0}, {29.5f, 1, 0, 0}, {45.0f, 0, 0, 0}, {45.0f, 1, 2, 0}, {45.0f, 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.speedMph);
        m_car.ResetAtTransform(m_stage.GetTransformAtDistance(100.0f, 0.5f, 0.0f), c.speedMph, 0.0f, 0);
        m_car.GetStats().m_bStatsActive = c.active;
        m_car.GetStats().m_uFinishState = c.finish;
        Restart();
        const float before = m_mode.GetSpawnTimer();
        Run(4.0f);
        EXPECT_EQ(c.runs, m_mode.GetLaunchCount() > 0 ? 1u : 0u);
        if (!c.runs)
        {
            EXPECT_EQ(before, m_mode.GetSpawnTimer());
        }
    }

    // Without its missiles (no missile in the packs) the mode never launches.
    StateModeAirStrike::GetTuning().m_instant.m_value = true;
    m_car.GetStats().m_uFinishState = 0;
    RunningAirStrike unarmed;
    unarmed.GetStageRandom(0).init_genrand(12345);
    unarmed.SetFinishDistance(10000.0f);
    unarmed.RestartMissiles();
    for (unsigned int i = 0; i < 180; ++i)
        unarmed.Step(k_DT, m_car);
    EXPECT_EQ(0u, unarmed.GetLaunchCount());
}

// Five missiles in the air keep the timer expired until the first is free;
// a landing beyond the finish is skipped and the timer still reset.
TEST_F(AirStrikeFixture, BusyMissilesHoldTheTimerAndLandingsBeyondTheFinishAreSkipped)
{
    StateModeAirStrike::Tuning& t = StateModeAirStrike::GetTuning();
    t.m_instant.m_value = true;
    t.m_flightTime.m_value = 8.0f;
    Restart();
    Run(5.5f);
    EXPECT_EQ(5u, m_mode.GetLaunchCount());
    for (unsigned int i = 0; i < StateModeAirStrike::k_MISSILES; ++i)
        EXPECT_EQ(1u, m_mode.GetMissile(i).GetFlying());
    Run(1.0f);
    EXPECT_EQ(5u, m_mode.GetLaunchCount());
    EXPECT_LE(m_mode.GetSpawnTimer(), 0.0f);
    Run(3.0f);  // the first has landed: the next launch takes it at once
    EXPECT_EQ(6u, m_mode.GetLaunchCount());
    EXPECT_EQ(1u, m_mode.GetMissile(0).GetFlying());

    Restart();
    m_mode.SetFinishDistance(m_car.GetTracker().m_fDistanceAlong + 10.0f);
    Run(1.01f);
    EXPECT_EQ(0u, m_mode.GetLaunchCount());
    EXPECT_EQ(1u, m_mode.GetSkippedCount());
    EXPECT_NEAR(1.0f, m_mode.GetSpawnTimer(), 0.02f);
}

// A slow frame of three physics steps moves the timer and the missiles three
// steps, not three frames: one second as 60 frames of one step and as 20
// frames of three leaves the same flight behind.
TEST_F(AirStrikeFixture, StepsAdvanceByTheirOwnTimeAtAnyFrameRate)
{
    StateModeAirStrike::GetTuning().m_instant.m_value = true;
    m_car.ResetAtTransform(m_stage.GetTransformAtDistance(100.0f, 0.5f, 0.0f), 50.0f, 0.0f, 0);
    m_car.GetStats().m_bStatsActive = 1;
    struct Run
    {
        unsigned int frames;
        unsigned int steps;
        float remaining;
        float timer;
        unsigned int launches;
    } runs[] = {{60, 1, 0, 0, 0}, {20, 3, 0, 0, 0}};
    for (Run& run : runs)
    {
        Restart();
        for (unsigned int f = 0; f < run.frames; ++f)
            m_mode.Frame(float(run.steps) * k_DT, run.steps);
        // A further half second: the first launch came at 1 s.
        for (unsigned int f = 0; f < 30 / run.steps; ++f)
            m_mode.Frame(float(run.steps) * k_DT, run.steps);
        run.remaining = m_mode.GetMissile(0).GetFlightTimeRemaining();
        run.timer = m_mode.GetSpawnTimer();
        run.launches = m_mode.GetLaunchCount();
    }
    EXPECT_EQ(1u, runs[0].launches);
    EXPECT_EQ(runs[0].launches, runs[1].launches);
    EXPECT_NEAR(1.5f, runs[0].remaining, 0.02f);
    EXPECT_NEAR(runs[0].remaining, runs[1].remaining, 1e-4f);
    EXPECT_NEAR(runs[0].timer, runs[1].timer, 1e-4f);
}

// An explosion that catches the player's car counts one hit and adds the
// penalty once, however many steps it lasts; a restart clears the hits.
TEST_F(AirStrikeFixture, AnExplosionOnTheCarCountsOneHit)
{
    Vehicle* cars[1] = {&m_car};
    for (unsigned int i = 0; i < 30; ++i)
        m_stage.Step(cars, 1);
    FireAtTheCar();
    const float amend = m_car.GetStats().m_fTimeAmend;
    Simulate(0.9f);
    EXPECT_EQ(0u, m_mode.GetMissile(0).GetFlying());
    EXPECT_EQ(1u, m_mode.GetHitCount());
    EXPECT_NEAR(amend + 0.25f, m_car.GetStats().m_fTimeAmend, 1e-5f);
    EXPECT_STREQ("1", ChallengeObjects::ToText(m_mode.GetHitText()).GetText());
    m_mode.RestartMissiles();
    EXPECT_EQ(0u, m_mode.GetHitCount());
    EXPECT_STREQ("0", ChallengeObjects::ToText(m_mode.GetHitText()).GetText());
}

// The reticule brightens over the first half second of a flight, stays full,
// darkens from 0.5 s to 0.25 s before impact and stays dark after; its
// billboard follows the target and is cleared while its missile is idle.
TEST_F(AirStrikeFixture, TheReticuleFadesInAndOutAroundTheFlight)
{
    struct Case
    {
        float remaining;
        unsigned int grey;
    } const cases[] = {{2.0f, 0}, {1.75f, 127}, {1.0f, 255}, {0.375f, 127}, {0.25f, 0}, {0.1f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.remaining);
        EXPECT_EQ(c.grey, unsigned(StateModeAirStrike::GetReticuleBrightness(c.remaining, 2.0f) * 255.0f));
    }

    KeCoreRefPtr<KeRenderTexture> held(KeCoreAllocator::New<KeRenderTexture>());
    KeRenderTexture* texture = held.Get();
    KeCoreRefPtr<KeSceneNodeBillBoardData> billboards(KeCoreAllocator::New<KeSceneNodeBillBoardData>(nullptr));
    m_mode.SetBillboards(billboards.Get(), texture);
    m_mode.UpdateTargetReticule(0);
    unsigned int count = 0;
    KeSceneNodeBillBoardData::Entry* entries = billboards->GetTypeEntries(texture, count);
    ASSERT_EQ(StateModeAirStrike::k_MISSILES, count);
    EXPECT_EQ(0u, unsigned(entries[0].m_colour.Alpha()));

    StateModeAirStrike::GetTuning().m_instant.m_value = true;
    Restart();
    Run(1.0f + 60.0f * k_DT);  // launched at 1 s, then one second of flight
    ASSERT_EQ(1u, m_mode.GetLaunchCount());
    m_mode.UpdateTargetReticule(0);
    entries = billboards->GetTypeEntries(texture, count);
    const KeVector4 target = m_mode.GetMissile(0).GetTarget();
    EXPECT_EQ(255u, unsigned(entries[0].m_colour.Red()));
    EXPECT_EQ(255u, unsigned(entries[0].m_colour.Alpha()));
    EXPECT_NEAR(target.x, entries[0].m_position[0], 1e-4f);
    EXPECT_NEAR(target.y + 2.5f, entries[0].m_position[1], 1e-4f);
    EXPECT_EQ(0u, unsigned(entries[1].m_colour.Alpha()));
    m_mode.UpdateTargetReticule(1);
    EXPECT_EQ(0u, unsigned(entries[0].m_colour.Alpha()));
}

// A stage completed without a hit completes achievement 9; a hit, or a run
// over its goal time, does not.
TEST_F(AirStrikeFixture, AStageCompletedWithoutAHitCompletesItsAchievement)
{
    struct Case
    {
        unsigned int hit;
        float timer;  // s against a goal of 100 s
        unsigned int completed;
    } const cases[] = {{0, 90.0f, 1}, {1, 90.0f, 0}, {0, 120.0f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hit);
        SCOPED_TRACE(c.timer);
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        const GameSaveDataAchievements& achievements =
            g_pGameSaveDataManager->GetSaveData()->GetProgress()->GetAchievements();
        ServiceStats& stats = m_car.GetStats();
        stats.m_fGoalTime = 100.0f;
        stats.m_fTimer = c.timer;
        stats.m_fTimeAmend = 0.0f;
        stats.m_bIsPositionGoal = 0;
        stats.m_uFinishState = 2;
        if (c.hit)
        {
            FireAtTheCar();
            Simulate(0.7f);
            ASSERT_EQ(1u, m_mode.GetHitCount());
            stats.m_fTimer = c.timer;
            stats.m_fTimeAmend = 0.0f;
            stats.m_fGoalTime = 100.0f;
            stats.m_uFinishState = 2;
        }
        else
            Restart();
        m_mode.OnFinishGame();
        EXPECT_EQ(c.completed, achievements.GetCompleted(StateModeAirStrike::k_ACHIEVEMENT));
        GameSaveDataManager::Close();
    }
}
}  // namespace
