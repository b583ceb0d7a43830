/*
 * Runs the menus as one state of the game's state machine and turns what they ask for into a race.
 * Entering and coming back both end in GotoStartState, which uses up m_eStartReason and either
 * opens the front end or calls StartGame. While the menus are up, OnUpdate drives them and passes
 * their request to StartGame, which picks rally, stage and car, fills m_params and pushes the
 * race's mode. With ms_uCommandLineRace set no menus open: the chosen race starts at once and the
 * program quits afterwards. Quitting is a flag, m_uQuitting, that OnUpdate serves until saves and
 * uploads are done.
 */
#include "game/frontend/StateModeFrontEnd.h"

#include "engine/app/KeApp.h"
#include "engine/online/KeLeaderboardManager.h"
#include "game/flow/Game.h"
#include "game/flow/KeRacingGameApp.h"
#include "game/frontend/FrontEndGameOptionsLink.h"
#include "game/frontend/FrontEndInfoScreenPanels.h"
#include "game/frontend/FrontEndUIBackground.h"
#include "game/hud/GlobalUI.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeTypes.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndGameOptionsLink.h"
#include "game/frontend/FrontEndStateMainMenu.h"
#include "game/frontend/FrontEndStateChampChooseCar.h"
#include "game/frontend/FrontEndStateChampNew.h"
#include "game/frontend/FrontEndStateChampCurrentStandings.h"
#include "game/frontend/FrontEndStateCredits.h"
#include "game/frontend/FrontEndStateGarage.h"
#include "game/frontend/FrontEndStateNewCar.h"
#include "game/frontend/FrontEndStateMessages.h"
#include "game/frontend/FrontEndStateOptions.h"
#include "game/frontend/FrontEndStateProfile.h"
#include "game/frontend/FrontEndStateSplash.h"
#include "game/frontend/FrontEndStateStageRallySelect.h"
#include "game/frontend/FrontEndUIBackground.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/modes/StateModeGraphicsDetect.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/VehicleDatabase.h"

#include <chrono>
#include <cstdio>

// Nonzero replaces the menus with a race that starts at once. The rally, stage and car below are
// table indices, checked by ApplyCommandLineChoices before use.
unsigned int StateModeFrontEnd::ms_uCommandLineRace = 0;
unsigned int StateModeFrontEnd::ms_uRally = 0;
unsigned int StateModeFrontEnd::ms_uStage = 0;
unsigned int StateModeFrontEnd::ms_uCar = 0;
// 0xFFFFFFFF means not set, here and for the seed: the stage's own game type is then raced, and
// the seed comes from the clock.
unsigned int StateModeFrontEnd::ms_uGameType = 0xFFFFFFFFu;
unsigned int StateModeFrontEnd::ms_uSeed = 0xFFFFFFFFu;

namespace
{
// Set by the first StartGame of a command-line run, so a later one does not write the given rally,
// stage and car over the save again.
unsigned int s_choicesApplied = 0;

// Keeps a null pointer out of the %s arguments of the messages below, where it would be undefined
// behaviour.
const char* Text(const KeStringT<char>& text)
{
    return text.GetText() ? text.GetText() : "";
}

void SetPointerEnabled(unsigned int enabled)
{
    if (GlobalUIMousePointer* pointer = g_pGlobalUI ? g_pGlobalUI->GetPointer() : nullptr)
        pointer->m_bEnabled = enabled;
}

// Needs a count of at least 1, since 0 - 1 wraps to 0xFFFFFFFF; StartGame turns away empty tables
// before calling it. Index 7 of 5 gives 4.
unsigned int Clamped(unsigned int index, unsigned int count)
{
    return index < count ? index : count - 1;
}

// The front end's start for a race's start reason (2 is served before).
unsigned int StartForReason(unsigned int reason)
{
    switch (reason)
    {
    case StateModeFrontEnd::START_STAGE_SELECT:
        return FrontEnd::START_FROM_RACE;
    case StateModeFrontEnd::START_MAIN_MENU:
        return FrontEnd::START_MAIN_MENU;
    case StateModeFrontEnd::START_GRAPHICS_DETECTED:
        return FrontEnd::START_AFTER_GRAPHICS_DETECT;
    case StateModeFrontEnd::START_TUTORIAL_DONE:
        return FrontEnd::START_AFTER_TUTORIAL;
    // START_NONE lands here, so a start without a reason shows the splash.
    default:
        return FrontEnd::START_SPLASH;
    }
}
}  // namespace

