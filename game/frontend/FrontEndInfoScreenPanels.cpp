/*
 * Puts save data, the player's car and track data on the front end's controls, and carries what
 * the player does there back to a screen. Calls that are handed a control cast it to the type they
 * need and leave it alone when the cast fails. Rows and setups are read from the globals on each
 * call, with a missing save, world or database treated as nothing to show. In the other direction,
 * controls hold the address of a Forwarder, made on first use and kept in m_forwarders, which
 * passes events to its screen or stores a changed setup.
 */
#include "game/frontend/FrontEndInfoScreenPanels.h"

#include "game/flow/World.h"
#include "game/frontend/FrontEndUIDifficulty.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/frontend/FrontEndUIOptions.h"
#include "game/frontend/FrontEndUIOptionsData.h"
#include "game/frontend/FrontEndUISurface.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/savedata/ProfileId.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"

// Hears the tuning panel, the options rows and the times table on behalf of one screen.
class FrontEndInfoScreenPanels::Forwarder : public FrontEndUITuning::Listener,
                                            public FrontEndUIOptionsData::ButtonListener,
                                            public FrontEndUILeaderboard::FriendWorldListener
{
public:
    explicit Forwarder(Screen* pScreen) : m_pScreen(pScreen) {}

    // The player's car takes the setup, and the garage keeps it for that car.
    void OnTuningValueChanged(FrontEndUITuning*, const VehicleSetup& setup) override
    {
        Vehicle* pPlayer = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
        if (!pPlayer)
            return;
        pPlayer->SetSetup(setup);
        // The car has the setup by now, so a missing save, garage or car record only skips the
        // storing.
        GameSaveData* pSave = CurrentSaveData();
        if (pSave && pSave->GetGarage() && pPlayer->GetCarRecord())
            pSave->GetGarage()->SetSetup(setup, pPlayer->GetCarRecord()->m_uId);
    }
    void GetVehicleInfo(float& ioTopSpeedMph, float& ioFrontRestHeight, float& ioRearRestHeight) const override
    {
        m_pScreen->GetVehicleInfo(ioTopSpeedMph, ioFrontRestHeight, ioRearRestHeight);
    }
    void OnOptionChanged(FrontEndUIOptionsData::eOption option) override { m_pScreen->OnOptionChanged(option); }
    void OnSwitchBetweenWorldAndFriends() override { m_pScreen->OnSwitchBetweenWorldAndFriends(); }

    // Not owned, and used without a null test, so a forwarder needs a real screen that is still
    // alive whenever a control reports.
    Screen* m_pScreen;
};

// Defaulted here because the map's unique_ptrs need the whole Forwarder type to delete it, and the
// header only declares that class.
FrontEndInfoScreenPanels::FrontEndInfoScreenPanels() = default;
FrontEndInfoScreenPanels::~FrontEndInfoScreenPanels() = default;

FrontEndInfoScreenPanels::Forwarder& FrontEndInfoScreenPanels::GetForwarder(Screen* pScreen)
{
    // Indexing the map adds an empty slot for a new screen. The slot is held by reference so that
    // the new forwarder lands in the map, where later calls for the same screen find it.
    std::unique_ptr<Forwarder>& forwarder = m_forwarders[pScreen];
    if (!forwarder)
        forwarder = std::make_unique<Forwarder>(pScreen);
    return *forwarder;
}

void FrontEndInfoScreenPanels::SetSurface(KeUIControlBase* pSurface, const SurfaceLook& look)
{
    FrontEndUISurface* pLook = dynamic_cast<FrontEndUISurface*>(pSurface);
    if (!pLook)
        return;
    pLook->m_uTextureHash = look.m_texture;
    pLook->m_bottomTexture = look.m_bottomTexture;
    pLook->m_rightTexture = look.m_rightTexture;
    pLook->m_leftTexture = look.m_leftTexture;
    pLook->m_darkness = look.m_darkness;
    pLook->m_weatherOverlay1 = look.m_rain;
    pLook->m_weatherOverlay2 = look.m_snow;
}

void FrontEndInfoScreenPanels::SetDifficultySelected(KeUIControlBase* pButton, unsigned int selected)
{
    if (FrontEndUIDifficulty* pDifficulty = dynamic_cast<FrontEndUIDifficulty*>(pButton))
        pDifficulty->SetIsSelected(selected);
}

