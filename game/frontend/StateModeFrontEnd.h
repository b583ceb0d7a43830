#pragma once

#include "game/flow/GameParams.h"
#include "game/flow/StateBase.h"
#include "game/flow/StateModeFrontEndLink.h"

// State 1, the front end's host: fills the race's parameters and gosubs the
// race mode of the stage's game type over itself; when the mode returns it
// starts the next stage (start reason 2) or ends the program once the save
// is written (any other reason).
//
// This host has no menus yet: the program's options choose the rally, stage,
// car and game type (stored in the progress and the garage as the menus
// would), and a game type whose mode is not built races as a time trial.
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

    void OnEnter() override;
    void OnUpdate() override;
    void OnReturn() override;
    unsigned int OnGetEscapeWillQuitApp() const override { return 1; }
    void SetStartReason(unsigned int reason) override { m_eStartReason = reason; }

    // Fills the parameters for the progress's rally and stage and the
    // garage's car and gosubs the race mode; 0 (with a message naming what
    // exists) when the tables have no such rally, stage or car.
    unsigned int StartGame();
    // What the front end does on entry and on a mode's return.
    void GotoStartState();

    // The program's choices; applied once, on the first entry.
    static unsigned int ms_uRally;
    static unsigned int ms_uStage;
    static unsigned int ms_uCar;
    static unsigned int ms_uGameType;  // 0xFFFFFFFF: the stage's own

    unsigned int m_eStartReason = START_NONE;
    GameParams m_params;

private:
    unsigned int ApplyChoices();
    // Frames the program waits at most for a result's upload before it ends.
    static const unsigned int k_UPLOAD_WAIT_FRAMES = 60 * 30;

    unsigned int m_uQuitting = 0;
    unsigned int m_uQuitFrames = 0;
};

// The front end's states (1) and control types; the program calls it once at start.
void RegisterFrontEndStates();
