#pragma once

#include "game/flow/StateMachine.h"
#include "game/online/GameServiceListeners.h"

class KeAudioLoopbackCapture;
class KeRenderContext;

// The root of the game layer: the state machine the application drives every
// frame, whose first state is the front end (state 1) with at most one race
// mode gosubbed over it. Around the machine it opens and closes the game-wide
// singletons (global screens, save data, online services and their listeners,
// notifications, debug renderer) and registers the game's layout control types. Made by the racing application's constructor,
// created once in the frame the game database finishes loading, destroyed at
// close. Game thread, except the RenderThread... hooks.
//
// The control types, the options' link and the menu background live in the
// front end, a library above this one: its RegisterFrontEndStates hands Game
// the two functions that install and remove them (SetFrontEndHooks), which
// Create and Destroy call.
class Game : public StateMachine
{
public:
    static const unsigned int k_CONTROL_TYPE_COUNT = 17;
    // The layout type names, in the order Destroy removes them.
    static const char* const k_CONTROL_TYPES_REMOVED[k_CONTROL_TYPE_COUNT];
    // Records the game's sound mix from the first frame (the --wav option;
    // made before the audio manager opens); null: none.
    static KeAudioLoopbackCapture* ms_pAudioCapture;
    // The state the game starts in: 1, the front end; a developer run asks
    // for 2, the developer's front end, which the normal flow never reaches.
    static StateID ms_uFirstState;
    // The front end's clear colour (red, green, blue, 0..1) while no race shows.
    static const float k_CLEAR_COLOUR[3];
    // 1: no one looks at the screen (headless, and no picture is taken): a
    // bare screen is then left alone, neither cleared nor drawn into, and so
    // are the textures only the screen would show (see
    // KeSceneManager::SetScreenUnseen). A race without drawing spent most of
    // its processor time clearing the window every frame.
    static unsigned int ms_uScreenUnseen;

    Game();
    ~Game() override;

    // Once the base databases are in: audio channels, control types, global
    // screens, save data, online services; ends by requesting state 1.
    void Create();
    // Music, global screens, save data, the states; then the application's
    // escape-quits flag from the front end when it is alone on the stack.
    void Update(float dt);
    // The top state, every state's debug drawing.
    void Render();
    // The frame while the application is inactive.
    void UpdateInactive(float dt);
    void OnSetInactive(unsigned int inactive) override;
    void RenderThreadBeginFrame(KeRenderContext&) {}
    void RenderThreadEndFrame(KeRenderContext&) {}
    // Every state exited, the singletons closed, the control types removed.
    void Destroy();

    // The escape-quits-app flag Update leaves: the front end's answer when
    // it is alone on the stack, else 0.
    unsigned int GetEscapeWillQuitApp() const;
    unsigned int GetIsCreated() const { return m_uCreated; }
    unsigned int GetFramesUpdated() const { return m_uFramesUpdated; }

    // What Create calls to install the front end's control types and links,
    // and what Destroy calls to take its links away (either null: none).
    static void SetFrontEndHooks(void (*install)(), void (*remove)());

private:
    void OpenOnline();
    // Starts the sign-ins of the services that are signed into at start.
    void ConnectOnlineServices();
    void CloseOnline();
    // 1 when nothing of this frame clears and fills the screen: no race view
    // shows, no menus, and the overlay does not cover it all.
    unsigned int GetScreenIsBare() const;

    unsigned int m_uCreated;
    unsigned int m_uFramesUpdated;
    // What the last Update found of GetScreenIsBare, for the Render of the
    // same frame; 0xFFFFFFFF: no Update ran since the last Render.
    unsigned int m_uScreenBare;
    // 1 when that Update also left the bare screen alone (ms_uScreenUnseen).
    unsigned int m_uScreenUnseen;
    // The online services' listeners and the save data's way to the services.
    GameSocialListener m_socialListener;
    GooglePlayListener m_googlePlayListener;
    GameCenterListener m_gameCenterListener;
    ChartBoostListener m_chartBoostListener;
    GameOnlineLink m_onlineLink;
};
