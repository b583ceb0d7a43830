/*
 * Times how long the car's forward axis has pointed against the spline's direction, and keeps the
 * distance along the stage where that began.
 */
#include "game/vehicle/ServiceWrongWay.h"

#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"

ServiceWrongWay::ServiceWrongWay(Vehicle* vehicle)
    : m_pVehicle(vehicle), m_fWrongWayTime(0.0f), m_fWrongWayStartDistance(0.0f)
{
}

void ServiceWrongWay::Update(float dt)
{
    const KeCar* car = m_pVehicle ? m_pVehicle->GetCar() : nullptr;
    const KeAITrackSplineTracker& tracker = m_pVehicle->GetTracker();
    if (!car || !tracker.m_pResource || m_pVehicle->GetFreeRun())
        return;
    const float dot = tracker.m_vTrackForward.Dot3(car->GetWorldTransform().r[2]);
    if (m_fWrongWayTime == 0.0f && dot < k_WRONG_WAY_DOT)
    {
        m_fWrongWayStartDistance = tracker.m_fDistanceAlong;
        // The 0.01 keeps the timer off zero, which stands for the right way, even when dt is 0.
        m_fWrongWayTime = 0.01f + dt;
    }
    else if (dot >= k_WRONG_WAY_DOT)
        m_fWrongWayTime = 0.0f;
    else if (m_fWrongWayTime > 0.0f)
        m_fWrongWayTime += dt;
}
