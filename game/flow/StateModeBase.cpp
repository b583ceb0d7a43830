/*
 * Carries a race from the loading screen to the return to the front end. OnEnter opens the world,
 * requests the packs and starts the track's load thread; OnUpdate then steps through the load
 * phases until the race is built, and from there runs the world, the inner state machine and the
 * buttons each frame. Buttons and screens do not quit or restart directly: they queue one action,
 * which the end of the frame carries out once the screen is covered. Most methods reach the race
 * through g_pWorld, which exists from OnEnter to OnExit.
 */
#include "game/flow/StateModeBase.h"

#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleManager.h"

#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIKeys.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/GlobalUIUniqueInfoBase.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "engine/app/KeApp.h"
#include "engine/app/KeInputManager.h"
#include "engine/core/KeQuaternion.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShaderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameApp.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateModeFrontEndLink.h"
#include "game/flow/StateModeInternalCrash.h"
#include "game/flow/StateModeInternalFinish.h"
#include "game/flow/StateModeInternalRaceIntro.h"
#include "game/flow/StateModeInternalRespot.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/vehicle/ServiceCrash.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeHuman.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleServiceSet.h"

#include <chrono>
#include <cmath>
#include <cstdio>

// Passes whose shaders are queued ahead of drawing; PreCompileShaderDefList skips the numbers a
// material does not reach.
const unsigned int StateModeBase::k_INTERESTED_PASSES[8] = {0, 2, 5, 16, 18, 21, 33, 34};
// All bits set means that no seed was chosen and the clock is used; another value makes runs
// repeatable.
unsigned int StateModeBase::ms_uModeSeed = 0xFFFFFFFFu;
// When set, UpdateButtons starts the race and leaves the results screen without a player.
unsigned int StateModeBase::ms_uAutoButtons = 0;
// When set, UpdateLoading waits inside the frame for packs and track instead of looking again next
// frame.
unsigned int StateModeBase::ms_uWaitForLoads = 0;

