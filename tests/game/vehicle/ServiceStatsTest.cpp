#include "game/vehicle/ServiceStats.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"
#include "tests/game/vehicle/VehicleOnStage.h"

#include <gtest/gtest.h>

namespace
{
// A straight road of length metres along +z (or a square loop of that
// perimeter), tracked by a tracker the test moves along it.
class ServiceStatsTest : public ::testing::Test
{
protected:
    void Build(float length, unsigned int loop)
    {
        KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
        auto add = [&points](float x, float z) {
            KeAITrackSplineResource::CreateEntry e;
            e.m_vPosition = KeVector4(x, 0.0f, z, 1.0f);
            e.m_fWidthLeft = e.m_fWidthRight = 5.0f;
            points.Add(e);
        };
        if (!loop)
        {
            for (float z = 0.0f; z <= length + 0.01f; z += 5.0f)
                add(0.0f, z);
        }
        else
        {
            const float side = length / 4.0f;
            for (float t = 0.0f; t < side; t += 5.0f)
                add(0.0f, t);
            for (float t = 0.0f; t < side; t += 5.0f)
                add(t, side);
            for (float t = 0.0f; t < side; t += 5.0f)
                add(side, side - t);
            for (float t = 0.0f; t < side; t += 5.0f)
                add(side - t, 0.0f);
            add(0.0f, 0.0f);
        }
        m_spline.IncRef();
        m_spline.CreateFromPoints(points, 0, 0.1f, 20.0f);
        m_tracker.SetResource(&m_spline);
        m_tracker.SetPosition(KeVector4(0.0f, 0.0f, 0.5f, 1.0f));
    }
    // One 1/10 s step with the car moved to position.
    void StepTo(ServiceStats& stats, const KeVector4& position)
    {
        m_tracker.Update(position);
        stats.OnPostIntegrate(0.1f, 10.0f);
    }

    KeAITrackSplineResource m_spline;
    KeAITrackSplineTracker m_tracker;
};
}  // namespace

TEST_F(ServiceStatsTest, PointToPointSplitsAndAFinishFlaggedForOneStep)
{
    Build(200.0f, 0);
    ServiceStats stats(&m_tracker);
    stats.m_fFinishLineDistance = 150.0f;
    stats.AddCheckpoint(40.0f);
    stats.AddCheckpoint(80.0f);
    stats.AddCheckpoint(120.0f);
    stats.AddCheckpoint(130.0f);  // a fourth is ignored
    EXPECT_EQ(3u, stats.m_uNumCheckpoints);
    // Nothing runs before "go".
    StepTo(stats, KeVector4(0.0f, 0.0f, 10.0f, 1.0f));
    EXPECT_EQ(0.0f, stats.m_fTimer);
    stats.m_bStatsActive = 1;
    unsigned int crossings = 0;
    for (float z = 11.0f; z < 190.0f; z += 1.0f)
    {
        StepTo(stats, KeVector4(0.0f, 0.0f, z, 1.0f));
        crossings += stats.m_bCrossedFinishLine;
    }
    EXPECT_EQ(1u, crossings);
    EXPECT_LT(stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack, 0.0f);
    EXPECT_NEAR(3.0f, stats.m_fSplitTimes[0], 0.15f);
    EXPECT_NEAR(7.0f, stats.m_fSplitTimes[1], 0.15f);
    EXPECT_NEAR(11.0f, stats.m_fSplitTimes[2], 0.15f);
    EXPECT_NEAR(17.9f, stats.m_fTimer, 0.01f);
    EXPECT_NEAR(179.0f, stats.m_fDistanceTravelled, 0.01f);
    // The clock stops once the car is no longer racing.
    stats.SetFinishState(2);
    StepTo(stats, KeVector4(0.0f, 0.0f, 195.0f, 1.0f));
    EXPECT_NEAR(17.9f, stats.m_fTimer, 0.01f);
}

TEST_F(ServiceStatsTest, GoalsAndAmendments)
{
    Build(100.0f, 0);
    ServiceStats stats(&m_tracker);
    stats.m_fGoalTime = 10.0f;
    stats.m_fTimer = 9.0f;
    EXPECT_EQ(1u, stats.GetWillCompleteStage());
    stats.AmendTime(2.0f);
    EXPECT_EQ(0u, stats.GetWillCompleteStage());
    stats.m_bIsPositionGoal = 1;
    stats.AmendTime(5.0f);  // no amendments with a position goal
    EXPECT_EQ(2.0f, stats.m_fTimeAmend);
    EXPECT_EQ(1u, stats.GetWillCompleteStage());
    stats.SetFinishState(1);
    EXPECT_EQ(0u, stats.GetWillCompleteStage());
}