// The steady clock's milliseconds are cut to their low 32 bits, which is enough to vary the seed
// from run to run.
StateModeFrontEnd::StateModeFrontEnd()
    : m_bFirstFrame(0), m_eStartReason(START_NONE), m_uQuitting(0), m_uQuitFrames(0)
{
    // The attract race's choices: the clock's, unless a run fixes them.
    const unsigned int seed =
        ms_uSeed != 0xFFFFFFFFu
            ? ms_uSeed
            : unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    // StartGame draws an attract race's rally, stage and car from this one generator in that
    // order, so a fixed seed repeats the sequence only while the order of the draws stays the
    // same.
    m_random.init_genrand(seed);
}

void StateModeFrontEnd::OnEnter()
{
    // The save is asked for on entry, so a new player's file exists from the
    // first frame on.
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
    if (ms_uCommandLineRace)
    {
        // A device the game knows skips the detection offer: its defaults are final at once.
        if (g_pGameSaveDataManager)
        {
            GameGlobalDataGFX& gfx = g_pGameSaveDataManager->GetGlobalData().m_gfx;
            // The defaults are set only while the graphics are not configured, so a player's own
            // settings stay. This comes before GotoStartState because that call already starts the
            // race.
            if (!gfx.m_uConfigured && StateModeGraphicsDetect::SetDefaultGraphicsForPlatform(1))
                gfx.m_uConfigured = gfx.m_uConfirmed = 1;
        }
        GotoStartState();
        return;
    }
    SetPointerEnabled(1);
    // Makes the next OnUpdate give the menus k_FIRST_FRAME_TIME once instead of the measured frame
    // time.
    m_bFirstFrame = 1;
    if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
    {
        // Fades towards 0 from here on. The tiny time step runs the fade's update once with the
        // new target while next to no time passes.
        fade->m_fade.m_fTarget = 0.0f;
        fade->m_fade.m_fSpeed = 1.0f;
        fade->UpdateFade(0.0000001f);
    }
    GotoStartState();
}

// Unlike OnEnter this asks for no save and leaves the fade alone. What follows depends on the
// m_eStartReason held by now: the next stage, a menu screen or, in a command-line run, the end of
// the program.
void StateModeFrontEnd::OnReturn()
{
    if (!ms_uCommandLineRace)
    {
        SetPointerEnabled(1);
        m_bFirstFrame = 1;
    }
    GotoStartState();
}

// The menus are closed while another state runs on top, and GotoStartState opens them again on
// return, so no pointer to the front end may be kept across a push.
void StateModeFrontEnd::OnGosub()
{
    SetPointerEnabled(0);
    FrontEnd::Close();
}

void StateModeFrontEnd::OnExit()
{
    SetPointerEnabled(0);
    // The front end can already be closed here, for instance by OnGosub, or never have been opened
    // in a command-line run.
    if (g_pFrontEnd)
        FrontEnd::Close();
}

void StateModeFrontEnd::OnRender()
{
    if (g_pFrontEnd)
        g_pFrontEnd->Render();
}

void StateModeFrontEnd::OnSetInactive(unsigned int inactive)
{
    if (ms_uCommandLineRace)
        return;
    // Active again with no screen up: the menus start over from the splash.
    if (inactive == 0 && (!g_pFrontEnd || g_pFrontEnd->GetMenuMachine().GetDepth() == 0))
    {
        // Without a reason StartForReason picks the splash. GotoStartState opens the front end
        // again, so the call below reaches the new one.
        m_eStartReason = START_NONE;
        GotoStartState();
    }
    if (g_pFrontEnd)
        g_pFrontEnd->OnSetInactive(inactive);
}

