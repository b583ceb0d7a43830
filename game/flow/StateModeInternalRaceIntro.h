#pragma once

#include "game/flow/StateBase.h"

class GameSaveDataProgress;
class StateModeBase;

// Race-flow state 19: holds the cars on the grid behind the pre-race screen
// until the player starts (the mode calls StartGame when its start action
// is applied while this state is on top). Owned by the mode's inner machine.
class StateModeInternalRaceIntro : public StateBase
{
public:
    void OnEnter() override;
    void OnExit() override;
    // The start: fuel, difficulty, engines on, then the countdown (next
    // state 18, or first the one-time camera choice or message), or with
    // next state 0 the race at once.
    void StartGame();
    // 1 while the product offers the camera choice before the first race and
    // this player has not been shown it yet.
    static unsigned int GetCameraChoiceDue(const GameSaveDataProgress* progress);

    StateModeBase* m_pMode = nullptr;
    unsigned int m_uNextState = 0;  // 0 or 18
};
