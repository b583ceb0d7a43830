#pragma once

#include "engine/app/KeFullApp.h"
#include "engine/core/KeStringT.h"
#include "game/flow/KeRacingGameSetup.h"
#include "game/flow/linux/KeRacingGameApp_Platform.h"

#include <atomic>

class Game;
struct KeEventTrackerParams;
struct KeLeaderboardParams;
struct KeSocialParams;
struct KeKamcordParams;
struct KeNotificationsParams;
struct KeGooglePlayParams;
struct KeGameCenterParams;
struct KeChartBoostParams;

// The racing game's application layer on top of KeFullApp: owns the Game, opens and
// closes the online services and the game database around it, drives it from the
// game-layer hooks, and turns raw keyboard and gamepad state into the Pause, OK and
// Back presses that menus and races ask for. Published as ms_pInstance (and g_pApp).
// Game thread, except the RenderThread... hooks (render thread).
class KeRacingGameApp : public KeFullApp
{
public:
    KeRacingGameApp();
    ~KeRacingGameApp() override;

    void OnMainCreate() override;
    void OnMainOpen() override;
    void OnMainUpdate(float dt) override;
    void OnMainUpdateInactive(float dt) override;
    void OnMainRender() override;
    void OnMainClose() override;
    void OnSetInactive(unsigned int inactive) override;
    void OnAllReadyOpen() override;

    void RenderThreadBeginFrame(KeRenderContext& context) override;
    void RenderThreadEndFrame(KeRenderContext& context) override;
    void RenderThreadPrePresent(KeRenderContext&) override {}
    void RenderThreadPostPresent(KeRenderContext&) override {}
    void RenderThreadGetOpenGLESReplaceBackBufferID(KeRenderContext& context, unsigned int& ioId) override;
    void RenderThreadCreateOpenGLESBackBuffer(KeRenderContext& context, unsigned int id) override;
    void RenderThreadDestroyOpenGLESBackBuffer(KeRenderContext& context) override;

    // Service parameters; the racing application leaves the records as built.
    virtual void GetKamcordParams(KeKamcordParams&) {}
    virtual void GetLeaderboardParams(KeLeaderboardParams&) {}
    virtual void GetSocialParams(KeSocialParams&) {}
    virtual void GetEventTrackerParams(KeEventTrackerParams&) {}
    virtual void GetNotificationParams(KeNotificationsParams&) {}
    virtual void GetGooglePlayParams(KeGooglePlayParams&) {}
    virtual void GetGameCenterParams(KeGameCenterParams&) {}
    virtual void GetChartBoostParams(KeChartBoostParams&) {}

    virtual const char* GetKamcordWebAddress() const { return m_videoWebAddress.GetText(); }
    virtual const char* GetWebAddress() const { return m_webAddress.GetText(); }
    virtual const char* GetWebIcon() const { return m_webIconAddress.GetText(); }
    virtual const char* GetiOSAppId() const { return m_storeAppId.GetText(); }
    // The store's page address that the app id is appended to (a product setting).
    virtual const char* GetStorePage() const { return m_storePage.GetText(); }

    // The player left from the top menu: minimise, or (here) quit at the next update.
    void SetAppMinimised();

    // 1 for escape or a gamepad's pause button pressed this frame, unless the global
    // modal screen shows.
    unsigned int GetHasJustPressedPause() const;
    // 1 for return pressed this frame; the argument is not used.
    unsigned int GetHasJustPressedOK(unsigned int) const;
    // 1 for escape, or a gamepad's back (or B, unless noB), pressed this frame; 0 while
    // escape quits the application, when first is not 0, or while the modal screen shows.
    unsigned int GetHasJustPressedBack(unsigned int first, unsigned int noB) const;
    // The same press whether or not a message box is up: the box's own answer.
    unsigned int GetHasJustPressedBackUnguarded(unsigned int first, unsigned int noB) const;
    // 1 for the same press while escape quits the application and no message box
    // shows: the screen that set the flag leaves the game.
    unsigned int GetHasJustPressedBackToLeave() const;

    Game* GetGame() const { return m_pGame; }
    unsigned int GetIsLoading() const { return m_uLoading; }
    // 1 once the start-up was ended because the base packs could not give the game
    // its data (the reason is on standard error); the program then exits with 1.
    unsigned int GetStartUpFailed() const { return m_uStartUpFailed.load(); }
    // 1 once a race could not be built (its stage not generated, or the
    // player's car pack not loaded); a race named on the command line then
    // ends the program with 1.
    unsigned int GetRaceLoadFailed() const { return m_uRaceLoadFailed.load(); }
    void NoteRaceLoadFailed() { m_uRaceLoadFailed = 1; }

    static KeRacingGameApp* ms_pInstance;
    // 1: each frame first waits for the leaderboard answers asked for before
    // it (headless runs, so that a keyed tap meets the same table every run).
    static unsigned int ms_uWaitForOnline;

    KeRacingGameApp_Platform m_racingPlatform;
    KeRacingGameSetup m_setup;
    Game* m_pGame;
    unsigned int m_uLoading;
    std::atomic<unsigned int> m_uStartUpFailed;
    std::atomic<unsigned int> m_uRaceLoadFailed;
    KeStringT<char> m_storeAppId;
    KeStringT<char> m_webIconAddress;
    KeStringT<char> m_webAddress;
    KeStringT<char> m_videoWebAddress;
    KeStringT<char> m_shortId;
    KeStringT<char> m_storePage;

private:
    unsigned int GetIsModalShowing() const;
    // Escape, or a pad's back (or B, unless noB), pressed this frame.
    unsigned int GetIsBackJustDown(unsigned int noB) const;
};
