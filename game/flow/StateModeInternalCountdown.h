#pragma once

#include "game/flow/StateBase.h"

class StateModeBase;

// Race-flow state 18: counts from 5.2 down at "Game/HUD/Countdown/Speed Mul"
// units a second, lights the start lights, releases the cars (the mode's
// OnGameGo) on the first frame below 0 and pops itself below -1. A pause
// freezes it. Owned by the mode's inner machine.
class StateModeInternalCountdown : public StateBase
{
public:
    static constexpr float k_START_COUNT = 5.2f;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

    // The start-light step a count shows: 4 all off, 2 one red, 1 two, 0 three, 3 go.
    static unsigned int GetLightStep(float count);
    // Count units a second (the exposed variable's value).
    static float GetSpeedMul();

    StateModeBase* m_pMode = nullptr;
    float m_fCount = 0.0f;
};
