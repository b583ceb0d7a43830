/*
 * Checks what the application reports as pause, back and OK for keys and pad buttons, then a few
 * parts that need no input: store page addresses, the quit request and settings read from the
 * environment. An input test queues an event or sets a virtual button, then calls Frame, which
 * pumps SDL and updates the input manager. The queries answer for a new press only, so one more
 * Frame clears them even while a button is held.
 */
#include "game/flow/KeRacingGameApp.h"

#include "engine/online/KeKamcord.h"
#include "engine/online/KeLeaderboardManager.h"
#include "game/flow/KestaVuvaz2App.h"

#include "engine/app/KeInputManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The racing application with only the input manager open; keys and controller
// buttons arrive as SDL events through the platform shell's pump.
class KeRacingGameAppTest : public ::testing::Test
{
protected:
    KeRacingGameApp app;

    void SetUp() override
    {
        // Set before SDL_Init, which picks the video driver; the offscreen one needs no display.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // No window has focus here, and SDL drops joystick presses in that state unless this hint
        // is on.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
        KeInputManager::Open(KeInputManagerCreationParams());
        app.m_uEscapeQuits = 0;
    }
    void TearDown() override
    {
        KeInputManager::Close();
        // Stays -1 in tests without a pad. The detach has to come before SDL_Quit shuts the
        // joystick subsystem down.
        if (m_iVirtual >= 0)
            SDL_JoystickDetachVirtual(m_iVirtual);
        GlobalUI::Close();
        SDL_Quit();
    }

    // Pumps before updating, so events queued before the call count in this very frame.
    void Frame()
    {
        app.m_platform.PumpEvents();
        g_pInputManager->Update(1.0f / 60.0f);
    }
    // Queues press and release together, so the key is already up again when the frame updates;
    // the press must still be noticed.
    void Key(SDL_Scancode code)
    {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
        e.type = SDL_KEYUP;
        SDL_PushEvent(&e);
    }
    SDL_Joystick* AttachPad()
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // With the full controller counts, the SDL_CONTROLLER_BUTTON values serve directly as the
        // virtual pad's button indices.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        m_iVirtual = SDL_JoystickAttachVirtualEx(&desc);
        // Lets the platform shell see the new device and open it. If it did not, the lookup by
        // player index finds nothing and the caller gets null.
        Frame();
        SDL_GameController* pController = SDL_GameControllerFromPlayerIndex(0);
        return pController ? SDL_GameControllerGetJoystick(pController) : nullptr;
    }
    void ShowModal(unsigned int showing)
    {
        GlobalUI::Open();
        g_pGlobalUI->Init();
        // A download box is queued even without texts to show.
        if (showing)
            g_pGlobalUI->GetModal()->Show(0, 0, GlobalUIModalScreen::TYPE_DOWNLOAD, 0.0f, nullptr, nullptr, 0);
    }

    int m_iVirtual = -1;
};
}

