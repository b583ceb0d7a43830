// Entering a race with six cars, headless as the program runs it (the load
// phases wait within their frames): from the frame the mode becomes the
// game's state to the frame its load reaches the running phase (packs,
// shaders, world, stage and grid), against that stage's track load alone as
// the track-load benchmark sets it up (no render manager, no cars, no packs
// of the race). Goal: at most 1.5x the track load.
//
// Each run opens the whole program (untimed) and closes it again, so the
// entry is measured with the manual timer over the entry's frames alone. A
// freshly opened program's entry first-touches most of its memory; a second
// race in the same program is measured beside it.
#include "bench/game/track/TrackLoadBenchSetup.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/linux/KeRenderProgramCache_Platform.h"
#include "engine/render/linux/KeRenderShader_Platform.h"
#include "game/flow/Game.h"
#include "game/flow/KestaVuvaz2App.h"
#include "game/flow/RaceManager.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/World.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndStateMainMenu.h"
#include "game/frontend/StateModeFrontEnd.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/modes/StateModeTimeTrial.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"

#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
// Page faults of the process so far: fresh pages the entry's allocations
// touch for the first time are a large part of its processor time.
long ProcessFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Processor seconds of every thread of the process so far. On a loaded
// machine the entry's wall time follows the processor time its threads get,
// so the work itself is counted beside the clock.
double ProcessSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

constexpr float k_frameTime = 1.0f / 60.0f;
// A frame budget that no entry comes near; past it the run is an error.
constexpr unsigned int k_maxFrames = 20000;

const StateModeBase* CurrentMode(const KestaVuvaz2App& app)
{
    const Game* game = app.GetGame();
    return game && game->GetIsCreated() ? dynamic_cast<const StateModeBase*>(game->GetTop()) : nullptr;
}

// The program's settings for a headless race named on its command line:
// the training ground's first stage raced against five AI cars.
class HeadlessRace
{
public:
    HeadlessRace()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
        RegisterFlowStates();
        RegisterModeStates();
        RegisterFrontEndStates();
        StateModeFrontEnd::ms_uRally = 0;
        StateModeFrontEnd::ms_uStage = 0;
        StateModeFrontEnd::ms_uGameType = StateModeTypes::RACE;
        StateModeFrontEnd::ms_uCommandLineRace = 1;
        RaceManager::ms_forceAI.m_value = true;
        World::ms_uNoView = 1;
        StateModeBase::ms_uAutoButtons = 1;
        StateModeBase::ms_uWaitForLoads = 1;
        StateModeBase::ms_uModeSeed = 0;
    }
    ~HeadlessRace()
    {
        StateModeFrontEnd::ms_uGameType = 0xFFFFFFFFu;
        StateModeFrontEnd::ms_uCommandLineRace = 0;
        RaceManager::ms_forceAI.m_value = false;
        World::ms_uNoView = 0;
        StateModeBase::ms_uAutoButtons = 0;
        StateModeBase::ms_uWaitForLoads = 0;
        StateModeBase::ms_uModeSeed = 0xFFFFFFFFu;
        SDL_Quit();
    }
};

// One race entry, frame by frame.
struct EntryFigures
{
    // Seconds by the load phase a frame started in (the entering frame under
    // its own name), summed over the runs: where the entry's time goes.
    double phaseSeconds[StateModeBase::PHASE_RUNNING + 1] = {};
    unsigned int phaseFrames[StateModeBase::PHASE_RUNNING + 1] = {};
    double enteringSeconds = 0.0;
    double processSeconds = 0.0;
    double processFaults = 0.0;
    uint64_t programsCompiled = 0;
    uint64_t programsFromBinaries = 0;
    unsigned int cars = 0;
};

std::unique_ptr<KestaVuvaz2App> OpenProgram(const std::string& documents, const char*& outError)
{
    std::unique_ptr<KestaVuvaz2App> app = std::make_unique<KestaVuvaz2App>();
    app->m_bundlePath = KE_TEST_BUILD_DIR;
    app->m_documentsPath = documents.c_str();
    app->m_args.push_back(KeStringT<char>("noaa"));
    if (!app->Open())
    {
        outError = "the program could not be opened";
        return nullptr;
    }
    return app;
}