unsigned int StateModeFrontEnd::OnGetEscapeWillQuitApp() const
{
    // No menu is there to go back to, so escape leaves the program.
    if (ms_uCommandLineRace)
        return 1;
    return g_pFrontEnd ? g_pFrontEnd->OnGetEscapeWillQuitApp() : 0u;
}

// Each path clears m_eStartReason before it starts anything, so a reason counts once and a later
// start without a new one begins at the splash.
void StateModeFrontEnd::GotoStartState()
{
    if (ms_uCommandLineRace)
    {
        // A command-line run races on a first start or when the next stage is wanted. With another
        // reason, or when StartGame fails, it falls through to quitting.
        if (m_eStartReason == START_NONE || m_eStartReason == START_NEXT_STAGE)
        {
            m_eStartReason = START_NONE;
            if (StartGame(FrontEnd::REQUEST_NONE))
                return;
        }
        m_uQuitting = 1;
        return;
    }
    if (m_eStartReason == START_NEXT_STAGE)
    {
        m_eStartReason = START_NONE;
        GameSaveData* save = CurrentSaveData();
        GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
        unsigned int rally = progress ? progress->m_uLastRally : 0u;
        unsigned int stage = progress ? progress->m_uLastStage : 0u;
        // The search begins at the last raced rally and stage. What it finds is stored in the
        // progress because StartGame reads its rally and stage from there.
        if (progress && save->GetNextAvailableRallyStage(rally, stage))
        {
            progress->SetLastRally(rally);
            // Written after SetLastRally, so the chosen stage stands whatever that call does to
            // the stored one.
            progress->m_uLastStage = stage;
            if (StartGame(FrontEnd::REQUEST_NONE))
                return;
        }
        // Reached when no further stage is available or the race could not start: the player gets
        // the menus as after a race instead of an empty state.
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_FROM_RACE);
        return;
    }
    const unsigned int start = StartForReason(m_eStartReason);
    m_eStartReason = START_NONE;
    FrontEnd::Open();
    g_pFrontEnd->Start(start);
}

void StateModeFrontEnd::OnUpdate()
{
    // Once quitting, the menus get no more updates, so they cannot raise a new request while the
    // save is being written.
    if (ms_uCommandLineRace || m_uQuitting)
    {
        UpdateCommandLineQuit();
        return;
    }
    float dt = m_fFrameTime;
    if (m_bFirstFrame)
    {
        m_bFirstFrame = 0;
        dt = k_FIRST_FRAME_TIME;
    }
    if (!g_pFrontEnd)
        return;
    // Back where it leaves the application (the main menu): the game ends
    // once what the player did is saved.
    if (KeRacingGameApp::ms_pInstance && KeRacingGameApp::ms_pInstance->GetHasJustPressedBackToLeave())
    {
        RaceReport::Print("front end: back leaves the game");
        if (g_pGameSaveDataManager)
            g_pGameSaveDataManager->RequestSave();
        m_uQuitting = 1;
        return;
    }
    g_pFrontEnd->Update(dt);
    const unsigned int request = g_pFrontEnd->GetRequest();
    // Relies on the order of the request values: those that start a race must stay together from
    // REQUEST_GO_IN_GAME to REQUEST_TUTORIAL. If StartGame fails, the menus simply stay up.
    if (request >= FrontEnd::REQUEST_GO_IN_GAME && request <= FrontEnd::REQUEST_TUTORIAL)
    {
        RaceReport::Print("front end: request %u", request);
        StartGame(request);
    }
    else if (request == FrontEnd::REQUEST_QUIT)
    {
        RaceReport::Print("front end: request %u", request);
        // A depth below 2 means no state lies beneath this one to return to, so the program ends.
        // At depth 2 or more ReturnState hands control back to the state below.
        if (m_pMachine && m_pMachine->GetDepth() < 2)
        {
            // The program ends once the save is written.
            if (g_pGameSaveDataManager)
                g_pGameSaveDataManager->RequestSave();
            m_uQuitting = 1;
        }
        else
            ReturnState();
    }
    // The push is applied after this update, so the front end is still here.
    if (request >= FrontEnd::REQUEST_QUIT && request <= FrontEnd::REQUEST_TUTORIAL && g_pFrontEnd)
        g_pFrontEnd->ClearRequest();
}

