#pragma once

#include "game/vehicle/ServiceBase.h"

class Vehicle;

// How long the car has pointed against the stage's direction: the HUD's
// wrong-way sign reads it and the respot service puts back a car that drove
// far enough the wrong way. Idle without a stage spline or in the free run.
// Owned by the car's component pack (the player's car refers to it, an
// opponent does not); game thread only.
class ServiceWrongWay : public ServiceBase
{
public:
    // Below this the car's heading against the road's direction counts as
    // wrong (cosine of the angle between them).
    static constexpr float k_WRONG_WAY_DOT = 0.05f;

    explicit ServiceWrongWay(Vehicle* vehicle);

    void Update(float dt) override;
    void Reset() override { m_fWrongWayTime = 0.0f; }

    Vehicle* m_pVehicle;
    // 0: the right way; else seconds the wrong way plus 0.01.
    float m_fWrongWayTime;
    // Metres along the stage where the car turned the wrong way.
    float m_fWrongWayStartDistance;
};
