#pragma once

#include "game/flow/StateModeBase.h"

// The time trial (state 4), one stage against the clock, and the base of
// every mode with a finish line: a car that passes the line (or, on a lapped
// stage, whose lap counter goes past the lap count) is finished and handed to
// the finish controller (the AI's on a lapped stage); the player's finish
// queues the mode's finish. Its restart sends the intro on to the countdown.
class StateModeTimeTrial : public StateModeBase
{
public:
    void OnUpdate() override;
    void OnRestart() override;

    // 1 when the car (still racing) has finished by the rule above.
    static unsigned int GetHasFinished(const Vehicle& car);
};

// A time trial whose rules a challenge would add; it adds none (state 11).
class StateModeDrift : public StateModeTimeTrial
{
};

// The modes' states 3 to 17 that this library holds.
void RegisterModeStates();