// Runs frames from the one that enters the race (the game's own front end
// starts it, or the caller has asked for it) to the one that reaches its
// running phase. Returns the entry's seconds, or a negative value with the
// reason in outError.
double RunEntry(KestaVuvaz2App& app, EntryFigures& ioFigures, const char*& outError)
{
    double seconds = 0.0;
    unsigned int frames = 0, entered = 0;
    for (; frames < k_maxFrames; ++frames)
    {
        const StateModeBase* before = CurrentMode(app);
        const unsigned int phase = before ? before->GetLoadPhase() : 0u;
        const double processBefore = ProcessSeconds();
        const long faultsBefore = ProcessFaults();
        const uint64_t builtBefore = KeRenderShader_Platform::GetCompileCount();
        const uint64_t loadedBefore = KeRenderProgramCache_Platform::GetLoadCount();
        const auto start = std::chrono::steady_clock::now();
        app.Update(k_frameTime);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const double processTook = ProcessSeconds() - processBefore;
        const long faultsTook = ProcessFaults() - faultsBefore;
        const StateModeBase* mode = CurrentMode(app);
        // The frame that entered the mode ran its first load work.
        if (mode)
        {
            entered = 1;
            seconds += took.count();
            ioFigures.processSeconds += processTook;
            ioFigures.processFaults += double(faultsTook);
            const uint64_t loaded = KeRenderProgramCache_Platform::GetLoadCount() - loadedBefore;
            ioFigures.programsFromBinaries += loaded;
            ioFigures.programsCompiled += KeRenderShader_Platform::GetCompileCount() - builtBefore - loaded;
            (before ? ioFigures.phaseSeconds[phase <= StateModeBase::PHASE_RUNNING ? phase : 0]
                    : ioFigures.enteringSeconds) += took.count();
            if (before)
                ++ioFigures.phaseFrames[phase <= StateModeBase::PHASE_RUNNING ? phase : 0];
            if (mode->GetLoadPhase() == StateModeBase::PHASE_RUNNING)
                break;
        }
        else if (entered)
            break;
    }
    const StateModeBase* mode = CurrentMode(app);
    if (!mode || mode->GetLoadPhase() != StateModeBase::PHASE_RUNNING || !g_pWorld)
    {
        outError = "the race never reached its running phase";
        return -1.0;
    }
    ioFigures.cars = g_pWorld->GetCarCount();
    return seconds;
}

// Opens the program, enters the race and closes the program again.
double EnterRace(const std::string& documents, EntryFigures& ioFigures, const char*& outError)
{
    std::unique_ptr<KestaVuvaz2App> app = OpenProgram(documents, outError);
    if (!app)
        return -1.0;
    const double seconds = RunEntry(*app, ioFigures, outError);
    app->Close();
    return seconds;
}

// Frames a race runs before its player quits it, and frames the menus are up
// before the next race is asked for.
constexpr unsigned int k_racingFrames = 60;
constexpr unsigned int k_menuFrames = 30;

// From a running race: races a little, quits to the menus as a player does
// (the loading screen covers the race, the mode unloads, the stage select
// opens) and waits there a moment. 0 with the reason in outError when the
// menus never came up.
unsigned int LeaveToMenus(KestaVuvaz2App& app, const char*& outError)
{
    for (unsigned int frame = 0; frame < k_racingFrames; ++frame)
        app.Update(k_frameTime);
    // A player back from a race has long answered the menus' offers (the
    // graphics test run, the training drive): left unanswered, their message
    // box would stay up over the next loading screen.
    if (g_pGameSaveDataManager)
    {
        GameGlobalDataGFX& gfx = g_pGameSaveDataManager->GetGlobalData().m_gfx;
        gfx.m_uConfigured = gfx.m_uConfirmed = 1;
    }
    if (GameSaveDataProgress* progress = CurrentProgress())
        progress->m_uFlags |= FrontEndStateMainMenu::k_TUTORIAL_OFFERED_FLAG;
    // The menus, not the program's end, follow the quit.
    StateModeFrontEnd::ms_uCommandLineRace = 0;
    unsigned int frames = 0, menus = 0;
    for (; frames < k_maxFrames && menus < k_menuFrames; ++frames)
    {
        if (StateModeBase* mode = const_cast<StateModeBase*>(CurrentMode(app)))
            mode->QueueQuit();
        app.Update(k_frameTime);
        const Game* game = app.GetGame();
        if (!CurrentMode(app) && g_pFrontEnd && game && dynamic_cast<const StateModeFrontEnd*>(game->GetTop()))
            ++menus;
    }
    StateModeFrontEnd::ms_uCommandLineRace = 1;
    if (menus < k_menuFrames)
    {
        outError = "the race never returned to the menus";
        return 0;
    }
    if (g_pGlobalUI && g_pGlobalUI->GetModal() && g_pGlobalUI->GetModal()->GetCount())
    {
        outError = "a message box is up over the menus";
        return 0;
    }
    return 1;
}

// The menus' race request, as the stage select makes it: the command line's
// stage raced again. The menus' last frame is drawn first: the render thread
// draws each frame while the game thread runs the next, so the entry's first
// frame would otherwise wait for the stage select's picture (~8 Mpx, some
// 45 ms of rasterising on two cores), which is the menus' cost.
unsigned int AskForRace(KestaVuvaz2App& app, const char*& outError)
{
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    Game* game = app.GetGame();
    StateModeFrontEnd* frontEnd = game ? dynamic_cast<StateModeFrontEnd*>(game->GetTop()) : nullptr;
    if (!frontEnd || !frontEnd->StartGame(FrontEnd::REQUEST_NONE))
    {
        outError = "the menus could not start the race again";
        return 0;
    }
    return 1;
}

