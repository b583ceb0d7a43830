#include "game/frontend/FrontEndInfoScreenPanels.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/savedata/ProfileId.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

namespace
{
typedef FrontEndTest FrontEndInfoScreenPanelsTest;
}  // namespace

TEST_F(FrontEndInfoScreenPanelsTest, TheGhostButtonCopiesTheShownGhostsSetupInThePlayersColour)
{
    FrontEndInfoScreenPanels panels;
    KeCoreRefPtr<FrontEndUITuning> tuning(KeCoreAllocator::New<FrontEndUITuning>());
    VehicleSetup own = tuning->m_setup;
    own.m_uColour = 0x11223344u;
    tuning->SetSetup(own, 0);

    Progress().SetLastRally(0);
    Progress().m_uLastStage = 0;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(0);
    GameSaveDataStage* record = Progress().GetRallyData(rally.GetId())->GetStageData(rally.m_stages[0].m_stageId);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(0u, panels.GetHasGhostTime()) << "no ghost yet";
    EXPECT_EQ(0u, panels.LoadTuningFromGhost(tuning.Get()));
    EXPECT_EQ(0x11223344u, tuning->m_setup.m_uColour);

    VehicleSetup ghostSetup = own;
    ghostSetup.m_uColour = 0xFF0000FFu;
    ghostSetup.SetParamF32(VehicleSetup::k_FINAL_DRIVE, own.GetParamF32(VehicleSetup::k_FINAL_DRIVE) * 1.1f);
    const float times[4] = {61.5f, 20.0f, 40.0f, 50.0f};
    record->StoreOurGhostIfBetter(std::vector<GhostFrame>(4), 1u, times, ghostSetup);
    EXPECT_EQ(1u, panels.GetHasGhostTime());
    EXPECT_EQ(1u, panels.LoadTuningFromGhost(tuning.Get()));
    EXPECT_FLOAT_EQ(ghostSetup.GetParamF32(VehicleSetup::k_FINAL_DRIVE),
                    tuning->m_setup.GetParamF32(VehicleSetup::k_FINAL_DRIVE));
    EXPECT_EQ(0x11223344u, tuning->m_setup.m_uColour) << "the player's own colour stays";
    EXPECT_EQ(0u, panels.LoadTuningFromGhost(nullptr));
}

TEST_F(FrontEndInfoScreenPanelsTest, TheTimesTabListsTheStagesTableInItsOrderWithActualTimesOnEachFill)
{
    FrontEndInfoScreenPanels panels;
    KeCoreRefPtr<FrontEndUILeaderboard> table(KeCoreAllocator::New<FrontEndUILeaderboard>());
    Progress().SetLastRally(0);
    Progress().m_uLastStage = 0;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(0);
    GameSaveDataStage* record = Progress().GetRallyData(rally.GetId())->GetStageData(rally.m_stages[0].m_stageId);
    ASSERT_NE(nullptr, record);
    // Two friends; the slower one holds two coins packed into its time.
    struct Friend
    {
        const char* m_id;
        const char* m_name;
        float m_packedTime;
    };
    const Friend friends[] = {{"f1", "Slow", 2.0f * 5000.0f + 71.5f}, {"f2", "Fast", 64.25f}};
    for (const Friend& f : friends)
    {
        const ProfileId id(&ProfileIdType::FACEBOOK, KeStringT<char>(f.m_id));
        Save().GetProfiles()->CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_OTHER, id, f.m_name, "", 0);
        record->m_friends.UpdateEntry(id, f.m_packedTime, 1000, 0, 0);
    }

    struct Case
    {
        unsigned int m_lastGameType;
        unsigned int m_championship;
    };
    for (const Case& c : {Case{0, 0}, Case{3, 1}, Case{1, 0}})
    {
        SCOPED_TRACE(c.m_lastGameType);
        Progress().SetLastGlobalGameType(c.m_lastGameType);
        // Each fill starts from an empty table: the rows never pile up.
        panels.FillStageLeaderboard(table.Get());
        EXPECT_EQ(c.m_championship, table->m_isChampionship);
        EXPECT_EQ(1u, table->m_requestWorldRankings);
        EXPECT_EQ(1u, table->m_worldEnabled) << "not a rallycross rally";
        table->m_showWorld = 0;
        const FrontEndUILeaderboard::Items& rows = table->GetShownItems();
        // The two friends, then the player's own row, not yet timed.
        ASSERT_EQ(3u, rows.GetCount());
        EXPECT_STREQ("Fast", rows[0].m_name.GetText());
        EXPECT_FLOAT_EQ(64.25f, rows[0].m_time);
        EXPECT_STREQ("Slow", rows[1].m_name.GetText());
        EXPECT_FLOAT_EQ(71.5f, rows[1].m_time) << "the coins stay out of the shown time";
        EXPECT_EQ(2u, rows[1].m_position);
        EXPECT_EQ(1u, rows[2].m_isOwn);
        EXPECT_EQ(0.0f, rows[2].m_time);
    }
    panels.FillStageLeaderboard(nullptr);
}