// Called every update while quitting, from the menus as well as from a command-line run. It
// returns early until nothing is left to wait for.
void StateModeFrontEnd::UpdateCommandLineQuit()
{
    if (!m_uQuitting || !g_pApp)
        return;
    // The program ends once the save the race or the menus asked for has been
    // written and a result's upload has reached the table (or has had its time).
    if (g_pGameSaveDataManager && g_pGameSaveDataManager->GetSaveRequested())
        return;
    // The frame counter goes up only while the save is done and the manager is still busy, as &&
    // stops before it otherwise. The upload wait is therefore limited to k_UPLOAD_WAIT_FRAMES
    // frames, while the wait for the save has no limit.
    if (g_pKeLeaderboardManager && !g_pKeLeaderboardManager->IsIdle() && m_uQuitFrames++ < k_UPLOAD_WAIT_FRAMES)
        return;
    if (!ms_uCommandLineRace && KeRacingGameApp::ms_pInstance)
        KeRacingGameApp::ms_pInstance->SetAppMinimised();
    else
        g_pApp->m_uQuitRequested = 1;
}

// Checks rally, stage and car before it writes any of them, so a wrong choice leaves the save as
// it was. Returns 0 after listing the valid choices on stderr.
unsigned int StateModeFrontEnd::ApplyCommandLineChoices()
{
    GameSaveDataProgress* progress = CurrentProgress();
    // A missing table counts as empty, so each index fails its check and the function returns
    // before the table is used.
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
    // Stages are counted per rally, so the rally has to be valid first. With 5 stages, 4 passes
    // and 5 is refused.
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
    GameSaveData* save = CurrentSaveData();
    // The garage stores the car's id, not its index; StartGame turns the id back into an index.
    if (GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr)
        garage->m_uCurrentCar = g_pVehicleDatabase->m_cars[ms_uCar].m_uId;
    return 1;
}

