#include "engine/render/KeRenderPassTimings.h"
#include "engine/render/linux/KeRenderDisplay_Platform.h"
#include "game/flow/Game.h"
#include "game/flow/GameDebugRenderer.h"
#include "game/flow/KestaVuvaz2App.h"
#include "game/flow/ProgramOptions.h"
#include "game/flow/RaceManager.h"
#include "engine/app/KeAudioLoopbackCapture.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeExposedVarsVariable.h"
#include "game/flow/RaceReport.h"
#include "game/flow/ScreenshotWriter.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/World.h"
#include "game/debug/StateModeDebugFrontEnd.h"
#include "game/frontend/StateModeFrontEnd.h"
#include "game/modes/StateModeTimeTrial.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

// The one application object, built by the static initialiser before main runs.
static KestaVuvaz2App s_app;
static ScreenshotWriter s_screenshot;

namespace
{
// Frames a headless viewer draws when --frames does not say.
const unsigned int k_HEADLESS_VIEWER_FRAMES = 120;
// Frames a headless run of the menus lasts when --frames does not say (no one
// is there to leave them): the splash, the main menu and a few seconds more.
const unsigned int k_HEADLESS_MENU_FRAMES = 600;

// Creates a directory and its parents, owner-only (saves are the player's
// alone); returns 1 when it exists afterwards.
unsigned int MakeDirectories(const std::string& path)
{
    if (path.empty())
        return 0;
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i == path.size() || path[i] == '/')
        {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return 0;
        }
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 1u : 0u;
}

// The race's own overlays behind their switches: the co-driver's shapes,
// the ghost's path, the pacing's text and the track's start, split and finish
// lines and grid. The cars' service listings stay behind their own switches:
// they would cover the key lists and text of the developer screens.
const char* const k_DEBUG_DRAW_SWITCHES[] = {
    "Game/Services/CoDriver/Render Debug", "Game/Services/Ghost/Show Debug",
    "Game/RaceManager/Enable Debug",       "Game/Track/Render Start Finish ",
    "Game/Track/Render Grid Positions",
};

void SwitchDebugDrawOn()
{
    GameDebugRenderer::SetDrawing(1);
    for (const char* path : k_DEBUG_DRAW_SWITCHES)
    {
        KeExposedVarsVariable* variable = KeExposedVarsManager::GetInstance()->FindVariable(path);
        if (variable && variable->m_type == KeExposedVarsVariable::k_BOOL)
            *static_cast<bool*>(variable->m_pValue) = true;
        else
            std::fprintf(stderr, "kestavuvaz2: --debug-draw: no switch %s\n", path);
    }
}
}

