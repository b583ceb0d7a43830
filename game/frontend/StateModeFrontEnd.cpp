#include "game/frontend/StateModeFrontEnd.h"

#include "engine/app/KeApp.h"
#include "engine/online/KeLeaderboardManager.h"
#include "game/flow/Game.h"
#include "game/frontend/FrontEndGameOptionsLink.h"
#include "game/frontend/FrontEndInfoScreenPanels.h"
#include "game/frontend/FrontEndUIBackground.h"
#include "game/hud/GlobalUI.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeTypes.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/modes/StateModeGraphicsDetect.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/VehicleDatabase.h"

#include <cstdio>

unsigned int StateModeFrontEnd::ms_uRally = 0;
unsigned int StateModeFrontEnd::ms_uStage = 0;
unsigned int StateModeFrontEnd::ms_uCar = 0;
unsigned int StateModeFrontEnd::ms_uGameType = 0xFFFFFFFFu;

namespace
{
unsigned int s_choicesApplied = 0;

GameSaveData* Save()
{
    return g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
}

const char* Text(const KeStringT<char>& text)
{
    return text.GetText() ? text.GetText() : "";
}
}  // namespace

void StateModeFrontEnd::OnEnter()
{
    // The main menu asks for a save on entry, so a new player's file exists
    // from the first frame on; a device the game knows skips the
    // graphics-detection run: its defaults are final at once.
    if (g_pGameSaveDataManager)
    {
        GameGlobalDataGFX& gfx = g_pGameSaveDataManager->GetGlobalData().m_gfx;
        if (!gfx.m_uConfigured && StateModeGraphicsDetect::SetDefaultGraphicsForPlatform(1))
            gfx.m_uConfigured = gfx.m_uConfirmed = 1;
        g_pGameSaveDataManager->RequestSave();
    }
    GotoStartState();
}

void StateModeFrontEnd::OnReturn()
{
    GotoStartState();
}

void StateModeFrontEnd::OnUpdate()
{
    if (!m_uQuitting || !g_pApp)
        return;
    // The program ends once the save the race asked for has been written and
    // the result's upload has reached the table (or has had its time).
    if (g_pGameSaveDataManager && g_pGameSaveDataManager->GetSaveRequested())
        return;
    if (g_pKeLeaderboardManager && !g_pKeLeaderboardManager->IsIdle() && m_uQuitFrames++ < k_UPLOAD_WAIT_FRAMES)
        return;
    g_pApp->m_uQuitRequested = 1;
}

void StateModeFrontEnd::GotoStartState()
{
    if (m_eStartReason == START_NONE || m_eStartReason == START_NEXT_STAGE)
    {
        m_eStartReason = START_NONE;
        if (StartGame())
            return;
    }
    m_uQuitting = 1;
}

unsigned int StateModeFrontEnd::ApplyChoices()
{
    GameSaveData* save = Save();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const unsigned int rallyCount = g_pTrackDatabase ? g_pTrackDatabase->GetNumRallies() : 0u;
    if (ms_uRally >= rallyCount)
    {
        std::fprintf(stderr, "front end: the track table has no rally %u; it has %u:", ms_uRally, rallyCount);
        for (unsigned int i = 0; i < rallyCount; ++i)
            std::fprintf(stderr, " %u \"%s\"", i, Text(g_pTrackDatabase->GetRally(i).m_name));
        std::fprintf(stderr, "\n");
        return 0;
    }
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(ms_uRally);
    if (ms_uStage >= rally.m_stages.GetCount())
    {
        std::fprintf(stderr, "front end: rally \"%s\" has no stage %u; it has stages 0 to %u\n", Text(rally.m_name),
                     ms_uStage, rally.m_stages.GetCount() ? rally.m_stages.GetCount() - 1 : 0u);
        return 0;
    }
    const unsigned int carCount = g_pVehicleDatabase ? g_pVehicleDatabase->m_cars.GetCount() : 0u;
    if (ms_uCar >= carCount)
    {
        std::fprintf(stderr, "front end: the car table has no car %u; it has %u:", ms_uCar, carCount);
        for (unsigned int i = 0; i < carCount; ++i)
            std::fprintf(stderr, " %u \"%s\"", i, Text(g_pVehicleDatabase->m_cars[i].m_displayName));
        std::fprintf(stderr, "\n");
        return 0;
    }
    if (progress)
    {
        progress->m_uLastRally = ms_uRally;
        progress->m_uLastStage = ms_uStage;
    }
    if (GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr)
        garage->m_uCurrentCar = g_pVehicleDatabase->m_cars[ms_uCar].m_uId;
    return 1;
}