// Settles the rally first, then the stage within it, then the car, and pushes the mode last.
// Returns 1 once a mode is pushed and 0 when no race starts, leaving the caller to fall back to
// the menus or quit.
unsigned int StateModeFrontEnd::StartGame(unsigned int request)
{
    if (ms_uCommandLineRace && !s_choicesApplied)
    {
        s_choicesApplied = 1;
        if (!ApplyCommandLineChoices())
        {
            // The race asked for cannot start: the run fails, as a race that cannot load does.
            if (KeRacingGameApp::ms_pInstance)
                KeRacingGameApp::ms_pInstance->NoteRaceLoadFailed();
            return 0;
        }
    }
    const unsigned int rallyCount = g_pTrackDatabase ? g_pTrackDatabase->GetNumRallies() : 0u;
    const unsigned int carCount = g_pVehicleDatabase ? g_pVehicleDatabase->m_cars.GetCount() : 0u;
    // Everything below needs filled tables: the fallback to index 0, the clamping and the random
    // draws.
    if (rallyCount == 0 || carCount == 0)
    {
        std::fprintf(stderr, "front end: no race can start: the tables hold %u rallies and %u cars\n", rallyCount,
                     carCount);
        return 0;
    }
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;

    // The rally, stored as the progress's last in every path.
    unsigned int rallyIndex = progress ? progress->m_uLastRally : ms_uRally;
    if (request == FrontEnd::REQUEST_TUTORIAL)
    {
        rallyIndex = g_pTrackDatabase->GetTutorialRallyId();
        if (rallyIndex == 0xFFFFFFFFu)
        {
            std::fprintf(stderr, "front end: no tutorial rally in the track table; the tutorial cannot start\n");
            return 0;
        }
    }
    else if (request == FrontEnd::REQUEST_GRAPHICS_DETECT)
    {
        rallyIndex = Clamped(StateModeGraphicsDetect::ms_RallyIndex, rallyCount);
    }
    else if (request == FrontEnd::REQUEST_ATTRACT_MODE)
    {
        rallyIndex = g_pTrackDatabase->GetRandomActiveRallyId(m_random, 1);
    }
    // An index outside the table, such as one from an older save, becomes the first rally and not
    // the nearest: 12 of 10 gives 0, where Clamped would give 9.
    if (rallyIndex >= rallyCount)
        rallyIndex = 0;
    if (progress)
    {
        // SetLastRally may change the stored stage, so it is kept aside and put back. The rally is
        // read back afterwards so that the race uses the one the progress really holds.
        const unsigned int keepStage = progress->m_uLastStage;
        progress->SetLastRally(rallyIndex);
        rallyIndex = progress->m_uLastRally < rallyCount ? progress->m_uLastRally : 0u;
        progress->m_uLastStage = keepStage;
    }
    const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(rallyIndex);
    const unsigned int stageCount = rally.m_stages.GetCount();
    // A rally without stages has nothing to race (nor to draw a stage from).
    if (stageCount == 0)
    {
        std::fprintf(stderr, "front end: rally \"%s\" has no stages; no race starts\n", Text(rally.m_name));
        return 0;
    }

    // The stage can only be chosen now, because its valid range is the stage count of the rally
    // settled above.
    unsigned int stageIndex = progress ? progress->m_uLastStage : ms_uStage;
    if (request == FrontEnd::REQUEST_TUTORIAL)
        stageIndex = 0;
    else if (request == FrontEnd::REQUEST_GRAPHICS_DETECT)
        stageIndex = Clamped(StateModeGraphicsDetect::ms_StageIndex, stageCount);
    else if (request == FrontEnd::REQUEST_ATTRACT_MODE)
        stageIndex = m_random.genrand_int(stageCount);
    if (stageIndex >= stageCount)
        stageIndex = 0;
    if (progress)
        progress->m_uLastStage = stageIndex;

    const GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
    // The chosen car is not written back to the garage, so a tutorial or attract race leaves the
    // player's current car as it was.
    unsigned int carIndex = g_pVehicleDatabase->GetCarIndexFromHash(garage ? garage->m_uCurrentCar : 0u);
    if (request == FrontEnd::REQUEST_TUTORIAL)
        carIndex = g_pVehicleDatabase->GetTutorialCarIndex();
    else if (request == FrontEnd::REQUEST_ATTRACT_MODE)
        carIndex = m_random.genrand_int(carCount);
    if (carIndex >= carCount)
        carIndex = 0;

    const TrackDatabase::Stage& stage = rally.m_stages[stageIndex];
    // Starts from fresh defaults so that nothing from the previous race carries over. The pointers
    // set next lead into the track and vehicle tables, which must stay in place while the race
    // uses them.
    m_params = GameParams();
    m_params.m_pRally = &rally;
    m_params.m_pStage = &stage;
    m_params.m_pCar = &g_pVehicleDatabase->m_cars[carIndex];
    // The stage's own type holds unless the request names a special mode. The command line's type
    // comes last, so it never replaces the tutorial, graphics detection or attract mode.
    m_params.m_eGameType = stage.m_gameType;
    if (request == FrontEnd::REQUEST_TUTORIAL)
        m_params.m_eGameType = StateModeTypes::TUTORIAL;
    else if (request == FrontEnd::REQUEST_GRAPHICS_DETECT)
        m_params.m_eGameType = StateModeTypes::GRAPHICSDETECT;
    else if (request == FrontEnd::REQUEST_ATTRACT_MODE)
        m_params.m_eGameType = StateModeTypes::ATTRACTMODE;
    else if (ms_uCommandLineRace && ms_uGameType != 0xFFFFFFFFu)
        m_params.m_eGameType = ms_uGameType;
    m_params.m_uLaps = stage.m_numLaps;
    StateID id = StateModeTypes::GetGameTypeStateID(StateModeTypes::eGameType(m_params.m_eGameType));
    if (!StateBase::GetIsStateRegistered(id))
    {
        std::fprintf(stderr, "front end: the %s mode is not built yet; the stage is raced as a time trial\n",
                     StateModeTypes::GetGameTypeName(StateModeTypes::eGameType(m_params.m_eGameType)));
        // The type and the id change together, so the parameters match the mode that is pushed.
        m_params.m_eGameType = StateModeTypes::TIMETRIAL;
        id = StateModeTypes::GetGameTypeStateID(StateModeTypes::TIMETRIAL);
    }
    // The cast is unchecked: each id that GetGameTypeStateID returns must be registered with a
    // class derived from StateModeBase.
    StateModeBase* mode = static_cast<StateModeBase*>(GosubState(id));
    if (!mode)
        return 0;
    mode->SetParams(m_params);
    if (g_pGlobalUI)
    {
        GlobalUILoadingScreen* loading = g_pGlobalUI->GetInfoScreen();
        // Reset and the load stage come before Show, so the screen does not come up with the state
        // of the previous load.
        loading->Reset();
        loading->SetLoadStage(0);
        loading->Show(1, 0);
    }
    // The laps the mode races: a mode may set its own over the stage row's (the tutorial's one lap).
    RaceReport::Print("front end: rally \"%s\" stage %u (\"%s\") as %s, %u laps, car \"%s\"", Text(rally.m_name),
                      stageIndex, Text(stage.m_name),
                      StateModeTypes::GetGameTypeName(StateModeTypes::eGameType(m_params.m_eGameType)),
                      mode->GetParams().m_uLaps, Text(m_params.m_pCar->m_displayName));
    return 1;
}

