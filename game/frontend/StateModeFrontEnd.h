#pragma once

#include "engine/core/KeCoreRandom.h"
#include "game/flow/GameParams.h"
#include "game/flow/StateBase.h"
#include "game/flow/StateModeFrontEndLink.h"

// Game state 1, the menus' host: it keeps the FrontEnd open while it is the
// top state, forwards the frame to it and serves the front end's request word
// after each update: a race (2), graphics detection (3), the attract race (4)
// or the tutorial (5) fill a GameParams and push the race mode over this
// state; quit (1) minimises the application (here: ends the program) or
// returns to the state below. When the mode returns it leaves a start reason
// that reopens the menus at the matching screen, or starts the next stage.
//
// A developer run that names the race on the command line (--rally, --stage,
// --game-type: ms_uCommandLineRace) skips the menus: the race starts at once
// and the program ends once it returns and the save is written. Game thread.
class StateModeFrontEnd : public StateBase, public StateModeFrontEndLink
{
public:
    enum eStartReason : unsigned int
    {
        START_NONE = 0,
        START_STAGE_SELECT = 1,
        START_NEXT_STAGE = 2,
        START_MAIN_MENU = 3,
        START_GRAPHICS_DETECTED = 4,
        START_TUTORIAL_DONE = 5,
    };

    // The frame time of the first update after entry or a race's return.
    static constexpr float k_FIRST_FRAME_TIME = 0.000001f;

    StateModeFrontEnd();

    void OnEnter() override;
    void OnUpdate() override;
    void OnRender() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;
    void OnSetInactive(unsigned int inactive) override;
    unsigned int OnGetEscapeWillQuitApp() const override;
    void SetStartReason(unsigned int reason) override { m_eStartReason = reason; }

    // Opens the menus at the start reason's screen, or starts the next stage.
    void GotoStartState();
    // Fills the parameters for the request (0 or 2: the progress's rally and
    // stage and the garage's car) and pushes the race mode; 0 when nothing
    // could start (no such rally, stage or car: a message says which).
    unsigned int StartGame(unsigned int request);
    // 1 once the game is ending (it ends when the save is written).
    unsigned int GetIsQuitting() const { return m_uQuitting; }

    // The command line's race: set once by the program before the game starts.
    static unsigned int ms_uCommandLineRace;
    static unsigned int ms_uRally;
    static unsigned int ms_uStage;
    static unsigned int ms_uCar;
    static unsigned int ms_uGameType;  // 0xFFFFFFFF: the stage's own
    // Seed of the attract race's generator; 0xFFFFFFFF: the clock's.
    static unsigned int ms_uSeed;

    unsigned int m_bFirstFrame;
    unsigned int m_eStartReason;
    KeCoreRandom m_random;
    GameParams m_params;

private:
    unsigned int ApplyCommandLineChoices();
    void UpdateCommandLineQuit();
    // Frames the program waits at most for a result's upload before it ends.
    static const unsigned int k_UPLOAD_WAIT_FRAMES = 60 * 30;

    unsigned int m_uQuitting;
    unsigned int m_uQuitFrames;
};

// The front end's states (1 and the menu screens) and control types; the
// program calls it once at start.
void RegisterFrontEndStates();
