#include "game/modes/StateModeAttractMode.h"

#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/track/TrackDatabase.h"

#include <gtest/gtest.h>

// Back is heard only once the demo has run more than two seconds; then it
// asks once to leave for the main menu (start reason 3).
TEST(StateModeAttractModeTest, BackLeavesForTheMainMenuOnlyAfterTwoSeconds)
{
    const struct
    {
        unsigned int backFrame;   // frame of 1/60 s the back press comes in
        unsigned int quits;
    } cases[] = {{0, 0}, {90, 0}, {119, 0}, {122, 1}, {150, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.backFrame);
        StateModeAttractMode mode;
        for (unsigned int frame = 0; frame < 200; ++frame)
            mode.UpdateDemo(frame == c.backFrame ? 1u : 0u, 1.0f / 60.0f);
        EXPECT_EQ(c.quits, mode.GetQuitRequested());
        EXPECT_EQ(c.quits ? StateModeBase::ACTION_QUIT_TO_MAIN_MENU : StateModeBase::ACTION_NONE,
                  mode.GetQueuedAction());
        if (c.quits)
        {
            EXPECT_EQ(3u, mode.GetStartReason(mode.GetQueuedAction()));
        }
    }
    // A second back after the quit was asked for asks nothing more.
    StateModeAttractMode mode;
    for (unsigned int frame = 0; frame < 200; ++frame)
        mode.UpdateDemo(frame == 150 || frame == 160 ? 1u : 0u, 1.0f / 60.0f);
    EXPECT_EQ(1u, mode.GetQuitRequested());
    EXPECT_EQ(StateModeBase::ACTION_QUIT_TO_MAIN_MENU, mode.GetQueuedAction());
}

// A race stage is demonstrated with its five opponents; any other stage with
// the player's car alone.
TEST(StateModeAttractModeTest, OnlyARaceStageHasOpponents)
{
    const struct
    {
        unsigned int stageType;
        unsigned int opponents;
    } cases[] = {{StateModeTypes::RACE, 5}, {StateModeTypes::TIMETRIAL, 0}, {StateModeTypes::COLLECTCOINS, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stageType);
        TrackDatabase::Stage stage;
        stage.m_gameType = c.stageType;
        GameParams params;
        params.m_pStage = &stage;
        params.m_eGameType = StateModeTypes::ATTRACTMODE;
        StateModeAttractMode mode;
        mode.SetParams(params);
        KeCoreArray<KeStringT<char> > files;
        mode.OnAddLoadFiles(files);
        EXPECT_EQ(c.opponents, mode.m_uOpponentCount);
    }
}

// While the demo runs no achievement completes and no statistic but the
// play time grows; after it both are recorded again.
TEST(StateModeAttractModeTest, TheDemoRecordsOnlyPlayTime)
{
    GameSaveDataManager::Open();
    g_pGameSaveDataManager->ResetSaveData();
    World::ms_uNoView = 1;
    GameSaveDataProgress& progress = *g_pGameSaveDataManager->GetSaveData()->GetProgress();
    GameSaveDataStats& stats = progress.GetStats();
    GameSaveDataAchievements& achievements = progress.GetAchievements();
    unsigned int achievement = 0;
    while (achievement < GameSaveDataAchievements::k_COUNT && !achievements.GetIsActive(achievement))
        ++achievement;
    {
        GameParams params;
        params.m_eGameType = StateModeTypes::ATTRACTMODE;
        StateModeAttractMode mode;
        mode.SetParams(params);
        mode.OnEnter();
        stats.IncValue(GameSaveDataStats::STAT_DISTANCE, 100.0f);
        stats.IncValue(GameSaveDataStats::STAT_PLAY_TIME, 10.0f);
        achievements.CompleteAchievement(achievement, GameSaveDataAchievements::PRESENT_SILENT);
        EXPECT_EQ(0.0f, stats.GetValue(GameSaveDataStats::STAT_DISTANCE));
        EXPECT_EQ(10.0f, stats.GetValue(GameSaveDataStats::STAT_PLAY_TIME));
        EXPECT_EQ(0u, achievements.GetCompleted(achievement));
        mode.OnExit();
    }
    stats.IncValue(GameSaveDataStats::STAT_DISTANCE, 100.0f);
    EXPECT_EQ(100.0f, stats.GetValue(GameSaveDataStats::STAT_DISTANCE));
    if (achievement < GameSaveDataAchievements::k_COUNT)
    {
        achievements.CompleteAchievement(achievement, GameSaveDataAchievements::PRESENT_SILENT);
        EXPECT_EQ(1u, achievements.GetCompleted(achievement));
    }
    World::ms_uNoView = 0;
    GameSaveDataManager::Close();
}
