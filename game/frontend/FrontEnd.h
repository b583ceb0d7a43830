#pragma once

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/flow/StateMachine.h"
#include "game/frontend/FrontEndBGHeader.h"
#include "game/frontend/FrontEndCarRender.h"
#include "game/frontend/FrontEndCarosel.h"
#include "game/frontend/FrontEndGlobe.h"

#include <atomic>

class KeRenderContext;
class KeSceneNodeBase;
class KeSceneNodeCamera;
class KeSceneNodeScene;
class KeSceneNodeWindow;

// The singleton behind the menus, alive only while the front end's host (game
// state 1) is the top state: the host opens it before the menus show and
// closes it when a race is pushed. It owns the menu machine (menu states 26 to
// 37), the menu window "FrontEnd" (key 0xFFFF, after the views at 1 and before
// the race HUD and the overlay) with its scene and camera, the header bar over
// every screen, and the four views the layouts show through dynamic textures:
// GLOBE, CAROSEL, CAR_RENDER and CAR_SNAPSHOT. Screens ask for a race (2),
// graphics detection (3), the attract race (4) or the tutorial (5) through the
// request word; an empty menu machine asks to quit (1). The host reads and
// clears the word after each Update.
//
// Threads: the game thread builds, updates and destroys it. Open and Close
// hold ms_safeMutex, which the leaderboard manager takes before
// QueueLeaderboardsChanged. The render-managed-resource registry calls
// RenderThreadRestoreManagedResource on the render thread: it only raises a
// flag, and the game thread retakes the car snapshot in its next Update (the
// snapshot resets a car and loads packs, which the render thread must not).
class FrontEnd
{
public:
    enum eStart : unsigned int
    {
        START_SPLASH = 0,
        START_MAIN_MENU = 1,
        START_AFTER_GRAPHICS_DETECT = 2,
        START_AFTER_TUTORIAL = 3,
        START_FROM_RACE = 4,
    };

    enum eRequest : unsigned int
    {
        REQUEST_NONE = 0,
        REQUEST_QUIT = 1,
        REQUEST_GO_IN_GAME = 2,
        REQUEST_GRAPHICS_DETECT = 3,
        REQUEST_ATTRACT_MODE = 4,
        REQUEST_TUTORIAL = 5,
    };

    // The menu states' ids.
    enum eMenuState : StateID
    {
        STATE_STAGE_RALLY_SELECT = 26,
        STATE_SPLASH = 27,
        STATE_OPTIONS = 28,
        STATE_PROFILE = 29,
        STATE_CREDITS = 30,
        STATE_GARAGE = 31,
        STATE_NEW_CAR = 32,
        STATE_MAIN_MENU = 33,
        STATE_MESSAGES = 34,
        STATE_CHAMP_CHOOSE_CAR = 35,
        STATE_CHAMP_CURRENT_STANDINGS = 36,
        STATE_CHAMP_NEW = 37,
    };

    // The menu window's place among the scene manager's windows.
    static constexpr unsigned int k_WINDOW_ORDER = 0xFFFFu;
    // The progress flag of the one-time stage-selection welcome.
    static constexpr unsigned int k_WELCOME_SHOWN_FLAG = 1u << 23;

    // Creates the front end when none exists (an existing one stays).
    static void Open();
    // Destroys the front end when one exists.
    static void Close();

    // Rebuilds the menu stack for a start reason (eStart).
    void Start(unsigned int start);
    void Update(float dt);
    void Render();
    void OnSetInactive(unsigned int inactive);
    // 0 with no menu state, else the top menu state's answer.
    unsigned int OnGetEscapeWillQuitApp() const;

    void GoInGame() { m_uRequest = REQUEST_GO_IN_GAME; }
    void GoGraphicsDetect() { m_uRequest = REQUEST_GRAPHICS_DETECT; }
    void GoAttractMode() { m_uRequest = REQUEST_ATTRACT_MODE; }
    void GoTutorial() { m_uRequest = REQUEST_TUTORIAL; }
    unsigned int GetRequest() const { return m_uRequest; }
    void ClearRequest() { m_uRequest = REQUEST_NONE; }

    // With the progress's new-car flag set, pushes the new-car screen (applied
    // at once when process is non-zero).
    void PutCarUnlocksOnStack(unsigned int process);
    // Retakes the small picture of the garage's current car.
    void SnapshotToCurrentCar();
    // Appends a node to the menu scene.
    void AddNode(KeSceneNodeBase* node);
    // Under ms_safeMutex (any thread): new leaderboard scores arrived.
    void QueueLeaderboardsChanged() { m_bLeaderboardsChanged = 1; }
    void OnSignOut() { m_header.OnSignOut(); }

    static void RenderThreadRestoreManagedResource(KeRenderContext& context, void* object);
    static void RenderThreadReleaseManagedResource(KeRenderContext&, void*) {}

    StateMachine& GetMenuMachine() { return m_menuMachine; }
    FrontEndBGHeader& GetHeader() { return m_header; }
    FrontEndGlobe& GetGlobe() { return m_globe; }
    FrontEndCarosel& GetCarosel() { return m_carosel; }
    FrontEndCarRender& GetCarRender() { return m_carRender; }
    FrontEndCarRender& GetCarSnapshot() { return m_carSnapshot; }
    KeSceneNodeWindow* GetWindow() const { return m_pWindow.Get(); }
    KeSceneNodeScene* GetScene() const { return m_pScene.Get(); }
    unsigned int GetRestorePending() const { return m_bRestorePending.load(); }

    static KeCoreMutex ms_safeMutex;

private:
    FrontEnd();
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Pushes the stage choice after a race, with its one-time welcome.
    void PushStageSelection();

    unsigned int m_uRequest;
    StateMachine m_menuMachine;
    KeCoreRefPtr<KeSceneNodeCamera> m_pCamera;
    KeCoreRefPtr<KeSceneNodeWindow> m_pWindow;
    KeCoreRefPtr<KeSceneNodeScene> m_pScene;
    FrontEndBGHeader m_header;
    FrontEndGlobe m_globe;
    FrontEndCarosel m_carosel;
    FrontEndCarRender m_carRender;
    FrontEndCarRender m_carSnapshot;
    std::atomic<unsigned int> m_bLeaderboardsChanged;
    std::atomic<unsigned int> m_bRestorePending;
    unsigned int m_uRegistered;
};

extern FrontEnd* g_pFrontEnd;