void ReportEntry(benchmark::State& state, const EntryFigures& figures)
{
    state.counters["cars"] = figures.cars;
    const double runs = state.iterations() ? double(state.iterations()) : 1.0;
    state.counters["entering_ms"] = 1000.0 * figures.enteringSeconds / runs;
    state.counters["process_cpu_ms"] = 1000.0 * figures.processSeconds / runs;
    state.counters["page_faults"] = figures.processFaults / runs;
    state.counters["programs_compiled"] = double(figures.programsCompiled) / runs;
    state.counters["programs_from_binaries"] = double(figures.programsFromBinaries) / runs;
    for (unsigned int phase = 0; phase < StateModeBase::PHASE_RUNNING; ++phase)
    {
        state.counters["phase" + std::to_string(phase) + "_ms"] = 1000.0 * figures.phaseSeconds[phase] / runs;
        state.counters["phase" + std::to_string(phase) + "_frames"] = figures.phaseFrames[phase] / runs;
    }
}

// Argument 1: the linked shader programs kept by an earlier entry are there
// (an untimed entry keeps them first), as for a player's every race after the
// first. Argument 0: none are kept before each
// entry, as for a player's first race. The driver's own compile cache is as the
// machine has it (warm after the first run of the benchmark).
void BM_ModeEntry_RaceSixCarsToRunning(benchmark::State& state)
{
    HeadlessRace settings;
    const std::string documents = std::string(KE_TEST_BUILD_DIR) + "/modeentrybench-documents";
    const std::filesystem::path programs = std::filesystem::path(documents) / "programs";
    const bool keptPrograms = state.range(0) != 0;
    const char* error = nullptr;
    std::error_code ignored;
    if (keptPrograms)
    {
        EntryFigures warmUp;
        if (EnterRace(documents, warmUp, error) < 0.0)
            return state.SkipWithError(error);
    }
    EntryFigures figures;
    for (auto _ : state)
    {
        if (!keptPrograms)
            std::filesystem::remove_all(programs, ignored);
        const double seconds = EnterRace(documents, figures, error);
        if (seconds < 0.0)
            return state.SkipWithError(error);
        state.SetIterationTime(seconds);
    }
    ReportEntry(state, figures);
}
BENCHMARK(BM_ModeEntry_RaceSixCarsToRunning)
    ->ArgName("kept_programs")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A player's second race in one program: the first race (untimed) runs to
// its start, is quit to the menus and the same race is asked for again; only
// that second entry is timed. Unlike a freshly opened program's entry, the
// threads reuse heaps that the first race's load has already touched.
void BM_ModeEntry_RaceSixCarsSecondEntry(benchmark::State& state)
{
    HeadlessRace settings;
    const std::string documents = std::string(KE_TEST_BUILD_DIR) + "/modeentrybench-documents";
    const char* error = nullptr;
    EntryFigures figures;
    for (auto _ : state)
    {
        std::unique_ptr<KestaVuvaz2App> app = OpenProgram(documents, error);
        if (!app)
            return state.SkipWithError(error);
        EntryFigures first;
        double seconds = RunEntry(*app, first, error);
        if (seconds >= 0.0 && (!LeaveToMenus(*app, error) || !AskForRace(*app, error)))
            seconds = -1.0;
        if (seconds >= 0.0)
            seconds = RunEntry(*app, figures, error);
        app->Close();
        if (seconds < 0.0)
            return state.SkipWithError(error);
        state.SetIterationTime(seconds);
    }
    ReportEntry(state, figures);
}
BENCHMARK(BM_ModeEntry_RaceSixCarsSecondEntry)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_TrackLoad_SameStage_Baseline(benchmark::State& state)
{
    const bool opened = TrackLoadBench::OpenPacks();
    {
        TrackLoadBench::Databases databases(0);
        const TrackDatabase::Stage* stage = databases.Stage();
        if (!stage)
            state.SkipWithError("no training stage");
        else
        {
            double processSeconds = 0.0;
            for (auto _ : state)
            {
                const double processBefore = ProcessSeconds();
                benchmark::DoNotOptimize(TrackLoadBench::LoadWholeStage(*stage));
                processSeconds += ProcessSeconds() - processBefore;
            }
            state.counters["process_cpu_ms"] =
                1000.0 * processSeconds / (state.iterations() ? double(state.iterations()) : 1.0);
        }
    }
    if (opened)
        TrackLoadBench::ClosePacks();
}
BENCHMARK(BM_TrackLoad_SameStage_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}  // namespace