TEST_F(ServiceStatsTest, CircuitCountsLapsOnceEach)
{
    Build(200.0f, 1);
    ASSERT_NE(0u, m_spline.m_bClosed);
    ServiceStats stats(&m_tracker);
    // The line half way round, away from where the spline closes.
    stats.m_fFinishLineDistance = 100.0f;
    stats.m_bStatsActive = 1;
    const float side = 50.0f;
    unsigned int crossings = 0;
    for (unsigned int lap = 0; lap < 3; ++lap)
    {
        for (float t = 1.0f; t < 4.0f * side; t += 1.0f)
        {
            KeVector4 p;
            if (t < side)
                p = KeVector4(0.0f, 0.0f, t, 1.0f);
            else if (t < 2.0f * side)
                p = KeVector4(t - side, 0.0f, side, 1.0f);
            else if (t < 3.0f * side)
                p = KeVector4(side, 0.0f, 3.0f * side - t, 1.0f);
            else
                p = KeVector4(4.0f * side - t, 0.0f, 0.0f, 1.0f);
            StepTo(stats, p);
            crossings += stats.m_bCrossedFinishLine;
        }
    }
    // The first crossing starts lap 1 and is not flagged (the car started
    // beyond the line); each later one starts a new highest lap.
    EXPECT_EQ(2u, crossings);
    EXPECT_EQ(3u, stats.m_uLap);
    EXPECT_NEAR(19.9f, stats.m_fLastLapTime, 0.01f);  // 199 steps a lap
    EXPECT_NEAR(19.9f, stats.m_fBestLapTime, 0.01f);
}

// A car rocking back and forth over the line counts the lap once: going
// back over it undoes the lap, and the distance along the track stays where
// the car is rather than jumping a lap ahead.
TEST_F(ServiceStatsTest, RockingOverTheLineCountsTheLapOnce)
{
    Build(200.0f, 1);
    ASSERT_NE(0u, m_spline.m_bClosed);
    ServiceStats stats(&m_tracker);
    stats.m_fFinishLineDistance = 100.0f;
    stats.m_bStatsActive = 1;
    const float side = 50.0f;
    // Round the square to just before the line (half way: the far side's middle).
    auto at = [&](float t) {
        if (t < side)
            return KeVector4(0.0f, 0.0f, t, 1.0f);
        if (t < 2.0f * side)
            return KeVector4(t - side, 0.0f, side, 1.0f);
        if (t < 3.0f * side)
            return KeVector4(side, 0.0f, 3.0f * side - t, 1.0f);
        return KeVector4(4.0f * side - t, 0.0f, 0.0f, 1.0f);
    };
    for (float t = 1.0f; t < 98.0f; t += 1.0f)
        StepTo(stats, at(t));
    ASSERT_EQ(0u, stats.m_uLap);
    StepTo(stats, at(102.0f));
    ASSERT_EQ(1u, stats.m_uLap);
    unsigned int crossings = 0;
    for (unsigned int i = 0; i < 5; ++i)
    {
        StepTo(stats, at(98.0f));
        EXPECT_EQ(0u, stats.m_uLap) << "back over the line";
        EXPECT_LT(stats.m_fDistanceAlongTrack, 0.0f);
        StepTo(stats, at(102.0f));
        EXPECT_EQ(1u, stats.m_uLap) << "forward again";
        EXPECT_LT(stats.m_fDistanceAlongTrack, 10.0f);
        crossings += stats.m_bCrossedFinishLine;
    }
    EXPECT_EQ(0u, crossings) << "the first lap's start is never reported";
}

TEST_F(ServiceStatsTest, ZeroLengthSplineNeverLoops)
{
    // Two points 5 cm apart close into a loop of one entry and no length.
    KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
    KeAITrackSplineResource::CreateEntry e;
    e.m_vPosition = KeVector4(0.0f, 0.0f, 0.0f, 1.0f);
    e.m_fWidthLeft = e.m_fWidthRight = 5.0f;
    points.Add(e);
    e.m_vPosition = KeVector4(0.0f, 0.0f, 0.05f, 1.0f);
    points.Add(e);
    m_spline.IncRef();
    m_spline.CreateFromPoints(points, 0, 0.1f, 20.0f);
    ASSERT_EQ(0.0f, m_spline.GetTotalLength());
    m_tracker.SetResource(&m_spline);
    ServiceStats stats(&m_tracker);
    stats.m_fFinishLineDistance = 1.0e30f;
    stats.AddCheckpoint(-1.0e30f);
    stats.m_bStatsActive = 1;
    StepTo(stats, KeVector4(0.0f, 0.0f, 3.0f, 1.0f));
    stats.Reset();
    EXPECT_EQ(0.1f, stats.m_fTimer);
}

TEST_F(ServiceStatsTest, WithoutATrackThereIsNoDistance)
{
    ServiceStats stats(nullptr);
    stats.m_bStatsActive = 1;
    stats.m_fDistanceAlongTrack = 12.0f;
    stats.OnPostIntegrate(0.5f, 4.0f);
    EXPECT_EQ(0.0f, stats.m_fDistanceAlongTrack);
    EXPECT_EQ(2.0f, stats.m_fDistanceTravelled);
}

