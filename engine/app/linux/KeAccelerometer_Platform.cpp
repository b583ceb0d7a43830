/*
 * Opens the first SDL accelerometer found when enabled, closes it when disabled, and keeps the
 * latest report for GetRaw. m_uActive remembers the requested state, even if no sensor could be
 * opened.
 */
#include "engine/app/linux/KeAccelerometer_Platform.h"

#include "engine/app/KeAccelerometer.h"

#include <SDL2/SDL.h>

KeAccelerometer_Platform::KeAccelerometer_Platform(KeAccelerometer* pAccel)
    : KeInputDevice_Platform(pAccel), m_pSensor(nullptr), m_uOrientation(1), m_fRawX(0.0f), m_fRawY(0.0f),
      m_fRawZ(0.0f), m_fUpdateIntervalSec(1.0f / 60.0f), m_uActive(0)
{
}

KeAccelerometer_Platform::~KeAccelerometer_Platform()
{
    Close();
}

void KeAccelerometer_Platform::Open(const KeInputDeviceCreation& creation)
{
    // A rate of 50 gives 0.02 seconds; zero or a negative rate falls back to 1/60 instead of
    // dividing by it.
    m_fUpdateIntervalSec = creation.m_fUpdateRateHz > 0.0f ? 1.0f / creation.m_fUpdateRateHz : 1.0f / 60.0f;
    // Tilt stays off until the control scheme asks for it.
    SetEnabled(0);
}

void KeAccelerometer_Platform::Close()
{
    SetEnabled(0);
}

void KeAccelerometer_Platform::SetEnabled(unsigned int enabled)
{
    static_cast<KeAccelerometer*>(m_pDevice)->m_uEnabled = enabled ? 1u : 0u;
    // Both sides are compared as on or off, so a repeated request neither reopens nor closes the
    // sensor.
    if ((m_uActive != 0) == (enabled != 0))
        return;
    m_uActive = enabled ? 1u : 0u;
    if (!enabled)
    {
        if (m_pSensor)
            SDL_SensorClose(static_cast<SDL_Sensor*>(m_pSensor));
        m_pSensor = nullptr;
        return;
    }
    // Without the sensor subsystem m_pSensor stays null, and OnSensorReport drops what arrives.
    if (!SDL_WasInit(SDL_INIT_SENSOR))
        return;
    for (int i = 0; i < SDL_NumSensors(); ++i)
    {
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL)
        {
            m_pSensor = SDL_SensorOpen(i);
            break;
        }
    }
}

void KeAccelerometer_Platform::OnSensorReport(int sensorId, float x, float y, float z)
{
    // sensorId is SDL's instance id, which differs from the device index used for opening.
    if (!m_pSensor || SDL_SensorGetInstanceID(static_cast<SDL_Sensor*>(m_pSensor)) != sensorId)
        return;
    // The lock keeps GetRaw from mixing axes of two reports.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fRawX = x;
    m_fRawY = y;
    m_fRawZ = z;
}

void KeAccelerometer_Platform::GetRaw(float& outX, float& outY, float& outZ)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    outX = m_fRawX;
    outY = m_fRawY;
    outZ = m_fRawZ;
}

void KeAccelerometer_Platform::AdjustAccelForOrientation(unsigned int code, float x, float y, float z, float& outX,
                                                         float& outY, float& outZ)
{
    // Inputs are passed by value, so the outputs may be the same variables. The default turns (1,
    // 2, 3) into (2, 1, 3).
    switch (code)
    {
    case 5: outX = -y; outY = -x; outZ = -z; break;
    case 2: outX = -z; outY = y; outZ = x; break;
    case 6: outX = -z; outY = -y; outZ = -x; break;
    default: outX = y; outY = x; outZ = z; break;
    }
}