namespace
{
// The packs every race loads, besides its cars and the mode's own.
const char* const k_COMMON_RACE_PACKS[] = {
    "data/styles/terrainobjects/terrainobjects.res",
    "data/styles/terrainobjects/checkpoint.res",
    "data/styles/decals/decals.res",
    "data/audio/generic.res",
    "data/audio/codriver.res",
    "data/hud/hud.res",
    "data/hud/minimap.res",
};
// The experience levels' options and the texts that name them.
const unsigned int k_ASSIST[3] = {1, 0, 0};
const unsigned int k_RACING_LINE[3] = {2, 1, 0};
const unsigned int k_MAP[3] = {1, 1, 0};
const unsigned int k_EXPERIENCE_TEXT_A[3] = {0x2C21F3F9u, 0x1E9EF900u, 0x16E1788Bu};
const unsigned int k_EXPERIENCE_TEXT_B[3] = {0xDB91B5EFu, 0x2352BD02u, 0xC952027Du};
// The product setup's words read here.
const unsigned int k_SETUP_FORCED_DIFFICULTY = 1;
const unsigned int k_SETUP_ALTERNATIVE_SCREENS = 2;
// A whole race wears and dirties a car as much as this many metres of driving.
const float k_WEAR_DISTANCE = 4000.0f;
const unsigned int k_CHAMPIONSHIP = 3;

// Milliseconds of the monotonic clock: a seed that differs from run to run.
unsigned int MillisecondClock()
{
    // The cast keeps the low 32 bits, which is enough for a seed; the value wraps after about 49.7
    // days and must not be used to measure time.
    return unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

float SetupWord(unsigned int word)
{
    // Without an application a word reads 1, so the tests against 0 in this file then take it as
    // set. The index is not checked; callers pass constants.
    return KeRacingGameApp::ms_pInstance ? KeRacingGameApp::ms_pInstance->m_setup.m_fValues[word] : 1.0f;
}

unsigned int LastDifficulty()
{
    const GameSaveDataProgress* progress = CurrentProgress();
    // Without save data the difficulty is 3, the same index GetStageAILevel falls back to for
    // larger values.
    return progress ? progress->GetLastDifficulty() : 3u;
}

unsigned int InChampionship()
{
    const GameSaveDataProgress* progress = CurrentProgress();
    return progress && progress->m_uLastGameType == k_CHAMPIONSHIP ? 1u : 0u;
}

// The keyboard's scan codes of the buttons the race answers.
const unsigned int k_KEY_N = 17;
const unsigned int k_KEY_R = 21;
const unsigned int k_KEY_RETURN = 40;
const unsigned int k_KEY_ESCAPE = 41;

unsigned int KeyPressed(unsigned int key)
{
    if (!g_pInputManager)
        return 0;
    for (unsigned int i = 0; i < g_pInputManager->m_uNumKeyboards && i < KeInputManager::k_MAX_KEYBOARDS; ++i)
    {
        if (g_pInputManager->m_keyboards[i].m_uJustPressed[key])
            return 1;
    }
    return 0;
}
}  // namespace

StateModeBase::StateModeBase()
    : m_fPhaseTimer(0.0f), m_uLoadPhase(PHASE_FILES), m_uQueuedAction(ACTION_NONE), m_uActionWait(0),
      m_fPhaseDelay(0.0f), m_uEntered(0), m_uLoadFailedReported(0), m_fResultsTimer(0.0f)
{
    m_modeRandom.init_genrand(ms_uModeSeed != 0xFFFFFFFFu ? ms_uModeSeed
                                                          : MillisecondClock());
    // A fixed mode seed fixes the pacing's draws too, so two headless runs
    // race alike (otherwise the pacing keeps its own clock seed),
    // and the smoke and dust: the effects' generator is shared by every
    // emitter and otherwise seeded from the clock when the program starts.
    if (ms_uModeSeed != 0xFFFFFFFFu)
    {
        m_raceManager.Seed(ms_uModeSeed);
        KeParticleEmitter::ms_Random.init_genrand(ms_uModeSeed);
    }
    // Has the modal screen report experience changes to this mode, see OnExperienceChanged.
    if (g_pGlobalUI && g_pGlobalUI->GetModal())
        g_pGlobalUI->GetModal()->m_pExperienceCallback = this;
}

StateModeBase::~StateModeBase()
{
    // Cleared only while it still points here. A goto creates the next state before it deletes the
    // old one, so a following mode may already have registered itself, and clearing blindly would
    // cut it off.
    if (g_pGlobalUI && g_pGlobalUI->GetModal() && g_pGlobalUI->GetModal()->m_pExperienceCallback == this)
        g_pGlobalUI->GetModal()->m_pExperienceCallback = nullptr;
    m_inner.Flush();
}

void StateModeBase::SetParams(const GameParams& params)
{
    m_params = params;
    // The same stage gives the same two sequences on each run: seed 41 starts the generators with
    // 41 and 42. Without a stage they start with 0 and 1.
    const unsigned int seed = params.m_pStage ? params.m_pStage->m_seed : 0u;
    m_stageRandom1.init_genrand(seed);
    m_stageRandom2.init_genrand(seed + 1u);
    OnSetParams();
}

// Only adds names to the two lists. The packs are requested by the loop in OnEnter, so a car added
// after that loop would not be loaded, though OnExit would still unload it. The player flag picks
// the full audio set-up over the low one.
void StateModeBase::LoadCarFiles(const VehicleDatabase::Car& car, unsigned int player)
{
    m_loadList.Add(VehicleGhost::GetCarPackName(car));
    const KeStringT<char> audio = World::GetAudioPackName(player ? car.m_audioSetupName : car.m_lowAudioSetupName);
    if (!audio.IsEmpty())
        m_loadList.Add(audio);
    m_shaderPrecompile.Add(World::GetCarEntityName(car));
}

void StateModeBase::OnEnter()
{
    m_uEntered = 1;
    if (g_pGlobalUI && m_params.m_pRally)
    {
        // The stage cards and the info screen show the stage being started.
        for (unsigned int i = 0; i < m_params.m_pRally->m_stages.GetCount(); ++i)
        {
            // The stage is found by its address, so m_pStage must point into this rally's own
            // array; a copy would match nothing and leave the screens with their earlier contents.
            if (&m_params.m_pRally->m_stages[i] == m_params.m_pStage)
                g_pGlobalUI->SetRallyUIInfo(*m_params.m_pRally, i, m_params.m_eGameType);
        }
    }
    if (GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr)
    {
        info->Reset();
        info->Show(0, 0);
    }
    World::Open(m_params);
    // Without a world nothing is requested, and the next UpdateLoading quits the mode.
    if (!g_pWorld)
        return;
    g_pWorld->m_pMode = this;
    m_raceManager.SetWorld(g_pWorld);
    if (KePhysicsWorld* physics = g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr)
        physics->m_listeners.Add(this);
    if (m_params.m_pCar)
        LoadCarFiles(*m_params.m_pCar, 1);
    for (const char* pack : k_COMMON_RACE_PACKS)
        m_loadList.Add(KeStringT<char>(pack));
    // The mode's own packs must be in the list before the loop below. OnExit unloads the same list
    // entry by entry, so it must not change between the two loops, or loads and unloads would no
    // longer pair up.
    OnAddLoadFiles(m_loadList);
    if (g_pKeResourceManager)
    {
        for (unsigned int i = 0; i < m_loadList.GetCount(); ++i)
            g_pKeResourceManager->LoadResource(m_loadList[i]);
    }
    m_uLoadPhase = PHASE_FILES;
    m_fPhaseTimer = 0.0f;
    RaceReport::Print("load phase 0: %u packs requested", m_loadList.GetCount());
    // The generation overlaps the packs' loading; the hold keeps the rest of
    // the load, which may read them, until phase 0 ends.
    if (Track* track = g_pWorld->GetTrackForLoad())
    {
        // The hold is set up before the thread starts, because the hook may be called at any
        // moment after StartLoading and reads both fields.
        m_trackHold.m_released.store(0, std::memory_order_release);
        m_trackHold.m_pTrack = track;
        track->SetLoadStageHook(&StateModeBase::HoldTrackForFiles, &m_trackHold);
        track->StartLoading(this);
    }
}

// Runs on the track's load thread. Stages other than LOAD_MESHES pass straight through; there the
// thread sleeps and looks again until StepLoadPhase releases it after phase 0. The stop request
// must end the wait too: leaving during phase 0 never releases the hold, and closing the world
// would otherwise wait for a thread that is waiting here.
void StateModeBase::HoldTrackForFiles(void* user, unsigned int stage)
{
    const TrackHold* hold = static_cast<const TrackHold*>(user);
    if (stage != Track::LOAD_MESHES)
        return;
    while (!hold->m_released.load(std::memory_order_acquire) && !hold->m_pTrack->IsStopRequested())
        KeCoreThread_Platform::SleepSlot(1);
}

// Users go before what they use. The inner states exit while the world still stands, the physics
// world and the pacing drop their pointers, the world closes, and only then are the packs unloaded
// that its objects came from.
void StateModeBase::OnExit()
{
    m_inner.Flush();
    if (KePhysicsWorld* physics = g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr)
        physics->m_listeners.Remove(this);
    m_raceManager.SetWorld(nullptr);
    // The world stops the track's load thread before anything it uses goes.
    World::Close();
    if (g_pKeResourceManager && m_uEntered)
    {
        for (unsigned int i = 0; i < m_loadList.GetCount(); ++i)
            g_pKeResourceManager->UnloadResource(m_loadList[i]);
    }
    m_loadList.RemoveAll();
    if (g_pRenderManager)
        g_pRenderManager->Flush();
}

// Tells only whether something is still loading, the track's own files included. Packs that failed
// are looked for later, at the end of PHASE_WAIT.
unsigned int StateModeBase::FilesLoading() const
{
    if (g_pKeResourceManager)
    {
        for (unsigned int i = 0; i < m_loadList.GetCount(); ++i)
        {
            if (g_pKeResourceManager->IsLoading(m_loadList[i]))
                return 1;
        }
    }
    const Track* track = g_pWorld ? g_pWorld->GetTrack() : nullptr;
    return track && track->GetIsLoadingFiles() ? 1u : 0u;
}

void StateModeBase::OnUpdate()
{
    // Relies on the order of the phase numbers: each loading phase must stay below PHASE_RUNNING.
    if (m_uLoadPhase < PHASE_RUNNING)
    {
        UpdateLoading();
        return;
    }
    UpdateRunning();
}

void StateModeBase::UpdateLoading()
{
    if (!g_pWorld)
    {
        Quit();
        return;
    }
    if (GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr; info && g_pWorld->GetTrack())
        info->SetLoadStage(g_pWorld->GetTrack()->GetLoadStage());
    // Grows by one frame time per update and is set back at the start of the phases that measure a
    // delay.
    m_fPhaseTimer += m_fFrameTime;
    if (!ms_uWaitForLoads)
    {
        StepLoadPhase();
        return;
    }
    // Headless runs wait here for what the phase waits for, so the phase
    // moves on in the same frame every run; the timed waits count frames.
    // The shader queue builds a frame's budget of programs by the clock, so
    // how many frames it takes depends on the machine: headless, it is
    // emptied within this frame (each hand-shake builds at least one).
    if (m_uLoadPhase == PHASE_SHADERS && m_fPhaseTimer > m_fPhaseDelay && g_pRenderManager)
    {
        // The count is bounded so that a program that never finishes cannot hang the frame. If
        // some are left, PHASE_SHADERS keeps waiting and the next frame tries again.
        for (unsigned int i = 0; i < k_MAX_HEADLESS_SHADER_FLUSHES && g_pKeRenderShaderManager &&
                                 g_pKeRenderShaderManager->GetHasPendingCompiles();
             ++i)
            g_pRenderManager->Flush();
    }
    const unsigned int phase = m_uLoadPhase;
    // A step that moves the phase on ends the loop, so a headless frame advances by at most one
    // phase.
    while (phase == m_uLoadPhase && !StepLoadPhase())
    {
        // These phases need real frames. The timer moves once per update, so looping here would
        // never reach the delay, and PHASE_FADE would feed the same frame time to the inner
        // machine again and again.
        if (m_uLoadPhase == PHASE_WAIT || m_uLoadPhase == PHASE_SHADERS || m_uLoadPhase == PHASE_FADE ||
            m_uQueuedAction != ACTION_NONE)
            return;
        // The frame loop stands still during this wait, so the resource manager and the renderer
        // have to be driven from here.
        if (g_pKeResourceManager)
            g_pKeResourceManager->Update();
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        KeCoreThread_Platform::SleepSlot(1);
    }
}

unsigned int StateModeBase::StepLoadPhase()
{
    switch (m_uLoadPhase)
    {
    case PHASE_FILES:
    {
        if (FilesLoading())
            return 0;
        // Entity definitions come out of the packs, so the names gathered by LoadCarFiles can be
        // looked up only now. A name without a definition is skipped, and drawing works out its
        // shaders later.
        KeCoreArray<const KeSceneNodeDefEntity*> definitions;
        for (unsigned int i = 0; i < m_shaderPrecompile.GetCount(); ++i)
        {
            if (const KeSceneNodeDefEntity* def = World::FindEntityDefinition(m_shaderPrecompile[i]))
                definitions.Add(def);
        }
        PreCompileShaderDefList(definitions);
        m_shaderPrecompile.RemoveAll();
        // The road's shaders are known from the stage's styles: compiled
        // while the stage generates, they no longer hold up the frames that
        // build the race and lift the loading screen.
        g_pWorld->QueueTrackShaderCompiles();
        m_uLoadPhase = PHASE_TRACK;
        // From here the load thread may go past the meshes, as the release below pairs with the
        // acquire in HoldTrackForFiles.
        RaceReport::Print("load phase 1: the track generates");
        // Everything the game thread did for the track up to here is seen by
        // its load thread from the meshes on.
        m_trackHold.m_released.store(1, std::memory_order_release);
        return 1;
    }
    case PHASE_TRACK:
    {
        const Track* track = g_pWorld->GetTrack();
        if (!track || track->GetLoadStage() < Track::LOAD_DONE)
            return 0;
        // The load thread calls the hook no more.
        g_pWorld->GetTrackForLoad()->SetLoadStageHook(nullptr, nullptr);
        // Looked at only after the load thread has reported its last stage, so the flag is final
        // when it is read.
        if (track->GetLoadFailed())
        {
            // Nothing to race on: back to the front end rather than a
            // loading screen that never ends.
            LeaveUnbuiltRace("the stage could not be generated");
            return 0;
        }
        m_fPhaseDelay = k_PHASE_DELAY;
        // The timer has been running since OnEnter. Without this reset the delay of PHASE_WAIT
        // would usually be over before it began.
        m_fPhaseTimer = 0.0f;
        m_uLoadPhase = PHASE_WAIT;
        RaceReport::Print("load phase 2");
        return 1;
    }
    case PHASE_WAIT:
        if (!(m_fPhaseTimer > m_fPhaseDelay))
            return 0;
        // A pack that did not load is named; without the player's own car
        // there is nothing to drive, so the race is left as for a stage that
        // could not be generated.
        g_pWorld->ReportFailedPacks(m_loadList);
        if (m_params.m_pCar && g_pKeResourceManager &&
            g_pKeResourceManager->IsFailed(VehicleGhost::GetCarPackName(*m_params.m_pCar)))
        {
            LeaveUnbuiltRace("the player's car could not be loaded");
            return 0;
        }
        m_fPhaseDelay = k_PHASE_DELAY;
        m_fPhaseTimer = 0.0f;
        m_uLoadPhase = PHASE_SHADERS;
        RaceReport::Print("load phase 3: the race is built");
        OnLoadingFinished();
        return 1;
    case PHASE_SHADERS:
    {
        if (!(m_fPhaseTimer > m_fPhaseDelay))
            return 0;
        // Building the race has queued the shaders of its entities; the loading screen stays up
        // until that queue is empty.
        if (g_pKeRenderShaderManager && g_pKeRenderShaderManager->GetHasPendingCompiles())
            return 0;
        m_fPhaseTimer = 0.0f;
        GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr;
        if (info)
            info->SetLoaded();
        // At 0 the race runs at once while only the background fades. Otherwise PHASE_FADE comes
        // between and holds the world still until the loading panel has gone.
        if (SetupWord(k_SETUP_ALTERNATIVE_SCREENS) == 0.0f)
        {
            m_uLoadPhase = PHASE_RUNNING;
            if (info)
                info->FadeoutBG();
            RaceReport::Print("load phase 5: the race runs");
        }
        else
        {
            m_uLoadPhase = PHASE_FADE;
            if (info)
                info->Fadeout();
            RaceReport::Print("load phase 4: the loading screen fades");
        }
        OnLoadingFinishedFadeOutStart();
        return 1;
    }
    case PHASE_FADE:
    {
        // Only the inner machine moves in this phase. Its first update enters the intro that
        // OnRestart queued; the world's own time starts with PHASE_RUNNING.
        m_inner.OnUpdate(m_fFrameTime);
        const GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr;
        if (info && info->GetPanelAlpha() > 0.0f)
            return 0;
        m_fPhaseTimer = 0.0f;
        m_uLoadPhase = PHASE_RUNNING;
        RaceReport::Print("load phase 5: the race runs");
        return 1;
    }
    default:
        return 0;
    }
}

void StateModeBase::LeaveUnbuiltRace(const char* why)
{
    if (!m_uLoadFailedReported)
    {
        std::fprintf(stderr, "race: stage \"%s\": %s; the race is left\n",
                     m_params.m_pStage && m_params.m_pStage->m_name.GetText() ? m_params.m_pStage->m_name.GetText() : "",
                     why);
        if (KeRacingGameApp::ms_pInstance)
            KeRacingGameApp::ms_pInstance->NoteRaceLoadFailed();
    }
    m_uLoadFailedReported = 1;
    m_uQueuedAction = ACTION_QUIT;
    Quit();
}

void StateModeBase::PreCompileShaderDefList(const KeCoreArray<const KeSceneNodeDefEntity*>& definitions)
{
    // The references keep the gathered materials alive while their shaders are queued.
    KeCoreArray<KeCoreRefPtr<KeRenderMaterial> > materials;
    for (unsigned int i = 0; i < definitions.GetCount(); ++i)
        definitions[i]->GetAllOriginalMaterials(materials);
    if (!g_pKeRenderShaderManager)
        return;
    for (unsigned int m = 0; m < materials.GetCount(); ++m)
    {
        const KeRenderMaterial* material = materials[m].Get();
        if (!material)
            continue;
        for (unsigned int pass : k_INTERESTED_PASSES)
        {
            // Materials differ in their number of passes: one with 20 is asked for passes 0, 2, 5,
            // 16 and 18, and the higher ones are left out.
            if (pass >= material->GetPassCount())
                continue;
            const KeRenderMaterial::Pass* entry = material->GetPass(pass);
            if (entry && entry->m_shader)
                g_pKeRenderShaderManager->AddCompile(entry->m_shader);
        }
    }
}

void StateModeBase::PreCompileShaders()
{
    KeCoreArray<const KeSceneNodeDefEntity*> definitions;
    g_pWorld->GetRaceEntityDefinitions(definitions);
    PreCompileShaderDefList(definitions);
}

// Builds the race in one call, and the order counts. The world is created first, the mode adds its
// part in OnPostWorldCreate before PostCreate, and the shaders are gathered once the entities are
// known. Restart then sets up the start with the same code as a later restart, so the first run
// and a repeated one begin alike.
void StateModeBase::OnLoadingFinished()
{
    g_pWorld->Create();
    if (GameSaveData* save = CurrentSaveData())
    {
        if (save->GetOptions())
            save->GetOptions()->BlendSFXVolume(1);
    }
    OnPostWorldCreate();
    g_pWorld->PostCreate();
    PreCompileShaders();
    Restart();
    m_report.OnRaceBuilt(*g_pWorld);
}

void StateModeBase::OnRender()
{
    m_inner.OnRender();
}

void StateModeBase::RenderDebug()
{
    // While loading, the world is open but not yet built, so there is nothing to show.
    if (m_uLoadPhase < PHASE_RUNNING || !g_pWorld)
        return;
    m_inner.RenderDebug();
    g_pWorld->RenderDebug();
    m_raceManager.RenderDebug();
}

// Going inactive pauses the race. Coming back does not lift that pause here; it only tells the HUD
// and takes the reflections anew.
void StateModeBase::OnSetInactive(unsigned int inactive)
{
    if (!g_pWorld)
        return;
    if (inactive)
    {
        g_pWorld->Pause(1);
        return;
    }
    g_pWorld->m_hud.OnSetInactive(0);
    // What the reflections showed may be gone with the lost context.
    g_pWorld->SnapshotCubemap();
}

// One frame of the built race. Options come first so that the world moves with them, then the
// places, the pacing and the inner states, which see the moved cars. The queued action comes last
// because it may flush the inner machine or end the mode, and nothing after it in the frame
// depends on them.
void StateModeBase::UpdateRunning()
{
    Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
    // Copied every frame, so a change made in the pause menu's options
    // drives the very next frame.
    const GameSaveData* save = CurrentSaveData();
    if (const GameSaveDataOptions* options = save ? save->GetOptions() : nullptr; options && player)
    {
        VehicleController& controller = player->GetController();
        // Scheme 3 is tilt; other stored values fall back to buttons.
        controller.GetHuman().SetScheme(options->m_uControlScheme == 3 ? VehicleControllerTypeHuman::SCHEME_TILT
                                                                       : VehicleControllerTypeHuman::SCHEME_BUTTONS);
        controller.m_bBrakeAssist = options->m_uSwitches[GameSaveDataOptions::OPTION_ASSIST] ? 1u : 0u;
    }
    if (g_pWorld)
    {
        g_pWorld->Update(m_fFrameTime);
        // A racing car's position is its place in the race order; a finished
        // car keeps the place it finished in.
        const KeCoreArray<Vehicle*>& order = g_pWorld->GetRaceOrder();
        for (unsigned int i = 0; i < order.GetCount(); ++i)
        {
            if (order[i]->GetStats().m_uFinishState == 0)
                order[i]->GetStats().m_uPosition = i + 1;
        }
        UpdateCameraButton();
        m_report.OnFrame(*g_pWorld);
        if (GetRaceMoved())
            m_raceManager.Update(m_fFrameTime);
    }
    if (StateBase* top = m_inner.GetTop())
    {
        // The id is copied first because the update may delete this state.
        const StateID id = top->m_id;
        m_inner.OnUpdate(m_fFrameTime);
        // The respot has ended, whether another state followed it or the stack is now empty. The
        // HUD gets an additional update so that it shows the moved car before OnRespotStateEnd
        // runs.
        if (id == 23 && (!m_inner.GetTop() || m_inner.GetTop()->m_id != 23))
        {
            g_pWorld->m_hud.Update(m_fFrameTime);
            OnRespotStateEnd();
        }
    }
    else
    {
        // Needed on an empty stack as well: this call enters a state that is still pending.
        m_inner.OnUpdate(m_fFrameTime);
    }
    // A crash starts its state only when the inner machine is idle, so it cannot replace the
    // intro, a running respot or the finish.
    if (!m_inner.GetTop() && !m_inner.GetPending() && player)
    {
        const ServiceCrash* crash = player->GetServiceCrash();
        if (crash && crash->m_fCrashTimer > 0.0f)
        {
            // The request creates the state but does not enter it yet, so the subject is in place
            // before OnEnter runs.
            if (StateModeInternalCrash* state = static_cast<StateModeInternalCrash*>(m_inner.ReqGoto(22)))
                state->SetSubject(player);
        }
    }
    const KeRacingGameApp* app = KeRacingGameApp::ms_pInstance;
    if (app && app->GetHasJustPressedPause() && g_pWorld)
        g_pWorld->Pause(0);
    UpdateStats();
    UpdateButtons();
    ApplyQueuedAction();
}

void StateModeBase::UpdateCameraButton()
{
    VehicleCamera* camera = g_pWorld->GetCamera();
    if (!g_pInputManager || !camera)
        return;
    const KeKeyboard* keyboards[KeInputManager::k_MAX_KEYBOARDS];
    const unsigned int keyboardCount = g_pInputManager->m_uNumKeyboards < KeInputManager::k_MAX_KEYBOARDS
                                           ? g_pInputManager->m_uNumKeyboards
                                           : KeInputManager::k_MAX_KEYBOARDS;
    for (unsigned int i = 0; i < keyboardCount; ++i)
        keyboards[i] = &g_pInputManager->m_keyboards[i];
    // The controllers' camera button is the HUD's race information's.
    if (m_cameraButton.Update(keyboards, keyboardCount))
        camera->SetNextAvailableCamera(RaceCameraButton::k_BLEND_SECONDS);
}

// Answers buttons in two inner states only, the intro (19) and the results (21). Its calls just
// queue an action; ApplyQueuedAction, next in the same frame, acts on it.
void StateModeBase::UpdateButtons()
{
    const StateBase* top = m_inner.GetTop();
    const StateID id = top ? top->m_id : 0u;
    if (id == 19 && ms_uAutoButtons)
    {
        // Headless runs press the loading screen's start button.
        if (GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr)
            info->OnTouch(KeUITouch(), nullptr, GlobalUIInfoScreenBase::k_EVENT_RACE);
        // The touch above may have queued the start already. This covers a run without a loading
        // screen or one whose screen did not take the event.
        if (m_uQueuedAction == ACTION_NONE)
            QueueStart();
    }
    else if (id == 19 && KeyPressed(k_KEY_RETURN))
        QueueStart();
    if (id != 21)
    {
        // Counts only while the results are up, so results shown again after a restart get their
        // full time.
        m_fResultsTimer = 0.0f;
        return;
    }
    m_fResultsTimer += m_fFrameTime;
    if (ms_uAutoButtons)
    {
        if (m_fResultsTimer < k_AUTO_RESULTS_SECONDS)
            return;
        // The results screen's own quit button, when the race shows one of either
        // family; a screen that takes no event yet leaves the quit to the flow.
        HUDObjBase* results = g_pWorld ? g_pWorld->m_hud.GetObject(HUD::SLOT_RESULTS) : nullptr;
        if (results && results->GetControl())
        {
            // The two families of results screens name their quit button differently: one by a
            // fixed event number, the other by the hash of an event name.
            const unsigned int quit = dynamic_cast<GlobalUIInfoScreenBase*>(results)
                                          ? GlobalUIInfoScreenBase::k_EVENT_QUIT
                                          : KeNameHash(GlobalUIUniqueInfoBase::k_QUIT_EVENT);
            results->OnTouch(KeUITouch(), nullptr, quit);
        }
        if (m_uQueuedAction == ACTION_NONE)
            QueueQuit();
        return;
    }
    if (KeyPressed(k_KEY_R))
        QueueRestart();
    else if (KeyPressed(k_KEY_N))
        QueueQuitToNextStage();
    else if (KeyPressed(k_KEY_ESCAPE))
        QueueQuit();
}

// Carries out at most one action per call. Quits and restarts stay queued over several frames
// until the screen is covered; the others are dealt with in the call that finds them.
void StateModeBase::ApplyQueuedAction()
{
    switch (m_uQueuedAction)
    {
    case ACTION_QUIT:
    case ACTION_QUIT_TO_NEXT_STAGE:
    case ACTION_QUIT_TO_MAIN_MENU:
    {
        const GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr;
        // Compared exactly, so the fade has to end on 1 itself and not just near it. Without a
        // loading screen there is no cover to wait for.
        if (info && info->GetBackgroundAlpha() != 1.0f)
            return;
        // The first update that finds the screen covered only counts, and the next one quits. That
        // leaves one frame to be drawn fully covered before the race is taken down.
        if (m_uActionWait++ == 0)
            return;
        Quit();
        return;
    }
    case ACTION_RESTART:
    {
        const GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr;
        // Same two steps as for a quit, with the plain fade that QueueRestart started instead of
        // the loading screen.
        if (fade && fade->m_fade.m_fCurrent != 1.0f)
            return;
        if (m_uActionWait++ == 0)
            return;
        Restart();
        return;
    }
    case ACTION_FAIL_RETRY:
    case ACTION_FAIL_QUIT:
    {
        // A failed run still goes through the finish state: a retry passes the flags 1 and 0, a
        // quit 0 and 1. The player's finish state becomes 1 first, which RestartWorld later reads.
        const unsigned int retry = m_uQueuedAction == ACTION_FAIL_RETRY ? 1u : 0u;
        if (Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr)
            player->GetStats().SetFinishState(1);
        m_uQueuedAction = ACTION_FINISH;
        ApplyFinish(retry, retry ? 0u : 1u);
        return;
    }
    case ACTION_FINISH:
        ApplyFinish(0, 0);
        return;
    case ACTION_START:
        if (StateBase* top = m_inner.GetTop())
        {
            // The start means something only to the intro. If another state is on top by now, the
            // action is dropped.
            if (top->m_id == 19)
                static_cast<StateModeInternalRaceIntro*>(top)->StartGame();
        }
        m_uQueuedAction = ACTION_NONE;
        return;
    default:
        return;
    }
}

void StateModeBase::ApplyFinish(unsigned int failRetry, unsigned int failQuit)
{
    Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
    if (g_pWorld)
        g_pWorld->m_uPauseAllowed = 0;
    if (OnGetIsDemoAttractMode())
    {
        // A demo has no results to stay for, so it takes the same way out as a failed run that
        // quits.
        failQuit = 1;
        if (player)
            player->GetStats().SetFinishState(1);
    }
    OnFinishGame();
    if (GameSaveDataProgress* progress = CurrentProgress())
        progress->GetAchievements().m_uPresenting = 1;
    // The finish state must learn its mode and flags before it is entered, which happens in
    // ProcessStateChanges below.
    if (StateModeInternalFinish* finish = static_cast<StateModeInternalFinish*>(m_inner.ReqGoto(20)))
    {
        finish->m_pMode = this;
        finish->m_uFailRetry = failRetry;
        finish->m_uFailQuit = failQuit;
    }
    if (player)
        player->GetStats().m_bStatsActive = 0;
    m_uQueuedAction = ACTION_NONE;
    // Entered at once rather than in the next update, so that this frame is already rendered with
    // the finish state on top.
    m_inner.ProcessStateChanges();
}

// The first action queued wins: while one waits, further requests are ignored. The loading screen
// shown here is the cover that ApplyQueuedAction waits for.
void StateModeBase::QueueQuit()
{
    if (m_uQueuedAction != ACTION_NONE)
        return;
    m_uQueuedAction = ACTION_QUIT;
    m_uActionWait = 0;
    if (GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr)
        info->Show(1, 1);
}

void StateModeBase::QueueQuitToNextStage()
{
    if (m_uQueuedAction != ACTION_NONE)
        return;
    // QueueQuit must run first, since it refuses when an action is already set and the cover would
    // then not be shown. The more exact action then replaces the plain quit and changes only the
    // start reason, here from 1 to 2.
    QueueQuit();
    m_uQueuedAction = ACTION_QUIT_TO_NEXT_STAGE;
}

void StateModeBase::QueueQuitToMainMenu()
{
    if (m_uQueuedAction != ACTION_NONE)
        return;
    QueueQuit();
    m_uQueuedAction = ACTION_QUIT_TO_MAIN_MENU;
}

void StateModeBase::QueueRestart()
{
    if (m_uQueuedAction != ACTION_NONE)
        return;
    m_uQueuedAction = ACTION_RESTART;
    m_uActionWait = 0;
    if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
    {
        // ApplyQueuedAction restarts the race only once the current value has reached this target.
        fade->m_fade.m_fTarget = 1.0f;
        fade->m_fade.m_fSpeed = 4.0f;
        fade->UpdateFade(1e-7f);
    }
}

// This request and the three below have no cover to wait for, so the next ApplyQueuedAction
// handles them directly.
void StateModeBase::QueueStart()
{
    if (m_uQueuedAction == ACTION_NONE)
        m_uQueuedAction = ACTION_START;
}

void StateModeBase::QueueFailRetry()
{
    if (m_uQueuedAction == ACTION_NONE)
        m_uQueuedAction = ACTION_FAIL_RETRY;
}

void StateModeBase::QueueFailQuit()
{
    if (m_uQueuedAction == ACTION_NONE)
        m_uQueuedAction = ACTION_FAIL_QUIT;
}

void StateModeBase::QueueFinish()
{
    if (m_uQueuedAction == ACTION_NONE)
        m_uQueuedAction = ACTION_FINISH;
}

// The mode's own id goes before the action: mode 15 gives 5 and mode 13 gives 4 however the race
// is left. Otherwise the main menu gives 3, the next stage 2, and anything else 1, including a
// quit with no action queued.
unsigned int StateModeBase::GetStartReason(unsigned int action) const
{
    if (m_id == 15)
        return 5;
    if (m_id == 13)
        return 4;
    if (action == ACTION_QUIT_TO_MAIN_MENU)
        return 3;
    if (action == ACTION_QUIT_TO_NEXT_STAGE)
        return 2;
    return 1;
}

// Asks the outer machine to pop this mode. The return is only queued, so the mode and its world
// are still there for the rest of this method; OnExit and the deletion follow when the machine
// applies the change. Driving in a demo is not added to the car's distance.
void StateModeBase::Quit()
{
    Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr;
    if (!OnGetIsDemoAttractMode() && player && player->GetCarRecord())
    {
        GameSaveData* save = CurrentSaveData();
        if (GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr)
            garage->UpdateCarDistance(player->GetCarRecord()->m_uId,
                                      player->GetStats().m_fDistanceTravelled);
    }
    // Must be read before the action is cleared further down.
    const unsigned int reason = GetStartReason(m_uQueuedAction);
    StateBase* below = ReturnState();
    // The front end receives the reason while it is still covered, before its OnReturn runs.
    if (below && below->m_id == 1)
    {
        if (StateModeFrontEndLink* frontEnd = dynamic_cast<StateModeFrontEndLink*>(below))
            frontEnd->SetStartReason(reason);
    }
    RaceReport::Print("quit, start reason %u", reason);
    m_uQueuedAction = ACTION_NONE;
    if (GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr)
        info->Fadeout();
    if (GameSaveData* save = CurrentSaveData())
    {
        if (save->GetOptions())
            save->GetOptions()->BlendSFXVolume(0);
    }
}

void StateModeBase::Restart()
{
    m_uQueuedAction = ACTION_NONE;
    if (g_pWorld)
        RestartWorld();
    // The stack has to be emptied before OnRestart, which queues the intro on it; a later flush
    // would delete that pending state.
    m_inner.Flush();
    m_report.Reset();
    m_cameraButton.Reset();
    OnRestart();
    if (GlobalUIFadeScreen* fade = g_pGlobalUI ? g_pGlobalUI->GetFade() : nullptr)
    {
        fade->m_fade.m_fTarget = 0.0f;
        fade->m_fade.m_fSpeed = 4.0f;
        fade->UpdateFade(1e-7f);
    }
}

void StateModeBase::RestartWorld()
{
    const Track* track = g_pWorld->GetTrack();
    const unsigned int closed = g_pWorld->GetIsClosedSpline();
    // An open stage cannot be lapped and a demo runs one lap, whatever the parameters say.
    const unsigned int laps = !closed || OnGetIsDemoAttractMode() ? 1u : m_params.m_uLaps;
    KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
    if (cars.GetCount() > 0 && track)
    {
        // A track of no length would make the scale infinite; the services
        // then keep their last multipliers.
        const float scale = k_WEAR_DISTANCE / (float(laps) * g_pWorld->GetTrackLength());
        for (unsigned int i = cars.GetCount(); i-- > 0;)
        {
            Vehicle& car = *cars[i];
            car.GetStats().m_uNumLaps = laps;
            if (!std::isfinite(scale))
                continue;
            if (ServiceDamage* damage = car.GetServices() ? car.GetServices()->GetDamage() : nullptr)
                damage->SetDamageScale(scale);
            car.SetDirtRateMul(scale);
        }
    }
    if (InChampionship())
    {
        GameSaveData* save = CurrentSaveData();
        Vehicle* player = g_pWorld->GetPlayer();
        GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
        // Finish state 1 is what the fail actions and a demo's finish set; the stage progress is
        // then kept.
        if (championship && (!player || player->GetStats().m_uFinishState != 1))
            championship->ResetStageProgress();
        ServiceDamage* damage = player && player->GetServices() ? player->GetServices()->GetDamage() : nullptr;
        for (unsigned int i = 0; championship && damage && i < GameSaveDataDamage::k_COUNT; ++i)
        {
            // The championship's stored damage becomes both the starting and the current damage,
            // so a restart brings back the state the car came with instead of a repaired one.
            damage->m_fStartDamage[i] = championship->m_damage.m_fValues[i];
            damage->m_Damage[i].fDamage = championship->m_damage.m_fValues[i];
        }
    }
}

void StateModeBase::OnRestart()
{
    if (!g_pWorld)
        return;
    UpdateStats();
    g_pWorld->OnRestart();
    g_pWorld->SetStartLightSequence(4);
    if (Vehicle* player = g_pWorld->GetPlayer())
        player->m_uSetupWord7Flag = SetupWord(7) != 0.0f ? 1u : 0u;
    const unsigned int coDriver = OnGetAllowCoDriver();
    KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
    for (unsigned int i = 0; i < cars.GetCount(); ++i)
        g_pWorld->SetCoDriverEnabled(*cars[i], coDriver);
    // The cars must stand on the grid before the steps below, as the top-down rotation is worked
    // out from the player's transform.
    ResetCars(GetStartingLineVehicles());
    // The pacing follows whichever world the race runs in now.
    m_raceManager.SetWorld(g_pWorld);
    m_raceManager.OnRestart();
    SetTopDownRotation();
    g_pWorld->OnRestartCamera();
    // A restart can come while the race is paused; without this and the particle call the new run
    // would start with both standing still.
    if (KePhysicsWorld* physics = g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr)
        physics->m_uPaused = 0;
    if (g_pKeParticleManager)
        g_pKeParticleManager->SetPaused(0);
    if (StateModeInternalRaceIntro* intro = static_cast<StateModeInternalRaceIntro*>(m_inner.ReqGoto(19)))
        intro->m_pMode = this;
    g_pWorld->SnapshotCubemap();
}

void StateModeBase::SetTopDownRotation()
{
    VehicleCamera* camera = g_pWorld->GetCamera();
    Vehicle* player = g_pWorld->GetPlayer();
    const Track* track = g_pWorld->GetTrack();
    if (!camera || !player)
        return;
    const float startAngle = track && track->m_pStage ? track->m_pStage->m_fStartAngle : 0.0f;
    // Turns the stage's angle from degrees to radians and adds half a turn. A heading of 0 and a
    // start angle of 90 give 1.5708 + 3.1416 = 4.7124.
    camera->SetTopDownRotation(KeQuaternion::FromMatrix(player->GetWorldTransform()).Heading() +
                               startAngle * 0.017453292f + 3.14159265f);
}

KeCoreArray<Vehicle*>& StateModeBase::GetStartingLineVehicles()
{
    return g_pWorld->GetCars();
}

void StateModeBase::ResetCars(KeCoreArray<Vehicle*>& cars)
{
    g_pWorld->OnRestart();
    const Track* track = g_pWorld->GetTrack();
    const unsigned int n = cars.GetCount();
    for (unsigned int i = 0; i < n && track; ++i)
    {
        // The list is walked from its end, so the last car gets slot 0 and position 1. With three
        // cars, cars[2] is first and cars[0] takes slot 2 and position 3. Without a track the cars
        // stay where they are.
        Vehicle& car = *cars[n - 1 - i];
        KeMatrix4 transform = track->GetGridPosition(i, n > 1 ? 1u : 0u, -1.0f);
        // The nose, not the centre, stands on the slot.
        transform.r[3] = transform.r[3] - transform.r[2] * car.GetFrontLength();
        // Keeps the row a position, whatever the vector arithmetic above did to its w.
        transform.r[3].w = 1.0f;
        car.ResetAtTransform(transform, 0.0f);
        car.GetStats().m_uPosition = i + 1;
    }
}

// Tells whether time passed for the cars this frame, so that the pacing does not run on while they
// stand still. A paused physics world still counts when it was stepped, and without one the race
// is taken as moving.
unsigned int StateModeBase::GetRaceMoved() const
{
    if (!g_pWorld || g_pWorld->m_uPaused)
        return 0;
    const KePhysicsWorld* physics = g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr;
    return !physics || !physics->m_uPaused || physics->m_uStepped ? 1u : 0u;
}

void StateModeBase::OnStartCountdown()
{
    g_pWorld->RestartGhost();
    // A set word puts the cars at difficulty 3 regardless of the player's choice.
    const unsigned int difficulty = SetupWord(k_SETUP_FORCED_DIFFICULTY) != 0.0f ? 3u : LastDifficulty();
    KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
    for (unsigned int i = 0; i < cars.GetCount(); ++i)
        cars[i]->SetupCarDifficulty(difficulty);
    // The pacing follows the player's chosen difficulty even where the cars
    // are forced to one.
    m_raceManager.m_fStageAILevel = GetStageAILevel(LastDifficulty());
}

float StateModeBase::GetStageAILevel(unsigned int difficulty) const
{
    // The demos pace their field as it is, whatever the stage asks.
    if (m_params.m_eGameType == StateModeTypes::GRAPHICSDETECT || m_params.m_eGameType == StateModeTypes::ATTRACTMODE)
        return 1.0f;
    if (!m_params.m_pStage)
        return 1.0f;
    // A difficulty above 3 uses the last entry, so 7 reads index 3.
    return m_params.m_pStage->m_fAILevels[difficulty < 4 ? difficulty : 3u];
}

// Lets the cars go and takes back what ApplyFinish set for the end of a run: achievements no
// longer count as being presented, and pausing is allowed again.
void StateModeBase::OnGameGo()
{
    if (GameSaveDataProgress* progress = CurrentProgress())
        progress->GetAchievements().m_uPresenting = 0;
    if (GameSaveData* save = CurrentSaveData())
    {
        if (save->GetOptions())
            save->GetOptions()->BlendEngineVolumes(1);
    }
    g_pWorld->m_uPauseAllowed = 1;
    g_pWorld->OnGameGo();
    m_raceManager.OnGameGo();
    g_pWorld->m_uGhostRunning = 1;
    if (VehicleCamera* camera = g_pWorld->GetCamera())
        camera->BlendTo(VehicleCamera::TYPE_DEFAULT, 1.5f, 1);
    g_pWorld->m_hud.m_ePreviousMode = HUD::MODE_RACING;
    g_pWorld->m_hud.SetMode(HUD::MODE_PREVIOUS);
    if (!OnGetIsDemoAttractMode())
    {
        GameSaveData* save = CurrentSaveData();
        // Counted at the go, so leaving during the intro does not count as a play, while a
        // restarted race counts again at its next go.
        if (GameSaveDataStage* stage = save ? save->GetCurrentStageData() : nullptr)
            ++stage->m_uPlayCount;
    }
    RaceReport::Print("go");
}

// Returns 1 when a respot was queued or when the state on top already deals with the car, and 0
// when the request is refused. It is queued only on an idle inner machine, so the intro, the
// finish and the results are not interrupted.
unsigned int StateModeBase::RequestRespot(Vehicle* car, float distance, float speed)
{
    if (StateBase* top = m_inner.GetTop())
    {
        // Answers 1 without checking whose respot is running; that one keeps the distance and
        // speed it was given.
        if (top->m_id == 23)
            return 1;
        if (top->m_id == 22 && static_cast<StateModeInternalCrash*>(top)->m_pSubject == car)
            return 1;
        return 0;
    }
    if (m_inner.GetPending())
        return 0;
    StateModeInternalRespot* respot = static_cast<StateModeInternalRespot*>(m_inner.ReqGoto(23));
    if (!respot)
        return 0;
    // Filled in after the request but before the state is entered, which waits for the inner
    // machine's next change.
    respot->m_pCar = car;
    respot->m_fDistanceOffset = distance;
    respot->m_fSpeed = speed;
    return 1;
}

void StateModeBase::GhostFinishedRecording(ServiceRecordGhost& recorder)
{
    if (OnGetIsDemoAttractMode() || !g_pWorld)
        return;
    // Kept before the ghost restarts below, so that on a closed track the new lap can already use
    // this recording.
    g_pWorld->KeepRecordedGhost(recorder);
    if (g_pWorld->GetIsClosedSpline())
    {
        g_pWorld->RestartGhost();
        g_pWorld->m_uGhostRunning = 1;
    }
}

// Steps the level through 0, 1 and 2 with wrap-around and stores the options that go with it: up
// from 2 gives 0, down from 0 gives 2. A direction of 0 selects level 1 whatever the current one
// is. The new level is returned to the caller.
unsigned int StateModeBase::OnExperienceChanged(int direction, int current)
{
    int level = 1;
    if (direction < 0)
        level = current <= 0 ? 2 : current - 1;
    else if (direction > 0)
        level = current >= 2 ? 0 : current + 1;
    // Only a step down from a current value above 3 gets here, such as 5 to 4; the level indexes
    // tables of three entries.
    if (level > 2)
        level = 2;
    if (g_pKeUIManager)
    {
        g_pKeUIManager->ChangeDynamicString(GlobalUIKeys::EXPERIENCE_DESCRIPTION, k_EXPERIENCE_TEXT_A[level]);
        g_pKeUIManager->ChangeDynamicString(GlobalUIKeys::EXPERIENCE_NAME, k_EXPERIENCE_TEXT_B[level]);
    }
    GameSaveData* save = CurrentSaveData();
    if (GameSaveDataOptions* options = save ? save->GetOptions() : nullptr)
    {
        // Each switch is stored before its change call, which is told only which option changed
        // and not the new value.
        options->m_uSwitches[GameSaveDataOptions::OPTION_ASSIST] = k_ASSIST[level];
        options->OnU32OptionChanged(GameSaveDataOptions::OPTION_ASSIST);
        options->m_uSwitches[GameSaveDataOptions::OPTION_RACING_LINE] = k_RACING_LINE[level];
        options->OnU32OptionChanged(GameSaveDataOptions::OPTION_RACING_LINE);
        options->m_uSwitches[GameSaveDataOptions::OPTION_MAP] = k_MAP[level];
        options->OnU32OptionChanged(GameSaveDataOptions::OPTION_MAP);
    }
    if (g_pWorld)
        g_pWorld->UpdateSettings();
    return static_cast<unsigned int>(level);
}

// Writes the goals into each car's stats on each running frame and on a restart, so they follow a
// change of difficulty. Both the position and the time goal are filled in, and m_bIsPositionGoal
// tells which one decides; it is 1 only for the RACE game type. Without a garage the time goal is
// not scaled.
void StateModeBase::UpdateStats()
{
    if (!g_pWorld || !m_params.m_pStage)
        return;
    const unsigned int difficulty = LastDifficulty();
    GameSaveData* save = CurrentSaveData();
    const GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
    const float scale = garage ? garage->GetDifficultyScaleFromCurrCar() : 1.0f;
    KeCoreArray<Vehicle*>& cars = g_pWorld->GetCars();
    for (unsigned int i = 0; i < cars.GetCount(); ++i)
    {
        ServiceStats& stats = cars[i]->GetStats();
        stats.m_bIsPositionGoal = m_params.m_eGameType == StateModeTypes::RACE ? 1u : 0u;
        stats.m_uGoalPosition = m_params.m_pStage->GetPosFromDifficulty(difficulty);
        stats.m_fGoalTime = m_params.m_pStage->GetTimeFromDifficulty(difficulty, scale, 1);
    }
}
