#pragma once

#include "game/flow/StateBase.h"

class Vehicle;

// Race-flow state 23: fades to black, holds black for one whole frame, puts
// the car back on the road and fades in again as the race goes on.
class StateModeInternalRespot : public StateBase
{
public:
    // Fade rate, per second, both ways.
    static constexpr float k_FADE_RATE = 2.0f;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;

    float m_fSpeed = 0.0f;           // mph the car is put back with
    float m_fDistanceOffset = 0.0f;  // m along the road
    Vehicle* m_pCar = nullptr;
    unsigned int m_uHeldFrame = 0;
};
