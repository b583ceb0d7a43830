#pragma once

#include "engine/app/KeApp.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

// An application object with empty hooks that records what it was asked to do;
// tests that need g_pApp (listeners, parameters, the platform half) make one.
class KeAppTestApp : public KeApp
{
public:
    std::vector<std::string> m_log;

    void OnCreate() override { m_log.push_back("OnCreate"); }
    void OnOpen() override { m_log.push_back("OnOpen"); }
    void OnUpdate() override { m_log.push_back("OnUpdate"); }
    void OnUpdateInactive() override { m_log.push_back("OnUpdateInactive"); }
    void OnClose() override { m_log.push_back("OnClose"); }
    void OnSetInactive(unsigned int inactive) override
    {
        m_log.push_back(inactive ? "OnSetInactive(1)" : "OnSetInactive(0)");
    }
    void OnAllReadyOpen() override { m_log.push_back("OnAllReadyOpen"); }
};

// SDL with the offscreen video driver, game controllers and events, and a hidden
// window of the given size, so that injected events carry a real window id.
class KeAppTestSdl
{
public:
    SDL_Window* m_pWindow = nullptr;

    explicit KeAppTestSdl(int width = 1024, int height = 576)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        m_pWindow = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_HIDDEN);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    ~KeAppTestSdl()
    {
        if (m_pWindow)
            SDL_DestroyWindow(m_pWindow);
        SDL_Quit();
    }
    unsigned int WindowId() const { return m_pWindow ? SDL_GetWindowID(m_pWindow) : 0; }

    static void PushMouse(Uint32 type, unsigned int windowId, int x, int y)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        if (type == SDL_MOUSEMOTION)
        {
            e.motion.windowID = windowId;
            e.motion.x = x;
            e.motion.y = y;
            e.motion.state = SDL_BUTTON_LMASK;
        }
        else
        {
            e.button.windowID = windowId;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        }
        SDL_PushEvent(&e);
    }
    static void PushFinger(Uint32 type, long long fingerId, float x, float y)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.tfinger.fingerId = fingerId;
        e.tfinger.x = x;
        e.tfinger.y = y;
        SDL_PushEvent(&e);
    }
    static void PushKey(Uint32 type, SDL_Scancode scancode)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.key.keysym.scancode = scancode;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
};