TEST_F(KeRacingGameAppTest, EscapeIsPauseAndBackUnlessTheModalScreenShows)
{
    struct Case
    {
        const char* name;
        int modal;            // -1: no global screens
        unsigned int escapeQuits;
        unsigned int pause, back;
    };
    const Case cases[] = {
        {"no global screens", -1, 0, 1, 1},
        {"modal hidden", 0, 0, 1, 1},
        {"modal showing", 1, 0, 0, 0},
        {"escape quits the application", -1, 1, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes the previous case's screens, or the modal from the third case would still block
        // escape in the fourth.
        GlobalUI::Close();
        if (c.modal >= 0)
            ShowModal((unsigned int)c.modal);
        app.m_uEscapeQuits = c.escapeQuits;
        Key(SDL_SCANCODE_ESCAPE);
        Frame();
        EXPECT_EQ(c.pause, app.GetHasJustPressedPause());
        // Escape counts as both pause and back, except that when it quits the application back
        // drops out and pause remains.
        EXPECT_EQ(c.back, app.GetHasJustPressedBack(0, 0));
        EXPECT_EQ(0u, app.GetHasJustPressedOK(0));
        EXPECT_EQ(0u, app.GetHasJustPressedBack(1, 0));
        Frame();
        EXPECT_EQ(0u, app.GetHasJustPressedPause());
        EXPECT_EQ(0u, app.GetHasJustPressedBack(0, 0));
    }
}

TEST_F(KeRacingGameAppTest, ReturnIsOK)
{
    Key(SDL_SCANCODE_RETURN);
    Frame();
    EXPECT_EQ(1u, app.GetHasJustPressedOK(0));
    // Return answers for index 7 as well as 0, unlike escape, which is back for index 0 but not
    // for 1.
    EXPECT_EQ(1u, app.GetHasJustPressedOK(7));
    EXPECT_EQ(0u, app.GetHasJustPressedPause());
    EXPECT_EQ(0u, app.GetHasJustPressedBack(0, 0));
    Frame();
    EXPECT_EQ(0u, app.GetHasJustPressedOK(0));
}

TEST_F(KeRacingGameAppTest, GamepadBIsBackUnlessNoBAndStartIsPause)
{
    SDL_Joystick* pJoystick = AttachPad();
    ASSERT_NE(nullptr, pJoystick) << SDL_GetError();
    // Needed before m_gamepads[0] is changed further down.
    ASSERT_EQ(1u, g_pInputManager->m_uNumGamepads);

    SDL_JoystickSetVirtualButton(pJoystick, SDL_CONTROLLER_BUTTON_B, 1);
    Frame();
    EXPECT_EQ(1u, app.GetHasJustPressedBack(0, 0));
    // A second argument of 1 leaves the B button out of back, although the press is still new.
    EXPECT_EQ(0u, app.GetHasJustPressedBack(0, 1));
    EXPECT_EQ(0u, app.GetHasJustPressedPause());
    Frame();
    EXPECT_EQ(0u, app.GetHasJustPressedBack(0, 0));
    // Released, with a frame of its own, so that only the start button can cause what follows.
    SDL_JoystickSetVirtualButton(pJoystick, SDL_CONTROLLER_BUTTON_B, 0);
    Frame();

    SDL_JoystickSetVirtualButton(pJoystick, SDL_CONTROLLER_BUTTON_START, 1);
    Frame();
    EXPECT_EQ(1u, app.GetHasJustPressedPause());
    // A remote-style pad's pause button is back; an ordinary pad's is not.
    EXPECT_EQ(0u, app.GetHasJustPressedBack(0, 0));
    g_pInputManager->m_gamepads[0].m_uRemote = 1;
    EXPECT_EQ(1u, app.GetHasJustPressedBack(0, 0));
    // No Frame runs after the start press, so it is still new; the zeros come from the modal and
    // not from the press having expired.
    ShowModal(1);
    EXPECT_EQ(0u, app.GetHasJustPressedPause());
    EXPECT_EQ(0u, app.GetHasJustPressedBack(0, 0));
}

TEST(KeRacingGameAppPlatformTest, StorePageNeedsAPageAndADigitId)
{
    EXPECT_TRUE(KeRacingGameApp_Platform::StorePageAddress("https://store.example/app/", "123456789") ==
                "https://store.example/app/123456789");
    EXPECT_TRUE(KeRacingGameApp_Platform::StorePageAddress("https://store.example/app/", "").IsEmpty());
    EXPECT_TRUE(KeRacingGameApp_Platform::StorePageAddress("", "123").IsEmpty());
    // An id with other characters is refused as a whole, not cut down to its leading digits 12.
    EXPECT_TRUE(KeRacingGameApp_Platform::StorePageAddress("https://store.example/", "12;rm").IsEmpty());
}

TEST(KeRacingGameAppMinimiseTest, LeavingFromTheTopMenuQuitsAtTheNextUpdate)
{
    KeRacingGameApp app;
    EXPECT_EQ(0u, app.m_uQuitRequested.load());
    // Only the request flag is checked: it goes from 0 to 1 and no update runs here.
    app.SetAppMinimised();
    EXPECT_EQ(1u, app.m_uQuitRequested.load());
}

TEST(KestaVuvaz2AppSettingsTest, ServiceKeysComeFromSettingsAndDefaultEmpty)
{
    // Cleared first so that a value in the machine's own environment cannot reach the check for an
    // empty key.
    unsetenv("KV2_LEADERBOARD_CLIENT_KEY");
    setenv("KV2_LEADERBOARD_APP_ID", "appid-from-settings", 1);
    KestaVuvaz2App app;
    KeLeaderboardParams params;
    app.GetLeaderboardParams(params);
    EXPECT_TRUE(params.m_name == "Master");
    EXPECT_TRUE(params.m_clientKey.IsEmpty());
    EXPECT_TRUE(params.m_applicationId == "appid-from-settings");
    KeKamcordParams video;
    app.GetKamcordParams(video);
    EXPECT_TRUE(video.m_displayName == "Kesta Vuvaz 2");
    // The environment belongs to the whole process, so the value would otherwise be seen by tests
    // that run later.
    unsetenv("KV2_LEADERBOARD_APP_ID");
}