namespace
{
// These live as long as the program, so the raw pointers InstallFrontEnd hands out stay valid
// until RemoveFrontEnd clears them.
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

// Clears the three pointers InstallFrontEnd set; the registered control types stay. A pointer
// added there needs its reset here.
void RemoveFrontEnd()
{
    FrontEndUIOptionsData::ms_pGameLink = nullptr;
    GlobalUI::ms_pfnUpdateBackgroundStack = nullptr;
    GlobalUIInfoPanels::ms_pPanels = nullptr;
}
}  // namespace

// Has to run before the machine is asked for any of these ids, as states are made from the
// functions registered here.
void RegisterFrontEndStates()
{
    StateBase::RegisterState(1, &StateBase::Make<StateModeFrontEnd>);
    StateBase::RegisterState(FrontEnd::STATE_SPLASH, &StateBase::Make<FrontEndStateSplash>);
    StateBase::RegisterState(FrontEnd::STATE_MAIN_MENU, &StateBase::Make<FrontEndStateMainMenu>);
    StateBase::RegisterState(FrontEnd::STATE_STAGE_RALLY_SELECT, &StateBase::Make<FrontEndStateStageRallySelect>);
    StateBase::RegisterState(FrontEnd::STATE_OPTIONS, &StateBase::Make<FrontEndStateOptions>);
    StateBase::RegisterState(FrontEnd::STATE_PROFILE, &StateBase::Make<FrontEndStateProfile>);
    StateBase::RegisterState(FrontEnd::STATE_MESSAGES, &StateBase::Make<FrontEndStateMessages>);
    StateBase::RegisterState(FrontEnd::STATE_CREDITS, &StateBase::Make<FrontEndStateCredits>);
    StateBase::RegisterState(FrontEnd::STATE_GARAGE, &StateBase::Make<FrontEndStateGarage>);
    StateBase::RegisterState(FrontEnd::STATE_NEW_CAR, &StateBase::Make<FrontEndStateNewCar>);
    StateBase::RegisterState(FrontEnd::STATE_CHAMP_CHOOSE_CAR, &StateBase::Make<FrontEndStateChampChooseCar>);
    StateBase::RegisterState(FrontEnd::STATE_CHAMP_NEW, &StateBase::Make<FrontEndStateChampNew>);
    StateBase::RegisterState(FrontEnd::STATE_CHAMP_CURRENT_STANDINGS,
                             &StateBase::Make<FrontEndStateChampCurrentStandings>);
    // Only hands the two functions to Game; nothing is installed by this call itself.
    Game::SetFrontEndHooks(&InstallFrontEnd, &RemoveFrontEnd);
}
