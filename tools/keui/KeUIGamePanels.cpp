/*
 * Puts demo or saved data into the game panels of a UI tree that is already built. The tool
 * registers the control types before it builds the tree, opens a save if one was asked for, and
 * then calls Fill, which looks up each panel and skips those it doesn't find. Panels that need
 * saved data reach it through the global current save, so the save has to be open before Fill
 * runs. Fill also changes state outside the tree: the UI manager's value table, the static
 * background stack and, for the world board, the loaded save in memory.
 */
#include "tools/keui/KeUIGamePanels.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeFileManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/frontend/FrontEndUIBackground.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/frontend/FrontEndUIDifficulty.h"
#include "game/frontend/FrontEndUIFuel.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/frontend/FrontEndUIMessageInfo.h"
#include "game/frontend/FrontEndUIOptionsData.h"
#include "game/frontend/FrontEndUIRepairCar.h"
#include "game/frontend/FrontEndUIStats.h"
#include "game/frontend/FrontEndUISurface.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/savedata/GameSaveDataAchievements.h"

#include <filesystem>

namespace
{
// Gives null both when no control has the name and when the one found is not a T, so callers need
// a single test.
template <class T>
T* Find(KeUIControlBase& tree, const char* name)
{
    return dynamic_cast<T*>(tree.FindFirstDecendantByName(name));
}

// Null when no save is current, which callers treat as a normal case.
GameSaveDataProgress* Progress()
{
    const GameSaveData* save = CurrentSaveData();
    return save ? save->GetProgress() : nullptr;
}

// As the profile screen fills its two lists.
void FillStats(KeUIControlBase& tree)
{
    GameSaveDataProgress* progress = Progress();
    if (FrontEndUIStats* stats = Find<FrontEndUIStats>(tree, "stats_table"))
    {
        stats->Clear();
        if (progress)
        {
            GameSaveDataStats& values = progress->GetStats();
            // The rows below carry hashes instead of text, so the value strings are brought up to
            // date before their hashes are handed out.
            values.UpdateValueStrings();
            for (unsigned int type = 0; type < GameSaveDataStats::k_SHOWN_COUNT; ++type)
            {
                // Type 7 is left out even when active. The string test drops a stat whose name has
                // no text, so packs and language must be loaded before this runs.
                if (type == 7 || !GameSaveDataStats::ms_bActive[type] ||
                    g_pKeUIManager->GetString(values.GetNameHash(type)).GetLength() == 0)
                    continue;
                stats->AddItem(values.GetIconHash(type), values.GetNameHash(type), values.GetValueHash(type), 0);
            }
        }
        else
        {
            // Without a save, two sample rows stand in; each value's string name is the stat's own
            // name with _v added.
            stats->AddItem(0x460633FDu, KeNameHash("pd_stat_dist"), KeNameHash("pd_stat_dist_v"), 0);
            stats->AddItem(0x460633FDu, KeNameHash("pd_stat_wins"), KeNameHash("pd_stat_wins_v"), 0);
        }
    }
    if (FrontEndUIStats* achievements = Find<FrontEndUIStats>(tree, "achievment_table"))
    {
        achievements->Clear();
        // The table has already been cleared, so it stays empty here. Returning skips nothing else
        // because this is the function's last step.
        if (!progress)
            return;
        const GameSaveDataAchievements& list = progress->GetAchievements();
        // Pass 0 adds the completed achievements and pass 1 the others, each in type order. If
        // only type 1 of types 0 to 2 is complete, the rows come out as 1, 0, 2.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (unsigned int type = 0; type < GameSaveDataAchievements::k_COUNT; ++type)
            {
                const bool done = list.GetCompleted(type) != 0;
                if (!list.GetIsActive(type) || done != (pass == 0))
                    continue;
                achievements->AddItem(list.GetIconHash(type), list.GetNameHash(type), list.GetDescHash(type),
                                      done ? list.GetCompleted(type) : 0);
            }
        }
    }
}
// The product's switches, with a game controller connected.
class ControllerLink : public FrontEndUIOptionsData::GameLink
{
public:
    unsigned int GetIsControllerConnected() const override { return 1; }
};
// Has static lifetime because RegisterTypes leaves its address in a static pointer that the panels
// go on using.
ControllerLink s_controllerLink;
}  // namespace

