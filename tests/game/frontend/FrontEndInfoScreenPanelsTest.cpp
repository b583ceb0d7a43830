#include "game/frontend/FrontEndInfoScreenPanels.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataStage.h"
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
