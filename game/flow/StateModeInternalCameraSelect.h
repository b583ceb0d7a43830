#pragma once

#include "game/flow/StateBase.h"

class StateModeBase;

// Race-flow state 24: the one-time camera choice before the first
// countdown; goes on to the countdown once the HUD reports a choice.
class StateModeInternalCameraSelect : public StateBase
{
public:
    void OnEnter() override;
    void OnUpdate() override;

    StateModeBase* m_pMode = nullptr;
};