namespace
{
// The progress's last global game type when a championship is under way.
const unsigned int k_GLOBAL_TYPE_CHAMPIONSHIP = 3;

// The progress's current rally and stage record; null members when missing.
struct CurrentStage
{
    // Set even when the rally or stage cannot be found, so the game type can still be read.
    GameSaveDataProgress* m_pProgress = nullptr;
    const TrackDatabase::Zorav* m_pRally = nullptr;
    GameSaveDataStage* m_pRecord = nullptr;
};

// Works inward from progress to rally to stage record and stops at the first step that fails. A
// record therefore implies a rally and a progress, and a caller that needs the record can test
// that alone.
CurrentStage FindCurrentStage()
{
    CurrentStage current;
    GameSaveData* pSave = CurrentSaveData();
    current.m_pProgress = pSave ? pSave->GetProgress() : nullptr;
    GameSaveDataProgress* pProgress = current.m_pProgress;
    // Stored positions are checked against the loaded database before use: with 5 rallies, 4 is
    // accepted and 5 returns only the progress.
    if (!pProgress || !g_pTrackDatabase || pProgress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return current;
    current.m_pRally = &g_pTrackDatabase->GetRally(pProgress->m_uLastRally);
    // The rally is already set, so a stage out of range still lets FillStageLeaderboard see
    // whether this is a rallycross rally.
    if (pProgress->m_uLastStage >= current.m_pRally->m_stages.GetCount())
        return current;
    // The progress stores positions in the database, but rally and stage records are looked up by
    // id, so each position is turned into an id first.
    GameSaveDataRally* pRally = pProgress->GetRallyData(current.m_pRally->GetId());
    current.m_pRecord =
        pRally ? pRally->GetStageData(current.m_pRally->m_stages[pProgress->m_uLastStage].m_stageId) : nullptr;
    return current;
}
}  // namespace

void FrontEndInfoScreenPanels::FillStageLeaderboard(KeUIControlBase* pTable)
{
    FrontEndUILeaderboard* pLeaderboard = dynamic_cast<FrontEndUILeaderboard*>(pTable);
    if (!pLeaderboard)
        return;
    const CurrentStage current = FindCurrentStage();
    pLeaderboard->m_isChampionship =
        current.m_pProgress && current.m_pProgress->m_uLastGameType == k_GLOBAL_TYPE_CHAMPIONSHIP ? 1u : 0u;
    pLeaderboard->m_requestWorldRankings = 1;
    // A rallycross rally keeps to the friends' table.
    pLeaderboard->m_worldEnabled = current.m_pRally && !current.m_pRally->m_crossLocator.IsEmpty() ? 0u : 1u;
    // Emptied before refilling, or rows of an earlier stage would stay beside the new ones. With
    // no stage record the loop below adds nothing.
    pLeaderboard->ClearItems();
    // The rows in the stored order; the table shows actual times, so the
    // coins packed into an entry's time stay out of it.
    for (unsigned int i = 0; current.m_pRecord && i < current.m_pRecord->m_friends.GetCount(); ++i)
    {
        const GameSaveDataLeaderboard::Entry& entry = current.m_pRecord->m_friends.GetRow(i);
        const ProfileId id(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id);
        const char* carClass = g_pVehicleDatabase ? g_pVehicleDatabase->GetClassFromIndex(entry.m_uCarIndex) : "";
        pLeaderboard->AddItem(id, entry.m_fTime, entry.m_uUpdateTime, entry.m_uFlag, carClass);
    }
    pLeaderboard->RefreshWorldRankingTable();
    pLeaderboard->CenterOnHighlight();
}

void FrontEndInfoScreenPanels::RefreshLeaderboard(KeUIControlBase* pTable)
{
    if (FrontEndUILeaderboard* pLeaderboard = dynamic_cast<FrontEndUILeaderboard*>(pTable))
        pLeaderboard->RefreshWorldRankingTable();
}

void FrontEndInfoScreenPanels::SetTuningListener(KeUIControlBase* pTuning, Screen* pScreen)
{
    if (FrontEndUITuning* pPanel = dynamic_cast<FrontEndUITuning*>(pTuning))
        pPanel->m_pListener = &GetForwarder(pScreen);
}

void FrontEndInfoScreenPanels::LoadTuningFromPlayer(KeUIControlBase* pTuning)
{
    FrontEndUITuning* pPanel = dynamic_cast<FrontEndUITuning*>(pTuning);
    const Vehicle* pPlayer = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
    if (!pPanel || !pPlayer)
        return;
    pPanel->SetSetup(pPlayer->GetSetup(), 0);
    // Without a car record the panel's default setup is left as it was.
    if (pPlayer->GetCarRecord())
        pPanel->SetDefaultSetup(pPlayer->GetCarRecord()->m_defaultSetup);
}

void FrontEndInfoScreenPanels::SetTuningToDefault(KeUIControlBase* pTuning)
{
    if (FrontEndUITuning* pPanel = dynamic_cast<FrontEndUITuning*>(pTuning))
        pPanel->SetToDefault();
}

namespace
{
// The shown ghost of the progress's current stage (ours, or the downloaded
// one the player chose); false without a stage record.
bool CopyShownGhost(GameSaveDataGhost& outGhost)
{
    GameSaveData* pSave = CurrentSaveData();
    GameSaveDataProgress* pProgress = pSave ? pSave->GetProgress() : nullptr;
    if (!pProgress || !g_pTrackDatabase || pProgress->m_uLastRally >= g_pTrackDatabase->GetNumRallies())
        return false;
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(pProgress->m_uLastRally);
    if (pProgress->m_uLastStage >= rally.m_stages.GetCount())
        return false;
    GameSaveDataRally* pRally = pProgress->GetRallyData(rally.GetId());
    const GameSaveDataStage* pRecord = pRally ? pRally->GetStageData(rally.m_stages[pProgress->m_uLastStage].m_stageId) : nullptr;
    if (!pRecord)
        return false;
    ProfileId owner;
    pRecord->CopyUsedGhostData(outGhost, owner);
    // True means that a stage record was found, not that its ghost has a time, so both callers go
    // on to test m_fTimes[0].
    return true;
}
}  // namespace

unsigned int FrontEndInfoScreenPanels::LoadTuningFromGhost(KeUIControlBase* pTuning)
{
    FrontEndUITuning* pPanel = dynamic_cast<FrontEndUITuning*>(pTuning);
    GameSaveDataGhost ghost;
    // Written as not greater than zero so that a NaN time is refused along with zero and negative
    // ones.
    if (!pPanel || !CopyShownGhost(ghost) || !(ghost.m_fTimes[0] > 0.0f))
        return 0;
    // The ghost's setup, in the player's own colour.
    pPanel->SetSetup(ghost.m_setup, 1);
    return 1;
}

// Makes the same ghost test as LoadTuningFromGhost without needing a panel, so the two agree on
// whether there is a setup to load.
unsigned int FrontEndInfoScreenPanels::GetHasGhostTime()
{
    GameSaveDataGhost ghost;
    return CopyShownGhost(ghost) && ghost.m_fTimes[0] > 0.0f ? 1u : 0u;
}

void FrontEndInfoScreenPanels::SetOptionsListener(KeUIControlBase* pOptions, Screen* pScreen)
{
    FrontEndUIOptions* pRows = dynamic_cast<FrontEndUIOptions*>(pOptions);
    // The listener sits on the rows' data and not on the control, so rows without data are skipped
    // and the call has to come after the data is there.
    if (pRows && pRows->GetData())
        pRows->GetData()->m_pButtonListener = &GetForwarder(pScreen);
}

void FrontEndInfoScreenPanels::ReInitOptions(KeUIControlBase* pOptions)
{
    if (FrontEndUIOptions* pRows = dynamic_cast<FrontEndUIOptions*>(pOptions))
        pRows->AutoDataReInit();
}

void FrontEndInfoScreenPanels::SetLeaderboardListener(KeUIControlBase* pTable, Screen* pScreen)
{
    // A null screen takes the listener off. It must not reach GetForwarder, which would make and
    // keep a forwarder with no screen to call.
    if (FrontEndUILeaderboard* pLeaderboard = dynamic_cast<FrontEndUILeaderboard*>(pTable))
        pLeaderboard->m_pListener = pScreen ? &GetForwarder(pScreen) : nullptr;
}

namespace
{
// The championship's rows: the stage just driven while its result is asked
// for and it has one, else the totals.
const GameSaveDataLeaderboard* ChampionshipRows(const GameSaveDataChampionship& championship, unsigned int stageResult)
{
    const unsigned int stage = championship.m_uCurrentStage;
    // With 6 stages, current stage 2 and 8 rows in its table, the stage's rows are given; with no
    // rows there, or with the current stage at 6, the totals are. The range test comes first so
    // that GetStage is not asked for a stage past the end.
    if (stageResult && stage < championship.GetStageCount() && championship.GetStage(stage).m_leaderboard.GetCount())
        return &championship.GetStage(stage).m_leaderboard;
    return &championship.GetTotal();
}
}  // namespace

// Sets the table up as the request asks, fills it from the championship or from the current
// stage's friends, and returns the height the rows take, or 0 when the control is no leaderboard.
float FrontEndInfoScreenPanels::FillLeaderboard(KeUIControlBase* pTable, const TableRequest& request)
{
    FrontEndUILeaderboard* pLeaderboard = dynamic_cast<FrontEndUILeaderboard*>(pTable);
    if (!pLeaderboard)
        return 0.0f;
    pLeaderboard->m_isChampionship = request.m_championship;
    pLeaderboard->m_worldEnabled = request.m_worldEnabled;
    // A championship is forced off the world view; for other tables m_showWorld is left alone, so
    // the side being shown survives a refill.
    if (request.m_championship)
        pLeaderboard->m_showWorld = 0;
    pLeaderboard->m_allowGhosts = request.m_allowGhosts;
    pLeaderboard->m_tabAlign = request.m_align;
    pLeaderboard->m_titleText = request.m_titleText;
    pLeaderboard->m_showTrophy = 0;
    pLeaderboard->m_allowShare = 0;
    pLeaderboard->ClearItems();
    // A championship lists every driver, timed or not.
    pLeaderboard->m_showUntimedRows = request.m_championship;
    GameSaveData* pSave = CurrentSaveData();
    if (request.m_championship)
    {
        const GameSaveDataChampionship* pChampionship = pSave ? pSave->GetChampionship() : nullptr;
        const GameSaveDataLeaderboard* pRows =
            pChampionship ? ChampionshipRows(*pChampionship, request.m_stageResult) : nullptr;
        for (unsigned int i = 0; pRows && i < pRows->GetCount(); ++i)
        {
            const GameSaveDataLeaderboard::Entry& entry = pRows->GetRow(i);
            // Only the driver and the time are passed on; update time, flag and car class are left
            // blank for championship rows.
            pLeaderboard->AddItem(ProfileId(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id), entry.m_fTime,
                                  0, 0, nullptr);
        }
    }
    else
    {
        const CurrentStage current = FindCurrentStage();
        for (unsigned int i = 0; current.m_pRecord && i < current.m_pRecord->m_friends.GetCount(); ++i)
        {
            const GameSaveDataLeaderboard::Entry& entry = current.m_pRecord->m_friends.GetRow(i);
            const ProfileId id(ProfileIdType::GetIdType(entry.m_uIdTypeHash), entry.m_id);
            const char* carClass = g_pVehicleDatabase ? g_pVehicleDatabase->GetClassFromIndex(entry.m_uCarIndex) : "";
            pLeaderboard->AddItem(id, entry.m_fTime, entry.m_uUpdateTime, entry.m_uFlag, carClass);
        }
    }
    // The clear emptied the world's rows too.
    if (request.m_worldEnabled)
        pLeaderboard->RefreshWorldRankingTable();
    pLeaderboard->CenterOnHighlight();
    // A pass with no time lays the rows out and measures them.
    pLeaderboard->OnUpdate(0.0f);
    // Read only after the update above, because before it the height would still be that of the
    // previous rows.
    return pLeaderboard->m_usedHeight;
}

// Gives the height from the table's last layout and does not lay it out again.
float FrontEndInfoScreenPanels::GetLeaderboardHeight(KeUIControlBase* pTable)
{
    const FrontEndUILeaderboard* pLeaderboard = dynamic_cast<const FrontEndUILeaderboard*>(pTable);
    return pLeaderboard ? pLeaderboard->m_usedHeight : 0.0f;
}