void KeUIGamePanels::RegisterTypes(bool controller)
{
    FrontEndUIControlTypes::Register();
    // Assigned on both paths, so a call with false also undoes an earlier call with true.
    FrontEndUIOptionsData::ms_pGameLink = controller ? &s_controllerLink : nullptr;
}

bool KeUIGamePanels::OpenSave(const std::string& dir, std::string& outError)
{
    // Checked before any manager is opened, so this failure has nothing to close.
    if (!std::filesystem::is_directory(dir))
    {
        outError = "no save folder " + dir;
        return false;
    }
    KeFileManager::Open(KeFileManagerParams());
    // The documents path is set between the two opens, so that it is in place before the save data
    // is loaded.
    g_pFileManager->GetPlatform().SetDocumentsPath(dir.c_str());
    GameSaveDataManager::Open();
    if (!g_pGameSaveDataManager || !g_pGameSaveDataManager->LoadLocalData(nullptr))
    {
        outError = "no save could be read in " + dir;
        // A failed open closes both managers itself; the tool calls CloseSave only after a
        // successful one.
        CloseSave();
        return false;
    }
    return true;
}

// Closes in the reverse order of OpenSave, so the file manager outlives the save manager that was
// opened after it.
void KeUIGamePanels::CloseSave()
{
    GameSaveDataManager::Close();
    KeFileManager::Close();
}

// The stage screens' order: configure, clear, the local friends board's rows,
// the world table, centre on the player.
void FillLeaderboard(FrontEndUILeaderboard& board, unsigned int world)
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataStage* stage = save ? save->GetCurrentStageData() : nullptr;
    board.m_worldEnabled = 1;
    board.m_showWorld = world;
    board.ClearItems();
    // Without a current stage the board is left configured but empty. Past this point save is
    // known to be non-null, since stage came from it.
    if (!stage)
        return;
    if (world)
    {
        // A full world board for the demo (kept in memory only): 300 drivers,
        // the player's best time ranking 200th.
        GameSaveDataProfiles& profiles = *save->GetProfiles();
        // Times rise by half a second, from 60.0 for demo0 to 209.5 for demo299. Each profile is
        // created before the entry that refers to its id.
        for (unsigned int i = 0; i < 300; ++i)
        {
            const ProfileId id(&ProfileIdType::FACEBOOK, KeStringT<char>(("demo" + std::to_string(i)).c_str()));
            profiles.CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_OTHER, id,
                                           KeStringT<char>(("Driver " + std::to_string(i + 1)).c_str()),
                                           KeStringT<char>(""), 0);
            stage->m_world.UpdateEntry(id, 60.0f + 0.5f * float(i), 0, 0, i % 4);
        }
        // This gives 159.75, midway between entry 199 at 159.5 and entry 200 at 160.0, so the
        // player ties with no demo driver.
        stage->m_fBestTime = 60.0f + 0.5f * 199.5f;
    }
    const uint64_t now = GameSaveDataServices::Get().GetTimeNow();
    // The friends' rows are added for both kinds of board. Row 0 has its update time replaced by
    // one 21,600 seconds before now, and the class labels follow the row number, so row 4 starts
    // again at A.
    for (unsigned int i = 0; i < stage->m_friends.GetCount(); ++i)
    {
        const GameSaveDataLeaderboard::Entry& entry = stage->m_friends.GetRow(i);
        const ProfileId id(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id);
        const char* const classes[] = {"A", "B+", "S", "C"};
        board.AddItem(id, entry.m_fTime, i == 0 ? now - 6 * 3600 : entry.m_uUpdateTime, 1, classes[i % 4]);
    }
    // Runs after the demo entries and the best time are stored, and centring comes last, once the
    // rows are in place.
    board.RefreshWorldRankingTable();
    board.CenterOnHighlight();
}

