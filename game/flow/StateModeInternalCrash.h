#pragma once

#include "game/flow/StateBase.h"

class Vehicle;

// Race-flow state 22: waits out a crash of the player's car with the HUD
// hidden; after 3 s of crash time (or when the crash clock is reset) the
// car is respotted (state 23).
class StateModeInternalCrash : public StateBase
{
public:
    static constexpr float k_CRASH_SECONDS = 3.0f;

    void OnEnter() override;
    void OnUpdate() override;
    void SetSubject(Vehicle* car) { m_pSubject = car; }

    Vehicle* m_pSubject = nullptr;
};