unsigned int StateModeFrontEnd::StartGame()
{
    if (!s_choicesApplied)
    {
        s_choicesApplied = 1;
        if (!ApplyChoices())
            return 0;
    }
    GameSaveData* save = Save();
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const unsigned int rallyIndex = progress ? progress->m_uLastRally : ms_uRally;
    const unsigned int stageIndex = progress ? progress->m_uLastStage : ms_uStage;
    if (!g_pTrackDatabase || rallyIndex >= g_pTrackDatabase->GetNumRallies() ||
        stageIndex >= g_pTrackDatabase->GetRally(rallyIndex).m_stages.GetCount())
        return 0;
    if (!g_pVehicleDatabase || g_pVehicleDatabase->m_cars.GetCount() == 0)
    {
        std::fprintf(stderr, "front end: the car table is empty; no race can start\n");
        return 0;
    }
    const GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
    const unsigned int carIndex = g_pVehicleDatabase->GetCarIndexFromHash(garage ? garage->m_uCurrentCar : 0u);
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(rallyIndex);
    const TrackDatabase::Stage& stage = rally.m_stages[stageIndex];
    m_params = GameParams();
    m_params.m_pRally = &rally;
    m_params.m_pStage = &stage;
    m_params.m_pCar = &g_pVehicleDatabase->m_cars[carIndex];
    m_params.m_eGameType = ms_uGameType != 0xFFFFFFFFu ? ms_uGameType : stage.m_gameType;
    m_params.m_uLaps = stage.m_numLaps;
    StateID id = StateModeTypes::GetGameTypeStateID(StateModeTypes::eGameType(m_params.m_eGameType));
    if (!StateBase::GetIsStateRegistered(id))
    {
        std::fprintf(stderr, "front end: the %s mode is not built yet; the stage is raced as a time trial\n",
                     StateModeTypes::GetGameTypeName(StateModeTypes::eGameType(m_params.m_eGameType)));
        m_params.m_eGameType = StateModeTypes::TIMETRIAL;
        id = StateModeTypes::GetGameTypeStateID(StateModeTypes::TIMETRIAL);
    }
    StateModeBase* mode = static_cast<StateModeBase*>(GosubState(id));
    if (!mode)
        return 0;
    mode->SetParams(m_params);
    RaceReport::Print("front end: rally \"%s\" stage %u (\"%s\") as %s, %u laps, car \"%s\"", Text(rally.m_name),
                      stageIndex, Text(stage.m_name),
                      StateModeTypes::GetGameTypeName(StateModeTypes::eGameType(m_params.m_eGameType)),
                      m_params.m_uLaps, Text(m_params.m_pCar->m_displayName));
    return 1;
}

namespace
{
FrontEndGameOptionsLink s_optionsLink;
FrontEndInfoScreenPanels s_infoScreenPanels;

// What the game installs of the front end while it lives: the layout control
// types, the options lists' way into the running game and the menu background.
void InstallFrontEnd()
{
    FrontEndUIControlTypes::Register();
    FrontEndUIOptionsData::ms_pGameLink = &s_optionsLink;
    GlobalUI::ms_pfnUpdateBackgroundStack = &FrontEndUIBackground::UpdateBackgroundStack;
    GlobalUIInfoPanels::ms_pPanels = &s_infoScreenPanels;
}

void RemoveFrontEnd()
{
    FrontEndUIOptionsData::ms_pGameLink = nullptr;
    GlobalUI::ms_pfnUpdateBackgroundStack = nullptr;
    GlobalUIInfoPanels::ms_pPanels = nullptr;
}
}  // namespace

void RegisterFrontEndStates()
{
    StateBase::RegisterState(1, &StateBase::Make<StateModeFrontEnd>);
    Game::SetFrontEndHooks(&InstallFrontEnd, &RemoveFrontEnd);
}
