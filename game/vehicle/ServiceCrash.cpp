/*
 * Advances a crash timer that starts only when outside code sets it above zero, and that a reset
 * stops again.
 */
#include "game/vehicle/ServiceCrash.h"

ServiceCrash::ServiceCrash(Vehicle& vehicle, KeCar& car)
    : m_pVehicle(&vehicle), m_pCar(&car), m_fCrashTimer(0.0f), m_bCrashTimerEnabled(1)
{
    Reset();
}

void ServiceCrash::Update(float dt)
{
    if (m_bCrashTimerEnabled && m_fCrashTimer > 0.0f)
        m_fCrashTimer += dt;
}

void ServiceCrash::Reset()
{
    m_fCrashTimer = 0.0f;
    m_bCrashTimerEnabled = 1;
}