int main(int argc, char** argv)
{
    ProgramOptions options;
    std::string error;
    if (!options.Parse(argc, argv, error))
    {
        std::fprintf(stderr, "kestavuvaz2: %s\n%s", error.c_str(), ProgramOptions::Usage());
        return 2;
    }
    if (options.m_uHelp)
    {
        std::printf("%s", ProgramOptions::Usage());
        return 0;
    }

    if (options.m_uHeadless)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
    }
    if (!options.m_dataDir.empty() && !MakeDirectories(options.m_dataDir))
    {
        std::fprintf(stderr, "kestavuvaz2: cannot use %s as the data directory\n", options.m_dataDir.c_str());
        return 1;
    }

    for (const std::string& arg : options.m_appArgs)
        s_app.m_args.push_back(KeStringT<char>(arg.c_str()));
    // Nothing of the race is drawn: smoothing the edges of the window's menus
    // and overlay would be most of such a run's time on a software renderer.
    if (options.m_uNoDraw)
        s_app.m_args.push_back(KeStringT<char>("noaa"));
    s_app.m_documentsPath = options.m_dataDir.c_str();
    KestaVuvaz2App::ms_leaderboardServer = options.m_leaderboardServer;
    RegisterFlowStates();
    RegisterModeStates();
    RegisterFrontEndStates();
    RegisterDebugStates();
    if (options.m_uDebugFrontEnd)
        Game::ms_uFirstState = StateModeDebugFrontEnd::k_STATE_ID;
    // The renderer is opened with the game; its switch is read then.
    if (options.m_uDebugDraw)
        SwitchDebugDrawOn();
    StateModeFrontEnd::ms_uRally = options.m_uRally;
    StateModeFrontEnd::ms_uStage = options.m_uStage;
    StateModeFrontEnd::ms_uCar = options.m_uCar;
    StateModeFrontEnd::ms_uGameType = options.m_uGameType;
    StateModeFrontEnd::ms_uCommandLineRace = options.m_uRaceNamed;
    World::ms_uStartCamera = options.m_uCameraType;
    World::ms_uNoView = options.m_uNoDraw;
    // The race reports on standard output. Headless, no one plays: the AI
    // drives (unless the replayed input is to), the buttons press themselves,
    // and every wait happens within its frame with fixed seeds, so two runs
    // print the same lines.
    RaceReport::ms_pOutput = stdout;
    RaceManager::ms_pReport = stdout;
    RaceManager::ms_forceAI.m_value = options.m_uHeadless != 0 && !options.m_uPlayerDrives;
    StateModeBase::ms_uAutoButtons = options.m_uHeadless;
    StateModeBase::ms_uWaitForLoads = options.m_uHeadless;
    KeRacingGameApp::ms_uWaitForOnline = options.m_uHeadless;
    StateModeBase::ms_uModeSeed = options.m_uSeed != 0xFFFFFFFFu ? options.m_uSeed : options.m_uHeadless ? 0u : 0xFFFFFFFFu;
    StateModeFrontEnd::ms_uSeed = StateModeBase::ms_uModeSeed;
    if (options.m_uGfxSet)
    {
        World::ms_uGfxOverride |= World::k_GFX_OVERRIDE_LEVELS;
        for (unsigned int i = 0; i < 6; ++i)
            World::ms_gfxOverride.m_uLevels[i] = options.m_uGfxLevels[i];
    }
    if (options.m_uResolutionScaleSet)
    {
        World::ms_uGfxOverride |= World::k_GFX_OVERRIDE_SCALE;
        World::ms_gfxOverride.m_fResolutionScale = options.m_fResolutionScale;
    }

    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0)
    {
        std::fprintf(stderr, "kestavuvaz2: cannot start SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_InitSubSystem(SDL_INIT_SENSOR);

    unsigned int fullscreen = 0;
    for (const std::string& arg : options.m_appArgs)
    {
        if (arg.find("fullscreen") != std::string::npos)
            fullscreen = 1;
    }
    if (!KeRenderDisplay_Platform::CreateAppWindow("KestaVuvaz2", s_app.m_params.m_uWidth, s_app.m_params.m_uHeight,
                                                   fullscreen))
    {
        std::fprintf(stderr, "kestavuvaz2: no window could be created (try --headless)\n");
        SDL_Quit();
        return 1;
    }
    s_app.m_platform.SetWindow(KeRenderDisplay_Platform::GetAppWindow());
    s_app.m_platform.ReadDisplayFacts();
    // Headless, the viewer has no finish line to end it: it draws a few
    // seconds' frames and stops, as the game does after its frames.
    unsigned int frames = options.m_uFrames;
    bool viewer = false;
    for (const std::string& arg : options.m_appArgs)
        viewer = viewer || arg.find("viewer") != std::string::npos;
    if (viewer && options.m_uHeadless && frames == 0)
        frames = k_HEADLESS_VIEWER_FRAMES;
    else if (!viewer && !options.m_uRaceNamed && !options.m_uDebugFrontEnd && options.m_uHeadless && frames == 0)
        frames = k_HEADLESS_MENU_FRAMES;
    s_app.m_platform.SetQuitAfterFrames(frames);
    if (!options.m_deviceModel.empty())
        s_app.m_platform.SetDeviceModel(options.m_deviceModel.c_str());
    s_app.m_platform.SetScreenInches(options.m_fScreenWidthInches, options.m_fScreenHeightInches);
    // Headless, frame N is the same moment of the race every run.
    if (options.m_uHeadless)
        s_app.m_platform.SetFixedFrameTime(options.m_fFrameTime > 0.0f ? options.m_fFrameTime : 1.0f / 60.0f);
    s_app.m_iScreensOverride = options.m_iScreens;
    if (options.m_uPassTimings)
        KeRenderPassTimings::ms_enabled = true;
    for (const auto& shot : options.m_shots)
        s_screenshot.AddShotAt(shot.first, shot.second);
    s_screenshot.SetKeepLastFrame(options.m_screenshotPath.empty() ? 0u : 1u);
    if (!options.m_screenshotPath.empty() || !options.m_shots.empty())
        s_app.m_pFrameListener = &s_screenshot;
    // Headless, a screen no picture is taken of is seen by no one.
    Game::ms_uScreenUnseen = options.m_uHeadless && !s_app.m_pFrameListener ? 1u : 0u;
    if (options.m_uKeys)
    {
        // The virtual pad must exist before the input manager lists the controllers.
        if (!options.m_replay.Prepare())
        {
            std::fprintf(stderr, "kestavuvaz2: --keys: no virtual pad could be made: %s\n", SDL_GetError());
            KeRenderDisplay_Platform::DestroyAppWindow();
            SDL_Quit();
            return 1;
        }
        s_app.m_pInputReplay = &options.m_replay;
    }

    // The capture asks the audio manager for the loopback device, so it comes first.
    std::unique_ptr<KeAudioLoopbackCapture> capture;
    if (!options.m_wavPath.empty())
    {
        capture = std::make_unique<KeAudioLoopbackCapture>(48000);
        Game::ms_pAudioCapture = capture.get();
    }

    s_app.m_platform.StartApp();
    s_app.m_platform.RunMainLoop();

    int result = 0;
    if (s_app.GetStartUpFailed() || s_app.GetViewerFailures() ||
        (options.m_uRaceNamed && s_app.GetRaceLoadFailed()))
        result = 1;
    else if (!options.m_screenshotPath.empty() && !s_screenshot.WritePng(options.m_screenshotPath.c_str()))
        result = 1;
    if (capture)
    {
        Game::ms_pAudioCapture = nullptr;
        if (!capture->WriteWav(options.m_wavPath.c_str()))
        {
            std::fprintf(stderr, "kestavuvaz2: cannot write %s\n", options.m_wavPath.c_str());
            result = 1;
        }
    }
    for (const std::string& missed : s_screenshot.GetMissedShots())
    {
        std::fprintf(stderr, "kestavuvaz2: --screenshot-at %s: that frame was not written\n", missed.c_str());
        result = 1;
    }
    s_app.m_pInputReplay = nullptr;
    options.m_replay.Release();

    KeRenderDisplay_Platform::DestroyAppWindow();
    SDL_Quit();
    return result;
}
