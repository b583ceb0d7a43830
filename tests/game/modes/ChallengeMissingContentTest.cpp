#include "game/modes/StateModeAirStrike.h"
#include "game/modes/StateModeCollectCoins.h"
#include "game/modes/StateModeOvertake.h"
#include "game/modes/StateModeRoadWorks.h"
#include "game/modes/StateModeSkillGates.h"
#include "game/modes/StateModeSlalom.h"
#include "game/modes/StateModeTrailer.h"
#include "game/modes/StateModeTurbo.h"
#include "game/track/Track.h"
#include "tests/game/track/TrackTestPack.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Without their packs (no definitions, sounds or emitters loaded) the placing
// challenges place nothing, say once what is missing, and still show their
// counters as 0 of 0; each counter string lives as long as its mode.
TEST(ChallengeMissingContentTest, NoPacksNoObjectsOneMessageAndZeroOfZero)
{
    TrackTest::RecordingUILink link;
    link.m_tables[StateModeCollectCoins::k_COUNTER_FORMAT] = "%i of %i";
    Track track;
    {
        StateModeCollectCoins stars;
        StateModeTurbo turbo;
        StateModeSlalom slalom;
        StateModeSkillGates gates;
        StateModeRoadWorks works;
        EXPECT_EQ("", link.Narrow(StateModeCollectCoins::k_COUNTER_STRING));
        EXPECT_EQ("", link.Narrow(StateModeSkillGates::k_COUNTER_STRING));
        EXPECT_EQ("", link.Narrow(StateModeRoadWorks::k_COUNTER_STRING));
        EXPECT_EQ("", link.Narrow(StateModeTurbo::k_COUNTER_STRING));
        testing::internal::CaptureStderr();
        stars.OnCreateThread(track.m_gen, track, track.m_collision);
        turbo.OnCreateThread(track.m_gen, track, track.m_collision);
        slalom.OnCreateThread(track.m_gen, track, track.m_collision);
        gates.OnCreateThread(track.m_gen, track, track.m_collision);
        works.OnCreateThread(track.m_gen, track, track.m_collision);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, messages.find(StateModeSkillGates::k_POLE_ENTITY));
        EXPECT_NE(std::string::npos, messages.find(StateModeRoadWorks::k_PASS_SOUND));
        EXPECT_EQ(0u, gates.GetGates().GetCount());
        EXPECT_EQ(0u, works.GetInstances().GetCount());
        EXPECT_EQ(0u, works.GetSectionEnds().GetCount());
        gates.UpdateCompletedGatesHUD();
        works.UpdatePassedHUD();
        EXPECT_EQ("0 of 0", link.Narrow(StateModeSkillGates::k_COUNTER_STRING));
        EXPECT_EQ("0 of 0", link.Narrow(StateModeRoadWorks::k_COUNTER_STRING));
        // No gate: no all-passed message for 0 of 0.
        gates.UpdateAllPassed();
        EXPECT_EQ(0u, gates.GetPostedMessages().GetCount());
        EXPECT_NE(std::string::npos, messages.find(StateModeCollectCoins::k_STAR_ENTITY));
        EXPECT_NE(std::string::npos, messages.find(StateModeTurbo::k_BOTTLE_ENTITY));
        EXPECT_NE(std::string::npos, messages.find(StateModeSlalom::k_POLE_ENTITY));
        EXPECT_EQ(0u, stars.GetCoins().GetCount());
        EXPECT_EQ(0u, turbo.GetBottles().GetCount());
        EXPECT_EQ(0u, slalom.GetPoles().GetCount());
        stars.UpdateCollectedCoinsHUD();
        turbo.UpdateCollectedTurboHUD();
        EXPECT_EQ("0 of 0", link.Narrow(StateModeCollectCoins::k_COUNTER_STRING));
        EXPECT_EQ("0 of 0", link.Narrow(StateModeTurbo::k_COUNTER_STRING));
        // Silence: the sound groups stay empty and triggering them is harmless.
        EXPECT_EQ(0u, stars.GetPassSound().GetCount());
        EXPECT_EQ(0u, slalom.GetSounds().GetCount());
    }
    EXPECT_EQ("<none>", link.Narrow(StateModeCollectCoins::k_COUNTER_STRING));
    EXPECT_EQ("<none>", link.Narrow(StateModeTurbo::k_COUNTER_STRING));
    EXPECT_EQ("<none>", link.Narrow(StateModeSkillGates::k_COUNTER_STRING));
    EXPECT_EQ("<none>", link.Narrow(StateModeRoadWorks::k_COUNTER_STRING));
}

// The overtake without its sounds says so once and stays silent; a stage
// too short for a slot counts 0 of 0. The air strike without its missiles
// shows 0 hits, and its restart and frames do nothing more.
TEST(ChallengeMissingContentTest, OvertakeAndAirStrikeGoWithoutTheirContent)
{
    TrackTest::RecordingUILink link;
    link.m_tables[StateModeOvertake::k_COUNTER_FORMAT] = "%i of %i";
    Track track;
    {
        StateModeOvertake overtake;
        StateModeAirStrike airstrike;
        testing::internal::CaptureStderr();
        overtake.OnCreateThread(track.m_gen, track, track.m_collision);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, messages.find(StateModeOvertake::k_PASS_SOUND));
        EXPECT_EQ(0u, overtake.GetSounds().GetCount());
        overtake.SetInitialOvertakeVehiclePositions(0.0f, 240.0f);
        overtake.UpdateOvertakenCarsHUD();
        EXPECT_EQ(0u, overtake.GetPlacesToOvertake());
        EXPECT_EQ("0 of 0", link.Narrow(StateModeOvertake::k_COUNTER_STRING));
        airstrike.RestartMissiles();
        airstrike.UpdateTargetReticule(0);
        EXPECT_EQ("0", link.Narrow(StateModeAirStrike::k_HIT_STRING));
    }
    EXPECT_EQ("<none>", link.Narrow(StateModeOvertake::k_COUNTER_STRING));
    EXPECT_EQ("<none>", link.Narrow(StateModeAirStrike::k_HIT_STRING));
}
}  // namespace

// The trailer without its pack names the missing ball and sound, lays out
// nothing, counts 0 of 0 and drops nothing; its sound streams stay silent.
TEST(ChallengeMissingContentTest, TrailerGoesWithoutItsBalls)
{
    TrackTest::RecordingUILink link;
    link.m_tables[StateModeTrailer::k_COUNTER_FORMAT] = "%i of %i";
    Track track;
    {
        StateModeTrailer trailer;
        testing::internal::CaptureStderr();
        trailer.OnCreateThread(track.m_gen, track, track.m_collision);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, messages.find(StateModeTrailer::k_BALL_ENTITY));
        EXPECT_NE(std::string::npos, messages.find(StateModeTrailer::k_FAIL_SOUND));
        EXPECT_EQ(nullptr, trailer.GetBallNode());
        trailer.RestartBalls();
        trailer.OnPostIntegrate(1.0f / 60.0f);
        trailer.BallDropped(0);
        EXPECT_EQ(0u, trailer.GetBallCount());
        EXPECT_EQ("0 of 0", link.Narrow(StateModeTrailer::k_COUNTER_STRING));
        EXPECT_EQ(0u, trailer.GetSounds().GetTriggerCount());
        trailer.OnExit();
    }
    EXPECT_EQ("<none>", link.Narrow(StateModeTrailer::k_COUNTER_STRING));
}