namespace
{
using ServiceStatsRaceTest = VehicleOnStage<2>;
}  // namespace

// Two cars, leader first in the race order, passing one checkpoint: each
// knows its place, the follower its gap to the leader, the leader the
// follower's split once it is in.
TEST_F(ServiceStatsRaceTest, RaceOrderGivesPositionsGapsAndBehindSplits)
{
    KeCoreArray<Vehicle*> order;
    order.Add(&m_cars[0]);
    order.Add(&m_cars[1]);
    ServiceStats* stats[2];
    for (unsigned int i = 0; i < 2; ++i)
    {
        m_cars[i].SetRaceOrder(&order);
        stats[i] = &m_cars[i].GetStats();
        stats[i]->m_fFinishLineDistance = 400.0f;
        stats[i]->AddCheckpoint(200.0f);
        stats[i]->m_bStatsActive = 1;
        m_cars[i].GetController().SetType(VehicleController::TYPE_AI);
    }
    // (leader's distance, follower's distance) each 1/10 s step.
    const float k_STEPS[][2] = {{150, 140}, {205, 150}, {210, 180}, {220, 201}, {230, 210}};
    for (const auto& step : k_STEPS)
    {
        for (unsigned int i = 0; i < 2; ++i)
        {
            Tracker(i).m_fDistanceAlong = step[i];
            stats[i]->OnPostIntegrate(0.1f, 10.0f);
        }
    }
    EXPECT_EQ(1u, stats[0]->m_uPosition);
    EXPECT_EQ(2u, stats[1]->m_uPosition);
    EXPECT_FLOAT_EQ(0.2f, stats[0]->m_fSplitTimes[0]);
    EXPECT_FLOAT_EQ(0.4f, stats[1]->m_fSplitTimes[0]);
    EXPECT_FLOAT_EQ(-1.0f, stats[0]->m_fSplitGapAhead) << "nobody ahead of the leader";
    EXPECT_NEAR(0.2f, stats[1]->m_fSplitGapAhead, 1e-5f);
    EXPECT_FLOAT_EQ(0.4f, stats[0]->m_fBehindSplitTimes[0]);
    EXPECT_FLOAT_EQ(-1.0f, stats[1]->m_fBehindSplitTimes[0]) << "nobody behind the last car";
    EXPECT_EQ(-1.0f, stats[0]->m_fBehindSplitTimes[1]);
    // A new race forgets them.
    stats[0]->Restart();
    EXPECT_EQ(-1.0f, stats[0]->m_fBehindSplitTimes[0]);
    EXPECT_EQ(-1.0f, stats[0]->m_fSplitGapAhead);
    for (Vehicle& car : m_cars)
        car.SetRaceOrder(nullptr);
}

// The player's driving feeds the save data's play statistics while the clock
// runs: time and distance, on and off the road; leaving the road is noted.
TEST_F(ServiceStatsRaceTest, PlayerFeedsPlayStatisticsAndNotesLeavingTheRoad)
{
    GameSaveDataManager::Open();
    g_pGameSaveDataManager->ResetSaveData();
    GameSaveDataProgress* progress = g_pGameSaveDataManager->GetSaveData()->GetProgress();
    ASSERT_NE(nullptr, progress);
    const GameSaveDataStats& play = progress->GetStats();
    auto value = [&play](unsigned int type) { return play.GetValue(type); };
    const float before[4] = {value(4), value(8), value(12), value(13)};
    ServiceStats& stats = m_cars[0].GetStats();
    m_cars[0].GetController().SetType(VehicleController::TYPE_HUMAN);
    stats.OnPostIntegrate(0.5f, 10.0f);
    EXPECT_EQ(before[0], value(4)) << "nothing before go";
    stats.m_bStatsActive = 1;
    SetGround(0, 0x41003, 17);  // the road
    stats.OnPostIntegrate(0.5f, 10.0f);
    EXPECT_EQ(0u, stats.m_bWentOffTrack);
    SetGround(0, 0x2049, 7);  // terrain
    stats.OnPostIntegrate(0.25f, 8.0f);
    EXPECT_EQ(1u, stats.m_bWentOffTrack);
    EXPECT_FLOAT_EQ(before[0] + 0.75f, value(4));
    EXPECT_FLOAT_EQ(before[1] + 7.0f, value(8));
    EXPECT_FLOAT_EQ(before[2] + 0.5f, value(12));
    EXPECT_FLOAT_EQ(before[3] + 0.25f, value(13));
    // An AI car feeds nothing.
    m_cars[0].GetController().SetType(VehicleController::TYPE_AI);
    stats.OnPostIntegrate(0.5f, 10.0f);
    EXPECT_FLOAT_EQ(before[0] + 0.75f, value(4));
    GameSaveDataManager::Close();
}
