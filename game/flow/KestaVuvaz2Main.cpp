#include "engine/render/linux/KeRenderDisplay_Platform.h"
#include "game/flow/KestaVuvaz2App.h"
#include "game/flow/Game.h"
#include "game/flow/ProgramOptions.h"
#include "game/flow/ScreenshotWriter.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// The one application object, built by the static initialiser before main runs.
static KestaVuvaz2App s_app;
static ScreenshotWriter s_screenshot;

namespace
{
// Frames a headless viewer draws when --frames does not say.
const unsigned int k_HEADLESS_VIEWER_FRAMES = 120;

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
    s_app.m_documentsPath = options.m_dataDir.c_str();
    // The race reports on standard output; headless, the AI drives it.
    Game::ms_pRaceOutput = stdout;
    Game::ms_uAIDriver = options.m_uHeadless;
    Game::ms_uCarIndex = options.m_uCar;
    Game::ms_uStartCamera = options.m_uCameraType;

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
    s_app.m_platform.SetQuitAfterFrames(frames);
    // Headless, frame N is the same moment of the race every run.
    if (options.m_uHeadless)
        s_app.m_platform.SetFixedFrameTime(1.0f / 60.0f);
    if (!options.m_screenshotPath.empty())
        s_app.m_pFrameListener = &s_screenshot;

    s_app.m_platform.StartApp();
    s_app.m_platform.RunMainLoop();

    int result = 0;
    if (s_app.GetStartUpFailed() || s_app.GetViewerFailures())
        result = 1;
    else if (!options.m_screenshotPath.empty() && !s_screenshot.WritePng(options.m_screenshotPath.c_str()))
        result = 1;

    KeRenderDisplay_Platform::DestroyAppWindow();
    SDL_Quit();
    return result;
}