void KeUIGamePanels::Fill(KeUIControlBase& tree)
{
    // The fuel the save data keeps; the two gauges show it full and at 2 of 5.
    g_pKeUIManager->m_valueTable.Insert(FrontEndUIFuel::k_maxFuelValue, 5.0f);
    g_pKeUIManager->m_valueTable.Insert(FrontEndUIFuel::k_fuelValue, 2.0f);
    // One panel is selected and the other is not, so a single frame shows both states.
    if (FrontEndUIDifficulty* hard = Find<FrontEndUIDifficulty>(tree, "hard"))
        hard->SetIsSelected(1);
    if (FrontEndUIDifficulty* easy = Find<FrontEndUIDifficulty>(tree, "easy"))
        easy->SetIsSelected(0);
    if (FrontEndUISurface* surface = Find<FrontEndUISurface>(tree, "surface"))
    {
        surface->m_bottomTexture = KeNameHash("pd_ground");
        surface->m_leftTexture = KeNameHash("pd_ground");
        surface->m_rightTexture = KeNameHash("pd_ground");
        surface->m_weatherOverlay1 = 1;
        surface->m_darkness = 0.3f;
    }
    // The lookup only tests that a background is present, because the stack is static and not part
    // of the control. The tool's extra frames keep advancing it with pd_stage, and the tool clears
    // it at shutdown.
    if (Find<FrontEndUIBackground>(tree, "background"))
    {
        // A second background fading in over the first.
        FrontEndUIBackground::UpdateBackgroundStack(0.0f, KeNameHash("pd_bg"));
        FrontEndUIBackground::UpdateBackgroundStack(0.5f, KeNameHash("pd_stage"));
    }
    FillStats(tree);
    // The friends board is filled before the world board because the world call overwrites the
    // stage's best time, which both share.
    if (FrontEndUILeaderboard* friends = Find<FrontEndUILeaderboard>(tree, "leaderboard_friends"))
        FillLeaderboard(*friends, 0);
    if (FrontEndUILeaderboard* world = Find<FrontEndUILeaderboard>(tree, "leaderboard_world"))
        FillLeaderboard(*world, 1);
    if (FrontEndUILeaderboard* one = Find<FrontEndUILeaderboard>(tree, "leaderboard_one"))
    {
        // The new-championship screen's own row when the table has no entry.
        one->ClearItems();
        // This overload takes the name directly instead of a profile id, so the row needs no save.
        one->AddItem(KeStringT<char>("Me"), 512.345f, 0x460633FDu, 1);
    }
    if (FrontEndUIMessageInfo* inbox = Find<FrontEndUIMessageInfo>(tree, "messageinfo"))
    {
        // With no save open the inbox is left as it was built.
        if (GameSaveDataProgress* progress = Progress())
            progress->GetMessages().PopulateMessageDialog(inbox);
    }
    if (FrontEndUITuning* tuning = Find<FrontEndUITuning>(tree, "tuning"))
    {
        VehicleSetup setup;
        setup.m_uColour = 0xFF2080E0u;
        // The default is a plain VehicleSetup, and the setup shown differs from it only in colour.
        tuning->SetDefaultSetup(VehicleSetup());
        tuning->SetSetup(setup, 0);
    }
    if (FrontEndUIRepairCar* repair = Find<FrontEndUIRepairCar>(tree, "repair"))
    {
        // As the service stop adds the carried damage, then auto-repairs.
        repair->Clear();
        // The budget and all the entries must be in place before AutoRepairAll runs at the end.
        repair->m_budget = 1.0f;
        const unsigned int titles[5][2] = {{0x80A3A5CDu, 0x7FB4B353u}, {0xBA76B73Fu, 0xFF96186Du},
                                           {0x3E754866u, 0xB6DF8A16u}, {0x01F17B83u, 0xB4239FC1u},
                                           {0x7F6E49ABu, 0xB77B7CE9u}};
        const float damage[5] = {0.6f, 0.2f, 0.45f, 0.8f, 0.1f};
        // Row i takes its damage from damage[i] and its two hashes from titles[i], so both arrays
        // and this bound have to keep the same length.
        for (unsigned int i = 0; i < 5; ++i)
            repair->AddEntry(titles[i][0], damage[i], 0.0f, 1.0f, 0.01f, titles[i][1]);
        repair->AutoRepairAll();
    }
}
